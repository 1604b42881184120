/*
 * Provides the Win32 file, folder, mapping and range-lock calls on top of POSIX descriptors.
 * Opening a file makes a TFileObject, enters it in a process-wide table under its device and
 * inode, and returns a handle that later calls turn back into the object through FileOf. Opens,
 * deletes and moves ask that table whether the share modes agree, so these bind only the handles
 * of this process. A mapping has its own descriptor, and its views are listed in atomic slots that
 * the bus-error handler can read without a lock.
 */
#include "win/Files.h"

#include "base/FilesPrivate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/DriveViews.h"
#include "base/KernelLevel.h"
#include "win/Devices.h"

namespace {

class TFileObject;

// The share modes of the files this process holds open, by device and inode.
struct TShareTable {
  // Guards the map and its lists. The raw pointers stay valid because Release takes an object out
  // under this lock before the object dies.
  std::mutex Lock;
  std::map<std::pair<dev_t, ino_t>, std::vector<TFileObject*>> Open;
};

TShareTable& Shares() {
  static TShareTable* table = new TShareTable;  // outlives every static destructor
  return *table;
}

// Owns the descriptor. CanRead and CanWrite are the access asked for at the open, tested before
// each transfer and against the share modes of later opens.
class TFileObject : public TKernelObject {
 public:
  int Fd = -1;
  bool CanRead = false;
  bool CanWrite = false;
  DWORD Share = 0;
  // Taken from the open file and not from its path, so two names of one file share one table
  // entry.
  std::pair<dev_t, ino_t> Id{};
  std::string DeleteOnClose;

  void Closing() override { Release(); }
  ~TFileObject() override { Release(); }

 private:
  void Release() {
    // Both Closing and the destructor come here; the negative Fd makes the second call do nothing.
    if (Fd < 0) return;
    {
      // The entry goes before the descriptor is closed. While the descriptor is open the inode
      // number cannot pass to a new file, so a new file does not meet a stale entry.
      auto& t = Shares();
      std::lock_guard<std::mutex> guard(t.Lock);
      auto it = t.Open.find(Id);
      if (it != t.Open.end()) {
        std::erase(it->second, this);
        if (it->second.empty()) t.Open.erase(it);
      }
    }
    if (!DeleteOnClose.empty()) unlink(DeleteOnClose.c_str());
    close(Fd);
    Fd = -1;
  }
};

// Only the owner's write bit counts: 0464 is read-only, 0644 is not.
bool ReadOnlyMode(mode_t Mode) { return (Mode & S_IWUSR) == 0; }

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string ParentOf(const std::string& Path) {
  size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

// ENOENT means a missing file when its folder exists, else a missing path.
DWORD MissingError(const std::string& Path) {
  struct stat st;
  return stat(ParentOf(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

BOOL Fail(DWORD Error) {
  SetLastError(Error);
  return FALSE;
}

BOOL FailErrno(const std::string& Path) {
  // Saved first, because the stat in MissingError overwrites errno.
  int e = errno;
  return Fail(e == ENOENT ? MissingError(Path) : ErrorFromErrno(e));
}

// Whether an open with this access and share mode agrees with every open handle.
bool SharingAllows(TShareTable& T, std::pair<dev_t, ino_t> Id, bool Read, bool Write, bool Delete, DWORD Share) {
  auto it = T.Open.find(Id);
  if (it == T.Open.end()) return true;
  for (TFileObject* f : it->second) {
    if ((Read && !(f->Share & FILE_SHARE_READ)) || (Write && !(f->Share & FILE_SHARE_WRITE)) ||
        (Delete && !(f->Share & FILE_SHARE_DELETE)))
      return false;
    if ((f->CanRead && !(Share & FILE_SHARE_READ)) || (f->CanWrite && !(Share & FILE_SHARE_WRITE))) return false;
  }
  return true;
}

// True when the file may go (deleted, or replaced by a move): it is not open without
// FILE_SHARE_DELETE.
bool MayRemove(const struct stat& St) {
  auto& t = Shares();
  std::lock_guard<std::mutex> guard(t.Lock);
  // Claims delete access alone and shares everything, so the only test that can fail is the one
  // for FILE_SHARE_DELETE.
  return SharingAllows(t, {St.st_dev, St.st_ino}, false, false, true,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

// The returned pointer keeps the object alive during the call. A null return has already set
// ERROR_INVALID_HANDLE, so callers just return their failure value.
std::shared_ptr<TFileObject> FileOf(HANDLE File) {
  auto object = ReferenceHandleAs<TFileObject>(File);
  if (!object || object->Fd < 0) SetLastError(ERROR_INVALID_HANDLE);
  return object && object->Fd >= 0 ? object : nullptr;
}

BOOL CopyRegularFile(const std::string& From, const std::string& To, bool FailIfExists) {
  struct stat source;
  if (stat(From.c_str(), &source) != 0) return FailErrno(From);
  if (S_ISDIR(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat target;
  if (stat(To.c_str(), &target) == 0) {
    if (FailIfExists) return Fail(ERROR_FILE_EXISTS);
    // Refuses to copy a file onto itself, also when the two paths are different names of one
    // inode.
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) return Fail(ERROR_SHARING_VIOLATION);
  }
  TFileReplacement copy;
  // Commit is told again whether replacing is allowed, since a target may have appeared after the
  // stat above.
  return copy.BeginCopy(To, From, true) && copy.Commit(!FailIfExists);
}

}  // namespace

// Tries the name as a device, then as a file shown by a device layer, and only then as a file on
// disk. The security attributes and the template handle are ignored.
HANDLE CreateFile(LPCSTR FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES*,
                  DWORD CreationDisposition, DWORD FlagsAndAttributes, HANDLE) {
  MM_VERIFY_PASSIVE("CreateFile");
  // Device names (paths and registered forms such as "COM1") name no file: the device layer
  // answers them (overlapped requests too).
  if (FileName && IsDevicePath(FileName)) {
    if (CreationDisposition != OPEN_EXISTING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    return OpenDevicePath(FileName, DesiredAccess);
  }
  // The range test relies on the dispositions being consecutive numbers from CREATE_NEW to
  // TRUNCATE_EXISTING.
  if (!FileName || !*FileName || CreationDisposition < CREATE_NEW || CreationDisposition > TRUNCATE_EXISTING ||
      (FlagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = FileName;
  bool read = DesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool write = DesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  // A file a device layer shows (a CD root's audio track) opens for reading as its bytes.
  std::string viewed;
  struct stat probe;
  // A file that exists on disk wins over a viewed one of the same name.
  if (stat(path.c_str(), &probe) != 0 && ViewedFile(path, &viewed)) {
    if (write || (CreationDisposition != OPEN_EXISTING && CreationDisposition != OPEN_ALWAYS)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // An in-memory file gives a real descriptor, so reading, seeking and asking the size work as
    // for a disk file. Each open gets its own copy, and the seek to 0 undoes the move made by the
    // write.
    int fd = memfd_create("cda", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, viewed.data(), viewed.size()) != ssize_t(viewed.size()) || lseek(fd, 0, SEEK_SET) != 0) {
      if (fd >= 0) close(fd);
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<TFileObject>();
    object->Fd = fd;
    object->CanRead = true;
    object->Share = ShareMode;
    struct stat st;
    fstat(fd, &st);
    object->Id = {st.st_dev, st.st_ino};
    auto& t = Shares();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Open[object->Id].push_back(object.get());
    SetLastError(ERROR_SUCCESS);
    return CreateHandle(object);
  }
  if (CreationDisposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto& t = Shares();
  // Held from the share check until the object is in the table; otherwise two threads could both
  // pass the check and open the file with conflicting modes.
  std::lock_guard<std::mutex> guard(t.Lock);
  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  if (existed) {
    // The first matching case decides the error, so a read-only file that is also in use reports
    // access denied. CREATE_ALWAYS counts as writing even when no write access is asked for,
    // because it empties the file.
    DWORD error = 0;
    if (CreationDisposition == CREATE_NEW)
      error = ERROR_FILE_EXISTS;
    else if (S_ISDIR(st.st_mode) && (write || !(FlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)))
      error = ERROR_ACCESS_DENIED;
    else if ((write || CreationDisposition == CREATE_ALWAYS) && ReadOnlyMode(st.st_mode))
      error = ERROR_ACCESS_DENIED;
    else if (!SharingAllows(t, {st.st_dev, st.st_ino}, read, write || CreationDisposition == CREATE_ALWAYS,
                            (FlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0, ShareMode))
      error = ERROR_SHARING_VIOLATION;
    if (error) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  } else if (CreationDisposition == OPEN_EXISTING || CreationDisposition == TRUNCATE_EXISTING) {
    SetLastError(errno == ENOENT ? MissingError(path) : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }

  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  switch (CreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: break;
  }
  if ((flags & O_TRUNC) && !write) flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_WRONLY;
  // Each write then returns only after its data has been handed to the storage.
  if (FlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // Replaces the flags built above, so a folder is not opened with O_CREAT or O_TRUNC. Write
  // access to it was refused earlier.
  if (existed && S_ISDIR(st.st_mode)) flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
  // Has an effect only when the open creates the file, and the umask still applies. A new 0444
  // file can be written through this handle, as the mode is checked at later opens.
  mode_t mode = (FlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // Opening a FIFO or a device must not wait for its other end: the handle reads and
  // writes as blocking as ever once it is open.
  int fd = open(path.c_str(), flags | O_NONBLOCK, mode);
  if (fd < 0) {
    int e = errno;
    // EEXIST can still come here: the file may be created by someone else between the stat and the
    // open.
    SetLastError(e == ENOENT ? MissingError(path) : e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e));
    return INVALID_HANDLE_VALUE;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Asks the descriptor again, because the earlier stat found nothing for a new file and the path
  // may since lead elsewhere.
  fstat(fd, &st);
  auto object = std::make_shared<TFileObject>();
  object->Fd = fd;
  object->CanRead = read;
  object->CanWrite = write;
  object->Share = ShareMode;
  object->Id = {st.st_dev, st.st_ino};
  if (FlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) object->DeleteOnClose = path;
  t.Open[object->Id].push_back(object.get());
  HANDLE handle = CreateHandle(object);
  bool opened = existed && (CreationDisposition == CREATE_ALWAYS || CreationDisposition == OPEN_ALWAYS);
  // The open has succeeded in both cases; the last error only tells the caller whether the file
  // was there before.
  SetLastError(opened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE CreateFileA(LPCSTR FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES* SecurityAttributes,
                   DWORD CreationDisposition, DWORD FlagsAndAttributes, HANDLE TemplateFile) {
  return CreateFile(FileName, DesiredAccess, ShareMode, SecurityAttributes, CreationDisposition, FlagsAndAttributes,
                    TemplateFile);
}

// Reads until the buffer is full or the file ends, since one read may return less. TRUE with fewer
// bytes than asked, or with 0, therefore means the end of the file.
BOOL ReadFile(HANDLE File, LPVOID Buffer, DWORD BytesToRead, DWORD* BytesRead, OVERLAPPED* Overlapped) {
  MM_VERIFY_PASSIVE("ReadFile");
  if (auto device = ReferenceHandleAs<TDeviceObject>(File))
    return device->Read(Buffer, BytesToRead, BytesRead, Overlapped);
  if (BytesRead) *BytesRead = 0;
  if (Overlapped || (!Buffer && BytesToRead)) return Fail(ERROR_INVALID_PARAMETER);
  auto f = FileOf(File);
  if (!f) return FALSE;
  if (!f->CanRead) return Fail(ERROR_ACCESS_DENIED);
  DWORD done = 0;
  while (done < BytesToRead) {
    ssize_t n = read(f->Fd, static_cast<char*>(Buffer) + done, BytesToRead - done);
    // A signal came before any byte was read, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Bytes read before the error are reported, as the file position has moved past them.
      if (BytesRead) *BytesRead = done;
      return Fail(ErrorFromErrno(errno));
    }
    if (n == 0) break;
    done += DWORD(n);
  }
  if (BytesRead) *BytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE File, LPCVOID Buffer, DWORD BytesToWrite, DWORD* BytesWritten, OVERLAPPED* Overlapped) {
  MM_VERIFY_PASSIVE("WriteFile");
  if (auto device = ReferenceHandleAs<TDeviceObject>(File))
    return device->Write(Buffer, BytesToWrite, BytesWritten, Overlapped);
  if (BytesWritten) *BytesWritten = 0;
  if (Overlapped || (!Buffer && BytesToWrite)) return Fail(ERROR_INVALID_PARAMETER);
  auto f = FileOf(File);
  if (!f) return FALSE;
  if (!f->CanWrite) return Fail(ERROR_ACCESS_DENIED);
  DWORD done = 0;
  while (done < BytesToWrite) {
    // The system may take only part of the data: if 60 of 100 bytes are taken, the next call
    // starts at byte 60 with 40 left.
    ssize_t n = write(f->Fd, static_cast<const char*>(Buffer) + done, BytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (BytesWritten) *BytesWritten = done;
      // EIO during a write gets its own code, as it does in FlushFileBuffers.
      return Fail(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
    }
    done += DWORD(n);
  }
  if (BytesWritten) *BytesWritten = done;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE File, LARGE_INTEGER DistanceToMove, LARGE_INTEGER* NewFilePointer, DWORD MoveMethod) {
  auto f = FileOf(File);
  if (!f) return FALSE;
  if (MoveMethod > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  int whence = MoveMethod == FILE_BEGIN ? SEEK_SET : MoveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t base = whence == SEEK_SET ? 0 : lseek(f->Fd, 0, whence);
  if (base < 0) return Fail(ErrorFromErrno(errno));
  int64_t target;
  // The target is worked out before the final seek, so overflow and positions before the start
  // share one error: a move of -150 from position 100 gives -50 and fails.
  if (__builtin_add_overflow(int64_t(base), DistanceToMove.QuadPart, &target) || target < 0)
    return Fail(ERROR_NEGATIVE_SEEK);
  off_t result = lseek(f->Fd, off_t(target), SEEK_SET);
  if (result < 0) return Fail(ErrorFromErrno(errno));
  if (NewFilePointer) NewFilePointer->QuadPart = result;
  return TRUE;
}

DWORD SetFilePointer(HANDLE File, LONG DistanceToMove, LONG* DistanceToMoveHigh, DWORD MoveMethod) {
  LARGE_INTEGER distance, position;
  // With a high part, the low part is unsigned: high 0 and low -1 mean 4294967295. Without one,
  // the low part is signed, so -1 moves one byte back.
  distance.QuadPart = DistanceToMoveHigh
                          ? int64_t((uint64_t(uint32_t(*DistanceToMoveHigh)) << 32) | uint32_t(DistanceToMove))
                          : int64_t(DistanceToMove);
  if (!SetFilePointerEx(File, distance, &position, MoveMethod)) return INVALID_SET_FILE_POINTER;
  if (DistanceToMoveHigh) *DistanceToMoveHigh = position.u.HighPart;
  // A valid position can have a low part equal to INVALID_SET_FILE_POINTER; a caller tells the two
  // apart by this cleared error.
  SetLastError(ERROR_SUCCESS);
  return position.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE File, LARGE_INTEGER* FileSize) {
  auto f = FileOf(File);
  if (!f) return FALSE;
  if (!FileSize) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(f->Fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  FileSize->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE File, DWORD* FileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(File, &size)) return INVALID_FILE_SIZE;
  if (FileSizeHigh) *FileSizeHigh = DWORD(size.u.HighPart);
  // Cleared for the same reason: the low half of a real size can equal INVALID_FILE_SIZE.
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

DWORD GetFileType(HANDLE File) {
  auto f = FileOf(File);
  if (!f) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(f->Fd, &st) != 0) return FILE_TYPE_UNKNOWN;
  // Sets success even when the type below is unknown, so a caller can tell that from a failed
  // call.
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL GetFileInformationByHandle(HANDLE File, BY_HANDLE_FILE_INFORMATION* Information) {
  if (!Information) return Fail(ERROR_INVALID_PARAMETER);
  auto f = FileOf(File);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->Fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  auto Time = [](const timespec& T) {
    // 100 ns since 1601-01-01: the Unix epoch is 11644473600 seconds later.
    const uint64_t Ticks = (uint64_t(int64_t(T.tv_sec) + 11644473600LL) * 10000000ULL) + uint64_t(T.tv_nsec / 100);
    return FILETIME{DWORD(Ticks), DWORD(Ticks >> 32)};
  };
  *Information = BY_HANDLE_FILE_INFORMATION{};
  Information->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (ReadOnlyMode(st.st_mode)) Information->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  Information->ftLastWriteTime = Time(st.st_mtim);
  // The stat structure holds no creation time, so the last write time is given for both.
  Information->ftCreationTime = Information->ftLastWriteTime;
  Information->ftLastAccessTime = Time(st.st_atim);
  Information->dwVolumeSerialNumber = DWORD(st.st_dev);
  const uint64_t Size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  Information->nFileSizeHigh = DWORD(Size >> 32);
  Information->nFileSizeLow = DWORD(Size);
  Information->nNumberOfLinks = DWORD(st.st_nlink);
  // The 64-bit inode is split over two fields; together with the volume number it lets callers see
  // that two handles name one file.
  Information->nFileIndexHigh = DWORD(uint64_t(st.st_ino) >> 32);
  Information->nFileIndexLow = DWORD(st.st_ino);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE File) {
  auto f = FileOf(File);
  if (!f) return FALSE;
  if (!f->CanWrite) return Fail(ERROR_ACCESS_DENIED);
  // The file is cut at the current position, or extended with zero bytes when the position lies
  // past the end.
  off_t position = lseek(f->Fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(f->Fd, position) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE File) {
  auto f = FileOf(File);
  if (!f) return FALSE;
  if (!f->CanWrite) return Fail(ERROR_ACCESS_DENIED);
  if (fsync(f->Fd) != 0) return Fail(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
  return TRUE;
}

DWORD GetFileAttributes(LPCSTR FileName) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (stat(FileName, &st) != 0) {
    // Kept because ViewedFile may change errno, and FailErrno reads it afterwards.
    int error = errno;
    if (ViewedFile(FileName)) return FILE_ATTRIBUTE_READONLY;
    errno = error;
    FailErrno(FileName);
    return INVALID_FILE_ATTRIBUTES;
  }
  // A viewed drive's root (a CD drive's) is a folder only while a medium is in the drive.
  bool ready = true;
  if (S_ISDIR(st.st_mode) && ViewedRoot(FileName, &ready) && !ready) {
    SetLastError(21);  // ERROR_NOT_READY
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (ReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  std::string name = FileName;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is kept. "/home/.cfg/"
  // has lost its last slash by now and gives ".cfg", which counts as hidden; "." and ".." do not.
  name = name.substr(name.rfind('/') + 1);
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

DWORD GetFileAttributesA(LPCSTR FileName) { return GetFileAttributes(FileName); }

BOOL SetFileAttributes(LPCSTR FileName, DWORD FileAttributes) {
  if (!FileName || !*FileName) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (stat(FileName, &st) != 0) return FailErrno(FileName);
  // Read-only takes away all three write bits, but clearing it gives back only the owner's: 0664
  // becomes 0444 and then 0644. Other attributes are ignored.
  mode_t mode = st.st_mode & 07777;
  if (FileAttributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (ReadOnlyMode(st.st_mode))
    mode |= S_IWUSR;
  // An unchanged mode skips chmod, so the call succeeds even where the process may not change the
  // file.
  if (mode != (st.st_mode & 07777) && chmod(FileName, mode) != 0) return FailErrno(FileName);
  return TRUE;
}

BOOL SetFileAttributesA(LPCSTR FileName, DWORD FileAttributes) { return SetFileAttributes(FileName, FileAttributes); }

BOOL DeleteFile(LPCSTR FileName) {
  if (!FileName || !*FileName) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  // lstat looks at a link itself, which is what unlink removes. A link's own mode says nothing
  // about the file, so the read-only test passes over links.
  if (lstat(FileName, &st) != 0) return FailErrno(FileName);
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && ReadOnlyMode(st.st_mode))) return Fail(ERROR_ACCESS_DENIED);
  if (!MayRemove(st)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(FileName) != 0) return FailErrno(FileName);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR FileName) { return DeleteFile(FileName); }

BOOL MoveFileEx(LPCSTR ExistingFileName, LPCSTR NewFileName, DWORD Flags) {
  if (!ExistingFileName || !*ExistingFileName || !NewFileName || !*NewFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string from = ExistingFileName, to = NewFileName;
  struct stat source, target;
  if (lstat(from.c_str(), &source) != 0) return FailErrno(from);
  if (!MayRemove(source)) return Fail(ERROR_SHARING_VIOLATION);
  bool replace = Flags & MOVEFILE_REPLACE_EXISTING;
  if (lstat(to.c_str(), &target) == 0 && !(target.st_dev == source.st_dev && target.st_ino == source.st_ino)) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    // Replacing works between files only, and a read-only target is kept.
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) || ReadOnlyMode(target.st_mode))
      return Fail(ERROR_ACCESS_DENIED);
    if (!MayRemove(target)) return Fail(ERROR_SHARING_VIOLATION);
  }
  // rename would silently replace a target that appeared after the check above, so without the
  // flag PutInPlace is used, and EEXIST is handled below.
  bool moved = replace ? rename(from.c_str(), to.c_str()) == 0 : mm_detail::PutInPlace(from, to, false);
  if (moved) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // The source was found by the lstat above, so a missing path is put down to the target.
  if (errno != EXDEV) return FailErrno(errno == ENOENT ? to : from);
  // Another file system: a file is copied and the original deleted; a folder is not moved.
  if (S_ISDIR(source.st_mode) || !(Flags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_NOT_SAME_DEVICE);
  // The original is deleted only after the copy is complete. If that last step fails, both files
  // exist and the call returns FALSE.
  if (!CopyRegularFile(from, to, !replace)) return FALSE;
  if (unlink(from.c_str()) != 0) return FailErrno(from);
  return TRUE;
}

BOOL MoveFileExA(LPCSTR ExistingFileName, LPCSTR NewFileName, DWORD Flags) {
  return MoveFileEx(ExistingFileName, NewFileName, Flags);
}
BOOL MoveFile(LPCSTR ExistingFileName, LPCSTR NewFileName) {
  // Without the replace flag an existing target is an error, but a file may still go to another
  // file system by copying.
  return MoveFileEx(ExistingFileName, NewFileName, MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFileA(LPCSTR ExistingFileName, LPCSTR NewFileName) { return MoveFile(ExistingFileName, NewFileName); }

BOOL CopyFile(LPCSTR ExistingFileName, LPCSTR NewFileName, BOOL FailIfExists) {
  if (!ExistingFileName || !*ExistingFileName || !NewFileName || !*NewFileName) return Fail(ERROR_INVALID_PARAMETER);
  return CopyRegularFile(ExistingFileName, NewFileName, FailIfExists != FALSE);
}

BOOL CopyFileA(LPCSTR ExistingFileName, LPCSTR NewFileName, BOOL FailIfExists) {
  return CopyFile(ExistingFileName, NewFileName, FailIfExists);
}

BOOL CreateDirectory(LPCSTR PathName, SECURITY_ATTRIBUTES*) {
  if (!PathName || !*PathName) return Fail(ERROR_INVALID_PARAMETER);
  // For mkdir, ENOENT concerns the folders above the new one, so it is reported as a missing path
  // at once.
  if (mkdir(PathName, 0777) != 0) return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailErrno(PathName);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR PathName, SECURITY_ATTRIBUTES* SecurityAttributes) {
  return CreateDirectory(PathName, SecurityAttributes);
}

BOOL RemoveDirectory(LPCSTR PathName) {
  if (!PathName || !*PathName) return Fail(ERROR_INVALID_PARAMETER);
  // rmdir removes only empty folders; a path that names a file gets ERROR_DIRECTORY.
  if (rmdir(PathName) != 0) return errno == ENOTDIR ? Fail(ERROR_DIRECTORY) : FailErrno(PathName);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR PathName) { return RemoveDirectory(PathName); }

// ---------------------------------------------------------------------------------
// File mappings.

namespace {

class TMappingObject : public TKernelObject {
 public:
  int Fd = -1;  // its own descriptor: the file handle may be closed first
  // How far views may reach from the start of the file; not more than the file's size when the
  // mapping was made.
  uint64_t Size = 0;
  ~TMappingObject() override {
    if (Fd >= 0) close(Fd);
  }
};

// The views, for the bus-error handler: a page of a view whose file was cut short is
// replaced by a zero page, so that the read that touched it sees zeros. Read without a
// lock inside the handler.
constexpr int MaxViews = 1024;
// A start of 0 marks a free slot. Writers hold ViewLock, while the handler relies on the order of
// the stores alone.
std::atomic<uintptr_t> ViewStart[MaxViews];
std::atomic<uintptr_t> ViewEnd[MaxViews];
struct sigaction PreviousBusAction;

bool InView(uintptr_t Address) {
  for (int i = 0; i < MaxViews; ++i) {
    const uintptr_t start = ViewStart[i].load(std::memory_order_acquire);
    // The acquire load pairs with the release store of the start, so the end written before it is
    // visible. A slot that is being cleared has an end of 0 and matches nothing.
    if (start && Address >= start && Address < ViewEnd[i].load(std::memory_order_acquire)) return true;
  }
  return false;
}

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(Info->si_addr);
  if (InView(address)) {
    // Rounds down to the start of the page: with 4096-byte pages, 0x12345 becomes 0x12000.
    const uintptr_t page = address & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1);
    // MAP_FIXED puts the zero page over the failing one, and returning from the handler runs the
    // read again. The page stays zero until the view is unmapped, even if the file grows back.
    if (mmap(reinterpret_cast<void*>(page), size_t(sysconf(_SC_PAGESIZE)), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
      return;
  }
  // SA_SIGINFO tells which of the two handler fields is in use, as they may share storage.
  if (PreviousBusAction.sa_flags & SA_SIGINFO) {
    if (PreviousBusAction.sa_sigaction) return PreviousBusAction.sa_sigaction(Signal, Info, Context);
  } else if (PreviousBusAction.sa_handler != SIG_DFL && PreviousBusAction.sa_handler != SIG_IGN) {
    return PreviousBusAction.sa_handler(Signal);
  }
  // No earlier handler can take the fault, so the default action is restored and the process ends
  // as on any bus error.
  signal(SIGBUS, SIG_DFL);
  raise(SIGBUS);
}

void InstallBusHandler() {
  // A second sigaction would store OnBusError as its own predecessor, and a foreign fault would
  // then call it without end.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    // SA_NODEFER leaves SIGBUS unblocked inside the handler, so the raise above takes effect at
    // once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &PreviousBusAction);
  });
}

// Guards Views and changes to the slots. The handler does not take it, since the thread it
// interrupts may hold it.
std::mutex ViewLock;
std::map<uintptr_t, size_t> Views;  // start and length of every view

// Returns false when all the slots are taken; the caller must then drop the view.
bool AddView(uintptr_t Start, size_t Length) {
  std::lock_guard<std::mutex> guard(ViewLock);
  for (int i = 0; i < MaxViews; ++i)
    if (!ViewStart[i].load()) {
      // The end is stored before the start, because a nonzero start is what makes the slot count
      // for the handler.
      ViewEnd[i].store(Start + Length, std::memory_order_release);
      ViewStart[i].store(Start, std::memory_order_release);
      Views[Start] = Length;
      return true;
    }
  return false;
}

}  // namespace

// Makes read-only mappings only. The security attributes and the name are not used.
HANDLE CreateFileMapping(HANDLE File, SECURITY_ATTRIBUTES*, DWORD Protect, DWORD MaximumSizeHigh, DWORD MaximumSizeLow,
                         LPCSTR) {
  if (Protect != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto file = FileOf(File);
  if (!file) return nullptr;
  struct stat st;
  if (fstat(file->Fd, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  // A size of 0 asks for the whole file. For a file of 5000 bytes, 0 gives 5000 and 6000 is
  // refused; an empty file cannot be mapped.
  uint64_t size = uint64_t(MaximumSizeHigh) << 32 | MaximumSizeLow;
  if (size == 0) size = uint64_t(st.st_size);
  if (size == 0 || size > uint64_t(st.st_size)) {
    // A read-only mapping cannot grow the file.
    SetLastError(size == 0 ? ERROR_FILE_INVALID : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto mapping = std::make_shared<TMappingObject>();
  mapping->Fd = fcntl(file->Fd, F_DUPFD_CLOEXEC, 0);
  if (mapping->Fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  mapping->Size = size;
  return CreateHandle(mapping);
}

HANDLE CreateFileMappingA(HANDLE File, SECURITY_ATTRIBUTES* Attributes, DWORD Protect, DWORD MaximumSizeHigh,
                          DWORD MaximumSizeLow, LPCSTR Name) {
  return CreateFileMapping(File, Attributes, Protect, MaximumSizeHigh, MaximumSizeLow, Name);
}

LPVOID MapViewOfFile(HANDLE Mapping, DWORD DesiredAccess, DWORD FileOffsetHigh, DWORD FileOffsetLow, size_t Bytes) {
  auto mapping = ReferenceHandleAs<TMappingObject>(Mapping);
  const uint64_t offset = uint64_t(FileOffsetHigh) << 32 | FileOffsetLow;
  // Offsets go in steps of 64 KiB, as in Windows. The length is compared with what is left after
  // the offset, so no sum can overflow: size 100000 and offset 65536 leave 34464 bytes.
  if (!mapping || DesiredAccess != FILE_MAP_READ || offset % 65536 != 0 || offset >= mapping->Size ||
      Bytes > mapping->Size - offset) {
    SetLastError(mapping ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const size_t length = Bytes ? Bytes : size_t(mapping->Size - offset);
  // Comes before the view exists, so the view cannot be read without the handler in place.
  InstallBusHandler();
  // The system keeps the file mapped by itself, so the view stays usable after the mapping handle
  // is closed.
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, mapping->Fd, off_t(offset));
  if (view == MAP_FAILED) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  if (!AddView(reinterpret_cast<uintptr_t>(view), length)) {
    // A view without a slot would have no cover from the handler, and UnmapViewOfFile could not
    // find it.
    munmap(view, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return view;
}

// Takes only the exact address that MapViewOfFile returned; one inside a view is refused.
BOOL UnmapViewOfFile(LPCVOID BaseAddress) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(BaseAddress);
  // Held past munmap: another thread may get the same address at once, and its AddView must wait
  // until the old entry is erased.
  std::lock_guard<std::mutex> guard(ViewLock);
  auto it = Views.find(start);
  if (it == Views.end()) return Fail(ERROR_INVALID_PARAMETER);
  for (int i = 0; i < MaxViews; ++i)
    if (ViewStart[i].load() == start) {
      // The slot is freed before the memory, so a new mapping at this address is not taken for a
      // view by the handler.
      ViewStart[i].store(0, std::memory_order_release);
      ViewEnd[i].store(0, std::memory_order_release);
    }
  munmap(const_cast<void*>(BaseAddress), it->second);
  Views.erase(it);
  return TRUE;
}

namespace {

BOOL LockRange(HANDLE File, short Type, bool Wait, DWORD BytesLow, DWORD BytesHigh) {
  auto object = FileOf(File);
  if (!object) return FALSE;
  // The braces also zero l_pid, which the open-file lock commands require.
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  uint64_t length = uint64_t(BytesHigh) << 32 | BytesLow;
  // In a flock, length 0 means up to the end however far the file grows. Both halves all ones give
  // a length that off_t cannot hold, so it becomes 0.
  lock.l_len = length >= uint64_t(INT64_MAX) ? 0 : off_t(length);
  // Locks of the open file itself, not of the process: two handles of one process
  // exclude each other as handles of two processes do.
  while (fcntl(object->Fd, Wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    // A signal can interrupt the wait for the lock, which then starts again.
    if (errno == EINTR) continue;
    return Fail(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno));
  }
  return TRUE;
}

}  // namespace

BOOL LockFileEx(HANDLE File, DWORD Flags, DWORD, DWORD BytesLow, DWORD BytesHigh, OVERLAPPED*) {
  // The system wants a descriptor open for reading for a shared lock and one open for writing for
  // an exclusive lock. Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the range is free.
  return LockRange(File, (Flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK, !(Flags & LOCKFILE_FAIL_IMMEDIATELY),
                   BytesLow, BytesHigh);
}

BOOL UnlockFileEx(HANDLE File, DWORD, DWORD BytesLow, DWORD BytesHigh, OVERLAPPED*) {
  // Releasing has nothing to wait for, so the non-waiting form is used.
  return LockRange(File, F_UNLCK, false, BytesLow, BytesHigh);
}
