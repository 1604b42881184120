// Whole-file reads and replacing writes: the one place where a file is rewritten, so
// that every writer of the system leaves either the old file or the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "win/Files.h"

namespace {

BOOL FailWith(int Errno) {
  SetLastError(ErrorFromErrno(Errno));
  return FALSE;
}

}  // namespace

BOOL ReadFileContents(LPCSTR FileName, std::string& Data) {
  Data.clear();
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE file = CreateFile(FileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  BOOL ok = TRUE;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = FALSE;
      break;
    }
    if (got == 0) break;
    Data.append(buffer, got);
  }
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    Data.clear();
    SetLastError(error);
  }
  return ok;
}

BOOL ReplaceFileContents(LPCSTR FileName, const std::string& Data) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = FileName;
  mode_t mode = 0666;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  std::string temp = path + ".new-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return FailWith(errno);
  size_t done = 0;
  int error = 0;
  while (done < Data.size()) {
    ssize_t n = write(fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (!error && fchmod(fd, mode) != 0) error = errno;
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return FailWith(error);
  }
  return TRUE;
}
