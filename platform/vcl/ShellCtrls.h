#pragma once
// The shell tree view: the folders of the file system (and with IncludeFiles its files)
// in an outline, under a root folder or the shell's virtual root (win/ShlObj.h). A
// folder is read when it is selected or expanded; a link to a folder is followed
// unless it leads back to a folder above it.
//
// Threads: the main thread.
#include <memory>
#include <string>
#include <vector>

#include "vcl/Outline.h"

class TShellTreeView : public TCustomOutline {
  MM_DECLARE_CLASS(TShellTreeView, TCustomOutline)
 public:
  explicit TShellTreeView(TComponent* AOwner);
  ~TShellTreeView() override;

  // Files too, not only folders.
  bool IncludeFiles() const { return FIncludeFiles; }
  void SetIncludeFiles(bool Value) { FIncludeFiles = Value; }
  // The top of the tree: a folder, or "" for the virtual root. Selects it.
  void SetRoot(const std::string& Path);
  // The selected item's path; "" for the virtual root.
  std::string SelectedPath();
  bool SelectedIsFolder();
  // Selects the item of a path, or the deepest folder on the way to it that the tree
  // reaches; false when it reaches none.
  bool SelectPath(const std::string& Path);

  // The selection moved to another item.
  TNotifyEvent OnChange;

 protected:
  bool SelectCell(int32_t ACol, int32_t ARow) override;
  void KeyPress(char& Key) override;
  TBitmap* NodePicture(TOutlineNode* Node) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;

 private:
  struct TEntry {
    std::string Path;  // "" for the virtual root
    bool Folder = true;
    bool Listed = false;
  };
  TEntry* EntryOf(TOutlineNode* Node) { return static_cast<TEntry*>(Node->Data()); }
  TOutlineNode* AddNode(TOutlineNode* Parent, const std::string& Text, const std::string& Path, bool Folder);
  void List(TOutlineNode* Node);

  bool FIncludeFiles = false;
  std::vector<std::unique_ptr<TEntry>> FEntries;
  // The letters typed so far for the search, and when the last came.
  std::string FTyped;
  uint32_t FTypedAt = 0;
};
