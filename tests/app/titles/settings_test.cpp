// Settings: the catalogue round trip, the reading rules, the backups.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include "AppTestSupport.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/RegIniFile.h"
#include "win/Registry.h"

namespace {

// Every value that the reader reads back as it was written.
#define SETTINGS_FIELDS       \
  X_INT(Left)                 \
  X_INT(Top)                  \
  X_INT(HandleType)           \
  X_BOOL(LockMain)            \
  X_BOOL(ChangeScreen)        \
  X_BOOL(ExplorerFullSize)    \
  X_BOOL(DynamicsVisible)     \
  X_BOOL(DynamicsEnabled)     \
  X_BOOL(MixerVisible)        \
  X_BOOL(RipperVisible)       \
  X_BOOL(GroupsVisible)       \
  X_BOOL(GroupsSorted)        \
  X_BOOL(RecorderVisible)     \
  X_BOOL(ClockVisible)        \
  X_BOOL(ShowWaitList)        \
  X_BOOL(ShowMixerLevels)     \
  X_BOOL(ShowMixerBeats)      \
  X_INT(SelectedGroup)        \
  X_BOOL(ShowListColumns)     \
  X_BOOL(ShowToolTips)        \
  X_BOOL(HiddenMenus)         \
  X_BOOL(AggressiveRefresh)   \
  X_INT(FileStatusMode)       \
  X_BOOL(CheckDefaultPlayer)  \
  X_BOOL(RememberNewVersion)  \
  X_BOOL(RememberNewDrivers)  \
  X_BOOL(FoundNewVersion)     \
  X_TEXT(NewVersionNumber)    \
  X_BOOL(CreateDataBackup)    \
  X_BOOL(AutoSave)            \
  X_BOOL(WasAutoPilot)        \
  X_INT(MaxPlayTime)          \
  X_INT(PitchScale)           \
  X_INT(TempoScale)           \
  X_INT(BrakeSpeed)           \
  X_INT(PitchSpeed)           \
  X_BOOL(PitchToBoth)         \
  X_INT(EQPlayer)             \
  X_BOOL(CutterFirstRun)      \
  X_TEXT(CutterFile)          \
  X_INT(CutterMin)            \
  X_INT(CutterMax)            \
  X_INT(CutterKind)           \
  X_INT(DriverInterface)      \
  X_INT(DevPlayerA)           \
  X_INT(DevPlayerB)           \
  X_INT(DevMonitor)           \
  X_INT(DevRipper)            \
  X_INT(DevSampler)           \
  X_INT(RecordDevice)         \
  X_INT(WOSBufferSize)        \
  X_INT(DSBufferSize)         \
  X_INT(KRNLBufferSize)       \
  X_BOOL(LowestLatency)       \
  X_INT(PreloadSize)          \
  X_INT(RecordFormat)         \
  X_BOOL(LoadWaves)           \
  X_BOOL(SubDirs)             \
  X_BOOL(DeleteDataFiles)     \
  X_BOOL(ScanVBRFiles)        \
  X_BOOL(CheckPlayLists)      \
  X_BOOL(MonitorEnabled)      \
  X_BOOL(SoftPitch)           \
  X_BOOL(SoftFades)           \
  X_BOOL(HQResampling)        \
  X_BOOL(AutoCue)             \
  X_BOOL(AutoBPM)             \
  X_BOOL(AutoPlayMode)        \
  X_BOOL(WarnBeforeLoad)      \
  X_BOOL(LoadOnlyIfStopped)   \
  X_BOOL(DblClickLoad)        \
  X_BOOL(ReloadCurrent)       \
  X_BOOL(RemoveDoneFiles)     \
  X_BOOL(BlinkBeforeDone)     \
  X_BOOL(UseNormalization)    \
  X_BOOL(UseSilenceDetection) \
  X_BOOL(SaveID3Tags)         \
  X_BOOL(WriteID3v2Tags)      \
  X_BOOL(WarnBeforeRemove)    \
  X_BOOL(VoiceActivated)      \
  X_BOOL(AlternateCuePlay)    \
  X_BOOL(CueMemDirectStart)   \
  X_INT(SilenceLevel)         \
  X_INT(MasterVolume)         \
  X_INT(MasterPanning)        \
  X_BOOL(MasterMuted)         \
  X_INT(MonitorVolume)        \
  X_INT(MonitorPanning)       \
  X_BOOL(MonitorMuted)        \
  X_INT(RecordVolume)         \
  X_INT(RecordPanning)        \
  X_INT(FadeTime)             \
  X_BOOL(FadeLocked)          \
  X_INT(FadeInStart)          \
  X_INT(FadeInEnd)            \
  X_INT(FadeOutStart)         \
  X_INT(FadeOutEnd)           \
  X_TEXT(VisPlugInFile)       \
  X_INT(VisPlugInIndex)       \
  X_INT(VisPlugInPriority)    \
  X_INT(VisPlugInInterval)    \
  X_BOOL(VisPlugInAutoExec)   \
  X_BOOL(VisPlugInActive)     \
  X_INT(MinRmsPeak)           \
  X_INT(MaxRmsPeak)           \
  X_INT(MinLinPeak)           \
  X_INT(MaxLinPeak)           \
  X_INT(CDAMode)              \
  X_INT(CDADevice)            \
  X_BOOL(CDAUseCDText)        \
  X_INT(CDABlockCount)        \
  X_BOOL(CDAEncodeDirect)     \
  X_BOOL(CDAWriteWaveFile)    \
  X_BOOL(CDAInternalCodec)    \
  X_TEXT(CDDBServer)          \
  X_TEXT(CDDBLocation)        \
  X_TEXT(CDDBPort)            \
  X_TEXT(CDDBEmail)           \
  X_INT(CDWDevice)            \
  X_BOOL(CDWImportSession)    \
  X_BOOL(CDWBeep)             \
  X_BOOL(CDWPostGap)          \
  X_BOOL(CDWCloseSession)     \
  X_BOOL(CDWMultiSession)     \
  X_BOOL(CDWBurnProof)        \
  X_BOOL(CDWEject)            \
  X_BOOL(CDWMode2Xa)          \
  X_BOOL(CDWJoliet)           \
  X_BOOL(CDWFullPath)         \
  X_INT(CDWGapSize)           \
  X_BOOL(CDWCacheEnabled)     \
  X_INT(CDWCacheSize)         \
  X_INT(CDWCachePriority)     \
  X_INT(CDWCachePercentage)   \
  X_INT(CDWDiscMode)          \
  X_BOOL(ServerEnabled)       \
  X_TEXT(TelenetPort)         \
  X_TEXT(HttpPort)            \
  X_TEXT(HttpDocDir)          \
  X_TEXT(HttpDocDefault)      \
  X_INT(AGCPreset)            \
  X_BOOL(BPMAuto)             \
  X_BOOL(BPMFilter)           \
  X_BOOL(BPMPreview)          \
  X_INT(BPMGain)              \
  X_INT(SamplerPlayer)        \
  X_INT(SamplerPitch)         \
  X_INT(SamplerVolume)        \
  X_INT(SamplerPanning)       \
  X_BOOL(SamplerMonitor)      \
  X_BOOL(SamplerMuted)        \
  X_BOOL(SamplerSinglePlay)   \
  X_BOOL(SamplerScratchMode)

// Drives the settings code through the registry and the data folder: what is saved must load
// again, bad or outdated text must load as a usable value, and backups must be named and pruned
// correctly. The loader works on process-wide globals such as AppSettings and EncoderFormat, so
// the fixture sets the key, default settings and version before each test and resets the settings
// and version afterwards. A test plants raw strings with Put or calls SaveSettings, runs
// ReadStartupSettings or LoadSettings, then compares the globals. The later tests leave the
// registry and check ini and backup files under DataPath.
class SettingsTest : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    SettingsKey = "Software\\Drennic\\TOLLIMAR";
    AppSettings = TAppSettings();
    // Planted AppVersion values below 4800, such as 3299 or 4600, then count as settings saved by
    // an older version.
    AppVersionNumber = 4800;
    StartSwitchO = false;
  }
  void TearDown() override {
    AppSettings = TAppSettings();
    AppVersionNumber = 0;
    TAppTest::TearDown();
  }
  // Plants a raw string, including text that SaveSettings would not produce, such as "abc" for a
  // volume. Section may contain backslashes to reach nested keys, as in Columns\1024\File\0.
  void Put(const std::string& Section, const std::string& Name, const std::string& Value) {
    TRegIniFile ini(SettingsKey);
    ini.WriteString(Section, Name, Value);
  }
};

// Changes each listed field, saves, wipes the globals and loads, so a match afterwards can only
// have come from storage. A new setting is covered only once it is in SETTINGS_FIELDS or set and
// compared by hand here.
TEST_F(SettingsTest, EveryValueRoundTrips) {
  TAppSettings& s = AppSettings;
  // Incremented before use, so Left gets 4, Top 5 and HandleType 6. Distinct numbers expose two
  // settings stored under each other's name.
  int counter = 3;
#define X_INT(F) s.F = ++counter;
// Flipping the default matters: a flag that is never saved or never loaded comes back at its
// default and fails the comparison.
#define X_BOOL(F) s.F = !s.F;
#define X_TEXT(F) s.F = "text " #F;
  // The list expands to assignments here and to comparisons further down, so the three macros must
  // be undefined in between.
  SETTINGS_FIELDS
#undef X_INT
#undef X_BOOL
#undef X_TEXT
  s.TempoScale = 3;
  s.SamplerPlayer = 2;
  // Values differ per player, for example PitchScale 5, 6, 7 and shuffle only on the middle one,
  // so data landing in the wrong player's section shows up.
  for (int d = 0; d < 3; ++d) {
    s.Player[d].PitchScale = 5 + d;
    s.Player[d].TempoScale = 1 + d;
    s.Player[d].ShuffleMode = d == 1;
    s.Player[d].PitchOn = true;
    s.Player[d].Volume = 1000 + d;
    s.Player[d].BPMRange = 7;
    s.Player[d].Monitor = true;
  }
  s.EQEnabled[1] = true;
  s.Pads[4].File = "/m/pad.wav";
  s.Pads[4].Loop = true;
  s.Pads[4].EndPos = 999;
  s.Pads[4].CuePoints = "C1:5|CI:0|";
  FileNameSettings().FileToken[3] = "Album";
  RipperWaveFormat = DefaultWaveFormat(1);
  EncoderFormat = std::make_unique<TEncoderFormat>(TEncoderFormat{48000, 1, 64000});
  // This must be a copy: s refers to AppSettings itself, which is wiped before loading.
  const TAppSettings written = s;
  ASSERT_TRUE(SaveSettings(false));

  // Each global compared below is emptied first; one left filled would pass without having been
  // read.
  AppSettings = TAppSettings();
  FileNameSettings() = TFileNameSettings();
  EncoderFormat.reset();
  RipperWaveFormat.clear();
  ReadStartupSettings();
  LoadSettings(false, false);
// s now sees the reloaded AppSettings. The field name is added to the message because a failure
// inside the expanded list has no line of its own.
#define X_INT(F) EXPECT_EQ(s.F, written.F) << #F;
#define X_BOOL(F) EXPECT_EQ(s.F, written.F) << #F;
#define X_TEXT(F) EXPECT_EQ(s.F, written.F) << #F;
  SETTINGS_FIELDS
#undef X_INT
#undef X_BOOL
#undef X_TEXT
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(s.Player[d].PitchScale, written.Player[d].PitchScale);
    EXPECT_EQ(s.Player[d].TempoScale, written.Player[d].TempoScale);
    EXPECT_EQ(s.Player[d].ShuffleMode, written.Player[d].ShuffleMode);
    // The stored flag survives because the first argument of LoadSettings was false; with true it
    // is cleared, as StartSwitchesAndTheCDDatabase checks.
    EXPECT_EQ(s.Player[d].PitchOn, true);
    EXPECT_EQ(s.Player[d].Volume, written.Player[d].Volume);
    EXPECT_EQ(s.Player[d].BPMRange, 7);
  }
  EXPECT_TRUE(s.EQEnabled[1]);
  EXPECT_EQ(s.Pads[4].File, "/m/pad.wav");
  EXPECT_TRUE(s.Pads[4].Loop);
  EXPECT_EQ(s.Pads[4].EndPos, 999);
  EXPECT_EQ(s.Pads[4].CuePoints, "C1:5|CI:0|");
  EXPECT_EQ(FileNameSettings().FileToken[3], "Album");
  EXPECT_EQ(RipperWaveFormat, DefaultWaveFormat(1));
  // Asserted, not just expected, because the next lines dereference the pointer.
  ASSERT_TRUE(EncoderFormat);
  EXPECT_EQ(EncoderFormat->SampleRate, 48000);
  EXPECT_EQ(EncoderFormat->BitRate, 64000);
  EXPECT_FALSE(s.FirstRun);
  TRegIniFile fixed(FixedSettingsKey);
  EXPECT_EQ(fixed.ReadString("", "LastApp", ""), SettingsKey);
}

TEST_F(SettingsTest, ReadingRules) {
  // Hexadecimal text is accepted: 0x1F is 1 * 16 + 15 = 31.
  Put("General", "PitchScale", "0x1F");
  // A number outside the usable range does not get through: 7 loads as 3 here, and the BrakeSpeed
  // of 0 below loads as 1.
  Put("General", "TempoScale", "7");
  Put("General", "BrakeSpeed", "0");
  // Text without a number and a bare 0x prefix must both end at 291936, not at 0.
  Put("General", "MasterVolume", "abc");
  Put("General", "MonitorVolume", "0x");
  // Larger than the 32-bit maximum of 2147483647, so this checks that an overflowing number still
  // ends at 327680.
  Put("General", "RecordVolume", "99999999999");
  // Section names count from 1 and the array from 0, so Player1 fills Player[0]. Both 0 and the
  // negative value below load as 1.
  Put("Player1", "PitchScale", "0");
  Put("Player2", "TempoScale", "-4");
  Put("General", "AppVersion", "3999");
  Put("General", "PreloadSize", "900");
  Put("General", "SilenceLevel", "1");
  Put("General", "AlternateCuePlay", "1");
  LoadSettings(false, false);
  TAppSettings& s = AppSettings;
  EXPECT_EQ(s.PitchScale, 31);
  EXPECT_EQ(s.TempoScale, 3);
  EXPECT_EQ(s.BrakeSpeed, 1);
  EXPECT_EQ(s.MasterVolume, 291936);
  EXPECT_EQ(s.MonitorVolume, 291936);
  EXPECT_EQ(s.RecordVolume, 327680);
  EXPECT_EQ(s.Player[0].PitchScale, 1);
  EXPECT_EQ(s.Player[1].TempoScale, 1);
  EXPECT_EQ(s.PreloadSize, 500) << "settings of version 3999 keep the default";
  EXPECT_EQ(s.SilenceLevel, 104);
  EXPECT_TRUE(s.AlternateCuePlay);
  // Only the version changes; the stored AlternateCuePlay is still 1. It was honoured for 3999 and
  // must be ignored for 3299, and the second load has to set the field back to false over the true
  // left by the first.
  Put("General", "AppVersion", "3299");
  LoadSettings(false, false);
  EXPECT_FALSE(s.AlternateCuePlay);
}

TEST_F(SettingsTest, StartSwitchesAndTheCDDatabase) {
  // The planted values are the opposite of what the first load must produce, so they cannot
  // satisfy the checks by themselves.
  for (int d = 1; d <= 3; ++d) {
    Put("Player" + std::to_string(d), "ShuffleMode", "0");
    Put("Player" + std::to_string(d), "PitchOn", "1");
  }
  LoadSettings(true, true);
  for (int d = 0; d < 3; ++d) {
    EXPECT_TRUE(AppSettings.Player[d].ShuffleMode);
    EXPECT_FALSE(AppSettings.Player[d].PitchOn);
  }
  EXPECT_TRUE(AppSettings.ShowWaitList);
  EXPECT_TRUE(AppSettings.WasAutoPilot);
  AppSettings = TAppSettings();
  // With only the second argument changed, the stored shuffle value 0 counts again while PitchOn
  // is still cleared. Clearing the pitch therefore follows the first argument and forcing shuffle
  // needs the second.
  LoadSettings(true, false);
  EXPECT_FALSE(AppSettings.Player[0].ShuffleMode);
  EXPECT_FALSE(AppSettings.Player[0].PitchOn);

  // The retired server is replaced for both older versions, but 4700 keeps its port 1234 while
  // 4600 gets the default port as well. Another server name is kept, an empty one becomes the
  // successor, and an empty port loads as 888.
  struct {
    const char* AppVersion;
    const char* Server;
    const char* Port;
    const char* WantServer;
    const char* WantPort;
  } cases[] = {
      {"4700", CDDBRetiredServer, "1234", CDDBSuccessorServer, "1234"},
      {"4600", CDDBRetiredServer, "1234", CDDBDefaultServer, CDDBDefaultPort},
      {"4600", "cddb.example", "", "cddb.example", "888"},
      {"4800", "", "", CDDBSuccessorServer, "888"},
  };
  for (auto& c : cases) {
    // The settings are reset for each case but the registry is not, so each case writes all its
    // values, empty ones included; otherwise the previous server or port would still be stored.
    AppSettings = TAppSettings();
    Put("General", "AppVersion", c.AppVersion);
    Put("Ripper", "CDDBServer", c.Server);
    Put("Ripper", "CDDBPort", c.Port);
    Put("Ripper", "CDDBEmail", "");
    LoadSettings(false, false);
    EXPECT_EQ(AppSettings.CDDBServer, c.WantServer) << c.AppVersion << " " << c.Server;
    EXPECT_EQ(AppSettings.CDDBPort, c.WantPort) << c.AppVersion << " " << c.Server;
    EXPECT_EQ(AppSettings.CDDBEmail, CDDBDefaultEmail);
  }
}

TEST_F(SettingsTest, StartupMigrationsAndBinaryValues) {
  // The old value must move, not just be copied: its number arrives in InfVersion and the value is
  // gone from the General key.
  Put("General", "Version", "9");
  Put("Columns\\1024\\File\\0", "Width", "5");
  ReadStartupSettings();
  EXPECT_EQ(AppSettings.InfVersion, 9);
  TRegistry reg;
  // The leading backslash makes the path start at the root instead of the current key. False means
  // the key is not created, so a missing key fails here.
  EXPECT_TRUE(reg.OpenKey("\\" + SettingsKey + "\\General", false));
  EXPECT_FALSE(reg.ValueExists("Version"));
  EXPECT_FALSE(reg.KeyExists("\\" + SettingsKey + "\\Columns")) << "LangVersion 0 erases the column layouts";
  // A format whose extra size claims more than it holds is refused.
  TFormatBytes bad(20, 0);
  // The byte at offset 16 claims 200 extra bytes although the whole value is only 20 bytes long.
  bad[0] = 85;
  bad[16] = 200;
  // True creates the Ripper key, which nothing in this test has written yet.
  ASSERT_TRUE(reg.OpenKey("\\" + SettingsKey + "\\Ripper", true));
  reg.WriteBinaryData("CDAWaveFormat", bad.data(), int32_t(bad.size()));
  uint8_t shortFormat[5] = {1, 2, 3, 4, 5};
  reg.WriteBinaryData("MP3Format", shortFormat, 5);
  reg.CloseKey();
  // Set to known states before loading, so a damaged value that was accepted would show as a
  // difference.
  RipperWaveFormat = DefaultWaveFormat(1);
  EncoderFormat.reset();
  LoadSettings(false, false);
  EXPECT_EQ(RipperWaveFormat, DefaultWaveFormat(1));
  EXPECT_FALSE(EncoderFormat);
}

TEST_F(SettingsTest, IniValuesAndBackupNames) {
  // The last letter of the extension is dropped and a tilde put in front, which keeps it at three
  // characters: GPS becomes ~GP.
  EXPECT_EQ(BackupFileName("/d/GROUPS.GPS"), "/d/GROUPS.~GP");
  EXPECT_EQ(BackupFileName("/d/GROUPS.IDX"), "/d/GROUPS.~ID");
  // Only the backup is written, so the 3 read through the main file's name can come from nowhere
  // else.
  WriteWholeFile(DataPath + "GROUPS.~GP", "[Groups]\r\nNumGroups=3\r\nName=x\r\nOn=1\r\n");
  EXPECT_EQ(ReadIniValue(DataPath + "GROUPS.GPS", "Groups", "NumGroups", 0), 3) << "the backup stands in";
  // The type of the default selects how the text is read: a string here, a number above, and a
  // flag below, where 1 means true.
  EXPECT_EQ(ReadIniValue(DataPath + "GROUPS.GPS", "Groups", "Name", "d"), "x");
  EXPECT_TRUE(ReadIniValue(DataPath + "GROUPS.GPS", "Groups", "On", false));
  // Neither this file nor a backup of it exists, so the caller's default comes back.
  EXPECT_EQ(ReadIniValue(DataPath + "NONE.GPS", "Groups", "NumGroups", -1), -1);
}

TEST_F(SettingsTest, BackupsKeepTenCompleteGenerations) {
  // Date and time parts are zero-padded, largest unit first, so sorting folders by name also sorts
  // them by time.
  EXPECT_EQ(BackupFolderName(EncodeDate(2024, 1, 31) + EncodeTime(12, 30, 5, 0)), "2024-01-31 - 12_30_05");
  WriteWholeFile(DataPath + "GROUPS.IDX", "A\r\n");
  WriteWholeFile(DataPath + "ROCK.GRP", "[ROCK]\r\n");
  WriteWholeFile(DataPath + "FRIDAY.LST", "x\r\n");
  std::string backups = DataPath + "Backups/";
  for (int i = 0; i < 10; ++i) {
    std::string old = backups + "2020-01-" + (i < 9 ? "0" : "") + std::to_string(i + 1) + " - 10_00_00";
    std::filesystem::create_directories(old);
    WriteWholeFile(old + "/GROUPS.IDX", "old");
    // The date is set after the file is written, since creating a file inside updates the folder's
    // own time. Ages run from 20 days for 2020-01-01 down to 11 days for 2020-01-10, so names and
    // times agree on which is oldest.
    auto when = std::filesystem::last_write_time(old) - std::chrono::hours(24 * (20 - i));
    std::filesystem::last_write_time(old, when);
  }
  ASSERT_TRUE(CreateDataBackup(false));
  int count = 0;
  bool oldestGone = true;
  for (auto& e : std::filesystem::directory_iterator(backups)) {
    // Every entry counts, so a leftover temporary folder would raise the total above ten.
    ++count;
    if (e.path().filename() == "2020-01-01 - 10_00_00") oldestGone = false;
  }
  EXPECT_EQ(count, 10);
  EXPECT_TRUE(oldestGone);

  // A backup that fails part-way leaves nothing behind and the ten untouched.
  WriteWholeFile(DataPath + "BIG.GRP", std::string(1 << 20, 'x'));
  std::vector<std::string> before;
  for (auto& e : std::filesystem::directory_iterator(backups)) before.push_back(e.path().filename());
  // The size limit and the signal setting apply to a whole process, so they are confined to a
  // child and the test run keeps its own.
  pid_t child = fork();
  if (child == 0) {
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns into
    // a failed write that the backup code can report.
    signal(SIGXFSZ, SIG_IGN);
    // 64 KiB lets the small files through but not the 1 MiB BIG.GRP, so the failure comes during
    // the copying.
    rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Exit code 0 means the backup reported failure, as wanted. _exit leaves without running the
    // exit handlers inherited from the test program.
    _exit(CreateDataBackup(false) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A normal exit is required too, so a crashed or killed child does not pass for a reported
  // failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> after;
  for (auto& e : std::filesystem::directory_iterator(backups)) after.push_back(e.path().filename());
  // Directory iteration has no defined order, so both lists are sorted before comparing.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

}  // namespace
