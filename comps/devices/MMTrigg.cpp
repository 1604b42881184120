/*
 * Drives a chain from a worker thread, pulling blocks from the input and pushing them to the
 * output through one buffer, FBuffer. Start opens the trigger when needed, pulls the first block
 * on the calling thread and signals the go event. Transfer, on the worker, then delivers the held
 * block and pulls the next while more is expected. A stop or close requested during a transfer is
 * put off, using FBusy, FStopPending and FClosePending, until the transfer ends and posts a
 * message to the trigger's window.
 */
#include "MMTrigg.h"

#include <cstring>

#include "RunState.h"
#include "core/MMUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "win/Memory.h"
#include "win/Sync.h"

MM_IMPLEMENT_CLASS(TMMTriggerThread)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMTrigger, P) {
  P.Object("Input", &TMMTrigger::GetInput, &TMMTrigger::SetInput);
  P.Object("Output", &TMMTrigger::GetOutput, &TMMTrigger::SetOutput);
  P.Integer("BufferSize", &TMMTrigger::GetBufferSize, &TMMTrigger::SetBufferSize).Default(2048);
  P.Integer("Interval", &TMMTrigger::Interval, &TMMTrigger::SetInterval).Default(0);
  P.Boolean("Synchronize", &TMMTrigger::Synchronize, &TMMTrigger::SetSynchronize).Default(0);
}

namespace {

// The component at the end of a chain's output side.
TMMDSPComponent* ChainEnd(TMMDSPComponent* From) {
  TMMDSPComponent* End = nullptr;
  for (TMMDSPComponent* C = From; C; C = C->GetOutput()) End = C;
  return End;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The worker

TMMTriggerThread::TMMTriggerThread(TMMTrigger* Trigger) : TMMDSPThread(Trigger), FTrigger(Trigger) {}

void TMMTriggerThread::Execute() {
  TMMTrigger* T = FTrigger;
  const HANDLE Events[2] = {T->FCallback.StopEvent(), T->FCallback.Extra()};
  const HANDLE Ack = T->FCallback.Answer();
  try {
    SetPriorityIndex(tpNormal);
    SetEvent(Ack);
    while (!Terminated()) {
      const DWORD R = WaitForMultipleObjects(2, Events, FALSE, INFINITE);
      if (R == WAIT_OBJECT_0) break;
      if (R != WAIT_OBJECT_0 + 1) continue;
      // Paused: the next go comes with the restart.
      if (T->FPauseGate.load()) continue;
      if (!T->FStopping.load()) T->Transfer();
      if (T->FStopping.load()) continue;
      Sleep(DWORD(std::max(T->FInterval, 1)));
      // The worker signals its own next go. The paused and stopping branches above skip this,
      // which halts the cycle until Restart or Start signals again.
      SetEvent(Events[1]);
      MSG Msg;
      while (PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&Msg);
    }
    SetEvent(Ack);
  } catch (std::exception&) {
    // Set first, so that the Close below reaches EndThread with it true and calls FCallback.Close
    // rather than Stop, and SynchronizeCall no longer routes through this thread.
    T->FThreadEnded.store(true);
    Application->HandleException(this);
    if (T->Has(TMMTrigger::tsOpen)) Synchronize([T] { T->Close(); });
  }
}

// ---------------------------------------------------------------------------------
// TMMTrigger

TMMTrigger::TMMTrigger(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {
  FAllocator = new TMMAllocator;
  FBufferSize = 2048;
  FRealBufferSize = 2048;
}

TMMTrigger::~TMMTrigger() {
  Destroying();
  Close();
  if (FWindow) DeallocateHWnd(FWindow);
  FWindow = nullptr;
  delete FAllocator;
}

void TMMTrigger::Error(const std::string& Msg) {
  if (OnError) OnError(this);
  throw EMMTriggerError(Msg);
}

void TMMTrigger::SetPWaveFormat(const WAVEFORMATEX* Format) {
  Close();
  inherited::SetPWaveFormat(Format);
}

void TMMTrigger::SetBufferSize(int32_t Value) {
  if (Value == FBufferSize) return;
  if (Has(tsOpen)) Error(LoadLibStr(60));
  FAllocator->FreeAll();
  inherited::SetBufferSize(std::max(Value, 32));
}

void TMMTrigger::SynchronizeCall(const TMMDSPProc& Proc, TComponent* Component) {
  if (!Proc) return;
  // Calls made on the worker go through Synchronize, others run directly. Proc is captured by
  // reference, which relies on Synchronize returning after the call has run.
  TMMDSPThread* Thread = FCallback.Thread();
  if (Thread && !FThreadEnded.load() && GetCurrentThreadId() == Thread->ThreadID())
    Thread->Synchronize([&Proc, Component] { Proc(Component); });
  else
    Proc(Component);
}

void TMMTrigger::StartThread() {
  std::lock_guard<TMMCriticalSection> G(FLock);
  FThreadEnded.store(false);
  // The extra event is the go of each transfer.
  if (!FCallback.Start(new TMMTriggerThread(this), 5000, TMMCallbackThread::exAuto)) {
    FThreadEnded.store(true);
    Error(std::string("Trigger:\n\r") + LoadLibStr(88));
  }
}

void TMMTrigger::EndThread() {
  FPauseGate.store(false);
  if (FThreadEnded.load())
    FCallback.Close();
  else
    FCallback.Stop();
  FThreadEnded.store(true);
}

// ---------------------------------------------------------------------------------

void TMMTrigger::Open() {
  if (!PWaveFormat()) Error(std::string("TriggerOpen:\n\r") + LoadLibStr(89));
  if (Has(tsOpen)) Close();
  // A close put off by a running transfer leaves FClosing set. Open then returns without an error,
  // which is why Start tests tsOpen again after calling it.
  if (FClosing.load()) return;
  FStopping.store(false);
  FClosePending.store(false);
  try {
    if (!FWindow) FWindow = AllocateHWnd(TWndMethod(this, &TMMTrigger::WndProc));
    TMMCustomSoundComponent::Opened();
    StartThread();
    const int32_t Size = inherited::GetBufferSize();
    void* Block = FAllocator->AllocKeep(GMEM_ZEROINIT, uint32_t(WaveHdrBytes + Size));
    if (!Block) Error(LoadLibStr(64));
    std::memset(Block, 0, size_t(WaveHdrBytes + Size));
    FBuffer = static_cast<PWaveHdr>(Block);
    FBuffer->lpData = static_cast<char*>(Block) + WaveHdrBytes;
    FBuffer->dwBufferLength = DWORD(Size);
    FState.store(tsOpen);
    if (OnOpen) OnOpen(this);
  } catch (std::exception&) {
    if (OnError) OnError(this);
    // What the chain opened before the failure closes again: a reader left reading would
    // refuse the next run.
    try {
      TMMCustomSoundComponent::Closed();
    } catch (std::exception&) {
    }
    Close();
    FState.store(0);
    throw;
  }
}

void TMMTrigger::Close() {
  // While FClosing is set, a further call passes just when FClosePending says an earlier one was
  // put off. That earlier call found a transfer running and returned; DeferredStop calls Close
  // again once the transfer is over.
  if (!Has(tsOpen) || (FClosing.load() && !FClosePending.load())) return;
  FClosing.store(true);
  try {
    if (Has(tsStarted) || Has(tsPaused)) Stop();
    if (FStopPending.load()) {
      FClosePending.store(true);
      return;
    }
    FClosePending.store(false);
    FState.store(0);
    TMMCustomSoundComponent::Closed();
    EndThread();
    if (FBuffer) FAllocator->Free(FBuffer);
    FClosing.store(false);
    if (OnClose) OnClose(this);
  } catch (std::exception&) {
    FClosing.store(false);
  }
}

int32_t TMMTrigger::Pull() {
  FMoreBuffers = false;
  BufferLoad(FBuffer, FMoreBuffers);
  const int32_t Bytes = int32_t(FBuffer->dwBytesRecorded);
  // A block without bytes ends the stream, whatever was reported with it. FMoreBuffers starts
  // false on each pull, so it must be set during the pull to keep the run going.
  if (Bytes <= 0) FMoreBuffers = false;
  return Bytes;
}

void TMMTrigger::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // Restored on each pull, because the last line cuts it to the bytes received. After a 500-byte
  // block the next pull would otherwise offer just 500.
  lpWaveHdr->dwBufferLength = DWORD(inherited::GetBufferSize());
  lpWaveHdr->dwBytesRecorded = 0;
  lpWaveHdr->LoopRequest = 0;
  // The pull itself; the trigger fires OnBufferFilled after it.
  if (OnBufferLoad) OnBufferLoad(this, lpWaveHdr, MoreBuffers);
  if (FInput) FInput->BufferLoad(lpWaveHdr, MoreBuffers);
  lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
}

void TMMTrigger::Start() {
  if (!Has(tsOpen)) Open();
  if (!Has(tsOpen) || Has(tsStarted)) return;
  try {
    FBusy.store(0);
    FStopPending.store(false);
    FClosePending.store(false);
    FStopping.store(false);
    FState.fetch_and(~uint32_t(tsWriteFailure));
    TMMCustomSoundComponent::Started();
    FMoreBuffers = true;
    FState.fetch_or(tsStarted);
    // The first pull comes before the go, so that the worker has a block to deliver. If the
    // trigger was paused before it started, the go is left to Restart. An empty first pull stops
    // the chain and raises an error.
    if (Pull() > 0) {
      if (OnBufferFilled) OnBufferFilled(this, FBuffer);
      if (!Has(tsPaused)) SetEvent(FCallback.Extra());
      if (OnStart) OnStart(this);
    } else {
      TMMCustomSoundComponent::Stopped();
      Error(std::string("TriggerStart:\n\r") + LoadLibStr(80));
    }
  } catch (std::exception&) {
    if (OnError) OnError(this);
    FStopPending.store(false);
    FState.fetch_and(~uint32_t(tsStarted | tsPaused));
    Close();
    FState.store(0);
    throw;
  }
}

// Waits for the worker only when it is not the caller and not waiting for the caller.
void TMMTrigger::Pause() {
  if (!Has(tsOpen)) Open();
  if (!Has(tsOpen) || Has(tsPaused)) return;
  try {
    if (Has(tsStarted)) {
      std::lock_guard<TMMCriticalSection> G(FLock);
      // The gate is set before the wait, so that the worker drops its next go. The wait is limited
      // to 5000 sleeps of 1 ms, after which the pause goes ahead regardless.
      FPauseGate.store(true);
      const bool Worker = FCallback.Thread() && GetCurrentThreadId() == FCallback.ThreadId();
      if (!Worker && !FDelivering.load())
        for (int I = 0; I < 5000 && FInTransfer.load(); ++I) Sleep(1);
    }
    FState.fetch_or(tsPaused);
    TMMCustomSoundComponent::Paused();
    if (OnPause) OnPause(this);
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMTrigger::Restart() {
  if (!Has(tsStarted) || !Has(tsPaused)) return;
  try {
    // The gate must open before the go is signalled below: the worker drops a go it finds while
    // the gate is shut, and the run would stay halted.
    FPauseGate.store(false);
    FState.fetch_and(~uint32_t(tsPaused));
    TMMCustomSoundComponent::Restarted();
    if (OnRestart) OnRestart(this);
    if (!FStopping.load()) SetEvent(FCallback.Extra());
  } catch (std::exception&) {
    CloseAfterError(*this);
    throw;
  }
}

void TMMTrigger::Stop() {
  if (!Has(tsStarted) && !Has(tsPaused)) return;
  {
    std::lock_guard<TMMCriticalSection> G(FLock);
    FStopping.store(true);
  }
  DeferredStop();
}

void TMMTrigger::DeferredStop() {
  // During a transfer just the request is recorded. tsStarted and tsPaused keep their values, so
  // the later Stop from WndProc passes its first test and completes the work with FBusy at 0.
  if (FBusy.load() > 0) {
    FStopPending.store(true);
    return;
  }
  FState.fetch_and(~uint32_t(tsStarted | tsPaused));
  FPauseGate.store(false);
  FStopPending.store(false);
  TMMCustomSoundComponent::Stopped();
  if (OnStop) OnStop(this);
  if (FClosePending.load()) Close();
}

void TMMTrigger::DeliverProc(TComponent*) { TMMDSPComponent::BufferReady(FBuffer); }

void TMMTrigger::Deliver() {
  TMMDSPComponent* Sink = ChainEnd(FOutput);
  const bool WasOpen = Sink && Sink->IsOpen();
  if (FSynchronize) {
    FDelivering.store(true);
    struct TDone {
      std::atomic<bool>& Flag;
      ~TDone() { Flag.store(false); }
    } Done{FDelivering};
    SynchronizeCall(TMMDSPProc(this, &TMMTrigger::DeliverProc), this);
  } else {
    TMMDSPComponent::BufferReady(FBuffer);
  }
  // A sink that closed itself on this buffer could not write it.
  if (WasOpen && !Sink->IsOpen()) FState.fetch_or(tsWriteFailure);
}

void TMMTrigger::Transfer() {
  // With three blocks, Start pulls block 1, the first transfer delivers 1 and pulls 2, and the
  // second delivers 2, pulls 3 with FMoreBuffers false and delivers 3 at once.
  if (!Has(tsStarted) || FStopping.load()) return;
  FBusy.fetch_add(1);
  FInTransfer.store(true);
  struct TFinish {
    TMMTrigger* Self;
    ~TFinish() {
      Self->FInTransfer.store(false);
      // This runs on exceptions too. fetch_sub returns the old count, so 1 - 1 = 0 marks the last
      // transfer out. Posting moves the stop to the window's thread, since a stop can lead to
      // Close and so to ending the worker, which should not wait for itself.
      if (Self->FBusy.fetch_sub(1) - 1 == 0 && (Self->FStopPending.load() || !Self->FMoreBuffers)) {
        Self->FStopping.store(true);
        PostMessage(Self->FWindow, MM_TRIGGER_STOP, 0, 0);
      }
    }
  } Finish{this};
  try {
    Deliver();
    if (FMoreBuffers && !FStopPending.load()) {
      // An empty pull is an error here because the previous pull promised more data.
      if (Pull() <= 0) Error(LoadLibStr(81));
      if (!FStopPending.load()) {
        if (OnBufferFilled) OnBufferFilled(this, FBuffer);
        if (!FMoreBuffers) Deliver();
      }
    }
  } catch (std::exception&) {
    // An unhandled error goes on to Execute, which closes the trigger. A handled one ends here;
    // after an empty pull FMoreBuffers is false, so Finish still requests the stop.
    FHandled = false;
    if (OnError) OnError(this);
    if (OnErrorEx) OnErrorEx(this, FHandled);
    if (!FHandled) throw;
  }
}

void TMMTrigger::WndProc(TMessage& Message) {
  if (Message.Msg != MM_TRIGGER_STOP) {
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  try {
    // Completes a stop that was put off, and through DeferredStop also a close that was waiting
    // for it.
    Stop();
  } catch (std::exception&) {
    Close();
    Application->HandleException(this);
  }
}
