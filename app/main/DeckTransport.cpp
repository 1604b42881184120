// Play, pause, brake, stop and cue of a deck, its transport controls (play, cue, cue-play,
// track skip, seek and the position slider with their repeat timers), and what the deck
// does on its channel's events: the end of a title, the end of a glide, seeks and drop-outs.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "Deck.h"
#include "Desk.h"
#include "HW.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMHTimer.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

namespace {

constexpr double BrakeFloor = -99;

// The deck jobs of a deferred jump, carried out by the deck's job timer.
enum : int32_t { JobLamp = 1, JobTimeDigits, JobTitle, JobVisuals, JobTime, JobRemoteTime, JobTitleMark, JobListPos };

enum : int32_t { SeekBack = 1, SeekForward = 2, TrackBack = 3, TrackForward = 4 };

}  // namespace

// The pitch a deck has without bend or brake. In tempo mode it is 0, because the slider then
// drives the tempo and would otherwise act twice.
double TDeck::RestingPitch() {
  const TControlerRec& P = FRec;
  return P.PitchOn && !P.TempoMode && P.PitchSlider ? -(P.PitchSlider->Position() * 0.1) : 0.0;
}

void TDeck::ApplySliderPitch() {
  if (FRec.AudioPlayer) FRec.AudioPlayer->SetPitch(RestingPitch());
}

// Drops the brake at once, without a glide, and neither starts nor pauses the deck. It does
// nothing when no brake is running, so callers need not ask first.
void TDeck::EndBrake() {
  if (!FRec.BrakeRunning) return;
  FRec.BrakeRunning = 0;
  ApplySliderPitch();
  FDesk.Mirror->ShowBrakeMode(FIndex, false, true);
}

// Pauses a playing deck and starts any other; with Brake it glides down or up instead. Volume and
// FadeTime count only with UseVolume and only for a start without Brake, except that a FadeTime
// above 5 fades after either kind of start. The result is true for a pause or a begun brake,
// otherwise it tells whether the channel plays.
bool TDeck::PlayPause(int32_t Volume, int32_t FadeTime, bool UseVolume, bool Brake) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  P.EndReached = 0;
  if (Empty()) return false;
  bool Result = false;
  P.Loading = 1;
  // The destructor runs on each way out, exceptions included, so that Loading cannot stay set.
  // While it is set, TrackJump and TrackPress turn presses away.
  struct TOut {
    TDeck& D;
    ~TOut() {
      D.FDesk.Mirror->ShowListPosition(D.FIndex, false);
      D.ShowCuePointLamps(false);
      D.FRec.Loading = 0;
    }
  } Out{*this};
  // Only a stopped deck claims the drive, as one that is playing or paused still holds the claim
  // that Stop gives back.
  if (Stopped() && !FHost.AcquireCDDrive(P.FileLine, 1, true)) {
    P.MediaMissing = 1;
    return false;
  }
  P.BendActive = 0;
  // The brake glides for the time of a glide to -100 % but ends at -99 %: the channel
  // stops a deck that reaches its lowest rate and reports that as the title's end,
  // which would load the next title instead of leaving the deck braked.
  auto BrakeDown = [&] {
    P.BrakeRunning = 1;
    // BrakePending marks the glide down; AudioPlayerPitchToDone clears it when a glide ends, and a
    // second press clears it to turn the glide round. For a deck at 0 % with BrakeSpeed 20 the
    // glide's time is 100 / 1 * 25 = 2500.
    P.BrakePending = 1;
    C->PitchTo(RampTimerInterval(AppSettings.BrakeSpeed, true, float(-100 - C->Pitch())), BrakeFloor);
    FDesk.Mirror->ShowBrakeMode(FIndex, true, false);
  };
  // A playing deck whose brake is running passes this branch when Brake is asked for again, so
  // that the code below can reverse the glide.
  if (Plays() && (!Brake || !P.BrakeRunning)) {
    if (Brake) {
      BrakeDown();
      return true;
    }
    EndBrake();
    FWindow.SetLampGlyph(P.ledPlayState, PlayOn, true, true);
    C->Pause();
    ShowTime(C->GetPositionTime(), true);
    FDesk.Mirror->ShowTime(FIndex, Plays() && !P.PosDragging, P.ResumePlay, false);
    if (AppSettings.ShowWaitList) FLists->ShowCurrentTitle(FIndex, false);
    MarkTitlePlayed();
    return true;
  }
  P.Starting = 1;
  try {
    try {
      if (FDesk.Auto->AutoPilot && FDesk.Auto->AutoPlayDeck == -1) FHost.ApplyPlayerVolume(FIndex);
      FWindow.SetLampGlyph(P.ledPlayState, PlayOn, false, true);
      FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
      if (Brake) {
        // With no brake running, or one still gliding down, the deck speeds up to its resting
        // pitch. BrakeRunning without BrakePending means that it is already speeding up, and the
        // press brakes it again.
        if (!P.BrakeRunning || P.BrakePending) {
          if (!Plays()) {
            P.BrakeRunning = 1;
            // The pitch is lowered before the channel starts, or the deck would be heard at normal
            // speed before it runs up.
            C->SetPitch(-99);
            C->DoPlay(false);
          }
          const double Target = RestingPitch();
          P.BrakePending = 0;
          C->PitchTo(RampTimerInterval(AppSettings.BrakeSpeed, true, float(Target - C->Pitch())), Target);
        } else {
          BrakeDown();
        }
        P.BrakeRunning = 1;
        FDesk.Mirror->ShowBrakeMode(FIndex, true, false);
      } else {
        EndBrake();
        ApplySliderPitch();
        // A volume without a real fade is set before the start, so that the first sound already
        // has it. A longer fade waits until the channel is known to play.
        if (UseVolume && FadeTime <= 5) C->SetVolume(Volume);
        C->DoPlay(true);
      }
    } catch (...) {
      // The outer handler swallows an Exception and the method still returns, so the result has to
      // be settled here: the channel may be playing in spite of the error.
      Result = C->GetPlaying();
      throw;
    }
    Result = C->GetPlaying();
    if (!Result) {
      FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
      P.PlayStartTime = -1;
    } else {
      if (UseVolume && FadeTime > 5) C->FadeTo(Volume, FadeTime);
      P.PlayStartTime = int32_t(timeGetTime());
      if (FIndex < 2) FDesk.Auto->PlayStarted(FIndex);
      if (AppSettings.ShowWaitList) FLists->ShowCurrentTitle(FIndex, false);
    }
    FDesk.Mirror->ShowTime(FIndex, Plays() && !P.PosDragging, P.ResumePlay, false);
  } catch (Exception&) {
    if (!C->GetPlaying()) {
      FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
      P.PlayStartTime = -1;
    }
    ShowMainMessage(FormatLangStr(11, TitleFileName(C->FileName())), 3000);
  }
  P.Starting = 0;
  return Result;
}

// Claims the drive for a stopped deck, while a running one passes without a new claim. A caller
// that leaves the deck stopped has to release the claim, as PosSliderTrackEnd does.
bool TDeck::DriveReady() {
  if (!Stopped() || FHost.AcquireCDDrive(FRec.FileLine, 1, true)) return true;
  FRec.MediaMissing = 1;
  return false;
}

// A playing deck fades out over Ms.
void TDeck::FadeOut(int32_t Ms) {
  if (Plays()) FRec.AudioPlayer->FadeOutNow(std::max(Ms, 0));
}

void TDeck::Stop() {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!C) return;
  TDeckBusy Busy(*this);
  // Asked before the channel is stopped, since afterwards Stopped() could no longer tell whether
  // there was a claim. At a title's end the channel has stopped by itself with the claim still
  // held, which InPlayEnd makes known.
  if (!C->IsEmpty() && (P.InPlayEnd || !Stopped())) FHost.ReleaseCDDrive(P.FileLine, 1);
  P.BendActive = 0;
  EndBrake();
  if (P.PosSlider) P.PosSlider->SetEnabled(false);
  C->Stop();
  ShowTimeDigits(false, false, 0xFF00);
  ShowPitchDigits(false);
  SetTitleVisible(false);
  FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
  FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
  FDesk.Mirror->ShowListPosition(FIndex, false);
  FDesk.Mirror->ShowPosition(FIndex, false);
  if (AppSettings.ShowWaitList && FIndex < 2) FLists->ShowCurrentTitle(FIndex, false);
}

// Throws away the display work of an earlier deferred jump, which would otherwise overwrite the
// lamps and digits of whatever the deck does next.
void TDeck::ClearJobs() {
  TControlerRec& P = FRec;
  if (P.JobTimer) P.JobTimer->SetEnabled(false);
  P.JobList->Lock();
  P.JobList->Clear();
  P.JobList->Unlock();
}

// Runs once for each deferred jump, as it switches its own timer off. The jobs are copied and
// cleared under the lock but carried out after it, so that slow drawing does not hold the list and
// a job that queues another does not disturb the loop.
void TDeck::JobTimerTimer(TObject*) {
  TControlerRec& P = FRec;
  if (P.JobTimer) P.JobTimer->SetEnabled(false);
  std::vector<TJob> Jobs;
  P.JobList->Lock();
  for (int32_t I = 0; I < P.JobList->Count(); ++I) Jobs.push_back(*P.JobList->GetJob(I));
  P.JobList->Clear();
  P.JobList->Unlock();
  TVIRurerFileChannel* C = P.AudioPlayer;
  for (const TJob& J : Jobs) {
    switch (J.Kind) {
      case JobLamp: FWindow.SetLampGlyph(J.Value1 == 0 ? P.ledPlayState : P.ledCueState, J.Value2, false, true); break;
      case JobTimeDigits: ShowTimeDigits(true, false, 0xFF00); break;
      case JobTitle: SetTitleVisible(true); break;
      case JobVisuals: FWindow.SetLampGlyph(P.ledBeat, 0, false, false); break;
      case JobTime:
        if (C) ShowTime(C->GetPositionTime(), true);
        break;
      case JobRemoteTime: RemoteShowTime(false); break;
      case JobTitleMark: FLists->ShowCurrentTitle(FIndex, false); break;
      case JobListPos: FDesk.Mirror->ShowListPosition(FIndex, false); break;
      default: break;
    }
  }
}

// Moves the deck to a record or a memory slot and either plays from there or waits there. Position
// goes before Slot; with neither the deck stays where it is. Deferred puts the display work into
// the job list, so that the jump and the start are not held up by drawing.
void TDeck::CueTo(const TMMCuePoint* Position, TMMCueMemory* Slot, bool Play, bool Deferred, bool ClearLoop) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (Empty()) return;
  if (!Play) EndBrake();
  // Has to come before the first job is queued below, or it would throw away this jump's own work.
  ClearJobs();
  // Deferring is only worth it on a deck that is sounding; a paused, scanning or stopped one
  // updates its display at once.
  Deferred = Deferred && C->GetPlaying() && !C->Paused() && !C->SeekMode();
  if (!Stopped()) FHost.ReleaseCDDrive(P.FileLine, 1);
  if (!FHost.AcquireCDDrive(P.FileLine, Play ? 1 : 0, true)) {
    P.MediaMissing = 1;
    return;
  }
  // A waiting deck keeps no claim from this call: the one above only tested that the medium is
  // there.
  if (!Play) FHost.ReleaseCDDrive(P.FileLine, 0);
  // The lamps are queued by which lamp (0 play state, 1 cue state) and glyph.
  auto Job = [&](int32_t Kind, int32_t V1, int32_t V2) {
    P.JobList->Lock();
    P.JobList->AddJob(Kind, V1, V2);
    P.JobList->Unlock();
  };
  auto Lamp = [&](int32_t Which, int32_t Glyph) {
    if (Deferred)
      Job(JobLamp, Which, Glyph);
    else
      FWindow.SetLampGlyph(Which == 0 ? P.ledPlayState : P.ledCueState, Glyph, false, true);
  };
  if (Play) {
    Lamp(1, CueOff);
    if (!Deferred) FWindow.SetLampGlyph(P.ledPlayState, PlayJump, false, true);
  } else {
    Lamp(0, PlayOff);
    // Asked before the jump, while Plays() still tells whether this cue interrupts a playing
    // title.
    if (!Deferred && Plays()) MarkTitlePlayed();
  }
  if (TimeDigitsOff()) {
    if (Deferred) {
      Job(JobTimeDigits, FIndex, 0);
      Job(JobTitle, FIndex, 0);
    } else {
      ShowTimeDigits(true, false, 0xFF00);
      SetTitleVisible(true);
    }
  }
  P.PlayStartTime = -1;
  P.DisplayHold = 1;
  if (Deferred)
    Job(JobVisuals, FIndex, 0);
  else
    FWindow.SetLampGlyph(P.ledBeat, 0, false, false);
  P.FadeOutDone = 1;
  if (Position) {
    C->JumpToCuePoint(*Position, ClearLoop);
  } else if (Slot) {
    C->JumpToCueMemory(Slot);
  }
  if (Deferred)
    Job(JobTime, FIndex, 0);
  else
    ShowTime(C->GetPositionTime(), true);
  P.DisplayHold = 0;
  if (Play) {
    C->Play();
    Lamp(0, PlayOn);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    Lamp(1, CueCued);
  }
  if (Deferred) {
    Job(JobRemoteTime, FIndex, 0);
    Job(JobListPos, FIndex, 0);
  } else {
    RemoteShowTime(false);
    FDesk.Mirror->ShowListPosition(FIndex, false);
  }
  if (AppSettings.ShowWaitList) {
    if (Deferred)
      Job(JobTitleMark, FIndex, 0);
    else
      FLists->ShowCurrentTitle(FIndex, false);
  }
  // Started last, so that one run of the timer finds all the jobs of this jump.
  if (Deferred && P.JobTimer) P.JobTimer->SetEnabled(true);
}

// Without Position the channel's own position record is used. CueTo thus gets a record in either
// case and not a slot.
void TDeck::CueAtPosition(const TMMCuePoint* Position, bool Play, bool Deferred, bool ClearLoop) {
  if (Empty()) return;
  TMMCuePoint Copy{};
  if (Position)
    Copy = *Position;
  else
    FRec.AudioPlayer->GetPositionRecord(Copy);
  CueTo(&Copy, nullptr, Play, Deferred, ClearLoop);
}

// Normally the deck jumps to its cue position and plays, and only a scanning deck starts from
// where it stands. With Alternate only a deck playing outside seek mode jumps; any other is
// toggled, and btnCuePlayMouseUp cues it again on release.
void TDeck::CuePlay(bool Alternate, bool ClearLoop) {
  if (Empty()) return;
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  if (Alternate) {
    if (C->GetPlaying() && !C->SeekMode())
      CueAtPosition(nullptr, true, true, ClearLoop);
    else
      TogglePlay();
  } else if (C->SeekMode()) {
    TogglePlay();
  } else {
    CueAtPosition(nullptr, true, true, ClearLoop);
  }
}

// ---------------------------------------------------------------------------------
// The transport controls.

void TDeck::ShowJumpEnd(bool Playing) {
  TControlerRec& P = FRec;
  FWindow.SetLampGlyph(P.ledCueState, Playing ? CueOff : CueCued, false, true);
  FWindow.SetLampGlyph(P.ledPlayState, Playing ? PlayOn : PlayOff, false, true);
  P.PlayStartTime = Playing ? int32_t(timeGetTime()) : -1;
}

// Brings the display back in line after a jump. The lamps are set from Plays() only here, as a
// playing deck showed PlayJump until the jump was over.
void TDeck::JumpRefresh() {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  ShowCuePointLamps(false);
  ShowTime(C->GetPositionTime(), true);
  FDesk.Mirror->ShowTime(FIndex, Plays(), P.ResumePlay, true);
  FDesk.Mirror->ShowPosition(FIndex, true);
  ShowJumpEnd(Plays());
  if (P.ledPlayState) P.ledPlayState->Invalidate();
  if (P.PosSlider) P.PosSlider->SetEnabled(true);
  P.PlayPosition = P.PosSlider ? P.PosSlider->Position() : 0;
}

void TDeck::btnPlayMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (!H.Acts) return;
  if ((Button != mbLeft && Button != mbRight) || Empty()) return;
  TControlerRec& P = FRec;
  LeaveAutoPlay();
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (C->SeekMode()) P.LoopBLoaded = 0;
  CancelLoopCapture();
  if (C->LoopActive() && C->Paused()) P.LoopBLoaded = 0;
  // Jobs left from a deferred cue would otherwise set the lamps again after PlayPause has changed
  // them.
  ClearJobs();
  PlayPause(0, 0, false, Button == mbRight);
}

void TDeck::Disarm() {
  TControlerRec& P = FRec;
  if (P.ImgCueMem) P.ImgCueMem->SetGlyphIndex(0);
  if (P.ImgCueClear) P.ImgCueClear->SetGlyphIndex(0);
  P.CueArmTime = 0;
}

void TDeck::btnCueMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (!H.Acts) return;
  if (Button != mbLeft || Empty()) return;
  FDesk.Auto->EndFor(FIndex);
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  CancelLoopCapture();
  // Stays above zero while the button is held; the release sets it back to 0.
  P.CueDownTime = timeGetTime();
  // A press also takes back an armed cue memory, so that the next press on a slot does not act on
  // the old choice.
  if (P.CueArmTime > 0) {
    Disarm();
    ShowCuePointLamps(false);
  }
  if (C->LoopActive() && P.LoopBLoaded) {
    // Slot 7 goes back into the channel before the cue. Clearing LoopBLoaded makes sure that this
    // happens once only.
    if (CueMemHoldsData(P.CueSlots[7])) C->LoadCueMemory(&P.CueSlots[7]);
    P.LoopBLoaded = 0;
  }
  if (Stopped()) {
    TMMCuePoint Here{};
    C->GetPositionRecord(Here);
    CueAtPosition(&Here, false, false, true);
  } else {
    // Without a record the deck goes back to where it was last cued or started.
    CueAtPosition(nullptr, false, false, true);
  }
}

void TDeck::btnCueMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  // Done without asking the window handler, so that a release counts even if handlers are held off
  // and the button cannot stay held.
  if (Button == mbLeft) FRec.CueDownTime = 0;
}

void TDeck::btnCuePlayMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (!H.Acts) return;
  if (Button != mbLeft) return;
  FDesk.Auto->EndFor(FIndex);
  TControlerRec& P = FRec;
  CancelLoopCapture();
  if (P.CueArmTime > 0) {
    Disarm();
    ShowCuePointLamps(false);
  }
  if (!Empty() && P.AudioPlayer->LoopActive() && P.LoopBLoaded) {
    if (CueMemHoldsData(P.CueSlots[7])) P.AudioPlayer->LoadCueMemory(&P.CueSlots[7]);
    P.LoopBLoaded = 0;
  }
  CuePlay(AppSettings.AlternateCuePlay, true);
}

void TDeck::btnCuePlayMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (!H.Acts) return;
  // Only the alternate mode acts on the release: the deck plays while the button is held and then
  // returns to its cue position.
  if (Button != mbLeft || !AppSettings.AlternateCuePlay || Empty()) return;
  CueAtPosition(nullptr, false, true, true);
}

// The right button on a track button: to the next or previous track of the title's track list.
void TDeck::TrackJump(bool Forward) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (Empty() || P.Loading || P.Starting) return;
  CancelLoopCapture();
  const int32_t B = TrackNumberAt(C->GetPositionTime());
  // -1 means that the title has no track list. A position before the first track gives 0 and goes
  // on.
  if (B == -1) return;
  std::vector<TTrackListEntry> Entries = TrackListEntries(P.TrackList);
  const int32_t Count = int32_t(Entries.size());
  if (Count == 0) return;
  int32_t T = Forward ? B + 1 : B - 1;
  if (Forward && T >= Count) T = 0;
  if (!Forward && T < 0) T = Count - 1;
  // Entries are numbered from 1; a title before its first track stands at 0.
  const int32_t Ms = Entries[size_t(std::clamp(T, 0, Count - 1))].StartMs;
  // Keeps PosSliderTrack and PosSliderTrackEnd from taking the slider's move below for a drag by
  // the user.
  P.JumpBusy = 1;
  if (P.PosSlider) P.PosSlider->SetPosition(Ms);
  if (TimeDigitsOff()) ShowTimeDigits(true, false, 0xFF00);
  if (Plays()) FWindow.SetLampGlyph(P.ledPlayState, PlayJump, false, true);
  MoveTo(Ms, false);
  JumpRefresh();
  P.PosDragging = 0;
  P.JumpBusy = 0;
}

// The first press stops the deck and steps the list index; holding the button steps on through
// SeekStepTimer. The release starts SeekTrackTimer, and only its tick loads the title. A press
// before that tick cancels it and steps once more, so several quick presses load just the last
// title chosen.
void TDeck::TrackPress(bool Forward, TMouseButton Button, int32_t X) {
  if (Button == mbRight) {
    TrackJump(Forward);
    return;
  }
  if (Button != mbLeft) return;
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (Plays() && AppSettings.LoadOnlyIfStopped) return;
  if (Empty() || P.Loading || P.Starting || (HWForm && HWForm->AnyRemoteHold())) return;
  CancelLoopCapture();
  if (X < 0 && HWForm) HWForm->SetRemoteHold(true);
  TStrings* L = List();
  if (P.SeekTrackTimer->Enabled()) {
    P.SeekTrackTimer->SetEnabled(false);
    if (Forward)
      NextListIndex(P.ListIndex);
    else
      PrevListIndex(P.ListIndex);
    if (P.ListIndex >= 0 && P.ListIndex < L->Count()) ShowTrackNumber(P.ListIndex + 1);
  } else {
    P.ListIndex = FLists->FindListLine(ListNumber(), P.FileLine);
    // Noted before Stop, as SeekTrackTimerTimer needs it to decide whether the new title is to
    // play.
    P.WasPlaying = Plays();
    auto Step = [&] {
      if (Forward)
        NextListIndex(P.ListIndex);
      else
        PrevListIndex(P.ListIndex);
      // In a list of one line the step ends at the loaded title, and the deck then plays on
      // undisturbed.
      if (P.ListIndex >= 0 && P.ListIndex < L->Count() &&
          !SameListPath(ListLineFileName(L->Strings(P.ListIndex)), ListLineFileName(P.FileLine))) {
        Stop();
        ShowTrackNumber(P.ListIndex + 1);
      }
    };
    // Back goes to the previous title only within the first 2000 ms. Later it stops the deck and
    // leaves the index on the current line, so that the title is loaded again and begins anew.
    if (Forward || C->GetPositionTime() < 2000)
      Step();
    else
      Stop();
  }
  if (!P.SeekStepTimer->Enabled()) {
    P.SeekHeld = 1;
    P.SeekAction = Forward ? TrackForward : TrackBack;
    P.SeekRepeat = 0;
    // Half a second passes before the index steps by itself, so that a short press moves one title
    // only.
    P.SeekStepTimer->SetInterval(500);
    P.SeekStepTimer->SetEnabled(true);
  }
}

void TDeck::btnTrackForwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  TWindowHandler H(FWindow);
  if (H.Acts) TrackPress(true, Button, X);
}

void TDeck::btnTrackBackwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  TWindowHandler H(FWindow);
  if (H.Acts) TrackPress(false, Button, X);
}

void TDeck::btnTrackMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TControlerRec& P = FRec;
  if (Button != mbLeft) return;
  // A press that was turned away left the timer off, so its release must not load anything.
  if (!P.SeekStepTimer->Enabled()) return;
  P.SeekStepTimer->SetEnabled(false);
  P.SeekTrackTimer->SetEnabled(true);
}

// Serves both kinds of button. For the track buttons it steps the index again and again, ever
// faster; for the seek buttons it fires once and turns the single step of the press into a running
// scan.
void TDeck::SeekStepTimerTimer(TObject*) {
  TControlerRec& P = FRec;
  if (!P.SeekHeld) return;
  if (P.SeekAction == TrackBack || P.SeekAction == TrackForward) {
    if (P.SeekAction == TrackForward)
      NextListIndex(P.ListIndex);
    else
      PrevListIndex(P.ListIndex);
    TStrings* L = List();
    if (P.ListIndex >= 0 && P.ListIndex < L->Count()) ShowTrackNumber(P.ListIndex + 1);
    // 500, then 250, and every third step 50 ms less, down to 50.
    uint32_t I = P.SeekStepTimer->Interval();
    if (I >= 500) I = 250;
    ++P.SeekRepeat;
    // The ticks 3, 6, 9 and 12 bring 250 down to 200, 150, 100 and 50. The lower limit keeps the
    // interval from reaching 0.
    if (P.SeekRepeat % 3 == 0 && I > 50) I -= 50;
    P.SeekStepTimer->SetInterval(I);
    return;
  }
  if (!Empty()) P.AudioPlayer->SetSeekSpeed(P.SeekAction == SeekForward ? 1 : -1, P.SeekContinuous, false, false);
  P.SeekStepTimer->SetEnabled(false);
}

// The buttons have rested long enough: the chosen title is loaded, and started if the deck was
// playing before the first press.
void TDeck::SeekTrackTimerTimer(TObject*) {
  TControlerRec& P = FRec;
  P.SeekStepTimer->SetEnabled(false);
  P.SeekTrackTimer->SetEnabled(false);
  P.SeekHeld = 0;
  TStrings* L = List();
  {
    // Replacing the title must not count as its end, or AudioPlayerPlayEnd would load a further
    // one. The earlier value is put back instead of 0, in case the flag was already set.
    const uint8_t Ignore = P.IgnorePlayEnd;
    P.IgnorePlayEnd = 1;
    // The line already loaded is left alone while it plays. A deck that TrackPress stopped loads
    // it again, which takes it back to the beginning.
    if (P.ListIndex >= 0 && P.ListIndex < L->Count() && (L->Strings(P.ListIndex) != P.FileLine || !Plays())) {
      if (!(FLists->CheckListEntryMedia(ListNumber(), P.ListIndex, true) && Load(P.ListIndex))) {
        // After a failed load there is nothing to resume.
        P.WasPlaying = 0;
        Eject();
        FLists->ShowCurrentTitle(FIndex, true);
      }
    }
    P.IgnorePlayEnd = Ignore;
  }
  ShowTrackNumber(FLists->FindListLine(ListNumber(), P.FileLine) + 1);
  if (FDesk.Auto->AutoPilot && FDesk.Auto->AutoPlayDeck == FIndex && FIndex < 2) FDesk.Auto->AutoPlayDeck = -1;
  if (!Empty() && !P.AudioPlayer->GetPlaying() && P.WasPlaying) TogglePlay();
  P.WasPlaying = 0;
}

// Direction is 1 or -1. A press moves by one frame at once; held, the left button scans after half
// a second, while the right button on a playing deck scans immediately and play goes on at the
// release.
void TDeck::SeekPress(int32_t Direction, TMouseButton Button) {
  if (Button != mbLeft && Button != mbRight) return;
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  // While the loop's end is being set the press changes its length and returns before anything is
  // sought, so SeekHeld stays clear and the release does nothing more.
  if (C && P.LoopOutPending && C->LoopActive() && Plays()) {
    // Fine adjustment of the loop being captured: 10 ms a press.
    C->SetLoopLength(C->GetLoopLength() + Direction * WaveMsToBytes(C->GetPWaveFormat(), 10));
    return;
  }
  if (Empty()) return;
  LeaveAutoPlay();
  if (!DriveReady()) return;
  FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
  // Plays() has to be read before SeekFrames, which takes the deck into seeking.
  P.SeekResume = Button == mbRight && Plays();
  // Only the press that enters seek mode clears the play display; further presses find it done.
  if (!C->SeekMode()) {
    EndBrake();
    if (TimeDigitsOff()) ShowTimeDigits(true, false, 0xFF00);
    FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
    ShowTime(C->GetPositionTime(), true);
    if (Direction < 0) ShowCuePointLamps(false);
    if (FIndex < 2 && HWForm && HWForm->RemoteConnected()) HWForm->ShowLoopEndMark(FIndex, false, false);
  }
  C->SeekFrames(Direction);
  ShowCuePointLamps(false);
  P.PlayStartTime = -1;
  if (AppSettings.ShowWaitList) FLists->ShowCurrentTitle(FIndex, false);
  if (!P.SeekStepTimer->Enabled()) {
    P.SeekHeld = 1;
    P.SeekAction = Direction > 0 ? SeekForward : SeekBack;
    // False only for the right button on a deck that was not playing; the timer hands the value on
    // to SetSeekSpeed.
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

void TDeck::btnSeekForwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (H.Acts) SeekPress(1, Button);
}

void TDeck::btnSeekBackwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (H.Acts) SeekPress(-1, Button);
}

void TDeck::btnSeekMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  TControlerRec& P = FRec;
  P.SeekStepTimer->SetEnabled(false);
  // The press may have been refused or may only have changed a loop's length, and then there is no
  // scan to stop.
  if (!P.SeekHeld) return;
  if (!Empty()) P.AudioPlayer->StopSeekStep();
  if (P.SeekResume) {
    TogglePlay();
    P.SeekResume = 0;
  }
  P.SeekHeld = 0;
  ShowCuePointLamps(false);
}

// A playing deck seeks (a scanning one too, with KeepScanning); any other is moved there
// and stays stopped, so that its next start plays on from there (a seek would leave it
// scanning a snippet).
void TDeck::MoveTo(int32_t Ms, bool KeepScanning) {
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  if (Plays() || (KeepScanning && C->SeekMode())) {
    C->Seek(Ms);
    return;
  }
  TMMCuePoint R{};
  // The channel's records count in bytes of its wave format and not in milliseconds.
  R.Position = WaveMsToBytes(C->GetPWaveFormat(), Ms);
  C->JumpToCuePoint(R, true);
}

void TDeck::PosSliderTrack(TObject*) {
  TControlerRec& P = FRec;
  if (P.JumpBusy || !P.PosSlider) return;
  // With TimeMode the time left is shown: in a title of 200000 ms the slider at 50000 gives
  // 150000. Without a channel the position itself is shown.
  ShowTimeValue(P.TimeMode && P.AudioPlayer ? std::max(P.AudioPlayer->GetRangeLength() - P.PosSlider->Position(), 0)
                                            : P.PosSlider->Position(),
                false);
  // Done for the first move of a drag only, as PosDragging is set below and stays so until the
  // slider is released.
  if (!P.PosDragging) {
    EndBrake();
    CancelLoopCapture();
    if (TimeDigitsOff()) ShowTimeDigits(true, false, 0xFF00);
    FDesk.Mirror->ShowTime(FIndex, false, P.ResumePlay, true);
  }
  P.PosDragging = 1;
}

// The jump is made here, once, at the slider's last position; during the drag only the digits
// follow it. A refused drive puts the slider back to where the channel stands.
void TDeck::PosSliderTrackEnd(TObject*) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (P.JumpBusy || !P.PosSlider || Empty()) {
    P.PosDragging = 0;
    return;
  }
  LeaveAutoPlay();
  if (!DriveReady()) {
    P.PosSlider->SetPosition(C->GetPositionTime());
    ShowTime(C->GetPositionTime(), true);
    FDesk.Mirror->ShowTime(FIndex, false, P.ResumePlay, true);
    P.PosDragging = 0;
    return;
  }
  // A stopped deck only tested the drive.
  if (Stopped()) FHost.ReleaseCDDrive(P.FileLine, 1);
  FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
  // Chosen from the channel's state before the move; the lamp changes to PlayOn further down once
  // the jump is done.
  FWindow.SetLampGlyph(P.ledPlayState, C->GetPlaying() && !C->Paused() ? PlayJump : PlayOff, false, true);
  // While this is set the slider's track handlers return early, so display updates during the move
  // cannot start a second jump.
  P.JumpBusy = 1;
  const int32_t Target = P.PosSlider->Position();
  MoveTo(Target, true);
  ShowCuePointLamps(false);
  FDesk.Mirror->ShowPosition(FIndex, true);
  FDesk.Mirror->ShowTime(FIndex, Plays(), P.ResumePlay, true);
  if (Plays()) {
    FWindow.SetLampGlyph(P.ledPlayState, PlayOn, false, true);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    P.PlayStartTime = -1;
  }
  P.PlayPosition = Target;
  P.PosDragging = 0;
  P.JumpBusy = 0;
}

// ---------------------------------------------------------------------------------
// The channel's events.

void TDeck::AudioPlayerChange(TObject*) {
  FWindow.SetLampGlyph(FRec.ledPlayState, PlayOff, false, true);
  FWindow.SetLampGlyph(FRec.ledCueState, CueOff, false, true);
}

// Decides what follows a finished title: the automatic pilot's choice, a line chosen remotely, the
// same title again, the next one, or an empty deck. Finished lines are removed from the list only
// after the new title is loaded.
void TDeck::AudioPlayerPlayEnd(TObject*) {
  TControlerRec& P = FRec;
  const int32_t D = FIndex;
  // The listeners are told even when IgnorePlayEnd holds back the rest.
  for (const std::function<void(int32_t)>& Ended : FEnded) Ended(D);
  if (P.IgnorePlayEnd) return;
  FWindow.SetLampGlyph(P.ledPlayState, PlayOff, false, true);
  FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
  MarkTitlePlayed();
  FDesk.Mirror->ShowTime(D, false, false, false);
  if (P.BusyCount == 1) {
    // Lets Stop, called through Eject, give the drive back although the channel has already
    // stopped.
    P.InPlayEnd = 1;
    const bool RemoteChoice = P.RemoteTrackMode && P.RemoteListPos >= 0;
    const bool Auto = D < 2 && FDesk.Auto->AutoPilot;
    const int32_t Number = ListNumber();
    TStrings* L = List();
    auto RemoveFinished = [&](const std::string& Saved) {
      P.RemovingLine = 0;
      // Looked up again by its text, since the load may have changed the list and an earlier index
      // could name another line.
      const int32_t I = FLists->FindListLine(Number, Saved);
      if (I >= 0)
        FLists->DeleteListLine(Number, I);
      else
        FLists->RefreshList(Number);
    };
    if (!P.SinglePlay || Auto) {
      std::lock_guard<TMMCriticalSection> G(FDesk.Auto->FadeLock);
      if (Auto) {
        // The automatic pilot starts its titles itself. With EndReached at 0 the branches below
        // load a title without toggling play.
        P.EndReached = 0;
        FDesk.Auto->TitleEnded(D);
      } else {
        // Besides starting the title loaded below, this makes LoadFailedCleanup set RetryNext when
        // the load fails and SinglePlay is off.
        P.EndReached = 1;
      }
      // Copied now, because Eject and a new load replace FileLine while the finished line still
      // has to be found.
      const std::string Saved = P.FileLine;
      if (!P.LoopPlay || RemoteChoice || Auto) {
        const int32_t Few = AppSettings.ShowWaitList ? 2 : 1;
        if (AppSettings.RemoveDoneFiles) P.RemovingLine = 1;
        // When the finished titles are to go and so few lines are left, nothing is loaded. With
        // the shared wait list two lines count as the rest, as each of the two decks may hold one.
        if (AppSettings.RemoveDoneFiles && L->Count() <= Few) {
          Eject();
        } else if (LoadNext()) {
          if (P.EndReached) TogglePlay();
        } else {
          Eject();
        }
        if (AppSettings.RemoveDoneFiles) RemoveFinished(Saved);
      } else {
        const int32_t I = FLists->FindListLine(Number, Saved);
        if (Load(I)) {
          if (P.EndReached) TogglePlay();
        } else {
          Eject();
        }
      }
    } else {
      // In single play the next title is loaded and waits. Clearing EndReached also keeps a failed
      // load from asking for a retry.
      P.EndReached = 0;
      int32_t I = FLists->FindListLine(Number, P.FileLine);
      std::string Saved;
      bool Moved = false;
      if (!P.LoopPlay || RemoteChoice) {
        if (RemoteChoice) {
          I = P.RemoteListPos;
          P.RemoteListPos = -1;
          FDesk.Mirror->ShowListPosition(D, false);
        } else {
          // Behind the last line the index is out of range, Load returns false and the deck is
          // emptied instead of going back to the top.
          ++I;
        }
        Moved = true;
        Saved = P.FileLine;
        if (AppSettings.RemoveDoneFiles) P.RemovingLine = 1;
      }
      if (AppSettings.RemoveDoneFiles && !P.LoopPlay && !RemoteChoice && L->Count() <= 1) {
        Eject();
      } else if (!Load(I)) {
        Eject();
      } else if (!P.SinglePlay && P.LoopPlay) {
        TogglePlay();
      }
      if (Moved && AppSettings.RemoveDoneFiles) RemoveFinished(Saved);
      P.RemovingLine = 0;
    }
    P.InPlayEnd = 0;
    FLists->ShowCurrentTitle(D, true);
  }
  // Stop and Eject switch the slider off, so it is enabled again if the deck holds a title.
  if (P.PosSlider) P.PosSlider->SetEnabled(!Empty());
  FDesk.Mirror->ShowPosition(D, false);
}

void TDeck::AudioPlayerPitchToDone(TObject*) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  P.BrakePending = 0;
  // Any glide can end here. Above -98.5 % it was a bend, a slider move or a brake speeding up
  // again, and at most the brake's mark has to go; only at the floor is the deck paused.
  if (C->Pitch() > BrakeFloor + 0.5) {
    EndBrake();
    return;
  }
  // BrakeRunning stays set in this case and just the mirror shows the brake as over, whereas
  // EndBrake would clear it.
  if (P.BrakeToPause) {
    FDesk.Mirror->ShowBrakeMode(FIndex, false, false);
    P.JogQuietTime = timeGetTime();
  } else {
    EndBrake();
  }
  FWindow.SetLampGlyph(P.ledPlayState, PlayOn, true, true);
  C->Pause();
  // The paused channel returns to its resting pitch, so that an ordinary start does not begin at
  // -99 %.
  ApplySliderPitch();
  RemoteShowTime(false);
  if (AppSettings.ShowWaitList) FLists->ShowCurrentTitle(FIndex, false);
  MarkTitlePlayed();
}

void TDeck::AudioPlayerSeeking(TObject*) {
  TControlerRec& P = FRec;
  // The loop is left by the seek, so a later cue must not load slot 7 for it. While a loop point
  // is still pending the flag is kept.
  if (P.AudioPlayer->LoopActive() && !P.LoopInPending && !P.LoopOutPending) P.LoopBLoaded = 0;
}

void TDeck::AudioPlayerSeekDone(TObject*) {
  TControlerRec& P = FRec;
  if (P.PosSlider) P.PlayPosition = P.PosSlider->Position();
  EndBrake();
}

void TDeck::AudioPlayerDropOut(TObject*) {
  // A report that comes after the deck has stopped would otherwise show a drop-out on a deck at
  // rest.
  if (!Plays()) return;
  FWindow.SetLampGlyph(FRec.ledPlayState, PlayDropOut, false, true);
  FRec.DropOutTime = timeGetTime();
}

void TDeck::AudioPlayerSeekMode(TObject*) {
  TControlerRec& P = FRec;
  // During a brake the pitch belongs to the glide, and setting the slider's value would make the
  // deck jump back to speed.
  if (!P.BrakeRunning) ApplySliderPitch();
  if (!P.LoopInPending && !P.LoopOutPending) P.LoopBLoaded = 0;
}
