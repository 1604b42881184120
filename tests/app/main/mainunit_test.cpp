// Unit Main's start: the program's units in their order, and the log-out password kept
// only as its hash.
#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "app/titles/AppTestSupport.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
#include "crypt/PasswordHash.h"
#include "main/MainUnit.h"
#include "mpeg/MMMpegStream.h"
#include "titles/Global.h"
#include "titles/RAS.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"
#include "titles/users.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/SysInfo.h"

namespace {

class MainUnitStart : public apptest::TAppTest {
 protected:
  void SetUp() override {
    apptest::TAppTest::SetUp();
    RegRoot = HKEY_CURRENT_USER;
    SettingsKey = FixedSettingsKey;
    RipperKey = SettingsKey + "\\Ripper";
  }
  static const TProgramUnit* FindUnit(const std::string& Name) {
    for (const TProgramUnit& U : ProgramUnits())
      if (U.Name == Name) return &U;
    return nullptr;
  }
  std::string Stored() {
    return RegReadVariant(RegRoot, SettingsKey + "\\General", "LogOutPassword", Variant(std::string())).AsString();
  }
};

TEST_F(MainUnitStart, UnitsStartInTheirFixedOrder) {
  std::string Names;
  for (const TProgramUnit& U : ProgramUnits()) Names += std::string(U.Name) + " ";
  EXPECT_EQ(Names, "Global Drivers TitleInfo RAS bpmList CDFrontEnd Writer Main ");
}

// Unit Main has the MPEG decoder read titles with file reads, not through a mapping.
TEST_F(MainUnitStart, MainReadsMpegTitlesWithoutAMapping) {
  MpegUseMemoryMapping = true;
  const TProgramUnit* Main = FindUnit("Main");
  ASSERT_NE(Main, nullptr);
  Main->Init();
  EXPECT_FALSE(MpegUseMemoryMapping);
  Main->Done();
  MpegUseMemoryMapping = true;
}

// The tempo list lives from the units' start to their end: the tempos kept by earlier
// runs are found again, and at the end the file holds them with the run's new ones.
TEST_F(MainUnitStart, TheTempoListIsReadAtStartAndWrittenAtTheEnd) {
  const std::string File = LocalDataPath + "BPMList.csv";
  WriteWholeFile(File, ScrambleBPMListLine("ARTIST;SONG;;128.00") + "\r\n");
  const TProgramUnit* Unit = FindUnit("bpmList");
  ASSERT_NE(Unit, nullptr);
  Unit->Init();
  TAudioFileInfo Kept;
  InitFileInfo(Kept);
  Kept.Artist = "Artist";
  Kept.Title = "Song";
  BPMListLookup(Kept);
  EXPECT_FLOAT_EQ(Kept.BPM, 128.0f) << "the earlier run's tempo";
  TAudioFileInfo New;
  InitFileInfo(New);
  New.Artist = "Other";
  New.Title = "Tune";
  New.BPM = 100;
  BPMListAdd(New);
  Unit->Done();
  EXPECT_EQ(ReadWholeFile<std::string>(File),
            ScrambleBPMListLine("ARTIST;SONG;;128.00") + "\r\n" + ScrambleBPMListLine("OTHER;TUNE;;100.00") + "\r\n");
}

// A moved title is looked for on the drives listed at start, and a tag that waited for
// its file to be let go is written at the end.
TEST_F(MainUnitStart, TheTitlesDrivesAreListedAtStartAndHeldTagsWrittenAtTheEnd) {
  const std::string C = LocalDataPath + "c/", D = LocalDataPath + "d/";
  std::filesystem::create_directories(C);
  std::filesystem::create_directories(D + "Music");
  WriteWholeFile(D + "Music/Song.mp3", std::string(4096, '\0'));
  {
    TRegistry Map;
    ASSERT_TRUE(Map.OpenKey("\\" + std::string(DriveMapKey), true));
    Map.WriteString("C", C);
    Map.WriteString("D", D);
  }
  const TProgramUnit* Unit = FindUnit("TitleInfo");
  ASSERT_NE(Unit, nullptr);
  Unit->Init();
  EXPECT_EQ(LocateAudioFile("C:\\MUSIC\\SONG.MP3"), D + "Music/Song.mp3") << "found on drive D";
  const std::string File = D + "Music/Song.mp3";
  HANDLE Held = CreateFile(File.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  TTAGInfo Tag;
  Tag.Title = "Night Train";
  EXPECT_TRUE(WriteTags(File, Tag, false));
  CloseHandle(Held);
  Unit->Done();
  TTAGInfo Back;
  ASSERT_TRUE(ReadTags(File, Back));
  EXPECT_EQ(Back.Title, "Night Train") << "the held title's tag is written at the end";
}

// The dial-up library is bound while the units live: a network operation that found no
// connection hangs up the one its access dialled (the stand-in library logs the hang-up),
// and after the units' end nothing is asked of the library.
TEST_F(MainUnitStart, TheDialUpLibraryLivesWithTheUnits) {
  const std::string Exe = ExtractFilePath(ParamStr(0));
  setenv("MM_LIBRARY_PATH", (Exe + "test-ras").c_str(), 1);
  setenv("MM_TEST_RAS_LOG", (LocalDataPath + "hangups").c_str(), 1);
  setenv("MM_TEST_RAS", "7:8192", 1);
  const TProgramUnit* Unit = FindUnit("RAS");
  ASSERT_NE(Unit, nullptr);
  Unit->Init();
  EXPECT_EQ(GetActiveRasConnection(), 7u);
  HangUpRasConnection(GetActiveRasConnection());
  Unit->Done();
  HangUpRasConnection(7);
  EXPECT_EQ(GetActiveRasConnection(), 0u);
  unsetenv("MM_LIBRARY_PATH");
  unsetenv("MM_TEST_RAS");
  unsetenv("MM_TEST_RAS_LOG");
  EXPECT_EQ(ReadWholeFile<std::string>(LocalDataPath + "hangups"), "7\n");
}

TEST_F(MainUnitStart, AnOldScrambledPasswordBecomesAHash) {
  RegWriteVariant(RegRoot, SettingsKey + "\\General", "LogOutPassword", Variant(ScrambleStr("night shift", 3958)));
  ReadStartupValues();
  EXPECT_EQ(Stored().rfind("$", 0), 0u) << "stored in crypt form: " << Stored();
  EXPECT_EQ(Stored().find("night shift"), std::string::npos);
  EXPECT_TRUE(LogOutPasswordMatches("night shift"));
  EXPECT_FALSE(LogOutPasswordMatches("night shiff"));
  // The next start reads the hash as it is.
  std::string Hash = Stored();
  ReadStartupValues();
  EXPECT_EQ(Stored(), Hash);
  EXPECT_TRUE(LogOutPasswordMatches("night shift"));
}

TEST_F(MainUnitStart, NoPasswordLetsAnyTextThroughAndANewOneIsHashed) {
  ReadStartupValues();
  EXPECT_TRUE(LogOutPasswordMatches(""));
  EXPECT_EQ(SelectedSkinName, "Rudurerudo");
  SetLogOutPassword("booth");
  EXPECT_NE(Stored(), "booth");
  EXPECT_TRUE(LogOutPasswordMatches("booth"));
  EXPECT_FALSE(LogOutPasswordMatches(""));
  SetLogOutPassword("");
  EXPECT_TRUE(LogOutPasswordMatches("anything"));
}

TEST_F(MainUnitStart, TheLogOutPasswordIsAYescryptHashOfItsFoldedText) {
  SetLogOutPassword("Booth Key");
  EXPECT_EQ(Stored().compare(0, 3, "$y$"), 0);
  EXPECT_TRUE(CheckPasswordHash("BOOTH KEY", Stored()));
  EXPECT_EQ(ReadLogOutPassword(), Stored());
  EXPECT_TRUE(LogOutPasswordMatches("booth key"));
  // Old scrambled values of any bytes and length are hashed once and replaced; no log
  // line shows the text.
  struct {
    const char* Label;
    std::string Plain;
  } const cases[] = {
      {"zero and 255", std::string("a\0b\xFF", 4)}, {"long", std::string(10000, 'q')}, {"mixed case", "Night Shift"}};
  for (auto& c : cases) {
    RegWriteVariant(RegRoot, SettingsKey + "\\General", "LogOutPassword", Variant(ScrambleStr(c.Plain, 3958)));
    std::string hash = ReadLogOutPassword();
    EXPECT_EQ(hash.compare(0, 3, "$y$"), 0) << c.Label;
    EXPECT_EQ(Stored(), hash) << c.Label;
  }
  EXPECT_TRUE(PasswordMatches(Stored(), "NIGHT shift"));
  for (const std::string& line : Log) EXPECT_EQ(line.find("ight"), std::string::npos) << line;
}

}  // namespace
