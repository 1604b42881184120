// Farrowin's scene on the headless presentation, pixel for pixel against its picture in
// tests/data, and probes of pixels the test computes from the geometry. To write the
// picture anew (after a deliberate change of the drawing):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R controls_golden$
#include "FarrowinScene.h"

namespace {

TEST(FarrowinGolden, TheSceneMatchesItsPicture) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  auto S = farrowinscene::Build();
  const mmwindows::TImage Picture = mmwindows::CaptureWindow(S.Window);
  if (std::getenv("MM_REGENERATE_GOLDEN"))
    vcltest::SavePicture(Picture, farrowinscene::GoldenPath());
  else
    EXPECT_EQ(vcltest::Difference(Picture, vcltest::LoadPicture(farrowinscene::GoldenPath())), "");
  // The list's client edge, its selected fourth row right of the text, and the combo's
  // sunken frame and button.
  const LRESULT row = SendMessage(S.List, LB_GETITEMHEIGHT, 0, 0);
  RECT client{};
  GetClientRect(S.List, &client);
  POINT origin{0, 0};
  MapWindowPoints(S.List, S.Window, &origin, 1);
  EXPECT_EQ(Picture.At(10, 10), vcltest::Rgb(clBtnShadow));  // the edge's outer ring
  EXPECT_EQ(Picture.At(origin.x + client.right - 3, origin.y + int32_t(3 * row) + 1), vcltest::Rgb(clHighlight));
  EXPECT_EQ(Picture.At(origin.x + client.right - 3, origin.y + int32_t(2 * row) + 1), vcltest::Rgb(clWindow));
  EXPECT_EQ(Picture.At(140, 10), vcltest::Rgb(clBtnShadow));
  EXPECT_EQ(Picture.At(140 + 90 - 2 - 16 + 3, 10 + 4), vcltest::Rgb(clBtnFace));  // the arrow button's face
  farrowinscene::Destroy(S);
}

}  // namespace
