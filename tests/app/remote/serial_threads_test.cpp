// The serial link's thread writing while the main thread queues, purges and closes.
#include <gtest/gtest.h>

#include <memory>

#include "RemoteTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "remote/Serial.h"

namespace {

class SerialThreads : public apptest::TAppTest {};

TEST_F(SerialThreads, QueueingPurgingAndClosingWhileTheThreadWrites) {
  TVirtualClock clock;
  remotetest::MapPort(1, "pair:threads:1");
  remotetest::MapPort(2, "pair:threads:2");
  remotetest::TPeer peer(2);
  ASSERT_TRUE(peer.Ok());
  TSerial serial(nullptr);
  serial.SetDataBits(d8bit);
  serial.SetNotifyErrors(neNone);
  size_t received = 0;
  for (int round = 0; round < 20; ++round) {
    serial.SetActive(true);
    ASSERT_TRUE(serial.Active());
    // The last close gave every block back once.
    EXPECT_EQ(remotetest::BlocksTaken(serial, "0123456789"), SerialBlockCount);
    for (int i = 0; i < 40; ++i) {
      serial.SendBlock("0123456789", 10);
      if (i % 13 == 12) serial.PurgeTx();
    }
    if (round % 2) DelayMs(5, true);
    received += peer.Read().size();
    serial.SetActive(false);
    EXPECT_EQ(serial.PendingTxBytes(), 0);
  }
  received += peer.Read().size();
  EXPECT_EQ(received % 10, 0u);  // whole blocks only: a purge never cuts one in a pair
  EXPECT_GT(received, 0u);
}

}  // namespace
