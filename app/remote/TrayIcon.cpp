/*
 * Keeps one icon in the notification area and turns its mouse messages into events and menu
 * actions. A hidden window owned by the component receives those messages. Hint and enabled
 * changes pass through UpdateIcon, which uses FShown to choose between adding, modifying and
 * deleting.
 */
#include "remote/TrayIcon.h"

#include <cstring>

#include "rtl/Text.h"
#include "vcl/Menus.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TTrayIcon)

HICON ProgramIconHandle() {
  // Only the address matters: it gives a unique, non-null handle that stays the same for the whole
  // run.
  static char anchor = 0;
  return reinterpret_cast<HICON>(&anchor);
}

TTrayIcon::TTrayIcon(TComponent* AOwner) : TComponent(AOwner) {
  FWindow = AllocateHWnd(TWndMethod(this, &TTrayIcon::WndProc));
  FIcon = ProgramIconHandle();
}

TTrayIcon::~TTrayIcon() {
  // The icon goes before its window does. The shell identifies it by window and uID, so Tag must
  // not change while the icon is shown.
  if (FShown) {
    NOTIFYICONDATA data;
    data.hWnd = FWindow;
    data.uID = UINT(Tag());
    Shell_NotifyIcon(NIM_DELETE, &data);
  }
  DeallocateHWnd(FWindow);
}

// Flags limits only a modification; a first add passes message, icon and tip together.
void TTrayIcon::UpdateIcon(UINT Flags) {
  if (ComponentState().Contains(csDesigning)) return;
  NOTIFYICONDATA data;
  data.hWnd = FWindow;
  data.uID = UINT(Tag());
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICON;
  data.hIcon = FIcon;
  const std::string tip = Utf8Cap(FHint, sizeof(data.szTip) - 1);
  std::memcpy(data.szTip, tip.data(), tip.size());
  if (FIcon && FEnabled) {
    if (FShown) {
      data.uFlags = Flags;
      Shell_NotifyIcon(NIM_MODIFY, &data);
    } else {
      // A failed add leaves FShown false, so the next update tries to add again.
      FShown = Shell_NotifyIcon(NIM_ADD, &data) != FALSE;
    }
  } else {
    if (FShown) Shell_NotifyIcon(NIM_DELETE, &data);
    FShown = false;
  }
}

void TTrayIcon::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  UpdateIcon(NIF_TIP);
}

void TTrayIcon::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateIcon(NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

void TTrayIcon::WndProc(TMessage& Message) {
  if (Message.Msg != WM_TRAYICON) {
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  // LParam carries the mouse message that occurred over the icon.
  switch (UINT(Message.LParam)) {
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this);
      break;
    case WM_LBUTTONDOWN:
      if (OnLeftBtnClick) OnLeftBtnClick(this);
      break;
    case WM_LBUTTONDBLCLK:
      if (OnLeftBtnDblClick) OnLeftBtnDblClick(this);
      // Runs the first menu item, the same one the right-click branch marks as default.
      if (PopupMenu && AutoShow && PopupMenu->Items()->Count() > 0) PopupMenu->Items()->Items(0)->Click();
      break;
    case WM_RBUTTONDOWN:
      if (OnRightBtnClick) OnRightBtnClick(this);
      if (PopupMenu) {
        if (AutoShow && PopupMenu->Items()->Count() > 0) PopupMenu->Items()->Items(0)->SetDefault(true);
        // Without the foreground window, a tray menu would stay open when the user clicks
        // elsewhere.
        SetForegroundWindow(FWindow);
        POINT at{};
        GetCursorPos(&at);
        PopupMenu->Popup(at.x, at.y);
      }
      break;
  }
}
