#pragma once
// Devices opened by name: CreateFile of a "\\?\..." or "\\.\..." name reaches the device
// layer that registered the name's prefix, and of a name of another form ("COM1") the layer
// that registered the form; ReadFile and WriteFile on the handle reach the object it opened,
// and DeviceIoControl sends it a control code. Requests complete before the call returns; an OVERLAPPED's event
// is set all the same, as for a request that completed at once.
#include <memory>
#include <string>

#include "base/Handles.h"
#include "base/WinTypes.h"
#include "win/Library.h"  // ERROR_INSUFFICIENT_BUFFER

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD METHOD_NEITHER = 3;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;
inline constexpr DWORD CTL_CODE(DWORD DeviceType, DWORD Function, DWORD Method, DWORD Access) {
  return (DeviceType << 16) | (Access << 14) | (Function << 2) | Method;
}

inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_SET_NOT_FOUND = 1170;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_NO_MATCH = 1169;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// An open device. Control returns FALSE with the error in Error; Returned is the number
// of bytes written to Out, or on ERROR_MORE_DATA / ERROR_INSUFFICIENT_BUFFER the size
// the answer needs.
class TDeviceObject : public TKernelObject {
 public:
  virtual BOOL Control(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD& Returned,
                       DWORD& Error) = 0;
  // ReadFile and WriteFile, with their results and last error. A device that takes no
  // reads or writes refuses them as a handle that is no file.
  virtual BOOL Read(void* Buffer, DWORD Count, DWORD* Done, OVERLAPPED* Overlapped);
  virtual BOOL Write(const void* Buffer, DWORD Count, DWORD* Done, OVERLAPPED* Overlapped);
};

// Opens the device a path names (the path as given, prefix included); null with Error set
// when there is none.
using TDeviceOpener = std::shared_ptr<TDeviceObject> (*)(const std::string& Path, DWORD& Error);
// Paths that start with Prefix (compared without regard to case) go to Open.
void RegisterDeviceNamespace(const std::string& Prefix, TDeviceOpener Open);
// Names of another form that Matches accepts go to Open (before any prefix).
using TDeviceNameMatch = bool (*)(const std::string& Name);
void RegisterDeviceName(TDeviceNameMatch Matches, TDeviceOpener Open);
// Whether a file name is a device path or a name of a registered form.
bool IsDevicePath(const std::string& Path);
// Opens a device path as CreateFile does; INVALID_HANDLE_VALUE with the last error.
HANDLE OpenDevicePath(const std::string& Path, DWORD DesiredAccess = 0);
// The access CreateFile asked for, while an opener runs on this thread.
DWORD DeviceOpenAccess();

BOOL DeviceIoControl(HANDLE Device, DWORD IoControlCode, LPVOID InBuffer, DWORD InBufferSize, LPVOID OutBuffer,
                     DWORD OutBufferSize, DWORD* BytesReturned, LPOVERLAPPED Overlapped);
