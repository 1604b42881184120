/*
 * Emulates sound engines and buffers in memory and mixes them one card block at a time. The
 * table's slots change a buffer's mixing state S, and BlockPass in the card's thread reads it,
 * mixes, and reports progress back through fields such as BlocksQueued and LastMixed. Engine and
 * buffer lists are replaced as whole snapshots, and whatever drops out goes through Retire and
 * Reap, which compare pass counts to see when it can be freed. List changes, reference counts and
 * the retired queue need the core's lock. BlockDrvCreate opens a device, and SlotBPlay starts it
 * when it is not yet running.
 */
#include "BlockDrv.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "DrvSlots.h"
#include "Resampler.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/SysUtils.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/WinMath.h"

namespace {

constexpr HRESULT DSERR_BADFORMAT_ = HRESULT(0x88780064);
constexpr DWORD FlagPrimary = 0x1;
constexpr DWORD FlagNotifications = 0x100;

using TGuard = std::lock_guard<std::recursive_mutex>;

TBlockEngine* EngineOf(TSoundEngineCopy* Copy) { return Copy ? static_cast<TBlockEngine*>(Copy->Engine) : nullptr; }
TBlockBuffer* BufferOf(TSoundBufferHandle* H) { return H ? static_cast<TBlockBuffer*>(H->Buffer) : nullptr; }

// --- snapshots --------------------------------------------------------------------------------

void PublishBuffers(TBlockEngine* E, std::vector<TBlockBuffer*> Items) {
  auto* List = new TBufferList{std::move(Items)};
  // The exchange lets a pass see either the old list or the new one, each complete. The old one is
  // retired, not deleted at once, because a running pass may still be walking it.
  TBufferList* Old = E->Buffers.exchange(List);
  if (Old) E->Core->Retire([Old] { delete Old; });
}

// Hands out a copy to edit; a published list is not changed in place.
std::vector<TBlockBuffer*> BuffersNow(TBlockEngine* E) {
  TBufferList* L = E->Buffers.load();
  return L ? L->Items : std::vector<TBlockBuffer*>();
}

void PublishEngines(TBlockDriverCore& Core, std::vector<TBlockEngine*> Items) {
  auto* List = new std::vector<TBlockEngine*>(std::move(Items));
  std::vector<TBlockEngine*>* Old = Core.Engines.exchange(List);
  if (Old) Core.Retire([Old] { delete Old; });
}

std::vector<TBlockEngine*> EnginesNow(TBlockDriverCore& Core) {
  auto* L = Core.Engines.load();
  return L ? *L : std::vector<TBlockEngine*>();
}

// Buffers freed while ramping down leave the list once the ramp has ended.
void ReapDying(TBlockEngine* E) {
  std::vector<TBlockBuffer*> Items = BuffersNow(E), Keep;
  std::vector<TBlockBuffer*> Gone;
  // A dying buffer may go once its ramp has ended, or when the engine is stopped, since no pass
  // would then finish the ramp.
  for (TBlockBuffer* B : Items) (B->Dying && (B->S.Mixing == 0 || E->Started == 0) ? Gone : Keep).push_back(B);
  if (Gone.empty()) return;
  // The new list must be out before the buffers are retired: Retire notes the passes running at
  // that moment, and a pass that begins later must no longer find them.
  PublishBuffers(E, Keep);
  for (TBlockBuffer* B : Gone) E->Core->Retire([B] { delete B; });
}

// --- cursors ----------------------------------------------------------------------------------

int64_t PlayCursorNow(TBlockBuffer* B) {
  return BlockDrvCursorNow(B->S, [B] { return B->Engine->DeviceSamplePosition(); });
}

int32_t FixPlayCursor(TBlockBuffer* B) {
  return BlockDrvFixPlayCursor(B->S, [B] { return B->Engine->DeviceSamplePosition(); });
}

// Moves a buffer to a byte offset. While a stop is still ramping down, only StopPosition changes,
// and BlockPass takes it over when the ramp ends. Otherwise the mix, play and source positions
// move together. DevicePosition -1 drops the anchor, so that BlockPass sets a new one after the
// next mixed block.
void SetPosition(TBlockBuffer* B, int32_t Value) {
  TSoundMixState& S = B->S;
  S.LastMixed = -1;
  const int32_t V = std::clamp(Value, 0, int32_t(S.Size));
  if (S.StopRequest != 0) {
    S.StopPosition = V;
  } else {
    S.MixPosition = V;
    S.PlayCursor = V;
    const int32_t FrameBytes = std::max<int32_t>(S.FrameBytes, 1);
    // The source position counts whole frames with 15 fraction bits: offset 4002 with 4-byte
    // frames is frame 1000, stored as 32768000.
    S.SourcePosition = uint64_t(V / FrameBytes) << 15;
  }
  S.DevicePosition = -1;
}

// Sets how far the source moves per output frame, where 32768 means one whole frame. BaseRate
// cancels out, leaving Rate over the engine's rate: 44100 on a 48000 card gives 30105.6, rounded
// to 30106. Unusable rates fall back to 32768 instead of dividing by zero.
void SetStep(TBlockBuffer* B) {
  TSoundMixState& S = B->S;
  const int32_t EngineRate = int32_t(B->Engine->Format.nSamplesPerSec);
  if (S.BaseRate <= 0 || EngineRate <= 0) {
    S.Step = 32768;
    return;
  }
  const long double Step = static_cast<long double>(S.Rate) / S.BaseRate * S.BaseRate / EngineRate * 32768.0L;
  // Steps beyond 2^31 cannot be walked; the resampler takes them signed.
  S.Step = uint32_t(std::min<long double>(Round(Step), 2147483647.0L));
}

// Clears the play state and rewinds to the start; the data, gains, rate and looping flag stay as
// they are.
void ResetState(TSoundMixState& S) {
  S.Mixing = 0;
  S.StopRequest = 0;
  S.FadedOut = 0;
  S.Started = 0;
  S.StartRequest = 0;
  S.BlocksQueued = 0;
  S.PlayCursor = 0;
  S.MixPosition = 0;
  S.SourcePosition = 0;
  S.LastMixed = -1;
  S.DevicePosition = -1;
}

// --- engines ----------------------------------------------------------------------------------

HRESULT OpenEngine(TBlockEngine* E) {
  // Opening twice is harmless, and a failed opening leaves Opened false, so a later call tries
  // again.
  if (E->Opened) return 0;
  const HRESULT R = E->OpenDevice();
  if (R != 0) return R;
  E->Opened = true;
  return 0;
}

// Drops one reference under the lock. With the last one the engine leaves the published list
// first, so that later passes cannot find it, then its device is closed and the object retired.
// Retire may free it at once, so callers must not touch E afterwards.
void ReleaseEngine(TBlockEngine* E) {
  if (--E->RefCount > 0) return;
  TBlockDriverCore& Core = *E->Core;
  std::vector<TBlockEngine*> Items = EnginesNow(Core);
  Items.erase(std::remove(Items.begin(), Items.end(), E), Items.end());
  PublishEngines(Core, Items);
  E->Started = 0;
  if (E->Opened) E->CloseDevice();
  E->Opened = false;
  Core.Retire([E] { delete E; });
}

HRESULT StartEngine(TBlockEngine* E) {
  if (!E->Opened) return HRESULT(0x88780032);
  if (E->Started != 0) return 0;
  return E->StartDevice();
}

void DestroyBuffer(TBlockBuffer* B) {
  TBlockEngine* E = B->Engine;
  if (E->Primary == B) {
    // The primary is not in the buffer list; BlockPass reaches it through this pointer, which has
    // to be cleared before the object is retired.
    E->Primary = nullptr;
    E->Core->Retire([B] { delete B; });
    return;
  }
  // Still ramping down on a running card: it stays for its last blocks.
  if (B->S.Mixing != 0 && E->Started != 0) {
    B->Dying = true;
    return;
  }
  std::vector<TBlockBuffer*> Items = BuffersNow(E);
  Items.erase(std::remove(Items.begin(), Items.end(), B), Items.end());
  PublishBuffers(E, Items);
  E->Core->Retire([B] { delete B; });
}

// --- slots ------------------------------------------------------------------------------------

HRESULT SlotBStop(TSoundBufferHandle* H);

HRESULT SlotFree(TSoundEngineCopy* Copy) {
  TBlockEngine* E = EngineOf(Copy);
  if (!E) return E_INVALIDARG;
  TBlockDriverCore& Core = *E->Core;
  TGuard Guard(Core.Lock);
  ReleaseEngine(E);  // E may be gone now
  Core.Reap();
  delete Copy;
  return 0;
}

HRESULT SlotSetLevel(TSoundEngineCopy* Copy, HWND Window, int32_t) {
  TBlockEngine* E = EngineOf(Copy);
  if (!E) return E_INVALIDARG;
  TGuard Guard(E->Core->Lock);
  E->Window = Window;
  return 0;
}

HRESULT SlotGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) {
  return EngineOf(Copy) ? BlockDrvEngineCaps(Caps) : E_INVALIDARG;
}

HRESULT SlotConfigure(TSoundEngineCopy* Copy, HWND) {
  TBlockEngine* E = EngineOf(Copy);
  if (!E) return E_INVALIDARG;
  TGuard Guard(E->Core->Lock);
  E->Configure();
  return 0;
}

// A primary request shares one record per engine, counted by RefCount; it is not mixed itself, but
// its gains scale the whole mix in BlockPass. Any other request gets its own data, format copy and
// resampler instance. The handle given out names both the engine copy and the buffer.
HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TBlockEngine* E = EngineOf(Copy);
  if (!E || !Desc || !Out) return E_INVALIDARG;
  *Out = nullptr;
  TGuard Guard(E->Core->Lock);
  ReapDying(E);
  E->Core->Reap();
  std::vector<TBlockBuffer*> Items = BuffersNow(E);
  // Buffers still ramping down do not count: 99 live and 3 dying ones leave room for one more.
  const auto Live = std::count_if(Items.begin(), Items.end(), [](TBlockBuffer* B) { return !B->Dying; });
  if (Live >= BlockDrvMaxBuffers) return E_OUTOFMEMORY;
  if (Desc->dwFlags & FlagNotifications) return E_NOTIMPL;
  const WAVEFORMATEX* F = Desc->lpwfxFormat;
  if (F && F->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT_;
  TBlockBuffer* B = nullptr;
  try {
    if (Desc->dwFlags & FlagPrimary) {
      B = E->Primary;
      if (B) {
        ++B->RefCount;
      } else {
        B = new TBlockBuffer(E);
        TSoundMixState& S = B->S;
        S.DescFlags = int32_t(Desc->dwFlags);
        S.Size = 2 * 2 * E->BlockFrames;
        // Borrowed from the engine, which is why the destructor frees nothing for a primary.
        S.Format = &E->Format;
        S.FrameBytes = 4;
        S.BaseRate = int32_t(E->Format.nSamplesPerSec);
        S.Rate = S.BaseRate;
        S.Step = 32768;
        S.LeftGain = 16384;
        S.RightGain = 16384;
        S.Direction = 1;
        S.DevicePosition = -1;
        E->Primary = B;
      }
    } else {
      // A format the mixer could not step through is refused here, not divided by.
      if (!F) return E_INVALIDARG;
      if (F->nBlockAlign == 0 || F->nSamplesPerSec == 0) return DSERR_BADFORMAT_;
      if (!Resampler::ResampleCreateInstance || !Resampler::ResampleProcess || !Resampler::ResampleDestroyInstance)
        return E_OUTOFMEMORY;
      B = new TBlockBuffer(E);
      TSoundMixState& S = B->S;
      S.DescFlags = int32_t(Desc->dwFlags);
      S.Format = WaveFormatCopy(F);
      S.FrameBytes = F->nBlockAlign;
      S.BaseRate = int32_t(F->nSamplesPerSec);
      S.Rate = S.BaseRate;
      // The limits keep the size positive in its signed field; a request for 0 bytes gets 4.
      S.Size = int32_t(std::clamp<DWORD>(Desc->dwBufferBytes, 4, 268435455));
      S.Data = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(S.Size) + 4));
      S.LeftGain = 16384;
      S.RightGain = 16384;
      S.Direction = 1;
      S.DevicePosition = -1;
      void* Instance = nullptr;
      if (Resampler::ResampleCreateInstance(&Instance, S.Size / S.FrameBytes) != 0 || !Instance) {
        // Not published yet, so no pass can hold it and it can be deleted directly.
        delete B;
        return E_OUTOFMEMORY;
      }
      S.Resampler = Instance;
      SetStep(B);
      // From the next line on the card's thread can reach the buffer, so its state, step and
      // resampler must be complete by here.
      Items.push_back(B);
      PublishBuffers(E, Items);
    }
  } catch (...) {
    delete B;
    return E_OUTOFMEMORY;
  }
  *Out = new TSoundBufferHandle{Copy, B};
  return 0;
}

HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!Handle || !*Handle) return E_INVALIDARG;
  TBlockBuffer* B = BufferOf(*Handle);
  if (!B) return E_INVALIDARG;
  TBlockEngine* E = B->Engine;
  {
    TGuard Guard(E->Core->Lock);
    if (--B->RefCount == 0) {
      // Stopping first turns a playing buffer into one that ramps down; DestroyBuffer then sees it
      // still mixing and marks it as dying instead of cutting the sound off.
      SlotBStop(*Handle);
      DestroyBuffer(B);
    }
    ReapDying(E);
    E->Core->Reap();
  }
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

#define MM_BUFFER(H)             \
  TBlockBuffer* B = BufferOf(H); \
  if (!B) return E_INVALIDARG;   \
  TSoundMixState& S = B->S;

HRESULT SlotBGetCaps(TSoundBufferHandle* H, DSBCAPS* Caps) {
  MM_BUFFER(H)
  return BlockDrvBufferCaps(S, Caps);
}

// Answers 1 (DSBSTATUS_PLAYING) while started, 5 when DSBSTATUS_LOOPING is added, and 0 otherwise.
// A stopped buffer reads 0 even while its ramp is still being mixed.
HRESULT SlotBGetStatus(TSoundBufferHandle* H, DWORD* Status) {
  MM_BUFFER(H)
  if (!Status) return E_INVALIDARG;
  *Status = S.Started != 0 ? (S.Looping != 0 ? 5 : 1) : 0;
  return 0;
}

HRESULT SlotBGetPosition(TSoundBufferHandle* H, DWORD* Play, DWORD* Write) {
  MM_BUFFER(H)
  const int32_t Size = S.Size;
  // The computed cursor keeps growing while a buffer loops: 2500 in a buffer of 1000 bytes is
  // reported as 500.
  if (Play) *Play = Size > 0 ? DWORD(PlayCursorNow(B) % Size) : 0;
  if (Write) *Write = DWORD(int32_t(S.MixPosition));
  return 0;
}

HRESULT SlotBSetPosition(TSoundBufferHandle* H, DWORD Offset) {
  MM_BUFFER(H)
  (void)S;
  // Limited before the cast, as a larger offset would turn negative and land at 0 instead of at
  // the buffer's end.
  SetPosition(B, int32_t(std::min<DWORD>(Offset, 0x7FFFFFFF)));
  return 0;
}

HRESULT SlotBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* Format, DWORD Size, DWORD* Written) {
  MM_BUFFER(H)
  return BlockDrvGetFormat(S.Format, Format, Size, Written);
}

HRESULT SlotBSetFormat(TSoundBufferHandle* H, const WAVEFORMATEX*) { return BufferOf(H) ? 0 : E_INVALIDARG; }

template <typename T>
HRESULT AnswerField(TSoundBufferHandle* H, T* Out, TRelaxed<int32_t> TSoundMixState::*Field) {
  TBlockBuffer* B = BufferOf(H);
  return BlockDrvAnswer(B ? &B->S : nullptr, Out, Field);
}
HRESULT SetGainField(TSoundBufferHandle* H, TRelaxed<int32_t> TSoundMixState::*Field, LONG Value, LONG Low, LONG High) {
  MM_BUFFER(H)
  return BlockDrvSetGainField(S, Field, Value, Low, High);
}

HRESULT SlotBGetVolume(TSoundBufferHandle* H, LONG* V) { return AnswerField(H, V, &TSoundMixState::Volume); }
HRESULT SlotBSetVolume(TSoundBufferHandle* H, LONG V) { return SetGainField(H, &TSoundMixState::Volume, V, -10000, 0); }
HRESULT SlotBGetPan(TSoundBufferHandle* H, LONG* P) { return AnswerField(H, P, &TSoundMixState::Pan); }
HRESULT SlotBSetPan(TSoundBufferHandle* H, LONG P) { return SetGainField(H, &TSoundMixState::Pan, P, -10000, 10000); }
HRESULT SlotBGetFrequency(TSoundBufferHandle* H, DWORD* R) { return AnswerField(H, R, &TSoundMixState::Rate); }
HRESULT SlotBSetFrequency(TSoundBufferHandle* H, DWORD Rate) {
  MM_BUFFER(H)
  S.Rate = Rate == 0 ? int32_t(S.BaseRate) : int32_t(std::clamp<DWORD>(Rate, 1, 0x7FFFFFFF));
  // The cursor is fixed before the step changes, because BlockDrvPlayCursor applies the current
  // step to all frames since the anchor. Otherwise 4800 frames already played at step 32768 would
  // count as 9600 once the step doubles.
  FixPlayCursor(B);
  SetStep(B);
  return 0;
}
HRESULT SlotBGetDirection(TSoundBufferHandle* H, int32_t* D) { return AnswerField(H, D, &TSoundMixState::Direction); }
HRESULT SlotBSetDirection(TSoundBufferHandle* H, int32_t D) {
  MM_BUFFER(H)
  FixPlayCursor(B);
  // Zero counts as backwards. The cursor was fixed first for the same reason as with the step: the
  // sign applies to everything since the anchor.
  S.Direction = D <= 0 ? -1 : 1;
  return 0;
}

// The card reads a buffer until the ramp after its stop has ended, a block or two later. A
// lock waits for that end, looking once a block and sleeping in between, and then for a
// pass that is running now (it may be the one that ended the ramp), so that what the
// caller writes then never meets what the card reads. It does not wait for a card that
// stands: an engine not started, or no pass for two blocks' time and 20 ms more.
void AwaitCardReads(TBlockBuffer* B) {
  TSoundMixState& S = B->S;
  TBlockEngine* E = B->Engine;
  TBlockDriverCore& Core = *E->Core;
  const int32_t Slot = E->DriverSlot;
  if (Slot < 0 || Slot >= Core.Slots()) return;
  const int64_t Rate = std::max<int64_t>(int64_t(E->Format.nSamplesPerSec), 1000);
  // Rounded up, so a sleep covers a whole block: 512 frames at 48000 last 10.67 ms and give 11.
  const DWORD BlockMs = DWORD(std::max<int64_t>((int64_t(E->BlockFrames) * 1000 + Rate - 1) / Rate, 1));
  // For the same block 21 ms for two blocks and 20 more give 41 ms, scaled by a million to the
  // clock's unit.
  const int64_t Patience = (int64_t(E->BlockFrames) * 2000 / Rate + 20) * 1000000;
  uint64_t Seen = Core.PassCount(Slot);
  // A buffer that is not stopping skips the loop and waits just for the current pass. Each change
  // of the pass count shows the card is alive and starts the patience anew.
  for (int64_t Since = ClockNow(); S.StopRequest != 0 && S.Mixing != 0 && E->Started != 0;) {
    const uint64_t Now = Core.PassCount(Slot);
    if (Now != Seen) {
      Seen = Now;
      Since = ClockNow();
    } else if (ClockNow() - Since >= Patience) {
      return;
    }
    Sleep(BlockMs);
  }
  Core.AwaitPassEnd(Slot);
}

HRESULT SlotBLock(TSoundBufferHandle* H, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2, DWORD* Len2,
                  DWORD Flags) {
  MM_BUFFER(H)
  AwaitCardReads(B);
  return BlockDrvLock(S, Offset, Bytes, Ptr1, Len1, Ptr2, Len2, Flags);
}

HRESULT SlotBUnlock(TSoundBufferHandle* H, void*, DWORD, void*, DWORD, int32_t) {
  MM_BUFFER(H)
  S.Locked = 0;
  // The release order makes the samples written under the lock visible to a reader that acquires
  // the new count.
  S.Commits.fetch_add(1, std::memory_order_release);
  return 0;
}

HRESULT SlotBPlay(TSoundBufferHandle* H, DWORD, DWORD, DWORD Flags) {
  MM_BUFFER(H)
  TBlockEngine* E = B->Engine;
  {
    // The lock covers opening and starting the engine; the buffer's own fields are set after it is
    // released.
    TGuard Guard(E->Core->Lock);
    HRESULT R = OpenEngine(E);
    if (R == 0) R = StartEngine(E);
    if (R != 0) return R;
  }
  S.Commits.fetch_add(1, std::memory_order_release);
  // A buffer that is already started keeps its position and just takes the new looping flag. The
  // primary is not set to mixing, as it has no data of its own.
  if (!(int32_t(S.DescFlags) & FlagPrimary) && S.Started == 0) {
    SetPosition(B, S.PlayCursor);
    S.BlocksQueued = 0;
    S.StartRequest = -1;
    S.Mixing = -1;
  }
  S.Looping = (Flags & DSBPLAY_LOOPING) ? -1 : 0;
  S.StopRequest = 0;
  S.Started = -1;
  return 0;
}

HRESULT SlotBStop(TSoundBufferHandle* H) {
  MM_BUFFER(H)
  const int32_t P = FixPlayCursor(B);
  if (S.Mixing != 0) {
    // Cleared before StopRequest is set, since BlockPass ends the buffer as soon as it finds both
    // non-zero, and a stale value would skip the ramp.
    S.FadedOut = 0;
    S.StartRequest = 0;
    S.Started = 0;
    // The place computed as heard now, not the mixer's position further on, so a later play
    // resumes where the listener stopped.
    S.StopPosition = P;
    S.StopRequest = -1;
  } else {
    ResetState(S);
    // ResetState has rewound everything, so the position is put back for the next play.
    S.PlayCursor = P;
    S.MixPosition = P;
    S.SourcePosition = uint64_t(P / std::max<int32_t>(S.FrameBytes, 1)) << 15;
  }
  return 0;
}

HRESULT SlotBReset(TSoundBufferHandle* H) {
  MM_BUFFER(H)
  ResetState(S);
  return 0;
}

// Buffers in memory are never lost: nothing to restore.
HRESULT SlotBRestore(TSoundBufferHandle*) { return 0; }

HRESULT SlotBSetNotification(TSoundBufferHandle* H, int32_t, const DSBPOSITIONNOTIFY*, void** Notification) {
  if (Notification) *Notification = nullptr;
  return BufferOf(H) ? E_NOTIMPL : E_INVALIDARG;
}

// No notification is ever handed out (above): none to free.
HRESULT SlotBFreeNotification(void**) { return 0; }

}  // namespace

// --- the buffer and the engine --------------------------------------------------------------------

TBlockBuffer::~TBlockBuffer() {
  if (int32_t(S.DescFlags) & FlagPrimary) return;
  const WAVEFORMATEX* F = S.Format;
  if (F) {
    void* P = const_cast<WAVEFORMATEX*>(F);
    GlobalBlockFree(P);
  }
  if (void* Instance = S.Resampler; Instance && Resampler::ResampleDestroyInstance)
    Resampler::ResampleDestroyInstance(Instance);
  void* Data = S.Data;
  GlobalBlockFree(Data);
}

// Also frees buffers whose handles were not given back. ReleaseEngine gets here through Retire,
// when no pass can still be using the lists.
TBlockEngine::~TBlockEngine() {
  if (TBufferList* L = Buffers.load()) {
    for (TBlockBuffer* B : L->Items) delete B;
    delete L;
  }
  delete static_cast<TBlockBuffer*>(Primary);
  GlobalBlockFree(Accumulator);
}

// For each buffer it settles what earlier blocks left behind, mixes the next block and then
// completes a stop whose ramp is over. Afterwards the sum is clipped, or silence written. With
// Bookkeeping false, as in the pre-fill before a start, nothing has been played yet, so no queued
// block is counted off and no cursor anchored.
bool TBlockEngine::BlockPass(bool Bookkeeping) {
  // Amounts are counted as 16-bit stereo, 4 bytes a frame, although the accumulator holds 8 bytes
  // a frame.
  const int32_t Bytes = BlockFrames * 4;
  bool Mixed = false;
  if (TBufferList* List = Buffers.load(std::memory_order_acquire))
    for (TBlockBuffer* B : List->Items) {
      TSoundMixState& S = B->S;
      S.InBlock = -1;
      if (S.Started != 0 && Bookkeeping) {
        // The pass after the first mixed block ties the play cursor to the device's position. The
        // anchor then holds until a seek, stop or reset sets it back to -1.
        if (S.LastMixed > 0 && S.DevicePosition == -1) {
          S.PlayCursor = S.LastMixed;
          S.DevicePosition = DeviceSamplePosition();
          S.LastMixed = 0;
        }
        if (S.BlocksQueued > 0) {
          // BlocksQueued counts blocks mixed but not yet played. A last short block raises it to 1
          // and ends the mixing; the next pass brings it to 0, and just then does the buffer read
          // as stopped and rewind.
          S.BlocksQueued = S.BlocksQueued - 1;
          if (S.BlocksQueued == 0 && S.Mixing == 0) {
            S.Started = 0;
            S.StartRequest = 0;
            S.MixPosition = 0;
            S.PlayCursor = 0;
            S.SourcePosition = 0;
          }
        }
      }
      if (S.Mixing != 0) {
        const bool First = !Mixed;
        // The first buffer overwrites the accumulator, which saves clearing it; the following ones
        // add to it.
        const int32_t Got = (First ? DrvMixSet : DrvMixAdd)(Bytes, Accumulator, S);
        if (Got > 0) {
          Mixed = true;
          S.BlocksQueued = S.BlocksQueued + 1;
          S.LastMixed = S.MixPosition;
        }
        if (Got < Bytes) {
          S.Mixing = 0;
          // The rest after a short first buffer still holds the previous block and must be zeroed,
          // or later buffers would add to it. With Got at 1000, frame 250 is the first one
          // missing, so filling starts at index 500.
          if (First) std::fill(Accumulator + 2 * (std::max(Got, 0) / 4), Accumulator + 2 * BlockFrames, 0);
        }
        // Nothing was mixed and nothing is queued, so the countdown above would not reach its end
        // branch; the buffer is ended here.
        if (Got == 0 && S.BlocksQueued == 0) {
          S.Mixing = 0;
          S.StopRequest = 0;
          S.StartRequest = 0;
          S.Started = 0;
          S.BlocksQueued = 0;
          S.MixPosition = 0;
          S.PlayCursor = 0;
          S.SourcePosition = 0;
        }
      }
      if (S.StopRequest != 0 && S.FadedOut != 0) {
        // SlotBStop stored this place, and SetPosition may have moved it during the ramp.
        // AwaitCardReads can leave its loop as soon as Mixing turns 0, which is why it also waits
        // for the pass to end.
        const int32_t At = S.StopPosition;
        S.Mixing = 0;
        S.Started = 0;
        S.StartRequest = 0;
        S.BlocksQueued = 0;
        S.PlayCursor = At;
        S.MixPosition = At;
        S.LastMixed = -1;
        S.SourcePosition = uint64_t(At / std::max<int32_t>(S.FrameBytes, 1)) << 15;
        S.DevicePosition = -1;
        S.StopRequest = 0;
      }
      S.InBlock = 0;
    }
  if (!Mixed && SilenceCountdown <= 0) return false;
  if (!Mixed) {
    std::fill(Accumulator, Accumulator + 2 * BlockFrames, 0);
    SilenceCountdown = SilenceCountdown - 1;
  } else {
    // Read once into a local, because DestroyBuffer may clear the pointer during the pass; the
    // object itself outlives the pass.
    TBlockBuffer* P = Primary;
    const int32_t Left = P ? int32_t(P->S.LeftGain) : 16384;
    const int32_t Right = P ? int32_t(P->S.RightGain) : 16384;
    DrvMixClip(Accumulator, Accumulator, uint32_t(BlockFrames) * 8, Left, Right);
    // With both primary gains at 0 the block is silent, so it does not refill the countdown.
    if (Left != 0 || Right != 0) SilenceCountdown = 32;
  }
  return true;
}

// --- the core ---------------------------------------------------------------------------------

void TBlockDriverCore::LeavePass(int32_t Slot) {
  // The count moves before the waiters are looked at, while AwaitPassEnd registers before it
  // checks the count again; so either the waiter sees the change or it is woken.
  FPasses[Slot].fetch_add(1);
  if (FPassWaiters[Slot].load() > 0) WakeByAddressAll(&FPasses[Slot]);
}

void TBlockDriverCore::AwaitPassEnd(int32_t Slot) {
  // The count's low half is what the card's wake-up concerns (little-endian).
  static_assert(std::endian::native == std::endian::little);
  const uint64_t At = FPasses[Slot].load();
  if ((At & 1) == 0) return;
  FPassWaiters[Slot].fetch_add(1);
  uint32_t Low = uint32_t(At);
  // At most 100 waits of 1 ms. Any change ends it: if the count was 7, both 8 and 9 mean that the
  // pass seen has ended.
  for (int32_t Tries = 0; FPasses[Slot].load() == At && Tries < 100; ++Tries) WaitOnAddress(&FPasses[Slot], &Low, 4, 1);
  FPassWaiters[Slot].fetch_sub(1);
}

// The object must already be out of every published list. The pass counts noted here tell Reap
// which passes might still hold it; with none running, Free runs before Retire returns.
void TBlockDriverCore::Retire(std::function<void()> Free) {
  TRetired R{std::move(Free), {}};
  for (int32_t S = 0; S < FSlots; ++S) R.Seen[S] = FPasses[S].load();
  FRetired.push_back(std::move(R));
  Reap();
}

void TBlockDriverCore::Reap() {
  for (size_t I = 0; I < FRetired.size();) {
    bool Safe = true;
    for (int32_t S = 0; S < FSlots && Safe; ++S) {
      // A count of 6 lets the object go at once; a 7 holds it until that slot's count differs.
      const uint64_t Seen = FRetired[I].Seen[S];
      // Even: no pass was running then; moved on: that pass has ended.
      Safe = (Seen & 1) == 0 || FPasses[S].load() != Seen;
    }
    if (!Safe) {
      ++I;
      continue;
    }
    auto Free = std::move(FRetired[I].Free);
    FRetired.erase(FRetired.begin() + std::ptrdiff_t(I));
    Free();
  }
}

HRESULT BlockDrvDeviceName(const TBlockDriverKind& Kind, int32_t Index, char* Text) {
  if (Index < 0 || Index >= Kind.DeviceCount()) return E_INVALIDARG;
  return DriverAnswerName(Text, Kind.DeviceName(Index));
}

HRESULT BlockDrvCreate(const TBlockDriverKind& Kind, int32_t Index, TSoundEngineCopy** Out) {
  if (!Out) return E_INVALIDARG;
  *Out = nullptr;
  if (Index < 0 || Index >= Kind.DeviceCount()) return E_INVALIDARG;
  TBlockDriverCore& Core = *Kind.Core;
  TGuard Guard(Core.Lock);
  TBlockEngine* E = nullptr;
  for (TBlockEngine* X : EnginesNow(Core))
    if (X->DeviceIndex == Index) E = X;
  // There is one engine per device: a second Create for the same index shares it and raises its
  // count.
  if (E) {
    ++E->RefCount;
  } else {
    E = Kind.NewEngine(Index);
    if (!E) return HRESULT(0x8878000A);
    std::vector<TBlockEngine*> Items = EnginesNow(Core);
    Items.push_back(E);
    PublishEngines(Core, Items);
  }
  if (OpenEngine(E) != 0) {
    // Gives back the reference taken above; an engine made by this call is thereby removed and
    // freed.
    ReleaseEngine(E);
    Core.Reap();
    return HRESULT(0x8878000A);
  }
  *Out = new TSoundEngineCopy{*Kind.Table, E};
  return 0;
}

void BlockDrvCloseAll(TBlockDriverCore& Core) {
  TGuard Guard(Core.Lock);
  for (TBlockEngine* E : EnginesNow(Core)) {
    // Forces the release to be the last one, however many copies are still held. The loop walks a
    // copy of the list, since each release publishes a new one.
    E->RefCount = 1;
    ReleaseEngine(E);
  }
  Core.Reap();
}

void BlockDrvFillTable(TSoundDriverTable& T) { MM_FILL_DRIVER_TABLE(T, MM_DRIVER_BUFFER_ENTRIES); }

// --- requests on one buffer's mixing record ----------------------------------------------------

void BlockDrvSetGains(TSoundMixState& S) {
  const int32_t G = ScaleByDB(16384, S.Volume / 100.0);
  int32_t L = 0, R = 0;
  // The volume is in hundredths of a decibel and the pan runs to 10000 either way, rescaled to
  // 16384: a pan of 5000 becomes 8192.
  PanToVolumes(16384, G, MulDiv(S.Pan, 16384, 10000), L, R);
  S.LeftGain = L;
  S.RightGain = R;
}

HRESULT BlockDrvSetGainField(TSoundMixState& S, TRelaxed<int32_t> TSoundMixState::*Field, LONG Value, LONG Low,
                             LONG High) {
  S.*Field = int32_t(std::clamp(Value, Low, High));
  BlockDrvSetGains(S);
  return 0;
}

int64_t BlockDrvPlayCursor(const TSoundMixState& S, int64_t Frames) {
  int64_t Cursor = S.PlayCursor;
  const WAVEFORMATEX* F = S.Format;
  if (Frames != 0 && F && F->nBlockAlign > 0) {
    // 64 bits: a buffer that loops for hours does not overflow.
    const __int128 Bytes = __int128(Frames) * F->nBlockAlign * int64_t(S.Step) / 32768;
    // Cut down to whole frames: 100 frames of 4 bytes at step 30106 make 367 bytes, of which 364
    // count. Direction -1 takes them off instead.
    const int64_t Whole = int64_t(Bytes - Bytes % F->nBlockAlign);
    Cursor += Whole * S.Direction;
  }
  return std::max<int64_t>(Cursor, 0);
}

HRESULT BlockDrvLock(TSoundMixState& S, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2, DWORD* Len2,
                     DWORD Flags) {
  const int64_t Size = S.Size;
  // Read as signed, so an offset of 0x80000000 or more turns negative and is refused below.
  int64_t At = int32_t(Offset), Count = Bytes;
  if (Flags & DSBLOCK_ENTIREBUFFER) {
    At = 0;
    Count = Size;
  } else if (Flags & DSBLOCK_FROMWRITECURSOR) {
    At = S.MixPosition;
  }
  if (Count > Size || At < 0) return E_INVALIDARG;
  if (At >= Size) At = 0;
  uint8_t* Data = S.Data;
  // A range past the end is split: 300 bytes at 900 in a buffer of 1000 give 100 there and 200
  // from the start.
  const int64_t First = std::min(Count, Size - At);
  if (Ptr1) *Ptr1 = Data + At;
  if (Len1) *Len1 = DWORD(First);
  if (Ptr2 && Len2) {
    if (At + Count > Size) {
      *Ptr2 = Data;
      *Len2 = DWORD(Count - First);
    } else {
      *Ptr2 = nullptr;
      *Len2 = 0;
    }
  }
  S.Locked = -1;
  return 0;
}

HRESULT BlockDrvGetFormat(const WAVEFORMATEX* F, WAVEFORMATEX* Format, DWORD Size, DWORD* Written) {
  const int32_t Bytes = WaveFormatSize(F);
  if (Format) {
    if (!F || Size < DWORD(Bytes)) return E_INVALIDARG;
    // The format's own size, never more than the caller's room; then no extra bytes.
    std::memcpy(Format, F, size_t(Bytes));
    Format->cbSize = 0;
    if (Written) *Written = DWORD(Bytes);
    return 0;
  }
  if (!Written) return E_INVALIDARG;
  *Written = DWORD(Bytes);
  return 0;
}

HRESULT BlockDrvEngineCaps(DSCAPS* Caps) {
  if (!Caps) return E_INVALIDARG;
  // 96 is the size of DSCAPS; all capabilities but the flag set below read as zero.
  std::memset(Caps, 0, 96);
  Caps->dwSize = 96;
  Caps->dwFlags = DSCAPS_EMULDRIVER;
  return 0;
}

HRESULT BlockDrvBufferCaps(const TSoundMixState& S, DSBCAPS* Caps) {
  if (!Caps) return E_INVALIDARG;
  Caps->dwFlags = DWORD(int32_t(S.DescFlags));
  Caps->dwBufferBytes = DWORD(int32_t(S.Size));
  Caps->dwUnlockTransferRate = 0;
  Caps->dwPlayCpuOverhead = 0;
  return 0;
}
