/*
 * Records from a waveIn device and pushes the filled buffers into the output chain. Open obtains
 * the device handle, waits for the open notice and prepares the buffers; Start queues them and
 * sets the device running. Notice routes each returned buffer, by callback mode, to the window, to
 * the worker thread or straight to BufferDone, which delivers it through BufferReady and queues it
 * again. Stop takes the buffers back from the device, and Close unprepares them before it closes
 * the handle. The threads involved share atomic state flags and counters, with FLock held around
 * the queue count and the stop sequence.
 */
#include "MMWavIn.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Callback.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Log.h"
#include "win/Memory.h"
#include "win/Sync.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TMMWaveInThread)
MM_IMPLEMENT_CLASS(TMMCustomWaveIn)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMWaveIn, P) {
  P.Integer("DeviceID", &TMMWaveIn::GetDeviceID, &TMMWaveIn::SetDeviceID, "TMMDeviceId").Default(0);
  P.String("ProductName", &TMMWaveIn::GetProductName, &TMMWaveIn::SetProductName);
  P.Integer("NumBuffers", &TMMWaveIn::GetNumBuffers, &TMMWaveIn::SetNumBuffers).Default(10);
  P.Integer("BufferSize", &TMMWaveIn::GetBufferSize, &TMMWaveIn::SetBufferSize).Default(2048);
  P.Enum("CallBackMode", &TMMWaveIn::GetCallBackMode, &TMMWaveIn::SetCallBackMode,
         {"cmWindow", "cmCallback", "cmThread"}, "TMMCBMode")
      .Default(cmWindow);
  P.Enum("Mode", &TMMWaveIn::Mode, &TMMWaveIn::SetMode, {"mMono", "mStereo", "mMultiChannel"}, "TMMMode")
      .Default(mMono);
  P.Integer("Channels", &TMMWaveIn::Channels, &TMMWaveIn::SetChannels).Default(1);
  P.Enum("BitLength", &TMMWaveIn::BitLength, &TMMWaveIn::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits").Default(b8Bit);
  P.Integer("SampleRate", &TMMWaveIn::SampleRate, &TMMWaveIn::SetSampleRate).Default(11025);
  P.Enum("TimeFormat", &TMMWaveIn::TimeFormat, &TMMWaveIn::SetTimeFormat, {"tfMillisecond", "tfByte", "tfSample"},
         "TMMTimeFormats")
      .Default(tfByte);
  P.Integer("MaxRecordTime", &TMMWaveIn::MaxRecordTime, &TMMWaveIn::SetMaxRecordTime).Default(-1);
  P.Enum("Priority", &TMMWaveIn::Priority, &TMMWaveIn::SetPriority,
         {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"}, "TThreadPriority")
      .Default(tpHigher);
  P.Object("Output", &TMMWaveIn::GetOutput, &TMMWaveIn::SetOutput);
}

namespace {

// Caps NumBuffers, and is also how many slots FreeBuffers walks, so a block in any slot is
// released whatever the current buffer count.
constexpr int32_t MaxBuffers = 4096;

}  // namespace

// The recorder class reaches the device through this table alone, so it must be filled before any
// other call; Initialize does that first.
void BindWaveInApi(TWaveInApi& Api) {
  Api.GetNumDevs = &waveInGetNumDevs;
  Api.GetDevCaps = &waveInGetDevCaps;
  Api.GetErrorText = &waveInGetErrorText;
  Api.Open = &waveInOpen;
  Api.Close = &waveInClose;
  Api.PrepareHeader = &waveInPrepareHeader;
  Api.UnprepareHeader = &waveInUnprepareHeader;
  Api.AddBuffer = &waveInAddBuffer;
  Api.Start = &waveInStart;
  Api.Stop = &waveInStop;
  Api.Reset = &waveInReset;
  Api.GetPosition = &waveInGetPosition;
  Api.GetID = &waveInGetID;
}

// ---------------------------------------------------------------------------------
// The recording thread

TMMWaveInThread::TMMWaveInThread(TMMCustomWaveIn* WaveIn) : TMMDSPThread(WaveIn), FWaveIn(WaveIn) {}

void TMMWaveInThread::Execute() {
  TMMCustomWaveIn* W = FWaveIn;
  const HANDLE Ready = W->FCallback.Answer();
  const HANDLE StopEvent = W->FCallback.StopEvent();
  try {
    SetPriorityIndex(W->FPriority);
    MSG Msg;
    // Peeking creates the thread's message queue. It has to exist before Ready is signalled,
    // because PostThreadMessage fails for a thread without one and the buffer notice would be
    // lost.
    PeekMessage(&Msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    SetEvent(Ready);
    while (!Terminated()) {
      // The queue is drained before each wait: MsgWaitForMultipleObjects wakes for newly arrived
      // input, not for messages an earlier peek has already seen. A buffer message carrying
      // another handle than the current one goes to DispatchMessage and never reaches BufferDone.
      if (PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        if (Msg.message == MM_WIM_DATA && reinterpret_cast<HWAVEIN>(Msg.wParam) == W->FHandle.load())
          W->BufferDone(reinterpret_cast<PWaveHdr>(Msg.lParam));
        else
          DispatchMessage(&Msg);
        continue;
      }
      if (MsgWaitForMultipleObjects(1, &StopEvent, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    }
    SetEvent(Ready);
  } catch (std::exception&) {
    // Set before the clean-up below, which runs on the worker itself: StopThread returns at once
    // when it sees the flag, so the worker is not asked to stop itself.
    W->FThreadFailed.store(true);
    if (W->FHandle.load()) {
      W->FClosing.store(true);
      try {
        W->Stop();
      } catch (std::exception&) {
      }
      W->UnprepareHeaders();
      W->FApi.Close(W->FHandle.load());
      W->Closed();
      W->FCallback.Close();
    }
    Application->HandleException(this);
  }
}

// ---------------------------------------------------------------------------------
// TMMCustomWaveIn

TMMCustomWaveIn::TMMCustomWaveIn(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {
  FAllocator = new TMMAllocator;
  FBufferSize = 2048;
  FRealBufferSize = 2048;
}

// The order matters: the table is bound before the devices are counted, and the count is known
// before SetDeviceID checks its range against it. At design time no window is made; Open makes one
// if it is missing.
void TMMCustomWaveIn::Initialize() {
  BindApi();
  FNumDevs = int32_t(FApi.GetNumDevs());
  BuildFormat();
  SetDeviceID(0);
  if (!ComponentState().Contains(csDesigning)) FWindow = AllocateHWnd(TWndMethod(this, &TMMCustomWaveIn::WndProc));
}

// Close comes first because it still needs both the window, for notices, and the allocator, to
// which Closed returns the buffers.
TMMCustomWaveIn::~TMMCustomWaveIn() {
  Destroying();
  if (FHandle.load()) Close();
  if (FWindow) DeallocateHWnd(FWindow);
  FWindow = nullptr;
  delete FAllocator;
  FAllocator = nullptr;
}

// Never returns to its caller: the event comes first, then the exception. Code after a failed
// Check is therefore not reached.
void TMMCustomWaveIn::Error(const std::string& Text) {
  if (OnError) OnError(this);
  throw EMMWaveInError(Text);
}

// Guards the properties that shape the buffers or the format. Either a handle or the open flag is
// enough to refuse, which covers an opening that is only half done.
void TMMCustomWaveIn::CheckClosed() {
  if (FHandle.load() || (State() & StOpen)) Error(LoadLibStr(60));
}

std::string TMMCustomWaveIn::GetErrorText(MMRESULT Result) {
  char Text[256] = {};
  if (FApi.GetErrorText(Result, Text, 255) != MMSYSERR_NOERROR) return LoadLibStr(86);
  return Text;
}

void TMMCustomWaveIn::Check(MMRESULT Result, const char* Prefix) {
  if (Result != MMSYSERR_NOERROR) Error(std::string(Prefix) + GetErrorText(Result));
}

void TMMCustomWaveIn::SetNumBuffers(int32_t Value) {
  // A count of 1 or less is ignored rather than raised to a minimum, while a large one is cut:
  // 5000 becomes 4096.
  if (Value == FNumBuffers || Value <= 1) return;
  CheckClosed();
  FNumBuffers = std::min(Value, MaxBuffers);
}

// -1 is the wave mapper and counts as a device. An id out of range is stored as InvalidId without
// an error here; Open is what refuses it. The product name falls back to a resource text when the
// device gives none.
void TMMCustomWaveIn::SetDeviceID(TMMDeviceId Value) {
  CheckClosed();
  FProductName = LoadLibStr(160);
  if (FNumDevs > 0 && Value >= -1 && Value < FNumDevs) {
    WAVEINCAPS Caps{};
    if (FApi.GetDevCaps(UINT_PTR(intptr_t(Value)), &Caps, sizeof Caps) == MMSYSERR_NOERROR)
      FProductName.assign(Caps.szPname, strnlen(Caps.szPname, MAXPNAMELEN));
  }
  FDeviceID = (Value >= -1 && Value < FNumDevs) ? Value : InvalidId;
}

void TMMCustomWaveIn::SetCallBackMode(TMMCBMode Value) {
  if (Value == FCallBackMode) return;
  CheckClosed();
  if (Value == cmCallback && !Win95) {
    MessageBox(nullptr,
               "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95",
               "TMMWaveIn", MB_OK);
    return;
  }
  FCallBackMode = Value;
}

TMMMode TMMCustomWaveIn::Mode() const { return FChannels == 2 ? mStereo : FChannels == 1 ? mMono : mMultiChannel; }

void TMMCustomWaveIn::SetMode(TMMMode Value) {
  // Multichannel says nothing about how many channels are wanted, so that mode leaves the count as
  // it is.
  if (Value == mMono) SetChannels(1);
  if (Value == mStereo) SetChannels(2);
}

void TMMCustomWaveIn::SetChannels(int32_t Value) {
  if (Value == FChannels) return;
  CheckClosed();
  FChannels = std::clamp(Value, 1, 8);
  BuildFormat();
}

void TMMCustomWaveIn::SetBitLength(TMMBits Value) {
  if (Value == FBitLength) return;
  CheckClosed();
  FBitLength = Value;
  BuildFormat();
}

void TMMCustomWaveIn::SetSampleRate(int32_t Value) {
  if (Value == FSampleRate) return;
  CheckClosed();
  FSampleRate = std::clamp(Value, 8000, 100000);
  BuildFormat();
}

// Kept for the next worker, which applies it as it starts, and passed on to one that is already
// running.
void TMMCustomWaveIn::SetPriority(TThreadPriority Value) {
  FPriority = Value;
  if (TMMDSPThread* Thread = FCallback.Thread()) Thread->SetPriorityIndex(Value);
}

void TMMCustomWaveIn::SetTimeFormat(TMMTimeFormats Value) {
  FTimeFormat = Value;
  // The limit keeps its length and is only restated in the new unit, starting from the byte count.
  // In 8-bit mono at 11025 Hz, 2000 ms is 22050 bytes and so reads as 22050 samples. A negative
  // value means no limit and stays as it is.
  if (FMaxRecordTime < 0 || !PWaveFormat()) return;
  const int32_t Bytes = FMaxBytes.load();
  switch (Value) {
    case tfMillisecond: FMaxRecordTime = WaveBytesToMs(PWaveFormat(), Bytes); break;
    case tfSample: FMaxRecordTime = WaveBytesToSamples(PWaveFormat(), Bytes); break;
    default: FMaxRecordTime = Bytes; break;
  }
}

void TMMCustomWaveIn::SetMaxRecordTime(int32_t Value) {
  FMaxRecordTime = Value;
  ComputeMaxBytes();
}

// Turns the record time into bytes for BufferReady. No limit, no format or a conversion that
// raises gives 0x7FFFFFFF.
void TMMCustomWaveIn::ComputeMaxBytes() {
  int32_t Limit = 0x7FFFFFFF;
  const WAVEFORMATEX* F = PWaveFormat();
  if (FMaxRecordTime >= 0 && F) {
    try {
      switch (FTimeFormat) {
        case tfMillisecond: Limit = WaveMsToBytes(F, FMaxRecordTime); break;
        case tfSample: Limit = WaveSamplesToBytes(F, FMaxRecordTime); break;
        default: Limit = FMaxRecordTime; break;
      }
    } catch (Exception&) {
      Limit = 0x7FFFFFFF;
    }
    // Rounded down to whole blocks so that a recording never ends inside a sample frame: with a
    // block of 4, 1003 bytes become 1000.
    if (F->nBlockAlign > 0) Limit = Limit / F->nBlockAlign * F->nBlockAlign;
  }
  FMaxBytes.store(Limit);
}

void TMMCustomWaveIn::BuildFormat() {
  WAVEFORMATEX F{};
  // The ordinal of the bit length gives the sample width: 0 becomes 8 bits and 1 becomes 16.
  PcmMakeFormat(&F, (int32_t(FBitLength) + 1) * 8, FChannels, FSampleRate);
  SetPWaveFormat(&F);
}

// Changing the format closes the recorder. The rate, width and channel fields follow only a valid
// PCM format; another format is still passed on but leaves them alone, so the next change of one
// of those properties builds PCM from the old values.
void TMMCustomWaveIn::SetPWaveFormat(const WAVEFORMATEX* Format) {
  Close();
  if (Format && PcmIsValidFormat(Format)) {
    FSampleRate = int32_t(Format->nSamplesPerSec);
    FBitLength = Format->wBitsPerSample >= 16 ? b16Bit : b8Bit;
    FChannels = Format->nChannels;
  }
  inherited::SetPWaveFormat(Format);
}

int32_t TMMCustomWaveIn::GetBufferSize() { return inherited::GetBufferSize(); }

void TMMCustomWaveIn::SetBufferSize(int32_t Value) {
  if (Value == inherited::GetBufferSize()) return;
  // Must be closed, because the blocks released next are the ones an open recorder has handed to
  // the device. The size never falls below 32 bytes.
  CheckClosed();
  FAllocator->FreeAll();
  inherited::SetBufferSize(std::max(Value, 32));
}

// Asks twice: a query open, which does not really open the device, and for PCM also the format
// bits in the device's capabilities. Rates, widths or channel counts for which no bit is looked up
// here are accepted on the query alone.
bool TMMCustomWaveIn::CanRecordFormat(TMMDeviceId Id, const WAVEFORMATEX* Format) {
  if (Id < -1 || Id >= FNumDevs || !Format) return false;
  if (FApi.Open(nullptr, UINT(Id), Format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) return false;
  if (Format->wFormatTag != WAVE_FORMAT_PCM) return true;
  WAVEINCAPS Caps{};
  if (FApi.GetDevCaps(UINT_PTR(intptr_t(Id)), &Caps, sizeof Caps) != MMSYSERR_NOERROR) return false;
  const DWORD Rate = Format->nSamplesPerSec;
  int Group;
  if (Rate >= 8000 && Rate <= 11025)
    Group = 0;
  else if (Rate >= 11026 && Rate <= 22050)
    Group = 1;
  else if (Rate >= 22051 && Rate <= 48000)
    Group = 2;
  else
    return true;
  if ((Format->nChannels != 1 && Format->nChannels != 2) ||
      (Format->wBitsPerSample != 8 && Format->wBitsPerSample != 16))
    return true;
  // Four bits per rate group, in the order mono 8, stereo 8, mono 16, stereo 16. For 44100 Hz,
  // 16-bit stereo the group is 2, so the bit is 2 * 4 + 2 + 1 = 11, which is WAVE_FORMAT_4S16.
  const int Bit = Group * 4 + (Format->wBitsPerSample == 16 ? 2 : 0) + (Format->nChannels - 1);
  return (Caps.dwFormats >> Bit) & 1;
}

// ---------------------------------------------------------------------------------
// Opening and closing

void TMMCustomWaveIn::Open() {
  if (FNumDevs == 0) Error(LoadLibStr(160));
  if (FDeviceID == InvalidId) Error(LoadLibStr(61));
  if (!PWaveFormat()) Error(LoadLibStr(89));
  if (State() & StOpen) Close();
  if (!BeginOpen()) return;
  FStopPosted.store(false);
  try {
    if (!CanRecordFormat(FDeviceID, PWaveFormat())) Error(std::string("WaveInOpen:\n\r") + LoadLibStr(87));
    if (!FWindow) FWindow = AllocateHWnd(TWndMethod(this, &TMMCustomWaveIn::WndProc));
    FHandle.store(nullptr);
    FClosePending.store(false);
    // The worker has to be running before the device is opened, since Notice posts the buffers to
    // its thread id.
    if (FCallBackMode == cmThread) StartThread();
    HWAVEIN H = nullptr;
    MMRESULT R;
    // The callback function is used here whatever CallBackMode says; Notice then does the routing
    // the mode asks for. On other systems the device posts straight to the window.
    if (Win9x || WinNT4Up)
      R = FApi.Open(&H, UINT(FDeviceID), PWaveFormat(), reinterpret_cast<DWORD_PTR>(&TMMCustomWaveIn::WaveInCallback),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    else
      R = FApi.Open(&H, UINT(FDeviceID), PWaveFormat(), reinterpret_cast<DWORD_PTR>(FWindow), 0, CALLBACK_WINDOW);
    // Stored before the wait below, because WndProc drops an open message whose handle is not
    // FHandle.
    if (R == MMSYSERR_NOERROR) FHandle.store(H);
    Check(R, "WaveInOpen:\n\r");
    const uint8_t Saved = State();
    SetState(StClosed);
    TMMCustomSoundComponent::Opened();
    SetState(Saved);
    // The open flag comes from the open notice, which may arrive after the call has returned. The
    // wait gives it about one second, 100 steps of 10 ms, before the opening counts as failed.
    for (int I = 0; I < 100 && !(State() & StOpen); ++I) DelayMs(10, FCallBackMode == cmWindow);
    if (!(State() & StOpen)) Error(std::string("WaveInOpen:\n\r") + LoadLibStr(162));
    // Only now is there an open handle to prepare the headers with. They stay prepared through any
    // number of starts and stops until Close.
    AllocBuffers();
    PrepareHeaders();
    Opened();
  } catch (std::exception&) {
    CloseFailed(*this, StOpen);
    throw;
  }
}

void TMMCustomWaveIn::Opened() {
  if (OnOpen) OnOpen(this);
}

// Recording is stopped first. If the close is then deferred, this call ends early, and Stopped
// calls Close again once it finds FClosePending set. An exception on the way is reported through
// OnError and not passed on.
void TMMCustomWaveIn::Close() {
  if (!BeginClose()) return;
  try {
    if (State() & (StStarted | StPaused)) Stop();
    if (DeferClose()) return;
    if (HWAVEIN H = FHandle.load()) {
      // The reset makes the device give back every queued buffer. Headers must be unprepared after
      // that and before the handle is closed, since a device will not close while it still holds
      // buffers.
      FApi.Stop(H);
      FApi.Reset(H);
      UnprepareHeaders();
      FApi.Close(H);
      for (int I = 0; I < 100 && !(State() & StClosed); ++I) DelayMs(10, FCallBackMode == cmWindow);
      SetState(StClosed);
    } else {
      SetState(StClosed);
    }
    FWrapCount.store(0);
    FWrapBase.store(0);
    TMMCustomSoundComponent::Closed();
    // The worker outlives the device handle, so notices sent during the closing still have a
    // thread to go to.
    if (FCallBackMode == cmThread) StopThread();
    Closed();
  } catch (std::exception&) {
    if (OnError) OnError(this);
  }
  FClosing.store(false);
}

// Also run directly by the worker when it fails, so it resets handle, state and buffers on its
// own. The event is held back while the component is being destroyed.
void TMMCustomWaveIn::Closed() {
  FHandle.store(nullptr);
  SetState(StClosed);
  FreeBuffers();
  FClosing.store(false);
  if (OnClose && !Destroying()) OnClose(this);
}

void TMMCustomWaveIn::AllocBuffers() {
  const int32_t Size = inherited::GetBufferSize();
  for (int32_t I = 0; I < FNumBuffers; ++I) {
    if (FBuffers[I]) continue;
    // Header and sample data share one block, with lpData pointing just behind the header, so
    // freeing the header frees both. A slot that is already filled is kept.
    void* Block = FAllocator->AllocKeep(GMEM_ZEROINIT, uint32_t(WaveHdrBytes + Size));
    if (!Block) Error(LoadLibStr(64));
    std::memset(Block, 0, size_t(WaveHdrBytes + Size));
    auto* H = static_cast<PWaveHdr>(Block);
    H->lpData = static_cast<char*>(Block) + WaveHdrBytes;
    H->dwBufferLength = DWORD(Size);
    FBuffers[I] = H;
  }
}

void TMMCustomWaveIn::PrepareHeaders() {
  for (int32_t I = 0; I < FNumBuffers; ++I)
    if (FBuffers[I])
      Check(FApi.PrepareHeader(FHandle.load(), FBuffers[I], sizeof(WAVEHDR)), "WaveInPrepareHeader:\n\r");
}

// Every buffer is given back before a reset returns; one that still is not done is a
// fault of the device: it is waited for on the clock, and never freed while the device
// may still write into it.
void TMMCustomWaveIn::UnprepareHeaders() {
  for (int32_t I = 0; I < FNumBuffers; ++I) {
    PWaveHdr H = FBuffers[I];
    if (!H || !(H->dwFlags & WHDR_PREPARED)) continue;
    // Up to 500 steps of 10 ms, about five seconds for each buffer.
    for (int T = 0; T < 500 && (H->dwFlags & WHDR_INQUEUE); ++T) Sleep(10);
    if (H->dwFlags & WHDR_INQUEUE) {
      LogMessage("TMMWaveIn: a buffer never came back from the device; it is kept");
      // Emptying the slot hides the block from FreeBuffers.
      FBuffers[I] = nullptr;
      continue;
    }
    FApi.UnprepareHeader(FHandle.load(), H, sizeof(WAVEHDR));
  }
}

void TMMCustomWaveIn::FreeBuffers() {
  for (int32_t I = 0; I < MaxBuffers; ++I)
    if (FBuffers[I]) {
      void* Block = FBuffers[I];
      FBuffers[I] = nullptr;
      FAllocator->Free(Block);
    }
}

// ---------------------------------------------------------------------------------
// Recording

void TMMCustomWaveIn::Start() {
  if (!(State() & StOpen)) Open();
  if (!(State() & StOpen) || (State() & StStarted)) return;
  try {
    // All counters and flags are reset before the first buffer is queued, so nothing left from an
    // earlier recording can end this one or shift its position.
    FDelivered.store(0);
    FNextIndex = 0;
    FRunning.store(0);
    FStopPending.store(false);
    FStopping.store(false);
    FResetting.store(false);
    FStopPosted.store(false);
    FQueued.store(0);
    FLastPosition.store(0);
    FWrapCount.store(0);
    FWrapBase.store(0);
    // Worked out again because the format may have changed since the record time was set, and the
    // same time then means other bytes.
    ComputeMaxBytes();
    for (int32_t I = 0; I < FNumBuffers; ++I) AddBuffer(FBuffers[I]);
    Started();
  } catch (std::exception&) {
    CloseFailed(*this, StStarted);
    throw;
  }
}

void TMMCustomWaveIn::AddBuffer(PWaveHdr Buffer) {
  // A buffer comes back marked done, and that mark is cleared before it is queued again.
  Buffer->dwFlags = (Buffer->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  {
    std::lock_guard<TMMCriticalSection> G(FLock);
    // Counted before the device gets the buffer: it may come back on another thread before the
    // call returns, and the count would drop first. A refusal takes the count back.
    FQueued.fetch_add(1);
  }
  const MMRESULT R = FApi.AddBuffer(FHandle.load(), Buffer, sizeof(WAVEHDR));
  if (R != MMSYSERR_NOERROR) {
    std::lock_guard<TMMCriticalSection> G(FLock);
    FQueued.fetch_sub(1);
  }
  Check(R, "WaveInAddBuffer:\n\r");
}

void TMMCustomWaveIn::Started() {
  // Set before the device runs, since BufferDone ignores buffers until the recorder is started. If
  // a pause was asked for beforehand, the buffers are queued but the device stays idle until
  // Restart.
  AddState(StStarted);
  if (!(State() & StPaused)) Check(FApi.Start(FHandle.load()), "WaveInStart:\n\r");
  TMMCustomSoundComponent::Started();
  CPULoadStart();
  if (OnStart) OnStart(this);
}

void TMMCustomWaveIn::Pause() {
  if (!(State() & StOpen)) Open();
  if (!(State() & StOpen) || (State() & StPaused)) return;
  try {
    // Stopping the device keeps the empty buffers queued, so Restart needs only to start it again.
    // Pausing before a start merely sets the flag that Started looks at.
    if (State() & StStarted) Check(FApi.Stop(FHandle.load()), "WaveInPause:\n\r");
    Paused();
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMCustomWaveIn::Paused() {
  AddState(StPaused);
  TMMCustomSoundComponent::Paused();
  if (OnPause) OnPause(this);
}

void TMMCustomWaveIn::Restart() {
  if (!(State() & StStarted) || !(State() & StPaused)) return;
  try {
    Check(FApi.Start(FHandle.load()), "WaveInRestart:\n\r");
    Restarted();
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMCustomWaveIn::Restarted() {
  RemoveState(StPaused);
  TMMCustomSoundComponent::Restarted();
  if (OnRestart) OnRestart(this);
}

// Waits about one second at most and tells whether the device has given everything back.
bool TMMCustomWaveIn::WaitQueueEmpty() {
  for (int I = 0; I < 100 && FQueued.load() > 0; ++I) DelayMs(10, FCallBackMode == cmWindow);
  return FQueued.load() == 0;
}

void TMMCustomWaveIn::Stop() {
  if (!(State() & (StStarted | StPaused))) return;
  try {
    {
      std::lock_guard<TMMCriticalSection> G(FLock);
      // Set ahead of the device call so that buffers coming back from here on are not queued
      // again. Until FResetting is set as well, those holding data are still delivered; after that
      // they are only counted.
      FStopping.store(true);
      Check(FApi.Stop(FHandle.load()), "WaveInStop:\n\r");
      FWrapCount.store(0);
      FWrapBase.store(0);
      FResetting.store(true);
      Check(FApi.Reset(FHandle.load()), "WaveInReset:\n\r");
    }
    // A stop raised inside BufferReady, for example by the record limit, arrives with FRunning
    // above zero. It must not wait, as the thread it runs on may be the one that has to take in
    // the remaining buffers.
    if (FRunning.load() == 0) WaitQueueEmpty();
    Stopped();
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMCustomWaveIn::Stopped() {
  if (!BeginStopped()) return;
  RemoveState(StStarted | StPaused);
  FNextIndex = 0;
  FQueued.store(0);
  FStopPending.store(false);
  CPULoadStop();
  TMMCustomSoundComponent::Stopped();
  if (OnStop && !Destroying()) OnStop(this);
  // Completes a close that was put off while the recording was still ending.
  if (FClosePending.load()) Close();
}

// ---------------------------------------------------------------------------------
// The buffer path

void TMMCustomWaveIn::BufferDone(PWaveHdr Buffer) {
  if (!(State() & StStarted)) return;
  // While stopping, a buffer is counted off and not queued again. The last one to return clears
  // FResetting.
  if (FStopping.load() || FResetting.load()) {
    if (int32_t(Buffer->dwBytesRecorded) > 0 && !FResetting.load()) BufferReady(Buffer);
    std::lock_guard<TMMCriticalSection> G(FLock);
    if (FQueued.fetch_sub(1) - 1 <= 0) FResetting.store(false);
    return;
  }
  FRunning.fetch_add(1);
  // Runs however the block is left, by exception too. The last buffer to leave with a stop pending
  // posts the stop to the window, so it is carried out on the window's thread; the exchange lets
  // only one message out.
  struct TLeave {
    TMMCustomWaveIn* Self;
    ~TLeave() {
      if (Self->FRunning.fetch_sub(1) - 1 == 0 && Self->FStopPending.load() && !Self->FStopPosted.exchange(true)) {
        Self->FStopping.store(true);
        PostMessage(Self->FWindow, MM_WAVEIN_STOP, reinterpret_cast<WPARAM>(Self->FHandle.load()), 0);
      }
    }
  } Leave{this};
  try {
    {
      std::lock_guard<TMMCriticalSection> G(FLock);
      FQueued.fetch_sub(1);
    }
    BufferReady(Buffer);
    if (!FStopPending.load() && !FStopping.load()) {
      const int64_t Position = GetSamplePosition();
      const int64_t Last = FLastPosition.load();
      // A position that falls back by 65535 samples or more is taken as the device's counter
      // wrapping round. Zero is left out, because GetSamplePosition also returns it when there is
      // no position to read.
      if (Position > 0 && Last - Position >= 0xFFFF) {
        // The wrap point is the last position raised to the end of its 0x100000 range: 0x07FFF000
        // gives 0x07FFFFFF. GetPosition64 adds this base once for each wrap.
        FWrapBase.store((Last & 0xFFF00000) | 0xFFFFF);
        FWrapCount.fetch_add(1);
      }
      FLastPosition.store(Position);
      AddBuffer(Buffer);
    }
  } catch (std::exception&) {
    if (OnError) OnError(this);
    throw;
  }
}

void TMMCustomWaveIn::BufferReady(PWaveHdr lpWaveHdr) {
  CPULoadEnter();
  struct TLeave {
    ~TLeave() { CPULoadLeave(); }
  } Leave;
  const int64_t Limit = FMaxBytes.load();
  const int64_t Total = FDelivered.fetch_add(int64_t(lpWaveHdr->dwBytesRecorded)) + lpWaveHdr->dwBytesRecorded;
  bool Reached = false;
  // The buffer that crosses the limit is trimmed before it goes on. With a limit of 22050 and
  // buffers of 2048 bytes, the eleventh brings the total to 22528, which is 478 over, so it passes
  // on 1570 bytes.
  if (FMaxRecordTime > 0 && Total >= Limit) {
    const int64_t Over = Total - Limit;
    lpWaveHdr->dwBytesRecorded = DWORD(std::max<int64_t>(int64_t(lpWaveHdr->dwBytesRecorded) - Over, 0));
    FDelivered.store(Limit);
    Reached = true;
  }
  if (++FNextIndex >= FNumBuffers) FNextIndex = 0;
  inherited::BufferReady(lpWaveHdr);
  // Only after delivery, so the trimmed last buffer still reaches the output.
  if (Reached && !FStopping.load() && !FStopPending.load()) Stop();
}

// ---------------------------------------------------------------------------------
// Notices

void TMMCustomWaveIn::Notice(UINT Msg, PWaveHdr Header) {
  // The open and close notices set the state that Open and Close wait for. Posted buffers carry
  // the handle, which lets the receiver tell them from those of an earlier opening.
  switch (Msg) {
    case MM_WIM_OPEN: SetState(StOpen); break;
    case MM_WIM_CLOSE: SetState(StClosed); break;
    case MM_WIM_DATA:
      switch (FCallBackMode) {
        case cmWindow:
          PostMessage(FWindow, MM_WIM_DATA, reinterpret_cast<WPARAM>(FHandle.load()), reinterpret_cast<LPARAM>(Header));
          break;
        case cmCallback: BufferDone(Header); break;
        case cmThread:
          PostThreadMessage(FCallback.ThreadId(), MM_WIM_DATA, reinterpret_cast<WPARAM>(FHandle.load()),
                            reinterpret_cast<LPARAM>(Header));
          break;
      }
      break;
    default: break;
  }
}

void TMMCustomWaveIn::WaveInCallback(HWAVEIN, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR) {
  auto* Self = reinterpret_cast<TMMCustomWaveIn*>(Instance);
  // The caller is the system's audio code, so no exception may leave this function.
  try {
    Self->Notice(Msg, reinterpret_cast<PWaveHdr>(Param1));
  } catch (std::exception&) {
    Self->Close();
    Application->HandleException(Self);
  }
}

void TMMCustomWaveIn::WndProc(TMessage& Message) {
  try {
    // A message still queued from a handle since closed is dropped; its header may point to a
    // freed buffer.
    const bool Ours = FHandle.load() && reinterpret_cast<HWAVEIN>(Message.WParam) == FHandle.load();
    if (Message.Msg == MM_WIM_OPEN || Message.Msg == MM_WIM_CLOSE) {
      if (Ours) Notice(Message.Msg, nullptr);
      return;
    }
    if (Message.Msg == MM_WIM_DATA) {
      if (Ours) BufferDone(reinterpret_cast<PWaveHdr>(Message.LParam));
      return;
    }
    if (Message.Msg == MM_WAVEIN_STOP) {
      if (Ours) Stop();
      return;
    }
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
  } catch (std::exception&) {
    Close();
    Application->HandleException(this);
  }
}

// ---------------------------------------------------------------------------------
// The thread

void TMMCustomWaveIn::StartThread() {
  std::lock_guard<TMMCriticalSection> G(FLock);
  // Cleared for each new worker; left set, it would make StopThread skip this one.
  FThreadFailed.store(false);
  if (!FCallback.Start(new TMMWaveInThread(this), 5000, TMMCallbackThread::exNone))
    Error(std::string("WaveIn:\n\r") + LoadLibStr(88));
}

void TMMCustomWaveIn::StopThread() {
  if (FCallBackMode != cmThread || FThreadFailed.load() || !FCallback.StopEvent()) return;
  FCallback.Stop();
}

// ---------------------------------------------------------------------------------
// Position

int64_t TMMCustomWaveIn::GetSamplePosition() {
  const HWAVEIN H = FHandle.load();
  if (!H || !(State() & StOpen) || !PWaveFormat() || FClosing.load()) return 0;
  MMTIME T{};
  T.wType = TIME_SAMPLES;
  // A driver may answer in another unit than the one asked for and says so in wType. If it is not
  // samples, the position is asked for in bytes and converted.
  if (FApi.GetPosition(H, &T, sizeof T) == MMSYSERR_NOERROR && T.wType == TIME_SAMPLES) return int64_t(T.u.sample);
  T = MMTIME{};
  T.wType = TIME_BYTES;
  Check(FApi.GetPosition(H, &T, sizeof T), "WaveInGetPosition:\n\r");
  return WaveBytesToSamples(PWaveFormat(), int32_t(T.u.cb));
}

int64_t TMMCustomWaveIn::GetPosition64() {
  if (!(State() & StOpen) || !PWaveFormat() || FClosePending.load()) return 0;
  // One wrap with a base of 134217727 and a device position of 256 gives 134217983 samples.
  const int64_t Samples = FWrapCount.load() * FWrapBase.load() + GetSamplePosition();
  int64_t Value;
  switch (FTimeFormat) {
    case tfMillisecond: Value = WaveSamplesToMs64(PWaveFormat(), Samples); break;
    case tfByte: Value = WaveSamplesToBytes64(PWaveFormat(), Samples); break;
    default: Value = Samples; break;
  }
  // The limit is kept in the current time format, so it can be compared with the converted value
  // directly.
  if (FMaxRecordTime > 0) Value = std::min<int64_t>(Value, FMaxRecordTime);
  return Value;
}

// Published interface: the programs do not call it.
int32_t TMMCustomWaveIn::GetPositionValue() { return int32_t(GetPosition64()); }

// ---------------------------------------------------------------------------------

TMMWaveIn::TMMWaveIn(TComponent* AOwner) : TMMCustomWaveIn(AOwner) { Initialize(); }

void TMMWaveIn::BindApi() { BindWaveInApi(FApi); }

// Returns false and leaves Name as it was if the device does not answer. The length is bounded
// because the name field may fill its array without a closing zero.
bool GetWaveInDeviceName(TMMDeviceId Id, std::string& Name) {
  WAVEINCAPS Caps{};
  if (waveInGetDevCaps(UINT_PTR(intptr_t(Id)), &Caps, sizeof Caps) != MMSYSERR_NOERROR) return false;
  Name.assign(Caps.szPname, strnlen(Caps.szPname, MAXPNAMELEN));
  return true;
}

namespace {

std::mutex DeviceListLock;
TStringList* DeviceList = nullptr;

}  // namespace

void BuildWaveInDeviceList() {
  std::lock_guard<std::mutex> G(DeviceListLock);
  if (!DeviceList) DeviceList = new TStringList;
  DeviceList->Clear();
  const UINT Count = waveInGetNumDevs();
  for (UINT I = 0; I < Count; ++I) {
    std::string Name;
    if (GetWaveInDeviceName(TMMDeviceId(I), Name))
      DeviceList->AddObject(Name, reinterpret_cast<TObject*>(uintptr_t(I)));
  }
}

TStrings* WaveInDevices() {
  {
    // The lock is released before the list is built, since BuildWaveInDeviceList takes the same
    // non-recursive mutex and would otherwise block for good.
    std::lock_guard<std::mutex> G(DeviceListLock);
    if (DeviceList) return DeviceList;
  }
  BuildWaveInDeviceList();
  return DeviceList;
}
