// The six displays on the headless presentation against the golden picture in
// tests/data (a colour channel may be off by 2, no pixel beyond), and at the pixels their
// geometry decides. To write the pictures anew after a deliberate change of the drawing
// (the run then reports the tests as skipped):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R comps_mmdisplays_golden$
#include <gtest/gtest.h>

#include <cstdlib>

#include "MMDisplaySceneSupport.h"

namespace {

TEST(DisplaysGolden, TheHeadlessPictureIsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr) << "MM_TEST_DATA names tests/data (ctest sets it)";
  TObjectPtr<TForm> Form(new TForm(nullptr));
  mmdisplayscene::Build(Form.get());
  const mmwindows::TImage Picture = vcltest::Picture(Form.get());
  EXPECT_EQ(mmdibscene::MissedProbes(Picture, mmdisplayscene::Probes()), "");
  const std::string Path = std::string(Data) + "/" + mmdisplayscene::GoldenName();
  if (std::getenv("MM_REGENERATE_GOLDEN")) {
    mmdibscene::SavePicture(Picture, Path);
    GTEST_SKIP() << "the golden picture was written anew";
  }
  EXPECT_EQ(mmdisplayscene::Difference(Picture, mmdibscene::LoadPicture(Path), 2, 0), "");
}

TEST(DisplaysGolden, TheKindsArePaintedAsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr);
  TObjectPtr<TForm> Form(new TForm(nullptr));
  mmdisplayscene::BuildKinds(Form.get());
  const mmwindows::TImage Picture = vcltest::Picture(Form.get());
  EXPECT_EQ(mmdibscene::MissedProbes(Picture, mmdisplayscene::KindsProbes()), "");
  const std::string Path = std::string(Data) + "/" + mmdisplayscene::KindsGoldenName();
  if (std::getenv("MM_REGENERATE_GOLDEN")) {
    mmdibscene::SavePicture(Picture, Path);
    GTEST_SKIP() << "the golden picture was written anew";
  }
  EXPECT_EQ(mmdisplayscene::Difference(Picture, mmdibscene::LoadPicture(Path), 2, 0), "");
}

}  // namespace
