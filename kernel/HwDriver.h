#pragma once
// Hardware discovery and the hardware drivers: GSIF cards found through their device-interface
// class and kernel-streaming devices, their records, their opening, starting and closing under
// the engines, the device numbering across them and the information list of the clients.
//
// The mixing path reads the drivers through published snapshots (Mix.h): a driver that leaves
// the GSIF list stops being mixed at once and is freed with its last engine.
#include <atomic>
#include <cstdint>

#include "KernelHelpers.h"
#include "drivers/DrvMix.h"
#include "drivers/KrnlIoctl.h"
#include "ntkernel/Gsif.h"
#include "ntkernel/Ks.h"

struct KernelSnapshot;
struct KernelEngine;
struct TGsifIfRecord;

enum : ULONG { OutputGsif = 0, OutputKs = 1 };

// What a GSIF driver and a kernel-streaming device share: the ring and its positions.
struct KernelOutput {
  ULONG Kind;
  TRelaxed<ULONG> Present;
  ULONG Tag;
  std::atomic<KernelSnapshot*> Engines;  // the engines attached, for the mixing path
  ULONG PairsInUse;                      // 0: all
  ULONG ChannelsOpened;
  ULONG OpenCount;
  // The ring and the positions (Mix.h).
  TRelaxed<LONG> Running;
  TRelaxed<LONG> PositionValid;
  TRelaxed<ULONG> LastHardwarePosition;
  TRelaxed<uint64_t> MixedCount;
  TRelaxed<uint64_t> PlayPosition;
  TRelaxed<ULONG> WriteOffset;
  TRelaxed<ULONG> PreloadBytes;
  TRelaxed<ULONG> BlockSize;
  TRelaxed<ULONG> RingSize;
  TRelaxed<ULONG> UnitNumerator;
  TRelaxed<ULONG> UnitDenominator;
  TRelaxed<ULONG> AverageBytes;
  std::atomic<LONG> PositionNesting;
  TRelaxed<int64_t> Stamp;
  TRelaxed<LONG> UseISR;
  TRelaxed<LONG> UsePos;
  TRelaxed<LONG> HasPos;
  WAVEFORMATEX Format;
  ULONG Channels;  // the device's channel count
  char FileName[64];
  char DisplayName[64];
  int PassSlot;  // its interrupt passes (Mix.h)
  ULONG Handle;  // the reference the information list carries
};

// One GSIF driver instance (a card).
struct KernelHwDriver : KernelOutput {
  TRelaxed<IGsif*> Interface;  // the card's interface; cleared when the card goes
  GsifInterfaceRecord Record;
  ULONG GsifFlag;
  GsifInterfaceInfo Info;
  GsifCapabilities Caps;
  GsifOpenDescriptor Descriptor;
  ULONG ProbedBlock;
  uint8_t* SampleMemory;  // the opened channels' buffers
  ULONG BufferCount;
  ULONG BufferBytes;
  ULONG Interleaved;
  ULONG SampleBytes;  // 2 or 4
  TGsifIfRecord* IfRecord;
};

// One kernel-streaming render device.
struct KernelKsDevice : KernelOutput {
  WCHAR Link[256];
  ULONG MaxChannels;  // of its render sink pins' audio ranges
  // While open: the filter, the pin in its format, and the stream-request pool.
  HANDLE File;
  FILE_OBJECT* FileObject;
  DEVICE_OBJECT* Related;
  HANDLE Pin;
  FILE_OBJECT* PinObject;
  ULONG PinId;
  KSDATAFORMAT_WAVEFORMATEX PinFormat;
  struct TKsStreamPool* Pool;
  TRelaxed<uint8_t*> Buffers[32];  // the engines' own rings, one per channel pair
  // The block cycle: the blocks played and not yet mixed again, and whether the block work
  // item is queued or running.
  PIO_WORKITEM BlockWork;
  std::atomic<LONG> BlocksDue;
  std::atomic<LONG> WorkQueued;
};

// The interface records: the card's record, the link and the hardware driver made for it.
struct TGsifIfRecord {
  GsifInterfaceRecord R;
  WCHAR Link[512];
  TRelaxed<KernelHwDriver*> Driver;  // read by the card's callbacks
};

// Discovery, at add-device and removal.
NTSTATUS StartGsifDiscovery();
void StopGsifDiscovery();
// The information list (at the first client's OPEN).
void BuildHwDriverInfoList();

// The device numbering: stereo pairs across the present GSIF drivers in list order, then the
// kernel-streaming devices. Caps are refreshed for drivers that are not open.
ULONG HwDeviceCount();
KernelOutput* FindHwDevice(ULONG DeviceIndex, ULONG& Pair);
// The name of a device ("%s (%d+%d)"), false for an index that names none.
bool HwDeviceName(ULONG DeviceIndex, char* Name, size_t Capacity);
// Latency in ms (request 10); false for an unknown index.
bool HwDeviceLatency(ULONG DeviceIndex, ULONG& Latency);
// Request 31's per-request words.
NTSTATUS HwDriverInfo(ULONG Index, KernelHwDriverInfo& Info);
ULONG HwDriverInfoCount();
// Request 33: the device's pairs in use, and the resampling switch read.
NTSTATUS HwInitDevice(ULONG DeviceIndex);

// The block size of a driver: 512 unless it is flagged GSIF, else the smallest power of two (at
// least 2) not below its block, that block first limited to 512 without UseISR.
ULONG HwBlockSize(const KernelOutput* D, ULONG ProbedBlock, bool UseISR);
NTSTATUS ProbeHwDriver(KernelHwDriver* D);

// Attach and detach of engines (open with the first, close with the last), and the start of a
// driver by its first running engine.
NTSTATUS HwAttachEngine(KernelOutput* D, KernelEngine* E, bool DirectWrite);
void HwDetachEngine(KernelOutput* D, KernelEngine* E);
NTSTATUS HwStart(KernelOutput* D, bool DirectWrite);

// A GSIF operation with the slot rule; 7 without an interface.
ULONG GsifCall(KernelHwDriver* D, ULONG Code, PVOID Buffer);

// The kernel-streaming devices' side (KsDevice.cpp): opening with a pin, starting, closing,
// the engines' own buffers, and the play position in bytes of the ring (the pin's audio
// position).
NTSTATUS KsOpen(KernelKsDevice* D, bool DirectWrite);
NTSTATUS KsStart(KernelKsDevice* D, bool DirectWrite);
void KsClose(KernelKsDevice* D);
uint8_t* KsEngineRing(KernelKsDevice* D, ULONG Pair);
void KsEngineRingFree(KernelKsDevice* D, ULONG Pair);
ULONG KsDevicePosition(KernelKsDevice* D);

// Requests 0x828 and 0x829.
NTSTATUS KsEnable();
NTSTATUS KsDisable();
// The records, once no engine is left (the driver's end).
void KsFreeDevices();
