// The main window's output devices on the file device: the device number limited to the devices there are and
// written back, the delay value, and a failed device reported once.
#include <cmath>
#include <limits>

#include "MainTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Global.h"
#include "win/Log.h"

// Checks the number and delay helpers on plain values, then opens engines of a real main form's
// mixer. Each form test calls Make first, which sets up the file device and drivers before
// building the form. Device numbers go in by reference and come back corrected, delay values
// travel through the registry into RateCorrection, and reports land in Messages. TearDown frees
// the form and takes the message hook back.
TEST(MainDevices, DeviceNumberAndDelayRules) {
  struct Case {
    // Expected is Device held within 0 and Count - 1: 5 of 3 gives 2, -4 of 3 gives 0. With no
    // devices the answer is still 0, not -1.
    int32_t Device, Count, Expected;
  } Cases[] = {{5, 1, 0}, {5, 2, 1}, {5, 3, 2}, {2, 3, 2}, {3, 3, 2}, {-4, 3, 0}, {7, 0, 0}, {0, 0, 0}};
  for (const Case& C : Cases)
    EXPECT_EQ(ClampDeviceNumber(C.Device, C.Count), C.Expected) << C.Device << " of " << C.Count;
  EXPECT_EQ(DeviceDelayValue(12.5), 12.5f);
  EXPECT_EQ(DeviceDelayValue(-2.0), 0.0f);
  // NaN compares false with everything, so a plain "less than zero" test would let it through.
  EXPECT_EQ(DeviceDelayValue(std::numeric_limits<double>::quiet_NaN()), 0.0f);
  EXPECT_EQ(DeviceDelayValue(std::numeric_limits<double>::infinity()), 0.0f);
}

class MainDevicesForm : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    // GTEST_SKIP returns from SetUp, but TearDown still runs, then with Form still null.
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    SettingsKey = FixedSettingsKey;
  }
  void TearDown() override {
    if (Form) Form->Free();
    // The hook set in Make captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    ShowMainMessage = [](const std::string& Text, int32_t) { LogMessage(Text); };
    soundtest::TSoundTest::TearDown();
  }
  void Make(int Channels) {
    UseFileDevice(Channels);
    LayerRegisterDrivers();
    Form = new TMainForm(nullptr);
    // Set after the form is built, so Messages holds nothing shown during construction.
    ShowMainMessage = [this](const std::string& Text, int32_t) { Messages.push_back(Text); };
  }
  TMainForm* Form = nullptr;
  std::vector<std::string> Messages;
};

TEST_F(MainDevicesForm, AStoredNumberBeyondTheDevicesOpensTheLastAndIsWrittenBack) {
  // The platform's file back-end offers one output device.
  Make(2);
  ASSERT_EQ(Form->Desk->Mixer->AudioDriver->GetDeviceCount(), 1);
  int32_t Device = 7;
  EXPECT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine1, Device, true, true));
  EXPECT_EQ(Device, 0);
  EXPECT_EQ(Form->Desk->Mixer->PlayerEngine1->DeviceID(), 0);
  // With one device the valid numbers end at 0, so 1 is the first one out of range.
  Device = 1;
  EXPECT_TRUE(Form->Desk->Mixer->SetEngineDevice(Form->Desk->Mixer->MonitorEngine, Device))
      << "the count itself names no device";
  EXPECT_EQ(Device, 0);
  Device = -3;
  EXPECT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine2, Device, true, true));
  EXPECT_EQ(Device, 0);
  EXPECT_TRUE(Messages.empty());
  Form->Desk->Mixer->PlayerEngine1->Close();
  Form->Desk->Mixer->PlayerEngine2->Close();
}

TEST_F(MainDevicesForm, TheDelayValueIsReadPerDeviceAndNeverNegative) {
  Make(2);
  int32_t Device = 0;
  const std::string Key = SettingsKey + "\\Devices\\" + Form->Desk->Mixer->AudioDriver->DriverName();
  // This first open only serves to learn the product name, under which the delay is stored.
  ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine1, Device, false, false));
  const std::string Product = Form->Desk->Mixer->PlayerEngine1->ProductName();
  Form->Desk->Mixer->PlayerEngine1->Close();
  RegWriteVariant(HKEY_CURRENT_USER, Key, Product, Variant(double(35.5)));
  ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine1, Device, false, false));
  EXPECT_EQ(Form->Desk->Mixer->PlayerEngine1->RateCorrection, 35.5f);
  RegWriteVariant(HKEY_CURRENT_USER, Key, Product, Variant(double(-3)));
  // Opened again without a Close between; the new value must still be read, and -3 becomes 0.
  ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->PlayerEngine1, Device, false, false));
  EXPECT_EQ(Form->Desk->Mixer->PlayerEngine1->RateCorrection, 0.0f);
  Form->Desk->Mixer->PlayerEngine1->Close();
}

TEST_F(MainDevicesForm, AFailedEngineIsReportedOnceUntilTheListIsEmptied) {
  Make(2);
  // A driver interface that is not there: nothing opens.
  Form->Desk->Mixer->SetDriverID(99);
  int32_t Device = 0;
  EXPECT_FALSE(Form->OpenEngineDevice(Form->Desk->Mixer->SamplerEngine, Device, true, false));
  EXPECT_FALSE(Form->OpenEngineDevice(Form->Desk->Mixer->SamplerEngine, Device, true, false));
  // A different engine, so only the false report argument keeps this failure silent.
  EXPECT_FALSE(Form->OpenEngineDevice(Form->Desk->Mixer->MonitorEngine, Device, false, false)) << "no report asked";
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("Unable to open \""), std::string::npos) << Messages[0];
  // Emptying the list makes the same engine's next failure count as new, giving the second
  // message.
  Form->Desk->Mixer->FailedDevices.clear();
  EXPECT_FALSE(Form->OpenEngineDevice(Form->Desk->Mixer->SamplerEngine, Device, true, false));
  EXPECT_EQ(Messages.size(), 2u);
}
