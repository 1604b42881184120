// The ripper's pure tables: times, the split of database track lines, safe file names,
// the output of an item by mode and settings, and the copy dialog's figures.
#include <gtest/gtest.h>

#include "cd/CDCopy.h"
#include "cd/Ripper.h"
#include "core/MMUtils.h"
#include "titles/TitleInfo.h"

// Tenths are cut, not rounded: 3599999 ms is 59:59.999 and still shows 59:59.9. The hours field
// appears from 3600000 ms on, and the minutes then take two digits.
TEST(RipperTables, FormatMsTime) {
  EXPECT_EQ(FormatMsTime(3599999), "59:59.9");
  EXPECT_EQ(FormatMsTime(3600000), "1:00:00.0");
  EXPECT_EQ(FormatMsTime(0), "0:00.0");
  EXPECT_EQ(FormatMsTime(61234), "1:01.2");
  EXPECT_EQ(FormatMsTime(36061234), "10:01:01.2");
}

TEST(RipperTables, TrackLineSplit) {
  struct {
    const char* Line;
    const char* Artist;
    const char* Title;
  } rows[] = {{"Artist / Title", "Artist", "Title"},
              {"Artist - Title", "Artist", "Title"},
              {"Artist/Title", "Artist", "Title"},  // the title keeps its first character
              {"Only a Title", "", "Only a Title"},
              {"  A  /  B - C ", "A", "B - C"}};
  // In the last row the line is cut once, at the slash, so the later hyphen stays in the title,
  // and the blanks around both parts go. A line without a separator is a title with an empty
  // artist.
  for (const auto& r : rows) {
    std::string artist, title;
    SplitTrackLine(r.Line, artist, title);
    EXPECT_EQ(artist, r.Artist) << r.Line;
    EXPECT_EQ(title, r.Title) << r.Line;
  }
}

TEST(RipperTables, SafeFileNames) {
  EXPECT_EQ(SafeFileNamePart("AC/DC - Thunder"), "AC DC - Thunder");
  // The slash becomes a space, then the dots and blanks at the front are dropped, which leaves
  // just the x.
  EXPECT_EQ(SafeFileNamePart("../x"), "x");
  EXPECT_EQ(SafeFileNamePart("a\\b:c*d?e\"f<g>h|i"), "a b c d e f g h i");
  // Control characters become spaces too. The one at the end stays, because blanks are stripped
  // from the front and not from the back.
  EXPECT_EQ(SafeFileNamePart(std::string("tab\there\x01")), "tab here ");
  EXPECT_EQ(SafeFileNamePart(" .. "), "");
  TAudioFileInfo record;
  InitFileInfo(record);
  record.FileName = "E:\\TRACK03.CDA";
  record.DiscID = 77;
  record.Title = "../";
  record.Artist = "";
  // Nothing is left of the titles: the name falls back to disc and track.
  EXPECT_EQ(RipperTrackFileName(record), "77 - Track03");
}

TEST(RipperTables, OutputOfAnItem) {
  TAudioFileInfo record;
  InitFileInfo(record);
  record.FileName = "E:\\TRACK02.CDA";
  record.Artist = "AC/DC";
  record.Title = "Back";
  record.DiscID = 5;
  // Encode needs both Codec and Encoder; without that pair the format tag picks the extension, 85
  // for MP3 and 80 for MP2. In reader mode a rip goes to the MP3 folder if Direct is set and there
  // is something to compress with; tag 1 without the pair gives a plain WAVE file in the ripper
  // folder. Wave changes the extension to .WAV but not the folder. A dump overrides both Direct
  // and Wave and is the one case with the large tag.
  struct {
    int32_t Mode;
    bool Codec, Encoder, Direct, Wave;
    int32_t Tag;
    bool Dump;
    const char* Final;
    bool Encode, Large;
  } rows[] = {
      {rmEncoder, true, true, false, false, 1, false, "/mp3/x.MP3", true, false},
      {rmEncoder, true, true, false, true, 1, false, "/mp3/x.WAV", true, false},
      {rmEncoder, false, true, false, false, 85, false, "/mp3/x.MP3", false, false},
      {rmEncoder, true, false, false, false, 80, false, "/mp3/x.MP2", false, false},
      {rmEncoder, false, true, false, true, 85, false, "/mp3/x.WAV", false, false},
      {rmReader, false, true, true, false, 85, false, "/mp3/AC DC - Back.MP3", false, false},
      {rmReader, true, false, true, false, 80, false, "/mp3/AC DC - Back.MP2", false, false},
      {rmReader, false, true, true, true, 85, false, "/mp3/AC DC - Back.WAV", false, false},
      {rmReader, false, true, true, false, 1, false, "/rip/AC DC - Back.WAV", false, false},
      {rmReader, false, true, false, false, 85, false, "/rip/AC DC - Back.WAV", false, false},
      {rmReader, true, true, true, false, 1, false, "/mp3/AC DC - Back.MP3", true, false},
      {rmReader, true, true, true, true, 1, false, "/mp3/AC DC - Back.WAV", true, false},
      {rmReader, true, true, false, false, 1, true, "/mp3/AC DC - Back - CD Dump.MP3", true, true},
      {rmReader, true, true, true, true, 1, true, "/mp3/AC DC - Back - CD Dump.MP3", true, true},
      {rmReader, true, true, false, false, 1, false, "/rip/AC DC - Back.WAV", false, false},
  };
  for (const auto& r : rows) {
    TRipperOutputSettings s;
    s.Mode = r.Mode;
    s.InternalCodec = r.Codec;
    s.EncoderAvailable = r.Encoder;
    s.EncodeDirect = r.Direct;
    s.WriteWaveFile = r.Wave;
    s.WaveFormatTag = r.Tag;
    s.RipperPath = "/rip/";
    s.MP3Path = "/mp3/";
    // The source path names the output in encoder mode, x.wav giving x.MP3. In reader mode the
    // name comes from the record's artist and title instead.
    const TRipperOutput o = RipperOutput(s, record, "/music/x.wav", r.Dump);
    SCOPED_TRACE(r.Final);
    EXPECT_EQ(o.Final, r.Final);
    EXPECT_EQ(o.EncodeMP3, r.Encode);
    EXPECT_EQ(o.LargeTag, r.Large);
    const std::string ext = o.Final.substr(o.Final.size() - 4);
    EXPECT_EQ(o.FileType, ext == ".WAV" ? ftWAV : ftRAW);
    // Written under another name in the same folder.
    EXPECT_NE(o.Temporary, o.Final);
    // Both folders, "/mp3/" and "/rip/", are five characters long, so substr(0, 5) is the folder
    // and substr(5) the bare name.
    EXPECT_EQ(o.Temporary.substr(0, 5), o.Final.substr(0, 5));
    // Encoder mode puts TEMP_ before the name. Reader mode adds a leading dot and .part, as in
    // "/rip/.AC DC - Back.WAV.part", passed through MakeValidFileName.
    if (r.Mode == rmEncoder)
      EXPECT_EQ(o.Temporary, "/mp3/TEMP_" + o.Final.substr(5));
    else
      EXPECT_EQ(o.Temporary, MakeValidFileName(o.Final.substr(0, 5) + "." + o.Final.substr(5) + ".part"));
  }
}

TEST(RipperTables, CopyDialogFigures) {
  // Half of a 1000-frame item in 2 s: 500 x 2352 bytes / 2 s / 176400 = 3.3 X.
  TCDCopyFigures f = CDCopyFigures(500, 1000, 1500, 4000, 2000, 6000, true);
  // The meters cut to whole percents while the texts keep a decimal: 1500 of 4000 is 37.5 %, so
  // Meter2 is 37. The remaining time scales the elapsed time by what is left: 6 s x 2500 / 1500 =
  // 10 s.
  EXPECT_EQ(f.Meter1, 50);
  EXPECT_EQ(f.Meter2, 37);
  EXPECT_EQ(f.Percent1, "50.0 %");
  EXPECT_EQ(f.Percent2, "37.5 %");
  EXPECT_EQ(f.Speed1, "3.3 X");
  EXPECT_EQ(f.Speed2, "3.3 X");
  EXPECT_EQ(f.Time1, "0:02.0");
  EXPECT_EQ(f.Remaining1, "0:02.0");
  EXPECT_EQ(f.Time2, "0:06.0");
  EXPECT_EQ(f.Remaining2, "0:10.0");
  // Encoder mode shows no speed.
  f = CDCopyFigures(500, 1000, 1500, 4000, 2000, 6000, false);
  EXPECT_EQ(f.Speed1, "");
  EXPECT_EQ(f.Speed2, "");
  // Nothing done, no time passed, no length: those figures show nothing.
  f = CDCopyFigures(0, 1000, 0, 4000, 0, 0, true);
  // With a known length, zero done is still a valid 0.0 %. Speed would divide by the zero time and
  // the remaining time by the zero frames done, so those texts stay empty.
  EXPECT_EQ(f.Meter1, 0);
  EXPECT_EQ(f.Percent1, "0.0 %");
  EXPECT_EQ(f.Speed1, "");
  EXPECT_EQ(f.Speed2, "");
  EXPECT_EQ(f.Remaining1, "");
  EXPECT_EQ(f.Remaining2, "");
  f = CDCopyFigures(10, 0, 10, 0, 100, 100, true);
  EXPECT_EQ(f.Meter1, -1);
  EXPECT_EQ(f.Meter2, -1);  // a run of no length keeps Meter2 where it is
  EXPECT_EQ(f.Percent1, "");
  EXPECT_EQ(f.Percent2, "");
  EXPECT_EQ(f.Remaining1, "");
  EXPECT_EQ(f.Remaining2, "");
  // More done than the stated length: the gauges stop at 100.
  f = CDCopyFigures(1200, 1000, 1200, 1000, 1000, 1000, true);
  EXPECT_EQ(f.Meter1, 100);
  EXPECT_EQ(f.Meter2, 100);
}
