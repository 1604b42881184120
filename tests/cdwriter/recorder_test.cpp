// The recorder operations: page 5 as every operation writes it, speeds, capacities, disc
// status and type, erasing, closing and the waits after long operations.
#include <cstring>
#include <filesystem>

#include "DriveTestSupport.h"
#include "LayoutTestSupport.h"
#include "base/Clock.h"
#include "devices/CDWriter.h"

namespace {

using namespace drivetest;

// Checks the recorder operations against a scripted drive, which compares command blocks and page
// data byte by byte, and against a simulated recorder, which keeps its disc as an image on disk. A
// script covers a whole test, so its rows follow the order of the calls and of the commands inside
// them. Where operations wait, a virtual clock is set up first, so long waits pass without real
// time and can be measured exactly. The two constants are answers that several rows share: a blank
// disc, and the track information with the next writable address 2EE0h and 50000h free blocks.
const std::string DiscInfoBlank = "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 00 01 01 01 01 00\n";
const std::string TrackInfo255 =
    "cdb=52 01 00 00 00 FF 00 00 1C 00; in=00 1A 01 01 00 00 00 01 00 00 00 00 00 00 2E E0 00 05 00 00\n";

class RecorderTest : public TDriveTest {
 protected:
  // Adds the scripted drive and starts before the script is set. The parameter hides the method of
  // the same name, hence this->Script.
  std::unique_ptr<CDWriter> Scripted(const std::string& Script) {
    AddScripted("S");
    Start();
    this->Script("S", Script);
    return Make<CDWriter>("S", 4, 0x010C);
  }
  // Values come after Kind and can add settings such as the medium or the blanking delay.
  std::unique_ptr<CDWriter> Recorder(const std::vector<std::pair<std::string, std::string>>& Values = {}) {
    std::vector<std::pair<std::string, std::string>> all = {{"Kind", "recorder"}};
    all.insert(all.end(), Values.begin(), Values.end());
    AddDrive("W", all);
    Start();
    return Make<CDWriter>("W", 4, 0x010C);
  }
};

// PageRows supplies the commands that carry page 5, and its function patches the bytes this
// operation is expected to change. Speed index 4 shows up as 05 84, which is 1412 kB/s.
TEST_F(RecorderTest, PageFiveOfEveryOperation) {
  TVirtualClock clock;
  TAORecord tao{};
  tao.Track.Mode = 2;
  tao.Track.BlockSize = 2324;
  tao.Track.SCMS = 1;
  tao.Track.ISRCPresent = 1;
  // The ISRC is 12 characters without a terminator, as in the page.
  std::memcpy(tao.Track.ISRC, "USABC2400001", 12);
  tao.TestWrite = 1;
  tao.SpeedIndex = 4;
  const std::string script =
      // DoSetWriteParameters(4, test): SET CD SPEED, then the Test Write bit.
      "cdb=BB 00 FF FF 05 84 00 00 00 00 00 00\n" + PageRows([](uint8_t* p) { p[2] = 0x71; }) +
      // DoCloseSession(2, multisession): multisession bits, session format, then CLOSE.
      PageRows([](uint8_t* p) {
        // The two top bits of byte 3 announce a further session; the low bits keep track mode 4.
        p[3] = 0xC4;
        p[8] = 0x20;
      }) +
      "cdb=5B 01 02 00 00 00 00 00 00 00\ncdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 0E\n" +
      // DoGetNextWritableAddress(2, raw): disc information, page, track information.
      DiscInfoBlank + PageRows([](uint8_t* p) {
        // The low four bits of byte 2 are the write type, here 3 for raw. The script expects this
        // page before the track information is asked for.
        p[2] = 0x63;
        p[3] = 0x04;
        p[4] = 1;
        p[8] = 0;
        std::memset(p + 10, 0, 4);
      }) +
      TrackInfo255 +
      // The start of a track-at-once track of mode 2 form 2 blocks with ISRC and SCMS.
      "cdb=BB 00 FF FF 05 84 00 00 00 00 00 00\n" + PageRows([](uint8_t* p) {
        // Test writing (10h) is added to write type 1. In byte 3 the SCMS setting appears as the
        // copy bit 10h, and block type 12 stands for the 2324 bytes of a mode 2 form 2 block.
        p[2] = 0x71;
        p[3] = 0x14;
        p[4] = 12;
        p[8] = 0x20;
        p[14] = 0;
        p[15] = 150;
        // Clears the catalog number and the ISRC field, 16 bytes apiece, before the ISRC is filled
        // in: its valid bit in byte 32, its text from byte 33.
        std::memset(p + 16, 0, 32);
        p[32] = 0x80;
        std::memcpy(p + 33, "USABC2400001", 12);
        p[50] = 8;
      }) +
      // Buffer-underrun protection (write flag 256).
      PageRows([](uint8_t* p) { p[2] = 0x21; }) + DiscInfoBlank + TrackInfo255;
  auto w = Scripted(script);
  EXPECT_EQ(w->DoSetWriteParameters(4, true), 1);
  EXPECT_EQ(w->DoCloseSession(2, true), 1);
  int32_t next = 0;
  EXPECT_EQ(w->DoGetNextWritableAddress(2, next), 1);
  EXPECT_EQ(next, 0x2EE0);
  EXPECT_EQ(w->DoStartTAORecording(tao), 1);
  EXPECT_EQ(w->NextWriteAddress, 0x2EE0);
  // The last address is inclusive: 12000 + 327680 - 1 = 339679.
  EXPECT_EQ(w->LastAddress, 0x2EE0 + 0x50000 - 1);
  ExpectScriptDone("S");
  // Wrong write types, session formats, modes and lengths: no command.
  EXPECT_EQ(w->DoGetNextWritableAddress(3, next), -102);
  EXPECT_EQ(w->DoCloseSession(4, false), -144);
  tao.Track.BlockSize = 2336;
  EXPECT_EQ(w->DoStartTAORecording(tao), -310);  // SET CD SPEED now unexpected
}

// The expected commands are computed with SpeedKBs itself, so they check the bytes sent and not
// the speeds; the table below checks those. Write index 255 goes out as FF FF.
TEST_F(RecorderTest, SpeedsAndSpeedFactors) {
  std::string script;
  char row[80];
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 254, 255}) {
    const uint16_t kbs = SpeedKBs(uint8_t(i));
    std::snprintf(row, sizeof(row), "cdb=BB 00 %02X %02X FF FF 00 00 00 00 00 00\n", kbs >> 8, kbs & 0xFF);
    script += row;
  }
  auto w = Scripted(script);
  // The values are the speed factor times 176.4 kB/s, rounded up: factor 6 gives 1058.4 and so
  // 1059.
  const uint16_t table[17] = {177,  353,  706,  1059, 1412, 1764, 2117, 2470, 2823,
                              3176, 3528, 4234, 5645, 7056, 7762, 8468, 9173};
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(SpeedKBs(uint8_t(i)), table[i]);
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 254, 255})
    EXPECT_EQ(w->SetSpeed(uint8_t(i), 255, false), 1) << i;
  ExpectScriptDone("S");
  // Indexes 16 to 20 all give 52, and from 21 on there is no factor.
  const uint8_t factors[22] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 24, 32, 40, 44, 48, 52, 52, 52, 52, 52, 0};
  for (int i = 0; i <= 21; ++i) EXPECT_EQ(SpeedFactor(i), factors[i]) << i;
  EXPECT_EQ(SpeedFactor(255), 0);
}

// The sources are tried in turn: the ATIP, the disc information, READ CAPACITY, and at last a
// fixed 333000 blocks with result 0.
TEST_F(RecorderTest, MaximumCapacityAndItsFallbacks) {
  // The lead-out time is 4F 3B 4A, or 79:59:74: 355500 + 4425 + 74 - 150 = 359849 blocks.
  const std::string atip = "cdb=43 02 04 00 00 00 00 00 1C 00; in=00 1A 00 00 80 00 40 00 61 2D 00 00 4F 3B 4A 00\n";
  // Two refusals are needed, since the ATIP is asked for again without the MSF bit.
  const std::string noAtip =
      "cdb=43 02 04 00 00 00 00 00 1C 00; status=02; sense=5/24/00\n"
      "cdb=43 00 04 00 00 00 00 00 1C 00; status=02; sense=5/24/00\n";
  // 63h is 99, and 99:99:99 is no valid time, so an answered ATIP is passed over as well.
  const std::string badAtip = "cdb=43 02 04 00 00 00 00 00 1C 00; in=00 1A 00 00 80 00 40 00 61 2D 00 00 63 63 63 00\n";
  const std::string info =
      "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 0E 01 01 01 01 00 00 00 00 00 00 00 00 00 00 61 2D 00 00 47 00 00\n";
  const std::string noInfo = "cdb=51 00 00 00 00 00 00 00 2A 00; status=02; sense=5/20/00\n";
  const std::string capacity = "cdb=25 00 00 00 00 00 00 00 00 00; in=00 05 15 C9 00 00 08 00\n";
  const std::string noCapacity = "cdb=25 00 00 00 00 00 00 00 00 00; status=02; sense=5/20/00\n";
  // The rows form four groups, one for a call: the ATIP answers; the disc information answers with
  // 71:00:00; the capacity answers with its last address, hence the + 1; nothing answers.
  auto w = Scripted(atip + noAtip + info + badAtip + noInfo + capacity + noAtip + noInfo + noCapacity);
  struct {
    int32_t Result;
    uint32_t Blocks;
  } expected[] = {{1, 359849}, {1, 71 * 4500 - 150}, {1, 0x515C9 + 1}, {0, 333000}};
  for (auto& e : expected) {
    uint32_t blocks = 0;
    EXPECT_EQ(w->DoGetDiscMaximumCapacity(blocks), e.Result);
    EXPECT_EQ(blocks, e.Blocks);
  }
  ExpectScriptDone("S");
  // The script is used up by now, and this form raises -105 instead of returning a result.
  EXPECT_EQ(Raised([&] {
              uint32_t blocks;
              w->GetDiscMaximumCapacity(blocks, true);
            }),
            -105);
}

// Type 0 is a CD-R and 1 a CD-RW; state 0 is blank, 1 appendable and 2 complete. 255 means
// unknown, or no open last session on a complete disc.
TEST_F(RecorderTest, DiscStatusAndType) {
  struct {
    const char* Name;
    std::string Medium;
    bool Appendable, Complete;
    DiscStatusRecord Expected;
  } cases[] = {
      {"blank CD-R", "CD-R", false, false, {0, 0, 0}},
      {"blank CD-RW", "CD-RW", false, false, {1, 0, 0}},
      {"appendable", "CD-R", true, false, {0, 1, 0}},
      {"complete", "CD-R", false, true, {0, 2, 255}},
  };
  int n = 0;
  for (auto& c : cases) {
    const std::string name = "W" + std::to_string(n++);
    std::vector<std::pair<std::string, std::string>> values = {{"Kind", "recorder"}, {"Medium", c.Medium}};
    // A disc that already holds a track is made by putting an image named after the drive in its
    // folder before Start. The REM line is what leaves it appendable.
    if (c.Appendable || c.Complete) {
      const std::string folder = FFolder + "/data/tollimar/cdsim/" + name;
      std::filesystem::create_directories(folder);
      WriteWholeFile(folder + "/" + name + ".bin", std::string(2352 * 600, '\0'));
      WriteWholeFile(folder + "/" + name + ".cue", std::string(c.Appendable ? "REM APPENDABLE\n" : "") + "FILE \"" +
                                                       name +
                                                       ".bin\" BINARY\n  TRACK 01 AUDIO\n"
                                                       "    INDEX 01 00:00:00\n");
    }
    AddDrive(name, values);
  }
  Start();
  // Counts from 0 again, so that the names match the drives added above.
  n = 0;
  for (auto& c : cases) {
    auto w = Make<CDWriter>("W" + std::to_string(n++), 4, 0x010C);
    DiscStatusRecord s{};
    EXPECT_EQ(w->DoGetDiscStatus(s), 1) << c.Name;
    EXPECT_EQ(s.DiscType, c.Expected.DiscType) << c.Name;
    EXPECT_EQ(s.DiscState, c.Expected.DiscState) << c.Name;
    EXPECT_EQ(s.LastSessionState, c.Expected.LastSessionState) << c.Name;
    uint32_t state = 0;
    EXPECT_EQ(w->DoGetWriteStatus(state), 1);
    EXPECT_EQ(state, c.Expected.DiscState) << c.Name;
  }
  // Without a medium nothing is known.
  AddDrive("X", {{"Kind", "recorder"}, {"Medium", "none"}});
  // Drive X was added after the first Start, so Start is called again before it is used.
  Start();
  auto x = Make<CDWriter>("X", 4, 0x010C);
  DiscStatusRecord s{};
  EXPECT_EQ(x->DoGetDiscStatus(s), 0);
  EXPECT_EQ(s.DiscType, 255u);
  EXPECT_EQ(s.DiscState, 255u);
}

// In byte 1 of the command 10h is Immed and the low bits are the kind of blanking: the argument 0
// sends 1 (minimal), the argument 1 sends 0 (whole disc). The refused command is sent again
// without Immed and no wait follows it.
TEST_F(RecorderTest, EraseWithAndWithoutImmed) {
  TVirtualClock clock;
  auto w = Scripted(
      "cdb=A1 11 00 00 00 00 00 00 00 00 00 00; status=02; sense=5/24/00\n"
      "cdb=A1 01 00 00 00 00 00 00 00 00 00 00\n"
      "cdb=A1 10 00 00 00 00 00 00 00 00 00 00\n"
      "cdb=51 00 00 00 00 00 00 00 2A 00; status=02; sense=2/04/07; repeat=3\n"
      "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 0E\n");
  EXPECT_EQ(w->DoEraseDisc(0), 1);  // minimal blank, Immed refused
  const int64_t start = ClockNow();
  EXPECT_EQ(w->DoEraseDisc(1), 1);  // whole disc, then the wait while in progress
  // Four waits of 5000 ms, in nanoseconds. The cast comes first because the product, 20000000000,
  // does not fit an int.
  EXPECT_EQ(ClockNow() - start, int64_t(4 * 5000) * 1000000);
  ExpectScriptDone("S");
}

TEST_F(RecorderTest, CloseInTestModeAndTheLongWaits) {
  TVirtualClock clock;
  auto w = Scripted(PageRows([](uint8_t* p) { p[3] = 0x04, p[8] = 0; }) +
                    "cdb=5B 01 02 00 00 00 00 00 00 00; status=02; sense=3/0C/00\n" +
                    "cdb=51 00 00 00 00 00 00 00 2A 00; status=02; sense=2/04/08; repeat=5000\n");
  // With TestMode set the write error 3/0C/00 from the close counts as success, since a test write
  // leaves nothing to close.
  w->TestMode = 1;
  EXPECT_EQ(w->DoCloseSession(0, false), 1);  // a failing close of a test write
  // The wait ends after its limit with the last code...
  int64_t start = ClockNow();
  EXPECT_EQ(w->WaitForLongOperation(), -39);
  EXPECT_GE(ClockNow() - start, int64_t(LongOperationLimitMs) * 1000000);
  // The wait looks at the drive at intervals, so it may run past its limit by a little; ten
  // seconds are allowed.
  EXPECT_LT(ClockNow() - start, int64_t(LongOperationLimitMs + 10000) * 1000000);
  // ...and at once on the abort event.
  HANDLE abort = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  SetAbortEvent(abort);
  start = ClockNow();
  EXPECT_EQ(Raised([&] { w->WaitForLongOperation(); }), -100);
  EXPECT_EQ(ClockNow(), start);
  // The event is withdrawn before its handle is closed, so that no later wait uses a closed
  // handle.
  SetAbortEvent(nullptr);
  CloseHandle(abort);
}

// Formatting asks for the disc information first and goes on only if the erasable bit (10h) is
// set; the second disc lacks it and gets -302 with no further command.
TEST_F(RecorderTest, FormatVendorAddressAndVendorUnderrunSwitch) {
  std::string vendorPage = "00 16 00 00 00 00 00 00 30 0E 00 00";
  // The first 12 bytes are written out above; the rest fills up to 24, an 8-byte header and a
  // 16-byte page.
  for (int i = 12; i < 24; ++i) vendorPage += " 00";
  auto w = Scripted(
      // A rewritable disc formatted for fixed packets of 64 blocks within 100000 blocks.
      "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 10 01 01 01 01 00\n"
      "cdb=43 02 04 00 00 00 00 00 1C 00; in=00 1A 00 00 80 00 40 00 61 2D 00 00 4F 3B 4A 00\n" +
      PageRows([](uint8_t* p) {
        // Write type 0 is packet writing, and 20h in byte 3 makes the packets fixed, with their
        // size of 64 at bytes 10-13. The format command repeats it as 40h, next to 100000 blocks
        // as 01 86 A0.
        p[2] = 0x60;
        p[3] = 0x25;
        p[4] = 8;
        PutBE32(p + 10, 64);
      }) +
      "cdb=04 17 00 00 00 00; out=00 82 00 0C 00 10 00 00 00 01 86 A0 00 00 00 40\n"
      // A disc that cannot be erased.
      "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 00 01 01 01 01 00\n"
      // The vendor switch: page 30h, bit 0 of its byte 3.
      "cdb=5A 00 30 00 00 00 00 02 00 00; in=" +
      vendorPage +
      "\n"
      "cdb=55 10 00 00 00 00 00 00 18 00; out=00 00 00 00 00 00 00 00 30 0E 00 01 00 00 00 00 00 00 00 00 00 00 00 "
      "00\n");
  EXPECT_EQ(w->DoFormatDisc(100000, 64), 1);
  EXPECT_EQ(w->DoFormatDisc(0, 16), -302);
  int32_t address = 0;
  EXPECT_EQ(w->GetVendorWritableAddress(0, address), 1);
  // The call succeeds without sending a command and reports -1 as the address.
  EXPECT_EQ(address, -1);
  EXPECT_EQ(w->SetVendorUnderrunProtection(true), 1);
  ExpectScriptDone("S");
}

// A track is recorded first so that there is an image for the erase to remove.
TEST_F(RecorderTest, EraseOfARewritableDisc) {
  TVirtualClock clock;
  auto w = Recorder({{"Medium", "CD-RW"}, {"BlankDelay", "12000"}});
  TAORecord t{};
  t.Track.BlockSize = 2352;
  t.Track.Length = 300;
  t.DataLength = 300 * 2352;
  t.ReadFunction = [](void* Buffer, uint32_t Count) -> int32_t {
    std::memset(Buffer, 1, Count);
    return 1;
  };
  ASSERT_EQ(Raised([&] { w->RecordTrackAtOnce(t); }), 1);
  const std::string image = aspi::FindSimDrive("W")->ImageCuePath();
  ASSERT_TRUE(std::filesystem::exists(image));
  std::vector<int32_t> events;
  // The lambda captures nothing, as a plain callback requires; the vector reaches it through the
  // User value.
  RegisterEventCallback(
      [](intptr_t User, CDREventRecord* E) -> int32_t {
        reinterpret_cast<std::vector<int32_t>*>(User)->push_back(E->Event);
        return 1;
      },
      reinterpret_cast<intptr_t>(&events));
  EXPECT_EQ(Raised([&] { w->EraseDisc(1, true); }), 1);
  // The callback holds the address of a local vector, so it is removed before the vector goes.
  RegisterEventCallback(nullptr, 0);
  EXPECT_EQ(events, (std::vector<int32_t>{4, 5}));
  EXPECT_FALSE(std::filesystem::exists(image));
  DiscStatusRecord s{};
  ASSERT_EQ(w->DoGetDiscStatus(s), 1);
  EXPECT_EQ(s.DiscState, 0u);
  EXPECT_EQ(s.DiscType, 1u);
}

TEST_F(RecorderTest, SetWriteParametersLeavesTestWriting) {
  auto w = Recorder();
  EXPECT_EQ(w->DoSetWriteParameters(2, true), 1);
  uint8_t page[64];
  ASSERT_EQ(w->ModeSense10(5, 0, page, sizeof(page), false), 1);
  // The page follows an 8-byte header; bit 10h of its byte 2 is test writing, still set when the
  // page is read back.
  EXPECT_TRUE(page[8 + 2] & 0x10);
  uint8_t leadIn[3];
  ASSERT_EQ(w->GetLeadInStart(leadIn), 1);
  EXPECT_EQ(leadIn[0], 97);
  EXPECT_EQ(leadIn[1], 27);
  uint32_t type = 0;
  EXPECT_EQ(w->DoGetDiscType(type), 1);
  // With no medium named, the type is 0, as for the CD-R above.
  EXPECT_EQ(type, 0u);
}

}  // namespace
