// A bounded, seeded fuzz of the simulated drive's cue-sheet reader: mutated sheets either
// load or give a drive without a disc, and every block of a loaded disc reads or fails
// cleanly.
#include <random>

#include "AspiTestSupport.h"
#include "aspi/SimDisc.h"

using namespace cdtest;

// Feeds randomly edited cue sheets to the simulated disc loader and reads through whatever loads.
// Each round starts again from one valid sheet, so damage does not pile up. The fixture's
// temporary folder holds the files that the sheet names.
class CueFuzz : public TCDTest {};

TEST_F(CueFuzz, MutatedSheetsNeverCrash) {
  // Forty raw blocks, enough for the sheet's last index at block 30.
  WriteWholeFile(Path("d.bin"), std::string(40 * 2352, '\x5A'));
  WriteWholeFile(Path("t.cdt"), std::string(18 * 3, '\x01'));
  const std::string base =
      "CATALOG 0123456789012\nTITLE \"Fuzz\"\nFILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    FLAGS DCP PRE\n"
      "    ISRC USABC1234567\n    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n    PREGAP 00:00:10\n    INDEX 01 "
      "00:00:20\n"
      "REM SESSION 02\n  TRACK 03 AUDIO\n    INDEX 00 00:00:25\n    INDEX 01 00:00:30\n    POSTGAP 00:00:05\n"
      "CDTEXTFILE \"t.cdt\"\nREM APPENDABLE\n";
  // clang-format off
  const std::string pieces[] = {"INDEX", "TRACK", "99", "00:00:", ":", "\"", "\n", "MODE2/2336", "REM SESSION 05\n",
                                "PREGAP 99:59:74\n", "FILE \"d.bin\" MOTOROLA\n", "-1", "\0", "AUDIO", "75"};
  // clang-format on
  std::mt19937 random(20261213);
  int loaded = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string cue = base;
    int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // One past the end is allowed, so insertions can also append.
      size_t at = random() % (cue.size() + 1);
      switch (random() % 4) {
        case 0: cue.insert(at, pieces[random() % std::size(pieces)]); break;
        case 1: cue.erase(at, random() % 12); break;
        case 2:
          if (!cue.empty()) cue[at % cue.size()] = char(random());
          break;
        case 3: cue.insert(at, std::string(1, char(random()))); break;
      }
    }
    WriteWholeFile(Path("f.cue"), cue);
    std::string error;
    auto disc = aspi::TSimDisc::Load(Path("f.cue"), error);
    if (!disc) {
      // A refused sheet must say why.
      EXPECT_FALSE(error.empty());
      continue;
    }
    ++loaded;
    uint8_t raw[2352], q[16];
    // Starts before block 0 and runs past the lead-out to cover both borders. The cap bounds the
    // time: an inserted PREGAP of 99:59:74 alone is 449999 blocks.
    for (int32_t lba = -2; lba < disc->LeadOut() + 2 && lba < 5000; ++lba) {
      disc->ReadRaw(lba, raw);
      disc->FormattedQ(lba, q, true);
    }
  }
  // Without this, a loader that refused everything would pass.
  EXPECT_GT(loaded, 0);
}
