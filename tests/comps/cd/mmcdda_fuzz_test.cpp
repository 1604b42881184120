// A bounded, seeded fuzz of the TOC and CD-Text parsers with a scripted drive's replies:
// whatever the drive answers, nothing is read past the reply or the buffer.
#include <random>

#include "CDTestSupport.h"
#include "aspi/ScriptedDrive.h"
#include "cd/MMCDDA.h"

using namespace cdtest;

namespace {}  // namespace

// Each round scripts a random TOC reply and two CD-Text replies, first a four-byte header and then
// the data, and runs both readers over them. One context, one drive and one generator serve all
// rounds, so the fixed seed repeats the same sequence on every run. The readers' return codes are
// ignored, as a refusal is as good as a result; only the track count and the text sizes are
// checked.
class CDDAFuzz : public TCDTest {};

TEST_F(CDDAFuzz, TocAndCdTextReplies) {
  WinNT = WinNT4Up = true;
  SetString(HKEY_CURRENT_USER, SimKey("Script"), "Kind", "scripted");
  aspi::ReenumerateCDDrives();
  auto scripted = aspi::FindScriptedDrive("Script");
  int32_t result = 0;
  bool passThrough = false;
  TCDDAContext* c = CDDAInit(result, passThrough);
  ASSERT_EQ(CDDASelectDevice(c, 0), 0);
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> toc(size_t(random() % 900), 0);
    for (auto& b : toc) b = uint8_t(random() % 4 ? random() % 8 : random());
    if (toc.size() >= 4 && random() % 2) {
      toc[2] = uint8_t(random() % 3);
      toc[3] = uint8_t(random() % 130);
    }
    // Four header bytes, up to 59 whole packs of 18 bytes and a torn pack of 0 to 17.
    std::vector<uint8_t> packs(4 + 18 * size_t(random() % 60) + size_t(random() % 18), 0);
    for (auto& b : packs) b = uint8_t(random() % 3 ? 0x80 + random() % 16 : random());
    // Drawn apart from the size of packs, so the header may promise more or less than the reply
    // holds.
    uint32_t claimed = uint32_t(random() % 2000);
    packs[0] = uint8_t(claimed >> 8);
    packs[1] = uint8_t(claimed);
    // The third command asks for this many bytes, high byte first: 1000 claimed gives 1004,
    // written "03 EC".
    uint32_t alloc = claimed + 4;
    char length[8];
    std::snprintf(length, sizeof length, "%02X %02X", unsigned((alloc >> 8) & 255), unsigned(alloc & 255));
    std::string script = "cdb=43 00 00 00 00 00 00 03 24 00; in=" + Hex(toc) + "\n" +
                         "cdb=43 00 05 00 00 00 00 00 04 00; in=" + Hex({packs[0], packs[1], 0, 0}) + "\n" +
                         "cdb=43 00 05 00 00 00 00 " + length + " 00; in=" + Hex(packs) + "\n";
    ASSERT_TRUE(scripted->SetScriptText(script));
    TCDTrackTable table;
    CDDAReadTOC(c, table);
    EXPECT_LE(table.Count, 99);
    TCDTextBlocks blocks{};
    CDDAReadCDText(c, blocks);
    for (TCDTextBlock* b : blocks) {
      if (!b) continue;
      for (const TCDTextEntry& e : b->Entries)
        for (const std::string& t : e.Text) EXPECT_LE(t.size(), size_t(160 * 3));
    }
    CDDAFreeCDText(c, blocks);
  }
  CDDADone(c);
}
