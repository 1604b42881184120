/*
 * Implements the base of all controls: window-less ones that live on their parent's window, and
 * windowed ones with a handle of their own. Windows calls StdWndProc, which finds the control and
 * passes the message through its WindowProc; TWinControl::WndProc offers it to a running drag,
 * then to the child it concerns, and then handles it or leaves it to TControl or the default
 * procedure. Windows are made on demand, parents first, and destroyed children first. Mouse
 * capture, the control under the pointer and the drag are process-wide state that a control must
 * leave when it is freed.
 */
#include "vcl/Controls.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "rtl/Text.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "win/Resources.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS(TControl)
MM_IMPLEMENT_CLASS(TWinControl)
MM_IMPLEMENT_CLASS(TControlCanvas)
MM_IMPLEMENT_CLASS(TCustomControl)
MM_IMPLEMENT_CLASS(TGraphicControl)
MM_IMPLEMENT_CLASS(TDragObject)
MM_IMPLEMENT_CLASS(TDragControlObject)

namespace {

// The windows this library made, and the control behind each.
std::mutex& HandleLock() {
  // The lock and the map below are allocated and left alive to the end of the process, so controls
  // freed during static destruction can still use them.
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::map<HWND, TWinControl*>& HandleMap() {
  static auto* map = new std::map<HWND, TWinControl*>;
  return *map;
}
// The control whose window is being made: its first messages arrive before
// CreateWindowEx has returned the handle.
thread_local TWinControl* CreationControl = nullptr;
// The control whose window is being made: its class may ask the parent to measure
// its items before the window is known to the library.
thread_local TWinControl* MakingControl = nullptr;
// The window-less control that holds the mouse (its parent's window has the capture).
TControl* CaptureControl = nullptr;
// The control under the pointer (main thread): it got CM_MOUSEENTER and gets
// CM_MOUSELEAVE when the pointer moves off it or out of its window.
TControl* MouseControl = nullptr;

void SetMouseControl(TControl* Control) {
  if (Control == MouseControl) return;
  TControl* Old = MouseControl;
  // The new control is recorded before the messages go out, so a handler that moves the pointer's
  // control again works from the current state.
  MouseControl = Control;
  if (Old) Old->Perform(CM_MOUSELEAVE, 0, 0);
  // A leave handler may have moved the pointer's control on already.
  if (Control && MouseControl == Control) Control->Perform(CM_MOUSEENTER, 0, 0);
}

TMouseButton ButtonOf(UINT Msg) {
  switch (Msg) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: return mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: return mbMiddle;
  }
  // Messages not listed above count as the left button, so callers pass button messages here and
  // nothing else.
  return mbLeft;
}

// The halves are read as signed numbers because a captured mouse can be left of or above the
// window: a low word of 0xFFFB is x = -5, not 65531.
TPoint PointOf(LPARAM L) { return TPoint{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))}; }
LPARAM ParamOf(TPoint P) { return MAKELPARAM(WORD(int16_t(P.x)), WORD(int16_t(P.y))); }

// The wheel is left out because its position is in screen coordinates and it has its own path
// through CM_MOUSEWHEEL.
bool IsMouseMessage(UINT Msg) { return Msg >= WM_MOUSEFIRST && Msg <= WM_MOUSELAST && Msg != WM_MOUSEWHEEL; }

// A canvas gives back a device context on a window that is going away. One that another
// thread is drawing on right now keeps it until its next paint gives it a fresh one.
void FreeCanvasHandle(TCanvas* Canvas) {
  if (!Canvas || !Canvas->TryLock()) return;
  Canvas->FreeHandle();
  Canvas->Unlock();
}

}  // namespace

// The drag in progress (main thread); below, with the drag objects.
struct TDragging;
namespace {
void DragControlGone(TControl* Control);
bool DragMessage(TWinControl* Window, TMessage& Message);

// One solid brush for each colour the standard classes have asked for, kept for the
// process as the system's colour brushes are: a class paints with it after the answer.
HBRUSH SolidBrushOf(int32_t RGB) {
  static std::mutex lock;
  static std::map<int32_t, HBRUSH> brushes;
  std::lock_guard<std::mutex> guard(lock);
  // The reference points into the map, so a new brush is stored by the assignment below. The map
  // owns the brushes and callers must not delete them.
  HBRUSH& brush = brushes[RGB];
  if (!brush) brush = CreateSolidBrush(COLORREF(RGB));
  return brush;
}
}  // namespace

TShiftState KeysToShiftState(WORD Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s.Include(ssShift);
  if (Keys & MK_CONTROL) s.Include(ssCtrl);
  if (Keys & MK_LBUTTON) s.Include(ssLeft);
  if (Keys & MK_RBUTTON) s.Include(ssRight);
  if (Keys & MK_MBUTTON) s.Include(ssMiddle);
  // The key flags of a mouse message have no bit for Alt, so its state is read from the keyboard.
  if (GetKeyState(int(VK_MENU)) < 0) s.Include(ssAlt);
  return s;
}

namespace {
// The outermost control a control sits in: its form.
TWinControl* TopWinControl(TWinControl* Control) {
  while (Control->Parent()) Control = Control->Parent();
  return Control;
}
}  // namespace

TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(int(VK_SHIFT)) < 0) s.Include(ssShift);
  if (GetKeyState(int(VK_CONTROL)) < 0) s.Include(ssCtrl);
  // Bit 29 of the key data is the context code, which Windows sets when Alt is held during the key
  // press.
  if (KeyData & (LPARAM(1) << 29)) s.Include(ssAlt);
  return s;
}

// ---------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // Messages go through this delegate, so another object can put itself in front of the control by
  // replacing it, as the up-down control does with its associate. The default is the virtual
  // WndProc.
  WindowProc = TWndMethod(this, &TControl::WndProc);
  FFont = new TFont;
  FFont->OnChange = TNotifyEvent(this, &TControl::FontChanged);
  FControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
}

TControl::~TControl() {
  // The process-wide pointers to this control are dropped before its parent and font go, so no
  // later mouse message, hint or drag step reaches a freed object.
  DragControlGone(this);
  if (CaptureControl == this) CaptureControl = nullptr;
  if (MouseControl == this) MouseControl = nullptr;
  if (Application->HintControl() == this) Application->CancelHint();
  if (FParent) FParent->RemoveControl(this);
  // The font's event is cut first, so the font cannot call back into a control that is being
  // destroyed.
  FFont->OnChange = nullptr;
  delete FFont;
}

void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // A control has one parent at a time: the old one drops it, which also destroys its window,
  // before the new one lists it.
  if (FParent) FParent->RemoveControl(this);
  if (AParent) {
    AParent->InsertControl(this);
    if (FParentFont) FFont->Assign(AParent->Font());
    if (FParentColor) FColor = AParent->Color();
    if (FParentShowHint) FShowHint = AParent->ShowHint();
  }
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  {
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    // The old place is marked for painting while the fields still hold it, and the new place after
    // they change. Without the first call the control's old picture would stay on the parent.
    InvalidateControl(FVisible, false);
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    Invalidate();
  }
  // Layout and the resize event run after the lock is released, so handlers are not called while
  // it is held here.
  RequestAlign();
  Resize();
}

TRect TControl::ClientRect() { return Rect(0, 0, FWidth, FHeight); }

// The difference between outer and client width is the frame. With a width of 200 and a client
// width of 192, asking for 300 sets 308.
void TControl::SetClientWidth(int32_t Value) { SetWidth(Value + FWidth - ClientWidth()); }
void TControl::SetClientHeight(int32_t Value) { SetHeight(Value + FHeight - ClientHeight()); }

TPoint TControl::ClientOrigin() {
  if (!FParent) return TPoint{FLeft, FTop};
  // The origins add up through the parents until one with a window answers with its true place on
  // the screen.
  TPoint p = FParent->ClientOrigin();
  return TPoint{p.x + FLeft, p.y + FTop};
}

TPoint TControl::ClientToScreen(const TPoint& Point) {
  TPoint o = ClientOrigin();
  return TPoint{Point.x + o.x, Point.y + o.y};
}

TPoint TControl::ScreenToClient(const TPoint& Point) {
  TPoint o = ClientOrigin();
  return TPoint{Point.x - o.x, Point.y - o.y};
}

void TControl::SetAlign(TAlign Value) {
  if (FAlign == Value) return;
  FAlign = Value;
  RequestAlign();
}

void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  VisibleChanging();
  FVisible = Value;
  Perform(CM_VISIBLECHANGED, WPARAM(Value), 0);
  // AlignControls skips hidden controls, so showing or hiding an aligned one changes the room its
  // siblings get.
  RequestAlign();
}

void TControl::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  // A colour set directly ends the following of the parent's colour; SetParentColor turns it on
  // again.
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value) {
  if (FParentColor == Value) return;
  FParentColor = Value;
  if (Value && FParent) {
    FColor = FParent->Color();
    Perform(CM_COLORCHANGED, 0, 0);
  }
}

void TControl::SetParentFont(bool Value) {
  if (FParentFont == Value) return;
  FParentFont = Value;
  if (Value && FParent) {
    FFont->Assign(FParent->Font());
    // Assigning the font fires FontChanged, which clears FParentFont, so the flag is set again
    // afterwards.
    FParentFont = true;
  }
}

void TControl::FontChanged(TObject*) {
  FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

std::string TControl::GetText() const {
  std::lock_guard<std::recursive_mutex> guard(FStateLock);
  return FText;
}

void TControl::SetText(const std::string& Value) {
  {
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    // An unchanged text returns before the window or the handlers hear of it, which also ends any
    // round trip where a handler sets the same text again.
    if (FText == Value) return;
    FText = Value;
  }
  if (auto* win = dynamic_cast<TWinControl*>(this))
    if (win->HandleAllocated()) SetWindowText(win->FHandle, Value.c_str());
  Perform(CM_TEXTCHANGED, 0, 0);
  TextChanged();
}

void TControl::SetShowHint(bool Value) {
  // Setting the value the control already has still matters while it follows its parent, because
  // the call also ends the following.
  if (FShowHint == Value && !FParentShowHint) return;
  FShowHint = Value;
  FParentShowHint = false;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
  if (auto* win = dynamic_cast<TWinControl*>(this)) win->ParentShowHintChanged();
}

void TWinControl::ParentShowHintChanged() {
  // The controls that follow their parent take its setting, and theirs follow them.
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->FParentShowHint) continue;
    c->FShowHint = FShowHint;
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->ParentShowHintChanged();
  }
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  if (Value && FParent) FShowHint = FParent->ShowHint();
  if (auto* win = dynamic_cast<TWinControl*>(this); win && Value) win->ParentShowHintChanged();
}

void TControl::SetCursor(TCursor Value) {
  if (FCursor == Value) return;
  FCursor = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  // A window-less control has no window to invalidate, so its rectangle is marked on the parent's.
  // An opaque control covers its area, and the background there need not be erased first.
  if (!IsVisible || !FParent || !FParent->HandleAllocated()) return;
  TRect r = BoundsRect();
  InvalidateRect(FParent->FHandle, &r, IsOpaque ? FALSE : TRUE);
}

void TControl::Invalidate() { InvalidateControl(FVisible, FControlStyle.Contains(csOpaque)); }

void TControl::Repaint() {
  if (!FVisible || !FParent || !FParent->HandleAllocated()) return;
  Invalidate();
  FParent->Update();
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::BringToFront() {
  if (!FParent) return;
  // The order of FControls is the stacking order: PaintControls paints from the front of the list
  // and ControlAtPos searches from its end, so the last entry is on top.
  auto& list = FParent->FControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  if (auto* win = dynamic_cast<TWinControl*>(this)) {
    if (win->HandleAllocated())
      SetWindowPos(win->FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    Invalidate();
  }
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& list = FParent->FControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
  if (auto* win = dynamic_cast<TWinControl*>(this)) {
    if (win->HandleAllocated())
      SetWindowPos(win->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    Invalidate();
  }
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage message;
  message.Msg = Msg;
  message.WParam = WParam;
  message.LParam = LParam;
  // The message is handled before Perform returns, without a queue. Going through WindowProc lets
  // a replaced procedure see internal messages as well as those from Windows.
  if (WindowProc)
    WindowProc(message);
  else
    WndProc(message);
  return message.Result;
}

bool TControl::Showing() const {
  if (!FVisible) return false;
  if (auto* win = dynamic_cast<const TWinControl*>(this)) return win->FHandle && IsWindowVisible(win->FHandle);
  return FParent && FParent->Showing();
}

void TControl::RequestAlign() {
  // A control without alignment does not affect the layout of its siblings, so its parent is left
  // alone.
  if (FParent && FAlign != alNone) FParent->Realign();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::MouseCapture() const {
  if (auto* win = dynamic_cast<const TWinControl*>(this)) return win->FHandle && GetCapture() == win->FHandle;
  return CaptureControl == this;
}

void TControl::SetMouseCapture(bool Value) {
  if (Value == MouseCapture()) return;
  auto* win = dynamic_cast<TWinControl*>(this);
  HWND window = win ? win->FHandle : (FParent ? FParent->FHandle : nullptr);
  if (Value) {
    if (!window) return;
    // A window-less control borrows its parent's window for the capture. CaptureControl remembers
    // which child asked, so IsControlMouseMsg sends it the mouse even outside its rectangle.
    CaptureControl = win ? nullptr : this;
    SetCapture(window);
  } else {
    CaptureControl = nullptr;
    ReleaseCapture();
  }
}

namespace {
// The menu a right click on a control opens: its own, else the nearest parent's, up to
// its form; null when none has one.
TPopupMenu* ContextMenuOf(const TControl* Control) {
  for (const TControl* c = Control; c; c = c->Parent()) {
    if (c->PopupMenu()) return c->PopupMenu();
    if (dynamic_cast<const TCustomForm*>(c)) break;
  }
  return nullptr;
}
}  // namespace

// Turns mouse and change messages into the control's virtual methods and tells whether it took the
// message; WndProc hands the rest to DefaultHandler. A click is put together from two messages:
// the press sets csClicked, and the release calls Click if the flag is still set and the pointer
// is inside.
bool TControl::HandleControlMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      // A press ends the hint shown or pending: a menu or a drag may follow.
      Application->HintMouseMessage(this, M);
      bool dbl = M.Msg == WM_LBUTTONDBLCLK || M.Msg == WM_RBUTTONDBLCLK || M.Msg == WM_MBUTTONDBLCLK;
      TMouseButton button = ButtonOf(M.Msg);
      TPoint p = PointOf(M.LParam);
      TShiftState shift = KeysToShiftState(WORD(M.WParam));
      // A control dragged automatically starts its drag instead of a press.
      if (button == mbLeft && FDragMode == dmAutomatic) {
        BeginDrag(true);
        return true;
      }
      if (button == mbLeft) {
        if (FControlStyle.Contains(csCaptureMouse)) {
          auto* win = dynamic_cast<TWinControl*>(this);
          HWND capture = win ? win->FHandle : (FParent ? FParent->FHandle : nullptr);
          // The capture makes the release arrive here even when the pointer has left the control;
          // without it csLButtonDown could stay set.
          if (capture) SetCapture(capture);
          if (!win) CaptureControl = this;
        }
        FControlState.Include(csLButtonDown);
        // The second press of a double click is the double click, not the start of a click.
        if (FControlStyle.Contains(csClickEvents) && !(dbl && FControlStyle.Contains(csDoubleClicks)))
          FControlState.Include(csClicked);
      }
      if (dbl) {
        shift.Include(ssDouble);
        if (button == mbLeft && FControlStyle.Contains(csDoubleClicks)) DblClick();
      }
      MouseDown(button, shift, p.x, p.y);
      return true;
    }
    case WM_MOUSEMOVE: {
      TPoint p = PointOf(M.LParam);
      Application->HintMouseMessage(this, M);
      MouseMove(KeysToShiftState(WORD(M.WParam)), p.x, p.y);
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      TMouseButton button = ButtonOf(M.Msg);
      TPoint p = PointOf(M.LParam);
      if (button == mbLeft) {
        bool clicked = FControlState.Contains(csClicked);
        // The flags are cleared before Click runs, so a handler that opens a dialog or starts a
        // message loop does not find the control still pressed.
        FControlState.Exclude(csLButtonDown).Exclude(csClicked);
        if (CaptureControl == this || (FControlStyle.Contains(csCaptureMouse) && dynamic_cast<TWinControl*>(this))) {
          CaptureControl = nullptr;
          ReleaseCapture();
        }
        TRect client = ClientRect();
        // Pressing, moving off and releasing gives MouseUp but no Click. For a real click, Click
        // comes before MouseUp.
        if (clicked && PtInRect(&client, p)) Click();
      }
      MouseUp(button, KeysToShiftState(WORD(M.WParam)), p.x, p.y);
      TPopupMenu* menu = button == mbRight ? ContextMenuOf(this) : nullptr;
      if (menu && menu->AutoPopup()) {
        POINT at;
        GetCursorPos(&at);
        // The control is recorded before the menu opens, so the menu's handlers can tell where the
        // right click was.
        menu->SetPopupComponent(this);
        menu->Popup(at.x, at.y);
      }
      return true;
    }
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED: Invalidate(); return true;
    case CM_CURSORCHANGED:
      // Under the pointer (and no drag holding the mouse) the new shape shows at once.
      if (MouseControl == this && FParent && FParent->FHandle && !GetCapture())
        SendMessage(FParent->FHandle, WM_SETCURSOR, reinterpret_cast<WPARAM>(FParent->FHandle),
                    MAKELPARAM(WORD(HTCLIENT), WORD(WM_MOUSEMOVE)));
      return true;
    // The first argument is true even when hiding: FVisible is already false by then, and passing
    // it would leave the hidden control's picture on the parent.
    case CM_VISIBLECHANGED: InvalidateControl(true, FVisible && FControlStyle.Contains(csOpaque)); return true;
    case CM_PARENTFONTCHANGED:
      if (FParentFont && FParent) {
        FFont->Assign(FParent->Font());
        // As in SetParentFont, the assignment clears the flag through FontChanged, and setting it
        // again keeps the control following later changes.
        FParentFont = true;
      }
      return true;
    case CM_PARENTCOLORCHANGED:
      if (FParentColor && FParent) {
        FColor = FParent->Color();
        Perform(CM_COLORCHANGED, 0, 0);
      }
      return true;
  }
  return false;
}

void TControl::WndProc(TMessage& Message) {
  if (Message.Msg == CM_MOUSEWHEEL) {
    // Unhandled turns go on to the parent.
    TShiftState shift = TShiftState::FromBits(LOWORD(Message.WParam));
    TPoint at = PointOf(Message.LParam);
    // The result is 1 when a handler took the turn. Otherwise the parent is asked with the same
    // parameters, and so on outwards until one takes it or there is no parent left.
    Message.Result = 0;
    if (DoMouseWheel(shift, int16_t(HIWORD(Message.WParam)), at))
      Message.Result = 1;
    else if (FParent)
      Message.Result = FParent->Perform(CM_MOUSEWHEEL, Message.WParam, Message.LParam);
    return;
  }
  if (!HandleControlMessage(Message)) DefaultHandler(Message);
}

bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (handled) return true;
  // Turns are collected until they make a full notch of WHEEL_DELTA, which is 120. A turn of -200
  // gives one step down and keeps -80; a further -40 makes -120 and gives the next step. Fine
  // wheels that report small amounts work the same way.
  FWheelAccumulator += WheelDelta;
  while (std::abs(FWheelAccumulator) >= WHEEL_DELTA) {
    bool down = FWheelAccumulator < 0;
    FWheelAccumulator = std::abs(FWheelAccumulator) - WHEEL_DELTA;
    if (down) {
      if (FWheelAccumulator != 0) FWheelAccumulator = -FWheelAccumulator;
      handled = DoMouseWheelDown(Shift, MousePos);
    } else {
      handled = DoMouseWheelUp(Shift, MousePos);
    }
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TControl::DefaultHandler(TMessage& Message) { Message.Result = 0; }

// ---------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // The window goes first, while the child list is whole, because DestroyHandle walks it to
  // destroy the windows below.
  DestroyHandle();
  // A parent frees the controls it holds.
  while (!FControls.empty()) {
    TControl* child = FControls.back();
    // The child is taken off the list before it is freed, so its destructor finds no parent and
    // the loop always has a shorter list to go on with.
    RemoveControl(child);
    child->Free();
  }
}

TWinControl* TWinControl::FindControl(HWND Handle) {
  std::lock_guard<std::mutex> guard(HandleLock());
  auto it = HandleMap().find(Handle);
  return it == HandleMap().end() ? nullptr : it->second;
}

MM_MEETS_FORCED_UNWIND LRESULT TWinControl::StdWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TWinControl* control = FindControl(Wnd);
  // The first message of a new window finds no entry in the map. The control that
  // CreateWindowHandle noted for this thread is bound to the handle and the note is cleared, so a
  // window made inside a handler is not mistaken for it.
  if (!control && CreationControl) {
    control = CreationControl;
    CreationControl = nullptr;
    control->FHandle = Wnd;
    std::lock_guard<std::mutex> guard(HandleLock());
    HandleMap()[Wnd] = control;
  }
  if (!control) return DefVisualWindowProc(Wnd, Msg, WParam, LParam);
  TMessage message;
  message.Msg = Msg;
  message.WParam = WParam;
  message.LParam = LParam;
  try {
    if (control->WindowProc)
      control->WindowProc(message);
    else
      control->WndProc(message);
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    Application->HandleException(control);
  }
  return message.Result;
}

// Fills in the style, place and class from the fields, so properties set before the window exists
// take effect when it is made. Derived classes override this to change the result.
void TWinControl::CreateParams(TCreateParams& Params) {
  Params = TCreateParams();
  Params.Caption = FText;
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (FControlStyle.Contains(csAcceptsControls)) Params.Style |= WS_CLIPCHILDREN;
  if (FVisible) Params.Style |= WS_VISIBLE;
  if (!FEnabled) Params.Style |= WS_DISABLED;
  if (FTabStop) Params.Style |= WS_TABSTOP;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  // Asking for the parent's Handle makes its window when it has none; CreateHandle sees to it that
  // this has happened before.
  if (FParent)
    Params.WndParent = FParent->Handle();
  else if (FParentWindow)
    Params.WndParent = FParentWindow;
  Params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  Params.WindowClass.lpfnWndProc = StdWndProc;
  Params.WindowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  Params.WinClassName = ClassName();
}

void TWinControl::SetParentWindow(HWND Value) {
  if (FParentWindow == Value) return;
  FParentWindow = Value;
  if (FHandle && !FParent && Value) ::SetParent(FHandle, Value);
}

void TWinControl::CreateSubClass(TCreateParams& Params, const char* ClassName) {
  WNDCLASS cls;
  if (!GetClassInfo(nullptr, ClassName, &cls)) throw EOutOfResources("Error creating window");
  // The class's own procedure is kept and StdWndProc put in its place. A set FDefWndProc also
  // marks the control as a standard class, which decides how painting, erasing, mouse messages and
  // destruction are handled below.
  FDefWndProc = cls.lpfnWndProc;
  Params.WindowClass = cls;
  Params.WindowClass.lpfnWndProc = StdWndProc;
  Params.WindowClass.hInstance = nullptr;
}

// Windows sends a standard control's notifications to its parent. This finds the child meant and
// passes the message on to it with CN_BASE added to its number, so each control handles its own.
// False means no child of the library was found and the parent goes on with the message.
bool TWinControl::ReflectToChild(TMessage& M) {
  HWND child = nullptr;
  switch (M.Msg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: child = reinterpret_cast<HWND>(M.LParam); break;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(M.LParam);
      if (item && item->CtlType != ODT_MENU) child = item->hwndItem;
      break;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(M.LParam);
      if (!item || item->CtlType == ODT_MENU) break;
      child = item->CtlID ? GetDlgItem(FHandle, int(item->CtlID)) : nullptr;
      // CreateWindowHandle gives its windows no id, so CtlID is 0 and GetDlgItem is not asked. The
      // child being made at that moment is taken instead, if this is its parent.
      if ((!child || !FindControl(child)) && MakingControl && MakingControl->FParent == this)
        child = MakingControl->FHandle;
      break;
    }
    default: return false;
  }
  TWinControl* control = child ? FindControl(child) : nullptr;
  if (!control || control == this) return false;
  M.Result = control->Perform(CN_BASE + M.Msg, M.WParam, M.LParam);
  return true;
}

void TWinControl::Broadcast(TMessage& Message) {
  // The loop goes by index and reads the size each time, so a handler that adds a control does not
  // break it. The first child with a non-zero result ends it.
  for (size_t i = 0; i < FControls.size(); ++i) {
    Message.Result = FControls[i]->Perform(Message.Msg, Message.WParam, Message.LParam);
    if (Message.Result != 0) return;
  }
}

void TWinControl::NotifyControls(UINT Msg) {
  for (size_t i = 0; i < FControls.size(); ++i) FControls[i]->Perform(Msg, 0, 0);
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  std::vector<std::pair<int32_t, TWinControl*>> children;
  for (TControl* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c))
      children.emplace_back(w->FTabOrder >= 0 ? w->FTabOrder : int32_t(children.size()), w);
  std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, w] : children) {
    List.push_back(w);
    // A container is followed at once by what it holds, so Tab goes through its contents before it
    // reaches the next sibling.
    w->GetTabOrderList(List);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const size_t count = list.size();
  auto at = std::find(list.begin(), list.end(), CurControl);
  // If CurControl is not in the list, the first step forward lands on index 0 and the first step
  // back on the last entry.
  size_t start = at != list.end() ? size_t(at - list.begin()) : GoForward ? count - 1 : 0;
  size_t i = start;
  do {
    i = GoForward ? (i + 1) % count : (i + count - 1) % count;
    TWinControl* c = list[i];
    // The loop ends after the starting control has been tried too, so the current control is
    // returned when it is the sole match.
    if (c->CanFocus() && (!CheckTabStop || c->FTabStop) && (!CheckParent || c->FParent == this)) return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // Without the tab stop condition, as for moves inside a group, the search is limited to direct
  // children of this control.
  if (TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop)) next->SetFocus();
}

bool TWinControl::DialogKey(WORD Key, LPARAM KeyData) {
  LRESULT mask = 0;
  switch (Key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_CANCEL:
    case 0x2B:  // VK_EXECUTE
      mask = DLGC_WANTALLKEYS;
      break;
    default: return false;
  }
  // The control is asked first whether it wants this kind of key. If so, false leaves the key to
  // its own KeyDown; if not, the form gets it as CM_DIALOGKEY and passes it down until a control
  // answers.
  if (Perform(WM_GETDLGCODE, 0, 0) & mask) return false;
  return TopWinControl(this)->Perform(CM_DIALOGKEY, Key, KeyData) != 0;
}

void TWinControl::CreateWindowHandle(const TCreateParams& Params) {
  // Making one window can make others inside it, so the previous value is kept and put back
  // instead of being cleared.
  TWinControl* making = MakingControl;
  MakingControl = this;
  CreationControl = this;
  HWND wnd = CreateWindowEx(Params.ExStyle, Params.WinClassName.c_str(), Params.Caption.c_str(), Params.Style, Params.X,
                            Params.Y, Params.Width, Params.Height, Params.WndParent, nullptr, HInstance(), nullptr);
  CreationControl = nullptr;
  MakingControl = making;
  if (!wnd) throw EOutOfResources("Error creating window");
  // The handle is normally set by the first message in StdWndProc. This covers a window whose
  // messages did not come through there.
  if (!FHandle) {
    FHandle = wnd;
    std::lock_guard<std::mutex> guard(HandleLock());
    HandleMap()[wnd] = this;
  }
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  WNDCLASS existing;
  // A window class is registered once under its name, on first use; later controls of the same
  // class find it and skip this.
  if (!GetClassInfo(HInstance(), params.WinClassName.c_str(), &existing)) {
    WNDCLASS cls = params.WindowClass;
    cls.lpszClassName = params.WinClassName.c_str();
    cls.hInstance = HInstance();
    RegisterClass(&cls);
  }
  CreateWindowHandle(params);
  // The window was made at the size asked; what its children need follows.
  RECT r;
  GetClientRect(FHandle, &r);
  (void)r;
}

void TWinControl::CreateHandle() {
  if (FHandle) return;
  // Windows delivers a window's messages to the thread that made it, so creation is handed to the
  // main thread whoever asks.
  RunOnMainThread([this] {
    // The parent's window comes first, and making it makes this one: made from inside
    // CreateParams instead, this window would be made twice and one copy left behind.
    if (FParent) FParent->HandleNeeded();
    if (FHandle) return;
    CreateWnd();
    // Children that were inserted before this window existed get theirs now, and the layout
    // follows once all are there.
    for (TControl* c : FControls)
      if (auto* win = dynamic_cast<TWinControl*>(c)) win->HandleNeeded();
    Realign();
  });
}

HWND TWinControl::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TWinControl::DestroyWnd() {
  // Window-less children draw on this window.
  for (TControl* c : FControls)
    if (auto* graphic = dynamic_cast<TGraphicControl*>(c)) FreeCanvasHandle(graphic->Canvas());
  HWND wnd = FHandle;
  {
    std::lock_guard<std::mutex> guard(HandleLock());
    // The control is unhooked before DestroyWindow runs, so the messages Windows sends during
    // destruction no longer find it. FHandle is cleared for the same reason: code called meanwhile
    // sees a control without a window.
    HandleMap().erase(wnd);
  }
  FHandle = nullptr;
  // A standard class sees its window's end itself (it frees what it keeps).
  if (FDefWndProc) SetWindowLongPtr(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FDefWndProc));
  DestroyWindow(wnd);
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  RunOnMainThread([this] {
    if (!FHandle) return;
    FControlState.Include(csDestroyingHandle);
    // The children's windows go first and through their own controls. If the parent's window went
    // first, Windows would destroy them and leave old handles in the controls.
    for (TControl* c : FControls)
      if (auto* win = dynamic_cast<TWinControl*>(c)) win->DestroyHandle();
    DestroyWnd();
    FControlState.Exclude(csDestroyingHandle);
  });
}

void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  // Creation settings are read in CreateParams, so a change to them shows once the window has been
  // made again. A control without a window needs nothing, since it will read them later.
  DestroyHandle();
  HandleNeeded();
}

void TWinControl::InsertControl(TControl* AControl) {
  AControl->FParent = this;
  FControls.push_back(AControl);
  if (auto* win = dynamic_cast<TWinControl*>(AControl)) {
    // If this control has no window yet, the child waits as well, and CreateHandle makes both in
    // order.
    if (FHandle && !ComponentState().Contains(csDestroying)) win->HandleNeeded();
  } else {
    AControl->Invalidate();
  }
  if (AControl->FAlign != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  if (auto* win = dynamic_cast<TWinControl*>(AControl))
    win->DestroyHandle();
  else
    AControl->InvalidateControl(AControl->FVisible, false);
  // The place is looked up again, because destroying the window can run handlers that change the
  // list and make the earlier iterator invalid.
  FControls.erase(std::find(FControls.begin(), FControls.end(), AControl));
  AControl->FParent = nullptr;
  if (AControl->FAlign != alNone) Realign();
}

bool TWinControl::ContainsControl(TControl* Control) {
  for (TControl* c = Control; c; c = c->FParent)
    if (c == this) return true;
  return false;
}

TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls) {
  // The search runs from the top of the stacking order down, so where controls overlap the
  // uppermost one that qualifies wins.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->FVisible || (!c->FEnabled && !AllowDisabled)) continue;
    TRect r = c->BoundsRect();
    if (PtInRect(&r, Pos)) return c;
  }
  return nullptr;
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  bool changed;
  {
    std::lock_guard<std::recursive_mutex> guard(FStateLock);
    changed = ALeft != FLeft || ATop != FTop || AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
  }
  if (!changed) return;
  if (FHandle)
    SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  else
    Realign();
  RequestAlign();
  Resize();
}

TPoint TWinControl::ClientOrigin() {
  if (!FHandle) return TControl::ClientOrigin();
  POINT p{0, 0};
  ::ClientToScreen(FHandle, &p);
  return p;
}

bool TWinControl::FrameStyles(DWORD& Style, DWORD& ExStyle) {
  (void)Style;
  (void)ExStyle;
  return false;
}

TRect TWinControl::ClientRect() {
  if (!FHandle) {
    // The window to come will have this frame: a client size set now is the one it shows.
    DWORD style = 0, exStyle = 0;
    if (!FrameStyles(style, exStyle)) return Rect(0, 0, FWidth, FHeight);
    RECT frame{0, 0, 0, 0};
    // Adjusting an empty rectangle gives the size of the frame alone. A result from -4 to 4 each
    // way means 8 pixels, so a width of 100 leaves a client width of 92.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return Rect(0, 0, std::max<int32_t>(0, FWidth - (frame.right - frame.left)),
                std::max<int32_t>(0, FHeight - (frame.bottom - frame.top)));
  }
  RECT r;
  GetClientRect(FHandle, &r);
  return r;
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, FControlStyle.Contains(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::DisableAlign() { ++FAlignLevel; }

void TWinControl::EnableAlign() {
  // Calls nest, and the layout put off in the meantime is done once when the last one ends.
  if (--FAlignLevel == 0 && FControlState.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
  if (FAlignLevel > 0) {
    FControlState.Include(csAlignmentNeeded);
    return;
  }
  AlignControl(nullptr);
}

void TWinControl::AlignControl(TControl* AControl) {
  TRect r = ClientRect();
  // The raised level makes a Realign called from a child's SetBounds set the flag and return, so
  // the layout does not call itself again.
  ++FAlignLevel;
  AlignControls(AControl, r);
  --FAlignLevel;
  // Requests that came from this pass's own moves are answered by it.
  FControlState.Exclude(csAlignmentNeeded);
}

// Cuts the aligned controls out of Rect side by side: top, bottom, left, right, and then the
// client controls get what remains. In 200 by 100, a top control 20 high and a left one 50 wide
// leave 50, 20 to 200, 100 for the client. Rect holds that remainder afterwards.
void TWinControl::AlignControls(TControl*, TRect& Rect) {
  auto place = [&](TAlign kind) {
    std::vector<TControl*> list;
    for (TControl* c : FControls)
      if (c->FAlign == kind && c->FVisible) list.push_back(c);
    // Controls on the same side keep the order of their present positions, and the stable sort
    // leaves equal ones in list order, so repeated layouts do not swap them.
    std::stable_sort(list.begin(), list.end(), [kind](TControl* a, TControl* b) {
      switch (kind) {
        case alTop: return a->FTop < b->FTop;
        case alBottom: return a->FTop + a->FHeight > b->FTop + b->FHeight;
        case alLeft: return a->FLeft < b->FLeft;
        case alRight: return a->FLeft + a->FWidth > b->FLeft + b->FWidth;
        default: return false;
      }
    });
    for (TControl* c : list) {
      int32_t w = Rect.right - Rect.left, h = Rect.bottom - Rect.top;
      switch (kind) {
        case alTop:
          c->SetBounds(Rect.left, Rect.top, w, c->FHeight);
          Rect.top += c->FHeight;
          break;
        case alBottom:
          c->SetBounds(Rect.left, Rect.bottom - c->FHeight, w, c->FHeight);
          Rect.bottom -= c->FHeight;
          break;
        case alLeft:
          c->SetBounds(Rect.left, Rect.top, c->FWidth, h);
          Rect.left += c->FWidth;
          break;
        case alRight:
          c->SetBounds(Rect.right - c->FWidth, Rect.top, c->FWidth, h);
          Rect.right -= c->FWidth;
          break;
        case alClient: c->SetBounds(Rect.left, Rect.top, std::max(w, 0), std::max(h, 0)); break;
        default: break;
      }
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
}

bool TWinControl::CanFocus() {
  // A hidden or disabled parent anywhere above also rules out the focus, so the whole chain is
  // checked.
  for (TControl* c = this; c; c = c->FParent)
    if (!c->FVisible || !c->FEnabled) return false;
  return true;
}

bool TWinControl::Focused() { return FHandle && GetFocus() == FHandle; }

// Asking for Handle makes the window when there is none, so setting the focus can create it.
void TWinControl::SetFocus() { ::SetFocus(Handle()); }

void TWinControl::SetEnabled(bool Value) {
  TControl::SetEnabled(Value);
  if (FHandle) EnableWindow(FHandle, Value ? TRUE : FALSE);
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::PaintWindow(HDC DC) {
  TMessage message;
  message.Msg = WM_PAINT;
  // The device context travels in WParam, so a standard class paints into the given context
  // instead of starting its own paint cycle.
  message.WParam = reinterpret_cast<WPARAM>(DC);
  DefaultHandler(message);
}

void TWinControl::PaintControls(HDC DC, TControl* First) {
  auto it = FControls.begin();
  if (First) it = std::find(FControls.begin(), FControls.end(), First);
  RECT clip;
  GetClipBox(DC, &clip);
  for (; it != FControls.end(); ++it) {
    TControl* c = *it;
    if (dynamic_cast<TWinControl*>(c) || !c->FVisible) continue;
    RECT r = c->BoundsRect(), common;
    if (!IntersectRect(&common, &r, &clip)) continue;
    int32_t saved = SaveDC(DC);
    POINT org;
    GetViewportOrgEx(DC, &org);
    // The origin moves to the control's corner and the clip is cut to its size, so it paints from
    // 0, 0 and cannot draw over its neighbours. A control at 30, 40 on an unshifted context gets
    // the origin 30, 40. RestoreDC undoes both before the next one.
    SetViewportOrgEx(DC, org.x + c->FLeft, org.y + c->FTop, nullptr);
    IntersectClipRect(DC, 0, 0, c->FWidth, c->FHeight);
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
    RestoreDC(DC, saved);
  }
}

void TWinControl::PaintHandler(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  PAINTSTRUCT ps;
  // A context that comes with the message belongs to the caller, so BeginPaint and EndPaint are
  // left out. With its own, EndPaint has to follow even when painting throws.
  bool own = dc == nullptr;
  if (own) dc = BeginPaint(FHandle, &ps);
  try {
    PaintWindow(dc);
    PaintControls(dc, nullptr);
  } catch (...) {
    if (own) EndPaint(FHandle, &ps);
    throw;
  }
  if (own) EndPaint(FHandle, &ps);
}

bool TWinControl::IsControlMouseMsg(TMessage& Message) {
  TControl* target = nullptr;
  TPoint p = PointOf(Message.LParam);
  // A window-less child that holds the mouse gets the messages wherever the pointer is; otherwise
  // the child under the pointer does.
  if (CaptureControl && CaptureControl->FParent == this && GetCapture() == FHandle) {
    target = CaptureControl;
  } else {
    target = ControlAtPos(p, false);
  }
  if (!target) return false;
  p.x -= target->FLeft;
  p.y -= target->FTop;
  // The point is changed to the child's own coordinates: 35, 50 in the window is 5, 10 for a child
  // at 30, 40.
  Message.Result = target->Perform(Message.Msg, Message.WParam, ParamOf(p));
  return true;
}

void TWinControl::WndProc(TMessage& M) {
  // A running drag comes before all else, so the mouse and Escape do not also work the controls
  // below it. Reflected notifications come next, because they concern a child and not this window.
  if (DragMessage(this, M)) return;
  if (ReflectToChild(M)) return;
  switch (M.Msg) {
    case WM_MOUSEWHEEL: {
      // The library's wheel notification first; the window's default when none took it.
      TShiftState shift = KeysToShiftState(LOWORD(M.WParam));
      // The low word now holds the shift set's own bits instead of the Windows key flags, and
      // TControl::WndProc reads it back in that form.
      M.Result = Perform(CM_MOUSEWHEEL, MAKEWPARAM(WORD(shift.Bits()), HIWORD(M.WParam)), M.LParam);
      if (M.Result == 0) DefaultHandler(M);
      return;
    }
    case WM_SYSCOLORCHANGE:
      Perform(CM_SYSCOLORCHANGE, 0, 0);
      DefaultHandler(M);
      return;
    case CM_SYSCOLORCHANGE: NotifyControls(CM_SYSCOLORCHANGE); return;
    case CM_ENTER:
      if (OnEnter) OnEnter(this);
      return;
    case CM_EXIT:
      if (OnExit) OnExit(this);
      return;
    case WM_PAINT:
      // A standard class paints itself unless controls of the library sit on it.
      if (FDefWndProc && FControls.empty()) {
        DefaultHandler(M);
        return;
      }
      PaintHandler(M);
      return;
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORLISTBOX: {
      // A standard edit or list paints in the control's colour and its font's, as the
      // skins set them: rows, the room below them and the text alike.
      HDC dc = reinterpret_cast<HDC>(M.WParam);
      SetTextColor(dc, COLORREF(ColorToRGB(FFont->Color())));
      SetBkColor(dc, COLORREF(ColorToRGB(FColor)));
      M.Result = reinterpret_cast<LRESULT>(SolidBrushOf(ColorToRGB(FColor)));
      return;
    }
    case WM_ERASEBKGND: {
      if (FDefWndProc) {
        DefaultHandler(M);
        return;
      }
      RECT r;
      GetClientRect(FHandle, &r);
      HBRUSH brush = CreateSolidBrush(COLORREF(ColorToRGB(FColor)));
      FillRect(reinterpret_cast<HDC>(M.WParam), &r, brush);
      DeleteObject(brush);
      // A result of 1 tells Windows that the background has been erased.
      M.Result = 1;
      return;
    }
    case WM_MOVE:
    case WM_SIZE: {
      RECT r;
      // The bounds are read back from the window, so the fields follow moves that did not start in
      // SetBounds. A child's screen position is first turned into its parent's client coordinates.
      GetWindowRect(FHandle, &r);
      POINT p{r.left, r.top};
      if (FParent && FParent->FHandle) ::ScreenToClient(FParent->FHandle, &p);
      {
        std::lock_guard<std::recursive_mutex> guard(FStateLock);
        FLeft = p.x;
        FTop = p.y;
        FWidth = r.right - r.left;
        FHeight = r.bottom - r.top;
      }
      if (M.Msg == WM_SIZE) Realign();
      DefaultHandler(M);
      return;
    }
    case WM_SETCURSOR: {
      if (reinterpret_cast<HWND>(M.WParam) == FHandle && LOWORD(uintptr_t(M.LParam)) == HTCLIENT) {
        POINT pt;
        GetCursorPos(&pt);
        ::ScreenToClient(FHandle, &pt);
        TControl* over = ControlAtPos(pt, false);
        // A cursor set for the whole screen wins, then that of the window-less control under the
        // pointer, then this control's own. If the result is crDefault, the window class shows its
        // arrow.
        TCursor cursor = Screen->Cursor();
        if (cursor == crDefault) cursor = over ? over->FCursor : FCursor;
        if (cursor != crDefault) {
          ::SetCursor(Screen->Cursors(cursor));
          M.Result = 1;
          return;
        }
      }
      DefaultHandler(M);
      return;
    }
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: M.Result = DialogKey(WORD(M.WParam), M.LParam) ? 1 : 0; return;
    case CM_DIALOGKEY: Broadcast(M); return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      WORD key = WORD(M.WParam);
      TShiftState shift = KeyDataToShiftState(M.LParam);
      // The form sees the key before the control does and can swallow it by setting it to 0;
      // KeyDown can do the same, and then the default handling is skipped. The key and character
      // cases below follow the same steps.
      if (TWinControl* form = TopWinControl(this); form != this) form->PreviewKeyDown(key, shift);
      if (key != 0) KeyDown(key, shift);
      if (key == 0) return;
      DefaultHandler(M);
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      WORD key = WORD(M.WParam);
      TShiftState shift = KeyDataToShiftState(M.LParam);
      if (TWinControl* form = TopWinControl(this); form != this) form->PreviewKeyUp(key, shift);
      if (key != 0) KeyUp(key, shift);
      if (key == 0) return;
      DefaultHandler(M);
      return;
    }
    case WM_CHAR: {
      char key = char(M.WParam);
      if (TWinControl* form = TopWinControl(this); form != this) form->PreviewKeyPress(key);
      if (key != 0) KeyPress(key);
      if (key == 0) return;
      // A character the focused control does not take may be a caption's accelerator.
      if (!(Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) && DialogChar(M.WParam)) return;
      DefaultHandler(M);
      return;
    }
    case WM_SYSCHAR:
      if (DialogChar(M.WParam)) return;
      DefaultHandler(M);
      return;
    case WM_MOUSELEAVE:
      // The pointer left this window: the control under it was this one or a window-less
      // child of it.
      if (MouseControl == this ||
          (MouseControl && MouseControl->FParent == this && !dynamic_cast<TWinControl*>(MouseControl)))
        SetMouseControl(nullptr);
      return;
    case WM_SETFOCUS:
      Perform(CM_ENTER, 0, 0);
      DefaultHandler(M);
      return;
    case WM_KILLFOCUS:
      Perform(CM_EXIT, 0, 0);
      DefaultHandler(M);
      return;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
      Invalidate();
      // The change goes down the tree: children that follow this control take the new value, and
      // their own change message carries it further.
      for (TControl* c : FControls)
        c->Perform(M.Msg == CM_FONTCHANGED ? CM_PARENTFONTCHANGED : CM_PARENTCOLORCHANGED, 0, 0);
      return;
    case CM_VISIBLECHANGED:
      if (FHandle) {
        ShowWindow(FHandle, FVisible ? (FParent ? SW_SHOWNOACTIVATE : SW_SHOW) : SW_HIDE);
      } else if (FVisible && FParent && FParent->FHandle) {
        // A control shown for the first time inside an existing window gets its window here.
        HandleNeeded();
      }
      return;
    case CM_ENABLEDCHANGED: Invalidate(); return;
  }
  if (M.Msg == WM_MOUSEMOVE) {
    const TPoint p = PointOf(M.LParam);
    const TRect client = ClientRect();
    // Disabled controls count here, so the pointer can enter and leave them although they get no
    // clicks. With the mouse captured outside the client area no control is under the pointer.
    TControl* over = ControlAtPos(p, true);
    SetMouseControl(over ? over : PtInRect(&client, p) ? this : nullptr);
  }
  // A window-less child that takes the message ends it here, so this control's own mouse events do
  // not fire as well.
  if (IsMouseMessage(M.Msg) && IsControlMouseMsg(M)) return;
  TControl::WndProc(M);
  // A standard class sees the mouse after the control's events.
  if (FDefWndProc && IsMouseMessage(M.Msg)) DefaultHandler(M);
}

bool TWinControl::DialogChar(WPARAM Char) {
  TWinControl* Form = this;
  while (Form->FParent) Form = Form->FParent;
  // Every control of the form, depth first, until one takes the character.
  std::function<bool(TWinControl*)> Broadcast = [&](TWinControl* Parent) {
    for (size_t I = 0; I < Parent->FControls.size(); ++I) {
      TControl* C = Parent->FControls[I];
      if (C->Perform(CM_DIALOGCHAR, Char, 0) != 0) return true;
      if (auto* W = dynamic_cast<TWinControl*>(C); W && Broadcast(W)) return true;
    }
    return false;
  };
  return Broadcast(Form);
}

// Tells whether a key is the accelerator in a caption, without regard to case: "&File" matches f.
// The first single ampersand decides, and one at the very end marks nothing.
bool IsAccel(uint32_t VK, const std::string& Caption) {
  size_t Pos = 0;
  while (Pos < Caption.size()) {
    uint32_t C = DecodeUtf8(Caption, Pos);
    if (C != '&') continue;
    if (Pos >= Caption.size()) return false;
    uint32_t Next = DecodeUtf8(Caption, Pos);
    if (Next == '&') continue;  // "&&" is a literal ampersand
    return UpCaseCodePoint(Next) == UpCaseCodePoint(VK);
  }
  return false;
}

void TWinControl::DefaultHandler(TMessage& M) {
  // Messages from CM_BASE up are the library's own and mean nothing to Windows, so they end here
  // with 0. A standard class gets the others through its saved procedure.
  if (FHandle && M.Msg < CM_BASE)
    M.Result = FDefWndProc ? CallWindowProc(FDefWndProc, FHandle, M.Msg, M.WParam, M.LParam)
                           : DefVisualWindowProc(FHandle, M.Msg, M.WParam, M.LParam);
  else
    M.Result = 0;
}

// ---------------------------------------------------------------------------------
// Canvases on controls.

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::SetControl(TControl* Value) {
  if (FControl == Value) return;
  // The context belongs to the old control's window and must go before the canvas points to
  // another.
  FreeHandle();
  FControl = Value;
}

void TControlCanvas::FreeHandle() {
  // FDeviceContext is set in CreateHandle and nowhere else, so a context lent for painting through
  // SetHandle is not released here.
  if (!FDeviceContext) return;
  HDC dc = FDeviceContext;
  FDeviceContext = nullptr;
  if (HandleAllocated()) SetHandle(nullptr);
  ReleaseDC(FWindowHandle, dc);
  FWindowHandle = nullptr;
}

void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  auto* win = dynamic_cast<TWinControl*>(FControl);
  if (win) {
    FWindowHandle = win->Handle();
    FDeviceContext = GetDC(FWindowHandle);
  } else {
    TWinControl* parent = FControl->Parent();
    // A window-less control without a parent has nothing to draw on, and the canvas stays without
    // a context.
    if (!parent) return;
    FWindowHandle = parent->Handle();
    FDeviceContext = GetDC(FWindowHandle);
    // The window-less control draws in its own coordinates, cut to its rectangle.
    SetViewportOrgEx(FDeviceContext, FControl->Left(), FControl->Top(), nullptr);
    IntersectClipRect(FDeviceContext, 0, 0, FControl->Width(), FControl->Height());
  }
  SetHandle(FDeviceContext);
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {
  FCanvas = new TControlCanvas;
  FCanvas->SetControl(this);
}

TCustomControl::~TCustomControl() {
  // The window has to go here and not in the base destructor: by then FCanvas would be deleted and
  // the DestroyWnd of this class would no longer be called.
  DestroyHandle();
  delete FCanvas;
  FCanvas = nullptr;
}

void TCustomControl::DestroyWnd() {
  FreeCanvasHandle(FCanvas);
  TWinControl::DestroyWnd();
}

void TCustomControl::PaintWindow(HDC DC) {
  // The lock keeps other threads off the canvas while it draws into the context of this paint.
  // That context is valid for the paint alone, so it is taken out again before the lock is given
  // up, also when Paint throws.
  FCanvas->Lock();
  try {
    FCanvas->FreeHandle();
    FCanvas->SetHandle(DC);
    Paint();
  } catch (...) {
    FCanvas->SetHandle(nullptr);
    FCanvas->Unlock();
    throw;
  }
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
  FCanvas = new TControlCanvas;
  FCanvas->SetControl(this);
}

TGraphicControl::~TGraphicControl() {
  delete FCanvas;
  FCanvas = nullptr;
}

void TGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // A canvas made for the old rectangle would clip to it: it is made afresh on next use.
  if (FCanvas->TryLock()) {
    FCanvas->FreeHandle();
    FCanvas->Unlock();
  }
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TGraphicControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    FCanvas->Lock();
    try {
      FCanvas->FreeHandle();
      // The context comes from the parent's PaintControls, already moved and clipped to this
      // control, so none is made for the paint.
      FCanvas->SetHandle(reinterpret_cast<HDC>(Message.WParam));
      Paint();
    } catch (...) {
      FCanvas->SetHandle(nullptr);
      FCanvas->Unlock();
      throw;
    }
    FCanvas->SetHandle(nullptr);
    FCanvas->Unlock();
    return;
  }
  TControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// Dragging between controls.

// The one drag of the process, on the main thread. The window that holds the capture
// (the dragged control's own, or its parent's for a window-less one) brings the mouse.
struct TDragging {
  // A set Control means that a drag is in progress; it is tested before anything else here is
  // used.
  TControl* Control = nullptr;
  TDragObject* Object = nullptr;
  // True when BeginDrag made the object itself and must therefore see it deleted; an object from
  // OnStartDrag stays with its giver.
  bool OwnObject = false;
  bool Active = false;  // false while waiting for the threshold
  TPoint StartPos{};
  int32_t Threshold = DragThreshold;
  TControl* Target = nullptr;
  // The answer of the target's latest DragOver, which decides whether a release becomes a drop.
  bool Accepted = false;
  HWND Capture = nullptr;

  static void DragTo(TPoint Pos);
  static void DragDone(bool Drop);
  static bool Message(TWinControl* Window, TMessage& M);
  static TDragging& Get() {
    static TDragging state;
    return state;
  }
  TObject* Source() const {
    auto* control = dynamic_cast<TDragControlObject*>(Object);
    // Handlers see the dragged control as the source in the ordinary case, and the drag object
    // itself when it is of another kind.
    return control ? static_cast<TObject*>(control->Control()) : Object;
  }
};

TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled) {
  TWinControl* window = nullptr;
  // The window under the pointer may not belong to a control, so its parents are tried until one
  // does.
  for (HWND wnd = WindowFromPoint(Pos); wnd && !window; wnd = GetParent(wnd)) window = TWinControl::FindControl(wnd);
  if (!window || (!AllowDisabled && !window->Enabled())) return nullptr;
  TControl* child = window->ControlAtPos(window->ScreenToClient(Pos), AllowDisabled);
  return child ? child : window;
}

namespace {

void ShowDragCursor(TCursor Cursor) { ::SetCursor(Screen->Cursors(Cursor)); }

}  // namespace

void TDragging::DragTo(TPoint Pos) {
  auto& d = TDragging::Get();
  if (!d.Active) {
    // The drag becomes active once either direction reaches the threshold: with a threshold of 5,
    // a move of 4 across and 4 down still waits, while 5 across starts it.
    if (std::abs(Pos.x - d.StartPos.x) < d.Threshold && std::abs(Pos.y - d.StartPos.y) < d.Threshold) return;
    d.Active = true;
  }
  d.Object->FDragPos = Pos;
  TControl* target = FindDragTarget(Pos, false);
  TObject* source = d.Source();
  bool dummy = false;
  if (target != d.Target && d.Target) {
    TPoint p = d.Target->ScreenToClient(Pos);
    // The old target is told that the drag leaves before the new one hears that it enters; its
    // answer does not count.
    d.Target->DragOver(source, p.x, p.y, dsDragLeave, dummy);
  }
  TDragState state = target == d.Target ? dsDragMove : dsDragEnter;
  d.Target = target;
  d.Accepted = false;
  TPoint p = target ? target->ScreenToClient(Pos) : Pos;
  if (target) target->DragOver(source, p.x, p.y, state, d.Accepted);
  // A handler may have ended the drag.
  if (!d.Object) return;
  d.Object->FDragTarget = target;
  d.Object->FDragTargetPos = p;
  ShowDragCursor(d.Object->GetDragCursor(d.Accepted, p.x, p.y));
}

void TDragging::DragDone(bool Drop) {
  auto& d = TDragging::Get();
  if (!d.Control) return;
  // The state is copied and reset before anything is called. Releasing the capture sends
  // WM_CAPTURECHANGED, which comes back to DragDone, and it must find no drag there; a handler may
  // also begin a new one.
  TDragging done = d;
  d = TDragging();
  TObject* source = done.Source();
  POINT pos;
  GetCursorPos(&pos);
  // A drag that did not reach its threshold has no target, so releasing the button then drops
  // nothing.
  TControl* target = done.Active ? done.Target : nullptr;
  bool accepted = Drop && target && done.Accepted;
  TPoint p = target ? target->ScreenToClient(pos) : TPoint{pos.x, pos.y};
  done.Object->FCancelling = !Drop;
  done.Object->FDragPos = pos;
  // The source gets its press back as released; the capture goes.
  done.Control->FControlState.Exclude(csLButtonDown).Exclude(csClicked);
  if (CaptureControl == done.Control) CaptureControl = nullptr;
  if (done.Capture && GetCapture() == done.Capture) ReleaseCapture();
  ShowDragCursor(crDefault);
  // A target that does not get the drop still has to clear what it showed while the drag was over
  // it.
  if (target && !accepted) {
    bool dummy = false;
    target->DragOver(source, p.x, p.y, dsDragLeave, dummy);
  }
  try {
    if (accepted) target->DragDrop(source, p.x, p.y);
    done.Object->Finished(accepted ? target : nullptr, p.x, p.y, accepted);
  } catch (...) {
    if (done.OwnObject) delete done.Object;
    throw;
  }
  if (done.OwnObject) delete done.Object;
}

namespace {

void DragControlGone(TControl* Control) {
  auto& d = TDragging::Get();
  if (d.Target == Control) d.Target = nullptr;
  if (d.Control != Control) return;
  if (d.Capture && GetCapture() == d.Capture) {
    // The field is cleared before the release, so the WM_CAPTURECHANGED that follows no longer
    // matches this drag and does not end it through DragDone.
    d.Capture = nullptr;
    ReleaseCapture();
  }
  if (d.OwnObject) delete d.Object;
  d = TDragging();
}

}  // namespace

// While a drag lives, the mouse of the capture window and the Escape key belong to it.
bool TDragging::Message(TWinControl* Window, TMessage& M) {
  auto& d = TDragging::Get();
  if (!d.Control) return false;
  if ((M.Msg == WM_KEYDOWN || M.Msg == WM_SYSKEYDOWN) && M.WParam == VK_ESCAPE) {
    DragDone(false);
    return true;
  }
  // Messages of other windows are not the drag's concern, apart from Escape above, which cancels
  // it whichever window has the focus.
  if (!Window->HandleAllocated() || Window->Handle() != d.Capture) return false;
  if (M.Msg == WM_CAPTURECHANGED || M.Msg == WM_CANCELMODE) {
    DragDone(false);
    // Losing the capture cancels the drag, but false lets the window handle the message as well.
    return false;
  }
  if (!IsMouseMessage(M.Msg)) return false;
  TPoint p = PointOf(M.LParam);
  // The drag works in screen coordinates, because the target can lie in another window than the
  // one with the capture.
  POINT screen{p.x, p.y};
  ::ClientToScreen(Window->Handle(), &screen);
  switch (M.Msg) {
    case WM_MOUSEMOVE: DragTo(screen); break;
    case WM_LBUTTONUP: DragDone(true); break;
    case WM_RBUTTONDOWN: DragDone(false); break;
  }
  // Other mouse messages are swallowed too, so buttons and moves do not reach the controls during
  // a drag.
  return true;
}

namespace {
bool DragMessage(TWinControl* Window, TMessage& M) { return TDragging::Message(Window, M); }
}  // namespace

TCursor TDragObject::GetDragCursor(bool Accepted, int32_t, int32_t) { return Accepted ? crDrag : crNoDrop; }

void TDragObject::Finished(TObject*, int32_t, int32_t, bool) {}

TCursor TDragControlObject::GetDragCursor(bool Accepted, int32_t, int32_t) {
  return Accepted ? FControl->DragCursor() : crNoDrop;
}

void TDragControlObject::Finished(TObject* Target, int32_t X, int32_t Y, bool Accepted) {
  if (!Accepted) {
    // The source hears of the cancelling first and then of the end, which comes in both cases,
    // with a null target when nothing was accepted.
    FControl->DragCanceled();
    Target = nullptr;
  }
  FControl->DoEndDrag(Target, X, Y);
}

void TControl::BeginDrag(bool Immediate, int32_t Threshold) {
  auto& d = TDragging::Get();
  // There is one drag at a time, and a second request is ignored.
  if (d.Control) return;
  auto* win = dynamic_cast<TWinControl*>(this);
  HWND capture = win ? win->Handle() : (FParent ? FParent->Handle() : nullptr);
  if (!capture) return;
  // Control is set before the event so that Dragging is already true inside OnStartDrag, and the
  // test after the call can tell whether the drag still belongs to this control.
  d.Control = this;
  TDragObject* object = nullptr;
  DoStartDrag(object);
  // OnStartDrag may have ended it, or the control may be gone.
  if (d.Control != this) {
    return;
  }
  d.OwnObject = object == nullptr;
  d.Object = object ? object : new TDragControlObject(this);
  // A negative threshold stands for the default distance.
  d.Threshold = Threshold < 0 ? DragThreshold : Threshold;
  POINT pos;
  GetCursorPos(&pos);
  d.StartPos = pos;
  d.Object->FDragPos = pos;
  d.Capture = capture;
  SetCapture(capture);
  if (!win) CaptureControl = this;
  if (Immediate) {
    d.Active = true;
    // An immediate drag does its first step at once, so the target and the cursor are right before
    // the mouse moves.
    TDragging::DragTo(pos);
  }
}

void TControl::EndDrag(bool Drop) {
  if (Dragging()) TDragging::DragDone(Drop);
}

bool TControl::Dragging() const { return TDragging::Get().Control == this; }

void TControl::DoStartDrag(TDragObject*& DragObject) {
  if (OnStartDrag) OnStartDrag(this, DragObject);
}

void TControl::DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  Accept = false;
  if (OnDragOver) {
    // A control with a handler accepts unless the handler says no; one without a handler refuses.
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}

void TControl::DragDrop(TObject* Source, int32_t X, int32_t Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoEndDrag(TObject* Target, int32_t X, int32_t Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}
