// Play, pause, brake, stop and cue of a deck, and the handlers of its channel's events:
// the end of a title, the end of a glide and the output blocks for the loop sampler.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "HW.h"
#include "Main.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMLEDLbl.h"
#include "core/MMHTimer.h"
#include "dialogs/LoopSampler.h"
#include "engine/MMEngine.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

namespace {

constexpr double BrakeFloor = -99;

// The deck jobs of a deferred jump, carried out by the deck's job timer.
enum : int32_t { JobLamp = 1, JobTimeDigits, JobTitle, JobVisuals, JobTime, JobRemoteTime, JobTitleMark, JobListPos };

}  // namespace

int32_t TMainForm::DeckOf(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  int32_t Deck = C ? C->Tag() : -1;
  return Deck >= 0 && Deck < DeckCount ? Deck : -1;
}

void TMainForm::ApplySliderPitch(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  if (!P.AudioPlayer) return;
  const double Pitch = P.PitchOn && !P.TempoMode && P.PitchSlider ? -(P.PitchSlider->Position() * 0.1) : 0.0;
  P.AudioPlayer->SetPitch(Pitch);
}

void TMainForm::EndBrake(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  if (!P.BrakeRunning) return;
  P.BrakeRunning = 0;
  ApplySliderPitch(Deck);
  RemoteShowBrakeMode(Deck, false, true);
}

void TMainForm::ShowTimeDigits(int32_t Deck, bool Visible, bool Resume, uint32_t Colour) {
  TControlerRec& P = Players[Deck];
  const int32_t Set = Colour == 0x0000FF ? 1 : 0;
  for (TMMBitmapLEDDigit* D : {P.ledMin, P.ledSec, P.ledMSec1, P.ledSeparator, P.ledPoint}) {
    if (!D) continue;
    for (auto* X : {D, dynamic_cast<TMMBitmapLEDDigit*>(D->Connect())}) {
      if (!X) continue;
      X->SetVisible(Visible);
      X->SetGlyphIndex(Set);
    }
  }
  P.ResumePlay = Resume;
  RemoteShowTime(Deck, true);
}

bool TMainForm::TimeDigitsOff(int32_t Deck) {
  TMMBitmapLEDDigit* D = Players[Deck].ledMin;
  return D && (!D->Visible() || D->GlyphIndex() == 1);
}

void TMainForm::ShowPitchDigits(int32_t Deck, bool Visible) {
  TControlerRec& P = Players[Deck];
  for (TMMBitmapLEDDigit* D : {P.ledPitch1, P.ledPitch2, P.ledPitch3, P.ledPitchSign, P.ledPitchPoint})
    if (D) D->SetVisible(Visible);
}

void TMainForm::SetTitleVisible(int32_t Deck, bool On) {
  TControlerRec& P = Players[Deck];
  if (bool(P.TitleVisible) == On) return;
  P.TitleVisible = On;
  if (P.ScrollLabel && P.VisualMode == 6) P.ScrollLabel->SetVisible(On);
}

void TMainForm::ShowCuePointLamps(int32_t Deck, bool NoCurrentMark) {
  if (Deck > 1) return;
  TControlerRec& P = Players[Deck];
  TMMCuePoint Here{-1000, 0, 0, 0};
  const bool Open = P.AudioPlayer && !P.AudioPlayer->IsEmpty();
  if (Open) P.AudioPlayer->GetPositionRecord(Here);
  for (int32_t K = 0; K < 6; ++K) {
    if (!P.ImgCuePt[K]) continue;
    int32_t Row = 0;
    if (CueMemHoldsData(P.CueSlots[K]))
      Row = !NoCurrentMark && Open && std::memcmp(&Here, &P.CueSlots[K].Header, sizeof Here) == 0 ? 2 : 1;
    P.ImgCuePt[K]->SetGlyphIndex(Row);
  }
}

void TMainForm::RemoteShowTime(int32_t Deck, bool OnlyConnected) {
  TControlerRec& P = Players[Deck];
  RemoteShowTime(Deck, DeckPlays(Deck) && !P.PosDragging && !P.LoopOutPending, P.ResumePlay && !P.LoopOutPending,
                 OnlyConnected);
}

void TMainForm::MarkTitlePlayed(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  const int32_t Start = P.PlayStartTime;
  P.PlayStartTime = -1;
  if (Start == -1 || P.FileLine.empty() || !P.AudioPlayer) return;
  const int32_t Played = int32_t(timeGetTime() - uint32_t(Start));
  if (!PlayedLongEnough(Played, P.AudioPlayer->GetRangeLength())) return;
  if (std::find(PlayedLines.begin(), PlayedLines.end(), P.FileLine) == PlayedLines.end())
    PlayedLines.push_back(P.FileLine);
}

bool TMainForm::PlayPause(int32_t Deck, int32_t Volume, int32_t FadeTime, bool UseVolume, bool Brake) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  P.EndReached = 0;
  if (DeckEmpty(Deck)) return false;
  bool Result = false;
  P.Loading = 1;
  struct TOut {
    TMainForm* F;
    int32_t D;
    ~TOut() {
      F->RemoteShowListPosition(D, false);
      F->ShowCuePointLamps(D, false);
      F->Players[D].Loading = 0;
    }
  } Out{this, Deck};
  if (DeckStopped(Deck) && !AcquireCDDrive(P.FileLine, 1, true)) {
    P.MediaMissing = 1;
    return false;
  }
  P.BendActive = 0;
  // The brake glides for the time of a glide to -100 % but ends at -99 %: the channel
  // stops a deck that reaches its lowest rate and reports that as the title's end,
  // which would load the next title instead of leaving the deck braked.
  auto BrakeDown = [&] {
    P.BrakeRunning = 1;
    P.BrakePending = 1;
    C->PitchTo(RampTimerInterval(AppSettings.BrakeSpeed, true, float(-100 - C->Pitch())), BrakeFloor);
    RemoteShowBrakeMode(Deck, true, false);
  };
  if (DeckPlays(Deck) && (!Brake || !P.BrakeRunning)) {
    if (Brake) {
      BrakeDown();
      return true;
    }
    EndBrake(Deck);
    SetLampGlyph(P.ledPlayState, PlayOn, true, true);
    C->Pause();
    ShowTime(Deck, C->GetPositionTime(), true);
    RemoteShowTime(Deck, DeckPlays(Deck) && !P.PosDragging, P.ResumePlay, false);
    if (AppSettings.ShowWaitList) ShowCurrentTitle(Deck, false);
    MarkTitlePlayed(Deck);
    return true;
  }
  P.Starting = 1;
  try {
    try {
      if (AutoPilot && AutoPlayDeck == -1) ApplyPlayerVolume(Deck);
      SetLampGlyph(P.ledPlayState, PlayOn, false, true);
      SetLampGlyph(P.ledCueState, CueOff, false, true);
      if (Brake) {
        if (!P.BrakeRunning || P.BrakePending) {
          if (!DeckPlays(Deck)) {
            P.BrakeRunning = 1;
            C->SetPitch(-99);
            C->DoPlay(false);
          }
          const double Target = P.PitchOn && !P.TempoMode && P.PitchSlider ? -(P.PitchSlider->Position() * 0.1) : 0;
          P.BrakePending = 0;
          C->PitchTo(RampTimerInterval(AppSettings.BrakeSpeed, true, float(Target - C->Pitch())), Target);
        } else {
          BrakeDown();
        }
        P.BrakeRunning = 1;
        RemoteShowBrakeMode(Deck, true, false);
      } else {
        EndBrake(Deck);
        ApplySliderPitch(Deck);
        if (UseVolume && FadeTime <= 5) C->SetVolume(Volume);
        C->DoPlay(true);
      }
    } catch (...) {
      Result = C->GetPlaying();
      throw;
    }
    Result = C->GetPlaying();
    if (!Result) {
      SetLampGlyph(P.ledPlayState, PlayOff, false, true);
      P.PlayStartTime = -1;
    } else {
      if (UseVolume && FadeTime > 5) C->FadeTo(Volume, FadeTime);
      P.PlayStartTime = int32_t(timeGetTime());
      if (Deck < 2) {
        AutoPlayPlayStarted(Deck);
      }
      if (AppSettings.ShowWaitList) ShowCurrentTitle(Deck, false);
    }
    RemoteShowTime(Deck, DeckPlays(Deck) && !P.PosDragging, P.ResumePlay, false);
  } catch (Exception&) {
    if (!C->GetPlaying()) {
      SetLampGlyph(P.ledPlayState, PlayOff, false, true);
      P.PlayStartTime = -1;
    }
    ShowMainMessage(FormatLangStr(11, TitleFileName(C->FileName())), 3000);
  }
  P.Starting = 0;
  return Result;
}

void TMainForm::StopPlayer(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!C) return;
  TDeckBusy Busy(P.BusyCount);
  if (!C->IsEmpty() && (P.InPlayEnd || !DeckStopped(Deck))) ReleaseCDDrive(P.FileLine, 1);
  P.BendActive = 0;
  EndBrake(Deck);
  if (P.PosSlider) P.PosSlider->SetEnabled(false);
  C->Stop();
  ShowTimeDigits(Deck, false, false, 0xFF00);
  ShowPitchDigits(Deck, false);
  SetTitleVisible(Deck, false);
  SetLampGlyph(P.ledPlayState, PlayOff, false, true);
  SetLampGlyph(P.ledCueState, CueOff, false, true);
  RemoteShowListPosition(Deck, false);
  RemoteShowPosition(Deck, false);
  if (AppSettings.ShowWaitList && Deck < 2) ShowCurrentTitle(Deck, false);
}

void TMainForm::ClearJobs(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  if (P.JobTimer) P.JobTimer->SetEnabled(false);
  P.JobList->Lock();
  P.JobList->Clear();
  P.JobList->Unlock();
}

void TMainForm::JobTimerTimer(TObject* Sender) {
  const int32_t Deck = DeckOf(Sender);
  if (Deck < 0) return;
  TControlerRec& P = Players[Deck];
  if (P.JobTimer) P.JobTimer->SetEnabled(false);
  std::vector<TJob> Jobs;
  P.JobList->Lock();
  for (int32_t I = 0; I < P.JobList->Count(); ++I) Jobs.push_back(*P.JobList->GetJob(I));
  P.JobList->Clear();
  P.JobList->Unlock();
  TVIRurerFileChannel* C = P.AudioPlayer;
  for (const TJob& J : Jobs) {
    switch (J.Kind) {
      case JobLamp: SetLampGlyph(J.Value1 == 0 ? P.ledPlayState : P.ledCueState, J.Value2, false, true); break;
      case JobTimeDigits: ShowTimeDigits(Deck, true, false, 0xFF00); break;
      case JobTitle: SetTitleVisible(Deck, true); break;
      case JobVisuals: SetLampGlyph(P.ledBeat, 0, false, false); break;
      case JobTime:
        if (C) ShowTime(Deck, C->GetPositionTime(), true);
        break;
      case JobRemoteTime: RemoteShowTime(Deck, false); break;
      case JobTitleMark: ShowCurrentTitle(Deck, false); break;
      case JobListPos: RemoteShowListPosition(Deck, false); break;
      default: break;
    }
  }
}

void TMainForm::CueTo(int32_t Deck, const TMMCuePoint* Position, TMMCueMemory* Slot, bool Play, bool Deferred,
                      bool ClearLoop) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (DeckEmpty(Deck)) return;
  if (!Play) EndBrake(Deck);
  ClearJobs(Deck);
  Deferred = Deferred && C->GetPlaying() && !C->Paused() && !C->SeekMode();
  if (!DeckStopped(Deck)) ReleaseCDDrive(P.FileLine, 1);
  if (!AcquireCDDrive(P.FileLine, Play ? 1 : 0, true)) {
    P.MediaMissing = 1;
    return;
  }
  if (!Play) ReleaseCDDrive(P.FileLine, 0);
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
      SetLampGlyph(Which == 0 ? P.ledPlayState : P.ledCueState, Glyph, false, true);
  };
  if (Play) {
    Lamp(1, CueOff);
    if (!Deferred) SetLampGlyph(P.ledPlayState, PlayJump, false, true);
  } else {
    Lamp(0, PlayOff);
    if (!Deferred && DeckPlays(Deck)) MarkTitlePlayed(Deck);
  }
  if (TimeDigitsOff(Deck)) {
    if (Deferred) {
      Job(JobTimeDigits, Deck, 0);
      Job(JobTitle, Deck, 0);
    } else {
      ShowTimeDigits(Deck, true, false, 0xFF00);
      SetTitleVisible(Deck, true);
    }
  }
  P.PlayStartTime = -1;
  P.DisplayHold = 1;
  if (Deferred)
    Job(JobVisuals, Deck, 0);
  else
    SetLampGlyph(P.ledBeat, 0, false, false);
  P.FadeOutDone = 1;
  if (Position) {
    C->JumpToCuePoint(*Position, ClearLoop);
  } else if (Slot) {
    C->JumpToCueMemory(Slot);
  }
  if (Deferred)
    Job(JobTime, Deck, 0);
  else
    ShowTime(Deck, C->GetPositionTime(), true);
  P.DisplayHold = 0;
  if (Play) {
    C->Play();
    Lamp(0, PlayOn);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    Lamp(1, CueCued);
  }
  if (Deferred) {
    Job(JobRemoteTime, Deck, 0);
    Job(JobListPos, Deck, 0);
  } else {
    RemoteShowTime(Deck, false);
    RemoteShowListPosition(Deck, false);
  }
  if (AppSettings.ShowWaitList) {
    if (Deferred)
      Job(JobTitleMark, Deck, 0);
    else
      ShowCurrentTitle(Deck, false);
  }
  if (Deferred && P.JobTimer) P.JobTimer->SetEnabled(true);
}

void TMainForm::CueAtPosition(int32_t Deck, const TMMCuePoint* Position, bool Play, bool Deferred, bool ClearLoop) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  if (DeckEmpty(Deck)) return;
  TMMCuePoint Copy{};
  if (Position)
    Copy = *Position;
  else
    C->GetPositionRecord(Copy);
  CueTo(Deck, &Copy, nullptr, Play, Deferred, ClearLoop);
}

// ---------------------------------------------------------------------------------
// The channel's events.

void TMainForm::AudioPlayerChange(TObject* Sender) {
  const int32_t Deck = DeckOf(Sender);
  if (Deck < 0) return;
  SetLampGlyph(Players[Deck].ledPlayState, PlayOff, false, true);
  SetLampGlyph(Players[Deck].ledCueState, CueOff, false, true);
}

void TMainForm::AudioPlayerPlayEnd(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  bool StopLoop;
  {
    TLoopBufferRec& B = LoopSamplerBuffers[D];
    std::lock_guard<std::mutex> G(B.Lock);
    StopLoop = B.Recording && B.StopAt >= 0;
  }
  // A loop recording waiting for its stop mark ends with the title: the deck's loop
  // sampler window takes the press of its stop button (it takes the buffer's lock itself).
  if (StopLoop) LoopSamplerStop(D);
  if (P.IgnorePlayEnd) return;
  SetLampGlyph(P.ledPlayState, PlayOff, false, true);
  SetLampGlyph(P.ledCueState, CueOff, false, true);
  MarkTitlePlayed(D);
  RemoteShowTime(D, false, false, false);
  if (P.BusyCount == 1) {
    P.InPlayEnd = 1;
    const bool RemoteChoice = P.RemoteTrackMode && P.RemoteListPos >= 0;
    const bool Auto = D < 2 && AutoPilot;
    const int32_t List = DeckListNumber(D);
    TStrings* L = DeckList(D);
    auto RemoveFinished = [&](const std::string& Saved) {
      P.RemovingLine = 0;
      const int32_t I = FindListLine(List, Saved);
      if (I >= 0)
        DeleteListLine(List, I);
      else
        RefreshList(List);
    };
    if (!P.SinglePlay || Auto) {
      std::lock_guard<TMMCriticalSection> G(FadeLock);
      if (Auto) {
        P.EndReached = 0;
        AutoPlayTitleEnded(D);
      } else {
        P.EndReached = 1;
      }
      const std::string Saved = P.FileLine;
      if (!P.LoopPlay || RemoteChoice || Auto) {
        const int32_t Few = AppSettings.ShowWaitList ? 2 : 1;
        if (AppSettings.RemoveDoneFiles) P.RemovingLine = 1;
        if (AppSettings.RemoveDoneFiles && L->Count() <= Few) {
          EjectPlayer(D);
        } else if (LoadNextTitle(D)) {
          if (P.EndReached) TogglePlay(D);
        } else {
          EjectPlayer(D);
        }
        if (AppSettings.RemoveDoneFiles) RemoveFinished(Saved);
      } else {
        const int32_t I = FindListLine(List, Saved);
        if (LoadPlayer(D, I)) {
          if (P.EndReached) TogglePlay(D);
        } else {
          EjectPlayer(D);
        }
      }
    } else {
      P.EndReached = 0;
      int32_t I = FindListLine(List, P.FileLine);
      std::string Saved;
      bool Moved = false;
      if (!P.LoopPlay || RemoteChoice) {
        if (RemoteChoice) {
          I = P.RemoteListPos;
          P.RemoteListPos = -1;
          RemoteShowListPosition(D, false);
        } else {
          ++I;
        }
        Moved = true;
        Saved = P.FileLine;
        if (AppSettings.RemoveDoneFiles) P.RemovingLine = 1;
      }
      if (AppSettings.RemoveDoneFiles && !P.LoopPlay && !RemoteChoice && L->Count() <= 1) {
        EjectPlayer(D);
      } else if (!LoadPlayer(D, I)) {
        EjectPlayer(D);
      } else if (!P.SinglePlay && P.LoopPlay) {
        TogglePlay(D);
      }
      if (Moved && AppSettings.RemoveDoneFiles) RemoveFinished(Saved);
      P.RemovingLine = 0;
    }
    P.InPlayEnd = 0;
    ShowCurrentTitle(D, true);
  }
  if (P.PosSlider) P.PosSlider->SetEnabled(!DeckEmpty(D));
  RemoteShowPosition(D, false);
}

void TMainForm::AudioPlayerPitchToDone(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  P.BrakePending = 0;
  if (C->Pitch() > BrakeFloor + 0.5) {
    EndBrake(D);
    return;
  }
  if (P.BrakeToPause) {
    RemoteShowBrakeMode(D, false, false);
    P.JogQuietTime = timeGetTime();
  } else {
    EndBrake(D);
  }
  SetLampGlyph(P.ledPlayState, PlayOn, true, true);
  C->Pause();
  ApplySliderPitch(D);
  RemoteShowTime(D, false);
  if (AppSettings.ShowWaitList) ShowCurrentTitle(D, false);
  MarkTitlePlayed(D);
}

void TMainForm::AudioPlayerFadeToDone(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D == 0 || D == 1) ShowFadeVolume(D);
}

void TMainForm::AudioPlayerBufferDone(TObject* Sender, int32_t Position, char* Data, int32_t Length) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  // On the channel's thread: the buffer's own lock, never the fade lock that the end of
  // a title holds while it waits for this very thread.
  const TLoopAppend R = AppendLoopBlock(LoopSamplerBuffers[D], Position, reinterpret_cast<const uint8_t*>(Data), Length);
  // Only the loop sampler window records: it shows the recording, and ends it at the stop
  // mark, on the main thread.
  if (R.Appended && FDeckEvents) FDeckEvents->Raise(D, TDeckEvent::LoopRecorded);
  if (R.Stop && FDeckEvents) FDeckEvents->Raise(D, TDeckEvent::LoopStopped);
}

// ---------------------------------------------------------------------------------
// Binding the channels' events.

void TMainForm::BindDeckEvents() {
  FDeckEvents =
      std::make_unique<TDeckEventForwarder>([this](int32_t Deck, TDeckEvent Event) { DeckEvent(Deck, Event); });
  for (int32_t D = 0; D < DeckCount; ++D) {
    TControlerRec& P = Players[D];
    TVIRurerFileChannel* C = P.AudioPlayer;
    if (!C) continue;
    C->SetTag(D);
    // Decks 1 and 2 keep a block of audio at their cue point: cue points and loops play from it.
    C->SetUseCueMem(D < 2);
    C->OnChange = TNotifyEvent(this, &TMainForm::AudioPlayerChange);
    C->OnPlayEnd = TNotifyEvent(this, &TMainForm::AudioPlayerPlayEnd);
    C->OnSeeking = TNotifyEvent(this, &TMainForm::AudioPlayerSeeking);
    C->OnSeekDone = TNotifyEvent(this, &TMainForm::AudioPlayerSeekDone);
    C->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
    C->OnBufferDone = TMMBufferDoneEvent(this, &TMainForm::AudioPlayerBufferDone);
    // Raised on the channel's threads: handed to the main thread.
    C->OnPitchToDone = TNotifyEvent(this, &TMainForm::ForwardPitchToDone);
    if (D < 2) C->OnFadeToDone = TNotifyEvent(this, &TMainForm::ForwardFadeToDone);
    C->OnLoopDone = TNotifyEvent(this, &TMainForm::ForwardLoopDone);
    C->OnDropOut = TNotifyEvent(this, &TMainForm::ForwardDropOut);
    C->OnSeekMode = TNotifyEvent(this, &TMainForm::ForwardSeekMode);
    C->OnLoading = TNotifyEvent(this, &TMainForm::ForwardLoading);
    P.JobTimer = new TMMHiTimer(this);
    P.JobTimer->SetTag(D);
    P.JobTimer->SetEnabled(false);
    P.JobTimer->SetCallBackMode(cmThread);
    P.JobTimer->SetSynchronize(true);
    P.JobTimer->SetInterval(200);
    P.JobTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::JobTimerTimer));
    CueMemClearAll(P.CueSlots, 6);
    CueMemClearAll(&P.CueSlots[6], 1);
    CueMemClearAll(&P.CueSlots[7], 1);
    P.SeekStepTimer = new TTimer(this);
    P.SeekStepTimer->SetTag(D);
    P.SeekStepTimer->SetEnabled(false);
    P.SeekStepTimer->SetInterval(500);
    P.SeekStepTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SeekStepTimerTimer));
    P.SeekTrackTimer = new TTimer(this);
    P.SeekTrackTimer->SetTag(D);
    P.SeekTrackTimer->SetEnabled(false);
    P.SeekTrackTimer->SetInterval(200);
    P.SeekTrackTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SeekTrackTimerTimer));
  }
}

void TMainForm::ForwardPitchToDone(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::PitchToDone); }
void TMainForm::ForwardFadeToDone(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::FadeToDone); }
void TMainForm::ForwardLoopDone(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::LoopDone); }
void TMainForm::ForwardDropOut(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::DropOut); }
void TMainForm::ForwardSeekMode(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::SeekMode); }
void TMainForm::ForwardLoading(TObject* Sender) { FDeckEvents->Raise(DeckOf(Sender), TDeckEvent::Loading); }

void TMainForm::ShowLoopRecording(int32_t Deck) {
  TSamplerForm* W = Players[Deck].SamplerForm;
  if (!W) return;
  TLoopBufferRec& B = LoopSamplerBuffers[Deck];
  int32_t Fill, Size;
  {
    std::lock_guard<std::mutex> G(B.Lock);
    Fill = B.Fill;
    Size = B.Size;
  }
  if (Size <= 0) return;
  // A full buffer drops its oldest bytes for new ones: the view is not extended then.
  if (Fill < Size) W->DrawLoopWave(false, true);
  W->SetLevelGauge(int32_t(int64_t(Fill) * 100 / Size));
}

void TMainForm::DeckEvent(int32_t Deck, TDeckEvent Event) {
  TObject* Sender = Players[Deck].AudioPlayer;
  switch (Event) {
    case TDeckEvent::PitchToDone: AudioPlayerPitchToDone(Sender); break;
    case TDeckEvent::FadeToDone: AudioPlayerFadeToDone(Sender); break;
    case TDeckEvent::LoopDone: AudioPlayerLoopDone(Sender); break;
    case TDeckEvent::DropOut: AudioPlayerDropOut(Sender); break;
    case TDeckEvent::SeekMode: AudioPlayerSeekMode(Sender); break;
    case TDeckEvent::Loading: AudioPlayerLoading(Sender); break;
    case TDeckEvent::LoopRecorded: ShowLoopRecording(Deck); break;
    case TDeckEvent::LoopStopped:
      if (TSamplerForm* W = Players[Deck].SamplerForm) W->btnStopMouseDown(nullptr, mbLeft, TShiftState(), 0, 0);
      break;
    default: break;
  }
}
