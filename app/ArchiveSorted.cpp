// The sorted archive tree: every title of the group tree under its artist and album.
#include <map>

#include "Archive.h"
#include "Global.h"
#include "Localize.h"
#include "MMString.h"
#include "rtl/SysUtils.h"

namespace {

// Builds and maintains the tree that files each title under its artist and, on request, its album.
// BuildArchiveTree collects the lines of the group tree and lets FillArchiveTree make the nodes
// and fill their lists. RenameArchiveNode takes a node's lines out, rewrites them, carries the
// change into the three trees through UpdateFileInfoInTree and files the lines again. The lists
// stay ordered by SortColumn[1], which the binary search in AddSortedLine relies on.
// ArchiveTreeStale tells SetGroupsSorted whether the tree must be built before it is shown.
bool IsSpecialName(const std::string& Name) {
  return Name == UsedGroupNames[sgAllTracks] || Name == UsedGroupNames[sgUncategorized] ||
         Name == UsedGroupNames[sgSearchResults];
}

std::string FileNameKey(const std::string& Path) {
  size_t slash = Path.find_last_of("/\\");
  return UpperCaseUmlaut(slash == std::string::npos ? Path : Path.substr(slash + 1));
}

}  // namespace

// List must already be sorted by SortColumn[1]. A line whose keys equal those of a line in the
// list is not added.
void TArchive::AddSortedLine(TStringList* List, const std::string& Line) {
  bool found;
  int32_t at = FindSortedLine(List, Line, SortColumn[1], found);
  if (!found) List->Insert(at, Line);
}

// Lines is reordered in place by artist. With Append, new artists go to the end of the tree, which
// gives the right order only because the lines arrive sorted; without it, a place is looked for
// among the existing nodes.
void TArchive::FillArchiveTree(TStringList* Lines, bool Append, bool ByAlbum, bool WithProgress) {
  if (!Lines) return;
  SortList(Lines, '3');
  TOutlineModel& tree = FSortedTree;
  tree.BeginUpdate();
  // Top-level artist nodes by name; lines gathered per node and sorted once.
  std::map<std::string, TOutlineNode*> artists;
  for (int32_t i = 0; i < tree.Root()->ChildCount(); ++i) {
    TOutlineNode* node = tree.Root()->Child(i);
    artists.emplace(node->Text(), node);
  }
  std::map<TOutlineNode*, std::vector<std::string>> pending;
  TOutlineNode* previous = nullptr;
  auto newList = [&]() { return NewTitleList(liSortedTree); };
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string line = Lines->Strings(i);
    if (WithProgress && Callbacks.Progress) Callbacks.Progress(LoadLangStr(109));
    std::string artist = UpperCaseUmlaut(Trim(ListLineArtist(line)));
    std::string album = UpperCaseUmlaut(ListLineAlbum(line));
    TOutlineNode* node;
    if (artist.empty()) {
      const std::string& name = UsedGroupNames[sgUncategorized];
      auto at = artists.find(name);
      if (at != artists.end()) {
        node = at->second;
      } else {
        // The uncategorized group goes before the second top-level node, so it follows directly
        // after the all-tracks group when that one is first.
        TOutlineNode* second = tree.Root()->ChildCount() > 1 ? tree.Root()->Child(1) : nullptr;
        node = second ? tree.InsertNode(second, name, newList()) : tree.AddChildNode(tree.Root(), name, newList());
        artists.emplace(name, node);
      }
    } else if (previous && previous->Text() == artist) {
      node = previous;
    } else if (auto at = artists.find(artist); at != artists.end()) {
      node = at->second;
    } else {
      TOutlineNode* before = nullptr;
      if (!Append)
        for (int32_t c = 0; c < tree.Root()->ChildCount() && !before; ++c) {
          TOutlineNode* n = tree.Root()->Child(c);
          // The special groups stand outside the alphabetical order, so their names must not
          // decide where an artist goes.
          if (!IsSpecialName(n->Text()) && AnsiCompareText(n->Text(), artist) >= 0) before = n;
        }
      node = before ? tree.InsertNode(before, artist, newList()) : tree.AddChildNode(tree.Root(), artist, newList());
      artists.emplace(artist, node);
    }
    if (!artist.empty()) previous = node;
    TOutlineNode* target = node;
    if (ByAlbum && !artist.empty() && !album.empty()) {
      target = nullptr;
      TOutlineNode* before = nullptr;
      // The search goes on past the first greater album in case the album itself comes later. With
      // albums A and C present, B finds no equal and is inserted before C.
      for (int32_t c = 0; c < node->ChildCount() && !target; ++c) {
        TOutlineNode* child = node->Child(c);
        if (child->Text() == album)
          target = child;
        else if (!before && AnsiCompareText(child->Text(), album) > 0)
          before = child;
      }
      if (!target)
        target = before ? tree.InsertNode(before, album, newList()) : tree.AddChildNode(node, album, newList());
    }
    pending[target].push_back(std::move(line));
  }
  for (auto& [node, lines] : pending) {
    TStringList* list = NodeList(node);
    if (!list) {
      list = newList();
      node->SetData(list);
    }
    // An empty list is filled first and sorted once, dropping lines with equal keys. A list with
    // content is already sorted, so each line is inserted at its place.
    if (list->Count() == 0) {
      for (std::string& line : lines) list->Add(std::move(line));
      SortUniqueList(list, SortColumn[1]);
    } else {
      for (const std::string& line : lines) AddSortedLine(list, line);
    }
  }
  tree.EndUpdate();
}

void TArchive::BuildArchiveTree(bool ByAlbum, bool WithProgress) {
  TOutlineNode* selected = FSortedTree.SelectedNode();
  // The text is copied because clearing the tree removes the selected node; the selection is later
  // found again by name.
  std::string remembered = selected ? selected->Text() : std::string();
  AbortRequested = false;
  ClearGroupTree(liSortedTree, false);
  TStringList collected;
  CollectGroupFiles(liGroupTree, &collected, nullptr);
  TStringList* all = NewTitleList(liSortedTree);
  all->Assign(&collected);
  SortList(all, SortColumn[1]);
  // The all-tracks node must come before FillArchiveTree, which places the uncategorized group
  // behind it. Its list is a separate copy, as that call sorts collected by artist.
  FSortedTree.AddChildNode(FSortedTree.Root(), UsedGroupNames[sgAllTracks], all);
  FillArchiveTree(&collected, true, ByAlbum, WithProgress);
  if (WithProgress && Callbacks.Progress) Callbacks.Progress(std::string());
  ArchiveTreeStale = false;
  int32_t item = remembered.empty() ? 0 : FSortedTree.GetTextItem(remembered);
  if (item) FSortedTree.SetSelectedItem(item);
  ShowGroup(liSortedTree, FSortedTree.SelectedItem());
}

bool TArchive::UpdateFileInfoInTree(int32_t ListIndex, bool Sort, const TAudioFileInfo& Info) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree) return false;
  std::string name = FileNameKey(Info.FileName);
  bool any = false;
  int32_t n = tree->ItemCount();
  for (int32_t i = 1; i <= n; ++i) {
    TStringList* list = NodeList(tree->Items(i));
    if (!list) continue;
    bool matched = false;
    for (int32_t k = 0; k < list->Count(); ++k) {
      std::string line = list->Strings(k);
      if (FileNameKey(ListLineFileName(line)) != name) continue;
      // The line is read back first so that fields not replaced below, such as the file name,
      // survive the rewrite.
      TAudioFileInfo info;
      ListLineToFileInfo(line, info);
      info.Title = Info.Title;
      info.Artist = Info.Artist;
      info.Version = Info.Version;
      info.Album = Info.Album;
      info.Year = Info.Year;
      info.Comment = Info.Comment;
      info.Track = Info.Track;
      info.Genre = Info.Genre;
      info.BPM = Info.BPM;
      info.PeakLevel = Info.PeakLevel;
      info.AverageLevel = Info.AverageLevel;
      info.SilenceStart = Info.SilenceStart;
      list->SetStrings(k, FileInfoToListLine(info));
      matched = true;
    }
    // Sorting waits until the list has been walked through, since it would move lines under the
    // index k. Playlists keep their own order.
    if (matched && Sort && ListIndex != liPlayListTree) SortList(list, SortColumn[ListIndex - liGroupTree]);
    any = any || matched;
  }
  return any;
}

void TArchive::RenameArchiveNode(TOutlineNode* Node, const std::string& NewName, bool ByAlbum, bool IsAlbum) {
  if (!Node) return;
  std::string name = UpperCaseUmlaut(NewName);
  // Both names are in upper case here, so a change of case alone does nothing.
  if (name == Node->Text()) return;
  TStringList collected;
  // The lines must be collected before RemoveNode takes the node and its list out of the tree.
  CollectGroupFiles(liSortedTree, &collected, Node);
  RemoveNode(liSortedTree, Node, false, false);
  for (int32_t i = 0; i < collected.Count(); ++i) {
    TAudioFileInfo info;
    ListLineToFileInfo(collected.Strings(i), info);
    if (IsAlbum)
      info.Album = name;
    else
      info.Artist = name;
    collected.SetStrings(i, FileInfoToListLine(info));
    if (Callbacks.Progress) Callbacks.Progress(LoadLangStr(108));
    if (IsCDAFile(info.FileName)) SaveCDTrackInfo(uint32_t(info.DiscID), info);
    if (Callbacks.TitleChanged) Callbacks.TitleChanged(info);
    UpdateFileInfoInTree(liGroupTree, false, info);
    UpdateFileInfoInTree(liPlayListTree, false, info);
    UpdateFileInfoInTree(liSortedTree, false, info);
  }
  // The updates above ran without sorting, so the groups are sorted once here and not once per
  // title.
  SortArchiveGroups();
  // Append is off because the tree still holds other artists, among which the new name needs its
  // place.
  FillArchiveTree(&collected, false, ByAlbum, false);
  if (Callbacks.Progress) Callbacks.Progress(std::string());
  if (int32_t item = FSortedTree.GetTextItem(name)) {
    FSortedTree.SetSelectedItem(item);
    ShowGroup(liSortedTree, item);
  }
  ArchiveTreeStale = false;
}

void TArchive::SetGroupsSorted(bool On) {
  FGroupsSorted = On;
  if (On) {
    // BuildArchiveTree shows the tree itself, so the other branch only has to show a tree that is
    // up to date.
    if (ArchiveTreeStale)
      BuildArchiveTree(ArchiveByAlbum, true);
    else if (!PlayListsVisible)
      ShowGroup(liSortedTree, FSortedTree.SelectedItem());
  } else if (!PlayListsVisible) {
    ShowGroup(liGroupTree, FGroupTree.SelectedItem());
  }
}
