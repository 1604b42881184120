// The golden scene as Qt shows it (offscreen platform): the window's picture read back
// from Qt equals the golden pictures the headless presentation gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../platform/vcl/VclTestSupport.h"
#include "MMDibSceneSupport.h"

namespace {

// What the Qt window shows once the pictures posted to it have arrived.
mmwindows::TImage Shown(TForm* Form) {
  mmwindows::TImage Expected = vcltest::Picture(Form);
  mmpresent::TFrame Frame;
  for (int I = 0; I < 200; ++I) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(5);
    if (mmpresent::Presentation().Snapshot(Form->Handle(), Frame) && Frame.Pixels == Expected.Pixels) break;
  }
  mmwindows::TImage Image;
  Image.Width = Frame.Width;
  Image.Height = Frame.Height;
  Image.Pixels = Frame.Pixels;
  return Image;
}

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
    EXPECT_EQ(mmdibscene::Difference(Shown(Form.get()), Golden), "");
  }
}

}  // namespace
