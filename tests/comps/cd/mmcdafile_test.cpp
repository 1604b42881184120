// CD audio track files: names in both forms, the tags from CD-Text, the door, positions,
// the drive settings, and reading a track through the audio-file registry.
#include "cd/MMCDAFile.h"
#include "CDTestSupport.h"
#include "reg/VIRurerReg.h"
#include "win/Paths.h"

using namespace cdtest;

// Track files are selected by name on a simulated drive E and checked for track, time, tags, door
// lock, position and audio data. The fixture writes two discs with the same track lengths, one
// with CD-Text and one without, and inserts the first. FImage keeps the first disc's bytes for the
// comparison with what is read, and FRoot is the folder mapped to the letter, for names in native
// form. With lengths of 300, 200, 250 and 150 blocks, track 3 starts at block 500.
class CDAFile : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
    FImage =
        MakeDisc(FFolder, "disc", {300, 200, 250, 150}, 0, "TITLE \"Album of Tests\"\nPERFORMER \"Band\"\n",
                 {"    TITLE \"One\"\n", "    TITLE \"Two\"\n", "    TITLE \"Three\"\n    PERFORMER \"Singer\"\n"});
    MakeDisc(FFolder, "plain", {300, 200, 250, 150});
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Letter", "E"}});
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
    FRoot = MappedDriveFolder('E');
  }
  std::string FImage, FRoot;
};

TEST_F(CDAFile, NamesInBothFormsSelectTheTrack) {
  // Track is counted from 0, so Track03 gives 2. A row with a null Error must load; the others
  // must throw exactly that text and leave the file empty.
  struct TRow {
    std::string Name;
    int32_t Track;
    const char* Error;
  } rows[] = {
      {"E:\\Track03.cda", 2, nullptr},
      {FRoot + "/Track03.cda", 2, nullptr},
      {"E:\\Track3.cda", 2, nullptr},
      {"e:\\TRACK04.CDA", 3, nullptr},
      {"E:\\TrackXY.cda", -1, "Unable to load CDA file"},
      {"E:\\Track-1.cda", -1, "Unable to load CDA file"},
      {"E:\\Track00.cda", -1, "Unable to load CDA file"},
      {"E:\\Track09.cda", -1, "Unable to load CDA file"},
      {"Q:\\Track01.cda", -1, "Unable to load CDA file"},
      {FFolder + "/Track01.cda", -1, "Unable to load CDA file"},
      {"E:\\Track01.wav", -1, "This is not a valid CDA file"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // A new object for each row, so a refused name is tried on a file that never held a track.
    TMMCDAFile file(nullptr);
    if (row.Error) {
      try {
        file.SetFileName(row.Name);
        ADD_FAILURE() << "loaded";
      } catch (const EVIRurerError& e) {
        EXPECT_STREQ(e.what(), row.Error);
      }
      EXPECT_TRUE(file.GetEmpty());
      EXPECT_EQ(file.Track(), -1);
      continue;
    }
    file.SetFileName(row.Name);
    EXPECT_EQ(file.Track(), row.Track);
    EXPECT_EQ(file.GetFileName(), row.Name);
    // The rows that load name only tracks 3 and 4: 250 blocks are 3 seconds and 25 frames, 150
    // blocks are 2 seconds.
    int32_t blocks = row.Track == 2 ? 250 : 150;
    EXPECT_EQ(file.GetTime(), int32_t(MSFToMs(FramesToMSF(uint32_t(blocks)))));
  }
  EXPECT_EQ(CDATrackIndexOf("Track12.cda"), 11);
  EXPECT_EQ(CDATrackIndex("E:\\Track12.wav"), -1);
  // The file objects of the loop are gone by now, and none of them, loaded or refused, may leave a
  // lock on the drive.
  EXPECT_EQ(CDDrives().GetLockCount('E'), 0);
}

TEST_F(CDAFile, TagsDoorPositionAndSettings) {
  // The settings are stored under the drive's name and must be there before SetFileName, which
  // applies them when it loads the track.
  SetInteger(HKEY_CURRENT_USER, "Software\\Pallowyn\\CDAFile\\Devices\\DRENNIC - SIMULATED CD-ROM", "Speed", 1411);
  SetInteger(HKEY_CURRENT_USER, "Software\\Pallowyn\\CDAFile\\Devices\\DRENNIC - SIMULATED CD-ROM", "Type", dtTOSHIBA);
  auto drive = aspi::FindSimDrive("Sim");
  TMMCDAFile file(nullptr);
  file.SetFileName("E:\\Track03.cda");
  EXPECT_EQ(file.Reader()->GetDeviceType(), dtTOSHIBA);
  auto log = drive->CommandLog();
  // Command BB sets the speed and carries it high byte first in bytes 2 and 3: 1411 is 05 83 in
  // hex.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::vector<uint8_t>& C) {
    return C[0] == 0xBB && C[2] == (1411 >> 8) && C[3] == (1411 & 255);
  }));
  VIRurer::TTAGInfo tag;
  ASSERT_TRUE(file.GetTagInfo(tag));
  EXPECT_EQ(tag.Album, "Album of Tests");
  EXPECT_EQ(tag.Title, "Three");
  EXPECT_EQ(tag.Artist, "Singer");
  EXPECT_EQ(tag.Genre, 12);
  // The door: loading the same name again keeps one lock.
  EXPECT_EQ(CDDrives().GetLockCount('E'), 1);
  file.SetFileName("E:\\Track03.cda");
  EXPECT_EQ(CDDrives().GetLockCount('E'), 1);
  EXPECT_TRUE(drive->Locked());
  // A position past the end is held at the track's length, here about 3333 ms.
  file.SetPosition(1000000);
  EXPECT_EQ(file.GetPosition(), file.GetTime());
  file.SetPosition(1000);
  // Track 3 starts after 300 + 200 blocks, and 1000 ms are 75 blocks.
  EXPECT_EQ(file.Reader()->CurrentBlock(), 500 + 75);
  // An empty name unloads the track and gives back its lock, so the disc can be changed below.
  file.SetFileName("");
  EXPECT_EQ(CDDrives().GetLockCount('E'), 0);
  EXPECT_FALSE(drive->Locked());
  // Without CD-Text the title is the track's number.
  drive->InsertDisc(Path("plain.cue"));
  file.SetFileName("E:\\Track03.cda");
  // The tag still holds the first disc's values, so an empty album shows that GetTagInfo
  // overwrites old fields too.
  ASSERT_TRUE(file.GetTagInfo(tag));
  EXPECT_EQ(tag.Title, "Track 03");
  EXPECT_EQ(tag.Album, "");
}

TEST_F(CDAFile, TheRegistryReadsATrackByItsNativeName) {
  // The file classes have to be registered before a file can be opened by its name alone.
  RegisterAudioFileClasses();
  TVIRurerFileInfo info;
  ASSERT_TRUE(TMMCDAFile::GetFileInfo(FRoot + "/Track03.cda", info, false, nullptr, nullptr, 0));
  EXPECT_EQ(info.FileType, ftCDA);
  EXPECT_EQ(info.Tag.Title, "Three");
  // The audio file's own millisecond ramps at start and end stay out of the comparison.
  struct TPlainFile : TVIRurerFile {
    TPlainFile() : TVIRurerFile(nullptr) { SetFadesEnabled(false); }
  } file;
  file.OpenFile(FRoot + "/Track03.cda");
  EXPECT_EQ(file.GetFileType(), ftCDA);
  file.OpenChain(8192);
  file.StartChain();
  std::string out;
  std::vector<uint8_t> buffer(8192);
  for (bool more = true; more;) {
    int32_t n = file.ReadData(buffer.data(), int32_t(buffer.size()), more);
    if (n <= 0) break;
    // Only the n bytes delivered are kept: the track's 588000 bytes are 71 full buffers of 8192
    // and a rest of 6368.
    out.append(reinterpret_cast<char*>(buffer.data()), size_t(n));
  }
  file.StopChain();
  file.CloseChain();
  EXPECT_EQ(out.size(), size_t(250) * 2352);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 588000 bytes.
  EXPECT_TRUE(out == FImage.substr(500 * 2352, 250 * 2352));
}
