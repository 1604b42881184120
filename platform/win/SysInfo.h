#pragma once
// What the system asks of the machine it runs on: the platform version, the
// processor, temporary files, disk space, the Windows and system folders, the locale,
// user and computer names, environment variables and the command line.
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"

inline constexpr DWORD MAX_PATH = 260;

// ---------------------------------------------------------------------------------
// Version: the NT family, 5.1, build 2600, so that the programs take their NT paths.

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {  // 148 bytes
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
using OSVERSIONINFOA = OSVERSIONINFO;

struct OSVERSIONINFOEX {  // 156 bytes
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
inline constexpr BYTE VER_NT_WORKSTATION = 1;

// The caller sets dwOSVersionInfoSize to the size of its record (148 or 156).
BOOL GetVersionEx(OSVERSIONINFO* VersionInformation);
BOOL GetVersionEx(OSVERSIONINFOEX* VersionInformation);
BOOL GetVersionExA(OSVERSIONINFO* VersionInformation);
// Major version in the low byte, minor in the next, build in the high word.
DWORD GetVersion();
// For tests: the version calls answer as Windows 98 does (the 9x family, 4.10), so that a module
// started afterwards takes its 9x paths.
void SetPlatformWindows98(bool On);
// For tests: as Windows 95 (4.00), whose wheel comes only through the wheel driver. It takes
// precedence over the Windows 98 setting.
void SetPlatformWindows95(bool On);

// ---------------------------------------------------------------------------------
// Processor identification (x86-64; elsewhere none is available and all reads give 0).

bool CpuIdAvailable();
// Registers: EAX, EBX, ECX, EDX of the leaf; false (and zeros) when the leaf is
// beyond what the processor reports.
bool CpuId(uint32_t Leaf, uint32_t Registers[4]);
uint64_t ReadTimeStampCounter();

// ---------------------------------------------------------------------------------
// Temporary files.

// $TMPDIR (else /tmp) with a trailing "/". Returns the length copied, or the size
// needed (with the terminating zero) when the buffer is too small.
DWORD GetTempPath(DWORD BufferLength, LPSTR Buffer);
DWORD GetTempPathA(DWORD BufferLength, LPSTR Buffer);
// Path + the first three characters of Prefix + the unique number in upper-case hex
// + ".tmp", into a buffer of MAX_PATH bytes. With Unique 0 a free number is chosen and
// the file is created empty and exclusively; an existing file is never touched. With
// another Unique only the name is made. Returns the number used, 0 on failure.
UINT GetTempFileName(LPCSTR PathName, LPCSTR PrefixString, UINT Unique, LPSTR TempFileName);
UINT GetTempFileNameA(LPCSTR PathName, LPCSTR PrefixString, UINT Unique, LPSTR TempFileName);

// ---------------------------------------------------------------------------------
// Disk space, from the file system that holds the folder. Both calls can be bound by
// name from "kernel32.dll" as the original code does. For tests, MM_DISK_FREE names a
// file of lines "<folder> <bytes>": the free space of a folder below the longest of
// those folders that holds it is that number of bytes.

extern "C" BOOL GetDiskFreeSpaceExA(LPCSTR DirectoryName, ULARGE_INTEGER* FreeBytesAvailableToCaller,
                                    ULARGE_INTEGER* TotalNumberOfBytes, ULARGE_INTEGER* TotalNumberOfFreeBytes);
// Reported with 512-byte sectors; cluster counts beyond 32 bits are capped.
extern "C" BOOL GetDiskFreeSpaceA(LPCSTR RootPathName, DWORD* SectorsPerCluster, DWORD* BytesPerSector,
                                  DWORD* NumberOfFreeClusters, DWORD* TotalNumberOfClusters);
inline BOOL GetDiskFreeSpaceEx(LPCSTR DirectoryName, ULARGE_INTEGER* FreeBytesAvailableToCaller,
                               ULARGE_INTEGER* TotalNumberOfBytes, ULARGE_INTEGER* TotalNumberOfFreeBytes) {
  return GetDiskFreeSpaceExA(DirectoryName, FreeBytesAvailableToCaller, TotalNumberOfBytes, TotalNumberOfFreeBytes);
}
inline BOOL GetDiskFreeSpace(LPCSTR RootPathName, DWORD* SectorsPerCluster, DWORD* BytesPerSector,
                             DWORD* NumberOfFreeClusters, DWORD* TotalNumberOfClusters) {
  return GetDiskFreeSpaceA(RootPathName, SectorsPerCluster, BytesPerSector, NumberOfFreeClusters,
                           TotalNumberOfClusters);
}

// ---------------------------------------------------------------------------------
// The Windows folder is "windows" in the settings folder (RegistryFolder(), so tests
// that move the registry move it too), the system folder "windows/system32" in it.
// Neither is created here: they hold only what the programs put there (profile files
// named without a folder land in the Windows folder). Same return rules as GetTempPath,
// without a trailing "/".

std::string WindowsFolder();
UINT GetWindowsDirectory(LPSTR Buffer, UINT Size);
UINT GetWindowsDirectoryA(LPSTR Buffer, UINT Size);
UINT GetSystemDirectory(LPSTR Buffer, UINT Size);
UINT GetSystemDirectoryA(LPSTR Buffer, UINT Size);

// ---------------------------------------------------------------------------------
// Locale, from LC_ALL, else LANG ("de_DE.UTF-8"). A locale without a language or
// country ("C", "POSIX", unset) answers nothing: the call fails.

using LCID = DWORD;
using LCTYPE = DWORD;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;       // "DEU", "ENU": the Windows abbreviation
inline constexpr LCTYPE LOCALE_ICOUNTRY = 0x0005;              // the country's dialling code, "49"
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;       // "de"
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x005A;      // "DE"
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;  // "1252", the code page of 8-bit text
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Returns the characters written with the terminating zero; with Size 0 the size
// needed. 0 on failure (ERROR_INVALID_FLAGS for an unknown item, ERROR_INSUFFICIENT_BUFFER).
int GetLocaleInfo(LCID Locale, LCTYPE LCType, LPSTR Data, int Size);
int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR Data, int Size);

using LANGID = WORD;
// The language of the user's locale (LC_ALL, else LANG) as a Windows language id:
// 0x0407 for de_DE, 0x0809 for en_GB; US English (0x0409) when the locale names none.
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();

// ---------------------------------------------------------------------------------
// User and computer.

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// Size: on entry the buffer's size; on return the characters copied with the
// terminating zero, or the size needed (ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserName(LPSTR Buffer, DWORD* Size);
BOOL GetUserNameA(LPSTR Buffer, DWORD* Size);
// The host name (or $MM_COMPUTER_NAME) up to its first ".", in upper case and cut to MAX_COMPUTERNAME_LENGTH
// characters as a NetBIOS name is. Size: on return the characters copied without the
// terminating zero, or the size needed (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerName(LPSTR Buffer, DWORD* Size);
BOOL GetComputerNameA(LPSTR Buffer, DWORD* Size);

// The length copied without the terminating zero, or the size needed with it when the
// buffer is too small; 0 when the variable is not set (ERROR_ENVVAR_NOT_FOUND).
DWORD GetEnvironmentVariable(LPCSTR Name, LPSTR Buffer, DWORD Size);
DWORD GetEnvironmentVariableA(LPCSTR Name, LPSTR Buffer, DWORD Size);

// ---------------------------------------------------------------------------------
// Command line: the process's own arguments. ParamStr(0) is the program's full path;
// ParamStr beyond ParamCount is "". CmdLine and GetCommandLine give the whole line
// with arguments that hold blanks in double quotes.

int32_t ParamCount();
std::string ParamStr(int32_t Index);
const char* CmdLine();
LPSTR GetCommandLine();
LPSTR GetCommandLineA();
// Replaces the arguments after the program (ParamStr(1) on); for tests of code that
// reads switches.
void SetParams(const std::vector<std::string>& Params);

// ---------------------------------------------------------------------------------
// The speaker tone. It plays nothing: each request is recorded where tests can read it,
// and the call takes its length on the process clock, as the tone would.

struct TBeepRequest {
  DWORD Frequency;  // Hz
  DWORD Duration;   // ms
};
BOOL Beep(DWORD Frequency, DWORD Duration);
// The requests since the last clear, in order.
std::vector<TBeepRequest> BeepRequests();
void ClearBeepRequests();
