// The bevel rings and a transparent graphic control as Qt shows them (offscreen).
#include <gtest/gtest.h>

#include "MMObjVisSupport.h"

using namespace mmobjvistest;
using vcltest::Rgb;

namespace {

class MMObjVisPaintQt : public VisualFixture {
 protected:
  void SetUp() override { StartOn("qt"); }
  // What the Qt window shows once the pictures posted to it have arrived.
  mmwindows::TImage Shown() { return vcltest::Shown(Form); }
};

TEST_F(MMObjVisPaintQt, TheWindowShowsEveryRingOfRaisedAndLoweredBevels) {
  ASSERT_STREQ(mmpresent::Presentation().Name(), "qt");
  for (int32_t width : {1, 2}) {
    SCOPED_TRACE("width " + std::to_string(width));
    TMMCustomPanel* raised = MakeRingPanel(bvRaised, bvLowered, width);
    TMMCustomPanel* lowered = MakeRingPanel(bvLowered, bvRaised, width);
    // Moves the second panel aside so that both can be checked in one picture.
    lowered->SetLeft(100);
    auto image = Shown();
    ASSERT_EQ(image.Width, Form->ClientWidth());
    ExpectRings(image, *raised, bvRaised, bvLowered, width, true);
    ExpectRings(image, *lowered, bvLowered, bvRaised, width, true);
    // Both panels go before the next width, or the old ones would still be on the form in its
    // picture.
    raised->Free();
    lowered->Free();
  }
}

TEST_F(MMObjVisPaintQt, ATransparentGraphicControlShowsItsParent) {
  TMMCustomPanel* panel = MakeRingPanel(bvNone, bvNone, 1);
  auto* graphic = new TMMGraphicControl(Form);
  graphic->SetParent(panel);
  graphic->SetBounds(10, 10, 30, 20);
  graphic->SetColor(clYellow);
  graphic->SetTransparent(true);
  auto image = Shown();
  // The graphic covers 10 to 40 by 10 to 30 in the panel, so (25, 20) is its centre. The panel's
  // fill must show there, not yellow.
  EXPECT_EQ(image.At(panel->Left() + 25, panel->Top() + 20), Rgb(Fill));
  // Column 10 is the graphic's left edge: transparency drops the fill, but the bevel is still
  // painted.
  EXPECT_EQ(image.At(panel->Left() + 10, panel->Top() + 20), Rgb(graphic->Bevel()->OuterShadowColor()));
}

}  // namespace
