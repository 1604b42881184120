// TThread, Synchronize, the synchronisation classes and the application's plain loop.
#include <atomic>
#include <string>
#include <vector>

#include "kernel_support.h"
#include "vcl/Forms.h"
#include "win/Messages.h"
#include "win/SyncObjs.h"
#include "win/Thread.h"

namespace {

using TThreadTest = VirtualTimeTest;

// A worker that synchronizes with the main thread while the main thread waits for it.
class TSyncWorker : public TThread {
 public:
  TSyncWorker() : TThread(true) {}
  // Filled inside the synchronized calls, so the main thread does the appending. The test reads it
  // after the wait, when the worker has finished.
  std::vector<DWORD> RanOn;
  std::string Caught;
  int Value = 0;

 protected:
  // Three synchronized calls raise Value to 3, a fourth throws, and the return value becomes 3 *
  // 10 = 30, the number WaitFor hands back.
  void Execute() override {
    for (int i = 0; i < 3; ++i) {
      Sleep(10);
      Synchronize([this] {
        RanOn.push_back(GetCurrentThreadId());
        ++Value;
      });
    }
    try {
      // Thrown while the main thread runs the call, yet caught below on the worker: Synchronize
      // carries the exception back to its caller. Caught notes the thread to prove it.
      Synchronize([] { throw EConvertError("bad value %d", 7); });
    } catch (EConvertError& e) {
      Caught = std::string(e.ClassName()) + ": " + e.Message() + " in " +
               (GetCurrentThreadId() == MainThreadID ? "main" : "worker");
    }
    SetReturnValue(Value * 10);
  }
};

TEST_F(TThreadTest, SynchronizeRunsOnTheMainThreadWhileItWaitsAndExceptionsComeBack) {
  TSyncWorker worker;
  EXPECT_TRUE(worker.Suspended());
  worker.Resume();
  EXPECT_FALSE(worker.Suspended());
  // The worker blocks in Synchronize until the main thread runs its call. A wait that didn't serve
  // those calls would leave both threads waiting for each other.
  EXPECT_EQ(worker.WaitFor(), 30u);  // WaitFor keeps serving the worker's calls
  EXPECT_EQ(worker.RanOn, (std::vector<DWORD>{MainThreadID, MainThreadID, MainThreadID}));
  EXPECT_EQ(worker.Caught, "EConvertError: bad value 7 in worker");
  // A plain WaitForSingleObject on the main thread serves them as well.
  TSyncWorker second;
  second.Start();
  EXPECT_THROW(second.Start(), EThread);
  EXPECT_EQ(WaitForSingleObject(second.Handle(), 60000), WAIT_OBJECT_0);
  EXPECT_EQ(second.Value, 3);
}

class TCounting : public TThread {
 public:
  explicit TCounting(bool Suspended) : TThread(Suspended) {}
  std::atomic<int> Loops{0};
  // Static, so that the count can still be read once the counted object is gone.
  static std::atomic<int> Destroyed;
  ~TCounting() override { ++Destroyed; }

 protected:
  void Execute() override {
    // The thread ends by polling: a request to terminate is seen when the current Sleep and count
    // are done.
    while (!Terminated()) {
      Sleep(10);
      ++Loops;
    }
  }
};
std::atomic<int> TCounting::Destroyed{0};

// Receives OnTerminate and notes the calling thread and the sender. The event holds a pointer to
// it, so it must live until the thread has ended.
struct TTerminateWatch {
  DWORD RanOn = 0;
  TObject* Sender = nullptr;
  void Terminated(TObject* S) {
    RanOn = GetCurrentThreadId();
    Sender = S;
  }
};

TEST_F(TThreadTest, SuspendTerminateOnTerminateAndFreeOnTerminate) {
  TCounting::Destroyed = 0;
  // Made on the heap by Create because FreeOnTerminate later has the thread destroy itself.
  auto* thread = TThread::Create<TCounting>(false);
  Sleep(100);
  thread->Suspend();
  EXPECT_TRUE(thread->Suspended());
  Sleep(100);
  // Read 100 ms after Suspend, so a loop pass that was still under way has been counted and the
  // number can be compared.
  int stopped = thread->Loops.load();
  Sleep(500);
  EXPECT_EQ(thread->Loops.load(), stopped);
  thread->Resume();
  Sleep(100);
  EXPECT_GT(thread->Loops.load(), stopped);

  TTerminateWatch watch;
  thread->OnTerminate = TNotifyEvent(&watch, &TTerminateWatch::Terminated);
  thread->SetFreeOnTerminate(true);
  // Fetched before Terminate, since the object may be gone at any moment after it.
  HANDLE handle = thread->Handle();
  thread->Terminate();
  // The thread frees itself; its handle closes with it.
  while (TCounting::Destroyed.load() == 0) Sleep(10);
  // The main thread was in the Sleep loop above when the event ran on it, so Sleep has to serve
  // such calls too.
  EXPECT_EQ(watch.RanOn, MainThreadID);
  // A comparison of addresses only; the thread object is already destroyed and must not be used.
  EXPECT_EQ(watch.Sender, thread);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);

  // Destroying a thread that is suspended ends it cleanly.
  {
    TCounting never(true);
    TCounting paused(false);
    // This object is built directly and not through Create, so the test makes the call itself.
    paused.AfterConstruction();
    Sleep(50);
    paused.Suspend();
    Sleep(50);
  }
  // One for the thread that freed itself, plus never and paused at the end of the block: 1 + 2 =
  // 3.
  EXPECT_EQ(TCounting::Destroyed.load(), 3);
}

class TFailing : public TThread {
 public:
  TFailing() : TThread(true) {}

 protected:
  void Execute() override { throw EAbort("stop"); }
};

TEST_F(TThreadTest, AnExceptionEndsExecuteAndIsKept) {
  TFailing thread;
  // Set while the thread is still suspended, before Execute has run.
  EXPECT_TRUE(thread.SetPriority(tpLower));
  EXPECT_EQ(thread.Priority(), tpLower);
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  ASSERT_TRUE(thread.FatalException());
  // The exception is kept as an exception pointer, so rethrowing it shows that its type survived
  // the end of the thread.
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EAbort);
}

TEST_F(TThreadTest, EventsAndCriticalSections) {
  TSimpleEvent event;
  EXPECT_EQ(event.WaitFor(200), wrTimeout);
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_EQ(event.WaitFor(0), wrSignaled);  // manual reset
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), wrTimeout);

  // A thread routine is a plain function pointer, so the lambda can't capture; it reaches the lock
  // through this static.
  static TCriticalSection* section;
  TCriticalSection lock;
  section = &lock;
  lock.Enter();
  lock.Enter();
  // Starts at -1 so that a thread that never ran differs from a failed try (0) and a successful
  // one (1).
  static std::atomic<int> tried{-1};
  auto other = [](LPVOID) -> DWORD {
    tried = section->TryEnter() ? 1 : 0;
    return 0;
  };
  HANDLE t = CreateThread(nullptr, 0, other, nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(tried.load(), 0);
  // Two Enter calls need two Leave calls before the section is free again.
  lock.Leave();
  lock.Leave();
  EXPECT_TRUE(lock.TryEnter());
  lock.Leave();
}

// ---------------------------------------------------------------------------------

struct TLoopProbe {
  int Idles = 0;
  int Handled = 0;
  void Idle(TObject*, bool& Done) {
    ++Idles;
    // Done set to true tells the loop that no idle work is left, so it may wait for the next
    // message.
    Done = true;
  }
  void Message(TMessage& M) {
    if (M.Msg == WM_USER) ++Handled;
    if (M.Msg == WM_USER + 1) throw Exception("handler failed");
  }
  void OnError(TObject*, Exception* E) { Errors.push_back(E->Message()); }
  std::vector<std::string> Errors;
};

TEST_F(TThreadTest, ApplicationRunsUntilTerminatedFromAWorkerAndReportsExceptions) {
  EXPECT_TRUE(IsWindow(Application->Handle()));  // the global one
  // A loop object of the test's own, so that the test can run again.
  static TApplication* app;
  TApplication local(nullptr);
  app = &local;
  TLoopProbe probe;
  app->OnIdle = TIdleEvent(&probe, &TLoopProbe::Idle);
  HWND w = AllocateHWnd(TWndMethod(&probe, &TLoopProbe::Message));

  // TPoster is a local class and can't use the automatic variables of this function, so the window
  // and the application are passed to it in statics.
  static HWND target;
  target = w;
  class TPoster : public TThread {
   public:
    TPoster() : TThread(true) {}

   protected:
    void Execute() override {
      for (int i = 0; i < 5; ++i) {
        Sleep(100);
        PostMessage(target, WM_USER, 0, 0);
      }
      PostMessage(target, WM_USER + 1, 0, 0);
      Sleep(100);
      // Synchronize returns after the main thread has emptied its message queue, so the messages
      // posted so far are handled before Terminate ends the loop.
      Synchronize([] { app->ProcessMessages(); });
      app->Terminate();
    }
  } poster;
  poster.Resume();
  int64_t t0 = ClockNow();
  app->Run();
  EXPECT_TRUE(app->Terminated());
  EXPECT_EQ(probe.Handled, 5);
  EXPECT_GE(probe.Idles, 5);
  // Five sleeps of 100 ms and one more make 600 ms, in nanoseconds. The match can be exact because
  // the fixture runs on virtual time.
  EXPECT_EQ(ClockNow() - t0, 600 * int64_t(1000000));
  // The failing handler went to HandleException and the loop went on.
  ASSERT_EQ(app->HandledExceptionCount(), 1);
  EXPECT_EQ(app->LastHandledException().ClassName, "Exception");
  EXPECT_EQ(app->LastHandledException().Message, "handler failed");
  // Run can return as soon as Terminate is called, while the worker is still on its way out of
  // Execute.
  poster.WaitFor();

  // With OnException the handler sees it; EAbort is silent.
  app->OnException = TExceptionEvent(&probe, &TLoopProbe::OnError);
  try {
    throw EConvertError("converted");
  } catch (...) {
    app->HandleException(nullptr);
  }
  try {
    throw EAbort("quiet");
  } catch (...) {
    app->HandleException(nullptr);
  }
  EXPECT_EQ(probe.Errors, std::vector<std::string>{"converted"});
  // The failing handler and the EConvertError count, the EAbort doesn't. An exception passed to
  // OnException is counted as well.
  EXPECT_EQ(app->HandledExceptionCount(), 2);
  // Both events point into probe, which is destroyed before local, so they are cleared while it
  // still exists.
  app->OnException.Clear();
  app->OnIdle.Clear();
  DeallocateHWnd(w);
}

}  // namespace
