// The access library of the real-time driver ("Helvlink.dll"): the programs open the driver's
// device, send it control requests and close it through these three entry points.
#include <cstdint>

#include "base/Handles.h"
#include "win/Devices.h"
#include "win/Files.h"

#define MM_EXPORT extern "C" __attribute__((visibility("default")))

// The device handle, or INVALID_HANDLE_VALUE when the driver cannot be reached.
MM_EXPORT HANDLE OpenKernelDriver(uint8_t) {
  return CreateFile("\\\\.\\Helvarn", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// DeviceIoControl with the same eight arguments; non-zero on success.
MM_EXPORT BOOL CallKernelDriver(HANDLE Device, DWORD Code, LPVOID In, DWORD InSize, LPVOID Out, DWORD OutSize,
                                DWORD* Returned, void* Overlapped) {
  return DeviceIoControl(Device, Code, In, InSize, Out, OutSize, Returned, static_cast<OVERLAPPED*>(Overlapped));
}

MM_EXPORT void CloseKernelDriver(HANDLE Device) { CloseHandle(Device); }
