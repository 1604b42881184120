// A WAV from sox played by the DirectSound output component through the driver layer,
// the DirectSound stand-in and the file device comes out sample-exact.
#include <cstdlib>
#include <filesystem>

#include "../platform/sound/SoundTestSupport.h"
#include "../platform/win/kernel_support.h"
#include "Layer.h"
#include "MMDSOut.h"
#include "MMUtils.h"
#include "MMWave.h"

using namespace soundtest;

namespace {

class DSOutPeer : public TSoundTest, public ::testing::WithParamInterface<TMMCBMode> {};

TEST_P(DSOutPeer, PlaysTheSourceSampleExact) {
  UseFileDevice();
  const std::string Src = FFolder / "src.wav";
  ASSERT_EQ(std::system(("sox -D -V1 -r 44100 -c 2 -n -b 16 " + Src + " synth 1.5 whitenoise vol 0.5").c_str()), 0);
  const TWave Source = ReadWave(Src);
  ASSERT_EQ(Source.Frames(), 66150);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    {
      TMMWaveFile File(nullptr);
      File.SetFileName(Src);
      TMMDSOut Out(nullptr);
      Out.SetInput(&File);
      Out.SetCallBackMode(GetParam());
      // As the editors play: more queued than the layer's sound buffer holds.
      Out.SetNumBuffers(20);
      Out.SetBufferSize(4096);
      struct TStop {
        bool Done = false;
        void Stopped(TObject*) { Done = true; }
      } Stop;
      Out.OnStop = TNotifyEvent(&Stop, &TStop::Stopped);
      Out.Start();
      for (int I = 0; I < 1000 && !Stop.Done; ++I) DelayMs(10, true);
      ASSERT_TRUE(Stop.Done);
      Out.Close();
    }
    LayerFreeDrivers();
  }
  // The device starts a file for every opening and format: the played one is the largest.
  std::string Largest;
  uintmax_t Size = 0;
  for (const auto& E : std::filesystem::directory_iterator(FFolder / "out"))
    if (E.file_size() > Size) {
      Size = E.file_size();
      Largest = E.path().string();
    }
  const TWave Played = ReadWave(Largest);
  ASSERT_EQ(Played.Channels, 2);
  ASSERT_EQ(Played.Rate, 44100);
  // The source's first 4096 bytes, then the whole length, in one run.
  const auto& P = Played.Samples;
  const auto& S = Source.Samples;
  auto At = std::search(P.begin(), P.end(), S.begin(), S.begin() + 2048);
  ASSERT_NE(At, P.end());
  ASSERT_GE(size_t(P.end() - At), S.size());
  EXPECT_TRUE(std::equal(S.begin(), S.end(), At));
}

INSTANTIATE_TEST_SUITE_P(Modes, DSOutPeer, ::testing::Values(cmWindow, cmThread),
                         [](const auto& Info) { return Info.param == cmWindow ? "Window" : "Thread"; });

}  // namespace
