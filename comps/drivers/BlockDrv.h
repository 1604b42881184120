#pragma once
// What the ASIO and EASI output drivers share: DirectSound-style engines and sound buffers
// emulated in memory, mixed block by block in the card's thread with the software mixer,
// and the driver table's slots over them. Each driver adds its device list, the opening
// and starting of its card and the writing of a block.
//
// Hand-over between the table's callers and the card's thread: the callers are serialised
// by the driver's lock; the block passes take no lock, allocate nothing and never wait
// (nor set their thread's priority: the card's thread has it from its start).
// The engine list and each engine's buffer list are published as immutable snapshots, and
// what leaves a list (a buffer, an engine, an old snapshot) is freed only once every pass
// that could have seen it has ended; nothing ever waits for a pass, so a card that stops
// calling (a server gone) holds nothing up.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devices/Layer.h"
#include "drivers/DrvMix.h"

class TBlockEngine;
class TBlockDriverCore;

inline constexpr int32_t BlockDrvMaxBuffers = 100;
inline constexpr int32_t BlockDrvMaxSlots = 8;

class TBlockBuffer {
 public:
  explicit TBlockBuffer(TBlockEngine* Engine) : Engine(Engine) {}
  ~TBlockBuffer();
  TBlockEngine* const Engine;
  int32_t RefCount = 1;  // under the driver's lock
  bool Dying = false;    // freed while it still ramps down: it leaves the list once silent
  TSoundMixState S;
};

struct TBufferList {
  std::vector<TBlockBuffer*> Items;
};

class TBlockEngine {
 public:
  explicit TBlockEngine(TBlockDriverCore* Core, int32_t DeviceIndex) : Core(Core), DeviceIndex(DeviceIndex) {}
  virtual ~TBlockEngine();

  TBlockDriverCore* const Core;
  const int32_t DeviceIndex;
  int32_t RefCount = 1;  // under the driver's lock
  bool Opened = false;
  HWND Window = nullptr;
  int32_t DriverSlot = 0;
  int32_t BlockFrames = 0;
  WAVEFORMATEX Format{};
  std::atomic<TBufferList*> Buffers{nullptr};
  TRelaxed<TBlockBuffer*> Primary{nullptr};
  int32_t* Accumulator = nullptr;  // BlockFrames * 8 bytes
  TRelaxed<int32_t> Started{0};
  TRelaxed<int32_t> SilenceCountdown{0};

  // The card's side (and the ASIO pre-fills): mixes every playing buffer into the
  // accumulator and clips it into interleaved 16-bit stereo; false when the block is to
  // be left untouched (nothing played and the 32 silent blocks are out).
  bool BlockPass(bool Bookkeeping);

  // The driver's part. OpenDevice fills DriverSlot, BlockFrames, Format and the device's
  // own fields and allocates the accumulator; errors are result codes.
  virtual HRESULT OpenDevice() = 0;
  virtual HRESULT StartDevice() = 0;
  virtual void CloseDevice() = 0;
  virtual int64_t DeviceSamplePosition() = 0;
  virtual HRESULT Configure() = 0;
};

// One per driver (ASIO, EASI).
class TBlockDriverCore {
 public:
  explicit TBlockDriverCore(int32_t Slots) : FSlots(Slots) {}

  std::recursive_mutex Lock;
  std::atomic<std::vector<TBlockEngine*>*> Engines{nullptr};

  // The card's thread around its passes of one slot (odd while inside). Leaving wakes
  // whoever waits for the pass to end, without a lock.
  void EnterPass(int32_t Slot) { FPasses[Slot].fetch_add(1); }
  void LeavePass(int32_t Slot);
  uint64_t PassCount(int32_t Slot) const { return FPasses[Slot].load(); }
  // The caller's side: waits until a pass running now has ended, at most 100 ms (a card
  // that stopped inside a pass is not waited for).
  void AwaitPassEnd(int32_t Slot);
  // Under the lock: frees Object (by Free) once no pass can see it any more.
  void Retire(std::function<void()> Free);
  // Under the lock: frees what is safe now.
  void Reap();
  int32_t Slots() const { return FSlots; }

 private:
  struct TRetired {
    std::function<void()> Free;
    uint64_t Seen[BlockDrvMaxSlots];
  };
  const int32_t FSlots;
  std::atomic<uint64_t> FPasses[BlockDrvMaxSlots]{};
  std::atomic<int32_t> FPassWaiters[BlockDrvMaxSlots]{};
  std::vector<TRetired> FRetired;
};

// --- the table's slots -------------------------------------------------------------------------
// The engine-level ones work through the driver's core; the driver gives the device list.

struct TBlockDriverKind {
  TBlockDriverCore* Core;
  TSoundDriverTable* Table;
  int32_t (*DeviceCount)();
  // The name of a valid device.
  std::string (*DeviceName)(int32_t DeviceIndex);
  // A new, unopened engine for a valid device.
  TBlockEngine* (*NewEngine)(int32_t DeviceIndex);
};

HRESULT BlockDrvCreate(const TBlockDriverKind& Kind, int32_t Index, TSoundEngineCopy** Out);
// A device's name into the caller's room of 256 bytes; E_INVALIDARG for no such device.
HRESULT BlockDrvDeviceName(const TBlockDriverKind& Kind, int32_t Index, char* Text);
// Fills every slot but the names, the device slots and Create.
void BlockDrvFillTable(TSoundDriverTable& Table);
// Frees every engine still open (the unit's end).
void BlockDrvCloseAll(TBlockDriverCore& Core);

// --- requests on one buffer's mixing record ----------------------------------------------------
// Shared with the wave-interface bridge, whose buffers keep the same record.

// The gains from the volume and the pan.
void BlockDrvSetGains(TSoundMixState& S);
// The play cursor before the modulo: the stored one, moved by Frames the device played since
// the cursor was fixed, in whole frames of the buffer's format; never below 0.
int64_t BlockDrvPlayCursor(const TSoundMixState& S, int64_t Frames);
// The play cursor now, before the modulo: the stored one moved by what the device played since
// it was fixed, while the buffer plays (Now gives the device's sample position).
template <typename TNow>
int64_t BlockDrvCursorNow(const TSoundMixState& S, TNow Now) {
  const int64_t Anchor = S.DevicePosition;
  const bool Moves = S.Started != 0 && Anchor != -1;
  return BlockDrvPlayCursor(S, Moves ? Now() - Anchor : 0);
}
// Fixes the play cursor where it stands now, anchored to the device position; the cursor.
template <typename TNow>
int32_t BlockDrvFixPlayCursor(TSoundMixState& S, TNow Now) {
  const int32_t Size = S.Size;
  const int32_t P = Size > 0 ? int32_t(BlockDrvCursorNow(S, Now) % Size) : 0;
  S.PlayCursor = P;
  S.DevicePosition = Now();
  return P;
}
// A field of the buffer's record into the caller's place; E_INVALIDARG without either.
template <typename T>
HRESULT BlockDrvAnswer(const TSoundMixState* S, T* Out, TRelaxed<int32_t> TSoundMixState::*Field) {
  if (!S || !Out) return E_INVALIDARG;
  *Out = T(int32_t(S->*Field));
  return 0;
}
// The volume or the pan, limited to its range; the gains follow.
HRESULT BlockDrvSetGainField(TSoundMixState& S, TRelaxed<int32_t> TSoundMixState::*Field, LONG Value, LONG Low,
                             LONG High);
// The lock's two parts (flags: the whole buffer, from the write cursor); sets the locked flag.
HRESULT BlockDrvLock(TSoundMixState& S, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2, DWORD* Len2,
                     DWORD Flags);
// The format into the caller's room of Size bytes (its own size, then no extra bytes), or
// only its size.
HRESULT BlockDrvGetFormat(const WAVEFORMATEX* F, WAVEFORMATEX* Format, DWORD Size, DWORD* Written);
// The engine's capabilities: an emulated driver.
HRESULT BlockDrvEngineCaps(DSCAPS* Caps);
HRESULT BlockDrvBufferCaps(const TSoundMixState& S, DSBCAPS* Caps);
