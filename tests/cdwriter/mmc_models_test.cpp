// The MMC recorder classes through a scripted drive: the cache flush variants, the Q
// fix from a firmware revision, the vendor buffer-underrun page, family 0x10's vendor
// write with its bounded busy loop, family 0x0E's vendor disc-at-once start, and the
// disc-at-once refusal of recorders without it.
#include "ModelTestSupport.h"
#include "base/Clock.h"

namespace {

using namespace modeltest;
using namespace recordingtest;
using drivetest::Hex;
using drivetest::PageRows;
using drivetest::Raised;

class MmcModelsTest : public TModelTest {};

TEST_F(MmcModelsTest, FlushVariantsAtTheEndOfDiscAtOnce) {
  TVirtualClock clock;
  struct {
    uint16_t Model;
    std::string Script;
    std::vector<int32_t> Events;
  } cases[] = {
      {0x0101, "cdb=35 02 00 00 00 00 00 00 00 00\n" + DiscInfoScript, {30, 31}},  // base: Immed, then wait
      {0x0604, "cdb=35 00 00 00 00 00 00 00 00 00\n", {30, 31}},                   // plain
      {0x0603, DiscInfoScript, {30, 31}},                                          // wait: no SYNCHRONIZE CACHE
      {0x0C01, "cdb=35 00 00 00 00 00 00 00 00 00\n", {}},                         // bare: no events either
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Model);
    Script("S", c.Script);
    auto w = Model<CDWriter>("S", c.Model);
    w->WriteMode = wmDiscAtOnce;
    DAORecord record{};
    record.Options.Progress = 1;
    RecordingEvents().clear();
    EXPECT_EQ(w->DoFinishDAORecording(record), 1);
    EXPECT_EQ(EventSequence(), c.Events);
    ExpectScriptDone("S");
  }
}

TEST_F(MmcModelsTest, QFixByModelAndRevision) {
  ScriptedAlone("");
  const uint8_t q[16] = {0x01, 1, 1, 0, 2, 10, 0, 0, 4, 20};
  struct {
    uint16_t Model;
    const char* Revision;
    bool Converted;
  } cases[] = {{0x0C00, "1.03", false}, {0x0C00, "1.04", true},  {0x0C00, "1.10", true},
               {0x0C00, "1.0", false},  {0x0600, "1.00", false}, {0x0101, "0.01", true}};
  for (auto& c : cases) {
    std::vector<uint8_t> block(2368, 0);
    std::memcpy(&block[2352], q, 16);
    Model<CDWriter>("S", c.Model, c.Revision)->FixSubchannelData(block.data(), 2368, 1);
    EXPECT_EQ(block[2352 + 5], c.Converted ? 0x10 : 10) << std::hex << c.Model << " " << c.Revision;
    EXPECT_EQ(block[2352 + 9], c.Converted ? 0x20 : 20) << std::hex << c.Model << " " << c.Revision;
  }
}

TEST_F(MmcModelsTest, UnderrunThroughVendorPage30) {
  // Only bit 0 of page byte 3 changes; the header goes out zeroed; page 5 is not touched.
  ScriptedAlone(
      "cdb=5A 00 30 00 00 00 00 02 00 00; in=00 16 00 00 00 00 00 00 30 0E 7E F2 A5 5A 00 00 00 00 00 00 00 00 00 00\n"
      "cdb=55 10 00 00 00 00 00 00 18 00; out=00 00 00 00 00 00 00 00 30 0E 7E F3 A5 5A 00 00 00 00 00 00 00 00 00 00\n"
      "cdb=5A 00 30 00 00 00 00 02 00 00; in=00 16 00 00 00 00 00 00 30 0E 7E F3 A5 5A 00 00 00 00 00 00 00 00 00 00\n"
      "cdb=55 10 00 00 00 00 00 00 18 00; out=00 00 00 00 00 00 00 00 30 0E 7E F2 A5 5A 00 00 00 00 00 00 00 00 00 00\n"
      // A page that ends before byte 3: nothing is selected.
      "cdb=5A 00 30 00 00 00 00 02 00 00; in=00 09 00 00 00 00 00 00 30 01 7E\n");
  auto w = Model<CDWriter>("S", 0x0E07);
  EXPECT_EQ(w->SetBufferUnderrunProtection(true), 1);
  EXPECT_EQ(w->SetBufferUnderrunProtection(false), 1);
  EXPECT_EQ(w->SetBufferUnderrunProtection(true), 0);
  ExpectScriptDone("S");
}

TEST_F(MmcModelsTest, FamilyTenWritesAndItsBusyLoop) {
  TVirtualClock clock;
  std::vector<uint8_t> blocks(2 * 2352, 0x11);
  // Disc-at-once: vendor 0xE1 with the byte count, repeated while the drive is busy.
  ScriptedAlone(
      "cdb=E1 00 00 00 00 00 00 00 12 60 00 00; out=any; status=02; sense=2/04/08; repeat=2\n"
      "cdb=E1 00 00 00 00 00 00 00 12 60 00 00; out=any\n"
      // Track-at-once: WRITE(10) at the next write address.
      "cdb=2A 00 00 00 01 2C 00 00 02 00; out=any\n");
  auto w = Model<CDWriter>("S", 0x1005);
  w->WriteMode = wmDiscAtOnce;
  const int64_t start = clock.Now();
  EXPECT_EQ(Raised([&] { w->CheckedWrite(blocks.data(), 2352, 2); }), 1);
  EXPECT_EQ(clock.Now() - start, 200 * 1000000LL);
  w->WriteMode = wmTrackAtOnce;
  w->NextWriteAddress = 300;
  EXPECT_EQ(Raised([&] { w->CheckedWrite(blocks.data(), 2352, 2); }), 1);
  ExpectScriptDone("S");

  // A drive that stays busy: the write fails after 120 s, as a WRITE failure.
  Script("S", "cdb=E1 00 00 00 00 00 00 00 12 60 00 00; out=any; status=02; sense=2/04/08; repeat=100000\n");
  w->WriteMode = wmDiscAtOnce;
  const int64_t busy = clock.Now();
  EXPECT_EQ(Raised([&] { w->CheckedWrite(blocks.data(), 2352, 2); }), -105);
  EXPECT_STREQ(GetLastErrorText(-105), ("'WRITE' command failed on device 0:0:0\nDevice contains no disc or is not "
                                        "ready (04h 00h 02h 02h 04h 08h)"));
  const int64_t waited = (clock.Now() - busy) / 1000000;
  EXPECT_GE(waited, 120000);
  EXPECT_LT(waited, 121000);
  // The abort event ends the loop.
  HANDLE abort = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  SetAbortEvent(abort);
  EXPECT_EQ(Raised([&] { w->CheckedWrite(blocks.data(), 2352, 2); }), -100);
  SetAbortEvent(nullptr);
  CloseHandle(abort);
}

TEST_F(MmcModelsTest, FamilyFourteenVendorDiscAtOnce) {
  const auto toc = GoldenSections("vendor_toc.txt");
  // Write parameters (speed index 1, no test), the lead-in and lead-out lengths, the
  // catalog in page 5, the table of contents with the first track's mode code, then the
  // 30 lead-in blocks written raw from address 0.
  auto Start = [&](const std::string& Toc, bool Catalog) {
    return "cdb=BB 00 FF FF 01 61 00 00 00 00 00 00\n" + PageRows([](uint8_t*) {}) +
           "cdb=EE 00 00 00 00 00 00 00 04 00; in=00 1E 00 0A\n" + PageRows([&](uint8_t* p) {
             std::memset(p + 16, 0, 16);
             if (!Catalog) return;
             p[16] = 0x80;
             std::memcpy(p + 17, "0731452345678", 13);
           }) +
           (Toc.empty() ? "" : "cdb=ED 00 00 00 00 00 00 00 28 00; out=" + Toc + "\n");
  };
  const std::string leadIn = "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any\ncdb=2A 00 00 00 00 00 00 00 03 00; out=any\n";
  struct {
    const char* Name;
    std::unique_ptr<layouttest::TLayout> Layout;
    std::string Script;
    int32_t Result;
  } cases[] = {
      {"audio", ReferenceAudio(), Start(GoldenHex(toc.at("audio")), true) + leadIn, 1},
      {"mixed", ReferenceMixed(), Start(GoldenHex(toc.at("mixed")), false) + leadIn, 1},
      {"2448-byte track", ReferenceMixed(225, 2448), Start("", false), -143},
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Script("S", c.Script);
    auto w = Model<CDWriter>("S", 0x0E02);
    w->WriteMode = wmRaw;  // flags 523: every disc-at-once recording is raw
    DAORecord record = c.Layout->Record();
    record.Options.SpeedIndex = 1;
    record.Options.Progress = 0;
    EXPECT_EQ(w->DoStartDAORecording(record), c.Result);
    ExpectScriptDone("S");
    if (c.Result == 1) {
      EXPECT_EQ(w->NextWriteAddress, -150);
    }
  }
  // A synced block is scrambled in any write mode; a 2448-byte one is left alone.
  auto w = Model<CDWriter>("S", 0x0E01);
  w->WriteMode = wmTrackAtOnce;
  std::vector<uint8_t> sector(2352, 0);
  BuildSector(sector.data(), stMode1, 0, nullptr, nullptr, false, false, false);
  std::vector<uint8_t> scrambled = sector;
  ScrambleSector(scrambled.data());
  EXPECT_EQ(w->PrepareRawBlocks(sector.data(), 2352, 1), 1);
  EXPECT_EQ(sector, scrambled);
  std::vector<uint8_t> odd(2448, 0x33);
  EXPECT_EQ(w->PrepareRawBlocks(odd.data(), 2448, 1), 1);
  EXPECT_EQ(odd, std::vector<uint8_t>(2448, 0x33));
}

TEST_F(MmcModelsTest, DiscAtOnceOnARecorderWithoutIt) {
  ScriptedAlone("");
  auto layout = ReferenceAudio();
  for (uint16_t model : {0x0A00, 0x0B00}) {
    auto w = Model<CDWriter>("S", model);
    DAORecord record = layout->Record();
    EXPECT_EQ(Raised([&] { w->RecordDiscAtOnce(record); }), -208) << std::hex << model;
    EXPECT_STREQ(GetLastErrorText(-208), "Recorder does not support disc-at-once recording");
    EXPECT_EQ(w->CommandsSent(), 0u);
  }
  ExpectScriptDone("S");
}

}  // namespace
