// The dialogs of the window layer: the dialog class, its items, the dialog keys and the
// modal loop.
#include <map>
#include <mutex>

#include "win/Resources.h"
#include "win/StdControls.h"
#include "win/WinMath.h"

namespace {

// Kept in Dialogs() under the window handle. The first WithState call for a handle makes the entry
// with these defaults, and WM_NCDESTROY erases it.
struct TDialogState {
  int DefId = 0;  // 0: none set
  bool Ended = false;
  INT_PTR Result = 0;
  HWND LastFocus = nullptr;
};

// Made with new and not deleted, like the map below, so windows closed during static destruction
// still find both alive.
std::mutex& DialogLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::map<HWND, TDialogState>& Dialogs() {
  static auto* dialogs = new std::map<HWND, TDialogState>;
  return *dialogs;
}

// Runs Call on the dialog's state under DialogLock and returns its result by value, so no
// reference to the map leaks out. The mutex is not recursive: Call must not send messages or use
// WithState again, or the thread locks itself out.
template <typename F>
auto WithState(HWND Dlg, F Call) {
  std::lock_guard<std::mutex> guard(DialogLock());
  return Call(Dialogs()[Dlg]);
}

// The children of the dialog in their order (the first made first).
std::vector<HWND> Items(HWND Dlg) {
  std::vector<HWND> items;
  for (HWND h = GetWindow(Dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) items.push_back(h);
  // GetWindow lists the topmost first; a dialog's order is the order of creation.
  return std::vector<HWND>(items.rbegin(), items.rend());
}

DWORD DialogStyleOf(HWND Wnd) { return DWORD(GetWindowLongPtr(Wnd, GWL_STYLE)); }

bool Usable(HWND Wnd) { return IsWindowVisible(Wnd) && IsWindowEnabled(Wnd); }

// The dialog's child that holds Wnd (Wnd itself when it is one).
HWND ItemOf(HWND Dlg, HWND Wnd) {
  // The IsChild test also guards the loop below: it makes sure that climbing the parents ends at
  // Dlg. An edit nested in a combo box gives the combo box.
  if (!Wnd || !IsChild(Dlg, Wnd)) return nullptr;
  while (GetParent(Wnd) != Dlg) Wnd = GetParent(Wnd);
  return Wnd;
}

// With Msg, the control can answer for that very key; without it, the answer is only about the
// control's kind.
LRESULT DlgCode(HWND Wnd, MSG* Msg) {
  return Wnd ? SendMessage(Wnd, WM_GETDLGCODE, Msg ? Msg->wParam : 0, reinterpret_cast<LPARAM>(Msg)) : 0;
}

// The push button that Enter clicks: the focused one, else the dialog's default.
int DefaultId(HWND Dlg, HWND Focus) {
  // Either flag marks a push button, so a focused push button wins over the dialog's default
  // whether or not it is drawn as one.
  if (Focus && (DlgCode(Focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return GetDlgCtrlID(Focus);
  LRESULT def = SendMessage(Dlg, DM_GETDEFID, 0, 0);
  // The high word tells whether the low word holds an id. A reply of 0 has no DC_HASDEFID, so
  // Enter means IDOK.
  return HIWORD(uintptr_t(def)) == DC_HASDEFID ? LOWORD(uintptr_t(def)) : IDOK;
}

void Command(HWND Dlg, int Id) {
  HWND item = GetDlgItem(Dlg, Id);
  // A disabled button swallows its key. A missing one does not: the command is then sent with a
  // null handle, so Escape works in a dialog without a Cancel button.
  if (item && !IsWindowEnabled(item)) return;
  SendMessage(Dlg, WM_COMMAND, MAKEWPARAM(WORD(Id), BN_CLICKED), reinterpret_cast<LPARAM>(item));
}

// Gives the focus to a dialog item; an edit's text is selected, as a dialog does.
void FocusItem(HWND Item) {
  if (!Item) return;
  SetFocus(Item);
  if (DlgCode(Item, nullptr) & DLGC_HASSETSEL) SendMessage(Item, EM_SETSEL, 0, -1);
}

}  // namespace

namespace mmwindows::internal {

void RegisterDialogClass() {
  WNDCLASS cls{};
  cls.style = CS_DBLCLKS | CS_SAVEBITS;
  cls.lpfnWndProc = DefDlgProc;
  // Reserves the window bytes from which DefDlgProc reads DWLP_DLGPROC and DWLP_MSGRESULT.
  cls.cbWndExtra = DLGWINDOWEXTRA;
  // A system colour stands in for a brush as its index plus one, because a null brush means no
  // background.
  cls.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1));
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.lpszClassName = WC_DIALOG;
  RegisterClass(&cls);
}

}  // namespace mmwindows::internal

// Offers each message to the dialog procedure first and goes on to the defaults below only when
// that returns zero or none is set.
LRESULT DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hDlg, DWLP_DLGPROC));
  if (proc) {
    // Cleared so that a procedure which returns TRUE without a result answers 0. A message sent to
    // the dialog while the procedure runs comes through here and clears it again, so a procedure
    // sets its result last.
    SetWindowLongPtr(hDlg, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hDlg, Msg, wParam, lParam);
    if (handled) {
      // These answer with the procedure's own result.
      if ((Msg >= WM_CTLCOLORMSGBOX && Msg <= WM_CTLCOLORSTATIC) || Msg == WM_INITDIALOG) return handled;
      return GetWindowLongPtr(hDlg, DWLP_MSGRESULT);
    }
  }
  switch (Msg) {
    // Nonzero tells RunModalDialog to place the focus itself.
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
      // Closing is the Cancel button's command.
      PostMessage(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case DM_GETDEFID: {
      int id = WithState(hDlg, [](TDialogState& S) { return S.DefId; });
      return id ? LRESULT(MAKELONG(WORD(id), WORD(DC_HASDEFID))) : 0;
    }
    case DM_SETDEFID: {
      // The swap is done in one locked step, and the buttons are messaged after the lock is
      // released, since their handling may come back to this state.
      int old = WithState(hDlg, [&](TDialogState& S) {
        int was = S.DefId;
        S.DefId = int(wParam);
        return was;
      });
      // The buttons show which one is the default.
      if (HWND button = old ? GetDlgItem(hDlg, old) : nullptr)
        if (DlgCode(button, nullptr) & DLGC_DEFPUSHBUTTON) SendMessage(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      // The old button was reset first, so naming the same id again still ends with that button as
      // the default. The code test leaves items that are not push buttons alone.
      if (HWND button = GetDlgItem(hDlg, int(wParam)))
        if (DlgCode(button, nullptr) & DLGC_UNDEFPUSHBUTTON) SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // With a nonzero low word of lParam, wParam is the window to focus; otherwise wParam is a
      // direction, nonzero for the previous tab stop.
      HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                 : GetNextDlgTabItem(hDlg, ItemOf(hDlg, GetFocus()), wParam != 0);
      FocusItem(next);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Noted only when the focus is inside the dialog, so a focus elsewhere does not overwrite
        // the remembered item.
        if (focus && IsChild(hDlg, focus)) WithState(hDlg, [&](TDialogState& S) { return S.LastFocus = focus; });
        return 0;
      }
      [[fallthrough]];
    case WM_SETFOCUS: {
      // The focus goes back to the item that had it, else to the first tab stop.
      HWND last = WithState(hDlg, [](TDialogState& S) { return S.LastFocus; });
      if (!last || !IsWindow(last) || !IsChild(hDlg, last)) last = GetNextDlgTabItem(hDlg, nullptr, FALSE);
      // Plain SetFocus rather than FocusItem, so an edit keeps the selection it had before the
      // dialog lost the focus.
      if (last && GetFocus() != last) SetFocus(last);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> guard(DialogLock());
      // A later window with the same handle value must not inherit an old Ended or LastFocus.
      Dialogs().erase(hDlg);
      break;
    }
  }
  return DefVisualWindowProc(hDlg, Msg, wParam, lParam);
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

// A horizontal unit is a quarter of the base width 8 and a vertical one an eighth of the base
// height 16, so left 10 becomes 20 and top 10 becomes 20. The window is ignored.
BOOL MapDialogRect(HWND, RECT* lpRect) {
  if (!lpRect) return FALSE;
  lpRect->left = MulDiv(lpRect->left, 8, 4);
  lpRect->right = MulDiv(lpRect->right, 8, 4);
  lpRect->top = MulDiv(lpRect->top, 16, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, 16, 8);
  return TRUE;
}

// Looks at direct children only, from the topmost down, so of several items with one id the
// topmost is found.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  for (HWND h = GetWindow(hDlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (GetDlgCtrlID(h) == nIDDlgItem) return h;
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) { return int(GetWindowLongPtr(hWnd, GWLP_ID)); }

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  // The 0 for a missing item looks like a reply of 0, so IsDlgButtonChecked reports a missing
  // button as unchecked.
  return item ? SendMessage(item, Msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowText(item, lpString) : FALSE;
}

UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) {
    // Leaves the caller an empty string instead of an unset buffer.
    if (lpString && cchMax > 0) *lpString = 0;
    return 0;
  }
  return UINT(GetWindowText(item, lpString, cchMax));
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (!item) return FALSE;
  SendMessage(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return UINT(SendDlgItemMessage(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> items = Items(hDlg);
  if (items.empty()) return nullptr;
  // Starting at the last item makes the first forward step land on item 0. For a null hCtl going
  // back, start 0 makes the first step land on the last item.
  size_t n = items.size(), start = n - 1;
  for (size_t i = 0; i < n; ++i)
    if (items[i] == hCtl) start = i;
  if (!hCtl && bPrevious) start = 0;
  for (size_t step = 1; step <= n; ++step) {
    // Adding n keeps the unsigned sum from passing below zero. With 4 items and start 1, going
    // back visits 0, 3, 2 and then 1 itself.
    size_t i = bPrevious ? (start + n - step % n) % n : (start + step) % n;
    HWND h = items[i];
    if ((DialogStyleOf(h) & WS_TABSTOP) && Usable(h)) return h;
  }
  return hCtl;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> items = Items(hDlg);
  size_t n = items.size(), at = n;
  for (size_t i = 0; i < n; ++i)
    if (items[i] == hCtl) at = i;
  // Also covers a null hCtl and an empty dialog: neither matches an item.
  if (at == n) return nullptr;
  // The group: back to the item with WS_GROUP, on to before the next one.
  size_t first = at;
  while (first > 0 && !(DialogStyleOf(items[first]) & WS_GROUP)) --first;
  // Starts after hCtl, so an item that carries WS_GROUP opens its own group instead of ending it.
  size_t last = at + 1;
  while (last < n && !(DialogStyleOf(items[last]) & WS_GROUP)) ++last;
  size_t size = last - first;
  for (size_t step = 1; step < size; ++step) {
    // Wraps inside the group. With groups starting at items 2 and 5 and hCtl at 4, size is 3: next
    // gives 2 + (2 + 1) % 3 = 2, previous gives 2 + (2 + 3 - 1) % 3 = 3.
    size_t i = first + (bPrevious ? (at - first + size - step) % size : (at - first + step) % size);
    if (Usable(items[i])) return items[i];
  }
  return hCtl;
}

// TRUE means the message is used up, either as a dialog key or by being dispatched here, so the
// caller must not dispatch it again.
BOOL IsDialogMessage(HWND hDlg, MSG* lpMsg) {
  if (!lpMsg || !hDlg || !IsWindow(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    LRESULT code = DlgCode(lpMsg->hwnd, lpMsg);
    // A control that wants this key gets it through the normal dispatch below, even Enter and
    // Escape.
    if (!(code & DLGC_WANTMESSAGE)) {
      HWND focus = ItemOf(hDlg, GetFocus());
      bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      switch (lpMsg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          FocusItem(GetNextDlgTabItem(hDlg, focus, shift));
          return TRUE;
        case VK_RETURN: Command(hDlg, DefaultId(hDlg, focus)); return TRUE;
        case VK_ESCAPE: Command(hDlg, IDCANCEL); return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND next = GetNextDlgGroupItem(hDlg, focus, lpMsg->wParam == VK_LEFT || lpMsg->wParam == VK_UP);
          // With no other usable item in the group, the focus stays and no click is sent, but the
          // key is still used up.
          if (next && next != focus) {
            FocusItem(next);
            // A radio button that gets the focus this way is chosen.
            if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessage(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
      }
    }
  }
  // Dialog keys returned before this point, so they make no WM_CHAR and a Tab is not typed into an
  // edit.
  TranslateMessage(lpMsg);
  DispatchMessage(lpMsg);
  return TRUE;
}

// Takes over the dialog: it is destroyed before the return. Gives -1 when hDlg is no window, and 0
// when the dialog was destroyed while it ran.
INT_PTR RunModalDialog(HWND hDlg, LPARAM InitParam) {
  if (!IsWindow(hDlg)) return -1;
  // Done before WM_INITDIALOG, so an EndDialog from that handler counts: the dialog is then not
  // shown and the loop does not run.
  WithState(hDlg, [](TDialogState& S) {
    S.Ended = false;
    return 0;
  });
  HWND owner = GetWindow(hDlg, GW_OWNER);
  HWND first = GetNextDlgTabItem(hDlg, nullptr, FALSE);
  bool focusFirst = SendMessage(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), InitParam) != 0;
  // Only an owner disabled here is enabled again, so one that was already disabled stays so.
  bool ownerEnabled = owner && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  auto ended = [&] { return WithState(hDlg, [](TDialogState& S) { return S.Ended; }); };
  if (!ended() && IsWindow(hDlg)) {
    ShowWindow(hDlg, SW_SHOW);
    if (focusFirst) FocusItem(GetNextDlgTabItem(hDlg, nullptr, FALSE));
  }
  MSG msg;
  // IsWindow comes first, since asking for the state of a destroyed dialog would make a new entry
  // for it.
  while (IsWindow(hDlg) && !ended()) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(int(msg.wParam));  // for the loop outside
      break;
    }
    if (!IsDialogMessage(hDlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // Read before DestroyWindow, whose WM_NCDESTROY erases the entry.
  INT_PTR result = IsWindow(hDlg) ? WithState(hDlg, [](TDialogState& S) { return S.Result; }) : 0;
  // The owner is enabled before the dialog goes, so that it can take the activation.
  if (ownerEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(hDlg)) DestroyWindow(hDlg);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

// Only records the result and hides the window; RunModalDialog destroys it once its loop sees
// Ended.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  if (!IsWindow(hDlg)) return FALSE;
  WithState(hDlg, [&](TDialogState& S) {
    S.Ended = true;
    S.Result = nResult;
    return 0;
  });
  ShowWindow(hDlg, SW_HIDE);
  // Wakes the modal loop, which looks again after any message.
  PostMessage(hDlg, WM_NULL, 0, 0);
  return TRUE;
}
