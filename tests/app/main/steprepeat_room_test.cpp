// The step images without a window: the sliders they move are the double's own, the
// repeat timer runs on virtual time, and the host records what a release hands on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WindowPortDouble.h"
#include "base/Clock.h"
#include "controls/MMCtrl.h"
#include "main/StepRepeat.h"
#include "platform/vcl/VclTestSupport.h"
#include "vcl/ExtCtrls.h"

namespace {

class StepHost : public TStepRepeatHost, public maintest::TWindowPortDouble {
 public:
  StepHost() {
    Make<TTimer>("RepeatTimer");
    for (const char* Name : {"SampleVolume", "SamplePitch", "SliderFadeTime", "PitchSlider2"}) {
      auto* S = Make<TMMBitmapSlider>(Name);
      S->SetRange(-1000, 1000);
      S->SetPosition(0);
    }
  }
  TMMBitmapSlider* PitchSlider(int32_t Deck) override {
    return dynamic_cast<TMMBitmapSlider*>(MainComponent("PitchSlider" + std::to_string(Deck + 1)));
  }
  void FadeTimesChanged() override { Events.push_back("fade times"); }
  void DeckControlMouseUp(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t) override {
    Events.push_back("deck menu " + dynamic_cast<TComponent*>(Sender)->Name());
  }
  // A step image of the table: its deck (Tag) and its step (second tag).
  TComponent* Image(const char* Name, int32_t Deck, int32_t Step) {
    auto* I = Make<TComponent>(Name);
    I->SetTag(Deck);
    SetTag2(I, Step);
    return I;
  }
  int32_t Position(const char* Name) { return SliderPosition(Name); }

  std::vector<std::string> Events;
};

class StepRepeatRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    Clock = std::make_unique<TVirtualClock>();
    Host = std::make_unique<StepHost>();
    Room = std::make_unique<TStepRepeat>(*Host, *Host);
    Room->Bind();
    dynamic_cast<TTimer*>(Host->MainComponent("RepeatTimer"))
        ->SetOnTimer(TNotifyEvent(Room.get(), &TStepRepeat::RepeatTimerTimer));
  }
  void TearDown() override {
    Room.reset();
    Host.reset();
    Clock.reset();
  }
  void Run(int32_t Ms) {
    for (int32_t T = 0; T < Ms; T += 10) {
      Clock->Advance(10);
      vcltest::Pump();
    }
  }

  std::unique_ptr<TVirtualClock> Clock;
  std::unique_ptr<StepHost> Host;
  std::unique_ptr<TStepRepeat> Room;
};

// The sampler's volume moves by its image's step, its pitch a tenth at a time in the
// step's direction; a pitch image's step is signed and sized by its deck.
TEST_F(StepRepeatRoom, HeldImagesRepeatTheirStepUntilTheRelease) {
  using TDown = void (TStepRepeat::*)(TObject*, TMouseButton, TShiftState, int32_t, int32_t);
  struct Case {
    const char* Image;
    TDown Down;
    int32_t Deck, Step;
    const char* Slider;
    int32_t By;
  } Cases[] = {
      {"imgSampleVolumeStep1", &TStepRepeat::imgSampleVolumeStepMouseDown, 0, -5, "SampleVolume", -5},
      {"imgSamplerPitchStep2", &TStepRepeat::imgSamplerPitchStepMouseDown, 0, 7, "SamplePitch", 1},
      {"imgPitchStepB1", &TStepRepeat::imgPitchStepMouseDown, 1, -1, "PitchSlider2", -1},
  };
  for (const Case& C : Cases) {
    TComponent* Image = Host->Image(C.Image, C.Deck, C.Step);
    const int32_t From = Host->Position(C.Slider);
    (Room.get()->*C.Down)(Image, mbLeft, TShiftState(), 0, 0);
    EXPECT_EQ(Host->Position(C.Slider), From + C.By) << C.Image << ": at once";
    Run(410);
    EXPECT_EQ(Host->Position(C.Slider), From + 2 * C.By) << C.Image << ": after 400 ms";
    Run(100);
    EXPECT_EQ(Host->Position(C.Slider), From + 4 * C.By) << C.Image << ": every 50 ms";
    Room->imgStepMouseUp(Image, mbLeft, TShiftState(), 0, 0);
    Run(200);
    EXPECT_EQ(Host->Position(C.Slider), From + 4 * C.By) << C.Image << ": released";
  }
  EXPECT_EQ(Host->Events, std::vector<std::string>{"deck menu imgPitchStepB1"});
}

// The right button steps nothing; the fade time's release plans the cross-fade anew.
TEST_F(StepRepeatRoom, TheRightButtonStepsNothingAndTheFadeTimeReplansOnRelease) {
  TComponent* Image = Host->Image("imgFadeTimeStep2", 0, 100);
  Room->imgFadeTimeStepMouseDown(Image, mbRight, TShiftState(), 0, 0);
  Run(500);
  EXPECT_EQ(Host->Position("SliderFadeTime"), 0);
  Room->imgFadeTimeStepMouseDown(Image, mbLeft, TShiftState(), 0, 0);
  EXPECT_EQ(Host->Position("SliderFadeTime"), 100);
  Room->imgStepMouseUp(Image, mbLeft, TShiftState(), 0, 0);
  EXPECT_EQ(Host->Events, std::vector<std::string>{"fade times"});
}

}  // namespace
