/*
 * Wraps the platform's file, search, path and clock calls in functions that share one style of
 * answer: null for a handle that could not be had, and mostly 1 or 0 for the rest. Handles from
 * the open functions go to CloseFile, those from FindFirst to FindClose. FindFirst and FindNext
 * both turn the system's data into a FileRecord through FillRecord, and PathExists is built on
 * them. No state is kept between calls.
 */
#include "frame/FileHelpers.h"

#include <cstring>
#include <vector>

#include "win/Files.h"
#include "win/Sync.h"
#include "win/SysInfo.h"
#include "win/Time.h"

namespace FileHelpers {

namespace {

// CreateFile reports failure as INVALID_HANDLE_VALUE, not null; mapping it here lets callers use a
// plain null test.
HANDLE Opened(HANDLE File) { return File == INVALID_HANDLE_VALUE ? nullptr : File; }

DateTime ToDateTime(const SYSTEMTIME& S) {
  // The values are matched by position, so their order must follow the member order of DateTime,
  // with the day first.
  return DateTime{S.wDay, S.wMonth, S.wYear, S.wDayOfWeek, S.wHour, S.wMinute, S.wSecond, S.wMilliseconds};
}

DateTime LocalDateTime(const FILETIME& Utc) {
  FILETIME Local;
  SYSTEMTIME S{};
  // The shift to local time must come before the split into fields. If either step fails, the
  // default DateTime is given.
  if (!FileTimeToLocalFileTime(&Utc, &Local) || !FileTimeToSystemTime(&Local, &S)) return DateTime{};
  return ToDateTime(S);
}

void FillRecord(const WIN32_FIND_DATA& Data, FileRecord& Record, bool LongNames) {
  // The reset clears what an earlier file left, since LongName is set only in some cases below.
  Record = FileRecord();
  Record.SizeLow = Data.nFileSizeLow;
  Record.SizeHigh = Data.nFileSizeHigh;
  Record.Created = LocalDateTime(Data.ftCreationTime);
  Record.Written = LocalDateTime(Data.ftLastWriteTime);
  Record.Accessed = LocalDateTime(Data.ftLastAccessTime);
  Record.Archive = (Data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) ? 1 : 0;
  Record.Directory = (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  Record.Hidden = (Data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) ? 1 : 0;
  Record.ReadOnly = (Data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
  Record.System = (Data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) ? 1 : 0;
  const std::string Name = Data.cFileName;
  Record.Name = Name;
  // An alias that is the name itself is no alias (the name is already a short one).
  if (Data.cAlternateFileName[0] && std::strcmp(Data.cAlternateFileName, Data.cFileName) != 0) {
    Record.ShortName = Data.cAlternateFileName;
    if (LongNames) Record.LongName = Name;
  } else {
    Record.ShortName = Name;
    // Without a separate alias, README.TXT gets only a ShortName, while Readme.txt gets a LongName
    // too because its case would otherwise be lost.
    if (LongNames && HasLowerCase(Name)) Record.LongName = Name;
  }
}

int32_t Seek(HANDLE File, int64_t Distance, DWORD Method) {
  LARGE_INTEGER D;
  D.QuadPart = Distance;
  return SetFilePointerEx(File, D, nullptr, Method) ? 1 : 0;
}

}  // namespace

HANDLE OpenForRead(const std::string& Path) {
  HANDLE File = Opened(CreateFile(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  // Devices such as the console and pipes can be opened by name too; only disk files are let
  // through, and the handle is closed before null is given.
  if (File && GetFileType(File) != FILE_TYPE_DISK) {
    CloseHandle(File);
    return nullptr;
  }
  return File;
}

// CREATE_ALWAYS empties an existing file at once, and sharing is denied until the handle is
// closed.
HANDLE OpenForWrite(const std::string& Path) {
  return Opened(CreateFile(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

HANDLE OpenForUpdate(const std::string& Path) {
  return Opened(
      CreateFile(Path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

void CloseFile(HANDLE File) {
  if (File) CloseHandle(File);
}

// The leading colons reach the platform's function; without them the call would come back here.
int32_t DeleteFile(const std::string& Path) { return ::DeleteFile(Path.c_str()) ? 1 : 0; }

int32_t ReadFully(HANDLE File, void* Buffer, uint32_t Count) {
  DWORD Done = 0;
  // A short read counts as failure: asking for 2048 bytes with 100 left gives 0, though those 100
  // are in the buffer and the position has moved.
  return File && ReadFile(File, Buffer, Count, &Done, nullptr) && Done == Count ? 1 : 0;
}

int32_t WriteBlock(HANDLE File, const void* Buffer, uint32_t Count) {
  DWORD Done = 0;
  return File && WriteFile(File, Buffer, Count, &Done, nullptr) && Done == Count ? 1 : 0;
}

int32_t SeekFromStart(HANDLE File, int64_t Distance) { return Seek(File, Distance, FILE_BEGIN); }
int32_t SeekFromCurrent(HANDLE File, int64_t Distance) { return Seek(File, Distance, FILE_CURRENT); }
int32_t SeekFromEnd(HANDLE File, int64_t Distance) { return Seek(File, Distance, FILE_END); }

int64_t Tell(HANDLE File) {
  LARGE_INTEGER Zero, Position;
  Zero.QuadPart = 0;
  // Moving by zero from the current position changes nothing and reports where the file stands.
  return SetFilePointerEx(File, Zero, &Position, FILE_CURRENT) ? Position.QuadPart : -1;
}

// Only the low 32 bits: a file of 5 GiB gives 1073741824. FileSize64 gives the whole size, or -1
// on failure.
uint32_t FileSize(HANDLE File) { return GetFileSize(File, nullptr); }

int64_t FileSize64(HANDLE File) {
  LARGE_INTEGER Size;
  return File && GetFileSizeEx(File, &Size) ? int64_t(Size.QuadPart) : -1;
}

HANDLE FindFirst(const std::string& Pattern, FileRecord& Record, bool LongNames, bool* Unlistable) {
  WIN32_FIND_DATA Data;
  HANDLE Search = FindFirstFile(Pattern.c_str(), &Data);
  // The error code must be read before another system call can replace it. File not found means
  // the folder was searched without a match; other errors set Unlistable.
  if (Unlistable) *Unlistable = Search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND;
  if (Search == INVALID_HANDLE_VALUE) return nullptr;
  FillRecord(Data, Record, LongNames);
  return Search;
}

int32_t FindNext(HANDLE Search, FileRecord& Record, bool LongNames) {
  WIN32_FIND_DATA Data;
  if (!Search || !FindNextFile(Search, &Data)) return 0;
  FillRecord(Data, Record, LongNames);
  return 1;
}

void FindClose(HANDLE Search) {
  if (Search) ::FindClose(static_cast<HANDLE>(Search));
}

bool FileIdentity(const std::string& Path, uint32_t& Volume, uint64_t& Index) {
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened. Two paths with equal Volume
  // and Index lead to the same file.
  HANDLE File = Opened(CreateFile(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!File) return false;
  BY_HANDLE_FILE_INFORMATION Info;
  const bool Known = GetFileInformationByHandle(File, &Info);
  CloseHandle(File);
  if (!Known) return false;
  Volume = Info.dwVolumeSerialNumber;
  Index = uint64_t(Info.nFileIndexHigh) << 32 | Info.nFileIndexLow;
  return true;
}

int32_t PathExists(const std::string& Path) {
  FileRecord Record;
  HANDLE Search = FindFirst(Path, Record, false);
  if (!Search) return 0;
  int Count = 1;
  // Copied now because FindNext overwrites Record. A pattern with two or more matches gives 1 even
  // if the first is a folder; 2 needs a single match that is one.
  const bool Folder = Record.Directory != 0;
  while (Count < 2 && FindNext(Search, Record, false)) ++Count;
  FileHelpers::FindClose(Search);
  return Count == 1 && Folder ? 2 : 1;
}

std::string SearchFile(const std::string& Name) {
  char Buffer[261];
  const DWORD N = SearchPath(nullptr, Name.c_str(), nullptr, sizeof(Buffer), Buffer, nullptr);
  if (N == 0) return std::string();
  // On success SearchPath gives the length without the closing null; if the buffer is too small,
  // the size needed with it. N below 261 therefore means the path fitted.
  if (N < sizeof(Buffer)) return Buffer;
  // Longer than the original's buffer: taken whole.
  std::vector<char> Long(N);
  return SearchPath(nullptr, Name.c_str(), nullptr, N, Long.data(), nullptr) ? Long.data() : std::string();
}

int32_t FullPath(const std::string& Path, char* Buffer, uint32_t Length) {
  if (!Buffer || Length == 0) return 0;
  const DWORD N = GetFullPathName(Path.c_str(), Length, Buffer, nullptr);
  return N > 0 && N < Length ? 1 : 0;
}

void CurrentDateTime(DateTime& Out) {
  SYSTEMTIME S;
  GetLocalTime(&S);
  Out = ToDateTime(S);
}

// Sets the four date fields and leaves the time alone. Use CurrentDateTime when both must belong
// together: it reads the clock once, so midnight cannot fall between.
void CurrentDate(DateTime& Out) {
  DateTime Now;
  CurrentDateTime(Now);
  Out.Day = Now.Day;
  Out.Month = Now.Month;
  Out.Year = Now.Year;
  Out.DayOfWeek = Now.DayOfWeek;
}

void CurrentTime(DateTime& Out) {
  DateTime Now;
  CurrentDateTime(Now);
  Out.Hour = Now.Hour;
  Out.Minute = Now.Minute;
  Out.Second = Now.Second;
  Out.Millisecond = Now.Millisecond;
}

int32_t CompareDateTime(const DateTime& A, const DateTime& B) {
  // The largest unit comes first, and the first difference decides: 31 December 1999 is below 1
  // January 2000 by the year alone. DayOfWeek is left out, as it follows from the date.
  const uint16_t DateTime::*Order[] = {&DateTime::Year,   &DateTime::Month,  &DateTime::Day,        &DateTime::Hour,
                                       &DateTime::Minute, &DateTime::Second, &DateTime::Millisecond};
  for (auto Field : Order) {
    if (A.*Field > B.*Field) return 1;
    if (A.*Field < B.*Field) return -1;
  }
  return 0;
}

void SleepSeconds(uint32_t Seconds) { Sleep(Seconds * 1000); }

void SleepMilliseconds(uint32_t Milliseconds) { Sleep(Milliseconds); }

// Beep waits until its tone ends, so the caller is held for about 2.4 seconds.
void BeepDone() {
  for (int I = 0; I < 4; ++I) {
    Beep(440, 300);
    Beep(880, 300);
  }
}

bool HasLowerCase(const std::string& Text) {
  for (size_t I = 0; I < Text.size();) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C >= 'a' && C <= 'z') return true;
    // Two-byte UTF-8: the lower-case letters of the Western code page from U+00DF on,
    // and its three others (s, o-e and z with marks).
    if ((C & 0xE0) == 0xC0 && I + 1 < Text.size()) {
      // Bytes C3 A9 give 0xC0 | 0x29 = 0xE9, a lower-case letter. 0xF7 is excluded because it is
      // the division sign.
      const uint32_t Code = uint32_t(C & 0x1F) << 6 | (static_cast<unsigned char>(Text[I + 1]) & 0x3F);
      if ((Code >= 0xDF && Code <= 0xFF && Code != 0xF7) || Code == 0x161 || Code == 0x153 || Code == 0x17E)
        return true;
      I += 2;
      continue;
    }
    // Longer sequences are passed byte by byte; their bytes are all 0x80 or above and match
    // neither test.
    ++I;
  }
  return false;
}

}  // namespace FileHelpers
