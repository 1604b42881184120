// The archive's trees as the main window shows them: lookups, showing a node in the
// file list, creating, removing and renaming nodes, the trees' pop-up menu, the disk
// search, and changed title information carried into every list and tree.
#include <algorithm>

#include "core/MMString.h"
#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Paths.h"
#include "win/Volumes.h"

namespace {

// Tree items count from 1. A missing tree or a number outside 1 to ItemCount gives null, so
// callers can pass a pop-up index or 0 unchecked and test only the result.
TOutlineNode* NodeAt(TOutlineModel* Tree, int32_t Item) {
  return Tree && Item >= 1 && Item <= Tree->ItemCount() ? Tree->Items(Item) : nullptr;
}

// "PLAYERA" and "PLAYERB" name the decks' own lists and cannot be play lists.
bool IsDeckListName(const std::string& Name) {
  // Compared in upper case, so "PlayerA" is refused as well.
  std::string upper = UpperCaseUmlaut(Name);
  return upper == "PLAYERA" || upper == "PLAYERB";
}

}  // namespace

// An entry is the same only if control, tree and lines all match. Many changed titles in one list
// thus leave one entry, and EndBatchUpdate sorts or refreshes that list once. The entries are
// plain pointers: the controls and line lists must live until the batch ends.
void TBatchUpdate::Add(TListControl* Control, int32_t Tree, TStringList* Lines) {
  for (const TEntry& e : FItems)
    if (e.Control == Control && e.Tree == Tree && e.Lines == Lines) return;
  FItems.push_back({Control, Tree, Lines});
}

// ---------------------------------------------------------------------------------
// Lookups and display.

TStringList* TMainLists::GetGroupFiles(int32_t ListIndex, int32_t Item) {
  return FHost.Archive().GetGroupFiles(ListIndex, Item);
}

TStringList* TMainLists::FindGroupFiles(int32_t ListIndex, const std::string& Name) {
  return FHost.Archive().FindGroupFiles(ListIndex, Name);
}

TStringList* TMainLists::GetSelectedGroupFiles() {
  TOutlineModel* tree = FHost.Archive().GetActiveGroupTree();
  return tree ? TArchive::NodeList(tree->SelectedNode()) : nullptr;
}

void TMainLists::ExpandToNode(int32_t ListIndex, int32_t Item) {
  TOutlineNode* node = NodeAt(FHost.Archive().GetGroupTree(ListIndex), Item);
  if (!node) return;
  // The chain grows with the tree's depth: an index file may nest nodes deeply.
  std::vector<TOutlineNode*> chain;
  // The chain starts with the node itself, so it opens too when it has children.
  for (TOutlineNode* n = node; n; n = n->Parent()) chain.push_back(n);
  // Walked backwards, from the root down, so each parent is open before its child; nodes without
  // children are skipped.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->HasItems()) (*it)->Expand();
}

// Selects a node and, if its tree is the visible one, fills the file list from it. For a hidden
// tree only the expansion and the selection change. An Item outside the tree falls back to the
// first node.
void TMainLists::ShowGroup(int32_t ListIndex, int32_t Item) {
  TArchive& archive = FHost.Archive();
  // While a tree is being cleared its nodes are going away, so none may be read or selected here.
  if (archive.TreeClearing) return;
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  if (!tree) return;
  bool visible = FHost.TreeVisible(ListIndex);
  TListControl* fileList = FHost.ListControl(liFileList);
  // Emptied before the count is looked at, so an empty tree leaves an empty file list and not the
  // former node's lines.
  if (visible && fileList) fileList->Items()->Clear();
  int32_t n = tree->ItemCount();
  if (n > 0) {
    if (Item < 1 || Item > n) Item = 1;
    if (visible && fileList) {
      TStringList* lines = TArchive::NodeList(tree->Items(Item));
      if (lines) {
        TStrings* items = fileList->Items();
        items->BeginUpdate();
        items->SetCapacity(lines->Count());
        TLineReader read(lines);
        for (int32_t i = 0; i < lines->Count(); ++i) items->AddObject(read(i), lines->Objects(i));
        items->EndUpdate();
      }
      // A folder has no title list, so the file list is disabled while one is shown: there would
      // be nowhere to store its lines.
      FHost.SetFileListEnabled(lines != nullptr);
    }
    ExpandToNode(ListIndex, Item);
    tree->SetSelectedItem(Item);
  } else if (ListIndex == liPlayLists) {
    // Only an empty play-list tree disables the file list; for the other trees it keeps its former
    // state.
    FHost.SetFileListEnabled(false);
  }
  if (visible && fileList) {
    // The slots still hold row numbers of the former contents, so they are reset before
    // ShowCurrentTitle works on the new rows.
    for (int32_t slot = 0; slot < HighLightSlots; ++slot) fileList->SetHighLight(slot, -1, ListFontColorHigh1);
    ShowCurrentTitle(liFileList, false);
    FHost.UpdateListStatus(liFileList);
    FHost.UpdateListSlider(fileList);
    FHost.RepaintTree(ListIndex);
  }
}

void TMainLists::ShowGroupByName(int32_t ListIndex, const std::string& Name) {
  TOutlineModel* tree = FHost.Archive().GetGroupTree(ListIndex);
  if (!tree || Name.empty()) return;
  // Node names are kept in upper case, so the search text is converted first. GetTextItem gives 0
  // for no match, and then nothing is shown.
  if (int32_t item = tree->GetTextItem(UpperCaseUmlaut(Name))) ShowGroup(ListIndex, item);
}

// The way back from ShowGroup: the rows of the file list replace the lines of the selected node.
// Other controls are ignored, as their rows do not mirror a node.
void TMainLists::StoreFileListInGroup(TListControl* List) {
  if (!List || List->ListTag() != liFileList) return;
  TStringList* lines = GetSelectedGroupFiles();
  if (!lines) return;
  TStrings* items = List->Items();
  // The bracket around clearing and refilling keeps the change notice from going out for each
  // line, when the list would be half filled.
  lines->BeginUpdate();
  lines->Clear();
  lines->SetCapacity(items->Count());
  for (int32_t i = 0; i < items->Count(); ++i) lines->AddObject(items->Strings(i), items->Objects(i));
  lines->EndUpdate();
}

// ---------------------------------------------------------------------------------
// Creating and removing nodes.

std::string TMainLists::MakeUniqueNodeName(int32_t ListIndex, const std::string& Name) {
  // The result is in upper case even when the name was free, which is the form the Add methods
  // search for and store.
  std::string name = UpperCaseUmlaut(Name);
  TOutlineModel* tree = FHost.Archive().GetGroupTree(ListIndex);
  if (name.empty() || !tree || tree->GetTextItem(name) == 0) return name;
  // Takes the first free number: with ROCK and ROCK1 present the result is ROCK2. If ROCK1 is
  // later removed, its number is given out again.
  for (int32_t n = 1;; ++n) {
    std::string candidate = name + std::to_string(n);
    if (tree->GetTextItem(candidate) == 0) return candidate;
  }
}

// Adds a node behind Item on the same level, or at the end of the top level when Item names no
// node. A name already in the tree adds nothing and returns that node's item number; -1 means no
// tree or no name.
int32_t TMainLists::AddGroup(int32_t ListIndex, int32_t Item, const std::string& Name) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  std::string name = UpperCaseUmlaut(Name);
  if (!tree || name.empty()) return -1;
  if (int32_t existing = tree->GetTextItem(name)) return existing;
  // A group of the play-list tree is a folder: it holds play lists, not titles.
  TStringList* lines = ListIndex == liPlayLists ? nullptr : archive.NewTitleList(ListIndex);
  TOutlineNode* node = nullptr;
  if (TOutlineNode* at = NodeAt(tree, Item)) {
    // The tree inserts in front of a node, so "behind" means in front of the next sibling. With A,
    // B, C and Item at B the new node goes before C; at C there is no next one, and it becomes the
    // parent's last child.
    TOutlineNode* next = at->Parent()->GetNextChild(at);
    node = next ? tree->InsertNode(next, name, lines) : tree->AddChildNode(at->Parent(), name, lines);
  } else {
    node = tree->AddChildNode(tree->Root(), name, lines);
  }
  // The new list is still empty and has reported no change itself, so its handler is called by
  // hand. Folders have no list, hence the null test.
  if (lines && lines->OnChange) lines->OnChange(lines);
  FHost.RepaintTree(ListIndex);
  // The first node of a tree is shown at once, so the tree has a selection from then on.
  if (tree->ItemCount() == 1) ShowGroup(ListIndex, 1);
  return node ? node->Index() : -1;
}

// Adds a child under Parent, where 0 stands for the first node and a negative number is refused.
// As in AddGroup, an existing name returns its item, wherever in the tree it sits.
int32_t TMainLists::AddSubGroup(int32_t ListIndex, int32_t Parent, const std::string& Name) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  std::string name = UpperCaseUmlaut(Name);
  if (!tree || name.empty() || Parent < 0) return -1;
  if (int32_t existing = tree->GetTextItem(name)) return existing;
  TOutlineNode* parent = NodeAt(tree, Parent == 0 ? 1 : Parent);
  if (!parent) return -1;
  // Created only after the early returns, so none of them has a list to free. The list passes to
  // the tree with the node; if adding the node throws, it still has to be deleted here.
  TStringList* lines = archive.NewTitleList(ListIndex);
  TOutlineNode* node = nullptr;
  try {
    node = tree->AddChildNode(parent, name, lines);
  } catch (const Exception&) {
    // Deeper than the tree nests.
    delete lines;
    return -1;
  }
  parent->Expand();
  if (lines->OnChange) lines->OnChange(lines);
  FHost.RepaintTree(ListIndex);
  return node ? node->Index() : -1;
}

// The place depends on the node at Item. Next to a play list the new one goes in front, or behind
// with AsSibling; in a folder it becomes the last child; without a node it goes to the end of the
// top level.
int32_t TMainLists::AddPlayList(int32_t Item, const std::string& Name, bool AsSibling) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(liPlayLists);
  std::string name = UpperCaseUmlaut(Name);
  if (name.empty()) return -1;
  if (int32_t existing = tree->GetTextItem(name)) return existing;
  TStringList* lines = archive.NewTitleList(liPlayLists);
  TOutlineNode* node = nullptr;
  if (TOutlineNode* at = NodeAt(tree, Item)) {
    // A node with a title list is a play list, one without is a folder.
    if (TArchive::NodeList(at)) {
      TOutlineNode* next = at->Parent()->GetNextChild(at);
      if (!AsSibling)
        node = tree->InsertNode(at, name, lines);
      else
        node = next ? tree->InsertNode(next, name, lines) : tree->AddChildNode(at->Parent(), name, lines);
    } else {
      // Only this branch goes a level deeper, so only here can the tree's nesting limit be met;
      // the others use a level that exists.
      try {
        node = tree->AddChildNode(at, name, lines);
      } catch (const Exception&) {
        delete lines;
        return -1;
      }
      at->Expand();
    }
  } else {
    node = tree->AddChildNode(tree->Root(), name, lines);
  }
  if (lines->OnChange) lines->OnChange(lines);
  FHost.RepaintTree(liPlayLists);
  return node ? node->Index() : -1;
}

TStringList* TMainLists::FindOrAddGroup(int32_t ListIndex, int32_t Item, const std::string& Name) {
  // The item number is not needed: the lookup by name finds the list whether the node is new or
  // was there before.
  AddGroup(ListIndex, Item, Name);
  return FindGroupFiles(ListIndex, Name);
}

TStringList* TMainLists::FindOrAddSubGroup(int32_t ListIndex, int32_t Parent, const std::string& Name) {
  AddSubGroup(ListIndex, Parent, Name);
  return FindGroupFiles(ListIndex, Name);
}

TStringList* TMainLists::FindOrAddPlayList(int32_t Item, const std::string& Name, bool AsSibling) {
  AddPlayList(Item, Name, AsSibling);
  return FindGroupFiles(liPlayLists, Name);
}

void TMainLists::RemoveNode(int32_t ListIndex, int32_t Item, bool ShowFirst, bool DeleteFiles) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  TOutlineNode* node = NodeAt(tree, Item);
  if (!node) return;
  // Everything about the selection is worked out before the removal, because afterwards the node
  // pointers can no longer be followed.
  TOutlineNode* selected = tree->SelectedNode();
  bool wasSelected = false;
  // Climbs from the selected node to the root: removing a node takes its children along, so the
  // selection is also lost when it lies deeper inside the removed branch.
  for (TOutlineNode* p = selected; p; p = p->Parent())
    if (p == node) wasSelected = true;
  bool showsFirst = ShowFirst && (wasSelected || !selected) && tree->ItemCount() > 1;
  archive.RemoveNode(ListIndex, node, ShowFirst, DeleteFiles);
  // When the first node is to take over, or another tree is on display, the file list is not this
  // method's to clear.
  if (showsFirst || !FHost.TreeVisible(ListIndex)) return;
  if (wasSelected) {
    // The selection and the file list go together, or the list would go on showing lines of a node
    // that is gone.
    tree->SetSelectedNode(nullptr);
    if (TListControl* fileList = FHost.ListControl(liFileList)) {
      fileList->Items()->Clear();
      RefreshList(fileList);
    }
  }
  // While the tree is inside an update, the repaint is left out.
  if (!tree->IsUpdating()) FHost.RepaintTree(ListIndex);
}

void TMainLists::RemoveNodeByName(int32_t ListIndex, const std::string& Name, bool ShowFirst, bool DeleteFiles) {
  TOutlineModel* tree = FHost.Archive().GetGroupTree(ListIndex);
  if (!tree || Name.empty()) return;
  if (int32_t item = tree->GetTextItem(UpperCaseUmlaut(Name))) RemoveNode(ListIndex, item, ShowFirst, DeleteFiles);
}

void TMainLists::ClearGroupTree(int32_t ListIndex, bool WithFiles) {
  TArchive& archive = FHost.Archive();
  bool visible = FHost.TreeVisible(ListIndex);
  TListControl* fileList = FHost.ListControl(liFileList);
  if (visible && fileList) fileList->Items()->Clear();
  archive.ClearGroupTree(ListIndex, false);
  if (visible && fileList) {
    fileList->Items()->Clear();
    FHost.RepaintTree(ListIndex);
  }
  // EnsureDefaultGroup looks at the group tree, whichever tree was cleared: after clearing the
  // play lists it adds a group only if there are no groups either.
  if (WithFiles) EnsureDefaultGroup();
}

void TMainLists::EnsureDefaultGroup() {
  TArchive& archive = FHost.Archive();
  // Any group at all is enough; the default one is added only to an empty tree, under its set name
  // or else as DEFAULT.
  if (archive.GroupTree().ItemCount() > 0) return;
  AddGroup(liGroupList, 0, UsedGroupNames[sgDefault].empty() ? std::string("DEFAULT") : UsedGroupNames[sgDefault]);
  ShowGroup(liGroupList, 1);
}

void TMainLists::EnsurePlayedSongsList() {
  TArchive& archive = FHost.Archive();
  if (archive.PlayListTree().ItemCount() > 0) return;
  AddGroup(liPlayLists, 0,
           UsedGroupNames[sgPlayedSongs].empty() ? std::string("PLAYED SONGS") : UsedGroupNames[sgPlayedSongs]);
  ShowGroup(liPlayLists, 1);
}

// ---------------------------------------------------------------------------------
// Changed title information.

void TMainLists::UpdatePlayerLine(int32_t Deck, const TAudioFileInfo& Info) {
  std::string line = FHost.DeckLine(Deck);
  if (line.empty()) return;
  TAudioFileInfo info;
  // The deck's line is unpacked, given the new tags and packed again, so what CopyTitleTags leaves
  // alone keeps the deck's values. File names are not compared: the caller must know that the deck
  // holds this title.
  ListLineToFileInfo(line, info);
  CopyTitleTags(Info, info);
  FHost.SetDeckLine(Deck, FileInfoToListLine(info));
  FHost.RefreshDeckTitle(Deck);
}

bool TMainLists::UpdateFileInfoInList(TListControl* List, const TAudioFileInfo& Info, bool Refresh) {
  if (!List) return false;
  // The lines change in place; a list box keeps each line's selection.
  bool matched = UpdateTitleInfoInLines(List->Items(), Info);
  // With Refresh off, the caller has to see to the repaint, as the batch does through its entries.
  if (matched && Refresh) RefreshList(List);
  return matched;
}

bool TMainLists::UpdateFileInfoInTree(TBatchUpdate* Batch, int32_t ListIndex, bool Sort, const TAudioFileInfo& Info) {
  FHost.SetWaitCursor(true);
  bool any = FHost.Archive().UpdateFileInfoInTree(ListIndex, Sort, Info, [&](TStringList* Lines) {
    // Tree entries carry no control and list box entries carry tree -1, which is how
    // EndBatchUpdate tells them apart.
    if (Batch) Batch->Add(nullptr, ListIndex, Lines);
  });
  FHost.SetWaitCursor(false);
  return any;
}

void TMainLists::UpdateFileInfoInLists(TBatchUpdate* Batch, const TAudioFileInfo& Info) {
  // Without a batch each list is refreshed and sorted on the spot. With one, the lines still
  // change now, but the refreshing and sorting wait for EndBatchUpdate.
  bool now = Batch == nullptr;
  for (int32_t index : {liDeck1, liDeck2, liRipper, liFileList}) {
    TListControl* list = FHost.ListControl(index);
    if (UpdateFileInfoInList(list, Info, now) && Batch) Batch->Add(list, -1, nullptr);
  }
  for (int32_t tree : {liGroupList, liArchivList, liPlayLists}) UpdateFileInfoInTree(Batch, tree, now, Info);
}

std::unique_ptr<TBatchUpdate> TMainLists::BeginBatchUpdate() { return std::make_unique<TBatchUpdate>(); }

// Takes the batch over and frees it on return, so a batch can be ended only once. A null batch is
// ignored.
void TMainLists::EndBatchUpdate(std::unique_ptr<TBatchUpdate> Batch, bool WithProgress) {
  if (!Batch) return;
  TArchive& archive = FHost.Archive();
  for (int32_t i = 0; i < Batch->Count(); ++i) {
    const TBatchUpdate::TEntry& e = Batch->Items(i);
    if (WithProgress) FHost.ProgressStep(LoadLangStr(109));
    // A control is refreshed, a node's lines are sorted. The range test keeps the index into
    // SortColumn, which counts from the group tree, within the three trees.
    if (e.Control)
      RefreshList(e.Control);
    else if (e.Lines && e.Tree >= liGroupList && e.Tree <= liPlayLists)
      SortList(e.Lines, archive.SortColumn[e.Tree - liGroupList]);
  }
}

// ---------------------------------------------------------------------------------
// Transfers.

void TMainLists::AddSelectedToGroup(int32_t ListIndex, int32_t Item, TListControl* List) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  TOutlineNode* node = NodeAt(tree, Item);
  TStringList* lines = TArchive::NodeList(node);
  if (!lines || !List) return;
  TStrings* items = List->Items();
  lines->BeginUpdate();
  // Starts with the paths already in the node, so a title that is there, or is selected twice, is
  // not added again.
  TTitlePaths paths(lines);
  for (int32_t i : List->SelectedItems()) {
    if (i >= items->Count()) continue;
    std::string line = items->Strings(i);
    if (paths.Add(ListLineFileName(line))) lines->AddObject(line, items->Objects(i));
  }
  // Only the group and archive trees are sorted; a play list keeps the order in which titles were
  // added.
  if (ListIndex == liGroupList || ListIndex == liArchivList)
    SortList(lines, archive.SortColumn[ListIndex - liGroupList]);
  lines->EndUpdate();
  // The shown node is displayed afresh, except when the lines came from the file list: ShowGroup
  // would clear it and with it the selection that ListBoxDragDrop still needs for
  // RemoveSelectedLines.
  if (List->ListTag() != liFileList && archive.ActiveListIndex() == ListIndex && tree->SelectedNode() == node)
    ShowGroup(ListIndex, Item);
}

void TMainLists::AddGroupToList(int32_t ListIndex, int32_t Item, int32_t InsertIndex, TListControl* List) {
  TStringList* lines = GetGroupFiles(ListIndex, Item);
  if (!lines || !List) return;
  int32_t tag = List->ListTag();
  // The decks and the writer's list may hold a title twice and give every line a new entry id.
  // Other lists skip titles they already have and get -1 in its place.
  bool deckList = tag == liDeck1 || tag == liDeck2 || tag == liRipper;
  TStrings* items = List->Items();
  // A negative index appends, and one past the end is cut back: 12 in a list of 8 lines becomes 8.
  int32_t at = InsertIndex < 0 ? items->Count() : std::min(InsertIndex, items->Count());
  int32_t last = -1;
  List->BeginUpdate();
  {
    TTitlePaths paths(deckList ? nullptr : items);
    items->SetCapacity(items->Count() + lines->Count());
    TLineReader read(lines);
    for (int32_t i = 0; i < lines->Count(); ++i) {
      const std::string& line = read(i);
      if (!deckList && !paths.Add(ListLineFileName(line))) continue;
      items->InsertObject(at, WithEntryId(line, deckList ? NewEntryID() : -1), lines->Objects(i));
      // Moving on by one keeps the group's order; last stays at the final row put in, or at -1 if
      // every title was skipped.
      last = at++;
    }
  }
  List->EndUpdate();
  // Shuffling waits until all lines are in, so the new ones are mixed with the old.
  if ((tag == liDeck1 || tag == liDeck2) && FHost.DeckShuffle(tag)) ShufflePlayList(tag, false);
  int32_t rows = List->VisibleRows();
  // Scrolls just far enough to show the last new row at the bottom: with 10 visible rows, top 0
  // and last 12, the top becomes 3 and rows 3 to 12 show.
  if (last >= 0 && last >= List->TopIndex() + rows - 1) List->SetTopIndex(std::max(0, last - rows + 1));
  RefreshList(List);
}

TStrings* TMainLists::CollectGroupFiles(int32_t ListIndex, TStrings* Target, int32_t Item) {
  TArchive& archive = FHost.Archive();
  return archive.CollectGroupFiles(ListIndex, Target, NodeAt(archive.GetGroupTree(ListIndex), Item));
}

// ---------------------------------------------------------------------------------
// The trees' pop-up menu.

TMainLists::TGroupsPopupState TMainLists::GroupsPopupPopup(int32_t ListIndex, int32_t PopupIndex) {
  TGroupsPopupState s;
  TOutlineModel* tree = FHost.Archive().GetGroupTree(ListIndex);
  if (!tree) return s;
  bool groups = ListIndex == liGroupList, sorted = ListIndex == liArchivList, playLists = ListIndex == liPlayLists;
  s.FileUpdate = s.Backup = s.Normalize = groups;
  s.Sorted = !playLists;
  // The same text numbers as the prompts in menGroupsAddSubClick.
  s.AddSubGroupText = playLists ? 100 : 60;
  int32_t n = tree->ItemCount();
  int32_t p = PopupIndex;
  TOutlineNode* node = NodeAt(tree, p);
  s.Print = n > 0;
  // Printing a group needs a title list with at least one line, so folders and empty groups are
  // left out.
  s.PrintGroup = s.Print && p > 0 && node && TArchive::NodeList(node) && TArchive::NodeList(node)->Count() > 0;
  s.PrintSubGroups = s.Print && p > 0 && node && node->HasItems();
  // With the read-only right the state is returned here, so the entries below that change the
  // archive keep their defaults. Printing is set above because it changes nothing.
  if (FHost.HasRight(rtArchiveReadOnly)) return s;
  s.Clear = !sorted && n > 0;
  s.NormalizeOn = groups && n > 0;
  s.FileUpdateOn = s.BackupOn = groups;
  s.UpdateGroup = groups && node && TArchive::NodeList(node);
  s.ArchiveUpdate = groups && n > 0;
  s.Remove = !sorted && p >= 1 && n > 0;
  // In the archive tree the first item and the nodes for search results, all tracks and
  // uncategorized titles keep their names; the other nodes can be renamed.
  if (sorted) {
    bool special = false;
    if (node)
      for (int32_t g : {sgSearchResults, sgAllTracks, sgUncategorized})
        if (node->Text() == UsedGroupNames[g]) special = true;
    s.Rename = p > 1 && p <= n && !special;
  } else {
    s.Rename = p >= 1 && n > 0;
  }
  // In the play-list tree a folder can be added from empty space or from a node no deeper than
  // level 1.
  s.AddGroup = playLists ? (p < 1 || (node && node->Level() <= 1)) : !sorted;
  // A play list can be added anywhere, even in an empty tree, since AddPlayList falls back to the
  // top level.
  s.AddSubGroup = playLists ? true : (!sorted && p >= 1 && n > 0);
  s.AddFiles = !sorted && p >= 1 && n >= 1 && node && TArchive::NodeList(node);
  return s;
}

void TMainLists::menGroupsAddClick(int32_t ListIndex, int32_t PopupIndex) {
  std::string name;
  if (!FHost.InputText(58, 59, name)) return;
  // Made unique first, so a second ROCK becomes ROCK1 and does not just find the existing group.
  // An empty entry stays empty and AddGroup refuses it.
  FindOrAddGroup(ListIndex, PopupIndex, MakeUniqueNodeName(ListIndex, name));
}

void TMainLists::menGroupsAddSubClick(int32_t ListIndex, int32_t PopupIndex) {
  std::string name;
  if (ListIndex == liGroupList) {
    if (FHost.InputText(60, 61, name))
      FindOrAddSubGroup(liGroupList, PopupIndex, MakeUniqueNodeName(liGroupList, name));
  } else if (ListIndex == liPlayLists) {
    // Asks again as long as a deck's list name is entered; only cancelling leaves the loop without
    // a name.
    do {
      if (!FHost.InputText(100, 101, name)) return;
    } while (IsDeckListName(name));
    FindOrAddPlayList(PopupIndex, MakeUniqueNodeName(liPlayLists, name), true);
  }
}

void TMainLists::menGroupsRenameClick(int32_t ListIndex, int32_t PopupIndex) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  TOutlineNode* node = NodeAt(tree, PopupIndex);
  if (!node) return;
  std::string name = node->Text();
  if (ListIndex == liArchivList) {
    // Below the top level the node counts as an album, with its own prompts; RenameArchiveNode is
    // told which of the two it is.
    bool album = node->Level() > 1;
    if (!FHost.InputText(album ? 106 : 104, album ? 107 : 105, name) || name.empty()) return;
    archive.RenameArchiveNode(node, name, ArchiveByAlbum, album);
    return;
  }
  if (ListIndex == liPlayLists) {
    do {
      if (!FHost.InputText(102, 103, name)) return;
    } while (IsDeckListName(name));
  } else if (!FHost.InputText(62, 63, name)) {
    return;
  }
  if (name.empty()) return;
  // Fetched before SetText, while the node still has the name its present file belongs to.
  std::string file = archive.GetNodeFileName(ListIndex, node);
  if (!file.empty()) DeleteFile(file);
  // The node still holds its old name here: renaming it to that name appends a number.
  node->SetText(MakeUniqueNodeName(ListIndex, name));
  if (TStringList* lines = TArchive::NodeList(node))
    if (lines->OnChange) lines->OnChange(lines);
  FHost.RepaintTree(ListIndex);
}

void TMainLists::menGroupsRemoveClick(int32_t ListIndex, int32_t PopupIndex) {
  TOutlineNode* node = NodeAt(FHost.Archive().GetGroupTree(ListIndex), PopupIndex);
  if (!node) return;
  if (!FHost.ConfirmDlg(FormatLangStr(17, node->Text()))) return;
  RemoveNode(ListIndex, PopupIndex, true, true);
  // If the last group was removed, a default one takes its place, so the group tree does not stay
  // empty.
  EnsureDefaultGroup();
}

void TMainLists::menGroupsClearClick(int32_t ListIndex) {
  if (!FHost.ConfirmDlg(LoadLangStr(18))) return;
  ClearGroupTree(ListIndex, true);
}

void TMainLists::menGroupsAddFilesClick(int32_t ListIndex, int32_t PopupIndex) {
  TArchive& archive = FHost.Archive();
  TOutlineModel* tree = archive.GetGroupTree(ListIndex);
  TOutlineNode* node = NodeAt(tree, PopupIndex);
  TStringList* lines = TArchive::NodeList(node);
  if (!lines) return;
  char column = ListIndex == liPlayLists ? char(95) : archive.SortColumn[ListIndex - liGroupList];
  AddFilesToStrings(lines, column);
  // The file list holds copies of the lines, so it is filled again when the changed node is the
  // selected one.
  if (tree->SelectedNode() == node) ShowGroup(ListIndex, PopupIndex);
}

void TMainLists::menGroupsSearchDiskClick() {
  TArchive& archive = FHost.Archive();
  TOutlineModel& tree = archive.GroupTree();
  FHost.SetDecksLooping(true);
  // Cleared before the loop, or an abort left over from an earlier run would end the search after
  // its first drive.
  FHost.SetAbortRequested(false);
  std::string findResults =
      UsedGroupNames[sgFindResults].empty() ? std::string("FIND RESULTS") : UsedGroupNames[sgFindResults];
  // Former results go first, with their drive groups, so each search starts with an empty node.
  RemoveNodeByName(liGroupList, findResults, false, true);
  TStringList* results = archive.NewTitleList(liGroupList);
  // Placed in front of the first node, so the results stand at the top of the tree.
  if (TOutlineNode* first = NodeAt(&tree, 1))
    tree.InsertNode(first, findResults, results);
  else
    tree.AddChildNode(tree.Root(), findResults, results);
  if (results->OnChange) results->OnChange(results);
  int32_t resultsItem = tree.GetTextItem(findResults);
  ShowGroup(liGroupList, resultsItem);
  bool aborted = false;
  for (char letter = 'C'; letter <= 'Z' && !aborted; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    UINT type = GetDriveType(root.c_str());
    // Only removable, fixed and RAM drives are searched; network and CD drives and unused letters
    // are passed over.
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_RAMDISK) continue;
    FHost.ProgressStep(LoadLangStr(64));
    TStringList found;
    std::string folder = MappedDriveFolder(letter);
    if (!folder.empty()) AddFolderFiles(&found, folder, AppSettings.LoadWaves, true);
    if (found.Count() > 0) {
      SortList(&found, archive.SortColumn[0]);
      std::string name = UpperCaseUmlaut(LoadLangStr(65)) + " " + root;
      // Item numbers are positions and shift as nodes come and go, so the results node is looked
      // up by name again for each drive.
      resultsItem = tree.GetTextItem(findResults);
      if (TStringList* sub = FindOrAddSubGroup(liGroupList, resultsItem, name)) {
        sub->BeginUpdate();
        // found lives for one drive only, so its sorted lines are copied into the drive's group.
        sub->AddStrings(&found);
        sub->EndUpdate();
      }
      if (FHost.TreeVisible(liGroupList)) ShowGroupByName(liGroupList, name);
    }
    // Looked at only after a drive's finds are stored, so an abort keeps what was found up to
    // then.
    aborted = FHost.AbortRequested();
  }
  if (!aborted) FHost.ProgressStep(LoadLangStr(64));
  // Undoes the SetDecksLooping(true) from the start; a new early exit in between would have to do
  // this too.
  FHost.SetDecksLooping(false);
  FHost.ProgressStep(std::string());
}

void TMainLists::PrintLines(TStrings* Lines) {
  // Without a default printer only a message appears and the printer form is not opened.
  if (!FHost.DefaultPrinterExists()) {
    FHost.ShowMessageText(LoadLangStr(6800), 0);
    return;
  }
  FHost.ShowPrinterForm(Lines);
}
