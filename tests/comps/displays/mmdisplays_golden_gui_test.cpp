// The six displays as Qt shows them (offscreen platform): the window's picture read back
// from Qt matches the golden picture of the headless presentation (a colour channel may
// be off by 2, no pixel beyond).
#include <gtest/gtest.h>

#include <cstdlib>

#include "MMDisplaySceneSupport.h"

namespace {

TEST(DisplaysGoldenQt, TheQtWindowShowsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  ASSERT_STREQ(mmpresent::Presentation().Name(), "qt");
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr);
  for (bool Kinds : {false, true}) {
    SCOPED_TRACE(Kinds ? "the kinds" : "the six displays");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    Kinds ? mmdisplayscene::BuildKinds(Form.get()) : mmdisplayscene::Build(Form.get());
    const std::string Name = Kinds ? mmdisplayscene::KindsGoldenName() : mmdisplayscene::GoldenName();
    const mmwindows::TImage Golden = mmdibscene::LoadPicture(std::string(Data) + "/" + Name);
    const mmwindows::TImage Shown = vcltest::Shown(Form.get());
    EXPECT_EQ(mmdibscene::MissedProbes(Shown, Kinds ? mmdisplayscene::KindsProbes() : mmdisplayscene::Probes()), "");
    EXPECT_EQ(mmdisplayscene::Difference(Shown, Golden, 2, 0), "");
  }
}

}  // namespace
