/*
 * Imitates a wave-out device on DirectSound: written headers are queued, copied block by block
 * into a looping sound buffer and reported done, as a rule, once the play cursor has passed their
 * last byte. A periodic timer wakes one thread that feeds the listed devices; one-shot timers and
 * the feeds report the headers that are due. The layer lock guards the device list and the
 * reference counts, and function callbacks run with it held. Done timers are killed and the thread
 * is ended outside that lock, because both take it themselves.
 */
#include "MMDSWave.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/MMObj.h"
#include "core/MMWavFmt.h"
#include "wave/MMPCMSup.h"
#include "win/Messages.h"
#include "win/Process.h"
#include "win/Sync.h"
#include "winmm/MMTimer.h"

// Read for each header once it is copied in full. False lets a header with another queued behind
// it go without waiting for its own play time.
bool DSWaveOutBufferTiming = true;

// The header words this layer keeps: the bytes already copied into the sound buffer,
// the device, and the pending done timer.
#define HDR_COPIED(H) ((H)->reserved)
#define HDR_DEVICE(H) ((H)->reserved2)
#define HDR_TIMER(H) ((H)->reserved3)

// One open device, linked into Devices from open to close; callers hold a pointer to it as their
// handle.
struct TDSWaveOutDevice {
  // Headers not yet copied in full, oldest first, linked through lpNext. The first may be partly
  // copied.
  PWaveHdr Queue = nullptr;
  TSoundEngineHandle Engine = nullptr;
  // May be shared by devices on the same engine; it is freed with the last of them.
  TSoundBufferHandle* Primary = nullptr;
  TSoundBufferHandle* Stream = nullptr;
  TSoundDriverTable* Driver = nullptr;
  int32_t DeviceIndex = 0;
  // Not a copy: the caller's format must outlive the device, as DSWaveOutGetPosition reads it.
  const WAVEFORMATEX* Format = nullptr;
  TDSWaveOutDevice* Next = nullptr;
  DWORD CallbackType = 0;
  DWORD_PTR Callback = 0;
  DWORD_PTR Instance = 0;
  // Bytes copied per feed, about a sixteenth of a second of sound.
  uint32_t BlockSize = 0;
  uint32_t Capacity = 0;
  // Offset of the next block to fill; below Capacity between feeds.
  uint32_t WritePos = 0;
  // Counts since the last reset, padding silence included. TotalWritten less BytesPlayed is what
  // still lies ahead of the play cursor.
  uint32_t TotalWritten = 0;
  uint32_t BytesPlayed = 0;
  // Cursor offset up to which BytesPlayed has been counted.
  uint32_t LastPlayPos = 0;
  LONG Volume = 0;
  // Asks the next feed to apply Volume to the stream.
  bool VolumePending = false;
  // While true the device holds one tick reference, also during a pause; the two must change
  // together.
  bool Playing = false;
  bool Paused = false;
  uint32_t BytesPerSec = 0;
  uint8_t Silence = 0;
  bool Emulated = false;
  // Headers copied completely into the sound buffer and not yet reported, in the order
  // they were written, each with the played count at which its last byte is heard (or
  // reported as soon as those before it are).
  struct TPending {
    PWaveHdr Header;
    uint32_t End;
    bool Immediate;
  };
  std::vector<TPending> Pending;
  TPending* FindPending(PWaveHdr H) {
    for (TPending& P : Pending)
      if (P.Header == H) return &P;
    return nullptr;
  }
  void DropPending(PWaveHdr H) {
    for (size_t I = 0; I < Pending.size(); ++I)
      if (Pending[I].Header == H) {
        Pending.erase(Pending.begin() + std::ptrdiff_t(I));
        return;
      }
  }
};

namespace {

constexpr UINT MsgOpen = 955;
constexpr UINT MsgClose = 956;
constexpr UINT MsgDone = 957;
// About half the 62.5 ms that one block lasts, so the feed looks roughly twice per block.
constexpr UINT TickMs = 31;
// Global focus keeps the sound audible while another program's window is active.
constexpr DWORD DescFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_STICKYFOCUS;

class TDSNotificationThread : public TMMThreadEx {
 public:
  TDSNotificationThread() : TMMThreadEx(true) {
    // Both events reset themselves when a wait returns, so ticks that arrive while the thread is
    // busy merge into one wake-up.
    StopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    TickEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  }
  ~TDSNotificationThread() override {
    CloseHandle(StopEvent);
    CloseHandle(TickEvent);
  }
  HANDLE StopEvent;
  HANDLE TickEvent;

 protected:
  void Execute() override;
};

// The layer's lock lives as long as the process: devices may open and close on any
// thread, and the timer callbacks take it.
TMMCriticalSection& LayerLock() {
  static auto* Lock = new TMMCriticalSection;
  return *Lock;
}

using TGuard = std::lock_guard<TMMCriticalSection>;

// Guarded by the layer lock.
TDSWaveOutDevice* Devices = nullptr;
HWND DefaultWindow = nullptr;
TDSNotificationThread* Thread = nullptr;
int32_t ThreadRefs = 0;
int32_t TickRefs = 0;
UINT TickTimer = 0;
std::atomic<HANDLE> TickEvent{nullptr};
std::atomic<int32_t> TickRunning{0};

// Compares pointers without reading through D, so a handle already closed yields false and the
// caller can return an error.
bool Listed(HDSWAVEOUT D) {
  for (HDSWAVEOUT P = Devices; P; P = P->Next)
    if (P == D) return true;
  return false;
}

// A function callback runs at once on the current thread, with the layer lock held, and should
// return quickly; the window and thread kinds only post.
void Send(HDSWAVEOUT D, UINT Msg, PWaveHdr Header) {
  const DWORD_PTR P2 = reinterpret_cast<DWORD_PTR>(Header);
  switch (D->CallbackType) {
    case DSWAVE_CALLBACK_WINDOW:
      PostMessage(reinterpret_cast<HWND>(D->Callback), Msg, reinterpret_cast<WPARAM>(D), LPARAM(P2));
      break;
    case DSWAVE_CALLBACK_THREAD:
      PostThreadMessage(DWORD(D->Callback), Msg, reinterpret_cast<WPARAM>(D), LPARAM(P2));
      break;
    case DSWAVE_CALLBACK_FUNCTION:
      reinterpret_cast<TDSWaveOutProc>(D->Callback)(D, Msg, D->Instance, reinterpret_cast<DWORD_PTR>(D), P2);
      break;
    default: break;
  }
}

void MarkDone(HDSWAVEOUT D, PWaveHdr H) {
  H->dwFlags |= WHDR_DONE;
  Send(D, MsgDone, H);
}

void TickCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  // A tick that finds another still running does nothing.
  if (TickRunning.fetch_add(1) == 0)
    if (HANDLE E = TickEvent.load()) SetEvent(E);
  TickRunning.fetch_sub(1);
}

// Under the lock.
bool StartTick() {
  // One reference per playing device; the first starts the timer. On failure the count goes back
  // to zero, so a later write or restart tries again.
  if (TickRefs++ > 0) return true;
  timeBeginPeriod(1);
  TickTimer = timeSetEvent(TickMs, 0, &TickCallback, 0, TIME_PERIODIC);
  if (TickTimer) return true;
  timeEndPeriod(1);
  TickRefs = 0;
  return false;
}

// Under the lock: the tick callback takes no lock, so its timer may be killed here.
void StopTick() {
  if (TickRefs <= 0 || --TickRefs > 0) return;
  timeKillEvent(TickTimer);
  TickTimer = 0;
  // Matches the timeBeginPeriod of StartTick; Windows expects the two in pairs.
  timeEndPeriod(1);
}

// Under the lock.
void ThreadAcquire() {
  if (ThreadRefs++ > 0) return;
  Thread = new TDSNotificationThread;
  // The event is published before the thread runs, so the first tick already finds it.
  TickEvent.store(Thread->TickEvent);
  Thread->Resume();
}

// Takes a reference back; the last ends the thread. Outside the lock: the thread takes
// it while it feeds.
void ThreadRelease() {
  TDSNotificationThread* Ending = nullptr;
  {
    TGuard G(LayerLock());
    if (ThreadRefs <= 0 || --ThreadRefs > 0) return;
    // The pointers are taken away under the lock, so a device opened meanwhile starts a new thread
    // while the old one is still ending.
    Ending = Thread;
    Thread = nullptr;
    TickEvent.store(nullptr);
  }
  Ending->Terminate();
  // Terminate alone could leave the thread in its wait for up to 10 seconds; the event wakes it.
  SetEvent(Ending->StopEvent);
  Ending->WaitFor();
  delete Ending;
}

// Under the lock: the bytes heard so far, without moving the device's counters.
uint32_t HeardBytes(HDSWAVEOUT D) {
  // Adds the cursor's advance since the last count. With a capacity of 44096, a last position of
  // 40000 and the cursor at 1000, that is 44096 - 40000 + 1000 = 5096. Only one wrap can be
  // recognised, so feeds must come more often than the buffer takes to play through.
  uint32_t Bytes = D->BytesPlayed;
  DWORD Play = 0, Write = 0;
  if (D->Playing && LayerBGetPosition(D->Stream, &Play, &Write) == 0) {
    if (Play >= D->LastPlayPos)
      Bytes += Play - D->LastPlayPos;
    else if (D->LastPlayPos - Play > 16)
      Bytes += D->Capacity - D->LastPlayPos + Play;
  }
  return Bytes;
}

void DoneTimerCallback(UINT, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR);

// The delay is kept between 1 ms and 100 s. A result of 0 means that no timer could be had, and
// callers must then report the header without one.
UINT StartDoneTimer(PWaveHdr H, int64_t Delay) {
  return timeSetEvent(UINT(std::clamp<int64_t>(Delay, 1, 100000)), 0, &DoneTimerCallback,
                      reinterpret_cast<DWORD_PTR>(H), TIME_ONESHOT);
}

// Under the lock: reports, in the order written, the pending headers whose last byte
// has been heard.
void CompleteHeard(HDSWAVEOUT D) {
  const uint32_t Heard = HeardBytes(D);
  while (!D->Pending.empty()) {
    // A copy, because the erase below ends the list's own entry. The entry goes before the report,
    // as DSWaveOutWrite refuses a header still on the list.
    const TDSWaveOutDevice::TPending P = D->Pending.front();
    // The signed difference survives overflow of the 32-bit counts: End 5 and Heard 4294967291
    // give 10, still to come.
    if (!P.Immediate && int32_t(P.End - Heard) > 0) break;
    D->Pending.erase(D->Pending.begin());
    HDR_TIMER(P.Header) = 0;
    MarkDone(D, P.Header);
  }
}

void DoneTimerCallback(UINT, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  auto* H = reinterpret_cast<PWaveHdr>(User);
  TGuard G(LayerLock());
  // Only a header still pending on an open device: a reset may have taken it back.
  for (HDSWAVEOUT D = Devices; D; D = D->Next) {
    // The header pointer is only compared until a device claims it, since a late timer may carry a
    // header that no longer exists.
    if (!D->FindPending(H)) continue;
    CompleteHeard(D);
    // A device whose sound starts late (its output latency) has not reached the byte
    // yet: the timer waits for the rest, so that no header is done before it is heard.
    if (TDSWaveOutDevice::TPending* P = D->FindPending(H)) {
      const int32_t Short = int32_t(P->End - HeardBytes(D));
      UINT Timer = 0;
      // The missing bytes become time, plus 1 ms against rounding down: 1764 bytes at 176400 per
      // second give 10 + 1 = 11 ms.
      if (D->Playing && !D->Paused)
        Timer = StartDoneTimer(H, int64_t(std::max(Short, 0)) * 1000 / std::max<uint32_t>(D->BytesPerSec, 1) + 1);
      HDR_TIMER(H) = Timer;
      if (!Timer) {
        // Without a timer the header is reported now, with those before it.
        for (auto& Q : D->Pending) {
          // CompleteHeard stops at the first entry that is not due, so those in front must be
          // marked too, or H would stay stuck behind them.
          Q.Immediate = true;
          if (Q.Header == H) break;
        }
        CompleteHeard(D);
      }
    }
    return;
  }
}

// Under the lock: copies queued headers into one region of the sound buffer.
void CopyFromQueue(uint8_t* Region, uint32_t Length, uint32_t RemainingAfter, HDSWAVEOUT D, uint32_t Ahead) {
  // Ahead is the distance from the play cursor to the end of the whole block, RemainingAfter the
  // part of the block behind this region. A header that does not fit stays at the head of the
  // queue, its progress kept in HDR_COPIED, and continues with the next region.
  uint32_t Left = Length;
  while (D->Queue && Left > 0) {
    PWaveHdr H = D->Queue;
    const uint32_t Copied = uint32_t(HDR_COPIED(H));
    const uint32_t N = std::min(H->dwBufferLength - Copied, Left);
    std::memcpy(Region + (Length - Left), H->lpData + Copied, N);
    HDR_COPIED(H) = Copied + N;
    Left -= N;
    if (HDR_COPIED(H) < H->dwBufferLength) break;
    D->Queue = static_cast<PWaveHdr>(H->lpNext);
    H->lpNext = nullptr;
    // How far the header's last byte lies ahead of the cursor. With Ahead 11024 and a first header
    // of 2048 bytes, 8976 bytes of the block are left, so the distance is 2048 and the delay at
    // 176400 bytes per second 11 ms.
    const int64_t Distance = int64_t(Ahead) - int64_t(RemainingAfter + Left);
    int64_t Delay = Distance * 1000 / std::max<uint32_t>(D->BytesPerSec, 1);
    // Only the timer is set later on an emulated driver; the End stored below stays the plain byte
    // count.
    if (D->Emulated) Delay += 60;
    // Without buffer timing only the last header of a run waits for its play time.
    const bool Timed = DSWaveOutBufferTiming || !D->Queue;
    UINT Timer = 0;
    HDR_DEVICE(H) = reinterpret_cast<DWORD_PTR>(D);
    // A distance of less than a millisecond rounds to a delay of 0 and gets no timer.
    if (Timed && Delay > 0) {
      D->Pending.push_back({H, D->BytesPlayed + uint32_t(Distance), false});
      Timer = StartDoneTimer(H, Delay);
      if (Timer)
        HDR_TIMER(H) = Timer;
      else
        D->Pending.back().Immediate = true;
    } else if (!D->Pending.empty()) {
      // Reported in the order written: after the headers still waiting for theirs.
      D->Pending.push_back({H, 0, true});
    } else {
      MarkDone(D, H);
    }
  }
  // When the queue runs dry the rest of the region becomes silence; the buffer loops, and old
  // audio would otherwise be heard again.
  if (Left > 0) std::memset(Region + (Length - Left), D->Silence, Left);
}

// Under the lock.
void FeedDevice(HDSWAVEOUT D) {
  // Brings the counters up to date and copies at most one block. Runs on the feeding thread and,
  // ahead of the stream's start, in DSWaveOutWrite and DSWaveOutRestart.
  if (!D->Playing || D->Paused) return;
  // Done before the check for free space, so a volume change takes effect even when the buffer is
  // full.
  if (D->VolumePending) {
    LayerBSetVolume(D->Stream, D->Volume);
    D->VolumePending = false;
  }
  DWORD Play = 0, Write = 0;
  if (LayerBGetPosition(D->Stream, &Play, &Write) != 0) return;
  // A cursor a little behind the last one counts as no advance; further behind it wrapped.
  if (Play >= D->LastPlayPos) {
    D->BytesPlayed += Play - D->LastPlayPos;
    D->LastPlayPos = Play;
  } else if (D->LastPlayPos - Play > 16) {
    D->BytesPlayed += D->Capacity - D->LastPlayPos + Play;
    D->LastPlayPos = Play;
  }
  const uint32_t Queued = D->TotalWritten - D->BytesPlayed;
  uint32_t Free = D->Capacity > Queued ? D->Capacity - Queued : 0;
  // Whole blocks only, and no more than one. With 33072 of 44096 bytes queued the free 11024 make
  // one block; with 35000 queued the free 9096 round down to 0 and the feed waits.
  Free = std::min(Free / D->BlockSize * D->BlockSize, D->BlockSize);
  if (Free < D->BlockSize) return;
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(D->Stream, D->WritePos, D->BlockSize, &P1, &L1, &P2, &L2, 0) != 0) return;
  D->WritePos += D->BlockSize;
  D->TotalWritten += D->BlockSize;
  // WritePos already stands behind the new block and may equal Capacity, hence the modulo. A
  // result of 0 means that the block ends at the cursor, a full buffer ahead, and is passed on as
  // Capacity.
  const uint32_t Ahead = (D->WritePos + D->Capacity - Play) % D->Capacity;
  CopyFromQueue(static_cast<uint8_t*>(P1), L1, L2, D, Ahead == 0 ? D->Capacity : Ahead);
  if (P2 && L2) CopyFromQueue(static_cast<uint8_t*>(P2), L2, 0, D, Ahead == 0 ? D->Capacity : Ahead);
  if (D->WritePos >= D->Capacity) D->WritePos -= D->Capacity;
  LayerBUnlock(D->Stream, P1, L1, P2, L2, 1);
  CompleteHeard(D);
}

void TDSNotificationThread::Execute() {
  const HANDLE Events[2] = {StopEvent, TickEvent};
  while (!Terminated()) {
    SetPriorityIndex(tpHighest);
    // The 10 second limit just makes the loop look at Terminated() again; feeding happens on a
    // tick alone.
    const DWORD R = WaitForMultipleObjects(2, Events, FALSE, 10000);
    if (R != WAIT_OBJECT_0 + 1 || Terminated()) continue;
    TGuard G(LayerLock());
    for (HDSWAVEOUT D = Devices; D; D = D->Next) FeedDevice(D);
  }
}

void FillSilence(HDSWAVEOUT D) {
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  // With DSBLOCK_ENTIREBUFFER DirectSound ignores the length given.
  if (LayerBLock(D->Stream, 0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER) != 0) return;
  if (P1) std::memset(P1, D->Silence, L1);
  if (P2) std::memset(P2, D->Silence, L2);
  LayerBUnlock(D->Stream, P1, L1, P2, L2, 1);
}

// Under the lock: stops the device and returns every header, those waiting for their
// done timer first, in the order written. The timers to kill are handed back: they are
// killed outside the lock, as their callbacks take it.
void ResetLocked(HDSWAVEOUT D, std::vector<UINT>& Timers) {
  if (D->Playing) StopTick();
  // Paused is left alone, so a paused device stays paused through a reset and headers written
  // afterwards are only queued. Flush and Pause in the output component depend on that.
  D->Playing = false;
  LayerBSetVolume(D->Stream, DSBVOLUME_MIN);
  LayerBStop(D->Stream);
  LayerBSetPosition(D->Stream, 0);
  std::vector<TDSWaveOutDevice::TPending> Pending;
  // Taken off the device first, so that FindPending no longer knows these headers when their
  // reports go out.
  Pending.swap(D->Pending);
  for (const auto& P : Pending) {
    PWaveHdr H = P.Header;
    if (HDR_TIMER(H)) Timers.push_back(UINT(HDR_TIMER(H)));
    HDR_TIMER(H) = 0;
    MarkDone(D, H);
  }
  while (PWaveHdr H = D->Queue) {
    D->Queue = static_cast<PWaveHdr>(H->lpNext);
    H->lpNext = nullptr;
    MarkDone(D, H);
  }
  // The played count starts again at 0, so a caller that wants a running position must save it
  // before the reset.
  D->WritePos = D->TotalWritten = D->BytesPlayed = D->LastPlayPos = 0;
  FillSilence(D);
}

void KillTimers(const std::vector<UINT>& Timers) {
  for (UINT T : Timers) timeKillEvent(T);
}

// Devices with the same driver and index use one engine, which may be freed only when no other
// listed device needs it.
bool SharesEngine(HDSWAVEOUT D) {
  for (HDSWAVEOUT P = Devices; P; P = P->Next)
    if (P != D && P->Driver == D->Driver && P->DeviceIndex == D->DeviceIndex) return true;
  return false;
}

HWND FoundWindow = nullptr;
BOOL FindOwnWindow(HWND Wnd, LPARAM) {
  DWORD Pid = 0;
  GetWindowThreadProcessId(Wnd, &Pid);
  // TRUE goes on to the next top-level window; FALSE ends the search at the first window of this
  // process.
  if (Pid != GetCurrentProcessId()) return TRUE;
  FoundWindow = Wnd;
  return FALSE;
}

// Takes the window set by DSWaveOutSetWindow, else the first top-level one of this process, else
// the desktop. The result passes through the global FoundWindow, so the caller must hold the layer
// lock.
HWND CooperativeWindow() {
  if (DefaultWindow) return DefaultWindow;
  FoundWindow = nullptr;
  EnumWindows(&FindOwnWindow, 0);
  return FoundWindow ? FoundWindow : GetDesktopWindow();
}

}  // namespace

uint32_t DSWaveOutOpen(HDSWAVEOUT* Device, TSoundDriverTable* Driver, int32_t DeviceIndex, DWORD Flags,
                       DWORD_PTR Instance, DWORD_PTR Callback, const WAVEFORMATEX* Format) {
  // Cleared first, so that a failed open leaves the caller a null handle.
  if (Device) *Device = nullptr;
  if (!Format || (Flags & DSWAVE_REFUSED) || !Driver) return 1;
  const bool Query = Flags & DSWAVE_QUERY;
  if (!Query && !Device) return 1;
  TGuard G(LayerLock());
  const HWND Window = CooperativeWindow();
  auto* D = new TDSWaveOutDevice;
  D->Driver = Driver;
  D->DeviceIndex = DeviceIndex;
  bool OwnEngine = true;
  for (HDSWAVEOUT P = Devices; P; P = P->Next)
    if (P->Driver == Driver && P->DeviceIndex == DeviceIndex) {
      D->Engine = P->Engine;
      OwnEngine = false;
      break;
    }
  // Undoes what has been built so far; an engine borrowed from another device is not freed. A
  // successful query ends through it too.
  auto Fail = [&]() -> uint32_t {
    if (D->Stream) LayerFreeBuffer(D->Stream);
    if (OwnEngine && D->Engine) LayerFree(D->Engine);
    delete D;
    return 1;
  };
  if (!D->Engine && LayerCreate(DeviceIndex, Driver, 0, 0, FALSE, D->Engine) != 0) return Fail();
  LayerSetLevel(D->Engine, Window, DSSCL_PRIORITY);

  DSCAPS Caps{};
  Caps.dwSize = sizeof Caps;
  if (LayerGetCaps(D->Engine, &Caps) == 0) D->Emulated = Caps.dwFlags & DSCAPS_EMULDRIVER;
  D->BytesPerSec = Format->nAvgBytesPerSec;
  // A sixteenth of a second, rounded down to a multiple of 4, so that 16-bit stereo frames stay
  // whole: 176400 / 16 = 11025 becomes 11024. The buffer is then 44096 bytes, or 88192 when
  // emulated. The lower limit of 4 prevents a block size of 0.
  D->BlockSize = std::max<uint32_t>(Format->nAvgBytesPerSec / 16 / 4 * 4, 4);
  D->Capacity = D->BlockSize * (D->Emulated ? 8 : 4);
  // 8-bit PCM is unsigned with its midpoint at 128; 16-bit PCM is signed around 0.
  D->Silence = Format->wBitsPerSample == 8 ? 128 : 0;
  DSBUFFERDESC Desc{};
  Desc.dwSize = sizeof Desc;
  Desc.dwFlags = DescFlags;
  if (Flags & DSWAVE_CTRL_VOLUME) Desc.dwFlags |= DSBCAPS_CTRLVOLUME;
  if (Flags & DSWAVE_CTRL_PAN) Desc.dwFlags |= DSBCAPS_CTRLPAN;
  if (Flags & DSWAVE_CTRL_FREQUENCY) Desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
  Desc.dwBufferBytes = D->Capacity;
  Desc.lpwfxFormat = const_cast<LPWAVEFORMATEX>(Format);
  // If creation fails, it is tried once more without the focus flags; such a buffer falls silent
  // when the program loses the focus.
  if (LayerCreateBuffer(D->Engine, &Desc, D->Stream) != 0) {
    Desc.dwFlags &= ~(DSBCAPS_GLOBALFOCUS | DSBCAPS_STICKYFOCUS);
    if (LayerCreateBuffer(D->Engine, &Desc, D->Stream) != 0) return Fail();
  }
  if (Query) {
    Fail();
    return 0;
  }
  D->CallbackType = Flags & 0x00070000;
  D->Callback = Callback;
  D->Instance = Instance;
  if (!Callback || (D->CallbackType != DSWAVE_CALLBACK_WINDOW && D->CallbackType != DSWAVE_CALLBACK_THREAD &&
                    D->CallbackType != DSWAVE_CALLBACK_FUNCTION))
    return Fail();
  // Comes after the last way to fail, as Fail does not give the thread reference back.
  ThreadAcquire();
  D->Format = Format;
  LayerBSetVolume(D->Stream, DSBVOLUME_MIN);
  FillSilence(D);
  D->Next = Devices;
  Devices = D;
  *Device = D;
  // Sent once the device is listed; a function callback has run before the caller gets its 0.
  Send(D, MsgOpen, nullptr);
  return 0;
}

// Unlinks the device under the lock, so that neither the feeding thread nor a done timer can find
// it, and deletes it after the timers and the thread are dealt with. Headers still held come back
// as done before the close message goes out.
uint32_t DSWaveOutClose(HDSWAVEOUT Device) {
  std::vector<UINT> Timers;
  {
    TGuard G(LayerLock());
    if (!Listed(Device)) return 1;
    ResetLocked(Device, Timers);
    for (HDSWAVEOUT* P = &Devices; *P; P = &(*P)->Next)
      if (*P == Device) {
        *P = Device->Next;
        break;
      }
    LayerBSetVolume(Device->Stream, DSBVOLUME_MIN);
    LayerBSetPosition(Device->Stream, 0);
    LayerBStop(Device->Stream);
    LayerFreeBuffer(Device->Stream);
    Send(Device, MsgClose, nullptr);
    if (!SharesEngine(Device)) {
      if (Device->Primary) LayerFreeBuffer(Device->Primary);
      LayerFree(Device->Engine);
    }
    // A default window lasts until a device is closed; the next open searches again unless one is
    // set anew.
    DefaultWindow = nullptr;
  }
  KillTimers(Timers);
  ThreadRelease();
  delete Device;
  return 0;
}

uint32_t DSWaveOutPrepareHeader(HDSWAVEOUT Device, PWaveHdr Header) {
  TGuard G(LayerLock());
  if (!Listed(Device) || !Header) return 1;
  Header->dwFlags = WHDR_PREPARED;
  return 0;
}

uint32_t DSWaveOutUnprepareHeader(HDSWAVEOUT Device, PWaveHdr Header) {
  UINT Timer = 0;
  {
    TGuard G(LayerLock());
    if (!Listed(Device) || !Header) return 1;
    // Only the pending list is searched here. A header still in Queue has to come back through a
    // reset first.
    Device->DropPending(Header);
    Timer = UINT(HDR_TIMER(Header));
    HDR_TIMER(Header) = 0;
    Header->dwFlags = WHDR_DONE;
  }
  if (Timer) timeKillEvent(Timer);
  return 0;
}

// Queues a header; the first one written to an idle device also starts it. Header and data must
// stay in place until the done message, as the copying happens later.
uint32_t DSWaveOutWrite(HDSWAVEOUT Device, PWaveHdr Header) {
  {
    TGuard G(LayerLock());
    if (!Listed(Device) || !Header) return 1;
    // A header still queued or waiting for its done message cannot be written again.
    if (Device->FindPending(Header)) return 1;
    PWaveHdr Last = nullptr;
    // One walk finds the tail and refuses a header queued twice, which would make the list
    // circular.
    for (PWaveHdr P = Device->Queue; P; P = static_cast<PWaveHdr>(P->lpNext)) {
      if (P == Header) return 1;
      Last = P;
    }
    HDR_COPIED(Header) = 0;
    Header->lpNext = nullptr;
    Header->dwFlags &= ~WHDR_DONE;
    if (Last)
      Last->lpNext = Header;
    else
      Device->Queue = Header;
    // A running device takes the header at a later feed, a paused one after its restart.
    if (Device->Playing || Device->Paused) return 0;
    if (!StartTick()) {
      LayerBStop(Device->Stream);
      return 1;
    }
    // The stream stays muted until the first feed below applies Volume.
    Device->VolumePending = true;
    LayerBSetVolume(Device->Stream, DSBVOLUME_MIN);
    LayerBSetPosition(Device->Stream, 0);
    Device->Playing = true;
  }
  // Playing the primary buffer in a loop keeps the DirectSound mixer running even when no other
  // buffer sounds.
  if (Device->Primary) LayerBPlay(Device->Primary, 0, 0, DSBPLAY_LOOPING);
  // Four feeds fill the whole buffer of 4 blocks, or half of the 8 on an emulated driver, before
  // the stream starts. The lock is taken anew for each, so other calls can come between.
  for (int I = 0; I < 4; ++I) {
    TGuard G(LayerLock());
    FeedDevice(Device);
  }
  LayerBPlay(Device->Stream, 0, 0, DSBPLAY_LOOPING);
  return 0;
}

uint32_t DSWaveOutPause(HDSWAVEOUT Device) {
  TGuard G(LayerLock());
  if (!Listed(Device)) return 1;
  // Playing, the tick reference and the queue stay as they are; FeedDevice passes the device over
  // while Paused is set.
  Device->Paused = true;
  LayerBStop(Device->Stream);
  LayerBSetVolume(Device->Stream, DSBVOLUME_MIN);
  return 0;
}

uint32_t DSWaveOutRestart(HDSWAVEOUT Device) {
  {
    TGuard G(LayerLock());
    if (!Listed(Device) || !Device->Paused) return 1;
    // A reset during the pause cleared Playing and gave the tick reference back, so a new one is
    // needed; a plain pause kept it.
    if (!Device->Playing && !StartTick()) return 1;
    Device->Paused = false;
    LayerBSetVolume(Device->Stream, Device->Volume);
    LayerBSetPosition(Device->Stream, 0);
    Device->Playing = true;
  }
  for (int I = 0; I < 4; ++I) {
    TGuard G(LayerLock());
    FeedDevice(Device);
  }
  LayerBPlay(Device->Stream, 0, 0, DSBPLAY_LOOPING);
  return 0;
}

uint32_t DSWaveOutReset(HDSWAVEOUT Device) {
  std::vector<UINT> Timers;
  {
    TGuard G(LayerLock());
    if (!Listed(Device)) return 1;
    ResetLocked(Device, Timers);
  }
  KillTimers(Timers);
  return 0;
}

uint32_t DSWaveOutGetPosition(HDSWAVEOUT Device, MMTIME* Time) {
  TGuard G(LayerLock());
  if (!Listed(Device) || !Time) return 1;
  // Only samples are supported; for another type the supported one is written back and the call
  // fails.
  if (Time->wType != TIME_SAMPLES) {
    Time->wType = TIME_SAMPLES;
    return 1;
  }
  Time->u.sample = DWORD(WaveBytesToSamples(Device->Format, int32_t(HeardBytes(Device))));
  return 0;
}

uint32_t DSWaveOutSetVolume(HDSWAVEOUT Device, LONG Volume) {
  TGuard G(LayerLock());
  if (!Listed(Device)) return 1;
  // Nothing reaches DirectSound here: a playing device takes the value at its next feed, a paused
  // one at its restart and an idle one at its first write.
  Device->Volume = Volume;
  if (Device->Playing && !Device->Paused) Device->VolumePending = true;
  return 0;
}

uint32_t DSWaveOutSetPan(HDSWAVEOUT Device, LONG Pan) {
  TGuard G(LayerLock());
  return Listed(Device) && LayerBSetPan(Device->Stream, Pan) == 0 ? 0 : 1;
}

uint32_t DSWaveOutGetPan(HDSWAVEOUT Device, LONG* Pan) {
  TGuard G(LayerLock());
  return Listed(Device) && LayerBGetPan(Device->Stream, Pan) == 0 ? 0 : 1;
}

uint32_t DSWaveOutSetPlayBackRate(HDSWAVEOUT Device, DWORD Rate) {
  TGuard G(LayerLock());
  return Listed(Device) && LayerBSetFrequency(Device->Stream, Rate) == 0 ? 0 : 1;
}

uint32_t DSWaveOutGetPlayBackRate(HDSWAVEOUT Device, DWORD* Rate) {
  TGuard G(LayerLock());
  return Listed(Device) && LayerBGetFrequency(Device->Stream, Rate) == 0 ? 0 : 1;
}

uint32_t DSWaveOutSetWindow(HDSWAVEOUT Device, HWND Window) {
  TGuard G(LayerLock());
  // Without a device the window is kept for later opens; with one it is applied to that device's
  // engine at once.
  if (!Device) {
    DefaultWindow = Window;
    return 0;
  }
  if (!Listed(Device)) return 1;
  return LayerSetLevel(Device->Engine, Window, DSSCL_PRIORITY) == 0 ? 0 : 1;
}

uint32_t DSWaveOutSetPrimaryFormat(HDSWAVEOUT Device, const WAVEFORMATEX* Format) {
  TGuard G(LayerLock());
  if (!Listed(Device) || !Format) return 1;
  for (HDSWAVEOUT P = Devices; P; P = P->Next) {
    // Another device on the same engine already has the primary buffer, so it is shared and set to
    // the larger of each value: 22050 Hz 8-bit mono with 44100 Hz 16-bit stereo gives 44100 Hz
    // 16-bit stereo.
    if (P == Device || P->Engine != Device->Engine || !P->Primary) continue;
    Device->Primary = P->Primary;
    WAVEFORMATEX Old{};
    DWORD Written = 0;
    LayerBGetFormat(P->Primary, &Old, sizeof Old, &Written);
    WAVEFORMATEX Larger{};
    PcmMakeFormat(&Larger, std::max(Old.wBitsPerSample, Format->wBitsPerSample),
                  std::max(Old.nChannels, Format->nChannels),
                  int32_t(std::max(Old.nSamplesPerSec, Format->nSamplesPerSec)));
    LayerBSetFormat(P->Primary, &Larger);
    return 0;
  }
  DSBUFFERDESC Desc{};
  Desc.dwSize = sizeof Desc;
  Desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  // The description has no size and no format, as DirectSound requires for a primary buffer; the
  // format is set afterwards.
  const HRESULT R = LayerCreateBuffer(Device->Engine, &Desc, Device->Primary);
  if (R == 0) LayerBSetFormat(Device->Primary, Format);
  return uint32_t(R);
}

int32_t DSWaveOutDeviceCount() {
  TGuard G(LayerLock());
  int32_t N = 0;
  for (HDSWAVEOUT P = Devices; P; P = P->Next) ++N;
  return N;
}

bool DSWaveOutThreadRunning() {
  TGuard G(LayerLock());
  return Thread != nullptr;
}

// These getters accept null but neither take the lock nor check the list, so the handle must still
// be open.
uint32_t DSWaveOutBlockSize(HDSWAVEOUT Device) { return Device ? Device->BlockSize : 0; }
uint32_t DSWaveOutCapacity(HDSWAVEOUT Device) { return Device ? Device->Capacity : 0; }
TSoundEngineHandle DSWaveOutEngine(HDSWAVEOUT Device) { return Device ? Device->Engine : nullptr; }
TSoundBufferHandle* DSWaveOutPrimary(HDSWAVEOUT Device) { return Device ? Device->Primary : nullptr; }
