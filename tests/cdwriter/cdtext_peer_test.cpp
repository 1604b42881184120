// Our CD-TEXT packs as libcdio parses them, and their CRCs as crcmod computes them.
#include <cdio/cdtext.h>

#include <random>

#include "LayoutFiles.h"
#include "layout/CDText.h"

namespace {

using namespace layoutfiles;

// Holds the packs made by CDTextBuilder against two independent implementations. One test fills a
// builder with known texts, has libcdio parse the packs and compares each text. The other writes
// the packs as hex lines for a Python script, whose crcmod results are read back in the same
// order. That script needs python3 with crcmod installed, and a failing run ends the test.
class CDTextPeer : public TLayoutTest {};

TEST_F(CDTextPeer, LibcdioReadsOurPacks) {
  CDTextBuilder b;
  b.SetTrackCount(4);
  // Parallel to the first six text kinds of the builder and to names below: index k must mean the
  // same kind in all three.
  const cdtext_field_t fields[] = {CDTEXT_FIELD_TITLE,    CDTEXT_FIELD_PERFORMER, CDTEXT_FIELD_SONGWRITER,
                                   CDTEXT_FIELD_COMPOSER, CDTEXT_FIELD_ARRANGER,  CDTEXT_FIELD_MESSAGE};
  const char* names[] = {"Title", "Performer", "Songwriter", "Composer", "Arranger", "Message"};
  for (int slot = 0; slot <= 4; ++slot) {
    for (int k = 0; k < 6; ++k) b.Entries[slot].Texts[k] = std::string(names[k]) + " of " + std::to_string(slot);
    // The code of slot 0, the disc, is a 13-digit catalog number; those of the tracks are
    // 12-character ISRCs, the digit appended being the twelfth.
    b.Entries[slot].Texts[ctCode] = slot == 0 ? "0731452345678" : "USABC240000" + std::to_string(slot);
  }
  // 55 characters and the terminator take 56 bytes, which at 12 a pack touch at least five packs.
  b.Entries[3].Texts[ctTitle] = "A title long enough to cross a few packs on its own way";
  b.DiscId = "TX-2024-01";
  b.GenreCode = CDTEXT_GENRE_JAZZ;
  b.GenreText = "Late night jazz";
  std::vector<uint8_t> packs = b.BuildPacks();
  cdtext_t* text = cdtext_init();
  ASSERT_EQ(cdtext_data_init(text, packs.data(), packs.size()), 0);
  EXPECT_EQ(cdtext_get_first_track(text), 1);
  EXPECT_EQ(cdtext_get_last_track(text), 4);
  for (int slot = 0; slot <= 4; ++slot) {
    for (int k = 0; k < 6; ++k) {
      const char* theirs = cdtext_get_const(text, fields[k], track_t(slot));
      // Stops before the comparison, which would read through a null pointer if libcdio lacked the
      // text.
      ASSERT_TRUE(theirs) << slot << " " << names[k];
      EXPECT_EQ(b.Entries[slot].Texts[k], theirs) << slot << " " << names[k];
    }
    const char* code = cdtext_get_const(text, slot == 0 ? CDTEXT_FIELD_UPC_EAN : CDTEXT_FIELD_ISRC, track_t(slot));
    ASSERT_TRUE(code) << slot;
    EXPECT_EQ(b.Entries[slot].Texts[ctCode], code);
  }
  EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_DISCID, 0), "TX-2024-01");
  EXPECT_EQ(cdtext_get_genre(text), CDTEXT_GENRE_JAZZ);
  EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_GENRE, 0), "Late night jazz");
  cdtext_destroy(text);
}

TEST_F(CDTextPeer, CrcsAsCrcmodComputesThem) {
  // A few hundred packs of random texts.
  std::mt19937 rng(5);
  std::vector<uint8_t> packs;
  // Whole discs are added until 5400 bytes are reached, so the count may pass 300. A disc whose
  // texts all came out empty adds nothing and another is drawn.
  while (packs.size() < 300 * 18) {
    CDTextBuilder b;
    b.SetTrackCount(int32_t(rng() % 20 + 1));
    for (int slot = 0; slot <= b.TrackCount; ++slot)
      for (int k = 0; k < ctKinds; ++k)
        if (rng() % 2) b.Entries[slot].Texts[k] = std::string(rng() % 30, char('a' + rng() % 26));
    const std::vector<uint8_t> some = b.BuildPacks();
    packs.insert(packs.end(), some.begin(), some.end());
  }
  std::string hex;
  for (size_t p = 0; p < packs.size(); p += 18) {
    char two[3];
    // Only the first 16 bytes go to the script; the last two of a pack are the CRC under test.
    for (size_t k = 0; k < 16; ++k) {
      std::snprintf(two, sizeof two, "%02x", packs[p + k]);
      hex += two;
    }
    hex += '\n';
  }
  WriteWholeFile(Path("packs"), hex);
  // crcmod's initial value is the register's XORed with the final value: register 0.
  WriteWholeFile(Path("crc.py"),
                 std::string("import sys, crcmod\n"
                             "f = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=False, xorOut=0xFFFF)\n"
                             "for line in open(sys.argv[1]):\n    print(f(bytes.fromhex(line.strip())))\n"));
  int code = 0;
  const std::string out = Shell("/usr/bin/python3 '" + Path("crc.py") + "' '" + Path("packs") + "'", &code);
  ASSERT_EQ(code, 0) << out;
  std::istringstream in(out);
  for (size_t p = 0; p < packs.size(); p += 18) {
    uint32_t theirs = 0;
    in >> theirs;
    // The CRC is stored high byte first: bytes 12 and 34 hex stand for 0x1234. One number is read
    // per pack, so the script must print them in the order of the lines.
    EXPECT_EQ((uint32_t(packs[p + 16]) << 8) | packs[p + 17], theirs) << p / 18;
  }
}

}  // namespace
