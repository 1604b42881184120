// Pitch, tempo and tempo matching: the slider's range per mode, the glide times, the
// match of one deck's tempo to the other's, and the normalisation factor of a title.
#include <algorithm>
#include <cmath>

#include "HW.h"
#include "Main.h"
#include "controls/MMCtrl.h"
#include "core/MMMulDiv.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"

int32_t RampTimerInterval(int32_t Speed, bool Ramp, float Distance) {
  if (!Ramp) return 1;
  double R = std::nearbyint(double(Distance) / (std::max(Speed, 1) * 0.05) * 25);
  return int32_t(std::max(std::fabs(R), 1.0));
}

int32_t PitchRangeTenths(int32_t TempoMode, int32_t PitchScale, int32_t TempoScale) {
  if (TempoMode == 0) return std::clamp(PitchScale, 1, 13) * 40;
  return 4 * std::clamp(TempoScale, 1, 3) * 10;
}

int32_t RemapPitchPosition(int32_t Position, int32_t OldHalfRange, int32_t NewHalfRange) {
  if (OldHalfRange <= 0) return 0;
  return InterpolateInt(Position, -OldHalfRange, OldHalfRange, -NewHalfRange, NewHalfRange);
}

double MatchTempoPercent(double RefPercent, double RefBPM, double TargetBPM, double MinPercent, double MaxPercent) {
  double Effective = (RefPercent + 100) * RefBPM * 0.01;
  double T = (Effective - TargetBPM) * 100 / TargetBPM;
  return std::clamp(T, MinPercent, MaxPercent);
}

double BendTarget(bool Up, double Pitch, int32_t PitchScale) {
  double R = PitchScale * 4.0;
  if (Up) return R - 2 <= Pitch ? 28 : 24;
  return 2 - R >= Pitch ? -28 : -24;
}

double NormalizationGain(int32_t Peak, int32_t Average, bool UseNormalization, int32_t MinRmsPeak, int32_t MaxRmsPeak) {
  if (!UseNormalization) return 1.0;
  if (Average > 0 && Peak > 0 && MinRmsPeak > 0 && MaxRmsPeak > 0) {
    double C = ValueToDB(Average, 32768);
    double Lo = ValueToDB(MinRmsPeak, 32768);
    double Hi = ValueToDB(MaxRmsPeak, 32768);
    double Target = Hi + (Lo - Hi) * 0.5;
    if (C < Target) return ScaleByDB(32768, std::fabs(C - Target)) / 32768.0;
    // A cut divides 32758, as the gains stored with titles were always made.
    return 32758.0 / ScaleByDB(32768, std::fabs(Target - C));
  }
  if (Peak > 0 && Peak < 32767) return 32767.0 / Peak;
  return 1.0;
}

// ---------------------------------------------------------------------------------

void TMainForm::SetPitchRange(int32_t Deck) {
  if (Deck < 0 || Deck >= DeckCount) {
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(FindComponent("SamplePitch")))
      S->SetRange(-AppSettings.PitchScale * 40, AppSettings.PitchScale * 40);
    return;
  }
  TControlerRec& P = Players[Deck];
  if (!P.PitchSlider) return;
  P.PitchScale = std::min(P.PitchScale, 13);
  int32_t New = PitchRangeTenths(P.TempoMode, P.PitchScale, P.TempoScale);
  int32_t Old = P.PitchSlider->MaxValue();
  int32_t Position = RemapPitchPosition(P.PitchSlider->Position(), Old, New);
  P.PitchSlider->SetRange(-New, New);
  P.PitchSlider->SetPosition(Position);
}

double TMainForm::SliderPercent(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  return P.PitchSlider ? -(P.PitchSlider->Position() * 0.1) : 0;
}

double TMainForm::PlayerBPM(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  if (P.FileLine.empty() || !P.AudioPlayer) return 0;
  float BPM = ListLineBPM(P.FileLine);
  if (BPM <= 0 && AppSettings.AutoBPM) BPM = float(P.AudioPlayer->GetBPM());
  return BPM;
}

bool TMainForm::MatchTempo(int32_t Reference, int32_t Target, double RefPercent) {
  TControlerRec& A = Players[Reference];
  TControlerRec& B = Players[Target];
  if (!A.PitchOn || !B.PitchOn || A.BendActive || B.BendActive || A.BrakeRunning || B.BrakeRunning) return false;
  double RefBPM = PlayerBPM(Reference), TargetBPM = PlayerBPM(Target);
  if (RefBPM == 0 || TargetBPM == 0 || !B.PitchSlider || !B.AudioPlayer) return false;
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
    SetLampGlyph(B.ledPitch, 3, false, true);
    RemoteShowPitchMode(Target, true);
  }
  if (B.TempoMode == 0)
    B.AudioPlayer->PitchTo(
        RampTimerInterval(AppSettings.PitchToSpeed, AppSettings.SoftPitch, float(T - B.AudioPlayer->Pitch())), T);
  else
    B.AudioPlayer->SetTempo(T);
  if (B.PitchDiffMode) RemoteShowPitch(Target, B.RemotePitch > -9999, T - B.RemotePitch, true);
  // The slider's own change handler stays out: the channel has its value already.
  TMainHandler H(this);
  B.PitchSlider->SetPosition(-int32_t(std::trunc(T * 10)));
  ShowPitchValue(Target, T);
  return true;
}
