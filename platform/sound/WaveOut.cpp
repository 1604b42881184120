// Wave output over the sound platform's outputs: each open device renders its written headers,
// in order, through a TSoundOutput of its own, and reports each one done from the output's
// mixer thread once the device has played its last frame.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/Handles.h"
#include "sound/Sound.h"
#include "win/Log.h"
#include "win/Threads.h"
#include "winmm/MMDevices.h"

namespace {

using namespace mmsound;

// The queue is one list with two positions in it. FHead is the oldest header not yet reported and
// FRender the first not yet fully rendered, so the headers between them are rendered but still
// being played. Write appends, Render moves FRender on, and Ticked takes headers off at FHead. A
// header is marked in queue from Write until Ticked or Reset marks it done.
class TWaveOut : public TRenderSource {
 public:
  TWaveOut(const WAVEFORMATEX& Format, DWORD_PTR Callback, DWORD_PTR Instance, DWORD Flags)
      : FFormat(Format), FCallback(Callback), FInstance(Instance), FFlags(Flags) {}

  HWAVEOUT Handle = nullptr;
  std::unique_ptr<TSoundOutput> Output;

  // Drops the notice unless the device was opened with a function callback. It takes no lock, and
  // its callers hold none, so the callback may call back into the device.
  void Notify(UINT Message, DWORD_PTR Param) {
    if ((FFlags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION || !FCallback) return;
    reinterpret_cast<LPWAVEOUTPROC>(FCallback)(Handle, Message, FInstance, Param, 0);
  }

  MMRESULT Write(LPWAVEHDR H) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!(H->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (H->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    H->dwFlags = (H->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    H->lpNext = nullptr;
    H->reserved = 0;
    (FTail ? FTail->lpNext : FHead) = H;
    FTail = H;
    // No render position means that the queue was empty or its headers are all rendered, so the
    // new header is the next to render.
    if (!FRender) {
      FRender = H;
      FRenderOffset = 0;
    }
    return MMSYSERR_NOERROR;
  }

  bool Queued() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FHead != nullptr;
  }

  // Every queued header comes back done, in order; the position starts again at 0.
  void Reset() {
    // The list is detached and marked done under the lock, and the notices follow after it is
    // released, because a callback may write headers again.
    LPWAVEHDR Done;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      Done = FHead;
      for (LPWAVEHDR H = FHead; H; H = H->lpNext) H->dwFlags = (H->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      FHead = FTail = FRender = nullptr;
      FRenderOffset = 0;
      // The output's played count is not restarted here, so its present value becomes the zero
      // point for Position.
      FBase = Output ? Output->FramesPlayed() : 0;
      FStart = 0;
    }
    // After the notice being delivered now, unless this is the callback itself.
    if (FCallbackThread.load() != std::this_thread::get_id())
      while (FInCallback.load()) std::this_thread::yield();
    while (Done) {
      // The link is read and cleared before the notice, since the callback may queue this header
      // again and so change it.
      LPWAVEHDR Next = Done->lpNext;
      Done->lpNext = nullptr;
      Notify(WOM_DONE, DWORD_PTR(Done));
      Done = Next;
    }
  }

  // Frames played since FBase, plus FStart. With FBase 48000, FStart 0 and 52800 frames played it
  // gives 4800. A count below FBase gives FStart, where the unsigned difference would wrap.
  uint64_t Position() {
    const uint64_t Played = Output ? Output->FramesPlayed() : 0;
    return FStart.load() + (Played > FBase.load() ? Played - FBase.load() : 0);
  }
  void StartAt(DWORD Samples) {
    FBase = Output ? Output->FramesPlayed() : 0;
    FStart = Samples;
  }
  const WAVEFORMATEX& Format() const { return FFormat; }

  // The output's mixer thread: the headers' samples in order, silence when none is queued.
  void Render(float* Out, int Frames, int Channels, uint64_t FirstFrame) override {
    std::fill(Out, Out + size_t(Frames) * size_t(Channels), 0.0f);
    std::lock_guard<std::mutex> Guard(FLock);
    const int Bytes = FFormat.wBitsPerSample / 8, Own = FFormat.nChannels;
    const DWORD Align = FFormat.nBlockAlign;
    for (int K = 0; K < Frames && FRender;) {
      LPWAVEHDR H = FRender;
      // Counts whole frames. A 10-byte buffer with 4-byte frames gives 2, and the 2 odd bytes are
      // never played.
      const DWORD Left = H->dwBufferLength > FRenderOffset ? (H->dwBufferLength - FRenderOffset) / Align : 0;
      const int Run = int(std::min<DWORD>(Left, DWORD(Frames - K)));
      const auto* Src = reinterpret_cast<const uint8_t*>(H->lpData) + FRenderOffset;
      for (int F = 0; F < Run; ++F, Src += Align)
        for (int C = 0; C < std::min(Channels, std::max(Own, 2)); ++C) {
          // A mono source feeds the first two output channels. Output channels past the second
          // keep the silence filled in above, and a mono output takes the first channel of a
          // stereo source.
          const int From = std::min(C, Own - 1);
          // 16-bit samples are signed with the low byte first, 8-bit ones unsigned around 128:
          // bytes 0x00 0x40 make 16384 and so 0.5, and a byte of 192 also makes 0.5.
          const float V = Bytes == 2 ? float(int16_t(Src[2 * From] | Src[2 * From + 1] << 8)) / 32768.0f
                                     : float(int(Src[From]) - 128) / 128.0f;
          Out[size_t(K + F) * size_t(Channels) + size_t(C)] = V;
        }
      K += Run;
      FRenderOffset += DWORD(Run) * Align;
      // True once less than a whole frame remains. A header of length 0 gets here with Run 0 and
      // is finished without using up any output frames, so the loop still moves on.
      if (FRenderOffset + Align > H->dwBufferLength) {
        // Its last frame goes out with frame FirstFrame + K.
        H->reserved = DWORD_PTR(FirstFrame + uint64_t(K));
        FRender = H->lpNext;
        FRenderOffset = 0;
      }
    }
  }

  // After each pass of the mixer thread: the headers whose last frame has played.
  void Ticked(uint64_t Played) override {
    // The first pass records the mixer thread, which lets Reset see that it was called from inside
    // a callback and must not wait for itself.
    if (FCallbackThread.load() == std::thread::id()) FCallbackThread = std::this_thread::get_id();
    for (;;) {
      LPWAVEHDR Done = nullptr;
      {
        std::lock_guard<std::mutex> Guard(FLock);
        LPWAVEHDR H = FHead;
        // The end frame in reserved counts only after rendering has passed the header, hence the
        // test against FRender before it. Headers finish in queue order, so the first unfinished
        // one ends the pass.
        if (!H || H == FRender || H->reserved > Played) return;
        FHead = H->lpNext;
        if (!FHead) FTail = nullptr;
        H->lpNext = nullptr;
        // The header is unlinked and marked done before its notice, so the callback can pass the
        // same header straight to Write.
        H->dwFlags = (H->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        Done = H;
        // Set while the lock is held: a Reset that gets the lock next sees the notice pending and
        // waits for it before sending its own.
        FInCallback = true;
      }
      Notify(WOM_DONE, DWORD_PTR(Done));
      FInCallback = false;
    }
  }

 private:
  const WAVEFORMATEX FFormat;
  const DWORD_PTR FCallback;
  const DWORD_PTR FInstance;
  const DWORD FFlags;
  std::mutex FLock;  // the queue; never held while a callback runs
  LPWAVEHDR FHead = nullptr;
  LPWAVEHDR FTail = nullptr;
  LPWAVEHDR FRender = nullptr;
  // Byte offset of the next frame to render within FRender.
  DWORD FRenderOffset = 0;
  std::atomic<uint64_t> FBase{0};
  std::atomic<uint64_t> FStart{0};
  std::atomic<bool> FInCallback{false};
  std::atomic<std::thread::id> FCallbackThread{};
};

// Open devices by handle. Handles are counted up from Next rather than made from pointers, so a
// closed device's handle is not given to the next one. Lock guards both members.
struct TDevices {
  std::mutex Lock;
  std::map<HWAVEOUT, std::shared_ptr<TWaveOut>> Open;
  uintptr_t Next = 0x5100;
};

// The registry is never destroyed, so it can still be used while other static objects are being
// torn down at exit.
TDevices& Devices() {
  static TDevices* D = new TDevices;
  return *D;
}

// The shared pointer keeps the device alive for the caller even when another thread closes the
// handle meanwhile.
std::shared_ptr<TWaveOut> Find(HWAVEOUT H) {
  TDevices& D = Devices();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.Open.find(H);
  return It == D.Open.end() ? nullptr : It->second;
}

bool Playable(const WAVEFORMATEX* F) {
  return F && F->wFormatTag == WAVE_FORMAT_PCM && (F->nChannels == 1 || F->nChannels == 2) &&
         (F->wBitsPerSample == 8 || F->wBitsPerSample == 16) && F->nSamplesPerSec >= 1000 &&
         F->nSamplesPerSec <= 192000 && F->nBlockAlign == F->nChannels * F->wBitsPerSample / 8;
}

}  // namespace

// A format query is answered before phwo is looked at, so it may come with a null phwo. Callback
// types other than function and none are refused.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen) {
  const std::vector<TOutputDeviceInfo> List = OutputDevices();
  if (uDeviceID >= List.size()) return MMSYSERR_BADDEVICEID;
  if (!Playable(pwfx)) return WAVERR_BADFORMAT;
  if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!phwo) return MMSYSERR_INVALPARAM;
  const DWORD Type = fdwOpen & CALLBACK_TYPEMASK;
  if (Type != CALLBACK_FUNCTION && Type != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  auto W = std::make_shared<TWaveOut>(*pwfx, dwCallback, dwInstance, fdwOpen);
  std::string Error;
  W->Output = TSoundOutput::Open(List[uDeviceID], int(pwfx->nSamplesPerSec), pwfx->nChannels, W.get(), Error);
  if (!W->Output) {
    LogMessage("Wave output: device \"" + List[uDeviceID].Name + "\" cannot be opened: " + Error);
    return MMSYSERR_ALLOCATED;
  }
  // Render copies frames one to one without resampling, so another rate would play at the wrong
  // speed.
  if (W->Output->Rate() != int(pwfx->nSamplesPerSec)) {
    // Output is declared before the queue members and would be destroyed after them. Resetting it
    // here ends it while they still exist.
    W->Output.reset();
    return WAVERR_BADFORMAT;
  }
  {
    TDevices& D = Devices();
    std::lock_guard<std::mutex> Guard(D.Lock);
    W->Handle = reinterpret_cast<HWAVEOUT>(D.Next++);
    D.Open[W->Handle] = W;
  }
  *phwo = W->Handle;
  // Sent after the registry lock is released and the handle is stored, so the callback can already
  // use the device.
  W->Notify(WOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

// Refused while headers are queued, so a caller that stops early resets first. The handle is
// unregistered before WOM_CLOSE and no longer resolves inside that callback.
MMRESULT waveOutClose(HWAVEOUT hwo) {
  std::shared_ptr<TWaveOut> W = Find(hwo);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (W->Queued()) return WAVERR_STILLPLAYING;
  {
    TDevices& D = Devices();
    std::lock_guard<std::mutex> Guard(D.Lock);
    D.Open.erase(hwo);
  }
  W->Output.reset();
  W->Notify(WOM_CLOSE, 0);
  return MMSYSERR_NOERROR;
}

// Only sets the flag that Write asks for. A null buffer is accepted when its length is 0.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  if (!Find(hwo)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR) || (!pwh->lpData && pwh->dwBufferLength)) return MMSYSERR_INVALPARAM;
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  if (!Find(hwo)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  std::shared_ptr<TWaveOut> W = Find(hwo);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return W->Write(pwh);
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  std::shared_ptr<TWaveOut> W = Find(hwo);
  if (!W) return MMSYSERR_INVALHANDLE;
  W->Reset();
  return MMSYSERR_NOERROR;
}

// Any type other than TIME_SAMPLES is answered in bytes, with wType changed to say so. Both counts
// are cut to 32 bits and wrap; with 4-byte frames the byte count does so after 2^30 frames.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt) {
  std::shared_ptr<TWaveOut> W = Find(hwo);
  if (!W) return MMSYSERR_INVALHANDLE;
  if (!pmmt || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  const uint64_t Samples = W->Position();
  if (pmmt->wType == TIME_SAMPLES) {
    pmmt->u.sample = DWORD(Samples);
  } else {
    pmmt->wType = TIME_BYTES;
    pmmt->u.cb = DWORD(Samples * W->Format().nBlockAlign);
  }
  return MMSYSERR_NOERROR;
}

void waveOutTestSetPosition(HWAVEOUT hwo, DWORD Samples) {
  if (std::shared_ptr<TWaveOut> W = Find(hwo)) W->StartAt(Samples);
}
