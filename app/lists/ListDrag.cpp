// The course of a drag between the lists and trees: entering and leaving controls, the
// drag timer's scrolling, expanding and placeholder play lists, and the drop.
#include <algorithm>

#include "base/Clock.h"
#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "titles/Archive.h"
#include "titles/TitleInfo.h"

namespace {

// The placeholder play list that lets a drop land inside an empty folder.
constexpr const char* PlaceholderName = "AB--------AB";
constexpr uint32_t DragPause = 1000;

bool IsDeck(int32_t Tag) { return Tag == liDeck1 || Tag == liDeck2; }

}  // namespace

void TMainLists::ListBoxStartDrag() {
  FDrag = TDragState();
  FDrag.Active = true;
  if (TOutlineModel* tree = FHost.Archive().GetGroupTree(liPlayLists))
    if (TOutlineNode* node = tree->SelectedNode()) FDrag.SelectedPlayList = node->Text();
}

void TMainLists::ListBoxEndDrag() {
  TOutlineModel* tree = FHost.Archive().GetGroupTree(liPlayLists);
  bool moved = false;
  if (tree && !FDrag.Placeholders.empty()) {
    TOutlineNode* selected = tree->SelectedNode();
    std::string before = selected ? selected->Text() : std::string();
    for (const std::string& name : FDrag.Placeholders) {
      for (int32_t i = tree->ItemCount(); i >= 1; --i)
        if (tree->Items(i)->Text() == name) {
          tree->Delete(i);
          break;
        }
    }
    TOutlineNode* now = tree->SelectedNode();
    moved = !now || now->Text() != before;
  }
  // The selection moved with the removed placeholders: the former play list again.
  if (tree && moved && !FDrag.SelectedPlayList.empty())
    for (int32_t i = 1; i <= tree->ItemCount(); ++i)
      if (tree->Items(i)->Text() == FDrag.SelectedPlayList) {
        tree->SetSelectedItem(i);
        break;
      }
  FDrag = TDragState();
}

int32_t TMainLists::DragEntered(const TDragPart& Source, const TDragPart& Target) {
  if (Target.Kind == TDragPart::dpTree) {
    if (FDrag.Over.Kind != TDragPart::dpTree || FDrag.Over.ListIndex != Target.ListIndex ||
        FDrag.Over.Item != Target.Item)
      FDrag.OverTime = GetTickCount();
    FDrag.Over = Target;
  } else {
    FDrag.Over = TDragPart();
  }
  FDrag.Left = -1;
  FDrag.Cursor = GetDragOperation(Source, Target);
  return FDrag.Cursor;
}

void TMainLists::DragLeft(const TDragPart& Target) {
  FDrag.Left = Target.Kind == TDragPart::dpList ? Target.ListIndex : -1;
  FDrag.LeftTime = GetTickCount();
  FDrag.Over = TDragPart();
}

int32_t TMainLists::DragTimerExpired(const TDragPart& Source, int32_t PointerX, int32_t PointerY,
                                     int32_t PixelsPerInch) {
  if (!FDrag.Active) return crDragKeep;
  uint32_t now = GetTickCount();
  // Near a list it left: one row a turn towards the pointer.
  if (FDrag.Left >= 0) {
    TListControl* list = FHost.ListControl(FDrag.Left);
    if (!list || now - FDrag.LeftTime <= DragPause) return crDragKeep;
    int32_t reach = 30 * std::max(PixelsPerInch, 1) / 96;
    int32_t height = list->ClientHeight();
    bool within = PointerX >= 0 && PointerX < list->ClientWidth();
    int32_t count = list->Items()->Count();
    int32_t top = list->TopIndex();
    if (within && PointerY < 0 && PointerY >= -reach && top > 0)
      list->SetTopIndex(top - 1);
    else if (within && PointerY >= height && PointerY < height + reach && top < count - list->VisibleRows())
      list->SetTopIndex(top + 1);
    return crDragKeep;
  }
  // Over a tree: a collapsed node opens, an empty play-list folder takes a placeholder.
  if (FDrag.Over.Kind == TDragPart::dpTree && now - FDrag.OverTime > DragPause) {
    TOutlineModel* tree = FHost.Archive().GetGroupTree(FDrag.Over.ListIndex);
    TOutlineNode* node =
        tree && FDrag.Over.Item > 0 && FDrag.Over.Item <= tree->ItemCount() ? tree->Items(FDrag.Over.Item) : nullptr;
    if (node && node->HasItems() && !node->Expanded()) {
      node->Expand();
      FHost.RepaintTree(FDrag.Over.ListIndex);
      FDrag.OverTime = now;
      return crDragKeep;
    }
    bool folder = node && !TArchive::NodeList(node);
    if (folder && !node->HasItems() && FDrag.Over.ListIndex == liPlayLists && Source.Kind == TDragPart::dpTree &&
        Source.ListIndex == liPlayLists) {
      std::string name = MakeUniqueNodeName(liPlayLists, PlaceholderName);
      if (AddPlayList(FDrag.Over.Item, name, false) > 0) {
        FDrag.Placeholders.push_back(name);
        node->Expand();
        FHost.RepaintTree(liPlayLists);
      }
      FDrag.OverTime = now;
      return crDragKeep;
    }
  }
  // Ctrl pressed or let go: the cursor follows at once.
  if (FDrag.Over.Kind == TDragPart::dpOther) return crDragKeep;
  int32_t cursor = GetDragOperation(Source, FDrag.Over);
  if (cursor == FDrag.Cursor) return crDragKeep;
  FDrag.Cursor = cursor;
  return cursor;
}

void TMainLists::ListBoxDragDrop(const TDragPart& Source, const TDragPart& Target, int32_t X, int32_t Y) {
  bool ctrl = FHost.CtrlDown();
  bool writer = FHost.WriterMode();
  TListControl* source = Source.Kind == TDragPart::dpList ? FHost.ListControl(Source.ListIndex) : nullptr;
  TListControl* target = Target.Kind == TDragPart::dpList ? FHost.ListControl(Target.ListIndex) : nullptr;
  int32_t from = Source.ListIndex, to = Target.ListIndex;
  // 9: a fade setting on a deck-list line.
  if (Source.Kind == TDragPart::dpFade) {
    if (!target || !IsDeck(to)) return;
    int32_t index = target->TopIndex() + Y / target->ItemHeight();
    if (Y < 0 || index >= target->Items()->Count()) return;
    DropFadeOnLine(target, index, FHost.FadeDisplayCurve());
    target->SetHighLight(0, -1, TColor(0));
    ShowCurrentTitle(to, false);
    return;
  }
  // 4: a list header on the play-list tree makes a new play list of the whole list.
  if (Source.Kind == TDragPart::dpHeader) {
    if (Target.Kind != TDragPart::dpTree || to != liPlayLists) return;
    TListControl* list = FHost.ListControl(from);
    if (!list) return;
    std::string name = MakeUniqueNodeName(liPlayLists, "Playlist");
    int32_t item = AddPlayList(Target.Item, name, true);
    TStringList* lines = item > 0 ? GetGroupFiles(liPlayLists, item) : nullptr;
    if (!lines) return;
    lines->Assign(list->Items());
    TOutlineModel* tree = FHost.Archive().GetGroupTree(liPlayLists);
    if (tree && tree->SelectedItem() == item) ShowGroup(liPlayLists, item);
    return;
  }
  if (Source.Kind == TDragPart::dpTree) {
    // 5: a node dropped on its own tree moves in front of the node there, or to the end.
    if (Target.Kind == TDragPart::dpTree && to == from) {
      TOutlineModel* tree = FHost.Archive().GetGroupTree(from);
      TOutlineNode* node = tree ? tree->SelectedNode() : nullptr;
      if (!node) return;
      TOutlineNode* before = Target.Item > 0 && Target.Item <= tree->ItemCount() ? tree->Items(Target.Item) : nullptr;
      if (before == node) return;
      bool expanded = node->Expanded();
      if (!tree->MoveNode(node, before ? before->Parent() : tree->Items(0), before)) return;
      node->SetExpanded(expanded);
      if (from == liPlayLists)
        FHost.Archive().PlaylistsChanged(nullptr);
      else
        FHost.Archive().ArchiveChanged(nullptr);
      tree->SetSelectedItem(node->Index());
      FHost.RepaintTree(from);
      return;
    }
    // 3: a node's lines into a deck list, or the writer's list.
    if (target && (IsDeck(to) || (to == liRipper && writer))) {
      bool many = FHost.SelectedNodeTitles(from) && FHost.SelectedNodeTitles(from)->Count() > 10;
      if (many) FHost.SetWaitCursor(true);
      FHost.AddGroupToList(from, target, DropRowAt(target, Y));
      if (many) FHost.SetWaitCursor(false);
    }
    return;
  }
  if (!source) return;
  // 2: a list's selected lines into the node under the point.
  if (Target.Kind == TDragPart::dpTree) {
    if (!FHost.NodeTitleListAt(to, X, Y) || Target.Item <= 0) return;
    if (from == liFileList && Target.NodeSelected) return;
    bool many = source->SelCount() > 10;
    if (many) FHost.SetWaitCursor(true);
    AddSelectedToGroup(to, Target.Item, source);
    if (from == liFileList && !ctrl) RemoveSelectedLines(source, false);
    if (many) FHost.SetWaitCursor(false);
    return;
  }
  if (!target) return;
  // The monitor's line, when it plays from another list than the target.
  std::string monitor;
  if (FHost.MonitorListIndex() >= 0 && FHost.MonitorListIndex() != to) monitor = FHost.MonitorLine();
  bool shared = false;
  if (!monitor.empty())
    for (int32_t i = 0; i < source->Items()->Count() && !shared; ++i) shared = source->Items()->Strings(i) == monitor;
  if (to == liFileList && !FHost.PlayListsVisible() && (IsDeck(from) || from == liRipper)) {
    // 1: into the archive's file list: no entry ids, no duplicates; a deck list gives its lines up.
    if (!FHost.HasRight(rtArchiveReadOnly)) {
      InsertFromControl(source, target, -1);
      if (IsDeck(from)) RemoveSelectedLines(source, false);
    }
  } else if (from == to) {
    // 6: within one list.
    if (to == liRipper && !writer) return;
    MoveSelectedLines(target, DropRowAt(target, Y));
    if (to == liFileList) ShowCurrentTitle(liFileList, false);
  } else {
    // 7: into another list; between the deck lists without Ctrl, a move.
    InsertFromControl(source, target, DropRowAt(target, Y));
    bool plain = from != liFileList && from != liRipper && to != liFileList && to != liRipper;
    if (plain && !ctrl) RemoveSelectedLines(source, false);
  }
  // 8
  if (shared) FHost.StopMonitor();
}
