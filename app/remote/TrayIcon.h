#pragma once
// An icon in the desktop's notification area for a window that has none of its own
// there: shown while it has an icon and is enabled, with a tip (the hint, cut to 63
// bytes on a character boundary), reporting the mouse on it as events. A double click
// clicks the popup menu's first item, and a right press pops the menu up, when the menu
// is set (AutoShow makes the first item the default one).
//
// Where the desktop has no notification area the icon stays marked not shown, and the
// next change tries again. The picture is the program's icon: this platform has no icon
// objects, so the handle only tells whether there is an icon.
//
// Threads: the main thread.
#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "win/Messages.h"
#include "win/ShellApi.h"

class TPopupMenu;

// The mouse on the icon arrives as this message (the user message base + 512).
inline constexpr UINT WM_TRAYICON = WM_USER + 512;

// The program's icon, the one a tray icon starts with.
HICON ProgramIconHandle();

class TTrayIcon : public TComponent {
  MM_DECLARE_CLASS(TTrayIcon, TComponent)
 public:
  explicit TTrayIcon(TComponent* AOwner);
  ~TTrayIcon() override;

  HICON Icon() const { return FIcon; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  TPopupMenu* PopupMenu = nullptr;
  bool AutoShow = true;

  TNotifyEvent OnLeftBtnClick;
  TNotifyEvent OnLeftBtnDblClick;
  TNotifyEvent OnRightBtnClick;
  TNotifyEvent OnMouseMove;

  // Whether the icon is in the notification area now.
  bool Shown() const { return FShown; }
  // The hidden window that gets the mouse messages.
  HWND Handle() const { return FWindow; }

  // Adds, changes (Flags: NIF_MESSAGE, NIF_ICON, NIF_TIP) or removes the icon as the
  // properties say.
  void UpdateIcon(UINT Flags);
  void WndProc(TMessage& Message);

 private:
  HWND FWindow = nullptr;
  HICON FIcon = nullptr;
  bool FEnabled = false;
  std::string FHint;
  bool FShown = false;
};
