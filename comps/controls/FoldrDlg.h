#pragma once
// The folder dialog: the shell's folder browser as a dialog component, with a title and
// prompt, a start folder, a root folder, browse options, the browser's placement, the
// chosen path in its status line, and an optional extra button (a copy of a button the
// program supplies, made inside the browser and copied back on OK).
//
// Threads: the GUI thread.
#include <cstdint>
#include <string>

#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include "win/ShlObj.h"

namespace FoldrDlg {

enum TFolderDialogOption {
  bfFileSysDirsOnly,
  bfDontGoBelowDomain,
  bfStatusText,
  bfFileSysAncestors,
  bfBrowseForComputer,
  bfBrowseForPrinter,
  bfBrowseIncludeFiles,
  bfShowPathInStatusArea,
  bfSyncCustomButton,
  bfAlignCustomButton,
  bfScreenCenter,
  bfParentCenter,
  bfResizeCustomButton
};
using TFolderDialogOptions = TSet<TFolderDialogOption>;

// The top of the tree; each selects a special folder, sfoDesktopExpanded none.
enum TShellFolder {
  sfoDesktopExpanded,
  sfoDesktop,
  sfoPrograms,
  sfoControlPanel,
  sfoPrinters,
  sfoPersonal,
  sfoFavorites,
  sfoStartup,
  sfoRecent,
  sfoSendto,
  sfoRecycleBin,
  sfoStartMenu,
  sfoDesktopDirectory,
  sfoMyComputer,
  sfoNetwork,
  sfoNetworkNeighborhood,
  sfoFonts,
  sfoTemplates,
  sfoCommonStartMenu,
  sfoCommonPrograms,
  sfoCommonStartup,
  sfoCommonDesktopDirectory,
  sfoAppData,
  sfoPrintHood
};
// The special-folder id of each value (-1: none).
int32_t ShellFolderId(TShellFolder Folder);

inline constexpr TFolderDialogOptions DefaultFolderDialogOptions{
    bfFileSysDirsOnly, bfStatusText, bfShowPathInStatusArea, bfSyncCustomButton, bfAlignCustomButton, bfParentCenter};

class TFolderDialog : public TCommonDialog {
  MM_DECLARE_CLASS(TFolderDialog, TCommonDialog)
 public:
  explicit TFolderDialog(TComponent* AOwner);
  ~TFolderDialog() override;

  // True when a folder was chosen: then Directory, DisplayName and ImageIndex tell it.
  bool Execute() override;

  // While the browser is open: its caption.
  std::string Title();
  void SetTitle(const std::string& Value);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value) { FText = Value; }
  // The start folder before Execute, the chosen one after; while the browser is open,
  // the selection's path (setting it selects a path in the tree).
  std::string Directory() const;
  void SetDirectory(const std::string& Value);
  TFolderDialogOptions Options() const { return FOptions; }
  // Keeps the options consistent: one centring option, browsing for computers or
  // printers without the file-system options, the path shown only with a status line.
  void SetOptions(TFolderDialogOptions Value);
  TShellFolder RootFolder() const { return FRootFolder; }
  // A folder that means nothing here leaves no root: the whole namespace is browsed.
  void SetRootFolder(TShellFolder Value);
  // While the browser is open: the live button inside it; otherwise the template.
  TButtonControl* CustomButton() const;
  void SetCustomButton(TButtonControl* Value);
  // Placement without a centring option, in the owner's client coordinates; each kept
  // in 16 bits, as stored forms carry them.
  int32_t Top() const { return FTop; }
  void SetTop(int32_t Value);
  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t Value);
  // Shown in the browser's status line, fitted to it.
  const std::string& StatusText() const { return FStatusText; }
  void SetStatusText(const std::string& Value);

  const std::string& DisplayName() const { return FDisplayName; }
  int32_t ImageIndex() const { return FImageIndex; }
  // Whether an item list of the root folder exists.
  bool HasRoot() const { return FRootItem != nullptr; }

  TNotifyEvent OnChange;

 protected:
  void WndProc(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void DoChange();

 private:
  static int BrowseCallback(HWND Wnd, UINT Msg, LPARAM Param, LPARAM Data);
  void Initialized(HWND Wnd);
  void SelectionChanged(LPCITEMIDLIST Item);
  HWND OwnerWindow() const;
  void Place();
  void MakeCustomButton();
  void CopyBackCustomButton();
  void FitStatusText();
  void EnableOk(bool Value);
  void FreeResult();
  int32_t ScaleX(int32_t V) const;
  int32_t ScaleY(int32_t V) const;

  std::string FTitle, FText, FDirectory, FStatusText;
  TFolderDialogOptions FOptions = DefaultFolderDialogOptions;
  TShellFolder FRootFolder = sfoDesktopExpanded;
  TButtonControl* FCustomButton = nullptr;  // the template
  TButtonControl* FLiveButton = nullptr;    // its copy in the browser
  uint16_t FTop = 0, FLeft = 0;
  std::string FDisplayName;
  int32_t FImageIndex = 0;
  LPITEMIDLIST FRootItem = nullptr;
  LPITEMIDLIST FResultItem = nullptr;
  std::string FCurrentPath;  // the selection's, while open
  WNDPROC FObjectInstance = nullptr;
  int32_t FClientWidth = 0, FClientHeight = 0;
  HWND FOkButton = nullptr;
  bool FShown = false;
};

}  // namespace FoldrDlg
