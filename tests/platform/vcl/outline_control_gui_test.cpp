// The outline control on Qt (offscreen): what Qt shows is the picture the window layer
// composed, in each style.
#include <gtest/gtest.h>

#include "OutlineSupport.h"

namespace {

TEST(OutlineControlQt, QtShowsTheComposedPictureInEachStyle) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt"));
  outlinetest::TOutlineForm f;
  f.Outline->SetSelectedItem(3);
  f.Outline->SetFocus();
  for (TOutlineStyle style :
       {osText, osPlusMinusText, osPictureText, osPlusMinusPictureText, osTreeText, osTreePictureText}) {
    SCOPED_TRACE(style);
    f.Outline->SetOutlineStyle(style);
    mmwindows::TImage composed = vcltest::Picture(f.Form);
    mmwindows::TImage shown = vcltest::Shown(f.Form);
    EXPECT_EQ(shown.Width, composed.Width);
    EXPECT_TRUE(shown.Pixels == composed.Pixels);
  }
}

}  // namespace
