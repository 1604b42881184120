// The serial link on in-memory pairs, on virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RemoteTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "remote/Serial.h"

namespace {

using remotetest::MapPort;
using remotetest::TPeer;

class SerialLink : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Clock = std::make_unique<TVirtualClock>();
    MapPort(1, "pair:link:1");
    MapPort(2, "pair:link:2");
    Serial = std::make_unique<TSerial>(nullptr);
    Serial->SetBaudrate(19200);
    Serial->SetDataBits(d8bit);
    Serial->SetNotifyErrors(neEvent);
    Serial->OnError = TNotifyEvent(this, &SerialLink::Error);
  }
  void TearDown() override {
    Serial.reset();
    Peer.reset();
    Clock.reset();
    TAppTest::TearDown();
  }
  void Open() {
    Peer = std::make_unique<TPeer>(2);
    ASSERT_TRUE(Peer->Ok());
    Serial->SetActive(true);
    ASSERT_TRUE(Serial->Active());
  }
  void Pump(int Ms = 20) { DelayMs(Ms, true); }
  SerialLink* Self() { return this; }

 public:
  void Error(TObject*) { ++Errors; }
  void RxData(TObject*) {
    ++RxEvents;
    uint8_t b;
    while (Serial->ReadByte(b) == 1) Got += char(b);
  }
  void Message(TObject*, const std::string& M) { Messages.push_back(M); }
  void Encode(uint8_t* B, int32_t Len) {
    for (int32_t i = 0; i < Len; ++i) B[i] ^= 0x55;
  }
  std::string ErrorText(const std::function<void()>& Call) {
    try {
      Call();
    } catch (const ESerialError& e) {
      return e.Message();
    }
    return "";
  }

 protected:
  std::unique_ptr<TVirtualClock> Clock;
  std::unique_ptr<TSerial> Serial;
  std::unique_ptr<TPeer> Peer;
  int Errors = 0;
  int RxEvents = 0;
  std::string Got;
  std::vector<std::string> Messages;
};

TEST_F(SerialLink, SettersKeepInvalidRatesAndReopenAnActivePort) {
  Serial->SetBaudrate(19201);
  EXPECT_EQ(Serial->Baudrate(), 19200);
  EXPECT_TRUE(Logged("Baudrate is not valid"));

  Open();
  EXPECT_TRUE(Peer->Modem() & MS_DSR_ON);
  // The peer watches its DSR line: the change closes the port (DTR drops) and reopens it.
  SetCommMask(Peer->Handle, EV_DSR);
  Serial->SetBaudrate(9600);
  EXPECT_TRUE(Serial->Active());
  EXPECT_TRUE(Peer->Modem() & MS_DSR_ON);
  DWORD mask = 0;
  OVERLAPPED ov{};
  ov.hEvent = Peer->Event;
  EXPECT_TRUE(WaitCommEvent(Peer->Handle, &mask, &ov));
  EXPECT_EQ(mask, EV_DSR);
  // The same value again does nothing.
  Serial->SetBaudrate(9600);
  EXPECT_FALSE(WaitCommEvent(Peer->Handle, &mask, &ov));
  SetCommMask(Peer->Handle, 0);
}

TEST_F(SerialLink, BytesTravelBothWays) {
  Open();
  Serial->OnRxData = TNotifyEvent(Self(), &SerialLink::RxData);
  Serial->SendBlock("hello", 5);
  Serial->SendBlock("\x00\xff", 2);
  Pump();
  EXPECT_EQ(Peer->Read(), std::string("hello\x00\xff", 7));
  EXPECT_EQ(Serial->PendingTxBytes(), 0);
  EXPECT_EQ(remotetest::BlocksTaken(*Serial), SerialBlockCount) << "every block went back to the pool";
  Peer->Write("abc");
  Pump();
  EXPECT_EQ(Got, "abc");
  EXPECT_EQ(RxEvents, 1);
}

TEST_F(SerialLink, QueueLimitsAndErrorTexts) {
  EXPECT_EQ(ErrorText([&] { Serial->SendBlock("x", 1); }), "SERIAL: Port not Active");
  uint8_t dummy;
  EXPECT_EQ(ErrorText([&] { Serial->ReadByte(dummy); }), "SERIAL: Port not Active");
  // The peer never raises RTS, so with RTS/CTS flow nothing leaves the queue.
  Serial->SetFlowMode(fcRTS_CTS);
  Open();
  std::vector<uint8_t> big(513, 'a');
  EXPECT_EQ(ErrorText([&] { Serial->SendBlock(big.data(), 513); }), "SERIAL: BlockLen to high !");
  for (int i = 0; i < SerialBlockCount; ++i) ASSERT_EQ(ErrorText([&] { Serial->SendBlock(big.data(), 10); }), "");
  EXPECT_EQ(ErrorText([&] { Serial->SendBlock(big.data(), 10); }),
            "SERIAL: Queue has no free Buffers !\r\nThere might be a problem with the serial port !");
  EXPECT_EQ(Serial->TxWaiting(), SerialBlockCount * 10);

  Serial->PurgeTx();
  EXPECT_EQ(Serial->PendingTxBytes(), 0);
  Peer->Line(SETRTS);
  Pump();
  // Only a block the sending thread had already taken, waiting for CTS, may still leave.
  const std::string Left = Peer->Read();
  EXPECT_TRUE(Left.empty() || Left == std::string(10, 'a')) << Left;
  // The link works again after the purge.
  Serial->SendBlock("ok", 2);
  Pump();
  EXPECT_EQ(Peer->Read(), "ok");
  // The purge gave every block back: the whole pool takes blocks again.
  Peer->Line(CLRRTS);
  Pump();
  EXPECT_EQ(remotetest::BlocksTaken(*Serial), SerialBlockCount);
}

TEST_F(SerialLink, AWriteStuckForAMinuteResetsTheQueue) {
  Serial->SetFlowMode(fcRTS_CTS);
  Open();
  for (int i = 0; i < 5; ++i) Serial->SendBlock("12345", 5);
  Pump(59000);
  EXPECT_EQ(Serial->TxWaiting(), 25);
  Pump(2000);
  EXPECT_EQ(Serial->TxWaiting(), 0);
  Peer->Line(SETRTS);
  Pump();
  EXPECT_EQ(Peer->Read(), "");
  // The reset gave every block back.
  Peer->Line(CLRRTS);
  Pump();
  EXPECT_EQ(remotetest::BlocksTaken(*Serial), SerialBlockCount);
}

TEST_F(SerialLink, MessageFramingWithAppendCountAndABound) {
  Serial->SetRxEventMode(rxMessage);
  Serial->SetMessageAppendCount(2);
  Serial->OnMessage = TRxMessageEvent(Self(), &SerialLink::Message);
  Open();
  Peer->Write(
      "x\x02"
      "AB\x03"
      "CDE");
  Pump();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0],
            "\x02"
            "AB\x03"
            "CD");
  // A start without an end is dropped once it passes the bound.
  Messages.clear();
  Serial->SetMessageAppendCount(0);
  Peer->Write("\x02" + std::string(SerialMaxMessage + 10, 'A') + "\x03");
  Pump();
  EXPECT_TRUE(Messages.empty());
  Peer->Write(
      "\x02"
      "B\x03");
  Pump();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0],
            "\x02"
            "B\x03");
  // A burst longer than one read's pass is read over several messages; nothing is lost.
  Messages.clear();
  std::string burst;
  for (int i = 0; i < 3000; ++i) burst += "\x02" + std::to_string(i % 10) + "\x03";
  Peer->Write(burst);
  Pump();
  ASSERT_EQ(Messages.size(), 3000u);
  EXPECT_EQ(Messages[2999],
            "\x02"
            "9\x03");
}

TEST_F(SerialLink, KeepAliveAfterTwoAndAHalfSecondsOfSilence) {
  Serial->SetKeepAliveEncoder(TKeepAliveEncoder(Self(), &SerialLink::Encode));
  Open();
  Pump(2600);
  EXPECT_EQ(Peer->Read(), "");  // KeepAlive not set
  Serial->KeepAlive = true;
  Pump(2600);
  EXPECT_EQ(Peer->Read(), std::string(1, char(0xFE ^ 0x55)));
  EXPECT_EQ(Serial->PendingTxBytes(), 0);
}

TEST_F(SerialLink, APortThatCannotBeOpenedStaysClosedAndSaysWhy) {
  MapPort(3, Folder + "/no-such-device");
  Serial->SetPort(3);
  Serial->SetActive(true);
  EXPECT_FALSE(Serial->Active());
  EXPECT_EQ(Errors, 1);
  EXPECT_EQ(Serial->ErrorCode(), 2);
  Serial->SetNotifyErrors(neDialog);
  EXPECT_EQ(ErrorText([&] { Serial->SetActive(true); }), "The system cannot find the file specified.");
  // Both ends of a pair in use: the second opener is refused.
  TPeer first(2);
  ASSERT_TRUE(first.Ok());
  Serial->SetNotifyErrors(neEvent);
  Serial->SetPort(2);
  Serial->SetActive(true);
  EXPECT_FALSE(Serial->Active());
  EXPECT_EQ(Serial->ErrorCode(), 5);
}

TEST_F(SerialLink, UsbPortPollsUntilADeviceAppearsThenCarriesBytes) {
  Serial->SetPort(5);
  Serial->OnRxData = TNotifyEvent(Self(), &SerialLink::RxData);
  Serial->SetActive(true);
  EXPECT_FALSE(Serial->Active());
  Pump(1000);
  EXPECT_FALSE(Serial->Active());
  // The device is there once its port's other end is: it is opened on the next tick.
  remotetest::AddUsbDevice(1, "Remote", "R1", "pair:usb:1");
  MapPort(2, "pair:usb:2");
  Peer = std::make_unique<TPeer>(2);
  Pump(260);
  ASSERT_TRUE(Serial->Active());
  EXPECT_EQ(remotetest::UsbDeviceValue(1, "CurrentBaudRate"), 19200);
  EXPECT_EQ(remotetest::UsbDeviceValue(1, "CurrentDataBits"), 8);
  EXPECT_EQ(remotetest::UsbDeviceValue(1, "CurrentEventChar"), 0xFF);
  EXPECT_EQ(remotetest::UsbDeviceValue(1, "CurrentReadTimeout"), 1);
  Serial->SendBlock("to unit", 7);
  Pump();
  EXPECT_EQ(Peer->Read(), "to unit");
  Peer->Write("from unit");
  Pump();
  EXPECT_EQ(Got, "from unit");
}

TEST_F(SerialLink, AFailingUsbSetUpCallIsReportedAndThePortStaysClosed) {
  remotetest::AddUsbDevice(1, "Remote", "R1", "pair:usbfail:1", "FT_SetBaudRate");
  MapPort(2, "pair:usbfail:2");
  Peer = std::make_unique<TPeer>(2);
  Serial->SetPort(5);
  Serial->SetActive(true);
  Pump(300);
  EXPECT_FALSE(Serial->Active());
  EXPECT_EQ(Errors, 1);
  EXPECT_EQ(Serial->ErrorCode(), 4);  // the driver's I/O error
  // The port is not tried again: no further error is reported.
  Pump(1000);
  EXPECT_FALSE(Serial->Active());
  EXPECT_EQ(Errors, 1);
}

}  // namespace
