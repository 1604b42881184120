// The clocked devices on virtual time: the mixer thread wakes once for each period the
// device takes, and each wake finds that period to mix; a second of sound is a hundred
// wakes at the default period of 10 ms, on the null and on the file device.
#include <atomic>

#include "platform/sound/SoundTestSupport.h"

using namespace soundtest;

namespace {

class TCountingSource : public mmsound::TRenderSource {
 public:
  void Render(float* Out, int Frames, int Channels, uint64_t) override {
    std::fill(Out, Out + size_t(Frames) * Channels, 0.25f);
    Rendered += uint64_t(Frames);
  }
  void Ticked(uint64_t) override { ++Wakes; }
  std::atomic<uint64_t> Rendered{0};
  std::atomic<int> Wakes{0};
};

class OutputWakes : public TFileDeviceTest {};

TEST_F(OutputWakes, TheMixerWakesOnceAPeriod) {
  for (const char* Output : {"null", "file"}) {
    SCOPED_TRACE(Output);
    SetSetting("Output", Output);
    TCountingSource Source;
    std::string Error;
    auto Out = mmsound::TSoundOutput::Open(mmsound::OutputDevices()[0], 44100, 2, &Source, Error);
    ASSERT_TRUE(Out) << Error;
    ASSERT_EQ(Out->PeriodFrames(), 441);
    Sleep(100);
    const int Wakes = Source.Wakes.load();
    const uint64_t Played = Out->FramesPlayed();
    Sleep(1000);
    EXPECT_NEAR(Source.Wakes.load() - Wakes, 100, 2);
    EXPECT_EQ(Out->FramesPlayed() - Played, 44100u);
    // Two periods ahead of the device, never more.
    EXPECT_LE(Source.Rendered.load(), Out->FramesPlayed() + 2 * 441);
    EXPECT_GE(Source.Rendered.load(), Out->FramesPlayed() + 441);
    Out.reset();
  }
}

}  // namespace
