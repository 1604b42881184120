#pragma once
// TApplication, the main thread's message loop.
//
// The loop takes messages from the main thread's queue and dispatches them; when none
// is waiting it runs OnIdle and the waiting Synchronize calls, then sleeps in the event
// loop until there is work. The plain event loop sleeps in WaitMessage (a platform wait,
// so Synchronize calls and sent messages are served meanwhile); a GUI layer installs its
// own TEventLoop built on its toolkit's loop.
#include <atomic>
#include <mutex>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"

// The sleep and the wake-up of the main thread's loop.
class TEventLoop {
 public:
  virtual ~TEventLoop() = default;
  // On the main thread: returns when a message, a Synchronize call or a window timer
  // may be waiting (returning early is harmless).
  virtual void WaitForWork() = 0;
  // From any thread, with no lock held: work was queued for the main thread.
  virtual void Wake() = 0;
};
// Installs Loop (owned by the caller; null restores the plain loop).
void SetEventLoop(TEventLoop* Loop);

using TIdleEvent = TDelegate<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = TDelegate<void(TObject* Sender, Exception* E)>;

// What HandleException saw, for the log and for tests.
struct THandledException {
  std::string ClassName;
  std::string Message;
};

class TApplication : public TComponent {
  MM_DECLARE_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Handles messages until Terminate; an exception that escapes a message handler
  // goes to HandleException and the loop goes on.
  void Run();
  // Handles every message waiting now, then returns.
  void ProcessMessages();
  // Handles one message, or idles (OnIdle, Synchronize calls, then sleep) when none waits.
  void HandleMessage();
  // Ends Run once the messages posted before it are handled; from any thread.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Call inside a catch block: reports the exception being handled to OnException, or
  // logs it when there is no handler. EAbort is silent. Never raises.
  void HandleException(TObject* Sender);
  // Logs the exception (there are no dialogs here).
  void ShowException(Exception* E);
  // Runs the waiting Synchronize calls; on the main thread only.
  bool CheckSynchronize();
  // The application's hidden window, made on the main thread at first use.
  HWND Handle();

  // Every exception HandleException has seen since the start (or the last clear).
  int32_t HandledExceptionCount() const;
  THandledException LastHandledException() const;
  void ClearHandledExceptions();

  TIdleEvent OnIdle;
  TExceptionEvent OnException;

 protected:
  bool ProcessMessage(MSG& Msg);
  void Idle(const MSG& Msg);
  void WndProc(TMessage& Message);

 private:
  void Record(const std::string& ClassName, const std::string& Message);

  std::atomic<bool> FTerminated{false};
  std::atomic<HWND> FHandle{nullptr};
  mutable std::mutex FExceptionLock;
  int32_t FHandledCount = 0;
  THandledException FLastException;
};

// The global Application: made at first use, so that it exists whichever module asks first.
class TApplicationRef {
 public:
  TApplication* operator->() const { return Get(); }
  TApplication& operator*() const { return *Get(); }
  operator TApplication*() const { return Get(); }
  static TApplication* Get();
};
extern TApplicationRef Application;
