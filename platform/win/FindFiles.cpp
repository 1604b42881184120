// Folder searches, full paths and the search path of the Win32 file API. The listing and
// its wildcard matching are the run-time library's (rtl's FindFirst), so every search
// of the platform sees the same entries in the same order.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/SysInfo.h"

namespace {

// State of one search, kept alive by the handle table between calls: FindFirstFile fills it and
// registers it, FindNextFile advances it, and FindClose releases the listing and then the handle.
class TFindObject : public TKernelObject {
 public:
  TSearchRec Search;
  // Empty for a pattern without a folder part, otherwise ending in a delimiter, so Fill can put it
  // straight before an entry's name.
  std::string Folder;
  // True while the listing may still yield entries; the first failed step clears it for good.
  bool Open = false;
};

// The seconds are shifted while still signed, so times before 1970 come out right as well. One
// second and 250 ns after the Unix epoch gives 116444736010000002 ticks, the last 50 ns being cut
// off.
FILETIME FileTimeOf(const timespec& T) {
  // 100 ns since 1601-01-01: the Unix epoch is 11644473600 seconds later.
  const uint64_t Ticks = (uint64_t(int64_t(T.tv_sec) + 11644473600LL) * 10000000ULL) + uint64_t(T.tv_nsec / 100);
  return FILETIME{DWORD(Ticks), DWORD(Ticks >> 32)};
}

void Fill(const TFindObject& Find, WIN32_FIND_DATA* Data) {
  // Zeroing first gives the reserved fields, the times of an entry that stat cannot reach, an
  // alias that does not fit and the end of a cut name their defined values.
  std::memset(Data, 0, sizeof(*Data));
  const TSearchRec& S = Find.Search;
  const std::string Full = Find.Folder + S.Name;
  DWORD Attributes = 0;
  if (S.Attr & faDirectory)
    Attributes |= FILE_ATTRIBUTE_DIRECTORY;
  else
    Attributes |= FILE_ATTRIBUTE_ARCHIVE;
  if (S.Attr & faReadOnly) Attributes |= FILE_ATTRIBUTE_READONLY;
  if (S.Attr & faHidden) Attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (S.Attr & faSysFile) Attributes |= FILE_ATTRIBUTE_SYSTEM;
  Data->dwFileAttributes = Attributes;
  // The size is split into two halves: 5368709120 bytes (5 GiB) gives high 1 and low 1073741824.
  const uint64_t Size = uint64_t(S.Size);
  Data->nFileSizeLow = DWORD(Size);
  Data->nFileSizeHigh = DWORD(Size >> 32);
  struct stat St;
  // stat follows symbolic links, so a link shows its target's times; a dangling link keeps zero
  // times but is still listed.
  if (::stat(Full.c_str(), &St) == 0) {
    Data->ftLastWriteTime = FileTimeOf(St.st_mtim);
    Data->ftCreationTime = Data->ftLastWriteTime;
    Data->ftLastAccessTime = FileTimeOf(St.st_atim);
  }
  // At most 259 bytes are copied, so the zero left by the memset always terminates the name.
  std::strncpy(Data->cFileName, S.Name.c_str(), sizeof(Data->cFileName) - 1);
  // No file system here keeps 8.3 aliases: the short name is the name where it fits.
  if (S.Name.size() < sizeof(Data->cAlternateFileName))
    std::memcpy(Data->cAlternateFileName, S.Name.c_str(), S.Name.size() + 1);
}

// A live handle of another kind of object fails the cast and is refused like an unknown one. The
// returned reference keeps the search alive for the rest of the call, even if the handle is closed
// meanwhile.
std::shared_ptr<TFindObject> FindOf(HANDLE Handle) {
  auto Find = ReferenceHandleAs<TFindObject>(Handle);
  if (!Find) SetLastError(ERROR_INVALID_HANDLE);
  return Find;
}

// Copies a result as the path calls answer: the length without the terminator, or the
// size needed with it.
DWORD CopyPath(const std::string& Path, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart) {
  // Equal lengths are too small because of the terminator: "/a/b" with a buffer of 4 returns 5 and
  // writes nothing, FilePart included; with 5 it is copied and 4 is returned.
  if (!Buffer || BufferLength <= Path.size()) return DWORD(Path.size() + 1);
  std::memcpy(Buffer, Path.c_str(), Path.size() + 1);
  if (FilePart) {
    // A path ending in a slash has no name part and gives null. Without any slash, npos + 1 wraps
    // to 0 and the name starts at the buffer's beginning.
    const size_t Slash = Path.rfind('/');
    *FilePart = Slash + 1 < Path.size() ? Buffer + Slash + 1 : nullptr;
  }
  return DWORD(Path.size());
}

}  // namespace

HANDLE FindFirstFile(LPCSTR FileName, WIN32_FIND_DATA* FindData) {
  if (!FileName || !*FileName || !FindData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto Find = std::make_shared<TFindObject>();
  const int32_t Result = FindFirst(FileName, faAnyFile, Find->Search);
  if (Result != 0) {
    // The run-time library's nonzero result is itself the error code handed to the caller.
    SetLastError(DWORD(Result));
    return INVALID_HANDLE_VALUE;
  }
  const std::string Folder = ExtractFilePath(FileName);
  Find->Folder = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  Find->Open = true;
  Fill(*Find, FindData);
  return CreateHandle(Find);
}

HANDLE FindFirstFileA(LPCSTR FileName, WIN32_FIND_DATA* FindData) { return FindFirstFile(FileName, FindData); }

BOOL FindNextFile(HANDLE FindFile, WIN32_FIND_DATA* FindData) {
  auto Find = FindOf(FindFile);
  if (!Find) return FALSE;
  if (!FindData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Once a step has failed, the listing is not asked again, so repeated calls keep giving
  // ERROR_NO_MORE_FILES. The handle stays valid until it is closed.
  if (!Find->Open || FindNext(Find->Search) != 0) {
    Find->Open = false;
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(*Find, FindData);
  return TRUE;
}

BOOL FindNextFileA(HANDLE FindFile, WIN32_FIND_DATA* FindData) { return FindNextFile(FindFile, FindData); }

// Checking the type first means a handle of some other object is refused here, not closed. The
// listing is released while Find still holds the object, before the table drops its reference.
BOOL FindClose(HANDLE FindFile) {
  auto Find = FindOf(FindFile);
  if (!Find) return FALSE;
  ::FindClose(Find->Search);
  return CloseHandle(FindFile);
}

DWORD GetFullPathName(LPCSTR FileName, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyPath(ExpandFileName(FileName), BufferLength, Buffer, FilePart);
}

DWORD GetFullPathNameA(LPCSTR FileName, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart) {
  return GetFullPathName(FileName, BufferLength, Buffer, FilePart);
}

DWORD SearchPath(LPCSTR Path, LPCSTR FileName, LPCSTR Extension, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string Name = FileName;
  // "tool" with ".cfg" becomes "tool.cfg", while "tool.bin" stays as it is.
  if (Extension && *Extension && ExtractFileExt(Name).empty()) Name += Extension;
  auto Found = [&](const std::string& Candidate) {
    struct stat St;
    // Anything but a folder counts as found, and a folder of the same name does not stop the
    // search.
    return ::stat(Candidate.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
  };
  // A name with a folder part is tried only as given; Path and the default folders are not
  // consulted.
  if (Name.find('/') != std::string::npos) {
    if (Found(Name)) return CopyPath(ExpandFileName(Name), BufferLength, Buffer, FilePart);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::string Folders;
  // Only a null Path selects the default folders. An empty string names no folder, so nothing is
  // found.
  if (Path) {
    Folders = Path;
  } else {
    Folders = ExtractFilePath(GetModuleFileName(nullptr)) + ":" + GetCurrentDir();
    char Env[4096];
    const DWORD N = GetEnvironmentVariable("PATH", Env, sizeof(Env));
    if (N > 0 && N < sizeof(Env)) Folders += ":" + std::string(Env);
  }
  size_t Start = 0;
  // "/a::/b" yields "/a", an empty entry that is skipped, and "/b"; Start then becomes 7, past the
  // size of 6, which ends the loop.
  while (Start <= Folders.size()) {
    size_t Colon = Folders.find(':', Start);
    if (Colon == std::string::npos) Colon = Folders.size();
    const std::string Folder = Folders.substr(Start, Colon - Start);
    Start = Colon + 1;
    if (Folder.empty()) continue;
    const std::string Candidate = IncludeTrailingPathDelimiter(Folder) + Name;
    // The first match ends the search, even when the buffer is too small and only the needed size
    // is returned.
    if (Found(Candidate)) return CopyPath(ExpandFileName(Candidate), BufferLength, Buffer, FilePart);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

DWORD SearchPathA(LPCSTR Path, LPCSTR FileName, LPCSTR Extension, DWORD BufferLength, LPSTR Buffer, LPSTR* FilePart) {
  return SearchPath(Path, FileName, Extension, BufferLength, Buffer, FilePart);
}
