// The USB driver library's stand-in devices, through the binding the link uses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RemoteTestSupport.h"
#include "remote/D2XX.h"

namespace {

class UsbDriver : public apptest::TAppTest {};

// Seven devices are plugged but the caller offers five buffers, so the listing has to stop at the
// caller's null entry and not at the number of devices it found.
TEST_F(UsbDriver, ListingFillsNoMoreBuffersThanTheCallerHas) {
  const TD2XX* d = LoadD2XX();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->FT_ListDevices, nullptr);
  std::vector<std::unique_ptr<remotetest::TPeer>> ends;
  // Each pass maps COM2 to another pair just before the peer opens it. One port number thus serves
  // all seven far ends, which stay open in the vector.
  for (int i = 1; i <= 7; ++i) {
    remotetest::AddUsbDevice(i, "Fader Box", "FB" + std::to_string(i), "pair:list" + std::to_string(i) + ":1");
    remotetest::MapPort(2, "pair:list" + std::to_string(i) + ":2");
    ends.push_back(std::make_unique<remotetest::TPeer>(2));
  }
  // An eighth whose port's other end is not open is not there.
  remotetest::AddUsbDevice(8, "Fader Box", "FB8", "pair:list8:1");
  uint32_t count = 0;
  ASSERT_EQ(d->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 7u);

  // The sixth row is a guard: buffers has a null in its place, so its 64 bytes must still be 'x'
  // afterwards. The count still reports 7 although five names were copied.
  char storage[6][64];
  std::memset(storage, 'x', sizeof storage);
  char* buffers[6] = {storage[0], storage[1], storage[2], storage[3], storage[4], nullptr};
  ASSERT_EQ(d->FT_ListDevices(buffers, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
  EXPECT_EQ(count, 7u);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(storage[i], ("FB" + std::to_string(i + 1)).c_str());
  for (char c : storage[5]) ASSERT_EQ(c, 'x');
  ASSERT_EQ(d->FT_ListDevices(buffers, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_STREQ(storage[4], "Fader Box");

  // Opened by serial number; unplugging (closing the far end) makes writes fail.
  FT_HANDLE h = nullptr;
  ASSERT_EQ(d->FT_OpenEx(const_cast<char*>("FB3"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  uint32_t written = 0;
  EXPECT_EQ(d->FT_Write(h, "PUSBIO\xff", 7, &written), FT_OK);
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(ends[2]->Read(), "PUSBIO\xff");
  // Devices are numbered from 1 and the vector from 0, so ends[2] is the far end of FB3.
  ends[2].reset();
  EXPECT_EQ(d->FT_Write(h, "x", 1, &written), FT_IO_ERROR);
  EXPECT_EQ(d->FT_Close(h), FT_OK);
  EXPECT_EQ(d->FT_Close(h), FT_INVALID_HANDLE);
}

}  // namespace
