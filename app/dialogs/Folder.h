#pragma once
// The skinned folder picker: a folder tree and the two switches of the folder import
// (WAV files too, sub-folders), drawn from the skin's "folder.bml". The caller presets the
// folder, shows it modally and reads the folder after OK; OK also stores the switches
// and the folder as the next dialog's start folder.
//
// Threads: the main thread.
#include <cstdint>
#include <string>

#include "vcl/Forms.h"
#include "vcl/ShellCtrls.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;

namespace Folder {

// The shell tree in the skin's colours; it reads no folder before the window shows.
class TMyShellTree : public TShellTreeView {
  MM_DECLARE_CLASS(TMyShellTree, TShellTreeView)
 public:
  explicit TMyShellTree(TComponent* AOwner) : TShellTreeView(AOwner) {}

  bool AutoFill() const { return FAutoFill; }
  // Switched on, the tree reads its top level and selects the folder asked for meanwhile.
  void SetAutoFill(bool Value);
  void SetDirectory(const std::string& Path);
  std::string Directory();
  bool Filled() const { return FFilled; }

 private:
  bool FAutoFill = false;
  bool FFilled = false;
  std::string FPending;
};

class TFolderDialog : public TForm {
  MM_DECLARE_CLASS(TFolderDialog, TForm)
 public:
  explicit TFolderDialog(TComponent* AOwner);

  TMMBitmapList* folderBMPList = nullptr;
  TMMBitmapListImage* imgBackground = nullptr;
  TMMBitmapListImage* imgTitleBar = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMBitmapButton* btnOK = nullptr;
  TMMBitmapButton* btnCancel = nullptr;
  TMMBitmapButton* btnLoadWave = nullptr;
  TMMBitmapButton* btnSubDirs = nullptr;
  TMMBitmapListImage* ledLoadWave = nullptr;
  TMMBitmapListImage* ledSubDirs = nullptr;
  TMyShellTree* ShellTree = nullptr;

  void SetDirectory(const std::string& Path) { ShellTree->SetDirectory(Path); }
  std::string GetDirectory() { return ShellTree->Directory(); }

  void ApplySkin();
  void LoadLanguageTexts();
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnOKClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void btnToggleClick(TObject* Sender);
};

}  // namespace Folder
