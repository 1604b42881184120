// Whole-file reads, and whole-file replacing writes through TFileReplacement.
#include "win/Files.h"

// Data is emptied first and again on failure, so a caller does not get part of a file. A file of
// exactly Limit bytes is accepted.
BOOL ReadFileContents(LPCSTR FileName, std::string& Data, uint64_t Limit) {
  Data.clear();
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Sharing everything lets the read go along with handles already open for writing, provided
  // those share reading.
  HANDLE file = CreateFile(FileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    // A FIFO or a device has no end to wait for: only regular files are read whole.
    const DWORD attributes = GetFileAttributes(FileName);
    ok = FALSE;
    error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ACCESS_DENIED
                                                                                             : ERROR_BAD_FILE_TYPE;
  } else if (!GetFileSizeEx(file, &size) || uint64_t(size.QuadPart) > Limit) {
    ok = FALSE;
    error = ERROR_FILE_TOO_LARGE;
  }
  char buffer[1 << 16];
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = FALSE;
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    // The file may have grown since its size was taken, so each chunk is checked too: with Limit
    // 100 and 90 bytes held, 20 more fail.
    if (Data.size() + got > Limit) {
      ok = FALSE;
      error = ERROR_FILE_TOO_LARGE;
      break;
    }
    Data.append(buffer, got);
  }
  CloseHandle(file);
  if (!ok) {
    Data.clear();
    // Set after CloseHandle, which could change the last error.
    SetLastError(error);
  }
  return ok;
}

BOOL ReplaceFileContents(LPCSTR FileName, const std::string& Data) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TFileReplacement file;
  // A failed step stops the chain, so Commit runs only after the whole of Data has been written.
  return file.Begin(FileName) && file.Write(Data.data(), Data.size()) && file.Commit();
}
