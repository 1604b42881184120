// The skinned dialog's five modes on the headless presentation, pixel for pixel against
// the pictures in tests/data, with probes of what the modes place. To write the pictures
// anew (after a deliberate change):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R app_dialoge_golden$
#include <gtest/gtest.h>

#include <cstdlib>

#include "DialogScenes.h"
#include "DialogTestSupport.h"
#include "controls/MMBmpBtn.h"

namespace {

using mmdibscene::AgainstGolden;

using DialogGolden = dialogtest::DialogTest;

TEST_F(DialogGolden, EachModeAgainstItsPicture) {
  TObjectPtr<TMMBitmapList> Skin(new TMMBitmapList(nullptr));
  LoadSkinBitmapList(Skin.get(), "dialog.bml");
  for (int32_t Mode = 0; Mode < 5; ++Mode) {
    SCOPED_TRACE(dialogscene::Modes[Mode]);
    TObjectPtr<TBMPDialog> D(dialogscene::Build(Mode));
    const mmwindows::TImage I = vcltest::Picture(D.get());
    ASSERT_EQ(I.Width, 300);
    ASSERT_EQ(I.Height, 100);
    EXPECT_EQ(D->Label1->Visible(), Mode == 2 || Mode == 3);
    EXPECT_EQ(AgainstGolden(I, dialogscene::GoldenName(Mode)), "");
    // The title strip of the mode, from the skin, left of the close button.
    const int32_t Strip[5] = {1, 2, 3, 3, 4};
    TBitmap* S = Skin->GetBitmap(Strip[Mode]);
    for (int32_t X : {1, 8, 150}) EXPECT_EQ(I.At(X, 7), vcltest::Rgb(S->Canvas()->Pixels(X, 7))) << "title x " << X;
    // The buttons the mode shows cover the background: x 150 only the one at 121 does,
    // x 90 only Yes at 84 and x 200 only No at 158.
    TBitmap* Back = Skin->GetBitmap(0);
    auto ButtonAt = [&](int32_t X) { return I.At(X, 72) != vcltest::Rgb(Back->Canvas()->Pixels(X, 72)); };
    EXPECT_EQ(ButtonAt(150), Mode == 0 || Mode == 2);
    EXPECT_EQ(ButtonAt(90), Mode == 1);
    EXPECT_EQ(ButtonAt(200), Mode == 1);
    // The gauge in gauge progress: lit spots at its start, none at its end.
    if (Mode == 3) {
      EXPECT_EQ(I.At(14 + 6, 51 + 7), vcltest::Rgb(DisplayColor));
      EXPECT_NE(I.At(14 + 260, 51 + 7), vcltest::Rgb(DisplayColor));
    }
  }
}

}  // namespace
