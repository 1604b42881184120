// The notification-area icons: the calls go to the presentation, which shows them; the
// callback message of each icon is kept here for the mouse reports that come back.
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "present/Present.h"
#include "win/Messages.h"
#include "win/ShellApi.h"

namespace {

struct TTrayEntry {
  UINT Callback = 0;
  bool HasIcon = false;
  std::string Tip;
};

struct TTrayTable {
  std::mutex Lock;
  std::map<std::pair<HWND, UINT>, TTrayEntry> Icons;
};

// Allocated once and kept until the process ends, so a late call during static destruction still
// finds a live table and mutex.
TTrayTable& TrayTable() {
  static TTrayTable* table = new TTrayTable;
  return *table;
}

// A tip that fills szTip may have no terminator; strnlen stops at the array's size.
std::string TrayTipOf(const NOTIFYICONDATA& Data) {
  return std::string(Data.szTip, strnlen(Data.szTip, sizeof(Data.szTip)));
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATA lpData) {
  if (!lpData || !lpData->hWnd) return FALSE;
  auto& table = TrayTable();
  const auto key = std::make_pair(lpData->hWnd, lpData->uID);
  mmpresent::TTrayIcon icon;
  icon.Window = lpData->hWnd;
  icon.Id = lpData->uID;
  TTrayEntry entry;
  {
    std::lock_guard<std::mutex> guard(table.Lock);
    auto it = table.Icons.find(key);
    const bool known = it != table.Icons.end();
    // An add needs an unknown window and id pair, a modify or delete a known one. An unlisted
    // message for a known icon gets past this test and fails at the next.
    if ((dwMessage == NIM_ADD) == known) return FALSE;
    if (dwMessage != NIM_ADD && dwMessage != NIM_MODIFY && dwMessage != NIM_DELETE) return FALSE;
    if (known) entry = it->second;
  }
  // Fields whose flag is absent keep the stored values, so a modify with NIF_TIP alone leaves the
  // callback message as it was.
  if (lpData->uFlags & NIF_MESSAGE) entry.Callback = lpData->uCallbackMessage;
  if (lpData->uFlags & NIF_ICON) entry.HasIcon = lpData->hIcon != nullptr;
  if (lpData->uFlags & NIF_TIP) entry.Tip = TrayTipOf(*lpData);
  icon.Tip = entry.Tip;
  using mmpresent::TTrayAction;
  const TTrayAction action = dwMessage == NIM_ADD      ? TTrayAction::Add
                             : dwMessage == NIM_MODIFY ? TTrayAction::Modify
                                                       : TTrayAction::Delete;
  // Called without the table's lock: the mutex is not recursive, so a DeliverTrayMouse from inside
  // this call would otherwise block on it.
  const bool ok = mmpresent::Presentation().Tray(action, icon);
  std::lock_guard<std::mutex> guard(table.Lock);
  // A delete forgets the icon even when the presentation refuses it; an add or modify is stored
  // only on success.
  if (dwMessage == NIM_DELETE)
    table.Icons.erase(key);
  else if (ok)
    table.Icons[key] = entry;
  return ok ? TRUE : FALSE;
}

BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATA lpData) { return Shell_NotifyIcon(dwMessage, lpData); }

namespace mmwindows {

void DeliverTrayMouse(HWND Window, UINT Id, UINT MouseMessage) {
  UINT callback = 0;
  {
    auto& table = TrayTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    auto it = table.Icons.find(std::make_pair(Window, Id));
    if (it == table.Icons.end()) return;
    callback = it->second.Callback;
  }
  // Posted after the lock is released; an icon without a callback message reports nothing.
  if (callback) PostMessage(Window, callback, WPARAM(Id), LPARAM(MouseMessage));
}

}  // namespace mmwindows
