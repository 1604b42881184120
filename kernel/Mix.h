#pragma once
// The mix engine: every millisecond (the timer DPC) or at each block of the card (its
// interrupt callback), every playing buffer of every running engine is rendered into a 32-bit
// stereo accumulator and clipped into the engine's pair of the card's ring, a Preload of
// blocks ahead of the card's position.
//
// The mixing path takes no lock, allocates nothing and never waits. It reads the lists through
// snapshots that requests publish; a request that takes something out of a list waits (at
// PASSIVE_LEVEL, briefly: passes never block) until every pass that could have seen it has
// ended, before it frees it.
#include <atomic>
#include <cstdint>

#include "HwDriver.h"
#include "KernelHelpers.h"

struct KernelEngine;
struct KernelBuffer;

// --- snapshots -----------------------------------------------------------------------------------

struct KernelSnapshot {
  ULONG Count;
  void* Items[1];
};

// A snapshot of Count items; null without memory. Freed with ExFreePool.
KernelSnapshot* SnapshotMake(void* const* Items, ULONG Count);
// Publishes a copy of Items with Extra appended or Without taken out; the old one is freed once
// no pass can read it. False without memory (nothing changes).
bool SnapshotAdd(std::atomic<KernelSnapshot*>& Cell, void* Extra);
bool SnapshotRemove(std::atomic<KernelSnapshot*>& Cell, void* Without);
void SnapshotFree(std::atomic<KernelSnapshot*>& Cell);

// --- passes ----------------------------------------------------------------------------------------

inline constexpr int PassSlotTimer = 0;
inline constexpr int PassSlotKs = 1;
inline constexpr int PassSlotFanOut = 2;
inline constexpr int PassSlotCount = 64;

void PassEnter(int Slot);
void PassLeave(int Slot);
// A slot for one source of passes (a card's callback); -1 when none is left.
int PassSlotAllocate();
void PassSlotFree(int Slot);
// Returns once every pass that was running when it was called has ended.
void PassGateWait();

// --- the high-quality interpolator -----------------------------------------------------------------

// The windowed-sinc interpolation of the sample-rate converter, over its coefficient table:
// the whole wing (2560 entries, HQMode on) or its first 1536.
struct HqResampler {
  KernelObject Base;
  const int16_t* Table;
  const int16_t* Differences;
  int32_t Wing;
  int32_t FilterStep;
  int32_t Channels;
  int32_t Direction;
  int32_t RingFrames;
  int64_t Position;
};
HqResampler* HqResamplerCreate(int32_t RingFrames, bool FullWing);
void HqResamplerRelease(HqResampler* R);
// One output frame (all channels) at the Q15 position of a ring of 16-bit frames.
void HqResamplerValue(HqResampler* R, const int16_t* Ring, int64_t Position, int32_t Step, int32_t Direction,
                      int32_t Channels, int32_t* Out);

// --- the timer ---------------------------------------------------------------------------------------

void StartMixTimer();
void StopMixTimer();

// --- mixing --------------------------------------------------------------------------------------------

uint64_t GetPlayPosition(KernelOutput* D);
// The card's block callback: the write position in the card's units.
ULONG MixInterruptBlock(KernelOutput* D, ULONG CardPosition);
// Renders the engine's buffers for Count bytes of its 16-bit stereo ring at Offset; the bytes
// handled.
ULONG MixEngineBlock(KernelEngine* E, ULONG Offset, ULONG Count);
// Count bytes of 16-bit stereo output into the accumulator (Add: added, else stored); the bytes
// produced.
ULONG RenderBuffer(KernelBuffer* B, int32_t* Accumulator, ULONG Count, bool Add);
// Zeroes the engine's ring region, as the output conversion addresses it.
void ZeroEngineRegion(KernelEngine* E, ULONG Offset, ULONG Count);
// One block of every running engine of the driver at its write offset, which moves on with the
// mixed count; the bytes written. Announce: a driver that takes the write offset is told it.
ULONG MixDriverBlock(KernelOutput* D, bool Announce);
// One block of a kernel-streaming device (its work item).
void MixKsBlock(KernelKsDevice* D);
// The hardware position in bytes of the 16-bit stereo view.
ULONG HardwarePosition(KernelOutput* D);
