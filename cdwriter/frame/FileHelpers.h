#pragma once
// The library's file and folder helpers over the platform's file interface: opening,
// whole-block reads and writes, seeks and sizes, folder enumeration into file records,
// path tests, and the local date and time. None raises: every failure is a result,
// which the callers turn into the library's error codes.
#include <cstdint>
#include <string>

#include "Brannock.h"
#include "base/WinTypes.h"

// One entry of a folder.
struct FileRecord {
  uint32_t SizeLow = 0;
  uint32_t SizeHigh = 0;
  DateTime Created{};
  DateTime Written{};
  DateTime Accessed{};
  int32_t Archive = 0;
  int32_t Directory = 0;
  int32_t Hidden = 0;
  int32_t ReadOnly = 0;
  int32_t System = 0;
  // The file systems here keep no 8.3 aliases: ShortName holds the name as it is, and
  // LongName holds it too when long names are asked for and the name has a lower-case
  // letter (the trees make their 8.3 names themselves).
  std::string LongName;
  std::string ShortName;
  // The name as the file system stores it: the one that opens the entry.
  std::string Name;
};

namespace FileHelpers {

// Handles are null when the file cannot be opened.
// An existing file, shared for reading, sequential. Only files on a disk open: a folder,
// a FIFO or a device would never give the data of a file, or never end.
HANDLE OpenForRead(const std::string& Path);
HANDLE OpenForWrite(const std::string& Path);   // created or truncated, not shared
HANDLE OpenForUpdate(const std::string& Path);  // existing, read and write, shared for reading
void CloseFile(HANDLE File);
int32_t DeleteFile(const std::string& Path);

// 1 only when exactly Count bytes were read.
int32_t ReadFully(HANDLE File, void* Buffer, uint32_t Count);
// The platform's write result: non-zero when all bytes were written.
int32_t WriteBlock(HANDLE File, const void* Buffer, uint32_t Count);
int32_t SeekFromStart(HANDLE File, int64_t Distance);
int32_t SeekFromCurrent(HANDLE File, int64_t Distance);
int32_t SeekFromEnd(HANDLE File, int64_t Distance);
int64_t Tell(HANDLE File);
// The low 32 bits of the size: callers refuse files of 4 GiB and more themselves.
uint32_t FileSize(HANDLE File);
// The whole size, -1 when it cannot be had.
int64_t FileSize64(HANDLE File);

// Folder enumeration into file records; the search handle is null when nothing matches.
// Unlistable, when given, tells a folder that cannot be read from one without a match.
HANDLE FindFirst(const std::string& Pattern, FileRecord& Record, bool LongNames, bool* Unlistable = nullptr);
int32_t FindNext(HANDLE Search, FileRecord& Record, bool LongNames);
void FindClose(HANDLE Search);

// What identifies a file or folder whatever name leads to it (links included): false
// when it cannot be opened.
bool FileIdentity(const std::string& Path, uint32_t& Volume, uint64_t& Index);

// 0 nothing matches; 2 exactly one entry matches and it is a folder; 1 otherwise.
int32_t PathExists(const std::string& Path);
// The full path found by the platform's search order, "" when none.
std::string SearchFile(const std::string& Name);
// The absolute path into Buffer (Length bytes with the terminator): 1, or 0 when it
// cannot be made or does not fit.
int32_t FullPath(const std::string& Path, char* Buffer, uint32_t Length);

// The local date (day, month, year, day of week), time (hour to millisecond) or both;
// CurrentDate and CurrentTime fill only their half.
void CurrentDate(DateTime& Out);
void CurrentTime(DateTime& Out);
void CurrentDateTime(DateTime& Out);
// Year, month, day, hour, minute, second, millisecond in that order: 1, 0 or -1.
int32_t CompareDateTime(const DateTime& A, const DateTime& B);

void SleepSeconds(uint32_t Seconds);
void SleepMilliseconds(uint32_t Milliseconds);
// Four times a 440 Hz tone of 300 ms followed by an 880 Hz tone of 300 ms.
void BeepDone();

// True when a text has a lower-case letter (of the Western code page).
bool HasLowerCase(const std::string& Text);

}  // namespace FileHelpers
