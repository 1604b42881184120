// A deck's pitch and tempo: the slider's range per mode, the pitch switch and mode, bends,
// the match of its tempo to the other deck's, and the pitch read-out with the title's tempo.
#include <algorithm>
#include <cmath>

#include "Deck.h"
#include "Desk.h"
#include "HW.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "core/MMMulDiv.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"

namespace {

// The time for a slider or switch change in pitch mode: a glide of 500 with SoftPitch, otherwise
// 1, which is as good as a jump.
int32_t PitchGlideMs() { return AppSettings.SoftPitch ? 500 : 1; }

}  // namespace

// The time grows with the distance and shrinks with the speed: a Distance of -100 at Speed 10
// gives -100 / 0.5 * 25 = -5000, returned as 5000. A Speed below 1 counts as 1, which keeps the
// division from zero, and the result is at least 1.
int32_t RampTimerInterval(int32_t Speed, bool Ramp, float Distance) {
  if (!Ramp) return 1;
  double R = std::nearbyint(double(Distance) / (std::max(Speed, 1) * 0.05) * 25);
  return int32_t(std::max(std::fabs(R), 1.0));
}

// Half the slider's range in tenths of a percent, 4 % for each step of the scale. Pitch scales 1
// to 13 give 40 to 520, tempo scales 1 to 3 give 40 to 120; a scale outside these limits is pulled
// to the nearest one.
int32_t PitchRangeTenths(int32_t TempoMode, int32_t PitchScale, int32_t TempoScale) {
  if (TempoMode == 0) return std::clamp(PitchScale, 1, 13) * 40;
  return 4 * std::clamp(TempoScale, 1, 3) * 10;
}

// Keeps the slider's relative place when its range changes: 40 in a range of -80 to 80 becomes 80
// in one of -160 to 160. A slider that had no range yet starts in the middle.
int32_t RemapPitchPosition(int32_t Position, int32_t OldHalfRange, int32_t NewHalfRange) {
  if (OldHalfRange <= 0) return 0;
  return InterpolateInt(Position, -OldHalfRange, OldHalfRange, -NewHalfRange, NewHalfRange);
}

// The percentage that brings TargetBPM to the tempo the reference is really heard at: 120 BPM at
// +5 % is 126, so a title of 125 BPM needs +0.8 %. TargetBPM must not be 0, which MatchTempo
// checks beforehand, and MinPercent must not exceed MaxPercent.
double MatchTempoPercent(double RefPercent, double RefBPM, double TargetBPM, double MinPercent, double MaxPercent) {
  double Effective = (RefPercent + 100) * RefBPM * 0.01;
  double T = (Effective - TargetBPM) * 100 / TargetBPM;
  return std::clamp(T, MinPercent, MaxPercent);
}

// The bend aims at a fixed pitch, not at an offset from the current one. With PitchScale 2 the
// range ends at 8 %: a bend up aims at 24 %, or at 28 % when the pitch already stands at 6 % or
// more. Down works the same way with the signs reversed.
double BendTarget(bool Up, double Pitch, int32_t PitchScale) {
  double R = PitchScale * 4.0;
  if (Up) return R - 2 <= Pitch ? 28 : 24;
  return 2 - R >= Pitch ? -28 : -24;
}

// ---------------------------------------------------------------------------------

void TDeck::SetPitchRange() {
  TControlerRec& P = FRec;
  if (!P.PitchSlider) return;
  // The limit is stored and not just applied, because Bend hands PitchScale to BendTarget, which
  // has no limit of its own.
  P.PitchScale = std::min(P.PitchScale, 13);
  int32_t New = PitchRangeTenths(P.TempoMode, P.PitchScale, P.TempoScale);
  // The slider itself holds the old range, so it must be read before SetRange. The position is set
  // after it, as it may lie outside the old range.
  int32_t Old = P.PitchSlider->MaxValue();
  int32_t Position = RemapPitchPosition(P.PitchSlider->Position(), Old, New);
  P.PitchSlider->SetRange(-New, New);
  P.PitchSlider->SetPosition(Position);
}

double TDeck::SliderPercent() { return FRec.PitchSlider ? -(FRec.PitchSlider->Position() * 0.1) : 0; }

// The title's tempo at normal speed, without pitch or tempo change. The list line's value comes
// first, the detector's only with AutoBPM; 0 or less means that no tempo is known.
double TDeck::BPM() {
  TControlerRec& P = FRec;
  if (P.FileLine.empty() || !P.AudioPlayer) return 0;
  float B = ListLineBPM(P.FileLine);
  if (B <= 0 && AppSettings.AutoBPM) B = float(P.AudioPlayer->GetBPM());
  return B;
}

// Sets this deck's pitch or tempo, whichever its mode uses, so that it runs as fast as the
// reference. RefPercent is what the reference's channel runs at now. False means that nothing was
// changed.
bool TDeck::MatchTempo(TDeck& Reference, double RefPercent) {
  TControlerRec& A = Reference.FRec;
  TControlerRec& B = FRec;
  // During a bend or a brake the channel's pitch is only passing through, so a match made now
  // would keep a wrong value.
  if (A.BendActive || B.BendActive || A.BrakeRunning || B.BrakeRunning || Empty() || Reference.Empty()) return false;
  // Nothing to match with: the user learns why nothing happens.
  if (!A.PitchOn || !B.PitchOn) {
    ShowMainMessage("Match Pitch: switch the pitch on for both players", 3000);
    return false;
  }
  double RefBPM = Reference.BPM(), TargetBPM = BPM();
  if (!B.PitchSlider || !B.AudioPlayer) return false;
  if (RefBPM == 0 || TargetBPM == 0) {
    ShowMainMessage("Match Pitch: the tempo of both titles is needed", 3000);
    return false;
  }
  // The slider's sign is reversed, so its MaxValue gives the lower limit: 80 becomes -8 %.
  double T = MatchTempoPercent(RefPercent, RefBPM, TargetBPM, -(B.PitchSlider->MaxValue() * 0.1),
                               -(B.PitchSlider->MinValue() * 0.1));
  // With remote faders driving the sliders the read-out shows the difference to the fader.
  const bool Faders = HWForm && HWForm->RemoteConnected() && HWForm->FadersActive();
  if (Faders) {
    B.RemotePitch = float(-(HWForm->FaderValueOfSlider(B.PitchSlider->Name()) * 0.1));
    // The window moves the slider away from the fader: the fader takes it over again only
    // once it passes the slider's new position.
    B.FaderPickUp = 1;
    B.PickUpPitch = B.RemotePitch;
  }
  B.PitchDiffMode = Faders;
  if (Faders) {
    FWindow.SetLampGlyph(B.ledPitch, 3, false, true);
    FDesk.Mirror->ShowPitchMode(FIndex, true);
  }
  if (B.TempoMode == 0)
    B.AudioPlayer->PitchTo(
        RampTimerInterval(AppSettings.PitchToSpeed, AppSettings.SoftPitch, float(T - B.AudioPlayer->Pitch())), T);
  else
    B.AudioPlayer->SetTempo(T);
  if (B.PitchDiffMode) FDesk.Mirror->ShowPitch(FIndex, B.RemotePitch > -9999, T - B.RemotePitch, true);
  // The slider's own change handler stays out: the channel has its value already.
  TWindowHandler H(FWindow);
  // The slider holds whole tenths while the channel has the exact value: 5.27 % puts it at -52.
  // SliderPercent then gives 5.2, so the read-out below takes T itself.
  B.PitchSlider->SetPosition(-int32_t(std::trunc(T * 10)));
  ShowPitchValue(T);
  return true;
}

void TDeck::SetPitchOn(bool On) {
  TControlerRec& P = FRec;
  // Set before EndBrake and CancelPitchDiff: the first restores a pitch that depends on PitchOn,
  // the second picks the lamp by it.
  P.PitchOn = On;
  EndBrake();
  double V = 0;
  if (On) {
    FWindow.SetLampGlyph(P.ledPitch, 3, false, true);
    V = SliderPercent();
  } else {
    CancelPitchDiff();
    FWindow.SetLampGlyph(P.ledPitch, 0, false, true);
  }
  ShowPitchValue(V);
  FDesk.Mirror->ShowPitchMode(FIndex, true);
  if (!P.AudioPlayer) return;
  if (P.TempoMode)
    P.AudioPlayer->SetTempo(V);
  else
    P.AudioPlayer->PitchTo(PitchGlideMs(), V);
}

// Without Update only the controls and the slider's range follow the mode; with it the read-out
// and the channel do too.
void TDeck::SetPitchMode(int32_t Mode, bool Update) {
  TControlerRec& P = FRec;
  P.TempoMode = Mode ? 1 : 0;
  FWindow.SetSwitch(P.btnPitchTempo, P.TempoMode);
  if (P.ImgTempo) P.ImgTempo->SetGlyphIndex(P.TempoMode);
  // Comes after TempoMode is set, since the range is taken from the scale of the new mode.
  SetPitchRange();
  FWindow.UpdatePitchRangeCaptions();
  FDesk.Mirror->ShowPitchMode(FIndex, true);
  if (!Update) return;
  SetBPMDisplay(P.BPMMode);
  if (P.PitchOn && P.AudioPlayer) {
    const double V = SliderPercent();
    // Both values are written, or the one left from the previous mode would go on acting beside
    // the new one.
    P.AudioPlayer->SetPitch(P.TempoMode ? 0 : V);
    P.AudioPlayer->SetTempo(P.TempoMode ? V : 0);
  }
}

void TDeck::PitchSliderChange(TObject*) {
  TWindowHandler H(FWindow);
  if (!H.Acts) return;
  TControlerRec& P = FRec;
  // In pitch mode the new position is not lost: the end of a bend or brake returns to
  // RestingPitch, which reads the slider then.
  if (!P.PitchOn || P.BendActive || P.BrakeRunning) return;
  const double V = SliderPercent();
  ShowPitchValue(V);
  if (!P.AudioPlayer) return;
  if (P.TempoMode)
    P.AudioPlayer->SetTempo(V);
  else
    P.AudioPlayer->PitchTo(PitchGlideMs(), V);
}

void TDeck::CancelPitchDiff() {
  TControlerRec& P = FRec;
  if (!P.PitchDiffMode) return;
  P.PitchDiffMode = 0;
  FDesk.Mirror->ForgetPitch(FIndex);
  if (HWForm && P.PitchSlider) {
    const int32_t V = HWForm->FaderValueOfSlider(P.PitchSlider->Name());
    // -10000 is taken as no fader value and leaves the slider where it is.
    if (V != -10000) P.PitchSlider->SetPosition(V);
  }
  FWindow.SetLampGlyph(P.ledPitch, P.PitchOn ? 3 : 0, false, true);
  FDesk.Mirror->ShowPitchMode(FIndex, true);
}

void TDeck::SetBPMDisplay(int32_t On) {
  TControlerRec& P = FRec;
  P.BPMMode = On ? 1 : 0;
  if (P.ImgPitch) P.ImgPitch->SetGlyphIndex(P.BPMMode ? 2 : P.TempoMode.load());
  ShowPitchValue(SliderPercent());
}

// Left to right the read-out is the sign (the hundreds in tempo display), tens, units,
// the point and tenths; below 10 % the tens digit gives its place to the sign.
void TDeck::ShowPitchValue(double Percent) {
  TControlerRec& P = FRec;
  TMMBitmapLEDDigit* Sign = P.ledPitchSign;
  TMMBitmapLEDDigit* Digits[3] = {P.ledPitch1, P.ledPitch2, P.ledPitch3};
  if (!Sign || !Digits[0] || !Digits[1] || !Digits[2]) return;
  // The call keeps the read-out shown or hidden as it finds it. Below 10 % the tens digit is
  // hidden even in a read-out that is on, so the units digit is asked as well.
  const bool Shown = Digits[0]->Visible() || Digits[1]->Visible();
  const int32_t V = P.PitchOn ? int32_t(std::fabs(std::nearbyint(Percent * 10))) : 0;
  const bool Open = P.AudioPlayer && !Empty();
  // The detector's tempo shows in red, the title's own in the usual colour.
  bool Detected = false;
  if (!P.BPMMode) {
    for (TMMBitmapLEDDigit* D : Digits) D->SetDigitEnabled(true);
    Sign->SetDigitEnabled(false);
    Digits[0]->SetVisible(Shown && V >= 100);
    Digits[1]->SetVisible(Shown);
    Digits[2]->SetVisible(Shown);
    Digits[0]->SetValue((V / 100) % 10);
    Digits[1]->SetValue((V / 10) % 10);
    Digits[2]->SetValue(V % 10);
    Sign->SetVisible(Shown && V != 0 && Percent < 0);
    FDesk.Mirror->ShowBPM(FIndex, Open, -1, true);
  } else {
    double B = Open ? ListLineBPM(P.FileLine) : 0;
    if (B <= 0 && AppSettings.AutoBPM && Open) {
      B = P.AudioPlayer->GetBPM();
      Detected = B > 0;
    }
    if (B > 0) {
      // With the pitch on, the tempo is shown as heard: 128 BPM at -2.5 % is 124.8, W becomes 1248
      // and the digits read 1, 2, 4 and 8. Below 100 BPM the leading place stays dark.
      if (V > 0) B = (100 + Percent) * B * 0.01;
      const int32_t W = int32_t(std::nearbyint(B * 10));
      for (TMMBitmapLEDDigit* D : Digits) {
        D->SetDigitEnabled(true);
        D->SetVisible(Shown);
      }
      Sign->SetDigitEnabled(true);
      Sign->SetVisible(Shown && W >= 1000);
      Sign->SetValue((W / 1000) % 10);
      Digits[0]->SetValue((W / 100) % 10);
      Digits[1]->SetValue((W / 10) % 10);
      Digits[2]->SetValue(W % 10);
    } else {
      for (TMMBitmapLEDDigit* D : Digits) D->SetDigitEnabled(false);
      Sign->SetVisible(false);
    }
    FDesk.Mirror->ShowBPM(FIndex, Open, B, true);
  }
  if (P.ledPitchPoint) P.ledPitchPoint->SetVisible(Shown);
  for (TMMBitmapLEDDigit* D : {Sign, Digits[0], Digits[1], Digits[2], P.ledPitchPoint})
    if (D) D->SetGlyphIndex(Detected ? 1 : 0);
  FDesk.Mirror->ShowPitchValue(FIndex, false, Percent, true, !P.PitchDiffMode, true);
}

// On a deck in seek mode with a known tempo the buttons jump by beats, four with the left button
// and one with the right. Otherwise the pitch is bent until btnPitchBendMouseUp takes it back.
void TDeck::Bend(bool Up, TMouseButton Button) {
  if ((Button != mbLeft && Button != mbRight) || Empty()) return;
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  const double Tempo = BPM();
  if (C->SeekMode() && Tempo > 0) {
    const int32_t Beats = Button == mbRight ? 1 : 4;
    C->SeekBeats(Up ? Beats : -Beats, Tempo);
    return;
  }
  P.BendActive = 1;
  EndBrake();
  // Read after EndBrake, which has put the pitch back to rest, so that the glide's time is not
  // reckoned from a braked pitch.
  const double Pitch = C->Pitch();
  const double Target = BendTarget(Up, Pitch, P.PitchScale);
  const int32_t Time =
      Button == mbRight ? 0 : RampTimerInterval(AppSettings.PitchSpeed, AppSettings.SoftPitch, float(Target - Pitch));
  C->PitchTo(Time, Target);
}

void TDeck::btnPitchBendDownMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (H.Acts) Bend(false, Button);
}

void TDeck::btnPitchBendUpMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (H.Acts) Bend(true, Button);
}

void TDeck::btnPitchBendMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  TWindowHandler H(FWindow);
  if (!H.Acts) return;
  if ((Button != mbLeft && Button != mbRight) || Empty()) return;
  TControlerRec& P = FRec;
  if (P.AudioPlayer->SeekMode()) return;
  // The bend moves the pitch even in tempo mode. RestingPitch is 0 there, so the release removes
  // the bend and leaves the channel's tempo alone.
  const double V = RestingPitch();
  P.AudioPlayer->PitchTo(0, V);
  P.BendActive = 0;
  FDesk.Mirror->ShowPitchValue(FIndex, true, V, true, !P.PitchDiffMode, true);
}

// The match button: this deck's tempo to the other's (the right button fades it out).
void TDeck::btnPitchToMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (FIndex > 1) return;
  if (Button == mbLeft) {
    TVIRurerFileChannel* C = Peer().Channel();
    // The reference value comes from the other channel and not from its slider, so that a glide
    // still under way counts as it stands.
    if (C) MatchTempo(Peer(), Peer().FRec.TempoMode ? C->Tempo() : C->Pitch());
  } else if (Button == mbRight) {
    FadeOut(FWindow.SliderPosition("SliderFadeTime"));
  }
}

void TDeck::btnPitchClick(TObject*) { SetPitchOn(!FRec.PitchOn); }

void TDeck::btnPitchTempoClick(TObject*) {
  TMMBitmapButton* B = FRec.btnPitchTempo;
  if (!B) return;
  FWindow.ToggleState(B);
  TWindowHandler H(FWindow);
  if (H.Acts) SetPitchMode(FWindow.Tag2(B), true);
}

void TDeck::imgPitchClick(TObject*) {
  TWindowHandler H(FWindow);
  if (H.Acts) SetBPMDisplay(!FRec.BPMMode);
}

void TDeck::SaveBPM() {
  TControlerRec& P = FRec;
  if (Empty() || P.FileLine.empty()) return;
  const double Detected = P.AudioPlayer->GetBPM();
  // A detector that found no beat leaves the title's tempo as it is.
  if (Detected <= 0) return;
  // The whole title is read back from its line, so that its other fields are stored unchanged
  // beside the new tempo.
  TAudioFileInfo Info;
  ListLineToFileInfo(P.FileLine, Info);
  Info.BPM = float(Detected);
  FLists->UpdateTitleEverywhere(Info);
  BPMListAdd(Info);
  if (IsCDAFile(Info.FileName)) SaveCDTrackInfo(uint32_t(Info.DiscID), Info);
  ShowPitchValue(SliderPercent());
}
