// The editing panels' golden scenes as Qt shows them (offscreen platform): the window's
// picture read back from Qt equals the golden pictures the headless presentation gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ControlsSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(ControlsGoldenQt, TheQtWindowShowsTheGoldens) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  ddtest::TFolder Dir;
  ddtest::TFixedPlacement Place(Dir.Path());
  for (auto [Name, Bits] : {std::pair{"Markers", 24}, {"Wave", 8}, {"Wave", 24}, {"Envelope", 8}, {"Envelope", 24}}) {
    SCOPED_TRACE(std::string(Name) + " at " + std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    mmcontrolsscene::TScene S;
    mmcontrolsscene::Build(Name, Form.get(), S, Bits, Dir.Path());
    Form->Show();
    const std::string Path = std::string(std::getenv("MM_TEST_DATA")) + "/" + mmcontrolsscene::GoldenName(Name, Bits);
    EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(Form.get()), mmdibscene::LoadPicture(Path)), "");
  }
}

}  // namespace
