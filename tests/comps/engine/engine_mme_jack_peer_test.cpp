// A deck on the wave-interface bridge ("MME") over a JACK server of the dummy driver: what the
// output client's ports play, recorded by a JACK client of the test, is what the file device
// gets, the title passed once through the resampler's filter.
#include <chrono>
#include <thread>

#include "comps/drivers/JackRecorder.h"
#include "comps/drivers/OstreviTestSupport.h"
#include "drivers/MMEDriver.h"
#include "engine/MMEngine.h"
#include "platform/sound/JackServer.h"

using namespace ostrevitest;

namespace {

void Wait(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// Whether 4096 frames of what was heard are in Ref bit for bit. A loaded machine may miss a
// JACK cycle now and then, so three windows get a chance.
bool BitForBit(const std::vector<int16_t>& Ref, const std::vector<int16_t>& Heard) {
  const size_t Frames = 4096 * 2;
  for (size_t From : {size_t(4096 * 2), size_t(16384 * 2), size_t(32768 * 2)}) {
    if (Heard.size() < From + Frames) break;
    auto At = std::search(Ref.begin(), Ref.end(), Heard.begin() + std::ptrdiff_t(From),
                          Heard.begin() + std::ptrdiff_t(From) + 512);
    if (At != Ref.end() && size_t(Ref.end() - At) >= Frames &&
        std::equal(Heard.begin() + std::ptrdiff_t(From), Heard.begin() + std::ptrdiff_t(From + Frames), At))
      return true;
  }
  return false;
}

class DeckOnMMEOverJack : public TOstreviTest {
 protected:
  void SetUp() override {
    TOstreviTest::SetUp();
    // JACK keeps its own time.
    FClock.reset();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    MMEDriverDone();
    TOstreviTest::TearDown();
  }
};

TEST_F(DeckOnMMEOverJack, TheRecordingIsTheFileDevicesOutput) {
  soundtest::TJackServer Jack(256, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  soundtest::SetSetting("Output", "portaudio");
  soundtest::SetSetting("OutputDevice", "system");
  const soundtest::TWave Title = Sox("in.wav", "-r 44100 -b 16 -c 2", "synth 3 sine 1000 vol 0.5");
  LayerRegisterDrivers();
  TVIRurerDriver Driver(nullptr);
  TVIRurerEngine Engine(nullptr);
  Driver.SetDriverShort("MME");
  ASSERT_EQ(Driver.DriverShort(), "MME");
  Engine.SetAudioDriver(&Driver);
  int32_t Device = -1;
  for (int32_t N = 0; N < Engine.GetDeviceCount(); ++N)
    if (Engine.GetDeviceName(N) == "system") Device = N;
  ASSERT_GE(Device, 0);
  Engine.SetDeviceID(Device);
  Engine.Open();
  Engine.Start();
  blockdrvtest::TJackRecorder Recorder({soundtest::Played(1), soundtest::Played(2)}, 44100 * 4);
  ASSERT_TRUE(Recorder.Start());
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(FFolder / "in.wav");
  Deck.Play();
  Wait(2500);
  Recorder.Stop();
  Deck.Release();
  Engine.Close();
  Jack.Stop();

  const auto L = Recorder.Samples(0, 32768.0f), R = Recorder.Samples(1, 32768.0f);
  size_t First = 0;
  while (First < L.size() && L[First] == 0 && R[First] == 0) ++First;
  std::vector<int16_t> Heard;
  for (size_t K = First; K < L.size(); ++K) {
    Heard.push_back(int16_t(L[K]));
    Heard.push_back(int16_t(R[K]));
  }
  const std::vector<int16_t> Filtered = MixReference({TVoice{Title.Samples}}, Title.Samples.size() / 2);
  EXPECT_TRUE(BitForBit(Filtered, Heard));
}

}  // namespace
