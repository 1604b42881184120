// A WAV from sox played by the DirectSound output component through the driver layer,
// the DirectSound stand-in and the file device comes out sample-exact (an 8-bit mono
// file as its 16-bit samples on both channels of the device).
#include <cstdlib>
#include <filesystem>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "devices/MMDSOut.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "wave/MMWave.h"

using namespace soundtest;

namespace {

struct TPlayCase {
  TMMCBMode Mode;
  int Bits, Channels;
};

class DSOutPeer : public TSoundTest, public ::testing::WithParamInterface<TPlayCase> {};

TEST_P(DSOutPeer, PlaysTheSourceSampleExact) {
  UseFileDevice();
  const std::string Src = FFolder / "src.wav", Src16 = FFolder / "src16.wav";
  const std::string Format = " -b " + std::to_string(GetParam().Bits) + " -c " + std::to_string(GetParam().Channels);
  ASSERT_EQ(std::system(("sox -D -V1 -r 44100 -n" + Format + " " + Src + " synth 1.5 whitenoise vol 0.5").c_str()), 0);
  ASSERT_EQ(std::system(("sox -D -V1 " + Src + " -b 16 -c 2 " + Src16).c_str()), 0);
  const TWave Source = ReadWave(Src16);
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
      Out.SetCallBackMode(GetParam().Mode);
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

INSTANTIATE_TEST_SUITE_P(Modes, DSOutPeer,
                         ::testing::Values(TPlayCase{cmWindow, 16, 2}, TPlayCase{cmThread, 16, 2},
                                           TPlayCase{cmThread, 8, 1}),
                         [](const auto& Info) {
                           return std::string(Info.param.Mode == cmWindow ? "Window" : "Thread") +
                                  std::to_string(Info.param.Bits) + "Bit" + std::to_string(Info.param.Channels);
                         });

}  // namespace
