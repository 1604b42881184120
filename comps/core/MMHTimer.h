#pragma once
// The high-resolution timer: a periodic multimedia timer whose OnTimer is delivered as a
// private message to a hidden window (the handler runs on the thread that armed it),
// straight from the multimedia timer's callback, or through a worker thread of its own
// that runs the handler itself or hands it to the main thread.
//
// Every change of Enabled, Interval, OnTimer, CallBackMode or the designing state first
// disarms completely and then arms again, so no change ever leaves two deliveries
// running. Arming needs Interval not 0, Enabled and a handler, outside the designing
// state. Make, change and free a timer on the main thread; a handler may also change its
// own timer from the thread it runs in (a window-mode timer gets its window on the
// thread that arms it).
#include <atomic>
#include <cstdint>

#include "MMDSPObj.h"
#include "MMObj.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"

// The tick the set's timers post to their hidden windows.
inline constexpr UINT MM_TIMER = WM_APP + 10;

MM_DECLARE_EXCEPTION(EMMHiTimerError, Exception);

class TMMHiTimer;

// The worker of a timer in cmThread mode: made suspended, it frees itself when it ends.
// The timer and the thread each clear their link to the other before they let go.
class TMMTimerThread : public TMMThreadEx {
  MM_DECLARE_CLASS(TMMTimerThread, TMMThreadEx)
 public:
  TMMTimerThread();

 protected:
  void Execute() override;

 private:
  friend class TMMHiTimer;
  // Guarded by the timers' link lock.
  TMMHiTimer* FTimer = nullptr;
  bool FStop = false;
  bool FCalling = false;  // inside the timer's DoTimer
};

class TMMHiTimer : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMHiTimer, TMMNonVisualComponent)
 public:
  explicit TMMHiTimer(TComponent* AOwner);
  ~TMMHiTimer() override;

  TMMCBMode CallBackMode() const { return FCallBackMode.load(); }
  // cmCallback runs handlers at interrupt time on Windows and is taken only
  // where that system flag is set; elsewhere a message box says so and the mode stays.
  void SetCallBackMode(TMMCBMode Value);
  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool Value);
  // Milliseconds; 0 stops the timer.
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value);
  TNotifyEvent OnTimer() const;
  // Rearms also when the handler is the same.
  void SetOnTimer(TNotifyEvent Value);
  // The timer thread's priority (cmThread); a running thread takes it at once.
  TThreadPriority Priority() const { return FPriority; }
  void SetPriority(TThreadPriority Value);
  // cmThread: the handler runs on the main thread while the timer thread waits.
  bool Synchronize() const { return FSynchronize.load(); }
  void SetSynchronize(bool Value) { FSynchronize.store(Value); }
  // Disarming waits up to 5000 ms for the timer thread to end.
  bool WaitForTerminate() const { return FWaitForTerminate; }
  void SetWaitForTerminate(bool Value) { FWaitForTerminate = Value; }

  // The shortest and longest period of the system's multimedia timer.
  void GetPeriodRange(uint32_t& MinPeriod, uint32_t& MaxPeriod);

 protected:
  void SetDesigning(bool Value) override;
  // OnTimer(Self) when a handler is assigned and Enabled is set.
  virtual void FireTimer();
  // cmThread with Synchronize: through SynchronizeTimer; otherwise FireTimer in the
  // calling thread.
  void DoTimer();
  void SynchronizeTimer();

 private:
  friend class TMMTimerThread;

  void RearmTimer();
  void Disarm();
  void Arm();
  void WndProc(TMessage& Message);
  void SynchronizedFire(TMMTimerThread* Thread);
  static void HiTimerCallback(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
  void Tick(UINT TimerID);

  std::atomic<TMMCBMode> FCallBackMode{cmWindow};
  std::atomic<bool> FEnabled{true};
  int32_t FInterval = 1000;
  TNotifyEvent FOnTimer;  // guarded by the link lock: handlers may run on other threads
  TThreadPriority FPriority = tpNormal;
  std::atomic<bool> FSynchronize{true};
  bool FWaitForTerminate = false;

  TMMTimerThread* FTimerThread = nullptr;  // guarded by the link lock
  std::atomic<HANDLE> FTickEvent{nullptr};
  HANDLE FReadyEvent = nullptr;
  std::atomic<bool> FThreadRunning{false};
  std::atomic<bool> FInSyncCall{false};
  std::atomic<int32_t> FPending{0};
  std::atomic<HWND> FHandle{nullptr};
  std::atomic<UINT> FTimerID{0};
  bool FPeriodBegun = false;
};
