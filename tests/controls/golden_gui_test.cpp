// Farrowin's scene as Qt shows it (offscreen platform): the window's picture read back
// from Qt equals the golden picture the headless presentation gives.
#include "FarrowinScene.h"

namespace {

TEST(FarrowinGoldenQt, TheQtWindowShowsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  auto S = farrowinscene::Build();
  EXPECT_EQ(vcltest::Difference(farrowinscene::Shown(S.Window), vcltest::LoadPicture(farrowinscene::GoldenPath())), "");
  farrowinscene::Destroy(S);
}

}  // namespace
