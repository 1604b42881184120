// The deck's transport (cue, seek, track skip, position), pitch and bends, the LED
// read-outs, the visual modes and the key map.
#include <algorithm>
#include <cmath>
#include <vector>

#include "LoadSave.h"
#include "SevranoPlayer.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLEDLbl.h"
#include "core/MMUtils.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "engine/CueFile.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "skins/SkinVisuals.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Windows.h"

namespace SevranoPlayer {

namespace {

// From this position on, a backward skip restarts the current title; before it, the skip goes to
// the previous entry.
constexpr int32_t TrackBackReloadMs = 2000;

// Command words: bits 0..15 the key, 16..23 the modifier, 24..31 the event.
constexpr uint32_t EvKeyDown = 2, EvKeyUp = 1;
// These equal the Windows virtual-key codes VK_CONTROL, VK_SHIFT and VK_MENU, but here they fill
// the modifier byte and not the key word.
constexpr uint32_t ModCtrl = 17, ModShift = 16, ModAlt = 18;

uint32_t CommandKey(uint32_t Command) { return Command & 0xFFFF; }
uint32_t CommandModifier(uint32_t Command) { return (Command >> 16) & 0xFF; }
uint32_t CommandEvent(uint32_t Command) { return Command >> 24; }
// The parts are not masked, so Key must fit 16 bits and Modifier 8. Ctrl+F5 going down is 116 | 17
// << 16 | 2 << 24 = 0x02110074. The two event values leave bit 31 clear, so a command kept in the
// signed FHeldCommand stays above zero.
uint32_t MakeCommand(uint32_t Key, uint32_t Modifier, uint32_t Event) { return Key | Modifier << 16 | Event << 24; }

// Function keys: F1 is 112, F12 is 123.
constexpr uint32_t VkF(int N) { return uint32_t(111 + N); }

// The high bit tells that the key is down at this moment; the rest of the result is masked off.
bool KeyIsDown(int Key) { return (GetAsyncKeyState(Key) & 0x8000) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------
// Cue, seek and track skip.

void TMainForm::CueDeck(int32_t Deck, const TMMCuePoint* Position, bool Play) {
  // Jumps to a cue point and either starts play there or waits there with the cue LED lit. Both
  // cue buttons pass a null Position, which means the place the channel has reached.
  TPlayerDeck& D = FDeck;
  if (D.Channel->IsEmpty()) return;
  if (Play) {
    SetCueLED(0);
    SetPlayLED(2);
  } else {
    // The state is read before anything below changes the channel. CountPlay has to run before
    // PlayStart is reset to -1, while the start time of the play being ended is still there.
    const bool WasPlaying = D.Channel->GetPlaying() && !D.Channel->Paused() && !D.Channel->SeekMode();
    SetPlayLED(0);
    if (WasPlaying) CountPlay(Deck);
  }
  // The digits are redone only when they are hidden or show the other glyph set, so a cue with the
  // normal read-out skips the extra invalidation.
  if (!D.MinDigit->Visible() || D.MinDigit->GlyphIndex() != 0) ShowTimeDigits(Deck, true, 0xFF00);
  D.PlayStart = -1;
  // Stays set until the jump is done and the new time is shown. No path between here and the reset
  // may return early, or the deck would stay marked as cueing.
  D.Cueing = true;
  TMMCuePoint Record{0, 0, 0, 0};
  if (Position)
    Record = *Position;
  else
    D.Channel->GetPositionRecord(Record);
  ResetVisuals(Deck);
  D.Channel->JumpToCuePoint(Record, true);
  ShowTime(Deck, D.Channel->GetPositionTime());
  D.Cueing = false;
  if (Play) {
    D.Channel->Play();
    SetPlayLED(3);
    // The unsigned tick count is widened to 64 bits, so a real start is never negative and -1
    // stays free to mean that nothing is counted.
    D.PlayStart = int64_t(GetTickCount());
  } else {
    SetCueLED(1);
  }
}

// EnterHandler returns the nesting depth, so only the outermost handler acts and one entered while
// another still runs does nothing. LeaveHandler is called in both cases; skipping it would leave
// the count raised and block the guarded buttons for good.
void TMainForm::btnCueMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  if (EnterHandler() == 1 && !FDeck.Channel->IsEmpty()) CueDeck(0, nullptr, false);
  LeaveHandler();
}

void TMainForm::btnCuePlayMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  if (EnterHandler() == 1 && !FDeck.Channel->IsEmpty()) CueDeck(0, nullptr, true);
  LeaveHandler();
}

// A press moves one frame at once. Holding it turns into a continuous seek, either straight away
// or through SeekTimer, and btnSeekMouseUp ends it.
void TMainForm::StartSeek(TMouseButton Button, int32_t Direction) {
  TPlayerDeck& D = FDeck;
  if (D.Channel->IsEmpty()) return;
  SetCueLED(0);
  // Taken before the first frame step, so it records whether the press found the deck playing.
  // Only the right button asks for play to go on after the release.
  D.ResumeAfterSeek = Button == mbRight && ChannelPlaying();
  // While the channel is already in seek mode the read-outs have been prepared, so a further press
  // leaves them alone.
  if (!D.Channel->SeekMode()) {
    if (!D.MinDigit->Visible() || D.MinDigit->GlyphIndex() != 0) ShowTimeDigits(0, true, 0xFF00);
    SetPlayLED(0);
    ShowTime(0, D.Channel->GetPositionTime());
  }
  D.Channel->SeekFrames(Direction);
  D.PlayStart = -1;
  if (!SeekTimer->Enabled()) {
    SeekDeck = 0;
    SeekKind = Direction > 0 ? 2 : 1;
    // Silent only for a right press on a deck that is not playing; a left press, or a right press
    // during play, is audible.
    SeekAudible = Button == mbLeft || D.ResumeAfterSeek;
    if (D.ResumeAfterSeek) {
      D.Channel->SetSeekSpeed(Direction, SeekAudible, true, false);
    } else {
      // The half second separates a tap, which stays a single frame step, from a hold, which
      // SeekTimerTimer turns into a running seek.
      SeekTimer->SetInterval(500);
      SeekTimer->SetTag(0);
      SeekTimer->SetEnabled(true);
    }
  }
}

void TMainForm::btnSeekBackwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  if (EnterHandler() == 1) StartSeek(Button, -1);
  LeaveHandler();
}

void TMainForm::btnSeekForwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  if (EnterHandler() == 1) StartSeek(Button, +1);
  LeaveHandler();
}

// The timer is stopped first so that a pending tick cannot start the running seek after the
// release. SeekDeck is -1 when no press began anything, and the channel is then left untouched.
void TMainForm::btnSeekMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  SeekTimer->SetEnabled(false);
  if (SeekDeck >= 0) {
    FDeck.Channel->StopSeekStep();
    if (FDeck.ResumeAfterSeek) {
      PlayPause(0);
      FDeck.ResumeAfterSeek = false;
    }
  }
  SeekDeck = -1;
}

// One timer serves two jobs, told apart by SeekKind: 1 and 2 are seeking back and forward, 3 and 4
// skipping tracks back and forward. For a seek it fires once, sets the speed and turns itself off;
// for a skip it keeps repeating.
void TMainForm::SeekTimerTimer(TObject*) {
  TPlayerDeck& D = FDeck;
  if (SeekKind == 1 || SeekKind == 2) {
    D.Channel->SetSeekSpeed(SeekKind == 2 ? 1 : -1, SeekAudible, false, false);
    SeekTimer->SetEnabled(false);
    return;
  }
  // OrderIndex goes in by reference, so each tick goes on from where the last one stopped. Only
  // the track number is shown here; the title is loaded in SeekTrackEndTimerTimer.
  const int32_t N = SeekKind == 4 ? NextIndex(0, D.OrderIndex) : PrevIndex(0, D.OrderIndex);
  if (N >= 0 && N < PlayList1->Items()->Count()) ShowTrackNumber(0, N + 1);
  // Holding on skips after 500 ms, then every 250 ms, 50 ms faster every third tick.
  if (SeekTimer->Interval() >= 500) SeekTimer->SetInterval(250);
  // The first tick brings the interval from 500 to 250 ms. Ticks 3, 6, 9 and 12 then lower it to
  // 200, 150, 100 and 50 ms, where it stays.
  SeekTimer->SetTag(SeekTimer->Tag() + 1);
  if (SeekTimer->Tag() % 3 == 0 && SeekTimer->Interval() > 50) SeekTimer->SetInterval(SeekTimer->Interval() - 50);
}

// Chooses the entry but does not load it, so holding the button can run through many titles
// without opening each file. The load follows once the button has been up for the time of
// SeekTrackEndTimer.
void TMainForm::StartTrackSkip(int32_t Direction) {
  TPlayerDeck& D = FDeck;
  if (D.Channel->IsEmpty() || D.Loading) return;
  auto Step = [&] { return Direction > 0 ? NextIndex(0, D.OrderIndex) : PrevIndex(0, D.OrderIndex); };
  if (SeekTrackEndTimer->Enabled()) {
    // Pressed again within 250 ms of the release: the same skip goes on.
    SeekTrackEndTimer->SetEnabled(false);
    // ResumeAfterSkip is left as the first press set it, since the deck may have been stopped by
    // then and would now read as not playing.
    const int32_t N = Step();
    if (N >= 0 && N < PlayList1->Items()->Count()) ShowTrackNumber(0, N + 1);
  } else {
    // Without shuffle the order is the list order, so the starting point is looked up again from
    // the current line. It becomes -1 when that line's path is no longer in the list.
    if (!D.Shuffle) D.OrderIndex = FindListEntryByPath(PlayList1->Items(), D.CurrentLine);
    // Must be read before StopPlayer, or play would not resume after the skip.
    D.ResumeAfterSkip = ChannelPlaying();
    if (Direction < 0 && D.Channel->GetPositionTime() >= TrackBackReloadMs) {
      // Back within a title: the same title again.
      StopPlayer(0);
    } else {
      const int32_t N = Step();
      // When the step leads back to the same line, or to no valid entry, the deck is not stopped
      // and the number stays as it is.
      if (N >= 0 && N < PlayList1->Items()->Count() && PlayList1->Items()->Strings(N) != D.CurrentLine) {
        StopPlayer(0);
        ShowTrackNumber(0, N + 1);
      }
    }
  }
  // A timer that is already running belongs to an action in progress, so its kind and pace are
  // kept.
  if (!SeekTimer->Enabled()) {
    SeekDeck = 0;
    SeekKind = Direction > 0 ? 4 : 3;
    SeekTimer->SetInterval(500);
    SeekTimer->SetTag(0);
    SeekTimer->SetEnabled(true);
  }
}

void TMainForm::btnTrackBackwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  if (EnterHandler() == 1) StartTrackSkip(-1);
  LeaveHandler();
}

void TMainForm::btnTrackForwardMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  if (EnterHandler() == 1) StartTrackSkip(+1);
  LeaveHandler();
}

// A running SeekTimer is the sign that a skip is being held. Starting the end timer instead of
// loading at once lets a quick further press continue the same skip.
void TMainForm::btnTrackMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft || !SeekTimer->Enabled()) return;
  SeekTimer->SetEnabled(false);
  SeekTrackEndTimer->SetEnabled(true);
}

// Ends a skip: turns the chosen order position into a list entry, loads it and resumes play if the
// deck was playing at the first press.
void TMainForm::SeekTrackEndTimerTimer(TObject*) {
  TPlayerDeck& D = FDeck;
  SeekTimer->SetEnabled(false);
  SeekTrackEndTimer->SetEnabled(false);
  SeekDeck = -1;
  const int32_t N = OrderToEntry(0, D.OrderIndex);
  // The load is left out when the chosen line is the current one and the channel still plays it.
  // The same line on a deck that is not playing is loaded again, which is how a backward skip
  // restarts a title.
  if (N >= 0 && N < PlayList1->Items()->Count() &&
      (PlayList1->Items()->Strings(N) != D.CurrentLine || !D.Channel->GetPlaying())) {
    // LoadPlayer runs only when CheckEntry agrees. On either failure the resume flag is dropped
    // and the deck is emptied, so the call below cannot start anything.
    if (!(CheckEntry(0, N, true) && LoadPlayer(0, N))) {
      D.ResumeAfterSkip = false;
      EjectPlayer(0);
      ShowCurrentEntry(PlayList1, false);
    }
  }
  if (!D.Channel->IsEmpty() && !D.Channel->GetPlaying() && D.ResumeAfterSkip) PlayPause(0);
  D.ResumeAfterSkip = false;
}

// Dragging only previews the time; the channel is moved once, in PosSliderTrackEnd. PosDragging is
// tested before it is set, so the digits are switched only on the first step of a drag.
void TMainForm::PosSliderTrack(TObject*) {
  TPlayerDeck& D = FDeck;
  ShowTime(0, D.PosSlider->Position());
  if (!D.PosDragging && (!D.MinDigit->Visible() || D.MinDigit->GlyphIndex() != 0)) ShowTimeDigits(0, true, 0xFF00);
  D.PosDragging = true;
}

void TMainForm::PosSliderTrackEnd(TObject*) {
  TPlayerDeck& D = FDeck;
  SetCueLED(0);
  SetPlayLED(D.Channel->GetPlaying() && !D.Channel->Paused() ? 2 : 0);
  D.Channel->Seek(D.PosSlider->Position());
  // Asked after the seek, so the LED and the play clock follow the state the channel is really in.
  // The clock starts anew from the new place.
  if (ChannelPlaying()) {
    SetPlayLED(3);
    D.PlayStart = int64_t(GetTickCount());
  } else {
    D.PlayStart = -1;
  }
  // The new position is stored before PosDragging is cleared. Another thread that sees the drag as
  // over therefore also sees the new position and not the one from before the drag.
  D.LastPosition = D.PosSlider->Position();
  D.PosDragging = false;
}

// ---------------------------------------------------------------------------------
// Pitch.

void TMainForm::UpdatePitchRange() {
  // One slider unit is 0.1 percent, so a scale of 2 gives -80 to 80, or 8 percent either way. A
  // scale below 1 counts as 1, which keeps the range from being empty or reversed.
  const int32_t Range = 40 * std::max(PlayerSettings.PitchScale, 1);
  FDeck.PitchSlider->SetRange(-Range, Range);
}

void TMainForm::btnPitchClick(TObject*) {
  if (EnterHandler() == 1) {
    // The LED's glyph is itself the on/off state that the other pitch methods test: 0 is off,
    // anything else on.
    const int32_t Glyph = FDeck.PitchLED->GlyphIndex() == 0 ? 3 : 0;
    FDeck.PitchLED->SetGlyphIndex(Glyph);
    SetPitchOn(0, Glyph != 0);
  }
  LeaveHandler();
}

// The glyph is set before ShowPitch is called, because ShowPitch reads it and shows zero while it
// is 0.
void TMainForm::SetPitchOn(int32_t Deck, bool On) {
  TPlayerDeck& D = FDeck;
  double X = 0;
  if (On) {
    D.PitchLED->SetGlyphIndex(3);
    // The slider runs against the pitch: position -25 means +2.5 percent.
    X = -(D.PitchSlider->Position() * 0.1);
  } else {
    D.PitchLED->SetGlyphIndex(0);
  }
  ShowPitch(Deck, float(X));
  // Soft pitch glides to the new value over 500 ms; otherwise the change is made in 1 ms.
  D.Channel->PitchTo(PlayerSettings.SoftPitch ? 500 : 1, X);
}

void TMainForm::PitchSliderChange(TObject*) {
  TPlayerDeck& D = FDeck;
  // With pitch off, or while a bend is held, a slider move does not reach the channel. The
  // position is still picked up later, by SetPitchOn or by the end of the bend.
  if (D.PitchLED->GlyphIndex() == 0 || D.Bending) return;
  const double X = -(D.PitchSlider->Position() * 0.1);
  ShowPitch(0, float(X));
  D.Channel->PitchTo(PlayerSettings.SoftPitch ? 500 : 1, X);
}

void TMainForm::PitchSliderMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) FDeck.PitchSlider->SetPosition(0);
}

void TMainForm::btnPitchResetClick(TObject*) {
  if (EnterHandler() == 1) FDeck.PitchSlider->SetPosition(0);
  LeaveHandler();
}

// Bends towards the end of the slider's range for as long as the button is held. Bending is set
// first so that slider changes cannot pull the pitch away meanwhile.
void TMainForm::StartBend(TMouseButton Button, bool Up) {
  TPlayerDeck& D = FDeck;
  D.Bending = true;
  const double Scale = PlayerSettings.PitchScale;
  const double Current = D.Channel->Pitch();
  double Target;
  if (Up) {
    Target = 4 * Scale;
    // Close to the end of the range a bend would hardly be heard, so within 2 percent of it the
    // target moves 4 further. At scale 2 the target is 8; from a pitch of 6.5, which is at least
    // 6, it becomes 12. The downward case mirrors this with -8 and -12.
    if (Current >= 4 * Scale - 2) Target += 4;
  } else {
    Target = -4 * Scale;
    if (2 - 4 * Scale >= Current) Target -= 4;
  }
  // The right button jumps at once; the left one glides for a time worked out from the distance.
  const int32_t Time = Button == mbRight ? 0 : PitchGlideTime(float(Target - Current));
  D.Channel->PitchTo(Time, Target);
}

void TMainForm::btnPitchBendDownMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  if (EnterHandler() == 1) StartBend(Button, false);
  LeaveHandler();
}

void TMainForm::btnPitchBendUpMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  if (EnterHandler() == 1) StartBend(Button, true);
  LeaveHandler();
}

// Returns to the slider's pitch, or to zero when pitch is off. It does not test the handler depth,
// since a release that was ignored would leave Bending set and the slider without effect.
void TMainForm::btnPitchBendMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft && Button != mbRight) return;
  TPlayerDeck& D = FDeck;
  const double Target = D.PitchLED->GlyphIndex() != 0 ? -(D.PitchSlider->Position() * 0.1) : 0;
  const int32_t Time = Button == mbRight ? 0 : PitchGlideTime(float(Target - D.Channel->Pitch()));
  D.Channel->PitchTo(Time, Target);
  D.Bending = false;
}

// The three buttons choose scales 2, 4 and 6, which UpdatePitchRange turns into 8, 16 and 24
// percent either way.
void TMainForm::btn_AClick(TObject*) {
  PlayerSettings.PitchScale = 2;
  UpdatePitchRange();
}
void TMainForm::btn_BClick(TObject*) {
  PlayerSettings.PitchScale = 4;
  UpdatePitchRange();
}
void TMainForm::btn_CClick(TObject*) {
  PlayerSettings.PitchScale = 6;
  UpdatePitchRange();
}

// ---------------------------------------------------------------------------------
// Read-outs.

void TMainForm::ShowTime(int32_t, int32_t Ms) {
  TPlayerDeck& D = FDeck;
  // Callers pass the elapsed time in both modes; the conversion happens only here. In a range of
  // 200000 ms, 65430 elapsed leaves 134570, shown as 2 minutes, 14 seconds and 57 hundredths. A
  // place beyond the end gives 0.
  if (D.RemainingMode) Ms = std::max(0, D.Channel->GetRangeLength() - Ms);
  uint16_t H, M, S, MS;
  DecodeMs(std::max(Ms, 0), H, M, S, MS);
  D.MinDigit->SetValue(M);
  D.SecDigit->SetValue(S);
  D.MSecDigit->SetValue(MS / 10);
}

void TMainForm::ShowTimeDigits(int32_t, bool Visible, int32_t Colour) {
  TPlayerDeck& D = FDeck;
  // Colour only selects a glyph set: 255 takes set 1, any other value, such as the 0xFF00 used by
  // the transport, takes set 0.
  const int32_t Set = Colour == 255 ? 1 : 0;
  for (TMMBitmapLEDDigit* Digit : {D.MSecDigit, D.SecDigit, D.MinDigit}) {
    // Each read-out is named by one digit and the others hang on it through Connect, so the chain
    // is followed until a link is null or not a digit. A chain that looped back would never end.
    for (auto* L = Digit; L; L = dynamic_cast<TMMBitmapLEDDigit*>(L->Connect())) {
      L->SetGlyphIndex(Set);
      L->SetVisible(Visible);
      L->Invalidate();
    }
  }
  for (TMMBitmapListImage* Image : {D.TimeSeparator, D.TimePoint}) {
    Image->SetGlyphIndex(Set);
    Image->SetVisible(Visible);
  }
}

// The mode is stored before ShowTime, which reads it, so the last position is redrawn in the new
// form at once, even on a stopped deck.
void TMainForm::SetRemainingMode(int32_t Deck, bool On) {
  FDeck.RemainingMode = On;
  FDeck.ImgRemaining->SetVisible(On);
  FDeck.ImgElapsed->SetVisible(!On);
  ShowTime(Deck, FDeck.LastPosition);
}

void TMainForm::btnTimeClick(TObject*) {
  if (EnterHandler() == 1) SetRemainingMode(0, !FDeck.RemainingMode);
  LeaveHandler();
}

void TMainForm::ShowPitch(int32_t, float Pitch) {
  TPlayerDeck& D = FDeck;
  // The amount in tenths of a percent without its sign, rounded: 3.27 becomes 33. With the pitch
  // LED off it is 0, whatever the caller passes.
  const int32_t V = D.PitchLED->GlyphIndex() == 0 ? 0 : int32_t(Round(std::fabs(double(Pitch) * 10)));
  TMMBitmapLEDDigit* Tenths = D.PitchDigit1;
  TMMBitmapLEDDigit* Units = D.PitchDigit2;
  TMMBitmapLEDDigit* Tens = D.PitchDigit3;
  TMMBitmapLEDDigit* Sign = D.PitchSignDigit;
  // The tenths digit's visibility stands for that of the whole read-out. The other parts are
  // derived from it, so hiding them alone does not last beyond the next call.
  const bool Shown = Tenths->Visible();
  if (!D.BPMMode) {
    Tenths->SetDigitEnabled(true);
    Units->SetDigitEnabled(true);
    Tens->SetDigitEnabled(true);
    Sign->SetDigitEnabled(false);
    // From 10.0 percent the tens place is needed and the sign moves 10 pixels further left. Below
    // that the tens digit is hidden and the sign takes its place.
    if (V > 99) {
      Sign->SetLeft(Tens->Left() - 10);
      Tens->SetVisible(Shown);
    } else {
      Tens->SetVisible(false);
      Sign->SetLeft(Tens->Left());
    }
    Tenths->SetValue(V % 10);
    Units->SetValue(V / 10 % 10);
    Tens->SetValue(V / 100 % 10);
    // The sign appears only for a value below zero that does not round to 0.0.
    Sign->SetVisible(Shown && V != 0 && Pitch < 0);
  } else {
    double B = ListLineBPM(D.CurrentLine);
    if (B > 0) {
      // The title's tempo is scaled by the pitch: 120 at +5 percent gives 126. The sign digit
      // serves as the hundreds place here, so the 1260 tenths are shown as 1, 2, 6 and 0. Tenths
      // are cut off, not rounded.
      if (V > 0) B = (100 + double(Pitch)) * B * 0.01;
      for (TMMBitmapLEDDigit* Digit : {Tenths, Units, Tens, Sign}) Digit->SetDigitEnabled(true);
      Sign->SetLeft(Tens->Left() - 12);
      Sign->SetVisible(Shown && B >= 100);
      Tens->SetVisible(Shown);
      const int32_t T = int32_t(B * 10);
      Tenths->SetValue(T % 10);
      Units->SetValue(T / 10 % 10);
      Tens->SetValue(T / 100 % 10);
      Sign->SetValue(int32_t(B * 0.01) % 10);
    } else {
      // A line without a tempo leaves the number places disabled instead of showing a false zero.
      Tenths->SetDigitEnabled(false);
      Units->SetDigitEnabled(false);
      Tens->SetDigitEnabled(false);
      Sign->SetVisible(false);
    }
  }
  Units->SetVisible(Shown);
  D.PitchPoint->SetVisible(Shown);
  for (TControl* C : std::initializer_list<TControl*>{Tenths, Units, Tens, Sign, D.PitchPoint}) C->Invalidate();
}

void TMainForm::ShowPitchDigits(int32_t Deck, bool Visible) {
  // Must come before ShowPitch, which takes the visibility of the other digits, the sign and the
  // point from this one.
  FDeck.PitchDigit1->SetVisible(Visible);
  ShowPitch(Deck, -(FDeck.PitchSlider->Position() * 0.1f));
}

void TMainForm::SetBPMMode(int32_t Deck, bool On) {
  FDeck.BPMMode = On;
  FDeck.ImgPitch->SetGlyphIndex(On ? 2 : 0);
  ShowPitch(Deck, -(FDeck.PitchSlider->Position() * 0.1f));
}

void TMainForm::imgPitchClick(TObject*) {
  if (EnterHandler() == 1) SetBPMMode(0, !FDeck.BPMMode);
  LeaveHandler();
}

// Shows entry numbers counted from 1, so callers add 1 to a list index. The three digits are
// looked up by name and used unchecked, so the form has to contain them.
void TMainForm::ShowTrackNumber(int32_t, int32_t N) {
  auto* Units = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack11"));
  auto* Tens = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack12"));
  auto* Hundreds = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledTrack13"));
  // Zero or less means no entry: the places are disabled and show no number.
  if (N <= 0) {
    for (auto* Digit : {Units, Tens, Hundreds}) Digit->SetDigitEnabled(false);
    Hundreds->SetVisible(true);
  } else if (N >= 100) {
    for (auto* Digit : {Units, Tens, Hundreds}) {
      Digit->SetDigitEnabled(true);
      Digit->SetVisible(true);
    }
    // The whole number goes to the lowest place in use, here Units, and 1234 is cut to 234. Below
    // 100 that place is Tens, so 42 is given to Tens and Units is hidden.
    Units->SetValue(N % 1000);
  } else {
    // A number below 100 sits on the left two places.
    Units->SetVisible(false);
    Tens->SetDigitEnabled(true);
    Hundreds->SetDigitEnabled(true);
    Tens->SetVisible(true);
    Hundreds->SetVisible(true);
    Tens->SetValue(N);
  }
}

// A null line clears the label and stops the scrolling.
void TMainForm::ShowTitle(int32_t, const std::string* Line) {
  TMMLEDLABEL* Label = FDeck.ScrollLabel;
  if (!Line) {
    Label->SetCaption("");
    Label->SetAutoScroll(false);
    return;
  }
  const std::string Text = LineTitleText(*Line);
  const int32_t Chars = Label->NumChars();
  // With room for 20 characters, 21 blanks go in front of the text and the label starts at step
  // 21, the index of the first letter. The title is thus there at once, and the blanks come round
  // only as it scrolls.
  Label->SetCaption(std::string(size_t(Chars + 1), ' ') + Text);
  Label->SetCurrentStep(Chars + 1);
  Label->SetAutoScroll(Label->Visible());
}

// ---------------------------------------------------------------------------------
// Visual modes.

void TMainForm::SpectrumGetXScale(TObject*, int32_t* X1, int32_t* X2) {
  // Tag holds the bar width that ApplyVisualMode stores, 3 or 1; SpectrumDrawBar draws with the
  // same value, so bands and bars agree.
  TMMSpectrum* S = FDeck.Spectrum;
  SpectrumBandScale(S->Columns(), S->Tag(), S->FFTLength(), S->SampleRate(), X1, X2);
}

// ---------------------------------------------------------------------------------
// The skin's drawing.

namespace {

// The piece of the window's background (glyph 0 of its bitmap list) under the control.
void CopyPlayerBackground(TMMBitmapList* List, TObject* Sender, TMMDIBCanvas* DIB) {
  auto* C = dynamic_cast<TControl*>(Sender);
  // The block is taken from the control's own position in the window, so the copied background
  // lines up with what surrounds the control.
  if (C && DIB) CopySkinBlock(List, 0, DIB, 0, 0, C->Width(), C->Height(), C->Left(), C->Top());
}

}  // namespace

void TMainForm::LevelDrawBarHoriz(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Spots, int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  // The background goes in first, which also wipes the spots of the previous drawing.
  CopyPlayerBackground(mainBitmapList, Sender, DIB);
  DrawLevelBarHoriz(DIB, Rect, L->SpotWidth(), L->SpotSpace(), Rect.bottom, DIB->Width(), Spots, Peak, L->NumPeaks());
}

void TMainForm::SpectrumDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots, int32_t Peak) {
  auto* S = dynamic_cast<TMMSpectrum*>(Sender);
  if (!S || !DIB) return;
  // No background is copied here: it covers the whole control, so copying it for each bar would
  // erase the bars already drawn. DIBClearBackground does that step.
  DrawSpectrumBar(DIB, FSpectrumBarRect, Rect, int32_t(S->Tag()), S->SpotHeight(), S->NumPeaks(), Spots, Peak);
}

void TMainForm::DIBClearBackground(TObject* Sender, TMMDIBCanvas* DIB, TRect) {
  CopyPlayerBackground(mainBitmapList, Sender, DIB);
}

void TMainForm::OscopeDrawLine(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Data) {
  if (!DIB || !Data) return;
  CopyPlayerBackground(mainBitmapList, Sender, DIB);
  DrawOscopeLine(DIB, Rect, Data);
}

void TMainForm::ledPreloadDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots) {
  auto* G = dynamic_cast<TMMLEDGauge*>(Sender);
  if (!G || !DIB) return;
  // Only a bar that begins at the left edge restores the background; doing it for one further
  // right would wipe what is already drawn. At most 16 spots are passed on.
  if (Rect.left == 0) CopyPlayerBackground(mainBitmapList, Sender, DIB);
  DrawPreloadBar(DIB, Rect, DIB->Width(), G->SpotWidth(), std::min(Spots, 16));
}

// Makes the controls match FVisualMode, which SetVisualMode alone does not do. Mode -1 shows only
// the plain image, 0 the level meters with it, 1 to 4 the spectrum, 5 the oscilloscope and 6 or
// more the scrolling title. Values below -1 count as 0.
void TMainForm::ApplyVisualMode() {
  TPlayerDeck& D = FDeck;
  const int32_t Mode = FVisualMode < -1 ? 0 : FVisualMode;
  const bool Meters = Mode == 0, Spectrum = Mode >= 1 && Mode <= 4, Scope = Mode == 5, Title = Mode >= 6;
  D.LevelL->SetVisible(Meters);
  D.LevelR->SetVisible(Meters);
  D.Spectrum->SetVisible(Spectrum);
  D.Oscope->SetVisible(Scope);
  D.ScrollLabel->SetVisible(Title);
  D.ImageVisual->SetVisible(Mode == -1 || Meters);
  if (Spectrum) {
    // Modes 1 and 2 use bars 3 wide with a gap, 3 and 4 bars 1 wide without one. The odd mode of
    // each pair adds a peak.
    D.Spectrum->SetNumPeaks(Mode == 1 || Mode == 3 ? 1 : 0);
    D.Spectrum->SetSpace(Mode <= 2 ? 1 : 0);
    D.Spectrum->SetTag(Mode <= 2 ? 3 : 1);
    // The bands follow the bar width.
    D.Spectrum->SetOnGetXScale(TMMSpectrumGetXScale(this, &TMainForm::SpectrumGetXScale));
  }
  if (Title) {
    // Skips the leading blanks that ShowTitle puts in front of the text, so the title is readable
    // as soon as the label appears.
    D.ScrollLabel->SetCurrentStep(D.ScrollLabel->NumChars() + 1);
    D.ScrollLabel->SetAutoScroll(!D.CurrentLine.empty());
  } else {
    D.ScrollLabel->SetAutoScroll(false);
  }
}

void TMainForm::imageVisualClick(TObject*) {
  if (EnterHandler() == 1) {
    ++FVisualMode;
    // A click steps through -1 to 6 and then starts over at -1.
    if (FVisualMode > 6) FVisualMode = -1;
    ApplyVisualMode();
  }
  LeaveHandler();
}

// ---------------------------------------------------------------------------------
// The key map.

bool TMainForm::ExecuteCommand(uint32_t Command) {
  // Carries out one key command and tells whether it was taken. FHeldCommand is above zero from an
  // accepted press to its release; 0 and -1 both mean that nothing is held.
  const uint32_t Key = CommandKey(Command), Mod = CommandModifier(Command), Event = CommandEvent(Command);
  TPlayerDeck& D = FDeck;
  // Keys go through the mouse handlers as a left press, so they obey the same handler-depth rule
  // as the buttons.
  auto Press = [&](void (TMainForm::*Handler)(TObject*, TMouseButton, TShiftState, int32_t, int32_t)) {
    (this->*Handler)(this, mbLeft, TShiftState(), 0, 0);
  };
  if (Event == EvKeyDown) {
    // Key repeat sends further presses while a key is down; they are refused so that an action
    // starts once. F9 and F10 are let through because their pitch change lives on the repeats.
    if (FHeldCommand > 0 && Key != VkF(9) && Key != VkF(10)) return false;
    if (Mod == ModCtrl) {
      switch (Key) {
        case VK_SPACE:
        case VkF(3): Press(&TMainForm::btnPlayMouseDown); break;
        case 'Y': btnPitchResetClick(this); break;
        case 'Z': btnPitchClick(this); break;
        case VkF(1): Press(&TMainForm::btnCuePlayMouseDown); break;
        case VkF(2): Press(&TMainForm::btnCueMouseDown); break;
        case VkF(4): btnTimeClick(this); break;
        case VkF(5): Press(&TMainForm::btnSeekBackwardMouseDown); break;
        case VkF(6): Press(&TMainForm::btnSeekForwardMouseDown); break;
        case VkF(7): Press(&TMainForm::btnTrackBackwardMouseDown); break;
        case VkF(8): Press(&TMainForm::btnTrackForwardMouseDown); break;
        case VkF(9):
        case VkF(10): {
          const int32_t Now = int32_t(GetTickCount());
          if (PitchKeyStart == -1) {
            PitchKeyStart = Now;
            PitchKeyStep = 1;
          } else {
            // The step grows with the time held: 1 at first, 2 from 1000 ms, 3 from 1500 and 4
            // from 2000. The tests follow one another, so a late repeat can climb several stages
            // at once; at 1600 ms the step is 3, or 0.3 percent.
            const int32_t Held = Now - PitchKeyStart;
            if (PitchKeyStep == 1 && Held >= 1000) PitchKeyStep = 2;
            if (PitchKeyStep == 2 && Held >= 1500) PitchKeyStep = 3;
            if (PitchKeyStep == 3 && Held >= 2000) PitchKeyStep = 4;
          }
          // F9 raises the slider position and so lowers the pitch; F10 does the opposite.
          const int32_t Step = Key == VkF(9) ? PitchKeyStep : -PitchKeyStep;
          D.PitchSlider->SetPosition(D.PitchSlider->Position() + Step);
          break;
        }
        case VkF(11): Press(&TMainForm::btnPitchBendDownMouseDown); break;
        case VkF(12): Press(&TMainForm::btnPitchBendUpMouseDown); break;
        default: return false;
      }
      FHeldCommand = int32_t(Command);
      return true;
    }
    if (Mod == 0 && Key == VK_RETURN) {
      Press(&TMainForm::btnPlayMouseDown);
      FHeldCommand = int32_t(Command);
      return true;
    }
    return false;
  }
  if (Event != EvKeyUp || FHeldCommand <= 0) return false;
  if (Mod == ModCtrl) {
    switch (Key) {
      case VkF(5):
      case VkF(6): btnSeekMouseUp(this, mbLeft, TShiftState(), 0, 0); break;
      case VkF(7):
      case VkF(8): btnTrackMouseUp(this, mbLeft, TShiftState(), 0, 0); break;
      case VkF(11):
      case VkF(12): btnPitchBendMouseUp(this, mbLeft, TShiftState(), 0, 0); break;
      case VkF(9):
      // Clearing the start makes the next press begin again with the smallest step.
      case VkF(10): PitchKeyStart = -1; break;
      // These commands did all their work on the press; the release is accepted only so that the
      // held state is cleared below.
      case VK_SPACE:
      case VkF(1):
      case VkF(2):
      case VkF(3):
      case VkF(4):
      case 'Y':
      case 'Z': break;
      default: return false;
    }
  } else if (Mod == 0) {
    if (Key != VK_RETURN && !(Key >= VK_NUMPAD0 && Key <= VK_NUMPAD0 + 9) && Key != VK_MULTIPLY && Key != VK_DIVIDE)
      return false;
  } else {
    return false;
  }
  FHeldCommand = -1;
  return true;
}

bool TMainForm::FormKeyDown(WORD Key) {
  // Only Ctrl is looked at on a press, so Enter with Shift or Alt down still counts as plain
  // Enter.
  const uint32_t Command = MakeCommand(Key, KeyIsDown(VK_CONTROL) ? ModCtrl : 0, EvKeyDown);
  if (!ExecuteCommand(Command)) return false;
  KeyHandled = true;
  return true;
}

bool TMainForm::FormKeyUp(WORD Key) {
  const uint32_t Mod = KeyIsDown(VK_CONTROL) ? ModCtrl
                       : KeyIsDown(VK_SHIFT) ? ModShift
                       : KeyIsDown(VK_MENU)  ? ModAlt
                                             : 0;
  // If Ctrl is let go before F5, the held 0x02110074 is turned into 0x01110074, the release of
  // Ctrl+F5, and the seek stops. The later release of F5 finds nothing held and is not taken.
  uint32_t Command = MakeCommand(Key, Mod, EvKeyUp);
  // Letting go of the modifier first lets go of the held action too.
  if ((Key == VK_CONTROL || Key == VK_SHIFT || Key == VK_MENU) && FHeldCommand > 0)
    Command = (uint32_t(FHeldCommand) & 0x00FFFFFF) | EvKeyUp << 24;
  if (!ExecuteCommand(Command)) return false;
  KeyHandled = false;
  return true;
}

}  // namespace SevranoPlayer
