// Message queues and hidden windows: where sent messages are handled, filters, timers,
// window classes, window longs, and what the end of a thread does to its windows.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "kernel_support.h"
#include "win/Messages.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace {

// Runs window procedures on the test's main thread and on worker threads, and checks which thread
// handles a message, in which order messages come out of a queue, and what callers get back when a
// window, class or thread is gone. The fixture registers two window classes and creates the main
// window. A test then usually starts a worker, waits on an event until the worker is ready, and
// sends or posts to a window. MainProc records in a shared, unlocked log how each WM_PONG reached
// it, so a test may read the log only once the handling is known to be over. Timings are compared
// exactly, because the waits run on virtual time.
constexpr UINT WM_PING = WM_APP + 1;
constexpr UINT WM_PONG = WM_APP + 2;

// What window procedures saw, read by the test after the handshakes that order it.
struct TLog {
  std::vector<std::string> Lines;
};
TLog GLog;

HWND GMainWindow, GWorkerWindow;
HANDLE GReady;

LRESULT MainProc(HWND W, UINT M, WPARAM P, LPARAM L) {
  if (M == WM_PONG) {
    // InSendMessage is true only while a message sent by another thread is being handled, so it
    // has to be asked here, inside the procedure. A same-thread SendMessage is logged as direct.
    GLog.Lines.push_back("pong on " + std::string(GetCurrentThreadId() == MainThreadID ? "main" : "worker") +
                         (InSendMessage() ? " sent" : " direct"));
    return LRESULT(P) * 10;
  }
  return DefWindowProc(W, M, P, L);
}

LRESULT WorkerProc(HWND W, UINT M, WPARAM P, LPARAM L) {
  // The nested send runs while the first sender is still blocked in its own SendMessage, so it
  // returns only if that blocked thread handles WM_PONG. With P = 4 the main window receives 5 and
  // answers 50, and this procedure returns 51.
  if (M == WM_PING) return SendMessage(GMainWindow, WM_PONG, P + 1, 0) + 1;
  return DefWindowProc(W, M, P, L);
}

// Returns 0 when the name is already taken, with the reason in GetLastError.
ATOM Register(const char* Name, WNDPROC Proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = Name;
  return RegisterClass(&wc);
}

// A worker with a window and a message loop.
DWORD WorkerLoop(LPVOID) {
  // The window belongs to the thread that creates it, so it must be made here for this loop to
  // handle its messages. The handle is stored before GReady is set, so whoever waits for the event
  // reads a finished value.
  GWorkerWindow = CreateWindowEx(0, "KernelWorker", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetEvent(GReady);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
  // m still holds the WM_QUIT that ended the loop, so its wParam becomes the thread's exit code.
  return DWORD(m.wParam);
}

class MessagesTest : public VirtualTimeTest {
 protected:
  void SetUp() override {
    GLog.Lines.clear();
    Register("KernelMain", MainProc);
    Register("KernelWorker", WorkerProc);
    GMainWindow = CreateWindow("KernelMain", "main", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    GReady = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  }
  // The window goes first, because a class that still has a window cannot be unregistered.
  void TearDown() override {
    DestroyWindow(GMainWindow);
    UnregisterClass("KernelMain", nullptr);
    UnregisterClass("KernelWorker", nullptr);
    CloseHandle(GReady);
    MSG m;
    // The main thread and its queue outlive a single test, so leftover messages are thrown away
    // here or the next test would receive them.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(MessagesTest, ASenderHandlesWhatItsReceiverSendsBack) {
  DWORD id = 0;
  HANDLE worker = CreateThread(nullptr, 0, WorkerLoop, nullptr, 0, &id);
  ASSERT_EQ(WaitForSingleObject(GReady, 5000), WAIT_OBJECT_0);
  // main -> worker PING (main blocks) -> worker sends PONG back -> main handles it.
  EXPECT_EQ(SendMessage(GWorkerWindow, WM_PING, 4, 0), 51);
  ASSERT_EQ(GLog.Lines.size(), 1u);
  EXPECT_EQ(GLog.Lines[0], "pong on main sent");
  EXPECT_EQ(SendMessage(GMainWindow, WM_PONG, 2, 0), 20);  // same thread: a direct call
  EXPECT_EQ(GLog.Lines.back(), "pong on main direct");
  // GetMessage returns 0 for WM_QUIT, the worker leaves its loop, and the 3 comes back as the exit
  // code checked below.
  PostThreadMessage(id, WM_QUIT, 3, 0);
  EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(worker, &code);
  EXPECT_EQ(code, 3u);
  CloseHandle(worker);
  EXPECT_FALSE(IsWindow(GWorkerWindow));  // gone with its thread
}

TEST_F(MessagesTest, AThreadInWaitForSingleObjectDoesNotHandleSentMessages) {
  static std::atomic<bool> returned{false};
  // A lambda passed to CreateThread cannot capture, so what it shares with the test is static.
  // Statics keep their value between runs and are therefore reset each time.
  returned = false;
  auto sender = [](LPVOID) -> DWORD {
    LRESULT r = SendMessage(GMainWindow, WM_PONG, 1, 0);
    returned = true;
    return DWORD(r);
  };
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, sender, nullptr, 0, nullptr);
  // The sender is blocked in SendMessage all this time. Neither this wait nor the Sleep after it
  // runs window procedures, so the log stays empty for 400 virtual ms.
  EXPECT_EQ(WaitForSingleObject(event, 200), WAIT_TIMEOUT);
  Sleep(200);
  EXPECT_TRUE(GLog.Lines.empty());
  EXPECT_FALSE(returned.load());
  // A message call handles it.
  MSG m;
  // FALSE means that no posted message was found. The sent one is handled inside the call and is
  // never returned through m.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(GLog.Lines.size(), 1u);
  EXPECT_EQ(GLog.Lines[0], "pong on main sent");
  EXPECT_EQ(WaitForSingleObject(t, 1000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  // WM_PONG carried 1, and MainProc answers ten times that.
  EXPECT_EQ(code, 10u);
  CloseHandle(t);
  CloseHandle(event);
}

TEST_F(MessagesTest, MsgWaitWakesOnObjectsOnNewInputAndHandlesSentMessages) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  int64_t t0 = ClockNow();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 300, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(ClockNow() - t0, 300 * int64_t(1000000));
  // The event and a posted message are now ready together. The first wait reports index 0 and uses
  // up the auto-reset event, so the second can only report the input, whose index is the number of
  // handles, here 1.
  SetEvent(event);
  PostMessage(GMainWindow, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);  // objects first
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // Input that a Peek has seen is no longer new; MWMO_INPUTAVAILABLE still sees it.
  MSG m;
  EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
  // Empties the queue, so that the wait further down cannot be ended by this old message.
  EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

  // A message posted by another thread ends the wait; one sent is handled inside it.
  static HANDLE go;
  go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto other = [](LPVOID) -> DWORD {
    WaitForSingleObject(go, INFINITE);
    SendMessage(GMainWindow, WM_PONG, 5, 0);
    Sleep(50);
    PostMessage(GMainWindow, WM_USER, 0, 0);
    return 0;
  };
  HANDLE t = CreateThread(nullptr, 0, other, nullptr, 0, nullptr);
  SetEvent(go);
  // The exact 50 ms below relies on virtual time standing still between SetEvent and this reading.
  t0 = ClockNow();
  // With no handles, WAIT_OBJECT_0 + 0 stands for input. The sent WM_PONG is handled at the start
  // without ending the wait, and the message posted after Sleep(50) ends it.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(ClockNow() - t0, 50 * int64_t(1000000));
  ASSERT_EQ(GLog.Lines.size(), 1u);
  EXPECT_EQ(GLog.Lines[0], "pong on main sent");
  WaitForSingleObject(t, INFINITE);
  for (HANDLE h : {t, go, event}) CloseHandle(h);
}

TEST_F(MessagesTest, PeekMessageFiltersByWindowAndRangeAndQuitComesAfterPostedMessages) {
  HWND other = CreateWindow("KernelMain", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Asked for first, yet delivered last: the quit is held back until the posted messages have been
  // taken.
  PostQuitMessage(9);
  PostMessage(GMainWindow, WM_USER + 1, 1, 0);
  PostMessage(other, WM_USER + 2, 2, 0);
  PostThreadMessage(GetCurrentThreadId(), WM_USER + 3, 3, 0);
  PostMessage(GMainWindow, WM_APP + 5, 4, 0);
  MSG m;
  // The wParams 1 to 4 identify the messages, and a Min and Max of 0 mean no range. The order of
  // the cases matters: the third removes message 4, so the fourth finds nothing, as message 1 lies
  // below WM_APP. The waiting quit does not turn up there either.
  struct TCase {
    HWND Filter;
    UINT Min, Max;
    WPARAM Expected;  // 0: nothing
  } cases[] = {
      {other, 0, 0, 2},                                 // one window only
      {reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, 3},  // thread messages only
      {nullptr, WM_APP, 0xFFFF, 4},                     // a range
      {GMainWindow, WM_APP, 0xFFFF, 0},                 // nothing left in that range
  };
  for (auto& c : cases) {
    BOOL found = PeekMessage(&m, c.Filter, c.Min, c.Max, PM_NOREMOVE);
    EXPECT_EQ(found != FALSE, c.Expected != 0) << c.Expected;
    if (found) {
      EXPECT_EQ(m.wParam, c.Expected);
      ASSERT_TRUE(PeekMessage(&m, c.Filter, c.Min, c.Max, PM_REMOVE));  // the same one
      EXPECT_EQ(m.wParam, c.Expected);
    }
  }
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1u);
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);  // the quit, once the posted ones are gone
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // An invalid window gives -1, not 0, which is why the message loops here test for > 0.
  EXPECT_EQ(GetMessage(&m, reinterpret_cast<HWND>(intptr_t(0x7777776)), 0, 0), -1);
  DestroyWindow(other);
}

TEST_F(MessagesTest, PostThreadMessageNeedsTheQueueTheThreadMakesOnFirstUse) {
  static HANDLE made;
  made = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto loop = [](LPVOID) -> DWORD {
    // Until its first message call the thread has no queue. The main thread makes its failing post
    // before it waits, so these 100 virtual ms cannot have passed by then.
    Sleep(100);
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    SetEvent(made);
    DWORD sum = 0;
    while (GetMessage(&m, nullptr, 0, 0) > 0) sum += DWORD(m.wParam);
    return sum;
  };
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, loop, nullptr, 0, &id);
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  // From here on the queue exists, so the posts that follow must succeed.
  WaitForSingleObject(made, INFINITE);
  EXPECT_TRUE(PostThreadMessage(id, WM_USER, 20, 0));
  EXPECT_TRUE(PostThreadMessage(id, WM_USER, 22, 0));
  EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  // 20 + 22. The refused post of 1 was not kept for later, or the sum would be 43.
  EXPECT_EQ(code, 42u);
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 1, 0));  // ended
  CloseHandle(t);
  CloseHandle(made);
}

std::vector<UINT_PTR> GTimerCalls;
void TimerProc(HWND, UINT, UINT_PTR Id, DWORD) { GTimerCalls.push_back(Id); }

TEST_F(MessagesTest, WindowTimersAreLowPriorityCoalescedAndKillable) {
  EXPECT_EQ(SetTimer(GMainWindow, 7, 100, nullptr), 7u);
  Sleep(1000);  // ten periods, but one WM_TIMER is pending at most
  PostMessage(GMainWindow, WM_USER, 0, 0);
  MSG m;
  std::vector<UINT> seen;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) seen.push_back(m.message);
  // The timer was due long before WM_USER was posted, but posted messages are taken first. The ten
  // periods that passed leave a single WM_TIMER.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_TIMER}));
  // Peeking does not wait, so this is still 1000 ms after SetTimer. The next period ends at 1100
  // ms, hence the difference of 100.
  int64_t t0 = ClockNow();
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));  // sleeps until the next period
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(ClockNow() - t0, 100 * int64_t(1000000));
  EXPECT_TRUE(KillTimer(GMainWindow, 7));
  EXPECT_FALSE(KillTimer(GMainWindow, 7));
  Sleep(500);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

  // A thread timer calls its procedure through DispatchMessage; a forged WM_TIMER with
  // another procedure address calls nothing.
  GTimerCalls.clear();
  // Without a window the requested id does not count, and the returned one must be used for
  // KillTimer.
  UINT_PTR id = SetTimer(nullptr, 0, 5, TimerProc);  // below the minimum: 10 ms
  EXPECT_NE(id, 0u);
  t0 = ClockNow();
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(ClockNow() - t0, 10 * int64_t(1000000));
  DispatchMessage(&m);
  EXPECT_EQ(GTimerCalls, std::vector<UINT_PTR>{id});
  // Copying the real message keeps its id valid, so the procedure address is all that differs. A
  // dispatch that called lParam unchecked would crash the test.
  MSG forged = m;
  forged.lParam = LPARAM(0x1234);
  DispatchMessage(&forged);
  EXPECT_EQ(GTimerCalls.size(), 1u);
  KillTimer(nullptr, id);
}

// Finds the procedure it replaced in the window's user data. WM_PONG is passed on with 100 added,
// so a reply shows whether it went through here: 1 becomes 101, and MainProc answers 1010.
LRESULT Subclass(HWND W, UINT M, WPARAM P, LPARAM L) {
  auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(W, GWLP_USERDATA));
  if (M == WM_PONG) return CallWindowProc(previous, W, M, P + 100, L);
  return CallWindowProc(previous, W, M, P, L);
}

LRESULT Refuse(HWND W, UINT M, WPARAM P, LPARAM L) {
  if (M == WM_CREATE) return -1;
  return DefWindowProc(W, M, P, L);
}

TEST_F(MessagesTest, ClassesWindowsAndWindowLongs) {
  WNDCLASS wc{};
  EXPECT_EQ(Register("kernelmain", MainProc), 0);  // names ignore case
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  ASSERT_TRUE(GetClassInfo(nullptr, "KERNELMAIN", &wc));
  EXPECT_EQ(wc.lpfnWndProc, MainProc);
  EXPECT_FALSE(UnregisterClass("KernelMain", nullptr));  // it has a window
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  EXPECT_FALSE(GetClassInfo(nullptr, "NoSuchClass", &wc));

  // Subclassing: the new procedure chains to the old one.
  auto old = SetWindowLongPtr(GMainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(MainProc));
  // Subclass reads this value for every message, so it must be stored before the next message
  // reaches the window.
  SetWindowLongPtr(GMainWindow, GWLP_USERDATA, old);
  EXPECT_EQ(SendMessage(GMainWindow, WM_PONG, 1, 0), 1010);
  SetWindowLongPtr(GMainWindow, GWLP_WNDPROC, old);
  EXPECT_EQ(GetWindowLong(GMainWindow, GWLP_WNDPROC), 0);  // a pointer does not fit
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(GMainWindow, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, DWORD(getpid()));
  char text[16];
  // MainProc leaves WM_GETTEXT to DefWindowProc, which copies the title given in SetUp. The result
  // counts characters without the terminating null.
  EXPECT_EQ(SendMessage(GMainWindow, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_STREQ(text, "main");

  // WM_CREATE returning -1 fails the creation; handles are never handed out twice.
  Register("KernelRefuse", Refuse);
  EXPECT_EQ(CreateWindow("KernelRefuse", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  UnregisterClass("KernelRefuse", nullptr);
  HWND a = CreateWindow("KernelMain", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(a);
  HWND b = CreateWindow("KernelMain", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(a, b);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // A send to a destroyed window returns 0 at once, where MainProc would have answered 10.
  EXPECT_EQ(SendMessage(a, WM_PONG, 1, 0), 0);
  EXPECT_FALSE(DestroyWindow(a));

  // Only the window's own thread may destroy it.
  static HWND target;
  target = b;
  // The last error belongs to the calling thread, so it is read here and carried out as the exit
  // code.
  auto destroyer = [](LPVOID) -> DWORD { return DestroyWindow(target) ? 1 : GetLastError(); };
  HANDLE t = CreateThread(nullptr, 0, destroyer, nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, ERROR_ACCESS_DENIED);
  CloseHandle(t);
  EXPECT_TRUE(DestroyWindow(b));

  // EnumWindows sees the top-level windows of the process.
  std::vector<HWND> found;
  // The callback cannot capture, so the vector's address travels through the LPARAM. Returning
  // TRUE keeps the enumeration going.
  EnumWindows(
      [](HWND W, LPARAM L) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(L)->push_back(W);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  EXPECT_NE(std::find(found.begin(), found.end(), GMainWindow), found.end());
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

// Posted counts each WM_USER that arrives, whether sent or posted. Result is what SendMessage
// returns to its caller.
struct TCounter {
  int Posted = 0;
  void WndProc(TMessage& Message) {
    if (Message.Msg == WM_USER) {
      ++Posted;
      Message.Result = 5;
    }
  }
};

TEST_F(MessagesTest, AllocateHWndDeliversToTheMethod) {
  TCounter counter;
  // The window calls into counter, so counter must live until DeallocateHWnd.
  HWND w = AllocateHWnd(TWndMethod(&counter, &TCounter::WndProc));
  ASSERT_NE(w, nullptr);
  // This one stays in the queue while the send below is handled at once. The loop then dispatches
  // it, which brings the count to 2.
  PostMessage(w, WM_USER, 0, 0);
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 5);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(counter.Posted, 2);
  DeallocateHWnd(w);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(MessagesTest, SendMessageTimeoutGivesUpAndAnEndingThreadReleasesItsSenders) {
  static HWND idle;
  static HANDLE made, finish;
  made = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  finish = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // A thread that owns a window but never handles messages.
  auto deaf = [](LPVOID) -> DWORD {
    idle = CreateWindow("KernelMain", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(finish, INFINITE);
    return 0;
  };
  HANDLE t = CreateThread(nullptr, 0, deaf, nullptr, 0, nullptr);
  WaitForSingleObject(made, INFINITE);
  DWORD_PTR result = 99;
  int64_t t0 = ClockNow();
  // Returning 0 with ERROR_TIMEOUT marks a send that was given up, after exactly 250 virtual ms.
  EXPECT_EQ(SendMessageTimeout(idle, WM_PONG, 1, 0, SMTO_NORMAL, 250, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(ClockNow() - t0, 250 * int64_t(1000000));

  static std::atomic<int> answered;
  // -1 means no answer yet. It differs both from the 0 of a released sender and from the 10 that
  // MainProc would return.
  answered = -1;
  auto sender = [](LPVOID) -> DWORD {
    answered = int(SendMessage(idle, WM_PONG, 1, 0));
    return 0;
  };
  HANDLE s = CreateThread(nullptr, 0, sender, nullptr, 0, nullptr);
  // Virtual time passes only once the sender waits too, so after this it is known to be blocked in
  // SendMessage.
  Sleep(100);
  EXPECT_EQ(answered.load(), -1);
  SetEvent(finish);  // the owner ends without handling: the sender gets 0
  HANDLE both[] = {t, s};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(answered.load(), 0);
  // Neither send reached MainProc, not even the timed-out one as the owner ended.
  EXPECT_TRUE(GLog.Lines.empty());
  for (HANDLE h : {t, s, made, finish}) CloseHandle(h);
}

// The numbers from 0xC000 to 0xFFFF lie above the WM_APP range, so they cannot collide with
// WM_PING or WM_PONG. Names that differ only in case share a number.
TEST(KernelMessages, RegisteredMessagesShareOneNumberPerName) {
  UINT a = RegisterWindowMessage("KernelTestMessage");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessage("kerneltestmessage"), a);
  EXPECT_NE(RegisterWindowMessage("KernelTestMessage2"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

}  // namespace
