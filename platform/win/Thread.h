#pragma once
// TThread: a thread with an Execute method, cooperative suspension, termination by
// request, and Synchronize onto the main thread.
//
// C++ runs a derived class's constructor after TThread's, so Execute must not start
// before the whole object exists. A thread created running (CreateSuspended false)
// therefore starts in AfterConstruction(): make such threads with TThread::Create<T>(...),
// which calls it. A thread created suspended starts with Resume or Start.
#include <atomic>
#include <exception>
#include <functional>
#include <utility>

#include "rtl/Delegate.h"
#include "rtl/System.h"
#include "win/Threads.h"

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
using TThreadMethod = TDelegate<void()>;

MM_DECLARE_EXCEPTION(EThread, Exception);

class TThread : public TObject {
  MM_DECLARE_CLASS(TThread, TObject)
 public:
  explicit TThread(bool CreateSuspended);
  // An unfinished thread is terminated, resumed if suspended, and waited for.
  ~TThread() override;

  template <typename T, typename... Args>
  static T* Create(Args&&... A) {
    T* Thread = new T(std::forward<Args>(A)...);
    Thread->AfterConstruction();
    return Thread;
  }
  // Lets a thread created running begin; TThread::Create calls it.
  void AfterConstruction();

  void Resume();
  // Resumes a thread that was created suspended and has not been let go yet; raises
  // EThread otherwise.
  void Start();
  // The thread stops at its next pause point (at once when it suspends itself).
  void Suspend();
  void Terminate() { FTerminated.store(true); }
  // Waits for the end of the thread and returns its ReturnValue. On the main thread the
  // wait keeps running Synchronize calls, so it cannot deadlock against them.
  DWORD WaitFor();

  // Runs Method on the main thread; the calling thread waits. An exception that the
  // method raises is raised again here.
  void Synchronize(TThreadMethod Method);
  void Synchronize(const std::function<void()>& Method);
  static void Synchronize(TThread* AThread, TThreadMethod Method);

  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  HANDLE Handle() const { return FHandle; }
  DWORD ThreadID() const { return FThreadID; }
  TThreadPriority Priority() const;
  // Maps tpIdle..tpTimeCritical to -15, -2, -1, 0, 1, 2, 15; false when refused.
  bool SetPriority(TThreadPriority Value);
  bool Suspended() const { return FSuspended.load(); }
  void SetSuspended(bool Value);
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }
  // The exception that ended Execute, if one did.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Runs on the main thread when Execute has ended.
  TNotifyEvent OnTerminate;

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  int32_t ReturnValue() const { return FReturnValue; }
  void SetReturnValue(int32_t Value) { FReturnValue = Value; }

 private:
  static DWORD ThreadProc(LPVOID Parameter);
  void CallOnTerminate();

  HANDLE FHandle = nullptr;
  DWORD FThreadID = 0;
  bool FCreateSuspended;
  bool FStarted = false;  // the suspension of the creation has been released
  bool FFreeOnTerminate = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSuspended{false};
  std::atomic<bool> FFinished{false};
  std::atomic<int32_t> FReturnValue{0};
  std::exception_ptr FFatalException;
};

// Runs the Synchronize calls that wait for the main thread; true when one ran. With a
// Timeout (ms) it waits that long for a call when none is waiting. Raises EThread when
// called on another thread.
bool CheckSynchronize(int32_t Timeout = 0);
