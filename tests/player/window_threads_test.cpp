// The player's status timer ticking on its own thread while the main thread loads, seeks,
// cues, changes the visual mode and the pitch, and closes the window, on virtual time.
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/vcl/VclTestSupport.h"
#include "player/LoadSave.h"
#include "player/SevranoPlayer.h"
#include "win/SysInfo.h"

namespace {

class PlayerStatusThread : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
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

TEST_F(PlayerStatusThread, TicksWhileTheMainThreadWorks) {
  const std::string A = Sine("a.wav", 440, 20), B = Sine("b.wav", 880, 20);
  SetParams({"sevrano", A, B});
  auto Clock = std::make_unique<TVirtualClock>();
  auto* Form = new SevranoPlayer::TMainForm(nullptr);
  // The first tick opens the device and starts the status timer; the second loads.
  Form->SlowTimerTimer(nullptr);
  Form->SlowTimerTimer(nullptr);
  Form->PlayPause(0);
  auto Run = [&](int Ms) {
    for (int T = 0; T < Ms; T += 50) {
      Clock->Advance(50);
      vcltest::Pump();
    }
  };
  // The time digits, which the status thread sets while the main thread works.
  // A number's ones digit leads its chain of digits.
  auto Number = [](TMMBitmapLEDDigit* Digit) {
    int32_t Value = 0, Weight = 1;
    for (; Digit; Digit = dynamic_cast<TMMBitmapLEDDigit*>(Digit->Connect()), Weight *= 10)
      Value += Digit->Value() * Weight;
    return Value;
  };
  auto Shown = [&] {
    SevranoPlayer::TPlayerDeck& D = Form->Deck();
    return Number(D.MinDigit) * 60000 + Number(D.SecDigit) * 1000 + Number(D.MSecDigit) * 10;
  };
  auto Wanted = [&] {
    SevranoPlayer::TPlayerDeck& D = Form->Deck();
    const int32_t Pos = D.Channel->GetPositionTime();
    return D.RemainingMode ? std::max(0, D.Channel->GetRangeLength() - Pos) : Pos;
  };
  int32_t Moved = 0;
  for (int Round = 0; Round < 12; ++Round) {
    const int32_t Before = Shown();
    Run(1000);
    // A tick comes every 50 ms: the digits are at most one tick behind the channel.
    EXPECT_NEAR(Shown(), Wanted(), 100) << "round " << Round;
    if (Shown() != Before) ++Moved;
    switch (Round % 6) {
      case 0:
        Form->LoadPlayer(0, Round % 2);
        Form->PlayPause(0);
        break;
      case 1: Form->Deck().Channel->Seek(5000); break;
      case 2: Form->CueDeck(0, nullptr, true); break;
      case 3: Form->imageVisualClick(nullptr); break;
      case 4:
        Form->btnPitchClick(nullptr);
        Form->Deck().PitchSlider->SetPosition(-20 + Round);
        break;
      case 5: Form->SetRemainingMode(0, Round % 2 == 0); break;
    }
    Form->SlowTimerTimer(nullptr);
  }
  Run(5000);
  EXPECT_GE(Moved, 8) << "the digits ran while the title played";
  Form->Free();
  vcltest::Pump();
  Clock.reset();
}

}  // namespace
