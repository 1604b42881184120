// The skinned dialog's five modes as Qt shows them (offscreen platform): the window's
// picture read back from Qt equals the golden pictures of the headless presentation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DialogScenes.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "win/Library.h"

namespace {

TEST(DialogGoldenQt, TheQtWindowShowsTheGoldens) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
  const char* Data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(Data, nullptr);
  for (int32_t Mode = 0; Mode < 5; ++Mode) {
    SCOPED_TRACE(dialogscene::Modes[Mode]);
    TObjectPtr<TBMPDialog> D(dialogscene::Build(Mode));
    EXPECT_EQ(mmdibscene::Difference(vcltest::Shown(D.get()),
                                     mmdibscene::LoadPicture(std::string(Data) + "/" + dialogscene::GoldenName(Mode))),
              "");
  }
}

}  // namespace
