// The SCSI device base: status codes, busy retries, time-outs, the MODE SENSE 10
// normalisation, waiting until ready and the two buffer paths.
#include <atomic>
#include <cstring>

#include "BrannockTestSupport.h"
#include "DriveTestSupport.h"
#include "base/Clock.h"
#include "win/Threads.h"

namespace {

using namespace drivetest;

class DeviceTest : public TDriveTest {};

// Builds a zeroed request block with only the fields that StatusToCode is tested on. Byte 2 of the
// sense data holds the key in its low four bits and end of medium in 0x40, so key 13 at the end of
// the medium is 0x4D.
SRB_ExecSCSICmd Srb(BYTE Status, BYTE HaStat = 0, BYTE TargStat = 0, BYTE SenseKey = 0, bool EndOfMedium = false) {
  SRB_ExecSCSICmd s{};
  s.SRB_Status = Status;
  s.SRB_HaStat = HaStat;
  s.SRB_TargStat = TargStat;
  s.SenseArea[2] = uint8_t(SenseKey | (EndOfMedium ? 0x40 : 0));
  return s;
}

TEST(DeviceStatus, EveryStatusMapsToItsCode) {
  // The request status alone decides here. 0x00 and 0x7F stand for values without a code of their
  // own, which share -20.
  struct {
    BYTE Status;
    int32_t Code;
  } aspi[] = {{0x01, 1},   {0x02, -5},  {0x03, -6},  {0x80, -7},  {0x81, -8},  {0x82, -9},
              {0xE0, -10}, {0xE1, -11}, {0xE2, -12}, {0xE3, -13}, {0xE4, -14}, {0xE5, -15},
              {0xE6, -16}, {0xE7, -17}, {0xE8, -18}, {0xE9, -19}, {0x00, -20}, {0x7F, -20}};
  for (auto& c : aspi) EXPECT_EQ(ASPIDevice::StatusToCode(Srb(c.Status)), c.Code) << int(c.Status);

  // With SS_ERR the host status is looked at next. Zero there and in the target status names no
  // cause and gives -20 again, 0x12 counts as success, and the unlisted 0x01 and 0x55 share -34.
  struct {
    BYTE HaStat;
    int32_t Code;
  } host[] = {{0x00, -20}, {0x09, -24}, {0x0B, -25}, {0x0D, -26}, {0x0E, -27}, {0x0F, -28}, {0x10, -29},
              {0x11, -30}, {0x12, 1},   {0x13, -32}, {0x14, -33}, {0x01, -34}, {0x55, -34}};
  for (auto& c : host) EXPECT_EQ(ASPIDevice::StatusToCode(Srb(SS_ERR, c.HaStat)), c.Code) << int(c.HaStat);

  // With target status 2 the sense key decides. End of medium turns the successes of keys 0, 10,
  // 12 and 15 and the -49 of keys 7 and 14 into -48. Key 1 stays a success, and the other keys
  // keep their own codes.
  struct {
    BYTE Key;
    int32_t Code, CodeAtEndOfMedium;
  } sense[] = {{0, 1, -48},   {1, 1, 1},      {2, -39, -39},  {3, -40, -40}, {4, -41, -41}, {5, -42, -42},
               {6, -43, -43}, {7, -49, -48},  {8, -44, -44},  {9, -45, -45}, {10, 1, -48},  {11, -46, -46},
               {12, 1, -48},  {13, -47, -47}, {14, -49, -48}, {15, 1, -48}};
  for (auto& c : sense) {
    EXPECT_EQ(ASPIDevice::StatusToCode(Srb(SS_ERR, 0, 2, c.Key)), c.Code) << "key " << int(c.Key);
    EXPECT_EQ(ASPIDevice::StatusToCode(Srb(SS_ERR, 0, 2, c.Key, true)), c.CodeAtEndOfMedium) << "key " << int(c.Key);
  }
  // The sense data is zero, which under target status 2 would be a success, so these codes come
  // from the target status itself.
  EXPECT_EQ(ASPIDevice::StatusToCode(Srb(SS_ERR, 0, 0x08)), -35);
  EXPECT_EQ(ASPIDevice::StatusToCode(Srb(SS_ERR, 0, 0x18)), -36);
  EXPECT_EQ(ASPIDevice::StatusToCode(Srb(SS_ERR, 0, 0x28)), -37);
}

TEST_F(DeviceTest, BusyIsTriedTenTimesAHundredMillisecondsApart) {
  AddScripted("S");
  Start();
  // Twenty busy answers are more than needed, so the end after ten is the device's own limit and
  // not the end of the script.
  Script("S", "cdb=00 00 00 00 00 00; status=08; repeat=20\n");
  TVirtualClock clock;
  auto d = Make<ASPIDevice>("S");
  const int64_t start = ClockNow();
  EXPECT_EQ(d->TestUnitReady(), -35);
  EXPECT_EQ(Record("S").size(), 10u);
  // Ten tries have nine pauses between them: 9 * 100 ms = 900 ms, in nanoseconds. The virtual
  // clock allows an exact comparison.
  EXPECT_EQ(ClockNow() - start, int64_t(900) * 1000000);
  EXPECT_EQ(d->CommandsSent(), 10u);
  // Request, host and target status, then sense key and the two additional sense bytes, which are
  // zero because busy brings no sense data.
  const uint8_t busy[6] = {SS_ERR, 0, 8, 0, 0, 0};
  EXPECT_EQ(std::memcmp(d->LastFailureStatus(), busy, 6), 0);
  EXPECT_EQ(d->LastErrorCode(), -35);
}

TEST_F(DeviceTest, HangingCommandsTimeOutButBlankWaits) {
  AddDrive("R");
  Start();
  auto sim = aspi::FindSimDrive("R");
  ASSERT_TRUE(sim);
  auto d = Make<ASPIDevice>("R");
  TVirtualClock clock;
  // TEST UNIT READY and BLANK: one command with a time limit and one without.
  sim->SetHangingOpcodes({0x00, 0xA1});
  const int64_t start = ClockNow();
  EXPECT_EQ(d->TestUnitReady(), -21);
  // Not before the limit and less than a second after it.
  EXPECT_GE(ClockNow() - start, int64_t(CommandTimeoutMs) * 1000000);
  EXPECT_LT(ClockNow() - start, int64_t(CommandTimeoutMs + 1000) * 1000000);

  // BLANK waits without limit: still pending after an hour, until it is aborted. A
  // platform thread holds virtual time until it waits.
  struct TBlank {
    // The thread function captures nothing, so that it can be passed as a plain function pointer.
    // Device and result therefore travel through this struct, which must outlive the thread.
    ASPIDevice* Device;
    std::atomic<int32_t> Result{0};
  } blank{d.get()};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID P) -> DWORD {
        auto* b = static_cast<TBlank*>(P);
        b->Result = b->Device->Blank(0, false, 0);
        return 0;
      },
      &blank, 0, nullptr);
  // One hour of virtual time. A result still at its initial 0 means that Blank has not returned.
  clock.Advance(3600 * 1000);
  EXPECT_EQ(blank.Result.load(), 0);
  EXPECT_TRUE(d->AbortRequest());
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  // The code that the status table gives for 0x02, an aborted request. The thread is joined first,
  // as it uses locals of this test.
  EXPECT_EQ(blank.Result.load(), -5);
  sim->SetHangingOpcodes({});
}

// The completion signal of a command whose answer was seen before the signal came may
// arrive while the next command waits: the wait goes on until its own answer (here the
// abort of a command the drive holds) and no answer is taken from the signal alone.
TEST_F(DeviceTest, ALateSignalOfTheCommandBeforeDoesNotEndTheWait) {
  AddDrive("R");
  Start();
  auto sim = aspi::FindSimDrive("R");
  ASSERT_TRUE(sim);
  auto d = Make<ASPIDevice>("R");
  d->TestUnitReady();  // no disc: not ready, but the request block now names its event
  const HANDLE Completion = static_cast<HANDLE>(d->Request().SRB_PostProc);
  sim->SetHangingOpcodes({0x00});
  struct TCall {
    ASPIDevice* Device;
    std::atomic<int32_t> Result{0};
  } call{d.get()};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID P) -> DWORD {
        auto* c = static_cast<TCall*>(P);
        c->Result = c->Device->TestUnitReady();
        return 0;
      },
      &call, 0, nullptr);
  // Real time, as this test has no virtual clock: the thread gets 50 ms to send its command and
  // start waiting before the false signal comes.
  Sleep(50);
  SetEvent(Completion);
  // Still waiting 200 ms after the signal, so the signal was not taken for an answer.
  EXPECT_EQ(WaitForSingleObject(thread, 200), WAIT_TIMEOUT);
  EXPECT_EQ(call.Result.load(), 0);
  EXPECT_TRUE(d->AbortRequest());
  // Limited to five seconds, so an abort that ends nothing shows as a failed expectation here and
  // not as an endless wait.
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(call.Result.load(), -5);
  sim->SetHangingOpcodes({});
}

TEST_F(DeviceTest, ModeSense10AnsweredWithASixByteHeader) {
  AddScripted("S");
  Start();
  // Page 5 (length 0x32) after a 6-byte header, then after a proper 10-byte header with a
  // block descriptor, then a descriptor length that runs past the answer.
  std::string page = "05 32 41 04";
  // The page is 0x34 = 52 bytes long: two of header and 0x32 of content. The filling alternates,
  // 55 at even offsets and AA at odd ones, so a shifted copy shows.
  for (int i = 4; i < 0x34; ++i) page += " " + std::string(i % 2 ? "AA" : "55");
  // The short header is the four-byte one of the 6-byte command. Its length excludes its own byte:
  // 3 + 52 = 0x37. In the second answer it is 6 + 8 + 52 = 0x42, with the descriptor. The third
  // claims a descriptor of 0x100 = 256 bytes in an answer of 60.
  Script("S", "cdb=5A 00 05 00 00 00 00 02 00 00; in=37 00 10 00 " + page +
                  "\n"
                  "cdb=5A 00 05 00 00 00 00 02 00 00; in=00 42 00 10 00 00 00 08 01 02 03 04 05 06 07 08 " +
                  page +
                  "\n"
                  "cdb=5A 00 05 00 00 00 00 02 00 00; in=00 42 00 10 00 00 01 00 " +
                  page + "\n");
  auto d = Make<ASPIDevice>("S");
  uint8_t out[64];
  ASSERT_EQ(d->ModeSense10(5, 0, out, sizeof(out), false), 1);
  // The header rebuilt in the 10-byte form: the length is now 6 + 52 = 0x3A in two bytes, and the
  // 0x10 has moved from offset 2 to offset 3.
  const uint8_t header[8] = {0x00, 0x3A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(out, header, 8), 0);
  EXPECT_EQ(out[8], 0x05);
  EXPECT_EQ(out[9], 0x32);
  EXPECT_EQ(out[10], 0x41);
  // The last byte of the page, 8 + 51 = 59; offset 51 is odd, hence AA.
  EXPECT_EQ(out[59], 0xAA);

  ASSERT_EQ(d->ModeSense10(5, 0, out, sizeof(out), true), 1);
  EXPECT_EQ(out[7], 8);
  EXPECT_EQ(out[8], 0x01);   // the block descriptor
  EXPECT_EQ(out[16], 0x05);  // then the page
  // The impossible descriptor length gives 0, neither the success code 1 nor one of the negative
  // codes.
  EXPECT_EQ(d->ModeSense10(5, 0, out, sizeof(out), false), 0);
  ExpectScriptDone("S");
}

TEST_F(DeviceTest, WaitUntilReadyWaitsOnlyWhileBecomingReady) {
  AddScripted("S");
  Start();
  auto d = Make<ASPIDevice>("S");
  TVirtualClock clock;
  // Sense 2/04/01 is asked about again each second. With a limit of 30 that makes 31 commands, at
  // seconds 0 to 30. Sense 2/3A/00 has the same key and the same code -39 but ends the wait at
  // once, so the additional sense decides and not the key.
  struct {
    const char* Name;
    std::string Script;
    int32_t Result;
    size_t Commands;
    int64_t Seconds;
  } cases[] = {
      {"never ready", "cdb=00 00 00 00 00 00; status=02; sense=2/04/01; repeat=40\n", -39, 31, 30},
      {"ready after three", "cdb=00 00 00 00 00 00; status=02; sense=2/04/01; repeat=3\ncdb=00 00 00 00 00 00\n", 1, 4,
       3},
      {"no disc", "cdb=00 00 00 00 00 00; status=02; sense=2/3A/00\n", -39, 1, 0},
      {"attention", "cdb=00 00 00 00 00 00; status=02; sense=6/28/00\n", -43, 1, 0},
  };
  for (auto& c : cases) {
    // The counts below are per case, so they rely on a new script starting a new record. The first
    // case leaves nine of its forty answers unused.
    Script("S", c.Script);
    const int64_t start = ClockNow();
    EXPECT_EQ(d->WaitUntilReady(30), c.Result) << c.Name;
    size_t commands = 0;
    // Counts only the lines that show a command answered by a script row.
    for (auto& line : Record("S")) commands += line.find("-> row") != std::string::npos;
    EXPECT_EQ(commands, c.Commands) << c.Name;
    EXPECT_EQ(ClockNow() - start, c.Seconds * 1000000000) << c.Name;
  }
}

TEST_F(DeviceTest, CallersBufferAndTransferBuffer) {
  AddScripted("S");
  Start();
  auto d = Make<ASPIDevice>("S");
  // The 0xEE filling makes bytes that the device left alone differ from bytes it set to zero.
  std::vector<uint8_t> big(70000, 0xEE);
  const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 34, 0};
  // More than the transfer buffer holds needs the caller's buffer: nothing is sent.
  const size_t before = Record("S").size();
  EXPECT_EQ(d->Execute(2, efDataIn, cdb, 10, big.data(), uint32_t(big.size())), -102);
  EXPECT_EQ(Record("S").size(), before);

  Script("S",
         "cdb=28 00 00 00 00 00 00 00 22 00; in=01 02 03\n"
         "cdb=28 00 00 00 00 00 00 00 22 00; in=04 05 06\n"
         "cdb=55 10 00 00 00 00 00 00 04 00; out=0A 0B 0C 0D\n");
  // The same command and length as the refused one; only efCallerBuffer lets it through.
  ASSERT_EQ(d->Execute(2, efDataIn | efCallerBuffer, cdb, 10, big.data(), uint32_t(big.size())), 1);
  EXPECT_EQ(big[0], 0x01);
  EXPECT_EQ(big[3], 0x00);  // what the drive did not send is zero, never stale
  std::vector<uint8_t> small(100, 0xEE);
  // Without the flag the 100 bytes go through the transfer buffer, which must not hand on anything
  // from earlier commands behind the three bytes received.
  ASSERT_EQ(d->Execute(2, efDataIn, cdb, 10, small.data(), uint32_t(small.size())), 1);
  EXPECT_EQ(small[2], 0x06);
  EXPECT_EQ(small[99], 0x00);
  const uint8_t list[4] = {0x0A, 0x0B, 0x0C, 0x0D};
  // The script row checks both the list length of 4 in the command and the four bytes sent.
  EXPECT_EQ(d->ModeSelect10(list, 4, true), 1);
  ExpectScriptDone("S");
}

TEST_F(DeviceTest, TestUnitReadyWithoutADiscLeavesTheLastError) {
  AddDrive("R");
  aspi::ReenumerateCDDrives();
  TBrannock b;
  CDRADAPTER adapter = b.ASPIAdapter_New();
  ASSERT_EQ(b.ASPIAdapter_StartupManager(adapter, 0, 0, -1), 1);
  CDRDEVICE dev = b.ASPIAdapter_FindDeviceObject1(adapter, 32);
  ASSERT_NE(dev, nullptr);
  b.CDR_GetLastError(0);
  EXPECT_EQ(b.ASPIDevice_TestUnitReady(dev), -39);
  // An unchecked failure comes back only as the return value. The checked calls in the next test
  // do store a text, under -105.
  EXPECT_STREQ(b.CDR_GetLastError(-39), "");  // nothing was stored
  EXPECT_STREQ(b.CDR_GetLastError(0), "Failure!");
  b.ASPIAdapter_ShutdownManager(adapter);
  b.ASPIAdapter_Delete(adapter);
}

TEST_F(DeviceTest, CheckedCommandsRaiseWithTheirNames) {
  AddDrive("R");
  Start();
  auto d = Make<CDRomDevice>("R");
  // The target number comes from the drive list, so the expected text does not depend on where the
  // drive was placed.
  const aspi::TCDDrive drive = cdtest::DriveNamed("R");
  // The flag turns the return value of -39 into a raised -105. The text keeps the cause: its six
  // bytes are SS_ERR, host 0, target status 2 and sense 2/3A/00.
  EXPECT_EQ(Raised([&] { d->TestUnitReady(true); }), -105);
  EXPECT_EQ(std::string(GetLastErrorText(-105)),
            "'TEST UNIT READY' command failed on device 0:" + std::to_string(drive.Target) +
                ":0\nDevice contains no disc or is not ready (04h 00h 02h 02h 3Ah 00h)");
  uint8_t inquiry[36];
  // No drive answers at target 15: unchecked this is -9, the code for request status 0x82, and
  // checked it raises like any other failure.
  EXPECT_EQ(ASPIDevice::InquiryAt(0, 15, 0, inquiry, nullptr, false), -9);
  EXPECT_EQ(Raised([&] { ASPIDevice::InquiryAt(0, 15, 0, inquiry, nullptr, true); }), -105);
  EXPECT_EQ(Raised([&] { d->ReadTOC(inquiry, 12, 0, true); }), -105);
  // Only the first 27 characters are compared, which stops before the device address.
  EXPECT_EQ(std::string(GetLastErrorText(-105)).substr(0, 27), "'READ TOC' command failed o");
}

}  // namespace
