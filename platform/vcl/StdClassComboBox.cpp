// The standard "COMBOBOX" class and its drop-down list "ComboLBox". The list is a
// pop-up window holding a standard list box that fills it (the list box draws the frame
// and the scroll bar); the combo box keeps the mouse while the list is down.
#include <algorithm>
#include <atomic>
#include <string>

#include "vcl/StdControlsPrivate.h"
#include "win/Resources.h"

using namespace mmwindows::internal;

namespace {

constexpr int EditId = 1001;
// The pop-up finds its list box by this id with GetDlgItem, so creation and lookup must use the
// same value.
constexpr int ListId = 1000;
// Caps the rows shown without scrolling. Page Up and Page Down move by one less, 7 items, so one
// item stays in common between two pages.
constexpr int32_t VisibleItems = 8;
// Function key codes are consecutive, so three past F1 is F4.
constexpr UINT KeyF4 = VK_F1 + 3;

// State of one combo box window, made in WM_NCCREATE and freed in WM_NCDESTROY. The items and the
// current selection are not kept here: the list box owns them, even while it is hidden, and CurSel
// asks it each time. Edit stays null for CBS_DROPDOWNLIST, and the rest of the code tests that
// pointer to tell a typed field from a painted one.
struct TComboState {
  HWND Edit = nullptr;
  HWND Popup = nullptr;  // "ComboLBox"
  HWND List = nullptr;   // the list box inside it
  int32_t ItemHeight = 16;
  // Height of the whole window. It starts as ItemHeight + 6 but can then be set on its own through
  // CB_SETITEMHEIGHT with index -1.
  int32_t FieldHeight = 22;
  int32_t DropHeight = 0;  // the height the window was given: the dropped list's
  // A least width for the dropped list; 0 leaves the window's own width in force, since the larger
  // of the two is used.
  int32_t DroppedWidth = 0;
  bool Dropped = false;
  // Set by the press that drops the list and cleared by the first release outside the list or by
  // CloseUp. It draws the button pushed.
  bool ButtonDown = false;
  int32_t SavedSel = -1;  // the selection when the list dropped
  HFONT Font = nullptr;
  // The style as given at creation, with the scroll bar bits that the window itself loses. Later
  // changes to GWL_STYLE do not reach it.
  DWORD Style = 0;
};

// The low two bits hold a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST
// 3. Compare the result with ==, because testing 3 for the bit of 1 would also succeed.
DWORD Kind(const TComboState& S) { return S.Style & 3; }
bool OwnerDraw(const TComboState& S) { return (S.Style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }

// Without a list box, as after WM_DESTROY, the answer is CB_ERR. That is -1 just like LB_ERR, so
// callers read both as a failure or as no selection.
LRESULT ToList(TComboState& S, UINT Msg, WPARAM W, LPARAM L) {
  return S.List ? SendMessage(S.List, Msg, W, L) : CB_ERR;
}

int32_t CurSel(TComboState& S) { return int32_t(ToList(S, LB_GETCURSEL, 0, 0)); }

std::string ItemText(TComboState& S, int32_t Index) {
  LRESULT n = ToList(S, LB_GETTEXTLEN, WPARAM(Index), 0);
  // A bad index gives a negative length. Owner-drawn items without CBS_HASSTRINGS have item data
  // instead of text, so there is nothing to show for them either.
  if (n < 0 || (OwnerDraw(S) && !(S.Style & CBS_HASSTRINGS))) return "";
  // LB_GETTEXT writes a closing zero too. For 5 characters the buffer takes 6 bytes and is then
  // cut back to 5.
  std::string text(size_t(n) + 1, '\0');
  ToList(S, LB_GETTEXT, WPARAM(Index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(n));
  return text;
}

RECT ButtonRect(HWND Wnd) {
  RECT c;
  GetClientRect(Wnd, &c);
  // The button takes the right end of the client area. With a metric of 16 and a client 100 wide
  // it starts at 84; in a client 10 wide it starts at 0 and leaves the field no room.
  return RECT{std::max(c.left, c.right - GetSystemMetrics(SM_CXVSCROLL)), c.top, c.right, c.bottom};
}

// The selection shown in the field (the edit's text for the drop-down style).
void SyncField(HWND Wnd, TComboState& S) {
  if (S.Edit) {
    int32_t sel = CurSel(S);
    std::string text = sel >= 0 ? ItemText(S, sel) : "";
    SetWindowText(S.Edit, text.c_str());
    // Selecting the whole text lets the next typed character replace it.
    SendMessage(S.Edit, EM_SETSEL, 0, -1);
  }
  InvalidateRect(Wnd, nullptr, TRUE);
}

void Layout(HWND Wnd, TComboState& S) {
  RECT c;
  GetClientRect(Wnd, &c);
  RECT b = ButtonRect(Wnd);
  // Keeps one pixel free around the edit. In a client of 100 by 22 with the button at 84, the edit
  // is 82 by 20. The lower bound of 0 covers windows smaller than the margins.
  if (S.Edit) MoveWindow(S.Edit, 1, 1, std::max<int32_t>(0, b.left - 2), std::max<int32_t>(0, c.bottom - 2), TRUE);
}

// The one way the list closes. Accept keeps the selection reached while the list was down;
// otherwise SavedSel comes back. Dropped at item 2 and tracked to 5, accepting sends CBN_SELENDOK,
// CBN_CLOSEUP and CBN_SELCHANGE, while cancelling puts the list back to 2 and sends
// CBN_SELENDCANCEL and CBN_CLOSEUP.
void CloseUp(HWND Wnd, TComboState& S, bool Accept) {
  if (!S.Dropped) return;
  // Must be cleared before ReleaseCapture: that sends WM_CAPTURECHANGED, whose handler would
  // otherwise enter CloseUp again and cancel a choice being accepted.
  S.Dropped = false;
  ShowWindow(S.Popup, SW_HIDE);
  if (GetCapture() == Wnd) ReleaseCapture();
  int32_t sel = CurSel(S);
  if (!Accept && sel != S.SavedSel) {
    // A SavedSel of -1 takes the selection away again.
    ToList(S, LB_SETCURSEL, WPARAM(S.SavedSel), 0);
    sel = S.SavedSel;
  }
  NotifyParent(Wnd, Accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  NotifyParent(Wnd, CBN_CLOSEUP);
  // Tracking and keys move the list's selection silently while it is down, so the change is
  // reported once, here. The field is updated first, so that an owner reading the text in its
  // handler gets the new item.
  if (Accept && sel != S.SavedSel) {
    SyncField(Wnd, S);
    NotifyParent(Wnd, CBN_SELCHANGE);
  }
  S.ButtonDown = false;
  InvalidateRect(Wnd, nullptr, TRUE);
}

void DropDown(HWND Wnd, TComboState& S) {
  if (S.Dropped || !S.Popup || !IsWindowEnabled(Wnd)) return;
  // Sent before the items are counted, so an owner may fill the list in its handler and still get
  // a pop-up of the right height.
  NotifyParent(Wnd, CBN_DROPDOWN);
  RECT w;
  GetWindowRect(Wnd, &w);
  int32_t count = int32_t(ToList(S, LB_GETCOUNT, 0, 0));
  // An empty list still opens, one row high.
  int32_t rows = std::clamp(count, 1, VisibleItems);
  int32_t height = rows * S.ItemHeight + 2;
  // DropHeight includes the field, so only the rest is the list's. With 20 items of 16 pixels the
  // list wants 8 * 16 + 2 = 130; a DropHeight of 100 and a field of 22 leave 78. A DropHeight no
  // larger than the field sets no limit.
  if (S.DropHeight > S.FieldHeight) height = std::min(height, S.DropHeight - S.FieldHeight);
  // One row plus the border is the least height, even when the space given is smaller.
  height = std::max(height, S.ItemHeight + 2);
  int32_t width = std::max<int32_t>(w.right - w.left, S.DroppedWidth);
  int32_t y = w.bottom;
  // Near the bottom of the screen it opens above the field.
  if (y + height > GetSystemMetrics(SM_CYSCREEN) && w.top - height >= 0) y = w.top - height;
  // Read after CBN_DROPDOWN, so a selection made by the owner's handler counts as the starting
  // one.
  S.SavedSel = CurSel(S);
  // SWP_NOACTIVATE leaves the keyboard focus and the active window where they are.
  SetWindowPos(S.Popup, HWND_TOPMOST, w.left, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (S.SavedSel >= 0) ToList(S, LB_SETTOPINDEX, WPARAM(S.SavedSel), 0);
  S.Dropped = true;
  // From here mouse messages come to the combo box even over the pop-up, with points in the combo
  // box's coordinates; InList converts them.
  SetCapture(Wnd);
  InvalidateRect(Wnd, nullptr, TRUE);
}

// A user's choice of an item without the list (keys, the wheel).
void Step(HWND Wnd, TComboState& S, int32_t To) {
  int32_t count = int32_t(ToList(S, LB_GETCOUNT, 0, 0));
  if (count == 0) return;
  // Callers may ask for positions out of range. With 5 items and item 2 selected, Page Up asks for
  // 2 - 8 + 1 = -5 and gets 0.
  To = std::clamp(To, 0, count - 1);
  if (To == CurSel(S)) return;
  ToList(S, LB_SETCURSEL, WPARAM(To), 0);
  // While the list is down only its selection moves; CloseUp later reports it or takes it back.
  if (!S.Dropped) {
    SyncField(Wnd, S);
    NotifyParent(Wnd, CBN_SELCHANGE);
  }
}

void PaintField(HWND Wnd, HDC DC, TComboState& S) {
  RECT c;
  GetClientRect(Wnd, &c);
  bool enabled = IsWindowEnabled(Wnd) != FALSE, focused = GetFocus() == Wnd;
  HBRUSH brush = ControlBrush(Wnd, DC, WM_CTLCOLOREDIT, COLOR_WINDOW);
  // The owner's answer set the text colour too.
  const COLORREF textColor = GetTextColor(DC);
  RECT b = ButtonRect(Wnd);
  RECT field{c.left, c.top, b.left, c.bottom};
  FillRect(DC, &field, brush);
  DrawFrameControl(DC, &b, DFC_SCROLL,
                   DFCS_SCROLLCOMBOBOX | (S.ButtonDown ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
  // The edit is a child window and paints its own text, so only the background and the button are
  // drawn here.
  if (S.Edit) return;
  RECT item = field;
  InflateRect(&item, -2, -2);
  int32_t sel = CurSel(S);
  if (OwnerDraw(S)) {
    DRAWITEMSTRUCT d;
    d.CtlType = ODT_COMBOBOX;
    d.CtlID = UINT(GetDlgCtrlID(Wnd));
    // No selection reaches the owner as an itemID of -1, with item data 0. The owner then has only
    // the empty field to draw.
    d.itemID = UINT(sel);
    d.itemAction = ODA_DRAWENTIRE;
    // ODS_COMBOBOXEDIT tells the owner that this is the field and not a row of the list.
    d.itemState =
        ODS_COMBOBOXEDIT | (focused && !S.Dropped ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    d.hwndItem = Wnd;
    d.hDC = DC;
    d.rcItem = item;
    d.itemData = sel >= 0 ? ULONG_PTR(ToList(S, LB_GETITEMDATA, WPARAM(sel), 0)) : 0;
    // The owner may select its own font and colours; restoring the DC undoes that before painting
    // ends.
    int saved = SaveDC(DC);
    SendMessage(GetParent(Wnd), WM_DRAWITEM, WPARAM(d.CtlID), reinterpret_cast<LPARAM>(&d));
    RestoreDC(DC, saved);
    return;
  }
  // While the list is down the highlight belongs to its row, so the field is drawn plain.
  bool highlight = focused && !S.Dropped;
  if (highlight) FillRect(DC, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
  HGDIOBJ old = SelectObject(DC, ControlFont(S.Font));
  SetBkMode(DC, TRANSPARENT);
  // Grey for a disabled field comes first, then the highlight's colour, and only then the colour
  // the owner chose.
  SetTextColor(DC, !enabled ? GetSysColor(COLOR_GRAYTEXT) : highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor);
  std::string text = sel >= 0 ? ItemText(S, sel) : "";
  RECT t = item;
  t.left += 1;
  // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
  DrawText(DC, text.c_str(), int32_t(text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (highlight) DrawFocusRect(DC, &item);
  SelectObject(DC, old);
}

// The halves are signed: with the mouse captured, a point left of or above the window is negative,
// and 0xFFFF must read as -1, not 65535.
POINT PointOf(LPARAM L) { return POINT{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))}; }

// The list's client point for a point of the combo box; true when it lies inside.
bool InList(HWND Wnd, TComboState& S, POINT P, POINT& ListPoint) {
  ListPoint = P;
  MapWindowPoints(Wnd, S.List, &ListPoint, 1);
  RECT r;
  GetClientRect(S.List, &r);
  return PtInRect(&r, ListPoint) != FALSE;
}

// The item under a point of the list becomes the list's selection.
void TrackList(TComboState& S, POINT ListPoint) {
  // The answer holds the index in its low word and a nonzero high word for a point outside the
  // list: 0x00000003 picks item 3, 0x00010003 changes nothing. An item already selected is not set
  // again, which spares work on each mouse move.
  LRESULT at = SendMessage(S.List, LB_ITEMFROMPOINT, 0, MAKELPARAM(WORD(ListPoint.x), WORD(ListPoint.y)));
  if (HIWORD(uintptr_t(at)) == 0 && int32_t(LOWORD(uintptr_t(at))) != CurSel(S))
    ToList(S, LB_SETCURSEL, LOWORD(uintptr_t(at)), 0);
}

// The edit of a drop-down combo box hands the combo box its keys for the list.
std::atomic<WNDPROC> EditClassProc{nullptr};

// Stands in front of the Edit class's procedure. F4 and the up, down and page keys go to the combo
// box as the same message; left, right, Home and End stay with the edit for moving the caret.
// Enter and Escape are handed over only while the list is down, so otherwise they keep their usual
// meaning.
LRESULT ComboEditProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  HWND combo = GetParent(Wnd);
  bool dropped = combo && SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0);
  if ((Msg == WM_KEYDOWN && (W == KeyF4 || W == VK_UP || W == VK_DOWN || W == VK_PRIOR || W == VK_NEXT ||
                             (dropped && (W == VK_RETURN || W == VK_ESCAPE)))) ||
      (Msg == WM_SYSKEYDOWN && (W == VK_UP || W == VK_DOWN))) {
    if (combo) SendMessage(combo, Msg, W, L);
    return 0;
  }
  if (Msg == WM_CHAR && dropped && (W == VK_RETURN || W == VK_ESCAPE)) return 0;
  return CallWindowProc(EditClassProc.load(), Wnd, Msg, W, L);
}

LRESULT ComboProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  // The state is made here because WM_NCCREATE comes before WM_CREATE and carries the creation
  // data.
  if (Msg == WM_NCCREATE) {
    auto* s = MakeControlState<TComboState>(Wnd);
    auto* create = reinterpret_cast<const CREATESTRUCT*>(L);
    s->Style = create ? DWORD(create->style) : 0;
    // The scroll bar styles are the dropped list's: the field itself never shows a bar.
    const LONG_PTR Own = GetWindowLongPtr(Wnd, GWL_STYLE);
    if (Own & LONG_PTR(WS_VSCROLL | WS_HSCROLL))
      SetWindowLongPtr(Wnd, GWL_STYLE, Own & ~LONG_PTR(WS_VSCROLL | WS_HSCROLL));
  }
  auto* s = ControlState<TComboState>(Wnd);
  // Messages that come before the state exists or after it is freed get the default handling.
  if (!s) return DefVisualWindowProc(Wnd, Msg, W, L);
  TComboState& S = *s;
  switch (Msg) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCT*>(L);
      S.ItemHeight = ControlFontHeight(S.Font);
      if (OwnerDraw(S)) {
        // The field's height and the items' (itemID -1 and 0).
        for (UINT id : {UINT(-1), 0u}) {
          MEASUREITEMSTRUCT m;
          m.CtlType = ODT_COMBOBOX;
          m.CtlID = UINT(GetDlgCtrlID(Wnd));
          m.itemID = id;
          // Preset with the font's height, so an owner that does not answer leaves a usable value.
          m.itemHeight = UINT(S.ItemHeight);
          SendMessage(GetParent(Wnd), WM_MEASUREITEM, WPARAM(m.CtlID), reinterpret_cast<LPARAM>(&m));
          // Only the answer for item 0 is kept. Zero is ignored, and 255 is the most, as in
          // CB_SETITEMHEIGHT.
          if (id == 0 && m.itemHeight > 0) S.ItemHeight = int32_t(std::min<UINT>(m.itemHeight, 255));
        }
      }
      S.FieldHeight = S.ItemHeight + 6;
      // The height asked for at creation is kept for the list before the window shrinks to its
      // field below.
      S.DropHeight = create ? create->cy : 0;
      // LBS_NOTIFY is needed for the double-click message passed on in WM_COMMAND.
      // LBS_NOINTEGRALHEIGHT stops the list box from rounding its height, as it has to fill the
      // pop-up exactly.
      DWORD listStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
      if (S.Style & CBS_SORT) listStyle |= LBS_SORT;
      if (S.Style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
      if (S.Style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
      if (S.Style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
      if (S.Style & CBS_DISABLENOSCROLL) listStyle |= LBS_DISABLENOSCROLL;
      // The combo box is passed twice: as the owner, and as the creation parameter that PopupProc
      // stores to find its way back.
      S.Popup = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "ComboLBox", "", WS_POPUP, 0, 0, 100, 100, Wnd,
                               nullptr, nullptr, reinterpret_cast<LPVOID>(Wnd));
      S.List = CreateWindowEx(0, "LISTBOX", "", listStyle, 0, 0, 100, 100, S.Popup,
                              reinterpret_cast<HMENU>(intptr_t(ListId)), nullptr, nullptr);
      if (S.List) SendMessage(S.List, LB_SETITEMHEIGHT, 0, S.ItemHeight);
      if (Kind(S) != CBS_DROPDOWNLIST) {
        DWORD editStyle = WS_CHILD | WS_VISIBLE | ((S.Style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0) |
                          ((S.Style & CBS_UPPERCASE) ? ES_UPPERCASE : 0) |
                          ((S.Style & CBS_LOWERCASE) ? ES_LOWERCASE : 0);
        S.Edit = CreateWindowEx(0, "Edit", "", editStyle, 0, 0, 10, 10, Wnd, reinterpret_cast<HMENU>(intptr_t(EditId)),
                                nullptr, nullptr);
        if (S.Edit) {
          // The class's procedure must be read before it is replaced, as ComboEditProc calls it
          // for what it does not handle. One variable serves all combo boxes, since their edits
          // come from the same class.
          EditClassProc.store(reinterpret_cast<WNDPROC>(GetWindowLongPtr(S.Edit, GWLP_WNDPROC)));
          SetWindowLongPtr(S.Edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboEditProc));
        }
      }
      // The window is as high as its field; the height it was given is the list's.
      // (The frame follows the style without the scroll bars from here on.)
      SetWindowPos(Wnd, nullptr, 0, 0, create ? create->cx : 0, S.FieldHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      Layout(Wnd, S);
      break;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(L);
      // A new height from outside is meant for the list. Asking for 150 with a field of 22 sets
      // DropHeight to 150 and leaves the window 22 high. Smaller heights are overridden without
      // touching DropHeight, and the field height itself passes unchanged.
      if (pos && !(pos->flags & SWP_NOSIZE) && pos->cy != S.FieldHeight) {
        if (pos->cy > S.FieldHeight) S.DropHeight = pos->cy;
        pos->cy = S.FieldHeight;
      }
      break;
    }
    case WM_SIZE: Layout(Wnd, S); break;
    case WM_DESTROY:
      // The list box goes with its pop-up. Clearing both handles makes ToList answer CB_ERR for
      // messages still to come before WM_NCDESTROY.
      if (S.Popup) DestroyWindow(S.Popup);
      S.Popup = S.List = nullptr;
      break;
    case WM_NCDESTROY: FreeControlState<TComboState>(Wnd); break;
    // With the list down the combo box claims all keys, so that in a dialog Enter and Escape close
    // the list instead of pressing a button.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (S.Dropped ? DLGC_WANTALLKEYS : 0);
    // PaintField covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      PaintField(Wnd, dc, S);
      EndPaint(Wnd, &ps);
      return 0;
    }
    case WM_SETFONT:
      S.Font = reinterpret_cast<HFONT>(W);
      if (S.Edit) SendMessage(S.Edit, WM_SETFONT, W, L);
      if (S.List) SendMessage(S.List, WM_SETFONT, W, L);
      if (L) InvalidateRect(Wnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(S.Font);
    case WM_ENABLE:
      if (S.Edit) EnableWindow(S.Edit, W != 0);
      if (!W) CloseUp(Wnd, S, false);
      InvalidateRect(Wnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      if (S.Edit) {
        // Moving the focus on sends WM_KILLFOCUS back to this window; the handler below ignores it
        // because the edit is the receiver.
        SetFocus(S.Edit);
        SendMessage(S.Edit, EM_SETSEL, 0, -1);
      }
      InvalidateRect(Wnd, nullptr, TRUE);
      NotifyParent(Wnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(W);
      // Focus moving to the combo box's own edit or list is not a loss for the owner.
      if (to && (to == S.Edit || to == S.List)) return 0;
      CloseUp(Wnd, S, false);
      InvalidateRect(Wnd, nullptr, TRUE);
      NotifyParent(Wnd, CBN_KILLFOCUS);
      return 0;
    }
    case WM_SETTEXT:
      if (S.Edit) return SendMessage(S.Edit, Msg, W, L);
      DefVisualWindowProc(Wnd, Msg, W, L);
      // The field shows the selected item, so without an edit the text cannot be set.
      return CB_ERR;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (S.Edit) return SendMessage(S.Edit, Msg, W, L);
      int32_t sel = CurSel(S);
      std::string text = sel >= 0 ? ItemText(S, sel) : "";
      if (Msg == WM_GETTEXTLENGTH) return LRESULT(text.size());
      if (W == 0 || !L) return 0;
      // W counts the closing zero. With W = 4, "Berlin" is copied as "Ber" and the result is 3.
      size_t n = std::min(text.size(), size_t(W) - 1);
      std::copy(text.begin(), text.begin() + n, reinterpret_cast<char*>(L));
      reinterpret_cast<char*>(L)[n] = 0;
      return LRESULT(n);
    }
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(L) == S.Edit && S.Edit) {
        if (HIWORD(W) == EN_CHANGE) NotifyParent(Wnd, CBN_EDITCHANGE);
        if (HIWORD(W) == EN_UPDATE) NotifyParent(Wnd, CBN_EDITUPDATE);
        // The edit lost the focus to another window, so the combo box as a whole did too.
        if (HIWORD(W) == EN_KILLFOCUS && GetFocus() != Wnd) {
          CloseUp(Wnd, S, false);
          NotifyParent(Wnd, CBN_KILLFOCUS);
        }
        return 0;
      }
      if (reinterpret_cast<HWND>(L) == S.List && HIWORD(W) == LBN_DBLCLK) NotifyParent(Wnd, CBN_DBLCLK);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT p = PointOf(L);
      if (S.Dropped) {
        POINT lp;
        if (InList(Wnd, S, p, lp)) {
          // A press only selects the row; the release accepts it.
          TrackList(S, lp);
          return 0;
        }
        // A press outside the list closes it.
        CloseUp(Wnd, S, false);
        return 0;
      }
      if (GetFocus() != Wnd && GetFocus() != S.Edit) SetFocus(Wnd);
      RECT b = ButtonRect(Wnd);
      // Without an edit the whole field opens the list; with one, only the button does.
      if (!S.Edit || PtInRect(&b, p)) {
        S.ButtonDown = true;
        DropDown(Wnd, S);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (S.Dropped) {
        POINT lp;
        // Moving over the list (with the button held or not) follows the pointer.
        if (InList(Wnd, S, PointOf(L), lp)) TrackList(S, lp);
      }
      return 0;
    case WM_LBUTTONUP:
      if (S.Dropped) {
        POINT lp;
        // Releasing over the list accepts the row, whether the press was there or on the button
        // and the pointer was dragged down.
        if (InList(Wnd, S, PointOf(L), lp)) {
          TrackList(S, lp);
          CloseUp(Wnd, S, true);
          return 0;
        }
        if (S.ButtonDown) {
          S.ButtonDown = false;
          InvalidateRect(Wnd, nullptr, TRUE);
          SetCapture(Wnd);  // the list stays down until a choice or a press outside
        }
      }
      return 0;
    case WM_CAPTURECHANGED:
      // L is the window that takes the capture. Losing it to another window cancels, since presses
      // outside could no longer be seen.
      if (S.Dropped && reinterpret_cast<HWND>(L) != Wnd) CloseUp(Wnd, S, false);
      return 0;
    case WM_MOUSEWHEEL:
      if (!S.Dropped) {
        int32_t delta = int16_t(HIWORD(W));
        // One item a turn, whatever its size.
        if (delta) Step(Wnd, S, CurSel(S) + (delta > 0 ? -1 : 1));
      } else {
        SendMessage(S.List, Msg, W, L);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (W == VK_DOWN || W == VK_UP) {
        // Alt with an arrow toggles the list, and closing it this way accepts, as F4 does.
        S.Dropped ? CloseUp(Wnd, S, true) : DropDown(Wnd, S);
        return 0;
      }
      break;
    case WM_KEYDOWN: {
      switch (W) {
        case KeyF4: S.Dropped ? CloseUp(Wnd, S, true) : DropDown(Wnd, S); return 0;
        case VK_RETURN:
          if (S.Dropped) {
            CloseUp(Wnd, S, true);
            return 0;
          }
          break;
        case VK_ESCAPE:
          if (S.Dropped) {
            CloseUp(Wnd, S, false);
            return 0;
          }
          break;
        case VK_UP:
        case VK_LEFT: Step(Wnd, S, CurSel(S) < 0 ? 0 : CurSel(S) - 1); return 0;
        case VK_DOWN:
        case VK_RIGHT: Step(Wnd, S, CurSel(S) + 1); return 0;
        // Item 10 goes to 10 - 8 + 1 = 3.
        case VK_PRIOR: Step(Wnd, S, CurSel(S) - VisibleItems + 1); return 0;
        case VK_NEXT: Step(Wnd, S, CurSel(S) + VisibleItems - 1); return 0;
        case VK_HOME: Step(Wnd, S, 0); return 0;
        // Step's clamp turns this into the last item.
        case VK_END: Step(Wnd, S, INT32_MAX); return 0;
      }
      break;
    }
    case WM_CHAR:
      if (!S.Edit && W >= 32) {
        // The next item starting with the character.
        char text[8] = {char(W), 0};
        // LB_FINDSTRING starts after the given item and wraps around, so pressing the same letter
        // again goes through all items that begin with it.
        LRESULT found = ToList(S, LB_FINDSTRING, WPARAM(CurSel(S)), reinterpret_cast<LPARAM>(text));
        if (found >= 0) Step(Wnd, S, int32_t(found));
      }
      return 0;
    case WM_CTLCOLORLISTBOX:
      // The list asks through its pop-up: the parent sees the pop-up's handle.
      return SendMessage(GetParent(Wnd), Msg, W, reinterpret_cast<LPARAM>(S.Popup));
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
      // The list's items are the combo box's.
      if (Msg == WM_DRAWITEM) {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(L);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = UINT(GetDlgCtrlID(Wnd));
        d->hwndItem = Wnd;
      } else {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(L);
        m->CtlType = ODT_COMBOBOX;
        m->CtlID = UINT(GetDlgCtrlID(Wnd));
      }
      // The owner gets the same structure, not a copy, so an item height it writes goes straight
      // back to the list box.
      return SendMessage(GetParent(Wnd), Msg, WPARAM(GetDlgCtrlID(Wnd)), L);
    }

    // The item messages have the same parameters and results in the list box, so they pass through
    // unchanged.
    case CB_ADDSTRING: return ToList(S, LB_ADDSTRING, W, L);
    case CB_INSERTSTRING: return ToList(S, LB_INSERTSTRING, W, L);
    case CB_DELETESTRING: {
      LRESULT r = ToList(S, LB_DELETESTRING, W, L);
      InvalidateRect(Wnd, nullptr, TRUE);
      return r;
    }
    case CB_RESETCONTENT:
      ToList(S, LB_RESETCONTENT, 0, 0);
      if (S.Edit) SetWindowText(S.Edit, "");
      InvalidateRect(Wnd, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT: return ToList(S, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return ToList(S, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
      LRESULT r = ToList(S, LB_SETCURSEL, W, 0);
      // The program's own choice updates the field but sends no CBN_SELCHANGE, unlike a user's
      // choice through Step or CloseUp.
      SyncField(Wnd, S);
      return r;
    }
    case CB_GETLBTEXT: return ToList(S, LB_GETTEXT, W, L);
    case CB_GETLBTEXTLEN: return ToList(S, LB_GETTEXTLEN, W, L);
    case CB_GETITEMDATA: return ToList(S, LB_GETITEMDATA, W, L);
    case CB_SETITEMDATA: return ToList(S, LB_SETITEMDATA, W, L);
    case CB_FINDSTRING: return ToList(S, LB_FINDSTRING, W, L);
    case CB_FINDSTRINGEXACT: return ToList(S, LB_FINDSTRINGEXACT, W, L);
    case CB_SELECTSTRING: {
      LRESULT r = ToList(S, LB_SELECTSTRING, W, L);
      SyncField(Wnd, S);
      return r;
    }
    case CB_GETTOPINDEX: return ToList(S, LB_GETTOPINDEX, 0, 0);
    // The list's result is reduced to the two values a combo box gives.
    case CB_SETTOPINDEX: return ToList(S, LB_SETTOPINDEX, W, 0) < 0 ? CB_ERR : CB_OKAY;
    case CB_INITSTORAGE: return ToList(S, LB_INITSTORAGE, W, L);
    case CB_SHOWDROPDOWN: W ? DropDown(Wnd, S) : CloseUp(Wnd, S, true); return TRUE;
    case CB_GETDROPPEDSTATE: return S.Dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT:
      if (L) {
        RECT w;
        GetWindowRect(Wnd, &w);
        // Covers field and list together, using the height that was asked for and not the one the
        // list last opened with.
        w.bottom = w.top + std::max(S.DropHeight, S.FieldHeight);
        *reinterpret_cast<RECT*>(L) = w;
      }
      return TRUE;
    case CB_GETDROPPEDWIDTH: {
      RECT w;
      GetWindowRect(Wnd, &w);
      return std::max<LRESULT>(w.right - w.left, S.DroppedWidth);
    }
    case CB_SETDROPPEDWIDTH: {
      if (int64_t(W) < 0 || int64_t(W) > 32767) return CB_ERR;
      S.DroppedWidth = int32_t(W);
      RECT w;
      GetWindowRect(Wnd, &w);
      // Answers the width that will be used: 80 for a window 120 wide gives 120, 200 gives 200.
      return std::max<LRESULT>(w.right - w.left, S.DroppedWidth);
    }
    // Index -1 means the field; 6 is what WM_CREATE adds, so a field of 22 answers 16.
    case CB_GETITEMHEIGHT: return int32_t(W) == -1 ? S.FieldHeight - 6 : S.ItemHeight;
    case CB_SETITEMHEIGHT: {
      int32_t h = LOWORD(uintptr_t(L));
      if (h <= 0 || h > 255) return CB_ERR;
      if (int32_t(W) == -1) {
        S.FieldHeight = h + 6;
        SetWindowPos(Wnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        RECT w;
        GetWindowRect(Wnd, &w);
        SetWindowPos(Wnd, nullptr, 0, 0, w.right - w.left, S.FieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        // Must follow the list box's row height, because DropDown works out the pop-up's height
        // from it.
        S.ItemHeight = h;
        ToList(S, LB_SETITEMHEIGHT, W, L);
      }
      return CB_OKAY;
    }
    case CB_LIMITTEXT:
      if (S.Edit) SendMessage(S.Edit, EM_LIMITTEXT, W, 0);
      return TRUE;
    case CB_GETEDITSEL: return S.Edit ? SendMessage(S.Edit, EM_GETSEL, W, L) : CB_ERR;
    case CB_SETEDITSEL:
      if (!S.Edit) return CB_ERR;
      // Both halves are signed so that -1 reaches EM_SETSEL as such: 0xFFFF0000 gives start 0 and
      // end -1, which selects everything.
      SendMessage(S.Edit, EM_SETSEL, WPARAM(int16_t(LOWORD(uintptr_t(L)))), LPARAM(int16_t(HIWORD(uintptr_t(L)))));
      return TRUE;
    case CB_SETEXTENDEDUI:
    case CB_GETEXTENDEDUI: return 0;
    case CB_DIR: return CB_ERR;
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

// The pop-up list: it keeps its list box over its whole area and passes what the list
// box tells its parent on to the combo box.
LRESULT PopupProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCT*>(L);
      // Keeps the combo box's handle in the window's extra bytes, passed as the creation
      // parameter.
      SetWindowLongPtr(Wnd, 0, reinterpret_cast<LONG_PTR>(create ? create->lpCreateParams : nullptr));
      break;
    }
    case WM_SIZE: {
      // The pop-up is created before its list box, so there may be no child to size yet.
      HWND list = GetDlgItem(Wnd, ListId);
      if (list) MoveWindow(list, 0, 0, LOWORD(uintptr_t(L)), HIWORD(uintptr_t(L)), TRUE);
      return 0;
    }
    // A click on the list must not activate the pop-up, or the field would lose the focus and
    // close it.
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
    case WM_COMMAND:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
      HWND combo = reinterpret_cast<HWND>(GetWindowLongPtr(Wnd, 0));
      if (!combo || !IsWindow(combo)) return 0;
      return SendMessage(combo, Msg, W, Msg == WM_CTLCOLORLISTBOX ? reinterpret_cast<LPARAM>(Wnd) : L);
    }
    case WM_ERASEBKGND: return 1;
    default:
      // The list box's own messages reach it through the pop-up too.
      if (Msg >= LB_ADDSTRING && Msg <= LB_ITEMFROMPOINT) {
        HWND list = GetDlgItem(Wnd, ListId);
        return list ? SendMessage(list, Msg, W, L) : LB_ERR;
      }
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

}  // namespace

namespace mmwindows::internal {

void RegisterComboBoxClasses() {
  // CS_DBLCLKS turns the second of two quick presses into WM_LBUTTONDBLCLK, which ComboProc
  // handles like a first press. Creating a combo box also needs the "LISTBOX" and "Edit" classes.
  RegisterControlClass("COMBOBOX", ComboProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW);
  RegisterControlClass("ComboLBox", PopupProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW);
}

}  // namespace mmwindows::internal
