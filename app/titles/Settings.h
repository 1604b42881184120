#pragma once
// The user's settings: one typed record of every section and value of the settings
// tree, read and written through TRegIniFile under HKEY_CURRENT_USER, and the rules of
// reading and writing them (migrations, clamps, start switches); the reader of single
// values from the archive's INI files; the data backups.
//
// Values are registry texts: integers in decimal ("0x" hexadecimal is read too),
// booleans 1 and 0 (true when not 0); a missing or unreadable value gives its default.
// Applying the values to windows, decks and engines is the main window's: it reads the
// record after LoadSettings and fills it before SaveSettings.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Global.h"

struct TDeckSettings {
  int32_t PitchScale = 2;
  int32_t TempoScale = 2;
  bool ShuffleMode = false;
  bool LoopMode = false;
  bool SinglePlay = false;
  bool BrakeMode = false;
  bool Remaining = false;
  int32_t PitchMode = 0;
  bool BPMDisplay = true;
  int32_t Pitch = 0;
  bool PitchOn = false;
  int32_t StatusMode = 0;
  int32_t VisualMode = 0;
  int32_t LastVisualMode = 0;
  int32_t Volume = 291936;
  int32_t Panning = 0;
  bool Monitor = false;
  bool Muted = false;
  bool UsePreAmp = false;
  int32_t PreAmp = 0;
  int32_t ReloadIndex = 0;
  int32_t BPMRange = 1;
};

struct TPadSettings {
  std::string File;
  bool Loop = false;
  int32_t Volume = UnityVolumeSetting;
  int32_t Panning = 0;
  int32_t Pitch = 0;
  int32_t StartPos = 0;
  int32_t EndPos = -1;
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  std::string CuePoints;
  static constexpr int32_t UnityVolumeSetting = 327680;
};

// The CD database hosts: a public server of the protocol as default and successor of
// the closed predecessor, whose host older settings may still name.
inline constexpr const char* CDDBDefaultServer = "gnudb.gnudb.org";
inline constexpr const char* CDDBSuccessorServer = "gnudb.gnudb.org";
inline constexpr const char* CDDBRetiredServer = "freedb.freedb.org";
inline constexpr const char* CDDBDefaultLocation = "gnudb.org, public CD database";
inline constexpr const char* CDDBDefaultPort = "8880";
inline constexpr const char* CDDBEmptyPort = "888";
inline constexpr const char* CDDBDefaultEmail = "user@tollimar.invalid";

struct TAppSettings {
  // General: program and layout.
  int32_t InfVersion = 10;
  int32_t LangVersion = 0;
  int32_t AppVersion = 0;
  bool FirstRun = true;
  int32_t Left = -1000;
  int32_t Top = -1000;
  int32_t HandleType = 0;
  bool LockMain = false;
  bool ChangeScreen = false;
  bool ExplorerFullSize = false;
  bool DynamicsVisible = false;
  bool DynamicsEnabled = false;
  bool MixerVisible = false;
  bool RipperVisible = false;
  bool GroupsVisible = true;
  bool GroupsSorted = false;
  bool RecorderVisible = false;
  bool ClockVisible = false;
  bool ShowWaitList = false;
  bool ShowMixerLevels = true;
  bool ShowMixerBeats = true;
  int32_t SelectedGroup = -1;
  bool ShowListColumns = true;
  bool ShowToolTips = true;
  bool HiddenMenus = true;
  bool AggressiveRefresh = true;
  int32_t FileStatusMode = 0;
  std::string Language;
  std::string SelectedSkin = "Rudurerudo";
  bool CheckDefaultPlayer = true;
  bool RememberNewVersion = true;
  bool RememberNewDrivers = true;
  bool FoundNewVersion = false;
  std::string NewVersionNumber;
  bool CreateDataBackup = true;
  bool AutoSave = true;
  bool WasAutoPilot = false;
  int32_t MaxPlayTime = 2147483647;
  // Decks and pitch.
  int32_t PitchScale = 2;
  int32_t TempoScale = 2;
  int32_t BrakeSpeed = 7;
  int32_t PitchSpeed = 3;
  int32_t PitchToSpeed = 20;
  bool PitchToBoth = false;
  int32_t EQPlayer = 0;
  // Cutter.
  bool CutterFirstRun = true;
  std::string CutterFile;
  int32_t CutterMin = -1;
  int32_t CutterMax = -1;
  int32_t CutterKind = 0;
  // Output devices.
  int32_t DriverInterface = 0;
  int32_t DevPlayerA = 0;
  int32_t DevPlayerB = 0;
  int32_t DevMonitor = 0;
  int32_t DevRipper = 0;
  int32_t DevSampler = 0;
  int32_t RecordDevice = -1;  // -1: none chosen
  int32_t WOSBufferSize = 3;
  int32_t DSBufferSize = 25;
  int32_t KRNLBufferSize = 2;
  bool LowestLatency = true;
  int32_t PreloadSize = 500;
  int32_t RecordFormat = 0;
  // Behaviour switches.
  bool LoadWaves = false;
  bool SubDirs = true;
  // The folder in which the last file or folder dialog ended; the next one starts there.
  std::string LastFileFolder;
  bool DeleteDataFiles = true;
  bool ScanVBRFiles = true;
  bool CheckPlayLists = false;
  bool MonitorEnabled = false;
  bool SoftPitch = true;
  bool SoftFades = true;
  bool HQResampling = false;
  bool AutoCue = true;
  bool AutoBPM = true;
  bool AutoPlayMode = false;
  bool WarnBeforeLoad = false;
  bool LoadOnlyIfStopped = false;
  bool DblClickLoad = false;
  bool ReloadCurrent = false;
  bool RemoveDoneFiles = false;
  bool BlinkBeforeDone = true;
  bool UseNormalization = false;
  bool UseSilenceDetection = true;
  bool SaveID3Tags = true;
  bool WriteID3v2Tags = true;
  bool WarnBeforeRemove = false;
  bool VoiceActivated = false;
  bool AlternateCuePlay = false;
  bool CueMemDirectStart = true;
  int32_t SilenceLevel = 104;
  // Mixer.
  int32_t MasterVolume = 291936;
  int32_t MasterPanning = 0;
  bool MasterMuted = false;
  int32_t MonitorVolume = 291936;
  int32_t MonitorPanning = 0;
  bool MonitorMuted = false;
  int32_t RecordVolume = 327680;
  int32_t RecordPanning = 0;
  // Cross-fade curve.
  int32_t FadeTime = 3000;
  bool FadeLocked = false;
  int32_t FadeInStart = 50;
  int32_t FadeInEnd = 950;
  int32_t FadeOutStart = 50;
  int32_t FadeOutEnd = 950;
  // Visualisation plug-in.
  std::string VisPlugInFile;
  int32_t VisPlugInIndex = 0;
  int32_t VisPlugInPriority = 2;
  int32_t VisPlugInInterval = -1;
  bool VisPlugInAutoExec = true;
  bool VisPlugInActive = false;
  // Level statistics of the normalisation.
  int32_t MinRmsPeak = 0;
  int32_t MaxRmsPeak = 0;
  int32_t MinLinPeak = 0;
  int32_t MaxLinPeak = 0;

  TDeckSettings Player[3];

  // Ripper.
  int32_t CDAMode = 0;
  int32_t CDADevice = 0;
  bool CDAUseCDText = false;
  int32_t CDABlockCount = 26;
  bool CDAForceGeneric = false;
  bool CDAEncodeDirect = true;
  bool CDAWriteWaveFile = false;
  bool CDAInternalCodec = true;
  std::string CDDBServer = CDDBDefaultServer;
  std::string CDDBLocation = CDDBDefaultLocation;
  std::string CDDBPort = CDDBDefaultPort;
  std::string CDDBEmail = CDDBDefaultEmail;
  bool EncoderAvailable = true;  // the layer-3 encoder is bound: MP3Format and CDAInternalCodec are written

  // Writer.
  int32_t CDWDevice = 0;
  bool CDWImportSession = false;
  bool CDWBeep = false;
  bool CDWPostGap = true;
  bool CDWCloseSession = true;
  bool CDWMultiSession = false;
  bool CDWBurnProof = true;
  bool CDWEject = true;
  bool CDWMode2Xa = true;
  bool CDWJoliet = true;
  bool CDWFullPath = false;
  int32_t CDWGapSize = 0;
  bool CDWCacheEnabled = true;
  int32_t CDWCacheSize = 2;
  int32_t CDWCachePriority = 0;
  int32_t CDWCachePercentage = 15;
  int32_t CDWDiscMode = 1;

  // Server.
  bool ServerEnabled = false;
  std::string TelenetPort = "telnet";
  std::string HttpPort = "80";
  std::string HttpDocDir = "WEB";
  std::string HttpDocDefault = "index.html";
  // Where both command servers listen: loopback unless opened to the network.
  std::string ListenAddress = "127.0.0.1";

  // AGC and equalisers.
  int32_t AGCPreset = 1;
  bool EQEnabled[3] = {false, false, false};

  // BPMCounter.
  bool BPMAuto = true;
  bool BPMFilter = true;
  bool BPMPreview = false;
  int32_t BPMGain = 90;

  // Sampler.
  int32_t SamplerPlayer = -1;
  int32_t SamplerPitch = 0;
  int32_t SamplerVolume = 291936;
  int32_t SamplerPanning = 0;
  bool SamplerMonitor = false;
  bool SamplerMuted = false;
  bool SamplerSinglePlay = false;
  bool SamplerScratchMode = false;
  TPadSettings Pads[9];
};

extern TAppSettings AppSettings;

// The early read: "General" values needed before the main window is built; migrates
// "Version" to "InfVersion" and erases "Columns" and "Printer" when "LangVersion" is 0.
void ReadStartupSettings();

// The full read of the record. The switches are the start switches "AUTO" and
// "SHUFFLE". Opens the failure log; the main window applies the values, loads the
// sampler pads (LoadSamplerPads) and flushes the log.
void LoadSettings(bool AutoStartSwitch, bool ShuffleSwitch);
// The write. Every failing value is logged and the write goes on with the next; with
// ReportErrors text 83 is shown once at the end. False when a value was not written.
bool SaveSettings(bool ReportErrors);

// The sampler pads' list lines read from their files (empty for a pad without a file
// or whose file could not be read; those are counted in Missing and logged).
std::vector<std::string> LoadSamplerPads(int32_t& Missing);

// Messages of this layer: the text and how long it shows (0: until confirmed). Set by
// the main window; none by default.
using TShowMessageHook = std::function<void(const std::string& Text, int32_t Ms)>;
extern TShowMessageHook ShowMessageHook;

// One value of an INI file (or of its backup when it is missing): the default's type
// chooses the read.
int32_t ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name, int32_t Default);
std::string ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name,
                         const std::string& Default);
std::string ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name,
                         const char* Default);
bool ReadIniValue(const std::string& File, const std::string& Section, const std::string& Name, bool Default);
// The backup name of an archive file: the extension replaced by "~" and its first two
// characters ("GROUPS.GPS" -> "GROUPS.~GP").
std::string BackupFileName(const std::string& File);

// The user's data folder of this program ($XDG_DATA_HOME/tollimar/), home of
// "Failed.log".
std::string UserDataFolder();

// Copies the archive and play lists into a new dated folder of "Backups/"; the folder
// gets its name only when every copy succeeded (else it is removed and the failure
// logged), and only then are old backups pruned to ten. False when it failed.
bool CreateDataBackup(bool ArchiveReadOnly);
// "Backups/<date> - <time>/" made a valid name, for a moment in time.
std::string BackupFolderName(TDateTime When);
void PruneBackups();
void DeleteOldestBackup();
inline constexpr int32_t MaxBackups = 10;
