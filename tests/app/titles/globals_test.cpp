// Application globals, language texts and the dial-up binding.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "rtl/Text.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/RAS.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "wave/MMACM.h"
#include "winmm/MMSystem.h"

namespace {

// Covers the program-wide state: language texts, start-up globals, the failure log, default sound
// formats and the dial-up library. SetUp gives each test a program folder of its own with copies
// of the language libraries, because a test adds and deletes some. Locale variables steer the
// language choice, so TearDown releases the language and then puts the environment back. Function
// pointers and flags that a test replaces are restored in that test.
class Globals : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    AppPath = Folder + "/program/";
    std::filesystem::create_directories(AppPath + "Locales");
    for (auto& e : std::filesystem::directory_iterator(std::string(MM_TEST_PROGRAM_DIR) + "Locales"))
      std::filesystem::copy_file(e.path(), AppPath + "Locales/" + e.path().filename().string());
    ShortProgramName = "Tollimar";
    SettingsKey = "Software\\Drennic\\TOLLIMAR";
    saved = getenv("LANG") ? getenv("LANG") : "";
  }
  void TearDown() override {
    DoneLanguage();
    setenv("LANG", saved.c_str(), 1);
    unsetenv("LC_ALL");
    TAppTest::TearDown();
  }
  std::string saved;
};

TEST_F(Globals, LanguageLibraries) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  std::string name;
  // The name goes in as the wish and comes back as the library really taken; empty means the
  // program's own texts.
  SelectLanguage(name);
  EXPECT_EQ(name, "") << "ENU reports version 47";
  EXPECT_EQ(LoadLangStr(10), "%d file(s) could not be loaded !");
  EXPECT_EQ(FormatLangStr(10, 3), "3 file(s) could not be loaded !");

  ScanLanguages();
  ASSERT_EQ(AvailableLanguages().size(), 1u);
  EXPECT_EQ(AvailableLanguages()[0].Name, "DEU language");
  EXPECT_EQ(AvailableLanguages()[0].FileName, "Tollimar.DEU.so");

  // Only the file name counts: the folder is dropped and the library is taken from the program's
  // Locales folder.
  name = "/elsewhere/Tollimar.DEU.so";
  SelectLanguage(name);
  EXPECT_EQ(name, "Tollimar.DEU.so");
  EXPECT_EQ(LoadLangStr(10), "%d Datei(en) konnten nicht geladen werden !");
  EXPECT_EQ(LoadLangStr(83), "Unable to save settings !") << "a missing id falls back to the program's text";
  EXPECT_EQ(LoadLangStr(5000), std::string(1024, 'x'));
  EXPECT_EQ(LoadLangStr(4999), "");
  EXPECT_EQ(LoadLangStr(1100), "STANDARD");

  // The locale's abbreviation: three letters before two.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // With both files present the three-letter one must win. Once it is removed, the refused FRA
  // request has to end at the two-letter one.
  std::filesystem::copy_file(AppPath + "Locales/Tollimar.DEU.so", AppPath + "Locales/Tollimar.DE.so");
  name.clear();
  SelectLanguage(name);
  EXPECT_EQ(name, "Tollimar.DEU.so");
  std::filesystem::remove(AppPath + "Locales/Tollimar.DEU.so");
  name = "Tollimar.FRA.so";
  SelectLanguage(name);
  EXPECT_EQ(name, "Tollimar.DE.so") << "FRA has no GetVersion; the two letters follow";
}

TEST_F(Globals, InitialisationAndTheFailureLog) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  InitGlobals();
  SetDataFolders(LocalDataPath);
  ASSERT_NE(Users, nullptr);
  EXPECT_EQ(Users->CurrentUser()->Name, "Administrator");
  EXPECT_EQ(Users->CurrentUser()->Rights, AdministratorRights);
  EXPECT_EQ(LanguageGroupNames[sgAllTracks], "ALL TRACKS");
  EXPECT_EQ(MeterColors[2].Color, 0x1031EFu);
  // The German locale set above writes a comma, but the program's separator must remain a point.
  EXPECT_EQ(DecimalSeparator.load(), '.');
  EXPECT_TRUE(std::filesystem::is_directory(RipperPath));
  EXPECT_GE(SampleBufferLimit, 20000);
  DoneGlobals();

  for (int run = 0; run < 2; ++run) {
    OpenLog(Path("Failed.log"));
    CollectLogLine("/m/missing-" + std::to_string(run) + ".mp3");
    FlushLog();
    // Collected after the flush, this line must be lost: neither the next run nor the last flush
    // may write it.
    CollectLogLine("after the flush");
  }
  OpenLog(Path("Failed.log"));
  FlushLog();  // nothing collected: nothing written
  std::string log = ReadWholeFile(Path("Failed.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '='), 16) << log;
  EXPECT_NE(log.find("\r\n/m/missing-1.mp3\r\n"), std::string::npos);
  EXPECT_EQ(log.find("after the flush"), std::string::npos);

  // The steps lie just above round sizes: 500 MB still gives 60000 ms, while 512 gives 120000. The
  // shift by 20 turns megabytes into the bytes the function expects.
  struct {
    uint64_t MB;
    int32_t Ms;
  } memory[] = {{4096, 240000}, {1001, 240000}, {512, 120000}, {500, 60000}, {251, 60000}, {121, 40000}, {64, 20000}};
  for (auto& m : memory) EXPECT_EQ(MemoryBufferSizeFor(m.MB << 20), m.Ms) << m.MB;
}

MMRESULT SuggestNothing(HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX, DWORD, DWORD) { return 1; }
// Answering with the source's own byte rate means nothing is compressed, so DefaultWaveFormat must
// not accept this suggestion.
MMRESULT SuggestPcmRate(HACMDRIVER, LPWAVEFORMATEX Src, LPWAVEFORMATEX Dst, DWORD, DWORD) {
  Dst->nAvgBytesPerSec = Src->nAvgBytesPerSec;
  return 0;
}
MMRESULT SuggestReal(HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX Dst, DWORD, DWORD) {
  Dst->nAvgBytesPerSec = 16000;
  Dst->cbSize = 0;
  return 0;
}

TEST_F(Globals, DefaultFormats) {
  TFormatBytes pcm = DefaultWaveFormat(1);
  ASSERT_EQ(pcm.size(), 18u);
  // The format tag is the first two bytes, low byte first; 1 is PCM.
  EXPECT_EQ(pcm[0] | pcm[1] << 8, 1);
  bool loaded = ACMLoaded;
  TacmFormatSuggest suggest = acmFormatSuggest;
  ACMLoaded = true;
  // When the codec refuses, -1 falls back to PCM, but any other tag tried here, 2, gives an empty
  // result.
  acmFormatSuggest = SuggestNothing;
  EXPECT_EQ(DefaultWaveFormat(-1), pcm);
  EXPECT_TRUE(DefaultWaveFormat(2).empty());
  acmFormatSuggest = SuggestPcmRate;
  TFormatBytes builtIn = DefaultWaveFormat(-1);
  // 18 bytes of WAVEFORMATEX and 12 of MP3 data. Bytes 8 and 9 hold the low half of the byte rate,
  // 24000 or 192000 bits per second; 24 and 25 hold the block size, 144 * 192000 / 44100 = 626
  // rounded down.
  ASSERT_EQ(builtIn.size(), 30u);
  EXPECT_EQ(builtIn[8] | builtIn[9] << 8, 24000);
  EXPECT_EQ(builtIn[24] | builtIn[25] << 8, 626);
  acmFormatSuggest = SuggestReal;
  TFormatBytes real = DefaultWaveFormat(-1);
  EXPECT_EQ(real[8] | real[9] << 8, 16000);
  ACMLoaded = loaded;
  acmFormatSuggest = suggest;
  TEncoderFormat encoder = DefaultEncoderFormat();
  EXPECT_EQ(encoder.BitRate, 192000);
}

TEST_F(Globals, DialUpConnections) {
  LoadRasLibrary();
  EXPECT_FALSE(RasAvailable) << "no remote-access library on this platform";
  EXPECT_EQ(GetActiveRasConnection(), 0u);
  HangUpRasConnection(5);
  setenv("MM_LIBRARY_PATH", MM_TEST_RAS_DIR, 1);
  setenv("MM_TEST_RAS_LOG", Path("hangups").c_str(), 1);
  LoadRasLibrary();
  ASSERT_TRUE(RasAvailable);
  // Each entry is a handle and its state, 8192 being connected. Only the first entry decides: in
  // the last case 9 is connected, but 7 is not, so the answer is 0.
  struct {
    const char* Connections;
    uint32_t Active;
  } cases[] = {{"", 0}, {"7:8192", 7}, {"7:8192,9:8192", 7}, {"7:3,9:8192", 0}};
  for (auto& c : cases) {
    setenv("MM_TEST_RAS", c.Connections, 1);
    EXPECT_EQ(GetActiveRasConnection(), c.Active) << c.Connections;
  }
  // An operation that began while nothing was connected hangs up what its access dialled.
  setenv("MM_TEST_RAS", "", 1);
  HRASCONN before = GetActiveRasConnection();
  setenv("MM_TEST_RAS", "11:8192", 1);
  if (before == 0) HangUpRasConnection(GetActiveRasConnection());
  // One that began with a connection leaves it alone.
  before = GetActiveRasConnection();
  if (before == 0) HangUpRasConnection(GetActiveRasConnection());
  // One line only: the second operation saw 11 already connected and hung up nothing.
  EXPECT_EQ(ReadWholeFile(Path("hangups")), "11\n");
  FreeRasLibrary();
  unsetenv("MM_LIBRARY_PATH");
  unsetenv("MM_TEST_RAS");
}

}  // namespace
