// The archive's trees beside the file list: the group tree, the sorted archive tree and
// the play-list tree as group lists over the archive's own trees, one shown at a time
// under the trees' header. A click, the keys and type-ahead select a node, which the
// file list then shows; the right button opens the trees' pop-up menu for the node under
// the mouse.
#include <algorithm>

#include "controls/MMGroups.h"
#include "controls/MMLstBox.h"
#include "core/MMString.h"
#include "lists/ListsPane.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

namespace {

// The trees' place in the 800 x 600 design: left of the file list, their slider between.
constexpr int32_t TreesLeft = 0, TreesTop = 332, TreesWidth = 188, TreesHeight = 88;
// The order is fixed: slot 0, 1 and 2 must match the Models array in MakeTrees and the list
// numbers counted up from liGroupList.
constexpr const char* TreeNames[3] = {"GroupList", "ArchivList", "PlayLists"};

// The commands of the trees' menu, by the items' Tag.
enum TGroupsCommand : int32_t {
  // Used by separators and by the heads of sub-menus; BuildGroupsPopup gives such items no click
  // handler.
  gcNone,
  gcAdd,
  gcAddSub,
  gcRename,
  gcRemove,
  gcClear,
  gcExpandAll,
  gcCollapseAll,
  gcExpand,
  gcCollapse,
  gcAddFiles,
  gcSearchDisk,
  gcSorted,
  gcPrintGroup,
  gcPrintSubGroups,
  gcPrintArchive,
  gcUpdateGroup,
  gcArchivUpdate,
  gcBackupSave,
  gcBackupRestore,
  gcNormalize,
};

struct TGroupsItem {
  const char* Name;
  const char* Caption;
  // The command is stored in the item's Tag together with Marks, joined by OR. Its value must
  // therefore stay within MenuTagValueMask and share no bit with the marks, or menGroupsClick
  // would read another command.
  TGroupsCommand Command;
  // The sub-menu it belongs to, nil for the menu itself.
  const char* Parent;
  // Collapsible marks (the optional items: updates, the disk search, backups,
  // normalising, sorting and printing, with their separators).
  int32_t Marks = 0;
};
constexpr int32_t GroupsOptional = MenuTagOptional;
// A sub-menu's head must stand before its entries. BuildGroupsPopup looks up the parent by name
// among the items already made, and an entry whose parent isn't found lands in the menu itself.
constexpr TGroupsItem GroupsItems[] = {
    {"menGroupsAdd", "Add Group", gcAdd, nullptr},
    {"menGroupsAddSub", "Add Sub Group", gcAddSub, nullptr},
    {"menGroupsRename", "Rename", gcRename, nullptr},
    {"menGroupsRemove", "Remove", gcRemove, nullptr},
    {"menGroupsClear", "Clear", gcClear, nullptr},
    {"GroupsSep1", "-", gcNone, nullptr},
    {"menGroupsExpandAll", "Full Expand", gcExpandAll, nullptr},
    {"menGroupsCollapseAll", "Full Collapse", gcCollapseAll, nullptr},
    {"menGroupExpand", "Expand", gcExpand, nullptr},
    {"menGroupCollapse", "Collapse", gcCollapse, nullptr},
    {"GroupsSep2", "-", gcNone, nullptr},
    {"menGroupsAddFiles", "Add Files...", gcAddFiles, nullptr},
    {"menGroupsFileUpdate", "File Update", gcNone, nullptr, GroupsOptional},
    {"menGroupsUpdateGroup", "Update Group", gcUpdateGroup, "menGroupsFileUpdate"},
    {"menGroupArchivUpdate", "Archive Update...", gcArchivUpdate, "menGroupsFileUpdate"},
    {"GroupsSepUpdate", "-", gcNone, nullptr, GroupsOptional},
    {"menGroupsSearchDisk", "Search Disk for Files...", gcSearchDisk, nullptr, GroupsOptional},
    {"GroupsSep3", "-", gcNone, nullptr, GroupsOptional},
    {"menGroupsBackup", "Backup", gcNone, nullptr, GroupsOptional},
    {"menGroupsSave", "Save...", gcBackupSave, "menGroupsBackup"},
    {"menGroupsRestore", "Restore...", gcBackupRestore, "menGroupsBackup"},
    {"GroupsSepBackup", "-", gcNone, nullptr, GroupsOptional},
    {"menGroupsNormalize", "Normalize...", gcNormalize, nullptr, GroupsOptional},
    {"GroupsSepNormalize", "-", gcNone, nullptr, GroupsOptional},
    {"menGroupsSorted", "Sorted", gcSorted, nullptr, GroupsOptional},
    {"GroupsSep4", "-", gcNone, nullptr, GroupsOptional},
    {"menGroupsPrint", "Print", gcNone, nullptr, GroupsOptional},
    {"menGroupsPrintGroup", "Print Group...", gcPrintGroup, "menGroupsPrint"},
    {"menGroupsPrintSubGroups", "Print Group with Subgroups...", gcPrintSubGroups, "menGroupsPrint"},
    {"menGroupsPrintArchive", "Print Archive...", gcPrintArchive, "menGroupsPrint"},
};

// Gives nil when no component has the name or when it isn't a menu item, so callers test the
// result before using it.
TMenuItem* GroupsItem(TComponent* Owner, const char* Name) {
  return dynamic_cast<TMenuItem*>(Owner->FindComponent(Name));
}

}  // namespace

// ---------------------------------------------------------------------------------
// Making the trees.

void TListsPane::MakeTrees() {
  // The trees stand in the explorer, at the left of the file list.
  int32_t Left = TreesLeft, Top = TreesTop;
  TWinControl* Place = TreePlace(Left, Top);
  FTreeHeader = new TPaintBox(&FWindow);
  FTreeHeader->SetName("GroupListHeader");
  FTreeHeader->SetParent(Place);
  FTreeHeader->SetTag(liGroupList);
  FTreeHeader->SetBounds(Left, Top, TreesWidth, 11);
  // Header and trees are made hidden. At the end of MakeTrees one tree is shown; the header stays
  // hidden here.
  FTreeHeader->SetVisible(false);
  FTreeHeader->Font()->SetHeight(FViews->FontHeight());
  FTreeHeader->OnPaint = TNotifyEvent(this, &TListsPane::TreeHeaderPaint);
  FTreeHeader->OnClick = TNotifyEvent(this, &TListsPane::TreeHeaderClick);
  FTreeHeader->OnDblClick = TNotifyEvent(this, &TListsPane::TreeHeaderDblClick);
  FTreeHeader->OnMouseUp = TMouseEvent(this, &TListsPane::TreeHeaderMouseUp);
  TOutlineModel* Models[3] = {&FArchive.GroupTree(), &FArchive.SortedTree(), &FArchive.PlayListTree()};
  for (int32_t I = 0; I < 3; ++I) {
    auto* T = new TMMGroupList(&FWindow);
    T->SetName(TreeNames[I]);
    T->SetParent(Place);
    T->SetTag(liGroupList + I);
    T->SetBounds(Left, Top, TreesWidth, TreesHeight);
    // The group list shows the archive's own tree and not a copy. That is why changes made by the
    // archive need RepaintTree to count the rows again.
    T->SetModel(Models[I]);
    T->SetItemSeparator(".");
    T->SetItemHeight(13);
    T->SetColor(ListColor);
    T->SetTreeColor(ListFontColor);
    T->Font()->SetColor(ListFontColor);
    T->Font()->SetHeight(FViews->FontHeight());
    T->SetSelectedColor(ListSelectedColor);
    T->SetSelectedFontColor(ListSelectedFontColor);
    T->SetFocusColor(ListFocusColor);
    T->SetHighLightFontColor(ListFontColorHigh1);
    T->SetDragAccept(true);
    T->SetVisible(false);
    T->OnClick = TNotifyEvent(this, &TListsPane::TreeClick);
    T->OnMouseDown = TMouseEvent(this, &TListsPane::TreeMouseDown);
    T->OnStartDrag = TStartDragEvent(this, &TListsPane::ListStartDrag);
    T->OnDragOver = TDragOverEvent(this, &TListsPane::ListDragOver);
    T->OnDragDrop = TDragDropEvent(this, &TListsPane::ListDragDrop);
    T->OnEndDrag = TEndDragEvent(this, &TListsPane::ListEndDrag);
    T->OnMouseUp = TMouseEvent(this, &TListsPane::TreeMouseUp);
    T->OnKeyDown = TKeyEvent(this, &TListsPane::TreeKeyDown);
    T->OnKeyUp = TKeyEvent(this, &TListsPane::TreeKeyUp);
    T->OnKeyPress = TKeyPressEvent(this, &TListsPane::TreeKeyPress);
    T->OnMouseWheelDown = TMouseWheelUpDownEvent(this, &TListsPane::TreeWheelDown);
    T->OnMouseWheelUp = TMouseWheelUpDownEvent(this, &TListsPane::TreeWheelUp);
    T->OnStartDrop = TNotifyEvent(this, &TListsPane::TreeStartDrop);
    T->OnFileDrop = TMMFileDropEvent(this, &TListsPane::TreeFileDrop);
    T->OnStopDrop = TNotifyEvent(this, &TListsPane::TreeStopDrop);
    // The header's text takes the focus colour of the tree shown under it.
    T->OnFocusChanged = TNotifyEvent(this, &TListsPane::TreeFocusChanged);
    // However the tree scrolls or its rows change, the trees' slider follows.
    T->OnTopRowChanged = TNotifyEvent(this, &TListsPane::GroupListUpdateScrolling);
    T->OnRowCountChanged = TNotifyEvent(this, &TListsPane::GroupListUpdateScrolling);
    FTrees[size_t(I)] = T;
  }
  // The archive shows its nodes through the window and reports its long work in the
  // progress dialog.
  FArchive.Callbacks.ShowGroup = [this](int32_t Tree, int32_t Item) { FLists->ShowGroup(Tree, Item); };
  // The archive reports each step as a text, and an empty text ends the report; ProgressStep opens
  // and closes the dialog by that.
  FArchive.Callbacks.Progress = [this](const std::string& Text) { ProgressStep(Text); };
  // The input box sits behind a function object, so InputText doesn't depend on the dialog itself
  // and another one can be put in its place.
  RunInputBox = [](const std::string& Caption, const std::string& Prompt, std::string& Value) {
    return InputQuery(Caption, Prompt, Value);
  };
  FArchive.PlayListsVisible = !AppSettings.GroupsVisible;
  // The list number less liGroupList is the slot: liGroupList + 1 gives 1, the sorted tree. As all
  // three were made hidden, exactly one is visible afterwards.
  FTrees[size_t(FArchive.ActiveListIndex() - liGroupList)]->SetVisible(true);
}

// Any list number may be asked for. Numbers outside the three trees give nil, which the methods
// below treat as nothing to do, or answer with 0, false or nil.
TMMGroupList* TListsPane::Tree(int32_t ListIndex) const {
  return ListIndex >= liGroupList && ListIndex <= liPlayLists ? FTrees[size_t(ListIndex - liGroupList)] : nullptr;
}

// The test for a nil Sender matters because an unfilled slot is nil too and would otherwise match
// it. The answer is -1 for anything that isn't one of the trees.
int32_t TListsPane::TreeIndexOf(TObject* Sender) const {
  for (int32_t I = 0; I < 3; ++I)
    if (Sender && Sender == FTrees[size_t(I)]) return liGroupList + I;
  return -1;
}

void TListsPane::ShowTree(int32_t ListIndex) {
  TMMGroupList* Shown = Tree(ListIndex);
  if (!Shown) return;
  // The archive is told which kind of tree is shown before the boxes change, and this flag alone
  // separates the play lists from the other two.
  FArchive.PlayListsVisible = ListIndex == liPlayLists;
  for (TMMGroupList* T : FTrees)
    if (T != Shown) T->SetVisible(false);
  Shown->SetVisible(true);
  if (FTreeHeader) FTreeHeader->Invalidate();
  // The play lists leave the sorting as it is. Going from the group tree to the sorted one finds
  // GroupsSorted false where true is wanted, so the order is switched and the method ends there.
  // Coming back from the play lists to a tree whose order already fits falls through to ShowGroup.
  if (ListIndex != liPlayLists && FArchive.GroupsSorted() != (ListIndex == liArchivList)) {
    // The sorted view shows its own selected node (and builds the tree when stale).
    FArchive.SetGroupsSorted(ListIndex == liArchivList);
    return;
  }
  FLists->ShowGroup(ListIndex, Shown->SelectedItem());
}

// ---------------------------------------------------------------------------------
// The trees as the list operations and the list views see them.

bool TListsPane::PlayListsVisible() { return FTrees[2] && FTrees[2]->Visible(); }
bool TListsPane::ArchivListVisible() { return FTrees[1] && FTrees[1]->Visible(); }

bool TListsPane::TreeNodeSelected() {
  TOutlineModel* M = FArchive.GetActiveGroupTree();
  return M && M->SelectedNode() != nullptr;
}

bool TListsPane::TreeVisible(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  return T && T->Visible();
}

int32_t TListsPane::ActiveGroupTree() { return FArchive.ActiveListIndex(); }

TStrings* TListsPane::NodeTitleListAt(int32_t Tree_, int32_t X, int32_t Y) {
  TMMGroupList* T = Tree(Tree_);
  if (!T) return nullptr;
  const int32_t Item = T->GetItem(X, Y);
  // Nodes are numbered from 1, so a result of 0 or less means that no node lies under the point.
  return Item > 0 ? TArchive::NodeList(T->Items(Item)) : nullptr;
}

TStrings* TListsPane::SelectedNodeTitles(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  return T ? TArchive::NodeList(T->Model().SelectedNode()) : nullptr;
}

// Must be paired with EndTreeUpdate: as long as the tree's update count is above zero, RepaintTree
// returns without doing anything.
void TListsPane::BeginTreeUpdate(int32_t Tree_) {
  if (TMMGroupList* T = Tree(Tree_)) T->BeginUpdate();
}

void TListsPane::EndTreeUpdate(int32_t Tree_) {
  if (TMMGroupList* T = Tree(Tree_)) T->EndUpdate();
}

void TListsPane::ShowGroup(int32_t Tree_) {
  if (TMMGroupList* T = Tree(Tree_)) FLists->ShowGroup(Tree_, T->SelectedItem());
}

void TListsPane::AddGroupToList(int32_t Tree_, TListControl* List, int32_t Index) {
  if (TMMGroupList* T = Tree(Tree_)) FLists->AddGroupToList(Tree_, T->SelectedItem(), Index, List);
}

void TListsPane::RepaintTree(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  if (!T || T->GetUpdateCount() > 0) return;
  // The archive changes its trees' nodes directly: the rows are counted anew.
  T->UpdateRows();
  T->Invalidate();
  // The three trees share one slider, so a hidden tree must not set it to its own rows.
  if (T->Visible()) FViews->UpdateListSlider(Tree_);
}

void TListsPane::SelectTreeNode(int32_t Tree_, int32_t Item, int32_t TopRow) {
  TMMGroupList* T = Tree(Tree_);
  // The valid numbers run from 1 to ItemCount inclusive. A remembered node that no longer exists
  // is ignored, and selection and scrolling stay as they were.
  if (!T || Item < 1 || Item > T->ItemCount()) return;
  T->SetSelectedItem(Item);
  // The top row is set after the selection, so the place asked for stands even if selecting a node
  // scrolls the tree.
  T->SetTopRow(TopRow);
  FLists->ShowGroup(Tree_, Item);
}

int32_t TListsPane::TreeVisibleRows(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  // Whole rows only: a client height of 88 with rows of 13 gives 6, and the 10 pixels left over
  // don't count. The test of ItemHeight also keeps the division from a zero.
  return T && T->ItemHeight() > 0 ? T->ClientHeight() / T->ItemHeight() : 0;
}

bool TListsPane::TreeFocused(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  return T && T->Focused();
}

void TListsPane::FocusTree(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  // In the VCL, giving the focus to a hidden or disabled control raises an exception, so both are
  // asked first.
  if (T && T->Visible() && T->CanFocus()) T->SetFocus();
}

// The rows a tree shows: what its slider scrolls through.
int32_t TListsPane::TreeNodeCount(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  if (!T) return 0;
  // The archive may have changed nodes since the last count, so the rows are counted anew before
  // the number is given out.
  T->UpdateRows();
  return T->RowCount();
}

int32_t TListsPane::TreeExpandedCount(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  return T ? T->GetExpandedCount() : 0;
}

void TListsPane::ExpandAllNodes(int32_t Tree_, bool Expand) {
  TMMGroupList* T = Tree(Tree_);
  if (!T) return;
  if (Expand)
    T->FullExpand();
  else
    T->FullCollapse();
  FViews->UpdateListSlider(Tree_);
}

bool TListsPane::ExpandNode(int32_t Tree_, int32_t Item, bool Expand) {
  TMMGroupList* T = Tree(Tree_);
  if (!T || Item < 1 || Item > T->ItemCount()) return false;
  TOutlineNode* Node = T->Items(Item);
  // A node without sub-nodes has nothing to open or close. The result false tells the caller that
  // nothing changed.
  if (!Node || !Node->HasItems()) return false;
  // The node with every node below it, as the whole tree's commands do for all nodes.
  if (Expand)
    Node->FullExpand();
  else
    Node->FullCollapse();
  // The nodes were changed directly and not through the group list, so it must count its rows and
  // repaint. The slider follows through the tree's row event, or through RepaintTree after a menu
  // command.
  T->UpdateRows();
  T->Invalidate();
  return true;
}

void TListsPane::GroupListUpdateScrolling(TObject* Sender) {
  const int32_t T = TreeIndexOf(Sender);
  // Hidden trees fire these events too when their rows change; only the visible one may move the
  // shared slider.
  if (T >= 0 && Tree(T)->Visible()) FViews->UpdateListSlider(T);
}

int32_t TListsPane::TreeTopRow(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  return T ? T->TopRow() : 0;
}

void TListsPane::SetTreeTopRow(int32_t Tree_, int32_t Row) {
  if (TMMGroupList* T = Tree(Tree_)) T->SetTopRow(Row);
}

bool TListsPane::ToggleSelectedNode(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  TOutlineNode* Node = T ? T->Model().SelectedNode() : nullptr;
  if (!Node || !Node->HasItems()) return false;
  // Unlike ExpandNode, this goes through the tree's own Expand and Collapse for the one node and
  // doesn't ask for a full expansion of everything below it.
  if (Node->Expanded())
    T->Collapse(Node);
  else
    T->Expand(Node);
  FViews->UpdateListSlider(Tree_);
  return true;
}

int32_t TListsPane::SelectedNode(int32_t Tree_) {
  TMMGroupList* T = Tree(Tree_);
  // 0 is free to mean that there is no such tree, because node numbers start at 1.
  return T ? T->SelectedItem() : 0;
}

bool TListsPane::InputText(int32_t CaptionId, int32_t PromptId, std::string& Value) {
  // With no input box set the result is false, the same as when the user cancels, so callers need
  // no separate case.
  return RunInputBox && RunInputBox(LoadLangStr(CaptionId), LoadLangStr(PromptId), Value);
}

void TListsPane::ProgressStep(const std::string& Text) {
  // An empty text ends the progress. The dialog is closed only if a step had opened it, so an end
  // without any step before it does no harm.
  if (Text.empty()) {
    if (FProgressShown) EndProgress();
    FProgressShown = false;
    return;
  }
  // The dialog opens with the first text, not when the work begins. FProgressShown keeps later
  // steps from opening it again.
  if (!FProgressShown) BeginProgress(&FWindow);
  FProgressShown = true;
  bool Abort = false;
  ProgressText(Text, Abort);
  // An abort is noted twice: FAbort for the pane and AbortRequested for the archive. Neither is
  // cleared here, so a later step can't take the abort back.
  if (Abort) {
    FAbort = true;
    FArchive.AbortRequested = true;
  }
}

// ---------------------------------------------------------------------------------
// The trees' events.

void TListsPane::TreeClick(TObject* Sender) {
  const int32_t T = TreeIndexOf(Sender);
  if (T >= 0) FLists->ListBoxClick(T);
}

void TListsPane::TreeKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  const int32_t T = TreeIndexOf(Sender);
  // In the VCL a key set to 0 counts as used, so the control's own handling doesn't act on it a
  // second time.
  if (T >= 0 && FViews->ListBoxKeyDown(T, Key, Shift)) Key = 0;
}

void TListsPane::TreeKeyUp(TObject* Sender, WORD& Key, TShiftState) {
  const int32_t T = TreeIndexOf(Sender);
  if (T < 0) return;
  FViews->ListBoxKeyUp(T, Key);
  // The keys moved the selection: the file list follows it.
  switch (Key) {
    // The file list is filled on the release of the key. While an arrow key is held down and
    // repeats, this handler doesn't run for the nodes passed on the way.
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END: ShowGroup(T); break;
    default: break;
  }
  FViews->UpdateListSlider(T);
}

void TListsPane::TreeKeyPress(TObject* Sender, char& Key) {
  const int32_t T = TreeIndexOf(Sender);
  // A Key of 0 was already used up by an earlier handler and is not passed on. Otherwise the
  // character goes on as a string of length one for the type-ahead.
  if (T >= 0 && Key && FViews->ListBoxKeyPress(T, std::string(1, Key))) Key = 0;
}

void TListsPane::TreeWheelDown(TObject* Sender, TShiftState, TPoint, bool& Handled) {
  const int32_t T = TreeIndexOf(Sender);
  if (T >= 0) FLists->ListBoxMouseWheelDown(T, Handled);
}

void TListsPane::TreeWheelUp(TObject* Sender, TShiftState, TPoint, bool& Handled) {
  const int32_t T = TreeIndexOf(Sender);
  if (T >= 0) FLists->ListBoxMouseWheelUp(T, Handled);
}

void TListsPane::TreeStartDrop(TObject* Sender) {
  const int32_t T = TreeIndexOf(Sender);
  if (T >= 0) FLists->ListBoxStartDrop(T);
}

// The event brings only the file name. The node it was dropped on is found from the mouse pointer,
// whose screen position is turned into the tree's own coordinates before the drop is passed on.
void TListsPane::TreeFileDrop(TObject* Sender, const std::string& FileName) {
  const int32_t T = TreeIndexOf(Sender);
  if (T < 0) return;
  POINT Pointer{0, 0};
  GetCursorPos(&Pointer);
  const TPoint P = Tree(T)->ScreenToClient(TPoint{Pointer.x, Pointer.y});
  FLists->ListBoxFileDrop(T, FileName, P.x, P.y);
}

void TListsPane::TreeStopDrop(TObject* Sender) {
  const int32_t T = TreeIndexOf(Sender);
  if (T >= 0) FLists->ListBoxStopDrop(T);
}

void TListsPane::ToggleGroupsSorted(int32_t Tree_) {
  // The setting is turned over first because both branches below read its new value.
  AppSettings.GroupsSorted = !AppSettings.GroupsSorted;
  // With the play lists shown only the order changes and they stay in view. Otherwise the tree
  // changes as well: turning sorting on shows liArchivList, turning it off liGroupList.
  if (Tree_ == liPlayLists)
    FArchive.SetGroupsSorted(AppSettings.GroupsSorted);
  else
    ShowTree(AppSettings.GroupsSorted ? liArchivList : liGroupList);
}

void TListsPane::TreeHeaderPaint(TObject*) {
  if (FTreeHeader)
    FViews->ListHeaderPaint(ActiveGroupTree(), FTreeHeader->Canvas(), FTreeHeader->Width(), FTreeHeader->Height());
}

// A click on the trees' header focuses the shown tree, a double click expands or collapses
// all its nodes, and a right click opens the trees' menu for its selected node.
void TListsPane::TreeHeaderClick(TObject*) { FViews->ListHeaderClick(liGroupList); }

void TListsPane::TreeHeaderDblClick(TObject*) { FViews->ListHeaderDblClick(liGroupList, 0); }

void TListsPane::TreeHeaderMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbRight || !FTreeHeader) return;
  const int32_t Index = PlayListsVisible() ? int32_t(liPlayLists) : ActiveGroupTree();
  TMMGroupList* T = Tree(Index);
  if (!T) return;
  FGroupsPopupList = Index;
  // There is no node under the mouse on the header, so the tree's selected node stands in for it.
  // It must be stored before ShowPopup, as the menu's state and commands read it.
  FGroupsPopupIndex = T->SelectedItem();
  const TPoint P = FTreeHeader->ClientToScreen(TPoint{X, Y});
  FGroupsPopup->SetPopupComponent(T);
  if (ShowPopup) ShowPopup(FGroupsPopup, P.x, P.y);
}

void TListsPane::TreeFocusChanged(TObject* Sender) {
  const int32_t Index = TreeIndexOf(Sender);
  if (Index >= 0) FViews->ListBoxFocusChanged(Index, Tree(Index)->Focused());
}

// ---------------------------------------------------------------------------------
// The trees in a drag: the node under the point as a drop target, the selected node as
// the lines dragged away.

TDragPart TListsPane::TreePart(int32_t Tree_, int32_t X, int32_t Y) const {
  // The part is filled step by step, and each early return leaves the rest at its defaults. For
  // the last test, take a selected node A with B below it and C below B: dragging A over C climbs
  // from C to B to A, meets the selected node and sets FolderBlocked. Over A itself the climb is
  // not made.
  TDragPart P;
  TMMGroupList* T = Tree(Tree_);
  if (!T) return P;
  P.Kind = TDragPart::dpTree;
  P.ListIndex = Tree_;
  TOutlineModel& M = T->Model();
  P.HasNodes = M.ItemCount() > 0;
  TOutlineNode* Selected = M.SelectedNode();
  TOutlineNode* Node = nullptr;
  // Both coordinates negative is the callers' sign for the source of a drag and not a real point.
  // OverNode then stays false, which also keeps the test for a blocked folder from running.
  if (X < 0 && Y < 0) {
    // The source: its selected node.
    Node = Selected;
  } else if (const int32_t Item = T->GetItem(X, Y); Item > 0) {
    Node = M.Items(Item);
    P.OverNode = true;
  }
  // Over the empty space of a tree the part still names the tree and tells whether it has nodes,
  // but no node.
  if (!Node) return P;
  P.Item = Node->Index();
  P.NodeHasLines = TArchive::NodeList(Node) != nullptr;
  P.NodeSelected = Node == Selected;
  // A node dragged within its tree goes nowhere below itself.
  if (P.OverNode && FDragSource == Tree_ && Selected && Node != Selected)
    for (TOutlineNode* Up = Node->Parent(); Up; Up = Up->Parent())
      if (Up == Selected) P.FolderBlocked = true;
  return P;
}

void TListsPane::TreeMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  const int32_t Index = TreeIndexOf(Sender);
  // A press on a node drags it (its titles) once the mouse moves on with the button held.
  if (Button == mbLeft && Index >= 0 && Tree(Index)->GetItem(X, Y) > 0) Tree(Index)->BeginDrag(false);
}

// ---------------------------------------------------------------------------------
// The trees' pop-up menu.

void TListsPane::BuildGroupsPopup() {
  // A menu of the window, in the program's menu look.
  FGroupsPopup = new TCoolMenu(&FWindow);
  FGroupsPopup->SetName("GroupsPopup");
  // The trees and the header open the menu from their mouse-up handlers, after storing the tree
  // and node; opening by itself would come without them.
  FGroupsPopup->SetAutoPopup(false);
  FGroupsPopup->OnPopup = TNotifyEvent(this, &TListsPane::GroupsPopupPopup);
  for (const TGroupsItem& I : GroupsItems) {
    auto* M = new TCoolMenuItem(&FWindow);
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    // Marks are added to the command in one number: "Sorted" carries gcSorted together with
    // GroupsOptional, and the mask in menGroupsClick takes the mark off again.
    M->SetTag(I.Command | I.Marks);
    if (I.Command != gcNone) M->OnClick = TNotifyEvent(this, &TListsPane::menGroupsClick);
    if (TMenuItem* Parent = I.Parent ? GroupsItem(&FWindow, I.Parent) : nullptr)
      Parent->Add(M);
    else
      FGroupsPopup->Items()->Add(M);
  }
  // The trees open their menu themselves, for the node under the mouse.
  for (TMMGroupList* T : FTrees) T->SetPopupMenu(FGroupsPopup);
  // The header opens it for the shown tree (its own, so the window's never opens there).
  if (FTreeHeader) FTreeHeader->SetPopupMenu(FGroupsPopup);
}

void TListsPane::TreeMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  const int32_t Index = TreeIndexOf(Sender);
  if (Button != mbRight || Index < 0) return;
  TMMGroupList* T = Tree(Index);
  FGroupsPopupList = Index;
  // The node may be 0 when the click was beside the nodes. The menu opens all the same, and the
  // state asked for in GroupsPopupPopup decides which commands are enabled.
  FGroupsPopupIndex = T->GetItem(X, Y);
  const TPoint P = T->ClientToScreen(TPoint{X, Y});
  FGroupsPopup->SetPopupComponent(T);
  if (ShowPopup) ShowPopup(FGroupsPopup, P.x, P.y);
}

void TListsPane::GroupsPopupPopup(TObject*) {
  // A negative list number means that no mouse handler has stored a tree, so the active one is
  // taken before the state is asked for.
  if (FGroupsPopupList < 0) FGroupsPopupList = ActiveGroupTree();
  PrepareMenu(FGroupsPopup);
  const TMainLists::TGroupsPopupState S = FLists->GroupsPopupPopup(FGroupsPopupList, FGroupsPopupIndex);
  // Names and states stand in pairs, so a new item needs one line here. "Print" and "Print
  // Archive..." share one state, while the two group prints have their own.
  const struct {
    const char* Name;
    bool Enabled;
  } States[] = {
      {"menGroupsAdd", S.AddGroup},
      {"menGroupsAddSub", S.AddSubGroup},
      {"menGroupsRename", S.Rename},
      {"menGroupsRemove", S.Remove},
      {"menGroupsClear", S.Clear},
      {"menGroupsAddFiles", S.AddFiles},
      {"menGroupsPrint", S.Print},
      {"menGroupsPrintGroup", S.PrintGroup},
      {"menGroupsPrintSubGroups", S.PrintSubGroups},
      {"menGroupsPrintArchive", S.Print},
      {"menGroupsFileUpdate", S.FileUpdateOn},
      {"menGroupsUpdateGroup", S.UpdateGroup},
      {"menGroupArchivUpdate", S.ArchiveUpdate},
      {"menGroupsBackup", S.BackupOn},
      {"menGroupsNormalize", S.NormalizeOn},
  };
  for (const auto& St : States)
    if (TMenuItem* M = GroupsItem(&FWindow, St.Name)) M->SetEnabled(St.Enabled);
  if (TMenuItem* M = GroupsItem(&FWindow, "menGroupsAddSub")) M->SetCaption(LoadLangStr(S.AddSubGroupText));
  // Expanding or collapsing one node needs a node with sub-nodes under the mouse.
  TMMGroupList* Opened = Tree(FGroupsPopupList);
  // The number is tested against 1 and ItemCount before the node is fetched; a click beside the
  // nodes thus leaves both commands disabled.
  const int32_t P = FGroupsPopupIndex;
  TOutlineNode* Node = Opened && P >= 1 && P <= Opened->ItemCount() ? Opened->Items(P) : nullptr;
  for (const char* Name : {"menGroupExpand", "menGroupCollapse"})
    if (TMenuItem* M = GroupsItem(&FWindow, Name)) M->SetEnabled(Node && Node->HasItems());
  // Each optional item is listed with the separator that goes with it, so hiding the item leaves
  // no second line behind.
  const struct {
    const char* Name;
    bool Visible;
  } Shown[] = {{"menGroupsSorted", S.Sorted},         {"GroupsSep4", S.Sorted},
               {"menGroupsFileUpdate", S.FileUpdate}, {"GroupsSepUpdate", S.FileUpdate},
               {"menGroupsBackup", S.Backup},         {"GroupsSepBackup", S.Backup},
               {"menGroupsNormalize", S.Normalize},   {"GroupsSepNormalize", S.Normalize}};
  for (const auto& V : Shown)
    if (TMenuItem* M = GroupsItem(&FWindow, V.Name)) M->SetVisible(V.Visible);
  if (TMenuItem* M = GroupsItem(&FWindow, "menGroupsSorted")) M->SetChecked(AppSettings.GroupsSorted);
}

void TListsPane::menGroupsClick(TObject* Sender) {
  auto* M = dynamic_cast<TMenuItem*>(Sender);
  if (!M) return;
  // The commands act on the shown tree at the node the menu opened for.
  const int32_t T = ActiveGroupTree(), P = FGroupsPopupIndex;
  // The mask removes the collapsible mark from the Tag. Without it an optional item such as
  // "Normalize..." would match no case.
  switch (TGroupsCommand(M->Tag() & MenuTagValueMask)) {
    case gcAdd: FLists->menGroupsAddClick(T, P); break;
    case gcAddSub: FLists->menGroupsAddSubClick(T, P); break;
    case gcRename: FLists->menGroupsRenameClick(T, P); break;
    case gcRemove:
      // A click beside the nodes gives no node to remove, so the command is dropped here.
      if (P > 0) FLists->menGroupsRemoveClick(T, P);
      break;
    case gcClear: FLists->menGroupsClearClick(T); break;
    case gcExpandAll: ExpandAllNodes(T, true); break;
    case gcCollapseAll: ExpandAllNodes(T, false); break;
    case gcExpand: ExpandNode(T, P, true); break;
    case gcCollapse: ExpandNode(T, P, false); break;
    case gcAddFiles: FLists->menGroupsAddFilesClick(T, P); break;
    case gcSearchDisk: FLists->menGroupsSearchDiskClick(); break;
    case gcSorted: ToggleGroupsSorted(T); break;
    case gcPrintGroup:
      if (TStringList* Lines = FLists->GetGroupFiles(T, P)) FLists->PrintLines(Lines);
      break;
    case gcPrintSubGroups:
    case gcPrintArchive: {
      // The list is local and lives until the end of this case, long enough for PrintLines to be
      // called with it.
      TStringList Lines;
      // Node 0 stands for the whole archive; "Print Group with Subgroups..." passes the clicked
      // node instead.
      FLists->CollectGroupFiles(T, &Lines, (M->Tag() & MenuTagValueMask) == gcPrintArchive ? 0 : P);
      FLists->PrintLines(&Lines);
      break;
    }
    case gcUpdateGroup: FLists->menGroupsFileUpdateClick(P); break;
    case gcArchivUpdate: FLists->menGroupArchivUpdateClick(); break;
    case gcBackupSave: FLists->menGroupsSaveClick(); break;
    case gcBackupRestore: FLists->menGroupsRestoreClick(); break;
    case gcNormalize: FLists->menGroupsNormalizeClick(); break;
    case gcNone: break;
  }
  // Most commands may change nodes, so the tree is counted and painted again after each one. T is
  // the tree from before the command: if "Sorted" has just hidden it, RepaintTree leaves the
  // shared slider alone.
  RepaintTree(T);
}

// Gives one line for each node in the order of the node numbers, from 1 to ItemCount, including
// nodes inside collapsed ones. No such tree gives an empty result.
std::vector<std::string> TListsPane::TreeLines(int32_t Tree_) {
  std::vector<std::string> Lines;
  TOutlineModel* M = FArchive.GetGroupTree(Tree_);
  if (!M) return Lines;
  const int32_t N = M->ItemCount();
  Lines.reserve(size_t(N));
  for (int32_t I = 1; I <= N; ++I) {
    TOutlineNode* Node = M->Items(I);
    // Tabs show the depth: a node of level 1 gets none and one of level 3 gets two. The level must
    // be at least 1, because the count is turned into an unsigned size.
    Lines.push_back(std::string(size_t(Node->Level() - 1), '\t') + Node->Text());
  }
  return Lines;
}
