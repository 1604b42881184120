// The window routines of the utility module and the component set's cursors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "MMObjVisSupport.h"
#include "core/MMWndUtl.h"
#include "win/Resources.h"

using namespace mmobjvistest;

namespace {

class MMWindowRoutines : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
};

TEST_F(MMWindowRoutines, PointsMapBetweenControlsThroughTheScreen) {
  auto* a = new TPanel(Form);
  a->SetParent(Form);
  a->SetBounds(10, 20, 100, 80);
  auto* b = new TMMGraphicControl(Form);
  b->SetParent(a);
  b->SetBounds(5, 7, 30, 30);
  auto* c = new TPanel(Form);
  c->SetParent(Form);
  c->SetBounds(120, 10, 50, 50);
  TPoint r;
  MapClientPoint(c, b, TPoint{1, 2}, r);
  // b starts at (10 + 5, 20 + 7) on the form. Adding the point (1, 2) and taking off the origin of
  // c, (120, 10), gives (-104, 19); a result outside the target control is allowed and not
  // clipped.
  EXPECT_EQ(r, (TPoint{10 + 5 + 1 - 120, 20 + 7 + 2 - 10}));
  MapClientPoint(Form, b, TPoint{0, 0}, r);
  EXPECT_EQ(r, (TPoint{15, 27}));
  // b lies at (15, 27) on the form and at (115, 127) on the screen, so the form's client area
  // starts at (100, 100) here.
  EXPECT_EQ(b->ClientRectToScreen(TRect{0, 0, 30, 30}), (TRect{115, 127, 145, 157}));
}

TEST_F(MMWindowRoutines, DisplayFiguresComeFromTheDesktop) {
  // One caption plus the frame at the top and at the bottom.
  EXPECT_EQ(CaptionFrameHeight(), GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME));
  EXPECT_EQ(GetDisplayBitsPerPixel(), 32);
}

TEST_F(MMWindowRoutines, AnXorLineDrawnTwiceAcrossTheScreenLeavesNoTrace) {
  auto* panel = MakeRingPanel(bvNone, bvNone, 1);
  auto before = Picture();
  TPen pen;
  pen.SetColor(clWhite);
  // In the panel's coordinates, across its edge into the form.
  DrawXorLine(panel, TPoint{-5, 10}, TPoint{40, 10}, &pen, R2_XORPEN);
  auto during = Picture();
  TPoint o{panel->Left(), panel->Top()};
  // XOR with white flips every colour bit, so the expected pixel is the old colour XOR 0xFFFFFF.
  EXPECT_EQ(during.At(o.x + 20, o.y + 10), vcltest::Rgb(Fill) ^ 0xFFFFFFu);
  // Three pixels left of the panel the line runs over the form, which shows that it is not clipped
  // to the control whose coordinates it uses.
  EXPECT_EQ(during.At(o.x - 3, o.y + 10), vcltest::Rgb(FormColour) ^ 0xFFFFFFu);
  EXPECT_EQ(during.At(o.x + 20, o.y + 11), vcltest::Rgb(Fill));
  // The same XOR a second time restores each pixel. This only works if both calls use the same
  // points, pen and mode.
  DrawXorLine(panel, TPoint{-5, 10}, TPoint{40, 10}, &pen, R2_XORPEN);
  EXPECT_EQ(Picture().Pixels, before.Pixels);

  // Not a control, or all four coordinates 0: nothing is drawn.
  TObject notAControl;
  DrawXorLine(&notAControl, TPoint{-5, 10}, TPoint{40, 10}, &pen, R2_XORPEN);
  DrawXorLine(panel, TPoint{0, 0}, TPoint{0, 0}, &pen, R2_NOT);
  EXPECT_EQ(Picture().Pixels, before.Pixels);
}

// The cursors of the component set's resource folder, registered for this test
// program when the build did not compile them in.
std::unique_ptr<TResourceRegistration> RegisterSetCursors() {
  // The entries handed to the registration hold bare pointers into these strings, so the strings
  // and the entries must outlive this function; hence all of them are static.
  static std::string files[2];
  static TResourceFile entries[2];
  const char* data = std::getenv("MM_TEST_DATA");
  // Returns null, leaving nothing registered, when no data folder is set or when the build already
  // supplies the cursors.
  if (!data || LoadLibCursor(1)) return nullptr;
  // Only the first and last cursor are needed: library number 1 is resource 2001 and number 31 is
  // resource 2031.
  const int numbers[2] = {2001, 2031};
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(std::string(data) + "/../../comps/resources/cursors/" + std::to_string(numbers[i]) + ".cur",
                     std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    static std::string paths[2];
    paths[i] = "cursors/" + std::to_string(numbers[i]) + ".cur";
    entries[i] =
        TResourceFile{paths[i].c_str(), reinterpret_cast<const unsigned char*>(files[i].data()), files[i].size()};
  }
  return std::make_unique<TResourceRegistration>(entries, 2);
}

TEST_F(MMWindowRoutines, TheSetsCursorsJoinTheScreensTableOnce) {
  // Static so that the resources stay registered after this test, since the screen's table still
  // refers to cursors loaded from them.
  static auto registration = RegisterSetCursors();
  HCURSOR first = LoadLibCursor(1), last = LoadLibCursor(31);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(LoadLibCursor(1), first) << "one shared handle";
  TCursorResource info;
  ASSERT_TRUE(GetCursorResource(first, info));
  EXPECT_EQ(info.Id, 2001u);
  InstallLibCursors();
  EXPECT_EQ(Screen->Cursors(2001), first);
  EXPECT_EQ(Screen->Cursors(2031), last);
  // A second start-up changes nothing.
  HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
  // Puts a foreign cursor into the slot; if InstallLibCursors filled the table again, it would be
  // overwritten.
  Screen->SetCursors(2001, cross);
  InstallLibCursors();
  EXPECT_EQ(Screen->Cursors(2001), cross);
  // The screen object is shared, so the set's own cursor goes back for whatever runs later.
  Screen->SetCursors(2001, first);
}

}  // namespace
