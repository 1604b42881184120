/*
 * Runs the main thread's message loop and keeps the state of the application as a whole. Run calls
 * HandleMessage until the terminated flag is set; each call takes one message, offers it to
 * OnMessage and then to the focused form as a dialog key, and dispatches what neither took, or
 * idles when the queue is empty. Exceptions that reach the loop, other than TForcedUnwind, go to
 * HandleException, which sorts them by type. The hidden window feeds hint timers, restore commands
 * and WM_NULL messages back into WndProc.
 */
#include "vcl/Forms.h"

#include "win/Log.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS(TApplication)

TApplicationRef Application;

TApplication* TApplicationRef::Get() {
  static TApplication* application = new TApplication(nullptr);  // lives as long as the process
  return application;
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
  HWND handle = FHandle.exchange(nullptr);
  if (handle) {
    // Cleared first, so that the messages DestroyWindow sends go to DefWindowProc and not to an
    // object being destroyed.
    SetWindowLongPtr(handle, GWLP_USERDATA, 0);
    DestroyWindow(handle);
  }
}

namespace {

LRESULT ApplicationWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{Msg, wParam, lParam, 0};
  auto* app = reinterpret_cast<TApplication*>(GetWindowLongPtr(hWnd, GWLP_USERDATA));
  // Messages sent while CreateWindowEx is still running arrive before the user data is set and end
  // here.
  if (!app) return DefWindowProc(hWnd, Msg, wParam, lParam);
  app->Dispatch(message);
  return message.Result;
}

}  // namespace

HWND TApplication::Handle() {
  HWND handle = FHandle.load();
  if (handle) return handle;
  // The window belongs to the thread that makes it, and the application's is the main one's.
  RunOnMainThread([this] {
    // Two threads can both find no window and both queue this call; the second one finds the first
    // one's window.
    if (FHandle.load()) return;
    WNDCLASS cls{};
    cls.lpfnWndProc = ApplicationWndProc;
    cls.lpszClassName = "TApplication";
    RegisterClass(&cls);
    HWND wnd =
        CreateWindowEx(0, "TApplication", FTitle.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (wnd) {
      SetWindowLongPtr(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      // A Minimize that came before the window existed only set the flag, so the icon state is
      // made up for here.
      if (FMinimized) SetWindowIconic(wnd, TRUE);
    }
    // Stored last, so a thread that reads the handle gets a window already tied to this object.
    // After a failed creation it stays null and the next Handle call tries again.
    FHandle.store(wnd);
  });
  return FHandle.load();
}

void TApplication::Dispatch(TMessage& Message) { WndProc(Message); }

void TApplication::SetTitle(const std::string& Value) {
  FTitle = Value;
  if (HWND handle = FHandle.load()) SetWindowText(handle, Value.c_str());
}

// The main form stands for the application on the desktop: it becomes an icon with it and
// comes back with it.
void TApplication::Minimize() {
  FMinimized = true;
  if (HWND handle = FHandle.load()) SetWindowIconic(handle, TRUE);
  if (FMainForm && FMainForm->HandleAllocated() && IsWindowVisible(FMainForm->Handle()) &&
      !IsIconic(FMainForm->Handle()))
    ShowWindow(FMainForm->Handle(), SW_MINIMIZE);
}

void TApplication::Restore() {
  FMinimized = false;
  if (HWND handle = FHandle.load()) SetWindowIconic(handle, FALSE);
  if (FMainForm && FMainForm->HandleAllocated() && IsIconic(FMainForm->Handle()))
    ShowWindow(FMainForm->Handle(), SW_RESTORE);
}

void TApplication::WndProc(TMessage& Message) {
  if (Message.Msg == WM_NULL) {
    CheckSynchronize();
    return;
  }
  if (Message.Msg == WM_TIMER) {
    HintTimerExpired(Message.WParam);
    return;
  }
  // The low four bits of a system command belong to the system and are masked off: 0xF122 & 0xFFF0
  // gives 0xF120, SC_RESTORE.
  if (Message.Msg == WM_SYSCOMMAND && (Message.WParam & 0xFFF0) == SC_RESTORE) {
    Restore();
    return;
  }
  Message.Result = DefWindowProc(FHandle.load(), Message.Msg, Message.WParam, Message.LParam);
}

bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    // The quit counts as a handled message, so the caller does not go on to Idle and sleep; its
    // loop sees the flag at its next test.
    FTerminated.store(true);
    return true;
  }
  bool handled = false;
  if (OnMessage) OnMessage(Msg, handled);
  if (!handled && !IsKeyMsg(Msg)) {
    TranslateMessage(&Msg);
    DispatchMessage(&Msg);
  }
  return true;
}

bool TApplication::IsKeyMsg(MSG& Msg) {
  if (Msg.message != WM_KEYDOWN && Msg.message != WM_SYSKEYDOWN) return false;
  // The library's control of the window, or of the window it sits in (a combo box's edit).
  TWinControl* control = nullptr;
  for (HWND wnd = Msg.hwnd; wnd && !control; wnd = GetParent(wnd)) control = TWinControl::FindControl(wnd);
  return control && control->Perform(CN_BASE + Msg.message, Msg.wParam, Msg.lParam) != 0;
}

void TApplication::Idle(const MSG&, const std::function<bool()>* Waiting) {
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  // The calls just run may have left new work, so the loop goes round once more before it sleeps.
  if (RunPendingMainThreadCalls()) done = false;
  // What the idle work did may have ended the caller's wait: no message need come then.
  if (done && Waiting && !(*Waiting)()) done = false;
  if (done && !FTerminated.load()) WaitMessage();
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle(msg);
}

void TApplication::HandleMessage(const std::function<bool()>& Waiting) {
  MSG msg;
  if (!ProcessMessage(msg)) Idle(msg, &Waiting);
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
}

MM_MEETS_FORCED_UNWIND void TApplication::Run() {
  if (FMainForm && FShowMainForm) {
    try {
      FMainForm->Show();
    } catch (TForcedUnwind&) {
      throw;
    } catch (...) {
      HandleException(this);
    }
  }
  while (!FTerminated.load()) {
    try {
      HandleMessage();
    } catch (TForcedUnwind&) {
      throw;
    } catch (...) {
      HandleException(this);
    }
  }
}

void TApplication::Terminate() {
  if (GetCurrentThreadId() == MainThreadID) {
    PostQuitMessage(0);
    return;
  }
  // From another thread the quit goes to the main thread's queue, not the caller's; a
  // main thread that has no queue yet is not in the loop, so the flag is enough.
  if (!PostThreadMessage(MainThreadID, WM_QUIT, 0, 0)) FTerminated.store(true);
}

bool TApplication::CheckSynchronize() { return RunPendingMainThreadCalls(); }

void TApplication::Record(const std::string& ClassName, const std::string& Message) {
  std::lock_guard<std::mutex> guard(FExceptionLock);
  ++FHandledCount;
  FLastException = THandledException{ClassName, Message};
}

MM_MEETS_FORCED_UNWIND void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr error = std::current_exception();
  // Outside a catch block there is no current exception, and the call does nothing.
  if (!error) return;
  try {
    // Thrown again only to sort it by type. The handlers are tried in order, so EAbort must stay
    // ahead of Exception.
    std::rethrow_exception(error);
  } catch (EAbort&) {
    // Silent by design.
  } catch (Exception& e) {
    // Recorded before OnException runs, so the count and the last exception hold even when that
    // handler raises.
    Record(e.ClassName(), e.Message());
    try {
      if (OnException)
        OnException(Sender, &e);
      else
        ShowException(&e);
    } catch (TForcedUnwind&) {
      throw;
    } catch (...) {
      LogMessage("Exception in OnException");
    }
  } catch (std::exception& e) {
    Record("std::exception", e.what());
    LogMessage(std::string("Exception: ") + e.what());
  } catch (...) {
    Record("", "");
    LogMessage("Unknown exception");
  }
}

void TApplication::ShowException(Exception* E) {
  if (E) LogMessage(std::string(E->ClassName()) + ": " + E->Message());
}

int32_t TApplication::HandledExceptionCount() const {
  std::lock_guard<std::mutex> guard(FExceptionLock);
  return FHandledCount;
}

THandledException TApplication::LastHandledException() const {
  std::lock_guard<std::mutex> guard(FExceptionLock);
  return FLastException;
}

void TApplication::ClearHandledExceptions() {
  std::lock_guard<std::mutex> guard(FExceptionLock);
  FHandledCount = 0;
  FLastException = THandledException();
}
