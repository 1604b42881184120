#pragma once
// Kernel objects behind HANDLE values. A handle is a table key, never an address;
// keys grow monotonically and are never reused, so a stale handle fails cleanly.
#include <memory>

#include "base/WinTypes.h"

// Objects derive from enable_shared_from_this so that a kernel object can hand out
// references to itself (a mutex joins its owner's list).
class TKernelObject : public std::enable_shared_from_this<TKernelObject> {
 public:
  virtual ~TKernelObject() = default;
  // Called by CloseHandle before the table drops its reference.
  virtual void Closing() {}
};

// Registers an object and returns its new handle.
HANDLE CreateHandle(std::shared_ptr<TKernelObject> Object);
// The object behind a handle, or null for an unknown or closed handle.
std::shared_ptr<TKernelObject> ReferenceHandle(HANDLE Handle);
template <typename T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE Handle) {
  return std::dynamic_pointer_cast<T>(ReferenceHandle(Handle));
}
BOOL CloseHandle(HANDLE Handle);

// The calling thread's last error code.
DWORD GetLastError();
void SetLastError(DWORD Error);

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_BAD_FILE_TYPE = 222;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;

// The platform's error code for a POSIX errno value.
DWORD ErrorFromErrno(int Errno);
