// Mixer volumes, the dB read-outs beside the faders, the resets and the fade time.
#include <cmath>
#include <cstdlib>

#include "Main.h"
#include "controls/BmpMixSlider.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"

namespace {

// Rounding to the nearest integer with halves to even, as the read-outs have always done.
int32_t RoundEven(double X) { return int32_t(std::nearbyint(X)); }

// D has to be 0 to 9, since it is added straight to the character '0'; FractionDigit keeps to that
// by taking the absolute value and the remainder by ten.
std::string Digit(int32_t D) { return std::string(1, char('0' + D)); }

// The fraction digit: the last digit of the rounded tenths, so that a value whose tenths
// round up to the next whole number reads that number and "0" (-0.96: "- 1" "0").
std::string FractionDigit(float X) { return Digit(std::abs(RoundEven(double(X) * 10)) % 10); }

}  // namespace

// Decks 0 and 1 pass through the manual fader as well as their own volume and the title's, the
// other decks only through the last two. The result is in hundredths of a dB, cut toward zero, so
// -6.029 dB becomes -602.
int32_t PlayerVolumeLaw(int32_t Deck, int32_t ManualFade, int32_t DeckVolume, int32_t TitleVolume) {
  int32_t G;
  if (Deck < 2) {
    int32_t A, B;
    // One fader position gives two volumes, A for deck 0 and B for deck 1.
    PanToVolumes(VolumeFull, VolumeFull, ManualFade, A, B);
    G = MulDivMax(Deck == 0 ? A : B, DeckVolume, VolumeFull);
    G = MulDivMax(G, TitleVolume, VolumeFull);
  } else {
    G = MulDivMax(TitleVolume, DeckVolume, VolumeFull);
  }
  return int32_t(std::trunc(100.0 * double(ValueToDB(G, VolumeFull))));
}

// The lamp covers the top 20 dB in steps of 250 hundredths: -2000 and below give 0, -1750 gives 1,
// -1000 gives 1000 * 8 / 2000 = 4, and -250 up to 0 gives 7.
int32_t FadeVolumeGlyph(int32_t Volume) {
  if (Volume <= -2000) return 0;
  // 0 dB gives 8, which the lamp shows as its last glyph.
  return std::min((Volume + 2000) * 8 / 2000, 7);
}

void DBLabelTexts(float DB, std::string& IntText, std::string& FracText) {
  // Silence has to leave here, before the conversion to an integer, which a negative infinity
  // would not survive.
  if (DB < -99) {
    IntText = "-Inf";
    FracText = "";
    return;
  }
  // Both texts come from the same rounded tenths, so a carry reaches the whole number: 9.96 gives
  // R = 100 and reads "+10" with "0", and -12.34 gives R = -123 and reads "-12" with "3".
  int32_t R = RoundEven(double(DB) * 10);
  int32_t I = R / 10;
  // The sign is chosen from R, not from I, because the division drops it for values between -1 and
  // 0: -0.4 gives R = -4 and I = 0, and still reads "- 0" with "4".
  if (R <= -100)
    IntText = std::to_string(I);
  else if (R <= -1)
    IntText = "- " + std::to_string(-I);
  else if (R == 0)
    IntText = "  0";
  else if (R <= 99)
    IntText = "+ " + std::to_string(I);
  else
    IntText = "+" + std::to_string(I);
  FracText = FractionDigit(DB);
}

void SignedLabelTexts(float Value, std::string& IntText, std::string& FracText) {
  std::string N = std::to_string(RoundEven(std::fabs(double(Value))));
  if (Value == 0)
    IntText = "  0";
  else if (Value > 0)
    IntText = (Value < 10 ? "+ " : "+") + N;
  else
    IntText = (Value > -10 ? "- " : "-") + N;
  FracText = FractionDigit(Value);
}

// The one-label form has no fraction and rounds halves to even, so -3.5 reads "-4" and 2.5 reads
// "+2". Wide pads the one-digit numbers to three characters, which keeps them in line with "-12"
// or "+10".
std::string DBLabelText(float DB, bool Wide) {
  if (DB < -99) return "-Inf";
  int32_t N = RoundEven(DB);
  if (N <= -10) return std::to_string(N);
  if (N < 0) return (Wide ? " -" : "-") + std::to_string(-N);
  if (N == 0) return Wide ? "  0" : "0";
  if (N <= 9) return (Wide ? " +" : "+") + std::to_string(N);
  return "+" + std::to_string(N);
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

// ---------------------------------------------------------------------------------

int32_t TMainForm::GetPlayerVolume(int32_t Deck) {
  TDeckView& P = Desk->Decks[Deck]->View();
  TMMBitmapSlider* Fade = Slider("SliderManualFade");
  // A missing fader counts as position 0 and a missing volume slider as full volume, so a layout
  // without them still gives a volume.
  return PlayerVolumeLaw(Deck, Fade ? Fade->Position() : 0, P.VolumeSlider ? P.VolumeSlider->Position() : VolumeFull,
                         P.TitleVolume);
}

void TMainForm::ApplyPlayerVolume(int32_t Deck) {
  TDeckView& P = Desk->Decks[Deck]->View();
  // The channel gets its volume before ShowFadeVolume runs, because the lamp reads the volume back
  // from the channel and would otherwise show the previous one.
  if (TVIRurerFileChannel* C = Desk->Decks[Deck]->Channel()) C->SetVolume(GetPlayerVolume(Deck));
  const std::string n = std::to_string(Deck + 1);
  // The read-out shows the deck's own fader alone, without the manual fade or the title's volume.
  // The labels' names count decks from 1.
  if (P.VolumeSlider)
    ShowDBLabels(Label("labelVolumeIntPlayer" + n), Label("labelVolumeFloatPlayer" + n),
                 ValueToDB(P.VolumeSlider->Position(), VolumeFull));
  ShowFadeVolume(Deck);
  // The slider's and the title's panning add up and may pass the range together: 8000 + 5000 is
  // held at 10000.
  if (Desk->Decks[Deck]->Channel())
    Desk->Decks[Deck]->Channel()->SetPanning(
        LimitLong((P.PanningSlider ? P.PanningSlider->Position() : 0) + P.TitlePanning, -10000, 10000));
}

void TMainForm::ShowFadeVolume(int32_t Deck) {
  if (Deck > 1) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  if (!P.ledFadeVolume || !Desk->Decks[Deck]->Channel()) return;
  P.ledFadeVolume->SetGlyphIndex(FadeVolumeGlyph(Desk->Decks[Deck]->Channel()->Volume()));
}

// The first player engine takes the sliders' values, and the other engines then copy what it
// reports, so they follow it even where it holds another value than it was given. Without the
// volume slider or that engine nothing changes, not even the read-out.
void TMainForm::ApplyMasterVolume() {
  TMMBitmapSlider* Volume = Slider("MasterVolume");
  TMMBitmapSlider* Pan = Slider("MasterPanning");
  if (!Volume || !PlayerEngine1) return;
  float X = ValueToDB(Volume->Position(), VolumeFull);
  ShowDBLabels(Label("labelVolumeIntMaster"), Label("labelVolumeFloatMaster"), X);
  PlayerEngine1->SetVolume(int32_t(std::trunc(100.0 * double(X))));
  PlayerEngine1->SetPanning(Pan ? Pan->Position() : 0);
  for (TVIRurerEngine* E : {PlayerEngine2, RipperEngine, SamplerEngine}) {
    if (!E) continue;
    E->SetVolume(PlayerEngine1->Volume());
    E->SetPanning(PlayerEngine1->Panning());
  }
}

// The monitor engine has its own sliders and stays out of the master's copying above.
void TMainForm::ApplyMonitorVolume() {
  TMMBitmapSlider* Volume = Slider("MonitorVolume");
  TMMBitmapSlider* Pan = Slider("MonitorPanning");
  if (!Volume || !MonitorEngine) return;
  float X = ValueToDB(Volume->Position(), VolumeFull);
  ShowDBLabels(Label("labelVolumeIntMonitor"), Label("labelVolumeFloatMonitor"), X);
  MonitorEngine->SetVolume(int32_t(std::trunc(100.0 * double(X))));
  MonitorEngine->SetPanning(Pan ? Pan->Position() : 0);
}

void TMainForm::SetFadeTime(int32_t Ms) {
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  if (!S) return;
  S->SetPosition(Ms);
  // The digits and the stored time follow the position the slider reports after the move, not Ms
  // itself.
  int32_t T = S->Position();
  uint16_t H, M, Sec, MSec;
  DecodeMs(T, H, M, Sec, MSec);
  // Hours and minutes are folded into the seconds, as the display has no minutes: 75300 ms is 1
  // min 15 s 300 ms, so Seconds is 75 and the digits show 7, 5 and 3.
  int32_t Seconds = int32_t(H) * 3600 + int32_t(M) * 60 + Sec;
  auto* Tens = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledFadeSec2"));
  auto* Units = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledFadeSec"));
  auto* Tenths = dynamic_cast<TMMBitmapLEDDigit*>(FindComponent("ledFadeMSec"));
  if (Tens) {
    Tens->SetValue(Seconds / 10);
    Tens->SetVisible(Seconds > 9);
  }
  if (Units) Units->SetValue(Seconds % 10);
  if (Tenths) Tenths->SetValue(MSec / 100);
  // Only the time is replaced here; the other fields of FadeTimes stay as they were, which
  // ShowEntryFades relies on when it sets them before this call.
  Desk->Auto->FadeTimes.FadeTime = T;
  Desk->Auto->ShowFadeView();
}

void TMainForm::ShowEntryFades(const std::vector<std::string>& Lines, int32_t ListTag, int32_t Index) {
  if (ListTag != 0 && ListTag != 1) return;
  // A running automatic fade keeps the times it has, whatever entry is shown meanwhile.
  if (Index < 0 || Index >= int32_t(Lines.size()) || AutoFadeRunning) return;
  TMMFadeTimeRec F = ReadEntryFades(Lines, ListTag, Index);
  if (F.FadeTime <= 0) {
    Desk->Auto->FadeTimes = DefaultFadeTimes;
    SetFadeTime(DefaultFadeTimes.FadeTime);
  } else {
    // SetFadeTime writes the slider's position into FadeTimes, so the entry's record is assigned
    // after it and keeps its own time. The view is then drawn again, as the first drawing still
    // had the old fields.
    SetFadeTime(F.FadeTime);
    Desk->Auto->FadeTimes = F;
    Desk->Auto->ShowFadeView();
  }
}

// A disabled slider keeps its position. A null or a sender of another type is ignored, as in the
// other resets.
void TMainForm::ResetSliderToZero(TObject* Slider) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Slider); S && S->Enabled()) S->SetPosition(0);
}

void TMainForm::ResetSliderToMax(TObject* Slider) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Slider)) S->SetPosition(S->MaxValue());
}

void TMainForm::ResetMixerSlider(TObject* Slider) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Slider))
    S->SetPosition(S->Name() == "RecordVolume" ? VolumeFull : VolumeDefault);
}

void TMainForm::ShowDBLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float DB) {
  std::string I, F;
  DBLabelTexts(DB, I, F);
  if (IntLabel) IntLabel->SetCaption(I);
  if (FracLabel) FracLabel->SetCaption(F);
}

void TMainForm::ShowSignedLabels(TMMBitmapLabel* IntLabel, TMMBitmapLabel* FracLabel, float Value) {
  std::string I, F;
  SignedLabelTexts(Value, I, F);
  if (IntLabel) IntLabel->SetCaption(I);
  if (FracLabel) FracLabel->SetCaption(F);
}

void TMainForm::ShowDBLabel(TMMBitmapLabel* Label, bool Wide, float DB) {
  if (Label) Label->SetCaption(DBLabelText(DB, Wide));
}

// ---------------------------------------------------------------------------------
// The published handlers.

void TMainForm::SliderPlayerVolumeChange(TObject* Sender) {
  // The sender's tag is the deck's index; the range check keeps other tags from indexing past the
  // decks.
  if (auto* C = dynamic_cast<TComponent*>(Sender); C && C->Tag() >= 0 && C->Tag() < DeckCount)
    ApplyPlayerVolume(int32_t(C->Tag()));
}

void TMainForm::SliderManualFadeChange(TObject*) {
  // Moves of the fader during an automatic fade set no volumes from here. Otherwise only decks 0
  // and 1 are updated, as the fader enters no other deck's volume.
  if (AutoFadeRunning) return;
  ApplyPlayerVolume(0);
  ApplyPlayerVolume(1);
}

void TMainForm::SliderMasterVolumeChange(TObject*) { ApplyMasterVolume(); }

void TMainForm::SliderMonitorVolumeChange(TObject*) { ApplyMonitorVolume(); }

// This updates only the read-out; the sound's level is left to the mixer control that
// MakeMixerLines ties to the microphone slider.
void TMainForm::SliderMicVolumeChange(TObject* Sender) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender))
    ShowDBLabels(Label("labelVolumeIntMic"), Label("labelVolumeFloatMic"),
                 ValueToDB(S->Position(), S->MaxValue() - S->MinValue()));
}

void TMainForm::SliderLineInVolumeChange(TObject* Sender) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender))
    ShowDBLabels(Label("labelVolumeIntLineIn"), Label("labelVolumeFloatLineIn"),
                 ValueToDB(S->Position(), S->MaxValue() - S->MinValue()));
}

void TMainForm::btnResetMonitorClick(TObject*) { ResetMixerSlider(Slider("MonitorVolume")); }

void TMainForm::SliderFadeTimeChange(TObject* Sender) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender)) SetFadeTime(S->Position());
}

// The second tag is 1 while the user drags the slider and goes back to 0 when the drag ends.
void TMainForm::SliderFadeTimeTrack(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetTag2(C, 1);
}

// The re-plan of a running automatic fade joins here with automatic play.
void TMainForm::SliderFadeTimeTrackEnd(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetTag2(C, 0);
}

void TMainForm::PitchSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetSliderToZero(Sender);
}

void TMainForm::MixerSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetMixerSlider(Sender);
}

void TMainForm::SampleVolumeMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetSliderToMax(Sender);
}

void TMainForm::SliderFadeTimeMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbRight) return;
  // The position is in milliseconds, so a right click sets 3 seconds.
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender)) S->SetPosition(3000);
}
