// The CD device layer's commands: the drive flavours byte for byte on a scripted drive,
// vendor drives on simulated ones, capabilities, speed, the TOC and CD-Text parsers,
// error texts.
#include "CDTestSupport.h"
#include "aspi/ScriptedDrive.h"
#include "cd/MMCDDA.h"

using namespace cdtest;

namespace {

// The CD-Text reply of a list of packs (each 18 bytes, CRC not checked by the reader).
std::vector<uint8_t> TextReply(const std::vector<std::vector<uint8_t>>& Packs) {
  std::vector<uint8_t> reply(4, 0);
  for (const auto& p : Packs) reply.insert(reply.end(), p.begin(), p.end());
  // The length field does not count its own two bytes: a reply with one pack has 4 + 18 bytes and
  // states 20.
  uint32_t length = uint32_t(reply.size() - 2);
  reply[0] = uint8_t(length >> 8);
  reply[1] = uint8_t(length);
  return reply;
}

// Builds 4 header bytes, 12 text bytes and 2 zero bytes in place of the CRC. Short text is filled
// up with NULs, which also end a title, and longer text is cut at 12. The block number goes into
// the high half of byte 3, so block 1 gives 10 hex.
std::vector<uint8_t> Pack(uint8_t Type, uint8_t Track, uint8_t Block, const std::string& Text12) {
  std::vector<uint8_t> p = {Type, Track, 0, uint8_t(Block << 4)};
  for (int i = 0; i < 12; ++i) p.push_back(i < int(Text12.size()) ? uint8_t(Text12[size_t(i)]) : 0);
  p.push_back(0);
  p.push_back(0);
  return p;
}

}  // namespace

// The tests drive the device layer through a context from Init, in the order select a device, read
// or set something, then CDDADone. Scripted drives answer only the commands written out in a test,
// which pins the command bytes and allows replies with false lengths. Simulated drives work from a
// disc image, so that data, speed and tray can be compared with a known state. A drive has to be
// set up and the drives enumerated again before Init is called.
class CDDACommands : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
  }
  TCDDAContext* Init() {
    // Starts at a failure value, so a CDDAInit that leaves the result alone does not pass for
    // success.
    int32_t result = -1;
    bool passThrough = false;
    TCDDAContext* c = CDDAInit(result, passThrough);
    EXPECT_EQ(result, 0);
    return c;
  }
};

TEST_F(CDDACommands, FlavoursByteForByteOnAScriptedDrive) {
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Kind", "scripted");
  aspi::ReenumerateCDDrives();
  auto scripted = aspi::FindScriptedDrive("Script");
  TCDDAContext* c = Init();
  ASSERT_TRUE(c);
  // READ CD for one audio block at address 0, which automatic detection sends first to see whether
  // the drive knows the command.
  const std::string probe = "cdb=BE 04 00 00 00 00 00 00 01 F0 00 00";
  // MODE SELECT with 12 bytes of parameters, a 4-byte header and an 8-byte block descriptor; the
  // descriptor ends in the block length, 0930 hex = 2352.
  const std::string general = "cdb=15 10 00 00 0C 00; out=00 00 00 08 00 00 00 00 00 00 09 30";
  // The same command with density code 82 and block length 0940 hex = 2368, which is 16 bytes more
  // than an audio block.
  const std::string wide = "cdb=15 10 00 00 0C 00; out=00 00 00 08 82 00 00 00 00 00 09 40";
  // Type and the two names go in; the script lists the commands that must follow, and the last
  // three fields are the expected state. Only the dtAUTO rows send the probe, and when it is
  // refused with sense 5/20/00 the vendor decides. The HP row shows that MP in the product does
  // not select RICOH's flavour by itself. A type given outright skips the probe, and dtATAPI sends
  // nothing at all.
  struct TRow {
    const char* Name;
    TCDDeviceType Type;
    const char* Vendor;
    const char* Product;
    std::string Script;
    int32_t Flavour;
    bool Swap;
    int32_t BlockSize;
  } rows[] = {
      {"READ CD works", dtAUTO, "GENERIC", "CD-ROM", probe, 3, false, 2352},
      {"RICOH without READ CD", dtAUTO, "RICOH", "CD-R/RW MP7060", probe + "; status=02; sense=5/20/00\n" + general, 2,
       true, 2352},
      {"HP with an MP product", dtAUTO, "HP", "MP-CD 7100", probe + "; status=02; sense=5/20/00\n" + general, 0, false,
       2352},
      {"PHILIPS", dtAUTO, "PHILIPS", "CDD3610", probe + "; status=02; sense=5/20/00\n" + general, 0, true, 2352},
      {"TOSHIBA", dtAUTO, "TOSHIBA", "DVD-ROM SD-M1212", probe + "; status=02; sense=5/20/00\n" + wide, 0, false, 2368},
      {"ATAPI", dtATAPI, "ANY", "", "", 3, false, 2352},
      {"NEC by type", dtNEC, "X", "", general, 1, false, 2352},
      {"MATSHITA by type", dtMATSHITA, "X", "", general, 1, false, 2352},
      {"PLEXTOR by type", dtPLEXTOR, "X", "", general, 2, false, 2352},
      {"CYBER by type", dtCYBER, "X", "", general, 0, false, 2352},
      {"IBM by type", dtIBM, "X", "", wide, 0, false, 2368},
      {"KODAK by type", dtKODAK, "X", "", general, 0, true, 2352},
      {"MS by type", dtMS, "X", "", general, 3, false, 2352},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // The vendor is read from the scan's INQUIRY data.
    std::memset(c->Devices[0].Inquiry + 8, ' ', 24);
    // The vendor has bytes 8 to 15 and the product 16 to 31. Without the blanks filled in first,
    // HP written over RICOH would read as HPCOH.
    std::memcpy(c->Devices[0].Inquiry + 8, row.Vendor, std::strlen(row.Vendor));
    std::memcpy(c->Devices[0].Inquiry + 16, row.Product, std::strlen(row.Product));
    // Deselecting first makes the next call a fresh selection instead of a repeat with the
    // previous row's state.
    CDDASelectDevice(c, -1);
    ASSERT_EQ(CDDASelectDevice(c, 0), 0);
    // Loaded after the selection, so the script needs just the commands that CDDASetDeviceType
    // sends.
    ASSERT_TRUE(scripted->SetScriptText(row.Script));
    EXPECT_EQ(CDDASetDeviceType(c, row.Type, true), 0);
    EXPECT_EQ(c->ReadFlavour, row.Flavour);
    EXPECT_EQ(c->SwapSamples, row.Swap);
    EXPECT_EQ(c->BlockSize, row.BlockSize);
    // The record has to be free of both marks: a command that the script does not list and a
    // scripted line that was never sent are equally wrong.
    for (const std::string& line : scripted->Record()) {
      EXPECT_EQ(line.find("UNEXPECTED"), std::string::npos) << line;
      EXPECT_EQ(line.find("UNUSED"), std::string::npos) << line;
    }
  }
  CDDADone(c);
}

TEST_F(CDDACommands, VendorDrivesReadTheImageBack) {
  std::string image = MakeDisc(FFolder, "disc", {150, 150});
  AddDrive("Ricoh", {{"Disc", Path("disc.cue")},
                     {"Vendor", "RICOH"},
                     {"Product", "CD-R/RW MP7080"},
                     {"BigEndian", "1"},
                     {"Commands", "BE"}});
  AddDrive("Toshiba",
           {{"Disc", Path("disc.cue")}, {"Vendor", "TOSHIBA"}, {"Product", "DVD-ROM SD-M1712"}, {"Commands", "BE"}});
  aspi::ReenumerateCDDrives();
  TCDDAContext* c = Init();
  ASSERT_TRUE(c);
  for (int device = 0; device < 2; ++device) {
    SCOPED_TRACE(device);
    ASSERT_EQ(CDDASelectDevice(c, device), 0);
    TCDTrackTable toc;
    ASSERT_EQ(CDDAReadTOC(c, toc), 0);
    ASSERT_EQ(CDDAOpen(c, true), 0);
    // Devices are numbered in the order in which they were added: 0 is the RICOH drive, 1 the
    // TOSHIBA drive.
    EXPECT_EQ(c->ReadFlavour, device == 0 ? 2 : 0);
    // The RICOH drive is set up to deliver big-endian samples, so they must be swapped to match
    // the bytes of the image.
    EXPECT_EQ(c->SwapSamples, device == 0);
    EXPECT_EQ(c->BlockSize, device == 0 ? 2352 : 2368);
    // Exactly n * 2352 bytes of room: the 2368-byte blocks are compacted into it.
    std::vector<uint8_t> buffer(20 * 2352 + 64, 0xEE);
    // On the TOSHIBA drive 20 blocks arrive as 47360 bytes, but the room for them is 47040, so
    // they cannot simply be transferred whole into this buffer.
    ASSERT_EQ(CDDAReadBlocks(c, buffer.data(), 100, 20), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), image.data() + 100 * 2352, 20 * 2352), 0);
    // The last 64 bytes lie behind the room for the blocks and must keep their fill value.
    EXPECT_TRUE(std::all_of(buffer.end() - 64, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    CDDAClose(c);
    // Closed and deselected before the loop turns to the other drive, so its flavour and block
    // size are worked out anew.
    CDDASelectDevice(c, -1);
  }
  CDDADone(c);
}

TEST_F(CDDACommands, CapabilitiesSpeedAndTheEnhancedCD) {
  // Three audio tracks, then a data session.
  std::string bin = NoiseBlocks(300, 1) + NoiseBlocks(200, 2) + NoiseBlocks(400, 3) + std::string(11400 * 2352, '\0') +
                    std::string(100 * 2352, '\0');
  WriteWholeFile(Path("enh.bin"), bin);
  WriteWholeFile(Path("enh.cue"),
                 "FILE \"enh.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 01 " +
                     MsfText(300) + "\n  TRACK 03 AUDIO\n    INDEX 01 " + MsfText(500) +
                     "\nREM SESSION 02\n  TRACK 04 MODE1/2352\n    INDEX 01 " + MsfText(900 + 11400) + "\n");
  AddDrive("Sim", {{"Disc", Path("enh.cue")}, {"Speeds", "706,1411,2822,5645"}, {"Letter", "E"}});
  aspi::ReenumerateCDDrives();
  TCDDAContext* c = Init();
  ASSERT_EQ(CDDASelectDevice(c, 0), 0);
  TCDCapabilities caps;
  ASSERT_EQ(CDDAGetCapabilities(c, caps), 0);
  // 2A is the page code of the CD capabilities page.
  EXPECT_EQ(caps.PageCode, 0x2A);
  EXPECT_EQ(caps.MaxReadSpeed, 5645);
  EXPECT_EQ(caps.CurrentReadSpeed, 5645);
  auto drive = aspi::FindSimDrive("Sim");
  // 1A is MODE SENSE (6); with it refused, the same values have to come from the 10-byte form.
  drive->SetRefusedCommands("1A");
  ASSERT_EQ(CDDAGetCapabilities(c, caps), 0);  // from MODE SENSE (10)
  EXPECT_EQ(caps.MaxReadSpeed, 5645);
  drive->ClearCommandLog();
  EXPECT_EQ(CDDASetSpeed(c, 1411), 0);
  EXPECT_EQ(CDDASetSpeed(c, 1411), 0);
  std::vector<std::vector<uint8_t>> log = drive->CommandLog();
  // Two calls with the same speed may send the speed command only once.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::vector<uint8_t>& Cdb) { return Cdb[0] == 0xBB; }), 1);
  EXPECT_EQ(drive->ReadSpeed(), 1411);

  TCDTrackTable toc;
  ASSERT_EQ(CDDAReadTOC(c, toc), 0);
  ASSERT_EQ(toc.Count, 4);
  EXPECT_EQ(MSFToFrames(toc.Entries[2].Length), 400u);  // 11400 + 400 less the gap
  // Start is an absolute disc time, which runs 150 frames (2 seconds) ahead of the block number,
  // so block 0 is at 150.
  EXPECT_EQ(MSFToFrames(toc.Entries[0].Start), 150u);
  EXPECT_FALSE(toc.Entries[3].Audio);
  // Counted in blocks from 0, without the 150 frames: 300 + 200 + 400.
  EXPECT_EQ(c->AudioEndBlock, 900);
  CDDADone(c);
  // The device controls keep the gap in the track.
  bool passThrough = true;
  int32_t result = 0;
  // passThrough goes in as true here, while Init passes false.
  c = CDDAInit(result, passThrough);
  ASSERT_EQ(CDDASelectDevice(c, 0), 0);
  ASSERT_EQ(CDDAReadTOC(c, toc), 0);
  ASSERT_EQ(toc.Count, 4);
  // Track 4 starts at block 900 + 11400 = 12300 and track 3 at 500, and the whole distance of
  // 11800 is kept.
  EXPECT_EQ(MSFToFrames(toc.Entries[2].Length), 11800u);
  EXPECT_EQ(CDDAMediaPresent(c), 0);
  EXPECT_EQ(CDDAGetMode(c), 525);
  drive->OpenTray();
  // -6 is the code whose text is "Device not ready".
  EXPECT_EQ(CDDAMediaPresent(c), -6);
  drive->CloseTray();
  CDDADone(c);
}

TEST_F(CDDACommands, TocAndCdTextRepliesAreBounded) {
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Kind", "scripted");
  aspi::ReenumerateCDDrives();
  auto scripted = aspi::FindScriptedDrive("Script");
  TCDDAContext* c = Init();
  ASSERT_EQ(CDDASelectDevice(c, 0), 0);
  // A TOC claiming 120 tracks: 99 entries at most, none read past the reply.
  std::vector<uint8_t> toc(804, 0);
  // 0322 hex = 802: the 2 bytes after the length field and 100 entries of 8 bytes, so the length
  // itself is true and only the track count is too high.
  toc[0] = 0x03;
  toc[1] = 0x22;
  toc[2] = 1;
  toc[3] = 120;
  for (int i = 0; i < 100; ++i) {
    // An entry holds the control byte at offset 1, the track number at 2 and the low address byte
    // at 7. The addresses rise by 2 up to 198, so they fit in one byte.
    toc[size_t(4 + 8 * i + 1)] = 0x10;
    toc[size_t(4 + 8 * i + 2)] = uint8_t(i + 1);
    toc[size_t(4 + 8 * i + 7)] = uint8_t(i * 2);
  }
  // The command asks for 0324 hex = 804 bytes: the header, 99 tracks and the lead-out.
  ASSERT_TRUE(scripted->SetScriptText("cdb=43 00 00 00 00 00 00 03 24 00; in=" + Hex(toc) + "\n"));
  TCDTrackTable table;
  ASSERT_EQ(CDDAReadTOC(c, table), 0);
  EXPECT_EQ(table.Count, 99);
  // A TOC whose length is shorter than its track count says.
  std::vector<uint8_t> small = {0x00, 0x12, 0x01, 0x05, 0, 0x10, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0, 100};
  ASSERT_TRUE(scripted->SetScriptText("cdb=43 00 00 00 00 00 00 03 24 00; in=" + Hex(small) + "\n"));
  ASSERT_EQ(CDDAReadTOC(c, table), 0);
  // The length of 18 leaves 16 bytes, which are two entries. The second one only marks where the
  // first track ends, so one track remains of the five claimed.
  EXPECT_EQ(table.Count, 1);

  // CD-Text: a title over two packs, a NUL as the last byte of a pack, a second block
  // (language), an entry index above 100 dropped, a 200-character title cut to 160.
  std::vector<std::vector<uint8_t>> packs = {
      Pack(0x80, 0, 0, "A long disc "),
      Pack(0x80, 0, 0, std::string("title\0Song", 10) + "1"),
      Pack(0x80, 1, 0, std::string("Song two\0\0\0\0", 12)),
      Pack(0x81, 0, 0, std::string("Band name\0\0\0", 12)),
      Pack(0x80, 0, 1, std::string("Titel\0Lied\0\0", 12)),
      Pack(0x81, 0, 1, "\x84rzte\xE4\xE4\0\0\0\0"),
  };
  std::vector<uint8_t> reply = TextReply(packs);
  // The first read gives the data length; the second asks for it and 4 bytes more.
  std::vector<uint8_t> header(reply.begin(), reply.begin() + 4);
  char length[8];
  // The length field is the reply's size less 2, and the request adds 4, which gives size + 2. Six
  // packs make a reply of 112 bytes and a request for 114, 00 72 in hex.
  std::snprintf(length, sizeof length, "%02X %02X", unsigned((reply.size() + 2) >> 8),
                unsigned((reply.size() + 2) & 255));
  ASSERT_TRUE(scripted->SetScriptText("cdb=43 00 05 00 00 00 00 00 04 00; in=" + Hex(header) + "\n" +
                                      "cdb=43 00 05 00 00 00 00 " + length + " 00; in=" + Hex(reply) + "\n"));
  TCDTextBlocks blocks{};
  ASSERT_EQ(CDDAReadCDText(c, blocks), 0);
  ASSERT_TRUE(blocks[0]);
  ASSERT_TRUE(blocks[1]);
  EXPECT_FALSE(blocks[2]);
  EXPECT_EQ(blocks[0]->Entries[0].Text[ctTitle], "A long disc title");
  // Titles are numbered by the NULs between them, not by the track byte of the pack: Song1 comes
  // from a pack marked 0, and "Song two" from one marked 1 lands in entry 2.
  EXPECT_EQ(blocks[0]->Entries[1].Text[ctTitle], "Song1");
  EXPECT_EQ(blocks[0]->Entries[2].Text[ctTitle], "Song two");
  EXPECT_EQ(blocks[0]->Entries[0].Text[ctPerformer], "Band name");
  // Each block counts its titles from 0 again, so Lied is entry 1 of the second language.
  EXPECT_EQ(blocks[1]->Entries[1].Text[ctTitle], "Lied");
  EXPECT_EQ(blocks[1]->Entries[0].Text[ctPerformer], "\xE2\x80\x9Erzte\xC3\xA4\xC3\xA4");  // Windows-1252 read as UTF-8
  CDDAFreeCDText(c, blocks);
  // Freeing also clears the pointers, and the same array is used for the next read.
  EXPECT_FALSE(blocks[0]);

  // 103 titles, the third 200 characters long.
  std::string stream;
  // Each title ends in a NUL. The indexes run from 0 to 102, two more than the reader keeps.
  for (int i = 0; i < 103; ++i)
    stream += (i == 2 ? std::string(200, 'x') : "T" + std::to_string(i)) + std::string(1, '\0');
  packs.clear();
  // The stream is cut every 12 bytes wherever a title happens to end, and Pack fills the last,
  // shorter piece with NULs.
  for (size_t at = 0; at < stream.size(); at += 12) packs.push_back(Pack(0x80, 0, 0, stream.substr(at, 12)));
  reply = TextReply(packs);
  header.assign(reply.begin(), reply.begin() + 4);
  // The stream's 603 bytes fill 51 packs, so the reply has 922 bytes and the request is for 924,
  // 03 9C in hex; this time the high byte counts too.
  std::snprintf(length, sizeof length, "%02X %02X", unsigned((reply.size() + 2) >> 8),
                unsigned((reply.size() + 2) & 255));
  ASSERT_TRUE(scripted->SetScriptText("cdb=43 00 05 00 00 00 00 00 04 00; in=" + Hex(header) + "\n" +
                                      "cdb=43 00 05 00 00 00 00 " + length + " 00; in=" + Hex(reply) + "\n"));
  ASSERT_EQ(CDDAReadCDText(c, blocks), 0);
  EXPECT_EQ(blocks[0]->Entries[2].Text[ctTitle], std::string(160, 'x'));
  // The 40 characters cut from the long title must still be skipped up to its NUL, or the titles
  // after it would land in wrong entries.
  EXPECT_EQ(blocks[0]->Entries[100].Text[ctTitle], "T100");
  // Entries 0 to 100 are kept; T101 and T102 are dropped.
  EXPECT_EQ(blocks[0]->TitleCount, 101);
  CDDAFreeCDText(c, blocks);
  CDDADone(c);
}

// Known codes give their text and return 0, while codes outside the list give a general text and
// return -100. The rows include the neighbour of the last device code, -17, and a positive number.
TEST(CDDAErrorTexts, EveryCodeHasItsText) {
  struct TRow {
    int32_t Code;
    const char* Text;
    int32_t Result;
  } rows[] = {{0, "", 0},
              {-1, "Initialization Error", 0},
              {-2, "Invalid Handle", 0},
              {-3, "Invalid param", 0},
              {-4, "Invalid DeviceID", 0},
              {-5, "Device already Open", 0},
              {-6, "Device not ready", 0},
              {-7, "Unable to open device", 0},
              {-8, "Unable to close device", 0},
              {-9, "Unable to load/eject device", 0},
              {-10, "Unable to start device", 0},
              {-11, "Unable to pause device", 0},
              {-12, "Unable to restart device", 0},
              {-13, "Unable to stop device", 0},
              {-14, "Unable to lock/unlock device", 0},
              {-15, "Unable to read audio data", 0},
              {-16, "Synchronisation failed", 0},
              {-17, "Unknown error code", -100},
              {-101, "Could not load WNASPI32.DLL", 0},
              {-102, "ASPI-Manager not available", 0},
              {-103, "No Host-Adapter available", 0},
              {-104, "Invalid DeviceID", 0},
              {-105, "Timeout during ASPI-call", 0},
              {-200, "Unknown error code", -100},
              {7, "Unknown error code", -100}};
  for (const TRow& row : rows) {
    // A new string for each row, so a call that writes nothing cannot pass with the text of the
    // row before.
    std::string text;
    EXPECT_EQ(CDDAGetErrorText(row.Code, text), row.Result) << row.Code;
    EXPECT_EQ(text, row.Text) << row.Code;
  }
}
