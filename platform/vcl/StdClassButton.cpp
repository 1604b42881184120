// The standard "BUTTON" and "STATIC" classes, what the standard classes share, and their
// registration.
#include <algorithm>
#include <string>

#include "vcl/StdControlsPrivate.h"
#include "win/Resources.h"

using namespace mmwindows::internal;

namespace mmwindows::internal {

// Lets the parent choose the background through the colour message, in which it may also set the
// DC's colours. The WS_CHILD test matters because GetParent gives a popup's owner, which is not
// asked. No parent or a null answer falls back to the system brush. The caller does not own the
// brush returned and must not delete it.
HBRUSH ControlBrush(HWND Wnd, HDC DC, UINT CtlColorMsg, int DefaultColor) {
  HWND parent = GetParent(Wnd);
  HBRUSH brush = nullptr;
  if (parent && (GetWindowLongPtr(Wnd, GWL_STYLE) & WS_CHILD))
    brush = reinterpret_cast<HBRUSH>(
        SendMessage(parent, CtlColorMsg, reinterpret_cast<WPARAM>(DC), reinterpret_cast<LPARAM>(Wnd)));
  return brush ? brush : GetSysColorBrush(DefaultColor);
}

// Sent, not posted: the parent's handler has run when this returns and may have destroyed Wnd. The
// button code below therefore calls it last and touches no state afterwards.
void NotifyParent(HWND Wnd, WORD Code) {
  HWND parent = GetParent(Wnd);
  if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(Wnd)), Code), reinterpret_cast<LPARAM>(Wnd));
}

HFONT ControlFont(HFONT Font) { return Font ? Font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Measures in a temporary memory DC, so no window is needed. If the metrics cannot be read, tm
// stays zero and the result is 1, which a caller can still divide by.
int32_t ControlFontHeight(HFONT Font) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, ControlFont(Font));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  DeleteDC(dc);
  return std::max<int32_t>(1, tm.tmHeight);
}

void RegisterControlClass(LPCSTR Name, WNDPROC Proc, UINT Style, LPCSTR Cursor) {
  WNDCLASS cls{};
  cls.style = Style;
  cls.lpfnWndProc = Proc;
  // Room for one pointer-sized value in each window. The class names no background brush, so the
  // window procedures have to fill their own background.
  cls.cbWndExtra = int(sizeof(LONG_PTR));
  cls.hCursor = LoadCursor(nullptr, Cursor);
  cls.lpszClassName = Name;
  RegisterClass(&cls);
}

// True means the message is done and Result is the answer; false leaves it to the caller's own
// switch. Font is the caller's field: the handle is stored, not copied, so whoever sent WM_SETFONT
// keeps ownership. With Repaint false, text and enable changes are left to the caller.
bool CommonControlMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, HFONT& Font, bool Repaint, LRESULT& Result) {
  Result = 0;
  switch (Msg) {
    case WM_SETFONT:
      Font = reinterpret_cast<HFONT>(W);
      if (L) InvalidateRect(Wnd, nullptr, TRUE);
      return true;
    case WM_GETFONT: Result = reinterpret_cast<LRESULT>(Font); return true;
    case WM_SETTEXT:
      if (!Repaint) return false;
      // The default procedure stores the text; painting reads it back with GetWindowText.
      Result = DefVisualWindowProc(Wnd, Msg, W, L);
      InvalidateRect(Wnd, nullptr, FALSE);
      return true;
    case WM_ENABLE:
      if (!Repaint) return false;
      InvalidateRect(Wnd, nullptr, FALSE);
      return true;
  }
  return false;
}

}  // namespace mmwindows::internal

namespace {

void RegisterStandardClasses() {
  RegisterDialogClass();
  RegisterButtonClass();
  RegisterStaticClass();
  RegisterEditClass();
  RegisterListBoxClass();
  RegisterComboBoxClasses();
}

// The classes are registered at the first window or class look-up, not as the library loads.
struct TInstallClasses {
  TInstallClasses() { SetStandardClassesHook(RegisterStandardClasses); }
} InstallClasses;

// One per window. Pushed is only the look, while Tracking (set by the mouse) and SpaceDown (set by
// the key) say what holds the button. Dragging off a held button clears Pushed but keeps Tracking,
// so dragging back presses it again.
struct TButtonState {
  WPARAM Check = BST_UNCHECKED;
  bool Pushed = false;    // drawn pressed
  bool Tracking = false;  // the left button or Space holds it
  bool SpaceDown = false;
  HFONT Font = nullptr;
};

// Read from the style at each use, because BM_SETSTYLE can change the kind of a living button.
DWORD TypeOf(HWND Wnd) { return DWORD(GetWindowLongPtr(Wnd, GWL_STYLE)) & BS_TYPEMASK; }

bool IsPush(DWORD Type) { return Type == BS_PUSHBUTTON || Type == BS_DEFPUSHBUTTON; }
bool IsRadio(DWORD Type) { return Type == BS_RADIOBUTTON || Type == BS_AUTORADIOBUTTON; }

void PaintButton(HWND Wnd, HDC DC, TButtonState& S) {
  RECT r;
  GetClientRect(Wnd, &r);
  DWORD style = DWORD(GetWindowLongPtr(Wnd, GWL_STYLE));
  DWORD type = style & BS_TYPEMASK;
  bool enabled = IsWindowEnabled(Wnd) != FALSE, focused = GetFocus() == Wnd;
  HBRUSH brush = ControlBrush(Wnd, DC, IsPush(type) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  // The parent draws the whole button, background included. Returning here is fine for the DC, as
  // no font has been selected yet.
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = UINT(GetDlgCtrlID(Wnd));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (S.Pushed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    item.hwndItem = Wnd;
    item.hDC = DC;
    item.rcItem = r;
    SendMessage(GetParent(Wnd), WM_DRAWITEM, WPARAM(item.CtlID), reinterpret_cast<LPARAM>(&item));
    return;
  }
  FillRect(DC, &r, brush);
  std::string text = GetWindowText(Wnd);
  HGDIOBJ oldFont = SelectObject(DC, ControlFont(S.Font));
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  RECT textRect = r;
  UINT format = DT_SINGLELINE | DT_VCENTER;
  if (IsPush(type)) {
    RECT face = r;
    // A plain push button gets the frame too while it has the focus. The face shrinks by a pixel
    // to stay inside it.
    if (type == BS_DEFPUSHBUTTON || (focused && IsPush(type))) {
      // The default button's extra black frame.
      FrameRect(DC, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&face, -1, -1);
    }
    DrawFrameControl(DC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (S.Pushed ? DFCS_PUSHED : 0));
    textRect = face;
    if (S.Pushed) OffsetRect(&textRect, 1, 1);
    format |= DT_CENTER;
    DrawText(DC, text.c_str(), int32_t(text.size()), &textRect, format);
    if (focused) {
      RECT focus = face;
      InflateRect(&focus, -3, -3);
      DrawFocusRect(DC, &focus);
    }
  } else if (type == BS_GROUPBOX) {
    SIZE size{};
    GetTextExtentPoint32(DC, text.c_str(), int32_t(text.size()), &size);
    // The frame's top edge runs through the middle of the caption, and the label is filled over it
    // to make a gap. A caption 40 pixels wide in a box at 0 clears 8 to 50 and is drawn from 9, a
    // pixel free on each side. An empty caption leaves the line whole.
    RECT frame{r.left, r.top + size.cy / 2, r.right, r.bottom};
    DrawEdge(DC, &frame, EDGE_ETCHED, BF_RECT);
    RECT label{r.left + 8, r.top, r.left + 10 + size.cx, r.top + size.cy};
    if (!text.empty()) {
      FillRect(DC, &label, brush);
      label.left += 1;
      DrawText(DC, text.c_str(), int32_t(text.size()), &label, DT_SINGLELINE);
    }
  } else {
    // Check boxes (13 pixels) and radio buttons (12) with their text beside them.
    int32_t mark = IsRadio(type) ? 12 : 13;
    bool left = (style & BS_LEFTTEXT) != 0;
    // In a client area 100 wide, a check box has its mark at 0 to 13 and its text from 17; with
    // BS_LEFTTEXT the mark is at 87 to 100 and the text ends at 83.
    RECT box = r;
    if (left) box.left = r.right - mark;
    box.right = box.left + mark;
    UINT state = (IsRadio(type) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (enabled ? 0 : DFCS_INACTIVE) |
                 (S.Pushed ? DFCS_PUSHED : 0) | (S.Check != BST_UNCHECKED ? DFCS_CHECKED : 0);
    DrawFrameControl(DC, &box, DFC_BUTTON, state);
    textRect = r;
    if (left)
      textRect.right = box.left - 4;
    else
      textRect.left = box.right + 4;
    DrawText(DC, text.c_str(), int32_t(text.size()), &textRect, format);
    if (focused && !text.empty()) {
      // DT_CALCRECT changes the rectangle it is given, hence the copy. Only its size is used, and
      // the focus frame is centred by hand: a text 13 high in a control 17 high gives 1 to 16, a
      // pixel beyond the text each way. The intersection keeps it inside the control.
      RECT measure = textRect;
      DrawText(DC, text.c_str(), int32_t(text.size()), &measure, format | DT_CALCRECT);
      RECT focus{textRect.left - 1, (r.top + r.bottom - (measure.bottom - measure.top)) / 2 - 1,
                 textRect.left + (measure.right - measure.left) + 1,
                 (r.top + r.bottom + (measure.bottom - measure.top)) / 2 + 1};
      IntersectRect(&focus, &focus, &r);
      DrawFocusRect(DC, &focus);
    }
  }
  // The font belongs to someone else, so it must not stay selected in the DC.
  SelectObject(DC, oldFont);
}

void Redraw(HWND Wnd) { InvalidateRect(Wnd, nullptr, FALSE); }

// The radio buttons of the group that Wnd belongs to, Wnd unchecked last.
void UncheckGroup(HWND Wnd) {
  HWND parent = GetParent(Wnd);
  if (!parent) return;
  // The group walk wraps round, so coming back to Wnd ends it.
  for (HWND h = GetNextDlgGroupItem(parent, Wnd, FALSE); h && h != Wnd; h = GetNextDlgGroupItem(parent, h, FALSE)) {
    // Other window classes may use the same low style bits for something else, so the window must
    // also answer as a radio button. Plain BS_RADIOBUTTON ones are left to the program.
    if (TypeOf(h) == BS_AUTORADIOBUTTON && SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
      SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// A click: the automatic kinds change their check, then the parent hears of it.
void Click(HWND Wnd) {
  auto* s = ControlState<TButtonState>(Wnd);
  if (!s) return;
  // The check goes through BM_SETCHECK, which also redraws and moves the tab stop, and is set
  // before the parent is told, so its handler reads the new state. Kinds not listed only notify.
  switch (TypeOf(Wnd)) {
    case BS_AUTOCHECKBOX:
      SendMessage(Wnd, BM_SETCHECK, s->Check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    // Steps 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
    case BS_AUTO3STATE: SendMessage(Wnd, BM_SETCHECK, (s->Check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      SendMessage(Wnd, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroup(Wnd);
      break;
  }
  NotifyParent(Wnd, BN_CLICKED);
}

void SetPushed(HWND Wnd, TButtonState& S, bool Pushed) {
  if (S.Pushed == Pushed) return;
  S.Pushed = Pushed;
  Redraw(Wnd);
}

bool Inside(HWND Wnd, LPARAM L) {
  RECT r;
  GetClientRect(Wnd, &r);
  // The casts keep the sign. With the mouse captured, a point 5 pixels left of the button comes as
  // 0xFFFB, which must read as -5 and not 65531.
  POINT p{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))};
  return PtInRect(&r, p) != FALSE;
}

LRESULT ButtonProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) MakeControlState<TButtonState>(Wnd);
  auto* s = ControlState<TButtonState>(Wnd);
  // The state lives from WM_NCCREATE to WM_NCDESTROY; messages outside that span get the default
  // handling.
  if (!s) return DefVisualWindowProc(Wnd, Msg, W, L);
  LRESULT common;
  if (CommonControlMessage(Wnd, Msg, W, L, s->Font, true, common)) return common;
  DWORD type = TypeOf(Wnd);
  switch (Msg) {
    // Goes on to the default procedure, which still has to see the message; s must not be used
    // after this.
    case WM_NCDESTROY: FreeControlState<TButtonState>(Wnd); break;
    case WM_GETDLGCODE:
      if (IsPush(type)) return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    // Claims the erase as done, since PaintButton covers the background itself; erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      PaintButton(Wnd, dc, *s);
      EndPaint(Wnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second press of a quick pair arrives as a double click.
    // Without this case it would be lost.
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(Wnd);
      SetCapture(Wnd);
      s->Tracking = true;
      SetPushed(Wnd, *s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->Tracking && GetCapture() == Wnd) SetPushed(Wnd, *s, Inside(Wnd, L));
      return 0;
    case WM_LBUTTONUP: {
      if (!s->Tracking) return 0;
      bool inside = Inside(Wnd, L);
      // Tracking is cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back here; that
      // case would otherwise take the release for a lost press. Click comes last because the
      // parent may destroy the window in it.
      s->Tracking = false;
      SetPushed(Wnd, *s, false);
      if (GetCapture() == Wnd) ReleaseCapture();
      if (inside) Click(Wnd);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture: the press is dropped without a click.
      if (s->Tracking && reinterpret_cast<HWND>(L) != Wnd) {
        s->Tracking = false;
        SetPushed(Wnd, *s, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (W == VK_SPACE && type != BS_GROUPBOX) {
        s->SpaceDown = true;
        SetPushed(Wnd, *s, true);
        return 0;
      }
      break;
    case WM_KEYUP:
      // Clicks on release, and only if the press came here too, so a Space pressed in another
      // control and released in this one does nothing.
      if (W == VK_SPACE && s->SpaceDown) {
        s->SpaceDown = false;
        SetPushed(Wnd, *s, false);
        Click(Wnd);
        return 0;
      }
      break;
    case WM_CHAR: return 0;
    case WM_SETFOCUS:
      Redraw(Wnd);
      if (GetWindowLongPtr(Wnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(Wnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus abandons a Space press without a click. A mouse press keeps its look, as
      // it depends on the capture and not on the focus.
      s->SpaceDown = false;
      if (!s->Tracking) SetPushed(Wnd, *s, false);
      Redraw(Wnd);
      if (GetWindowLongPtr(Wnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(Wnd, BN_KILLFOCUS);
      return 0;
    case BM_GETCHECK: return LRESULT(s->Check);
    case BM_SETCHECK: {
      // Values above 2 count as checked, and so does indeterminate on a kind without a third
      // state. Push buttons and group boxes keep no check.
      WPARAM check = W > BST_INDETERMINATE ? BST_CHECKED : W;
      if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
      if (IsPush(type) || type == BS_GROUPBOX) return 0;
      if (s->Check != check) {
        s->Check = check;
        Redraw(Wnd);
      }
      // A checked radio button is the tab stop of its group.
      if (IsRadio(type)) {
        LONG_PTR style = GetWindowLongPtr(Wnd, GWL_STYLE);
        SetWindowLongPtr(Wnd, GWL_STYLE, check ? (style | WS_TABSTOP) : (style & ~LONG_PTR(WS_TABSTOP)));
      }
      return 0;
    }
    // The check is in the low two bits with the flags above it: checked and focused gives 1 + 8 =
    // 9.
    case BM_GETSTATE: return LRESULT(s->Check | (s->Pushed ? BST_PUSHED : 0) | (GetFocus() == Wnd ? BST_FOCUS : 0));
    // Changes only the look; no click follows and the parent hears nothing.
    case BM_SETSTATE: SetPushed(Wnd, *s, W != 0); return 0;
    case BM_SETSTYLE: {
      LONG_PTR style = GetWindowLongPtr(Wnd, GWL_STYLE);
      // Only the low 16 bits, the button's own styles, are replaced. The high ones, such as
      // WS_CHILD and WS_VISIBLE, must survive.
      SetWindowLongPtr(Wnd, GWL_STYLE, (style & ~LONG_PTR(0xFFFF)) | LONG_PTR(W & 0xFFFF));
      if (L) Redraw(Wnd);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(Wnd)) Click(Wnd);
      return 0;
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

struct TStaticState {
  HFONT Font = nullptr;
};

// Keeps its state over the same span as ButtonProc and, like it, answers the erase message and
// fills the background while painting.
LRESULT StaticProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) MakeControlState<TStaticState>(Wnd);
  auto* s = ControlState<TStaticState>(Wnd);
  if (!s) return DefVisualWindowProc(Wnd, Msg, W, L);
  LRESULT common;
  if (CommonControlMessage(Wnd, Msg, W, L, s->Font, true, common)) return common;
  switch (Msg) {
    case WM_NCDESTROY: FreeControlState<TStaticState>(Wnd); break;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      RECT r;
      GetClientRect(Wnd, &r);
      DWORD style = DWORD(GetWindowLongPtr(Wnd, GWL_STYLE));
      FillRect(dc, &r, ControlBrush(Wnd, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
      HGDIOBJ old = SelectObject(dc, ControlFont(s->Font));
      SetBkMode(dc, TRANSPARENT);
      // Enabled text keeps a colour the parent may have set while answering ControlBrush, so this
      // has to come after that call.
      if (!IsWindowEnabled(Wnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      std::string text = GetWindowText(Wnd);
      DWORD type = style & SS_TYPEMASK;
      // Types other than centre and right align left, and all but SS_LEFTNOWORDWRAP wrap at words.
      // Without SS_NOPREFIX an ampersand is taken as a mnemonic mark: "R&D" would show as RD with
      // the D underlined.
      UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
      if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
      DrawText(dc, text.c_str(), int32_t(text.size()), &r, format | DT_EXPANDTABS);
      SelectObject(dc, old);
      EndPaint(Wnd, &ps);
      return 0;
    }
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

}  // namespace

namespace mmwindows::internal {

// ButtonProc relies on CS_DBLCLKS for its double-click case.
void RegisterButtonClass() { RegisterControlClass("BUTTON", ButtonProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW); }
void RegisterStaticClass() { RegisterControlClass("STATIC", StaticProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW); }

}  // namespace mmwindows::internal
