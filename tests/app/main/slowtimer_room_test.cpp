// The slow timer without a window: a host double records what each tick runs.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "main/SlowTimer.h"
#include "platform/vcl/VclTestSupport.h"
#include "vcl/ExtCtrls.h"

namespace {

class SlowHost : public TSlowTimerHost {
 public:
  int32_t StartUps = 0, Rounds = 0;
  std::function<void()> OnStartUp, OnRound;
  void SlowStartUp() override {
    ++StartUps;
    if (OnStartUp) OnStartUp();
  }
  void SlowRound() override {
    ++Rounds;
    if (OnRound) OnRound();
  }
};

class SlowTimerRoom : public testing::Test {
 protected:
  void SetUp() override {
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    Owner = new TComponent(nullptr);
    Slow = std::make_unique<TSlowTimer>(Owner, Host);
  }
  void TearDown() override {
    Slow.reset();
    if (Owner) Owner->Free();
  }
  SlowHost Host;
  TComponent* Owner = nullptr;
  std::unique_ptr<TSlowTimer> Slow;
};

// The timer waits for the window's start; its first tick starts up, the next ones make
// rounds, and a tick brought in by a round (a handler pumping messages) is dropped.
TEST_F(SlowTimerRoom, TheFirstTickStartsUpTheOthersMakeRounds) {
  EXPECT_FALSE(Slow->Timer()->Enabled());
  EXPECT_EQ(Slow->Timer()->Interval(), 250u);
  Slow->Tick();
  EXPECT_EQ(Host.StartUps, 1);
  EXPECT_EQ(Host.Rounds, 0);
  EXPECT_TRUE(Slow->StartupDone);
  Host.OnRound = [this] { Slow->Tick(); };
  Slow->Tick();
  Slow->Tick();
  EXPECT_EQ(Host.StartUps, 1);
  EXPECT_EQ(Host.Rounds, 2) << "the tick inside a round runs nothing";
  EXPECT_EQ(Slow->TickCount, 3);
}

// A start-up that fails is not done: the next tick runs it again, and the guard lets it in.
TEST_F(SlowTimerRoom, AFailedStartUpRunsAgainAtTheNextTick) {
  Host.OnStartUp = [this] {
    if (Host.StartUps == 1) throw std::runtime_error("no device");
  };
  EXPECT_THROW(Slow->Tick(), std::runtime_error);
  EXPECT_FALSE(Slow->StartupDone);
  Slow->Tick();
  EXPECT_EQ(Host.StartUps, 2);
  EXPECT_TRUE(Slow->StartupDone);
}

}  // namespace
