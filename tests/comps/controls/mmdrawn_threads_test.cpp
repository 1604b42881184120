// The drawn controls that the main window sets from its timer and engine threads: the
// beat lamp, the fade-time control's locator, the slider's position and the wheel's
// value, set from a worker while the GUI thread drags, resizes and repaints. The pictures
// end in the last state set. Run under the thread sanitizer with the headless
// presentation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "controls/MMFadeTime.h"
#include "controls/MMLEDS.h"
#include "controls/MMSlider.h"
#include "controls/MMWheel.h"

namespace {

using vcltest::Rgb;

class DrawnControlsThreads : public ctltest::FormFixture {};

TEST_F(DrawnControlsThreads, AWorkerSetsTheLampLocatorPositionAndValueWhileTheGuiWorks) {
  auto* Lamp = new TMMLED(Form);
  Lamp->SetParent(Form);
  Lamp->SetBounds(10, 10, 30, 14);
  auto* Fade = new TMMFadeTime(Form);
  Fade->SetParent(Form);
  Fade->SetBounds(50, 10, 203, 60);
  auto* Slider = new TMMSlider(Form);
  Slider->SetParent(Form);
  Slider->SetBounds(10, 80, 200, 40);
  Slider->SetRange(0, 1000);
  auto* Wheel = new TMMWheel(Form);
  Wheel->SetParent(Form);
  Wheel->SetAutoSize(false);
  Wheel->SetBounds(260, 10, 80, 80);
  Wheel->SetMaxValue(1000);
  vcltest::Pump();
  std::atomic<bool> Done{false};
  std::thread Worker([&] {
    for (int32_t Tick = 0; Tick <= 300; ++Tick) {
      Lamp->SetEnabled(Tick % 2 == 0);
      Fade->SetLocator(Tick % 1000);
      Slider->SetPosition((Tick * 7) % 1000);
      Wheel->SetValue((Tick * 13) % 1000);
      std::this_thread::yield();
    }
    Done = true;
  });
  for (int32_t Round = 0; !Done; ++Round) {
    Drag(Slider, 20 + Round % 50, 20, 60 + Round % 70, 20);
    Fade->SetBounds(50, 10, Round % 2 ? 203 : 180, 60);
    Lamp->Repaint();
    Wheel->Repaint();
  }
  Worker.join();
  auto I = Picture();
  EXPECT_TRUE(Lamp->Enabled());
  EXPECT_EQ(At(I, Lamp, 15, 7), Rgb(clLime));
  EXPECT_EQ(Fade->Locator(), 300);
  // The GUI's drags move the slider too: its picture shows the last position, whoever set it.
  EXPECT_EQ(Slider->ThumbRect(), Slider->ThumbRectFor(Slider->SliderRect()));
  EXPECT_EQ(Wheel->Value(), 3900 % 1000);
}

}  // namespace
