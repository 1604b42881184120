// A deck list drawn by the list views on the headless presentation: the marks at their
// pixels in the skin's colours, the number column widening at 100 lines, the rubber band
// drawn and taken away, and the whole picture against its golden. To write the picture
// anew (after a deliberate change):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R app_listpaint$
#include <gtest/gtest.h>

#include "ListViewScene.h"
#include "comps/controls/ControlsTestSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

class ListPaintTest : public ctltest::FormFixture {
 protected:
  // The fixture's input goes to the scene's form.
  void SetUp() override {
    FormFixture::SetUp();
    if (Form) Form->Free();
    Form = nullptr;
  }
  void Build(int32_t Lines) {
    Scene.Build(Lines);
    Form = Scene.Form;
    vcltest::Pump();
  }
  void TearDown() override {
    Form = nullptr;
    FormFixture::TearDown();
  }
  uint32_t ListPixel(int32_t X, int32_t Y) { return ctltest::At(Shown(), Scene.Box, X, Y); }
  mmwindows::TImage Shown() { return vcltest::Shown(Scene.Form); }
  listscene::TScene Scene;
};

TEST_F(ListPaintTest, MarksAtTheirPixels) {
  Build(120);
  mmwindows::TImage image = Shown();
  // Play1 at 1024 with 120 lines: 28, 159, 159, 26, 38; the last cell ends at
  // 1 + 28 + 159 + 159 + 26 + 38 = 411 (right aligned time: no 2-pixel inset).
  const int32_t R = 411;
  auto at = [&](int32_t X, int32_t Y) { return ctltest::At(image, Scene.Box, X, Y); };
  auto mid = [](int32_t Row) { return Row * 14 + 7; };
  EXPECT_EQ(at(R - 31, mid(1) - 2), vcltest::Rgb(ListPlayedColor));
  EXPECT_EQ(at(R - 29, mid(1)), vcltest::Rgb(ListPlayedColor));
  EXPECT_NE(at(R - 28, mid(1)), vcltest::Rgb(ListPlayedColor)) << "the right edge is left out";
  EXPECT_EQ(at(R - 36, mid(2) - 2), vcltest::Rgb(ListEditedColor));
  EXPECT_EQ(at(R - 34, mid(2)), vcltest::Rgb(ListEditedColor));
  EXPECT_EQ(at(R - 36, 4 * 14 - 4), vcltest::Rgb(ListFadeColor));
  EXPECT_EQ(at(R - 29, 4 * 14 - 3), vcltest::Rgb(ListFadeColor));
  EXPECT_NE(at(R - 36, 4 * 14 - 2), vcltest::Rgb(ListFadeColor));
  for (int32_t row : {0, 4}) EXPECT_EQ(at(R - 30, mid(row)), vcltest::Rgb(ListColor)) << "no mark on row " << row;
  // The grid: column 1 starts at 29, its line 2 pixels left of it.
  EXPECT_EQ(at(27, 3), vcltest::Rgb(ListColumnColor));
  EXPECT_EQ(at(27, 5 * 14 + 3), vcltest::Rgb(ListColumnColor)) << "through the selected row too";
  EXPECT_EQ(at(1 + 28 + 159 + 159 + 26, 3), vcltest::Rgb(ListColumnColor)) << "the last column's line at its left";
  EXPECT_EQ(at(200, 5 * 14 + 1), vcltest::Rgb(ListSelectedColor));
  // The header: its background and the focus colour of its captions.
  EXPECT_EQ(ctltest::At(image, Scene.Header, 1, 1), vcltest::Rgb(ListHeaderColor));
  EXPECT_EQ(mmdibscene::AgainstGolden(image, "listview_deck1.bmp"), "");
}

TEST_F(ListPaintTest, NumberColumnWidensAtAHundredLines) {
  Build(99);
  EXPECT_EQ(ListPixel(21, 3), vcltest::Rgb(ListColumnColor));
  EXPECT_NE(ListPixel(27, 3), vcltest::Rgb(ListColumnColor));
  Scene.Box->Items()->Add(listscene::SceneLine(99));
  Scene.Box->Invalidate();
  vcltest::Pump();
  EXPECT_NE(ListPixel(21, 3), vcltest::Rgb(ListColumnColor));
  EXPECT_EQ(ListPixel(27, 3), vcltest::Rgb(ListColumnColor)) << "the number column grew by 6";
}

TEST_F(ListPaintTest, RubberBandLeavesThePictureAsBefore) {
  Build(20);
  Scene.Box->SetFocus();
  vcltest::Pump();
  mmwindows::TImage before = Shown();
  // Column 1's border at 1 + 22 + 162 - 1 = 184 of the header (20 lines: base widths).
  Press(Scene.Header, 184, 5);
  ASSERT_TRUE(Scene.Views.Resizing());
  Move(Scene.Header, 150, 5);
  mmwindows::TImage during = Shown();
  EXPECT_NE(mmdibscene::Difference(during, before), "") << "the band shows";
  Release(Scene.Header, 150, 5);
  EXPECT_FALSE(Scene.Views.Resizing());
  vcltest::Pump();
  THeaderColumns* set = Scene.Views.GetHeaderColumns(liDeck1);
  EXPECT_EQ(set->GetWidth(1, 20), 150 - 22);
  EXPECT_EQ(set->GetWidth(2, 20), 162 + 162 + 22 - 150);
  // Put the widths back: the picture is the one from before, band and all gone.
  set->ResetToDefaults();
  Scene.Box->Invalidate();
  Scene.Header->Invalidate();
  vcltest::Pump();
  EXPECT_EQ(mmdibscene::Difference(Shown(), before), "");
}

}  // namespace
