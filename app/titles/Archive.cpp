// The archive trees, their files, and the node operations the loader and the sorted
// tree use.
#include "Archive.h"

#include <algorithm>
#include <set>

#include "Global.h"
#include "MMBigIni.h"
#include "Notify.h"
#include "Settings.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "users.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"

namespace {

// A file of the folder whose name may differ in case; "" when none.
std::string FileInFolder(const std::string& Folder, const std::string& Name) {
  return FindFileIgnoringCase(IncludeTrailingPathDelimiter(Folder) + Name);
}

// A node name as a file name: nothing in it may name another folder.
std::string NodeFileName(const std::string& Name, const std::string& Ext) {
  std::string name = Name;
  std::replace(name.begin(), name.end(), '/', '_');
  return MakeValidFileName(name + Ext);
}

// Cuts at the last slash of either kind and then at the last dot, so "data/Live.90.grp" gives
// "LIVE.90".
std::string BaseNameUpper(const std::string& Path) {
  size_t slash = Path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return UpperCaseUmlaut(dot == std::string::npos ? name : name.substr(0, dot));
}

bool HasFolderPart(const std::string& Entry) { return Entry.find_first_of("/\\") != std::string::npos; }

}  // namespace

TArchive::TArchive() {
  // The dot joins node texts into the full paths that GroupFileText writes as section names and
  // FindNodeByPath compares, so changing it would part the saved files from the tree.
  for (TOutlineModel* tree : {&FGroupTree, &FSortedTree, &FPlayListTree}) {
    tree->SetItemSeparator(".");
    tree->OnDeletion = TOutlineNodeEvent(this, &TArchive::OnNodeDeleted);
  }
}

TArchive::~TArchive() {
  // The lists go while the archive still exists, since the deletion handler is a method of this
  // object.
  for (TOutlineModel* tree : {&FGroupTree, &FSortedTree, &FPlayListTree}) tree->Clear();
}

// Takes the list off the node before freeing it, and clears OnChange so that the freeing cannot
// call back into ArchiveChanged or PlaylistsChanged.
void TArchive::OnNodeDeleted(TOutlineNode* Node) {
  TStringList* list = NodeList(Node);
  Node->SetData(nullptr);
  if (!list) return;
  list->OnChange.Clear();
  list->Free();
}

TOutlineModel* TArchive::GetGroupTree(int32_t ListIndex) {
  switch (ListIndex) {
    case liGroupTree: return &FGroupTree;
    case liSortedTree: return &FSortedTree;
    case liPlayListTree: return &FPlayListTree;
    default: return nullptr;
  }
}

int32_t TArchive::ActiveListIndex() const { return PlayListsVisible ? liPlayListTree : ArchiveListIndex(); }

// Silent while ClearGroupTree runs, when item numbers shift with the nodes removed.
void TArchive::ShowGroup(int32_t ListIndex, int32_t Item) {
  if (TreeClearing) return;
  if (Callbacks.ShowGroup) Callbacks.ShowGroup(ListIndex, Item);
}

// Lists of the sorted tree get no handler, so filling them neither sets Modified nor marks that
// same tree stale.
TStringList* TArchive::NewTitleList(int32_t ListIndex) {
  auto* list = new TTitleList;
  if (ListIndex == liGroupTree) list->OnChange = TNotifyEvent(this, &TArchive::ArchiveChanged);
  if (ListIndex == liPlayListTree) list->OnChange = TNotifyEvent(this, &TArchive::PlaylistsChanged);
  return list;
}

// For a user with the read-only right both flags stay as they are: the change remains in memory
// and asks for no save.
void TArchive::ArchiveChanged(TObject*) {
  if (Users && Users->HasRight(urArchiveReadOnly)) return;
  NotifyMarkChanged();
  ArchiveTreeStale = true;
  Modified = true;
}

void TArchive::PlaylistsChanged(TObject*) { Modified = true; }

// Items count from 1; 0 or a number past ItemCount gives null, as does a node that carries no
// list.
TStringList* TArchive::GetGroupFiles(int32_t ListIndex, int32_t Item) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree || Item < 1 || Item > tree->ItemCount()) return nullptr;
  return NodeList(tree->Items(Item));
}

TStringList* TArchive::FindGroupFiles(int32_t ListIndex, const std::string& Name) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree || Name.empty()) return nullptr;
  // New nodes get their names through UpperCaseUmlaut, so the wanted name is folded the same way;
  // item 0 means no match.
  int32_t item = tree->GetTextItem(UpperCaseUmlaut(Name));
  return item ? NodeList(tree->Items(item)) : nullptr;
}

TStringList* TArchive::FindOrAddGroup(const std::string& Name) {
  std::string name = UpperCaseUmlaut(Name);
  if (name.empty()) return nullptr;
  if (TStringList* list = FindGroupFiles(liGroupTree, name)) return list;
  TStringList* list = NewTitleList(liGroupTree);
  FGroupTree.AddChildNode(FGroupTree.Root(), name, list);
  // A new, empty node changes no list line, so no OnChange comes of it and the change is reported
  // by hand.
  ArchiveChanged(list);
  return list;
}

// Parent counts only for a new node: a group of that name already in the tree is returned wherever
// it hangs. Parent 0 stands for item 1; a negative Parent or an empty name gives null.
TStringList* TArchive::FindOrAddSubGroup(int32_t Parent, const std::string& Name) {
  std::string name = UpperCaseUmlaut(Name);
  if (name.empty() || Parent < 0) return nullptr;
  if (TStringList* list = FindGroupFiles(liGroupTree, name)) return list;
  TOutlineNode* parent = FGroupTree.Items(Parent == 0 ? 1 : Parent);
  if (!parent) return nullptr;
  TStringList* list = NewTitleList(liGroupTree);
  FGroupTree.AddChildNode(parent, name, list);
  parent->Expand();
  ArchiveChanged(list);
  return list;
}

TStringList* TArchive::FindOrAddPlayList(const std::string& Name) {
  std::string name = UpperCaseUmlaut(Name);
  if (name.empty()) return nullptr;
  if (TOutlineNode* node = FindPlayListNode(name)) {
    // Nodes read from the play-list index come without a list, because LoadArchive asks
    // LoadGroupIndex for lists only in the group tree. One is made here at first use.
    if (!NodeList(node)) node->SetData(NewTitleList(liPlayListTree));
    return NodeList(node);
  }
  TStringList* list = NewTitleList(liPlayListTree);
  FPlayListTree.AddChildNode(FPlayListTree.Root(), name, list);
  PlaylistsChanged(list);
  return list;
}

TStrings* TArchive::CollectGroupFiles(int32_t ListIndex, TStrings* Target, TOutlineNode* Node) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree || !Target) return Target;
  if (!Node) Node = tree->Root();
  std::vector<TOutlineNode*> stack{Node};
  while (!stack.empty()) {
    TOutlineNode* n = stack.back();
    stack.pop_back();
    if (TStringList* list = NodeList(n)) Target->AddStrings(list);
    // Pushed last to first, so the first child is popped next and its whole branch is added before
    // the second child.
    for (int32_t i = n->ChildCount(); i-- > 0;) stack.push_back(n->Child(i));
  }
  return Target;
}

// A sub-group has no file of its own, being a section in the file of its top-level group, so only
// level 1 yields a name. In the play-list tree the list decides: a node with one is a ".LST", a
// node without one a ".PLG" folder. An empty result tells RemoveNode and LocalizeDefaultGroups
// that there is no file to delete.
std::string TArchive::GetNodeFileName(int32_t ListIndex, TOutlineNode* Node) {
  if (!Node) return std::string();
  std::string data = IncludeTrailingPathDelimiter(DataPath);
  if (ListIndex == liGroupTree) return Node->Level() == 1 ? data + NodeFileName(Node->Text(), ".GRP") : std::string();
  if (ListIndex == liPlayListTree) return data + NodeFileName(Node->Text(), NodeList(Node) ? ".LST" : ".PLG");
  return std::string();
}

void TArchive::RemoveNode(int32_t ListIndex, TOutlineNode* Node, bool ShowFirst, bool DeleteFiles) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree || !Node || Node == tree->Root()) return;
  tree->BeginUpdate();
  TOutlineNode* selected = tree->SelectedNode();
  // No selection counts as the removed one, and so does a selection anywhere below Node. This is
  // settled before DeleteNode, which may take the selected node away.
  bool wasSelected = !selected || selected == Node;
  for (TOutlineNode* p = selected; p; p = p->Parent())
    if (p == Node) wasSelected = true;
  // Deepest and last first: every list reports its change and goes.
  std::vector<TOutlineNode*> order;
  std::vector<TOutlineNode*> stack{Node};
  while (!stack.empty()) {
    TOutlineNode* n = stack.back();
    stack.pop_back();
    order.push_back(n);
    for (int32_t i = 0; i < n->ChildCount(); ++i) stack.push_back(n->Child(i));
  }
  // Read backwards, the order puts children before their parent: for N with children A and B it
  // holds N, B, A, and the loop visits A, B, N. File names and change reports need the nodes and
  // lists intact, so all this comes before DeleteNode.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TOutlineNode* n = *it;
    if (DeleteFiles) {
      std::string file = GetNodeFileName(ListIndex, n);
      if (!file.empty()) DeleteFile(file.c_str());
    }
    if (TStringList* list = NodeList(n))
      if (list->OnChange) list->OnChange(list);
  }
  tree->DeleteNode(Node);
  tree->EndUpdate();
  if (ShowFirst && wasSelected && tree->ItemCount() > 0) {
    tree->SetSelectedItem(1);
    ShowGroup(ListIndex, 1);
  }
}

void TArchive::ClearGroupTree(int32_t ListIndex, bool WithFiles) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree) return;
  if (tree->ItemCount() > 0) {
    TreeClearing = true;
    tree->BeginUpdate();
    while (TOutlineNode* last = tree->Root()->GetLastChild()) RemoveNode(ListIndex, last, false, WithFiles);
    TreeClearing = false;
    tree->EndUpdate();
  }
  // TreeClearing is off again by now, so that a default group made here can be shown.
  if (WithFiles) EnsureDefaultGroup();
}

// Renames the special groups from the name last used, kept in UsedGroupNames, to the name of the
// current language; the built-in name serves where the language has none.
void TArchive::LocalizeDefaultGroups() {
  struct {
    TSpecialGroup Group;
    int32_t ListIndex;
  } pairs[] = {{sgDefault, liGroupTree},       {sgSearchResults, liGroupTree}, {sgFindResults, liGroupTree},
               {sgNewFiles, liGroupTree},      {sgAllTracks, liSortedTree},    {sgUncategorized, liSortedTree},
               {sgPlayedSongs, liPlayListTree}};
  for (auto& p : pairs) {
    TOutlineModel* tree = GetGroupTree(p.ListIndex);
    std::string& used = UsedGroupNames[p.Group];
    const std::string& language =
        LanguageGroupNames[p.Group].empty() ? std::string(BuiltInGroupNames[p.Group]) : LanguageGroupNames[p.Group];
    if (int32_t item = tree->GetTextItem(used)) {
      if (AnsiCompareText(used, language) != 0) {
        TOutlineNode* node = tree->Items(item);
        // The file name derives from the node's text, so it must be taken before SetText. The old
        // file is dropped because SaveArchive writes the group under its new name; nodes of the
        // sorted tree yield no file.
        std::string file = GetNodeFileName(p.ListIndex, node);
        if (!file.empty()) DeleteFile(file.c_str());
        node->SetText(UpperCaseUmlaut(language));
        // A new node text touches no list line, so the change is reported by hand to make a save
        // due.
        if (TStringList* list = NodeList(node))
          if (list->OnChange) list->OnChange(list);
      }
    }
    // Recorded even when the tree has no such node, so that a group made later starts with the
    // current name.
    used = UpperCaseUmlaut(language);
  }
}

// Keeps the group tree from staying empty. LoadArchive calls it after LocalizeDefaultGroups, when
// UsedGroupNames already holds the name in the current language; "DEFAULT" serves while that entry
// is empty.
void TArchive::EnsureDefaultGroup() {
  if (FGroupTree.ItemCount() > 0) return;
  FGroupTree.AddChildNode(FGroupTree.Root(),
                          UsedGroupNames[sgDefault].empty() ? std::string("DEFAULT") : UsedGroupNames[sgDefault],
                          NewTitleList(liGroupTree));
  FGroupTree.SetSelectedItem(1);
  ShowGroup(liGroupTree, 1);
}

void TArchive::SortArchiveGroups() {
  int32_t n = FGroupTree.ItemCount();
  for (int32_t i = 1; i <= n; ++i) {
    TStringList* list = NodeList(FGroupTree.Items(i));
    if (!list) continue;
    // Sorting changes nothing of the archive's content.
    TNotifyEvent change = list->OnChange;
    // With the handler in place, the update bracket of SortList would report a change, and
    // ArchiveChanged would set Modified and mark the sorted tree stale.
    list->OnChange.Clear();
    SortList(list, SortColumn[0]);
    list->OnChange = change;
  }
}

// ---------------------------------------------------------------------------------
// Loading.

bool TArchive::LoadGroupIndex(const std::string& FileName, int32_t ListIndex, bool WithLists) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  // The old nodes go first, so a folder with neither index nor backup leaves the tree empty and
  // the result false.
  tree->Clear();
  std::string file = FindFileIgnoringCase(FileName);
  // The backup stands in only for a missing index. An index that fails to load is logged, and the
  // result then rests on the nodes the tree holds.
  if (file.empty()) file = FindFileIgnoringCase(BackupFileName(FileName));
  if (!file.empty()) {
    try {
      tree->LoadFromFile(file);
    } catch (const EOutlineError& e) {
      LogMessage("Archive: " + file + ": " + e.Message());
    }
    if (WithLists) {
      int32_t n = tree->ItemCount();
      for (int32_t i = 1; i <= n; ++i) tree->Items(i)->SetData(NewTitleList(ListIndex));
    }
  }
  return tree->ItemCount() > 0;
}

TOutlineNode* TArchive::FindNodeByPath(TOutlineModel& Tree, const std::string& Path) {
  int32_t n = Tree.ItemCount();
  for (int32_t i = 1; i <= n; ++i) {
    TOutlineNode* node = Tree.Items(i);
    // Compared exactly, so the caller passes the path in upper case, such as "ROCK.LIVE" for LIVE
    // under ROCK.
    if (node->FullPath() == Path) return node;
  }
  return nullptr;
}

TStringList* TArchive::LoadGroupSection(TBigIniFile& Ini, const std::string& Section, TOutlineNode* Node,
                                        bool ArchiveMode, int32_t& Missing, bool FileCheck) {
  TStringList* list = NodeList(Node);
  if (!list) {
    list = NewTitleList(liGroupTree);
    Node->SetData(list);
  }
  TStringList* lines = Ini.SectionLines(Section);
  // The bracket joins the clearing and all added lines into one change. A missing section leaves
  // the list empty; an abort keeps the lines read so far.
  list->BeginUpdate();
  list->Clear();
  if (lines)
    for (int32_t i = 0; i < lines->Count() && !AbortRequested; ++i) {
      std::string value = ValueOfKeyLine(lines->Strings(i));
      if (!value.empty()) ImportListLine(value, list, ArchiveMode, Missing, FileCheck, ExtractFilePath(Ini.FileName()));
    }
  list->EndUpdate();
  return list;
}

bool TArchive::LoadGroupFile(int32_t ListIndex, const std::string& FileName, bool ArchiveMode, int32_t& Missing,
                             bool FileCheck) {
  TOutlineModel& tree = *GetGroupTree(ListIndex);
  TBigIniFile ini(FileName);
  TStringList sections;
  ini.ReadSections(&sections);
  std::string fileNode = BaseNameUpper(FileName);
  // A file without sections is taken as a plain list and goes whole into the group named after the
  // file.
  if (sections.Count() == 0) {
    if (TStringList* list = FindOrAddGroup(fileNode)) LoadListFile(list, FileName, ArchiveMode, Missing, FileCheck);
    return true;
  }
  // The parent for later sections that match no node: the node last found by path, or the one
  // chosen for the first section. Nodes added for later sections do not replace it.
  TOutlineNode* reference = nullptr;
  for (int32_t s = 0; s < sections.Count() && !AbortRequested; ++s) {
    std::string section = sections.Strings(s);
    std::string name = UpperCaseUmlaut(section);
    TOutlineNode* node = FindNodeByPath(tree, name);
    if (node) {
      reference = node;
    } else if (s == 0 && name != fileNode) {
      // The first section names neither a known path nor the file, so the file name wins: when
      // ROCK.GRP opens with [OLD], its titles go to the top-level node ROCK, made if need be.
      // GetTextItem may give 0 or a deeper node of that name, hence the checks on root and level.
      TOutlineNode* existing = tree.Items(tree.GetTextItem(fileNode));
      node = existing && existing != tree.Root() && existing->Level() == 1
                 ? existing
                 : tree.AddChildNode(tree.Root(), fileNode, NewTitleList(ListIndex));
      reference = node;
    } else {
      node = tree.AddChildNode(reference ? reference : tree.Root(), name, NewTitleList(ListIndex));
      if (s == 0) reference = node;
    }
    LoadGroupSection(ini, section, node, ArchiveMode, Missing, FileCheck);
  }
  return true;
}

TOutlineNode* TArchive::FindPlayListNode(const std::string& Name) {
  // Both sides are compared as file names, so a play list is still found when its name holds
  // characters that MakeValidFileName changes. The extension is the same on both sides and decides
  // nothing.
  std::string wanted = MakeValidFileName(UpperCaseUmlaut(Name) + ".XYZ");
  int32_t n = FPlayListTree.ItemCount();
  for (int32_t i = 1; i <= n; ++i) {
    TOutlineNode* node = FPlayListTree.Items(i);
    if (MakeValidFileName(node->Text() + ".XYZ") == wanted) return node;
  }
  return nullptr;
}

bool TArchive::LoadPlayListFolder(const std::string& FileName, bool ArchiveMode, int32_t& Missing, bool FileCheck) {
  // Replaces the lines of the play list with this name, adding a top-level node when the tree has
  // none.
  auto loadInto = [&](const std::string& Name, const std::string& File) {
    TOutlineNode* node = FindPlayListNode(Name);
    if (!node) node = FPlayListTree.AddChildNode(FPlayListTree.Root(), UpperCaseUmlaut(Name));
    TStringList* list = NodeList(node);
    if (!list) {
      list = NewTitleList(liPlayListTree);
      node->SetData(list);
    }
    list->BeginUpdate();
    list->Clear();
    list->EndUpdate();
    return LoadListFile(list, File, ArchiveMode, Missing, FileCheck);
  };
  // A play list is loaded directly; any other file is read as a folder file, whose [GROUPLINK]
  // lines pair a play-list name with its file.
  if (UpperCase(FileName).find(".LST") != std::string::npos) return loadInto(BaseNameUpper(FileName), FileName);
  TBigIniFile ini(FileName);
  TStringList* lines = ini.SectionLines("GROUPLINK");
  std::string folder = ExtractFilePath(FileName);
  if (lines)
    for (int32_t i = 0; i < lines->Count() && !AbortRequested; ++i) {
      std::string line = lines->Strings(i);
      if (line.find('=') == std::string::npos) continue;
      std::string value = ValueOfKeyLine(line);
      size_t slash = value.find_last_of("/\\");
      // Only the part after the last slash counts, and it is looked up beside the folder file, so
      // the lists are still found after the whole folder has moved. An entry whose file is missing
      // is passed over.
      std::string file = FileInFolder(folder, slash == std::string::npos ? value : value.substr(slash + 1));
      if (!file.empty()) loadInto(UpperCaseUmlaut(KeyOfLine(line)), file);
    }
  return true;
}

void TArchive::LoadArchive(const std::string& Folder, bool KeepState, bool WithPlayLists) {
  std::string folder = IncludeTrailingPathDelimiter(Folder);
  // Settled before anything is cleared or announced, so a folder without index files leaves the
  // loaded archive as it is.
  bool any = !FileInFolder(folder, GroupsIndexFile).empty() || !FileInFolder(folder, "GROUPS.~ID").empty() ||
             !FileInFolder(folder, "PLAYLIST.~ID").empty() ||
             (WithPlayLists && !FileInFolder(folder, PlayListIndexFile).empty());
  if (!any) return;
  NotifyBeginChange();
  TListPathScope paths;
  FGroupTree.BeginUpdate();
  FPlayListTree.BeginUpdate();
  TOutlineModel* active = GetActiveGroupTree();
  int32_t selected = 0, fileIndex = -1;
  // Expanded nodes are remembered by text, because loading replaces the node objects and may shift
  // their item numbers. Nodes with equal texts therefore share one state.
  std::set<std::string> expanded;
  if (KeepState) {
    selected = active->SelectedItem();
    if (Callbacks.FileListIndex) fileIndex = Callbacks.FileListIndex();
    int32_t n = active->ItemCount();
    for (int32_t i = 1; i <= n; ++i)
      if (active->Items(i)->Expanded()) expanded.insert(active->Items(i)->Text());
  }
  try {
    FGroupTree.Clear();
    int32_t missing = 0;
    auto loadTree = [&](int32_t ListIndex, const char* Index, const char* List) {
      std::string gps = folder + List;
      if (std::string found = FileInFolder(folder, List); !found.empty()) gps = found;
      int32_t count = ReadIniValue(gps, "Groups", "NumGroups", 0);
      ReadIniValue(gps, "Groups", "NumFiles", 0);
      bool withLists = ListIndex == liGroupTree;
      if (!LoadGroupIndex(folder + Index, ListIndex, withLists)) return;
      // One reading of the list file serves every entry; a count beyond its lines
      // names only empty entries.
      TBigIniFile entries(FileExists(gps) ? gps : BackupFileName(gps));
      TStringList* lines = entries.SectionLines("Groups");
      // A NumGroups of 1000 over a section of 5 lines gives 5 rounds, not 1000.
      int32_t limit = std::min<int64_t>(count, lines ? lines->Count() : 0);
      for (int32_t n = 1; n <= limit && !AbortRequested; ++n) {
        std::string entry = entries.ReadString("Groups", "Group" + std::to_string(n), "");
        if (entry.empty()) continue;
        std::string path;
        // An entry with a folder is first tried as it stands. Failing that, or for a bare name,
        // the file name alone is looked up in the archive folder. A group's extension is forced to
        // ".GRP" there, while a play-list entry keeps its own, by which LoadPlayListFolder tells
        // lists from folders.
        if (HasFolderPart(entry)) path = FindFileIgnoringCase(NativeListPath(entry));
        if (path.empty() || !FileExists(path)) {
          size_t slash = entry.find_last_of("/\\");
          std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
          if (ListIndex == liGroupTree) name = ChangeFileExt(name, ".GRP");
          path = FileInFolder(folder, name);
        }
        if (path.empty() || !FileExists(path)) continue;
        if (ListIndex == liGroupTree)
          LoadGroupFile(liGroupTree, path, true, missing, false);
        else
          LoadPlayListFolder(path, true, missing, false);
      }
      if (ListIndex == liGroupTree) SortArchiveGroups();
    };
    loadTree(liGroupTree, GroupsIndexFile, GroupsListFile);
    if (WithPlayLists) {
      FPlayListTree.Clear();
      loadTree(liPlayListTree, PlayListIndexFile, PlayListListFile);
    }
    LocalizeDefaultGroups();
    EnsureDefaultGroup();
    if (KeepState) {
      int32_t n = active->ItemCount();
      for (int32_t i = 1; i <= n; ++i) {
        TOutlineNode* node = active->Items(i);
        if (node->HasItems() && expanded.count(node->Text())) node->Expand();
      }
      // The reloaded tree may be shorter, so a number past its end is dropped.
      if (selected > 0 && selected <= n) active->SetSelectedItem(selected);
      if (fileIndex >= 0 && Callbacks.SetFileListIndex) Callbacks.SetFileListIndex(fileIndex);
    }
    ShowGroup(ActiveListIndex(), GetActiveGroupTree()->SelectedItem());
  } catch (const std::exception& e) {
    // The error goes no further, so that the update and notification brackets below are closed in
    // every such case.
    LogMessage(std::string("Archive: loading stopped: ") + e.what());
  }
  // The sorted tree is not rebuilt here, only marked stale. Loading can itself set Modified, for
  // instance through FindOrAddGroup or LocalizeDefaultGroups, so the flag is cleared after all of
  // it.
  ArchiveTreeStale = true;
  Modified = false;
  FGroupTree.EndUpdate();
  FPlayListTree.EndUpdate();
  NotifyEndChange();
}

// ---------------------------------------------------------------------------------
// Saving.

namespace {

// The text of a ".GRP" file: one section per node of the group, by full path.
std::string GroupFileText(TOutlineNode* Top) {
  std::string text;
  std::vector<TOutlineNode*> stack{Top};
  while (!stack.empty()) {
    TOutlineNode* node = stack.back();
    stack.pop_back();
    text += "[" + node->FullPath() + "]\r\n";
    if (TStringList* list = TArchive::NodeList(node)) {
      TLineReader read(list);
      for (int32_t i = 0; i < list->Count(); ++i) {
        // LoadGroupSection uses only the part after "=", so the numbers just keep the keys apart.
        text += std::to_string(i + 1);
        text += '=';
        text += read(i);
        text += "\r\n";
      }
    }
    text += "\r\n";
    // Pushed last to first, so a parent's section precedes those of its children and siblings keep
    // their order. Top thus comes first, as LoadGroupFile expects of the section it ties to the
    // file name.
    for (int32_t i = node->ChildCount(); i-- > 0;) stack.push_back(node->Child(i));
  }
  return text;
}

std::string ListFileText(TStringList* List) {
  std::string text;
  if (!List) return text;
  TLineReader read(List);
  for (int32_t i = 0; i < List->Count(); ++i) {
    text += read(i);
    text += "\r\n";
  }
  return text;
}

// Writes a file new and renames it over the old one; logs a failure.
bool WriteFile(const std::string& Path, const std::string& Text) {
  if (ReplaceFileContents(Path.c_str(), Text)) return true;
  LogMessage("Archive: unable to write " + Path);
  return false;
}

// The index: the previous one is kept under its backup name first.
bool WriteIndex(const std::string& Path, const std::string& Text) {
  if (FileExists(Path)) {
    // LoadGroupIndex falls back on this copy when the index is gone. Failing to make it is logged
    // but does not hold up the new index.
    std::string backup = BackupFileName(Path);
    if (!CopyFile(Path.c_str(), backup.c_str(), FALSE)) LogMessage("Archive: unable to keep " + backup);
  }
  return WriteFile(Path, Text);
}

}  // namespace

bool TArchive::SaveArchive(const std::string& Folder, bool WithPlayLists) {
  std::string folder = IncludeTrailingPathDelimiter(Folder);
  // Leaves before NotifyBeginChange, so no notification bracket stays open.
  if (!CreateDirPath(folder)) return false;
  NotifyBeginChange();
  bool ok = true;
  // Group tree: data files first, then the list file and the index that name them.
  std::string gps = "[Groups]\r\n";
  int32_t files = 0, titles = 0;
  for (int32_t i = 0; i < FGroupTree.Root()->ChildCount(); ++i) {
    TOutlineNode* top = FGroupTree.Root()->Child(i);
    std::string name = NodeFileName(top->Text(), ".GRP");
    // WriteFile stands before ok, so the remaining groups are still written after one has failed.
    ok = WriteFile(folder + name, GroupFileText(top)) && ok;
    gps += "Group" + std::to_string(++files) + "=" + name + "\r\n";
  }
  // Titles are counted over all nodes, sub-groups included, while files counts only the top-level
  // ones.
  for (int32_t i = 1; i <= FGroupTree.ItemCount(); ++i)
    if (TStringList* list = NodeList(FGroupTree.Items(i))) titles += list->Count();
  // The counts are known only now, so the header is built anew: substr(10) drops the old
  // "[Groups]" line, 8 characters and 2 for the line end. Two groups holding 30 titles in all give
  // NumGroups=2 and NumFiles=30.
  gps = "[Groups]\r\nNumGroups=" + std::to_string(files) + "\r\nNumFiles=" + std::to_string(titles) + "\r\n" +
        gps.substr(10) + "\r\n";
  // Once a data file has failed, neither the list file nor the index is touched. The same test
  // guards the play-list pair below, which a failure among the groups holds back too.
  ok = ok && WriteIndex(folder + GroupsListFile, gps) && WriteIndex(folder + GroupsIndexFile, FGroupTree.OutlineText());
  if (WithPlayLists) {
    std::string pgps;
    int32_t count = 0, total = 0;
    for (int32_t i = 0; i < FPlayListTree.Root()->ChildCount(); ++i) {
      TOutlineNode* top = FPlayListTree.Root()->Child(i);
      // A node with a list and no sub-nodes is a play list of its own; anything else at the top is
      // saved as a folder.
      if (NodeList(top) && !top->HasItems()) {
        std::string name = NodeFileName(top->Text(), ".LST");
        ok = WriteFile(folder + name, ListFileText(NodeList(top))) && ok;
        total += NodeList(top)->Count();
        pgps += "Group" + std::to_string(++count) + "=" + name + "\r\n";
        continue;
      }
      // A folder: its play lists, at any depth, named in its ".PLG".
      std::string plg = "[GROUPLINK]\r\n";
      std::vector<TOutlineNode*> stack;
      // Starts with the children, so a list carried by the top node itself does not enter the
      // ".PLG".
      for (int32_t c = top->ChildCount(); c-- > 0;) stack.push_back(top->Child(c));
      while (!stack.empty()) {
        TOutlineNode* node = stack.back();
        stack.pop_back();
        // A nested folder adds no line: its play lists join the ".PLG" of the top folder, and its
        // place in the tree is kept by the index alone.
        if (TStringList* list = NodeList(node)) {
          std::string name = NodeFileName(node->Text(), ".LST");
          ok = WriteFile(folder + name, ListFileText(list)) && ok;
          total += list->Count();
          plg += node->Text() + "=" + name + "\r\n";
        }
        for (int32_t c = node->ChildCount(); c-- > 0;) stack.push_back(node->Child(c));
      }
      std::string name = NodeFileName(top->Text(), ".PLG");
      ok = WriteFile(folder + name, plg + "\r\n") && ok;
      pgps += "Group" + std::to_string(++count) + "=" + name + "\r\n";
    }
    pgps = "[Groups]\r\nNumGroups=" + std::to_string(count) + "\r\nNumFiles=" + std::to_string(total) + "\r\n" + pgps +
           "\r\n";
    ok = ok && WriteIndex(folder + PlayListListFile, pgps) &&
         WriteIndex(folder + PlayListIndexFile, FPlayListTree.OutlineText());
  }
  // After a failure Modified keeps its value, so a save that was due stays due.
  if (ok) Modified = false;
  NotifyEndChange();
  return ok;
}
