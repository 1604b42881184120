// The position keys' timer (a deck's position slider or the monitor's), and the decks'
// channel events that are the window's: loading and errors.
#include <algorithm>

#include "Main.h"
#include "controls/MMCtrl.h"
#include "engine/MMEngine.h"
#include "remote/Shout.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"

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
  Desk->Decks[Index]->PosSliderTrack(S);
}

// ---------------------------------------------------------------------------------
// The channel's loading and error events.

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
