// The CD-ROM reader operations: command blocks on the scripted drive, and catalog,
// ISRC, sessions, raw sectors and track ends on simulated discs.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DriveTestSupport.h"
#include "devices/CDSector.h"

namespace {

using namespace drivetest;

// Runs the CD-ROM reader against two kinds of drive. A scripted drive takes its command blocks
// from a text in the order they are expected and gives the answer written beside them, so the
// script and the calls on the reader must stay in step. A simulated drive serves a disc described
// by a cue sheet and a bin file that the test builds first. In both cases the drive is added,
// Start is called, and then Make creates the reader; ExpectScriptDone at the end shows that no
// scripted command was left unsent.
class ReaderTest : public TDriveTest {
 protected:
  // A disc of an audio track of AudioBlocks, then a mode 1 track after a 150-block gap.
  void MixedDisc(const std::string& Drive, int AudioBlocks, int DataBlocks, const std::string& Extra = "") {
    // The audio is cut to whole blocks of 2352 bytes, so that the first data sector falls exactly
    // on the block the cue sheet names.
    std::string bin = cdtest::MakeAudio(FFolder, "audio", AudioBlocks / 75.0);
    bin.resize(size_t(AudioBlocks) * 2352);
    for (int i = 0; i < DataBlocks; ++i) {
      CDSector s;
      uint8_t data[2048];
      std::memset(data, 0x5A, sizeof(data));
      // The sector's own address counts the 150 gap blocks although the bin does not hold them:
      // with 600 audio blocks the first data sector is block 600 of the file but address 750 on
      // the disc.
      BuildSector(s.Bytes, stMode1, AudioBlocks + 150 + i, nullptr, data, false, false, false);
      bin.append(reinterpret_cast<const char*>(s.Bytes), CDSectorSize);
    }
    WriteWholeFile(Path("disc.bin"), bin);
    uint8_t msf[3];
    // The index is a position within the bin, so the gap is left out here; PREGAP in the cue sheet
    // adds it.
    BlocksToMSF(AudioBlocks, msf);
    char index[16];
    std::snprintf(index, sizeof(index), "%02d:%02d:%02d", msf[0], msf[1], msf[2]);
    WriteWholeFile(Path("disc.cue"), Extra +
                                         "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC USABC2400001\n"
                                         "    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n    PREGAP 00:02:00\n"
                                         "    INDEX 01 " +
                                         std::string(index) + "\n");
    AddDrive(Drive, {{"Disc", Path("disc.cue")}});
  }
};

// The script is made from the same table as the calls, leaving out the refused rows, so a command
// sent for a refused type or length would upset the order. Address 300 appears as 01 2C and the
// count as 02.
TEST_F(ReaderTest, ReadCdAndReadCddaCommandBlocks) {
  AddScripted("S");
  Start();
  struct {
    uint8_t Type;
    uint32_t Length;
    int32_t Result;  // 1: sent with these bytes
    // Byte 1 holds the expected sector type, byte 9 the parts of the sector and byte 10 the
    // sub-channel. For 2340 bytes 78h asks for headers, user data and error correction; F8h adds
    // the 12 sync bytes and makes 2352. Sub-channel 2 adds 16 bytes (2368), 4 adds 96 (2448).
    uint8_t Byte1, Byte9, Byte10;
  } cases[] = {
      {0, 2352, 1, 0x04, 0x10, 0}, {0, 2368, 1, 0x04, 0x10, 2}, {0, 2448, 1, 0x04, 0x10, 4},
      {0, 2048, -143, 0, 0, 0},    {1, 2048, 1, 0x08, 0x10, 0}, {1, 2336, 1, 0x0C, 0x10, 0},
      {1, 2340, 1, 0x00, 0x78, 0}, {1, 2352, 1, 0x00, 0xF8, 0}, {1, 2368, 1, 0x00, 0xF8, 2},
      {1, 2448, -143, 0, 0, 0},    {2, 2048, 1, 0x10, 0x10, 0}, {3, 2048, 1, 0x10, 0x10, 0},
      {2, 2336, 1, 0x0C, 0x10, 0}, {3, 2352, 1, 0x00, 0xF8, 0}, {4, 2048, -144, 0, 0, 0},
  };
  std::string script;
  char row[128];
  for (auto& c : cases)
    if (c.Result == 1) {
      std::snprintf(row, sizeof(row), "cdb=BE %02X 00 00 01 2C 00 00 02 %02X %02X 00; in=00\n", c.Byte1, c.Byte9,
                    c.Byte10);
      script += row;
    }
  const uint32_t cdda[] = {2352, 2368, 2448, 96};
  // The sub-code in byte 10 is the position of the length in cdda, so the order of that array
  // matters: 2352 gives 0 and 96 gives 3.
  for (int i = 0; i < 4; ++i) {
    std::snprintf(row, sizeof(row), "cdb=D8 00 00 00 01 2C 00 00 00 02 %02X 00; in=00\n", i);
    script += row;
  }
  Script("S", script);
  auto d = Make<>("S");
  // Room for two blocks of 2448 bytes, the longest length in either table.
  std::vector<uint8_t> buffer(2 * 2448);
  for (auto& c : cases)
    EXPECT_EQ(d->ReadCD(buffer.data(), c.Type, c.Length, 2, 300), c.Result) << int(c.Type) << " " << c.Length;
  for (uint32_t length : cdda) EXPECT_EQ(d->ReadCDDA(buffer.data(), length, 2, 300), 1) << length;
  EXPECT_EQ(d->ReadCDDA(buffer.data(), 2048, 2, 300), -143);
  EXPECT_EQ(Record("S").size(), 12u + 4u);  // none for the refused ones
  ExpectScriptDone("S");
}

// The first two rows belong to one call: the refused request with the MSF bit (02) is repeated
// without it. The last answer names session 1 as the first and 3 as the last, which gives the
// count of 3; a refusal counts as one session.
TEST_F(ReaderTest, TocRetriesAndSessionCount) {
  AddScripted("S");
  Start();
  Script("S",
         "cdb=43 02 04 00 00 00 00 00 1C 00; status=02; sense=5/24/00\n"
         "cdb=43 00 04 00 00 00 00 00 1C 00; in=00 1A 00 00 00 00 00 00\n"
         "cdb=43 00 01 00 00 00 00 00 1C 00; status=02; sense=5/24/00\n"
         "cdb=43 00 00 00 00 00 00 00 0C 40; status=02; sense=5/20/00\n"
         "cdb=43 00 00 00 00 00 00 00 0C 40; in=00 0A 01 03 00 14 02 00 00 00 1B 7E\n");
  auto d = Make<>("S");
  uint8_t atip[28];
  EXPECT_EQ(d->ReadTOCEx(atip, sizeof(atip), 4), 1);    // refused in MSF, read without
  EXPECT_EQ(d->ReadTOCEx(atip, sizeof(atip), 1), -42);  // no MSF to drop: one command
  EXPECT_EQ(d->GetSessionCount(), 1);                   // refused
  EXPECT_EQ(d->GetSessionCount(), 3);
  ExpectScriptDone("S");
}

TEST_F(ReaderTest, CatalogAndIsrcValidation) {
  AddScripted("S");
  Start();
  // Sub-channel answers of formats 2 and 3: header, format, then the valid bit and text.
  auto answer = [](int Format, bool Valid, const std::string& Text) {
    // The valid flag is the top bit of byte 8 and the text follows from byte 9, after a 4-byte
    // header and the format.
    std::string hex = "00 15 00 14 0" + std::to_string(Format) + " 00 00 00 " + (Valid ? "80" : "00");
    char b[4];
    for (unsigned char c : Text) {
      std::snprintf(b, sizeof(b), " %02X", c);
      hex += b;
    }
    return hex;
  };
  // A catalog number needs 13 digits. An ISRC needs five digits or capital letters and then seven
  // digits, so USABCD400001 fails at its sixth character, while the 13 digits of the ninth row
  // pass and are cut to 12.
  struct {
    int Format;
    bool Valid;
    std::string Text;
    int32_t Result;
  } cases[] = {
      {2, true, "0123456789012", 1},  {2, true, "0000000000000", 1}, {2, true, "012345678901A", 0},
      {2, false, "0123456789012", 0}, {3, true, "USABC2400001", 1},  {3, true, "12345 400001", 0},
      {3, true, "UsABC2400001", 0},   {3, true, "USABCD400001", 0},  {3, true, "1234567890123", 1},
      {3, false, "USABC2400001", 0},
  };
  std::string script;
  for (auto& c : cases)
    script += std::string("cdb=42 00 40 0") + std::to_string(c.Format) + " 00 00 " + (c.Format == 3 ? "05" : "00") +
              " 00 30 00; in=" + answer(c.Format, c.Valid, c.Text) + "\n";
  Script("S", script);
  auto d = Make<>("S");
  for (auto& c : cases) {
    // A catalog number fills the 13 bytes with no room for a terminator, so the comparison below
    // gives the length explicitly.
    char text[13] = {};
    const int32_t result = c.Format == 2 ? d->ReadMediaCatalogNumber(text) : d->ReadISRC(5, text);
    EXPECT_EQ(result, c.Result) << c.Text;
    if (result == 1) {
      EXPECT_EQ(std::string(text, c.Format == 2 ? 13 : 12), c.Text.substr(0, c.Format == 2 ? 13 : 12));
    }
  }
  ExpectScriptDone("S");
}

// The catalog line goes in front of FILE through Extra, and the ISRC comes from the cue sheet of
// MixedDisc. Audio is at 0-599, the gap at 600-749 and data at 750-1049.
TEST_F(ReaderTest, SimulatedDiscCatalogIsrcAndTrackEnds) {
  MixedDisc("R", 600, 300, "CATALOG 0731452345678\n");
  Start();
  auto d = Make<>("R");
  char catalog[13], isrc[12];
  ASSERT_EQ(d->ReadMediaCatalogNumber(catalog), 1);
  EXPECT_EQ(std::string(catalog, 13), "0731452345678");
  ASSERT_EQ(d->ReadISRC(1, isrc), 1);
  EXPECT_EQ(std::string(isrc, 12), "USABC2400001");

  // The audio track ends at 599; the data track (after its gap at 600-749) at 1049.
  EXPECT_EQ(d->FindAudioTrackEnd(749, 100), 599);
  EXPECT_EQ(d->FindAudioTrackEnd(599, 10), 599);
  EXPECT_EQ(d->FindMode1TrackEnd(1049, 200), 1049);
  EXPECT_EQ(d->FindMode1TrackEnd(1200, 10), 1049);  // beyond the disc: steps back
  // Block 800 is the 51st data sector, and mode 1 is reported as 3.
  EXPECT_EQ(d->GetSectorModeShort(800), 3);
  EXPECT_EQ(d->GetSectorModeShort(100), 255);  // audio
  EXPECT_EQ(d->GetSessionCount(), 1);
}

// Audio takes 0-149, the gap 150-299 and data 300-319, so block 310 is the eleventh data sector.
TEST_F(ReaderTest, RawSectorsOfA2340ByteReader) {
  MixedDisc("R", 150, 20);
  Start();
  auto d = Make<>("R");
  uint8_t whole[2352], shortened[2352];
  ASSERT_EQ(d->ReadRawSector(whole, 310, true), 1);
  EXPECT_TRUE(IsMode1SectorAt(whole, 310));
  // Blocks of 2340 bytes lack the 12 sync bytes; the comparison with the 2352-byte read shows that
  // ReadRawSector puts them back.
  d->RawReadBlockLength = 2340;
  ASSERT_EQ(d->ReadRawSector(shortened, 310, true), 1);
  EXPECT_EQ(std::memcmp(whole, shortened, 2352), 0);
  EXPECT_TRUE(HasSyncPattern(shortened));
  d->RawReadBlockLength = 2048;
  EXPECT_EQ(Raised([&] { d->ReadRawSector(shortened, 310, true); }), -143);
}

TEST_F(ReaderTest, TwoSessionDisc) {
  // Session 1: an audio track; session 2 after the standard gap: a mode 1 track. The bin
  // keeps the gap as zeros (sparse).
  const std::string audio = cdtest::MakeAudio(FFolder, "s1", 4.0);
  // Four seconds at 75 blocks are 300 blocks, which puts the second session at 11700.
  const int32_t second = int32_t(audio.size() / 2352) + 11400;
  {
    std::ofstream bin(Path("two.bin"), std::ios::binary);
    bin.write(audio.data(), std::streamsize(audio.size()));
  }
  // The stream above must be closed first, so that its data is on disk before the file is
  // stretched to the start of session 2.
  std::filesystem::resize_file(Path("two.bin"), uint64_t(second) * 2352);
  std::string data;
  for (int i = 0; i < 300; ++i) {
    CDSector s;
    // No PREGAP is used here, so the address in the sector equals its block in the bin.
    BuildSector(s.Bytes, stMode1, second + i, nullptr, nullptr, false, false, false);
    data.append(reinterpret_cast<const char*>(s.Bytes), CDSectorSize);
  }
  {
    // Append mode keeps the audio and the gap; opening for output alone would empty the file.
    std::ofstream bin(Path("two.bin"), std::ios::binary | std::ios::app);
    bin.write(data.data(), std::streamsize(data.size()));
  }
  uint8_t msf[3];
  BlocksToMSF(second, msf);
  char index[16];
  std::snprintf(index, sizeof(index), "%02d:%02d:%02d", msf[0], msf[1], msf[2]);
  WriteWholeFile(Path("two.cue"),
                 "FILE \"two.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "REM SESSION 02\n  TRACK 02 MODE1/2352\n    INDEX 01 " +
                     std::string(index) + "\n");
  AddDrive("R", {{"Disc", Path("two.cue")}});
  Start();
  auto d = Make<>("R");
  EXPECT_EQ(d->GetSessionCount(), 2);
  int32_t start = 0;
  ASSERT_EQ(d->GetLastSessionStart(start), 1);
  EXPECT_EQ(start, second);
  EXPECT_EQ(d->FindMode1TrackEnd(second + 299, 100), second + 299);
}

// GetLastSessionStart takes the address from the short session answer; GetNextSessionStart takes a
// time from the full TOC and turns it into a block.
TEST_F(ReaderTest, SessionStarts) {
  AddScripted("S");
  Start();
  // A full TOC whose data length claims 1000 entries: only what the buffer holds is read,
  // and the last B0 entry in it wins (03:05:16, binary as MMC has every time of the full
  // TOC).
  std::string entries;
  // The 198 fillers and the two B0 entries make 200 entries of 11 bytes, which with the 4-byte
  // header fill the 2204 bytes (089Ch) asked for. The claimed length 2AFAh is 1000 * 11 + 2.
  for (int i = 0; i < 198; ++i) entries += " 01 14 00 01 00 00 00 00 00 02 00";
  entries += " 01 50 00 B0 02 00 00 02 79 59 74";
  entries += " 02 50 00 B0 03 05 10 02 79 59 74";
  Script("S",
         "cdb=43 00 00 00 00 00 00 00 0C 40; in=00 0A 01 02 00 14 03 00 00 00 2F 6E\n"
         "cdb=43 00 00 00 00 00 00 08 9C 80; in=2A FA 01 02" +
             entries +
             "\n"
             "cdb=43 00 00 00 00 00 00 08 9C 80; in=00 0D 01 01 01 50 00 B0 0A 3F 00 02 79 59 74\n");
  auto d = Make<>("S");
  int32_t start = 0;
  ASSERT_EQ(d->GetLastSessionStart(start), 1);
  EXPECT_EQ(start, 0x2F6E);
  ASSERT_EQ(d->GetNextSessionStart(start), 1);
  // 13500 + 375 + 16 - 150 = 13741; the 150 blocks are the two seconds by which disc time runs
  // ahead of block addresses.
  EXPECT_EQ(start, 3 * 4500 + 5 * 75 + 16 - 150);
  // A time beyond 59 seconds is no time.
  ASSERT_EQ(d->GetNextSessionStart(start), 1);
  // The entry holds 10:63:00. The call still succeeds, but it overwrites the earlier start with 0.
  EXPECT_EQ(start, 0);
  ExpectScriptDone("S");
}

}  // namespace
