// The cutter's keyboard help: its measures at the screen's resolution, and any key or
// mouse press closing it without the key going further.
#include <gtest/gtest.h>

#include "dialogs/Help.h"
#include "platform/vcl/VclTestSupport.h"
#include "win/Windows.h"

namespace {

class CutterHelp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }
  void TearDown() override { Screen->SetPixelsPerInch(96); }
};

THelpForm* ShownHelp() {
  for (int32_t i = 0; i < Screen->FormCount(); ++i)
    if (auto* f = dynamic_cast<THelpForm*>(Screen->Forms(i)); f && f->Visible()) return f;
  return nullptr;
}

TEST_F(CutterHelp, TheWindowFollowsTheScreensResolution) {
  for (auto [dpi, height, width, textColumn] : {std::tuple{96, 230, 190, 70}, std::tuple{144, 345, 285, 105}}) {
    Screen->SetPixelsPerInch(dpi);
    int32_t shownWidth = 0, shownHeight = 0, column = 0;
    vcltest::Headless().Post([&] {
      THelpForm* help = ShownHelp();
      ASSERT_NE(help, nullptr);
      shownWidth = help->Width();
      shownHeight = help->Height();
      column = help->ScaleToScreen(70);
      vcltest::KeyStroke(help->Handle(), VK_ESCAPE);
    });
    ShowCutterHelp();
    EXPECT_EQ(shownHeight, height) << dpi;
    EXPECT_EQ(shownWidth, width) << dpi;
    EXPECT_EQ(column, textColumn) << dpi;
    EXPECT_EQ(ShownHelp(), nullptr);
  }
}

TEST_F(CutterHelp, AnyKeyOrMousePressClosesIt) {
  for (WORD key : {WORD(VK_ESCAPE), WORD(VK_F1), WORD(VK_SPACE), WORD('A')}) {
    THelpForm help(nullptr);
    WORD k = key;
    help.FormKeyDown(&help, k, TShiftState{});
    EXPECT_EQ(k, 0) << "the key goes no further: " << key;
    EXPECT_EQ(help.ModalResult(), mrCancel) << key;
  }
  for (TMouseButton button : {mbLeft, mbRight, mbMiddle}) {
    THelpForm help(nullptr);
    help.FormMouseDown(&help, button, TShiftState{}, 5, 5);
    EXPECT_EQ(help.ModalResult(), mrCancel);
  }
}

}  // namespace
