// The window's handlers of automatic play and the cross-fade, its fade panel and the decks'
// play-mode switches: each a call into the automatic-play room (AutoPlay.h), which reaches
// the window back through TAutoPlayHost.
#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMBmpBtn.h"
#include "titles/Settings.h"

void TMainForm::btnAutoFadeClick(TObject* Sender) { Desk->Auto->AutoFadeClick(Sender); }
void TMainForm::btnStartFadeClick(TObject*) { Desk->Auto->StartFade(); }
void TMainForm::FadeTimerTimer(TObject*) { Desk->Auto->FadeTimerTimer(); }

// The fade curve.
void TMainForm::FadeTimesTrackEnd(TObject*) { Desk->Auto->FadeTimesTrackEnd(); }

void TMainForm::btnFadeModeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) Desk->Auto->SetFadePreset((C->Tag()));
}

// The decks' play modes.
void TMainForm::SetShuffle(int32_t Deck, bool On) { Desk->Auto->SetShuffle(Deck, On); }

void TMainForm::btnShuffleClick(TObject* Sender) {
  Desk->Auto->ShuffleClick(DeckOf(Sender), dynamic_cast<TMMBitmapButton*>(Sender));
}

void TMainForm::btnLoopClick(TObject* Sender) {
  Desk->Auto->LoopClick(DeckOf(Sender), dynamic_cast<TMMBitmapButton*>(Sender));
}

void TMainForm::btnSinglePlayClick(TObject* Sender) {
  Desk->Auto->SinglePlayClick(DeckOf(Sender), dynamic_cast<TMMBitmapButton*>(Sender));
}

// What the room asks of the window.
void TMainForm::SetRemoteLamp(int32_t Lamp, int32_t State, bool Blink) { Desk->Mirror->SetLamp(Lamp, State, Blink); }

void TMainForm::ShuffleList(int32_t List, bool KeepCurrent) {
  if (ListsPane) ListsPane->Lists().ShufflePlayList(List, KeepCurrent);
}

// The gain control acts only while automatic play runs continuously.
void TMainForm::ApplyDynamicsSwitch() { Desk->Dynamics->SetAGCEnabled(AppSettings.DynamicsEnabled); }
