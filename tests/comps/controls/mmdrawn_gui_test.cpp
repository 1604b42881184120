// The drawn controls as Qt shows them (offscreen platform): the picture read back from
// Qt's window equals the one the window layer composes, which the headless presentation
// holds - time panel, slider with its scale, wheel, LED, fade-time control, speed buttons
// latched and plain, spin buttons with faces and outlines.
#include <gtest/gtest.h>

#include "platform/vcl/VclTestSupport.h"
#include "controls/MMFadeTime.h"
#include "controls/MMLEDS.h"
#include "controls/MMSpin.h"
#include "controls/MMTPanel.h"
#include "controls/MMWheel.h"

namespace {

template <typename T>
T* Put(TForm* F, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* C = new T(F);
  C->SetParent(F);
  C->SetBounds(X, Y, W, H);
  return C;
}

TEST(DrawnControlsQt, QtShowsWhatTheLayerComposes) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  TObjectPtr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(30, 30, 460, 300);
  Form->SetColor(TColor(0x303030));
  auto* Ruler = Put<TMMTimePanel>(Form.get(), 4, 4, 450, 24);
  Ruler->SetRange(0, 60000, 0, 1000, 500);
  Ruler->SetDisplayX(0, 60000);
  Ruler->SetLocator(12000);
  auto* Slider = Put<TMMSlider>(Form.get(), 4, 34, 200, 50);
  Slider->Scale()->SetVisible(true);
  Slider->SetRange(0, 100);
  Slider->SetPosition(40);
  Put<TMMWheel>(Form.get(), 214, 34, 60, 60)->SetValue(7);
  auto* Lamp = Put<TMMLED>(Form.get(), 284, 34, 30, 14);
  auto* Fade = Put<TMMFadeTime>(Form.get(), 4, 100, 203, 80);
  Fade->SetLocator(400);
  TMMSpeedButton* Buttons[2];
  for (int I = 0; I < 2; ++I) {
    Buttons[I] = Put<TMMSpeedButton>(Form.get(), 214 + 60 * I, 100, 56, 26);
    Buttons[I]->SetCaption(I ? "Two" : "One");
    Buttons[I]->SetGroupIndex(1);
  }
  Buttons[1]->SetDown(true);
  auto* Spin = Put<TMMSpinButton>(Form.get(), 340, 34, 21, 28);
  auto* FacedSpin = Put<TMMSpinButton>(Form.get(), 380, 34, 23, 38);
  FacedSpin->SetButtonFace(true);
  FacedSpin->SetMiddleButton(true);
  FacedSpin->SetValue(50);
  Form->Show();
  Spin->SetFocus();
  Lamp->SetEnabled(false);
  const mmwindows::TImage Shown = vcltest::Shown(Form.get());
  const mmwindows::TImage Composed = vcltest::Picture(Form.get());
  ASSERT_EQ(Shown.Width, Composed.Width);
  ASSERT_EQ(Shown.Height, Composed.Height);
  size_t Differ = 0;
  for (size_t I = 0; I < Shown.Pixels.size(); ++I) Differ += Shown.Pixels[I] != Composed.Pixels[I];
  EXPECT_EQ(Differ, 0u);
}

}  // namespace
