// A stream channel on the middle channel pair of a six-channel file device, on virtual
// time: the pair's staged buffer gives no position notifications, so the channel's
// quarter-buffer timer refills it, and its owner's sox-made title comes out whole on the
// card's third and fourth channels while the others stay silent.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"

using namespace soundtest;
using enginetest::LargestOutput;

namespace {

class StreamOnAPair : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice(6);
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
};

TEST_F(StreamOnAPair, TheTimerRefillsAndTheTitleComesOutOnItsTwoChannels) {
  const std::string Title = FFolder / "title.wav";
  ASSERT_EQ(std::system(("sox -D -R -n -r 44100 -c 2 -b 16 " + Title +
                         " synth 2 pinknoise synth 2 sine amod 3 gain -4 2>/dev/null")
                            .c_str()),
            0);
  enginetest::TStreamSource Source;
  Source.Samples = ReadWave(Title).Samples;
  ASSERT_EQ(Source.Samples.size(), 2u * 2 * 44100);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    Engine.SetDeviceID(1);
    ASSERT_EQ(Engine.ProductName(), "File device (3+4)");
    TVIRurerChannel Channel(nullptr);
    Channel.SetEngine(&Engine);
    Channel.SetBufferSize(17640);
    Channel.OnLoadData = TMMLoadData(&Source, &enginetest::TStreamSource::Load);
    Channel.Play();
    ASSERT_NE(Channel.Buffer(), nullptr);
    // The pair's buffer takes no notifications.
    void* Notification = reinterpret_cast<void*>(1);
    DSBPOSITIONNOTIFY Where{0, nullptr};
    EXPECT_EQ(LayerBSetNotification(Channel.Buffer(), 1, &Where, &Notification), E_NOTIMPL);
    EXPECT_FALSE(Channel.Notified());
    Clock.Advance(2600);
    EXPECT_EQ(Source.At, Source.Samples.size());
    Channel.Stop();
    Channel.Close();
    Engine.Close();
  }
  LayerFreeDrivers();
  const TWave W = ReadWave(LargestOutput(FFolder / "out"));
  ASSERT_EQ(W.Channels, 6);
  ASSERT_EQ(W.Rate, 44100);
  std::vector<int16_t> Pair;
  bool OthersSilent = true;
  for (size_t I = 0; I + 6 <= W.Samples.size(); I += 6) {
    Pair.push_back(W.Samples[I + 2]);
    Pair.push_back(W.Samples[I + 3]);
    for (size_t C : {0, 1, 4, 5}) OthersSilent = OthersSilent && W.Samples[I + C] == 0;
  }
  EXPECT_TRUE(OthersSilent);
  const auto& S = Source.Samples;
  auto At = std::search(Pair.begin(), Pair.end(), S.begin(), S.begin() + 2048);
  ASSERT_NE(At, Pair.end());
  ASSERT_GE(size_t(Pair.end() - At), S.size());
  EXPECT_TRUE(std::equal(S.begin(), S.end(), At));
}

}  // namespace
