// The reader variants through a scripted drive: the command blocks of the audio and
// sector reads, the read parameters, the speed codes with their clamping, and the fixes
// of the Q sub-channel of 2368-byte blocks.
#include "ModelTestSupport.h"

namespace {

using namespace modeltest;
using drivetest::Hex;

class ReaderModelsTest : public TModelTest {};

TEST_F(ReaderModelsTest, AudioAndSectorReads) {
  struct {
    uint16_t Model;
    bool Audio;
    uint32_t BlockLength;
    const char* Cdb;  // "" : refused before a command
    int32_t Result;
  } cases[] = {
      {0x2001, true, 2352, "D8 00 00 00 00 10 00 00 00 02 00 00", 1},  // variant A: sub-code by length
      {0x2001, true, 2368, "D8 00 00 00 00 10 00 00 00 02 01 00", 1},
      {0x2001, true, 2448, "D8 00 00 00 00 10 00 00 00 02 02 00", 1},
      {0x2001, true, 96, "D8 00 00 00 00 10 00 00 00 02 03 00", 1},
      {0x2001, true, 2340, "", -143},
      {0x2001, false, 2048, "28 00 00 00 00 10 00 00 02 00", 1},
      {0x2003, true, 2352, "D4 00 00 00 00 10 00 00 00 02 00 00", 1},  // C: 12 bytes
      {0x2003, true, 2448, "", -143},
      {0x2008, true, 2352, "D4 00 00 00 00 10 00 00 02 00", 1},  // D: 10 bytes
      {0x2008, true, 2448, "", -143},
      {0x2026, true, 2352, "28 00 00 00 00 10 00 00 02 00", 1},  // G and H read audio with READ(10)
      {0x2027, true, 2448, "28 00 00 00 00 10 00 00 02 00", 1},
      {0x2027, false, 2340, "28 00 00 00 00 10 00 00 02 00", 1},
      {0x0002, true, 2352, "BE 04 00 00 00 10 00 00 02 10 00 00", 1},  // M: READ CD
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Model << " " << std::dec << c.BlockLength);
    Script("S", *c.Cdb ? std::string("cdb=") + c.Cdb + "\n" : "");
    auto r = Model<CDRomDevice>("S", c.Model);
    std::vector<uint8_t> buffer(2 * c.BlockLength);
    EXPECT_EQ(c.Audio ? r->DoReadAudio(buffer.data(), c.BlockLength, 2, 0x10)
                      : r->DoReadSectors(buffer.data(), c.BlockLength, 2, 0x10),
              c.Result);
    if (!*c.Cdb) {
      EXPECT_EQ(r->CommandsSent(), 0u);
    }
    ExpectScriptDone("S");
  }
}

TEST_F(ReaderModelsTest, ReadParameters) {
  // Page 1 as sensed: 4-byte header, a block descriptor (density 82h, 16 blocks of 2352),
  // the error recovery page.
  const std::string sensed = "in=13 00 00 08 82 00 00 10 00 00 09 30 01 06 20 05 00 00 00 00";
  const std::string sense = "cdb=1A 00 01 00 CC 00; " + sensed + "\n";
  struct {
    uint16_t Model;
    uint8_t Type;
    uint32_t BlockLength;
    std::string Script;
    int32_t Result;
  } cases[] = {
      // CD-DA on variants A to F: nothing to send.
      {0x2001, 0, 2352, "", 1},
      {0x2018, 0, 2352, "", 1},
      {0x2003, 0, 2352, "", 1},
      {0x2008, 0, 2352, "", 1},
      {0x2010, 0, 2352, "", 1},
      {0x2020, 0, 2352, "", 1},
      // A, B, F: the block descriptor with density 0, 6-byte MODE SELECT.
      {0x2001, 1, 2048, "cdb=15 00 00 00 0C 00; out=00 00 00 08 00 00 00 00 00 00 08 00\n", 1},
      {0x2020, 2, 2336, "cdb=15 00 00 00 0C 00; out=00 00 00 08 00 00 00 00 00 00 09 20\n", 1},
      // C and E: page 1 with its descriptor, density and count zeroed.
      {0x2003, 1, 2048,
       sense + "cdb=15 10 00 00 14 00; out=00 00 00 08 00 00 00 00 00 00 08 00 01 06 20 05 00 00 00 00\n", 1},
      {0x2010, 1, 2336,
       sense + "cdb=15 10 00 00 14 00; out=00 00 00 08 00 00 00 00 00 00 09 20 01 06 20 05 00 00 00 00\n", 1},
      // D: density and count as sensed, read retry count 3.
      {0x2008, 1, 2048,
       sense + "cdb=15 10 00 00 14 00; out=00 00 00 08 82 00 00 10 00 00 08 00 01 06 20 03 00 00 00 00\n", 1},
      // The sense fails: its code, no select.
      {0x2003, 1, 2048, "cdb=1A 00 01 00 CC 00; status=02; sense=5/24/00\n", -42},
      // A page too short to hold the retry count: not selected.
      {0x2008, 1, 2048, "cdb=1A 00 01 00 CC 00; in=0D 00 00 08 82 00 00 10 00 00 09 30 01 01\n", 0},
      // G and H: density codes by type and length.
      {0x2026, 0, 2352, "cdb=15 00 00 00 0C 00; out=00 00 00 08 82 00 00 00 00 00 09 30\n", 1},
      {0x2026, 1, 2048, "cdb=15 00 00 00 0C 00; out=00 00 00 08 83 00 00 00 00 00 08 00\n", 1},
      {0x2027, 1, 2352, "cdb=15 00 00 00 0C 00; out=00 00 00 08 00 00 00 00 00 00 09 30\n", 1},
      {0x2027, 2, 2336, "cdb=15 00 00 00 0C 00; out=00 00 00 08 81 00 00 00 00 00 09 20\n", 1},
      {0x2027, 5, 2048, "", -144},
      // M accepts.
      {0x0002, 1, 2048, "", 1},
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Model << " type " << int(c.Type));
    Script("S", c.Script);
    auto r = Model<CDRomDevice>("S", c.Model);
    EXPECT_EQ(r->DoSetReadParameters(c.Type, c.BlockLength), c.Result);
    ExpectScriptDone("S");
  }
}

TEST_F(ReaderModelsTest, SpeedCodes) {
  auto Page = [](const char* Page, const char* Code) {
    return std::string("cdb=15 10 00 00 08 00; out=00 00 00 00 ") + Page + " 02 " + Code + " 00\n";
  };
  const std::string senseH = "cdb=1A 00 20 00 CC 00; in=06 00 00 00 20 01 F3\n";
  auto SelectH = [](const char* Byte) {
    return std::string("cdb=15 10 00 00 07 00; out=00 00 00 00 20 01 ") + Byte + "\n";
  };
  struct {
    uint16_t Model;
    uint8_t Read, Write;
    std::string Script;
  } cases[] = {
      {0x2018, 255, 255, Page("31", "FF")},  // B: the maximum
      {0x2018, 4, 255, Page("31", "02")},    // B: clamped to the model's highest index 2
      {0x2018, 1, 255, Page("31", "01")},
      {0x2003, 20, 255, Page("20", "04")},  // C: clamped to 2, the table's code 4
      {0x2007, 11, 255, Page("20", "16")},
      {0x2010, 0, 255, Page("31", "00")},  // E: by index, not clamped
      {0x2010, 2, 255, Page("31", "03")},
      {0x2010, 3, 255, Page("31", "FF")},
      {0x2021, 0, 255, Page("31", "00")},  // F: 0, 1, 3, then FF
      {0x2021, 2, 255, Page("31", "03")},
      {0x2021, 5, 255, Page("31", "FF")},
      {0x2020, 255, 255, Page("31", "03")},      // F: clamped to 2
      {0x2027, 0, 255, senseH + SelectH("F0")},  // H: bits 0-1 by the read index
      {0x2027, 1, 255, senseH + SelectH("F2")},
      {0x2027, 2, 255, senseH + SelectH("F1")},
      {0x2027, 1, 0, senseH + SelectH("C3")},  // H with write index 0: bits 4-5
      {0x2027, 2, 0, senseH + SelectH("D3")},
      {0x2001, 5, 255, ""},  // A, D and G send nothing
      {0x2008, 5, 255, ""},
      {0x2026, 5, 255, ""},
      {0x0002, 2, 255, "cdb=BB 00 02 C2 FF FF 00 00 00 00 00 00\n"},  // M: SET CD SPEED
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Model << std::dec << " " << int(c.Read) << "/" << int(c.Write));
    Script("S", c.Script);
    auto r = Model<CDRomDevice>("S", c.Model);
    EXPECT_EQ(r->DoSetSpeed(c.Read, c.Write), 1);
    ExpectScriptDone("S");
  }
  // H's page must hold its data byte.
  Script("S", "cdb=1A 00 20 00 CC 00; in=05 00 00 00 20 00\n");
  EXPECT_EQ(Model<CDRomDevice>("S", 0x2027)->DoSetSpeed(1, 255), 0);
  ExpectScriptDone("S");
  // The vendor readers' mode pages are the 6-byte forms, the MMC reader's the 10-byte.
  Script("S",
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 01 06 20 05 00 00 00 00\n"
         "cdb=55 10 00 00 00 00 00 00 10 00; out=00 00 00 00 00 00 00 00 01 06 20 05 00 00 00 00\n");
  EXPECT_EQ(Model<CDRomDevice>("S", 0x2001)->DoSetErrorRecovery(0x20, 5), 1);
  EXPECT_EQ(Model<CDRomDevice>("S", 0x0002)->DoSetErrorRecovery(0x20, 5), 1);
  ExpectScriptDone("S");
}

TEST_F(ReaderModelsTest, SubchannelFixes) {
  // Two 2368-byte blocks: audio, then 16 bytes of Q as the drive delivers them.
  const uint8_t q[16] = {0x04, 0x01, 12, 120, 2, 3, 4, 0, 7, 8, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  auto Blocks = [&](uint32_t Length) {
    std::vector<uint8_t> b(2 * Length, 0x5A);
    if (Length == 2368)
      for (int i = 0; i < 2; ++i) std::memcpy(&b[i * 2368 + 2352], q, 16);
    return b;
  };
  auto Q = [](const std::vector<uint8_t>& b, int Block) {
    return Hex(std::vector<uint8_t>(b.begin() + Block * 2368 + 2352, b.begin() + Block * 2368 + 2368));
  };
  struct {
    uint16_t Model;
    const char* Q;
  } cases[] = {
      {0x2010, "04 01 12 78 02 03 04 00 07 08 09 EE EE EE EE EE"},  // E: track and index in BCD
      {0x2026, "41 0C 78 02 03 04 00 00 07 08 00 00 00 00 00 00"},  // G: the layout fix
      {0x2027, "41 0C 78 02 03 04 00 00 07 08 00 00 00 00 00 00"},  // H
      {0x201E, "04 01 12 99 02 03 04 00 07 08 09 EE EE EE EE EE"},  // 201E: the times in BCD
      {0x2001, "04 01 0C 78 02 03 04 00 07 08 09 EE EE EE EE EE"},  // A leaves it
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Model);
    auto r = Model<CDRomDevice>("S", c.Model);
    std::vector<uint8_t> b = Blocks(2368);
    r->FixSubchannelData(b.data(), 2368, 2);
    EXPECT_EQ(Q(b, 0), c.Q);
    EXPECT_EQ(Q(b, 1), c.Q);
    EXPECT_EQ(b[0], 0x5A);
    // 2352-byte blocks are left alone.
    std::vector<uint8_t> plain = Blocks(2352);
    r->FixSubchannelData(plain.data(), 2352, 2);
    EXPECT_EQ(plain, Blocks(2352));
  }
}

}  // namespace
