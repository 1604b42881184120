// A bounded, seeded fuzz of the remote-control protocol on an in-memory link, on virtual
// time: a unit of either family sends mutated hand-shakes, lines and frames, scrambled
// or as raw noise. Every byte is taken inside its buffers (the sanitizers watch), the
// commands raised carry indices of their kind's range, and once the noise stops a
// well-formed button still reaches the program.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "base/Clock.h"
#include "remote/HWSDK.h"

namespace hwsdkfuzz {

struct TCommand {
  int32_t Cmd, Idx, Param;
};

class RemoteFuzz : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Clock = std::make_unique<TVirtualClock>();
    remotetest::MapPort(1, "pair:fuzz:1");
    remotetest::MapPort(2, "pair:fuzz:2");
    Unit = std::make_unique<remotetest::TUnitSim>();
    ASSERT_TRUE(Unit->Ok());
    RC = std::make_unique<TMMRemoteControl>(nullptr);
    RC->On_RC_Command = TMMRCCommandEvent(this, &RemoteFuzz::Command);
    RC->On_RC_Found = TNotifyEvent(this, &RemoteFuzz::Event);
    RC->On_RC_Lost = TNotifyEvent(this, &RemoteFuzz::Event);
    RC->On_RC_Update = TMMRCUpdateEvent(this, &RemoteFuzz::Update);
    RC->SetActive(true);
    ASSERT_TRUE(RC->Serial()->Active());
  }
  void TearDown() override {
    RC.reset();
    Unit.reset();
    Clock.reset();
    TAppTest::TearDown();
  }
  void Pump(int Ms) { DelayMs(Ms, true); }

 public:
  void Command(TObject*, int32_t Cmd, int32_t Idx, int32_t Param) { Commands.push_back({Cmd, Idx, Param}); }
  void Event(TObject*) {}
  void Update(TObject*, bool) {}

 protected:
  std::unique_ptr<TVirtualClock> Clock;
  std::unique_ptr<remotetest::TUnitSim> Unit;
  std::unique_ptr<TMMRemoteControl> RC;
  std::vector<TCommand> Commands;
};

// What a unit says, whole or in part: hand-shakes of both families, text lines and
// binary frames of every code.
std::string Piece(std::mt19937& Rng) {
  static const char* Texts[] = {"V=3.00\rID=12345678\r",
                                "V=4.00\rID=1\r",
                                "V=\r",
                                "ID=\r",
                                "T01=1\r",
                                "T99=0\r",
                                "P1=1023\r",
                                "F2=-5\r",
                                "S=7\r",
                                "=\r",
                                "Z166=\r",
                                "?=1\r"};
  std::string s;
  switch (Rng() % 4) {
    case 0: s = Texts[Rng() % std::size(Texts)]; break;
    case 1: {
      s += char(0x80 + Rng() % 16);  // a frame code, then a few data bytes
      for (unsigned i = Rng() % 5; i > 0; --i) s += char(Rng() % 256);
      s += '\xFF';
      break;
    }
    case 2: s = std::string(1 + Rng() % 3, '\r'); break;
    default:
      for (unsigned i = 1 + Rng() % 40; i > 0; --i) s += char(Rng() % 256);
  }
  if (!s.empty() && Rng() % 4 == 0) s[Rng() % s.size()] = char(Rng());
  return s;
}

}  // namespace hwsdkfuzz

using hwsdkfuzz::RemoteFuzz;

TEST_F(RemoteFuzz, NoiseHandShakesAndFramesOfBothFamilies) {
  std::mt19937 Rng(14103);
  for (int Round = 0; Round < 60; ++Round) {
    for (int I = 0; I < 40; ++I) {
      const std::string Piece = hwsdkfuzz::Piece(Rng);
      if (Rng() % 5 == 0)
        Unit->Peer.Write(Piece);  // unscrambled: noise to the receiver
      else
        Unit->Send(Piece);
    }
    Pump(int(Rng() % 300));
    Unit->Take();
    for (const auto& C : Commands) {
      ASSERT_GE(C.Idx, 0) << "round " << Round << " command " << C.Cmd;
      ASSERT_LT(C.Idx, 256) << "round " << Round << " command " << C.Cmd;
    }
    Commands.clear();
  }
  // The noise over: a text unit connects again and its button is heard (the blank lines
  // bring the self-synchronising descrambler back in step).
  RC->SetActive(false);
  RC->SetActive(true);
  Unit->Send("\r\r\r\r\rV=3.00\rID=12345678\r");
  Pump(300);
  ASSERT_TRUE(RC->Connected());
  Commands.clear();
  Unit->Send("\r\r\r\r\rT07=1\r");
  Pump(50);
  ASSERT_FALSE(Commands.empty());
  EXPECT_EQ(Commands.back().Cmd, rcButton);
  EXPECT_EQ(Commands.back().Idx, 7);
}
