// The engine's channels on the block drivers, on virtual time and the file device: a
// sample channel plays its title forwards unless asked otherwise.
#include <algorithm>
#include <cstdlib>

#include "EngineTestSupport.h"
#include "comps/drivers/BlockDrvTestSupport.h"
#include "engine/MMEngine.h"

using namespace blockdrvtest;

namespace {

class ChannelsOnBlockDrivers : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    TBlockDrvTest::TearDown();
  }
  std::vector<int16_t> Output() { return soundtest::ReadWave(enginetest::LargestOutput(FFolder / "out")).Samples; }
};

TEST_F(ChannelsOnBlockDrivers, ASamplePlaysForwardsByDefault) {
  // A rising sweep: played backwards it falls.
  const std::string Title = FFolder / "sweep.wav";
  ASSERT_EQ(
      std::system(("sox -R -n -r 44100 -c 2 -b 16 " + Title + " synth 1 sine 200-4000 gain -3 2>/dev/null").c_str()),
      0);
  const auto Source = soundtest::ReadWave(Title).Samples;
  for (const char* Short : {"ASIO"}) {
    std::filesystem::remove_all(FFolder / "out");
    Build();
    {
      TVIRurerDriver Driver(nullptr);
      Driver.SetDriverShort(Short);
      ASSERT_EQ(Driver.DriverShort(), Short);
      TVIRurerEngine Engine(nullptr);
      Engine.SetAudioDriver(&Driver);
      Engine.SetDeviceID(0);
      ASSERT_EQ(Engine.DeviceID(), 0) << Short;
      TVIRurerFXChannel Sample(nullptr);
      Sample.SetEngine(&Engine);
      Sample.SetFileName(Title);
      EXPECT_EQ(Sample.Direction(), dirForward);
      Sample.Play();
      FClock->Advance(1600);
      Sample.Close();
      Engine.Close();
    }
    LayerFreeDrivers();
    const auto Out = Output();
    // Between the mixer's start and stop ramps the sweep comes out whole and in order.
    const auto From = Source.begin() + 4096, To = Source.end() - 1024;
    auto At = std::search(Out.begin(), Out.end(), From, From + 2048);
    ASSERT_NE(At, Out.end()) << Short;
    ASSERT_GE(Out.end() - At, To - From) << Short;
    EXPECT_TRUE(std::equal(From, To, At)) << Short;
  }
}

}  // namespace
