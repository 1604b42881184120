// What the remote units' wheels do to a deck: scanning a stopped deck, braking, nudging a
// playing one, jumping by minutes and the pitch encoder.
#include <algorithm>

#include "CommandWord.h"
#include "Deck.h"
#include "Desk.h"
#include "HW.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"
#include "winmm/MMTimer.h"

namespace {

// Turns wheel and encoder steps into seeks, pitch changes and display updates on one deck. The
// methods share the deck's record FRec, with its channel, sliders and state flags. Scans and jumps
// first ready the display, then move the channel and last set the start time; nudging and braking
// work through the channel's pitch.
uint32_t Stamp() { return std::max<uint32_t>(timeGetTime(), 1); }

}  // namespace

void TDeck::LeaveAutoPlay() {
  const int32_t Auto = FDesk.Auto->AutoPlayDeck;
  if (Auto >= 0 && Auto != FIndex) FDesk.Auto->EndFor(FIndex);
}

void TDeck::ScanStarts() {
  TControlerRec& P = FRec;
  if (TimeDigitsOff()) ShowTimeDigits(true, false, 0xFF00);
  FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
  ShowTime(P.PosSlider ? P.PosSlider->Position() : 0, true);
  if (FIndex < 2 && HWForm && HWForm->RemoteConnected()) HWForm->ShowLoopEndMark(FIndex, false, false);
}

void TDeck::ScanStarted() {
  if (AppSettings.ShowWaitList) FLists->ShowCurrentTitle(FIndex, false);
  ShowCuePointLamps(true);
}

void TDeck::JogScan(int32_t Steps, bool Beats) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  LeaveAutoPlay();
  if (!DriveReady()) return;
  FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
  // Kept in a variable because the seek stands between its two uses: both halves of the entry
  // display must go by the mode found before it.
  const bool Entering = !C->SeekMode();
  if (Entering) ScanStarts();
  const double Tempo = BPM();
  if (Beats && Tempo > 0)
    C->SeekBeats(4 * Steps, Tempo);
  else
    C->SeekFrames(JogSeekFrames(Steps));
  P.PlayStartTime = -1;
  if (Entering) ScanStarted();
}

// False means that no brake was under way and nothing was changed; otherwise the step is used up
// here, even if it only ends the brake.
bool TDeck::JogBrake(int32_t Steps) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!P.BrakeRunning && !P.BrakeToPause) return false;
  if (Steps == 0) {
    if (C->Paused()) EndBrake();
    P.BrakeToPause = 0;
  } else if (C->GetPlaying() && !C->Paused()) {
    P.BrakeToPause = C->StepPitch(Steps);
  } else {
    EndBrake();
  }
  return true;
}

void TDeck::JogNudge(int32_t Steps) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (Steps != 0) {
    P.BendActive = 1;
    C->PitchTo(50, NudgeTarget(Steps, C->Pitch(), P.PitchScale));
    P.JogTime = 0;
  } else {
    // Zero in JogTime marks a wheel still turning, so the stamp is held at 1 or more, even when
    // timeGetTime wraps round to 0.
    P.JogTime = Stamp();
  }
}

bool TDeck::JumpMinute(int32_t Direction) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (Loading() || Empty() || !P.PosSlider) return false;
  const int32_t Position = P.PosSlider->Position();
  const int32_t Length = C->GetRangeLength();
  // In a range of 200000 ms, a step forward from 170000 gives 230000 and is drawn back to 190000.
  // From 195000 the same 190000 would lie behind the position, so the jump is refused.
  int64_t V = int64_t(Position) + int64_t(Direction) * 60000;
  if (V < 1) V = 0;
  if (V > Length) {
    if (Direction < 0) return false;
    V = int64_t(Length) - 10000;
    if (V < Position) return false;
  }
  // Both flags stay up until the end of the method, so a return added below must clear them first.
  P.PosDragging = 1;
  P.JumpBusy = 1;
  P.PosSlider->SetPosition(int32_t(V));
  if (TimeDigitsOff()) ShowTimeDigits(true, false, 0xFF00);
  if (!Plays()) {
    TMMCuePoint Cue{};
    Cue.Position = WaveMsToBytes(C->GetPWaveFormat(), int32_t(V));
    C->JumpToCuePoint(Cue, true);
    C->Play();
  } else {
    C->Seek(int32_t(V));
  }
  // Asked again because the branch above may have started the channel.
  const bool NowPlays = Plays();
  ShowCuePointLamps(false);
  ShowTime(P.PosSlider->Position(), true);
  FDesk.Mirror->ShowTime(FIndex, NowPlays, P.ResumePlay, true);
  FDesk.Mirror->ShowPosition(FIndex, true);
  ShowLoopState(P.PosSlider->Position());
  if (!NowPlays) {
    FWindow.SetLampGlyph(P.ledCueState, CueCued, false, true);
    FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
    P.PlayStartTime = -1;
  } else {
    FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
    FWindow.SetLampGlyph(P.ledPlayState, PlayOn, false, true);
    P.PlayStartTime = int32_t(timeGetTime());
  }
  P.PlayPosition = P.PosSlider->Position();
  P.PosDragging = 0;
  P.JumpBusy = 0;
  return true;
}

void TDeck::PitchEncoder(int32_t Steps) {
  TMMBitmapSlider* S = FRec.PitchSlider;
  if (!S) return;
  // With the slider at 20, 5 tenths move it to 15; a turn past either end stops there.
  const int32_t Tenths = PitchEncoderTenths(Steps, FRec.PitchScale * 4);
  // Positions run against the pitch.
  S->SetPosition(std::clamp(S->Position() - Tenths, S->MinValue(), S->MaxValue()));
  ApplySliderPitch();
}
