// Input: the presentation's events turned into Windows messages, capture, focus, the
// keyboard state and the mouse pointer.
#include <algorithm>
#include <cstdlib>

#include "base/Clock.h"
#include "win/Resources.h"
#include "win/ShellApi.h"
#include "win/Sync.h"
#include "win/WindowsPrivate.h"

using namespace mmwindows;
using namespace mmwindows::internal;

namespace {

constexpr DWORD DoubleClickTime = 500;

WPARAM MouseKeys(uint32_t Modifiers) {
  WPARAM keys = 0;
  if (Modifiers & mmpresent::pmLeft) keys |= MK_LBUTTON;
  if (Modifiers & mmpresent::pmRight) keys |= MK_RBUTTON;
  if (Modifiers & mmpresent::pmMiddle) keys |= MK_MBUTTON;
  if (Modifiers & mmpresent::pmShift) keys |= MK_SHIFT;
  if (Modifiers & mmpresent::pmControl) keys |= MK_CONTROL;
  return keys;
}

LPARAM PointParam(POINT P) { return MAKELPARAM(WORD(int16_t(P.x)), WORD(int16_t(P.y))); }

void SetKeyLocked(UINT Key, bool Down) {
  BYTE& state = Tree().Keys[Key & 0xFF];
  if (Down && !(state & 0x80)) state ^= 0x01;  // the toggle flips on each press
  state = BYTE(Down ? (state | 0x80) : (state & ~0x80));
}

// Keeps the modifier keys' state in step with what the event says is held.
void SyncModifiersLocked(uint32_t Modifiers) {
  auto sync = [](UINT Key, bool Down) {
    if (((Tree().Keys[Key] & 0x80) != 0) != Down) SetKeyLocked(Key, Down);
  };
  sync(VK_SHIFT, (Modifiers & mmpresent::pmShift) != 0);
  sync(VK_CONTROL, (Modifiers & mmpresent::pmControl) != 0);
  sync(VK_MENU, (Modifiers & mmpresent::pmAlt) != 0);
  sync(VK_LBUTTON, (Modifiers & mmpresent::pmLeft) != 0);
  sync(VK_RBUTTON, (Modifiers & mmpresent::pmRight) != 0);
  sync(VK_MBUTTON, (Modifiers & mmpresent::pmMiddle) != 0);
}

UINT DownMessage(uint32_t Button) {
  return Button == mmpresent::pmRight    ? WM_RBUTTONDOWN
         : Button == mmpresent::pmMiddle ? WM_MBUTTONDOWN
                                         : WM_LBUTTONDOWN;
}
UINT UpMessage(uint32_t Button) {
  return Button == mmpresent::pmRight ? WM_RBUTTONUP : Button == mmpresent::pmMiddle ? WM_MBUTTONUP : WM_LBUTTONUP;
}

// The first UTF-8 character of a text as a code point, 0 for none.
uint32_t FirstCodePoint(const std::string& Text) {
  if (Text.empty()) return 0;
  auto b = [&](size_t i) { return uint32_t(uint8_t(Text[i])); };
  uint32_t c = b(0);
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0 && Text.size() >= 2) return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  if ((c & 0xF0) == 0xE0 && Text.size() >= 3) return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if ((c & 0xF8) == 0xF0 && Text.size() >= 4)
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0;
}

// The top-level window that takes the input the desktop hands to Top: Top itself, or,
// while Top is disabled under a modal window, the window the user works in (the active
// one, else the frontmost enabled one); null when there is none.
HWND InputOwnerLocked(HWND Top) {
  auto* w = FindLocked(Top);
  if (!w || w->Enabled) return Top;
  auto usable = [](HWND h) {
    auto* t = h ? FindLocked(h) : nullptr;
    return t && !t->Child && t->Visible && !t->Minimized && t->Enabled;
  };
  if (usable(Tree().Active)) return Tree().Active;
  for (HWND h : Tree().TopLevel)
    if (usable(h)) return h;
  return nullptr;
}

// A mouse message outside a child's client area: its WM_NC form, with the window's hit
// code (RoutedHit for the messages of a held scroll bar) and screen coordinates.
void NonClientMouse(HWND Target, UINT Msg, POINT Screen, LRESULT RoutedHit, bool SetCursorFirst) {
  LRESULT hit = RoutedHit ? RoutedHit : SendMessage(Target, WM_NCHITTEST, 0, PointParam(Screen));
  if (SetCursorFirst)
    SendMessage(Target, WM_SETCURSOR, reinterpret_cast<WPARAM>(Target), MAKELPARAM(WORD(int16_t(hit)), WORD(Msg)));
  bool press = Msg == WM_LBUTTONDOWN || Msg == WM_LBUTTONDBLCLK;
  if ((press && (hit == HTVSCROLL || hit == HTHSCROLL)) || (Msg == WM_LBUTTONUP && RoutedHit)) {
    TTreeGuard guard;
    auto& track = Tree().Track;
    track.Routing = press;
    track.Wnd = press ? Target : track.Wnd;
    track.Hit = press ? hit : 0;
  }
  PostMessage(Target, Msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, WPARAM(hit), PointParam(Screen));
}

void MouseEvent(const mmpresent::TEvent& E) {
  using mmpresent::TEventKind;
  HWND target, left = nullptr;
  POINT client, screen;
  LRESULT routedHit = 0;
  bool nonClient = false;
  UINT msg = WM_MOUSEMOVE;
  bool setCursor = false;
  {
    TTreeGuard guard;
    auto& tree = Tree();
    auto* top = FindLocked(E.Window);
    if (!top) return;
    POINT origin = ClientOriginLocked(*top);
    screen = POINT{origin.x + E.X, origin.y + E.Y};
    tree.CursorPos = screen;
    SyncModifiersLocked(E.Modifiers);
    if (E.Kind == TEventKind::MouseLeave) {
      left = tree.MouseWindow;
      tree.MouseWindow = nullptr;
    }
  }
  // The window the pointer was over hears that it left (WM_MOUSELEAVE).
  if (left) {
    PostMessage(left, WM_MOUSELEAVE, 0, 0);
    return;
  }
  HWND owner;
  {
    TTreeGuard guard;
    // The window that holds the mouse gets it wherever it is.
    owner = Tree().Capture && FindLocked(Tree().Capture) ? E.Window : InputOwnerLocked(E.Window);
    if (owner != E.Window) std::swap(left, Tree().MouseWindow);
  }
  // A window disabled under a modal one takes no mouse input; a press there brings the
  // modal window forward, as the desktop would.
  if (owner != E.Window) {
    if (left && IsWindow(left)) PostMessage(left, WM_MOUSELEAVE, 0, 0);
    if (owner && E.Kind == TEventKind::MouseDown) {
      SetActiveWindow(owner);
      BringWindowToTop(owner);
    }
    return;
  }
  {
    TTreeGuard guard;
    auto& tree = Tree();
    if (!FindLocked(E.Window)) return;
    target = tree.Capture && FindLocked(tree.Capture) ? tree.Capture : HitTestLocked(E.Window, POINT{E.X, E.Y});
    // A press on a scroll bar holds the mouse for the bar until the button goes up.
    if (tree.Track.Routing && FindLocked(tree.Track.Wnd) && E.Kind != TEventKind::MouseWheel) {
      target = tree.Track.Wnd;
      routedHit = tree.Track.Hit;
    }
    auto* t = FindLocked(target);
    if (!t) return;
    POINT o = ClientOriginLocked(*t);
    client = POINT{screen.x - o.x, screen.y - o.y};
    RECT inside = ClientRectLocked(*t);
    nonClient = routedHit != 0 || (!tree.Capture && t->Child && !PtInRect(&inside, client));
    switch (E.Kind) {
      case TEventKind::MouseMove:
        msg = WM_MOUSEMOVE;
        setCursor = true;
        break;
      case TEventKind::MouseDown: {
        msg = DownMessage(E.Button);
        DWORD now = GetTickCount();
        bool isDouble = !tree.LastWasDouble && tree.LastDownWindow == target && tree.LastDownButton == E.Button &&
                        now - tree.LastDownTime <= DoubleClickTime &&
                        std::abs(screen.x - tree.LastDownPos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                        std::abs(screen.y - tree.LastDownPos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        tree.LastWasDouble = isDouble;
        tree.LastDownWindow = target;
        tree.LastDownButton = E.Button;
        tree.LastDownTime = now;
        tree.LastDownPos = screen;
        // Only classes that ask for double clicks get them; the others see two presses.
        if (isDouble && (t->ClassStyle & CS_DBLCLKS)) msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        setCursor = true;
        break;
      }
      case TEventKind::MouseUp: msg = UpMessage(E.Button); break;
      case TEventKind::MouseWheel: {
        msg = WM_MOUSEWHEEL;
        // The wheel turns what lies under the pointer: the focused control when it lies
        // there, else the control under the pointer, clicked or not.
        for (auto* f = FindLocked(tree.Focus); f; f = f->Child ? FindLocked(f->ParentWnd) : nullptr)
          if (f->Handle == target) {
            target = tree.Focus;
            break;
          }
        break;
      }
      default: return;
    }
    if (tree.MouseWindow != target && FindLocked(tree.MouseWindow)) left = tree.MouseWindow;
    tree.MouseWindow = target;
  }
  if (left) PostMessage(left, WM_MOUSELEAVE, 0, 0);
  if (nonClient && msg != WM_MOUSEWHEEL) {
    NonClientMouse(target, msg, screen, routedHit, setCursor);
    return;
  }
  if (setCursor)
    SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(WORD(HTCLIENT), WORD(msg)));
  if (msg == WM_MOUSEWHEEL) {
    PostMessage(target, msg, MAKEWPARAM(WORD(MouseKeys(E.Modifiers)), WORD(int16_t(E.WheelDelta))), PointParam(screen));
    return;
  }
  // The button that changes is reported as it is after the change.
  WPARAM keys = MouseKeys(E.Modifiers);
  WPARAM button = E.Button == mmpresent::pmRight    ? MK_RBUTTON
                  : E.Button == mmpresent::pmMiddle ? MK_MBUTTON
                                                    : MK_LBUTTON;
  if (E.Kind == mmpresent::TEventKind::MouseDown) keys |= button;
  if (E.Kind == mmpresent::TEventKind::MouseUp) keys &= ~button;
  PostMessage(target, msg, keys, PointParam(client));
}

void KeyEvent(const mmpresent::TEvent& E) {
  bool down = E.Kind == mmpresent::TEventKind::KeyDown;
  HWND target;
  bool wasDown, alt;
  {
    TTreeGuard guard;
    auto& tree = Tree();
    if (!FindLocked(E.Window)) return;
    UINT vk = E.VirtualKey & 0xFF;
    wasDown = (tree.Keys[vk] & 0x80) != 0;
    SyncModifiersLocked(E.Modifiers);
    SetKeyLocked(vk, down);
    alt = (tree.Keys[VK_MENU] & 0x80) != 0;
    // A modal window owns the keyboard: keys that reach a window it disabled are its.
    HWND owner = InputOwnerLocked(E.Window);
    if (!owner) return;
    target = tree.Focus && RootLocked(tree.Focus) == owner ? tree.Focus : owner;
  }
  // Alt held (without Control), or F10, makes a system key.
  bool control = (E.Modifiers & mmpresent::pmControl) != 0;
  bool system = (alt && !control) || E.VirtualKey == VK_F10 || E.VirtualKey == VK_MENU;
  UINT msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lparam = 1 | (LPARAM(E.ScanCode & 0xFF) << 16);
  if (alt) lparam |= LPARAM(1) << 29;
  if (down ? (wasDown || E.AutoRepeat) : true) lparam |= LPARAM(1) << 30;
  if (!down) lparam |= LPARAM(1) << 31;
  if (!down) {
    PostMessage(target, msg, E.VirtualKey, lparam);
    return;
  }
  uint32_t ch = FirstCodePoint(E.Text);
  // Control and a letter type the control codes 1..26, as on the original platform.
  if (!ch && control && E.VirtualKey >= 'A' && E.VirtualKey <= 'Z') ch = E.VirtualKey - 'A' + 1;
  // The character travels with the key until TranslateMessage asks for it.
  PostMessageWithExtraInfo(target, msg, E.VirtualKey, lparam, LPARAM(ch));
}

// TranslateMessage's question: the character that a key-down typed, as the
// presentation delivered it with the key.
bool TranslateKey(const MSG& Msg, LPARAM ExtraInfo, UINT& CharMessage, WPARAM& Char) {
  if (ExtraInfo <= 0) return false;
  CharMessage = Msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  Char = WPARAM(ExtraInfo);
  return true;
}

struct TInstallKeyHook {
  TInstallKeyHook() { SetKeyTranslateHook(TranslateKey); }
} InstallKeyHook;

// Files dropped from the desktop go to the window under the point that accepts them
// (WS_EX_ACCEPTFILES on it or on a parent); none there: nothing happens.
// The window at Target that accepts files, or its nearest parent that does, gets them
// (posted), with the point in its client coordinates.
bool PostFileDrop(HWND Target, POINT Screen, const std::vector<std::string>& Files) {
  while (Target && !(DWORD(GetWindowLong(Target, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES))
    Target = (GetWindowLong(Target, GWL_STYLE) & LONG(WS_CHILD)) ? GetParent(Target) : nullptr;
  if (!Target || Files.empty()) return false;
  POINT client = Screen;
  ScreenToClient(Target, &client);
  RECT r;
  GetClientRect(Target, &r);
  HDROP drop = MakeDrop(Files, client, PtInRect(&r, client) != FALSE);
  if (PostMessage(Target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) return true;
  DragFinish(drop);
  return false;
}

void DropEvent(const mmpresent::TEvent& E) {
  if (E.Files.empty()) return;
  HWND target;
  POINT screen;
  {
    TTreeGuard guard;
    auto* top = FindLocked(E.Window);
    if (!top) return;
    POINT origin = ClientOriginLocked(*top);
    screen = POINT{origin.x + E.X, origin.y + E.Y};
    target = HitTestLocked(E.Window, POINT{E.X, E.Y});
  }
  PostFileDrop(target, screen, E.Files);
}

void WindowEvent(const mmpresent::TEvent& E) {
  using mmpresent::TEventKind;
  switch (E.Kind) {
    case TEventKind::Close: PostMessage(E.Window, WM_SYSCOMMAND, SC_CLOSE, 0); return;
    case TEventKind::Activated: SetActiveWindow(E.Window); return;
    case TEventKind::Deactivated: {
      bool active;
      {
        TTreeGuard guard;
        active = Tree().Active == E.Window;
        if (active) Tree().Active = nullptr;
      }
      if (!active) return;
      SendMessage(E.Window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
      // The activation went to no window of the program's: the program is inactive.
      bool none;
      {
        TTreeGuard guard;
        none = Tree().Active == nullptr;
      }
      if (none) SendActivateApp(false);
      return;
    }
    case TEventKind::Iconic: {
      // The desktop's own minimise or restore (its title bar, task list, a pager) reaches
      // the window as the system command it stands for; the window's own request coming
      // back changes nothing.
      bool iconic = E.X != 0, changed;
      {
        TTreeGuard guard;
        auto* w = FindLocked(E.Window);
        if (!w || w->Child) return;
        w->NativeIconic = iconic;
        changed = w->Minimized != iconic;
      }
      if (changed) SendMessage(E.Window, WM_SYSCOMMAND, iconic ? SC_MINIMIZE : SC_RESTORE, 0);
      return;
    }
    case TEventKind::Moved:
    case TEventKind::Resized: {
      RECT r;
      int32_t x, y, cx, cy;
      {
        TTreeGuard guard;
        auto* w = FindLocked(E.Window);
        if (!w || w->Child) return;
        TMargins m = NonClientLocked(*w);
        r = w->Bounds;
        x = r.left;
        y = r.top;
        cx = r.right - r.left;
        cy = r.bottom - r.top;
        if (E.Kind == TEventKind::Moved) {
          x = E.X - m.Left;
          y = E.Y - m.Top;
        } else {
          cx = E.X + m.Left + m.Right;
          cy = E.Y + m.Top + m.Bottom;
        }
        if (x == r.left && y == r.top && cx == r.right - r.left && cy == r.bottom - r.top) return;
      }
      SetWindowPos(E.Window, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    default: return;
  }
}

}  // namespace

namespace mmwindows {

bool DropFilesAt(POINT Screen, const std::vector<std::string>& Files) {
  return PostFileDrop(WindowFromPoint(Screen), Screen, Files);
}

bool AcceptsFilesAt(POINT Screen) {
  for (HWND w = WindowFromPoint(Screen); w; w = (GetWindowLong(w, GWL_STYLE) & LONG(WS_CHILD)) ? GetParent(w) : nullptr)
    if (DWORD(GetWindowLong(w, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) return true;
  return false;
}

}  // namespace mmwindows

namespace mmwindows::internal {

void HandleEvent(const mmpresent::TEvent& Event) {
  using mmpresent::TEventKind;
  switch (Event.Kind) {
    case TEventKind::MouseMove:
    case TEventKind::MouseDown:
    case TEventKind::MouseUp:
    case TEventKind::MouseWheel:
    case TEventKind::MouseLeave: MouseEvent(Event); break;
    case TEventKind::KeyDown:
    case TEventKind::KeyUp: KeyEvent(Event); break;
    case TEventKind::DropFiles: DropEvent(Event); break;
    case TEventKind::TrayMouse: DeliverTrayMouse(Event.Window, Event.TrayId, Event.TrayMessage); break;
    default: WindowEvent(Event); break;
  }
}

}  // namespace mmwindows::internal

// ---------------------------------------------------------------------------------
// Capture and focus.

HWND SetCapture(HWND hWnd) {
  HWND old;
  {
    TTreeGuard guard;
    if (!FindLocked(hWnd)) return nullptr;
    old = Tree().Capture;
    Tree().Capture = hWnd;
  }
  if (old && old != hWnd) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    TTreeGuard guard;
    old = Tree().Capture;
    Tree().Capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  TTreeGuard guard;
  return Tree().Capture;
}

HWND SetFocus(HWND hWnd) {
  HWND old;
  {
    TTreeGuard guard;
    if (hWnd && !FindLocked(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = Tree().Focus;
    if (old == hWnd) return old;
    Tree().Focus = hWnd;
  }
  if (hWnd) {
    HWND root;
    {
      TTreeGuard guard;
      root = RootLocked(hWnd);
    }
    if (root && GetActiveWindow() != root) SetActiveWindow(root);
  }
  if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  // Someone may have moved the focus again meanwhile.
  if (hWnd && GetFocus() == hWnd) SendMessage(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  TTreeGuard guard;
  return Tree().Focus;
}

// ---------------------------------------------------------------------------------
// Keyboard state.

SHORT GetKeyState(int nVirtKey) {
  TTreeGuard guard;
  BYTE state = Tree().Keys[nVirtKey & 0xFF];
  return SHORT(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int vKey) {
  TTreeGuard guard;
  return SHORT((Tree().Keys[vKey & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* lpKeyState) {
  if (!lpKeyState) return FALSE;
  TTreeGuard guard;
  std::copy(std::begin(Tree().Keys), std::end(Tree().Keys), lpKeyState);
  return TRUE;
}

BOOL SetKeyboardState(const BYTE* lpKeyState) {
  if (!lpKeyState) return FALSE;
  TTreeGuard guard;
  std::copy(lpKeyState, lpKeyState + 256, std::begin(Tree().Keys));
  return TRUE;
}

void keybd_event(BYTE bVk, BYTE, DWORD dwFlags, ULONG_PTR) {
  TTreeGuard guard;
  SetKeyLocked(bVk, (dwFlags & KEYEVENTF_KEYUP) == 0);
}

// ---------------------------------------------------------------------------------
// The mouse pointer.

BOOL GetCursorPos(POINT* lpPoint) {
  if (!lpPoint) return FALSE;
  auto& presentation = mmpresent::Presentation();
  if (presentation.Interactive()) {
    *lpPoint = presentation.CursorPos();
  } else {
    TTreeGuard guard;
    *lpPoint = Tree().CursorPos;
  }
  TTreeGuard guard;
  if (Tree().CursorClipped) {
    const RECT& c = Tree().CursorClip;
    lpPoint->x = std::clamp<LONG>(lpPoint->x, c.left, std::max(c.left, c.right - 1));
    lpPoint->y = std::clamp<LONG>(lpPoint->y, c.top, std::max(c.top, c.bottom - 1));
  }
  return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
  POINT p{X, Y};
  {
    TTreeGuard guard;
    auto& tree = Tree();
    if (tree.CursorClipped) {
      p.x = std::clamp<LONG>(p.x, tree.CursorClip.left, std::max(tree.CursorClip.left, tree.CursorClip.right - 1));
      p.y = std::clamp<LONG>(p.y, tree.CursorClip.top, std::max(tree.CursorClip.top, tree.CursorClip.bottom - 1));
    }
    tree.CursorPos = p;
  }
  mmpresent::Presentation().SetCursorPos(p);
  return TRUE;
}

BOOL ClipCursor(const RECT* lpRect) {
  TTreeGuard guard;
  Tree().CursorClipped = lpRect != nullptr;
  if (lpRect) Tree().CursorClip = *lpRect;
  return TRUE;
}

BOOL GetClipCursor(RECT* lpRect) {
  if (!lpRect) return FALSE;
  TTreeGuard guard;
  *lpRect = Tree().CursorClipped ? Tree().CursorClip : mmpresent::Presentation().ScreenRect();
  return TRUE;
}

HCURSOR SetCursor(HCURSOR hCursor) {
  HCURSOR old;
  HWND top = nullptr;
  {
    TTreeGuard guard;
    auto& tree = Tree();
    old = tree.Cursor;
    tree.Cursor = hCursor;
    HWND over = tree.Capture ? tree.Capture : tree.MouseWindow;
    if (over) top = RootLocked(over);
    if (old == hCursor) top = nullptr;
  }
  if (top) mmpresent::Presentation().SetCursor(top, hCursor);
  return old;
}

HCURSOR GetCursor() {
  TTreeGuard guard;
  return Tree().Cursor;
}

int ShowCursor(BOOL bShow) {
  TTreeGuard guard;
  return Tree().CursorShow += bShow ? 1 : -1;
}

UINT GetDoubleClickTime() { return DoubleClickTime; }

BOOL MessageBeep(UINT uType) {
  mmpresent::Presentation().Beep(uType);
  return TRUE;
}

// ---------------------------------------------------------------------------------
// Drag detection.

BOOL DragDetect(HWND hWnd, POINT pt) {
  if (!IsWindow(hWnd)) return FALSE;
  const int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
  const HWND previous = SetCapture(hWnd);
  auto finish = [&](BOOL Result) {
    // The caller's capture is left as it was found.
    if (previous == hWnd && IsWindow(hWnd))
      SetCapture(hWnd);
    else if (GetCapture() == hWnd)
      ReleaseCapture();
    return Result;
  };
  for (;;) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
           PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
      if (msg.message == WM_LBUTTONUP) return finish(FALSE);
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) return finish(FALSE);
      if (msg.message == WM_MOUSEMOVE) {
        POINT p{int16_t(LOWORD(uintptr_t(msg.lParam))), int16_t(HIWORD(uintptr_t(msg.lParam)))};
        ClientToScreen(msg.hwnd, &p);
        if (std::abs(p.x - pt.x) > cx || std::abs(p.y - pt.y) > cy) return finish(TRUE);
      }
    }
    // Nothing queued: a button already up ends it, else wait for the next input.
    if (!(GetKeyState(VK_LBUTTON) & 0x8000) || !IsWindow(hWnd)) return finish(FALSE);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_INPUT);
  }
}
