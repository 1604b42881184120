// Real USB serial hardware, run by hand: an FTDI cable with TX and RX joined, and a
// USB-serial adapter as COM1 (map it under HKCU\Software\Drennic\Serial, for example to
// /dev/ttyUSB0) with TX and RX joined; that case runs with MM_COM1_LOOPBACK=1 set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RemoteTestSupport.h"
#include "core/MMUtils.h"
#include "remote/D2XX.h"
#include "remote/Serial.h"
#include "win/Sync.h"

namespace {

// Runs the driver calls in the order a link needs them: list, open, configure, register the event,
// then write and read back. With TX joined to RX, the bytes written are the ones that must return.
TEST(SerialHardware, AnFtdiLoopbackCableIsListedOpenedAndEchoesThroughTheEvent) {
  const TD2XX* d = LoadD2XX();
  ASSERT_NE(d, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(d->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  if (count == 0) GTEST_SKIP() << "no FTDI device attached";
  char storage[5][64] = {};
  // The list call fills one buffer per device through this pointer array, which ends in a null
  // entry; there is room for five descriptions.
  char* buffers[6] = {storage[0], storage[1], storage[2], storage[3], storage[4], nullptr};
  ASSERT_EQ(d->FT_ListDevices(buffers, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
  std::printf("first device: \"%s\"\n", storage[0]);
  EXPECT_GT(std::strlen(storage[0]), 0u);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(d->FT_Open(0, &h), FT_OK);
  EXPECT_EQ(d->FT_SetBaudRate(h, 31250), FT_OK);
  EXPECT_EQ(d->FT_SetDataCharacteristics(h, 8, 0, 0), FT_OK);
  EXPECT_EQ(d->FT_SetFlowControl(h, FT_FLOW_NONE, 0x11, 0x13), FT_OK);
  EXPECT_EQ(d->FT_SetChars(h, 0xFF, 1, 0, 0), FT_OK);
  EXPECT_EQ(d->FT_SetTimeouts(h, 100, 0), FT_OK);
  EXPECT_EQ(d->FT_Purge(h, 3), FT_OK);
  // Auto-reset and initially unsignalled, so the wait below can succeed only through a
  // notification that comes after registration.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(d->FT_SetEventNotification(h, FT_EVENT_RXCHAR, event), FT_OK);
  uint32_t written = 0;
  ASSERT_EQ(d->FT_Write(h, "PUSBIO\xff", 7, &written), FT_OK);
  EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
  // The event may fire on the first byte, so the rest gets time to arrive: 7 bytes of 10 bits at
  // 31250 baud take about 2.2 ms.
  DelayMs(50, false);
  char got[16] = {};
  uint32_t n = 0;
  EXPECT_EQ(d->FT_Read(h, got, 7, &n), FT_OK);
  EXPECT_EQ(std::string(got, n), "PUSBIO\xff");
  d->FT_Close(h);
  CloseHandle(event);
}

TEST(SerialHardware, AUsbSerialAdapterAsCom1CarriesBytesBothWays) {
  if (!std::getenv("MM_COM1_LOOPBACK")) GTEST_SKIP() << "set MM_COM1_LOOPBACK=1 with a looped-back COM1";
  TSerial serial(nullptr);
  serial.SetBaudrate(19200);
  serial.SetDataBits(d8bit);
  // With neEvent a failed open leaves the port inactive instead of throwing, which lets the test
  // skip.
  serial.SetNotifyErrors(neEvent);
  serial.SetActive(true);
  if (!serial.Active()) GTEST_SKIP() << "COM1 does not open (error " << serial.ErrorCode() << ")";
  std::string block;
  for (int i = 0; i < 200; ++i) block += char(i);
  serial.SendBlock(block.data(), int32_t(block.size()));
  std::string got;
  // Gives up after 200 passes of 10 ms, about 2 s; 200 bytes at 19200 baud need roughly 0.1 s.
  for (int i = 0; i < 200 && got.size() < block.size(); ++i) {
    DelayMs(10, true);
    uint8_t b;
    while (serial.ReadByte(b) == 1) got += char(b);
  }
  EXPECT_EQ(got, block);
}

}  // namespace
