// File and folder routines on POSIX, with the results and error codes of the original
// platform (GetLastError tells why a routine failed).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "rtl/SysUtils.h"

#include "base/DriveViews.h"
#include "base/Handles.h"
#include "rtl/Text.h"

namespace {

constexpr DWORD KErrorTooManyOpenFiles = 4;
constexpr DWORD KErrorNotSameDevice = 17;
constexpr DWORD KErrorNoMoreFiles = 18;
constexpr DWORD KErrorGenFailure = 31;
constexpr DWORD KErrorDiskFull = 112;
constexpr DWORD KErrorDirNotEmpty = 145;
constexpr DWORD KErrorFilenameExcedRange = 206;

bool IsDirectoryPath(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// The original platform's code for errno; a missing file below a missing folder is a
// missing path.
DWORD PathErrorFromErrno(int Error, const std::string& Path = std::string()) {
  switch (Error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: {
      // With "/a/b.txt", a missing "/a" gives path not found and an existing one file not found. A
      // bare name has no folder to test and gives file not found.
      const std::string Dir = ExtractFileDir(Path);
      return !Dir.empty() && !IsDirectoryPath(Dir) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE: return KErrorTooManyOpenFiles;
    case ENOSPC: return KErrorDiskFull;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOTEMPTY: return KErrorDirNotEmpty;
    case ENAMETOOLONG: return KErrorFilenameExcedRange;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return KErrorNotSameDevice;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return KErrorGenFailure;
  }
}

// Must run before another call can change errno. The code is passed by value, so the folder test
// inside the mapping cannot disturb it.
bool Fail(const std::string& Path = std::string()) {
  SetLastError(PathErrorFromErrno(errno, Path));
  return false;
}

bool Succeed() {
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Looks at the owner's write bit alone, whoever the calling user is.
bool IsReadOnlyMode(mode_t Mode) { return (Mode & S_IWUSR) == 0; }

// Packed local date and time, -1 outside the years the packing holds (1980..2107).
int32_t PackedTime(time_t Time) {
  struct tm Local;
  if (!localtime_r(&Time, &Local)) return -1;
  const int32_t Year = Local.tm_year + 1900;
  if (Year < 1980 || Year > 2107) return -1;
  // The date half holds the day in 5 bits, the month in 4 and the year in 7. 1980-01-01 packs to
  // 33, and at midnight the whole value is 33 << 16, or 2162688.
  const uint32_t Date = uint32_t(((Year - 1980) << 9) | ((Local.tm_mon + 1) << 5) | Local.tm_mday);
  // Seconds are halved to fit 5 bits, so 58 and 59 both store 29.
  const uint32_t Clock = uint32_t((Local.tm_hour << 11) | (Local.tm_min << 5) | (Local.tm_sec / 2));
  // Years from 2044 on set the top bit and come out negative. Test for -1 rather than for a value
  // below zero; no real date packs to -1, since its month bits would be 15.
  return int32_t((Date << 16) | Clock);
}

// Name must be a bare file name, because its first character decides the hidden flag. "." and ".."
// do not count as hidden.
int32_t AttributesOf(const std::string& Name, const struct stat& St) {
  int32_t Attr = 0;
  if (S_ISDIR(St.st_mode)) Attr |= faDirectory;
  if (IsReadOnlyMode(St.st_mode)) Attr |= faReadOnly;
  if (Name.size() > 1 && Name[0] == '.' && Name != "..") Attr |= faHidden;
  return Attr;
}

// POSIX lets a folder be opened for reading, so the open descriptor is checked and a folder is
// turned into an EISDIR failure. On success the caller owns the descriptor; on failure errno holds
// the reason.
int OpenNoDirectory(const std::string& FileName, int Flags, mode_t Mode) {
  int Fd;
  do {
    Fd = ::open(FileName.c_str(), Flags | O_CLOEXEC, Mode);
  } while (Fd < 0 && errno == EINTR);
  if (Fd < 0) return -1;
  struct stat St;
  if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
    ::close(Fd);
    // Set after the close, which could itself change errno.
    errno = EISDIR;
    return -1;
  }
  return Fd;
}

// Copies into a file that must not exist yet, since O_EXCL makes the open fail otherwise. A copy
// that breaks off removes its partial target.
bool CopyFileContents(const std::string& From, const std::string& To) {
  const int In = OpenNoDirectory(From, O_RDONLY, 0);
  if (In < 0) return false;
  struct stat St;
  ::fstat(In, &St);
  const int Out = ::open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, St.st_mode & 07777);
  if (Out < 0) {
    const int Saved = errno;
    ::close(In);
    errno = Saved;
    return false;
  }
  char Buffer[65536];
  bool Ok = true;
  while (Ok) {
    const ssize_t Got = ::read(In, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) {
      Ok = Got == 0;
      break;
    }
    // A write may take fewer bytes than offered, so the rest of the block is offered again from
    // Done.
    for (ssize_t Done = 0; Done < Got;) {
      const ssize_t Put = ::write(Out, Buffer + Done, size_t(Got - Done));
      if (Put < 0 && errno == EINTR) continue;
      if (Put <= 0) {
        Ok = false;
        break;
      }
      Done += Put;
    }
  }
  // Closing and unlinking can overwrite errno, so the reason for a failed read or write is kept
  // first.
  const int Saved = errno;
  ::close(In);
  // Some file systems report a failed write only at close, so a failing close counts as a failed
  // copy.
  if (::close(Out) != 0) Ok = false;
  if (!Ok) {
    ::unlink(To.c_str());
    errno = Saved;
  }
  return Ok;
}

// ----- Masks -----

std::vector<uint32_t> FoldedCodePoints(const std::string& Text) {
  // Comparing code points instead of bytes lets "?" stand for one character that takes several
  // bytes in UTF-8.
  std::vector<uint32_t> Result;
  size_t Pos = 0;
  while (Pos < Text.size()) Result.push_back(UpCaseCodePoint(DecodeUtf8(Text, Pos)));
  return Result;
}

bool MatchFolded(const std::vector<uint32_t>& Mask, size_t M, const std::vector<uint32_t>& Name, size_t N) {
  // Iterative wildcard match with back-tracking to the last "*".
  size_t StarM = SIZE_MAX, StarN = 0;
  while (N < Name.size()) {
    if (M < Mask.size() && (Mask[M] == '?' || Mask[M] == Name[N])) {
      ++M;
      ++N;
    } else if (M < Mask.size() && Mask[M] == '*') {
      // The star first matches nothing; its place is kept so that it can take more characters
      // later.
      StarM = M++;
      StarN = N;
    } else if (StarM != SIZE_MAX) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "*ab" and "aab", the "b" fails against the second "a", the star takes the first "a", and
      // "ab" then matches. Earlier stars need no retry.
      M = StarM + 1;
      N = ++StarN;
    } else {
      return false;
    }
  }
  while (M < Mask.size() && Mask[M] == '*') ++M;
  return M == Mask.size();
}

// "*" any run of characters, "?" one character, case ignored as the original file
// system did; "*.*" matches every name and a mask ending in "." names without a dot.
bool MatchesMask(const std::string& Name, const std::string& Mask) {
  if (Mask == "*" || Mask == "*.*") return true;
  std::string Pattern = Mask;
  if (Pattern.size() > 1 && Pattern.back() == '.' && Pattern != "..") {
    // The mask "readme." finds "readme" but not "readme.txt". The folder entries "." and ".." are
    // exempt from the dot test, so "*." still finds them.
    if (Name.find('.') != std::string::npos && Name != "." && Name != "..") return false;
    Pattern.pop_back();
  }
  return MatchFolded(FoldedCodePoints(Pattern), 0, FoldedCodePoints(Name), 0);
}

}  // namespace

// A listing taken in full by FindFirst and then read entry by entry, so later changes in the
// folder do not show up in a running search. It is held by shared pointer: copies of one
// FindHandle advance the same position.
struct TFindState {
  struct TEntry {
    std::string Name;
    int64_t Size;
    int32_t Attr;
    int32_t Time;
  };
  std::vector<TEntry> Entries;
  size_t Next = 0;
};

namespace {

int32_t FillNext(TSearchRec& F) {
  TFindState& State = *F.FindHandle;
  while (State.Next < State.Entries.size()) {
    const TFindState::TEntry& E = State.Entries[State.Next++];
    // One excluded attribute is enough to skip an entry. Next has already moved past it, so it is
    // not looked at again.
    if ((E.Attr & F.ExcludeAttr) != 0) continue;
    F.Name = E.Name;
    F.Size = E.Size;
    F.Attr = E.Attr;
    F.Time = E.Time;
    return 0;
  }
  // F keeps the values of the last entry found, and setting the last error is left to the callers.
  return int32_t(KErrorNoMoreFiles);
}

}  // namespace

// ----- Handles -----

int32_t FileOpen(const std::string& FileName, uint32_t Mode) {
  // Indexed by the low two bits of Mode; the value 3 has no entry and is rejected before the
  // lookup.
  static const int KAccess[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  // Share modes are accepted; POSIX has no mandatory sharing to map them to.
  if ((Mode & 3) > 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_HANDLE;
  }
  const int Fd = OpenNoDirectory(FileName, KAccess[Mode & 3], 0);
  if (Fd < 0) {
    Fail(FileName);
    return INVALID_FILE_HANDLE;
  }
  Succeed();
  return Fd;
}

// An existing file is emptied, not refused. The permissions of a new one are 0666 less the process
// umask.
int32_t FileCreate(const std::string& FileName) {
  const int Fd = OpenNoDirectory(FileName, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (Fd < 0) {
    Fail(FileName);
    return INVALID_FILE_HANDLE;
  }
  Succeed();
  return Fd;
}

// Repeats short reads until Count bytes are in or the input ends, so a smaller result means the
// end was reached. An error gives -1 even if some bytes had already arrived and moved the file
// position.
int32_t FileRead(int32_t Handle, void* Buffer, int32_t Count) {
  if (Count < 0 || (Count > 0 && !Buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int32_t Done = 0;
  while (Done < Count) {
    const ssize_t Got = ::read(Handle, static_cast<char*>(Buffer) + Done, size_t(Count - Done));
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) {
      Fail();
      return -1;
    }
    if (Got == 0) break;
    Done += int32_t(Got);
  }
  return Done;
}

int32_t FileWrite(int32_t Handle, const void* Buffer, int32_t Count) {
  if (Count < 0 || (Count > 0 && !Buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int32_t Done = 0;
  while (Done < Count) {
    const ssize_t Put = ::write(Handle, static_cast<const char*>(Buffer) + Done, size_t(Count - Done));
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) {
      Fail();
      // Bytes already written are reported even though the rest failed, so callers must compare
      // the result with Count. The last error holds the reason.
      return Done > 0 ? Done : -1;
    }
    Done += int32_t(Put);
  }
  return Done;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end, so an Offset of
// 0 with Origin 1 returns the current position.
int64_t FileSeek(int32_t Handle, int64_t Offset, int32_t Origin) {
  static const int KWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (Origin < 0 || Origin > 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const off_t Result = ::lseek(Handle, off_t(Offset), KWhence[Origin]);
  if (Result < 0) {
    Fail();
    return -1;
  }
  return int64_t(Result);
}

void FileClose(int32_t Handle) {
  if (Handle >= 0) ::close(Handle);
}

// ----- Files and folders -----

namespace {
// The files a viewed drive's root shows (base/DriveViews.h: a CD's audio tracks,
// "Track01.cda") exist as read-only files of the bytes they read as, dated like the root.
bool ViewedStat(const std::string& FileName, struct stat& St) {
  std::string Contents;
  if (!ViewedFile(FileName, &Contents)) return false;
  struct stat Root;
  std::string Folder = FileName.substr(0, FileName.rfind('/'));
  // Clears the fields not filled below. If the root cannot be examined, the time stays 0, which
  // lies before 1980 and makes PackedTime return -1.
  std::memset(&St, 0, sizeof St);
  St.st_mode = S_IFREG | 0444;
  St.st_size = off_t(Contents.size());
  if (::stat(Folder.empty() ? "/" : Folder.c_str(), &Root) == 0) St.st_mtime = Root.st_mtime;
  return true;
}
}  // namespace

bool FileExists(const std::string& FileName) {
  struct stat St;
  if (FileName.empty()) return false;
  // Links are followed: a link to a folder is not a file, and a dangling link falls through to the
  // viewed files.
  if (::stat(FileName.c_str(), &St) == 0) return !S_ISDIR(St.st_mode);
  return ViewedFile(FileName);
}

bool DirectoryExists(const std::string& Directory) { return !Directory.empty() && IsDirectoryPath(Directory); }

namespace {
// Works upwards until it meets an existing folder, then creates on the way back: for "a/b/c" first
// "a", then "a/b", then "a/b/c". The first failure stops the rest and leaves CreateDir's last
// error.
bool ForceDirectoriesFrom(const std::string& Path) {
  const std::string Dir = ExcludeTrailingPathDelimiter(Path);
  if (Dir.empty() || Dir == "/" || DirectoryExists(Dir)) return true;
  return ForceDirectoriesFrom(ExtractFilePath(Dir)) && CreateDir(Dir);
}
}  // namespace

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) throw EInOutError(SCannotCreateDir);
  return ForceDirectoriesFrom(Dir);
}

bool CreateDir(const std::string& Dir) {
  if (Dir.empty()) {
    // No system call has run at this point, so errno is set by hand for Fail to translate.
    errno = ENOENT;
    return Fail();
  }
  return ::mkdir(Dir.c_str(), 0777) == 0 ? Succeed() : Fail(Dir);
}

bool RemoveDir(const std::string& Dir) {
  if (Dir.empty()) {
    errno = ENOENT;
    return Fail();
  }
  return ::rmdir(Dir.c_str()) == 0 ? Succeed() : Fail(Dir);
}

bool DeleteFile(const std::string& FileName) {
  struct stat St;
  // stat follows a link, so the folder and read-only checks below judge its target, while unlink
  // removes the link itself.
  if (FileName.empty() || ::stat(FileName.c_str(), &St) != 0) {
    if (FileName.empty()) errno = ENOENT;
    // A dangling link is still a name that can be removed.
    if (!FileName.empty() && ::lstat(FileName.c_str(), &St) == 0 && S_ISLNK(St.st_mode))
      return ::unlink(FileName.c_str()) == 0 ? Succeed() : Fail(FileName);
    return Fail(FileName);
  }
  if (S_ISDIR(St.st_mode)) {
    errno = EISDIR;
    return Fail(FileName);
  }
  // The original platform refuses to delete a read-only file.
  if (IsReadOnlyMode(St.st_mode)) {
    errno = EACCES;
    return Fail(FileName);
  }
  return ::unlink(FileName.c_str()) == 0 ? Succeed() : Fail(FileName);
}

bool RenameFile(const std::string& OldName, const std::string& NewName) {
  if (OldName.empty() || NewName.empty()) {
    errno = ENOENT;
    return Fail();
  }
  // The flag makes the kernel refuse an existing target in the same step as the rename. That
  // EEXIST passes the branches below and reaches the final Fail as "already exists".
  if (::renameat2(AT_FDCWD, OldName.c_str(), AT_FDCWD, NewName.c_str(), RENAME_NOREPLACE) == 0) return Succeed();
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: check, then rename.
    struct stat St;
    // lstat also finds a dangling link, which occupies the name just as a file does.
    if (::lstat(NewName.c_str(), &St) == 0) {
      errno = EEXIST;
      return Fail(NewName);
    }
    if (::rename(OldName.c_str(), NewName.c_str()) == 0) return Succeed();
  }
  // Either rename above can end here with EXDEV. The copy keeps the no-replace rule because it
  // creates its target exclusively; folders are not copied and fail with "not same device".
  if (errno == EXDEV && !IsDirectoryPath(OldName)) {
    // A file moves to another volume by copy and delete, as on the original platform.
    if (!CopyFileContents(OldName, NewName)) return Fail(NewName);
    ::unlink(OldName.c_str());
    return Succeed();
  }
  return Fail(OldName);
}

// Returns -1 for a missing file, a folder or a date that cannot be packed, and leaves the last
// error alone.
int32_t FileAge(const std::string& FileName) {
  struct stat St;
  if (FileName.empty() || (::stat(FileName.c_str(), &St) != 0 && !ViewedStat(FileName, St)) || S_ISDIR(St.st_mode))
    return -1;
  return PackedTime(St.st_mtime);
}

int32_t FileGetAttr(const std::string& FileName) {
  struct stat St;
  if (FileName.empty() || (::stat(FileName.c_str(), &St) != 0 && !ViewedStat(FileName, St))) {
    if (FileName.empty()) errno = ENOENT;
    Fail(FileName);
    return -1;
  }
  // The trailing delimiter is dropped first; otherwise "/a/.cfg/" would yield an empty name and
  // lose its hidden flag.
  return AttributesOf(ExtractFileName(ExcludeTrailingPathDelimiter(FileName)), St);
}

// Returns 0 or an error code. Only faReadOnly has an effect; other bits are ignored. Setting it
// removes all three write bits and clearing it restores the owner's alone, so mode 0664 becomes
// 0444 and then 0644.
int32_t FileSetAttr(const std::string& FileName, int32_t Attr) {
  struct stat St;
  if (FileName.empty() || ::stat(FileName.c_str(), &St) != 0) {
    if (FileName.empty()) errno = ENOENT;
    Fail(FileName);
    return int32_t(GetLastError());
  }
  mode_t Mode = St.st_mode & 07777;
  if (Attr & faReadOnly)
    Mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (IsReadOnlyMode(Mode))
    Mode |= S_IWUSR;
  if (::chmod(FileName.c_str(), Mode) != 0) {
    Fail(FileName);
    return int32_t(GetLastError());
  }
  Succeed();
  return 0;
}

bool FileIsReadOnly(const std::string& FileName) {
  const int32_t Attr = FileGetAttr(FileName);
  // A failed lookup returns -1, which has every bit set and would pass for read-only without the
  // sign test.
  return Attr >= 0 && (Attr & faReadOnly) != 0;
}

bool DirectoryIsWritable(const std::string& Directory) {
  struct stat St;
  if (Directory.empty() || ::stat(Directory.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return false;
  // access lets a superuser write almost anywhere, so the mode bit is tested as well. Search
  // permission is needed too, because creating an entry requires it.
  return !IsReadOnlyMode(St.st_mode) && ::access(Directory.c_str(), W_OK | X_OK) == 0;
}

// ----- Names -----

std::string ExtractFilePath(const std::string& FileName) {
  const size_t Slash = FileName.rfind('/');
  return Slash == std::string::npos ? std::string() : FileName.substr(0, Slash + 1);
}

std::string ExtractFileDir(const std::string& FileName) {
  const size_t Slash = FileName.rfind('/');
  if (Slash == std::string::npos) return std::string();
  // The root keeps its delimiter: it is the drive.
  return Slash == 0 ? std::string("/") : FileName.substr(0, Slash);
}

std::string ExtractFileName(const std::string& FileName) {
  const size_t Slash = FileName.rfind('/');
  return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  // Looking for either character keeps a dot in a folder name from counting: "a.b/c" has no
  // extension. "a.tar.gz" gives ".gz", and ".profile" is all extension.
  const size_t Dot = FileName.find_last_of("./");
  return Dot != std::string::npos && FileName[Dot] == '.' ? FileName.substr(Dot) : std::string();
}

std::string ExtractFileDrive(const std::string& FileName) {
  return !FileName.empty() && FileName[0] == '/' ? std::string("/") : std::string();
}

// Extension is appended as given, so it must bring its own dot; an empty one removes the old
// extension.
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension) {
  const size_t Dot = FileName.find_last_of("./");
  const size_t End = Dot != std::string::npos && FileName[Dot] == '.' ? Dot : FileName.size();
  return FileName.substr(0, End) + Extension;
}

// Works on the text alone apart from asking for the current folder: links are not resolved and the
// path need not exist. A ".." at the root is dropped. "/a/./b/../c/" becomes "/a/c/", keeping its
// final delimiter.
std::string ExpandFileName(const std::string& FileName) {
  if (FileName.empty()) return std::string();
  const std::string Full = FileName[0] == '/' ? FileName : IncludeTrailingPathDelimiter(GetCurrentDir()) + FileName;
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Full.size()) {
    size_t Slash = Full.find('/', Start);
    if (Slash == std::string::npos) Slash = Full.size();
    const std::string Part = Full.substr(Start, Slash - Start);
    if (Part == "..") {
      if (!Parts.empty()) Parts.pop_back();
    } else if (!Part.empty() && Part != ".") {
      Parts.push_back(Part);
    }
    Start = Slash + 1;
  }
  std::string Result;
  for (const std::string& Part : Parts) Result += "/" + Part;
  if (Result.empty() || Full.back() == '/') Result += "/";
  return Result;
}

// An empty string becomes "/", which is the root and not the current folder.
std::string IncludeTrailingPathDelimiter(const std::string& S) { return !S.empty() && S.back() == '/' ? S : S + "/"; }

std::string IncludeTrailingBackslash(const std::string& S) { return IncludeTrailingPathDelimiter(S); }

std::string ExcludeTrailingPathDelimiter(const std::string& S) {
  // "/" is the drive and stays.
  return S.size() > 1 && S.back() == '/' ? S.substr(0, S.size() - 1) : S;
}

std::string ExcludeTrailingBackslash(const std::string& S) { return ExcludeTrailingPathDelimiter(S); }

std::string GetCurrentDir() {
  std::string Buffer(PATH_MAX, '\0');
  while (!::getcwd(Buffer.data(), Buffer.size())) {
    if (errno != ERANGE) return std::string();
    Buffer.resize(Buffer.size() * 2);
  }
  // Copying up to the first null drops the unused rest of the buffer.
  return std::string(Buffer.c_str());
}

bool SetCurrentDir(const std::string& Dir) { return !Dir.empty() && ::chdir(Dir.c_str()) == 0 ? Succeed() : Fail(Dir); }

// ----- Searching -----

int32_t FindFirst(const std::string& Path, int32_t Attr, TSearchRec& F) {
  // Any earlier search in F ends here, so after a failed FindFirst, FindNext reports an invalid
  // handle.
  F.FindHandle.reset();
  // Attr adds special kinds to the normal files: with 0, hidden entries and folders are left out.
  // faReadOnly is not among these bits, so read-only files are found whatever Attr says.
  F.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  const std::string Dir = ExtractFilePath(Path);
  const std::string Mask = ExtractFileName(Path);
  const std::string Folder = Dir.empty() ? std::string(".") : Dir;
  DIR* Handle = ::opendir(Folder.c_str());
  if (!Handle) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return int32_t(GetLastError());
  }
  auto State = std::make_shared<TFindState>();
  // A viewed drive's root (a CD drive's) is a drive's root too.
  const std::string Native = ExcludeTrailingPathDelimiter(ExpandFileName(Folder));
  const bool Root = ExpandFileName(Folder) == "/" || ViewedRoot(Native);
  while (const dirent* Entry = ::readdir(Handle)) {
    const std::string Name = Entry->d_name;
    // The root of a drive lists no "." and "..".
    if (Root && (Name == "." || Name == "..")) continue;
    // A path ending in "/" has an empty mask and finds nothing.
    if (Mask.empty() || !MatchesMask(Name, Mask)) continue;
    struct stat St;
    const std::string Full = IncludeTrailingPathDelimiter(Folder) + Name;
    // The lstat fallback lists a dangling link with its own data; an entry that vanished since
    // readdir fails both calls and is skipped.
    if (::stat(Full.c_str(), &St) != 0 && ::lstat(Full.c_str(), &St) != 0) continue;
    State->Entries.push_back(
        {Name, S_ISDIR(St.st_mode) ? 0 : int64_t(St.st_size), AttributesOf(Name, St), PackedTime(St.st_mtime)});
  }
  ::closedir(Handle);
  for (const std::string& Name : ViewedFilesIn(Native)) {
    struct stat St;
    if (!Mask.empty() && MatchesMask(Name, Mask) && ViewedStat(IncludeTrailingPathDelimiter(Folder) + Name, St))
      State->Entries.push_back({Name, int64_t(St.st_size), AttributesOf(Name, St), PackedTime(St.st_mtime)});
  }
  // Name order with case ignored, "." and ".." first, as the original file system lists.
  std::sort(State->Entries.begin(), State->Entries.end(), [](const auto& A, const auto& B) {
    const int RankA = A.Name == "." ? 0 : A.Name == ".." ? 1 : 2;
    const int RankB = B.Name == "." ? 0 : B.Name == ".." ? 1 : 2;
    if (RankA != RankB) return RankA < RankB;
    const auto KeyA = FoldedCodePoints(A.Name), KeyB = FoldedCodePoints(B.Name);
    if (KeyA != KeyB) return KeyA < KeyB;
    // Names that differ only in case compare equal once folded, so the raw bytes settle their
    // order.
    return A.Name < B.Name;
  });
  F.FindHandle = State;
  // FillNext reads through F.FindHandle, so the state is assigned first. If no entry passes the
  // filter, the handle is dropped and the result is "file not found" instead of the "no more
  // files" that FindNext gives.
  if (FillNext(F) != 0) {
    F.FindHandle.reset();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return int32_t(ERROR_FILE_NOT_FOUND);
  }
  return 0;
}

// At the end of the list the handle stays, so further calls keep returning "no more files" until
// FindClose releases it.
int32_t FindNext(TSearchRec& F) {
  if (!F.FindHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return int32_t(ERROR_INVALID_HANDLE);
  }
  const int32_t Result = FillNext(F);
  if (Result != 0) SetLastError(DWORD(Result));
  return Result;
}

void FindClose(TSearchRec& F) { F.FindHandle.reset(); }
