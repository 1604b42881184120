// The ripper's compressed rips through the codec manager (the internal encoder off), read
// by ffprobe and mpg123; and a disc dumped as one track with its track list, burnt again on
// the simulated recorder and read back in the reader as a disc of the same tracks.
#include "RipperTestSupport.h"
#include "WriterRunSupport.h"
#include "aspi/SimDrives.h"
#include "base/Clock.h"
#include "titles/Id3Extra.h"
#include "wave/MMACM.h"

using namespace rippertest;

namespace {

const std::vector<std::string> AcmTexts = {"    TITLE \"Alpha\"\n    PERFORMER \"AC/DC\"\n",
                                           "    TITLE \"Beta\"\n    PERFORMER \"Bob\"\n",
                                           "    TITLE \"Gamma\"\n    PERFORMER \"Cy\"\n"};

}  // namespace

class RipperAcm : public TRipperTest {
 protected:
  void SetUp() override {
    TRipperTest::SetUp();
    MakeDisc(FFolder, "disc", {300, 225, 260}, 0, "TITLE \"Songs\"\nPERFORMER \"Various\"\n", AcmTexts);
  }
  void TearDown() override {
    RipperWaveFormat = DefaultWaveFormat(1);
    TRipperTest::TearDown();
  }
  std::string Probe(const std::string& File, const std::string& Entries) {
    return Shell("ffprobe -v error -show_entries " + Entries + " -of csv=p=0 '" + File + "'");
  }
};

// Layer 3 and layer 2 through the codec manager: the file is named by the format, holds
// that stream for the track's length, and decodes.
TEST_F(RipperAcm, ACompressedRipGoesThroughTheCodecManager) {
  ASSERT_TRUE(ACMLoaded);
  Drive(Path("disc.cue"));
  AppSettings.CDAInternalCodec = false;
  AppSettings.CDAEncodeDirect = true;
  MakeRipper();
  ReadFirstDrive();
  ASSERT_EQ(List->Items()->Count(), 3);
  Answering();
  const struct {
    int32_t Tag;
    const char *File, *Codec;
  } formats[] = {{85, "mp3/AC DC - ALPHA.MP3", "mp3"}, {80, "mp3/AC DC - ALPHA.MP2", "mp2"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.File);
    RipperWaveFormat = DefaultWaveFormat(f.Tag);
    ASSERT_FALSE(RipperWaveFormat.empty()) << "the codec manager suggests no format";
    Ripper->ReadDisc(true);
    Mark(0);
    Ripper->RipSelected();
    EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
    const std::string out = Path(f.File);
    ASSERT_TRUE(std::filesystem::exists(out)) << Listing("mp3") << Listing("rip");
    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels"), std::string(f.Codec) + ",44100,2\n");
    EXPECT_NEAR(std::stod(Probe(out, "format=duration")), 4.0, 0.1);
    int code = 0;
    const std::string errors = Shell("mpg123 -q -t '" + out + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << errors;
  }
  EXPECT_EQ(Listing("rip"), "") << "nothing went through a WAVE file";
  EXPECT_EQ(Listing("mp3"), "AC DC - ALPHA.MP2\nAC DC - ALPHA.MP3\n");
}

// A track ripped through the codec manager carries its titles in its tags: title and artist
// from the disc's CD-Text, the album from its disc texts, year and genre from the CD cache
// where the user completed the record (the list shows titles in capitals). ffprobe reads
// the ID3v2 tag, id3v2 the ID3v1 tag.
TEST_F(RipperAcm, ACodecManagerRipCarriesTheDiscsTitlesInItsTags) {
  ASSERT_TRUE(ACMLoaded);
  Drive(Path("disc.cue"));
  AppSettings.CDAInternalCodec = false;
  AppSettings.CDAEncodeDirect = true;
  RipperWaveFormat = DefaultWaveFormat(85);
  ASSERT_FALSE(RipperWaveFormat.empty()) << "the codec manager suggests no format";
  MakeRipper();
  ReadFirstDrive();
  ASSERT_EQ(List->Items()->Count(), 3);
  // The disc's record in the CD cache, completed with a year and a genre.
  TAudioFileInfo cached;
  ListLineToFileInfo(List->Items()->Strings(0), cached);
  cached.Year = "1999";
  cached.Genre = "Rock";
  SaveCDTrackInfo(uint32_t(cached.DiscID), cached);
  Ripper->ReadDisc(true);
  ASSERT_EQ(ListLineYear(List->Items()->Strings(0)), "1999");
  Answering();
  Mark(0);
  Ripper->RipSelected();
  ASSERT_EQ(Ripper->LastCopyOutcome(), 6007);
  const std::string out = Path("mp3/AC DC - ALPHA.MP3");
  ASSERT_TRUE(std::filesystem::exists(out)) << Listing("mp3");
  EXPECT_EQ(Probe(out, "stream=codec_name"), "mp3\n") << "the tags leave the stream readable";
  const std::string v2 = Shell("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + out + "'");
  for (const char* tag : {"TAG:title=ALPHA\n", "TAG:artist=AC/DC\n", "TAG:album=VARIOUS - SONGS\n", "TAG:date=1999\n",
                          "TAG:genre=ROCK\n"})
    EXPECT_NE(v2.find(tag), std::string::npos) << tag << v2;
  const std::string v1 = Shell("id3v2 -l '" + out + "' 2>&1");
  EXPECT_NE(v1.find("Title  : ALPHA"), std::string::npos) << v1;
  EXPECT_NE(v1.find("Artist: AC/DC"), std::string::npos) << v1;
  EXPECT_NE(v1.find("Album  : VARIOUS - SONGS"), std::string::npos) << v1;
  EXPECT_NE(v1.find("Year: 1999"), std::string::npos) << v1;
  EXPECT_NE(v1.find("Genre: Rock (17)"), std::string::npos) << v1;
}

// The dump with its track list is one MP3 file; burnt, its cue sheet makes a track of each
// entry. The recorded disc in the reader shows the three tracks, their starts within two
// frames of the source's, and the titles the dump's CD-Text carried.
TEST_F(RipperAcm, ADumpBurntAgainReadsBackAsTheSameTracks) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  Drive(Path("disc.cue"), true);
  MakeRipper();
  ReadFirstDrive();
  Answering();
  Ripper->RipTracks(true);
  ASSERT_EQ(Ripper->LastCopyOutcome(), 6007);
  const std::string dump = Path("mp3/AC DC - ALPHA - CD Dump.MP3");
  ASSERT_TRUE(std::filesystem::exists(dump)) << Listing("mp3");
  PTrackListBlock block = ReadTrackListBlock(dump);
  ASSERT_TRUE(block);
  ASSERT_EQ(TrackListEntries(*block).size(), 3u);

  ASSERT_EQ(InitWriterDevices(false), 1);
  ASSERT_EQ(WriterDevices.size(), 1u);
  TAppSettings settings;
  settings.CDWGapSize = 0;
  settings.CDWEject = false;
  TVirtualClock clock;
  writertest::TRunAnswers ui;
  TWriterRunner runner(nullptr);
  ASSERT_EQ(
      RecordAudioCD(runner, *WriterDevices[0], {{dump, "Songs", "Various"}}, settings, Path("data") + "/", false, ui),
      CDR_SUCCESS)
      << (ui.Shown.empty() ? "" : ui.Shown.back());
  const std::string image = aspi::FindSimDrive("W")->ImageCuePath();
  int code = 0;
  const std::string info =
      Shell("cd-info --no-header --no-device-info --no-disc-mode --cue-file '" + image + "' 2>&1", &code);
  ASSERT_EQ(code, 0) << info;
  // cd-info: three audio tracks starting where the source's did, and their CD-Text titles.
  const int32_t sourceStarts[] = {0, 300, 525};
  for (int32_t i = 0; i < 3; ++i) {
    const size_t at = info.find(Format("\n  %d: ", i + 1));
    ASSERT_NE(at, std::string::npos) << info;
    const std::string line = info.substr(at + 1, info.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" audio "), std::string::npos) << line;
    EXPECT_NEAR(std::stoi(line.substr(16, 6)), sourceStarts[i], 2) << line;
  }
  for (const char* title : {"TITLE: ALPHA", "TITLE: BETA", "TITLE: GAMMA", "PERFORMER: AC/DC"})
    EXPECT_NE(info.find(title), std::string::npos) << title << "\n" << info;

  // The recorded image in the reader, its titles from its own CD-Text (the cache is gone).
  EXPECT_TRUE(std::filesystem::remove(Path("data/cdda.cdb")));
  SetString(HKEY_CURRENT_USER, SimKey("Sim"), "Disc", image);
  aspi::ReenumerateCDDrives();
  CDDrives().ScanDrives();
  ReadFirstDrive();
  Ripper->ReadDisc(true);
  ASSERT_EQ(List->Items()->Count(), 3) << info;
  const int32_t sourceMs[] = {4000, 3000, 3467};
  const char* titles[] = {"ALPHA", "BETA", "GAMMA"};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TAudioFileInfo read;
    ListLineToFileInfo(List->Items()->Strings(i), read);
    EXPECT_NEAR(read.Length, sourceMs[i], i == 2 ? 200 : 27) << "the start of the next track within two frames";
    EXPECT_EQ(read.Title, titles[i]);
    EXPECT_EQ(read.Album, "THE 'TIN' BAND - SONGS") << "the burnt disc's own text";
  }
}
