/*
 * Moves the settings between the registry and AppSettings, and holds the helpers for sampler pads,
 * single ini values and data backups. Tables pair value names with record fields:
 * ReadStartupSettings reads the entries marked dirS, LoadSettings those marked dirR, and
 * SaveSettings writes those marked dirW, while values with a rule of their own are handled one by
 * one. LoadSettings needs the stored AppVersion for several choices and replaces it with the
 * program's own at its end. A backup is gathered in a partial folder, renamed when complete, and
 * followed by pruning.
 */
#include "Settings.h"

#include <algorithm>

#include "ArchiveUpkeep.h"
#include "Localize.h"
#include "MMBigIni.h"
#include "TitleInfo.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/RegIniFile.h"

TAppSettings AppSettings;
TShowMessageHook ShowMessageHook;

namespace {

// Bits that tell which pass handles a value. dirS | dirW is 1 | 4 = 5; the test against dirR gives
// 5 & 2 = 0, so LoadSettings passes such a value by and leaves what ReadStartupSettings read.
enum TDir : uint8_t { dirS = 1, dirR = 2, dirW = 4 };

// Name is the value's name in the registry, Field a pointer to the member of TAppSettings that
// holds it. A new plain setting needs one table entry and no further code.
struct TIntValue {
  const char* Name;
  int32_t TAppSettings::*Field;
  uint8_t Dir;
};
struct TBoolValue {
  const char* Name;
  bool TAppSettings::*Field;
  uint8_t Dir;
};
struct TTextValue {
  const char* Name;
  std::string TAppSettings::*Field;
  uint8_t Dir;
};

// Section "General", in the order of the catalogue. Values read or written by a rule
// of their own (folders, versions, devices, switch-dependent ones) are not here.
const TIntValue GeneralInts[] = {
    {"HandleType", &TAppSettings::HandleType, dirS | dirW},
    {"Left", &TAppSettings::Left, dirS | dirW},
    {"Top", &TAppSettings::Top, dirS | dirW},
    {"SelectedGroup", &TAppSettings::SelectedGroup, dirR | dirW},
    {"FileStatusMode", &TAppSettings::FileStatusMode, dirR | dirW},
    {"MaxPlayTime", &TAppSettings::MaxPlayTime, dirR | dirW},
    {"BrakeSpeed", &TAppSettings::BrakeSpeed, dirR | dirW},
    {"PitchSpeed", &TAppSettings::PitchSpeed, dirR | dirW},
    {"PitchToSpeed", &TAppSettings::PitchToSpeed, dirR},
    {"EQPlayer", &TAppSettings::EQPlayer, dirR | dirW},
    {"CutterMin", &TAppSettings::CutterMin, dirR | dirW},
    {"CutterMax", &TAppSettings::CutterMax, dirR | dirW},
    {"CutterKind", &TAppSettings::CutterKind, dirR | dirW},
    {"RecordFormat", &TAppSettings::RecordFormat, dirR | dirW},
    {"MasterVolume", &TAppSettings::MasterVolume, dirR | dirW},
    {"MasterPanning", &TAppSettings::MasterPanning, dirR | dirW},
    {"MonitorVolume", &TAppSettings::MonitorVolume, dirR | dirW},
    {"MonitorPanning", &TAppSettings::MonitorPanning, dirR | dirW},
    {"RecordVolume", &TAppSettings::RecordVolume, dirR | dirW},
    {"RecordPanning", &TAppSettings::RecordPanning, dirR | dirW},
    {"FadeTime", &TAppSettings::FadeTime, dirR | dirW},
    {"FadeInStart", &TAppSettings::FadeInStart, dirR | dirW},
    {"FadeInEnd", &TAppSettings::FadeInEnd, dirR | dirW},
    {"FadeOutStart", &TAppSettings::FadeOutStart, dirR | dirW},
    {"FadeOutEnd", &TAppSettings::FadeOutEnd, dirR | dirW},
    {"VisPlugInIndex", &TAppSettings::VisPlugInIndex, dirR | dirW},
    {"VisPlugInPriority", &TAppSettings::VisPlugInPriority, dirR | dirW},
    {"VisPlugInInterval", &TAppSettings::VisPlugInInterval, dirR | dirW},
    {"MinRmsPeak", &TAppSettings::MinRmsPeak, dirR | dirW},
    {"MaxRmsPeak", &TAppSettings::MaxRmsPeak, dirR | dirW},
    {"MinLinPeak", &TAppSettings::MinLinPeak, dirR | dirW},
    {"MaxLinPeak", &TAppSettings::MaxLinPeak, dirR | dirW},
};

// An entry needs dirS or dirR to be read and dirW to be written; with both read bits it would be
// read twice, the second time with the first result as its default.
const TBoolValue GeneralBools[] = {
    {"LockMain", &TAppSettings::LockMain, dirS | dirW},
    {"ChangeScreen", &TAppSettings::ChangeScreen, dirS | dirW},
    {"ExplorerFullSize", &TAppSettings::ExplorerFullSize, dirS | dirW},
    {"DynamicsVisible", &TAppSettings::DynamicsVisible, dirS | dirW},
    {"DynamicsEnabled", &TAppSettings::DynamicsEnabled, dirS | dirW},
    {"MixerVisible", &TAppSettings::MixerVisible, dirS | dirW},
    {"RipperVisible", &TAppSettings::RipperVisible, dirS | dirW},
    {"GroupsVisible", &TAppSettings::GroupsVisible, dirR | dirW},
    {"GroupsSorted", &TAppSettings::GroupsSorted, dirR | dirW},
    {"RecorderVisible", &TAppSettings::RecorderVisible, dirR | dirW},
    {"ClockVisible", &TAppSettings::ClockVisible, dirR | dirW},
    {"ShowMixerLevels", &TAppSettings::ShowMixerLevels, dirR | dirW},
    {"ShowMixerBeats", &TAppSettings::ShowMixerBeats, dirR | dirW},
    {"ShowListColumns", &TAppSettings::ShowListColumns, dirS | dirW},
    {"ShowToolTips", &TAppSettings::ShowToolTips, dirR | dirW},
    {"HiddenMenus", &TAppSettings::HiddenMenus, dirR | dirW},
    {"AggressiveRefresh", &TAppSettings::AggressiveRefresh, dirR | dirW},
    {"CheckDefaultPlayer", &TAppSettings::CheckDefaultPlayer, dirS | dirW},
    {"RememberNewVersion", &TAppSettings::RememberNewVersion, dirS | dirW},
    {"RememberNewDrivers", &TAppSettings::RememberNewDrivers, dirS | dirW},
    {"FoundNewVersion", &TAppSettings::FoundNewVersion, dirS | dirW},
    {"CreateDataBackup", &TAppSettings::CreateDataBackup, dirR | dirW},
    {"AutoSave", &TAppSettings::AutoSave, dirR | dirW},
    {"PitchToBoth", &TAppSettings::PitchToBoth, dirR | dirW},
    {"CutterFirstRun", &TAppSettings::CutterFirstRun, dirR | dirW},
    {"LoadWaves", &TAppSettings::LoadWaves, dirR | dirW},
    {"SubDirs", &TAppSettings::SubDirs, dirR | dirW},
    {"DeleteDataFiles", &TAppSettings::DeleteDataFiles, dirR | dirW},
    {"ScanVBRFiles", &TAppSettings::ScanVBRFiles, dirR | dirW},
    {"CheckPlayLists", &TAppSettings::CheckPlayLists, dirR | dirW},
    {"MonitorEnabled", &TAppSettings::MonitorEnabled, dirR | dirW},
    {"SoftPitch", &TAppSettings::SoftPitch, dirR | dirW},
    {"SoftFades", &TAppSettings::SoftFades, dirR | dirW},
    {"HQResampling", &TAppSettings::HQResampling, dirR | dirW},
    {"AutoCue", &TAppSettings::AutoCue, dirR | dirW},
    {"AutoBPM", &TAppSettings::AutoBPM, dirR | dirW},
    {"AutoPlayMode", &TAppSettings::AutoPlayMode, dirR | dirW},
    {"WarnBeforeLoad", &TAppSettings::WarnBeforeLoad, dirR | dirW},
    {"LoadOnlyIfStopped", &TAppSettings::LoadOnlyIfStopped, dirR | dirW},
    {"DblClickLoad", &TAppSettings::DblClickLoad, dirR | dirW},
    {"ReloadCurrent", &TAppSettings::ReloadCurrent, dirR | dirW},
    {"RemoveDoneFiles", &TAppSettings::RemoveDoneFiles, dirR | dirW},
    {"BlinkBeforeDone", &TAppSettings::BlinkBeforeDone, dirR | dirW},
    {"UseNormalization", &TAppSettings::UseNormalization, dirR | dirW},
    {"UseSilenceDetection", &TAppSettings::UseSilenceDetection, dirR | dirW},
    {"SaveID3Tags", &TAppSettings::SaveID3Tags, dirR | dirW},
    {"WriteID3v2Tags", &TAppSettings::WriteID3v2Tags, dirR | dirW},
    {"WarnBeforeRemove", &TAppSettings::WarnBeforeRemove, dirR | dirW},
    {"VoiceActivated", &TAppSettings::VoiceActivated, dirR | dirW},
    {"CueMemDirectStart", &TAppSettings::CueMemDirectStart, dirR | dirW},
    {"MasterMuted", &TAppSettings::MasterMuted, dirR | dirW},
    {"MonitorMuted", &TAppSettings::MonitorMuted, dirR | dirW},
    {"FadeLocked", &TAppSettings::FadeLocked, dirR | dirW},
    {"VisPlugInAutoExec", &TAppSettings::VisPlugInAutoExec, dirR | dirW},
    {"VisPlugInActive", &TAppSettings::VisPlugInActive, dirR | dirW},
};

const TTextValue GeneralTexts[] = {
    {"NewVersionNumber", &TAppSettings::NewVersionNumber, dirS | dirW},
    {"CutterFile", &TAppSettings::CutterFile, dirR | dirW},
    {"VisPlugInFile", &TAppSettings::VisPlugInFile, dirR | dirW},
};

// The deck tables have no direction bits: LoadSettings reads each entry and SaveSettings writes
// it, once for each of the sections "Player1" to "Player3".
struct TDeckInt {
  const char* Name;
  int32_t TDeckSettings::*Field;
};
struct TDeckBool {
  const char* Name;
  bool TDeckSettings::*Field;
};
// PitchScale and TempoScale are missing here because they are clamped on reading, ShuffleMode and
// PitchOn because command-line switches can override them.
const TDeckInt DeckInts[] = {{"PitchMode", &TDeckSettings::PitchMode},
                             {"Pitch", &TDeckSettings::Pitch},
                             {"StatusMode", &TDeckSettings::StatusMode},
                             {"VisualMode", &TDeckSettings::VisualMode},
                             {"LastVisualMode", &TDeckSettings::LastVisualMode},
                             {"Volume", &TDeckSettings::Volume},
                             {"Panning", &TDeckSettings::Panning},
                             {"PreAmp", &TDeckSettings::PreAmp},
                             {"ReloadIndex", &TDeckSettings::ReloadIndex},
                             {"BPMRange", &TDeckSettings::BPMRange}};
const TDeckBool DeckBools[] = {{"LoopMode", &TDeckSettings::LoopMode},     {"SinglePlay", &TDeckSettings::SinglePlay},
                               {"BrakeMode", &TDeckSettings::BrakeMode},   {"Remaining", &TDeckSettings::Remaining},
                               {"BPMDisplay", &TDeckSettings::BPMDisplay}, {"Monitor", &TDeckSettings::Monitor},
                               {"Muted", &TDeckSettings::Muted},           {"UsePreAmp", &TDeckSettings::UsePreAmp}};

const TIntValue RipperInts[] = {{"CDAMode", &TAppSettings::CDAMode, dirR | dirW},
                                {"CDADevice", &TAppSettings::CDADevice, dirR | dirW},
                                {"CDABlockCount", &TAppSettings::CDABlockCount, dirR | dirW}};
// CDAForceGeneric carries dirW alone, so it is stored but passed by on reading. CDAInternalCodec
// is handled outside the table, as its writing depends on EncoderAvailable.
const TBoolValue RipperBools[] = {{"CDAUseCDText", &TAppSettings::CDAUseCDText, dirR | dirW},
                                  {"CDAForceGeneric", &TAppSettings::CDAForceGeneric, dirW},
                                  {"CDAEncodeDirect", &TAppSettings::CDAEncodeDirect, dirR | dirW},
                                  {"CDAWriteWaveFile", &TAppSettings::CDAWriteWaveFile, dirR | dirW}};

const TIntValue WriterInts[] = {{"CDWDevice", &TAppSettings::CDWDevice, dirR | dirW},
                                {"CDWGapSize", &TAppSettings::CDWGapSize, dirR | dirW},
                                {"CDWCacheSize", &TAppSettings::CDWCacheSize, dirR | dirW},
                                {"CDWCachePriority", &TAppSettings::CDWCachePriority, dirR | dirW},
                                {"CDWCachePercentage", &TAppSettings::CDWCachePercentage, dirR | dirW},
                                {"CDWDiscMode", &TAppSettings::CDWDiscMode, dirR | dirW}};
const TBoolValue WriterBools[] = {{"CDWImportSession", &TAppSettings::CDWImportSession, dirR | dirW},
                                  {"CDWBeep", &TAppSettings::CDWBeep, dirR | dirW},
                                  {"CDWPostGap", &TAppSettings::CDWPostGap, dirR | dirW},
                                  {"CDWCloseSession", &TAppSettings::CDWCloseSession, dirR | dirW},
                                  {"CDWMultiSession", &TAppSettings::CDWMultiSession, dirR | dirW},
                                  {"CDWBurnProof", &TAppSettings::CDWBurnProof, dirR | dirW},
                                  {"CDWEject", &TAppSettings::CDWEject, dirR | dirW},
                                  {"CDWMode2Xa", &TAppSettings::CDWMode2Xa, dirR | dirW},
                                  {"CDWJoliet", &TAppSettings::CDWJoliet, dirR | dirW},
                                  {"CDWFullPath", &TAppSettings::CDWFullPath, dirR | dirW},
                                  {"CDWCacheEnabled", &TAppSettings::CDWCacheEnabled, dirR | dirW}};

const TBoolValue ServerBools[] = {{"ServerEnabled", &TAppSettings::ServerEnabled, dirR | dirW}};
const TTextValue ServerTexts[] = {{"TelenetPort", &TAppSettings::TelenetPort, dirR | dirW},
                                  {"HttpPort", &TAppSettings::HttpPort, dirR | dirW},
                                  {"HttpDocDir", &TAppSettings::HttpDocDir, dirR | dirW},
                                  {"HttpDocDefault", &TAppSettings::HttpDocDefault, dirR | dirW},
                                  {"ListenAddress", &TAppSettings::ListenAddress, dirR | dirW}};

const TBoolValue CounterBools[] = {{"BPMAuto", &TAppSettings::BPMAuto, dirR | dirW},
                                   {"BPMFilter", &TAppSettings::BPMFilter, dirR | dirW},
                                   {"BPMPreview", &TAppSettings::BPMPreview, dirR | dirW}};
const TIntValue CounterInts[] = {{"BPMGain", &TAppSettings::BPMGain, dirR | dirW}};

// These names stand without a number for the sampler as a whole; the pads use the same section
// with numbered names such as "Volume1", so the two sets do not collide.
const TIntValue SamplerInts[] = {{"Pitch", &TAppSettings::SamplerPitch, dirR | dirW},
                                 {"Volume", &TAppSettings::SamplerVolume, dirR | dirW},
                                 {"Panning", &TAppSettings::SamplerPanning, dirR | dirW}};
const TBoolValue SamplerBools[] = {{"Monitor", &TAppSettings::SamplerMonitor, dirR | dirW},
                                   {"Muted", &TAppSettings::SamplerMuted, dirR | dirW},
                                   {"SinglePlay", &TAppSettings::SamplerSinglePlay, dirR | dirW},
                                   {"ScratchMode", &TAppSettings::SamplerScratchMode, dirR | dirW}};

// Reads a table of one section with the record's values as defaults.
template <typename TTable>
void ReadTable(TRegIniFile& Ini, const char* Section, const TTable& Table, uint8_t Dir) {
  for (const auto& v : Table) {
    // Keeps entries that share at least one bit with Dir; the rest of the record stays untouched.
    if (!(v.Dir & Dir)) continue;
    using TField = std::remove_reference_t<decltype(AppSettings.*(v.Field))>;
    // The choice is made at compile time from the field's type, since an assignment that suits one
    // type need not compile for another. A type that is neither bool nor int32_t is taken as text.
    // The present content serves as the default, so a missing value changes nothing.
    if constexpr (std::is_same_v<TField, bool>)
      AppSettings.*(v.Field) = Ini.ReadBool(Section, v.Name, AppSettings.*(v.Field));
    else if constexpr (std::is_same_v<TField, int32_t>)
      AppSettings.*(v.Field) = Ini.ReadInteger(Section, v.Name, AppSettings.*(v.Field));
    else
      AppSettings.*(v.Field) = Ini.ReadString(Section, v.Name, AppSettings.*(v.Field));
  }
}

// Writes values one by one: a failing value is logged and the next follows.
class TSettingsWriter {
 public:
  explicit TSettingsWriter(TRegIniFile& Ini) : FIni(Ini) {}
  // Runs Write and turns an exception into a log line and a set failure flag, so the values after
  // it are still written. Int, Bool, Text and the binary formats in SaveSettings go through here.
  template <typename F>
  void Put(const std::string& Section, const std::string& Name, F&& Write) {
    try {
      // Exception has a handler of its own so that its Message() reaches the log; other standard
      // exceptions give their what().
      Write();
    } catch (const Exception& e) {
      Fail(Section, Name, e.Message());
    } catch (const std::exception& e) {
      Fail(Section, Name, e.what());
    }
  }
  void Int(const std::string& Section, const std::string& Name, int32_t Value) {
    Put(Section, Name, [&] { FIni.WriteInteger(Section, Name, Value); });
  }
  void Bool(const std::string& Section, const std::string& Name, bool Value) {
    Put(Section, Name, [&] { FIni.WriteBool(Section, Name, Value); });
  }
  void Text(const std::string& Section, const std::string& Name, const std::string& Value) {
    Put(Section, Name, [&] { FIni.WriteString(Section, Name, Value); });
  }
  template <typename TTable>
  void Table(const char* Section, const TTable& Table) {
    // The counterpart of ReadTable with the same choice by field type, so a value is written in
    // the type in which it is read.
    for (const auto& v : Table) {
      if (!(v.Dir & dirW)) continue;
      using TField = std::remove_reference_t<decltype(AppSettings.*(v.Field))>;
      if constexpr (std::is_same_v<TField, bool>)
        Bool(Section, v.Name, AppSettings.*(v.Field));
      else if constexpr (std::is_same_v<TField, int32_t>)
        Int(Section, v.Name, AppSettings.*(v.Field));
      else
        Text(Section, v.Name, AppSettings.*(v.Field));
    }
  }
  bool Failed() const { return FFailed; }
  void Fail(const std::string& Section, const std::string& Name, const std::string& Why) {
    // Set and not cleared again, so Failed() answers for the writer's whole life and not for the
    // last value.
    FFailed = true;
    LogMessage("Settings: unable to write " + Section + "\\" + Name + ": " + Why);
  }

 private:
  // Held by reference: the TRegIniFile must outlive the writer. In SaveSettings it is declared
  // before the writer and so destroyed after it.
  TRegIniFile& FIni;
  bool FFailed = false;
};

std::string NativeFolder(const std::string& Folder) {
  // An unset folder stays empty; going on would give it a delimiter and make it look like a real
  // path.
  if (Folder.empty()) return Folder;
  // Stored folders may have the Windows form or the native one, and just the former is converted.
  // The result ends with a delimiter, so that a file name can be appended directly.
  std::string native = IsWindowsFormPath(Folder) ? WinPathToNative(Folder) : Folder;
  return IncludeTrailingPathDelimiter(native);
}

// The binary format values of the ripper: refused unless their size is right.
void ReadBinaryFormats() {
  std::string key = SettingsKey + "\\Ripper";
  // The call with size 0 and no buffer asks for the stored size; the second call fetches the
  // bytes.
  int32_t size = RegReadBinary(RegRoot, key, "CDAWaveFormat", 0, nullptr);
  // At least 18 bytes are needed because bytes 16 and 17 are read below; the upper bound keeps a
  // damaged value from asking for a huge buffer.
  if (size >= 18 && size <= 1025) {
    TFormatBytes bytes(size_t(size), 0);
    // The size must come back unchanged, as the value could have been replaced between the two
    // calls.
    if (RegReadBinary(RegRoot, key, "CDAWaveFormat", size, bytes.data()) == size) {
      // Bytes 16 and 17 hold the count of extra bytes behind the 18-byte header, low byte first.
      // With 12 and 0 there, extra is 12 and a value of 30 bytes just passes; a count of 13 would
      // need 31 and is refused.
      int32_t extra = int32_t(bytes[16]) | int32_t(bytes[17]) << 8;
      // Format tag 1 is PCM, which has no extra bytes: the value is cut to 18 whatever its count
      // claims.
      bool pcm = (int32_t(bytes[0]) | int32_t(bytes[1]) << 8) == 1;
      if (pcm || 18 + extra <= size) {
        bytes.resize(pcm ? 18 : size_t(18 + extra));
        RipperWaveFormat = bytes;
      } else {
        LogMessage("Settings: CDAWaveFormat claims more extra bytes than it holds and is ignored");
      }
    }
  }
  // Three 32-bit numbers, low byte first, in the order in which SaveSettings packs them. Another
  // size leaves EncoderFormat as it was.
  if (RegReadBinary(RegRoot, key, "MP3Format", 0, nullptr) == 12) {
    uint8_t b[12];
    if (RegReadBinary(RegRoot, key, "MP3Format", 12, b) == 12) {
      auto get = [&](int i) {
        // The bytes 44 AC 00 00 give 0xAC44 = 44100. Shifting as unsigned keeps a high top byte
        // from running into the sign bit of an int.
        return int32_t(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
      };
      EncoderFormat = std::make_unique<TEncoderFormat>(TEncoderFormat{get(0), get(4), get(8)});
    }
  }
}

// Relies on s.AppVersion still being the stored version, so it has to run before LoadSettings
// replaces that at its end.
void ReadCDDatabase(TRegIniFile& Ini) {
  TAppSettings& s = AppSettings;
  std::string server = Ini.ReadString("Ripper", "CDDBServer", s.CDDBServer);
  // An empty or retired server name becomes the successor here, so the test below sees the name
  // that would really be used.
  if (server.empty() || AnsiCompareText(server, CDDBRetiredServer) == 0) server = CDDBSuccessorServer;
  // Settings older than 4700 that name the successor, directly or by the replacement above, keep
  // the record's server, location and port. An old location or port is thus not paired with the
  // new server, while a server of the user's own is taken with both.
  if (s.AppVersion >= 4700 || AnsiCompareText(server, CDDBSuccessorServer) != 0) {
    s.CDDBServer = server;
    s.CDDBLocation = Ini.ReadString("Ripper", "CDDBLocation", s.CDDBLocation);
    s.CDDBPort = Ini.ReadString("Ripper", "CDDBPort", s.CDDBPort);
    if (s.CDDBPort.empty()) s.CDDBPort = CDDBEmptyPort;
  }
  // Read whatever the server turned out to be; an empty address gets the default one.
  s.CDDBEmail = Ini.ReadString("Ripper", "CDDBEmail", s.CDDBEmail);
  if (s.CDDBEmail.empty()) s.CDDBEmail = CDDBDefaultEmail;
}

// PadKey("File", 3) gives "File3". The numbers count from 1 while the arrays count from 0, so
// callers pass index + 1 or index with n - 1.
std::string PadKey(const char* Name, int32_t N) { return std::string(Name) + std::to_string(N); }

}  // namespace

std::string UserDataFolder() {
  // Without the trailing delimiter ExtractFilePath drops the last folder: "x/App/Data/" becomes
  // "x/App/Data" and then "x/App/". With it left on, the path would come back unchanged.
  std::string data = ExcludeTrailingPathDelimiter(DefaultDataFolder());
  return IncludeTrailingPathDelimiter(ExtractFilePath(data));
}

// An exception ends the pass with a log line, and what was not yet read keeps the record's values.
void ReadStartupSettings() {
  try {
    TRegIniFile ini(SettingsKey);
    int32_t version = ini.ReadInteger("General", "Version", 0);
    if (version != 0) {
      // The old value "Version" moves to "InfVersion", written before the old one is deleted so
      // that a failure between the two steps does not lose the number.
      ini.WriteInteger("General", "InfVersion", version);
      // DeleteValue works on the current key, so the section is opened by its full path and the
      // key changed back below; otherwise the later section names would be looked up under
      // "General".
      if (ini.OpenKey("\\" + SettingsKey + "\\General", false)) ini.DeleteValue("Version");
      ini.OpenKey("\\" + SettingsKey, false);
    }
    // A missing LangVersion reads as 0 and has the stored columns and printer settings discarded.
    // SaveSettings writes the present LanguageTableVersion, which ends this for later starts
    // unless that is 0.
    if (ini.ReadInteger("General", "LangVersion", 0) == 0) {
      ini.DeleteKey("\\" + SettingsKey + "\\Columns");
      ini.DeleteKey("\\" + SettingsKey + "\\Printer");
      ini.OpenKey("\\" + SettingsKey, false);
    }
    TAppSettings& s = AppSettings;
    // The default is true, so a start without stored settings counts as a first run; SaveSettings
    // stores false.
    s.FirstRun = ini.ReadBool("General", "FirstRun", true);
    // Comes after the move above, or the number just carried over would be missed. The default 10
    // equals what SaveSettings writes.
    s.InfVersion = ini.ReadInteger("General", "InfVersion", 10);
    ReadTable(ini, "General", GeneralInts, dirS);
    ReadTable(ini, "General", GeneralBools, dirS);
    ReadTable(ini, "General", GeneralTexts, dirS);
    TFileNameSettings& names = FileNameSettings();
    names.FileSeparator = ini.ReadString("General", "FileSeparator", names.FileSeparator);
    // FileToken[0] to FileToken[3] are stored as "FileToken1" to "FileToken4".
    for (int32_t i = 0; i < 4; ++i)
      names.FileToken[i] = ini.ReadString("General", PadKey("FileToken", i + 1), names.FileToken[i]);
  } catch (const std::exception& e) {
    LogMessage(std::string("Settings: early read failed: ") + e.what());
  }
}

// Fills the rest of AppSettings and the folder globals. AutoStartSwitch overrides some stored
// values, and ShuffleSwitch counts only together with it. FirstRun is false afterwards, so code
// that depends on a first run must ask before this call.
void LoadSettings(bool AutoStartSwitch, bool ShuffleSwitch) {
  // Fixes the separator so that numbers in text do not depend on the user's locale; SaveSettings
  // does the same.
  DecimalSeparator = '.';
  // Opened before the reading starts, so that the failures logged below have a place to go.
  OpenLog(UserDataFolder() + "Failed.log");
  TAppSettings& s = AppSettings;
  try {
    TRegIniFile ini(SettingsKey);
    const char* g = "General";
    // Folders.
    DataPath = NativeFolder(ini.ReadString(g, "DataPath", DataPath));
    PlayListPath = NativeFolder(ini.ReadString(g, "PlayListPath", PlayListPath));
    RipperPath = NativeFolder(ini.ReadString(g, "RipperPath", RipperPath));
    MP3Path = NativeFolder(ini.ReadString(g, "MP3Path", MP3Path));
    RecordPath = NativeFolder(ini.ReadString(g, "RecordPath", RecordPath));
    CuePath = NativeFolder(ini.ReadString(g, "CuePath", CuePath));
    SelectedPath = NativeFolder(ini.ReadString(g, "SelectedPath", SelectedPath));
    // Has to precede the version tests below and ReadCDDatabase. Without a stored version it is 0,
    // which fails each "at least" test.
    s.AppVersion = ini.ReadInteger(g, "AppVersion", 0);
    PlugInPath = NativeFolder(ini.ReadString(g, "PlugInPath", PlugInPath));
    ReadTable(ini, g, GeneralInts, dirR);
    ReadTable(ini, g, GeneralBools, dirR);
    ReadTable(ini, g, GeneralTexts, dirR);
    // Clamps.
    s.PitchScale = std::max(1, ini.ReadInteger(g, "PitchScale", s.PitchScale));
    s.BrakeSpeed = std::max(1, s.BrakeSpeed);
    s.PitchSpeed = std::max(1, s.PitchSpeed);
    s.PitchToSpeed = std::max(1, s.PitchToSpeed);
    // Held to 1 to 3: a stored 0 gives 1 and a stored 7 gives 3.
    s.TempoScale = std::clamp(ini.ReadInteger(g, "TempoScale", s.TempoScale), 1, 3);
    // Devices, unless started with "O".
    if (!StartSwitchO) {
      // The devices fall back to fixed numbers, 0 or for recording -1, not to the record's present
      // content as the buffer sizes do.
      s.DriverInterface = ini.ReadInteger(g, "DriverInterface", 0);
      s.DevPlayerA = ini.ReadInteger(g, "DevPlayerA", 0);
      s.DevMonitor = ini.ReadInteger(g, "DevMonitor", 0);
      s.DevPlayerB = ini.ReadInteger(g, "DevPlayerB", 0);
      s.DevRipper = ini.ReadInteger(g, "DevRipper", 0);
      s.DevSampler = ini.ReadInteger(g, "DevSampler", 0);
      s.RecordDevice = ini.ReadInteger(g, "RecordDevice", -1);
      s.WOSBufferSize = ini.ReadInteger(g, "WOSBufferSize", s.WOSBufferSize);
      s.DSBufferSize = ini.ReadInteger(g, "DSBufferSize", s.DSBufferSize);
      s.KRNLBufferSize = ini.ReadInteger(g, "KRNLBufferSize", s.KRNLBufferSize);
      s.LowestLatency = ini.ReadBool(g, "LowestLatency", s.LowestLatency);
      // Settings stored before version 4000 keep the record's PreloadSize; SilenceLevel below
      // follows the same rule but does not depend on the switch.
      if (s.AppVersion >= 4000) s.PreloadSize = ini.ReadInteger(g, "PreloadSize", s.PreloadSize);
    }
    if (s.AppVersion >= 4000) s.SilenceLevel = ini.ReadInteger(g, "SilenceLevel", s.SilenceLevel);
    // Before version 3300 the stored value is not consulted and the option is off.
    s.AlternateCuePlay = s.AppVersion >= 3300 ? ini.ReadBool(g, "AlternateCuePlay", s.AlternateCuePlay) : false;
    s.WasAutoPilot = AutoStartSwitch ? true : ini.ReadBool(g, "WasAutoPilot", s.WasAutoPilot);
    s.ShowWaitList = AutoStartSwitch ? true : ini.ReadBool(g, "ShowWaitList", s.ShowWaitList);
    // Decks.
    for (int32_t n = 0; n < 3; ++n) {
      // Index 0 belongs to section "Player1", index 2 to "Player3".
      std::string section = "Player" + std::to_string(n + 1);
      TDeckSettings& d = s.Player[n];
      d.PitchScale = std::max(1, ini.ReadInteger(section, "PitchScale", d.PitchScale));
      d.TempoScale = std::clamp(ini.ReadInteger(section, "TempoScale", d.TempoScale), 1, 3);
      // Forced on when both switches are given; with the automatic start alone the stored value
      // counts. PitchOn, in contrast, is forced off by the automatic start alone.
      d.ShuffleMode = AutoStartSwitch && ShuffleSwitch ? true : ini.ReadBool(section, "ShuffleMode", d.ShuffleMode);
      d.PitchOn = AutoStartSwitch ? false : ini.ReadBool(section, "PitchOn", d.PitchOn);
      for (const TDeckInt& v : DeckInts) d.*(v.Field) = ini.ReadInteger(section, v.Name, d.*(v.Field));
      for (const TDeckBool& v : DeckBools) d.*(v.Field) = ini.ReadBool(section, v.Name, d.*(v.Field));
    }
    // Ripper, writer, server, gain control, equalisers, tempo counter.
    ReadTable(ini, "Ripper", RipperInts, dirR);
    ReadTable(ini, "Ripper", RipperBools, dirR);
    s.CDAInternalCodec = ini.ReadBool("Ripper", "CDAInternalCodec", s.CDAInternalCodec);
    ReadCDDatabase(ini);
    ReadBinaryFormats();
    ReadTable(ini, "Writer", WriterInts, dirR);
    ReadTable(ini, "Writer", WriterBools, dirR);
    ReadTable(ini, "Server", ServerBools, dirR);
    ReadTable(ini, "Server", ServerTexts, dirR);
    s.AGCPreset = ini.ReadInteger("AGC", "Preset", s.AGCPreset);
    for (int32_t n = 0; n < 3; ++n)
      s.EQEnabled[n] = ini.ReadBool("EQ" + std::to_string(n + 1), "Enabled", s.EQEnabled[n]);
    ReadTable(ini, "BPMCounter", CounterBools, dirR);
    ReadTable(ini, "BPMCounter", CounterInts, dirR);
    // Sampler.
    s.SamplerPlayer = ini.ReadInteger("Sampler", "Player", -1);
    // Both a missing value and a stored -1 end up as 1.
    if (s.SamplerPlayer == -1) s.SamplerPlayer = 1;
    ReadTable(ini, "Sampler", SamplerInts, dirR);
    ReadTable(ini, "Sampler", SamplerBools, dirR);
    for (int32_t n = 1; n <= 9; ++n) {
      // Pads get fixed defaults instead of the record's content, so a pad without stored values is
      // reset here. The names run from 1 to 9, the array from 0 to 8.
      TPadSettings& p = s.Pads[n - 1];
      p.File = ini.ReadString("Sampler", PadKey("File", n), "");
      p.Loop = ini.ReadBool("Sampler", PadKey("Loop", n), false);
      p.Volume = ini.ReadInteger("Sampler", PadKey("Volume", n), TPadSettings::UnityVolumeSetting);
      p.Panning = ini.ReadInteger("Sampler", PadKey("Panning", n), 0);
      p.Pitch = ini.ReadInteger("Sampler", PadKey("Pitch", n), 0);
      p.StartPos = ini.ReadInteger("Sampler", PadKey("StartPos", n), 0);
      p.EndPos = ini.ReadInteger("Sampler", PadKey("EndPos", n), -1);
      p.FadeIn = ini.ReadInteger("Sampler", PadKey("FadeIn", n), 0);
      p.FadeOut = ini.ReadInteger("Sampler", PadKey("FadeOut", n), 0);
      p.CuePoints = ini.ReadString("Sampler", PadKey("CuePoints", n), "");
    }
    // TitleReadSettings() has fields of its own for these two options, so they are copied once the
    // tables have been read; a later change of AppSettings does not reach them by itself.
    TitleReadSettings().ScanVBRFiles = s.ScanVBRFiles;
    TitleReadSettings().CDAUseCDText = s.CDAUseCDText;
  } catch (const std::exception& e) {
    LogMessage(std::string("Settings: read failed: ") + e.what());
  }
  // The settings key of the program that ran last; the version of this program.
  try {
    // In a try block of its own: a failed read above does not stop this write, and a failure here
    // does not touch the settings already read.
    TRegIniFile fixed(FixedSettingsKey);
    fixed.WriteString("", "LastApp", SettingsKey);
  } catch (const std::exception& e) {
    LogMessage(std::string("Settings: unable to write LastApp: ") + e.what());
  }
  // The stored version has served its purpose by now; set earlier, this would make old settings
  // pass as current ones.
  s.AppVersion = int32_t(AppVersionNumber);
  s.FirstRun = false;
}

// Gives nine list lines, one for each pad at the pad's own index; the line stays empty for a pad
// without a file or with one that cannot be used. Missing is added to and not reset, so the caller
// must start it at a known value.
std::vector<std::string> LoadSamplerPads(int32_t& Missing) {
  std::vector<std::string> lines(9);
  for (int32_t n = 0; n < 9; ++n) {
    TPadSettings& p = AppSettings.Pads[n];
    if (p.File.empty()) continue;
    std::string line = MakeListLine(NativeListPath(p.File));
    if (line.empty()) {
      ++Missing;
      CollectLogLine(p.File);
      // The pad forgets a file it could not list, so the next SaveSettings stores it empty and it
      // is not reported again.
      p.File.clear();
      continue;
    }
    TAudioFileInfo info;
    // The line supplies what is known of the file; the pad's own volume, positions, fades and cues
    // are then laid over it, so this order must stay.
    ListLineToFileInfo(line, info);
    // Marks the line with the version under which the pad's values were stored, before
    // UpgradeListLine gets to see it.
    info.LineVersion = AppSettings.InfVersion;
    info.Volume = p.Volume;
    info.Panning = p.Panning;
    info.Pitch = p.Pitch;
    info.StartPos = p.StartPos;
    info.EndPos = p.EndPos;
    info.FadeIn = p.FadeIn;
    info.FadeOut = p.FadeOut;
    TextToCues(p.CuePoints, info.CuePoints);
    line = FileInfoToListLine(info);
    // A line that is refused here leaves the pad empty but does not count as missing.
    if (UpgradeListLine(line)) lines[size_t(n)] = line;
  }
  return lines;
}

// Writes as much as it can: one failed value does not stop the others. True means that both keys
// could be opened and no value failed.
bool SaveSettings(bool ReportErrors) {
  DecimalSeparator = '.';
  TAppSettings& s = AppSettings;
  bool failed = false;
  try {
    TRegIniFile fixed(FixedSettingsKey);
    TSettingsWriter fw(fixed);
    fw.Text("", "SelectedSkin", s.SelectedSkin);
    // Kept outside the block, so that the outcome of the fixed key is still known after the second
    // key has been handled.
    failed = fw.Failed();
  } catch (const std::exception& e) {
    LogMessage(std::string("Settings: unable to open the fixed key: ") + e.what());
    failed = true;
  }
  try {
    TRegIniFile ini(SettingsKey);
    TSettingsWriter w(ini);
    const char* g = "General";
    // Changes the globals themselves and not just the stored text, so code that appends file names
    // after a save finds the delimiter there.
    DataPath = IncludeTrailingPathDelimiter(DataPath);
    PlayListPath = IncludeTrailingPathDelimiter(PlayListPath);
    w.Int(g, "AppVersion", int32_t(AppVersionNumber));
    // The same number that ReadStartupSettings takes as its default; the two must change together,
    // as LoadSamplerPads stamps the pad lines with it.
    w.Int(g, "InfVersion", 10);
    w.Int(g, "LangVersion", LanguageTableVersion);
    w.Bool(g, "FirstRun", false);
    w.Text(g, "Language", s.Language);
    w.Text(g, "SelectedSkin", s.SelectedSkin);
    w.Int(g, "AboutMode", AboutMode);
    w.Text(g, "AppPath", AppPath);
    w.Text(g, "DataPath", DataPath);
    w.Text(g, "RipperPath", RipperPath);
    w.Text(g, "MP3Path", MP3Path);
    w.Text(g, "RecordPath", RecordPath);
    w.Text(g, "CuePath", CuePath);
    w.Text(g, "SelectedPath", SelectedPath);
    w.Text(g, "PlugInPath", PlugInPath);
    const TFileNameSettings& names = FileNameSettings();
    w.Text(g, "FileSeparator", names.FileSeparator);
    for (int32_t i = 0; i < 4; ++i) w.Text(g, PadKey("FileToken", i + 1), names.FileToken[i]);
    w.Int(g, "PitchScale", s.PitchScale);
    w.Int(g, "TempoScale", s.TempoScale);
    w.Int(g, "DriverInterface", s.DriverInterface);
    w.Int(g, "DevPlayerA", s.DevPlayerA);
    w.Int(g, "DevPlayerB", s.DevPlayerB);
    w.Int(g, "DevMonitor", s.DevMonitor);
    w.Int(g, "DevRipper", s.DevRipper);
    w.Int(g, "DevSampler", s.DevSampler);
    w.Int(g, "RecordDevice", s.RecordDevice);
    w.Int(g, "WOSBufferSize", s.WOSBufferSize);
    w.Int(g, "DSBufferSize", s.DSBufferSize);
    w.Int(g, "KRNLBufferSize", s.KRNLBufferSize);
    w.Bool(g, "LowestLatency", s.LowestLatency);
    w.Int(g, "PreloadSize", s.PreloadSize);
    w.Int(g, "SilenceLevel", s.SilenceLevel);
    w.Bool(g, "AlternateCuePlay", s.AlternateCuePlay);
    w.Bool(g, "WasAutoPilot", s.WasAutoPilot);
    w.Bool(g, "ShowWaitList", s.ShowWaitList);
    w.Table(g, GeneralInts);
    w.Table(g, GeneralBools);
    w.Table(g, GeneralTexts);
    for (int32_t n = 0; n < 3; ++n) {
      std::string section = "Player" + std::to_string(n + 1);
      const TDeckSettings& d = s.Player[n];
      w.Int(section, "PitchScale", d.PitchScale);
      w.Int(section, "TempoScale", d.TempoScale);
      w.Bool(section, "ShuffleMode", d.ShuffleMode);
      w.Bool(section, "PitchOn", d.PitchOn);
      for (const TDeckInt& v : DeckInts) w.Int(section, v.Name, d.*(v.Field));
      for (const TDeckBool& v : DeckBools) w.Bool(section, v.Name, d.*(v.Field));
    }
    w.Table("Ripper", RipperInts);
    w.Table("Ripper", RipperBools);
    // Left alone while no encoder is available, so the stored choice survives such a run.
    if (s.EncoderAvailable) w.Bool("Ripper", "CDAInternalCodec", s.CDAInternalCodec);
    w.Text("Ripper", "CDDBServer", s.CDDBServer);
    w.Text("Ripper", "CDDBLocation", s.CDDBLocation);
    w.Text("Ripper", "CDDBPort", s.CDDBPort);
    w.Text("Ripper", "CDDBEmail", s.CDDBEmail);
    w.Put("Ripper", "MP3Format", [&] {
      // Returning without a write counts as success and leaves the stored value as it is.
      if (!s.EncoderAvailable || !EncoderFormat) return;
      uint8_t b[12];
      int32_t v[3] = {EncoderFormat->SampleRate, EncoderFormat->Channels, EncoderFormat->BitRate};
      // Packs low byte first, as ReadBinaryFormats expects: for i = 5 it takes v[1] shifted by 8,
      // the second byte of Channels.
      for (int i = 0; i < 12; ++i) b[i] = uint8_t(uint32_t(v[i / 4]) >> (8 * (i % 4)));
      TRegistry reg;
      // A registry object of its own leaves the current key of ini where it is. The exception ends
      // in Put, which logs it and marks the save as failed.
      if (!reg.OpenKey("\\" + SettingsKey + "\\Ripper", true)) throw Exception("Unable to open the ripper key");
      reg.WriteBinaryData("MP3Format", b, 12);
    });
    w.Put("Ripper", "CDAWaveFormat", [&] {
      // Fewer than 18 bytes cannot hold the count in bytes 16 and 17 that the next step reads.
      if (RipperWaveFormat.size() < 18) return;
      // Stores the header and the extra bytes it claims but not more than there are: 40 bytes with
      // a count of 12 give 30, and 18 bytes with a count of 12 stay at 18.
      size_t size =
          std::min<size_t>(RipperWaveFormat.size(), 18 + size_t(RipperWaveFormat[16] | RipperWaveFormat[17] << 8));
      TRegistry reg;
      if (!reg.OpenKey("\\" + SettingsKey + "\\Ripper", true)) throw Exception("Unable to open the ripper key");
      reg.WriteBinaryData("CDAWaveFormat", RipperWaveFormat.data(), int32_t(size));
    });
    w.Table("Writer", WriterInts);
    w.Table("Writer", WriterBools);
    w.Table("Server", ServerBools);
    w.Table("Server", ServerTexts);
    w.Int("AGC", "Preset", s.AGCPreset);
    for (int32_t n = 0; n < 3; ++n) w.Bool("EQ" + std::to_string(n + 1), "Enabled", s.EQEnabled[n]);
    w.Table("BPMCounter", CounterBools);
    w.Table("BPMCounter", CounterInts);
    w.Int("Sampler", "Player", s.SamplerPlayer);
    w.Table("Sampler", SamplerInts);
    w.Table("Sampler", SamplerBools);
    for (int32_t n = 1; n <= 9; ++n) {
      const TPadSettings& p = s.Pads[n - 1];
      w.Text("Sampler", PadKey("File", n), p.File);
      w.Bool("Sampler", PadKey("Loop", n), p.Loop);
      w.Int("Sampler", PadKey("Volume", n), p.Volume);
      w.Int("Sampler", PadKey("Panning", n), p.Panning);
      w.Int("Sampler", PadKey("Pitch", n), p.Pitch);
      w.Int("Sampler", PadKey("StartPos", n), p.StartPos);
      w.Int("Sampler", PadKey("EndPos", n), p.EndPos);
      w.Int("Sampler", PadKey("FadeIn", n), p.FadeIn);
      w.Int("Sampler", PadKey("FadeOut", n), p.FadeOut);
      w.Text("Sampler", PadKey("CuePoints", n), p.CuePoints);
    }
    // Keeps a failure of the fixed key; assigning Failed() alone would forget it.
    failed = failed || w.Failed();
  } catch (const std::exception& e) {
    // Put already deals with single values, so chiefly a failure to open the key arrives here.
    LogMessage(std::string("Settings: unable to open the settings key: ") + e.what());
    failed = true;
  }
  if (failed && ReportErrors && ShowMessageHook) ShowMessageHook(LoadLangStr(83), 0);
  return !failed;
}

// "x.ini" gives "x.~in": a tilde and the first two letters of the extension. A name without an
// extension, or with a bare dot, comes back unchanged.
std::string BackupFileName(const std::string& File) {
  std::string ext = ExtractFileExt(File);
  if (ext.size() < 2) return File;
  return ChangeFileExt(File, ".~" + ext.substr(1, 2));
}

namespace {
// Reads one value from the file or, when that is missing, from its backup. If neither exists the
// ini is empty and the caller's default answers. The result is returned by value, as the ini is
// gone after the call, and since nothing is changed its destructor writes nothing.
template <typename F>
auto ReadIniValueOf(const std::string& File, F Read) {
  std::string file = FileExists(File) ? File : BackupFileName(File);
  TBigIniFile ini(file);
  return Read(ini);
}
}  // namespace

int32_t ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name, int32_t Default) {
  return ReadIniValueOf(File, [&](TBigIniFile& ini) { return ini.ReadInteger(Section, Name, Default); });
}

std::string ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name,
                         const std::string& Default) {
  return ReadIniValueOf(File, [&](TBigIniFile& ini) { return ini.ReadString(Section, Name, Default); });
}

// Needed for defaults given as literals: a pointer converts to bool by a standard conversion,
// which beats the one to std::string, so the call would otherwise pick the bool overload.
std::string ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name,
                         const char* Default) {
  return ReadIniValue(File, Section, Name, std::string(Default));
}

bool ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name, bool Default) {
  return ReadIniValueOf(File, [&](TBigIniFile& ini) { return ini.ReadBool(Section, Name, Default); });
}

// ---------------------------------------------------------------------------------
// Backups.

std::string BackupFolderName(TDateTime When) { return MakeValidFileName(DateToStr(When) + " - " + TimeToStr(When)); }

namespace {

// Copies every file of Folder matching Mask into Target; false when a copy failed.
bool CopyMatching(const std::string& Folder, const std::string& Mask, const std::string& Target) {
  bool ok = true;
  TSearchRec found;
  if (FindFirst(Folder + Mask, faAnyFile & ~faDirectory, found) == 0) {
    do {
      // Tested again because the search mask alone is not relied on to leave folders out.
      if (found.Attr & faDirectory) continue;
      // FALSE lets the copy replace a file already in Target, so of two files with one name the
      // one copied later stays. A failure is noted and the remaining files are still tried.
      if (!CopyFile((Folder + found.Name).c_str(), (Target + found.Name).c_str(), FALSE)) {
        LogMessage("Backup: unable to copy " + Folder + found.Name);
        ok = false;
      }
    } while (FindNext(found) == 0);
    FindClose(found);
  }
  return ok;
}

}  // namespace

// Runs in the order gather, rename, prune. A failed copy or rename removes the partial folder and
// leaves the older backups unpruned.
bool CreateDataBackup(bool ArchiveReadOnly) {
  if (ShowMessageHook) ShowMessageHook(LoadLangStr(114), -1);
  std::string backups = DataBackupPath();
  std::string final = backups + BackupFolderName(Now()) + "/";
  // The leading dot makes ListBackups pass the folder by, so an unfinished backup is neither
  // counted nor chosen as the oldest. The mask keeps the number from being negative.
  std::string partial = backups + ".partial-" + std::to_string(NewEntryID() & 0x7FFFFFFF) + "/";
  bool ok = CreateDirPath(partial);
  if (ok) {
    std::string data = IncludeTrailingPathDelimiter(DataPath);
    std::string lists = IncludeTrailingPathDelimiter(PlayListPath);
    // With a read-only archive just the play lists are copied. CopyMatching stands before "&& ok"
    // so that the remaining masks are still tried after a failure.
    if (!ArchiveReadOnly)
      for (const char* mask : ArchiveBackupMasks) ok = CopyMatching(data, mask, partial) && ok;
    for (const char* mask : PlayListBackupMasks) ok = CopyMatching(lists, mask, partial) && ok;
  }
  if (ok) {
    // Another backup in the same second: the earlier one stays.
    if (DirectoryExists(ExcludeTrailingPathDelimiter(final))) DeleteDirTree(ExcludeTrailingPathDelimiter(final));
    // The final name appears by a rename, after the copying has succeeded; a folder half filled by
    // a broken run keeps its partial name.
    ok = MoveFile(ExcludeTrailingPathDelimiter(partial).c_str(), ExcludeTrailingPathDelimiter(final).c_str());
  }
  if (!ok) {
    DeleteDirTree(ExcludeTrailingPathDelimiter(partial));
    LogMessage("Backup: the data backup failed and was removed");
  } else {
    // Runs after success only, so a failed attempt does not cost an older backup through pruning.
    PruneBackups();
  }
  if (ShowMessageHook) ShowMessageHook(std::string(), -1);
  return ok;
}

namespace {

struct TBackupFolder {
  std::string Name;
  int32_t Time;
};

std::vector<TBackupFolder> ListBackups() {
  std::vector<TBackupFolder> folders;
  std::string backups = DataBackupPath();
  TSearchRec found;
  if (FindFirst(backups + "*", faDirectory, found) == 0) {
    do {
      // The search also returns plain files, hence the test of the attribute. The test of the
      // first character covers the partial folders.
      if (!(found.Attr & faDirectory) || found.Name == "." || found.Name == ".." || found.Name[0] == '.') continue;
      folders.push_back(TBackupFolder{found.Name, found.Time});
    } while (FindNext(found) == 0);
    FindClose(found);
  }
  return folders;
}

}  // namespace

void DeleteOldestBackup() {
  std::vector<TBackupFolder> folders = ListBackups();
  if (folders.empty()) return;
  size_t oldest = 0;
  // Times are compared as unsigned, so one with the top bit set counts as late and not as
  // negative. Of equal times the first one listed goes.
  for (size_t i = 1; i < folders.size(); ++i)
    if (uint32_t(folders[i].Time) < uint32_t(folders[oldest].Time)) oldest = i;
  DeleteDirTree(DataBackupPath() + folders[oldest].Name);
}

void PruneBackups() {
  // The count is taken once and runs down: with 12 folders and a limit of 10 there would be two
  // passes. It ends even when a folder cannot be deleted, and DeleteOldestBackup lists the folders
  // anew in each pass.
  for (size_t n = ListBackups().size(); n > size_t(MaxBackups); --n) DeleteOldestBackup();
}
