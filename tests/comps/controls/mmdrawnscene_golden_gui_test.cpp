// The drawn controls' golden scene as Qt shows it (offscreen platform): the form, the
// combo box's dropped list and the colour button's pop-up, each read back from its own
// Qt window, equal the golden pictures the headless presentation gives.
#include <gtest/gtest.h>

#include "DrawnSceneSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "win/StdControls.h"

namespace {

mmwindows::TImage DrawnGolden(const std::string& Part) {
  return mmdibscene::LoadGolden(mmdrawnscene::GoldenName(Part));
}

TEST(DrawnSceneGoldenQt, TheQtWindowsShowTheGoldens) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  ASSERT_STREQ(mmpresent::Presentation().Name(), "qt");
  TObjectPtr<TForm> Form(new TForm(nullptr));
  mmdrawnscene::TScene S;
  mmdrawnscene::Build(Form.get(), S);
  mmdrawnscene::Show(Form.get(), S);
  EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(Form.get()), DrawnGolden("form")), "");

  SendMessage(S.Combo->Handle(), CB_SHOWDROPDOWN, TRUE, 0);
  const HWND List = FindWindow("ComboLBox", nullptr);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(List), DrawnGolden("dropped")), "");
  EXPECT_TRUE(SendMessage(S.Combo->Handle(), CB_GETDROPPEDSTATE, 0, 0)) << "showing the list leaves it dropped";
  SendMessage(S.Combo->Handle(), CB_SHOWDROPDOWN, FALSE, 0);

  S.Colour->SetFocus();
  S.Colour->DropDown();
  EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(S.Colour->PopUp()), DrawnGolden("popup")), "");
  EXPECT_TRUE(S.Colour->PopUp()->Open());
  S.Colour->PopUp()->CloseUp(false);
}

}  // namespace
