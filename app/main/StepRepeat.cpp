// The step images' repeat: one step at the press, then after 400 ms and every 50 ms.
#include "StepRepeat.h"

#include <cstdlib>

#include "Deck.h"
#include "controls/MMCtrl.h"
#include "vcl/ExtCtrls.h"

void TStepRepeat::Bind() {
  FTimer = dynamic_cast<TTimer*>(FWindow.MainComponent("RepeatTimer"));
  if (FTimer) FTimer->SetEnabled(false);
}

TMMBitmapSlider* TStepRepeat::Slider(const char* Name) {
  return dynamic_cast<TMMBitmapSlider*>(FWindow.MainComponent(Name));
}

void TStepRepeat::StartRepeat(TObject* Image, TMouseButton Button, TSlider Slider) {
  auto* C = dynamic_cast<TComponent*>(Image);
  if (!C || Button != mbLeft || !FTimer) return;
  FSlider = Slider;
  // A pitch step's size is the deck's number, its sign the direction.
  FTimer->SetTag(Slider == TSlider::Pitch ? int32_t((C->Tag() + 1) * FWindow.Tag2(C)) : FWindow.Tag2(C));
  RepeatStep();
  FTimer->SetInterval(400);
  FTimer->SetEnabled(true);
}

void TStepRepeat::RepeatStep() {
  const int32_t Step = int32_t(FTimer->Tag());
  TMMBitmapSlider* S = nullptr;
  int32_t By = Step;
  switch (FSlider) {
    case TSlider::Pitch: {
      const int32_t Deck = std::abs(Step) - 1;
      if (Deck >= 0 && Deck < DeckCount) S = FHost.PitchSlider(Deck);
      By = Step < 0 ? -1 : 1;
      break;
    }
    case TSlider::FadeTime: S = Slider("SliderFadeTime"); break;
    case TSlider::ManualFade: S = Slider("SliderManualFade"); break;
    case TSlider::SampleVolume: S = Slider("SampleVolume"); break;
    case TSlider::SamplerPitch:
      // The pitch moves a tenth at a time in the step's direction.
      S = Slider("SamplePitch");
      By = Step < 0 ? -1 : 1;
      break;
    case TSlider::None: break;
  }
  // Setting the position runs the slider's own change handler.
  if (S) S->SetPosition(S->Position() + By);
}

void TStepRepeat::RepeatTimerTimer(TObject*) {
  FTimer->SetInterval(50);
  RepeatStep();
}

void TStepRepeat::imgPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TSlider::Pitch);
}

void TStepRepeat::imgFadeTimeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TSlider::FadeTime);
}

void TStepRepeat::imgManualFadeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TSlider::ManualFade);
}

void TStepRepeat::imgSampleVolumeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TSlider::SampleVolume);
}

void TStepRepeat::imgSamplerPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TSlider::SamplerPitch);
}

void TStepRepeat::imgStepMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FTimer) FTimer->SetEnabled(false);
  const TSlider Was = FSlider;
  FSlider = TSlider::None;
  // A changed fade time re-plans the running cross-fade; a pitch step image is one of the
  // deck's controls, whose release also opens the deck's menu.
  if (Was == TSlider::FadeTime) FHost.FadeTimesChanged();
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (C && C->Name().rfind("imgPitchStep", 0) == 0) FHost.DeckControlMouseUp(Sender, Button, Shift, X, Y);
}
