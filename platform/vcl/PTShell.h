#pragma once
// The shell controls pack of the skinned file dialogs: a list of a folder's folders and
// files (TPTShellList), the look-in box that names the folder and the folders above it
// (TPTShellCombo), and an owner-drawn combo box (TPTCombobox). Both shell controls read
// the file system through the run-time library; a list and a box linked together follow
// each other's folder.
//
// Threads: the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/ImgList.h"
#include "vcl/ListBoxes.h"
#include "vcl/StdWinCtrls.h"

class TPTShellCombo;
class TPTShellDragObject;

enum TPTViewStyle { vsList, vsReport };

// One entry of a listed folder.
struct TPTShellItem {
  std::string Caption;   // the file name as it is shown
  std::string FullPath;  // native, without a trailing "/"
  bool IsFolder = false;
  bool Checked = false;
  int64_t Size = 0;
  int32_t Time = 0;  // packed as FileAge
};

class TPTShellList : public TCustomListBox {
  MM_DECLARE_CLASS(TPTShellList, TCustomListBox)
 public:
  explicit TPTShellList(TComponent* AOwner);
  ~TPTShellList() override;

  // The shown folder, without a trailing "/" ("/" for the root).
  const std::string& Folder() const { return FFolder; }
  // Lists a folder; false (nothing changes) when it cannot be read.
  bool SetFolder(const std::string& Path);
  // The folder above the shown one; false at "/".
  bool GoUp();
  // Reads the shown folder again, keeping selection and check marks by name.
  void Refresh();
  // Makes "New Folder" ("New Folder (2)", ...) in the shown folder and selects it; its
  // path, or "" when it cannot be made.
  std::string NewFolder();

  // Wildcards separated by ";", compared without case; "" or "*" and "*.*" show every file.
  const std::string& FileFilter() const { return FFilter; }
  void SetFileFilter(const std::string& Value);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool CheckBoxes() const { return FCheckBoxes; }
  void SetCheckBoxes(bool Value);
  bool ShowHidden() const { return FShowHidden; }
  void SetShowHidden(bool Value);
  bool HideFolders() const { return FHideFolders; }
  void SetHideFolders(bool Value);
  // With OleDrag, pressing on the list and moving the mouse drags the selected items'
  // paths; let go over one of the program's windows that accepts files, they reach it as
  // files dropped from the desktop do.
  bool OleDrag() const { return FOleDrag; }
  void SetOleDrag(bool Value) { FOleDrag = Value; }
  bool OleDrop() const { return FOleDrop; }
  void SetOleDrop(bool Value) { FOleDrop = Value; }
  TPTViewStyle ViewStyle() const { return FViewStyle; }
  void SetViewStyle(TPTViewStyle Value);
  // The check box images: 0 unchecked, 1 checked (the list owns none of them).
  TCustomImageList* StateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* Value);
  // The box that follows the list's folder, and is followed by it.
  void SetShellCombo(TPTShellCombo* Value) { FCombo = Value; }

  int32_t ItemCount() const { return int32_t(FEntries.size()); }
  const TPTShellItem& Item(int32_t Index) const { return FEntries.at(size_t(Index)); }
  bool Selected(int32_t Index);
  void SetSelected(int32_t Index, bool Value);
  // The first selected item, or -1.
  int32_t SelectedIndex();
  void SetChecked(int32_t Index, bool Value);
  // Items whose caption equals Name ignoring case.
  std::vector<int32_t> FindCaption(const std::string& Name) const;

  TNotifyEvent OnFolderChanged;
  // The selection changed.
  TNotifyEvent OnChange;
  // A file was opened by double-click or Enter (folders are entered instead).
  TNotifyEvent OnOpenFile;
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) override;
  void DoStartDrag(TDragObject*& DragObject) override;

 private:
  bool ReadFolder(const std::string& Path, std::vector<TPTShellItem>& Out);
  void Show(std::vector<TPTShellItem> List, const std::vector<std::string>& Select);
  void OpenItem(int32_t Index);
  bool Matches(const std::string& Name) const;

  std::string FFolder;
  std::string FFilter;
  std::vector<std::string> FMasks;
  std::vector<TPTShellItem> FEntries;
  bool FMultiSelect = false;
  bool FCheckBoxes = false;
  bool FShowHidden = false;
  bool FHideFolders = false;
  bool FOleDrag = false;
  bool FOleDrop = false;
  TPTViewStyle FViewStyle = vsList;
  TCustomImageList* FStateImages = nullptr;
  TPTShellCombo* FCombo = nullptr;
  // The press a drag may start from, in client coordinates.
  bool FPressed = false;
  TPoint FPressPos{};
  std::unique_ptr<TPTShellDragObject> FDragObject;
};

// The look-in box: the folders from "/" down to the current one, the user's home folder
// and the folders of the drive map's letters; choosing one opens it in the linked list.
class TPTShellCombo : public TCustomComboBox {
  MM_DECLARE_CLASS(TPTShellCombo, TCustomComboBox)
 public:
  explicit TPTShellCombo(TComponent* AOwner);

  void SetShellList(TPTShellList* Value) { FList = Value; }
  const std::string& Path() const { return FPath; }
  // Shows a folder and opens it in the list.
  bool SetPath(const std::string& Value);
  bool GoUp();
  // The list's folder changed: the box names it.
  void FolderShown(const std::string& Folder);
  // The folder of an entry of the box.
  std::string EntryPath(int32_t Index) const;
  // Reads the entries again.
  void Refresh() { FolderShown(FPath); }

 protected:
  void Change() override;

 private:
  std::vector<std::string> FPaths;
  std::string FPath;
  TPTShellList* FList = nullptr;
  bool FFilling = false;
};

// An owner-drawn combo box (a plain combo box with its draw and measure events).
class TPTCombobox : public TCustomComboBox {
  MM_DECLARE_CLASS(TPTCombobox, TCustomComboBox)
 public:
  explicit TPTCombobox(TComponent* AOwner) : TCustomComboBox(AOwner) {}
};
