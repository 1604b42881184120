// The options dialog's Audio I/O page over the real driver registry and the platform's
// file sound device (played at virtual time): the drivers and devices it lists, the
// latency read-out, and the soundcard test measuring the device's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "app/titles/ChildProcess.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "dialogs/Options.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "win/Messages.h"
#include "win/Windows.h"

namespace {

// The real devices; only what would show a window or reach the main window is answered here.
struct TDeviceHost : TOptionsHost {
  std::vector<std::string> Messages;
  bool InitWriterDevices() override { return false; }
  void ShowInfo(const std::string& Text) override { Messages.push_back(Text); }
  void ShowError(const std::string& Text) override { Messages.push_back(Text); }
};

class OptionsDevices : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    UseFileDevice(2);
    LayerRegisterDrivers();
    AppSettings = TAppSettings();
    SettingsKey = FixedSettingsKey;
    OptionsLastPage = 2;  // Audio I/O
    SavedUsers = Users;
    Users = &List;
    TUserRecord admin;
    MakeUserRecord(AdministratorName, "", AdministratorRights, admin);
    List.AddUser(admin);
  }
  void TearDown() override {
    Users = SavedUsers;
    soundtest::TSoundTest::TearDown();
  }
  TUsers List;
  TUsers* SavedUsers = nullptr;
};

TEST_F(OptionsDevices, TheFileDeviceIsListedTimedAndMeasured) {
  TVirtualClock clock;
  TDeviceHost host;
  ASSERT_GE(host.DriverCount(), 1);
  ASSERT_EQ(host.DriverShort(0), "DS");
  ASSERT_EQ(host.DeviceCount(0), 1);
  std::string device = host.DeviceName(0, 0);
  {
    TOptionForm f(nullptr, host);
    f.FormShow(&f);
    ASSERT_EQ(f.OptionSheet->ActivePage(), f.AudioOptionsPage);
    EXPECT_EQ(f.comboDriver->Items()->Strings(0), host.DriverName(0));
    EXPECT_EQ(f.comboDevice[TOptionForm::arPlayerA]->Text(), device);
    EXPECT_EQ(f.comboDevice[TOptionForm::arMonitor]->Text(), device);
    EXPECT_EQ(f.lblLatency[TOptionForm::arPlayerA]->Caption().rfind("Latency: ", 0), 0u)
        << f.lblLatency[TOptionForm::arPlayerA]->Caption();
    EXPECT_FALSE(f.MonitorAllowed);
    f.btnTestCardsClick(&f);
    for (int32_t i = 0; i < 2000 && f.TestTimer->Enabled(); ++i) {
      clock.Advance(100);
      vcltest::Pump();
    }
    EXPECT_FALSE(f.TestTimer->Enabled());
    EXPECT_TRUE(f.MonitorAllowed);
    f.SetModalResult(mrCancel);
    f.FormDestroy();
  }
  double rate =
      RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + host.DriverName(0), device, Variant(-2.0))
          .AsDouble();
  EXPECT_NEAR(rate, 44100.0, 441.0);
  EXPECT_TRUE(host.Messages.empty());
}

// Without a card (the null device chosen), every role's list offers the file device too;
// choosing devices there shows their latency without opening them, so the file device
// leaves no output file behind for each choice.
TEST_F(OptionsDevices, WithoutACardTheFileDeviceIsOffered) {
  soundtest::SetSetting("Output", "null");
  LayerRegisterDrivers();
  TDeviceHost host;
  TOptionForm f(nullptr, host);
  f.FormShow(&f);
  ASSERT_EQ(f.OptionSheet->ActivePage(), f.AudioOptionsPage);
  for (TComboBox* combo : f.comboDevice) {
    ASSERT_EQ(combo->Items()->Count(), 2);
    EXPECT_EQ(combo->Items()->Strings(0), "Null device");
    EXPECT_EQ(combo->Items()->Strings(1), "File device");
  }
  // (Listing the devices the first time measures them, which may open them once.)
  auto outputs = [this] {
    std::error_code none;
    return std::distance(std::filesystem::directory_iterator(FFolder / "out", none),
                         std::filesystem::directory_iterator());
  };
  const auto listed = outputs();
  for (int32_t r = 0; r < TOptionForm::arCount; ++r)
    for (int32_t choice : {1, 0, 1}) {
      f.comboDevice[r]->SetItemIndex(choice);
      f.comboDeviceClick(f.comboDevice[r]);
      EXPECT_EQ(f.lblLatency[r]->Caption().rfind("Latency: ", 0), 0u) << r << ": " << f.lblLatency[r]->Caption();
    }
  EXPECT_EQ(outputs(), listed);
  f.SetModalResult(mrCancel);
  f.FormDestroy();
}

// The stand-alone player plays on the device chosen for the monitor here: the mixing
// program's settings as OK stores them, read by a real player process, the sound in the
// file device's output as sox made it.
TEST_F(OptionsDevices, ThePlayerPlaysOnTheMonitorsDevice) {
  soundtest::SetSetting("Output", "null");
  LayerRegisterDrivers();
  TDeviceHost host;
  {
    TOptionForm f(nullptr, host);
    f.FormShow(&f);
    TComboBox* monitor = f.comboDevice[TOptionForm::arMonitor];
    ASSERT_EQ(monitor->Items()->Strings(1), "File device");
    monitor->SetItemIndex(1);
    f.SetModalResult(mrOk);
    f.FormDestroy();
  }
  OptionsFollowUp(host, false);
  // Stored as the registry's INI view stores numbers: as text.
  ASSERT_EQ(RegReadVariant(HKEY_CURRENT_USER, FixedSettingsKey + std::string("\\General"), "DevMonitor",
                           Variant(std::string()))
                .AsString(),
            "1");
  const std::string out = FFolder / "out", title = FFolder / "a.wav";
  soundtest::SetSetting("OutputFolder", out);
  ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + title + "' synth 3 sine 440 vol 0.5").c_str()), 0);
  setenv("MM_PRESENTATION", "headless", 1);
  apptest::TChildProcess player(MM_SEVRANO, {title});
  std::string heard;
  // Enter plays the loaded title; before the title is there it does nothing.
  EXPECT_TRUE(apptest::WaitFor(
      [&] {
        if (HWND w = FindWindow("TMainForm", "Korvana Player")) {
          PostMessage(w, WM_KEYDOWN, VK_RETURN, 0);
          PostMessage(w, WM_KEYUP, VK_RETURN, 0);
        }
        heard = soundtest::LargestWavePath(out);
        return !heard.empty() && std::filesystem::file_size(heard) > 300000;
      },
      20))
      << player.State();
  PostMessage(FindWindow("TMainForm", "Korvana Player"), WM_CLOSE, 0, 0);
  EXPECT_EQ(player.Wait(10), 0);
  unsetenv("MM_PRESENTATION");
  ASSERT_FALSE(heard.empty()) << "nothing was written to the file device";
  // The title's samples as sox wrote them, within the rounding of the deck's unity gain: a
  // stretch of 20 ms in the device's first two seconds of sound (a busy machine may drop
  // blocks, and the start may be ramped).
  const soundtest::TWave wave = soundtest::ReadWave(heard), sent = soundtest::ReadWave(title);
  const auto first = std::find_if(wave.Samples.begin(), wave.Samples.end(), [](int16_t v) { return v != 0; });
  constexpr size_t Count = 2 * 882;
  const auto matches = [&](std::vector<int16_t>::const_iterator from) {
    for (size_t at = 0; at + Count <= sent.Samples.size(); ++at) {
      size_t i = 0;
      while (i < Count && std::abs(from[std::ptrdiff_t(i)] - sent.Samples[at + i]) <= 2) ++i;
      if (i == Count) return true;
    }
    return false;
  };
  bool found = false;
  for (auto from = first; !found && wave.Samples.end() - from > std::ptrdiff_t(Count) && from - first < 4 * 44100;
       from += Count)
    found = matches(from);
  EXPECT_TRUE(found) << "no stretch of the title in what the device wrote";
}

}  // namespace
