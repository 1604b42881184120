#pragma once
// The driver's settings: the clients' 16-byte block in the service key, the per-device values
// under "\Registry\Machine\Software\Drennic\Helvarn\<driver file>", and the driver-wide
// switches under "\Registry\Machine\Software\Drennic\Helvarn". Registry failures are silent:
// a value that cannot be read (or has another type) takes its default, a failed write is
// dropped.
#include <cstdint>

#include "drivers/KrnlIoctl.h"
#include "ntkernel/Wdm.h"

// "Version" at least 1152, then the first 16 bytes of "Settings"; the block stays as it is
// when either is missing.
void LoadKernelSettings(const UNICODE_STRING* ServicePath, KernelSettings* Block);
// "Settings" (REG_BINARY, 16 bytes) and "Version" 1152.
void SaveKernelSettings(const UNICODE_STRING* ServicePath, const KernelSettings* Block);

// The device key of a driver file: the root and the 8-bit name widened byte by byte.
void KernelDeviceKeyPath(const char* FileName, WCHAR* Path, size_t Capacity);
// Value is 0 first; the key is created when missing; a value that is not a REG_DWORD counts as
// missing (STATUS_OBJECT_NAME_NOT_FOUND).
NTSTATUS KernelReadDword(const WCHAR* KeyPath, const char* Name, ULONG& Value);
NTSTATUS KernelWriteDword(const WCHAR* KeyPath, const char* Name, ULONG Value);

struct TDeviceSettings {
  ULONG Preload = 0;
  ULONG DMASize = 512;
  LONG UseISR = 1;
  LONG UsePos = 1;
  LONG HasPos = 1;
};
// The rule table of the device settings. Ks: a kernel-streaming device; GsifFlag: a driver
// flagged GSIF; DirectWrite: the engine's flag that chooses the default Preload.
TDeviceSettings ReadDeviceSettings(bool Ks, bool GsifFlag, const char* FileName, bool DirectWrite);

// The switches: "HQResampling", "HQMode", "DeClick". Any non-zero value counts as on; a missing
// one (or one of another type) gives Default.
bool ReadKernelSwitch(const char* Name, bool Default);
