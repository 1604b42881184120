// The player's visual modes as Qt shows them (offscreen platform): the window's picture
// read back from Qt gives the golden picture that the headless presentation gives.
#include <gtest/gtest.h>

#include <memory>

#include "PlayerTestSupport.h"
#include "PlayerVisualsSupport.h"
#include "base/Clock.h"
#include "devices/Layer.h"
#include "player/LoadSave.h"
#include "win/SysInfo.h"

namespace {

class PlayerVisualsQt : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
    soundtest::SetSetting("Output", "null");
    LayerRegisterDrivers();
    PlayerSettings = TPlayerSettings();
    SevranoPlayer::ShowPlayerMessage = [](const std::string&, int32_t) {};
  }
  void TearDown() override {
    SetParams({});
    PlayerSettings = TPlayerSettings();
    TPlayerFolder::TearDown();
  }
};

TEST_F(PlayerVisualsQt, TheQtWindowShowsTheGolden) {
  SetParams({"sevrano"});
  // Virtual time that does not move: the status timer leaves the displays as fed.
  auto Clock = std::make_unique<TVirtualClock>();
  auto* Form = new SevranoPlayer::TMainForm(nullptr);
  Form->SlowTimerTimer(nullptr);
  Form->SlowTimerTimer(nullptr);
  Form->Show();
  vcltest::Pump();
  const mmwindows::TImage All = playervisuals::ModesPicture(Form, [&] { return vcltest::Shown(Form); });
  EXPECT_EQ(vcltest::Difference(
                All, vcltest::LoadPicture(std::string(std::getenv("MM_TEST_DATA")) + "/" + playervisuals::GoldenName)),
            "");
  Form->Free();
  vcltest::Pump();
  Clock.reset();
}

}  // namespace
