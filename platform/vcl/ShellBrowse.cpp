// The shell's folder browser: a modal dialog of the window layer around the shell tree
// view.
#include <algorithm>
#include <cstring>

#include "vcl/ShellCtrls.h"
#include "win/ShlObj.h"
#include "win/SysInfo.h"

namespace {

// The state of one call, living on the stack of SHBrowseForFolder. BrowseProc reaches it through
// the dialog's DWLP_USER slot and the tree through its OnChange event. Result stays null until OK
// is accepted.
struct TBrowser {
  BROWSEINFO* Info = nullptr;
  HWND Dialog = nullptr;
  TShellTreeView* Tree = nullptr;
  LPITEMIDLIST Result = nullptr;
  bool ResultIsFolder = true;
  int Changes = 0;

  void EnableOk() {
    // Without this flag the button is left alone, so a state set through BFFM_ENABLEOK stays.
    if (Info->ulFlags & BIF_RETURNONLYFSDIRS)
      EnableWindow(GetDlgItem(Dialog, IDOK), Tree->SelectedPath().empty() ? FALSE : TRUE);
  }

  void Callback(UINT Msg, LPARAM Param) {
    if (Info->lpfn) Info->lpfn(Dialog, Msg, Param, Info->lParam);
  }
  // The selection moved: OK follows whether it has a path when only folders of the
  // file system may be chosen, and the callback hears of it.
  void Changed(TObject*) {
    ++Changes;
    // Done before the callback, so that a BFFM_ENABLEOK sent from there has the last word.
    EnableOk();
    std::string path = Tree->SelectedPath();
    LPITEMIDLIST item = mmwindows::MakeItemList(path);
    Callback(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item));
    // The item list lives only for the length of the callback; a callback that wants to keep it
    // must copy it.
    CoTaskMemFree(item);
  }
};

// Null while nothing is stored in the slot, hence the checks in BrowseProc.
TBrowser* BrowserOf(HWND Dialog) { return reinterpret_cast<TBrowser*>(GetWindowLongPtr(Dialog, DWLP_USER)); }

INT_PTR BrowseProc(HWND Dialog, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TBrowser* b = BrowserOf(Dialog);
  switch (Msg) {
    case WM_INITDIALOG: {
      // The first selection is told after the callback's start, unless it moved it.
      b = reinterpret_cast<TBrowser*>(LParam);
      b->EnableOk();
      // The callback may send BFFM_SETSELECTION, which can run Changed before it returns. A count
      // that has moved shows that the selection was already reported.
      int changes = b->Changes;
      b->Callback(BFFM_INITIALIZED, 0);
      if (b->Changes == changes) b->Changed(nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      if (!b) return FALSE;
      if (LOWORD(WParam) == IDOK) {
        std::string path = b->Tree->SelectedPath();
        // The callback can enable OK without a path being selected; the dialog then stays open.
        if (path.empty() && (b->Info->ulFlags & BIF_RETURNONLYFSDIRS)) return TRUE;
        // Both answers are taken now, because the tree is freed when the dialog is destroyed.
        b->Result = mmwindows::MakeItemList(path);
        b->ResultIsFolder = b->Tree->SelectedIsFolder();
        EndDialog(Dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(WParam) == IDCANCEL) {
        EndDialog(Dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case BFFM_SETSTATUSTEXT:
      // The status line exists only with BIF_STATUSTEXT; otherwise the message has no effect.
      if (HWND status = GetDlgItem(Dialog, IDC_BROWSE_STATUS))
        SetWindowText(status, LParam ? reinterpret_cast<LPCSTR>(LParam) : "");
      return TRUE;
    case BFFM_ENABLEOK: EnableWindow(GetDlgItem(Dialog, IDOK), LParam ? TRUE : FALSE); return TRUE;
    case BFFM_SETSELECTION:
      if (b && LParam) {
        // A nonzero WParam means that LParam is a path as text, zero that it is an item list.
        std::string path = WParam ? std::string(reinterpret_cast<LPCSTR>(LParam))
                                  : mmwindows::ItemListPath(reinterpret_cast<LPCITEMIDLIST>(LParam));
        b->Tree->SelectPath(path);
      }
      return TRUE;
    case WM_DESTROY:
      // The tree goes with its dialog, before the window layer takes the children.
      if (b && b->Tree) {
        // Cleared after the free so that SHBrowseForFolder does not free the tree again.
        b->Tree->Free();
        b->Tree = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

// A child of the dialog at a place in dialog units.
HWND Item(HWND Dialog, LPCSTR Class, LPCSTR Text, DWORD Style, int Id, RECT Units) {
  // Units is a copy, turned into pixels in place. The right and bottom values are edges, not
  // sizes: the OK button's 98 to 148 makes it 50 units wide.
  MapDialogRect(Dialog, &Units);
  return CreateWindowEx(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, Units.left, Units.top, Units.right - Units.left,
                        Units.bottom - Units.top, Dialog, reinterpret_cast<HMENU>(intptr_t(Id)), nullptr, nullptr);
}

}  // namespace

// Runs the dialog and returns the chosen item as a list that the caller owns, or null when it was
// cancelled or could not be made.
LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* lpbi) {
  if (!lpbi) return nullptr;
  TBrowser b;
  b.Info = lpbi;
  // The dialog: 212 by 188 dialog units of client area.
  HWND dlg = CreateWindowEx(WS_EX_DLGMODALFRAME, WC_DIALOG, "Browse for Folder",
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 100, 100, lpbi->hwndOwner,
                            nullptr, nullptr, nullptr);
  if (!dlg) return nullptr;
  b.Dialog = dlg;
  // Stored before the procedure is set, so BrowseProc finds the state from its first message on.
  SetWindowLongPtr(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&b));
  SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&BrowseProc));
  RECT client{0, 0, 212, 188}, window, inside;
  MapDialogRect(dlg, &client);
  GetWindowRect(dlg, &window);
  GetClientRect(dlg, &inside);
  // The provisional 100 by 100 window serves to measure the frame. If 94 pixels of its width are
  // client area, the frame takes 6, and these are added to the wanted client width.
  int32_t w = client.right + (window.right - window.left) - inside.right;
  int32_t h = client.bottom + (window.bottom - window.top) - inside.bottom;
  // Over the owner's middle, else the screen's.
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (lpbi->hwndOwner) GetWindowRect(lpbi->hwndOwner, &around);
  SetWindowPos(dlg, nullptr, around.left + (around.right - around.left - w) / 2,
               around.top + (around.bottom - around.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);

  bool status = (lpbi->ulFlags & BIF_STATUSTEXT) != 0;
  Item(dlg, "STATIC", lpbi->lpszTitle ? lpbi->lpszTitle : "", SS_NOPREFIX, IDC_BROWSE_PROMPT, RECT{7, 4, 205, 24});
  if (status) Item(dlg, "STATIC", "", SS_NOPREFIX | SS_LEFTNOWORDWRAP, IDC_BROWSE_STATUS, RECT{7, 27, 167, 39});
  b.Tree = new TShellTreeView(nullptr);
  b.Tree->SetParentWindow(dlg);
  b.Tree->SetIncludeFiles((lpbi->ulFlags & BIF_BROWSEINCLUDEFILES) != 0);
  // The tree moves down from 27 to 42 to make room for the status line, which ends at 39; its
  // bottom edge stays at 160.
  RECT tree{7, status ? 42 : 27, 205, 160};
  MapDialogRect(dlg, &tree);
  b.Tree->SetBounds(tree.left, tree.top, tree.right - tree.left, tree.bottom - tree.top);
  b.Tree->SetTabStop(true);
  SetWindowLongPtr(b.Tree->Handle(), GWLP_ID, IDC_BROWSE_TREE);
  b.Tree->SetRoot(mmwindows::IsItemList(lpbi->pidlRoot) ? mmwindows::ItemListPath(lpbi->pidlRoot) : "");
  // Attached only after the root is set, so selections made while the tree fills are not reported;
  // WM_INITDIALOG reports the first one.
  b.Tree->OnChange = TNotifyEvent(&b, &TBrowser::Changed);
  Item(dlg, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, RECT{98, 166, 148, 180});
  Item(dlg, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, RECT{154, 166, 204, 180});

  // The pointer arrives as the LParam of WM_INITDIALOG.
  INT_PTR answer = RunModalDialog(dlg, reinterpret_cast<LPARAM>(&b));
  if (b.Tree) b.Tree->Free();  // the dialog was gone before its loop ran
  if (answer != IDOK || !b.Result) {
    CoTaskMemFree(b.Result);
    return nullptr;
  }
  std::string name = mmwindows::ItemDisplayName(b.Result);
  std::string path = mmwindows::ItemListPath(b.Result);
  if (lpbi->pszDisplayName) {
    // Cut on a character boundary to the MAX_PATH bytes the caller gave.
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    while (n > 0 && n < name.size() && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
    // At most MAX_PATH - 1 bytes are copied, leaving room for the terminator. If the cut at byte
    // 259 falls inside a two-byte character begun at 258, n steps back to 258 and the whole
    // character is dropped.
    std::memcpy(lpbi->pszDisplayName, name.data(), n);
    lpbi->pszDisplayName[n] = '\0';
  }
  // Uses the kind noted when OK was pressed, as the tree no longer exists; an empty path is tested
  // first.
  lpbi->iImage = path.empty() ? 34 : b.ResultIsFolder ? 3 : 0;
  return b.Result;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFO* lpbi) { return SHBrowseForFolder(lpbi); }
