// The real-time driver over a JACK server of the dummy driver: a simulated card plays on the
// server's system ports, and what a deck plays on "KERNEL", recorded by a JACK client of the
// test, is what the file device gets, the title bit for bit.
#include <chrono>
#include <thread>

#include "KernelTestSupport.h"
#include "comps/drivers/JackRecorder.h"
#include "comps/drivers/MixReference.h"
#include "drivers/KrnlDriver.h"
#include "engine/MMEngine.h"
#include "platform/sound/JackServer.h"

using namespace kerneltest;
using namespace mixtest;

namespace {

void Wait(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// Whether 4096 frames of what was heard are the title's bit for bit. A loaded machine may miss a
// JACK cycle now and then, so three windows get a chance.
bool BitForBit(const std::vector<int16_t>& Title, const std::vector<int16_t>& Heard) {
  const size_t Frames = 4096 * 2;
  for (size_t From : {size_t(4096 * 2), size_t(16384 * 2), size_t(32768 * 2)}) {
    if (Heard.size() < From + Frames) break;
    auto At = std::search(Title.begin(), Title.end(), Heard.begin() + std::ptrdiff_t(From),
                          Heard.begin() + std::ptrdiff_t(From) + 512);
    if (At != Title.end() && size_t(Title.end() - At) >= Frames &&
        std::equal(Heard.begin() + std::ptrdiff_t(From), Heard.begin() + std::ptrdiff_t(From + Frames), At))
      return true;
  }
  return false;
}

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
  TVIRurerDriver Driver(nullptr);
  TVIRurerEngine Engine(nullptr);
  Driver.SetDriverShort("KERNEL");
  ASSERT_EQ(Driver.DriverShort(), "KERNEL");
  Engine.SetAudioDriver(&Driver);
  Engine.SetDeviceID(0);
  Engine.InitDevice();
  Engine.Open();
  Engine.Start();
  blockdrvtest::TJackRecorder Recorder({soundtest::Played(1), soundtest::Played(2)}, 44100 * 4);
  ASSERT_TRUE(Recorder.Start());
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(FFolder / "title.wav");
  Deck.Play();
  Wait(2500);
  Recorder.Stop();
  Deck.Release();
  Engine.Close();
  LayerFreeDrivers();
  KrnlDriverDone();
  CloseDevice();
  NtkShutdown();
  Jack.Stop();

  const auto L = Recorder.Samples(0, 32768.0f), R = Recorder.Samples(1, 32768.0f);
  size_t First = 0;
  while (First < L.size() && L[First] == 0 && R[First] == 0) ++First;
  std::vector<int16_t> Heard;
  for (size_t K = First; K < L.size(); ++K) {
    Heard.push_back(int16_t(L[K]));
    Heard.push_back(int16_t(R[K]));
  }
  EXPECT_TRUE(BitForBit(Title.Samples, Heard));
}

}  // namespace
