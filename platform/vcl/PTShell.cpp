// The shell controls pack over the run-time library's file routines.
#include "vcl/PTShell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "rtl/SysUtils.h"
#include "win/Paths.h"
#include "win/ShellApi.h"
#include "win/StdControls.h"

// The selected items' paths on their way to a window that accepts files.
class TPTShellDragObject : public TDragObject {
 public:
  explicit TPTShellDragObject(std::vector<std::string> Paths) : FPaths(std::move(Paths)) {}
  // The cursor shows whether the window under the pointer takes files, asked anew at the drag's
  // present position; the arguments are not used.
  TCursor GetDragCursor(bool, int32_t, int32_t) override {
    return mmwindows::AcceptsFilesAt(POINT{DragPos().x, DragPos().y}) ? crDrag : crNoDrop;
  }
  // The paths go to the window under the pointer only when no control accepted the drag and it is
  // not being cancelled, so an accepted drag is not delivered a second time and a cancelled one
  // drops nothing.
  void Finished(TObject*, int32_t, int32_t, bool Accepted) override {
    if (!Accepted && !Cancelling()) mmwindows::DropFilesAt(POINT{DragPos().x, DragPos().y}, FPaths);
  }

 private:
  std::vector<std::string> FPaths;
};

MM_IMPLEMENT_CLASS(TPTShellList)
MM_IMPLEMENT_CLASS(TPTShellCombo)
MM_IMPLEMENT_CLASS(TPTCombobox)

namespace {

// Where the check box sits in an item.
constexpr int32_t CheckWidth = 16;

// The root already ends in a slash: "/" and "etc" give "/etc", while "/usr" and "lib" give
// "/usr/lib".
std::string Join(const std::string& Folder, const std::string& Name) {
  return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

// Folders are compared as plain strings, so a trailing slash has to go before a path is kept; "/"
// itself stays, being one character long.
std::string Normal(const std::string& Path) {
  if (Path.size() > 1 && Path.back() == '/') return ExcludeTrailingPathDelimiter(Path);
  return Path;
}

// The parent of "/home/ann" is "/home", that of "/home" is "/", and that of "/" is empty. The
// empty result ends the loops that climb from folder to folder.
std::string ParentOf(const std::string& Folder) {
  if (Folder == "/" || Folder.empty()) return "";
  size_t slash = Folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : Folder.substr(0, slash);
}

// "*" and "?" against a name, both folded.
bool Wild(const std::string& Mask, const std::string& Name) {
  size_t m = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == '?' || Mask[m] == Name[n])) {
      ++m;
      ++n;
    } else if (m < Mask.size() && Mask[m] == '*') {
      // Remembers the last star and the place in the name where its match began; for now the star
      // stands for no characters at all.
      star = m++;
      mark = n;
    } else if (star != std::string::npos) {
      // On a mismatch the last star takes one more character and matching resumes just after it.
      // With "*b" against "abb", the star first takes "a", the first "b" matches but leaves a "b"
      // over, so the star takes "ab" and the last "b" ends the mask.
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

}  // namespace

// ---------------------------------------------------------------------------------
// TPTShellList

TPTShellList::TPTShellList(TComponent* AOwner) : TCustomListBox(AOwner) {
  SetStyle(lbOwnerDrawFixed);
  // The check box drawn by DrawItem reaches from 3 to 14 pixels below the row's top, which centres
  // it in a row of 17.
  SetItemHeight(17);
}

// The window goes while this object is still whole, since messages sent during its destruction can
// reach WndProc, which uses the members.
TPTShellList::~TPTShellList() { DestroyHandle(); }

void TPTShellList::CreateParams(TCreateParams& Params) {
  TCustomListBox::CreateParams(Params);
  if (FMultiSelect) Params.Style |= LBS_EXTENDEDSEL;
}

// CreateParams turns the flag into a window style, which is read when the window is created; hence
// the new window.
void TPTShellList::SetMultiSelect(bool Value) {
  if (FMultiSelect == Value) return;
  FMultiSelect = Value;
  RecreateWnd();
}

void TPTShellList::SetCheckBoxes(bool Value) {
  if (FCheckBoxes == Value) return;
  FCheckBoxes = Value;
  // Only the drawing and the click area change; the Checked marks stay in the entries while the
  // boxes are hidden.
  Invalidate();
}

void TPTShellList::SetShowHidden(bool Value) {
  if (FShowHidden == Value) return;
  FShowHidden = Value;
  // Hidden names are left out while the folder is read, so a repaint would not do; before the
  // first folder there is nothing to read again.
  if (!FFolder.empty()) Refresh();
}

void TPTShellList::SetHideFolders(bool Value) {
  if (FHideFolders == Value) return;
  FHideFolders = Value;
  if (!FFolder.empty()) Refresh();
}

void TPTShellList::SetViewStyle(TPTViewStyle Value) {
  if (FViewStyle == Value) return;
  FViewStyle = Value;
  Invalidate();
}

void TPTShellList::SetStateImages(TCustomImageList* Value) {
  FStateImages = Value;
  Invalidate();
}

// Splits the filter at semicolons, trims the parts and drops empty ones: "*.c; ;*.h" gives two
// masks. Without any mask, Matches lets every file through.
void TPTShellList::SetFileFilter(const std::string& Value) {
  FFilter = Value;
  FMasks.clear();
  size_t start = 0;
  while (start <= Value.size()) {
    size_t end = Value.find(';', start);
    if (end == std::string::npos) end = Value.size();
    std::string mask = Trim(Value.substr(start, end - start));
    // "*.*" becomes "*" so that names without a dot match too. The masks are folded once here, and
    // Matches folds each name the same way, because Wild compares exact characters.
    if (!mask.empty()) FMasks.push_back(FoldNameCase(mask == "*.*" ? "*" : mask));
    start = end + 1;
  }
  if (!FFolder.empty()) Refresh();
}

bool TPTShellList::Matches(const std::string& Name) const {
  if (FMasks.empty()) return true;
  const std::string folded = FoldNameCase(Name);
  return std::any_of(FMasks.begin(), FMasks.end(), [&](const std::string& M) { return Wild(M, folded); });
}

bool TPTShellList::ReadFolder(const std::string& Path, std::vector<TPTShellItem>& Out) {
  TSearchRec rec;
  int32_t code = FindFirst(Join(Path, "*"), faAnyFile, rec);
  // Codes 2 and 18 count as a folder with nothing to list: the loop does not run and Out ends up
  // empty. Any other code but 0 fails and leaves Out untouched.
  if (code != 0 && code != 2 && code != 18) return false;
  std::vector<TPTShellItem> folders, files;
  for (; code == 0; code = FindNext(rec)) {
    if (rec.Name == "." || rec.Name == "..") continue;
    if (!FShowHidden && !rec.Name.empty() && rec.Name[0] == '.') continue;
    TPTShellItem item;
    item.Caption = rec.Name;
    item.FullPath = Join(Path, rec.Name);
    item.IsFolder = (rec.Attr & faDirectory) != 0;
    item.Size = rec.Size;
    item.Time = rec.Time;
    // The masks apply to files only, so folders can still be opened under a filter such as
    // "*.txt".
    if (item.IsFolder) {
      if (!FHideFolders) folders.push_back(std::move(item));
    } else if (Matches(rec.Name)) {
      files.push_back(std::move(item));
    }
  }
  FindClose(rec);
  // Folders and files are sorted apart, ignoring case, and joined with the folders first.
  auto byName = [](const TPTShellItem& A, const TPTShellItem& B) { return AnsiCompareText(A.Caption, B.Caption) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  Out = std::move(folders);
  for (auto& f : files) Out.push_back(std::move(f));
  return true;
}

// Row i of the list box and FEntries[i] must describe the same item, as drawing, selection and
// opening all use one index for both. Select holds exact captions; an empty one selects nothing.
void TPTShellList::Show(std::vector<TPTShellItem> List, const std::vector<std::string>& Select) {
  FEntries = std::move(List);
  TStrings* list = Items();
  list->BeginUpdate();
  list->Clear();
  for (const TPTShellItem& I : FEntries) list->Add(I.Caption);
  list->EndUpdate();
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (std::find(Select.begin(), Select.end(), FEntries[size_t(i)].Caption) != Select.end()) SetSelected(i, true);
}

bool TPTShellList::SetFolder(const std::string& Path) {
  const std::string folder = Normal(Path);
  std::vector<TPTShellItem> items;
  // The folder is read into a local list first, so a failure leaves the present folder, rows and
  // selection as they were.
  if (folder.empty() || !DirectoryExists(folder) || !ReadFolder(folder, items)) return false;
  FFolder = folder;
  Show(std::move(items), {});
  // The combo and the event come last, when FFolder and the rows already agree.
  if (FCombo) FCombo->FolderShown(FFolder);
  if (OnFolderChanged) OnFolderChanged(this);
  return true;
}

bool TPTShellList::GoUp() {
  std::string parent = ParentOf(FFolder);
  return !parent.empty() && SetFolder(parent);
}

void TPTShellList::Refresh() {
  std::vector<TPTShellItem> items;
  if (!ReadFolder(FFolder, items)) {
    // The folder is gone: the nearest folder above it that still exists.
    std::string up = ParentOf(FFolder);
    while (!up.empty() && !DirectoryExists(up)) up = ParentOf(up);
    // Going through SetFolder also tells the combo and OnFolderChanged, which a successful refresh
    // does not do.
    if (!up.empty()) SetFolder(up);
    return;
  }
  // Selection and check marks are carried over by caption, since rows can shift: with "a" and "c"
  // listed and "c" selected, a new "b" moves "c" from row 1 to row 2. They must be gathered before
  // Show replaces FEntries.
  std::vector<std::string> selected;
  for (int32_t i = 0; i < ItemCount(); ++i) {
    if (Selected(i)) selected.push_back(FEntries[size_t(i)].Caption);
    if (FEntries[size_t(i)].Checked)
      for (TPTShellItem& n : items)
        if (n.Caption == FEntries[size_t(i)].Caption) n.Checked = true;
  }
  Show(std::move(items), selected);
}

std::string TPTShellList::NewFolder() {
  if (FFolder.empty()) return "";
  std::string name = "New Folder";
  // Tries "New Folder", then "New Folder (2)", "New Folder (3)" and so on until no entry has the
  // name.
  for (int32_t n = 2; FileGetAttr(Join(FFolder, name)) != -1; ++n) name = "New Folder (" + std::to_string(n) + ")";
  const std::string path = Join(FFolder, name);
  if (!CreateDir(path)) return "";
  Refresh();
  // Leaves the new folder as the only selected row. With folders hidden it has no row, so nothing
  // stays selected, yet its path is returned.
  for (int32_t i = 0; i < ItemCount(); ++i) SetSelected(i, FEntries[size_t(i)].Caption == name);
  return path;
}

bool TPTShellList::Selected(int32_t Index) {
  if (Index < 0 || Index >= ItemCount()) return false;
  if (!FMultiSelect) return ItemIndex() == Index;
  // The message answers with a negative value on an error, which counts as not selected.
  return SendMessage(Handle(), LB_GETSEL, WPARAM(Index), 0) > 0;
}

void TPTShellList::SetSelected(int32_t Index, bool Value) {
  // The range check matters for the message below as well, where an index of -1 would mean all
  // rows.
  if (Index < 0 || Index >= ItemCount()) return;
  if (!FMultiSelect) {
    if (Value)
      SetItemIndex(Index);
    else if (ItemIndex() == Index)
      SetItemIndex(-1);
    return;
  }
  SendMessage(Handle(), LB_SETSEL, WPARAM(Value ? TRUE : FALSE), LPARAM(Index));
}

int32_t TPTShellList::SelectedIndex() {
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (Selected(i)) return i;
  return -1;
}

void TPTShellList::SetChecked(int32_t Index, bool Value) {
  if (Index < 0 || Index >= ItemCount() || FEntries[size_t(Index)].Checked == Value) return;
  FEntries[size_t(Index)].Checked = Value;
  Invalidate();
}

// Several rows can be found, because names that differ only in case may stand side by side in one
// folder.
std::vector<int32_t> TPTShellList::FindCaption(const std::string& Name) const {
  std::vector<int32_t> found;
  const std::string folded = FoldNameCase(Name);
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (FoldNameCase(FEntries[size_t(i)].Caption) == folded) found.push_back(i);
  return found;
}

void TPTShellList::OpenItem(int32_t Index) {
  if (Index < 0 || Index >= ItemCount()) return;
  if (FEntries[size_t(Index)].IsFolder) {
    // The path is a reference into FEntries, which Show replaces; SetFolder makes its own copy
    // first and does not read the reference afterwards.
    SetFolder(FEntries[size_t(Index)].FullPath);
  } else if (OnOpenFile) {
    OnOpenFile(this);
  }
}

void TPTShellList::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas* C = Canvas();
  C->FillRect(Rect);
  if (Index < 0 || Index >= ItemCount()) return;
  const TPTShellItem& item = FEntries[size_t(Index)];
  int32_t x = Rect.left + 2;
  if (FCheckBoxes) {
    // Two images are needed, 0 for unchecked and 1 for checked; with fewer, a plain frame is
    // drawn.
    if (FStateImages && FStateImages->Count() >= 2) {
      FStateImages->Draw(C, x, Rect.top + (Rect.bottom - Rect.top - FStateImages->Height()) / 2, item.Checked ? 1 : 0);
    } else {
      TRect box{x + 2, Rect.top + 3, x + 13, Rect.top + 14};
      C->FrameRect(box);
      if (item.Checked) C->TextOut(box.left + 2, Rect.top, "x");
    }
    x += CheckWidth;
  }
  // The folder mark stands for the folder icon.
  C->TextOut(x, Rect.top + 1, item.IsFolder ? "[" + item.Caption + "]" : item.Caption);
  if (FViewStyle == vsReport && !item.IsFolder) {
    const int32_t w = Rect.right - Rect.left;
    // Rounded up to whole kilobytes: 1 byte and 1024 bytes show 1 KB, 1025 bytes show 2 KB, and an
    // empty file 0 KB.
    const std::string size = std::to_string((item.Size + 1023) / 1024) + " KB";
    C->TextOut(Rect.left + w * 55 / 100, Rect.top + 1, size);
    if (item.Time > 0) {
      // The packed date: seconds/2, minutes, hours, day, month, year - 1980.
      const uint32_t t = uint32_t(item.Time);
      char text[32];
      // For example 0x586F53C0 holds 44, 3, 15, 10 and 30 and shows as 2024-03-15 10:30; the
      // seconds in the low five bits are left out.
      snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (t >> 25), (t >> 21) & 15, (t >> 16) & 31,
               (t >> 11) & 31, (t >> 5) & 63);
      C->TextOut(Rect.left + w * 72 / 100, Rect.top + 1, text);
    }
  }
}

void TPTShellList::DoStartDrag(TDragObject*& DragObject) {
  TCustomListBox::DoStartDrag(DragObject);
  // A drag object supplied by the inherited call takes precedence over the list's own.
  if (DragObject) return;
  std::vector<std::string> paths;
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (Selected(i)) paths.push_back(FEntries[size_t(i)].FullPath);
  // The list owns the object and hands out a bare pointer; it is kept until the next drag replaces
  // it.
  FDragObject = std::make_unique<TPTShellDragObject>(std::move(paths));
  DragObject = FDragObject.get();
}

void TPTShellList::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN: {
      const TPoint p{int16_t(LOWORD(M.LParam)), int16_t(HIWORD(M.LParam))};
      FPressed = false;
      if (FCheckBoxes) {
        const int32_t index = ItemAtPos(p, true);
        // The click area is the left margin of 2 plus CheckWidth, 18 pixels. Returning here keeps
        // the click from the list box, so checking an item does not change the selection.
        if (index >= 0 && p.x < ItemRect(index).left + 2 + CheckWidth) {
          SetChecked(index, !FEntries[size_t(index)].Checked);
          return;
        }
      }
      FPressed = ItemAtPos(p, true) >= 0;
      FPressPos = p;
      break;
    }
    case WM_LBUTTONUP: FPressed = false; break;
    case WM_MOUSEMOVE: {
      const TPoint p{int16_t(LOWORD(M.LParam)), int16_t(HIWORD(M.LParam))};
      // A press becomes a drag only once the pointer has moved by DragThreshold along either axis
      // with the button still down, so a slightly unsteady click stays a click.
      if (FPressed && FOleDrag && (M.WParam & MK_LBUTTON) && !Dragging() &&
          (std::abs(p.x - FPressPos.x) >= DragThreshold || std::abs(p.y - FPressPos.y) >= DragThreshold)) {
        // Cleared before the drag begins, so one press starts at most one drag.
        FPressed = false;
        if (SelectedIndex() >= 0) {
          BeginDrag(true);
          return;
        }
      }
      break;
    }
    case WM_KEYDOWN:
      if (M.WParam == VK_F1 + 4 /* F5 */) {
        Refresh();
        return;
      }
      if (M.WParam == VK_BACK) {
        GoUp();
        return;
      }
      break;
    case WM_GETDLGCODE:
      // The inherited answer has to be there first; the arrow key flag is then added to it.
      TCustomListBox::WndProc(M);
      M.Result |= DLGC_WANTARROWS;
      return;
    case CN_COMMAND:
      if (HIWORD(M.WParam) == LBN_SELCHANGE) {
        if (OnChange) OnChange(this);
      } else if (HIWORD(M.WParam) == LBN_DBLCLK) {
        // Without a current row, the first selected one is opened; OpenItem ignores -1.
        OpenItem(ItemIndex() >= 0 ? ItemIndex() : SelectedIndex());
      }
      return;
  }
  TCustomListBox::WndProc(M);
}

// ---------------------------------------------------------------------------------
// TPTShellCombo

TPTShellCombo::TPTShellCombo(TComponent* AOwner) : TCustomComboBox(AOwner) { SetStyle(csDropDownList); }

std::string TPTShellCombo::EntryPath(int32_t Index) const {
  return Index >= 0 && Index < int32_t(FPaths.size()) ? FPaths[size_t(Index)] : "";
}

void TPTShellCombo::FolderShown(const std::string& Folder) {
  FPath = Normal(Folder);
  std::vector<std::string> paths;
  // From "/" down to the folder, indented by depth.
  std::vector<std::string> chain;
  // For "/home/ann" the chain is "/home/ann", "/home", "/", then reversed; the rows read "/",
  // "home" indented by two spaces and "ann" by four.
  for (std::string p = FPath; !p.empty(); p = ParentOf(p)) chain.push_back(p);
  std::reverse(chain.begin(), chain.end());
  std::vector<std::string> texts;
  for (size_t i = 0; i < chain.size(); ++i) {
    paths.push_back(chain[i]);
    texts.push_back(std::string(i * 2, ' ') + (chain[i] == "/" ? "/" : ExtractFileName(chain[i])));
  }
  auto addPlace = [&](const std::string& P, const std::string& Text) {
    const std::string n = Normal(P);
    // A place already listed is skipped, so a home folder that lies on the way to the shown folder
    // appears once.
    if (n.empty() || std::find(paths.begin(), paths.end(), n) != paths.end()) return;
    paths.push_back(n);
    texts.push_back(Text);
  };
  const char* homeVar = std::getenv("HOME");
  const std::string home = homeVar ? homeVar : "";
  if (!home.empty()) addPlace(home, home);
  for (const auto& [letter, folder] : MappedDrives()) addPlace(folder, std::string(1, letter) + ": " + folder);
  // While this is set, Change does not take the refilling of the rows for a choice by the user.
  FFilling = true;
  FPaths = paths;
  Items()->BeginUpdate();
  Items()->Clear();
  for (const std::string& t : texts) Items()->Add(t);
  Items()->EndUpdate();
  // The shown folder is the last of the chain, and the places come after it, so its row is the
  // chain's length less one.
  SetItemIndex(int32_t(chain.size()) - 1);
  FFilling = false;
}

bool TPTShellCombo::SetPath(const std::string& Value) {
  // With a list attached, the list decides whether the folder can be shown; otherwise the combo
  // only checks that it exists and fills its own rows.
  if (FList) return FList->SetFolder(Value);
  if (!DirectoryExists(Normal(Value))) return false;
  FolderShown(Value);
  return true;
}

bool TPTShellCombo::GoUp() {
  std::string parent = ParentOf(FPath);
  return !parent.empty() && SetPath(parent);
}

void TPTShellCombo::Change() {
  TCustomComboBox::Change();
  if (FFilling) return;
  const std::string path = EntryPath(ItemIndex());
  // Choosing the present folder does nothing. When the chosen one cannot be shown, the rows are
  // built again for FPath, which puts the selection back on the old folder.
  if (!path.empty() && path != FPath && !SetPath(path)) FolderShown(FPath);
}
