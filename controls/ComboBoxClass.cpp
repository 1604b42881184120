// The combo box window classes "MMComboBox" and "MMComboLBox".
#include "ComboBoxClass.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include "gdi/Gdi.h"
#include "win/Heap.h"
#include "win/Log.h"
#include "win/Resources.h"

namespace farrowin {

namespace {

// The system's combo arrow, loaded at the first creation in the process.
std::atomic<HBITMAP> ComboArrow{nullptr};

// Both halves are signed 16-bit values, so a captured mouse left of or above the window gives
// negative numbers: a low word of 0xFFFE reads as -2, not 65534.
int16_t PointX(LPARAM L) { return int16_t(LOWORD(uintptr_t(L))); }
int16_t PointY(LPARAM L) { return int16_t(HIWORD(uintptr_t(L))); }

// The pointer is set in NcCreate and cleared in NcDestroy. Outside that span the result is null,
// so every caller that can run early or late has to test it.
TComboBoxState* ComboOf(HWND hWnd) { return reinterpret_cast<TComboBoxState*>(GetWindowLongPtr(hWnd, GWLP_USERDATA)); }

// The two low style bits hold a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and
// CBS_DROPDOWNLIST 3. Compare with ==, because a bit test for CBS_DROPDOWN would also match
// CBS_DROPDOWNLIST.
DWORD Kind(const TComboBoxState& C) { return C.Style & 3; }
bool DropDownStyle(const TComboBoxState& C) { return Kind(C) == CBS_DROPDOWN || Kind(C) == CBS_DROPDOWNLIST; }
bool OwnerDrawn(const TComboBoxState& C) { return (C.Style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
bool Dropped(const TComboBoxState& C) { return (C.Flags & cbfDropped) != 0; }
UINT IdOf(HWND hWnd) { return UINT(GetWindowLongPtr(hWnd, GWLP_ID)); }

// The message is sent, not posted, so the owner's handler runs to its end before this returns and
// may change the list, the text or the drop state. State read before a call should not be relied
// on after it.
void Notify(TComboBoxState& C, WORD Code) {
  if ((C.Flags & cbfNotify) && C.Owner)
    SendMessage(C.Owner, WM_COMMAND, MAKEWPARAM(WORD(IdOf(C.Self)), Code), reinterpret_cast<LPARAM>(C.Self));
}

// CB_ERR and LB_ERR are both -1, so callers test for a negative result without caring whether the
// list refused the request or does not exist.
LRESULT ToList(TComboBoxState& C, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return C.List ? SendMessage(C.List, Msg, wParam, lParam) : CB_ERR;
}

// The text of a list item, "" when there is none.
std::string ItemText(TComboBoxState& C, int32_t Index) {
  // The length query doubles as the index check: an index that is out of range comes back
  // negative. Lists without CBS_HASSTRINGS hold only the owner's item data, so there is no text to
  // fetch from them.
  const LRESULT n = ToList(C, LB_GETTEXTLEN, WPARAM(Index), 0);
  if (n < 0 || !(C.Style & CBS_HASSTRINGS)) return std::string();
  // The extra byte is for the terminator LB_GETTEXT writes. The reported length may exceed the
  // real one, hence the cut at the first zero byte below.
  std::string text(size_t(n) + 1, '\0');
  ToList(C, LB_GETTEXT, WPARAM(Index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

// A negative result means no selection.
int32_t CurrentSelection(TComboBoxState& C) { return int32_t(ToList(C, LB_GETCURSEL, 0, 0)); }

void InvalidateTextArea(TComboBoxState& C) {
  if (!(C.Flags & cbfNoRedraw)) InvalidateRect(C.Self, &C.TextRect, TRUE);
}

void InvalidateButton(TComboBoxState& C) {
  if (!(C.Flags & cbfNoRedraw) && DropDownStyle(C)) InvalidateRect(C.Self, &C.ButtonRect, TRUE);
}

// Puts the selected item's text into the edit (all of it selected), or repaints the text
// area of a drop-down list.
void ShowSelection(TComboBoxState& C) {
  // Without an edit, Paint draws the field straight from the list's selection, so a repaint is all
  // that is needed.
  if (!C.Edit) {
    InvalidateTextArea(C);
    return;
  }
  const int32_t selection = CurrentSelection(C);
  const std::string text = selection >= 0 ? ItemText(C, selection) : std::string();
  // Setting the text makes the edit send EN_UPDATE and EN_CHANGE back into Command before the call
  // returns. The first flag keeps them from the owner, the second keeps Command from searching the
  // list again. With items "ab" and "a", choosing "a" would otherwise jump back to "ab", the first
  // item starting with "a".
  C.Flags |= cbfNoEditNotify | cbfNoListSelect;
  SetWindowText(C.Edit, text.c_str());
  // Command clears cbfNoListSelect only when an EN_CHANGE arrives, so both flags are cleared here
  // in case none did. A leftover flag would swallow the user's next keystroke.
  C.Flags &= ~(cbfNoEditNotify | cbfNoListSelect);
  SendMessage(C.Edit, EM_SETSEL, 0, -1);
}

// Selects the list item the edit's text starts (selection, caret and top item).
int32_t SelectEditMatch(TComboBoxState& C) {
  if (!C.Edit) return CurrentSelection(C);
  const std::string text = GetWindowText(C.Edit);
  // The search starts at the top (-1) and takes the first item beginning with the text. Empty text
  // counts as no match, so clearing the edit also clears the list's selection.
  const LRESULT found =
      text.empty() ? LB_ERR : ToList(C, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
  if (found >= 0) {
    ToList(C, LB_SETCURSEL, WPARAM(found), 0);
    ToList(C, LB_SETTOPINDEX, WPARAM(found), 0);
  } else {
    ToList(C, LB_SETCURSEL, WPARAM(-1), 0);
  }
  return int32_t(found);
}

// ---------------------------------------------------------------------------------
// Geometry.

void Layout(TComboBoxState& C) {
  // Computes the text, button and drop rectangles in client coordinates and moves no window;
  // PlaceChildren applies the result. A SelectionHeight of 0 means that the height is still to be
  // derived from the font.
  RECT client{};
  GetClientRect(C.Self, &client);
  if (C.SelectionHeight == 0 || !(C.Flags & cbfMeasureItem)) {
    // For a font height of 16 this gives 16 * 13 / 8 - 4 = 22. The lower bound of 1 keeps a tiny
    // font from producing an empty field.
    if (C.SelectionHeight == 0) C.SelectionHeight = std::max(1, FontHeight(C.Self, C.Font) * 13 / 8 - 4);
  }
  if ((C.Flags & cbfMeasureItem) && OwnerDrawn(C) && C.Owner) {
    // Cleared before the owner is asked, so the owner is measured once and a Layout caused by its
    // handler does not ask again.
    C.Flags &= ~cbfMeasureItem;
    // Item -1 stands for the selection field. The owner is offered the height without the 6 pixels
    // added back below: from 22 it sees 16, and if it leaves that alone the result is 22 again.
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, IdOf(C.Self), UINT(-1), 0, UINT(std::max(0, C.SelectionHeight - 6)), 0};
    SendMessage(C.Owner, WM_MEASUREITEM, WPARAM(mis.CtlID), reinterpret_cast<LPARAM>(&mis));
    C.SelectionHeight = int32_t(std::min<UINT>(mis.itemHeight, 0x7FFF)) + 6;
    // With fixed-height items a second question, for item 0, gives the height of every list row.
    // The list does not exist yet at this point of the creation, so the value is stored and Create
    // passes it on.
    if (C.Style & CBS_OWNERDRAWFIXED) {
      MEASUREITEMSTRUCT item{ODT_COMBOBOX, IdOf(C.Self), 0, 0, UINT(FontHeight(C.Self, C.Font)), 0};
      SendMessage(C.Owner, WM_MEASUREITEM, WPARAM(item.CtlID), reinterpret_cast<LPARAM>(&item));
      C.ItemHeight = int32_t(std::clamp<UINT>(item.itemHeight, 1, 255));
    }
  }
  // The field sits 2 pixels inside the window on each side, which is why the rest of the code
  // takes SelectionHeight + 4 as the height of the closed control. The max keeps the rectangle
  // from turning inside out in a very narrow window.
  C.TextRect = RECT{2, 2, std::max<LONG>(2, client.right - 2), 2 + C.SelectionHeight};
  if (DropDownStyle(C)) {
    const int32_t button = GetSystemMetrics(SM_CXVSCROLL);
    C.ButtonRect = RECT{std::max<LONG>(2, client.right - 2 - button), 2, std::max<LONG>(2, client.right - 2),
                        std::max<LONG>(2, client.bottom - 2)};
    C.TextRect.right = C.ButtonRect.left;
    // The edit gets a one-pixel margin on each side. A drop-down list paints its own text and uses
    // the whole field.
    if (Kind(C) == CBS_DROPDOWN) {
      C.TextRect.left += 1;
      C.TextRect.top += 1;
      C.TextRect.right -= 1;
      C.TextRect.bottom -= 1;
    }
  } else {
    C.ButtonRect = RECT{0, 0, 0, 0};
  }
  // Taken before top is overwritten, so the drop height chosen at creation or by a later resize
  // survives each new layout.
  const LONG height = C.DroppedRect.bottom - C.DroppedRect.top;
  C.DroppedRect.left = 0;
  // DroppedWidth can only widen the list: with a client width of 100, a value of 60 still gives
  // 100 and a value of 150 gives 150.
  C.DroppedRect.right = std::max<LONG>(client.right, C.DroppedWidth);
  // A simple combo box shows its list permanently in the space left below the edit. The other
  // styles hang it below the client area with the height kept from before.
  if (Kind(C) == CBS_SIMPLE) {
    C.DroppedRect.top = C.TextRect.bottom + 2;
    C.DroppedRect.bottom = std::max(C.DroppedRect.top, client.bottom);
  } else {
    C.DroppedRect.top = client.bottom;
    C.DroppedRect.bottom = client.bottom + std::max<LONG>(0, height);
  }
}

void PlaceChildren(TComboBoxState& C) {
  if (C.Edit)
    MoveWindow(C.Edit, C.TextRect.left, C.TextRect.top, C.TextRect.right - C.TextRect.left,
               C.TextRect.bottom - C.TextRect.top, TRUE);
  // Only the simple style's list is a child placed by Layout's rectangle. The drop-down list is
  // positioned in screen coordinates by Drop each time it opens.
  if (C.List && Kind(C) == CBS_SIMPLE)
    MoveWindow(C.List, C.DroppedRect.left, C.DroppedRect.top, C.DroppedRect.right - C.DroppedRect.left,
               C.DroppedRect.bottom - C.DroppedRect.top, TRUE);
}

// ---------------------------------------------------------------------------------
// Dropping and closing.

void Drop(TComboBoxState& C) {
  // Sent before anything is measured, so an owner that fills the list in answer to CBN_DROPDOWN
  // gets a list sized for its new items.
  Notify(C, CBN_DROPDOWN);
  if (!C.List || !IsWindow(C.Self)) return;
  C.Flags |= cbfDropped;
  if (C.Edit) {
    // DropIndex remembers the selection at opening; ListHandle puts it back when a press outside
    // the list cancels.
    C.DropIndex = SelectEditMatch(C);
    // While the mouse button is held after a press on the arrow, cbfCaptured is set and the edit
    // is left as it is; ButtonUp completes the text on release. Opened any other way, the edit
    // takes the matched item's full text now.
    if (!(C.Flags & cbfCaptured) && C.DropIndex >= 0) ShowSelection(C);
  } else {
    C.DropIndex = CurrentSelection(C);
    if (C.DropIndex >= 0) ToList(C, LB_SETTOPINDEX, WPARAM(C.DropIndex), 0);
    ToList(C, LB_CARETON, 0, 0);
  }
  RECT listRect{};
  GetWindowRect(C.List, &listRect);
  int32_t height = std::max<int32_t>(C.DroppedRect.bottom - C.DroppedRect.top, listRect.bottom - listRect.top);
  const LRESULT count = ToList(C, LB_GETCOUNT, 0, 0);
  const LRESULT itemHeight = ToList(C, LB_GETITEMHEIGHT, 0, 0);
  // Shrinks the window when the items need less room; the 2 pixels are for the border. Three items
  // of 16 pixels in a height of 120 give 50. The product is compared in 64 bits so that a huge
  // item count cannot overflow.
  if (count > 0 && itemHeight > 0 && int64_t(count) * itemHeight < int64_t(height) - 2)
    height = int32_t(count * itemHeight + 2);
  RECT combo{};
  GetWindowRect(C.Self, &combo);
  int32_t y = combo.bottom;
  // Opens upwards when the list would reach the bottom of the screen: for a combo box at 700 to
  // 724, a height of 100 and a screen of 768, the bottom would be 824, so the list starts at 600.
  if (combo.bottom + height >= GetSystemMetrics(SM_CYSCREEN)) y = combo.top - height;
  const int32_t width = std::max<int32_t>(combo.right - combo.left, C.DroppedWidth);
  // SWP_NOACTIVATE leaves activation and focus where they are, so keys keep going to the combo box
  // or its edit, which pass the list's keys on.
  SetWindowPos(C.List, HWND_TOPMOST, combo.left, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (!(C.Flags & cbfNoRedraw)) InvalidateRect(C.Self, nullptr, TRUE);
  EnableWindow(C.List, TRUE);
  // After a press on the combo box the capture stays there until MouseMove or ButtonUp hands it
  // over. In all other cases the list takes it at once, so that it also sees presses outside
  // itself and can close.
  if (GetCapture() != C.Self) SetCapture(C.List);
}

// Closing does not change the selection; Ok only decides which result the owner is told. That
// result goes out before the dropped test, so a simple or already closed combo box reports it as
// well.
void Close(TComboBoxState& C, bool Ok) {
  Notify(C, Ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!DropDownStyle(C) || !Dropped(C)) return;
  // Cleared before the list is hidden and the capture released, so that a nested Close caused by
  // those steps stops at the test above and CBN_CLOSEUP is not sent twice.
  C.Flags &= ~cbfDropped;
  if (C.List) {
    ShowWindow(C.List, SW_HIDE);
    // The capture is given up only if the list holds it; another window may have taken it
    // meanwhile.
    if (GetCapture() == C.List) ReleaseCapture();
    ToList(C, LB_CARETOFF, 0, 0);
  }
  InvalidateTextArea(C);
  InvalidateButton(C);
  Notify(C, CBN_CLOSEUP);
}

void Toggle(TComboBoxState& C) {
  // Closing by toggle counts as acceptance: the owner gets CBN_SELENDOK and the current selection
  // stays.
  if (!DropDownStyle(C)) return;
  if (Dropped(C))
    Close(C, true);
  else
    Drop(C);
}

// ---------------------------------------------------------------------------------
// Focus.

void GotFocus(TComboBoxState& C) {
  // Focus can come back from the edit or the list without ever having left the control. The flag
  // makes sure the owner hears CBN_SETFOCUS only for the first arrival.
  if (C.Flags & cbfFocused) return;
  C.Flags |= cbfFocused;
  if (Kind(C) == CBS_DROPDOWNLIST) ToList(C, LB_CARETON, 0, 0);
  InvalidateTextArea(C);
  Notify(C, CBN_SETFOCUS);
}

void LostFocus(TComboBoxState& C, HWND NewFocus) {
  // A move of focus among the combo box, its edit and its list stays within the control and is not
  // a loss.
  if (NewFocus && (NewFocus == C.Edit || NewFocus == C.List || NewFocus == C.Self)) return;
  if (!(C.Flags & cbfFocused)) return;
  // Losing the focus cancels an open list, so the owner sees CBN_SELENDCANCEL and CBN_CLOSEUP
  // before CBN_KILLFOCUS.
  if (Dropped(C)) Close(C, false);
  ToList(C, LB_CARETOFF, 0, 0);
  C.Flags &= ~cbfFocused;
  InvalidateTextArea(C);
  Notify(C, CBN_KILLFOCUS);
}

// ---------------------------------------------------------------------------------
// Painting.

HBRUSH Background(TComboBoxState& C, HDC DC) {
  // The system colours are set before the owner is asked, so its handler can replace them. The
  // grey text of a disabled control is set after the answer and therefore wins over the owner's
  // text colour.
  SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(DC, GetSysColor(COLOR_WINDOW));
  UINT msg = C.Edit ? WM_CTLCOLOREDIT : WM_CTLCOLORLISTBOX;
  if (!IsWindowEnabled(C.Self)) msg = WM_CTLCOLORSTATIC;
  HBRUSH brush = C.Owner ? reinterpret_cast<HBRUSH>(SendMessage(C.Owner, msg, reinterpret_cast<WPARAM>(DC),
                                                                reinterpret_cast<LPARAM>(C.Self)))
                         : nullptr;
  if (!IsWindowEnabled(C.Self)) SetTextColor(DC, GetSysColor(COLOR_GRAYTEXT));
  // An owner that returns no brush, or a combo box without an owner, gets the system window
  // colour.
  return brush ? brush : GetSysColorBrush(COLOR_WINDOW);
}

void Paint(TComboBoxState& C, HDC DC) {
  HBRUSH brush = Background(C, DC);
  RECT client{};
  GetClientRect(C.Self, &client);
  RECT frame = client;
  // The frame goes around the edit alone, since the simple style's list draws its own client edge.
  if (Kind(C) == CBS_SIMPLE)
    frame = RECT{C.TextRect.left - 2, C.TextRect.top - 2, C.TextRect.right + 2, C.TextRect.bottom + 2};
  DrawEdge(DC, &frame, EDGE_SUNKEN, BF_RECT);
  if (DropDownStyle(C)) {
    RECT button = C.ButtonRect;
    UINT state = DFCS_SCROLLCOMBOBOX;
    if (C.Flags & cbfButtonDown) state |= DFCS_PUSHED;
    if (!IsWindowEnabled(C.Self)) state |= DFCS_INACTIVE;
    DrawFrameControl(DC, &button, DFC_SCROLL, state);
  }
  // In the other two styles the text belongs to the edit, a child window that paints itself.
  if (Kind(C) != CBS_DROPDOWNLIST) return;
  RECT text = C.TextRect;
  const int32_t selection = CurrentSelection(C);
  // The field loses its highlight while the list is open, because the list then shows the
  // selection.
  const bool focused = (C.Flags & cbfFocused) && !Dropped(C);
  HGDIOBJ oldFont = SelectObject(DC, C.Font ? C.Font : GetStockObject(SYSTEM_FONT));
  if (OwnerDrawn(C)) {
    FillRect(DC, &text, brush);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = IdOf(C.Self);
    // Without a selection the owner receives item -1 with item data 0, and is expected to draw an
    // empty field.
    dis.itemID = UINT(selection);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState =
        ODS_COMBOBOXEDIT | (focused ? ODS_SELECTED | ODS_FOCUS : 0) | (IsWindowEnabled(C.Self) ? 0 : ODS_DISABLED);
    dis.hwndItem = C.Self;
    dis.hDC = DC;
    dis.rcItem = text;
    dis.itemData = selection >= 0 ? ULONG_PTR(ToList(C, LB_GETITEMDATA, WPARAM(selection), 0)) : 0;
    // The owner draws into the combo box's own device context. The saved state and the clip
    // rectangle keep its drawing inside the field and undo whatever it leaves set in the context.
    const int32_t saved = SaveDC(DC);
    IntersectClipRect(DC, text.left, text.top, text.right, text.bottom);
    if (C.Owner) SendMessage(C.Owner, WM_DRAWITEM, WPARAM(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
    RestoreDC(DC, saved);
  } else {
    const std::string item = selection >= 0 ? ItemText(C, selection) : std::string();
    if (focused) {
      SetBkColor(DC, GetSysColor(COLOR_HIGHLIGHT));
      SetTextColor(DC, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    FillRect(DC, &text, brush);
    RECT inner = text;
    if (focused) {
      HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
      FillRect(DC, &inner, highlight);
    }
    ExtTextOut(DC, text.left + 1, text.top + 1, ETO_CLIPPED | (focused ? ETO_OPAQUE : 0), &text, item.c_str(),
               UINT(item.size()), nullptr);
    if (focused) DrawFocusRect(DC, &text);
  }
  SelectObject(DC, oldFont);
}

// ---------------------------------------------------------------------------------
// The edit: the platform's edit knows nothing of combo boxes, so the combo box sees its
// keys first and keeps the list's keys (arrows, pages, F4, Enter and Escape while dropped,
// Alt + arrows) and the wheel for itself.

// The edit class's own procedure: what the edit gets once its combo box is gone (a parent's
// state may go before its children).
WNDPROC EditClassProc() {
  WNDCLASS cls{};
  return GetClassInfo(nullptr, "Edit", &cls) ? cls.lpfnWndProc : nullptr;
}

LRESULT EditHandle(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // The state can already be gone while the edit still receives messages, so both the state and
  // its saved procedure are tested. The class procedure then steps in, which keeps the edit
  // working until it is destroyed.
  TComboBoxState* C = ComboOf(GetParent(hWnd));
  const WNDPROC own = C && C->EditProc ? C->EditProc : EditClassProc();
  if (!own) return DefWindowProc(hWnd, Msg, wParam, lParam);
  if (!C || !C->EditProc) return CallWindowProc(own, hWnd, Msg, wParam, lParam);
  switch (Msg) {
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        // The list acts on these keys even though the edit has the focus. Its LBN_SELCHANGE comes
        // back through Command, which copies the new item into the edit; F4 reaches ListHandle,
        // which toggles the list.
        case VK_F4: return ToList(*C, Msg, wParam, lParam);
        case VK_RETURN:
        case VK_ESCAPE:
          // Enter accepts and Escape cancels only while the list is open. Otherwise the edit gets
          // the key as usual.
          if (Dropped(*C)) {
            Close(*C, wParam == VK_RETURN);
            return 0;
          }
          break;
      }
      break;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the context code, set while Alt is held.
      if ((lParam & (1 << 29)) && (wParam == VK_UP || wParam == VK_DOWN)) {
        Toggle(*C);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL: return SendMessage(C->Self, Msg, wParam, lParam);
    case WM_NCDESTROY:
      // The edit gets its own procedure back before its last message is passed on, and the state
      // forgets the window, so later tests of C->Edit do not reach a destroyed handle.
      SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
      C->EditProc = nullptr;
      C->Edit = nullptr;
      break;
  }
  return CallWindowProc(own, hWnd, Msg, wParam, lParam);
}

LRESULT EditWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------------
// Creation and destruction.

bool LoadArrow() {
  if (ComboArrow.load()) return true;
  HBITMAP arrow = LoadBitmap(nullptr, MAKEINTRESOURCE(OBM_COMBO));
  if (!arrow) return false;
  HBITMAP expected = nullptr;
  // Two threads creating their first combo box may both load the bitmap. The exchange lets one
  // win, and the other deletes its copy.
  if (!ComboArrow.compare_exchange_strong(expected, arrow)) DeleteObject(arrow);
  return true;
}

LRESULT NcCreate(HWND hWnd, WPARAM wParam, LPARAM lParam) {
  // FALSE from WM_NCCREATE makes the window creation fail, so a combo box never exists without its
  // state.
  if (!LoadArrow()) return FALSE;
  auto* C = static_cast<TComboBoxState*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(TComboBoxState)));
  if (!C) return FALSE;
  const DWORD style = DWORD(GetWindowLong(hWnd, GWL_STYLE));
  // The border and scroll bar styles are taken off the combo box itself: Paint draws the frame,
  // and a scroll bar belongs to the list. Create reads the scroll style from the creation data,
  // where it is still present.
  const DWORD removed = style & ~(WS_BORDER | WS_HSCROLL | WS_VSCROLL);
  SetWindowLong(hWnd, GWL_STYLE, LONG(removed));
  const DWORD exStyle = DWORD(GetWindowLong(hWnd, GWL_EXSTYLE));
  SetWindowLong(hWnd, GWL_EXSTYLE, LONG(exStyle & ~WS_EX_CLIENTEDGE));
  C->Self = hWnd;
  C->Style = removed;
  // Only an owner-drawn combo box may do without strings, so every other one gets the flag even if
  // the caller left it out.
  if (!OwnerDrawn(*C)) C->Style |= CBS_HASSTRINGS;
  if (!(exStyle & WS_EX_NOPARENTNOTIFY)) C->Flags |= cbfNotify;
  // The block is zero-filled, and 0 would name the first item; -1 means no selection.
  C->DropIndex = -1;
  // From here on Handle finds the state. Messages that arrive before this go to the default
  // procedure.
  SetWindowLongPtr(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(C));
  return DefWindowProc(hWnd, WM_NCCREATE, wParam, lParam);
}

LRESULT Create(TComboBoxState& C, const CREATESTRUCT* Create) {
  const DWORD createStyle = Create ? DWORD(Create->style) : C.Style;
  // A caller that names no type gets the simple style. This comes first because the edit flag, the
  // layout and the list's styles all depend on the type.
  if (Kind(C) == 0) C.Style |= CBS_SIMPLE;
  if (Kind(C) != CBS_DROPDOWNLIST) C.Flags |= cbfHasEdit;
  // The flag and the owner must both be set before Layout, which sends WM_MEASUREITEM to the owner
  // during this first run.
  C.Flags |= cbfMeasureItem;
  C.Owner = GetParent(C.Self);
  // -1 from WM_CREATE makes the system destroy the window again. NcDestroy then frees the state
  // and any child created so far.
  if (!C.Owner && (createStyle & WS_VISIBLE)) return -1;
  Layout(C);
  if (Kind(C) != CBS_SIMPLE) {
    const int32_t requested = Create ? Create->cy : 0;
    // The height given at creation covers the field and the open list. With a height of 150 and a
    // SelectionHeight of 22, the field takes 26 and the list gets 124.
    C.DroppedRect.bottom = C.DroppedRect.top + std::max(0, requested - (C.SelectionHeight + 4));
  }
  // The list.
  DWORD listStyle = (createStyle & (WS_VSCROLL | CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) | WS_CHILD |
                    WS_CLIPSIBLINGS | WS_BORDER | LBS_NOTIFY;
  // The owner-draw bits have the same values for both window classes and were copied above. The
  // styles from here on differ and are translated one by one.
  if (C.Style & CBS_SORT) listStyle |= LBS_SORT;
  if (C.Style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
  if (C.Style & CBS_NOINTEGRALHEIGHT) listStyle |= LBS_NOINTEGRALHEIGHT;
  if (C.Style & CBS_DISABLENOSCROLL) listStyle |= LBS_DISABLENOSCROLL;
  DWORD listExStyle = 0;
  if (Kind(C) == CBS_SIMPLE) {
    // The simple style's list is visible from the start and wears a sunken edge in place of the
    // thin border.
    listStyle = (listStyle & ~WS_BORDER) | WS_VISIBLE;
    listExStyle = WS_EX_CLIENTEDGE;
  }
  C.List = CreateWindowEx(listExStyle, ComboLBoxClassName, nullptr, listStyle, C.DroppedRect.left, C.DroppedRect.top,
                          C.DroppedRect.right - C.DroppedRect.left, C.DroppedRect.bottom - C.DroppedRect.top, C.Self,
                          reinterpret_cast<HMENU>(intptr_t(ComboListId)), nullptr, &C);
  if (!C.List) return -1;
  // Layout asked the owner for this height before the list existed.
  if ((C.Style & CBS_OWNERDRAWFIXED) && C.ItemHeight > 0)
    ToList(C, LB_SETITEMHEIGHT, 0, MAKELPARAM(WORD(C.ItemHeight), 0));
  // The edit.
  if (C.Flags & cbfHasEdit) {
    DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_NOHIDESEL | ES_COMBO;
    if (C.Style & CBS_AUTOHSCROLL) editStyle |= ES_AUTOHSCROLL;
    if (C.Style & CBS_OEMCONVERT) editStyle |= ES_OEMCONVERT;
    if (C.Style & CBS_LOWERCASE)
      editStyle |= ES_LOWERCASE;
    else if (C.Style & CBS_UPPERCASE)
      editStyle |= ES_UPPERCASE;
    C.Edit = CreateWindowEx(0, "Edit", "", editStyle, C.TextRect.left, C.TextRect.top,
                            C.TextRect.right - C.TextRect.left, C.TextRect.bottom - C.TextRect.top, C.Self,
                            reinterpret_cast<HMENU>(intptr_t(ComboEditId)), nullptr, nullptr);
    if (!C.Edit) return -1;
    // The edit's former procedure is kept, because EditHandle passes on to it everything the combo
    // box does not take for itself.
    C.EditProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtr(C.Edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditWndProc)));
  }
  if (DropDownStyle(C)) {
    // As a child the list would be clipped to the combo box. Moved to the desktop it can extend
    // past the combo box and its parent.
    SetParent(C.List, nullptr);
    RECT w{};
    GetWindowRect(C.Self, &w);
    // Shrinks the window to the closed field: a requested and actual height of 150 with a
    // SelectionHeight of 22 gives 26. WM_WINDOWPOSCHANGING sees exactly the field height and so
    // leaves the drop height alone.
    SetWindowPos(C.Self, nullptr, 0, 0, w.right - w.left,
                 C.SelectionHeight + 4 + (w.bottom - w.top) - (Create ? Create->cy : 0),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

// The drop-down list was moved to the desktop and is no longer a child of the combo box, so it has
// to be destroyed explicitly.
void NcDestroy(HWND hWnd, TComboBoxState* C) {
  // The list and the edit go first: they reach this state until they are gone.
  if (C->List && IsWindow(C->List)) DestroyWindow(C->List);
  if (C->Edit && IsWindow(C->Edit)) DestroyWindow(C->Edit);
  // Cleared before the block is freed, so that ComboOf answers null for any message still to come.
  SetWindowLongPtr(hWnd, GWLP_USERDATA, 0);
  HeapFree(GetProcessHeap(), 0, C);
}

// ---------------------------------------------------------------------------------
// Input.

bool InRect(const RECT& R, int32_t X, int32_t Y) { return X >= R.left && X < R.right && Y >= R.top && Y < R.bottom; }

LRESULT ButtonDown(TComboBoxState& C, LPARAM lParam) {
  const int32_t x = PointX(lParam), y = PointY(lParam);
  const HWND focus = C.Edit ? C.Edit : C.Self;
  // The focus moves first, so CBN_SETFOCUS reaches the owner before CBN_DROPDOWN.
  if (GetFocus() != focus) SetFocus(focus);
  // A drop-down list opens on a press anywhere, a drop-down with an edit only on its arrow, and a
  // simple combo box never.
  const bool onButton = Kind(C) == CBS_DROPDOWNLIST || (Kind(C) == CBS_DROPDOWN && InRect(C.ButtonRect, x, y));
  if (!onButton) return 0;
  if (Dropped(C)) {
    Close(C, true);
    return 0;
  }
  // Flags and capture come before Drop, which reads both: they make it leave the edit's text and
  // the mouse capture alone while the button is held.
  C.Flags |= cbfButtonDown | cbfCaptured;
  SetCapture(C.Self);
  InvalidateButton(C);
  Drop(C);
  return 0;
}

// Follows a press that began on the combo box. Dragging off the arrow releases its pushed look,
// and dragging into the open list turns the press into one on the list.
LRESULT MouseMove(TComboBoxState& C, WPARAM wParam, LPARAM lParam) {
  if (!(C.Flags & cbfCaptured)) return 0;
  const int32_t x = PointX(lParam), y = PointY(lParam);
  if ((C.Flags & cbfButtonDown) && !InRect(C.ButtonRect, x, y) && Kind(C) == CBS_DROPDOWN) {
    C.Flags &= ~cbfButtonDown;
    InvalidateButton(C);
  }
  if (!C.List || !Dropped(C)) return 0;
  POINT p{x, y};
  ClientToScreen(C.Self, &p);
  RECT list{};
  GetWindowRect(C.List, &list);
  if (!InRect(list, p.x, p.y)) return 0;
  // The press moves on to the list.
  C.Flags &= ~(cbfCaptured | cbfButtonDown);
  InvalidateButton(C);
  ReleaseCapture();
  // Lines the list's selection up with the edit's text before the list takes over.
  SelectEditMatch(C);
  ScreenToClient(C.List, &p);
  // A made-up press in the list's own coordinates lets the list treat the rest of the drag as its
  // own, so releasing over an item chooses it.
  SendMessage(C.List, WM_LBUTTONDOWN, wParam | MK_LBUTTON, MAKELPARAM(WORD(int16_t(p.x)), WORD(int16_t(p.y))));
  return 0;
}

LRESULT ButtonUp(TComboBoxState& C) {
  if (C.Flags & cbfButtonDown) {
    C.Flags &= ~cbfButtonDown;
    InvalidateButton(C);
  }
  if (!(C.Flags & cbfCaptured)) return 0;
  C.Flags &= ~cbfCaptured;
  // The capture may have gone elsewhere since the press; then neither the text nor the capture is
  // touched.
  if (GetCapture() == C.Self) {
    // Completes the edit's text, which Drop had put off while the button was down.
    if (Kind(C) == CBS_DROPDOWN && CurrentSelection(C) >= 0) ShowSelection(C);
    // After a plain click the list stays open. It takes the capture so that the next press outside
    // closes it.
    if (Dropped(C) && C.List)
      SetCapture(C.List);
    else
      ReleaseCapture();
  }
  return 0;
}

LRESULT KeyDown(TComboBoxState& C, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == WM_SYSKEYDOWN) {
    if ((lParam & (1 << 29)) && (wParam == VK_UP || wParam == VK_DOWN)) {
      Toggle(C);
      return 0;
    }
    return DefWindowProc(C.Self, Msg, wParam, lParam);
  }
  if (Dropped(C) && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    Close(C, wParam == VK_RETURN);
    return 0;
  }
  // With an edit the key goes there first. EditHandle picks out the list's keys, and the rest
  // serve for editing.
  if (C.Edit) return SendMessage(C.Edit, Msg, wParam, lParam);
  return ToList(C, Msg, wParam, lParam);
}

LRESULT Wheel(TComboBoxState& C, WPARAM wParam, LPARAM lParam) {
  // With Shift or Ctrl held, the wheel is left to the default procedure.
  if (LOWORD(wParam) & (MK_SHIFT | MK_CONTROL)) return DefWindowProc(C.Self, WM_MOUSEWHEEL, wParam, lParam);
  const int32_t delta = int16_t(HIWORD(wParam));
  if (delta == 0) return 0;
  // WHEEL_DELTA is 120, so a delta of -240 gives two Down keys. A fine wheel's delta of 40 divides
  // to 0 and is raised to one step.
  const int32_t notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
  for (int32_t i = 0; i < notches && IsWindow(C.Self); ++i)
    SendMessage(C.Self, WM_KEYDOWN, delta < 0 ? VK_DOWN : VK_UP, 0);
  return 0;
}

LRESULT Command(TComboBoxState& C, WPARAM wParam, LPARAM lParam) {
  const HWND from = reinterpret_cast<HWND>(lParam);
  const WORD code = HIWORD(wParam);
  if (from && from == C.Edit) {
    switch (code) {
      case EN_CHANGE:
        // Suppressed while ShowSelection sets the text, so the owner hears of the user's typing
        // and not of the combo box's own updates.
        if (!(C.Flags & cbfNoEditNotify)) Notify(C, CBN_EDITCHANGE);
        // The flag covers one change only. Without it, typed text moves the list to the first item
        // that starts with it.
        if (C.Flags & cbfNoListSelect)
          C.Flags &= ~cbfNoListSelect;
        else
          SelectEditMatch(C);
        break;
      case EN_UPDATE:
        if (!(C.Flags & cbfNoEditNotify)) Notify(C, CBN_EDITUPDATE);
        break;
      case EN_SETFOCUS: GotFocus(C); break;
      // The notification does not say where the focus went, so it is looked up; LostFocus needs it
      // to recognise a move within the control.
      case EN_KILLFOCUS: LostFocus(C, GetFocus()); break;
      case EN_ERRSPACE: Notify(C, CBN_ERRSPACE); break;
    }
    return 0;
  }
  if (from && from == C.List) {
    switch (code) {
      case LBN_SELCHANGE:
      case LBN_SELCANCEL:
        // The new text goes into the edit first, so an owner that reads it in answer to the
        // notifications below finds the chosen item.
        if (code == LBN_SELCHANGE)
          ShowSelection(C);
        else
          InvalidateTextArea(C);
        if (Dropped(C)) {
          // cbfNoRollUp keeps the list open through a single change and is used up by it.
          if (C.Flags & cbfNoRollUp)
            C.Flags &= ~cbfNoRollUp;
          else
            Close(C, code == LBN_SELCHANGE);
        }
        // Sent for both codes, and after the close notifications: the owner sees CBN_SELENDOK or
        // CBN_SELENDCANCEL, then CBN_CLOSEUP, then CBN_SELCHANGE.
        Notify(C, CBN_SELCHANGE);
        break;
      case LBN_DBLCLK: Notify(C, CBN_DBLCLK); break;
    }
  }
  return 0;
}

// The owner-draw records of the list go to the owner as the combo box's.
LRESULT ForwardOwnerRecord(TComboBoxState& C, UINT Msg, LPARAM lParam) {
  if (!C.Owner || !lParam) return 0;
  // The owner knows the combo box, not the inner list, so type, id and window are rewritten in
  // place before the record is passed on. The item fields stay as the list filled them, and the
  // owner's answers land in the same record.
  const UINT id = IdOf(C.Self);
  switch (Msg) {
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      d->CtlType = ODT_COMBOBOX;
      d->CtlID = id;
      d->hwndItem = C.Self;
      break;
    }
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      m->CtlType = ODT_COMBOBOX;
      m->CtlID = id;
      break;
    }
    case WM_DELETEITEM: {
      auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
      d->CtlType = ODT_COMBOBOX;
      d->CtlID = id;
      d->hwndItem = C.Self;
      break;
    }
    case WM_COMPAREITEM: {
      auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
      c->CtlType = ODT_COMBOBOX;
      c->CtlID = id;
      c->hwndItem = C.Self;
      break;
    }
  }
  return SendMessage(C.Owner, Msg, WPARAM(id), lParam);
}

LRESULT GetText(TComboBoxState& C, WPARAM wParam, LPARAM lParam) {
  if (C.Edit) return SendMessage(C.Edit, WM_GETTEXT, wParam, lParam);
  const int32_t selection = CurrentSelection(C);
  const std::string text = selection >= 0 ? ItemText(C, selection) : std::string();
  // Without a buffer nothing is written and the length is returned.
  if (!lParam || wParam == 0) return LRESULT(text.size());
  // At most the buffer's size - 1 bytes, never splitting a character.
  size_t n = std::min(text.size(), size_t(wParam) - 1);
  while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  // Here n is below the buffer size, which leaves room for the terminator. The UTF-8 bytes 61 C3
  // A9 with a buffer of 3 start at n = 2; A9 continues a character, so n drops to 1 and only 61 is
  // copied.
  std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
  reinterpret_cast<char*>(lParam)[n] = 0;
  return LRESULT(text.size());
}

// Maps the messages whose parameters and results mean the same for the list. A message that also
// has to update the field, such as CB_SETCURSEL, must not be added here, because Handle forwards
// these before its own switch. 0 means not mapped.
UINT ListMessageOf(UINT Msg) {
  switch (Msg) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_SETLOCALE: return LB_SETLOCALE;
    case CB_GETLOCALE: return LB_GETLOCALE;
    case CB_GETTOPINDEX: return LB_GETTOPINDEX;
    case CB_GETHORIZONTALEXTENT: return LB_GETHORIZONTALEXTENT;
    case CB_SETHORIZONTALEXTENT: return LB_SETHORIZONTALEXTENT;
    case CB_INITSTORAGE: return LB_INITSTORAGE;
  }
  return 0;
}

LRESULT Handle(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == WM_NCCREATE) return NcCreate(hWnd, wParam, lParam);
  TComboBoxState* state = ComboOf(hWnd);
  // Some messages arrive before WM_NCCREATE or after the state is freed.
  if (!state) return DefWindowProc(hWnd, Msg, wParam, lParam);
  TComboBoxState& C = *state;
  if (Msg == WM_NCDESTROY) {
    // The state is freed by this call, so C must not be used after it.
    NcDestroy(hWnd, state);
    return DefWindowProc(hWnd, Msg, wParam, lParam);
  }
  if (const UINT list = ListMessageOf(Msg)) return ToList(C, list, wParam, lParam);
  switch (Msg) {
    case WM_CREATE: return Create(C, reinterpret_cast<const CREATESTRUCT*>(lParam));
    case CB_RESETCONTENT:
      ToList(C, LB_RESETCONTENT, 0, 0);
      if (!(C.Flags & cbfNoRedraw)) InvalidateRect(hWnd, nullptr, TRUE);
      return 1;
    case CB_SETCURSEL: {
      // Cleared first, so that if the flag is set after LB_SETCURSEL, it stems from this call. The
      // field is refreshed only then.
      C.Flags &= ~cbfSelectionChanged;
      const LRESULT r = ToList(C, LB_SETCURSEL, wParam, 0);
      if (r >= 0) ToList(C, LB_SETTOPINDEX, wParam, 0);
      if (C.Flags & cbfSelectionChanged) {
        C.Flags &= ~cbfSelectionChanged;
        ShowSelection(C);
      }
      return r;
    }
    case CB_SELECTSTRING: {
      const LRESULT r = ToList(C, LB_SELECTSTRING, wParam, lParam);
      if (r >= 0) ShowSelection(C);
      return r;
    }
    case CB_GETEDITSEL: return C.Edit ? SendMessage(C.Edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
      // Both halves are widened with their sign, so an end of 0xFFFF arrives as -1, which the edit
      // takes as the end of the text.
      return C.Edit ? SendMessage(C.Edit, EM_SETSEL, WPARAM(int16_t(LOWORD(uintptr_t(lParam)))),
                                  LPARAM(int16_t(HIWORD(uintptr_t(lParam)))))
                    : CB_ERR;
    case WM_SETTEXT:
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR: return C.Edit ? SendMessage(C.Edit, Msg, wParam, lParam) : CB_ERR;
    case WM_GETTEXT: return GetText(C, wParam, lParam);
    case WM_GETTEXTLENGTH: {
      if (C.Edit) return SendMessage(C.Edit, Msg, wParam, lParam);
      const int32_t selection = CurrentSelection(C);
      return selection >= 0 ? LRESULT(ItemText(C, selection).size()) : 0;
    }
    case CB_SHOWDROPDOWN:
      if (Kind(C) != CBS_SIMPLE) {
        // Asking for the state the list is already in does nothing and notifies nobody. Closing
        // this way counts as cancelling.
        if (wParam && !Dropped(C))
          Drop(C);
        else if (!wParam && Dropped(C))
          Close(C, false);
      }
      return 1;
    case CB_GETDROPPEDSTATE: return Dropped(C) ? 1 : 0;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lParam) return CB_ERR;
      RECT r = C.DroppedRect;
      POINT a{r.left, r.top}, b{r.right, r.bottom};
      ClientToScreen(hWnd, &a);
      ClientToScreen(hWnd, &b);
      *reinterpret_cast<RECT*>(lParam) = RECT{a.x, a.y, b.x, b.y};
      return 1;
    }
    case CB_SETDROPPEDWIDTH:
      if (wParam < 0x8000 && Kind(C) != CBS_SIMPLE) {
        C.DroppedWidth = int32_t(wParam);
        Layout(C);
      }
      return CB_ERR;
    case CB_GETDROPPEDWIDTH: return C.DroppedWidth > 0 ? C.DroppedWidth : C.DroppedRect.right - C.DroppedRect.left;
    case CB_SETITEMHEIGHT: {
      // Cut to 32 bits, so that -1 is recognised whether a 64-bit caller passed it sign-extended
      // or as 0xFFFFFFFF. Index -1 means the selection field.
      const int64_t index = int64_t(int32_t(uint32_t(wParam)));
      if (index == -1 && uint64_t(lParam) < 0x8000) {
        C.SelectionHeight = std::max<int32_t>(1, int32_t(lParam));
        Layout(C);
        PlaceChildren(C);
        if (!(C.Flags & cbfNoRedraw)) InvalidateRect(hWnd, nullptr, TRUE);
        return CB_OKAY;
      }
      // Row heights can be set only for owner-drawn lists; otherwise they follow the font.
      if (index != -1 && OwnerDrawn(C)) return ToList(C, LB_SETITEMHEIGHT, wParam, lParam);
      return CB_ERR;
    }
    case CB_GETITEMHEIGHT:
      if (int32_t(uint32_t(wParam)) == -1) return C.SelectionHeight;
      return ToList(C, LB_GETITEMHEIGHT, wParam, 0);
    case CB_SETEXTENDEDUI:
      if (Kind(C) == CBS_SIMPLE) return CB_ERR;
      if (wParam)
        C.Flags |= cbfExtendedUI;
      else
        C.Flags &= ~cbfExtendedUI;
      return CB_OKAY;
    case CB_GETEXTENDEDUI: return (C.Flags & cbfExtendedUI) ? 1 : 0;
    case WM_SETFONT:
      C.Font = reinterpret_cast<HFONT>(wParam);
      if (C.Edit) SendMessage(C.Edit, WM_SETFONT, wParam, 0);
      ToList(C, WM_SETFONT, wParam, 0);
      // 0 makes Layout derive the height from the new font. An owner-drawn field keeps the height
      // its owner gave.
      if (!OwnerDrawn(C)) C.SelectionHeight = 0;
      Layout(C);
      PlaceChildren(C);
      if (lParam && !(C.Flags & cbfNoRedraw)) InvalidateRect(hWnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(C.Font);
    case WM_SIZE:
      Layout(C);
      PlaceChildren(C);
      if (Dropped(C) && DropDownStyle(C)) {
        // The open list was placed against the old window rectangle, so it is closed and not left
        // hanging in the wrong place.
        Close(C, false);
        InvalidateRect(hWnd, nullptr, TRUE);
      }
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // A caller that resizes a drop-down combo box gives the height including the open list. A
      // request of 150 with a field of 26 stores a drop height of 124, and the window itself
      // becomes 26. A request of exactly 26 changes nothing about the list.
      if (pos && DropDownStyle(C) && !(pos->flags & SWP_NOSIZE)) {
        const int32_t field = C.SelectionHeight + 4;
        if (pos->cy != field) {
          C.DroppedRect.bottom = C.DroppedRect.top + std::max(0, pos->cy - field);
          pos->cy = field;
        }
      }
      return DefWindowProc(hWnd, Msg, wParam, lParam);
    }
    case WM_SETFOCUS:
      // With an edit, the focus is handed on and GotFocus runs when the edit reports EN_SETFOCUS.
      if (C.Edit)
        SetFocus(C.Edit);
      else
        GotFocus(C);
      return 0;
    case WM_KILLFOCUS:
      // With an edit this is only the hand-over above; the real loss arrives as EN_KILLFOCUS.
      if (!C.Edit) LostFocus(C, reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_ENABLE:
      if (C.Edit) EnableWindow(C.Edit, BOOL(wParam));
      if (C.List) EnableWindow(C.List, BOOL(wParam));
      InvalidateRect(hWnd, nullptr, TRUE);
      return 0;
    case WM_SETREDRAW:
      if (wParam)
        C.Flags &= ~cbfNoRedraw;
      else
        C.Flags |= cbfNoRedraw;
      if (C.Edit) SendMessage(C.Edit, WM_SETREDRAW, wParam, 0);
      ToList(C, WM_SETREDRAW, wParam, 0);
      // Changes made while redrawing was off were not invalidated, so everything is painted once
      // now.
      if (wParam) InvalidateRect(hWnd, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT r{};
      GetClientRect(hWnd, &r);
      if (Kind(C) == CBS_SIMPLE)
        r = RECT{C.TextRect.left - 2, C.TextRect.top - 2, C.TextRect.right + 2, C.TextRect.bottom + 2};
      FillRect(dc, &r, Background(C, dc));
      return 1;
    }
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      // A caller may pass a device context to draw into, as WM_PRINTCLIENT does; then there is no
      // paint cycle to open.
      if (wParam) {
        Paint(C, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hWnd, &ps);
      // BeginPaint and EndPaint run even when redrawing is off: they mark the area as valid, and
      // without that the system would keep sending WM_PAINT.
      if (dc && !(C.Flags & cbfNoRedraw)) Paint(C, dc);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      // While the list is open, the combo box claims Enter and Escape from the dialog, which would
      // otherwise press its default or cancel button.
      if (msg && Dropped(C) && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_COMMAND: return Command(C, wParam, lParam);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return KeyDown(C, Msg, wParam, lParam);
    case WM_CHAR: return C.Edit ? SendMessage(C.Edit, Msg, wParam, lParam) : ToList(C, Msg, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return ButtonDown(C, lParam);
    case WM_LBUTTONUP: return ButtonUp(C);
    case WM_MOUSEMOVE: return MouseMove(C, wParam, lParam);
    case WM_MOUSEWHEEL: return Wheel(C, wParam, lParam);
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM: return ForwardOwnerRecord(C, Msg, lParam);
    case WM_CTLCOLORLISTBOX: return C.Owner ? SendMessage(C.Owner, Msg, wParam, lParam) : 0;
    case WM_CAPTURECHANGED:
      // If another window takes the capture, the press is over and MouseMove and ButtonUp must
      // stop treating it as theirs.
      if (reinterpret_cast<HWND>(lParam) != hWnd) C.Flags &= ~cbfCaptured;
      return 0;
  }
  return DefWindowProc(hWnd, Msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------
// The drop-down list's own rules.

LRESULT ListHandle(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TListBoxState* S = ListStateOf(hWnd);
  // A list without a combo box behaves as a plain list box.
  if (!S || !S->Combo) return ListBoxProcedure(hWnd, Msg, wParam, lParam, true);
  TComboBoxState& C = *S->Combo;
  switch (Msg) {
    // A click on the list must not activate it, or the window that holds the combo box would lose
    // its activation.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCACTIVATE: return 0;
    case WM_KEYDOWN:
      // In the extended interface, Up and Down open a closed list where they would otherwise
      // change the selection. F4 toggles in either mode.
      if (wParam == VK_F4 || ((C.Flags & cbfExtendedUI) && !Dropped(C) && (wParam == VK_UP || wParam == VK_DOWN))) {
        Toggle(C);
        return 0;
      }
      break;
    case LB_SETCURSEL:
    case LB_SETCURSEL + AliasOffset:
      // The caller gets the index that is selected afterwards, and CB_SETCURSEL hands that number
      // on to the program.
      ListBoxProcedure(hWnd, Msg, wParam, lParam, true);
      return ListBoxProcedure(hWnd, LB_GETCURSEL, 0, 0, true);
    case WM_MOUSEMOVE: {
      const int32_t x = PointX(lParam), y = PointY(lParam);
      if (x >= 0 && y >= 0 && x < S->Width && y < S->Height && !S->Captured) {
        // Inside, the pointer selects as if the button were held.
        S->Captured = TRUE;
        ListBoxProcedure(hWnd, Msg, wParam, lParam, true);
        // Taken back at once, because no button is really down and the release handling below
        // relies on this flag.
        S->Captured = FALSE;
        return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int32_t x = PointX(lParam), y = PointY(lParam);
      RECT window{};
      GetWindowRect(hWnd, &window);
      POINT screen{x, y};
      ClientToScreen(hWnd, &screen);
      const bool inClient = x >= 0 && y >= 0 && x < S->Width && y < S->Height;
      // With the mouse captured, a press on the scroll bar arrives as a client message with
      // coordinates outside the client area. It is hit-tested and sent again as a non-client
      // press, so that the scroll bar works.
      if (!inClient && InRect(window, screen.x, screen.y)) {
        // A press on the list's scroll bars.
        const LRESULT hit =
            SendMessage(hWnd, WM_NCHITTEST, 0, MAKELPARAM(WORD(int16_t(screen.x)), WORD(int16_t(screen.y))));
        return SendMessage(hWnd, WM_NCLBUTTONDOWN, WPARAM(hit),
                           MAKELPARAM(WORD(int16_t(screen.x)), WORD(int16_t(screen.y))));
      }
      if (!inClient) {
        if (DropDownStyle(C) && Dropped(C)) {
          // A press outside the whole list cancels: the selection from the opening, or from the
          // last press on an item, is put back before the list closes.
          ListBoxProcedure(hWnd, LB_SETCURSEL, WPARAM(C.DropIndex), 0, true);
          Close(C, false);
        }
        return 0;
      }
      // Remembers the selection at the press, so that a drag released outside can return to it.
      C.DropIndex = int32_t(ListBoxProcedure(hWnd, LB_GETCURSEL, 0, 0, true));
      break;
    }
    case WM_LBUTTONUP: {
      const int32_t x = PointX(lParam), y = PointY(lParam);
      // Releasing a drag outside the list undoes it: the automatic scrolling stops, the remembered
      // selection returns, and the list stays open because the message goes no further.
      if (!(x >= 0 && y >= 0 && x < S->Width && y < S->Height) && S->Captured) {
        S->Captured = FALSE;
        KillTimer(hWnd, AutoScrollTimer);
        ListBoxProcedure(hWnd, LB_SETCURSEL, WPARAM(C.DropIndex), 0, true);
        return 0;
      }
      break;
    }
    // Once the pointer is null, ToList answers CB_ERR and does not send to a destroyed window.
    case WM_NCDESTROY: C.List = nullptr; break;
  }
  return ListBoxProcedure(hWnd, Msg, wParam, lParam, true);
}

template <class F>
LRESULT Guarded(const char* Class, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, F&& Body) {
  try {
    return Body();
  } catch (const std::bad_alloc&) {
    // The user data holds a combo box state only for the combo box class. For the list and the
    // edit the class name test fails, and the pointer is not followed.
    if (TComboBoxState* C = ComboOf(hWnd); C && std::strcmp(Class, ComboBoxClassName) == 0) Notify(*C, CBN_ERRSPACE);
    return CB_ERRSPACE;
  } catch (const std::exception& E) {
    LogMessage(std::string(Class) + ": " + E.what());
  } catch (...) {
    LogMessage(std::string(Class) + ": unknown exception");
  }
  // Reached after a logged exception, so the message still gets the default treatment.
  return DefWindowProc(hWnd, Msg, wParam, lParam);
}

LRESULT EditWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return Guarded("Edit", hWnd, Msg, wParam, lParam, [&] { return EditHandle(hWnd, Msg, wParam, lParam); });
}

}  // namespace

bool ComboIsSimple(const TComboBoxState& C) { return Kind(C) == CBS_SIMPLE; }

// Ok matters only for closing, where it chooses between CBN_SELENDOK and CBN_SELENDCANCEL.
void ComboDropDown(TComboBoxState& C, bool Drop_, bool Ok) {
  if (Drop_)
    Drop(C);
  else
    Close(C, Ok);
}

LRESULT ComboLBoxWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return Guarded(ComboLBoxClassName, hWnd, Msg, wParam, lParam, [&] { return ListHandle(hWnd, Msg, wParam, lParam); });
}

// No exception leaves the window procedure: the library's caller is another module.
LRESULT ComboBoxWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return Guarded(ComboBoxClassName, hWnd, Msg, wParam, lParam, [&] { return Handle(hWnd, Msg, wParam, lParam); });
}

}  // namespace farrowin
