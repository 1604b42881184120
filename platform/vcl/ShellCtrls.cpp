#include "vcl/ShellCtrls.h"

#include <algorithm>
#include <cstring>

#include "base/Clock.h"
#include "rtl/SysUtils.h"
#include "win/Paths.h"
#include "win/ShlObj.h"
#include "win/SysInfo.h"

MM_IMPLEMENT_CLASS(TShellTreeView)

namespace {

std::string JoinPath(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// Whether Path lies in Folder ("/" holds everything).
bool Within(const std::string& Path, const std::string& Folder) {
  if (Folder == "/") return !Path.empty() && Path[0] == '/';
  return Path == Folder ||
         (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 && Path[Folder.size()] == '/');
}

int32_t WheelLines() {
  UINT lines = 3;
  SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  return int32_t(std::max<UINT>(lines, 1));
}

}  // namespace

TShellTreeView::TShellTreeView(TComponent* AOwner) : TCustomOutline(AOwner) { SetOutlineStyle(osTreePictureText); }

TShellTreeView::~TShellTreeView() { DestroyHandle(); }

TOutlineNode* TShellTreeView::AddNode(TOutlineNode* Parent, const std::string& Text, const std::string& Path,
                                      bool Folder) {
  auto entry = std::make_unique<TEntry>();
  entry->Path = Path;
  entry->Folder = Folder;
  entry->Listed = !Folder;
  TOutlineNode* node = Model().AddChildNode(Parent, Text, entry.get());
  FEntries.push_back(std::move(entry));
  return node;
}

void TShellTreeView::SetRoot(const std::string& Path) {
  BeginUpdate();
  Clear();
  FEntries.clear();
  LPITEMIDLIST root = mmwindows::MakeItemList(Path);
  AddNode(Model().Root(), mmwindows::ItemDisplayName(root), Path, true);
  CoTaskMemFree(root);
  EndUpdate();
  SetSelectedItem(1);
  List(Items(1));
  Expand(Items(1));
}

void TShellTreeView::List(TOutlineNode* Node) {
  TEntry* entry = Node ? EntryOf(Node) : nullptr;
  if (!entry || entry->Listed) return;
  entry->Listed = true;
  if (entry->Path.empty()) {
    // The virtual root: the home folder, the file system and the drive map's folders.
    const char* home = std::getenv("HOME");
    if (home && *home && std::string(home) != "/") {
      LPITEMIDLIST item = mmwindows::MakeItemList(home);
      AddNode(Node, mmwindows::ItemDisplayName(item), home, true);
      CoTaskMemFree(item);
    }
    AddNode(Node, "/", "/", true);
    for (auto& [letter, folder] : DriveMapDrives()) AddNode(Node, std::string(1, letter) + ": " + folder, folder, true);
  } else {
    // A link that leads back to a folder above lists nothing: no loop.
    std::string real = mmwindows::ShellRealPath(entry->Path);
    for (TOutlineNode* p = Node->Parent(); p && p != Model().Root(); p = p->Parent())
      if (!EntryOf(p)->Path.empty() && mmwindows::ShellRealPath(EntryOf(p)->Path) == real) real.clear();
    if (real.empty()) return;
    for (auto& e : mmwindows::ShellListFolder(entry->Path, FIncludeFiles))
      AddNode(Node, e.Name, JoinPath(entry->Path, e.Name), e.Folder);
  }
  UpdateRows();
  Invalidate();
}

bool TShellTreeView::SelectCell(int32_t ACol, int32_t ARow) {
  TOutlineNode* before = Model().SelectedNode();
  TCustomOutline::SelectCell(ACol, ARow);
  TOutlineNode* node = RowNode(ARow);
  if (node && node != before) {
    List(node);
    if (OnChange) OnChange(this);
  }
  return true;
}

void TShellTreeView::KeyPress(char& Key) {
  // A folder not read yet is read before it opens.
  if (Key == '+' || Key == '*') List(Model().SelectedNode());
  if (Key == '+' || Key == '-' || Key == '*' || uint8_t(Key) < 0x20 || Key == 0x7F) {
    TCustomOutline::KeyPress(Key);
    return;
  }
  // Letters typed within a second of each other make one name to find; a new name starts
  // after the selected row, so the same letter again steps to the next match.
  const uint32_t now = GetTickCount();
  if (now - FTypedAt > 1000) FTyped.clear();
  FTypedAt = now;
  const uint8_t code = uint8_t(Key);
  if (code < 0x80) {
    FTyped += Key;
  } else {  // a Windows-1252 letter of the Latin-1 range, kept as UTF-8
    FTyped += char(0xC0 | (code >> 6));
    FTyped += char(0x80 | (code & 0x3F));
  }
  Key = 0;
  UpdateRows();
  const int32_t rows = RowCount();
  if (rows == 0) return;
  auto find = [&](const std::string& Typed, int32_t From) {
    const std::string wanted = AnsiUpperCase(Typed);
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t row = (From + i) % rows;
      if (AnsiUpperCase(RowNode(row)->Text()).compare(0, wanted.size(), wanted) == 0) return row;
    }
    return -1;
  };
  const int32_t current = std::max(Row(), 0);
  int32_t row = find(FTyped, FTyped.size() == 1 ? current + 1 : current);
  // The same letter typed again and again steps through the names that start with it.
  if (row < 0 && FTyped.find_first_not_of(FTyped[0]) == std::string::npos) row = find(FTyped.substr(0, 1), current + 1);
  if (row >= 0) SetRow(row);
}

TBitmap* TShellTreeView::NodePicture(TOutlineNode* Node) {
  // A folder is a folder before it is read, and when it holds nothing.
  if (!EntryOf(Node)->Folder) return PictureLeaf();
  return Node->Expanded() && Node->HasItems() ? PictureOpen() : PictureClosed();
}

// The wheel scrolls the rows, as many a notch as the desktop says, and leaves the
// selection where it is.
bool TShellTreeView::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (!TCustomOutline::DoMouseWheelDown(Shift, MousePos)) SetTopRow(TopRow() + WheelLines());
  return true;
}

bool TShellTreeView::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (!TCustomOutline::DoMouseWheelUp(Shift, MousePos)) SetTopRow(TopRow() - WheelLines());
  return true;
}

std::string TShellTreeView::SelectedPath() {
  TOutlineNode* node = Model().SelectedNode();
  return node ? EntryOf(node)->Path : "";
}

bool TShellTreeView::SelectedIsFolder() {
  TOutlineNode* node = Model().SelectedNode();
  return node && EntryOf(node)->Folder;
}

bool TShellTreeView::SelectPath(const std::string& Path) {
  TOutlineNode* node = Items(1);
  if (!node) return false;
  std::string target = Path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // Down from the top, one folder at a time, the deepest that holds the path.
  for (;;) {
    List(node);
    TOutlineNode* next = nullptr;
    size_t best = 0;
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
      TOutlineNode* child = node->Child(i);
      const std::string& p = EntryOf(child)->Path;
      if (Within(target, p) && (!next || p.size() > best)) {
        next = child;
        best = p.size();
      }
    }
    if (!next) break;
    node = next;
  }
  if (!EntryOf(node)->Path.empty() && !Within(target, EntryOf(node)->Path)) return false;
  SetSelectedItem(node->Index());
  List(node);
  return true;
}
