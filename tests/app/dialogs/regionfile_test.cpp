// Region files: the entry parsers, the layout written (lines of five fades and four
// cuts, keys left out), a round trip, the reading rules of the format, a refused file
// that leaves the wave as it was, and a failed write that keeps the old file.
#include <gtest/gtest.h>
#include <set>

#include "RegionTestSupport.h"
#include "win/IniFiles.h"

namespace {

using regiontest::Marker;
using regiontest::TRegionWave;
using regiontest::WriteWav;

// Fixture for the tests that need a wave on disk. Song has 44100 frames, which is where the
// default play range 0..44100 and the default last fade point 44100:16384 in the expected states
// come from.
class RegionFile : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Song = Path("song.wav");
    WriteWav(Song, 44100);
  }
  std::string Song;
};

TEST(RegionEntries, ParsersTakeOneEntryOffTheLine) {
  // A false result has two forms. Without ";" nothing is consumed, so "(12,34)" stays whole; with
  // ";" but no "," the entry is cut off first, so "(1234);(5,6);" leaves "(5,6);". In both the
  // output fields still end up zero.
  struct {
    const char* Line;
    bool Result;
    int32_t A, B, C;  // fade: position, gain; cut: start, length, extra
    const char* Rest;
    bool Cut;
  } cases[] = {
      {"(0,0);(44100,16384);", true, 0, 0, 0, "(44100,16384);", false},
      {"(44100,16384);", true, 44100, 16384, 0, "", false},
      {"[7,-3]; ", true, 7, -3, 0, " ", false},  // the brackets are dropped whatever they are
      {"(0x10,0x20);", true, 16, 32, 0, "", false},
      {"(12,34)", false, 0, 0, 0, "(12,34)", false},       // no ";": the line stays
      {"(1234);(5,6);", false, 0, 0, 0, "(5,6);", false},  // no ",": the entry is gone
      {";", false, 0, 0, 0, "", false},
      {"", false, 0, 0, 0, "", false},
      {"(100,50,7);(1,2,3);", true, 100, 50, 7, "(1,2,3);", true},
      {"(-5,10,-1);", true, -5, 10, -1, "", true},
  };
  for (const auto& c : cases) {
    // The parsers shorten the string they are given, so each case works on its own copy and Rest
    // is compared with what remains.
    std::string line = c.Line;
    if (c.Cut) {
      // Seeded with ones so that a zero afterwards proves the parser cleared the field, on failure
      // as well as on success.
      TCutRegion cut{1, 1, 1, 1, 1};
      EXPECT_EQ(ParseCutEntry(line, cut), c.Result) << c.Line;
      EXPECT_EQ(cut.Start, c.A) << c.Line;
      EXPECT_EQ(cut.Length, c.B) << c.Line;
      EXPECT_EQ(cut.Tag, c.C) << c.Line;
      EXPECT_EQ(cut.StartBytes, 0) << c.Line;
    } else {
      TFadePoint point{1, 1, 1, 1, 1};
      EXPECT_EQ(ParseFadeEntry(line, point), c.Result) << c.Line;
      EXPECT_EQ(point.Position, c.A) << c.Line;
      EXPECT_EQ(point.Gain, c.B) << c.Line;
      // These three start at one, so a field left uncleared makes the sum differ from zero.
      EXPECT_EQ(point.GainLeft + point.GainRight + point.Tag, 0) << c.Line;
    }
    EXPECT_EQ(line, c.Rest) << c.Line;
  }
  // Numbers that are no 32-bit integers raise the strict conversion's error.
  for (const char* bad : {"(0x,1);", "(0xZZ,1);", "(1,4294967296);", "(1,2,3,4);", "(a,1);", "(1, 2x);"}) {
    std::string line = bad;
    TFadePoint point;
    // Returning at all, true or false, is a failure here: a comma is present, so the entry counts
    // as well formed and the bad number has to surface as an exception. 4294967296 is 2^32, one
    // past the unsigned 32-bit range.
    try {
      ParseFadeEntry(line, point);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_NE(e.Message().find("is not a valid integer value"), std::string::npos) << bad;
    }
  }
  std::string twoNumbers = "(100,50);";
  TCutRegion cut;
  // A cut needs its third number. Leaving it out throws, unlike a missing first comma in a fade
  // entry, which only returns false.
  EXPECT_THROW(ParseCutEntry(twoNumbers, cut), EConvertError);
}

TEST_F(RegionFile, WritesTheLayoutAndReadsItBack) {
  TRegionWave source;
  source.Wave->SetFileName(Song);
  source.Wave->SetPlayEnd(40000);
  source.Wave->SetPlayStart(1000);
  TMMFadeList fades;
  // Seven points at five to a line give a full Fades1 and a Fades2 of two; the last point is 30000
  // with gain 16384 - 6000 = 10384.
  for (int32_t i = 0; i < 7; ++i) fades.Add(TFadePoint{i * 5000, 16384 - i * 1000, 0, 0, 0});
  source.Wave->SetFades(&fades);
  // Twelve cuts fill exactly three lines of four, so a writer that opens a new line too early
  // would show up as an empty Cuts4. The last cut is (35000,111,10), and tags start at -1 to cover
  // a negative number.
  for (int32_t i = 0; i < 12; ++i) source.Cuts->AddCut(TCutRegion{2000 + i * 3000, 0, 100 + i, 0, i - 1});
  TMarkerRecord first = Marker(7, 3000, "Intro ä");
  first.NextID = 9;
  first.Comment = "comment";
  first.Fixed = true;
  first.Flags = 5;
  first.Tag = 1;  // the selected cue point: never stored
  first.Color = 0x00FF8000;
  source.Markers->AddMarker(first);
  // Added second but placed at 500, before the marker at 3000, so it becomes Marker_0 and the
  // fully filled one Marker_1.
  source.Markers->AddMarker(Marker(9, 500));
  const std::string file = Path("take.cut");
  ASSERT_TRUE(SaveRegionFile(source.Wave.get(), file));

  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadString("General", "Validate", ""), "Velstrad Region-File");
  EXPECT_EQ(ini.ReadString("General", "Version", ""), "1.00");
  EXPECT_EQ(ini.ReadString("Sample", "Fades1", ""),
            "(0,16384);(5000,15384);(10000,14384);(15000,13384);(20000,12384);");
  EXPECT_EQ(ini.ReadString("Sample", "Fades2", ""), "(25000,11384);(30000,10384);");
  EXPECT_FALSE(ini.ValueExists("Sample", "Fades3"));
  EXPECT_EQ(ini.ReadString("Sample", "Cuts1", ""), "(2000,100,-1);(5000,101,0);(8000,102,1);(11000,103,2);");
  EXPECT_EQ(ini.ReadString("Sample", "Cuts3", ""), "(26000,108,7);(29000,109,8);(32000,110,9);(35000,111,10);");
  EXPECT_FALSE(ini.ValueExists("Sample", "Cuts4"));
  EXPECT_EQ(ini.ReadString("Sample", "NumMarkers", ""), "2");
  EXPECT_EQ(ini.ReadString("Marker_0", "ID", ""), "9") << "markers in list order, by position";
  // Colors are written in decimal, here 16744448, although the reader also takes hexadecimal.
  EXPECT_EQ(ini.ReadString("Marker_1", "Color", ""), std::to_string(0x00FF8000));
  TStringList keys;
  ini.ReadSection("Sample", &keys);
  // Compares names and order at once, so a key added, dropped or moved in the writer breaks this
  // line.
  EXPECT_EQ(keys.CommaText(),
            "FileName,StartPos,EndPos,Position,NumFades,Fades1,Fades2,NumCuts,Cuts1,Cuts2,Cuts3,NumMarkers");
  ini.ReadSection("Marker_1", &keys);
  EXPECT_EQ(keys.CommaText(), "Name,Comment,ID,NextID,Offset,Color,Flags,Fixed,Visible");

  TRegionWave loaded;
  ASSERT_TRUE(LoadRegionFile(loaded.Wave.get(), file));
  // Index 1 is the marker at 3000, the one with Tag 1. The tag is not in the file and loads as 0,
  // so it is cleared in the source before the two states can match.
  source.Markers->GetMarker(1).Tag = 0;
  EXPECT_EQ(loaded.State(), source.State());

  // Without cuts and markers: no counts for them; the fade count is always written.
  TRegionWave plain;
  plain.Wave->SetFileName(Song);
  // Setting the file name gives the wave fades at both ends; a null list removes them, which makes
  // the written count 0.
  plain.Wave->SetFades(nullptr);
  ASSERT_TRUE(SaveRegionFile(plain.Wave.get(), file));
  // A second object is needed because ini still holds the content it read before the file was
  // overwritten.
  TMemIniFile again(file);
  EXPECT_EQ(again.ReadString("Sample", "NumFades", ""), "0");
  EXPECT_FALSE(again.ValueExists("Sample", "NumCuts"));
  EXPECT_FALSE(again.ValueExists("Sample", "NumMarkers"));
  EXPECT_FALSE(again.SectionExists("Marker_0")) << "the old file's sections are gone";
}

TEST_F(RegionFile, ReadingFollowsTheFormatsRules) {
  // Ends inside [Sample], so a case can append sample keys directly or open a marker section of
  // its own.
  const std::string head = "[General]\nValidate=Velstrad Region-File\nVersion=1.00\n[Sample]\nFileName=" + Song + "\n";
  // NumFades is no cap on entries: with 3, all four of Fades1 and the one of Fades2 load. In
  // "(5);(6,1);" the bad first entry discards the rest of that line, yet Fades2 is still read. A
  // marker without a section gets defaults and offset 0, so it sorts before the one at 900. The
  // binary text passes its length, 12, because a plain C string would end at the zero byte.
  struct {
    const char* Label;
    std::string Text;
    bool Result;
    std::string State;  // of the wave afterwards; "" for the state before
  } cases[] = {
      {"keys left out", head, true, Song + " 0..44100 fades 0:16384 44100:16384 cuts markers"},
      {"four entries for NumFades 3", head + "NumFades=3\nFades1=(0,1);(1,2);(2,3);(3,4);\nFades2=(9,9);\n", true,
       Song + " 0..44100 fades 0:1 1:2 2:3 3:4 9:9 cuts markers"},
      {"lines stop at the first missing one", head + "NumFades=9\nFades1=(5,1);\nFades3=(6,1);\n", true,
       Song + " 0..44100 fades 5:1 cuts markers"},
      {"an entry without ',' ends its line", head + "NumFades=2\nFades1=(5);(6,1);\nFades2=(7,1);\n", true,
       Song + " 0..44100 fades 7:1 cuts markers"},
      {"range and hexadecimal", head + "StartPos=0x64\nEndPos=2000\nNumCuts=1\nCuts1=(300,10,0);(305,5,0);\n", true,
       Song + " 100..2000 fades 0:16384 44100:16384 cuts 300+10/0 markers"},
      {"a missing marker section", head + "NumMarkers=2\n[Marker_0]\nName=A\nOffset=900\nColor=0x10\n", true,
       Song + " 0..44100 fades 0:16384 44100:16384 cuts markers [||0|0|0|65535|0|01|0] [A||0|0|900|16|0|01|0]"},
      {"a 100-character name", head + "NumMarkers=1\n[Marker_0]\nName=" + std::string(100, 'n') + "\n", true,
       Song + " 0..44100 fades 0:16384 44100:16384 cuts markers [" + std::string(80, 'n') + "||0|0|0|65535|0|01|0]"},
      {"Validate in other case", "[General]\nValidate=velstrad region-file\nVersion=1.00\n[Sample]\nFileName=" + Song,
       false, ""},
      {"another version", "[General]\nValidate=Velstrad Region-File\nVersion=1.0\n", false, ""},
      {"a cut of two numbers", head + "NumCuts=1\nCuts1=(100,50);\n", false, ""},
      {"a fade line holding a cut", head + "NumFades=1\nFades1=(1,2,3,4);\n", false, ""},
      {"a missing sample",
       "[General]\nValidate=Velstrad Region-File\nVersion=1.00\n[Sample]\nFileName=" + Path("gone.wav") + "\n", false,
       ""},
      {"a folder as sample", "[General]\nValidate=Velstrad Region-File\nVersion=1.00\n[Sample]\nFileName=" + Folder,
       false, ""},
      {"too many markers", head + "NumMarkers=2147483647\n", false, ""},
      {"binary data", std::string("[General]\0\x01\x02", 12), false, ""},
  };
  for (const auto& c : cases) {
    // The wave holds an edit of its own before: a refused file must leave it whole.
    TRegionWave w;
    // A different sample, length and range from Song, so a partly applied load cannot look like
    // the untouched state.
    WriteWav(Path("other.wav"), 20000, 1, 8);
    w.Wave->SetFileName(Path("other.wav"));
    w.Wave->SetPlayEnd(15000);
    w.Wave->SetPlayStart(10);
    w.Cuts->AddCut(TCutRegion{50, 0, 20, 0, 3});
    w.Markers->AddMarker(Marker(4, 100));
    const std::string before = w.State();
    WriteWholeFile(Path("x.cut"), c.Text);
    EXPECT_EQ(LoadRegionFile(w.Wave.get(), Path("x.cut")), c.Result) << c.Label;
    // An empty State stands for the snapshot taken just before the load.
    EXPECT_EQ(w.State(), c.State.empty() ? before : c.State) << c.Label;
  }
  TRegionWave w;
  EXPECT_FALSE(LoadRegionFile(w.Wave.get(), Path("missing.cut")));
}

TEST_F(RegionFile, AFailedWriteKeepsTheOldFile) {
  TRegionWave w;
  w.Wave->SetFileName(Song);
  // The names alone come to 300 * 80 = 24000 bytes, far over the 4096 allowed below, so the write
  // must break off partway.
  for (int32_t i = 0; i < 300; ++i) w.Markers->AddMarker(Marker(uint32_t(i + 1), i * 10, std::string(80, 'm')));
  const std::string file = Path("take.cut");
  WriteWholeFile(file, "[General]\nValidate=old\n");
  // A set makes the comparison independent of directory order, which is unspecified.
  const auto listing = [&] {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(Folder)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = listing();
  EXPECT_TRUE(regiontest::FailsOnFullDisk(4096, [&] {
    // A wrong message ends the process at once with status 2, while the right one is rethrown so
    // that the helper sees the failure itself.
    try {
      return SaveRegionFile(w.Wave.get(), file);
    } catch (const EIniFileException& e) {
      // The INI layer's error reaches the caller.
      if (e.Message() != "Unable to write to " + file) _exit(2);
      throw;
    }
  }));
  EXPECT_EQ(ReadWholeFile(file), "[General]\nValidate=old\n");
  // Compares the whole folder, so a leftover is found whatever its name.
  EXPECT_EQ(listing(), before) << "no temporary left";
}

}  // namespace
