/*
 * Holds the state the whole program shares, such as folders, registry keys, audio formats, group
 * names and the user list, and sets it up and releases it. InitGlobals fills it in a fixed order,
 * because the settings key is built from the program's file name and stored values are then read
 * under that key. InitGlobalsWithRipper adds the ripper's wave format on top, and DoneGlobals
 * releases what was set up. Apart from that, log lines can be gathered in memory between OpenLog
 * and FlushLog, which appends them to a file as one block.
 */
#include "Global.h"

#include <cstdlib>
#include <cstring>

#include "Localize.h"
#include "Settings.h"
#include "TitleInfo.h"
#include "core/MMUtils.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "users.h"
#include "wave/MMACM.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Memory.h"
#include "winmm/MMSystem.h"
#include "winmm/MMTimer.h"

std::string ProductName;
int64_t AppVersionNumber = 0;
std::string AppPath;
std::string ProgramBaseName;
std::string ShortProgramName;
uint32_t StartTime = 0;
uint32_t ShellLanguage = 0;

std::string LocalDataPath;
std::string DataPath;
std::string PlayListPath;
std::string SelectedPath;
std::string RipperPath;
std::string MP3Path;
std::string RecordPath;
std::string CuePath;
std::string PlugInPath;
std::string SkinPath;

HKEY RegRoot = HKEY_CURRENT_USER;
// Stands only until InitGlobals replaces it with a key ending in the program's own base name.
std::string SettingsKey = "Software\\Drennic\\TOLLIMAR";
std::string FavoritesKey;
std::string RipperKey;
std::string PlugInsKey;
HKEY RipperRegRoot = HKEY_CURRENT_USER;
std::string RipperRegKey;
bool StartSwitchO = false;

TFormatBytes RipperWaveFormat;
std::unique_ptr<TEncoderFormat> EncoderFormat;
int32_t SampleBufferLimit = 20000;

const TMeterColor DefaultMeterColors[MeterColorCount] = {
    {0, 0, 0, 0},       {63, 64, 64, 0},    {239, 49, 16, 0},   {206, 41, 16, 0},   {214, 90, 0, 0},
    {214, 90, 9, 0},    {214, 115, 0, 0},   {198, 123, 8, 0},   {222, 165, 24, 0},  {214, 181, 33, 0},
    {189, 222, 41, 0},  {148, 222, 33, 0},  {41, 206, 16, 0},   {41, 206, 16, 0},   {57, 181, 16, 0},
    {49, 156, 8, 0},    {41, 148, 0, 0},    {24, 132, 8, 0},    {255, 255, 255, 0}, {214, 214, 222, 0},
    {181, 189, 189, 0}, {148, 156, 165, 0}, {148, 156, 165, 0}, {144, 144, 144, 0}};
TMeterColor MeterColors[MeterColorCount];

// The index is shared with LanguageGroupNames and UsedGroupNames, and text 1100 + index is the
// translated name, so the order can't change on its own.
const char* const BuiltInGroupNames[sgCount] = {"DEFAULT",      "SEARCH RESULTS", "FIND RESULTS", "NEW FILES",
                                                "PLAYED SONGS", "ALL TRACKS",     "UNCATEGORIZED"};
std::string LanguageGroupNames[sgCount];
std::string UsedGroupNames[sgCount];
std::string AudioFileFilter;
bool ArchiveByAlbum = true;

// Owned here: InitGlobals creates it and DoneGlobals deletes it, so it is null before and after.
TUsers* Users = nullptr;
std::string LastUser = AdministratorName;
int32_t AboutMode = 0;

namespace {

std::string FailedLogPath;
// Null means that no log is open, and CollectLogLine then drops its text.
std::unique_ptr<std::vector<std::string>> FailedLines;

std::string WithSlash(const std::string& Folder) { return IncludeTrailingPathDelimiter(Folder); }

// The PCM default: 44100 Hz, 2 channels, 16 bits.
WAVEFORMATEX PcmDefault() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  // 2 channels of 2 bytes make 4 bytes a frame, and 44100 frames make 176400 bytes a second.
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 44100 * 4;
  return f;
}

TFormatBytes BytesOf(const WAVEFORMATEX* Format) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Format);
  // The header takes 18 bytes. For PCM cbSize is ignored; other formats have that many bytes
  // behind the header, so an extra size of 12 gives 30.
  size_t n = Format->wFormatTag == WAVE_FORMAT_PCM ? 18 : 18 + size_t(Format->cbSize);
  return TFormatBytes(p, p + n);
}

// The built-in layer-3 format with its twelve extra bytes.
TFormatBytes BuiltInLayer3() {
  TFormatBytes bytes(30, 0);
  // Writes the low byte first at a fixed offset, free of struct padding: 626 is stored as 0x72,
  // 0x02.
  auto put16 = [&](size_t at, uint16_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put16(0, 85);     // MPEG layer-3
  put16(2, 2);      // channels
  put32(4, 44100);  // sample rate
  put32(8, 24000);  // bytes per second
  put16(12, 1);     // block align
  put16(14, 0);     // bits per sample
  put16(16, 12);    // extra size
  put16(18, 1);     // ID
  put32(20, 4);     // flags
  put16(24, 626);   // block size
  put16(26, 1);     // frames per block
  put16(28, 0);     // codec delay
  return bytes;
}

std::string EnvFolder(const char* Name) {
  const char* value = std::getenv(Name);
  // A variable set to nothing counts as not set, so the caller's fallback applies.
  return value && *value ? std::string(value) : std::string();
}

}  // namespace

std::string DefaultDataFolder() {
  // With no XDG_DATA_HOME and a HOME of /home/user the result is
  // /home/user/.local/share/tollimar/DATA/. Without either variable, /tmp takes the place of HOME.
  std::string base = EnvFolder("XDG_DATA_HOME");
  if (base.empty()) {
    std::string home = EnvFolder("HOME");
    base = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
  }
  return WithSlash(base) + "tollimar/DATA/";
}

void SetDataFolders(const std::string& Data) {
  DataPath = WithSlash(Data);
  // Play lists and selections share the data folder, and recordings share FILES/. Only the names
  // are set; InitGlobals creates the data and ripper folders afterwards.
  PlayListPath = DataPath;
  SelectedPath = DataPath;
  RipperPath = DataPath + "RIPPER/";
  MP3Path = DataPath + "FILES/";
  RecordPath = MP3Path;
  CuePath = DataPath + "CUES/";
}

TFormatBytes DefaultWaveFormat(int32_t Kind) {
  WAVEFORMATEX pcm = PcmDefault();
  if (Kind == 1) return BytesOf(&pcm);
  // -1 asks for layer-3 and falls back to PCM when no codec can answer. Any other tag is taken
  // literally, and a failure gives an empty result that the caller must check for.
  int32_t tag = Kind == -1 ? 85 : Kind;
  if (!ACMLoaded || !acmFormatSuggest) return Kind == -1 ? BytesOf(&pcm) : TFormatBytes();
  // Far larger than the header, because the codec writes its format's extra bytes directly behind
  // it.
  std::vector<uint8_t> buffer(1024, 0);
  auto* suggestion = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  suggestion->wFormatTag = WORD(tag);
  suggestion->nChannels = pcm.nChannels;
  suggestion->nSamplesPerSec = pcm.nSamplesPerSec;
  MMRESULT result = acmFormatSuggest(
      nullptr, &pcm, suggestion, DWORD(buffer.size()),
      ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC);
  if (result != MMSYSERR_NOERROR) return Kind == -1 ? BytesOf(&pcm) : TFormatBytes();
  // BytesOf copies 18 + cbSize bytes, so the size is held to 1006 to stay inside the 1024-byte
  // buffer.
  if (suggestion->cbSize > buffer.size() - 18) suggestion->cbSize = WORD(buffer.size() - 18);
  // A codec that filled in no byte rate of its own leaves the PCM one.
  if (Kind == -1 && suggestion->wFormatTag == 85 && suggestion->nAvgBytesPerSec == pcm.nAvgBytesPerSec)
    return BuiltInLayer3();
  return BytesOf(suggestion);
}

TEncoderFormat DefaultEncoderFormat() { return TEncoderFormat(); }

int32_t MemoryBufferSizeFor(uint64_t TotalPhysicalBytes) {
  // Whole megabytes, and each limit must be exceeded: 1024 gives 240000, exactly 1000 gives
  // 120000, and 128 gives 40000.
  uint64_t mb = TotalPhysicalBytes / 1048576;
  if (mb > 1000) return 240000;
  if (mb > 500) return 120000;
  if (mb > 250) return 60000;
  if (mb > 120) return 40000;
  return 20000;
}

int32_t MemoryBufferSize() {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  return MemoryBufferSizeFor(uint64_t(status.dwTotalPhys));
}

void OpenLog(const std::string& Path) {
  // While a log is open, a second call keeps the first path and the lines gathered so far.
  if (FailedLines) return;
  FailedLogPath = Path;
  FailedLines = std::make_unique<std::vector<std::string>>();
}

void CollectLogLine(const std::string& Text) {
  if (FailedLines) FailedLines->push_back(Text);
}

void FlushLog() {
  // Taking the list also closes the log, even when there is nothing to write; later lines are
  // dropped until OpenLog is called again.
  std::unique_ptr<std::vector<std::string>> lines = std::move(FailedLines);
  if (!lines || lines->empty()) return;
  TDateTime now = Now();
  std::string block = "\r\n==== " + DateToStr(now) + " - " + TimeToStr(now) + " ====\r\n";
  for (const std::string& line : *lines) block += line + "\r\n";
  std::string old;
  // A file that can't be read counts as empty. The file is then replaced as a whole, old text
  // first.
  if (!ReadFileContents(FailedLogPath.c_str(), old)) old.clear();
  ReplaceFileContents(FailedLogPath.c_str(), old + block);
}

void InitGlobals() {
  // Identity.
  ProductName = "Korvana";
  std::string program = ParamStr(0);
  AppVersionNumber = VersionToNumber(GetFileVersionStr(program));
  AppPath = WithSlash(ExtractFilePath(program));
  // A program file player.exe gives PLAYER. The settings key below ends in this name, so a renamed
  // program reads other settings.
  ProgramBaseName = UpperCase(ChangeFileExt(ExtractFileName(program), ""));
  ShortProgramName = "Tollimar";
  AppSettings.Language.clear();
  // Folders.
  LocalDataPath = DefaultDataFolder();
  SetDataFolders(LocalDataPath);
  PlugInPath = AppPath + "PlugIns/";
  SkinPath = AppPath + "SKINS/";
  // Registry places.
  RegRoot = HKEY_CURRENT_USER;
  SettingsKey = "Software\\Drennic\\" + ProgramBaseName;
  FavoritesKey = SettingsKey + "\\Favorites";
  RipperKey = SettingsKey + "\\Ripper";
  PlugInsKey = SettingsKey + "\\PlugIns";
  RipperRegRoot = HKEY_CURRENT_USER;
  RipperRegKey = RipperKey;
  StartTime = timeGetTime();
  // Settings defaults, then the values read at once.
  AppSettings = TAppSettings();
  // Read as text: a missing or non-numeric value gives 0.
  AboutMode = StrToIntDef(
      RegReadVariant(RegRoot, SettingsKey + "\\General", "AboutMode", Variant(std::string())).AsString(), 0);
  // Lets InitGlobals run again without leaking the earlier list; deleting null does nothing.
  delete Users;
  Users = new TUsers;
  TUserRecord admin;
  MakeUserRecord(AdministratorName, "", AdministratorRights, admin);
  Users->AddUser(admin);
  LastUser = RegReadVariant(RegRoot, SettingsKey + "\\General", "LastUser", Variant(std::string(AdministratorName)))
                 .AsString();
  CreateDirPath(DataPath);
  CreateDirPath(RipperPath);
  RipperWaveFormat.clear();
  EncoderFormat = std::make_unique<TEncoderFormat>(DefaultEncoderFormat());
  DecimalSeparator = '.';
  StartSwitchO = HasCmdLineSwitch("O");
  for (int32_t i = 0; i < MeterColorCount; ++i) {
    MeterColors[i] = DefaultMeterColors[i];
    // Red goes in the lowest byte: 239, 49, 16 becomes 0x1031EF.
    MeterColors[i].Color =
        uint32_t(MeterColors[i].R) | uint32_t(MeterColors[i].G) << 8 | uint32_t(MeterColors[i].B) << 16;
  }
  Randomize();
  SampleBufferLimit = MemoryBufferSize();
  // The language comes up before the group names and the file filter, which are both fetched with
  // LoadLangStr.
  InitLanguage();
  LoadLanguageGroupNames();
  // The names in use start as the built-in ones, not the translated ones.
  for (int32_t i = 0; i < sgCount; ++i) UsedGroupNames[i] = BuiltInGroupNames[i];
  AudioFileFilter = LoadLangStr(41);
  ShellLanguage = GetShellLanguage();
}

void LoadLanguageGroupNames() {
  for (int32_t i = 0; i < sgCount; ++i) {
    std::string name = LoadLangStr(1100 + i);
    // A text the language lacks falls back to the built-in name, so no group is left nameless.
    LanguageGroupNames[i] = name.empty() ? BuiltInGroupNames[i] : name;
  }
}

void InitGlobalsWithRipper() {
  InitGlobals();
  // Must follow InitGlobals, which clears this format. It is layer-3 if a codec offers it,
  // otherwise PCM.
  RipperWaveFormat = DefaultWaveFormat(-1);
}

void DoneGlobals() {
  // The list fill is stopped before anything below is released.
  StopListFill();
  RipperWaveFormat.clear();
  EncoderFormat.reset();
  delete Users;
  // Reset so that a second call, or a new InitGlobals, doesn't delete the same list twice.
  Users = nullptr;
  DoneLanguage();
}
