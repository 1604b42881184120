// A deck on the wave-interface bridge ("MME") over a JACK server of the dummy driver: what the
// output client's ports play, recorded by a JACK client of the test, is what the file device
// gets, the title passed once through the resampler's filter.
#include <chrono>
#include <thread>

#include "EngineTestSupport.h"
#include "bridges/ostrevi/OstreviTestSupport.h"
#include "comps/drivers/JackRecorder.h"
#include "drivers/MMEDriver.h"
#include "platform/sound/JackServer.h"

using namespace ostrevitest;
using enginetest::Wait;

namespace {

class DeckOnMMEOverJack : public TOstreviDeckTest {
 protected:
  void SetUp() override {
    TOstreviDeckTest::SetUp();
    // JACK keeps its own time.
    FClock.reset();
  }
};

TEST_F(DeckOnMMEOverJack, TheRecordingIsTheFileDevicesOutput) {
  soundtest::TJackServer Jack(256, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  soundtest::SetSetting("Output", "portaudio");
  soundtest::SetSetting("OutputDevice", "system");
  const soundtest::TWave Title = Sox("in.wav", "-r 44100 -b 16 -c 2", "synth 3 sine 1000 vol 0.5");
  LayerRegisterDrivers();
  blockdrvtest::TJackRecorder Recorder({soundtest::Played(1), soundtest::Played(2)}, 44100 * 4);
  uint64_t Xruns = 0;
  {
    enginetest::TDeckOn On("MME", 0);
    ASSERT_EQ(On.Driver.DriverShort(), "MME");
    const int32_t Device = enginetest::TDeckOn::DeviceNamed(On.Engine, "system");
    ASSERT_GE(Device, 0);
    On.Engine.SetDeviceID(Device);
    On.Engine.Open();
    On.Engine.Start();
    ASSERT_TRUE(Recorder.Start());
    On.Deck.SetFileName(FFolder / "in.wav");
    On.Deck.Play();
    Wait(2500);
    Recorder.Stop();
    Xruns = Recorder.Xruns();
  }
  Jack.Stop();
  const std::vector<int16_t> Filtered = MixReference({TVoice{Title.Samples}}, Title.Samples.size() / 2);
  // Only a run with an over- or underrun may have lost or gained a cycle.
  EXPECT_TRUE(blockdrvtest::BitForBit(Filtered, Recorder.Heard(), Xruns > 0)) << Xruns << " xruns";
}

}  // namespace
