// The golden scene as Qt shows it (offscreen platform): the window's picture read back
// from Qt equals the golden pictures the headless presentation gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(DibSceneGoldenQt, TheQtWindowShowsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  ASSERT_STREQ(mmpresent::Presentation().Name(), "qt");
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr);
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    mmdibscene::TScene Scene;
    mmdibscene::Build(Form.get(), Scene, Bits);
    Form->Show();
    mmwindows::TImage Golden = mmdibscene::LoadPicture(std::string(Data) + "/" + mmdibscene::GoldenName(Bits));
    const mmwindows::TImage Shown = vcltest::Shown(Form.get());
    EXPECT_EQ(mmdibscene::MissedProbes(Shown, mmdibscene::Probes(Bits)), "");
    EXPECT_EQ(mmdibscene::Difference(Shown, Golden), "");
  }
}

}  // namespace
