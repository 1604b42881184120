/*
 * Answers Windows system queries on a POSIX host: version, processor, temporary files, disk space,
 * folders, locale, user and computer names, environment and command line. Most answers are worked
 * out afresh on each call from the environment, the C library or fixed tables, then copied to the
 * caller's buffer under the size rules of that call. Two things are kept between calls: the flags
 * that choose which Windows version is reported, and the command line, which is read once on first
 * use and guarded by its own lock. Failures set the last error where the code names one.
 */
#include "win/SysInfo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define MM_HAS_CPUID 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "base/Handles.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Registry.h"

extern "C" {
// Bound by name from "kernel32.dll": the platform library answers for it.
BOOL GetDiskFreeSpaceExA(LPCSTR, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER*);
BOOL GetDiskFreeSpaceA(LPCSTR, DWORD*, DWORD*, DWORD*, DWORD*);
}

namespace {

// Copies a text with the usual rules: the length without the zero when it fits, else
// the size needed with it.
DWORD CopyOut(const std::string& Text, LPSTR Buffer, DWORD Size) {
  // Size must leave room for the zero. For "/tmp/" (5 characters) a Size of 5 copies nothing and
  // returns 6, while 6 copies the text and returns 5. So a result below Size means success. A null
  // Buffer asks for the needed size.
  if (!Buffer || Size <= Text.size()) return DWORD(Text.size() + 1);
  std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
  return DWORD(Text.size());
}

// With both flags clear the answer is the NT family. When both are set, Windows 95 wins, here in
// FillVersion as well as in GetVersion.
std::atomic<bool> AnswerWindows98{false};
std::atomic<bool> AnswerWindows95{false};

// Writes only fields that the short and the extended structure share, so both GetVersionEx
// overloads can use it. The size field stays as the caller set it.
void FillVersion(OSVERSIONINFO* V) {
  if (AnswerWindows98.load() || AnswerWindows95.load()) {
    const bool Is95 = AnswerWindows95.load();
    V->dwMajorVersion = 4;
    V->dwMinorVersion = Is95 ? 0 : 10;
    V->dwBuildNumber = Is95 ? 950 : 1998;
    V->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    std::memset(V->szCSDVersion, 0, sizeof(V->szCSDVersion));
    return;
  }
  V->dwMajorVersion = 5;
  V->dwMinorVersion = 1;
  V->dwBuildNumber = 2600;
  V->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(V->szCSDVersion, 0, sizeof(V->szCSDVersion));
}

// A code without a case of its own becomes ERROR_INVALID_PARAMETER. ENOENT maps to a missing file,
// so callers that look for a folder test for it first.
DWORD ToWin32Error(int Errno) {
  switch (Errno) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    default: return ERROR_INVALID_PARAMETER;
  }
}

// A null or empty Folder means the current one. On false the last error is already set and Info
// must not be read.
bool StatFolder(LPCSTR Folder, struct statvfs& Info) {
  std::string path = Folder && *Folder ? Folder : ".";
  if (statvfs(path.c_str(), &Info) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ToWin32Error(errno));
    return false;
  }
  return true;
}

// "de_DE.UTF-8@euro" gives language "de" and country "DE".
bool LocaleParts(std::string& Language, std::string& Country) {
  // LC_ALL outranks LANG, and a variable that is set but empty counts as not set.
  const char* value = getenv("LC_ALL");
  if (!value || !*value) value = getenv("LANG");
  if (!value) return false;
  std::string locale = value;
  // The encoding and modifier go first, so that what follows the underscore is the bare country.
  // "C.UTF-8" shrinks to "C", has no underscore and is refused below.
  locale = locale.substr(0, locale.find_first_of(".@"));
  size_t underscore = locale.find('_');
  if (underscore == std::string::npos || underscore == 0) return false;
  Language = locale.substr(0, underscore);
  Country = locale.substr(underscore + 1);
  for (char& c : Language) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : Country) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Both outputs may already be written when this is false, so callers must go by the result and
  // not by the texts.
  return Language.size() >= 2 && Country.size() == 2;
}

// International dialling codes, which is what the original reports as the country code.
const char* DiallingCode(const std::string& Country) {
  // The codes are texts because GetLocaleInfo hands them out as text. The list is searched from
  // the start, and a country that is not in it gives null, which the caller turns into an error.
  static const struct {
    const char* Country;
    const char* Code;
  } codes[] = {
      {"AE", "971"}, {"AR", "54"},  {"AT", "43"},  {"AU", "61"},  {"BE", "32"},  {"BG", "359"}, {"BR", "55"},
      {"CA", "2"},   {"CH", "41"},  {"CL", "56"},  {"CN", "86"},  {"CO", "57"},  {"CY", "357"}, {"CZ", "420"},
      {"DE", "49"},  {"DK", "45"},  {"EE", "372"}, {"EG", "20"},  {"ES", "34"},  {"FI", "358"}, {"FR", "33"},
      {"GB", "44"},  {"GR", "30"},  {"HK", "852"}, {"HR", "385"}, {"HU", "36"},  {"ID", "62"},  {"IE", "353"},
      {"IL", "972"}, {"IN", "91"},  {"IS", "354"}, {"IT", "39"},  {"JP", "81"},  {"KR", "82"},  {"LI", "41"},
      {"LT", "370"}, {"LU", "352"}, {"LV", "371"}, {"MT", "356"}, {"MX", "52"},  {"MY", "60"},  {"NL", "31"},
      {"NO", "47"},  {"NZ", "64"},  {"PH", "63"},  {"PL", "48"},  {"PT", "351"}, {"RO", "40"},  {"RS", "381"},
      {"RU", "7"},   {"SA", "966"}, {"SE", "46"},  {"SG", "65"},  {"SI", "386"}, {"SK", "421"}, {"TH", "66"},
      {"TR", "90"},  {"TW", "886"}, {"UA", "380"}, {"US", "1"},   {"VN", "84"},  {"ZA", "27"},
  };
  for (auto& c : codes)
    if (Country == c.Country) return c.Code;
  return nullptr;
}

// Lock guards the other fields. The public functions take it before calling LoadedCommands, which
// does not lock by itself; the mutex is not recursive, so locking there too would deadlock.
struct TCommandLine {
  std::mutex Lock;
  bool Loaded = false;
  std::vector<std::string> Args;  // without the program
  std::string Line;
};

TCommandLine& Commands() {
  static TCommandLine* commands = new TCommandLine;  // outlives every static destructor
  return *commands;
}

// An empty argument is quoted too, since it would otherwise vanish from the joined line.
std::string Quoted(const std::string& Arg) {
  return Arg.empty() || Arg.find_first_of(" \t") != std::string::npos ? "\"" + Arg + "\"" : Arg;
}

// Line is derived from Args, so this must run after every change to Args or CmdLine and ParamStr
// would disagree.
void RebuildLine(TCommandLine& C) {
  C.Line = Quoted(GetModuleFileName(nullptr));
  for (const std::string& arg : C.Args) C.Line += " " + Quoted(arg);
}

// Call with Lock held. The first call reads the arguments; later ones return what is stored,
// including a list put there by SetParams.
TCommandLine& LoadedCommands() {
  TCommandLine& c = Commands();
  if (!c.Loaded) {
    // The kernel gives the arguments as one block with a zero byte after each, hence the binary
    // read of the whole file.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = all.find('\0');  // the program's own name goes: ParamStr(0) is its path
    // start sits on the zero before the next argument. For "app", "-x", "a" the zeros are at 3, 6
    // and 8 of 9 bytes: the loop takes "-x" from 4 to 5 and "a" at 7, then stops at 8 because
    // nothing follows it. Two zeros in a row give an empty argument, which is kept.
    while (start != std::string::npos && start + 1 < all.size()) {
      size_t end = all.find('\0', start + 1);
      if (end == std::string::npos) end = all.size();
      c.Args.push_back(all.substr(start + 1, end - start - 1));
      start = end;
    }
    RebuildLine(c);
    c.Loaded = true;
  }
  return c;
}

}  // namespace

void SetPlatformWindows98(bool On) { AnswerWindows98 = On; }
void SetPlatformWindows95(bool On) { AnswerWindows95 = On; }

// The caller must fill in the size field first, as it tells which structure V really points to. If
// it names the extended one, the call moves to the other overload, which accepts exactly that
// size, so the two cannot bounce back and forth.
BOOL GetVersionEx(OSVERSIONINFO* V) {
  if (!V || V->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
    if (V && V->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEX))
      return GetVersionEx(reinterpret_cast<OSVERSIONINFOEX*>(V));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillVersion(V);
  return TRUE;
}

BOOL GetVersionEx(OSVERSIONINFOEX* V) {
  if (!V || V->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEX)) {
    if (V && V->dwOSVersionInfoSize == sizeof(OSVERSIONINFO)) return GetVersionEx(reinterpret_cast<OSVERSIONINFO*>(V));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The cast relies on the extended structure starting with the same fields, in the same order, as
  // the short one.
  FillVersion(reinterpret_cast<OSVERSIONINFO*>(V));
  V->wServicePackMajor = 0;
  V->wServicePackMinor = 0;
  V->wSuiteMask = 0;
  V->wProductType = VER_NT_WORKSTATION;
  V->wReserved = 0;
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFO* V) { return GetVersionEx(V); }

DWORD GetVersion() {
  // The 9x family sets the high bit.
  if (AnswerWindows95.load()) return 4u | 0x80000000u;
  // Major version in the low byte, minor in the next, and for NT the build in the high word: 5, 1
  // and 2600 give 0x0A280105. Windows 98 gives 0x80000A04, without a build number.
  return AnswerWindows98.load() ? (4u | (10u << 8) | 0x80000000u) : (5u | (1u << 8) | (2600u << 16));
}

// Decided when the program is built, by the processor it is built for, not by a test at run time.
bool CpuIdAvailable() {
#ifdef MM_HAS_CPUID
  return true;
#else
  return false;
#endif
}

bool CpuId(uint32_t Leaf, uint32_t Registers[4]) {
  // Cleared first, so a failed call leaves zeros and not old values.
  Registers[0] = Registers[1] = Registers[2] = Registers[3] = 0;
#ifdef MM_HAS_CPUID
  unsigned int a, b, c, d;
  // Gives 0 when the processor does not support the requested leaf.
  if (__get_cpuid(Leaf, &a, &b, &c, &d) == 0) return false;
  Registers[0] = a;
  Registers[1] = b;
  Registers[2] = c;
  Registers[3] = d;
  return true;
#else
  (void)Leaf;
  return false;
#endif
}

uint64_t ReadTimeStampCounter() {
#ifdef MM_HAS_CPUID
  return __rdtsc();
#else
  // Without the counter each reading is 0, so the difference of two readings is 0 as well; callers
  // must not divide by it.
  return 0;
#endif
}

DWORD GetTempPath(DWORD BufferLength, LPSTR Buffer) {
  const char* dir = getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  // The result ends in a slash in every case, so a file name can be appended directly. An empty
  // TMPDIR counts as not set.
  if (path.back() != '/') path += '/';
  return CopyOut(path, Buffer, BufferLength);
}

DWORD GetTempPathA(DWORD BufferLength, LPSTR Buffer) { return GetTempPath(BufferLength, Buffer); }

// Builds folder, prefix, hexadecimal number and ".tmp". A non-zero Unique only forms the name;
// zero searches for a free number and leaves an empty file behind to reserve it. The result is the
// number used, or 0 on failure.
UINT GetTempFileName(LPCSTR PathName, LPCSTR PrefixString, UINT Unique, LPSTR TempFileName) {
  if (!PathName || !TempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folder = PathName;
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  // At most three characters of the prefix are used; a null prefix adds nothing.
  std::string prefix = PrefixString ? std::string(PrefixString).substr(0, 3) : std::string();
  auto nameFor = [&](UINT Number) {
    char hex[8];
    // The mask keeps the number to four hexadecimal digits, which with the zero fit the 8 bytes.
    std::snprintf(hex, sizeof(hex), "%X", Number & 0xFFFF);
    return folder + prefix + hex + ".tmp";
  };
  // The caller's buffer holds MAX_PATH bytes.
  if (nameFor(0xFFFF).size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  // No file is created or looked for here. Only the low 16 bits count: 0x12345 gives "2345" in the
  // name and returns 0x2345.
  if (Unique != 0) {
    std::string name = nameFor(Unique);
    std::memcpy(TempFileName, name.c_str(), name.size() + 1);
    return Unique & 0xFFFF;
  }
  using namespace std::chrono;
  // Mixing the clock with the process id makes processes that start together likely to begin their
  // search at different numbers.
  UINT start = UINT(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) ^ UINT(getpid());
  for (UINT i = 0; i < 0xFFFF; ++i) {
    // Keeps the number within 1 to 0xFFFF: a remainder of 0 gives 1, and 0xFFFE gives 0xFFFF. Zero
    // must not occur, since it is the failure result.
    UINT number = (start + i) % 0xFFFF + 1;
    std::string name = nameFor(number);
    // O_EXCL makes the test and the creation one step, so two processes cannot both be given the
    // same name.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      std::memcpy(TempFileName, name.c_str(), name.size() + 1);
      return number;
    }
    // Only a name that is taken is worth another number. A missing folder or denied access would
    // fail for the other numbers too.
    if (errno != EEXIST) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ToWin32Error(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetTempFileNameA(LPCSTR PathName, LPCSTR PrefixString, UINT Unique, LPSTR TempFileName) {
  return GetTempFileName(PathName, PrefixString, Unique, TempFileName);
}

namespace {
// The free space a test gives a folder (MM_DISK_FREE); false when none is given.
bool GivenFreeSpace(LPCSTR Folder, uint64_t& Bytes) {
  // The variable holds the path of a text file, not the figures themselves.
  const char* table = getenv("MM_DISK_FREE");
  if (!table || !*table) return false;
  std::string path = Folder && *Folder ? Folder : ".";
  // A relative path is made absolute, because the table's folders are compared with its beginning.
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  std::ifstream in(table);
  std::string folder;
  uint64_t bytes = 0;
  size_t best = 0;
  bool found = false;
  // Each entry is a folder and a byte count parted by white space, so a folder name cannot contain
  // any. Reading ends at the first entry that does not parse; matches found before it still count.
  while (in >> folder >> bytes) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The match must end at a path boundary: "/data" holds "/data" and "/data/x" but not
    // "/database". The root needs its own case, as the character after its slash is the start of a
    // name.
    const bool holds = path.compare(0, folder.size(), folder) == 0 &&
                       (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
    // The deepest folder wins whatever the order of the entries: for "/data/x/y", an entry for
    // "/data/x" beats one for "/data". Between equal folders the later entry wins.
    if (holds && (!found || folder.size() >= best)) {
      best = folder.size();
      Bytes = bytes;
      found = true;
    }
  }
  return found;
}
}  // namespace

extern "C" BOOL GetDiskFreeSpaceExA(LPCSTR DirectoryName, ULARGE_INTEGER* FreeBytesAvailableToCaller,
                                    ULARGE_INTEGER* TotalNumberOfBytes, ULARGE_INTEGER* TotalNumberOfFreeBytes) {
  struct statvfs info;
  if (!StatFolder(DirectoryName, info)) return FALSE;
  // The block counts are in units of f_frsize; f_bsize stands in when a file system leaves that at
  // 0.
  uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  // f_bavail is what ordinary users may still fill; f_bfree also counts blocks reserved for the
  // superuser.
  uint64_t available = uint64_t(info.f_bavail) * unit, free = uint64_t(info.f_bfree) * unit;
  uint64_t given = 0;
  // A given figure replaces both free values, while the total still comes from the real file
  // system. The folder must exist even then, as StatFolder has run first.
  if (GivenFreeSpace(DirectoryName, given)) available = free = given;
  if (FreeBytesAvailableToCaller) FreeBytesAvailableToCaller->QuadPart = available;
  if (TotalNumberOfBytes) TotalNumberOfBytes->QuadPart = uint64_t(info.f_blocks) * unit;
  if (TotalNumberOfFreeBytes) TotalNumberOfFreeBytes->QuadPart = free;
  return TRUE;
}

extern "C" BOOL GetDiskFreeSpaceA(LPCSTR RootPathName, DWORD* SectorsPerCluster, DWORD* BytesPerSector,
                                  DWORD* NumberOfFreeClusters, DWORD* TotalNumberOfClusters) {
  struct statvfs info;
  if (!StatFolder(RootPathName, info)) return FALSE;
  uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  // The sector size is always reported as 512, so a 4096-byte unit becomes 8 sectors per cluster.
  // The lower bound of 1 keeps a unit under 512 from giving 0.
  uint64_t sectors = std::max<uint64_t>(unit / 512, 1);
  // Counts beyond 32 bits stop at the largest DWORD; a plain cast would wrap and could report a
  // huge disk as nearly empty.
  auto cap = [](uint64_t Value) { return DWORD(std::min<uint64_t>(Value, 0xFFFFFFFFu)); };
  if (SectorsPerCluster) *SectorsPerCluster = DWORD(sectors);
  if (BytesPerSector) *BytesPerSector = 512;
  if (NumberOfFreeClusters) *NumberOfFreeClusters = cap(info.f_bavail);
  if (TotalNumberOfClusters) *TotalNumberOfClusters = cap(info.f_blocks);
  return TRUE;
}

// Both the Windows and the system folder are built from this, so a change here moves the two
// together.
std::string WindowsFolder() { return RegistryFolder() + "/windows"; }

UINT GetWindowsDirectory(LPSTR Buffer, UINT Size) { return CopyOut(WindowsFolder(), Buffer, Size); }
UINT GetWindowsDirectoryA(LPSTR Buffer, UINT Size) { return GetWindowsDirectory(Buffer, Size); }
UINT GetSystemDirectory(LPSTR Buffer, UINT Size) { return CopyOut(WindowsFolder() + "/system32", Buffer, Size); }
UINT GetSystemDirectoryA(LPSTR Buffer, UINT Size) { return GetSystemDirectory(Buffer, Size); }

namespace {
// Windows language ids: the primary language in the low 10 bits, the country variant above.
LANGID LanguageId(const std::string& Language, const std::string& Country) {
  static const std::map<std::string, WORD> primary = {
      {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
      {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10},
      {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
      {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21},
      {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}};
  static const std::map<std::string, WORD> variant = {
      {"en_GB", 2}, {"en_AU", 3}, {"en_CA", 4}, {"en_NZ", 5}, {"en_IE", 6}, {"de_CH", 2}, {"de_AT", 3},
      {"de_LU", 4}, {"fr_BE", 2}, {"fr_CA", 3}, {"fr_CH", 4}, {"fr_LU", 5}, {"it_CH", 2}, {"nl_BE", 2},
      {"pt_PT", 2}, {"es_MX", 2}, {"es_ES", 3}, {"sv_FI", 2}, {"zh_CN", 2}, {"zh_HK", 3}, {"zh_SG", 4}};
  auto p = primary.find(Language);
  // An unknown language is reported as US English, whatever the country.
  if (p == primary.end()) return 0x0409;
  auto v = variant.find(Language + "_" + Country);
  // A country without an entry gets variant 1. "de" with "CH" gives 2 << 10 | 7 = 0x0807; with
  // "DE", which is not listed, 1 << 10 | 7 = 0x0407.
  return LANGID((v == variant.end() ? 1 : v->second) << 10 | p->second);
}

// The Windows abbreviated language names: two letters of the ISO name and a third for
// the country ("DEU" German of Germany, "DES" of Switzerland, "ENU" English of the US).
std::string AbbreviatedLanguageName(LANGID Id) {
  static const std::map<WORD, const char*> names = {
      {0x0401, "ARA"}, {0x0402, "BGR"}, {0x0403, "CAT"}, {0x0404, "CHT"}, {0x0405, "CSY"}, {0x0406, "DAN"},
      {0x0407, "DEU"}, {0x0408, "ELL"}, {0x0409, "ENU"}, {0x040A, "ESP"}, {0x040B, "FIN"}, {0x040C, "FRA"},
      {0x040D, "HEB"}, {0x040E, "HUN"}, {0x040F, "ISL"}, {0x0410, "ITA"}, {0x0411, "JPN"}, {0x0412, "KOR"},
      {0x0413, "NLD"}, {0x0414, "NOR"}, {0x0415, "PLK"}, {0x0416, "PTB"}, {0x0418, "ROM"}, {0x0419, "RUS"},
      {0x041A, "HRV"}, {0x041B, "SKY"}, {0x041C, "SQI"}, {0x041D, "SVE"}, {0x041E, "THA"}, {0x041F, "TRK"},
      {0x0421, "IND"}, {0x0422, "UKR"}, {0x0424, "SLV"}, {0x0425, "ETI"}, {0x0426, "LVI"}, {0x0427, "LTH"},
      {0x0804, "CHS"}, {0x0807, "DES"}, {0x0809, "ENG"}, {0x080A, "ESM"}, {0x080C, "FRB"}, {0x0810, "ITS"},
      {0x0813, "NLB"}, {0x0816, "PTG"}, {0x081D, "SVF"}, {0x0C04, "ZHH"}, {0x0C07, "DEA"}, {0x0C09, "ENA"},
      {0x0C0A, "ESN"}, {0x0C0C, "FRC"}, {0x1004, "ZHI"}, {0x1007, "DEL"}, {0x1009, "ENC"}, {0x100C, "FRS"},
      {0x1409, "ENZ"}, {0x140C, "FRL"}, {0x1809, "ENI"}};
  auto n = names.find(Id);
  // An unlisted variant falls back to variant 1 of its language: 0x2009 keeps 9 in the low 10 bits
  // and becomes 0x0409, "ENU".
  if (n == names.end()) n = names.find(WORD(0x0400 | (Id & 0x3FF)));
  return n == names.end() ? "ENU" : n->second;
}
}  // namespace

LANGID GetUserDefaultLangID() {
  std::string language, country;
  // Without a usable locale this still answers, with US English, whereas GetLocaleInfo fails.
  return LocaleParts(language, country) ? LanguageId(language, country) : LANGID(0x0409);
}

LANGID GetSystemDefaultLangID() { return GetUserDefaultLangID(); }

// The locale argument is ignored: the answer is for the locale in the environment. The result
// counts the terminating zero, unlike CopyOut, so "DEU" returns 4 and 0 is left to mean failure.
int GetLocaleInfo(LCID, LCTYPE LCType, LPSTR Data, int Size) {
  std::string language, country;
  if (!LocaleParts(language, country)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string value;
  switch (LCType) {
    case LOCALE_ICOUNTRY: {
      const char* code = DiallingCode(country);
      if (!code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      value = code;
      break;
    }
    case LOCALE_SISO639LANGNAME: value = language; break;
    case LOCALE_SISO3166CTRYNAME: value = country; break;
    // Fixed, whatever the language or the encoding in the environment.
    case LOCALE_IDEFAULTANSICODEPAGE: value = "1252"; break;
    case LOCALE_SABBREVLANGNAME: value = AbbreviatedLanguageName(LanguageId(language, country)); break;
    default: SetLastError(ERROR_INVALID_FLAGS); return 0;
  }
  // Size 0 asks for the needed size and must be tested before Data, which may be null in that
  // case.
  if (Size == 0) return int(value.size() + 1);
  if (!Data || Size <= int(value.size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(Data, value.c_str(), value.size() + 1);
  return int(value.size() + 1);
}

int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR Data, int Size) {
  return GetLocaleInfo(Locale, LCType, Data, Size);
}

BOOL GetUserName(LPSTR Buffer, DWORD* Size) {
  if (!Size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  passwd entry;
  passwd* found = nullptr;
  char scratch[4096];
  // The name belongs to the effective user. It points into scratch, so it is copied to a string
  // here; USER is asked only when the password database gives no name.
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof(scratch), &found) == 0 && found) name = found->pw_name;
  if (name.empty())
    if (const char* user = getenv("USER")) name = user;
  // Size is the buffer's capacity on entry. When that is too small it receives the needed size
  // with the zero, so the caller can allocate and call again.
  if (!Buffer || *Size <= name.size()) {
    *Size = DWORD(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // On success Size counts the zero, which GetComputerName leaves out of its count.
  std::memcpy(Buffer, name.c_str(), name.size() + 1);
  *Size = DWORD(name.size() + 1);
  return TRUE;
}

BOOL GetUserNameA(LPSTR Buffer, DWORD* Size) { return GetUserName(Buffer, Size); }

BOOL GetComputerName(LPSTR Buffer, DWORD* Size) {
  if (!Size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {0};
  // One byte less than the zeroed array is offered, so host ends in a zero even if the name is cut
  // short.
  gethostname(host, sizeof(host) - 1);
  // MM_COMPUTER_NAME stands for the host name, so that tests run several workstations.
  const char* given = getenv("MM_COMPUTER_NAME");
  std::string name = given && *given ? given : host;
  // Only the part before the first dot is used, then cut to the Windows limit and put in capitals:
  // "ws1.lan" gives "WS1".
  name = name.substr(0, name.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (!Buffer || *Size <= name.size()) {
    *Size = DWORD(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  // Size now becomes the length without the zero, although on failure it includes it.
  std::memcpy(Buffer, name.c_str(), name.size() + 1);
  *Size = DWORD(name.size());
  return TRUE;
}

BOOL GetComputerNameA(LPSTR Buffer, DWORD* Size) { return GetComputerName(Buffer, Size); }

DWORD GetEnvironmentVariable(LPCSTR Name, LPSTR Buffer, DWORD Size) {
  const char* value = Name ? getenv(Name) : nullptr;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // A variable set to an empty text returns 0 when it fits, as a missing one does. Only the
  // missing one sets the last error.
  return CopyOut(value, Buffer, Size);
}

DWORD GetEnvironmentVariableA(LPCSTR Name, LPSTR Buffer, DWORD Size) {
  return GetEnvironmentVariable(Name, Buffer, Size);
}

int32_t ParamCount() {
  TCommandLine& c = Commands();
  std::lock_guard<std::mutex> guard(c.Lock);
  return int32_t(LoadedCommands().Args.size());
}

std::string ParamStr(int32_t Index) {
  // Index 0 needs no lock, as the program's path is not taken from the stored arguments.
  if (Index == 0) return GetModuleFileName(nullptr);
  TCommandLine& c = Commands();
  std::lock_guard<std::mutex> guard(c.Lock);
  const auto& args = LoadedCommands().Args;
  // Index 1 is the first stored argument. A negative index or one past the end gives an empty
  // text, not an error.
  return Index > 0 && size_t(Index) <= args.size() ? args[size_t(Index) - 1] : std::string();
}

// The pointer leads into the shared Line and outlives the lock taken here, so it holds only until
// SetParams rebuilds that text.
const char* CmdLine() {
  TCommandLine& c = Commands();
  std::lock_guard<std::mutex> guard(c.Lock);
  return LoadedCommands().Line.c_str();
}

// The cast only fits the Windows signature. Callers must not write through the pointer, since
// others read the same text.
LPSTR GetCommandLine() { return const_cast<LPSTR>(CmdLine()); }
LPSTR GetCommandLineA() { return GetCommandLine(); }

void SetParams(const std::vector<std::string>& Params) {
  TCommandLine& c = Commands();
  std::lock_guard<std::mutex> guard(c.Lock);
  // Loading first matters even though the list is replaced at once: it marks the arguments as
  // loaded. Otherwise a later first read would append the process's own arguments to Params.
  LoadedCommands().Args = Params;
  RebuildLine(c);
}
