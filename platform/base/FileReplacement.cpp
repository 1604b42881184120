// Replacing writes: the one place where a file is rewritten, so that every writer of the
// system leaves either the old file or the new one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/FileReplacement.h"
#include "base/FilesPrivate.h"
#include "base/Handles.h"

namespace {

BOOL FailWith(int Errno) {
  SetLastError(ErrorFromErrno(Errno));
  return FALSE;
}

std::string FolderOf(const std::string& Path) {
  size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string NameOf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// The file a path finally names: symbolic links are followed (also one that names a
// file still to be made), so that replacing the file keeps the links to it.
std::string FollowLinks(std::string Path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(Path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Path;
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(Path.c_str(), target.data(), target.size());
    if (n <= 0 || size_t(n) >= target.size()) return Path;
    std::string next(target.data(), size_t(n));
    Path = next[0] == '/' ? next : FolderOf(Path) + "/" + next;
  }
  return Path;
}

// The temporary files of one target: ".<name>.tmp-" and six characters, beside it. A
// long name is cut (never inside a UTF-8 sequence) so that the temporary name fits.
std::string TempPrefix(const std::string& Target) {
  std::string name = NameOf(Target);
  if (name.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return FolderOf(Target) + "/." + name + ".tmp-";
}

// A writer holds an exclusive lock on its temporary file for as long as it lives, so a
// temporary file that can be locked was left by a writer that died: it goes.
void RemoveStaleTemporaries(const std::string& Prefix) {
  std::string folder = FolderOf(Prefix), start = NameOf(Prefix);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() == start.size() + 6 && name.compare(0, start.size(), start) == 0) found.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : found) {
    std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, now;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
        now.st_dev == held.st_dev)
      unlink(path.c_str());
    close(fd);
  }
}

bool WriteAll(int Fd, const char* Data, size_t Bytes) {
  while (Bytes > 0) {
    ssize_t n = write(Fd, Data, Bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    Data += n;
    Bytes -= size_t(n);
  }
  return true;
}

bool CopyAll(int From, int To) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(From, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(To, buffer.data(), size_t(n))) return false;
  }
}

}  // namespace

namespace mm_detail {

// Puts a file's new name in place; without replacing, only while nothing has that name.
bool PutInPlace(const std::string& From, const std::string& To, bool Replace) {
  if (Replace) return rename(From.c_str(), To.c_str()) == 0;
  if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace: a hard link refuses instead.
  if (link(From.c_str(), To.c_str()) != 0) return false;
  unlink(From.c_str());
  return true;
}

}  // namespace mm_detail

TFileReplacement::~TFileReplacement() { Abort(); }

BOOL TFileReplacement::Begin(const std::string& Target) { return Start(Target, std::string(), false); }

BOOL TFileReplacement::BeginCopy(const std::string& Target, const std::string& Source, bool SourceAttributes) {
  return Start(Target, Source, SourceAttributes);
}

BOOL TFileReplacement::Start(const std::string& Target, const std::string& Source, bool SourceAttributes) {
  Abort();
  if (Target.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FTarget = FollowLinks(Target);
  struct stat old;
  FReplaces = stat(FTarget.c_str(), &old) == 0;
  if (FReplaces && (S_ISDIR(old.st_mode) || (old.st_mode & S_IWUSR) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int from = -1;
  struct stat source {};
  if (!Source.empty()) {
    from = open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return FailWith(errno);
    if (fstat(from, &source) != 0 || S_ISDIR(source.st_mode)) {
      close(from);
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  std::string prefix = TempPrefix(FTarget);
  RemoveStaleTemporaries(prefix);
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += Letters[random() % (sizeof Letters - 1)];
    // Made with the process's umask for a new file, like any other file it makes.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    // A cleaner may have taken the name between the open and the lock: then it is gone.
    struct stat mine, named;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &mine) != 0 || lstat(name.c_str(), &named) != 0 ||
        named.st_ino != mine.st_ino || named.st_dev != mine.st_dev) {
      close(fd);
      continue;
    }
    FFd = fd;
    FTemp = name;
  }
  if (FFd < 0) {
    if (from >= 0) close(from);
    FTarget.clear();
    return FailWith(error == ENOENT ? ENOTDIR : error);
  }
  // The new file never shows more than the old one did, not even while it is written.
  FMode = SourceAttributes ? (source.st_mode & 07777) : FReplaces ? (old.st_mode & 07777) : 0;
  if (FMode && fchmod(FFd, FMode & 0777) != 0) FMode = 0;
  if (FReplaces && !SourceAttributes && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    // The owner stays where the system lets it (an administrator's run); the group
    // where the user belongs to it.
    if (fchown(FFd, old.st_uid, old.st_gid) != 0) (void)!fchown(FFd, uid_t(-1), old.st_gid);
  }
  if (from >= 0) {
    bool copied = CopyAll(from, FFd);
    int e = errno;
    if (copied && SourceAttributes) {
      timespec times[2] = {source.st_atim, source.st_mtim};
      futimens(FFd, times);
    }
    close(from);
    if (!copied) {
      Abort();
      return FailWith(e);
    }
  }
  return TRUE;
}

BOOL TFileReplacement::Write(const void* Data, size_t Bytes) {
  if (FFd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!WriteAll(FFd, static_cast<const char*>(Data), Bytes)) return FailWith(errno);
  return TRUE;
}

BOOL TFileReplacement::Commit(bool Replace) {
  if (FFd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int error = 0;
  // Set-user and set-group bits go back on last: the owner change cleared them.
  if (FMode & 07000) fchmod(FFd, FMode);
  if (fsync(FFd) != 0) error = errno;
  if (!error && !mm_detail::PutInPlace(FTemp, FTarget, Replace)) error = errno;
  if (error) {
    Abort();
    if (error == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    return FailWith(error);
  }
  // The rename itself reaches the disk with the folder.
  int folder = open(FolderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  close(FFd);
  FFd = -1;
  FTemp.clear();
  return TRUE;
}

void TFileReplacement::Abort() {
  if (FFd < 0) return;
  unlink(FTemp.c_str());
  close(FFd);
  FFd = -1;
  FTemp.clear();
}
