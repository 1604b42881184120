#pragma once
// Client engines and buffers: an engine per output device (a stereo pair of a hardware
// driver), shared per device index, with one optional primary buffer that carries the master
// gains and secondary buffers over the clients' own sample memory; and the client requests on
// them.
//
// Every field that requests and the mixing path share is a relaxed atomic. The render position
// is written by the mixing path only, except by requests on a buffer that does not play.
#include <atomic>
#include <cstdint>

#include "KernelHelpers.h"
#include "drivers/DrvMix.h"

struct KernelOutput;
struct KernelSnapshot;
struct KernelRequest;
struct HqResampler;
struct KernelBuffer;

// How the engine's ring is written (the output conversion of the mix engine).
enum : ULONG { LayoutSplit16 = 0, LayoutSplit32 = 1, LayoutStereo16 = 2, LayoutStereo32 = 3, LayoutKs16 = 4 };

struct KernelEngine {
  LONG RefCount;
  ULONG DeviceIndex;
  KernelOutput* Driver;
  ULONG Pair;
  uint8_t* Buffer1;  // left (separate channels), or the pair's one stereo buffer
  uint8_t* Buffer2;  // right (separate channels)
  ULONG RingSize;
  ULONG BlockSize;
  ULONG DirectWrite;
  TRelaxed<uint64_t> PlayPosition;
  WAVEFORMATEX Format;
  KernelList* Buffers;                 // the secondary buffers (owned)
  std::atomic<KernelSnapshot*> Mixed;  // the same, for the mixing path
  TRelaxed<KernelBuffer*> Primary;
  int32_t* Accumulator;
  LONG Opened;
  TRelaxed<LONG> Running;
  ULONG SilenceBlocks;
  TRelaxed<ULONG> SilenceCountdown;
  ULONG Layout;
  uint8_t* OwnRing;  // a kernel-streaming device's engine: its own buffer
  ULONG Handle;
};

struct KernelBuffer {
  KernelEngine* Engine;
  LONG RefCount;
  MDL* Mdl;
  TRelaxed<uint8_t*> Data;
  ULONG Size;
  ULONG Flags;
  TRelaxed<ULONG> PlayCursor;
  TRelaxed<ULONG> WriteCursor;
  TRelaxed<int64_t> Stamp;  // -1: unset
  TRelaxed<ULONG> PendingBase;
  ULONG Rate;
  LONG Volume;
  LONG Pan;
  ULONG Frequency;
  TRelaxed<int32_t> LeftGain;
  TRelaxed<int32_t> RightGain;
  TRelaxed<ULONG> EndCountdown;
  const WAVEFORMATEX* Format;
  TRelaxed<LONG> Locked;
  TRelaxed<LONG> Active;
  TRelaxed<LONG> BeingMixed;
  TRelaxed<LONG> StopPending;
  TRelaxed<LONG> FirstBlock;
  TRelaxed<LONG> Playing;
  TRelaxed<LONG> Looping;
  TRelaxed<uint32_t> Step;
  TRelaxed<ULONG> StopPosition;
  ULONG BytesPerFrame;
  TRelaxed<uint64_t> RenderPosition;
  // A new render position for a buffer the mixing path may be rendering: it takes it over at
  // its next visit (-1: none).
  TRelaxed<int64_t> Seek;
  TRelaxed<LONG> FadeFinished;
  TRelaxed<LONG> Direction;
  void* ClientAddress;
  WAVEFORMATEX OwnFormat;
  TRelaxed<HqResampler*> Interpolator;
  // Hand-overs of sample data (unlock, play): counted with release, read with acquire by the
  // mixing path before it reads the data.
  std::atomic<uint32_t> Commits;
  ULONG Handle;
};

// The engine's play position: its driver's while it runs, else 0. Refresh asks the card.
uint64_t EnginePlayPosition(KernelEngine* E, bool Refresh);
// The buffer's play cursor: the stored one moved by the engine's play position since its stamp,
// by the step and the direction, aligned to the format's blocks, modulo the size. Update stores
// it and stamps it anew.
ULONG KernelBufferPlayCursor(KernelBuffer* B, bool Update);
// Every engine and buffer freed (the device's removal).
void FreeAllEngines();

// The client requests (Part numbering of the request table).
NTSTATUS RequestCreateEngine(KernelRequest& R);
NTSTATUS RequestFreeEngine(KernelRequest& R);
NTSTATUS RequestCreateBuffer(KernelRequest& R);
NTSTATUS RequestFreeBuffer(KernelRequest& R);
NTSTATUS RequestBufferGetCaps(KernelRequest& R);
NTSTATUS RequestBufferGetStatus(KernelRequest& R);
NTSTATUS RequestBufferGetPosition(KernelRequest& R);
NTSTATUS RequestBufferSetPosition(KernelRequest& R);
NTSTATUS RequestBufferGetFormat(KernelRequest& R);
NTSTATUS RequestBufferGetVolume(KernelRequest& R);
NTSTATUS RequestBufferSetVolume(KernelRequest& R);
NTSTATUS RequestBufferGetPan(KernelRequest& R);
NTSTATUS RequestBufferSetPan(KernelRequest& R);
NTSTATUS RequestBufferGetFrequency(KernelRequest& R);
NTSTATUS RequestBufferSetFrequency(KernelRequest& R);
NTSTATUS RequestBufferLock(KernelRequest& R);
NTSTATUS RequestBufferUnlock(KernelRequest& R);
NTSTATUS RequestBufferPlay(KernelRequest& R);
NTSTATUS RequestBufferStop(KernelRequest& R);
NTSTATUS RequestBufferReset(KernelRequest& R);
NTSTATUS RequestBufferGetDirection(KernelRequest& R);
NTSTATUS RequestBufferSetDirection(KernelRequest& R);
