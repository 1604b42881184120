// The transport controls of the three decks: play, cue, cue-play, track skip, seek and
// the position slider, their repeat timers, and the channel's seek and error events.
// Each handler acts only when no other handler of the window runs.
#include <algorithm>

#include "HW.h"
#include "Main.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

namespace {

enum : int32_t { SeekBack = 1, SeekForward = 2, TrackBack = 3, TrackForward = 4 };

using THandler = TMainHandler;

}  // namespace

void TMainForm::JumpRefresh(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  ShowCuePointLamps(Deck, false);
  ShowTime(Deck, C->GetPositionTime(), true);
  RemoteShowTime(Deck, DeckPlays(Deck), P.ResumePlay, true);
  RemoteShowPosition(Deck, true);
  if (DeckPlays(Deck)) {
    SetLampGlyph(P.ledCueState, CueOff, false, true);
    SetLampGlyph(P.ledPlayState, PlayOn, false, true);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    SetLampGlyph(P.ledCueState, CueCued, false, true);
    SetLampGlyph(P.ledPlayState, PlayOff, false, true);
    P.PlayStartTime = -1;
  }
  if (P.ledPlayState) P.ledPlayState->Invalidate();
  if (P.PosSlider) P.PosSlider->SetEnabled(true);
  P.PlayPosition = P.PosSlider ? P.PosSlider->Position() : 0;
}

void TMainForm::btnPlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (!H.Acts || D < 0 || (Button != mbLeft && Button != mbRight) || DeckEmpty(D)) return;
  if (AutoPlayDeck >= 0 && AutoPlayDeck != D) EndAutoPlayFor(D);
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (C->SeekMode()) P.LoopBLoaded = 0;
  CancelLoopCapture(D);
  if (C->LoopActive() && C->Paused()) P.LoopBLoaded = 0;
  ClearJobs(D);
  PlayPause(D, 0, 0, false, Button == mbRight);
}

void TMainForm::btnCueMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (!H.Acts || D < 0 || Button != mbLeft || DeckEmpty(D)) return;
  EndAutoPlayFor(D);
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  CancelLoopCapture(D);
  P.CueDownTime = timeGetTime();
  if (P.CueArmTime > 0) {
    if (P.ImgCueMem) P.ImgCueMem->SetGlyphIndex(0);
    if (P.ImgCueClear) P.ImgCueClear->SetGlyphIndex(0);
    P.CueArmTime = 0;
    ShowCuePointLamps(D, false);
  }
  if (C->LoopActive() && P.LoopBLoaded) {
    if (CueMemHoldsData(P.CueSlots[7])) C->LoadCueMemory(&P.CueSlots[7]);
    P.LoopBLoaded = 0;
  }
  if (DeckStopped(D)) {
    TMMCuePoint Here{};
    C->GetPositionRecord(Here);
    CueAtPosition(D, &Here, false, false, true);
  } else {
    // Without a record the deck goes back to where it was last cued or started.
    CueAtPosition(D, nullptr, false, false, true);
  }
}

void TMainForm::btnCueMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && Button == mbLeft) Players[D].CueDownTime = 0;
}

void TMainForm::CuePlay(int32_t Deck, bool Alternate, bool ClearLoop) {
  if (DeckEmpty(Deck)) return;
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  const TMMCuePoint* Target = nullptr;
  if (Alternate) {
    if (C->GetPlaying() && !C->SeekMode())
      CueAtPosition(Deck, Target, true, true, ClearLoop);
    else
      TogglePlay(Deck);
  } else if (C->SeekMode()) {
    TogglePlay(Deck);
  } else {
    CueAtPosition(Deck, Target, true, true, ClearLoop);
  }
}

void TMainForm::btnCuePlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (!H.Acts || D < 0 || Button != mbLeft) return;
  EndAutoPlayFor(D);
  TControlerRec& P = Players[D];
  CancelLoopCapture(D);
  if (P.CueArmTime > 0) {
    if (P.ImgCueMem) P.ImgCueMem->SetGlyphIndex(0);
    if (P.ImgCueClear) P.ImgCueClear->SetGlyphIndex(0);
    P.CueArmTime = 0;
    ShowCuePointLamps(D, false);
  }
  if (!DeckEmpty(D) && P.AudioPlayer->LoopActive() && P.LoopBLoaded) {
    if (CueMemHoldsData(P.CueSlots[7])) P.AudioPlayer->LoadCueMemory(&P.CueSlots[7]);
    P.LoopBLoaded = 0;
  }
  CuePlay(D, AppSettings.AlternateCuePlay, true);
}

void TMainForm::btnCuePlayMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (!H.Acts || D < 0 || Button != mbLeft || !AppSettings.AlternateCuePlay || DeckEmpty(D)) return;
  CueAtPosition(D, nullptr, false, true, true);
}

void TMainForm::TrackSkip(int32_t D, bool Forward, TMouseButton Button, int32_t X) {
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (Button == mbRight) {
    if (DeckEmpty(D) || P.Loading || P.Starting) return;
    CancelLoopCapture(D);
    const int32_t B = TrackNumberAt(D, C->GetPositionTime());
    if (B == -1) return;
    std::vector<TTrackListEntry> Entries = TrackListEntries(P.TrackList);
    const int32_t Count = int32_t(Entries.size());
    if (Count == 0) return;
    int32_t T = Forward ? B + 1 : B - 1;
    if (Forward && T >= Count) T = 0;
    if (!Forward && T < 0) T = Count - 1;
    // Entries are numbered from 1; a title before its first track stands at 0.
    const int32_t Ms = Entries[size_t(std::clamp(T, 0, Count - 1))].StartMs;
    P.JumpBusy = 1;
    if (P.PosSlider) P.PosSlider->SetPosition(Ms);
    if (TimeDigitsOff(D)) ShowTimeDigits(D, true, false, 0xFF00);
    if (DeckPlays(D)) {
      SetLampGlyph(P.ledPlayState, PlayJump, false, true);
      C->Seek(Ms);
    } else {
      TMMCuePoint R{};
      R.Position = WaveMsToBytes(C->GetPWaveFormat(), Ms);
      C->JumpToCuePoint(R, true);
    }
    JumpRefresh(D);
    P.PosDragging = 0;
    P.JumpBusy = 0;
    return;
  }
  if (DeckPlays(D) && AppSettings.LoadOnlyIfStopped) return;
  if (DeckEmpty(D) || P.Loading || P.Starting || (HWForm && HWForm->AnyRemoteHold())) return;
  CancelLoopCapture(D);
  if (X < 0 && HWForm) HWForm->SetRemoteHold(true);
  TStrings* L = DeckList(D);
  if (P.SeekTrackTimer->Enabled()) {
    P.SeekTrackTimer->SetEnabled(false);
    if (Forward)
      NextListIndex(D, P.ListIndex);
    else
      PrevListIndex(D, P.ListIndex);
    if (P.ListIndex >= 0 && P.ListIndex < L->Count()) ShowTrackNumber(D, P.ListIndex + 1);
  } else {
    P.ListIndex = FindListLine(DeckListNumber(D), P.FileLine);
    P.WasPlaying = DeckPlays(D);
    auto Step = [&] {
      if (Forward)
        NextListIndex(D, P.ListIndex);
      else
        PrevListIndex(D, P.ListIndex);
      if (P.ListIndex >= 0 && P.ListIndex < L->Count() &&
          !SameListPath(ListLineFileName(L->Strings(P.ListIndex)), ListLineFileName(P.FileLine))) {
        StopPlayer(D);
        ShowTrackNumber(D, P.ListIndex + 1);
      }
    };
    if (Forward || C->GetPositionTime() < 2000)
      Step();
    else
      StopPlayer(D);
  }
  if (!P.SeekStepTimer->Enabled()) {
    P.SeekHeld = 1;
    P.SeekAction = Forward ? TrackForward : TrackBack;
    P.SeekRepeat = 0;
    P.SeekStepTimer->SetInterval(500);
    P.SeekStepTimer->SetEnabled(true);
  }
}

void TMainForm::btnTrackForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && (Button == mbLeft || Button == mbRight)) TrackSkip(D, true, Button, X);
}

void TMainForm::btnTrackBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && (Button == mbLeft || Button == mbRight)) TrackSkip(D, false, Button, X);
}

void TMainForm::btnTrackMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || Button != mbLeft) return;
  TControlerRec& P = Players[D];
  if (!P.SeekStepTimer->Enabled()) return;
  P.SeekStepTimer->SetEnabled(false);
  P.SeekTrackTimer->SetEnabled(true);
}

void TMainForm::SeekStepTimerTimer(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  if (!P.SeekHeld) return;
  if (P.SeekAction == TrackBack || P.SeekAction == TrackForward) {
    if (P.SeekAction == TrackForward)
      NextListIndex(D, P.ListIndex);
    else
      PrevListIndex(D, P.ListIndex);
    TStrings* L = DeckList(D);
    if (P.ListIndex >= 0 && P.ListIndex < L->Count()) ShowTrackNumber(D, P.ListIndex + 1);
    // 500, then 250, and every third step 50 ms less, down to 50.
    uint32_t I = P.SeekStepTimer->Interval();
    if (I >= 500) I = 250;
    ++P.SeekRepeat;
    if (P.SeekRepeat % 3 == 0 && I > 50) I -= 50;
    P.SeekStepTimer->SetInterval(I);
    return;
  }
  if (!DeckEmpty(D)) P.AudioPlayer->SetSeekSpeed(P.SeekAction == SeekForward ? 1 : -1, P.SeekContinuous, false, false);
  P.SeekStepTimer->SetEnabled(false);
}

void TMainForm::SeekTrackTimerTimer(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  P.SeekStepTimer->SetEnabled(false);
  P.SeekTrackTimer->SetEnabled(false);
  P.SeekHeld = 0;
  TStrings* L = DeckList(D);
  {
    const uint8_t Ignore = P.IgnorePlayEnd;
    P.IgnorePlayEnd = 1;
    if (P.ListIndex >= 0 && P.ListIndex < L->Count() && (L->Strings(P.ListIndex) != P.FileLine || !DeckPlays(D))) {
      if (!(CheckListEntryMedia(DeckListNumber(D), P.ListIndex, true) && LoadPlayer(D, P.ListIndex))) {
        P.WasPlaying = 0;
        EjectPlayer(D);
        ShowCurrentTitle(D, true);
      }
    }
    P.IgnorePlayEnd = Ignore;
  }
  ShowTrackNumber(D, FindListLine(DeckListNumber(D), P.FileLine) + 1);
  if (AutoPilot && AutoPlayDeck == D && D < 2) AutoPlayDeck = -1;
  if (!DeckEmpty(D) && !P.AudioPlayer->GetPlaying() && P.WasPlaying) TogglePlay(D);
  P.WasPlaying = 0;
}

void TMainForm::SeekPress(int32_t D, int32_t Direction, TMouseButton Button) {
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (C && P.LoopOutPending && C->LoopActive() && DeckPlays(D)) {
    // Fine adjustment of the loop being captured: 10 ms a press.
    C->SetLoopLength(C->GetLoopLength() + Direction * WaveMsToBytes(C->GetPWaveFormat(), 10));
    return;
  }
  if (DeckEmpty(D)) return;
  if (AutoPlayDeck >= 0 && AutoPlayDeck != D) EndAutoPlayFor(D);
  if (DeckStopped(D) && !AcquireCDDrive(P.FileLine, 1, true)) {
    P.MediaMissing = 1;
    return;
  }
  SetLampGlyph(P.ledCueState, CueOff, false, true);
  P.SeekResume = Button == mbRight && DeckPlays(D);
  if (!C->SeekMode()) {
    EndBrake(D);
    if (TimeDigitsOff(D)) ShowTimeDigits(D, true, false, 0xFF00);
    SetLampGlyph(P.ledPlayState, PlayOff, false, true);
    ShowTime(D, C->GetPositionTime(), true);
    if (Direction < 0) ShowCuePointLamps(D, false);
    if (D < 2 && HWForm && HWForm->RemoteConnected()) HWForm->ShowLoopEndMark(D, false, false);
  }
  C->SeekFrames(Direction);
  ShowCuePointLamps(D, false);
  P.PlayStartTime = -1;
  if (AppSettings.ShowWaitList) ShowCurrentTitle(D, false);
  if (!P.SeekStepTimer->Enabled()) {
    P.SeekHeld = 1;
    P.SeekAction = Direction > 0 ? SeekForward : SeekBack;
    P.SeekContinuous = Button == mbLeft || P.SeekResume;
    if (P.SeekResume) {
      C->SetSeekSpeed(Direction, P.SeekContinuous, false, true);
    } else {
      P.SeekRepeat = 0;
      P.SeekStepTimer->SetInterval(500);
      P.SeekStepTimer->SetEnabled(true);
    }
  }
}

void TMainForm::btnSeekForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && (Button == mbLeft || Button == mbRight)) SeekPress(D, 1, Button);
}

void TMainForm::btnSeekBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  THandler H(this);
  const int32_t D = DeckOf(Sender);
  if (H.Acts && D >= 0 && (Button == mbLeft || Button == mbRight)) SeekPress(D, -1, Button);
}

void TMainForm::btnSeekMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || (Button != mbLeft && Button != mbRight)) return;
  TControlerRec& P = Players[D];
  P.SeekStepTimer->SetEnabled(false);
  if (!P.SeekHeld) return;
  if (!DeckEmpty(D)) P.AudioPlayer->StopSeekStep();
  if (P.SeekResume) {
    TogglePlay(D);
    P.SeekResume = 0;
  }
  P.SeekHeld = 0;
  ShowCuePointLamps(D, false);
}

void TMainForm::PosTimerTimer(TObject*) {
  const int32_t Index = int32_t(PosTimer->Tag() & 0xFFFF) - 1;
  const int32_t Direction = int32_t((uint32_t(PosTimer->Tag()) >> 16) & 0xFFFF) - 1;
  if (Index < 0 && MonitorPlaying()) {
    // The arrow keys move the monitor's position slider.
    MonitorPositionStep(Direction);
    return;
  }
  if (Index < 0 || Index >= DeckCount || !Players[Index].PosSlider) {
    PosTimer->SetEnabled(false);
    return;
  }
  TMMBitmapSlider* S = Players[Index].PosSlider;
  int32_t Pos = S->Position() + Direction * 5000;
  if (S->MaxValue() > 10000) Pos = std::min(Pos, S->MaxValue() - 10000);
  S->SetPosition(std::max(Pos, S->MinValue()));
  PosSliderTrack(S);
}

void TMainForm::PosSliderTrack(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  if (P.JumpBusy || !P.PosSlider) return;
  ShowTimeValue(D,
                P.TimeMode && P.AudioPlayer ? std::max(P.AudioPlayer->GetRangeLength() - P.PosSlider->Position(), 0)
                                            : P.PosSlider->Position(),
                false);
  if (!P.PosDragging) {
    EndBrake(D);
    CancelLoopCapture(D);
    if (TimeDigitsOff(D)) ShowTimeDigits(D, true, false, 0xFF00);
    RemoteShowTime(D, false, P.ResumePlay, true);
  }
  P.PosDragging = 1;
}

void TMainForm::PosSliderTrackEnd(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (P.JumpBusy || !P.PosSlider || DeckEmpty(D)) {
    P.PosDragging = 0;
    return;
  }
  if (AutoPlayDeck >= 0 && AutoPlayDeck != D) EndAutoPlayFor(D);
  if (DeckStopped(D) && !AcquireCDDrive(P.FileLine, 1, true)) {
    P.PosSlider->SetPosition(C->GetPositionTime());
    ShowTime(D, C->GetPositionTime(), true);
    RemoteShowTime(D, false, P.ResumePlay, true);
    P.MediaMissing = 1;
    P.PosDragging = 0;
    return;
  }
  // A stopped deck only tested the drive.
  if (DeckStopped(D)) ReleaseCDDrive(P.FileLine, 1);
  SetLampGlyph(P.ledCueState, CueOff, false, true);
  SetLampGlyph(P.ledPlayState, C->GetPlaying() && !C->Paused() ? PlayJump : PlayOff, false, true);
  P.JumpBusy = 1;
  const int32_t Target = P.PosSlider->Position();
  C->Seek(Target);
  ShowCuePointLamps(D, false);
  RemoteShowPosition(D, true);
  RemoteShowTime(D, DeckPlays(D), P.ResumePlay, true);
  if (DeckPlays(D)) {
    SetLampGlyph(P.ledPlayState, PlayOn, false, true);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    P.PlayStartTime = -1;
  }
  P.PlayPosition = Target;
  P.PosDragging = 0;
  P.JumpBusy = 0;
}

// ---------------------------------------------------------------------------------
// The channel's seek, drop-out, loading, error and loop events.

void TMainForm::AudioPlayerSeeking(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  if (P.AudioPlayer->LoopActive() && !P.LoopInPending && !P.LoopOutPending) P.LoopBLoaded = 0;
}

void TMainForm::AudioPlayerSeekDone(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  if (P.PosSlider) P.PlayPosition = P.PosSlider->Position();
  EndBrake(D);
}

void TMainForm::AudioPlayerDropOut(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || !DeckPlays(D)) return;
  SetLampGlyph(Players[D].ledPlayState, PlayDropOut, false, true);
  Players[D].DropOutTime = timeGetTime();
}

// The streaming window drains its ring here during long opens; there is none yet.
void TMainForm::AudioPlayerLoading(TObject*) {}

void TMainForm::AudioPlayerError(TObject*) {
  if (!ClosingFlag) ShowMainMessage(LoadLangStr(15), 3000);
}

void TMainForm::AudioPlayerSeekMode(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  if (!P.BrakeRunning) ApplySliderPitch(D);
  if (!P.LoopInPending && !P.LoopOutPending) P.LoopBLoaded = 0;
}
