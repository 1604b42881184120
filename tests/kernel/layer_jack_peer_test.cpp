// The real-time driver over a JACK server of the dummy driver: a simulated card plays on the
// server's system ports, and what a deck plays on "KERNEL", recorded by a JACK client of the
// test, is what the file device gets, the title bit for bit.
#include <chrono>
#include <thread>

#include "KernelTestSupport.h"
#include "comps/drivers/JackRecorder.h"
#include "comps/drivers/MixReference.h"
#include "comps/engine/EngineTestSupport.h"
#include "drivers/KrnlDriver.h"
#include "platform/sound/JackServer.h"

using namespace kerneltest;
using namespace mixtest;

namespace {

void Wait(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

class KernelOverJack : public TKernelTest {
 protected:
  void SetUp() override {
    TKernelTest::SetUp();
    // JACK keeps its own time.
    FClock.reset();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    KrnlDriverDone();
    TKernelTest::TearDown();
  }
};

TEST_F(KernelOverJack, ADecksRecordingIsTheTitle) {
  soundtest::TJackServer Jack(256, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  soundtest::SetSetting("Output", "portaudio");
  soundtest::SetSetting("OutputDevice", "system");
  TCard Card;
  Card.Output = "system";
  ConfigureCard(0, Card);
  ASSERT_TRUE(Shell("sox -D -n -r 44100 -b 16 -c 2 " + FFolder / "title.wav" + " synth 4 whitenoise vol 0.5"));
  const soundtest::TWave Title = soundtest::ReadWave(FFolder / "title.wav");
  LayerRegisterDrivers();
  ASSERT_TRUE(KrnlDriverLoaded());
  blockdrvtest::TJackRecorder Recorder({soundtest::Played(1), soundtest::Played(2)}, 44100 * 4);
  uint64_t Xruns = 0;
  {
    enginetest::TDeckOn On("KERNEL", 0);
    ASSERT_EQ(On.Driver.DriverShort(), "KERNEL");
    On.Engine.InitDevice();
    On.Engine.Open();
    On.Engine.Start();
    ASSERT_TRUE(Recorder.Start());
    On.Deck.SetFileName(FFolder / "title.wav");
    On.Deck.Play();
    Wait(2500);
    Recorder.Stop();
    Xruns = Recorder.Xruns();
  }
  LayerFreeDrivers();
  KrnlDriverDone();
  CloseDevice();
  NtkShutdown();
  Jack.Stop();
  // Only a run with an over- or underrun may have lost or gained a cycle.
  EXPECT_TRUE(blockdrvtest::BitForBit(Title.Samples, Recorder.Heard(), Xruns > 0)) << Xruns << " xruns";
}

}  // namespace
