#pragma once
// The application globals: the program's identity, folders and registry places, the
// default formats, the sample-buffer limit, the user list, the special group names
// and the log of files that could not be loaded.
//
// Folders are native paths with a trailing "/". The data folder lives in the user's
// data folder ($XDG_DATA_HOME/tollimar/DATA/), beside the settings: an installed
// program's folder is not writable. The setting "DataPath" still moves it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/Registry.h"

struct tWAVEFORMATEX;
class TUsers;

// Identity.
extern std::string ProductName;       // "Korvana"
extern int64_t AppVersionNumber;      // the program file's FileVersion digits as one number
extern std::string AppPath;           // the program's folder
extern std::string ProgramBaseName;   // the program file's name without extension, upper case
extern std::string ShortProgramName;  // "Tollimar", the prefix of the language libraries
extern uint32_t StartTime;            // ms of the multimedia timer at start
extern uint32_t ShellLanguage;

// Folders.
extern std::string LocalDataPath;  // the default data folder, home of the tempo list
extern std::string DataPath;
extern std::string PlayListPath;
extern std::string SelectedPath;
extern std::string RipperPath;
extern std::string MP3Path;
extern std::string RecordPath;
extern std::string CuePath;
extern std::string PlugInPath;
extern std::string SkinPath;

// Registry places.
extern HKEY RegRoot;
extern std::string SettingsKey;  // "Software\Drennic\" + ProgramBaseName
inline constexpr const char* FixedSettingsKey = "Software\\Drennic\\Tollimar";
extern std::string FavoritesKey;
extern std::string RipperKey;
extern std::string PlugInsKey;
extern HKEY RipperRegRoot;
extern std::string RipperRegKey;

extern bool StartSwitchO;  // the command line held "O": devices are not read

// The default formats; the settings reader replaces them by the stored ones.
struct TEncoderFormat {
  int32_t SampleRate = 44100;
  int32_t Channels = 2;
  int32_t BitRate = 192000;
};
// A format record with its extra bytes, as the registry stores it.
using TFormatBytes = std::vector<uint8_t>;
// 1: the PCM default; -1: the layer-3 default; any other tag: what the codec manager
// suggests for it, empty when it suggests nothing.
TFormatBytes DefaultWaveFormat(int32_t Kind);
TEncoderFormat DefaultEncoderFormat();
extern TFormatBytes RipperWaveFormat;
extern std::unique_ptr<TEncoderFormat> EncoderFormat;

// The longest sample kept in memory, in ms, by the computer's memory.
int32_t MemoryBufferSize();
int32_t MemoryBufferSizeFor(uint64_t TotalPhysicalBytes);
extern int32_t SampleBufferLimit;

// The meter colour scale.
struct TMeterColor {
  uint8_t R, G, B;
  uint32_t Color;  // the colour value made from them
};
inline constexpr int32_t MeterColorCount = 24;
extern const TMeterColor DefaultMeterColors[MeterColorCount];
extern TMeterColor MeterColors[MeterColorCount];

// The special group names, built in and in the user's language (texts 1100-1106).
enum TSpecialGroup : int32_t {
  sgDefault,
  sgSearchResults,
  sgFindResults,
  sgNewFiles,
  sgPlayedSongs,
  sgAllTracks,
  sgUncategorized,
  sgCount
};
extern const char* const BuiltInGroupNames[sgCount];
extern std::string LanguageGroupNames[sgCount];  // the current language's names
extern std::string UsedGroupNames[sgCount];      // the names now used in the trees
// The language's names (texts 1100-1106), the built-in ones where it has none.
void LoadLanguageGroupNames();
extern std::string AudioFileFilter;
extern bool ArchiveByAlbum;

extern TUsers* Users;
extern std::string LastUser;
extern int32_t AboutMode;

// The log of files that could not be loaded.
void OpenLog(const std::string& Path);
void CollectLogLine(const std::string& Text);
// Appends the collected lines under a heading with date and time; the log closes.
void FlushLog();

// Sets every global to its start value and creates the data and ripper folders. The
// ripper's format is left empty: its default asks the codec manager, which a program
// without the ripper never loads.
void InitGlobals();
// InitGlobals, then the ripper's default format (the program with the ripper).
void InitGlobalsWithRipper();
void DoneGlobals();
// The default data folder: $XDG_DATA_HOME/tollimar/DATA/ (~/.local/share/...).
std::string DefaultDataFolder();
// Sets the folders that follow the data folder.
void SetDataFolders(const std::string& Data);
