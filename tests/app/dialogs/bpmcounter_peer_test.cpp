// The tempo counter's automatic mode on a sox-made click track (a 0.02 s click every
// 500 ms): the title plays through the window's chain on the null device at virtual
// time, the beat lamp counts the clicks and the detector's tempo comes near 120.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "../../platform/sound/SoundTestSupport.h"
#include "../titles/AppTestSupport.h"
#include "BPMHostDouble.h"
#include "DialogTestSupport.h"
#include "devices/Layer.h"
#include "devices/MMConect.h"
#include "devices/MMDSOut.h"
#include "dialogs/BPMCount.h"
#include "rtl/SysUtils.h"
#include "vcl/Forms.h"

namespace {

using dialogtest::TBPMHostDouble;

class BPMCounterClicks : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings = TAppSettings();
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    soundtest::SetSetting("Output", "null");
    Clock = std::make_unique<TVirtualClock>();
    LayerRegisterDrivers();
  }
  void TearDown() override {
    LayerFreeDrivers();
    Clock.reset();
    AppSettings = TAppSettings();
    TSoundTest::TearDown();
  }
  std::unique_ptr<TVirtualClock> Clock;
  TBPMHostDouble Host;
};

TEST_F(BPMCounterClicks, AutomaticModeCountsTheClicks) {
  const std::string wav = FFolder / "clicks.wav";
  ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 -b 16 " + apptest::Quote(wav) +
                         " synth 0.02 square 200 norm -0.01 pad 0 0.48 repeat 39"),
            0);
  AppSettings.BPMAuto = true;
  AppSettings.BPMFilter = false;
  auto* W = new TBPMCounter(nullptr, &Host);
  TAudioFileInfo Info;
  Info.FileName = wav;
  W->SetFileInfo(Info);
  W->Show();
  W->btnPlayClick(nullptr);
  EXPECT_EQ(Host.Acquired, 2);
  const int64_t Start = ClockNow();
  double Best = 0;
  while (ClockNow() - Start < int64_t(10000) * 1000000) {
    Application->ProcessMessages();
    Sleep(20);
    Best = W->ShownBPM();
  }
  const int32_t Beats = StrToIntDef(Trim(W->labelBeats->Caption()), 0);
  EXPECT_NEAR(Beats, 20, 1);
  EXPECT_NEAR(Best, 120, 2);
  W->btnStopClick(nullptr);
  for (int32_t I = 0; I < 50 && !W->WaveOut->IsClosed(); ++I) {
    Application->ProcessMessages();
    Sleep(20);
  }
  EXPECT_TRUE(W->WaveOut->IsClosed());
  EXPECT_EQ(Host.Released, 2);
  W->Free();
}

// What the output played, as the connector behind it passes it on.
struct TPlayed {
  std::mutex Lock;
  std::string Bytes;
  void Ready(TObject*, PWaveHdr H) {
    std::lock_guard<std::mutex> G(Lock);
    Bytes.append(H->lpData, H->dwBytesRecorded);
  }
};

TEST_F(BPMCounterClicks, TheFilterIsHeardOnlyWithItsPreview) {
  const std::string wav = FFolder / "tone.wav";
  ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 -b 16 " + apptest::Quote(wav) + " synth 2 sine 1000 vol 0.5"), 0);
  // What the output plays in 1.5 s with the filter and its preview switched as given.
  auto Play = [&](bool Filter, bool Preview) {
    AppSettings.BPMAuto = true;
    AppSettings.BPMFilter = Filter;
    AppSettings.BPMPreview = Preview;
    auto* W = new TBPMCounter(nullptr, &Host);
    TPlayed Played;
    W->MMConnector1->OnBufferReady = TMMBufferEvent(&Played, &TPlayed::Ready);
    TAudioFileInfo Info;
    Info.FileName = wav;
    W->SetFileInfo(Info);
    W->Show();
    W->btnPlayClick(nullptr);
    const int64_t Start = ClockNow();
    while (ClockNow() - Start < int64_t(1500) * 1000000) {
      Application->ProcessMessages();
      Sleep(20);
    }
    W->btnStopClick(nullptr);
    for (int32_t I = 0; I < 50 && !W->WaveOut->IsClosed(); ++I) {
      Application->ProcessMessages();
      Sleep(20);
    }
    W->Free();
    std::lock_guard<std::mutex> G(Played.Lock);
    return Played.Bytes;
  };
  const std::string Plain = Play(false, false), Unheard = Play(true, false), Heard = Play(true, true);
  const size_t N = std::min({Plain.size(), Unheard.size(), Heard.size()});
  ASSERT_GT(N, 44100u);
  // The filter on without its preview sounds as without the filter; with the preview the
  // band cuts the 1 kHz tone.
  EXPECT_TRUE(Unheard.compare(0, N, Plain, 0, N) == 0);
  EXPECT_FALSE(Heard.compare(0, N, Plain, 0, N) == 0);
}

}  // namespace
