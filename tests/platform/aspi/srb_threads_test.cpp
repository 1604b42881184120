// The ASPI stand-in: support information, the host adapter and device type SRBs, execute
// SRBs by event and by polling, aborts, the refusals, and drives used from several threads.
#include <atomic>
#include <thread>

#include "AspiTestSupport.h"
#include "aspi/ScriptedDrive.h"
#include "aspi/SgIo.h"
#include "base/Clock.h"
#include "win/Threads.h"

using namespace cdtest;

// Fixture with one adapter and two drives, neither holding a disc: Reader is target 0 and Second
// is target 1. The tests rely on the missing disc to make TEST UNIT READY fail with sense data.
class AspiSrbTest : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    AddDrive("Reader", {{"Vendor", "PIONEER"}, {"Product", "DVD-ROM DVD-120"}, {"AdapterId", "TESTBUS"}});
    AddDrive("Second", {{"Letter", "Q"}});
    // Drives added by AddDrive get their targets here, so a test that adds another must enumerate
    // again.
    aspi::ReenumerateCDDrives();
  }
};

TEST_F(AspiSrbTest, SupportInfoAdapterAndDeviceType) {
  // The high byte is the status, SS_COMP, and the low byte the number of adapters.
  EXPECT_EQ(aspi::GetASPI32SupportInfo(), 0x0101u);
  SRB_HAInquiry ha{};
  ha.SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(aspi::SendASPI32Command(&ha), SS_COMP);
  EXPECT_EQ(ha.HA_Count, 1);
  EXPECT_EQ(ha.HA_SCSI_ID, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ha.HA_ManagerId), 14), "ASPI for WIN32");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ha.HA_Identifier), 7), "TESTBUS");
  // Number of targets the adapter supports; the four bytes after it give the largest transfer,
  // lowest byte first.
  EXPECT_EQ(ha.HA_Unique[3], 16);
  uint32_t max = ha.HA_Unique[4] | (ha.HA_Unique[5] << 8) | (ha.HA_Unique[6] << 16) | (uint32_t(ha.HA_Unique[7]) << 24);
  EXPECT_EQ(max, 1024u * 1024u);

  // The expected type and letter are 0 in the refused rows: the block starts zeroed and a refusal
  // must leave it so.
  struct TRow {
    const char* Name;
    int Adapter, Target;
    BYTE Status, Type, Letter;
  } rows[] = {
      {"first drive", 0, 0, SS_COMP, 5, 'D'},
      {"second drive", 0, 1, SS_COMP, 5, 'Q'},
      {"no device there", 0, 5, SS_NO_DEVICE, 0, 0},
      {"unknown adapter", 3, 0, SS_INVALID_HA, 0, 0},
  };
  for (const TRow& row : rows) {
    SRB_GDEVBlock dev{};
    dev.SRB_Cmd = SC_GET_DEV_TYPE;
    dev.SRB_HaId = BYTE(row.Adapter);
    dev.SRB_Target = BYTE(row.Target);
    EXPECT_EQ(aspi::SendASPI32Command(&dev), row.Status) << row.Name;
    EXPECT_EQ(dev.SRB_DeviceType, row.Type) << row.Name;
    // The reserved byte carries the drive letter, through which a caller can match a target to a
    // Windows drive.
    EXPECT_EQ(dev.SRB_Rsvd1, row.Letter) << row.Name;
  }
  SRB_Header unknown{};
  unknown.SRB_Cmd = 9;
  EXPECT_EQ(aspi::SendASPI32Command(&unknown), SS_INVALID_SRB);
}

TEST_F(AspiSrbTest, InquiryByEventAndByPolling) {
  TCommand c;
  c.Cdb = Cmd({0x12, 0, 0, 0, 56, 0});
  // The 0xEE filling makes sure the values checked below were really written by the reply.
  c.Data.assign(56, 0xEE);
  EXPECT_EQ(Send(0, 0, c), SS_COMP);
  EXPECT_EQ(c.Data[0], 5);
  // Vendor is padded with blanks to 8 characters and product to 16, hence the blank at the end.
  EXPECT_EQ(std::string(c.Data.begin() + 8, c.Data.begin() + 32), "PIONEER DVD-ROM DVD-120 ");

  // Without the event flag the caller polls the status.
  SRB_ExecSCSICmd srb{};
  std::vector<uint8_t> data(56, 0);
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_Target = 1;
  srb.SRB_Flags = SRB_DIR_IN;
  srb.SRB_BufLen = 56;
  srb.SRB_BufPointer = data.data();
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = 6;
  srb.CDBByte[0] = 0x00;  // TEST UNIT READY: no disc
  EXPECT_EQ(aspi::SendASPI32Command(&srb), SS_PENDING);
  while (__atomic_load_n(&srb.SRB_Status, __ATOMIC_ACQUIRE) == SS_PENDING) Sleep(0);
  // The wait above loads the status with acquire order, so the target status and sense bytes are
  // read only after it has changed.
  EXPECT_EQ(srb.SRB_Status, SS_ERR);
  EXPECT_EQ(srb.SRB_TargStat, STATUS_CHKCOND);
  // Here the sense is in its raw layout: the key at byte 2 and the ASC at byte 12. 2 with 0x3A
  // means no medium.
  EXPECT_EQ(srb.SenseArea[2], 2);
  EXPECT_EQ(srb.SenseArea[12], 0x3A);
}

TEST_F(AspiSrbTest, RefusalsAndUnderrun) {
  TCommand tooBig;
  tooBig.Cdb = Cmd({0x28, 0, 0, 0, 0, 0, 0, 2, 0, 0});
  // One byte more than the 1 MiB that the adapter inquiry reports as its limit.
  tooBig.Data.assign(1024 * 1024 + 1, 0);
  EXPECT_EQ(Send(0, 0, tooBig), SS_BUFFER_TO_BIG);
  TCommand nobody;
  nobody.Cdb = Cmd({0x12, 0, 0, 0, 36, 0});
  nobody.Data.assign(36, 0);
  // The adapter exists but has nothing at target 9; with adapter 4 in the next line the adapter
  // itself is refused.
  EXPECT_EQ(Send(0, 9, nobody), SS_NO_DEVICE);
  EXPECT_EQ(Send(4, 0, nobody), SS_INVALID_HA);
  // INQUIRY asked for 255 bytes answers 96: the rest of the buffer is zeros.
  TCommand underrun;
  underrun.Cdb = Cmd({0x12, 0, 0, 0, 255, 0});
  // The filling is not zero, so a tail left untouched would fail the check.
  underrun.Data.assign(255, 0xEE);
  EXPECT_EQ(Send(0, 0, underrun), SS_COMP);
  EXPECT_TRUE(std::all_of(underrun.Data.begin() + 96, underrun.Data.end(), [](uint8_t b) { return b == 0; }));
  // A sense length above the sense area is cut to it.
  SRB_ExecSCSICmd srb{};
  // The CDB stays all zeros, which is TEST UNIT READY; without a disc it fails and so produces
  // sense data to copy.
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_SenseLen = 255;
  srb.SRB_CDBLen = 6;
  srb.SRB_Flags = SRB_EVENT_NOTIFY;
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  srb.SRB_PostProc = event;
  uint8_t guard[64];
  std::memset(guard, 0x5A, sizeof guard);
  // After lies directly behind the SRB, so sense bytes written past its end would change the guard
  // pattern.
  struct {
    SRB_ExecSCSICmd Srb;
    uint8_t After[64];
  } block{};
  block.Srb = srb;
  std::memcpy(block.After, guard, sizeof guard);
  EXPECT_EQ(aspi::SendASPI32Command(&block.Srb), SS_PENDING);
  WaitForSingleObject(event, 10000);
  CloseHandle(event);
  EXPECT_EQ(block.Srb.SRB_Status, SS_ERR);
  EXPECT_EQ(std::memcmp(block.After, guard, sizeof guard), 0);
}

TEST_F(AspiSrbTest, AbortOfAHeldCommandLeavesTheBufferAlone) {
  auto drive = aspi::FindSimDrive("Reader");
  ASSERT_TRUE(drive);
  // INQUIRY will be held by the drive, so the command stays pending until it is aborted.
  drive->SetHangingOpcodes({0x12});
  SRB_ExecSCSICmd srb{};
  // A pattern the drive would overwrite if the reply were still delivered after the abort.
  std::vector<uint8_t> data(56, 0xAB);
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  srb.SRB_BufLen = 56;
  srb.SRB_BufPointer = data.data();
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = 6;
  srb.CDBByte[0] = 0x12;
  srb.CDBByte[4] = 56;
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  srb.SRB_PostProc = event;
  {
    TVirtualClock clock;
    EXPECT_EQ(aspi::SendASPI32Command(&srb), SS_PENDING);
    // The caller's own wait ends on virtual time.
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_TIMEOUT);
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_ToAbort = &srb;
    EXPECT_EQ(aspi::SendASPI32Command(&abort), SS_COMP);
    // The abort itself must signal the event: a wait of 0 finds it set already, so a caller
    // blocked on it would wake.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(srb.SRB_Status, SS_ABORTED);
    // Aborting it again finds nothing pending.
    EXPECT_EQ(aspi::SendASPI32Command(&abort), SS_ABORT_FAIL);
  }
  // The drive lets go; nothing reaches the old buffer afterwards.
  drive->SetHangingOpcodes({});
  TCommand next;
  next.Cdb = Cmd({0x12, 0, 0, 0, 56, 0});
  next.Data.assign(56, 0);
  EXPECT_EQ(Send(0, 0, next), SS_COMP);
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xAB; }));
  CloseHandle(event);
}

TEST_F(AspiSrbTest, TwoThreadsSendToTwoDrivesWhileAThirdAborts) {
  auto second = aspi::FindSimDrive("Second");
  second->SetHangingOpcodes({0x1E});
  std::atomic<int> done{0};
  // Body of the sending threads; each round has its own command and buffer, so only the drives and
  // the manager are shared.
  auto sender = [&](int Target, int Rounds) {
    for (int i = 0; i < Rounds; ++i) {
      TCommand c;
      c.Cdb = Cmd({0x12, 0, 0, 0, 56, 0});
      c.Data.assign(56, 0);
      EXPECT_EQ(Send(0, Target, c), SS_COMP);
    }
    ++done;
  };
  // Occupies the second drive. It lives on the test's stack, so it must be finished before the
  // test returns; the aborter sees to that.
  SRB_ExecSCSICmd held{};
  held.SRB_Cmd = SC_EXEC_SCSI_CMD;
  held.SRB_Target = 1;
  held.SRB_CDBLen = 6;
  held.CDBByte[0] = 0x1E;
  held.CDBByte[4] = 1;
  EXPECT_EQ(aspi::SendASPI32Command(&held), SS_PENDING);
  // The first drive has to go on answering while the second one is held.
  std::thread a(sender, 0, 50);
  // Retries every millisecond until the abort is accepted.
  std::thread aborter([&] {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_ToAbort = &held;
    while (aspi::SendASPI32Command(&abort) != SS_COMP) Sleep(1);
  });
  // The sender for the second drive starts only after this join, since the held command blocks
  // that drive.
  aborter.join();
  std::thread b(sender, 1, 50);
  a.join();
  b.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(__atomic_load_n(&held.SRB_Status, __ATOMIC_ACQUIRE), SS_ABORTED);
  second->SetHangingOpcodes({});
}

TEST(AspiSgIo, KernelOutcomesMapToAspiCodes) {
  struct TRow {
    const char* Name;
    // The fields are the ioctl's error number, the target status, the host status and the residual
    // count.
    aspi::TSgOutcome Outcome;
    BYTE Targ, Ha;
    // An abort is reported through this flag alone, with both status bytes left at 0.
    bool Aborted;
    // For a request of 100 bytes: a residual of 40 leaves 60, and every failed outcome counts as
    // 0.
    uint32_t Transferred;
  } rows[] = {
      {"good", {0, 0x00, 0x00, 0}, 0, 0, false, 100},
      {"good with a residual", {0, 0x00, 0x00, 40}, 0, 0, false, 60},
      {"check condition", {0, 0x02, 0x00, 0}, 2, 0, false, 0},
      {"busy", {0, 0x08, 0x00, 0}, 8, 0, false, 0},
      {"reservation conflict", {0, 0x18, 0x00, 0}, 0x18, 0, false, 0},
      {"no connect", {0, 0, 0x01, 0}, 0, 0x11, false, 0},
      {"bad target", {0, 0, 0x04, 0}, 0, 0x11, false, 0},
      {"time out", {0, 0, 0x03, 0}, 0, 0x09, false, 0},
      {"bus busy", {0, 0, 0x02, 0}, 0, 0x13, false, 0},
      {"abort", {0, 0, 0x05, 0}, 0, 0, true, 0},
      {"parity", {0, 0, 0x06, 0}, 0, 0x0F, false, 0},
      {"reset", {0, 0, 0x08, 0}, 0, 0x0E, false, 0},
      {"error", {0, 0, 0x07, 0}, 0, 0x14, false, 0},
      {"ioctl failed", {5, 0, 0, 0}, 0, 0x14, false, 0},
  };
  for (const TRow& row : rows) {
    aspi::TScsiRequest r;
    aspi::MapSgOutcome(row.Outcome, 100, r);
    EXPECT_EQ(r.TargetStatus, row.Targ) << row.Name;
    EXPECT_EQ(r.HostStatus, row.Ha) << row.Name;
    EXPECT_EQ(r.Aborted, row.Aborted) << row.Name;
    EXPECT_EQ(r.Transferred, row.Transferred) << row.Name;
  }
  // Blanking and flushing the cache may take an hour; the read below gets ten minutes.
  EXPECT_EQ(aspi::SgTimeoutMs(0xA1), 3600000u);
  EXPECT_EQ(aspi::SgTimeoutMs(0x35), 3600000u);
  EXPECT_EQ(aspi::SgTimeoutMs(0x28), 600000u);
}

TEST_F(AspiSrbTest, PacedReadsTakeTheirTimeOnTheClock) {
  // 200 blocks, so the read of 75 stays well inside the track.
  std::string bin(200 * 2352, '\x22');
  WriteWholeFile(Path("p.bin"), bin);
  WriteWholeFile(Path("p.cue"), "FILE \"p.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  AddDrive("Paced", {{"Disc", Path("p.cue")}, {"Pace", "1"}, {"Speeds", "706"}});
  aspi::ReenumerateCDDrives();
  // The virtual clock must be in place before the first ClockNow, so that both readings come from
  // it.
  TVirtualClock clock;
  int64_t before = ClockNow();
  std::vector<uint8_t> data;
  // 75 blocks at 706 KB/s: 176400 bytes take 244 ms.
  ASSERT_EQ(SendTo("Paced", Cmd({0xBE, 0x04, 0, 0, 0, 0, 0, 0, 75, 0xF8, 0, 0}), 75 * 2352, &data), SS_COMP);
  // ClockNow counts nanoseconds. 176400 bytes at 706 * 1024 a second take 244.002 ms, which the
  // division cuts to 244, just meeting the lower bound.
  int64_t ms = (ClockNow() - before) / 1000000;
  EXPECT_GE(ms, 244);
  EXPECT_LT(ms, 400);
}

// A polling caller frees its SRB the moment the status leaves "pending": the manager must
// not read the SRB after publishing the status (the sanitizers see the read otherwise).
TEST_F(AspiSrbTest, PollingCallerMayFreeItsSrbOnceTheStatusIsSet) {
  // Auto-reset and shared by all rounds, so each signal has to be used up by one wait.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (int round = 0; round < 200; ++round) {
    // Odd rounds ask for the event as well, even ones only poll.
    bool notify = round % 2;
    // On the heap, so that a late access after the delete is one the sanitizers can detect.
    auto* srb = new SRB_ExecSCSICmd{};
    srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb->SRB_CDBLen = 6;
    srb->SRB_SenseLen = SENSE_LEN;
    srb->SRB_Flags = notify ? SRB_EVENT_NOTIFY : 0;
    srb->SRB_PostProc = notify ? event : nullptr;
    ASSERT_EQ(aspi::SendASPI32Command(srb), SS_PENDING);
    BYTE status;
    // Spins without sleeping to free the SRB as early as possible. The status is copied out
    // because srb is gone when it is checked.
    while ((status = __atomic_load_n(&srb->SRB_Status, __ATOMIC_ACQUIRE)) == SS_PENDING) {
    }
    delete srb;
    EXPECT_EQ(status, SS_ERR);  // TEST UNIT READY without a disc
    if (notify) {
      // The signal may arrive after the SRB is freed, so only the event is used here. Waiting for
      // it also keeps it from being taken for the next notifying round's.
      EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    }
  }
  CloseHandle(event);
}
