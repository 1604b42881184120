#include "MMHTimer.h"

#include <mutex>

#include "MMUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS(TMMTimerThread)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMHiTimer, P) {
  P.Enum("CallBackMode", &TMMHiTimer::CallBackMode, &TMMHiTimer::SetCallBackMode,
         {"cmWindow", "cmCallback", "cmThread"}, "TMMCBMode")
      .Default(cmWindow);
  P.Boolean("Enabled", &TMMHiTimer::Enabled, &TMMHiTimer::SetEnabled).Default(1);
  P.Integer("Interval", &TMMHiTimer::Interval, &TMMHiTimer::SetInterval).Default(1000);
  P.Enum("Priority", &TMMHiTimer::Priority, &TMMHiTimer::SetPriority,
         {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"}, "TThreadPriority")
      .Default(tpNormal);
  P.Boolean("Synchronize", &TMMHiTimer::Synchronize, &TMMHiTimer::SetSynchronize).Default(1);
  P.Boolean("WaitForTerminate", &TMMHiTimer::WaitForTerminate, &TMMHiTimer::SetWaitForTerminate).Default(0);
}

namespace {

constexpr int32_t MaxPendingTicks = 10;
constexpr DWORD ThreadTimeout = 5000;

// Guards the links between timers and their threads, the threads' stop and calling
// flags, and the handlers. Either side may go first, so the lock belongs to neither.
// Held only briefly: never across a wait or a call of a handler.
std::mutex& LinkLock() {
  static std::mutex* Lock = new std::mutex;  // threads may still end during shutdown
  return *Lock;
}

}  // namespace

// ---------------------------------------------------------------------------------
// TMMTimerThread

TMMTimerThread::TMMTimerThread() : TMMThreadEx(true) {}

void TMMTimerThread::Execute() {
  HANDLE TickEvent, ReadyEvent;
  TThreadPriority Priority;
  {
    std::lock_guard<std::mutex> Guard(LinkLock());
    if (!FTimer) return;
    TickEvent = FTimer->FTickEvent.load();
    ReadyEvent = FTimer->FReadyEvent;
    Priority = FTimer->FPriority;
  }
  try {
    SetPriorityIndex(Priority);
    SetEvent(ReadyEvent);
    for (;;) {
      {
        std::lock_guard<std::mutex> Guard(LinkLock());
        if (Terminated() || FStop || !FTimer) break;
      }
      // A closed event means the timer has let go of this thread.
      if (WaitForSingleObject(TickEvent, INFINITE) != WAIT_OBJECT_0) break;
      TMMHiTimer* Timer;
      {
        std::lock_guard<std::mutex> Guard(LinkLock());
        if (Terminated() || FStop || !FTimer) break;
        Timer = FTimer;
        FCalling = true;
      }
      struct TCalled {
        TMMTimerThread* Self;
        ~TCalled() {
          std::lock_guard<std::mutex> Guard(LinkLock());
          Self->FCalling = false;
        }
      } Called{this};
      Timer->DoTimer();
    }
  } catch (std::exception&) {
    // With Synchronize the handler's exception comes back here; it ends the thread.
    Application->HandleException(this);
  }
  // However the loop ended: a timer still linked forgets this thread, and a disarm that
  // waits for the end is let go.
  std::lock_guard<std::mutex> Guard(LinkLock());
  if (FTimer) {
    FTimer->FTimerThread = nullptr;
    FTimer = nullptr;
    SetEvent(ReadyEvent);
  }
}

// ---------------------------------------------------------------------------------
// TMMHiTimer

TMMHiTimer::TMMHiTimer(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {}

TMMHiTimer::~TMMHiTimer() {
  {
    std::lock_guard<std::mutex> Guard(LinkLock());
    FOnTimer.Clear();
  }
  FEnabled.store(false);
  Disarm();
}

void TMMHiTimer::SetCallBackMode(TMMCBMode Value) {
  if (Value == FCallBackMode.load()) return;
  if (Value == cmCallback && !Win95) {
    MessageBox(nullptr,
               "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95",
               "TMMHiTimer", MB_OK);
    return;
  }
  FCallBackMode.store(Value);
  RearmTimer();
}

void TMMHiTimer::SetEnabled(bool Value) {
  if (Value == FEnabled.load()) return;
  FEnabled.store(Value);
  RearmTimer();
}

void TMMHiTimer::SetInterval(int32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  RearmTimer();
}

TNotifyEvent TMMHiTimer::OnTimer() const {
  std::lock_guard<std::mutex> Guard(LinkLock());
  return FOnTimer;
}

void TMMHiTimer::SetOnTimer(TNotifyEvent Value) {
  {
    std::lock_guard<std::mutex> Guard(LinkLock());
    FOnTimer = Value;
  }
  RearmTimer();
}

void TMMHiTimer::SetPriority(TThreadPriority Value) {
  std::lock_guard<std::mutex> Guard(LinkLock());
  if (Value == FPriority) return;
  FPriority = Value;
  if (FThreadRunning.load() && FTimerThread) FTimerThread->SetPriorityIndex(Value);
}

void TMMHiTimer::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  RearmTimer();
}

void TMMHiTimer::GetPeriodRange(uint32_t& MinPeriod, uint32_t& MaxPeriod) {
  TIMECAPS Caps{};
  timeGetDevCaps(&Caps, sizeof(Caps));
  MinPeriod = Caps.wPeriodMin;
  MaxPeriod = Caps.wPeriodMax;
}

void TMMHiTimer::FireTimer() {
  TNotifyEvent Handler = OnTimer();
  if (Handler && FEnabled.load()) Handler(this);
}

void TMMHiTimer::DoTimer() {
  if (FCallBackMode.load() == cmThread && FSynchronize.load())
    SynchronizeTimer();
  else
    FireTimer();
}

void TMMHiTimer::SynchronizeTimer() {
  TMMTimerThread* Thread;
  {
    std::lock_guard<std::mutex> Guard(LinkLock());
    Thread = FThreadRunning.load() ? FTimerThread : nullptr;
  }
  // Only the timer's own thread synchronizes: it stays alive while it waits here.
  if (!Thread || Thread->ThreadID() != GetCurrentThreadId()) return;
  Thread->Synchronize([this, Thread] { SynchronizedFire(Thread); });
}

void TMMHiTimer::SynchronizedFire(TMMTimerThread* Thread) {
  {
    // A tick of a thread that is being stopped is dropped, like queued window ticks.
    std::lock_guard<std::mutex> Guard(LinkLock());
    if (FTimerThread != Thread || Thread->FStop) return;
  }
  FInSyncCall.store(true);
  struct TClear {
    std::atomic<bool>& Flag;
    ~TClear() { Flag.store(false); }
  } Clear{FInSyncCall};
  FireTimer();
}

void TMMHiTimer::RearmTimer() {
  Disarm();
  // The designing state only keeps the timer from arming; it never keeps one running.
  if (ComponentState().Contains(csDesigning)) return;
  if (FInterval != 0 && FEnabled.load() && OnTimer()) Arm();
}

void TMMHiTimer::Disarm() {
  // The thread: stop it, wake it, and let go of it.
  if (FThreadRunning.load()) {
    bool Wait = false;
    {
      std::lock_guard<std::mutex> Guard(LinkLock());
      if (TMMTimerThread* Thread = FTimerThread) {
        Thread->FStop = true;
        if (Thread->Suspended()) Thread->Resume();
        Thread->Terminate();
        // Never from the thread itself or from a handler it waits for. A handler that
        // runs in the thread right now is waited for too: the timer may be on its way
        // out, and a new delivery must not overlap the old one.
        const bool Inside = Thread->ThreadID() == GetCurrentThreadId() || FInSyncCall.load();
        Wait = !Inside && (FWaitForTerminate || Thread->FCalling);
      }
      SetEvent(FTickEvent.load());
    }
    if (Wait) WaitForSingleObject(FReadyEvent, ThreadTimeout);
    std::lock_guard<std::mutex> Guard(LinkLock());
    if (FTimerThread) {
      FTimerThread->FTimer = nullptr;
      FTimerThread = nullptr;
    }
    FThreadRunning.store(false);
  }
  // The events go also when the thread never started.
  if (HANDLE Tick = FTickEvent.exchange(nullptr)) CloseHandle(Tick);
  if (FReadyEvent) {
    CloseHandle(FReadyEvent);
    FReadyEvent = nullptr;
  }

  // The multimedia timer, then the window with the ticks still queued for it.
  if (UINT Id = FTimerID.exchange(0)) timeKillEvent(Id);
  if (HWND Wnd = FHandle.load()) {
    MSG Msg;
    while (PeekMessage(&Msg, Wnd, MM_TIMER, MM_TIMER, PM_REMOVE)) {
    }
    FHandle.store(nullptr);
    DeallocateHWnd(Wnd);
    FPending.store(0);
  }
  // Only a period this timer began is ended: another timer's stays in force.
  if (FPeriodBegun) {
    uint32_t MinPeriod, MaxPeriod;
    GetPeriodRange(MinPeriod, MaxPeriod);
    timeEndPeriod(MinPeriod);
    FPeriodBegun = false;
  }
}

void TMMHiTimer::Arm() {
  switch (FCallBackMode.load()) {
    case cmWindow: FHandle.store(AllocateHWnd(TWndMethod(this, &TMMHiTimer::WndProc))); break;
    case cmThread: {
      FReadyEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
      FTickEvent.store(CreateEvent(nullptr, FALSE, FALSE, nullptr));
      TMMTimerThread* Thread = nullptr;
      if (FReadyEvent && FTickEvent.load()) {
        try {
          Thread = new TMMTimerThread();
        } catch (EThread&) {
          Thread = nullptr;
        }
      }
      bool Ready = false;
      if (Thread) {
        {
          std::lock_guard<std::mutex> Guard(LinkLock());
          Thread->FTimer = this;
          FTimerThread = Thread;
          Thread->FStop = false;
        }
        Thread->SetFreeOnTerminate(true);
        FThreadRunning.store(true);
        Thread->Resume();
        Ready = WaitForSingleObject(FReadyEvent, ThreadTimeout) == WAIT_OBJECT_0;
      }
      if (!Ready) {
        // A failed arm leaves nothing behind.
        Disarm();
        throw EMMHiTimerError("HiTimer:\n\r" + LoadLibStr(88));
      }
      break;
    }
    case cmCallback: break;
  }
  uint32_t MinPeriod, MaxPeriod;
  GetPeriodRange(MinPeriod, MaxPeriod);
  FPeriodBegun = timeBeginPeriod(MinPeriod) == TIMERR_NOERROR;
  const UINT Id = timeSetEvent(UINT(FInterval), 0, HiTimerCallback, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
  if (Id == 0) {
    Disarm();
    throw EOutOfResources("Not enough timers available");
  }
  FTimerID.store(Id);
}

void TMMHiTimer::HiTimerCallback(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  auto* Timer = reinterpret_cast<TMMHiTimer*>(dwUser);
  if (!Timer) return;
  try {
    Timer->Tick(uTimerID);
  } catch (std::exception&) {
    Application->HandleException(Timer);
  }
}

void TMMHiTimer::Tick(UINT TimerID) {
  switch (FCallBackMode.load()) {
    case cmWindow: {
      // The mode may just be changing: a tick finds the window of its own mode or none.
      HWND Wnd = FHandle.load();
      if (!Wnd || FPending.load() >= MaxPendingTicks) return;
      FPending.fetch_add(1);
      if (!PostMessage(Wnd, MM_TIMER, WPARAM(TimerID), 0)) FPending.fetch_sub(1);
      break;
    }
    case cmCallback: DoTimer(); break;
    case cmThread:
      if (HANDLE Event = FTickEvent.load()) SetEvent(Event);
      break;
  }
}

void TMMHiTimer::WndProc(TMessage& Message) {
  const HWND Wnd = FHandle.load();
  if (Message.Msg != MM_TIMER) {
    Message.Result = DefWindowProc(Wnd, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  try {
    if (Message.WParam == WPARAM(FTimerID.load())) FireTimer();
  } catch (std::exception&) {
    Application->HandleException(this);
  }
  // A handler that rearmed the timer started a new window with a count of its own.
  if (FHandle.load() == Wnd && FPending.load() > 0) FPending.fetch_sub(1);
  Message.Result = 0;
}
