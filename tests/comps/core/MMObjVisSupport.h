#pragma once
// A shown form to put the component set's visual bases on, and the ring-by-ring check
// of a painted bevel; shared by the headless and the Qt tests.
#include <gtest/gtest.h>

#include "core/MMObjVis.h"
#include "platform/vcl/VclTestSupport.h"
#include "rtl/TypInfo.h"

namespace mmobjvistest {

// Colours no system colour has, so that every ring tells which part painted it.
inline constexpr TColor OuterLight = 0x0000FF;   // red
inline constexpr TColor OuterShadow = 0x00FF00;  // green
inline constexpr TColor Border = 0xFF0000;       // blue
inline constexpr TColor InnerLight = 0x00FFFF;   // yellow
inline constexpr TColor InnerShadow = 0xFF00FF;  // magenta
inline constexpr TColor Fill = 0xFFFF00;         // cyan
inline constexpr TColor FormColour = 0x404040;

class VisualFixture : public ::testing::Test {
 protected:
  void StartOn(const char* Kind) {
    if (!vcltest::StartPresentationOnce(Kind)) GTEST_SKIP() << "the " << Kind << " presentation is not in force";
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 200, 150);
    Form->SetColor(FormColour);
    Form->Show();
    vcltest::Pump();
  }
  void TearDown() override {
    if (Form) Form->Free();
    vcltest::Pump();
  }
  mmwindows::TImage Picture() { return vcltest::Picture(Form); }

  // A 60x50 panel at (10, 10) of the form with a border of 3 between the two bevels.
  TMMCustomPanel* MakeRingPanel(TPanelBevel Outer, TPanelBevel Inner, int32_t Width) {
    auto* panel = new TMMCustomPanel(Form);
    panel->SetParent(Form);
    panel->SetBounds(10, 10, 60, 50);
    panel->SetColor(Fill);
    TMMBevel* b = panel->Bevel();
    b->BeginUpdate();
    b->SetBevelOuter(Outer);
    b->SetBevelInner(Inner);
    b->SetBevelOuterWidth(Width);
    b->SetBevelInnerWidth(Width);
    b->SetBorderWidth(3);
    b->SetOuterLightColor(OuterLight);
    b->SetOuterShadowColor(OuterShadow);
    b->SetBorderColor(Border);
    b->SetInnerLightColor(InnerLight);
    b->SetInnerShadowColor(InnerShadow);
    b->EndUpdate();
    return panel;
  }

  TForm* Form = nullptr;
};

// Probes the middle of each side, ring by ring from the outside in.
inline void ExpectRings(const mmwindows::TImage& Image, TControl& Panel, TPanelBevel Outer, TPanelBevel Inner,
                        int32_t Width, bool FillBorder) {
  using vcltest::Rgb;
  int32_t x0 = Panel.Left(), y0 = Panel.Top(), w = Panel.Width(), h = Panel.Height();
  auto check = [&](int32_t Ring, TColor TopLeft, TColor BottomRight, const char* Part) {
    SCOPED_TRACE(std::string(Part) + " ring " + std::to_string(Ring));
    EXPECT_EQ(Image.At(x0 + Ring, y0 + h / 2), Rgb(TopLeft)) << "left";
    EXPECT_EQ(Image.At(x0 + w / 2, y0 + Ring), Rgb(TopLeft)) << "top";
    EXPECT_EQ(Image.At(x0 + w - 1 - Ring, y0 + h / 2), Rgb(BottomRight)) << "right";
    EXPECT_EQ(Image.At(x0 + w / 2, y0 + h - 1 - Ring), Rgb(BottomRight)) << "bottom";
  };
  int32_t ring = 0;
  for (int32_t i = 0; i < Width; ++i, ++ring)
    check(ring, Outer == bvRaised ? OuterLight : OuterShadow, Outer == bvRaised ? OuterShadow : OuterLight, "outer");
  for (int32_t i = 0; i < 3; ++i, ++ring) {
    // Unfilled, the border area keeps the panel's erased background.
    TColor border = FillBorder ? Border : Fill;
    check(ring, border, border, "border");
  }
  for (int32_t i = 0; i < Width; ++i, ++ring)
    check(ring, Inner == bvRaised ? InnerLight : InnerShadow, Inner == bvRaised ? InnerShadow : InnerLight, "inner");
  check(ring, Fill, Fill, "fill");
}

}  // namespace mmobjvistest
