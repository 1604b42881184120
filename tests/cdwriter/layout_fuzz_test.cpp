// A bounded, seeded fuzz of the layout readers: cue sheets, CD-TEXT packs, WAVE and AIFF
// heads, and the directories of a disc to import, each from mutations of valid input.
// Every round ends with a result or a raised error: no crash, no read outside a buffer,
// no hang.
#include <random>

#include "DriveTestSupport.h"
#include "IsoTestSupport.h"
#include "SessionTestSupport.h"
#include "base/Clock.h"
#include "layout/CDText.h"
#include "layout/CueSheet.h"
#include "layout/SessionImport.h"
#include "layout/TrackSource.h"

namespace {

using namespace layoutfiles;

// Flips, overwrites, inserts, removes or repeats a few bytes.
template <class T>
void Mutate(T& Data, std::mt19937& Rng, size_t From = 0) {
  const int Count = 1 + int(Rng() % 6);
  for (int K = 0; K < Count && Data.size() > From; ++K) {
    const size_t At = From + Rng() % (Data.size() - From);
    switch (Rng() % 6) {
      case 0: Data[At] = typename T::value_type(Data[At] ^ (1u << (Rng() % 8))); break;
      case 1: Data[At] = typename T::value_type(Rng()); break;
      case 2: Data[At] = typename T::value_type(Rng() % 2 ? 0 : 0xFF); break;
      case 3: Data.insert(Data.begin() + long(At), typename T::value_type(Rng())); break;
      case 4:
        Data.erase(Data.begin() + long(At), Data.begin() + long(std::min(Data.size(), At + 1 + Rng() % 8)));
        break;
      default: {
        const size_t N = std::min<size_t>(Data.size() - At, 1 + Rng() % 24);
        const T Piece(Data.begin() + long(At), Data.begin() + long(At + N));
        Data.insert(Data.begin() + long(Rng() % Data.size()), Piece.begin(), Piece.end());
      }
    }
  }
}

class LayoutFuzz : public drivetest::TDriveTest {};

TEST_F(LayoutFuzz, CueSheets) {
  Sparse(Path("a.bin"), 3000 * 2352);
  WriteWholeFile(Path("b.wav"), CdWave(2352 * 400, true));
  const std::string sheets[] = {
      "REM x\nCATALOG 0731452345678\nTITLE \"Disc\"\nPERFORMER \"P\"\nFILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
      "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    FLAGS DCP PRE\n    ISRC USABC2400001\n    PREGAP 00:02:00\n"
      "    INDEX 01 00:10:00\n    INDEX 02 00:12:00\n  TRACK 03 AUDIO\n    INDEX 00 00:20:00\n    INDEX 01 00:22:00\n"
      "    POSTGAP 00:02:00\n",
      "FILE \"b.wav\" WAVE\n  TRACK 01 AUDIO\n    SONGWRITER \"S\"\n    INDEX 01 00:00:00\nFILE \"a.bin\" MOTOROLA\n"
      "  TRACK 02 AUDIO\n    PREGAP 00:00:30\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
  };
  std::mt19937 rng(36001);
  int compiled = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = sheets[round % 2];
    Mutate(text, rng);
    std::unique_ptr<CueSheet> sheet;
    const int32_t code = drivetest::Raised([&] { sheet = CompileCueSheetText(text, FFolder, false); });
    EXPECT_EQ(code == 1, sheet != nullptr) << text;
    compiled += code == 1;
  }
  // The mutations leave some sheets whole.
  EXPECT_GT(compiled, 0);
}

TEST_F(LayoutFuzz, CdTextPacks) {
  CDTextBuilder b;
  b.SetTrackCount(3);
  for (int slot = 0; slot <= 3; ++slot)
    for (int k = 0; k < ctKinds; ++k) b.Entries[slot].Texts[k] = std::string(size_t(3 + slot * 7 + k), char('a' + k));
  b.DiscId = "ID";
  b.GenreCode = 3;
  b.GenreText = "Genre";
  const std::vector<uint8_t> valid = b.BuildPacks();
  std::mt19937 rng(36002);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> packs = valid;
    Mutate(packs, rng);
    packs.resize(packs.size() / 18 * 18);
    std::unique_ptr<CDTextBuilder> back;
    const int32_t code = drivetest::Raised([&] { back = CDTextBuilder::FromPacks(packs.data(), packs.size() / 18); });
    EXPECT_TRUE(code == 1 || code == -317) << code;
    if (back) {
      for (const CDTextEntry& e : back->Entries)
        for (const std::string& t : e.Texts) EXPECT_LE(t.size(), packs.size());
    }
  }
}

TEST_F(LayoutFuzz, WaveAndAiffHeads) {
  TRiffBuilder w;
  w.Chunk("LIST", "INFOISFTx").Chunk("fmt ", TRiffBuilder::Pcm(2, 44100, 16)).Chunk("data", std::string(64, '\1'));
  std::vector<uint8_t> wave = w.Riff();
  uint8_t aiff[54];
  MakeAiffHeader(aiff, 64);
  const std::vector<uint8_t> heads[] = {wave, std::vector<uint8_t>(aiff, aiff + 54)};
  std::mt19937 rng(36003);
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> head = heads[round % 2];
    Mutate(head, rng);
    // The file may be longer than what is in memory: reads past the head must fail cleanly.
    const uint64_t size = head.size() + (rng() % 3 ? 0 : rng());
    uint32_t offset = 0, length = 0;
    const int32_t code = round % 2 ? ProbeAiff(head.data(), head.size(), size, offset, length)
                                   : ProbeWave(head.data(), head.size(), size, offset, length);
    if (code == 1) {
      EXPECT_LE(uint64_t(offset) + length, size);
    } else {
      EXPECT_EQ(code, round % 2 ? -118 : -117);
    }
  }
}

TEST_F(LayoutFuzz, DirectoriesOfADiscToImport) {
  TVirtualClock clock;
  // A small tree: the root at 21, its directories behind it.
  WriteWholeFile(Path("t/A/B.TXT"), "b");
  WriteWholeFile(Path("t/A/C/D.TXT"), "d");
  WriteWholeFile(Path("t/E.TXT"), "e");
  int32_t code = 0;
  isotest::Image(Path("t"), isotest::Parameters(0, true), Path("v.iso"), &code);
  ASSERT_EQ(code, 1);
  const std::string image = ReadWholeFile(Path("v.iso"));
  sessiontest::MakeDisc(Path("c"), {{0, image}}, false);
  const std::string bin = ReadWholeFile(Path("c.bin"));
  AddDrive("R", {{"Disc", Path("c.cue")}});
  Start();
  auto r = Make<CDRomDevice>("R");
  std::mt19937 rng(36004);
  int imported = 0;
  for (int round = 0; round < 1500; ++round) {
    // The descriptors (16 to 19) or the directories and path tables after them; the
    // drive reads the bin as it is at each read.
    std::string user = image;
    const size_t from = round % 3 == 0 ? 16 * 2048 : 19 * 2048;
    std::string region = user.substr(from, 2048 * (round % 3 == 0 ? 3 : 8));
    Mutate(region, rng);
    region.resize(2048 * (round % 3 == 0 ? 3 : 8), '\0');
    user.replace(from, region.size(), region);
    std::string mutated = bin;
    for (size_t s = from / 2048; s < (from + region.size()) / 2048; ++s)
      mutated.replace(s * CDSectorSize + 16, 2048, user, s * 2048, 2048);
    std::fstream(Path("c.bin"), std::ios::in | std::ios::out | std::ios::binary)
        .write(mutated.data(), std::streamsize(mutated.size()));
    auto tree = ImportLastSession(*r, round % 2 == 1, nullptr);
    imported += tree != nullptr;
  }
  EXPECT_GT(imported, 0);
}

}  // namespace
