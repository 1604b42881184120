#pragma once
// Message queues, window classes, windows without a parent, window timers.
//
// Each thread gets a queue when it first calls a message function. Posted messages go
// to the queue of the window's thread (or of the named thread) and are handled there.
// A message sent to a window of another thread waits until that thread handles it; the
// receiving thread handles sent messages only inside GetMessage, PeekMessage,
// WaitMessage, SendMessage or MsgWaitForMultipleObjects, never inside
// WaitForSingleObject or Sleep. A thread blocked in SendMessage handles messages sent to
// it meanwhile, so two threads that send to each other do not deadlock.
//
// WM_PAINT is never queued: GetMessage and PeekMessage make one for a window of the
// calling thread that needs painting (the visual window layer says which, through the
// paint hook below) when no posted message passes the filter. Window timers (SetTimer)
// come last: a WM_TIMER only when no posted message waits and no window needs painting,
// and at most one per timer is pending.
//
// TranslateMessage posts the character message of a key-down (WM_CHAR, WM_SYSCHAR) that
// the visual window layer knows from the key's input (the key hook below); a loop that
// does not call it gets no characters.
//
// Window handles are unique for the life of the process and never reused. The window
// record (TWindowRecord) is the base that the visual window layer extends: it installs
// a factory that makes its own records, derived from this one.
#include <memory>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "rtl/Delegate.h"
#include "win/Sync.h"

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hWnd, UINT Msg, UINT_PTR idEvent, DWORD dwTime);
using WNDENUMPROC = BOOL (*)(HWND hWnd, LPARAM lParam);

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  struct {
    LONG x = 0;
    LONG y = 0;
  } pt;
};
using TMsg = MSG;

// The record a window method receives (AllocateHWnd).
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};
using TWndMethod = TDelegate<void(TMessage& Message)>;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};
using TWndClass = WNDCLASS;

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

// The data of WM_COPYDATA (lParam).
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  LPVOID lpData;
};

// --- message numbers ---------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// --- queue status bits (MsgWaitForMultipleObjects) ----------------------------------

inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_RAWINPUT = 0x0400;
inline constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
inline constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
inline constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

inline constexpr DWORD MWMO_WAITALL = 0x0001;
inline constexpr DWORD MWMO_ALERTABLE = 0x0002;
inline constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// --- window longs, styles, special handles -------------------------------------------

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_WNDPROC = GWLP_WNDPROC;
inline constexpr int GWL_HINSTANCE = GWLP_HINSTANCE;
inline constexpr int GWL_ID = GWLP_ID;
inline constexpr int GWL_USERDATA = GWLP_USERDATA;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

inline constexpr int CW_USEDEFAULT = int(0x80000000);
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(intptr_t(-3));
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(intptr_t(0xFFFF));

inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_INVALID_FILTER_PROC = 1427;

// A queue holds at most this many posted messages; PostMessage fails beyond it.
inline constexpr size_t PostedMessageQuota = 10000;

// --- queues ------------------------------------------------------------------------

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Gives up after uTimeout ms (0, ERROR_TIMEOUT); the message is then withdrawn if the
// receiver has not started on it. lpdwResult may be null.
LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                           DWORD_PTR* lpdwResult);
// Filters: hWnd null means every message of the thread, (HWND)-1 only thread messages;
// wMsgFilterMin = wMsgFilterMax = 0 means every number. GetMessage returns 0 for WM_QUIT,
// -1 on a bad window handle.
BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessage(const MSG* lpMsg);
// Returns once new input arrives (input that no Get/PeekMessage has seen yet).
BOOL WaitMessage();
// Wakes on the handles as WaitForMultipleObjects does, or with WAIT_OBJECT_0 + nCount on
// new input of the kinds in dwWakeMask (any waiting input with MWMO_INPUTAVAILABLE).
// Messages sent from other threads are handled while it waits.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags);
DWORD GetQueueStatus(UINT flags);
BOOL InSendMessage();
// The same number (0xC000..0xFFFF) for the same name, ignoring case; 0 on failure.
UINT RegisterWindowMessage(LPCSTR lpString);
DWORD GetMessageTime();

// --- classes and windows -----------------------------------------------------------

// One process-wide table by name (ignoring case); the module handle is not part of the key.
ATOM RegisterClass(const WNDCLASS* lpWndClass);
BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance);
BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpClassName, WNDCLASS* lpWndClass);

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                  HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Only the thread that created a window may destroy it.
BOOL DestroyWindow(HWND hWnd);
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG GetWindowLong(HWND hWnd, int nIndex);
LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong);
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId);
// This process's top-level windows, then those of the user's other processes.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// This process's top-level windows only.
BOOL EnumThisProcessWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
HWND GetDesktopWindow();

// A hidden window on the calling thread whose messages go to Method; a message that the
// method leaves alone should be passed to DefWindowProc by the method itself.
HWND AllocateHWnd(TWndMethod Method);
void DeallocateHWnd(HWND Wnd);

// The timer belongs to the thread of hWnd, or to the calling thread when hWnd is null
// (then a new id is returned). Periods below 10 ms count as 10 ms.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// --- the window record and its extension point -----------------------------------------

struct TWindowClass {
  std::string Name;
  WNDCLASS Info;  // lpszClassName points at Name
  ATOM Atom = 0;
  int Windows = 0;  // live windows of the class
};

// The state of one window. Fields are guarded by the platform; read them through the
// calls above, except what a derived record adds itself.
class TWindowRecord {
 public:
  virtual ~TWindowRecord() = default;
  // Called on the window's thread after WM_NCDESTROY, before the handle goes.
  virtual void Destroyed() {}

  HWND Handle = nullptr;
  DWORD ThreadId = 0;
  std::shared_ptr<TWindowClass> Class;
  WNDPROC WndProc = nullptr;
  HINSTANCE Instance = nullptr;
  HWND Parent = nullptr;
  HMENU Menu = nullptr;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  std::string Text;
  LONG_PTR UserData = 0;
  std::vector<BYTE> Extra;  // cbWndExtra bytes
  TWndMethod Method;        // windows made by AllocateHWnd
  bool Destroying = false;
};

// Makes the record of a new window (before WM_NCCREATE); the default makes a plain
// TWindowRecord. The visual layer installs its own.
using TWindowRecordFactory = std::shared_ptr<TWindowRecord> (*)(const CREATESTRUCT& Create);
void SetWindowRecordFactory(TWindowRecordFactory Factory);
// The default handling that the visual window layer adds (painting, erasing, cursors,
// closing from the system menu): DefWindowProc asks it first about every message; it
// returns false to leave the message to DefWindowProc's own handling.
using TDefWindowProcHook = bool (*)(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result);
void SetDefWindowProcHook(TDefWindowProcHook Hook);
std::shared_ptr<TWindowRecord> FindWindowRecord(HWND hWnd);
// The standard window classes ("BUTTON", "Edit", ...): the layer that defines them
// installs a call that registers them; it runs once, before the first window is made
// or a class is looked up.
using TStandardClassesHook = void (*)();
void SetStandardClassesHook(TStandardClassesHook Hook);
namespace mmwindows::internal {
// The dialog class ("#32770"), the window layer's own: the hook registers it with the others.
void RegisterDialogClass();
}  // namespace mmwindows::internal

// Painting. The hook names a window of thread ThreadId that needs painting now (only
// Filter, when Filter is not null), or null; it is called without the kernel's lock.
// The visual layer calls WindowNeedsPaint when a window may have started to need
// painting (from any thread): its thread wakes from GetMessage and WaitMessage and looks.
using TPaintHook = HWND (*)(DWORD ThreadId, HWND Filter);
void SetPaintHook(TPaintHook Hook);
void WindowNeedsPaint(HWND hWnd);

// Keyboard input. A message posted with an extra word keeps it while queued; once the
// message is taken, TranslateMessage hands the word to the key hook, which names the
// character message that the key types (false: none). The hook is called without the
// kernel's lock.
using TKeyTranslateHook = bool (*)(const MSG& Msg, LPARAM ExtraInfo, UINT& CharMessage, WPARAM& Char);
void SetKeyTranslateHook(TKeyTranslateHook Hook);
BOOL PostMessageWithExtraInfo(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LPARAM ExtraInfo);

// When the calling thread's next window timer is due, in ms from now (INFINITE when
// none): an event loop other than the platform's own uses it to sleep.
DWORD NextWindowTimerTimeout();

// ---------------------------------------------------------------------------------
// Platform-internal: the lock of the window table, which also guards the fields of
// every TWindowRecord above (the kernel's first in the lock order, base/Clock.h).
namespace mmkernel {
TKernelMutex& WindowLock();
}  // namespace mmkernel

// ---------------------------------------------------------------------------------
// Method thunks: a window procedure that hands every message to a method (as a
// TMessage whose Result is the answer). They come from a fixed pool of ordinary
// functions, so no code is made at run time; the pool holds MaxObjectInstances, and
// one more raises EOutOfMemory. A freed thunk may be handed out again.
inline constexpr int MaxObjectInstances = 4096;
WNDPROC MakeObjectInstance(TWndMethod Method);
// A null or unknown procedure is ignored. Messages that reach a freed thunk get 0.
void FreeObjectInstance(WNDPROC ObjectInstance);
