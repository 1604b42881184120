// The title record and its list line.
#include <gtest/gtest.h>

#include "rtl/Text.h"
#include "titles/TitleInfo.h"

namespace {

// Pins down the text line that holds one title of a list: a path, the mark TAG, 31 fields each
// closed by a bar, then a tail of cue and fade groups. WorkedRecord and WorkedExample are one
// title in both forms, against which writer and reader are compared. LineWith builds the odd lines
// with which later tests try defaults, number texts, tails and the upgrade of older lines. The
// last test covers the cleaning of texts that come from tags and other outside sources.
const char* const WorkedExample =
    "C:\\MUSIC\\NIGHT TRAIN.MP3|TAG|THE EXAMPLES|NIGHT TRAIN|RADIO EDIT|FIRST ALBUM|1999||DANCE|MP3|128|215000|0|"
    "327680|0|0|-1|0|0|0|3|192|10|-1|0|0|0|305419896|-1||0|-1|-1|C1:15000|C2:60000|CI:0|F0:3000|F1:50|F2:950|F3:50|"
    "F4:950|";

// Volume, end position and track are left unset on purpose: the 327680 and the -1 fields of the
// expected line come from the record's own defaults.
TAudioFileInfo WorkedRecord() {
  TAudioFileInfo r;
  r.FileName = "C:\\MUSIC\\NIGHT TRAIN.MP3";
  r.Artist = "The Examples";
  r.Title = "Night Train";
  r.Version = "Radio Edit";
  r.Album = "First Album";
  r.Year = "1999";
  r.Genre = "Dance";
  r.FileType = "MP3";
  r.BPM = 128;
  r.Length = 215000;
  r.Layer = 3;
  r.BitRate = 192;
  r.EntryID = 305419896;
  r.CuePoints.Count = 2;
  r.CuePoints.Index = 0;
  r.CuePoints.Positions[0] = 15000;
  r.CuePoints.Positions[1] = 60000;
  r.Fades = TMMFadeTimeRec{3000, 50, 950, 50, 950};
  return r;
}

// A line with the given fields (1..31) set and every other field empty.
std::string LineWith(std::vector<std::pair<int, std::string>> Fields, const std::string& Tail = "") {
  // Cell 0 stays unused so that a field's number is its index; a number above 31 would write past
  // the vector.
  std::vector<std::string> cells(32);
  for (auto& [n, text] : Fields) cells[size_t(n)] = text;
  std::string line = "/m/a.mp3|TAG|";
  for (int n = 1; n <= 31; ++n) line += cells[size_t(n)] + "|";
  return line + Tail;
}

TEST(ListLine, WorkedExampleBothWays) {
  EXPECT_EQ(FileInfoToListLine(WorkedRecord()), WorkedExample);
  TAudioFileInfo read;
  ListLineToFileInfo(WorkedExample, read);
  TAudioFileInfo expected = WorkedRecord();
  // Texts come back as stored: upper case.
  EXPECT_EQ(read.FileName, expected.FileName);
  EXPECT_EQ(read.Artist, "THE EXAMPLES");
  EXPECT_EQ(read.Version, "RADIO EDIT");
  EXPECT_EQ(read.BPM, 128);
  EXPECT_EQ(read.Length, 215000);
  EXPECT_EQ(read.Volume, 327680);
  EXPECT_EQ(read.EndPos, -1);
  EXPECT_EQ(read.EntryID, 305419896);
  EXPECT_EQ(read.Track, -1);
  EXPECT_EQ(read.CuePoints.Count, 2);
  EXPECT_EQ(read.CuePoints.Positions[1], 60000);
  EXPECT_EQ(read.CuePoints.Index, 0);
  EXPECT_EQ(read.Fades.FadeOutEnd, 950);
  // The case lost in reading does no harm here, because the writer puts these texts in capitals
  // anyway; a second pass gives the same line.
  EXPECT_EQ(FileInfoToListLine(read), WorkedExample);
}

TEST(ListLine, FreshRecordAndCase) {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = "/Music/Grüße.mp3";
  info.Title = "grüße é";
  std::string line = FileInfoToListLine(info);
  EXPECT_EQ(ListLineFileName(line), "/Music/Grüße.mp3") << "the path keeps its case";
  // The capitals reach a to z and ü, while ß and é stay as they are.
  EXPECT_EQ(ListLineTitle(line), "GRÜßE é");
  EXPECT_EQ(ListLineField(line, 15), "-1");
  EXPECT_EQ(ListLineField(line, 21), "10");
  for (int n : {22, 27, 30, 31}) EXPECT_EQ(ListLineField(line, n), "-1") << n;
  EXPECT_EQ(ListLineField(line, 12), "327680");
  EXPECT_EQ(ListLineTail(line), "");
  EXPECT_NE(info.EntryID, -1);
}

TEST(ListLine, ReaderDefaultsForEmptyMissingAndBadFields) {
  // Each number has its own default, 0 or -1, and a text that is not a plain 32-bit decimal falls
  // back to it: 1e3 and 0x3 are refused, and 9999999999 is above 2147483647.
  struct {
    const char* Label;
    std::string Line;
  } lines[] = {{"empty fields", LineWith({})},
               {"letters", LineWith({{10, "x"}, {15, "y"}, {17, "1e3"}, {19, "0x3"}, {21, "9999999999"}, {29, "--1"}})},
               {"no fields", "/m/a.mp3|TAG|"},
               {"bare path", "/m/a.mp3"},
               {"nothing", ""}};
  for (auto& c : lines) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(ListLineLength(c.Line), 0);
    EXPECT_EQ(ListLineEndPos(c.Line), -1);
    EXPECT_EQ(ListLineFadeOut(c.Line), -1);
    EXPECT_EQ(ListLineLayer(c.Line), -1);
    EXPECT_EQ(ListLineLineVersion(c.Line), -1);
    EXPECT_EQ(ListLineDiscID(c.Line), 0);
    EXPECT_EQ(ListLineBPM(c.Line), 0);
    EXPECT_EQ(ListLineTitle(c.Line), "");
  }
  EXPECT_EQ(ListLineFileName("/m/a.mp3"), "") << "a bare path has no path field";
  EXPECT_EQ(ListLineTitle(LineWith({{2, "  A B  "}})), "A B");
  EXPECT_EQ(ListLineArtist(LineWith({{1, "  A  "}})), "  A  ") << "the artist is read untrimmed";
  EXPECT_EQ(ListLineTitle("/m/a.mp3|TAG|ARTIST|TITLE"), "") << "a field without its closing bar";
}

TEST(ListLine, TempoTexts) {
  // A tempo may be stored without its decimal point: 12850 is read as hundredths and 1285 as
  // tenths, both 128.5, while 95 stands as it is. A comma serves as a decimal point, and texts
  // that give no finite number read as 0.
  struct {
    const char* Text;
    float BPM;
  } cases[] = {{"0", 0},          {"12850", 128.5f}, {"1285", 128.5f},
               {"128,5", 128.5f}, {"abc", 0},        {"128.300003051758", 128.3f},
               {"95", 95},        {"nan", 0},        {"1e999", 0}};
  for (auto& c : cases) EXPECT_FLOAT_EQ(ListLineBPM(LineWith({{9, c.Text}})), c.BPM) << c.Text;
  TAudioFileInfo info;
  info.BPM = 128.3f;
  // The float nearest to 128.3 is written with 15 significant digits, so the text shows the
  // float's error.
  EXPECT_EQ(ListLineField(FileInfoToListLine(info), 9), "128.300003051758");
  info.BPM = 0;
  EXPECT_EQ(ListLineField(FileInfoToListLine(info), 9), "0");
}

TEST(ListLine, CueAndFadeTails) {
  TCueBlock cues;
  cues.Count = 7;
  cues.Index = 2;
  for (int i = 0; i < 6; ++i) cues.Positions[i] = (i + 1) * 1000;
  // The count says 7, but six positions are written and read at most.
  EXPECT_EQ(CuesToText(cues), "C1:1000|C2:2000|C3:3000|C4:4000|C5:5000|C6:6000|CI:2|");
  TextToCues("C1:1|C2:2|C3:3|C4:4|C5:5|C6:6|C7:7|C8:8|CI:1|", cues);
  EXPECT_EQ(cues.Count, 6);
  TextToCues("C1:10|C2:20|C3:30|CI:9|", cues);
  EXPECT_EQ(cues.Index, 3) << "the index never above the count";
  TextToCues("C1:10|C2:20|", cues);
  EXPECT_EQ(cues.Index, -1);
  TextToCues("C1:10|C2:", cues);
  EXPECT_EQ(cues.Count, 1) << "a group without its bar ends the reading";

  TMMFadeTimeRec fades;
  // The five fade values count as one unit, so one missing group voids the other four as well.
  TextToFades("F0:3000|F1:50|F2:950|F4:950|", fades);
  EXPECT_EQ(fades.FadeTime, 0) << "a missing F3 clears all";
  TextToFades("F0:3000|F1:50|F2:950|F3:50|F4:950|", fades);
  EXPECT_EQ(fades.FadeInEnd, 950);
  EXPECT_EQ(FadesToText(TMMFadeTimeRec{0, 1, 2, 3, 4}), "");
  EXPECT_EQ(FadesToText(TMMFadeTimeRec{-5, 1, 2, 3, 4}), "");

  // Cue and fade text inside a field is no cue or fade.
  std::string line = LineWith({{2, "MIX C1:500"}, {6, "F0:1|F1:1|F2:1|F3:1|F4:1"}});
  // Tail groups are looked for after field 31 only. The bars in field 6 make five fields of it and
  // push the later ones four places on, which leaves four empty fields as the tail.
  EXPECT_EQ(ListLineCues(line).Count, 0);
  EXPECT_FALSE(HasFades(line));
  TAudioFileInfo info;
  ListLineToFileInfo(line, info);
  EXPECT_EQ(info.CuePoints.Count, 0);
  EXPECT_EQ(info.Fades.FadeTime, 0);
  EXPECT_TRUE(HasFades(LineWith({}, "F0:1|F1:1|F2:1|F3:1|F4:1|")));
}

TEST(ListLine, UpgradeByVersion) {
  // A version 0 line holds its gain in decibels: -6 gives 327680 * 10^(-6/20), which is 164229.
  // The stored 77 and 5 must not survive as peak level and entry ID.
  std::string v0 = LineWith({{12, "-6"}, {21, "0"}, {22, "77"}, {26, "5"}});
  ASSERT_TRUE(UpgradeListLine(v0));
  EXPECT_EQ(ListLineVolume(v0), 164229);
  EXPECT_EQ(ListLineLineVersion(v0), 10);
  EXPECT_EQ(ListLineEntryID(v0), -1);
  EXPECT_EQ(ListLinePeakLevel(v0), -1);
  EXPECT_EQ(ListLineTrack(v0), 0);

  // 268443648 is 0x10002000; the upgrade keeps the low part, 0x2000 or 8192, as the peak level.
  std::string v8 = LineWith({{12, "327680"}, {21, "8"}, {22, "268443648"}, {30, "5"}, {31, "7"}});
  ASSERT_TRUE(UpgradeListLine(v8));
  EXPECT_EQ(ListLinePeakLevel(v8), 8192);
  EXPECT_EQ(ListLineAverageLevel(v8), -1);
  EXPECT_EQ(ListLineSilenceStart(v8), -1);

  std::string huge = LineWith({{12, "2000"}, {21, "0"}});
  ASSERT_TRUE(UpgradeListLine(huge));
  EXPECT_EQ(ListLineVolume(huge), 327680) << "a gain that does not fit gives unity";

  std::string v10 = std::string(WorkedExample);
  EXPECT_TRUE(UpgradeListLine(v10));
  EXPECT_EQ(v10, WorkedExample);
  // A version above 10, a missing one and a negative one are refused, and the line must then be
  // left untouched.
  for (std::string refused : {LineWith({{21, "11"}}), LineWith({}), LineWith({{21, "-3"}})}) {
    std::string before = refused;
    EXPECT_FALSE(UpgradeListLine(refused));
    EXPECT_EQ(refused, before);
  }
}

TEST(ListLine, TagTextCleaning) {
  EXPECT_EQ(CleanTagText(std::string(80, 'a')), std::string(80, 'a'));
  // A text over the limit is dropped whole, not cut to 80.
  EXPECT_EQ(CleanTagText(std::string(81, 'a')), "");
  EXPECT_EQ(CleanTagText(std::string(80, 'a') + "é").size(), 0u);
  EXPECT_EQ(CleanTagText("[notag]"), "");
  EXPECT_EQ(CleanTagField("  Title|x\r\ny  "), "Title");
  EXPECT_EQ(CleanOutsideText("A|B\rC"), "A_B");
  EXPECT_EQ(ReplacePipes("a|b|"), "a_b_");
}

}  // namespace
