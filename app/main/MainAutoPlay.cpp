// The window's handlers of automatic play and the cross-fade, its fade panel and the decks'
// play-mode switches: each a call into the automatic-play room (AutoPlay.h), which reaches
// the window back through TAutoPlayHost.
#include "HW.h"
#include "Main.h"
#include "MainListsPart.h"
#include "controls/MMBmpBtn.h"

void TMainForm::SetUpAutoPlay() { Auto->SetUp(this); }
void TMainForm::TearDownAutoPlay() { Auto->TearDown(); }

void TMainForm::SetAutoPlayMode(bool On, bool Single) { Auto->SetAutoPlayMode(On, Single); }
void TMainForm::btnAutoFadeClick(TObject* Sender) { Auto->AutoFadeClick(Sender); }
void TMainForm::btnStartFadeClick(TObject*) { Auto->StartFade(); }
void TMainForm::PlanAutoFade(bool StartNow) { Auto->PlanAutoFade(StartNow); }
void TMainForm::TakeNextEntryFades(int32_t Deck) { Auto->TakeNextEntryFades(Deck); }
void TMainForm::FadeTimerTimer(TObject*) { Auto->FadeTimerTimer(); }
void TMainForm::AutoFadeTick(int32_t Deck, int32_t Pos) { Auto->Tick(Deck, Pos); }
void TMainForm::AutoPlayTitleEnded(int32_t Deck) { Auto->TitleEnded(Deck); }
void TMainForm::AutoPlayPlayStarted(int32_t Deck) { Auto->PlayStarted(Deck); }
void TMainForm::EndAutoPlayFor(int32_t Deck) { Auto->EndFor(Deck); }

// The fade curve.
void TMainForm::ShowFadeView() { Auto->ShowFadeView(); }
void TMainForm::ShowFadeViewLocator() { Auto->ShowFadeViewLocator(); }
void TMainForm::FadeTimesTrackEnd(TObject*) { Auto->FadeTimesTrackEnd(); }
void TMainForm::FadeTimesChanged() { Auto->FadeTimesChanged(); }
void TMainForm::SetFadePreset(int32_t Index) { Auto->SetFadePreset(Index); }

void TMainForm::btnFadeModeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetFadePreset(C->Tag());
}

// The decks' play modes.
void TMainForm::SetShuffle(int32_t Deck, bool On) { Auto->SetShuffle(Deck, On); }

void TMainForm::btnShuffleClick(TObject* Sender) {
  Auto->ShuffleClick(DeckOf(Sender), dynamic_cast<TMMBitmapButton*>(Sender));
}

void TMainForm::btnLoopClick(TObject* Sender) {
  Auto->LoopClick(DeckOf(Sender), dynamic_cast<TMMBitmapButton*>(Sender));
}

void TMainForm::btnSinglePlayClick(TObject* Sender) {
  Auto->SinglePlayClick(DeckOf(Sender), dynamic_cast<TMMBitmapButton*>(Sender));
}

// What the room asks of the window.
void TMainForm::SetRemoteLamp(int32_t Lamp, int32_t State, bool Blink) { Mirror->SetLamp(Lamp, State, Blink); }

void TMainForm::ShuffleList(int32_t List, bool KeepCurrent) {
  if (ListsPart) ListsPart->Lists().ShufflePlayList(List, KeepCurrent);
}

// The gain control acts only while automatic play runs continuously.
void TMainForm::ApplyDynamicsSwitch() { SetAGCEnabled(AppSettings.DynamicsEnabled); }
