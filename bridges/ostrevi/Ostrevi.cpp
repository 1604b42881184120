// Ostrevi's exports: the driver table's 34 entries under WOS names, its engines (one per device,
// shared), its buffers, and the block cycle of the wave-out device.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "Ostrevi.h"
#include "core/MMUtils.h"
#include "drivers/DrvSlots.h"
#include "drivers/Resampler.h"
#include "wave/MMPCMSup.h"
#include "win/Library.h"
#include "win/Log.h"
#include "win/Threads.h"
#include "win/WinMath.h"
#include "winmm/MMTimer.h"

#define OSTREVI_API extern "C" __attribute__((visibility("default")))

using namespace ostrevi;

namespace {

constexpr HRESULT Allocated = HRESULT(0x8878000A);
constexpr HRESULT BadFormat = HRESULT(0x88780064);
constexpr HRESULT InvalidCall = HRESULT(0x88780032);
constexpr DWORD FlagPrimary = 0x1;
constexpr DWORD Flag3D = 0x100;
constexpr int32_t OutputRate = 44100;
constexpr UINT TimerPeriod = 2;
// Marks a header that carries no block index. It is far above a block count, so WaveProc's range
// test ignores such a header.
constexpr uint32_t NotQueued = 0xFFFFFFFF;

using TGuard = std::lock_guard<std::recursive_mutex>;

// The library's state, made by the first export that needs it.
struct TLibrary {
  std::vector<TDevice> Devices;
  TSoundDriverTable Table{};
  // WaveProc and TimerProc do not take this lock; they read the published lists instead. Exports
  // wait for passes while holding it, so a pass that took it would block against its waiter.
  std::recursive_mutex Lock;  // the exports
  // The engines as the 9x timer walks them, and the timer's passes.
  std::atomic<std::vector<TEngine*>*> Engines{nullptr};
  TBlockDriverCore TimerCore{1};
  UINT Timer = 0;
  std::atomic_flag TimerBusy = ATOMIC_FLAG_INIT;
  TLibrary();
  ~TLibrary();
};

// Built on the first call, so the constructor must not call Library() itself.
TLibrary& Library() {
  static TLibrary L;
  return L;
}

HRESULT MapWaveResult(MMRESULT R) {
  switch (R) {
    case MMSYSERR_NOERROR: return 0;
    case MMSYSERR_BADDEVICEID: return E_INVALIDARG;
    case MMSYSERR_ALLOCATED: return Allocated;
    case MMSYSERR_NOMEM: return E_OUTOFMEMORY;
    case WAVERR_BADFORMAT: return BadFormat;
    default: return E_FAIL;
  }
}

TEngine* EngineOf(TSoundEngineCopy* Copy) { return Copy ? static_cast<TEngine*>(Copy->Engine) : nullptr; }
TBuffer* BufferOf(TSoundBufferHandle* H) { return H ? static_cast<TBuffer*>(H->Buffer) : nullptr; }

// A pass of Core that is running now has ended when this returns (passes never wait).
void AwaitPass(const TBlockDriverCore& Core) {
  // An odd count is read as a pass in progress. With 7 the loop waits until the count changes; 8
  // or 9 both mean that the pass seen here is over. An even count returns at once.
  const uint64_t At = Core.PassCount(0);
  for (int32_t Spins = 0; (At & 1) != 0 && Core.PassCount(0) == At && Spins < 1000000; ++Spins)
    std::this_thread::yield();
}

// --- snapshots --------------------------------------------------------------------------------

std::vector<TBuffer*> BuffersNow(TEngine* E) {
  // The caller gets its own copy to edit. The published vector itself is not changed in place,
  // because a block pass may be walking it.
  std::vector<TBuffer*>* L = E->Buffers.load();
  return L ? *L : std::vector<TBuffer*>();
}

void PublishBuffers(TEngine* E, std::vector<TBuffer*> Items) {
  // The whole list is swapped in one step, so a pass sees either the old or the new one. The old
  // one goes to Core.Retire and is not deleted here, since a running pass may still hold its
  // pointer.
  std::vector<TBuffer*>* Old = E->Buffers.exchange(new std::vector<TBuffer*>(std::move(Items)));
  if (Old) E->Core.Retire([Old] { delete Old; });
}

std::vector<TEngine*> EnginesNow() {
  std::vector<TEngine*>* L = Library().Engines.load();
  return L ? *L : std::vector<TEngine*>();
}

void PublishEngines(std::vector<TEngine*> Items) {
  TLibrary& Lib = Library();
  // An empty list is published as null, which TimerProc skips. Items is copied, so the caller's
  // vector stays usable afterwards.
  std::vector<TEngine*>* Old = Lib.Engines.exchange(Items.empty() ? nullptr : new std::vector<TEngine*>(Items));
  if (Old) Lib.TimerCore.Retire([Old] { delete Old; });
}

// --- cursors ----------------------------------------------------------------------------------

int64_t PlayCursorNow(TBuffer* B) {
  return BlockDrvCursorNow(B->S, [B] { return B->Engine->UpdatePosition(); });
}

int32_t FixPlayCursor(TBuffer* B) {
  return BlockDrvFixPlayCursor(B->S, [B] { return B->Engine->UpdatePosition(); });
}

// Cursors and the mixer at Offset (bytes), no anchor.
void PlaceAt(TSoundMixState& S, int32_t Offset) {
  S.PlayCursor = Offset;
  S.MixPosition = Offset;
  // The source position counts frames with 15 fraction bits, the scale that SetStep uses. Offset
  // 400 with 4-byte frames gives frame 100, stored as 3276800. An offset inside a frame is rounded
  // down to the frame's start.
  S.SourcePosition = uint64_t(Offset / std::max<int32_t>(S.FrameBytes, 1)) << 15;
  S.DevicePosition = -1;
}

void SetPosition(TBuffer* B, int32_t Offset) {
  // Forgets where the queued blocks stood in the buffer. Otherwise the next one to come back would
  // pull the play cursor to the old place, since PlaceAt has cleared the anchor.
  for (auto& P : B->BlockPositions) P = -1;
  PlaceAt(B->S, std::clamp(Offset, 0, int32_t(B->S.Size)));
}

// The buffer has played out, or cannot be mixed: stopped at its start.
void Rewind(TBuffer& B) {
  B.S.Mixing = 0;
  B.S.Started = 0;
  B.S.BlocksQueued = 0;
  B.Held = 0;
  PlaceAt(B.S, 0);
}

// Source frames per output frame, times 32768: a rate of 44100 gives 32768 and 22050 gives 16384.
// Must be called after each change of Rate.
void SetStep(TSoundMixState& S) { S.Step = uint32_t(Round(double(int32_t(S.Rate)) * 32768.0 / OutputRate)); }

void StopBuffer(TBuffer* B) {
  TSoundMixState& S = B->S;
  // The cursor is taken first, while the device anchor it is worked out from still exists; PlaceAt
  // removes that anchor. Mixing is cleared before the wait so that later passes skip the buffer.
  const int32_t P = FixPlayCursor(B);
  S.Mixing = 0;
  S.Started = 0;
  // A block pass that read the buffer before stores its positions first.
  AwaitPass(B->Engine->Core);
  S.BlocksQueued = 0;
  B->Held = 0;
  PlaceAt(S, P);
}

// --- engines ----------------------------------------------------------------------------------

void WaveProc(HWAVEOUT Wave, UINT Message, DWORD_PTR Instance, DWORD_PTR Param, DWORD_PTR);

// E->Wave is set only once everything has been allocated. A failed open therefore leaves the
// engine closed with no blocks, and a later call can try again. E is passed as the callback's
// instance, so it must outlive the open device.
HRESULT OpenEngine(TEngine* E) {
  if (E->Wave) return 0;
  HWAVEOUT Wave = nullptr;
  const MMRESULT R = waveOutOpen(&Wave, E->DeviceID, &E->Format, DWORD_PTR(&WaveProc), DWORD_PTR(E), CALLBACK_FUNCTION);
  if (R != MMSYSERR_NOERROR) return MapWaveResult(R);
  const size_t Bytes = size_t(E->BlockSize);
  for (int32_t I = 0; I < E->BlockCount; ++I) {
    // One allocation holds the header and, straight after it, the sample data, so deleting the
    // block frees both.
    auto* Block = new (std::nothrow) uint8_t[sizeof(WAVEHDR) + Bytes]();
    // A failed allocation only ends the loop; the count check below then undoes the open together
    // with a failed accumulator.
    if (!Block) break;
    E->Blocks.push_back(Block);
    auto* H = reinterpret_cast<WAVEHDR*>(Block);
    H->lpData = reinterpret_cast<LPSTR>(Block + sizeof(WAVEHDR));
    H->dwBufferLength = DWORD(Bytes);
    H->dwUser = NotQueued;
  }
  // One 32-bit sum for each 16-bit output sample: a block of 8192 bytes needs 4096 sums.
  E->Accumulator = new (std::nothrow) int32_t[Bytes / 2]();
  if (!E->Accumulator || E->Blocks.size() != size_t(E->BlockCount)) {
    waveOutClose(Wave);
    for (uint8_t* Block : E->Blocks) delete[] Block;
    E->Blocks.clear();
    delete[] E->Accumulator;
    E->Accumulator = nullptr;
    return E_OUTOFMEMORY;
  }
  E->Wave = Wave;
  return 0;
}

// Every block mixed from the buffers' positions, then handed to the device.
HRESULT StartEngine(TEngine* E) {
  if (!E->Wave) return InvalidCall;
  if (E->Running != 0) return 0;
  E->Silence = SilentBlocks;
  E->NextBlock = 0;
  E->Sequence = 0;
  E->NextToWrite = 0;
  E->PositionState = 0;
  for (auto& R : E->BlockReady) R.store(0);
  // All mixed before the first is written: no block comes back while the others are mixed.
  for (int32_t I = 0; I < E->BlockCount; ++I) E->MixBlock(I, false);
  // Set after the mixing and before the first write. WaveProc drops a finished block while Running
  // is 0, and a dropped block would not be queued again.
  E->Running = 1;
  for (int32_t I = 0; I < E->BlockCount; ++I) {
    WAVEHDR* H = E->Header(I);
    // The index lets WaveProc find the block's slot when the device hands the header back.
    H->dwUser = DWORD_PTR(I);
    waveOutPrepareHeader(E->Wave, H, sizeof(WAVEHDR));
    waveOutWrite(E->Wave, H, sizeof(WAVEHDR));
  }
  // Set last, so that on the 9x family the timer cannot put a remixed block ahead of the first
  // round written here.
  E->Writing = 1;
  return 0;
}

void CloseEngine(TEngine* E) {
  // Both flags are cleared before the reset. waveOutReset returns every queued block through
  // WaveProc, which would otherwise mix them and queue them again. The blocks' memory stays until
  // the engine's destructor.
  E->Writing = 0;
  E->Running = 0;
  // The timer may be writing one of its blocks now.
  AwaitPass(Library().TimerCore);
  if (!E->Wave) return;
  waveOutReset(E->Wave);
  for (int32_t I = 0; I < int32_t(E->Blocks.size()); ++I) {
    E->Header(I)->dwUser = NotQueued;
    waveOutUnprepareHeader(E->Wave, E->Header(I), sizeof(WAVEHDR));
  }
  waveOutClose(E->Wave);
  E->Wave = nullptr;
}

// The caller holds the library lock. The last reference takes the engine out of the published list
// first, so that new timer passes no longer find it, then closes the device, and only then gives
// up the object.
void ReleaseEngine(TEngine* E) {
  if (--E->RefCount > 0) return;
  TLibrary& Lib = Library();
  std::vector<TEngine*> Items = EnginesNow();
  Items.erase(std::remove(Items.begin(), Items.end(), E), Items.end());
  PublishEngines(Items);
  CloseEngine(E);
  // Retired through the timer's core, because a timer pass may still be walking a list with E in
  // it, and E's own core is part of the object being deleted.
  Lib.TimerCore.Retire([E] { delete E; });
  // The last engine also ends what WOSCreate began for the first one: the timer, if there is one,
  // and the raised timer resolution.
  if (Items.empty()) {
    if (Lib.Timer) timeKillEvent(Lib.Timer);
    Lib.Timer = 0;
    timeEndPeriod(TimerPeriod);
  }
  Lib.TimerCore.Reap();
}

// The 9x family: the blocks the callbacks have mixed, written in their order.
void WriteQueued(TEngine* E) {
  // Each round looks for the block whose sequence number is next and stops at a gap. With
  // NextToWrite at 5 and blocks numbered 6 and 5 ready, 5 is written first and then 6; with only 6
  // ready, nothing is written yet.
  for (int32_t N = 0; N < E->BlockCount; ++N) {
    const uint32_t Next = E->NextToWrite;
    int32_t Found = -1;
    for (int32_t I = 0; I < E->BlockCount && Found < 0; ++I)
      if (E->BlockReady[I].load(std::memory_order_acquire) != 0 && E->BlockSequence[I] == Next) Found = I;
    if (Found < 0) return;
    // Cleared before the write: once written, the block can come back and be marked ready again,
    // and clearing it afterwards would lose that mark.
    E->BlockReady[Found].store(0, std::memory_order_relaxed);
    E->NextToWrite = Next + 1;
    waveOutWrite(E->Wave, E->Header(Found), sizeof(WAVEHDR));
  }
}

void TimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  TLibrary& Lib = Library();
  // A tick that arrives while another is still at work is dropped. Its blocks stay marked ready,
  // and the periodic timer finds them on a later tick.
  if (Lib.TimerBusy.test_and_set(std::memory_order_acquire)) return;
  // The pass is entered before the list is loaded, so that a list retired meanwhile is covered by
  // this pass.
  Lib.TimerCore.EnterPass(0);
  if (std::vector<TEngine*>* L = Lib.Engines.load(std::memory_order_acquire))
    for (TEngine* E : *L)
      if (E->Writing != 0) WriteQueued(E);
  Lib.TimerCore.LeavePass(0);
  Lib.TimerBusy.clear(std::memory_order_release);
}

// The device's callback, and the engine's steady cycle: a finished block is mixed anew and goes
// back to the device. It runs on a thread of the wave system, so it takes no library lock and
// marks its work as a pass of the engine's core.
void WaveProc(HWAVEOUT Wave, UINT Message, DWORD_PTR Instance, DWORD_PTR Param, DWORD_PTR) {
  auto* E = reinterpret_cast<TEngine*>(Instance);
  if (Message == WOM_OPEN || Message == WOM_CLOSE) {
    E->Opened = Message == WOM_OPEN ? 1 : 0;
    return;
  }
  if (Message != WOM_DONE) return;
  E->Core.EnterPass(0);
  auto* H = reinterpret_cast<WAVEHDR*>(Param);
  const DWORD_PTR Index = H ? H->dwUser : NotQueued;
  if (E->Running != 0 && Index < DWORD_PTR(E->BlockCount)) {
    // Done once per engine, on the first block that comes back, because only here does the code
    // run on the callback's own thread.
    if (!E->Raised.exchange(true)) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    E->MixBlock(int32_t(Index), true);
    if (!Win9x) {
      waveOutWrite(Wave, H, sizeof(WAVEHDR));
    } else {
      // On the 9x family the callback does not write the block itself. It numbers it in mixing
      // order and leaves the write to WriteQueued.
      const uint32_t Seq = E->Sequence;
      E->Sequence = Seq + 1;
      E->BlockSequence[Index] = Seq;
      // Stored last with release order. The timer's acquire load then also sees the sequence
      // number and the mixed samples.
      E->BlockReady[Index].store(1, std::memory_order_release);
    }
  }
  E->Core.LeavePass(0);
}

TBuffer* NewBuffer(TEngine* E, DWORD Flags, int32_t Size, const WAVEFORMATEX& Format) {
  auto* B = new (std::nothrow) TBuffer(E);
  if (!B) return nullptr;
  TSoundMixState& S = B->S;
  B->Format = Format;
  // Only the plain structure is copied, not extra bytes that may follow the caller's format, so
  // the size of the extra part is set to none.
  B->Format.cbSize = 0;
  // Points into the buffer object itself, so a TBuffer must stay at its address and cannot be
  // copied as plain data.
  S.Format = &B->Format;
  S.DescFlags = int32_t(Flags);
  S.Size = Size;
  // Zeroed pages from the system: a large buffer costs nothing until it is written.
  S.Data = static_cast<uint8_t*>(std::calloc(size_t(Size) + 4, 1));
  S.FrameBytes = Format.nBlockAlign;
  S.BaseRate = int32_t(Format.nSamplesPerSec);
  S.Rate = S.BaseRate;
  SetStep(S);
  S.LeftGain = 16384;
  S.RightGain = 16384;
  S.Direction = 1;
  S.DevicePosition = -1;
  if (!S.Data) {
    delete B;
    return nullptr;
  }
  return B;
}

// A secondary buffer's format: PCM the mixer reads (mono or stereo, 8 or 16 bits, whole
// frames, a rate).
bool MixableFormat(const WAVEFORMATEX& F) {
  // The frame size must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4 bytes.
  // Since it can't be zero here, WOSCreateBuffer may divide by it.
  return (F.nChannels == 1 || F.nChannels == 2) && (F.wBitsPerSample == 8 || F.wBitsPerSample == 16) &&
         F.nBlockAlign == F.nChannels * F.wBitsPerSample / 8 && F.nSamplesPerSec > 0;
}

}  // namespace

// --- the buffer, the engine, the library ------------------------------------------------------------

namespace ostrevi {

TBuffer::TBuffer(TEngine* Engine) : Engine(Engine) {
  // -1 means that the block holds no position of this buffer.
  for (auto& P : BlockPositions) P = -1;
}

TBuffer::~TBuffer() {
  if (void* Instance = S.Resampler; Instance && Resampler::ResampleDestroyInstance)
    Resampler::ResampleDestroyInstance(Instance);
  std::free(static_cast<uint8_t*>(S.Data));
}

TEngine::TEngine(int32_t DeviceIndex, UINT DeviceID) : DeviceIndex(DeviceIndex), DeviceID(DeviceID) {
  PcmMakeFormat(&Format, 16, 2, OutputRate);
}

TEngine::~TEngine() {
  // Closed: no block pass runs any more.
  Core.Reap();
  // Buffers that were not freed one by one are still in the list and go with the engine. The
  // primary buffer is not in that list, so it is deleted separately.
  if (std::vector<TBuffer*>* L = Buffers.load()) {
    for (TBuffer* B : *L) delete B;
    delete L;
  }
  delete static_cast<TBuffer*>(Primary);
  for (uint8_t* Block : Blocks) delete[] Block;
  delete[] Accumulator;
}

// Extends the device's 32-bit sample counter to 64 bits. PositionState keeps the last raw value in
// its low half and the wraps so far, in units of 2^20 samples, in its high half. Answers 0 while
// the engine is not running, which includes StartEngine's first mixing round.
int64_t TEngine::UpdatePosition() {
  if (Running == 0 || !Wave) return 0;
  MMTIME T{};
  T.wType = TIME_SAMPLES;
  if (waveOutGetPosition(Wave, &T, sizeof(T)) != MMSYSERR_NOERROR) T.wType = 0;
  uint32_t Now = T.u.sample;
  // A driver may answer in another unit than the one asked for. Then bytes are requested and
  // divided by the frame size.
  if (T.wType != TIME_SAMPLES) {
    if (T.wType != TIME_BYTES) {
      T.wType = TIME_BYTES;
      if (waveOutGetPosition(Wave, &T, sizeof(T)) != MMSYSERR_NOERROR) T.u.cb = 0;
    }
    Now = T.u.cb / std::max<uint32_t>(Format.nBlockAlign, 1);
  }
  uint64_t Old = PositionState.load();
  uint64_t Wraps = 0;
  for (;;) {
    const uint32_t Last = uint32_t(Old);
    Wraps = Old >> 32;
    // Fallen back by 65535 or more: the counter has wrapped, at the next multiple of 2^20
    // above the last value.
    if (Last >= 65535 && Now <= Last - 65535) Wraps += ((uint64_t(Last) | 0xFFFFF) + 1) >> 20;
    // For example, Last 134217472 followed by 256 adds 128 units, and the answer is 134217728 +
    // 256. When another thread has stored first, Old is reloaded and the wrap worked out again, so
    // one wrap is not counted twice.
    if (PositionState.compare_exchange_weak(Old, (Wraps << 32) | Now)) break;
  }
  return int64_t(Now) + int64_t(Wraps << 20);
}

// Fills one block from the buffers that are mixing. Advance is true when the device has just
// finished this block: what it held has then been played, and the buffers' cursors and counts are
// settled before new data goes in. StartEngine passes false, since nothing has played yet.
void TEngine::MixBlock(int32_t Index, bool Advance) {
  // Read once, so that buffers anchored in this pass share one device position.
  const int64_t Now = UpdatePosition();
  const int32_t Bytes = BlockSize;
  const uint32_t Bit = 1u << Index;
  bool Mixed = false;
  if (std::vector<TBuffer*>* L = Buffers.load(std::memory_order_acquire))
    for (TBuffer* B : *L) {
      TSoundMixState& S = B->S;
      if (Advance && S.Started != 0) {
        const int32_t At = B->BlockPositions[Index];
        // BlockPositions holds the mixer's position after this block was filled, which is where
        // the play cursor stands now that the block is done. This is done only while there is no
        // anchor.
        if (At != -1 && S.DevicePosition == -1) {
          S.PlayCursor = At;
          S.DevicePosition = Now;
        }
        B->BlockPositions[Index] = -1;
        // Only a block that held the buffer's data counts: the blocks mixed before the buffer
        // started play out first.
        if ((B->Held & Bit) != 0 && S.BlocksQueued > 0) {
          B->Held = B->Held & ~Bit;
          S.BlocksQueued = S.BlocksQueued - 1;
          if (S.BlocksQueued == 0 && S.Mixing == 0) Rewind(*B);
        }
      }
      if (S.Mixing == 0) continue;
      // The first buffer with data overwrites the accumulator and later ones add to it, so it
      // needs no clearing beforehand. A buffer that yields nothing leaves the next one first.
      const bool First = !Mixed;
      // Got counts output bytes. If the first buffer yields 400, the sums from index 200 on are
      // cleared below, so that later buffers do not add to leftovers of an earlier block.
      const int32_t Got = DrvMixVoice(S, Accumulator, Bytes, !First);
      if (Got > 0) {
        // A block counts once per buffer, however often it is refilled before coming back; the bit
        // in Held records that.
        if ((B->Held & Bit) == 0) S.BlocksQueued = S.BlocksQueued + 1;
        B->Held = B->Held | Bit;
        B->BlockPositions[Index] = S.MixPosition;
        Mixed = true;
      }
      // The source ended inside the block: what this buffer stored is followed by silence.
      if (Got < Bytes && First) std::fill(Accumulator + 2 * (std::max(Got, 0) / 4), Accumulator + Bytes / 2, 0);
      // With no data left but blocks still queued, the buffer waits: the rewind then comes when
      // its last block returns.
      if (Got < 0 || (Got == 0 && S.BlocksQueued == 0)) Rewind(*B);
    }
  uint8_t* Data = reinterpret_cast<uint8_t*>(Header(Index)->lpData);
  if (Mixed) {
    TBuffer* P = Primary;
    const int32_t Left = P ? int32_t(P->S.LeftGain) : 16384;
    const int32_t Right = P ? int32_t(P->S.RightGain) : 16384;
    // While sound is mixed the countdown of silent blocks is kept full, unless both output gains
    // are zero.
    if (Left != 0 || Right != 0) Silence = SilentBlocks;
    // The length is that of the accumulator in bytes, twice the block's: 8192 bytes of output come
    // from 16384 bytes of sums. The primary buffer's gains act here on the whole mix.
    DrvMixClip(Accumulator, Data, uint32_t(Bytes) * 2, Left, Right);
  } else if (Silence > 0) {
    std::memset(Data, 0, size_t(Bytes));
    // Once the count reaches zero, blocks go back to the device without being cleared again.
    Silence = Silence - 1;
  }
  NextBlock = (Index + 1) % BlockCount;
}

}  // namespace ostrevi

// --- exports ----------------------------------------------------------------------------------

OSTREVI_API HRESULT WOSGetDriverName(char* Text) { return DriverAnswerName(Text, "WaveOut Driver"); }
OSTREVI_API HRESULT WOSGetDriverID(char* Text) { return DriverAnswerName(Text, "MME"); }
OSTREVI_API int32_t WOSGetDeviceCount() { return int32_t(Library().Devices.size()); }

OSTREVI_API HRESULT WOSGetDeviceName(int32_t Index, char* Text) {
  const std::vector<TDevice>& D = Library().Devices;
  if (Index < 0 || size_t(Index) >= D.size() || !Text) return E_INVALIDARG;
  std::memcpy(Text, D[size_t(Index)].Name.c_str(), D[size_t(Index)].Name.size() + 1);
  return 0;
}

OSTREVI_API HRESULT WOSGetDeviceLatency(int32_t Index, int32_t NumBuffers, int32_t BufferSize, int32_t* Latency) {
  if (Index < 0 || size_t(Index) >= Library().Devices.size() || !Latency) return E_INVALIDARG;
  // Worked out in 64 bits before scaling. The defaults give 4 * 8192 = 32768 bytes, which at
  // 176400 bytes a second is 186 ms.
  const int64_t Bytes = int64_t(NumBuffers <= 0 ? 4 : NumBuffers) * (BufferSize <= 0 ? 8192 : BufferSize);
  *Latency = int32_t(Round(double(Bytes) * 1000.0 / (OutputRate * 4)));
  return 0;
}

OSTREVI_API HRESULT WOSInit(int32_t) { return 0; }

// The fourth argument (writing directly) is taken and not used: every engine mixes.
OSTREVI_API HRESULT WOSCreate(int32_t Index, int32_t NumBuffers, int32_t BufferSize, BOOL, TSoundEngineCopy** Out) {
  TLibrary& Lib = Library();
  if (Index < 0 || size_t(Index) >= Lib.Devices.size() || !Out) return E_INVALIDARG;
  *Out = nullptr;
  auto* Copy = new (std::nothrow) TSoundEngineCopy{Lib.Table, nullptr};
  if (!Copy) return E_OUTOFMEMORY;
  TGuard Guard(Lib.Lock);
  std::vector<TEngine*> Items = EnginesNow();
  TEngine* E = nullptr;
  for (TEngine* X : Items)
    if (X->DeviceIndex == Index) E = X;
  if (E) {
    // A shared engine keeps the block count and size of its first creator; the values of this call
    // are ignored.
    ++E->RefCount;
  } else {
    E = new (std::nothrow) TEngine(Index, Lib.Devices[size_t(Index)].DeviceID);
    if (!E) {
      delete Copy;
      return E_OUTOFMEMORY;
    }
    // Values of zero or less keep the engine's own defaults. A size is cut to whole 4-byte frames,
    // so 1001 becomes 1000, and 3 becomes 4 instead of 0.
    if (NumBuffers > 0) E->BlockCount = std::min(NumBuffers, MaxBlocks);
    // Whole frames of the output format.
    if (BufferSize > 0) E->BlockSize = std::max(BufferSize & ~3, 4);
    if (Items.empty()) {
      timeBeginPeriod(TimerPeriod);
      if (Win9x) Lib.Timer = timeSetEvent(TimerPeriod, 0, &TimerProc, 0, TIME_PERIODIC);
    }
    Items.push_back(E);
    PublishEngines(Items);
  }
  if (OpenEngine(E) != 0) {
    // Gives back the reference taken above. For an engine made by this call that also undoes its
    // publication and the timer setup. Whatever the cause, the caller is told that the device is
    // allocated.
    ReleaseEngine(E);
    delete Copy;
    return Allocated;
  }
  Copy->Engine = E;
  *Out = Copy;
  return 0;
}

OSTREVI_API HRESULT WOSFree(TSoundEngineCopy* Copy) {
  TEngine* E = EngineOf(Copy);
  if (!E) return E_INVALIDARG;
  {
    TGuard Guard(Library().Lock);
    ReleaseEngine(E);
  }
  delete Copy;
  return 0;
}

OSTREVI_API HRESULT WOSSetLevel(TSoundEngineCopy*, HWND, int32_t) { return 0; }

OSTREVI_API HRESULT WOSGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) {
  return EngineOf(Copy) ? BlockDrvEngineCaps(Caps) : E_INVALIDARG;
}

OSTREVI_API HRESULT WOSCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TEngine* E = EngineOf(Copy);
  if (!E || !Desc || !Out) return E_INVALIDARG;
  *Out = nullptr;
  const DSBUFFERDESC D = *Desc;
  TGuard Guard(Library().Lock);
  E->Core.Reap();
  std::vector<TBuffer*> Items = BuffersNow(E);
  if (Items.size() >= size_t(MaxBuffers)) return E_OUTOFMEMORY;
  if (D.dwFlags & Flag3D) return E_NOTIMPL;
  if (D.lpwfxFormat && D.lpwfxFormat->wFormatTag != WAVE_FORMAT_PCM) return BadFormat;
  TBuffer* B = nullptr;
  if (D.dwFlags & FlagPrimary) {
    // An engine has one primary buffer, shared by reference count. It stays out of the mixed list
    // and serves through its gains, which MixBlock applies to the output.
    B = E->Primary;
    if (B) {
      ++B->RefCount;
    } else {
      B = NewBuffer(E, D.dwFlags, E->BlockSize, E->Format);
      if (!B) return E_OUTOFMEMORY;
      E->Primary = B;
    }
  } else {
    // A description without a format has nothing to play.
    if (!D.lpwfxFormat) return E_INVALIDARG;
    if (!MixableFormat(*D.lpwfxFormat)) return BadFormat;
    // The lower bound equals the largest mixable frame, so at least one whole frame fits; the
    // upper bound keeps the size positive as a 32-bit integer.
    B = NewBuffer(E, D.dwFlags, int32_t(std::clamp<DWORD>(D.dwBufferBytes, 4, 0x0FFFFFFF)), *D.lpwfxFormat);
    if (!B) return E_OUTOFMEMORY;
    // Without the resampler library 16-bit sources are interpolated linearly.
    if (Resampler::ResampleCreateInstance) {
      void* Instance = nullptr;
      if (Resampler::ResampleCreateInstance(&Instance, B->S.Size / B->S.FrameBytes) != 0 || !Instance) {
        // The buffer is not published yet, so no pass can know it and it may be deleted directly.
        delete B;
        return E_OUTOFMEMORY;
      }
      B->S.Resampler = Instance;
    }
    Items.push_back(B);
    PublishBuffers(E, std::move(Items));
  }
  *Out = new TSoundBufferHandle{Copy, B};
  return 0;
}

OSTREVI_API HRESULT WOSFreeBuffer(TSoundBufferHandle** Handle) {
  TBuffer* B = Handle ? BufferOf(*Handle) : nullptr;
  if (!B) return E_INVALIDARG;
  // Kept apart because B may be deleted before the engine's last use below.
  TEngine* E = B->Engine;
  {
    TGuard Guard(Library().Lock);
    if (--B->RefCount == 0) {
      // The order matters: stop the buffer, take it out of reach of new passes, and only then
      // retire it, since a running pass may still hold it.
      StopBuffer(B);
      if (E->Primary == B) {
        E->Primary = nullptr;
      } else {
        std::vector<TBuffer*> Items = BuffersNow(E);
        Items.erase(std::remove(Items.begin(), Items.end(), B), Items.end());
        PublishBuffers(E, std::move(Items));
      }
      E->Core.Retire([B] { delete B; });
    }
    E->Core.Reap();
  }
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

// Opens an export: it returns from the enclosing function on a null handle, then holds the library
// lock until that function ends. It declares B, Guard and S, so those names are taken.
#define OSTREVI_BUFFER(H)       \
  TBuffer* B = BufferOf(H);     \
  if (!B) return E_INVALIDARG;  \
  TGuard Guard(Library().Lock); \
  TSoundMixState& S = B->S;

OSTREVI_API HRESULT WOSBGetCaps(TSoundBufferHandle* H, DSBCAPS* Caps) {
  OSTREVI_BUFFER(H)
  return BlockDrvBufferCaps(S, Caps);
}

OSTREVI_API HRESULT WOSBGetStatus(TSoundBufferHandle* H, DWORD* Status) {
  OSTREVI_BUFFER(H)
  if (!Status) return E_INVALIDARG;
  *Status = S.Started != 0 ? (S.Looping != 0 ? 5 : 1) : 0;
  return 0;
}

OSTREVI_API HRESULT WOSBGetPosition(TSoundBufferHandle* H, DWORD* Play, DWORD* Write) {
  OSTREVI_BUFFER(H)
  const int32_t Size = S.Size;
  // The cursor may equal the buffer's size, since SetPosition allows it; the remainder turns that
  // into 0.
  if (Play) *Play = Size > 0 ? DWORD(PlayCursorNow(B) % Size) : 0;
  if (Write) *Write = DWORD(int32_t(S.MixPosition));
  return 0;
}

OSTREVI_API HRESULT WOSBSetPosition(TSoundBufferHandle* H, DWORD Offset) {
  OSTREVI_BUFFER(H)
  (void)S;
  // Limited before the cast, so that a huge offset does not turn negative and land at the start;
  // SetPosition then limits it to the buffer's size.
  SetPosition(B, int32_t(std::min<DWORD>(Offset, 0x7FFFFFFF)));
  return 0;
}

OSTREVI_API HRESULT WOSBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* Format, DWORD Size, DWORD* Written) {
  OSTREVI_BUFFER(H)
  return BlockDrvGetFormat(S.Format, Format, Size, Written);
}

OSTREVI_API HRESULT WOSBSetFormat(TSoundBufferHandle* H, const WAVEFORMATEX*) { return BufferOf(H) ? 0 : E_INVALIDARG; }

namespace {

template <typename T>
HRESULT AnswerField(TSoundBufferHandle* H, T* Out, TRelaxed<int32_t> TSoundMixState::*Field) {
  // A null handle is passed on as a null state, which leaves the answer for that case to
  // BlockDrvAnswer. No lock is taken for these reads.
  TBuffer* B = BufferOf(H);
  return BlockDrvAnswer(B ? &B->S : nullptr, Out, Field);
}

HRESULT SetGainField(TSoundBufferHandle* H, TRelaxed<int32_t> TSoundMixState::*Field, LONG Value, LONG Low, LONG High) {
  OSTREVI_BUFFER(H)
  return BlockDrvSetGainField(S, Field, Value, Low, High);
}

HRESULT WOSConfigure(TSoundEngineCopy*, HWND) { return 0; }

}  // namespace

OSTREVI_API HRESULT WOSBGetVolume(TSoundBufferHandle* H, LONG* V) { return AnswerField(H, V, &TSoundMixState::Volume); }
OSTREVI_API HRESULT WOSBSetVolume(TSoundBufferHandle* H, LONG V) {
  return SetGainField(H, &TSoundMixState::Volume, V, -10000, 0);
}
OSTREVI_API HRESULT WOSBGetPan(TSoundBufferHandle* H, LONG* P) { return AnswerField(H, P, &TSoundMixState::Pan); }
OSTREVI_API HRESULT WOSBSetPan(TSoundBufferHandle* H, LONG P) {
  return SetGainField(H, &TSoundMixState::Pan, P, -10000, 10000);
}
OSTREVI_API HRESULT WOSBGetFrequency(TSoundBufferHandle* H, DWORD* F) {
  return AnswerField(H, F, &TSoundMixState::Rate);
}

OSTREVI_API HRESULT WOSBSetFrequency(TSoundBufferHandle* H, DWORD Rate) {
  OSTREVI_BUFFER(H)
  FixPlayCursor(B);
  // The cursor was fixed just before, while the old rate still applied to the time already played.
  // A rate of 0 returns to the buffer's original one; others are held between 100 and 100000.
  S.Rate = Rate == 0 ? int32_t(S.BaseRate) : int32_t(std::clamp<DWORD>(Rate, 100, 100000));
  SetStep(S);
  return 0;
}

OSTREVI_API HRESULT WOSBGetDirection(TSoundBufferHandle* H, int32_t* D) {
  return AnswerField(H, D, &TSoundMixState::Direction);
}

OSTREVI_API HRESULT WOSBSetDirection(TSoundBufferHandle* H, int32_t Direction) {
  OSTREVI_BUFFER(H)
  FixPlayCursor(B);
  // Zero counts as backwards too. The cursor is fixed first, for the same reason as with a change
  // of rate.
  S.Direction = Direction <= 0 ? -1 : 1;
  return 0;
}

OSTREVI_API HRESULT WOSBLock(TSoundBufferHandle* H, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2,
                             DWORD* Len2, DWORD Flags) {
  OSTREVI_BUFFER(H)
  return BlockDrvLock(S, Offset, Bytes, Ptr1, Len1, Ptr2, Len2, Flags);
}

// The sixth argument (the binding's commit flag) is taken and not used.
OSTREVI_API HRESULT WOSBUnlock(TSoundBufferHandle* H, void*, DWORD, void*, DWORD, int32_t) {
  OSTREVI_BUFFER(H)
  S.Locked = 0;
  // Release order makes what the caller wrote into the locked memory visible to a thread that
  // reads the new count with acquire order.
  S.Commits.fetch_add(1, std::memory_order_release);
  return 0;
}

OSTREVI_API HRESULT WOSBPlay(TSoundBufferHandle* H, DWORD, DWORD, DWORD Flags) {
  OSTREVI_BUFFER(H)
  TEngine* E = B->Engine;
  // The device is opened and set running first, so a failure returns before the buffer's state is
  // touched.
  HRESULT R = OpenEngine(E);
  if (R == 0) R = StartEngine(E);
  if (R != 0) return R;
  S.Commits.fetch_add(1, std::memory_order_release);
  // A buffer already playing keeps its place and only takes the new looping flag. The primary
  // buffer is marked started but not mixed.
  if (!(int32_t(S.DescFlags) & FlagPrimary) && S.Started == 0) {
    // Resumes at the cursor that a stop left behind, and clears block positions from before.
    SetPosition(B, S.PlayCursor);
    S.BlocksQueued = 0;
    B->Held = 0;
    S.Mixing = -1;
  }
  S.Looping = (Flags & DSBPLAY_LOOPING) ? -1 : 0;
  S.Started = -1;
  return 0;
}

OSTREVI_API HRESULT WOSBStop(TSoundBufferHandle* H) {
  OSTREVI_BUFFER(H)
  (void)S;
  StopBuffer(B);
  return 0;
}

OSTREVI_API HRESULT WOSBReset(TSoundBufferHandle* H) {
  OSTREVI_BUFFER(H)
  (void)S;
  StopBuffer(B);
  // StopBuffer keeps the place reached; this moves it back to the start, which is the difference
  // from WOSBStop.
  SetPosition(B, 0);
  return 0;
}

OSTREVI_API HRESULT WOSBRestore(TSoundBufferHandle* H) { return BufferOf(H) ? 0 : E_INVALIDARG; }

OSTREVI_API HRESULT WOSBSetNotification(TSoundBufferHandle* H, int32_t, const DSBPOSITIONNOTIFY*, void** Notification) {
  // Cleared before the handle is checked, so the caller finds null on both error answers.
  if (Notification) *Notification = nullptr;
  return BufferOf(H) ? E_NOTIMPL : E_INVALIDARG;
}

OSTREVI_API HRESULT WOSBFreeNotification(void** Notification) {
  return Notification && *Notification ? 0 : E_INVALIDARG;
}

// --- the library ------------------------------------------------------------------------------

namespace {

TLibrary::TLibrary() {
  Devices = ListDevices();
// Each entry of the list takes the function named WOS plus the entry, so a new entry needs a
// function of that name declared above.
#define OSTREVI_ENTRY(Entry) Table.Entry = &WOS##Entry;
  MM_DRIVER_ENTRIES(OSTREVI_ENTRY)
#undef OSTREVI_ENTRY
  DrvMixInit();
  DrvMixSetResampling(true);
  // A missing library is only logged: WOSCreateBuffer tests the function pointer again and makes
  // buffers without a resampler instance.
  if (!Resampler::ResamplerInit() || !Resampler::ResampleCreateInstance || !Resampler::ResampleProcess)
    LogMessage(std::string("Ostrevi: the resampler library \"") + Resampler::ResampleLibraryName +
               "\" is missing; 16-bit sources are mixed by linear interpolation");
}

// The library's end: engines still open are closed, so that no device calls into it afterwards.
TLibrary::~TLibrary() {
  TGuard Guard(Lock);
  for (TEngine* E : EnginesNow()) {
    // Forces the full teardown in ReleaseEngine, however many copies still refer to the engine.
    // The loop walks a copy of the list, so publishing shorter lists meanwhile does not disturb
    // it.
    E->RefCount = 1;
    ReleaseEngine(E);
  }
}

}  // namespace

// Pairs each export with its ordinal; the zero entry at the end marks where the table stops.
OSTREVI_API const TOrdinalEntry MMOrdinalTable[] = {
    {1, reinterpret_cast<const void*>(&WOSSetLevel)},
    {2, reinterpret_cast<const void*>(&WOSInit)},
    {3, reinterpret_cast<const void*>(&WOSGetDriverName)},
    {4, reinterpret_cast<const void*>(&WOSGetDriverID)},
    {5, reinterpret_cast<const void*>(&WOSGetDeviceName)},
    {6, reinterpret_cast<const void*>(&WOSGetDeviceLatency)},
    {7, reinterpret_cast<const void*>(&WOSGetDeviceCount)},
    {8, reinterpret_cast<const void*>(&WOSGetCaps)},
    {9, reinterpret_cast<const void*>(&WOSFreeBuffer)},
    {10, reinterpret_cast<const void*>(&WOSFree)},
    {11, reinterpret_cast<const void*>(&WOSCreateBuffer)},
    {12, reinterpret_cast<const void*>(&WOSCreate)},
    {13, reinterpret_cast<const void*>(&WOSBUnlock)},
    {14, reinterpret_cast<const void*>(&WOSBStop)},
    {15, reinterpret_cast<const void*>(&WOSBSetVolume)},
    {16, reinterpret_cast<const void*>(&WOSBSetPosition)},
    {17, reinterpret_cast<const void*>(&WOSBSetPan)},
    {18, reinterpret_cast<const void*>(&WOSBSetNotification)},
    {19, reinterpret_cast<const void*>(&WOSBSetFrequency)},
    {20, reinterpret_cast<const void*>(&WOSBSetFormat)},
    {21, reinterpret_cast<const void*>(&WOSBSetDirection)},
    {22, reinterpret_cast<const void*>(&WOSBRestore)},
    {23, reinterpret_cast<const void*>(&WOSBReset)},
    {24, reinterpret_cast<const void*>(&WOSBPlay)},
    {25, reinterpret_cast<const void*>(&WOSBLock)},
    {26, reinterpret_cast<const void*>(&WOSBGetVolume)},
    {27, reinterpret_cast<const void*>(&WOSBGetStatus)},
    {28, reinterpret_cast<const void*>(&WOSBGetPosition)},
    {29, reinterpret_cast<const void*>(&WOSBGetPan)},
    {30, reinterpret_cast<const void*>(&WOSBGetFrequency)},
    {31, reinterpret_cast<const void*>(&WOSBGetFormat)},
    {32, reinterpret_cast<const void*>(&WOSBGetDirection)},
    {33, reinterpret_cast<const void*>(&WOSBGetCaps)},
    {34, reinterpret_cast<const void*>(&WOSBFreeNotification)},
    {0, nullptr},
};
