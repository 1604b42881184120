#pragma once
// The trigger: a sound component without a device that pulls audio through its input
// chain as fast as its worker thread allows (or at a fixed pace) and pushes each buffer
// into its output chain. The offline jobs (decoding, encoding, ripping, analysing,
// exporting) run through it.
//
// The worker pauses only between transfers, at its wait for the next one, so a pause
// never freezes it inside a pull that holds a lock. The end of the audio, and a stop or
// close asked for during a transfer, are completed on the main thread through the
// trigger's hidden window.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/MMAlloc.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"

MM_DECLARE_EXCEPTION(EMMTriggerError, Exception);

// The message that completes a stop on the main thread.
inline constexpr UINT MM_TRIGGER_STOP = 32769;

class TMMTrigger;

class TMMTriggerThread : public TMMDSPThread {
  MM_DECLARE_CLASS(TMMTriggerThread, TMMDSPThread)
 public:
  explicit TMMTriggerThread(TMMTrigger* Trigger);

 protected:
  void Execute() override;

 private:
  TMMTrigger* FTrigger;
};

class TMMTrigger : public TMMCustomSoundComponent {
  MM_DECLARE_CLASS(TMMTrigger, TMMCustomSoundComponent)
 public:
  // The state word: a set of these flags; closed is none of them.
  enum : uint32_t { tsOpen = 1, tsStarted = 2, tsWriteFailure = 4, tsPaused = 8 };

  explicit TMMTrigger(TComponent* AOwner);
  ~TMMTrigger() override;

  // The trigger has no device: these keep nothing.
  void SetNumBuffers(int32_t) override {}
  int32_t GetNumBuffers() override { return 1; }
  void SetDeviceID(TMMDeviceId) override {}
  TMMDeviceId GetDeviceID() override { return InvalidId; }
  void SetProductName(const std::string&) override {}
  std::string GetProductName() override { return ""; }
  void SetCallBackMode(TMMCBMode) override {}
  TMMCBMode GetCallBackMode() override { return cmThread; }

  virtual void Error(const std::string& Msg);
  virtual void Open();
  virtual void Close();
  virtual void Start();
  virtual void Pause();
  virtual void Restart();
  virtual void Stop();

  void Opened() override { Open(); }
  void Closed() override { Close(); }
  void Started() override { Start(); }
  void Paused() override { Pause(); }
  void Restarted() override { Restart(); }
  void Stopped() override { Stop(); }
  // The trigger pulls its buffers itself: a pushed one is not taken.
  void BufferReady(PWaveHdr) override {}
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void SetBufferSize(int32_t Value) override;

  uint32_t State() const { return FState.load(); }
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value) { FInterval = std::max(Value, 0); }
  bool Synchronize() const { return FSynchronize; }
  void SetSynchronize(bool Value) { FSynchronize = Value; }
  // Runs Proc(Component) on the main thread through the worker's synchronisation while
  // the worker exists; otherwise directly.
  void SynchronizeCall(const TMMDSPProc& Proc, TComponent* Component);

  TNotifyEvent OnError;
  TMMErrorEvent OnErrorEx;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;

 private:
  friend class TMMTriggerThread;
  bool Has(uint32_t Flag) const { return FState.load() & Flag; }
  int32_t Pull();
  void Deliver();
  void DeliverProc(TComponent*);
  void CloseProc(TComponent*) { Close(); }
  void Transfer();
  void DeferredStop();
  void StartThread();
  void EndThread();
  void WndProc(TMessage& Message);

  std::atomic<uint32_t> FState{0};
  PWaveHdr FBuffer = nullptr;
  bool FMoreBuffers = false;
  std::atomic<int32_t> FBusy{0};
  std::atomic<bool> FStopPending{false};
  std::atomic<bool> FClosePending{false};
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FClosing{false};
  // The pause gate: the worker waits at it between transfers.
  std::atomic<bool> FPauseGate{false};
  std::atomic<bool> FInTransfer{false};
  std::atomic<bool> FDelivering{false};
  TMMCriticalSection FLock;
  bool FLockMade = false;
  TMMCallbackThread FCallback;
  std::atomic<bool> FThreadEnded{true};
  HWND FWindow = nullptr;
  TMMAllocator* FAllocator = nullptr;
  int32_t FInterval = 0;
  bool FSynchronize = false;
  bool FHandled = false;
};
