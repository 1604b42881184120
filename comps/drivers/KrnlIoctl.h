#pragma once
// The control interface of the real-time driver's device "\\.\Helvarn": the function numbers,
// the control codes made from them and the records each request carries. The binding and the
// driver both include this header.
//
// The records keep the driver's field order. Fields that carry an address are pointer-sized;
// handles are the driver's 32-bit values (never 0) and travel as the input address itself
// where a request takes only a handle. KernelHwDriverInfo keeps its exact 308-byte layout.
#include <cstdint>

#include "dsound/DSound.h"
#include "winmm/MMSystem.h"

// Function n is 0x800 + n; the code is (0x8406 << 16) | ((0x800 + n) << 2) | 3 (METHOD_NEITHER,
// any access) on the NT family, n itself on the 9x family.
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
  IOCTL_KERNEL_SET_SETTINGS = 37,
  IOCTL_KERNEL_KS_ENABLE = 0x28,
  IOCTL_KERNEL_KS_DISABLE = 0x29,
  IOCTL_KERNEL_PING = 0x64,
};

inline constexpr uint32_t KernelDeviceType = 0x8406;
// The interface version the driver answers; the program's binding wants at least this, the
// player's more than 1140.
inline constexpr uint32_t KernelInterfaceVersion = 1152;

inline constexpr uint32_t KrnlIoctlCode(uint32_t N) { return (KernelDeviceType << 16) | ((0x800 + N) << 2) | 3; }

struct KernelSettings {
  uint32_t Words[4];
};
static_assert(sizeof(KernelSettings) == 16, "16 bytes");

// Request 31: the record the latency dialog reads (little-endian, 308 bytes).
struct KernelHwDriverInfo {
  uint32_t Kind;  // 0 GSIF hardware driver, 1 kernel-streaming device
  uint32_t Tag;
  char FileName[20];
  char DisplayName[256];
  uint32_t Preload;
  uint32_t BlockSize;
  uint32_t DMASize;
  uint32_t Gsif;
  uint32_t UseISR;
  uint32_t Reference;  // opaque: the driver's own index
};
static_assert(sizeof(KernelHwDriverInfo) == 308, "the record is 308 bytes");
static_assert(__builtin_offsetof(KernelHwDriverInfo, Preload) == 284, "Preload at 284");
static_assert(__builtin_offsetof(KernelHwDriverInfo, Reference) == 304, "the reference at 304");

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

// The 18 bytes of a wave format that travel: the record without its padding.
inline constexpr uint32_t KernelWaveFormatBytes = 18;
