// The ripper window on a simulated drive: the track list and its titles, rips to WAVE
// equal to bchunk's tracks, MP3 rips read by ffprobe, mpg123 and mutagen, the disc dump
// with its track list, encoding of listed files, and Cancel and a full disk leaving an
// older file unchanged.
#include <sys/resource.h>

#include <csignal>

#include "RipperTestSupport.h"
#include "titles/Id3Extra.h"
#include "titles/MMBigIni.h"

using namespace rippertest;

namespace {

const std::vector<std::string> RipTexts = {"    TITLE \"Alpha\"\n    PERFORMER \"AC/DC\"\n",
                                           "    TITLE \"../Beta\"\n    PERFORMER \"Bob\"\n",
                                           "    TITLE \"Gamma\"\n    PERFORMER \"Cy\"\n"};

}  // namespace

class RipperPeer : public TRipperTest {
 protected:
  void SetUp() override {
    TRipperTest::SetUp();
    MakeDisc(FFolder, "disc", {300, 225, 260}, 40, "TITLE \"Songs\"\nPERFORMER \"Various\"\n", RipTexts);
    Drive(Path("disc.cue"));
    int code = 0;
    std::string out = Shell("cd '" + FFolder + "' && bchunk -w disc.bin disc.cue b 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
  }
  std::string Track(int N) { return ReadWholeFile(Path(Format("b%.2d.wav", N))).substr(44); }
};

TEST_F(RipperPeer, TitlesFromCDTextThenTheCache) {
  MakeRipper();
  ReadFirstDrive();
  // The data track is not listed.
  ASSERT_EQ(List->Items()->Count(), 3);
  TAudioFileInfo info;
  ListLineToFileInfo(List->Items()->Strings(0), info);
  EXPECT_EQ(info.FileName, "E:\\TRACK01.CDA");
  EXPECT_EQ(info.Title, "ALPHA");
  EXPECT_EQ(info.Artist, "AC/DC");
  EXPECT_EQ(info.Album, "VARIOUS - SONGS");
  EXPECT_EQ(info.Length, 4000);
  EXPECT_TRUE(Ripper->TitlesKnown());
  EXPECT_TRUE(CDDBButton->Enabled());
  EXPECT_TRUE(Copy->Enabled());
  // CD-Text stored the titles in the cache: without CD-Text they come from there.
  AppSettings.CDAUseCDText = false;
  ListLineToFileInfo(List->Items()->Strings(2), info);
  info.Title = "Gamma (Remix)";
  SaveCDTrackInfo(Ripper->DiscID(), info);
  Ripper->ReadDisc(true);
  ListLineToFileInfo(List->Items()->Strings(2), info);
  EXPECT_EQ(info.Title, "GAMMA");
  EXPECT_EQ(info.Version, "REMIX");
  // Neither: default titles, and the disc is queued for a database lookup.
  std::filesystem::remove(Path("data/cdda.cdb"));
  Ripper->ReadDisc(true);
  ListLineToFileInfo(List->Items()->Strings(1), info);
  EXPECT_EQ(info.Title, "TRACK 02");
  EXPECT_FALSE(Ripper->TitlesKnown());
  TBigIniFile ini(Path("data/cdda.cdb"));
  TStringList keys;
  ini.ReadSection("TODO", &keys);
  ASSERT_EQ(keys.Count(), 1);
  std::string value = ini.ReadString("TODO", keys.Strings(0), "");
  EXPECT_EQ(value.substr(0, 2), "E|");
  EXPECT_NE(value.find("|" + std::to_string(Ripper->DiscID()) + "|cddb query " + keys.Strings(0) + " 4 "),
            std::string::npos)
      << value;
}

TEST_F(RipperPeer, TwoMarkedTracksRipToWaveAndMP3) {
  AppSettings.CDAInternalCodec = false;  // plain WAVE rips into the ripper folder
  MakeRipper();
  ReadFirstDrive();
  ASSERT_EQ(List->Items()->Count(), 3);
  Mark(0);
  Mark(1);
  Answering();
  Ripper->RipSelected();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  // "AC/DC" and "../Beta" name files in the ripper folder itself.
  std::string one = Path("rip/AC DC - ALPHA.WAV"), two = Path("rip/BOB - __ BETA.WAV");
  ASSERT_TRUE(std::filesystem::exists(one)) << Listing("rip");
  ASSERT_TRUE(std::filesystem::exists(two));
  EXPECT_TRUE(ReadWholeFile(one).substr(44) == Track(1));
  EXPECT_TRUE(ReadWholeFile(two).substr(44) == Track(2));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("rip")), {}), 2);  // no temporary file left
  // Plain WAVE rips go to the encoder list.
  EXPECT_EQ(Ripper->EncoderList()->Count(), 2);
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  // The same tracks to MP3 with the internal codec, tagged and added to the archive.
  AppSettings.CDAInternalCodec = true;
  AppSettings.CDAEncodeDirect = true;
  ReadFirstDrive();
  Ripper->ReadDisc(true);
  Mark(0);
  Mark(1);
  Ripper->RipSelected();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  const std::string mp3 = Path("mp3/AC DC - ALPHA.MP3");
  ASSERT_TRUE(std::filesystem::exists(mp3));
  EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + mp3 + "'"),
            "mp3,44100,2\n");
  double seconds = std::stod(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + mp3 + "'"));
  EXPECT_NEAR(seconds, 4.0, 0.06);
  int code = 0;
  Shell("mpg123 -q -t '" + mp3 + "' 2>&1", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Shell("/usr/bin/python3 -c \"import mutagen.easyid3,sys; t=mutagen.easyid3.EasyID3(sys.argv[1]); "
                  "print(t['title'][0], t['artist'][0], t['album'][0], sep='|')\" '" +
                  mp3 + "'"),
            "ALPHA|AC/DC|VARIOUS - SONGS\n");
}

TEST_F(RipperPeer, CopyCDAsOneTrackKeepsTheTrackList) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  MakeRipper();
  ReadFirstDrive();
  Answering();
  Ripper->RipTracks(true);
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  const std::string dump = Path("mp3/AC DC - ALPHA - CD Dump.MP3");
  ASSERT_TRUE(std::filesystem::exists(dump));
  PTrackListBlock block = ReadTrackListBlock(dump);
  ASSERT_TRUE(block);
  std::vector<TTrackListEntry> entries = TrackListEntries(*block);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].StartMs, 4000);
  EXPECT_EQ(entries[2].StartMs, 7000);
  EXPECT_EQ(entries[2].Title, "GAMMA");
  double seconds = std::stod(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dump + "'"));
  EXPECT_NEAR(seconds, 785 / 75.0, 0.06);
}

TEST_F(RipperPeer, CancelAndFullDiskKeepTheOlderFile) {
  AppSettings.CDAInternalCodec = false;
  MakeRipper();
  ReadFirstDrive();
  const std::string target = Path("rip/AC DC - ALPHA.WAV");
  WriteWholeFile(target, "an older rip");
  Mark(0);
  Answering();
  CancelAt = 30;
  Ripper->RipSelected();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6006);
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes.back(), LoadLangStr(6006));
  EXPECT_EQ(ReadWholeFile(target), "an older rip");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("rip")), {}), 1);
  // A disk that takes no more than 64 KiB: text 77, the run fails, the older file stays.
  Boxes.clear();
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  Ripper->RipSelected();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6005);
  EXPECT_EQ(ReadWholeFile(target), "an older rip");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("rip")), {}), 1);
}

TEST_F(RipperPeer, EncoderModeRenamesAndDeletesATemporarySource) {
  if (!MP3EncoderBound) GTEST_SKIP() << "no layer-3 encoder";
  const std::string keep = Path("rip/keep.wav"), temp = Path("rip/temp.wav");
  for (const std::string& f : {keep, temp})
    ASSERT_EQ(Shell("sox -D -n -r 44100 -c 2 -b 16 '" + f + "' synth 1.5 pinknoise vol 0.5 2>&1"), "");
  WriteWholeFile(Path("mp3/keep.MP3"), "an older encode");
  MakeRipper();
  Ripper->SetMode(rmEncoder);
  for (const std::string& f : {keep, temp}) {
    TAudioFileInfo info;
    ASSERT_TRUE(ReadFileInfo(f, info));
    info.TempFile = f == temp ? 1 : 0;
    List->Items()->Add(FileInfoToListLine(info));
  }
  Mark(0);
  Mark(1);
  Answering();
  Ripper->EncodeFiles();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  EXPECT_EQ(Listing("mp3"), "keep.MP3\ntemp.MP3\n") << Listing("mp3");
  EXPECT_NE(ReadWholeFile(Path("mp3/keep.MP3")), "an older encode");
  // The source marked as temporary went after its encoded file was in place.
  EXPECT_TRUE(std::filesystem::exists(keep));
  EXPECT_FALSE(std::filesystem::exists(temp));
  // The finished items left the list.
  EXPECT_EQ(List->Items()->Count(), 0);
  EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + Path("mp3/temp.MP3") + "'"),
            "mp3\n");
}

// The ripper folder of a first start is not there yet: the rip makes it. A folder that
// cannot be made (a file stands in the way) fails the run, and the copy dialog names the
// file it could not create above the result.
TEST_F(RipperPeer, AMissingFolderIsMadeOneThatCannotBeIsNamed) {
  AppSettings.CDAInternalCodec = false;  // plain WAVE rips into the ripper folder
  WriteWholeFile(Path("blocked"), "a file, not a folder");
  struct {
    std::string Folder;
    int32_t Outcome;
  } Rows[] = {{Path("fresh/RIPPER"), 6007}, {Path("blocked/RIPPER"), 6005}, {Path("again/RIPPER"), 6007}};
  MakeRipper();
  ReadFirstDrive();
  Answering();
  for (const auto& R : Rows) {
    RipperPath = R.Folder + "/";
    Messages.clear();
    Ripper->ReadDisc(true);
    Mark(0);
    Ripper->RipSelected();
    EXPECT_EQ(Ripper->LastCopyOutcome(), R.Outcome) << R.Folder;
    const std::string File = R.Folder + "/AC DC - ALPHA.WAV";
    if (R.Outcome == 6007) {
      ASSERT_TRUE(std::filesystem::exists(File)) << R.Folder;
      EXPECT_TRUE(ReadWholeFile(File).substr(44) == Track(1));
    } else {
      ASSERT_GE(Messages.size(), 2u);
      EXPECT_EQ(Messages[Messages.size() - 2].rfind("Unable to create \"" + R.Folder + "/", 0), 0u)
          << ::testing::PrintToString(Messages);
      EXPECT_EQ(Messages.back(), LoadLangStr(6005));
    }
  }
}
