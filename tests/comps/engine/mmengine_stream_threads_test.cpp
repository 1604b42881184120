// The stream channel on the file and null devices, on virtual time: what its owner
// writes comes out gap-free and exact, a restart refills the whole buffer, volume, pan,
// pitch and levels.
#include <algorithm>
#include <filesystem>
#include <random>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Sync.h"

using namespace soundtest;

namespace {

// Plays a stream channel on virtual time from a callback that hands out prepared samples, then
// checks what reached the device. One test records through the file device and compares the wave
// with the source; the other runs on the null device and reads position, volume and frequency back
// from the layer. Both create the virtual clock before they register drivers and build the engine,
// and the fixture frees the drivers again.
class StreamChannel : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  std::string LargestOutput() { return enginetest::LargestOutput(FFolder / "out"); }
};

// The owner: hands out a signal, then silence, and counts its calls.
struct TSource {
  std::vector<int16_t> Samples;
  size_t At = 0;
  int Calls = 0;
  std::vector<int32_t> Lengths;
  // Length is in bytes, so Length / 2 values are written. At carries over between calls: a
  // restarted channel goes on in the signal instead of rewinding it, and once the samples run out
  // At stays at their count while zeros fill the rest.
  void Load(TObject*, char* Data, int32_t Length) {
    ++Calls;
    Lengths.push_back(Length);
    auto* S = reinterpret_cast<int16_t*>(Data);
    for (int32_t I = 0; I < Length / 2; ++I) S[I] = At < Samples.size() ? Samples[At++] : 0;
  }
};

LONG BufferVolume(TSoundBufferHandle* B) {
  // DirectSound volumes run from -10000 to 0, so a call that leaves V alone cannot pass for a real
  // reading.
  LONG V = 1;
  B->Engine->Table.BGetVolume(B, &V);
  return V;
}

TEST_F(StreamChannel, OwnersDataComesOutExact) {
  UseFileDevice();
  TSource Source;
  std::mt19937 Random(7);
  // 44100 frames * 2 channels * 2 seconds = 176400 values. The fixed seed gives every run the same
  // noise.
  Source.Samples.resize(44100 * 2 * 2);
  for (auto& S : Source.Samples) S = int16_t(int32_t(Random() % 40001) - 20000);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerChannel Channel(nullptr);
    Channel.SetEngine(&Engine);
    // 17640 bytes are 4410 stereo frames, or 100 ms, so the two seconds need many refills.
    Channel.SetBufferSize(17640);
    Channel.OnLoadData = TMMLoadData(&Source, &TSource::Load);
    Channel.Play();
    EXPECT_TRUE(Channel.Notified());
    EXPECT_EQ(Engine.ChannelCount(), 1);
    // Half a second more than the signal lasts, so the owner is asked for all of it.
    Clock.Advance(2500);
    EXPECT_EQ(Source.At, Source.Samples.size());
    Channel.Stop();
    Channel.Close();
    EXPECT_EQ(Engine.ChannelCount(), 0);
    Engine.Close();
  }
  const TWave Played = ReadWave(LargestOutput());
  ASSERT_EQ(Played.Rate, 44100);
  const auto& P = Played.Samples;
  const auto& S = Source.Samples;
  // The recording may begin with silence, so the first 1024 frames locate the start. The length
  // check must precede std::equal, which reads S.size() values from At without a bound of its own.
  auto At = std::search(P.begin(), P.end(), S.begin(), S.begin() + 2048);
  ASSERT_NE(At, P.end());
  ASSERT_GE(size_t(P.end() - At), S.size());
  EXPECT_TRUE(std::equal(S.begin(), S.end(), At));
}

TEST_F(StreamChannel, RestartVolumePitchAndLevels) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  TVIRurerChannel Channel(nullptr);
  Channel.SetEngine(&Engine);
  Channel.SetBufferSize(8820);
  TSource Source;
  // Four seconds of one constant value make the levels independent of the play position.
  Source.Samples.assign(44100 * 2 * 4, 1000);
  Channel.OnLoadData = TMMLoadData(&Source, &TSource::Load);
  // The engine has no monitor engine, and the request is expected to leave the flag off.
  Channel.SetMonitor(true);
  EXPECT_FALSE(Channel.Monitor());
  Channel.Play();
  ASSERT_EQ(Source.Lengths.size(), 1u);
  EXPECT_EQ(Source.Lengths[0], 8820);
  Clock.Advance(200);
  // A restart starts from the top with the whole buffer refilled.
  Source.Lengths.clear();
  Channel.Play();
  ASSERT_FALSE(Source.Lengths.empty());
  EXPECT_EQ(Source.Lengths[0], 8820);
  // Play starts at 1 so that the expected 0 must come from the call.
  DWORD Play = 1, Write = 0;
  LayerBGetPosition(Channel.Buffer(), &Play, &Write);
  EXPECT_EQ(Play, 0u);

  int32_t V[6];
  Channel.EngineLevels(V);
  EXPECT_EQ(V[0], 1000);
  EXPECT_EQ(V[1], 1000);
  // Volumes are in hundredths of a decibel: 1000 * 10^(-6/20) is about 501.
  Channel.SetVolume(-600);
  Channel.SetPanning(10000);
  Channel.EngineLevels(V);
  EXPECT_EQ(V[0], 0);         // all to the right
  EXPECT_NEAR(V[1], 501, 1);  // 1000 at -6 dB
  EXPECT_EQ(V[5], V[1]);
  // The engine's software volume adds its own to the output values only.
  Engine.SetSoftwareVolume(true);
  // Channel and engine volumes add up to -1200, and 1000 * 10^(-12/20) is about 251.
  Engine.SetVolume(-600);
  Channel.EngineLevels(V);
  EXPECT_NEAR(V[1], 501, 1);
  EXPECT_NEAR(V[3], 251, 1);
  EXPECT_EQ(BufferVolume(Channel.Buffer()), -1200);
  Engine.SetMuted(true);
  EXPECT_EQ(BufferVolume(Channel.Buffer()), -10000);
  Engine.SetMuted(false);
  Channel.SetMuted(true);
  EXPECT_EQ(BufferVolume(Channel.Buffer()), -10000);
  Channel.EngineLevels(V);
  EXPECT_EQ(V[1], 0);
  Channel.SetMuted(false);

  // Frequency is 44100 * (1 + pitch / 100), with limits: 50 Hz is raised to 100, and pitch 500 is
  // cut to 400, which gives 220500 Hz and then reads as 100000. Pitch -100 stays as set although
  // its 0 Hz becomes 100.
  struct {
    bool ByPitch;
    double Set, WantPitch, WantHz;
  } Cases[] = {{false, 50, -100.0 + 100 * 100.0 / 44100, 100},
               {true, 500, 400, 220500},
               {true, -100, -100, 100},
               {false, 22050, -50, 22050}};
  for (const auto& C : Cases) {
    if (C.ByPitch)
      Channel.SetPitch(C.Set);
    else
      Channel.SetFrequency(C.Set);
    EXPECT_NEAR(Channel.Pitch(), C.WantPitch, 1e-9) << C.Set;
    EXPECT_NEAR(Channel.Frequency(), std::min(C.WantHz, 100000.0), 1e-9) << C.Set;
    DWORD Hz = 0;
    LayerBGetFrequency(Channel.Buffer(), &Hz);
    EXPECT_EQ(Hz, DWORD(Channel.Frequency())) << C.Set;
  }
  // The engine's pitch moves every channel.
  Channel.SetPitch(0);
  // Ten percent up: 44100 * 1.1 = 48510.
  Engine.SetPitch(10);
  EXPECT_NEAR(Channel.Frequency(), 48510, 1e-6);
  Channel.Stop();
  Channel.EngineLevels(V);
  EXPECT_EQ(V[0], 0);
  Channel.Close();
}

}  // namespace
