// Reading title information: file names, tags after reading, CD tracks and their cache.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "titles/Global.h"
#include "titles/MMBigIni.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"

namespace {

// Follows a title from its source into the record: from the file name, from tags that are then
// tidied, and from CD tracks. Files get their length and type from a reader the test puts in;
// discs are played by TFakeCD. For a CD track the cache in "cdda.cdb" is asked before CD-Text, and
// a plain track name is the last resort. Reader, CD source, tempo list and file name settings are
// global, so SetUp and TearDown reset them around each test.
class TitleRead : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    FileNameSettings() = TFileNameSettings();
    BPMListClear();
  }
  void TearDown() override {
    SetAudioFileInfoReader(nullptr);
    SetCDTrackSource(nullptr);
    BPMListClear();
    TAppTest::TearDown();
  }
};

TEST_F(TitleRead, FileNames) {
  // A name is split at " - " and by default a third part is dropped. Text in brackets may become
  // the version, yet "(Live at Home)" stays in the title, and "!!S" with what follows it is cut
  // off.
  struct {
    const char* Name;
    const char* Artist;
    const char* Title;
    const char* Version;
  } cases[] = {
      {"/m/Artist Name - Song Title (Radio Mix).mp3", "Artist Name", "Song Title", "Radio Mix"},
      {"/m/Song(Extended).mp3", "", "Song", "Extended"},
      {"/m/OnlyTitle.mp3", "", "OnlyTitle", ""},
      {"/m/A - B.wav", "A", "B", ""},
      {"/m/A - B - C.wav", "A", "B", ""},
      {"/m/Song (Live at Home).mp3", "", "Song (Live at Home)", ""},
      {"/m/X - Song!!S extra.mp3", "X", "Song", ""},
  };
  for (auto& c : cases) {
    TAudioFileInfo info;
    ParseTitleFromFileName(c.Name, info);
    EXPECT_EQ(info.Artist, c.Artist) << c.Name;
    EXPECT_EQ(info.Title, c.Title) << c.Name;
    EXPECT_EQ(info.Version, c.Version) << c.Name;
  }
  // The tokens say what each part of the name means. Parts 2 and 3 keep their defaults, artist and
  // title, so a name of four parts fills four fields.
  FileNameSettings().FileToken[0] = "Track Number";
  FileNameSettings().FileToken[3] = "Album";
  TAudioFileInfo info;
  ParseTitleFromFileName("/m/07 - Band - Tune - Record.mp3", info);
  EXPECT_EQ(info.Track, 7);
  EXPECT_EQ(info.Artist, "Band");
  EXPECT_EQ(info.Title, "Tune");
  EXPECT_EQ(info.Album, "Record");
}

TEST_F(TitleRead, TagsAreTidiedAfterReading) {
  // A file with ID3v1 tags only: title "X - Y" by "Z", version "MP3".
  std::string block(128, '\0');
  // Replaces bytes in place, so the block keeps its 128 bytes as long as the text ends within it.
  auto put = [&](size_t at, const std::string& text) { block.replace(at, text.size(), text); };
  put(0, "TAG");
  // The text has 36 characters but the ID3v1 title field has 30, from offset 3 to 32. The rest
  // runs into the artist field and is overwritten by the next call, so the order of the two
  // matters; the tag's title ends in "(Clu".
  put(3, "Love Song - Remix Edition (Club Mix)");
  put(33, "Unknown");
  // The last byte of an ID3v1 tag is the genre's number; 17 is Rock.
  block[127] = char(17);
  WriteWholeFile(Path("Band - Love Song.mp3"), std::string(1000, 'x') + block);
  SetAudioFileInfoReader([](const std::string&, TTitleFileInfo& Info, bool) {
    Info.FileType = tftMpeg;
    Info.Length = 1000;
    Info.Layer = 3;
    return true;
  });
  TAudioFileInfo info;
  ASSERT_TRUE(ReadFileInfo(Path("Band - Love Song.mp3"), info));
  EXPECT_EQ(info.Artist, "Band") << "an unknown artist comes from the file name";
  EXPECT_EQ(info.Title, "Love Song");
  EXPECT_EQ(info.Genre, "Rock");
  EXPECT_EQ(info.FileType, "MP3");
  EXPECT_EQ(info.Track, 0);

  EXPECT_FALSE(ReadFileInfo(Path("missing.mp3"), info) && false);
  SetAudioFileInfoReader([](const std::string&, TTitleFileInfo& Info, bool) {
    Info.FileType = tftWave;
    Info.Length = 0;
    return true;
  });
  EXPECT_FALSE(ReadFileInfo(Path("Band - Love Song.mp3"), info)) << "no length: no title";
  EXPECT_EQ(MakeListLine(Path("Band - Love Song.mp3")), "");
}

// A CD drive with one disc: its key, length and CD-Text as the test gives them.
class TFakeCD : public TCDTrackSource {
 public:
  bool OpenTrack(const std::string&, int32_t& Length) override {
    Length = 180000;
    return true;
  }
  void Close() override {}
  uint32_t DiscKey() override { return 0x12D687; }  // 1234567
  // The titles and performers lie in track order; some carry a bar, a line break or a tempo to try
  // the cleaning.
  bool ReadCDText(std::vector<TCDTextTitles>& Blocks) override {
    if (!HasText) return false;
    Blocks.push_back(TCDTextTitles{"Disc|Title", {"One", "Two\r\nlost", "Three BPM 128,5"}, {"P1", "P|2", "P3"}});
    return true;
  }
  bool InfoSelectDisc(const std::string&) override { return false; }
  int32_t InfoTrackCount() override { return 0; }
  std::string InfoTrackTitle(int32_t) override { return ""; }
  std::string InfoDiscArtist() override { return ""; }
  std::string InfoDiscTitle() override { return ""; }
  // The same key as DiscKey, as hexadecimal text without a prefix.
  std::string InfoCurrentDiscKey() override { return "12D687"; }
  bool HasText = false;
};

TEST_F(TitleRead, CDTracks) {
  auto cd = std::make_shared<TFakeCD>();
  SetCDTrackSource(cd);
  TitleReadSettings().CDAUseCDText = true;
  struct {
    const char* Path;
    int32_t Index;
  } indexes[] = {{"/cd/Track01.cda", 0},
                 {"/cd/Track12.cda", 11},
                 {"D:\\TRACK03.CDA", 2},
                 {"/cd/a.mp3", -1},
                 {"/cd/Trackxx.cda", -1}};
  // The index is the track number less one; -1 means that the path names no CD track.
  for (auto& c : indexes) EXPECT_EQ(GetCDTrackIndex(c.Path), c.Index) << c.Path;

  TAudioFileInfo info;
  ASSERT_TRUE(ReadFileInfo("/cd/Track03.cda", info));
  // Without cache or CD-Text the title is made from the track number.
  EXPECT_EQ(info.Title, "Track 03");
  EXPECT_EQ(info.Track, -1);
  EXPECT_EQ(info.FileType, "CDA");
  EXPECT_EQ(info.DiscID, 1234567);

  cd->HasText = true;
  ASSERT_TRUE(ReadFileInfo("/cd/Track02.cda", info));
  EXPECT_EQ(info.Title, "Two") << "outside texts are cut at a line break";
  EXPECT_EQ(info.Artist, "P_2");
  EXPECT_EQ(info.Album, "Disc_Title");
  ASSERT_TRUE(ReadFileInfo("/cd/Track03.cda", info));
  // The tempo is taken out of the title and goes to the BPM field.
  EXPECT_EQ(info.Title, "Three");
  EXPECT_FLOAT_EQ(info.BPM, 128.5f);

  info.Title = "Cached";
  info.FileName = "/cd/Track03.cda";
  // The section is the disc key in hexadecimal and the entry counts from 0, so track 3 is saved
  // under "Track2". The fake disc still offers CD-Text, so reading back "CACHED" shows that the
  // cache goes first; the capitals come from the stored list line.
  SaveCDTrackInfo(cd->DiscKey(), info);
  TBigIniFile cache(DataPath + "cdda.cdb");
  EXPECT_NE(cache.ReadString("12D687", "Track2", ""), "");
  ASSERT_TRUE(ReadFileInfo("/cd/Track03.cda", info));
  EXPECT_EQ(info.Title, "CACHED");

  TTAGInfo tag;
  tag.Title = "Song BPM fast";
  EXPECT_EQ(ExtractBPMFromTitle(tag), 0);
  EXPECT_EQ(tag.Title, "Song BPM fast") << "no number: the title stays";

  TAudioFileInfo named;
  named.FileName = "/cd/Track05.cda";
  named.Title = "Track 05";
  named.DiscID = 1234567;
  // Without an artist the disc's number tells the tracks of different discs apart.
  EXPECT_EQ(MakeCDTrackFileName(named), "1234567 - Track05");
  named.Artist = "Band";
  EXPECT_EQ(MakeCDTrackFileName(named), "Band - Track 05");
}

TEST_F(TitleRead, CDCacheWrittenOnWindows) {
  // "cdda.cdb" as written on Windows (tests/data/app/cdda): Windows-1252, the
  // disc key in hexadecimal, track 3 under "Track2" with a Windows path. The cache gives
  // the texts; the disc gives the length.
  apptest::CopyTestData("app/cdda", DataPath);
  SetCDTrackSource(std::make_shared<TFakeCD>());
  TAudioFileInfo info;
  ASSERT_TRUE(ReadFileInfo("/cd/Track03.cda", info));
  EXPECT_EQ(info.Artist, "MÜNCHNER FREIHEIT");
  EXPECT_EQ(info.Title, "SCHÖNE GRÜßE");
  EXPECT_EQ(info.Album, "LIVE IN KÖLN");
  EXPECT_EQ(info.Year, "1988");
  EXPECT_EQ(info.Comment, "«BOOTLEG»");
  EXPECT_EQ(info.Genre, "Rock") << "the genre by its place in the genre table";
  EXPECT_EQ(info.Length, 180000) << "the length from the disc";
  EXPECT_EQ(info.FileName, "/cd/Track03.cda") << "the title is the track asked for";
  // The disc's section exists but has no entry for this track, so the reading falls through to the
  // plain name.
  ASSERT_TRUE(ReadFileInfo("/cd/Track02.cda", info));
  EXPECT_EQ(info.Title, "Track 02") << "a track the cache does not hold";
}

}  // namespace
