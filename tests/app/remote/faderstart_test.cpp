// The fader-start device on stand-in devices of the driver library (in-memory pairs) and
// virtual time: the device is found, set up and asked who it is; its answers and channel
// messages arrive as events; it is lost and found again; the right one of several opens.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RemoteTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "remote/FaderStart.h"

namespace {

using remotetest::AddUsbDevice;
using remotetest::MapPort;
using remotetest::TPeer;
using remotetest::UsbDeviceValue;

class FaderStart : public apptest::TAppTest {
 public:
  void Found(TObject*) { Events.push_back("found " + Fader->Version()); }
  void Lost(TObject*) { Events.push_back("lost"); }
  void Command(TObject*, int32_t Index, int32_t State) {
    Events.push_back(std::to_string(Index) + "," + std::to_string(State));
  }

 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Clock = std::make_unique<TVirtualClock>();
    Fader = std::make_unique<TMMFaderStart>(nullptr);
    Fader->OnDeviceFound = TNotifyEvent(this, &FaderStart::Found);
    Fader->OnDeviceLost = TNotifyEvent(this, &FaderStart::Lost);
    Fader->OnCommand = TMMCommandEvent(this, &FaderStart::Command);
  }
  void TearDown() override {
    Fader.reset();
    Peers.clear();
    Clock.reset();
    TAppTest::TearDown();
  }
  // Device n on pair "fs<n>", its far end open as COM(n + 1).
  TPeer& Plug(int N, const std::string& Description = FaderStartDescription) {
    AddUsbDevice(N, Description, "FS" + std::to_string(N), "pair:fs" + std::to_string(N) + ":1");
    MapPort(N + 1, "pair:fs" + std::to_string(N) + ":2");
    Peers.push_back(std::make_unique<TPeer>(N + 1));
    return *Peers.back();
  }
  void Pump(int Ms) { DelayMs(Ms, true); }

  std::unique_ptr<TVirtualClock> Clock;
  std::unique_ptr<TMMFaderStart> Fader;
  std::vector<std::unique_ptr<TPeer>> Peers;
  std::vector<std::string> Events;
};

TEST_F(FaderStart, FoundSetUpAndItsMessagesArrive) {
  TPeer& unit = Plug(1);
  Fader->SetActive(true);
  ASSERT_TRUE(Fader->Active());
  Pump(1100);
  ASSERT_TRUE(Fader->Opened());
  EXPECT_EQ(Fader->SerialNumber(), "FS1");
  EXPECT_EQ(unit.Read(), "PUSBIO\xff");
  EXPECT_EQ(UsbDeviceValue(1, "CurrentBaudRate"), 31250);
  EXPECT_EQ(UsbDeviceValue(1, "CurrentDataBits"), 8);
  EXPECT_EQ(UsbDeviceValue(1, "CurrentStopBits"), 0);
  EXPECT_EQ(UsbDeviceValue(1, "CurrentParity"), 0);
  EXPECT_EQ(UsbDeviceValue(1, "CurrentFlow"), 0);
  EXPECT_EQ(UsbDeviceValue(1, "CurrentEventChar"), 0xFF);
  EXPECT_EQ(UsbDeviceValue(1, "CurrentReadTimeout"), 1);
  // The answer, a second answer, channel bytes, dropped bytes and an overlong message.
  unit.Write(
      std::string("\x90"
                  "100\xff",
                  5));
  unit.Write(
      std::string("\x90"
                  "200\xff",
                  5));
  for (uint8_t c : {0x81, 0x80, 0x01, 0x8F}) unit.Write(std::string("\x91") + char(c) + "\xff");
  unit.Write(std::string("\x91\xfa\x83\xff", 4));  // 250 is dropped
  std::string overlong(300, '\x91');
  overlong.append("\xff\x91\x82\xff");
  unit.Write(overlong);
  unit.Write("\x92\x81\xff");
  Pump(100);
  EXPECT_EQ(Events, (std::vector<std::string>{"found 1.00", "0,1", "1,1", "0,0", "14,1", "2,1", "3,1"}));
  // Once found, asked again every second.
  unit.Read();
  Pump(2000);
  EXPECT_EQ(unit.Read(), "PUSBIO\xffPUSBIO\xff");
}

TEST_F(FaderStart, LostAndOpenedAgainWithinASecond) {
  Plug(1);
  Fader->SetActive(true);
  Pump(1100);
  Peers[0]->Write(
      std::string("\x90"
                  "100\xff",
                  5));
  Pump(100);
  ASSERT_TRUE(Fader->Found());
  Peers.clear();  // unplugged: the next identification cannot be written
  Pump(1100);
  EXPECT_EQ(Events.back(), "lost");
  EXPECT_FALSE(Fader->Opened());
  Peers.push_back(std::make_unique<TPeer>(2));  // back
  Pump(1000);
  EXPECT_TRUE(Fader->Opened());
  EXPECT_EQ(Peers[0]->Read(), "PUSBIO\xff");
}

TEST_F(FaderStart, DeviceIdPicksAmongMatchingDevices) {
  Plug(1, "Other Box");
  Plug(2, "drennic tarvessin usb device");  // compared without case
  Plug(3);
  EXPECT_EQ(Fader->CountDevices(), 2);
  Fader->SetDeviceId(1);
  Fader->SetActive(true);
  Pump(1100);
  EXPECT_EQ(Fader->SerialNumber(), "FS3");
  Fader->SetActive(false);
  // No such device: activation does nothing.
  Fader->SetDeviceId(2);
  Fader->SetActive(true);
  EXPECT_FALSE(Fader->Active());
  Fader->SetDeviceId(-4);
  EXPECT_EQ(Fader->DeviceId(), 0);
}

TEST_F(FaderStart, SevenDevicesAreListedFiveAtMost) {
  for (int n = 1; n <= 7; ++n) Plug(n);
  EXPECT_EQ(Fader->CountDevices(), 5);
  Fader->SetDeviceId(4);
  Fader->SetActive(true);
  Pump(1100);
  EXPECT_EQ(Fader->SerialNumber(), "FS5");
}

}  // namespace
