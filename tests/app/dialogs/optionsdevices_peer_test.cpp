// The options dialog's Audio I/O page over the real driver registry and the platform's
// file sound device (played at virtual time): the drivers and devices it lists, the
// latency read-out, and the soundcard test measuring the device's clock.
#include <gtest/gtest.h>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "dialogs/Options.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"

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

// Without a card (the null device chosen), every role's list offers the file device too.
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
  f.SetModalResult(mrCancel);
  f.FormDestroy();
}

}  // namespace
