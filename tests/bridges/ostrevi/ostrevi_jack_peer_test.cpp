// The wave-interface bridge on a JACK device whose server goes away while a buffer plays: the
// device stops taking blocks, the exports still answer, and freeing does not hang.
#include <chrono>
#include <thread>

#include "OstreviTestSupport.h"
#include "platform/sound/JackServer.h"

using namespace ostrevitest;

namespace {

class OstreviOverJack : public TOstreviTest {
 protected:
  void SetUp() override {
    TOstreviTest::SetUp();
    // JACK keeps its own time.
    FClock.reset();
  }
};

TEST_F(OstreviOverJack, AServerGoneStopsTheBlocksButNotTheExports) {
  auto Jack = std::make_unique<soundtest::TJackServer>(256, 44100, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start";
  soundtest::SetSetting("Output", "portaudio");
  soundtest::SetSetting("OutputDevice", "system");
  Load();
  int32_t Device = -1;
  char Name[32];
  for (int32_t N = 0; N < DeviceCount(); ++N)
    if (DeviceName(N, Name) == 0 && std::string(Name) == "system") Device = N;
  ASSERT_GE(Device, 0);
  TSoundEngineCopy* E = Engine(4, 1024, Device);
  ASSERT_NE(E, nullptr);
  TSoundBufferHandle* B = Holding(E, Pcm(16, 2, 44100), std::string(44100 * 4, '\x10'));
  ASSERT_EQ(E->Table.BPlay(B, 0, 0, DSBPLAY_LOOPING), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const DWORD Before = Cursors(E, B).first;
  EXPECT_NE(Before, 0u) << "the device took no blocks";
  Jack.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Status(E, B), 5u);
  EXPECT_EQ(E->Table.BSetVolume(B, -300), 0);
  EXPECT_EQ(E->Table.BSetFrequency(B, 22050), 0);
  Cursors(E, B);
  EXPECT_EQ(E->Table.BStop(B), 0);
  EXPECT_EQ(Status(E, B), 0u);
  EXPECT_EQ(E->Table.FreeBuffer(&B), 0);
  EXPECT_EQ(E->Table.Free(E), 0);
}

}  // namespace
