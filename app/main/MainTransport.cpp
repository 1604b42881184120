// The transport controls of the three decks and their timers: play, cue, cue-play, track
// skip, seek and the position slider, passed to the deck of the control (its Tag). Each
// press acts only when no other handler of the window runs.
#include <algorithm>

#include "Main.h"
#include "controls/MMCtrl.h"
#include "engine/MMEngine.h"
#include "remote/Shout.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"

namespace {

using THandler = TMainHandler;

}  // namespace

void TMainForm::btnPlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0) Desk->Decks[D]->PlayPress(Button);
}

void TMainForm::btnCueMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && Button == mbLeft) Desk->Decks[D]->CuePress();
}

void TMainForm::btnCueMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && Button == mbLeft) Desk->Decks[D]->CueRelease();
}

void TMainForm::btnCuePlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && Button == mbLeft) Desk->Decks[D]->CuePlayPress();
}

void TMainForm::btnCuePlayMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && Button == mbLeft) Desk->Decks[D]->CuePlayRelease();
}

void TMainForm::btnTrackForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0) Desk->Decks[D]->TrackPress(true, Button, X);
}

void TMainForm::btnTrackBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0) Desk->Decks[D]->TrackPress(false, Button, X);
}

void TMainForm::btnTrackMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && Button == mbLeft) Desk->Decks[D]->TrackRelease();
}

void TMainForm::SeekStepTimerTimer(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->SeekStepTimer();
}

void TMainForm::SeekTrackTimerTimer(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->SeekTrackTimer();
}

void TMainForm::JobTimerTimer(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->RunJobs();
}

void TMainForm::btnSeekForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0) Desk->Decks[D]->SeekPress(1, Button);
}

void TMainForm::btnSeekBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0) Desk->Decks[D]->SeekPress(-1, Button);
}

void TMainForm::btnSeekMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && (Button == mbLeft || Button == mbRight)) Desk->Decks[D]->SeekRelease();
}

void TMainForm::PosTimerTimer(TObject*) {
  const int32_t Index = int32_t(PosTimer->Tag() & 0xFFFF) - 1;
  const int32_t Direction = int32_t((uint32_t(PosTimer->Tag()) >> 16) & 0xFFFF) - 1;
  if (Index < 0 && Desk->Monitor->Playing()) {
    // The arrow keys move the monitor's position slider.
    Desk->Monitor->PositionStep(Direction);
    return;
  }
  if (Index < 0 || Index >= DeckCount || !Desk->Decks[Index]->View().PosSlider) {
    PosTimer->SetEnabled(false);
    return;
  }
  TMMBitmapSlider* S = Desk->Decks[Index]->View().PosSlider;
  int32_t Pos = S->Position() + Direction * 5000;
  if (S->MaxValue() > 10000) Pos = std::min(Pos, S->MaxValue() - 10000);
  S->SetPosition(std::max(Pos, S->MinValue()));
  PosSliderTrack(S);
}

void TMainForm::PosSliderTrack(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->PositionTrack();
}

void TMainForm::PosSliderTrackEnd(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->PositionTrackEnd();
}

// ---------------------------------------------------------------------------------
// The channel's seek, drop-out, loading, error and loop events.

void TMainForm::AudioPlayerSeeking(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->Seeking();
}

void TMainForm::AudioPlayerSeekDone(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->SeekDone();
}

void TMainForm::AudioPlayerDropOut(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->DroppedOut();
}

// A decoder's progress while a title opens: in automatic play the streaming window's ring
// is drained here, so that the stream goes on while the main thread opens a long title.
void TMainForm::AudioPlayerLoading(TObject*) {
  if (!Desk->Auto->AutoPilot) return;
  std::lock_guard<TMMCriticalSection> G(Desk->Recorder->RecordLock);
  if (Desk->Recorder->CastForm) Desk->Recorder->CastForm->DrainRingBuffer();
}

void TMainForm::AudioPlayerError(TObject*) {
  if (!ClosingFlag) ShowMainMessage(LoadLangStr(15), 3000);
}

void TMainForm::AudioPlayerSeekMode(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->SeekModeChanged();
}

void TMainForm::AudioPlayerLoopDone(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) Desk->Decks[D]->LoopDone();
}
