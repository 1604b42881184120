#pragma once
// The driver's entry, its device object and extension, open, close and cleanup, Plug and Play
// and power, and the device-control dispatch with the request table; the driver-wide state the
// other modules share; and the plumbing by which a handler reads its input and writes its
// output.
//
// Requests are served one at a time under the driver's lock (at PASSIVE_LEVEL), and so is
// discovery; the mixing path never takes it. Every caller address is probed before use; a bad
// one ends the request with STATUS_ACCESS_VIOLATION and nothing changed.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "KernelHelpers.h"
#include "Mix.h"
#include "drivers/DrvMix.h"
#include "drivers/KrnlIoctl.h"

struct KernelDeviceExtension {
  DEVICE_OBJECT* Self;
  DEVICE_OBJECT* Lower;
  DEVICE_OBJECT* Physical;
  KernelRemoveLock RemoveLock;
  UNICODE_STRING Name;
  LONG PnpState;
  LONG SavedPnpState;
  DEVICE_POWER_STATE DevicePower;
  SYSTEM_POWER_STATE SystemPower;
  DEVICE_CAPABILITIES Capabilities;
  std::atomic<LONG> OpenCount;
  PVOID GsifNotification;
  PVOID KsNotification;  // none is registered; it stays zero
};

enum : LONG {
  PnpNotStarted = 0,
  PnpStarted = 1,
  PnpStopPending = 2,
  PnpRemovePending = 3,
  PnpSurpriseRemoved = 4,
  PnpRemoved = 5
};

struct THelvarnState {
  bool LegacyWdm;
  UNICODE_STRING ServicePath;
  DRIVER_OBJECT* Driver;
  DEVICE_OBJECT* Device;
  LONG ClientCount;
  FAST_MUTEX Lock;
  KernelList* GsifRecords;                  // TGsifIfRecord
  KernelList* HwDrivers;                    // KernelHwDriver, present ones
  std::atomic<KernelSnapshot*> MixDrivers;  // the same, for the timer pass
  KernelList* KsDevices;                    // KernelKsDevice
  std::atomic<KernelSnapshot*> MixKsDevices;
  LONG KsEnabled;
  KernelList* InfoList;  // KernelHwDriverInfo
  KernelList* Engines;   // KernelEngine
  KernelSettings Settings;
  TRelaxed<LONG> HQResampling;
  TRelaxed<LONG> DeClick;
  KTIMER Timer;
  KDPC Dpc;
  TRelaxed<LONG> TimerRunning;
  std::atomic<LONG> TimerNesting;
  std::atomic<uint64_t> Passes[PassSlotCount];
  uint64_t PassSlotsUsed;
  KernelHandleTable* Handles;
  LONG Watching;
};

extern THelvarnState* Helvarn;

// The client interface's DirectSound-style results.
inline constexpr NTSTATUS ResultInvalidArg = NTSTATUS(0x80070057);
inline constexpr NTSTATUS ResultOutOfMemory = NTSTATUS(0x8007000E);
inline constexpr NTSTATUS ResultNotImpl = NTSTATUS(0x80004001);
inline constexpr NTSTATUS ResultFail = NTSTATUS(0x80004005);
inline constexpr NTSTATUS ResultInvalidCall = NTSTATUS(0x88780032);
inline constexpr NTSTATUS ResultBadFormat = NTSTATUS(0x88780064);

// The request a handler receives.
struct KernelRequest {
  PVOID Input;
  ULONG InputLength;
  PVOID Output;
  ULONG OutputLength;
  ULONG BytesReturned;
};

// A record of the input: too short an input raises STATUS_INVALID_PARAMETER; the caller's
// memory is probed.
template <typename T>
T RequestInput(const KernelRequest& R, ULONG Bytes = sizeof(T)) {
  if (R.InputLength < Bytes || !R.Input) ExRaiseStatus(STATUS_INVALID_PARAMETER);
  ProbeForRead(R.Input, Bytes, 1);
  T Value{};
  std::memcpy(&Value, R.Input, Bytes);
  return Value;
}
// The handle that travels as the input address itself.
ULONG RequestHandle(const KernelRequest& R);
// Output of Bytes: too short an output raises STATUS_BUFFER_TOO_SMALL.
void RequestOutput(KernelRequest& R, const void* Data, ULONG Bytes);
// Writes through a caller's pointer (nothing for a null one).
void WriteThrough(void* Pointer, const void* Data, size_t Bytes);
// Reads a record from the caller's memory.
void ReadThrough(const void* Pointer, void* Data, size_t Bytes);
