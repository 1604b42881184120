// The bevel and the visual bases of the component set, painted on the headless
// presentation and probed ring by ring.
#include <gtest/gtest.h>

#include "MMObjVisSupport.h"
#include "core/MMObjVis.h"
#include "platform/vcl/VclTestSupport.h"

using namespace mmobjvistest;
using vcltest::Rgb;

namespace {

class MMObjVisPaint : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
};

TEST_F(MMObjVisPaint, PanelBevelsPaintEveryRingInItsColour) {
  struct TCase {
    TPanelBevel Outer, Inner;
    int32_t Width;
  };
  for (TCase c : {TCase{bvRaised, bvLowered, 1}, TCase{bvLowered, bvRaised, 1}, TCase{bvRaised, bvLowered, 2},
                  TCase{bvLowered, bvRaised, 2}}) {
    SCOPED_TRACE("outer " + std::to_string(c.Outer) + " width " + std::to_string(c.Width));
    TMMCustomPanel* panel = MakeRingPanel(c.Outer, c.Inner, c.Width);
    // The picture is taken and checked while the panel is alive; freeing it afterwards leaves an
    // empty form for the next case.
    ExpectRings(Picture(), *panel, c.Outer, c.Inner, c.Width, true);
    panel->Free();
  }
}

TEST_F(MMObjVisPaint, WithoutFillBevelTheBorderAreaIsLeftButTheInnerBevelStaysInPlace) {
  TMMCustomPanel* panel = MakeRingPanel(bvRaised, bvLowered, 2);
  // Only the area between the two bevels loses its fill. The inner bevel must not move outward to
  // close the gap, so the rings are expected at the same offsets as before.
  panel->SetFillBevel(false);
  ExpectRings(Picture(), *panel, bvRaised, bvLowered, 2, false);
}

TEST_F(MMObjVisPaint, CustomPaintReplacesBevelFillAndCaption) {
  TMMCustomPanel* panel = MakeRingPanel(bvRaised, bvLowered, 1);
  panel->SetCaption("W");
  int calls = 0;
  // A handler that only counts and draws nothing, so whatever the panel painted by itself would
  // show up in the pixel check below.
  struct THandler {
    int* Calls;
    void Paint(TObject*) { ++*Calls; }
  } handler{&calls};
  panel->OnCustomPaint = TNotifyEvent(&handler, &THandler::Paint);
  panel->Invalidate();
  auto image = Picture();
  // The number of paints is left open, since one picture may need more than one; it only matters
  // that the handler ran.
  EXPECT_GT(calls, 0);
  TPoint o{panel->Left(), panel->Top()};
  // Only the erased background: no ring, no fill colour, no text.
  for (int32_t x = 0; x < panel->Width(); ++x)
    for (int32_t y = 0; y < panel->Height(); ++y)
      ASSERT_EQ(image.At(o.x + x, o.y + y), Rgb(panel->Color())) << x << "," << y;
}

TEST_F(MMObjVisPaint, ACaptionIsDrawnInsideTheBevelOnOneCentredLine) {
  TMMCustomPanel* panel = MakeRingPanel(bvRaised, bvLowered, 1);
  panel->SetBounds(10, 10, 120, 50);
  panel->SetCaption("Mix");
  panel->Font()->SetColor(clBlack);
  auto image = Picture();
  TPoint o{panel->Left(), panel->Top()};
  // The bounds start inside out, so the first black pixel sets all four. If none is found, right
  // stays at -1 and the assertion after the loop reports missing text.
  int32_t left = 120, right = -1, top = 50, bottom = -1;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 120; ++x)
      if (image.At(o.x + x, o.y + y) == 0x000000u) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "no text drawn";
  // The panel is 120 by 50, so its centre is (60, 25). The tolerances leave room for the font's
  // glyph shapes, and more of it vertically, where the letters don't fill the line height evenly.
  EXPECT_NEAR((left + right) / 2.0, 60, 3);
  EXPECT_NEAR((top + bottom) / 2.0, 25, 5);
  // The bevel is 1 + 3 + 1 = 5 pixels wide, so the text must start further right than that.
  EXPECT_GT(left, 5);
}

TEST_F(MMObjVisPaint, ATransparentGraphicControlLeavesItsParentsPixels) {
  TMMCustomPanel* panel = MakeRingPanel(bvNone, bvNone, 1);
  panel->SetBounds(10, 10, 80, 60);
  auto* graphic = new TMMGraphicControl(Form);
  graphic->SetParent(panel);
  graphic->SetBounds(20, 20, 30, 20);
  graphic->SetColor(clYellow);
  // The graphic's top left corner in form coordinates: the panel's position plus the graphic's
  // offset of 20 within it. The probes below are relative to this point.
  TPoint o{panel->Left() + 20, panel->Top() + 20};
  auto image = Picture();
  EXPECT_EQ(image.At(o.x + 10, o.y + 10), Rgb(clYellow));
  EXPECT_EQ(image.At(o.x, o.y + 10), Rgb(graphic->Bevel()->OuterShadowColor())) << "lowered: shadow on the left";
  // The graphic is 30 wide, so column 29 is its last one, where a lowered bevel shows its light
  // colour.
  EXPECT_EQ(image.At(o.x + 29, o.y + 10), Rgb(graphic->Bevel()->OuterLightColor()));

  graphic->SetTransparent(true);
  // csOpaque promises that a control covers its whole area. It has to go here, or the parent's
  // pixels beneath might not be painted.
  EXPECT_FALSE(graphic->ControlStyle().Contains(csOpaque));
  image = Picture();
  EXPECT_EQ(image.At(o.x + 10, o.y + 10), Rgb(panel->Color())) << "the panel's fill shows through";
  EXPECT_EQ(image.At(o.x, o.y + 10), Rgb(graphic->Bevel()->OuterShadowColor())) << "the bevel is still painted";

  // Switching back must restore both the style flag and the fill; a flag that stayed cleared would
  // not be visible in the picture alone.
  graphic->SetTransparent(false);
  EXPECT_TRUE(graphic->ControlStyle().Contains(csOpaque));
  EXPECT_EQ(Picture().At(o.x + 10, o.y + 10), Rgb(clYellow));
}

TEST_F(MMObjVisPaint, AlignedChildrenStayInsideThePanelsBevel) {
  TMMCustomPanel* panel = MakeRingPanel(bvRaised, bvLowered, 1);  // total width 1 + 3 + 1
  panel->SetBounds(10, 10, 100, 80);
  auto* child = new TPanel(Form);
  child->SetParent(panel);
  child->SetAlign(alClient);
  // The total bevel width of 5 is taken off each side of the 100 by 80 panel, which leaves 5 to 95
  // by 5 to 75.
  EXPECT_EQ(child->BoundsRect(), (TRect{5, 5, 95, 75}));
  // A change of the bevel realigns at once.
  panel->Bevel()->SetBorderWidth(0);
  // Without the border only the two bevels of width 1 remain, so the inset falls from 5 to 2.
  // Nothing asks for a realign here; the change of the bevel has to trigger it.
  EXPECT_EQ(child->BoundsRect(), (TRect{2, 2, 98, 78}));
  TRect inner;
  panel->GetInnerRect(inner);
  EXPECT_EQ(inner, (TRect{2, 2, 98, 78}));
}

TEST(MMBevel, TotalWidthCountsOnlyThePartsThatAreThere) {
  TMMBevel bevel;
  bevel.SetBevelOuter(bvNone);
  // This width is set but must not count while BevelOuter is bvNone; with it the total would be 10
  // instead of 5.
  bevel.SetBevelOuterWidth(5);
  bevel.SetBorderWidth(2);
  bevel.SetBorderSpace(1);
  bevel.SetBevelInner(bvRaised);
  bevel.SetBevelInnerWidth(1);
  bevel.SetBorderStyle(bsSingle);
  EXPECT_EQ(bevel.GetTotalWidth(), 5);
}

struct TBevelCounter {
  int Changing = 0, Change = 0;
  void OnChanging(TObject*) { ++Changing; }
  void OnChange(TObject*) { ++Change; }
};

TEST(MMBevel, WritesFireOnlyOnRealChangesAndAssignFiresOnce) {
  TMMBevel a, b;
  TBevelCounter count;
  a.OnChanging = TNotifyEvent(&count, &TBevelCounter::OnChanging);
  a.OnChange = TNotifyEvent(&count, &TBevelCounter::OnChange);
  // Writing a value the bevel already has must not fire, otherwise loading or resetting properties
  // would cause needless repaints.
  a.SetBevelOuter(bvLowered);  // the default
  a.SetOuterLightColor(clBtnHighlight);
  EXPECT_EQ(count.Change, 0);
  a.SetColor(TMMBevel::ciBorderSpace, clRed);
  EXPECT_EQ(count.Change, 1);
  // A single write reports only the change; OnChanging belongs to an update bracket, as Assign
  // uses further down.
  EXPECT_EQ(count.Changing, 0);

  b.SetBevelInner(bvRaised);
  b.SetBorderWidth(4);
  b.SetInnerShadowColor(clNavy);
  b.SetBorderSpaceColor(clRed);
  // Resets the numbers in place. The events of a point at this same object, so they keep working.
  count = TBevelCounter();
  // Four properties differ between a and b, yet the whole copy counts as one change with one
  // notice before and one after.
  a.Assign(&b);
  EXPECT_EQ(count.Changing, 1);
  EXPECT_EQ(count.Change, 1);
  EXPECT_EQ(a.BevelInner(), bvRaised);
  EXPECT_EQ(a.BorderWidth(), 4);
  EXPECT_EQ(a.InnerShadowColor(), clNavy);

  // A bevel assigned to itself is neither refused nor reported as changed.
  count = TBevelCounter();
  EXPECT_NO_THROW(a.Assign(&a));
  EXPECT_EQ(count.Changing + count.Change, 0);
  EXPECT_EQ(a.BorderWidth(), 4);

  TMMObject other;
  // A source of another class can't be copied and must raise instead of leaving the bevel partly
  // changed.
  EXPECT_THROW(a.Assign(&other), Exception);
}

TEST(MMBevel, PublishesItsThirteenPropertiesInOrder) {
  TMMBevel bevel;
  std::vector<std::string> names;
  // The list follows the order of publication, so adding, removing or moving a published property
  // means updating the expected names.
  for (auto* info : GetPropList(bevel.ClassType())) names.push_back(info->Name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"BevelInner", "BevelOuter", "BevelInnerWidth", "BevelOuterWidth", "BorderStyle",
                                      "BorderWidth", "BorderSpace", "BorderColor", "BorderSpaceColor",
                                      "InnerLightColor", "InnerShadowColor", "OuterLightColor", "OuterShadowColor"}));
}

}  // namespace

namespace {

// Adds a call counter to a visual base class. Being a template, it gives the three unrelated bases
// below the same override without repeating it.
template <typename Base>
class TCountingDesign : public Base {
 public:
  using Base::Base;
  int Calls = 0;

 protected:
  void SetDesigning(bool Value) override {
    // Counts the call, then lets the base do the real switch, which sets or clears csDesigning.
    ++Calls;
    Base::SetDesigning(Value);
  }
};

template <typename T>
void ExpectDesigningSwitchOnlyOnChange() {
  // Created without an owner or parent, so the switch has to work on a control that is on no form.
  T control(nullptr);
  control.ChangeDesigning(true);
  EXPECT_TRUE(control.ComponentState().Contains(csDesigning));
  control.ChangeDesigning(true);
  EXPECT_EQ(control.Calls, 1) << "already designing: no second switch";
  control.ChangeDesigning(false);
  EXPECT_FALSE(control.ComponentState().Contains(csDesigning));
  EXPECT_EQ(control.Calls, 2);
}

TEST(MMVisualBases, TheDesigningSwitchRunsOnlyWhenTheStateChanges) {
  ExpectDesigningSwitchOnlyOnChange<TCountingDesign<TMMCustomControl>>();
  ExpectDesigningSwitchOnlyOnChange<TCountingDesign<TMMCustomPanel>>();
  ExpectDesigningSwitchOnlyOnChange<TCountingDesign<TMMGraphicControl>>();
}

}  // namespace
