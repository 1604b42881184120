// The step images beside the pitch sliders, the fade-time slider, the cross-fader and the
// sampler's volume and pitch: a press moves the slider one step at once; held, the step
// repeats after 400 ms and then every 50 ms until the release.
#include <cstdlib>

#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMCtrl.h"
#include "vcl/ExtCtrls.h"

void TMainForm::StartRepeat(TObject* Image, TMouseButton Button, TRepeatSlider Slider) {
  auto* C = dynamic_cast<TComponent*>(Image);
  if (!C || Button != mbLeft) return;
  RepeatSlider = Slider;
  // A pitch step's size is the deck's number, its sign the direction.
  RepeatTimer->SetTag(Slider == TRepeatSlider::Pitch ? int32_t((C->Tag() + 1) * Tag2(C)) : Tag2(C));
  RepeatStep();
  RepeatTimer->SetInterval(400);
  RepeatTimer->SetEnabled(true);
}

void TMainForm::RepeatStep() {
  const int32_t Step = int32_t(RepeatTimer->Tag());
  TMMBitmapSlider* S = nullptr;
  int32_t By = Step;
  switch (RepeatSlider) {
    case TRepeatSlider::Pitch: {
      const int32_t Deck = std::abs(Step) - 1;
      if (Deck >= 0 && Deck < DeckCount) S = Desk->Decks[Deck]->View().PitchSlider;
      By = Step < 0 ? -1 : 1;
      break;
    }
    case TRepeatSlider::FadeTime: S = Slider("SliderFadeTime"); break;
    case TRepeatSlider::ManualFade: S = Slider("SliderManualFade"); break;
    case TRepeatSlider::SampleVolume: S = Slider("SampleVolume"); break;
    case TRepeatSlider::SamplerPitch:
      // The pitch moves a tenth at a time in the step's direction.
      S = Slider("SamplePitch");
      By = Step < 0 ? -1 : 1;
      break;
    case TRepeatSlider::None: break;
  }
  // Setting the position runs the slider's own change handler.
  if (S) S->SetPosition(S->Position() + By);
}

void TMainForm::RepeatTimerTimer(TObject*) {
  RepeatTimer->SetInterval(50);
  RepeatStep();
}

void TMainForm::imgPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TRepeatSlider::Pitch);
}

void TMainForm::imgFadeTimeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TRepeatSlider::FadeTime);
}

void TMainForm::imgManualFadeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TRepeatSlider::ManualFade);
}

void TMainForm::imgSampleVolumeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TRepeatSlider::SampleVolume);
}

void TMainForm::imgSamplerPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  StartRepeat(Sender, Button, TRepeatSlider::SamplerPitch);
}

void TMainForm::imgStepMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  RepeatTimer->SetEnabled(false);
  const TRepeatSlider Was = RepeatSlider;
  RepeatSlider = TRepeatSlider::None;
  // A changed fade time re-plans the running cross-fade; a pitch step image is one of the
  // deck's controls, whose release also opens the deck's menu.
  if (Was == TRepeatSlider::FadeTime) Desk->Auto->FadeTimesChanged();
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (C && C->Name().rfind("imgPitchStep", 0) == 0 && ListsPane) ListsPane->PlayerMouseUp(Sender, Button, Shift, X, Y);
}
