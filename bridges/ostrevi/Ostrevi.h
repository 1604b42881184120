#pragma once
// Ostrevi, the wave-interface output bridge ("Ostrevi.DRV"): sound buffers of the DirectSound
// kind over the wave-out devices. Every playing buffer of a device is mixed in software into a
// ring of wave-out blocks; each block the device has played is mixed again and written back.
//
// Between the exports and the mixing (the device's callback thread, or the 2 ms timer on the 9x
// family) the scheme of the block drivers holds: the mixing record's fields are atomic, each
// engine's buffer list is published as a snapshot, and what leaves a list (a buffer, an engine,
// an old snapshot) is freed only once every pass that could see it has ended; the mixing never
// waits, takes no lock and allocates nothing.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/BlockDrv.h"
#include "drivers/DrvMix.h"
#include "winmm/MMDevices.h"

namespace ostrevi {

inline constexpr int32_t MaxBlocks = 20;
inline constexpr int32_t MaxBuffers = 100;
inline constexpr int32_t SilentBlocks = 20;

struct TDevice {
  std::string Name;  // the product name, up to 31 characters
  UINT DeviceID;     // the wave-out device number
};

// Whether a wave-out device takes part: its capabilities read, not synchronous, and no "USB"
// or "WDM" in its name (exact case).
bool UsableDevice(MMRESULT CapsResult, const WAVEOUTCAPS& Caps);
// The usable devices of the wave-out list, in device order.
std::vector<TDevice> ListDevices();

class TEngine;

class TBuffer {
 public:
  explicit TBuffer(TEngine* Engine);
  ~TBuffer();
  TEngine* const Engine;
  int32_t RefCount = 1;  // under the exports' lock
  // The mixer's record; S.DevicePosition is the anchor (-1: none), S.Started "playing",
  // S.Mixing the mixer's active flag, S.BlocksQueued the blocks mixed and not yet played.
  TSoundMixState S;
  // The mixer position (bytes) after each block index was mixed; -1: none.
  TRelaxed<int32_t> BlockPositions[MaxBlocks];
  // The block indexes that hold the buffer's data and have not played yet (S.BlocksQueued of
  // them): the buffer has played out when the last of them has come back.
  TRelaxed<uint32_t> Held{0};
  WAVEFORMATEX Format{};
};

class TEngine {
 public:
  TEngine(int32_t DeviceIndex, UINT DeviceID);
  ~TEngine();

  const int32_t DeviceIndex;
  const UINT DeviceID;
  int32_t RefCount = 1;  // under the exports' lock
  int32_t BlockSize = 8192;
  int32_t BlockCount = 4;
  WAVEFORMATEX Format{};
  HWAVEOUT Wave = nullptr;
  std::vector<uint8_t*> Blocks;  // each: its wave header, then the block's data
  int32_t* Accumulator = nullptr;
  std::atomic<std::vector<TBuffer*>*> Buffers{nullptr};
  TRelaxed<TBuffer*> Primary{nullptr};
  TRelaxed<int32_t> Opened{0}, Running{0}, Writing{0};
  TRelaxed<int32_t> NextBlock{0};
  TRelaxed<int32_t> Silence{SilentBlocks};
  // The 9x family's queue: the callback numbers each mixed block, the timer writes them in order.
  TRelaxed<uint32_t> Sequence{0}, NextToWrite{0};
  TRelaxed<uint32_t> BlockSequence[MaxBlocks];
  std::atomic<int32_t> BlockReady[MaxBlocks]{};
  // The device position's state in one word, so that the callback and the exports may both move
  // it on: the last 32-bit value read (low half) and the wraps counted so far, as the sum of
  // their moduli in units of 2^20 samples (high half).
  std::atomic<uint64_t> PositionState{0};
  std::atomic<bool> Raised{false};
  // The callback's block passes, and what is freed after them.
  TBlockDriverCore Core{1};

  WAVEHDR* Header(int32_t Index) const { return reinterpret_cast<WAVEHDR*>(Blocks[size_t(Index)]); }
  // The device position in samples, its wraps counted (0 while the engine does not run).
  int64_t UpdatePosition();
  // Mixes block Index; Advance: the block has played, the buffers move on.
  void MixBlock(int32_t Index, bool Advance);
};

}  // namespace ostrevi
