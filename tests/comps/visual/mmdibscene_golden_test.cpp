// The golden scene on the headless presentation, pixel for pixel against the pictures in
// tests/data, and at the pixels its geometry decides. To write the pictures anew (after a
// deliberate change of the drawing; the run then reports the test as skipped):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R comps_mmdibscene_golden$
#include <gtest/gtest.h>

#include <cstdlib>

#include "MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(DibSceneGolden, TheHeadlessPictureIsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr) << "MM_TEST_DATA names tests/data (ctest sets it)";
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    mmdibscene::TScene Scene;
    mmdibscene::Build(Form.get(), Scene, Bits);
    Form->Show();
    mmwindows::TImage Picture = vcltest::Picture(Form.get());
    EXPECT_EQ(mmdibscene::MissedProbes(Picture, mmdibscene::Probes(Bits)), "");
    std::string Path = std::string(Data) + "/" + mmdibscene::GoldenName(Bits);
    if (std::getenv("MM_REGENERATE_GOLDEN")) {
      mmdibscene::SavePicture(Picture, Path);
      continue;
    }
    EXPECT_EQ(mmdibscene::Difference(Picture, mmdibscene::LoadPicture(Path)), "");
  }
  // Pictures written anew are no test of the drawing: the run says so.
  if (std::getenv("MM_REGENERATE_GOLDEN")) GTEST_SKIP() << "the golden pictures were written anew";
}

}  // namespace
