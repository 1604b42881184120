// The cue sheet language: every error with its line, the placement of cue points, gaps
// and lengths, the track list form, the events, and hostile sheets.
#include <sys/stat.h>

#include <cstring>

#include "LayoutFiles.h"
#include "layout/CueSheet.h"
#include "layout/TrackSource.h"

namespace {

using namespace layoutfiles;

// Builds small cue sheets as text, compiles them against source files laid down for each test, and
// compares the resulting disc layout or error with hand-worked values. The fixture writes the
// sources first; its Compile helper then writes the sheet to disk, runs the compiler and hands
// back either the sheet or the error's text and code. Two small helpers turn the compiled cue
// points into text so whole layouts can be compared at once. Addresses and lengths are in blocks,
// 75 to the second, with address 0 at the first track's data and its standard pregap starting at
// -150. The track list form skips the text file and fills a record instead.
struct TPoint {
  int Track, Index, Address;
  bool operator==(const TPoint& O) const { return Track == O.Track && Index == O.Index && Address == O.Address; }
};

// Reads the first CuePointCount entries of the layout, which include the lead-out as track 170,
// and turns each one's time into a block address.
std::vector<TPoint> Points(const CueSheet& S) {
  std::vector<TPoint> P;
  for (int I = 0; I < S.CuePointCount; ++I)
    P.push_back({S.Layout->CuePoints[I].Track, S.Layout->CuePoints[I].Index, CuePointAddress(S.Layout->CuePoints[I])});
  return P;
}

// Gives one string such as (1,0,-150)(1,1,0), so that a failed comparison prints both complete
// lists instead of one differing element.
std::string PointText(const std::vector<TPoint>& P) {
  std::string T;
  for (const TPoint& X : P)
    T += "(" + std::to_string(X.Track) + "," + std::to_string(X.Index) + "," + std::to_string(X.Address) + ")";
  return T;
}

class CueSheetTest : public TLayoutTest {
 protected:
  void SetUp() override {
    TLayoutTest::SetUp();
    // The sources the sheets name: 10 s of audio as WAVE, raw blocks of each size.
    WriteWholeFile(Path("a.wav"), CdWave(750 * 2352));
    // 300 whole blocks and 100 bytes more: the partial block has to count as a full one, which
    // puts the lead-out at 301.
    WriteWholeFile(Path("odd.wav"), CdWave(300 * 2352 + 100, true));
    // 20000 blocks are 04:26:50, long enough for the sheets with about a thousand cue points 10
    // blocks apart.
    Sparse(Path("audio.bin"), 20000 * 2352);
    Sparse(Path("data.bin"), 600 * 2048);
    // One byte over 600 blocks of 2048, to provoke the whole-block error -405.
    Sparse(Path("odd.bin"), 600 * 2048 + 1);
    Sparse(Path("empty.bin"), 0);
    // These three hold only the letter x, so each format's own parser must refuse its file: -117
    // for WAVE, -118 for AIFF, -119 for MP3.
    WriteWholeFile(Path("bad.wav"), std::string(100, 'x'));
    WriteWholeFile(Path("bad.aif"), std::string(100, 'x'));
    WriteWholeFile(Path("bad.mp3"), std::string(5000, 'x'));
    // CD-TEXT packs are 18 bytes long. These 56 bytes are three packs and a remainder of two,
    // which must be refused with -317.
    Sparse(Path("text.cdt"), 18 * 3 + 2);
    // 256 whole packs: the size is a proper multiple of 18, so it is the number of packs that is
    // refused, with -423.
    Sparse(Path("many.cdt"), 18 * 256);
  }
  // Compiles a sheet written to a file: the sheet, or null with the error's text.
  std::unique_ptr<CueSheet> Compile(const std::string& Text, std::string* Error = nullptr, int32_t* Code = nullptr) {
    WriteWholeFile(Path("s.cue"), Text);
    std::unique_ptr<CueSheet> Sheet;
    // Sheet is assigned only when the compiler returns, so an error raised on the way leaves it
    // null. Callers test the pointer for success and read the text or code for the reason.
    const std::string E = ErrorText([&] { Sheet = CompileCueSheetFile(Path("s.cue"), false); }, Code);
    if (Error) *Error = E;
    return Sheet;
  }
};

TEST_F(CueSheetTest, EveryErrorWithItsLine) {
  std::string many = "FILE \"audio.bin\" BINARY\n";
  int32_t at = 0;
  for (int t = 1; t <= 11; ++t) {
    many += "TRACK " + std::to_string(t) + " AUDIO\n";
    for (int i = 1; i <= 91; ++i) {
      char line[40];
      // Splits a block address into minutes, seconds and blocks, with 4500 blocks to the minute:
      // 4510 becomes 01:00:10.
      std::snprintf(line, sizeof line, "INDEX %02d %02d:%02d:%02d\n", i, at / 4500, at / 75 % 60, at % 75);
      many += line;
      // Steps of 10 keep the points ascending and end at 10000, well inside the 20000 blocks of
      // audio.bin, so neither the order error nor the end-of-file error can come before the limit.
      at += 10;
    }
  }
  const std::string track = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n";
  struct {
    int32_t Code;
    std::string Sheet;
    int Line;  // 0: the code itself is the error (no line)
  } rows[] = {
      {-400, "REM\n\nFOO\n", 3},
      {-401, "CATALOG 0000000000000\nCATALOG 0000000000000\n", 2},
      {-402, track + "FLAGS DCP\nFLAGS PRE\n", 4},
      {-403, track + "INDEX 01 00:00:00\nISRC USABC2400001\n", 4},
      {-404, "FILE \"a.wav\" OGG\n", 1},
      {-405, "FILE \"odd.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nFILE \"a.wav\" WAVE\n", 4},
      {-406, "CATALOG 000000000000\n", 1},
      {-407, track + "ISRC usabc2400001\n", 3},
      {-408, track + "INDEX 01 00:60:00\n", 3},
      {-409, "TRACK 01 AUDIO\n", 1},
      {-410, "FILE \"a.wav\" WAVE\nINDEX 01 00:00:00\n", 2},
      {-411, "FILE \"a.wav\" WAVE\nTRACK 100 AUDIO\n", 2},
      {-412, track + "INDEX 01 00:00:00\nTRACK 03 AUDIO\n", 4},
      {-413, track + "INDEX 100 00:00:00\n", 3},
      {-414, track + "INDEX 01 00:00:00\nINDEX 03 00:01:00\n", 4},
      {-415, track + "INDEX 01 00:00:00\nINDEX 02 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:00:50\n", 6},
      {-416, track + "INDEX 01 00:00:00\nINDEX 02 00:10:01\n", 4},
      {-417, track + "INDEX 02 00:00:00\n", 3},
      {-418, track + "INDEX 01 00:00:05\n", 3},
      {-419, "FILE \"a.wav\" WAVE\nFILE \"a.wav\" WAVE\n", 2},
      {-420, track + "FILE \"a.wav\" WAVE\n", 3},
      {-421, many, 2 + 10 * 92 + 90},  // the 1001st point: index 90 of track 11
      {-423, "CDTEXTFILE \"many.cdt\"\n", 1},
      {-424, "REM nothing\n", 0},
      {-425, track + "INDEX 01 00:00:00\nFILE \"a.wav\" WAVE\n", 0},
      {-426, track, 0},
      {-123, "FILE \"data.bin\" BINARY\nTRACK 01 MODE2/2048\n", 2},
      {-315,
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"data.bin\" BINARY\nTRACK 02 "
       "MODE1/2048\nPREGAP 00:02:00\n",
       6},
      {-317, "CDTEXTFILE \"text.cdt\"\n", 1},
      {-111, "FILE \"empty.bin\" BINARY\n", 1},
      {-110, "FILE \"missing.bin\" BINARY\n", 1},
      {-117, "FILE \"bad.wav\" WAVE\n", 1},
      {-118, "FILE \"bad.aif\" AIFF\n", 1},
      {-119, "FILE \"bad.mp3\" MP3\n", 1},
      {-108, "CDTEXTFILE \"missing.cdt\"\n", 0},
  };
  for (const auto& row : rows) {
    std::string text;
    int32_t code = 0;
    EXPECT_FALSE(Compile(row.Sheet, &text, &code)) << row.Code;
    if (row.Line) {
      EXPECT_EQ(code, -116) << row.Code;
      const std::string expected =
          "Invalid CUE SHEET command at line " + std::to_string(row.Line) + "\n" + GetErrorText(row.Code);
      EXPECT_EQ(text, expected) << row.Code;
    } else {
      EXPECT_EQ(code, row.Code) << text;
    }
  }
  // The whole-block test at the end of a sheet is told at its last line.
  std::string text;
  EXPECT_FALSE(Compile("FILE \"odd.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n\n", &text));
  EXPECT_EQ(text, "Invalid CUE SHEET command at line 4\nPrevious file is not a multiple of the specified block size");
  // An error of the track list form raised as it is.
  CueSheetEasyRecord easy{};
  easy.TrackCount = 1;
  easy.Tracks[0].Path = "a.wav";
  // An unknown file type number gives the same code as an unknown type word in a sheet, but
  // without the -116 wrapping, since no line is involved.
  easy.Tracks[0].FileType = 5;
  int32_t code = 0;
  ErrorText([&] { CompileCueSheetEasy(easy, false); }, &code);
  EXPECT_EQ(code, -404);
  // The type is made valid again so that the mode is what gets refused next.
  easy.Tracks[0].FileType = tfWave;
  easy.Tracks[0].Mode = 4;
  ErrorText([&] { CompileCueSheetEasy(easy, false); }, &code);
  EXPECT_EQ(code, -102);
}

TEST_F(CueSheetTest, PlacementOfPointsGapsAndLengths) {
  struct TTrackExpect {
    int Number;
    // All four are in blocks. Length includes an index 0 part read from the file, while Pregap and
    // Postgap count only generated blocks. FirstPart is the piece of a two-part pregap that
    // precedes the usual 150.
    uint32_t Length, FirstPart, Pregap, Postgap;
  };
  // Worked example for the data track after audio: 750 blocks of audio end at 750, where index 0
  // of track 2 begins. PREGAP 00:03:00 is 225 blocks, split into 75 and 150, so index 1 lies at
  // 975 and 600 data blocks put the lead-out at 1575. In the last row the postgap of 75 moves
  // track 2's index 0 from 750 to 825.
  struct {
    const char* Name;
    std::string Sheet;
    std::vector<TPoint> Points;  // the lead-out included
    std::vector<TTrackExpect> Tracks;
  } rows[] = {
      {"one WAVE: index 0 generated, lead-out rounded up",
       "FILE \"odd.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {{1, 0, -150}, {1, 1, 0}, {170, 1, 301}},
       {{1, 301, 0, 150, 0}}},
      {"a second track with its own pregap in the file",
       "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 03:00:00\n"
       "INDEX 01 03:02:00\n",
       {{1, 0, -150}, {1, 1, 0}, {2, 0, 13500}, {2, 1, 13650}, {170, 1, 20000}},
       {{1, 13500, 0, 150, 0}, {2, 6500, 0, 0, 0}}},
      {"the first track's own index 0",
       "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
       {{1, 0, -150}, {1, 1, 150}, {170, 1, 20000}},
       {{1, 20000, 0, 150, 0}}},
      {"a two-part pregap of a data track after audio",
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"data.bin\" BINARY\nTRACK 02 MODE1/2048\n"
       "PREGAP 00:03:00\nINDEX 01 00:00:00\n",
       {{1, 0, -150}, {1, 1, 0}, {2, 0, 750}, {2, 1, 975}, {170, 1, 1575}},
       {{1, 750, 0, 150, 0}, {2, 600, 75, 150, 0}}},
      {"PREGAP and POSTGAP of audio, index 2",
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:05:00\nPOSTGAP 00:01:00\n"
       "FILE \"a.wav\" WAVE\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\n",
       {{1, 0, -150}, {1, 1, 0}, {1, 2, 375}, {2, 0, 825}, {2, 1, 975}, {170, 1, 1735}},
       {{1, 750, 0, 150, 75}, {2, 750, 0, 150, 10}}},
  };
  for (const auto& row : rows) {
    std::string error;
    auto s = Compile(row.Sheet, &error);
    // Stops the test here on a failed compile, because the lines below dereference the sheet.
    ASSERT_TRUE(s) << row.Name << ": " << error;
    EXPECT_EQ(PointText(Points(*s)), PointText(row.Points)) << row.Name;
    // The sheet's high address and the disc's lead-out must both equal the last expected point, so
    // each row has to end with the lead-out.
    EXPECT_EQ(s->HighAddress, row.Points.back().Address) << row.Name;
    EXPECT_EQ(s->Layout->Disc->LeadOutAddress, row.Points.back().Address) << row.Name;
    // The loop indexes the expected tracks and the compiled ones together, so the counts must
    // agree first.
    ASSERT_EQ(s->TrackCount, row.Tracks.size()) << row.Name;
    for (size_t i = 0; i < row.Tracks.size(); ++i) {
      const TrackInfo& t = s->Layout->Disc->Tracks[i];
      const TTrackExpect& e = row.Tracks[i];
      EXPECT_EQ(t.TrackNumber, e.Number) << row.Name;
      EXPECT_EQ(t.Length, e.Length) << row.Name << " track " << e.Number;
      EXPECT_EQ(t.FirstPartLength, e.FirstPart) << row.Name;
      EXPECT_EQ(t.Pregap, e.Pregap) << row.Name;
      EXPECT_EQ(t.Postgap, e.Postgap) << row.Name;
    }
  }
  // The two-part pregap's first part keeps the audio before it.
  auto s = Compile(rows[3].Sheet);
  // Taken from row 3 of the table above, so the order of the rows matters here.
  ASSERT_TRUE(s);
  // The first 75 blocks of the pregap keep mode 0 and 2352-byte blocks like the audio track before
  // them, although track 2 itself is MODE1/2048.
  EXPECT_EQ(s->Layout->Disc->Tracks[1].FirstPartMode, 0);
  EXPECT_EQ(s->Layout->Disc->Tracks[1].FirstPartBlockSize, 2352);
  EXPECT_EQ(s->Files[1].FirstTrack, &s->Layout->Disc->Tracks[1]);
  // The samples start after the 12-byte RIFF header, the 24-byte format chunk and the 8-byte head
  // of the data chunk.
  EXPECT_EQ(s->Files[0].DataOffset, 44u);
  // Counts only bytes taken from the files, 1764000 + 1228800. The generated pregaps add nothing.
  EXPECT_EQ(s->TotalDataLength, 750u * 2352 + 600 * 2048);
}

TEST_F(CueSheetTest, CommandsAndTheirFields) {
  // Mixes CRLF, CR and LF line ends, lower-case commands and indented lines, all of which must be
  // accepted. The disc may also begin with a track number other than 1.
  const std::string sheet =
      "catalog 0731452345678\r\n"
      "PERFORMER \"The Disc\"\r"
      "FILE \"a.wav\" wave\n"
      "  TRACK 05 audio\n"
      "    TITLE two words\n"
      "    FLAGS DCP 4CH PRE SCMS\n"
      "    ISRC USABC2400001\n"
      "    INDEX 01 00:00:00\n";
  std::string error;
  auto s = Compile(sheet, &error);
  ASSERT_TRUE(s) << error;
  const DiscInfo& d = *s->Layout->Disc;
  // Compared with an explicit length, so nothing depends on a terminator after the 13 digits.
  EXPECT_EQ(std::string(d.Catalog, 13), "0731452345678");
  EXPECT_EQ(d.CatalogPresent, 1);
  const TrackInfo& t = d.Tracks[0];
  EXPECT_EQ(t.TrackNumber, 5);
  EXPECT_TRUE(t.DCP && t.FourChannel && t.PreEmphasis && t.SCMS);
  EXPECT_EQ(std::string(t.ISRC, 12), "USABC2400001");
  // An unquoted title keeps its first word; the texts became packs.
  ASSERT_NE(d.TextBuilder, nullptr);
  // Text entries go by position, with 0 for the disc and 1 for the first track, even though that
  // track carries number 5.
  EXPECT_EQ(d.TextBuilder->Entries[1].Texts[ctTitle], "two");
  EXPECT_EQ(d.TextBuilder->Entries[0].Texts[ctPerformer], "The Disc");
  EXPECT_GT(d.TextPackCount, 3);
  // The name as given, in the case it has.
  EXPECT_EQ(std::string(s->Files[0].Name), Path("a.wav"));

  // Texts, numbers and times that the language refuses, told at the third line.
  const std::string head = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n";
  const struct {
    std::string Sheet;
    int32_t Code;
  } refused[] = {{head + "TITLE \"\"", -400},
                 {head + "TITLE \"open", -400},
                 {head + "ISRC USABC240000", -407},
                 {head + "ISRC USAB1C400001", -407},
                 {head + "FLAGS", -400},
                 {head + "FLAGS DCP FOO", -400},
                 {head + "FLAGS DCP 4CH PRE SCMS DCP", -400},
                 {head + "INDEX 01 -1:00:00", -408},
                 {head + "INDEX +1 00:00:00", -400},
                 {head + "INDEX 01 99999999999999999999:00:00", -408},
                 {head + "INDEX 01 00:00", -408},
                 {head + "PREGAP 0:2:0:0", -408},
                 {"REM\nFILE \"a.wav\" WAVE\nTRACK 1e9 AUDIO", -400},
                 {"REM\nFILE \"a.wav\" WAVE\nTRACK -1 AUDIO", -400},
                 {"REM\nFILE \"a.wav\" WAVE\nTRACK 99999999999999999999 AUDIO", -411},
                 {"REM\nFILE \"a.wav\" WAVE\nTRACK 01 MODE1/2048", -123}};
  for (const auto& r : refused) {
    std::string text;
    // The added INDEX completes the sheets that test TITLE, ISRC and FLAGS, so a bad text accepted
    // there would compile and fail this check.
    EXPECT_FALSE(Compile(r.Sheet + "\nINDEX 01 00:00:00\n", &text)) << r.Sheet;
    EXPECT_EQ(text, "Invalid CUE SHEET command at line 3\n" + std::string(GetErrorText(r.Code))) << r.Sheet;
  }
}

TEST_F(CueSheetTest, LinesOfEveryShape) {
  // 300 blanks and a command: the first 255 bytes are a line of their own.
  std::string text;
  EXPECT_FALSE(Compile(std::string(300, ' ') + "FOO\n", &text));
  EXPECT_EQ(text, "Invalid CUE SHEET command at line 2\nIllegal cuesheet command syntax");
  // A UTF-8 character across the 255th byte goes whole to the next line.
  std::string title = "TITLE " + std::string(248, 'a') + "\xC3\xA4" + "b";
  auto s = Compile("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n" + title + "\nINDEX 01 00:00:00\n", &text);
  EXPECT_FALSE(s);
  EXPECT_EQ(text, "Invalid CUE SHEET command at line 4\nIllegal cuesheet command syntax");
  // Junk, NUL bytes, 10000-byte lines, CR only, no final line end: errors, never a crash.
  for (const std::string& junk : {std::string("\0\0\0", 3), std::string("FILE\0\"a.wav\" WAVE", 17),
                                  std::string(10000, 'x'), std::string(10000, '\r'), std::string("\xFF\xFE\x01")}) {
    // The samples with NUL bytes are built with explicit lengths, since a string made from a plain
    // literal would stop at the first NUL.
    int32_t code = 0;
    EXPECT_FALSE(Compile(junk, &text, &code));
    // Either a line was refused, -116, or the sheet held no command at all, -424, as with a sheet
    // of nothing but line ends.
    EXPECT_TRUE(code == -116 || code == -424) << code;
  }
  // CR alone ends lines too, and the last one needs no end.
  EXPECT_TRUE(Compile("FILE \"a.wav\" WAVE\rTRACK 01 AUDIO\rINDEX 01 00:00:00", &text)) << text;
}

TEST_F(CueSheetTest, FilesThatAreNoFiles) {
  fs::create_directories(Path("folder"));
  // Opening a FIFO for reading normally blocks until a writer appears, so a compiler that opened
  // it without checking its kind would hang the test.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  for (const std::string& name : {Path("folder"), Path("fifo"), std::string("/dev/zero")}) {
    std::string text;
    EXPECT_FALSE(Compile("FILE \"" + name + "\" BINARY\n", &text)) << name;
    // A folder, a FIFO and a device all report the same error as a file that cannot be found.
    EXPECT_EQ(text, "Invalid CUE SHEET command at line 1\nUnable to find or open file") << name;
  }
  // A Windows path, and a name whose case differs, find the file.
  WriteWholeFile(Path("sub/a.wav"), CdWave(300 * 2352));
  for (const char* name : {"A.WAV", "sub\\A.wav"}) {
    auto s = Compile("FILE \"" + std::string(name) + "\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(s) << name;
    // The stored name must be that of the file really found, not the spelling in the sheet, or it
    // would not exist on a file system that tells case apart.
    EXPECT_TRUE(fs::exists(s->Files[0].Name)) << s->Files[0].Name;
  }
  // A 4 GiB BINARY is refused from its whole size, without being read.
  Sparse(Path("big.bin"), uint64_t(1) << 32);
  std::string text;
  // 2^32 bytes is one more than 32 bits can hold and would wrap to 0, so the size must be compared
  // before it is narrowed.
  EXPECT_FALSE(Compile("FILE \"big.bin\" BINARY\n", &text));
  EXPECT_EQ(text, "Invalid CUE SHEET command at line 1\nImage files larger than 4 gigabytes are not supported!");
}

TEST_F(CueSheetTest, CuePointLimitAndTrackLengthCheck) {
  // 1000 points and the lead-out after them.
  std::string sheet = "FILE \"audio.bin\" BINARY\n";
  // Starts at 1 for the generated index 0 of track 1, so the loops write 999 INDEX lines.
  int32_t at = 0, points = 1;
  for (int t = 1; points < 1000; ++t) {
    sheet += "TRACK " + std::to_string(t) + " AUDIO\n";
    // Ten tracks take 99 indexes each, and the point limit stops track 11 after 9.
    for (int i = 1; i <= 99 && points < 1000; ++i, ++points) {
      char line[40];
      std::snprintf(line, sizeof line, "INDEX %02d %02d:%02d:%02d\n", i, at / 4500, at / 75 % 60, at % 75);
      sheet += line;
      at += 10;
    }
  }
  std::string error;
  auto s = Compile(sheet, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->CuePointCount, 1001);
  EXPECT_EQ(s->Layout->CuePoints[1000].Track, LeadOutTrack);
  // Tracks of 990 blocks pass, and the last one reaches to the lead-out.
  EXPECT_EQ(CheckCueSheet(*s), 1);
  // 04:22:51 is 18000 + 1650 + 51 = 19701. The sheet still compiles; a short track is found only
  // by the separate check, which returns 0 instead of raising an error.
  auto shortLast = Compile(
      "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
      "04:22:51\n");  // 299 of the 20000 blocks left for track 2
  ASSERT_TRUE(shortLast);
  EXPECT_EQ(CheckCueSheet(*shortLast), 0);
  // One block earlier, at 19700, leaves exactly 300 blocks or four seconds, the shortest length
  // that passes.
  auto exact =
      Compile("FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 04:22:50\n");
  ASSERT_TRUE(exact);
  EXPECT_EQ(CheckCueSheet(*exact), 1);
}

TEST_F(CueSheetTest, TrackListForm) {
  // The extra element gives the record room for its second track, which is reached below as
  // Tracks[1].
  struct TEasy {
    CueSheetEasyRecord Record;
    CueSheetEasyTrack More[1];
  } e{};
  // Both strings must outlive the compile calls, because the record holds only pointers to their
  // characters.
  const std::string wav = Path("SONG.WAV"), data = Path("data.bin");
  WriteWholeFile(wav, CdWave(400 * 2352));
  e.Record.Title = "Disc";
  e.Record.CatalogPresent = 1;
  std::memcpy(e.Record.Catalog, "0731452345678", 13);
  // With 0 here the tracks are numbered from 1.
  e.Record.FirstTrack = 0;
  e.Record.TrackCount = 2;
  CueSheetEasyTrack& t1 = e.Record.Tracks[0];
  t1.Path = wav.c_str();
  t1.FileType = tfWave;
  t1.BlockSize = 2352;
  // The title comes from the file's name without folder and extension: SONG.WAV gives SONG.
  t1.TitleFromName = 1;
  t1.Postgap = 75;
  t1.ISRCPresent = 1;
  std::memcpy(t1.ISRC, "USABC2400001", 12);
  t1.PreEmphasis = 1;
  CueSheetEasyTrack& t2 = e.Record.Tracks[1];
  t2.Path = data.c_str();
  t2.FileType = tfBinary;
  t2.Mode = 1;
  t2.BlockSize = 2048;
  // Split into 75 and 150 because data follows audio. Track 1 ends at 400 and its postgap at 475,
  // so index 1 lies at 700 and the lead-out at 1300.
  t2.Pregap = 225;
  std::string error;
  std::unique_ptr<CueSheet> s;
  error = ErrorText([&] { s = CompileCueSheetEasy(e.Record, false); });
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->Layout->Disc->Tracks[0].TrackNumber, 1);
  EXPECT_EQ(s->Layout->Disc->Tracks[1].TrackNumber, 2);
  EXPECT_EQ(s->Layout->Disc->Tracks[0].PreEmphasis, 1);
  EXPECT_EQ(s->Layout->Disc->Tracks[1].FirstPartLength, 75u);
  EXPECT_EQ(s->Layout->Disc->TextBuilder->Entries[1].Texts[ctTitle], "SONG");
  EXPECT_EQ(s->Layout->Disc->TextBuilder->Entries[0].Texts[ctTitle], "Disc");
  EXPECT_EQ(PointText(Points(*s)), PointText({{1, 0, -150}, {1, 1, 0}, {2, 0, 475}, {2, 1, 700}, {170, 1, 1300}}));
  // Mode 2 with 2048-byte blocks is printed but refused: told at the second TRACK, the
  // eighth of the counted commands (FILE, TRACK, ISRC, FLAGS, INDEX, POSTGAP, FILE, TRACK).
  t2.Mode = 2;
  // This compile fails before the assignment, so s still holds the earlier sheet; only the text
  // says what happened.
  error = ErrorText([&] { s = CompileCueSheetEasy(e.Record, false); });
  EXPECT_EQ(error, "Invalid CUE SHEET command at line 8\nIllegal track type encountered");
}

TEST_F(CueSheetTest, EventsOnlyWhenAsked) {
  WriteWholeFile(Path("s.cue"), "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  LogEvents();
  ASSERT_TRUE(CompileCueSheetFile(Path("s.cue"), false));
  // Has to be checked before the second compile, whose events go to the same log.
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(CompileCueSheetFile(Path("s.cue"), true));
  EXPECT_EQ(EventNumbers(), (std::vector<int32_t>{43, 44}));
}

}  // namespace
