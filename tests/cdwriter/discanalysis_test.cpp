// The layout of a disc in a reader: segments, gaps and cue points in every copy mode,
// the catalog, ISRCs and CD-TEXT; the report as a golden text; the cue sheet written for
// the disc's image parsed back to the same points; discs that cannot be analysed.
#include "layout/DiscAnalysis.h"
#include "AnalysisTestSupport.h"
#include "SessionTestSupport.h"
#include "base/Clock.h"

namespace {

using drivetest::Raised;

// Writes each cue point as "(track,index,address)", the lead-out included as track 170, so that
// two layouts can be compared in one string and a failure shows the whole point list.
std::string Points(const DiscLayout& L) {
  std::string T;
  for (int I = 0; I < L.CuePointCount; ++I)
    T += "(" + std::to_string(L.CuePoints[I].Track) + "," + std::to_string(L.CuePoints[I].Index) + "," +
         std::to_string(CuePointAddress(L.CuePoints[I])) + ")";
  return T;
}

class DiscAnalysisTest : public drivetest::TDriveTest {
 protected:
  // Runs the analysis on a reader made anew for each call, so nothing kept in a device object
  // carries over between copy modes. A refused disc does not throw out of here: the pointer stays
  // null, and the error text goes to Text if the caller gave one.
  std::unique_ptr<TOwnedLayout> Analyse(int CopyMode, int32_t* Code = nullptr, std::string* Text = nullptr) {
    std::unique_ptr<TOwnedLayout> Layout;
    auto r = Make<CDRomDevice>("R");
    const std::string E =
        layoutfiles::ErrorText([&] { Layout = AnalyseDisc(*r, 4, CopyMode, true, true, true); }, Code);
    if (Text) *Text = E;
    return Layout;
  }
};

TEST_F(DiscAnalysisTest, AudioAndDataInEveryCopyMode) {
  TVirtualClock clock;
  analysistest::MakeDisc(FFolder);
  AddDrive("R", {{"Disc", Path("disc.cue")}});
  Start();
  // These points hold in every copy mode, so only tracks 2 and 3 vary in the rows below. The data
  // track's index 0 lies 225 blocks before its index 1 (2475 - 225 = 2250) even when no gaps are
  // asked for.
  const std::string head = "(1,0,-150)(1,1,0)";
  const std::string data = "(4,0,2250)(4,1,2475)(170,1,3075)";
  // The modes differ in where index 0 comes from. Assumed gaps are a fixed 150 blocks: 900 - 150 =
  // 750 and 1650 - 150 = 1500. Searching finds the real gap of track 3, only 75 blocks long, at
  // 1575; track 2 really has 150, so both ways give 750 there. Only the last mode also finds index
  // 2 of track 2, at 1125.
  const struct {
    int Mode;
    std::string Points;
  } rows[] = {
      {cmNoIndex0, head + "(2,1,900)(3,1,1650)" + data},
      {cmAssumedIndex0, head + "(2,0,750)(2,1,900)(3,0,1500)(3,1,1650)" + data},
      {cmSearchedIndex0, head + "(2,0,750)(2,1,900)(3,0,1575)(3,1,1650)" + data},
      {cmSearchedIndexes, head + "(2,0,750)(2,1,900)(2,2,1125)(3,0,1575)(3,1,1650)" + data},
  };
  for (const auto& r : rows) {
    layoutfiles::LogEvents();
    int32_t code = 0;
    auto layout = Analyse(r.Mode, &code);
    ASSERT_TRUE(layout) << r.Mode << " " << code;
    const DiscLayout& L = *layout->Layout;
    EXPECT_EQ(Points(L), r.Points) << r.Mode;
    // Audio up to S - 225, 75 audio blocks and 150 mode-1 blocks, then the data.
    ASSERT_EQ(L.CopySegmentCount, 4);
    // The segments must join without a hole or overlap: 0 + 2250 = 2250, + 75 = 2325, + 150 =
    // 2475, + 600 = 3075, which is the lead-out address.
    const struct {
      int Kind, Mode, Start, Length;
    } segments[] = {{0, 0, 0, 2250}, {2, 0, 2250, 75}, {3, 1, 2325, 150}, {0, 1, 2475, 600}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(L.CopySegments[i].Kind, segments[i].Kind) << i;
      EXPECT_EQ(L.CopySegments[i].Mode, segments[i].Mode) << i;
      EXPECT_EQ(L.CopySegments[i].Start, segments[i].Start) << i;
      EXPECT_EQ(L.CopySegments[i].Length, uint32_t(segments[i].Length)) << i;
    }
    const DiscInfo& d = *L.Disc;
    EXPECT_EQ(d.TrackCount, 4);
    // The same 225 blocks before the data track as in the segments above, split into 75 audio
    // blocks and 150 in the track's own mode.
    EXPECT_EQ(d.Tracks[3].FirstPartLength, 75u);
    EXPECT_EQ(d.Tracks[3].Pregap, 150u);
    EXPECT_EQ(d.Tracks[3].Mode, 1);
    EXPECT_EQ(d.Tracks[3].HeaderMode, 1);
    EXPECT_EQ(L.AudioTracks, 3);
    EXPECT_EQ(L.Mode1Tracks, 1);
    EXPECT_EQ(L.LastAddress, 3074);
    EXPECT_EQ(d.Tracks[1].DCP, 1);
    // The catalog, the ISRC, the CD-TEXT and the disc identifier.
    EXPECT_EQ(std::string(d.Catalog, 13), "0731452345678");
    EXPECT_EQ(d.Tracks[0].ISRCPresent, 1);
    // The length is given explicitly, so the check does not depend on a terminator after the
    // twelve characters.
    EXPECT_EQ(std::string(d.Tracks[0].ISRC, 12), "USABC2400001");
    EXPECT_EQ(d.Tracks[1].ISRCPresent, 0);
    // An assertion, because the lines below dereference the builder. Entry 0 holds the texts of
    // the disc, entry 1 those of track 1.
    ASSERT_NE(d.TextBuilder, nullptr);
    EXPECT_EQ(d.TextBuilder->Entries[0].Texts[ctTitle], "Disc");
    EXPECT_EQ(d.TextBuilder->Entries[1].Texts[ctTitle], "One");
    EXPECT_GT(d.TextPackCount, 3);
    // The low byte is the track count, the 16 bits above it the playing time in seconds. The
    // lead-out at 3075 plus the 150 blocks before address 0 makes 3225 blocks, or 43 seconds; less
    // the 2 seconds at which track 1 starts, that is 41.
    EXPECT_EQ(d.DiscId & 0xFF, 4u);
    EXPECT_EQ((d.DiscId >> 8) & 0xFFFF, uint32_t(3225 / 75 - 2));
    // Events 0 and 1 around the analysis, 17 to 19 around the searches.
    const auto n = layoutfiles::EventNumbers();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.front(), 0);
    // Exactly one per analysis, so the event log has to start afresh with each row.
    EXPECT_EQ(std::count(n.begin(), n.end(), 1), 1);
    // Relies on the order of the copy mode constants: both searching modes must compare as not
    // less than cmSearchedIndex0.
    EXPECT_EQ(std::count(n.begin(), n.end(), 17) > 0, r.Mode >= cmSearchedIndex0);
  }
}

TEST_F(DiscAnalysisTest, ReportAndCueSheet) {
  TVirtualClock clock;
  analysistest::MakeDisc(FFolder);
  AddDrive("R", {{"Disc", Path("disc.cue")}});
  Start();
  // The mode that yields the most points, so the sheet also has to carry an index 02.
  auto layout = Analyse(cmSearchedIndexes);
  ASSERT_TRUE(layout);
  // The golden report is found through the environment; without MM_TEST_DATA the test fails here
  // instead of being skipped.
  const char* data = std::getenv("MM_TEST_DATA");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(DiscReportText(*layout->Layout), ReadWholeFile(std::string(data) + "/cdwriter/discreport.txt"));
  WriteDiscReport(*layout->Layout, Path("report.txt"));
  EXPECT_EQ(ReadWholeFile(Path("report.txt")), DiscReportText(*layout->Layout));
  // Without a catalog.
  layout->Disc->CatalogPresent = 0;
  EXPECT_NE(DiscReportText(*layout->Layout).find("  Media Catalog Number : Not Specified\n"), std::string::npos);
  // Put back before the sheet is written, since the CATALOG line is expected in it.
  layout->Disc->CatalogPresent = 1;
  // The cue sheet of the disc's image parses back to the analysed points.
  ASSERT_EQ(WriteCueSheet(*layout->Layout, Path("copy.cue"), "disc.bin", ""), 1);
  const std::string cue = ReadWholeFile(Path("copy.cue"));
  EXPECT_NE(cue.find("CATALOG 0731452345678\nFILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC USABC2400001\n"
                     "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 00:10:00\n"),
            std::string::npos)
      << cue;
  // Times in the sheet are places in the image, which lacks the 225 generated blocks. They appear
  // as PREGAP 00:03:00 (225 / 75 = 3 seconds), and index 1 stands at 2250 / 75 = 30 seconds
  // although its disc address is 2475.
  EXPECT_NE(cue.find("  TRACK 04 MODE1/2352\n    PREGAP 00:03:00\n    INDEX 01 00:30:00\n"), std::string::npos) << cue;
  std::unique_ptr<CueSheet> sheet;
  ASSERT_EQ(Raised([&] { sheet = CompileCueSheetFile(Path("copy.cue"), false); }), 1) << GetLastErrorText(-116);
  // Equal only if compiling adds the pregap again: 2250 + 225 = 2475. A cue sheet states no
  // lead-out, so that last point must come from the image, the disc.bin that MakeDisc left in this
  // folder.
  EXPECT_EQ(Points(*sheet->Layout), Points(*layout->Layout));
  // Without an image name the sheet says where it goes.
  EXPECT_NE(CueSheetText(*layout->Layout, "", "text.cdt").find("CDTEXTFILE \"text.cdt\"\n"), std::string::npos);
  EXPECT_NE(CueSheetText(*layout->Layout, "", "").find("REM Add 'FILE <filename> <filetype>' command here!\n"),
            std::string::npos);
}

TEST_F(DiscAnalysisTest, DiscsThatCannotBeAnalysed) {
  TVirtualClock clock;
  // Two sessions.
  sessiontest::MakeDisc(Path("two"), {{0, std::string(300 * 2048, 'a')}, {300 + 11400, std::string(300 * 2048, 'b')}},
                        false);
  AddDrive("R", {{"Disc", Path("two.cue")}});
  AddScripted("S");
  Start();
  int32_t code = 0;
  std::string text;
  EXPECT_FALSE(Analyse(cmNoIndex0, &code, &text));
  EXPECT_EQ(text, "Unable to analyze disc layout\nDiscs containing more than one session are not supported");
  // TOCs the drive may answer: tracks out of order, more than a hundred, no lead-out.
  auto toc = [](const std::vector<std::pair<int, int>>& Entries, bool Data = false) {
    // The lead-out (0xAA, 170) is above 99 and so not counted. For the 120 entries of the long TOC
    // the header therefore names 99 as the last track, while the entries go on past it.
    const int Tracks = int(std::count_if(Entries.begin(), Entries.end(), [](auto& E) { return E.first <= 99; }));
    // The length field is big-endian and does not count its own two bytes: 2 for the track numbers
    // plus 8 for each entry, so three entries give 26.
    std::vector<uint8_t> t = {uint8_t((2 + 8 * Entries.size()) >> 8), uint8_t(2 + 8 * Entries.size()), 1,
                              uint8_t(Tracks)};
    for (auto [n, lba] : Entries) {
      // Bit 2 of the control nibble marks a data track, hence 0x14 against 0x10.
      const uint8_t e[8] = {0,
                            uint8_t(Data ? 0x14 : 0x10),
                            uint8_t(n),
                            0,
                            uint8_t(lba >> 24),
                            uint8_t(lba >> 16),
                            uint8_t(lba >> 8),
                            uint8_t(lba)};
      t.insert(t.end(), e, e + 8);
    }
    return drivetest::Hex(t);
  };
  const std::string readToc = "cdb=43 00 00 00 00 00 00 03 24 00; in=";
  // First and last session are both 1, so these discs pass the check that refuses the two-session
  // disc above.
  const std::string sessions = "cdb=43 00 00 00 00 00 00 00 0C 40; in=00 0A 01 01 00 10 01 00 00 00 00 00\n";
  auto s = Make<CDRomDevice>("S");
  std::vector<std::pair<int, int>> many;
  for (int i = 1; i <= 120; ++i) many.push_back({i, i * 300});
  for (const std::string& answer : {toc({{1, 0}, {3, 1000}, {0xAA, 2000}}), toc(many), toc({{1, 0}, {2, 1000}})}) {
    // Only the TOC is scripted: the refusal has to come from it alone, before another command is
    // sent.
    Script("S", readToc + answer + "\n");
    TOwnedLayout l;
    EXPECT_EQ(Raised([&] { ReadDiscInfo(*s, l, false, false, false); }), -121) << answer.substr(0, 60);
    EXPECT_EQ(LastError().SecondaryCode(), -151);
  }
  // CD-TEXT of 2 + 18 n + 1 bytes is no CD-TEXT, and the rest is read.
  Script("S", readToc + toc({{1, 0}, {0xAA, 3000}}) + "\n" +
                  "cdb=43 00 05 00 00 00 00 11 F2 00; in=00 15 00 00 80 00 00 00 41 42 43 00 00 00 00 00 00 00 00 "
                  "00 00 00 00\n" +
                  sessions);
  TOwnedLayout l;
  // The last argument asks for CD-TEXT, which the calls above leave out. The answer's length 0x15
  // is 21 = 2 + 18 + 1, one pack and a stray byte; it is dropped without an error, and the session
  // request still follows.
  ASSERT_EQ(Raised([&] { ReadDiscInfo(*s, l, false, false, true); }), 1);
  EXPECT_EQ(l.Disc->TextPackCount, 0);
  EXPECT_EQ(l.Disc->TrackCount, 1);
  EXPECT_EQ(l.Disc->LeadOutAddress, 3000);
  EXPECT_EQ(l.Disc->SessionCount, 1);
  ExpectScriptDone("S");
  // A data track whose header does not read is of no known mode.
  Script("S", readToc + toc({{1, 0}, {0xAA, 3000}}, true) + "\n" +
                  "cdb=BE ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??; status=02; sense=3/11/00\n" + sessions);
  // The drive's own read error (sense 3/11/00) is not what reaches the caller: the analysis raises
  // its general -121, with -123 for the unknown mode as the secondary code.
  EXPECT_EQ(Raised([&] { AnalyseDisc(*s, 4, cmNoIndex0, false, false, false); }), -121);
  EXPECT_EQ(LastError().SecondaryCode(), -123);
}

}  // namespace
