#pragma once
// Kernel objects behind HANDLE values. A handle is a table key, never an address;
// keys grow monotonically and are never reused, so a stale handle fails cleanly.
#include <memory>

#include "win/WinTypes.h"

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
