// The slow timer's part beyond the deferred start-up and the automatic load: the
// command-line start of automatic play, the blinking lamps, the time-outs of the decks'
// delayed states and of remote browsing, and the update timer.
#include <algorithm>

#include "CommandWord.h"
#include "HW.h"
#include "Main.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "controls/MMLEDLbl.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "win/SysInfo.h"
#include "winmm/MMTimer.h"

namespace {

// Does the window's timed work: SlowHousekeeping blinks a deck's lamps and ends its delayed
// states, and SlowAfterDecks handles what belongs to the whole window. A delayed state is a
// timeGetTime stamp, with 0 for none pending, and its age comes from here. The unsigned difference
// stays right when the clock wraps: stamp 0xFFFFFF00 and clock 0x100 give 512 ms.
// ApplyStartSwitches leaves WasAutoPilot set for ResumeAutoPlay, so it has to run first.
// SetUpSlowParts creates the update timer and connects the scrolling labels whose ends
// SlowTimeouts waits on.
uint32_t Since(uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); }

}  // namespace

void TMainForm::ApplyStartSwitches() {
  // The switch is tested but not cleared here: SlowAfterDecks still needs it to start the first
  // deck.
  if (!Slow->AutoStartSwitch) return;
  // Started for automatic play: one wait list, pitch off, shuffled when asked.
  Panels->LayoutWaitList(true);
  for (int32_t D = 0; D < 2; ++D) {
    Desk->Decks[D]->View().PitchOn = 0;
    Desk->Decks[D]->ApplySliderPitch();
    if (Slow->ShuffleSwitch) Desk->Auto->SetShuffle(D, true);
  }
  Desk->Auto->WasAutoPilot = true;
}

void TMainForm::ResumeAutoPlay() {
  if (!Desk->Auto->WasAutoPilot) return;
  Desk->Auto->SetAutoPlayMode(true, false);
  Desk->Auto->WasAutoPilot = false;
}

void TMainForm::ScrollLabelEnd(TObject* Sender) {
  // A clock reading of 0 is stored as 1, because 0 means that no restart of the scrolling is
  // pending.
  for (int32_t D = 0; D < DeckCount; ++D)
    if (Desk->Decks[D]->View().ScrollLabel == Sender) ScrollEndTime[D] = std::max<uint32_t>(timeGetTime(), 1);
}

// C: every even tick.
void TMainForm::SlowBlink(int32_t D) {
  TDeckView& P = Desk->Decks[D]->View();
  TVIRurerFileChannel* C = Desk->Decks[D]->Channel();
  // Calls come on even ticks, so the halved count flips the phase each time: tick 4 gives true,
  // tick 6 false, tick 8 true.
  const bool Phase = (Slow->TickCount / 2) % 2 == 0;
  if (D < 2 && P.PitchDiffMode && P.ledPitch) SetLampGlyph(P.ledPitch, Phase ? 3 : 0, false, true);
  if (C && C->Paused()) {
    SetLampGlyph(P.ledPlayState, Phase ? 3 : 0, false, true);
  } else if (P.BPMMode && P.PitchSlider) {
    Desk->Decks[D]->ShowPitchValue((-(P.PitchSlider->Position() * 0.1)));
  } else {
    Desk->Mirror->ShowDeckBPM(D, true);
  }
  if (AppSettings.BlinkBeforeDone && C && (C->GetPlaying() || C->Paused()) && !C->SeekMode() && !P.PosDragging) {
    const int32_t Length = C->GetRangeLength();
    // A range of 180000 blinks from position 170000 on; one shorter than 10000 does not blink at
    // all.
    const bool Near = Length >= 10000 && P.PlayPosition >= Length - 10000;
    if (Near) Desk->Decks[D]->ShowTimeDigits(Phase, false, 0xFF00);
  }
}

// D: the time-outs of the deck's delayed states.
void TMainForm::SlowTimeouts(int32_t D) {
  TDeckView& P = Desk->Decks[D]->View();
  TVIRurerFileChannel* C = Desk->Decks[D]->Channel();
  const bool Running = C && (C->GetPlaying() || C->Paused() || C->SeekMode());
  if (D < 2) {
    TDeckRemoteState& R = Wheels->Remote[D];
    if (R.MinuteJumpTime != 0 && Since(R.MinuteJumpTime) >= 3000) {
      // A jump that cannot be made (the end is near) ends the run.
      if (!Wheels->JumpMinute(D, R.MinuteJumpDir)) R.MinuteJumpTime = 0;
    }
    if (R.BrowseTime != 0 && !R.LoadKeyDown && Since(R.BrowseTime) >= 4000) {
      R.BrowseTime = 0;
      R.CueSelect = -1;
      ShowCurrentTitle(D, false);
      if (R.BrowseShown) {
        R.BrowseShown = 0;
        P.Opening = 0;
        Desk->Decks[D]->SetTitleText((Desk->Decks[D]->TitleTextAt(P.PlayPosition)));
      }
    }
    if (P.JogTime != 0 && Since(P.JogTime) >= 100) {
      P.JogTime = 0;
      // After a jog the pitch returns to the slider's value, in tenths with the sign reversed:
      // position 40 gives -4.0. With pitch off or in tempo mode it returns to 0.
      const double Target = P.PitchOn && !P.TempoMode && P.PitchSlider ? -(P.PitchSlider->Position() * 0.1) : 0.0;
      if (C) C->PitchTo(100, Target);
      P.BendActive = 0;
    }
    // The stamp is not cleared here, so a time-out reached on a stopped deck stays due until the
    // deck runs.
    if (R.WheelModeTime != 0 && Since(R.WheelModeTime) >= 10000 && Running) Wheels->SetWheelMode(D, 1);
  }
  if (ScrollEndTime[D] != 0 && Since(ScrollEndTime[D]) >= 2000) {
    ScrollEndTime[D] = 0;
    if (P.ScrollLabel) {
      P.ScrollLabel->SetScrollSpeed(150);
      P.ScrollLabel->SetAutoScroll(false);
      P.ScrollLabel->SetAutoScroll(true);
    }
  }
  if (P.DropOutTime != 0 && Since(P.DropOutTime) >= 1000) {
    P.DropOutTime = 0;
    // Only a lamp still showing the drop-out goes back to PlayOn; a state shown since then is
    // kept.
    if (P.ledPlayState && P.ledPlayState->GlyphIndex() == PlayDropOut)
      SetLampGlyph(P.ledPlayState, PlayOn, false, true);
  }
  Desk->Decks[D]->CueTimeouts();
}

void TMainForm::SlowAfterDecks() {
  Wheels->BrowseTimeouts();
  if (Slow->AutoStartSwitch) {
    // Cleared before the toggle, so that the next tick does not toggle the deck again.
    Slow->AutoStartSwitch = false;
    Desk->Decks[0]->TogglePlay();
  }
  if (AppSettings.ClockVisible) {
    UpdateClock();
  } else if (Desk->Auto->AutoPilot && Slow->TickCount % 2 == 0) {
    if (auto* Led = dynamic_cast<TControl*>(FindComponent("ledAutoPilot")))
      Led->SetVisible((Slow->TickCount / 2) % 2 == 0);
  }
  // One copy serves both tests, so they judge the same stamp even if OverflowTime is set in
  // between.
  const uint32_t Overflow = OverflowTime;
  if (Overflow != 0 && Since(Overflow) >= 250) {
    OverflowTime = 0;
    if (auto* Led = dynamic_cast<TMMBitmapListImage*>(FindComponent("ledOverflow"))) SetLampGlyph(Led, 0, false, true);
  }
  Desk->Recorder->SlowTick();
}

void TMainForm::SlowHousekeeping(int32_t D) {
  if (Slow->TickCount % 2 == 0) SlowBlink(D);
  SlowTimeouts(D);
}

void TMainForm::UpdateTimerTimer(TObject*) {
  UpdateTimer->SetEnabled(false);
  const int32_t Request = UpdateTimer->Tag();
  // The request is taken and cleared before it is carried out, so one made during the reload or
  // the save is not wiped afterwards.
  UpdateTimer->SetTag(0);
  if (Request == 1) ReloadArchive();
  if (Request == 2) SaveSettingsNow(false);
}

void TMainForm::SetUpSlowParts() {
  UpdateTimer = new TMMHiTimer(this);
  UpdateTimer->SetName("UpdateTimer");
  UpdateTimer->SetEnabled(false);
  UpdateTimer->SetCallBackMode(cmThread);
  // Its requests reload the archive or save the settings: main-thread work.
  UpdateTimer->SetSynchronize(true);
  UpdateTimer->SetPriority(tpLower);
  UpdateTimer->SetInterval(100);
  UpdateTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::UpdateTimerTimer));
  // A label that already has an end handler keeps it, and then gets no timed restart from
  // ScrollLabelEnd.
  for (const std::unique_ptr<TDeck>& D : Desk->Decks)
    if (TMMLEDLABEL* L = D->View().ScrollLabel; L && !L->OnEnd)
      L->OnEnd = TNotifyEvent(this, &TMainForm::ScrollLabelEnd);
}
