// The hardware form's mirroring on the real main window, called from the main thread and
// from a second thread at once while the unit's button events arrive on the serial
// thread, deck 1 starts and pauses by them, and the display tick runs every 25 ms.
#include <atomic>
#include <thread>

#include "HWMainTestSupport.h"
#include "core/MMHTimer.h"
#include "remote/HWSDK.h"
#include "remote/Serial.h"

namespace {

using maintest::HWMainWindow;

TEST_F(HWMainWindow, MirroringFromTwoThreadsWhileUnitEventsArrive) {
  SetList(0, {Line(Title("a.wav", 20, 440))});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Unit->Send("\r\r\r\r\rV=3.00\rID=12345678\r");
  Run(300);
  ASSERT_TRUE(Real->RemoteConnected());
  Form->Desk->Feed->StatusTimer->SetInterval(25);
  Form->Desk->Feed->StatusTimer->SetEnabled(true);
  std::atomic<bool> Stop{false};
  std::atomic<int> Calls{0};
  std::thread Other([&] {
    for (int32_t K = 0; !Stop; ++K, ++Calls) {
      Real->ShowTime(1, K % 2 == 0, K * 10, 0, false, false, 0);
      Real->SetLamp(4, K % 2, false);
      Real->ShowText(1, "Other " + std::to_string(K), true, false);
      std::this_thread::yield();
    }
  });
  // A loaded machine may give the other thread little time: the steps go on until it has
  // mirrored a few times too.
  for (int32_t Step = 0; Step < 60 || (Calls <= 10 && Step < 600); ++Step) {
    if (Step % 10 == 0) Unit->Send("T21=1\rT21=0\r");
    Form->Services->RemoteShowTime(0, false);
    Form->Services->RemoteShowTitle(0, false);
    Form->Services->UpdateCueLamps(0, false);
    Run(20, 10);
    Unit->Take();
  }
  Stop = true;
  Other.join();
  Form->Desk->Feed->StatusTimer->SetEnabled(false);
  Real->FlushRemotes();
  Run(20);
  EXPECT_GT(Calls, 10);
  EXPECT_TRUE(Real->RemoteConnected());
}

// The link stops taking data (the unit holds RTS low) while both threads mirror: the
// serial queue fills up under the other thread's mirroring as well as the main thread's.
// The failure is shown once on the main thread, the link starts over, and neither thread
// waits for the other.
TEST_F(HWMainWindow, AStalledLinkWhileTwoThreadsMirrorIsShownAndRestarted) {
  Unit->Send("\r\r\r\r\rV=3.00\rID=12345678\r");
  Run(300);
  ASSERT_TRUE(Real->RemoteConnected());
  TSerial* Link = RemoteUnits[0].RC->Serial();
  vcltest::Headless().ClearMessageBoxes();
  Link->SetFlowMode(fcRTS_CTS);
  std::atomic<bool> Stop{false};
  std::atomic<int> Calls{0};
  std::thread Other([&] {
    for (int32_t K = 0; !Stop; ++K, ++Calls) {
      Real->ShowText(1, "Other " + std::to_string(K) + std::string(60, '-'), true, false);
      std::this_thread::yield();
    }
  });
  // Until the failure has been shown; the main thread's own texts fill the queue when the
  // other thread gets little time.
  for (int32_t Step = 0; Step < 40 || (vcltest::Headless().MessageBoxes().empty() && Step < 400); ++Step) {
    if (Step % 10 == 0) Unit->Send("T21=1\rT21=0\r");
    Form->Services->RemoteShowTitle(0, false);
    for (int32_t K = 0; K < 20; ++K)
      Real->ShowText(0, "Main " + std::to_string(Step * 20 + K) + std::string(60, '-'), true, false);
    Run(20, 10);
    Unit->Take();
  }
  Stop = true;
  Other.join();
  Link->SetFlowMode(fcNone);
  Run(300);
  const auto Boxes = vcltest::Headless().MessageBoxes();
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes[0].Text, "SERIAL: Queue has no free Buffers !\r\nThere might be a problem with the serial port !");
  EXPECT_EQ(Boxes[0].Caption, "Error");
  // The restarted link carries the mirror again.
  Unit->Take();
  Real->ShowText(0, "After", true, false);
  Real->FlushRemotes();
  Run(50);
  EXPECT_NE(Unit->Take().find("After"), std::string::npos);
  EXPECT_TRUE(Real->RemoteConnected());
}

}  // namespace
