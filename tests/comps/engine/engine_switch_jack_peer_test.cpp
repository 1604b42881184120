// Switching the driver under a playing deck: a deck on DirectSound is stopped, the
// selector goes to ASIO on a JACK server, and the deck plays on from where it stood,
// recorded by a JACK client of the test bit for bit; the same with EASI; then back to
// DirectSound on the file device.
#include <chrono>
#include <cmath>
#include <thread>

#include "EngineTestSupport.h"
#include "comps/drivers/BlockDrvTestSupport.h"
#include "comps/drivers/JackRecorder.h"
#include "engine/MMEngine.h"
#include "platform/sound/JackServer.h"

using namespace blockdrvtest;
using enginetest::Wait;

namespace {

// 16-bit stereo 44100 Hz noise.
std::vector<int16_t> MakeSwitchTitle(const std::string& Path, double Seconds) {
  std::vector<int16_t> S(size_t(Seconds * 44100) * 2);
  uint32_t Seed = 4711;
  for (auto& V : S) {
    Seed = Seed * 1103515245 + 12345;
    V = int16_t(int32_t(Seed >> 16) % 30000 - 15000);
  }
  soundtest::TWavBytes W;
  W.Rate = 44100;
  W.Data.assign(reinterpret_cast<const char*>(S.data()), S.size() * 2);
  WriteWholeFile(Path, W.Bytes());
  return S;
}

// Where in the title Heard (interleaved, from its first sound on) starts: found from a
// window just past the start ramps (the deck's 400 frames, the card's 256); -1 when it is
// not in the title.
int64_t HeardFrom(const std::vector<int16_t>& Title, const std::vector<int16_t>& Heard) {
  const size_t Skip = 512 * 2;
  if (Heard.size() < Skip + 1024) return -1;
  auto At = std::search(Title.begin(), Title.end(), Heard.begin() + Skip, Heard.begin() + Skip + 1024);
  return At == Title.end() ? -1 : (At - Title.begin() - ptrdiff_t(Skip)) / 2;
}

// Whether what was heard is the title's bit for bit, in three windows of 4096 frames, each
// where the start puts it; forgiving only where a cycle may have been lost or gained (the
// server reported an over- or underrun, or a device that is no JACK client ran behind).
bool TitleHeard(const std::vector<int16_t>& Title, const std::vector<int16_t>& Heard, bool Forgiving) {
  const int64_t Origin = HeardFrom(Title, Heard);
  if (Origin < 0 && !Forgiving) return false;
  return BitForBit(Title, Heard, Forgiving, {size_t(1536 * 2), size_t(8192 * 2), size_t(16384 * 2)},
                   Origin < 0 ? -1 : Origin * 2);
}

class EngineSwitch : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    ASIODriverDone();
    ASIOUnitDone();
    EASIDriverDone();
    EASIUnitDone();
    TSoundTest::TearDown();
  }
  TWatchdog FWatchdog{60};
};

TEST_F(EngineSwitch, ADeckPlaysOnFromWhereItStoodOnEachDriver) {
  soundtest::TJackServer Jack(1024, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  LayerRegisterDrivers();
  const auto Title = MakeSwitchTitle(FFolder / "title.wav", 20);
  TVIRurerDriver Driver(nullptr);
  TVIRurerEngine Engine(nullptr);
  Driver.SetDriverShort("DS");
  Engine.SetAudioDriver(&Driver);
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(FFolder / "title.wav");
  Deck.Play();
  Wait(600);

  struct Case {
    const char* Driver;
    std::vector<std::string> Ports;
    float Scale;
  } Cases[] = {{"ASIO", {"ASIO:playback_1", "ASIO:playback_2"}, 32768.0f},
               {"EASI", {"EASI:playback_1", "EASI:playback_2"}, 32767.0f}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Driver);
    const int32_t Stood = Deck.GetPositionTime();
    Deck.Stop();
    Engine.Close();
    Driver.SetDriverShort(C.Driver);
    int32_t Device = -1;
    for (int32_t N = 0; N < Engine.GetDeviceCount(); ++N)
      if (Engine.GetDeviceName(N) == "playback_1+2") Device = N;
    ASSERT_GE(Device, 0);
    Engine.SetDeviceID(Device);
    Engine.Open();
    Engine.Start();
    TJackRecorder Recorder(C.Ports, 44100 * 3);
    ASSERT_TRUE(Recorder.Start());
    Wait(300);
    Deck.Seek(Stood);
    Deck.Play();
    Wait(900);
    Recorder.Stop();
    // Interleaved, from the first sound on.
    const std::vector<int16_t> Heard = Recorder.Heard(C.Scale);
    const int64_t From = HeardFrom(Title, Heard);
    ASSERT_GE(From, 0) << "the title was not heard";
    // Within the millisecond that the position gives; after an over- or underrun, up to three
    // whole server periods (1024 frames) may have been lost or gained before the first sound.
    const uint64_t Xruns = Recorder.Xruns();
    double Off = double(From) - Stood * 44.1;
    if (Xruns > 0 && std::abs(Off) <= 3 * 1024 + 45.0) Off -= 1024 * std::round(Off / 1024);
    EXPECT_NEAR(Off, 0.0, 45.0) << "stood at " << Stood << " ms, heard from frame " << From << ", " << Xruns
                                << " xruns";
    EXPECT_TRUE(TitleHeard(Title, Heard, Xruns > 0)) << Xruns << " xruns";
  }

  // Back to DirectSound, on the file device.
  const int32_t Stood = Deck.GetPositionTime();
  Deck.Stop();
  Engine.Close();
  std::filesystem::remove_all(FFolder / "out");
  Driver.SetDriverShort("DS");
  EXPECT_EQ(Engine.DeviceID(), 0);
  Deck.Seek(Stood);
  Deck.Play();
  EXPECT_NEAR(Deck.GetPositionTime(), Stood, 5);
  Wait(700);
  EXPECT_GE(Deck.GetPositionTime(), Stood + 300);
  Deck.Release();
  Engine.Close();
  LayerFreeDrivers();
  const auto Out = soundtest::ReadWave(FFolder / "out/output-1.wav").Samples;
  auto Loud = std::find_if(Out.begin(), Out.end(), [](int16_t S) { return S != 0; });
  std::vector<int16_t> Heard(Loud - (Loud - Out.begin()) % 2, Out.end());
  // The file device runs in real time here: on a loaded machine the deck may starve for a
  // moment, so only the title's sound is checked, not where it starts.
  EXPECT_TRUE(TitleHeard(Title, Heard, true));
}

}  // namespace
