// The mixer's volumes: the volume law under the cross-fader, the decks' channels, the
// master and monitor outputs, the fade time and the faders' right-button resets.
#include "Mixer.h"

#include <cmath>

#include "Desk.h"
#include "controls/BmpMixSlider.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"

namespace {

// Null when the window has no component of that name or it is of another class; callers test for
// it and leave that part out.
TMMBitmapSlider* SliderOf(TWindowPort& W, const std::string& Name) {
  return dynamic_cast<TMMBitmapSlider*>(W.MainComponent(Name));
}

TMMBitmapLabel* LabelOf(TWindowPort& W, const std::string& Name) {
  return dynamic_cast<TMMBitmapLabel*>(W.MainComponent(Name));
}

}  // namespace

// Decks 0 and 1 start from their side of the cross-fader, which the deck fader and then the
// title's volume scale down; further decks ignore ManualFade. The decibels are cut toward zero to
// whole hundredths: -6.029 dB gives -602.
int32_t PlayerVolumeLaw(int32_t Deck, int32_t ManualFade, int32_t DeckVolume, int32_t TitleVolume) {
  int32_t G;
  if (Deck < 2) {
    int32_t A, B;
    PanToVolumes(VolumeFull, VolumeFull, ManualFade, A, B);
    G = MulDivMax(Deck == 0 ? A : B, DeckVolume, VolumeFull);
    G = MulDivMax(G, TitleVolume, VolumeFull);
  } else {
    G = MulDivMax(TitleVolume, DeckVolume, VolumeFull);
  }
  return int32_t(std::trunc(100.0 * double(ValueToDB(G, VolumeFull))));
}

// The 2000 hundredths below 0 dB are split into steps of 250, rounded down: -1800 still gives 0,
// -1750 gives 1 and -1000 gives 4.
int32_t FadeVolumeGlyph(int32_t Volume) {
  if (Volume <= -2000) return 0;
  // 0 dB gives 8, which the lamp shows as its last glyph.
  return std::min((Volume + 2000) * 8 / 2000, 7);
}

TMMFadeTimeRec ReadEntryFades(const std::vector<std::string>& Lines, int32_t ListTag, int32_t Index) {
  TMMFadeTimeRec Fades{0, 0, 0, 0, 0};
  if (ListTag != 0 && ListTag != 1) return Fades;
  if (Index < 0 || Index >= int32_t(Lines.size())) return Fades;
  for (int32_t I = Index; I >= 0; --I) {
    TMMFadeTimeRec F = ListLineFades(Lines[size_t(I)]);
    if (F.FadeTime > 0) return F;
  }
  return Fades;
}

void ResetSliderToZero(TObject* Slider) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Slider); S && S->Enabled()) S->SetPosition(0);
}

void ResetSliderToMax(TObject* Slider) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Slider)) S->SetPosition(S->MaxValue());
}

// ---------------------------------------------------------------------------------

int32_t TMixer::GetPlayerVolume(int32_t Deck) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  TMMBitmapSlider* Fade = SliderOf(FWindow, "SliderManualFade");
  // A control the window lacks must not silence the deck: a missing deck fader counts as full, a
  // missing cross-fader as position 0.
  return PlayerVolumeLaw(Deck, Fade ? Fade->Position() : 0, P.VolumeSlider ? P.VolumeSlider->Position() : VolumeFull,
                         P.TitleVolume);
}

// The channel gets its volume first, because ShowFadeVolume reads the level back from it. The
// decibel labels show the deck fader alone, without the cross-fader and the title's volume.
// Panning adds the slider and the title's own value and is then limited: 8000 and 5000 give 10000.
void TMixer::ApplyPlayerVolume(int32_t Deck) {
  TDeckView& P = FDesk.Decks[Deck]->View();
  if (TVIRurerFileChannel* C = FDesk.Decks[Deck]->Channel()) C->SetVolume(GetPlayerVolume(Deck));
  // Decks count from 0, the labels' names from 1: deck 0 writes to "labelVolumeIntPlayer1".
  const std::string n = std::to_string(Deck + 1);
  if (P.VolumeSlider)
    FWindow.ShowDBLabels(LabelOf(FWindow, "labelVolumeIntPlayer" + n), LabelOf(FWindow, "labelVolumeFloatPlayer" + n),
                         ValueToDB(P.VolumeSlider->Position(), VolumeFull));
  ShowFadeVolume(Deck);
  if (FDesk.Decks[Deck]->Channel())
    FDesk.Decks[Deck]->Channel()->SetPanning(
        LimitLong((P.PanningSlider ? P.PanningSlider->Position() : 0) + P.TitlePanning, -10000, 10000));
}

void TMixer::ShowFadeVolume(int32_t Deck) {
  // Only the two decks under the cross-fader have this lamp.
  if (Deck > 1) return;
  TDeckView& P = FDesk.Decks[Deck]->View();
  if (!P.ledFadeVolume || !FDesk.Decks[Deck]->Channel()) return;
  P.ledFadeVolume->SetGlyphIndex(FadeVolumeGlyph(FDesk.Decks[Deck]->Channel()->Volume()));
}

// An output's fader ("Master" or "Monitor") and its panning on Engine, the level shown;
// false without the fader or the engine.
bool TMixer::ApplyOutputVolume(TVIRurerEngine* Engine, const std::string& Output) {
  // The controls' names are built from Output: "Master" leads to "MasterVolume", "MasterPanning"
  // and "labelVolumeIntMaster". A missing panning slider counts as centred.
  TMMBitmapSlider* Volume = SliderOf(FWindow, Output + "Volume");
  TMMBitmapSlider* Pan = SliderOf(FWindow, Output + "Panning");
  if (!Volume || !Engine) return false;
  float X = ValueToDB(Volume->Position(), VolumeFull);
  FWindow.ShowDBLabels(LabelOf(FWindow, "labelVolumeInt" + Output), LabelOf(FWindow, "labelVolumeFloat" + Output), X);
  Engine->SetVolume(int32_t(std::trunc(100.0 * double(X))));
  Engine->SetPanning(Pan ? Pan->Position() : 0);
  return true;
}

void TMixer::ApplyMasterVolume() {
  // The other engines take their values from PlayerEngine1, so it has to be set first; when that
  // fails they keep what they have.
  if (!ApplyOutputVolume(PlayerEngine1, "Master")) return;
  for (TVIRurerEngine* E : {PlayerEngine2, RipperEngine, SamplerEngine}) {
    if (!E) continue;
    E->SetVolume(PlayerEngine1->Volume());
    E->SetPanning(PlayerEngine1->Panning());
  }
}

void TMixer::ApplyMonitorVolume() { ApplyOutputVolume(MonitorEngine, "Monitor"); }

void TMixer::SetFadeTime(int32_t Ms) {
  TMMBitmapSlider* S = SliderOf(FWindow, "SliderFadeTime");
  if (!S) return;
  S->SetPosition(Ms);
  // Read back from the slider, so that the digits and the stored time agree with the position it
  // really took.
  int32_t T = S->Position();
  uint16_t H, M, Sec, MSec;
  DecodeMs(T, H, M, Sec, MSec);
  // Hours and minutes are folded into seconds for the digits: 12340 ms shows tens 1, units 2 and
  // tenths 3. The tens digit is hidden below 10 seconds.
  int32_t Seconds = int32_t(H) * 3600 + int32_t(M) * 60 + Sec;
  auto* Tens = dynamic_cast<TMMBitmapLEDDigit*>(FWindow.MainComponent("ledFadeSec2"));
  auto* Units = dynamic_cast<TMMBitmapLEDDigit*>(FWindow.MainComponent("ledFadeSec"));
  auto* Tenths = dynamic_cast<TMMBitmapLEDDigit*>(FWindow.MainComponent("ledFadeMSec"));
  if (Tens) {
    Tens->SetValue(Seconds / 10);
    Tens->SetVisible(Seconds > 9);
  }
  if (Units) Units->SetValue(Seconds % 10);
  if (Tenths) Tenths->SetValue(MSec / 100);
  // Only the time is replaced; the other fields of the curve stay, which ShowEntryFades relies on.
  FDesk.Auto->FadeTimes.FadeTime = T;
  FDesk.Auto->ShowFadeView();
}

void TMixer::ShowEntryFades(const std::vector<std::string>& Lines, int32_t ListTag, int32_t Index) {
  if (ListTag != 0 && ListTag != 1) return;
  // While an automatic fade runs, its times must not change under it, so the entry's are not
  // shown.
  if (Index < 0 || Index >= int32_t(Lines.size()) || AutoFadeRunning) return;
  TMMFadeTimeRec F = ReadEntryFades(Lines, ListTag, Index);
  if (F.FadeTime <= 0) {
    // The whole default curve goes in first; SetFadeTime then overwrites just its time and redraws
    // the view.
    FDesk.Auto->FadeTimes = DefaultFadeTimes;
    SetFadeTime(DefaultFadeTimes.FadeTime);
  } else {
    // Here the order is reversed: SetFadeTime stores the slider's position as the time, and
    // assigning F afterwards puts the entry's own time and curve in place. The view is drawn once
    // more because SetFadeTime drew it with the previous curve.
    SetFadeTime(F.FadeTime);
    FDesk.Auto->FadeTimes = F;
    FDesk.Auto->ShowFadeView();
  }
}

// The record fader returns to full, the others to the default level. A null Slider is ignored, so
// a caller may pass on a failed lookup.
static void ResetMixerSlider(TObject* Slider) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Slider))
    S->SetPosition(S->Name() == "RecordVolume" ? VolumeFull : VolumeDefault);
}

// ---------------------------------------------------------------------------------
// The published handlers.

void TMixer::SliderPlayerVolumeChange(TObject* Sender) {
  // The fader's Tag is its deck's index; a sender with a Tag outside the decks is ignored.
  if (auto* C = dynamic_cast<TComponent*>(Sender); C && C->Tag() >= 0 && C->Tag() < DeckCount)
    ApplyPlayerVolume(int32_t(C->Tag()));
}

void TMixer::SliderManualFadeChange(TObject*) {
  // The running fade has control of the levels. Otherwise both decks are recalculated, as one move
  // of the cross-fader changes the two of them.
  if (AutoFadeRunning) return;
  ApplyPlayerVolume(0);
  ApplyPlayerVolume(1);
}

void TMixer::SliderMasterVolumeChange(TObject*) { ApplyMasterVolume(); }

void TMixer::SliderMonitorVolumeChange(TObject*) { ApplyMonitorVolume(); }

void TMixer::SliderMicVolumeChange(TObject* Sender) {
  // Updates the read-out only; no channel or engine is set here. The slider's own range serves as
  // full scale in place of VolumeFull.
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender))
    FWindow.ShowDBLabels(LabelOf(FWindow, "labelVolumeIntMic"), LabelOf(FWindow, "labelVolumeFloatMic"),
                         ValueToDB(S->Position(), S->MaxValue() - S->MinValue()));
}

void TMixer::SliderLineInVolumeChange(TObject* Sender) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender))
    FWindow.ShowDBLabels(LabelOf(FWindow, "labelVolumeIntLineIn"), LabelOf(FWindow, "labelVolumeFloatLineIn"),
                         ValueToDB(S->Position(), S->MaxValue() - S->MinValue()));
}

void TMixer::btnResetMonitorClick(TObject*) { ResetMixerSlider(SliderOf(FWindow, "MonitorVolume")); }

void TMixer::SliderFadeTimeChange(TObject* Sender) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender)) SetFadeTime(S->Position());
}

void TMixer::SliderFadeTimeTrack(TObject* Sender) {
  // The second tag is 1 while the user drags the fader and goes back to 0 in
  // SliderFadeTimeTrackEnd.
  if (auto* C = dynamic_cast<TComponent*>(Sender)) FWindow.SetTag2(C, 1);
}

// The re-plan of a running automatic fade joins here with automatic play.
void TMixer::SliderFadeTimeTrackEnd(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) FWindow.SetTag2(C, 0);
}

void TMixer::PitchSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetSliderToZero(Sender);
}

void TMixer::MixerSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetMixerSlider(Sender);
}

void TMixer::SampleVolumeMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetSliderToMax(Sender);
}

void TMixer::SliderFadeTimeMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbRight) return;
  // The same 3000 ms as in DefaultFadeTimes; the rest of the curve is not reset by this.
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender)) S->SetPosition(3000);
}
