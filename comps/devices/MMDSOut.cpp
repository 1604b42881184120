/*
 * Plays a chain's audio from a ring of wave headers: Start fills and writes them, the wave-out
 * layer reports each as it finishes, and BufferDone passes it downstream, refills it and writes it
 * again. DSOutCallback receives the reports and posts them to the hidden window or output thread,
 * so the refill runs outside the layer's callback. FQueued counts the headers held by the layer;
 * FResetting and FStopping make reports be dropped while a reset hands headers back. Start opens
 * the device if needed; Close stops playback first, as headers are unprepared through the open
 * handle.
 */
#include "MMDSOut.h"

#include <algorithm>
#include <cstring>

#include "Callback.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TMMDSOutThread)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMDSOut, P) {
  P.Integer("DriverID", &TMMDSOut::DriverID, &TMMDSOut::SetDriverID).Default(0);
  P.Integer("DeviceID", &TMMDSOut::GetDeviceID, &TMMDSOut::SetDeviceID, "TMMDeviceId").Default(0);
  P.String("ProductName", &TMMDSOut::GetProductName, &TMMDSOut::SetProductName);
  // The defaults here repeat the starting values of the fields, ten buffers of 2048 bytes; a
  // change on one side has to be made on the other.
  P.Integer("NumBuffers", &TMMDSOut::GetNumBuffers, &TMMDSOut::SetNumBuffers).Default(10);
  P.Integer("BufferSize", &TMMDSOut::GetBufferSize, &TMMDSOut::SetBufferSize).Default(2048);
  P.Enum("TimeFormat", &TMMDSOut::TimeFormat, &TMMDSOut::SetTimeFormat, {"tfMillisecond", "tfByte", "tfSample"},
         "TMMTimeFormats")
      .Default(tfByte);
  P.Enum("CallBackMode", &TMMDSOut::GetCallBackMode, &TMMDSOut::SetCallBackMode, {"cmWindow", "cmCallback", "cmThread"},
         "TMMCBMode")
      .Default(cmWindow);
  P.Boolean("Looping", &TMMDSOut::Looping, &TMMDSOut::SetLooping).Default(0);
  P.Integer("LoopCount", &TMMDSOut::LoopCount, &TMMDSOut::SetLoopCount, "Word").Default(0);
  P.Object("Input", &TMMDSOut::GetInput, &TMMDSOut::SetInput);
  P.Object("Output", &TMMDSOut::GetOutput, &TMMDSOut::SetOutput);
}

namespace {

// Also the length of FBuffers, whose loops run to this bound; raising it without the array would
// index past its end.
constexpr int32_t MaxBuffers = 500;
constexpr DWORD OpenFlags = DSWAVE_CALLBACK_FUNCTION | DSWAVE_CTRL_VOLUME | DSWAVE_CTRL_PAN | DSWAVE_CTRL_FREQUENCY;
// These two and MM_DSOUT_DONE must equal the message numbers the layer sends, or DSOutCallback
// would ignore the layer's reports.
constexpr UINT MsgOpen = 955;
constexpr UINT MsgClose = 956;

}  // namespace

// ---------------------------------------------------------------------------------
// The output thread

TMMDSOutThread::TMMDSOutThread(TMMDSOut* Out) : TMMDSPThread(Out), FOut(Out) {}

// Serves cmThread mode: takes the posted done messages and runs BufferDone for them one after
// another. The loop ends when the stop event is signalled or Terminated() turns true; an exception
// ends it too, after closing the device from this thread.
void TMMDSOutThread::Execute() {
  TMMDSOut* O = FOut;
  const HANDLE Ready = O->FCallback.Answer();
  const HANDLE Events[2] = {O->FCallback.StopEvent(), O->FCallback.Extra()};
  try {
    SetPriorityIndex(tpHigher);
    MSG Msg;
    // This call makes Windows create the thread's message queue. It must come before Ready is set,
    // as PostThreadMessage fails for a thread without a queue.
    PeekMessage(&Msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(Ready);
    while (!Terminated()) {
      // The queue is emptied before waiting, because MsgWaitForMultipleObjects wakes only for
      // input that arrived since the queue was last examined.
      if (PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        // A done message of a device closed meanwhile carries another handle and goes to
        // DispatchMessage, which does nothing with a message that has no window.
        if (Msg.message == MM_DSOUT_DONE && reinterpret_cast<HDSWAVEOUT>(Msg.wParam) == O->FHandle.load()) {
          if (!O->FStopping.load()) O->BufferDone();
        } else {
          DispatchMessage(&Msg);
        }
        continue;
      }
      const DWORD R = MsgWaitForMultipleObjects(2, Events, FALSE, INFINITE, QS_ALLINPUT);
      if (R == WAIT_OBJECT_0) break;
      if (R == WAIT_OBJECT_0 + 1) {
        // The window value -1 selects messages posted to the thread itself. Resetting the event
        // afterwards tells RemoveDoneMessages, which polls it, that the old done messages are
        // gone.
        while (PeekMessage(&Msg, reinterpret_cast<HWND>(intptr_t(-1)), MM_DSOUT_DONE, MM_DSOUT_DONE, PM_REMOVE)) {
        }
        ResetEvent(Events[1]);
      }
    }
    SetEvent(Ready);
  } catch (std::exception&) {
    // Set first, so that StopThread leaves the callback thread alone if a close is asked for while
    // this thread is failing.
    O->FThreadFailed.store(true);
    Application->HandleException(this);
    if (HDSWAVEOUT H = O->FHandle.load()) {
      O->FClosing.store(true);
      // A failing Stop must not keep the device from being closed.
      try {
        O->Stop();
      } catch (std::exception&) {
      }
      DSWaveOutClose(H);
      O->CloseDone();
      O->FCallback.Close();
    }
  }
}

// ---------------------------------------------------------------------------------
// TMMDSOut

TMMDSOut::TMMDSOut(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {
  FBufferSize = 2048;
  FRealBufferSize = 2048;
  LayerEnsureDrivers();
  // The driver comes first: SetDeviceID checks its index against the device count of the current
  // driver.
  SetDriverID(0);
  SetDeviceID(0);
}

TMMDSOut::~TMMDSOut() {
  Destroying();
  if (FHandle.load()) Close();
  // The window goes after the close, because done and stop messages are posted to it while the
  // device is open.
  if (FWindow) DeallocateHWnd(FWindow);
  FWindow = nullptr;
}

// This implementation does not return: OnError is told first, then the exception is thrown.
void TMMDSOut::Error(const std::string& Text) {
  if (OnError) OnError(this);
  throw EMMDSOutError(Text);
}

void TMMDSOut::CheckClosed() {
  if (State() & StOpen) Error(LoadLibStr(60));
}

void TMMDSOut::Check(uint32_t Result, const char* Prefix, uint16_t Message) {
  if (Result != 0) Error(std::string(Prefix) + LoadLibStr(Message));
}

// An index outside the driver list leaves the component without a driver (ID -1), and Open then
// refuses. A new ID is accepted only while closed; giving the current one again just fetches the
// driver anew.
void TMMDSOut::SetDriverID(int32_t Value) {
  if (Value != FDriverID) CheckClosed();
  LayerEnsureDrivers();
  if (LayerGetDriverCount() == 0 || Value < 0 || Value >= LayerGetDriverCount()) {
    FDriverID = -1;
    FDriver = nullptr;
    return;
  }
  FDriverID = Value;
  FDriver = LayerGetDriver(Value);
}

int32_t TMMDSOut::GetNumDevs() { return FDriver ? LayerGetDeviceCount(FDriver) : 0; }

void TMMDSOut::SetDeviceID(TMMDeviceId Value) {
  CheckClosed();
  FProductName = LoadLibStr(50);
  if (Value < 0 || Value >= GetNumDevs()) return;
  FDeviceID = Value;
  char Name[256] = {};
  if (LayerGetDeviceName(Value, FDriver, Name) != 0) Error(LoadLibStr(61));
  FProductName = Name;
}

// Counts outside 2..500 are ignored without an error, so the old count stays.
void TMMDSOut::SetNumBuffers(int32_t Value) {
  if (Value == FNumBuffers || Value < 2 || Value > MaxBuffers) return;
  CheckClosed();
  FNumBuffers = Value;
}

void TMMDSOut::SetBufferSize(int32_t Value) {
  // The raised value is compared, so writing the current size again is accepted while open: with
  // 256 set, a value of 100 becomes 256 and passes.
  if (std::max(Value, 256) != FBufferSize) CheckClosed();
  inherited::SetBufferSize(std::max(Value, 256));
}

// cmCallback is turned down with a message box and the former mode stays. The mode may change only
// while closed, since it decides where DSOutCallback posts and whether Open starts a thread.
void TMMDSOut::SetCallBackMode(TMMCBMode Value) {
  if (Value == FCallBackMode) return;
  CheckClosed();
  if (Value == cmCallback) {
    MessageBox(nullptr, "\"CallBacks\" are not supported with DirectSound", "TMMDSOut", MB_OK);
    return;
  }
  FCallBackMode = Value;
}

// Changing the switch starts the loop count afresh; BufferLoad hands FLoopsLeft to the source and
// takes back what the source leaves there.
void TMMDSOut::SetLooping(bool Value) {
  if (Value == FLooping) return;
  FLooping = Value;
  FLoopsLeft = FLoopCount;
}

void TMMDSOut::SetLoopCount(uint16_t Value) {
  if (Value == FLoopCount) return;
  FLoopCount = Value;
  FLoopsLeft = FLoopCount;
}

void TMMDSOut::SetVolume(int32_t Value) {
  if (Value == FVolume) return;
  // The value is kept even without a device, and Open applies it. -12000 becomes -10000 and 500
  // becomes 0.
  FVolume = std::clamp(Value, -10000, 0);
  if (HDSWAVEOUT H = FHandle.load()) DSWaveOutSetVolume(H, FVolume);
}

void TMMDSOut::SetPanning(int32_t Value) {
  FPanning = std::clamp(Value, -10000, 10000);
  if (HDSWAVEOUT H = FHandle.load()) DSWaveOutSetPan(H, FPanning);
}

int32_t TMMDSOut::GetPanning() {
  LONG Pan = FPanning;
  // While open, the device is asked and its answer stored, so the last known panning remains after
  // a close.
  if (HDSWAVEOUT H = FHandle.load(); H && DSWaveOutGetPan(H, &Pan) == 0) FPanning = Pan;
  return FPanning;
}

void TMMDSOut::SetPlaybackRate(int32_t Value) {
  FPlaybackRate = std::min(Value, 100000);
  if (HDSWAVEOUT H = FHandle.load()) DSWaveOutSetPlayBackRate(H, DWORD(FPlaybackRate));
}

int32_t TMMDSOut::GetPlaybackRate() {
  DWORD Rate = DWORD(FPlaybackRate);
  if (HDSWAVEOUT H = FHandle.load(); H && DSWaveOutGetPlayBackRate(H, &Rate) == 0) FPlaybackRate = int32_t(Rate);
  return FPlaybackRate;
}

void TMMDSOut::SetPWaveFormat(const WAVEFORMATEX* Format) {
  // An open device keeps the pointer to its format rather than a copy, so it has to be closed
  // before the format is replaced.
  Close();
  inherited::SetPWaveFormat(Format);
}

// Gives the samples heard since the layer's counters were last zeroed, which DSWaveOutReset does;
// GetPosition adds what was played before that. Throws when no device is open.
int64_t TMMDSOut::GetSamplePosition() {
  MMTIME T{};
  T.wType = TIME_SAMPLES;
  if (DSWaveOutGetPosition(FHandle.load(), &T) != 0) Error(std::string("DSWaveOutGetPosition:\n\r") + LoadLibStr(66));
  return int64_t(T.u.sample);
}

int32_t TMMDSOut::GetPosition() {
  if (!(State() & StOpen) || !PWaveFormat() || FClosing.load()) return 0;
  int64_t Samples;
  {
    std::lock_guard<TMMCriticalSection> G(FLock);
    // FPositionBase holds what was played before a pause that reset the layer, FLoopPosition the
    // count at the last loop. With 100000 samples heard and a loop at 88200 the result is 11800.
    // The lock keeps Pause from moving samples from the layer's count to the base between the two
    // reads.
    Samples = GetSamplePosition() + FPositionBase - FLoopPosition;
  }
  switch (FTimeFormat) {
    case tfMillisecond: return WaveSamplesToMs(PWaveFormat(), int32_t(Samples));
    case tfByte: return WaveSamplesToBytes(PWaveFormat(), int32_t(Samples));
    default: return int32_t(Samples);
  }
}

bool TMMDSOut::CanPlayFormat() {
  // A query builds the stream buffer with these flags and frees it again, without adding a device
  // or calling back.
  return DSWaveOutOpen(nullptr, FDriver, FDeviceID, DSWAVE_QUERY | OpenFlags, 0, 0, PWaveFormat()) == 0;
}

// ---------------------------------------------------------------------------------
// Opening and closing

void TMMDSOut::Open() {
  // Without a driver, whether DirectSound has devices decides which message comes first.
  if ((FDriver ? GetNumDevs() : LayerGetDeviceCount(LayerGetDriver(0))) == 0) Error(LoadLibStr(50));
  if (FDeviceID == InvalidId) Error(LoadLibStr(61));
  if (!FDriver) Error("No driver selected");
  if (!PWaveFormat()) Error(LoadLibStr(89));
  if (State() & StOpen) Close();
  if (!BeginOpen()) return;
  try {
    if (!CanPlayFormat()) Error(std::string("DSWaveOutOpen:\n\r") + LoadLibStr(70));
    if (!FWindow) FWindow = AllocateHWnd(TWndMethod(this, &TMMDSOut::WndProc));
    FHandle.store(nullptr);
    FClosePending.store(false);
    TMMCustomSoundComponent::Opened();
    // Clears the layer's default window, so that the layer looks for a window of this process when
    // it opens the device.
    DSWaveOutSetWindow(nullptr, nullptr);
    // The thread has to exist before the device, because done messages are posted to its thread
    // ID.
    if (FCallBackMode == cmThread) StartThread();
    HDSWAVEOUT H = nullptr;
    // The instance goes before the callback. The layer calls DSOutCallback with its open message
    // inside this call, so StOpen is set while FHandle is still null.
    if (DSWaveOutOpen(&H, FDriver, FDeviceID, OpenFlags, reinterpret_cast<DWORD_PTR>(this),
                      reinterpret_cast<DWORD_PTR>(&TMMDSOut::DSOutCallback), PWaveFormat()) != 0)
      Error(std::string("DSWaveOutOpen:\n\r") + LoadLibStr(71));
    FHandle.store(H);
    Check(DSWaveOutSetPrimaryFormat(H, PWaveFormat()), "DSWaveOutOpen:\n\r", 73);
    // Volume, panning and rate may have been set while closed; the device gets them here before
    // anything plays.
    Check(DSWaveOutSetVolume(H, FVolume), "DSWaveOutSetVolume:\n\r", 74);
    Check(DSWaveOutSetPan(H, FPanning), "DSWaveOutSetPan:\n\r", 75);
    Check(DSWaveOutSetPlayBackRate(H, DWORD(FPlaybackRate)), "DSWaveOutSetPlayBackRate:\n\r", 76);
    int I = 0;
    // Waits at least once, and up to about one second (100 steps of 10 ms), for StOpen.
    do DelayMs(10, false);
    while (!(State() & StOpen) && ++I < 100);
    if (!(State() & StOpen)) Error(std::string("DSWaveOutOpen:\n\r") + LoadLibStr(162));
    if (OnOpen) OnOpen(this);
  } catch (std::exception&) {
    CloseFailed(*this, StOpen);
    throw;
  }
}

// Stops first, as StopDone needs the device to take its headers back. If DeferClose() returns true
// the rest is left out; StopDone calls Close again when FClosePending is set. Exceptions end in
// OnError and are not thrown on.
void TMMDSOut::Close() {
  if (!BeginClose()) return;
  try {
    if (State() & (StStarted | StPaused)) Stop();
    if (DeferClose()) return;
    if (HDSWAVEOUT H = FHandle.load()) {
      DSWaveOutClose(H);
      for (int I = 0; I < 100 && !(State() & StClosed); ++I) DelayMs(10, false);
    }
    SetState(StClosed);
    TMMCustomSoundComponent::Closed();
    // The thread ends after the device is closed, when no more done messages can be posted to it.
    if (FCallBackMode == cmThread) StopThread();
    CloseDone();
  } catch (std::exception&) {
    if (OnError) OnError(this);
  }
  FClosing.store(false);
}

// Also reached from the failing output thread. OnClose fires after the handle is cleared, so a
// handler finds Handle() null.
void TMMDSOut::CloseDone() {
  FHandle.store(nullptr);
  FClosing.store(false);
  if (OnClose && !Destroying()) OnClose(this);
}

// ---------------------------------------------------------------------------------
// Buffers

PWaveHdr TMMDSOut::AllocBuffer() {
  // Header and audio data share one block, with the data WaveHdrBytes behind its start, so one
  // GlobalBlockFree releases both and lpData must not be freed by itself.
  const int32_t Size = inherited::GetBufferSize();
  void* Block = nullptr;
  try {
    Block = GlobalBlockAlloc(uint32_t(WaveHdrBytes + Size));
  } catch (Exception&) {
    Error(LoadLibStr(64));
  }
  auto* H = static_cast<PWaveHdr>(Block);
  H->lpData = static_cast<char*>(Block) + WaveHdrBytes;
  H->dwBufferLength = DWORD(Size);
  return H;
}

void TMMDSOut::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  CPULoadEnter();
  struct TLeave {
    ~TLeave() { CPULoadLeave(); }
  } Leave;
  // The full size is offered again each time, because the previous load cut dwBufferLength to the
  // bytes delivered. If the source brings 500 of 2048 bytes, exactly 500 are played.
  lpWaveHdr->dwBufferLength = DWORD(inherited::GetBufferSize());
  lpWaveHdr->dwBytesRecorded = 0;
  lpWaveHdr->LoopRequest = FLooping ? -1 : 0;
  if (FLooping) {
    lpWaveHdr->LoopCount = FLoopCount;
    lpWaveHdr->LoopsLeft = FLoopsLeft;
    lpWaveHdr->Looped = 0;
  }
  // The pull itself; OnBufferFilled fires when the buffer is written.
  if (OnBufferLoad) OnBufferLoad(this, lpWaveHdr, MoreBuffers);
  if (FInput) FInput->BufferLoad(lpWaveHdr, MoreBuffers);
  lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
  if (FLooping) FLoopsLeft = lpWaveHdr->LoopsLeft;
}

int32_t TMMDSOut::LoadBuffer(PWaveHdr Buffer) {
  // The flag is cleared before the pull, so a source must set it each time it has more; an empty
  // load clears it in any case.
  FMoreBuffers = false;
  BufferLoad(Buffer, FMoreBuffers);
  const int32_t Bytes = int32_t(Buffer->dwBytesRecorded);
  if (Bytes <= 0) FMoreBuffers = false;
  return Bytes;
}

// Hands one filled header to the layer. Once stopping has begun the write is left out without an
// error, so that nothing enters the queue that Stop is emptying.
void TMMDSOut::WriteBuffer(PWaveHdr Buffer) {
  if (OnBufferFilled) OnBufferFilled(this, Buffer);
  if (FStopping.load()) return;
  // In the queue until the layer marks it done.
  Buffer->dwFlags = WHDR_PREPARED | WHDR_INQUEUE;
  // Counted before the write: the layer may report the header done before DSWaveOutWrite returns,
  // and the count would otherwise drop too early.
  FQueued.fetch_add(1);
  if (DSWaveOutWrite(FHandle.load(), Buffer) != 0) {
    FQueued.fetch_sub(1);
    Error(std::string("DSWaveOutWrite:\n\r") + LoadLibStr(69));
  }
}

// A buffer the layer still holds after its reset is a fault of the layer: it is waited
// for on the clock, and never freed while it may still be read.
void TMMDSOut::UnprepareHeaders() {
  for (int32_t I = 0; I < MaxBuffers; ++I) {
    PWaveHdr H = FBuffers[I];
    if (!H) continue;
    // WriteBuffer sets the queue mark and the layer adds WHDR_DONE, so a header with the first and
    // without the second is still held. Each gets up to about five seconds (500 steps of 10 ms).
    auto Outstanding = [H] { return (H->dwFlags & WHDR_INQUEUE) && !(H->dwFlags & WHDR_DONE); };
    for (int T = 0; T < 500 && Outstanding(); ++T) Sleep(10);
    if (Outstanding()) {
      LogMessage("TMMDSOut: a buffer never came back from the device; it is kept");
      // Emptying the slot keeps FreeBuffers away from this block and makes the next Start allocate
      // a new one.
      FBuffers[I] = nullptr;
      continue;
    }
    // Without an open device the layer refuses the call, and that refusal is not treated as an
    // error.
    if (DSWaveOutUnprepareHeader(FHandle.load(), H) != 0 && FHandle.load())
      Error(std::string("DSWaveOutUnprepareHeader:\n\r") + LoadLibStr(68));
  }
}

void TMMDSOut::FreeBuffers() {
  for (int32_t I = 0; I < MaxBuffers; ++I)
    if (FBuffers[I]) GlobalBlockFree(FBuffers[I]);
}

// ---------------------------------------------------------------------------------
// Playing

void TMMDSOut::Start() {
  // Opens when needed, fills the ring while the layer is paused, then lets it run. Does nothing if
  // already started; a source that brings no bytes at all is an error.
  if (!(State() & StOpen)) Open();
  if (!(State() & StOpen) || (State() & StStarted)) return;
  try {
    FPositionBase = 0;
    FLoopPosition = 0;
    FLoopsLeft = FLoopCount;
    FRunning.store(0);
    FStopPending.store(false);
    FResetting.store(false);
    FStopping.store(false);
    FNextIndex = 0;
    FQueued.store(0);
    FRefillOnRestart = false;
    // While paused, DSWaveOutWrite only queues, so the sound begins with the ring filled instead
    // of after the first buffer.
    Check(DSWaveOutPause(FHandle.load()), "DSWaveOutPause:\n\r", 78);
    TMMCustomSoundComponent::Started();
    // Filling many buffers takes a moment: the hourglass shows it.
    struct THourGlass {
      // True above 100000 bytes: 10 buffers of 2048 make 20480 and show nothing, 10 of 16384 make
      // 163840 and do.
      bool Shown;
      TCursor Old;
      explicit THourGlass(bool Show) : Shown(Show), Old(crDefault) {
        if (!Shown) return;
        Old = Screen->Cursor();
        Screen->SetCursor(crHourGlass);
      }
      ~THourGlass() {
        if (Shown) Screen->SetCursor(Old);
      }
    } HourGlass(int64_t(inherited::GetBufferSize()) * FNumBuffers > 100000);
    FMoreBuffers = true;
    int32_t Written = 0;
    // Ends early when the source has no more: a short sound may use 3 of 10 buffers, and FInUse
    // becomes 3, the length of the ring that BufferDone walks.
    for (int32_t I = 0; I < FNumBuffers && FMoreBuffers; ++I) {
      if (!FBuffers[I]) FBuffers[I] = AllocBuffer();
      if (DSWaveOutPrepareHeader(FHandle.load(), FBuffers[I]) != 0)
        Error(std::string("DSWaveOutPrepareHeader:\n\r") + LoadLibStr(67));
      if (LoadBuffer(FBuffers[I]) <= 0) break;
      WriteBuffer(FBuffers[I]);
      ++Written;
    }
    FInUse = Written;
    // StStarted must be set before the restart below, as BufferDone ignores done messages without
    // it.
    AddState(StStarted);
    if (FInUse == 0) {
      TMMCustomSoundComponent::Stopped();
      Error(std::string("DSWaveOutStarted:\n\r") + LoadLibStr(80));
    }
    // A Pause made before Start leaves StPaused set; the filled ring then waits for Restart.
    if (!(State() & StPaused)) Check(DSWaveOutRestart(FHandle.load()), "DSWaveOutRestart:\n\r", 79);
    CPULoadStart();
    if (OnStart) OnStart(this);
  } catch (std::exception&) {
    CloseFailed(*this, StStarted);
    throw;
  }
}

// Handles one finished header. The layer reports headers in the order written, so FNextIndex names
// the right one and the header in the message is not needed.
void TMMDSOut::BufferDone() {
  if (!(State() & StStarted) || FResetting.load() || FStopping.load()) return;
  FRunning.fetch_add(1);
  struct TLeave {
    TMMDSOut* Self;
    ~TLeave() {
      // Runs on each way out from here, exceptions included. The last handler to leave ends
      // playback if a stop is pending or the layer holds nothing more: at the end of the source
      // FQueued falls 2, 1, 0 and at 0 the stop is posted. It is posted rather than called,
      // because Stop frees the buffers this handler works on.
      if (Self->FRunning.fetch_sub(1) - 1 == 0 && (Self->FStopPending.load() || Self->FQueued.load() <= 0)) {
        Self->FStopping.store(true);
        DSWaveOutPause(Self->FHandle.load());
        PostMessage(Self->FWindow, MM_DSOUT_STOP, reinterpret_cast<WPARAM>(Self->FHandle.load()), 0);
      }
    }
  } Leave{this};
  try {
    if (FInUse <= 0) return;
    PWaveHdr Header = FBuffers[FNextIndex];
    // With FInUse 3 the index runs 0, 1, 2, 0.
    FNextIndex = (FNextIndex + 1) % FInUse;
    // Shows the output which header follows; DSWaveOutWrite clears the link again when the header
    // is queued.
    Header->lpNext = FBuffers[FNextIndex];
    {
      CPULoadEnter();
      struct TLoad {
        ~TLoad() { CPULoadLeave(); }
      } Load;
      inherited::BufferReady(Header);
    }
    if (FMoreBuffers && !FStopPending.load()) {
      // Looped travels with the header, so the loop point is taken when the looped buffer has been
      // played, not when it was loaded.
      if (FLooping && Header->Looped) {
        {
          std::lock_guard<TMMCriticalSection> G(FLock);
          FLoopPosition = GetSamplePosition();
        }
        Header->Looped = 0;
        if (OnLooping) OnLooping(this);
      }
      // A source that announced more data must deliver at least one byte here. It has to announce
      // the end together with its last filled buffer, not with an empty one.
      if (LoadBuffer(Header) <= 0 && !FStopPending.load()) Error(LoadLibStr(81));
      if (!FStopPending.load()) WriteBuffer(Header);
    }
  } catch (std::exception&) {
    if (OnError) OnError(this);
    throw;
  }
}

// Runs with the layer's lock held, possibly on a timer or the feeding thread. Its message handling
// must not take FLock: Pause and GetPosition hold FLock while they call the layer, and the
// opposite order could deadlock.
void TMMDSOut::DSOutCallback(HDSWAVEOUT, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR Param2) {
  auto* Self = reinterpret_cast<TMMDSOut*>(Instance);
  try {
    switch (Msg) {
      case MsgOpen: Self->SetState(StOpen); break;
      case MsgClose: Self->SetState(StClosed); break;
      case MM_DSOUT_DONE: {
        const bool Resetting = Self->FResetting.load();
        // fetch_sub gives the old value, hence the -1. The last header to return ends the reset;
        // Resetting was read before, so that last report is still dropped.
        if (Self->FQueued.fetch_sub(1) - 1 <= 0 && Resetting) Self->FResetting.store(false);
        if (Resetting || Self->FStopping.load()) break;
        if (Self->FCallBackMode == cmWindow)
          PostMessage(Self->FWindow, MM_DSOUT_DONE, WPARAM(Param1), LPARAM(Param2));
        else if (Self->FCallBackMode == cmThread)
          PostThreadMessage(Self->FCallback.ThreadId(), MM_DSOUT_DONE, WPARAM(Param1), LPARAM(Param2));
        break;
      }
      default: break;
    }
  } catch (std::exception&) {
    Self->Close();
    Application->HandleException(Self);
  }
}

void TMMDSOut::WndProc(TMessage& Message) {
  try {
    // Messages can outlive their device; a done or stop message with another handle, or one that
    // comes after the close, is swallowed.
    const bool Ours = FHandle.load() && reinterpret_cast<HDSWAVEOUT>(Message.WParam) == FHandle.load();
    if (Message.Msg == MM_DSOUT_DONE) {
      if (Ours) BufferDone();
      return;
    }
    if (Message.Msg == MM_DSOUT_STOP) {
      if (Ours) Stop();
      return;
    }
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
  } catch (std::exception&) {
    CloseAfterError(*this);
    Application->HandleException(this);
  }
}

void TMMDSOut::Pause() {
  if (!(State() & StOpen)) Open();
  if (!(State() & StOpen) || (State() & StPaused)) return;
  try {
    if (State() & StStarted) {
      std::lock_guard<TMMCriticalSection> G(FLock);
      Check(DSWaveOutPause(FHandle.load()), "DSWaveOutPause:\n\r", 78);
      AddState(StPaused);
      // When UpstreamSound() is true the queued audio is dropped. The position is saved first,
      // since the reset sets the layer's count to zero, and FResetting goes up before the reset so
      // that returned headers do not reach BufferDone. Otherwise the queued headers stay in the
      // layer.
      if (UpstreamSound()) {
        FPositionBase += GetSamplePosition();
        FResetting.store(true);
        Check(DSWaveOutReset(FHandle.load()), "DSWaveOutReset:\n\r", 77);
        FNextIndex = 0;
        FRefillOnRestart = true;
      }
    }
    AddState(StPaused);
    TMMCustomSoundComponent::Paused();
    if (OnPause) OnPause(this);
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

// Refills every buffer that brings bytes, in ring order; the number written.
int32_t TMMDSOut::Refill() {
  FMoreBuffers = true;
  int32_t Written = 0;
  // Unlike Start, this uses only buffers that already exist. If the source has nothing left the
  // result is 0, which both callers answer with Stop.
  for (int32_t I = 0; I < FNumBuffers && FMoreBuffers && FBuffers[I]; ++I) {
    if (LoadBuffer(FBuffers[I]) <= 0) break;
    WriteBuffer(FBuffers[I]);
    ++Written;
  }
  FInUse = Written;
  return Written;
}

void TMMDSOut::Restart() {
  if (!(State() & StStarted) || !(State() & StPaused)) return;
  try {
    FResetting.store(false);
    // After a pause that dropped the queued audio, the source refills it first.
    if (FRefillOnRestart) {
      FRefillOnRestart = false;
      FNextIndex = 0;
      FQueued.store(0);
      // The layer is still paused here, so the writes only queue until the restart below.
      Refill();
    }
    Check(DSWaveOutRestart(FHandle.load()), "DSWaveOutRestart:\n\r", 79);
    RemoveState(StPaused);
    TMMCustomSoundComponent::Restarted();
    if (OnRestart) OnRestart(this);
    if (FInUse == 0) Stop();
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

// Discards done messages already posted, which would otherwise advance FNextIndex after a reset.
// In window mode it must run on the thread that owns FWindow, as PeekMessage sees only the
// caller's own windows. In thread mode the event is manual-reset: while it stays signalled, the
// thread has not finished.
void TMMDSOut::RemoveDoneMessages() {
  if (FCallBackMode == cmWindow) {
    MSG Msg;
    while (PeekMessage(&Msg, FWindow, MM_DSOUT_DONE, MM_DSOUT_DONE, PM_REMOVE)) {
    }
  } else if (HANDLE Flush = FCallBackMode == cmThread ? FCallback.Extra() : nullptr) {
    SetEvent(Flush);
    for (int I = 0; I < 5000 && WaitForSingleObject(Flush, 0) == WAIT_OBJECT_0; ++I) Sleep(1);
  }
}

void TMMDSOut::Flush() {
  if (!(State() & (StStarted | StPaused)) || FResetting.load()) return;
  try {
    // From here DSOutCallback drops new reports, and RemoveDoneMessages takes out those posted
    // earlier. Only then can the ring start again at index 0.
    FResetting.store(true);
    const bool WasPaused = State() & StPaused;
    if (!WasPaused) Check(DSWaveOutPause(FHandle.load()), "DSWaveOutPause:\n\r", 78);
    RemoveDoneMessages();
    Check(DSWaveOutReset(FHandle.load()), "DSWaveOutReset:\n\r", 77);
    for (int I = 0; I < 100 && FQueued.load() > 0; ++I) DelayMs(10, false);
    FResetting.store(false);
    FNextIndex = 0;
    FQueued.store(0);
    FPositionBase = 0;
    FLoopPosition = 0;
    FRefillOnRestart = false;
    TMMCustomSoundComponent::Reset();
    const int32_t Written = Refill();
    if (!WasPaused) Check(DSWaveOutRestart(FHandle.load()), "DSWaveOutRestart:\n\r", 79);
    if (Written == 0) Stop();
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMDSOut::Stop() {
  if (!(State() & (StStarted | StPaused))) return;
  try {
    {
      std::lock_guard<TMMCriticalSection> G(FLock);
      // Both flags go up before the reset, so the headers it returns are not posted as done and a
      // handler still running writes nothing new.
      FStopping.store(true);
      FResetting.store(true);
      Check(DSWaveOutReset(FHandle.load()), "DSWaveOutReset:\n\r", 77);
    }
    StopDone();
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMDSOut::StopDone() {
  if (!BeginStopped()) return;
  RemoveState(StStarted | StPaused);
  CPULoadStop();
  // Gives outstanding reports up to about half a second (50 steps of 10 ms). Unprepareing comes
  // before freeing, as it takes out the buffers the layer still holds.
  for (int I = 0; I < 50 && FQueued.load() > 0; ++I) Sleep(10);
  TMMCustomSoundComponent::Stopped();
  UnprepareHeaders();
  FreeBuffers();
  FInUse = 0;
  FQueued.store(0);
  FNextIndex = 0;
  FStopPending.store(false);
  FResetting.store(false);
  if (OnStop && !Destroying()) OnStop(this);
  // A close that was put off is carried out here, after the buffers are gone.
  if (FClosePending.load()) Close();
}

// ---------------------------------------------------------------------------------
// The thread

void TMMDSOut::StartThread() {
  std::lock_guard<TMMCriticalSection> G(FLock);
  // A failure of an earlier thread is forgotten, or StopThread would leave the new one running.
  FThreadFailed.store(false);
  // The extra event flushes the thread's queue (manual: the thread resets it when done).
  if (!FCallback.Start(new TMMDSOutThread(this), 1000, TMMCallbackThread::exManual))
    Error(std::string("DSWaveOut:\n\r") + LoadLibStr(88));
}

void TMMDSOut::StopThread() {
  if (FCallBackMode != cmThread || FThreadFailed.load() || !FCallback.StopEvent()) return;
  FCallback.Stop();
}
