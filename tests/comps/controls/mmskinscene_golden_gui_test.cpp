// The skinned and LED controls' golden scenes as Qt shows them (offscreen platform): the
// window's picture read back from Qt equals the golden pictures the headless presentation
// gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MMSkinSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

using mmdibscene::LoadGolden;

TEST(SkinSceneGoldenQt, TheQtWindowShowsTheGoldens) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  ASSERT_STREQ(mmpresent::Presentation().Name(), "qt");
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    mmskinscene::TMeters S;
    mmskinscene::BuildMeters(Form.get(), S, Bits);
    Form->Show();
    EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(Form.get()), LoadGolden(mmskinscene::GoldenName("meters", Bits))),
              "");
  }
  TObjectPtr<TForm> Form(new TForm(nullptr));
  mmskinscene::TSkinned S;
  mmskinscene::BuildSkinned(Form.get(), S);
  Form->Show();
  EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(Form.get()), LoadGolden(mmskinscene::GoldenName("skinned"))), "");
}

}  // namespace
