// The deck list of the list views as Qt shows it (offscreen platform): the window's
// picture read back from Qt equals the golden picture of the headless presentation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ListViewScene.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(ListPaintQt, TheQtWindowShowsTheGolden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr);
  listscene::TScene Scene;
  Scene.Build(120);
  vcltest::Pump();
  EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(Scene.Form),
                                   mmdibscene::LoadPicture(std::string(Data) + "/listview_deck1.bmp")),
            "");
}

}  // namespace
