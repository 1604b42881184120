#pragma once
// The "KERNEL" driver table over the real-time driver, reached through its access library
// (the program) or its device (the stand-alone player): each slot one device I/O control
// call. The binding moves the driver's settings into the machine's part of the registry.
//
// The control records keep the driver's field order; fields that carry an address are
// pointer-sized, handles are the driver's 32-bit values.
#include <cstdint>

#include "devices/Layer.h"

extern TSoundDriverTable KrnlDriverTable;

// The access library's entry points.
using TOpenKernelDriver = HANDLE (*)(uint8_t Reserved);
using TCloseKernelDriver = void (*)(HANDLE Device);
using TCallKernelDriver = BOOL (*)(HANDLE Device, DWORD Code, LPVOID In, DWORD InSize, LPVOID Out, DWORD OutSize,
                                   DWORD* Returned, void* Overlapped);

// The control code of function N: ((N + 2048) shl 2) or 0x84060003 on the NT family, N on
// the 9x family.
DWORD KrnlControlCode(uint32_t N, bool NTFamily);

// The access library's file name, kept scrambled.
std::string KrnlAccessLibraryName();

// Binds once; after a failure at the version or open call it may run again.
void KrnlDriverInit();
bool KrnlDriverLoaded();
// The unit's end: the device closed, the library freed, the binding cleared.
void KrnlDriverDone();
// The older binding of the stand-alone player (the device opened directly, version above
// 1140); a process-wide switch its program sets at start.
void KrnlDriverUsePlayerForm(bool On);

int32_t KrnlGetHWDriverCount();
bool KrnlGetHWDriverInfo(int32_t N, void* Info308);

// --- the control records ---------------------------------------------------------------

enum : uint32_t {
  IOCTL_KERNEL_GET_VERSION = 1,
  IOCTL_KERNEL_OPEN = 2,
  IOCTL_KERNEL_CLOSE = 3,
  IOCTL_KERNEL_GET_DEVICE_COUNT = 8,
  IOCTL_KERNEL_GET_DEVICE_NAME = 9,
  IOCTL_KERNEL_GET_DEVICE_LATENCY = 10,
  IOCTL_KERNEL_CREATE_ENGINE = 11,
  IOCTL_KERNEL_FREE_ENGINE = 12,
  IOCTL_KERNEL_CREATE_BUFFER = 13,
  IOCTL_KERNEL_FREE_BUFFER = 14,
  IOCTL_KERNEL_BUFFER_GET_CAPS = 15,
  IOCTL_KERNEL_BUFFER_GET_STATUS = 16,
  IOCTL_KERNEL_BUFFER_GET_POSITION = 17,
  IOCTL_KERNEL_BUFFER_SET_POSITION = 18,
  IOCTL_KERNEL_BUFFER_GET_FORMAT = 19,
  IOCTL_KERNEL_BUFFER_GET_VOLUME = 20,
  IOCTL_KERNEL_BUFFER_SET_VOLUME = 21,
  IOCTL_KERNEL_BUFFER_GET_PAN = 22,
  IOCTL_KERNEL_BUFFER_SET_PAN = 23,
  IOCTL_KERNEL_BUFFER_GET_FREQUENCY = 24,
  IOCTL_KERNEL_BUFFER_SET_FREQUENCY = 25,
  IOCTL_KERNEL_BUFFER_LOCK = 26,
  IOCTL_KERNEL_BUFFER_UNLOCK = 27,
  IOCTL_KERNEL_BUFFER_PLAY = 28,
  IOCTL_KERNEL_BUFFER_STOP = 29,
  IOCTL_KERNEL_GET_HW_DRIVER_COUNT = 30,
  IOCTL_KERNEL_GET_HW_DRIVER_INFO = 31,
  IOCTL_KERNEL_BUFFER_RESET = 32,
  IOCTL_KERNEL_INIT_DEVICE = 33,
  IOCTL_KERNEL_BUFFER_GET_DIRECTION = 34,
  IOCTL_KERNEL_BUFFER_SET_DIRECTION = 35,
  IOCTL_KERNEL_GET_SETTINGS = 36,
};

struct KernelSettings {
  uint32_t Words[4];
};
static_assert(sizeof(KernelSettings) == 16, "16 bytes");

struct TKernelLatencyIn {
  uint32_t Index, Buffers, BufferSize;
};
struct TKernelCreateEngineIn {
  uint32_t Index, Buffers, BufferSize, WriteDirect;
};
struct TKernelCreateBufferIn {
  uint32_t Engine;
  const DSBUFFERDESC* Desc;
  void* Memory;  // nil for a primary buffer
};
struct TKernelPositionOut {
  DWORD* Play;
  DWORD* Write;
};
struct TKernelValueIn {
  uint32_t Buffer;
  uint32_t Value;
};
struct TKernelFormatIn {
  uint32_t Buffer;
  WAVEFORMATEX* Format;
  uint32_t Size;
};
struct TKernelLockIn {
  uint32_t Buffer, Offset, Bytes, Flags;
};
struct TKernelLockOut {
  void** Ptr1;
  DWORD* Len1;
  void** Ptr2;
  DWORD* Len2;
};
struct TKernelUnlockIn {
  uint32_t Buffer;
  void* Ptr1;
  uint32_t Len1;
  void* Ptr2;
  uint32_t Len2;
};
struct TKernelPlayIn {
  uint32_t Buffer, Reserved, Priority, Flags;
};
