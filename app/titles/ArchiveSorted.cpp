// The sorted archive tree: every title of the group tree under its artist and album.
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Archive.h"
#include "ArchiveTexts.h"
#include "Global.h"
#include "Localize.h"
#include "core/MMString.h"
#include "rtl/SysUtils.h"

namespace {

// Builds and maintains the sorted tree, which files title lines under upper-cased artist nodes
// and, on request, album nodes. A full build collects the group tree's lines into one list, works
// out two orders for it and hands it to a filler that first picks a node for each line and then
// fills the node lists. A rename takes a node's lines out, rewrites them, updates matching lines
// in the trees and files them again through the same filler. Lists here are kept in the order of
// SortColumn[1], which insertion by place relies on.
bool IsSpecialName(const std::string& Name) {
  return Name == UsedGroupNames[sgAllTracks] || Name == UsedGroupNames[sgUncategorized] ||
         Name == UsedGroupNames[sgSearchResults];
}

// Cuts after the last slash of either kind, so both path styles give the same key; a path without
// one is used whole.
std::string FileNameKey(const std::string& Path) {
  size_t slash = Path.find_last_of("/\\");
  return UpperCaseUmlaut(slash == std::string::npos ? Path : Path.substr(slash + 1));
}

}  // namespace

// The list must already be in SortColumn[1] order, as the place comes from a search in it. A line
// that is found is not added again.
void TArchive::AddSortedLine(TStringList* List, const std::string& Line) {
  bool found;
  int32_t at = FindSortedLine(List, Line, SortColumn[1], found);
  if (!found) List->Insert(at, Line);
}

void TArchive::FillArchiveTree(TStringList* Lines, bool Append, bool ByAlbum, bool WithProgress) {
  if (!Lines) return;
  FillArchiveTreeInOrder(Lines, SortedOrder(Lines, '3'), Append, ByAlbum, WithProgress);
}

// Visit holds indexes into Lines. With Append, a new artist goes to the end of the top level, so
// the visit must already run in artist order; without it, a place is searched among the existing
// nodes.
void TArchive::FillArchiveTreeInOrder(TStringList* Lines, const std::vector<int32_t>& Visit, bool Append, bool ByAlbum,
                                      bool WithProgress) {
  TOutlineModel& tree = FSortedTree;
  tree.BeginUpdate();
  auto newList = [&]() { return NewTitleList(liSortedTree); };
  // Top-level artist nodes by name, and each artist's album nodes by name (the first
  // node of a name), made when first needed.
  TTextTable artistNames(size_t(tree.Root()->ChildCount()) + Visit.size() / 2);
  std::vector<TOutlineNode*> artistNodes;  // by the number of the name; the first node of a name
  // The table numbers texts from 0 in order of first sight, and a node is pushed only for a new
  // text, so a text's number is also its index in artistNodes.
  auto addArtist = [&](TOutlineNode* Node) {
    bool added;
    artistNames.Id(Node->Text(), added);
    if (added) artistNodes.push_back(Node);
  };
  auto findArtist = [&](const std::string& Name) -> TOutlineNode* {
    uint32_t id;
    return artistNames.Find(Name, id) ? artistNodes[id] : nullptr;
  };
  for (int32_t i = 0; i < tree.Root()->ChildCount(); ++i) addArtist(tree.Root()->Child(i));
  // The keys are views that own no text, so a new album is entered under its node's text and not
  // under the local string, which ends with the loop pass.
  std::unordered_map<TOutlineNode*, std::unordered_map<std::string_view, TOutlineNode*>> albums;
  // The node each line goes to, with the line's place in the visit.
  std::vector<std::pair<TOutlineNode*, int32_t>> targets;
  targets.reserve(Visit.size());
  TLineReader read(Lines);
  const std::string progressText = WithProgress && Callbacks.Progress ? LoadLangStr(109) : std::string();
  TOutlineNode* previous = nullptr;
  std::string rawArtist, artist;  // the artist field of the line before, and its node name
  bool first = true;
  for (size_t k = 0; k < Visit.size(); ++k) {
    read.Prefetch(k + 8 < Visit.size() ? Visit[k + 8] : -1);
    const std::string& line = read(Visit[k]);
    if (WithProgress && Callbacks.Progress) Callbacks.Progress(progressText);
    std::string_view field = ListLineFieldView(line, 1);
    // Neighbouring lines often share an artist, so trimming and upper-casing are done only when
    // the raw field changes.
    if (first || field != rawArtist) {
      rawArtist.assign(field);
      artist = UpperCaseUmlaut(Trim(rawArtist));
      first = false;
    }
    TOutlineNode* node;
    if (artist.empty()) {
      const std::string& name = UsedGroupNames[sgUncategorized];
      if (TOutlineNode* known = findArtist(name)) {
        node = known;
      } else {
        // The group for titles without an artist goes before the present second node, so it lands
        // right after the first one. With fewer than two nodes it is simply added at the end.
        TOutlineNode* second = tree.Root()->ChildCount() > 1 ? tree.Root()->Child(1) : nullptr;
        node = second ? tree.InsertNode(second, name, newList()) : tree.AddChildNode(tree.Root(), name, newList());
        addArtist(node);
      }
    } else if (previous && previous->Text() == artist) {
      node = previous;
    } else if (TOutlineNode* known = findArtist(artist)) {
      node = known;
    } else {
      // The new artist goes before the first ordinary node that compares equal or greater. Special
      // groups are passed over, so their names do not affect the place; with no such node it goes
      // to the end.
      TOutlineNode* before = nullptr;
      if (!Append)
        for (int32_t c = 0; c < tree.Root()->ChildCount() && !before; ++c) {
          TOutlineNode* n = tree.Root()->Child(c);
          if (!IsSpecialName(n->Text()) && AnsiCompareText(n->Text(), artist) >= 0) before = n;
        }
      node = before ? tree.InsertNode(before, artist, newList()) : tree.AddChildNode(tree.Root(), artist, newList());
      addArtist(node);
    }
    // Lines without an artist leave this alone, so the shortcut above still works for the next
    // line of the same artist.
    if (!artist.empty()) previous = node;
    TOutlineNode* target = node;
    // A title with an artist but no album stays in the artist's own list.
    if (ByAlbum && !artist.empty()) {
      std::string album = UpperCaseUmlaut(std::string(TrimListText(ListLineFieldView(line, 4))));
      if (!album.empty()) {
        // An artist's albums are few: looked for among its nodes; an artist of many
        // albums gets them by name.
        TOutlineNode* found = nullptr;
        // Up to 32 albums are scanned directly. From 33 on, the first lookup enters all the
        // children into a map, and emplace keeps the first node of a name, just as the scan would.
        if (node->ChildCount() <= 32) {
          for (int32_t c = 0; c < node->ChildCount() && !found; ++c)
            if (node->Child(c)->Text() == album) found = node->Child(c);
        } else {
          auto [known, fresh] = albums.try_emplace(node);
          if (fresh)
            for (int32_t c = 0; c < node->ChildCount(); ++c)
              known->second.emplace(node->Child(c)->Text(), node->Child(c));
          if (auto at = known->second.find(album); at != known->second.end()) found = at->second;
        }
        if (found) {
          target = found;
        } else {
          TOutlineNode* before = nullptr;
          for (int32_t c = 0; c < node->ChildCount() && !before; ++c)
            if (AnsiCompareText(node->Child(c)->Text(), album) > 0) before = node->Child(c);
          target = before ? tree.InsertNode(before, album, newList()) : tree.AddChildNode(node, album, newList());
          // Once an artist has a map, the children are no longer scanned, so a node left out here
          // would be created a second time by the next line of that album.
          if (auto known = albums.find(node); known != albums.end()) known->second.emplace(target->Text(), target);
        }
      }
    }
    // k is the place in Visit, not the line number; the second pass goes back through Visit to
    // reach the line.
    targets.emplace_back(target, int32_t(k));
  }
  // The lines of each node in visiting order, put into its list at once: an empty list
  // takes them and is sorted once, others take each line at its place.
  std::sort(targets.begin(), targets.end(), [](const auto& A, const auto& B) {
    return A.first != B.first ? std::less<TOutlineNode*>()(A.first, B.first) : A.second < B.second;
  });
  // Each pass handles one run of equal nodes. Targets (A,0), (A,2), (B,1) give the runs 0 to 2 for
  // A and 2 to 3 for B, end excluded.
  for (size_t from = 0, to; from < targets.size(); from = to) {
    for (to = from + 1; to < targets.size() && targets[to].first == targets[from].first;) ++to;
    TOutlineNode* node = targets[from].first;
    TStringList* list = NodeList(node);
    if (!list) {
      list = newList();
      node->SetData(list);
    }
    // This happens when Lines already hangs on a node and an artist has that node's name, for
    // example an artist called like the sgAllTracks group during a full build.
    if (list == Lines) {
      // The lines read are this very list's: take copies before it changes.
      std::vector<std::string> copies;
      for (size_t k = from; k < to; ++k) copies.push_back(read(Visit[size_t(targets[k].second)]));
      for (const std::string& line : copies) AddSortedLine(list, line);
    } else if (list->Count() == 0) {
      if (to - from > 4) list->SetCapacity(int32_t(to - from));
      for (size_t k = from; k < to; ++k) list->Add(read(Visit[size_t(targets[k].second)]));
      SortUniqueList(list, SortColumn[1]);
    } else {
      for (size_t k = from; k < to; ++k) AddSortedLine(list, read(Visit[size_t(targets[k].second)]));
    }
  }
  tree.EndUpdate();
}

void TArchive::BuildArchiveTree(bool ByAlbum, bool WithProgress) {
  TOutlineNode* selected = FSortedTree.SelectedNode();
  // The text is copied because clearing the tree removes the node; the selection is looked up
  // again by this text at the end.
  std::string remembered = selected ? selected->Text() : std::string();
  AbortRequested = false;
  ClearGroupTree(liSortedTree, false);
  // Every title of the group tree once into "ALL TRACKS", sorted by its column; the
  // artist and album nodes are filled from it in the order of the lines collected.
  TStringList* all = NewTitleList(liSortedTree);
  CollectGroupFiles(liGroupTree, all, nullptr);
  const char columns[2] = {'3', SortColumn[1]};
  std::vector<std::vector<int32_t>> orders = SortedOrders(all, std::string_view(columns, 2));
  std::vector<int32_t>& byArtist = orders[0];
  std::vector<int32_t>& order = orders[1];
  static_cast<TTitleList*>(all)->Reorder(order);
  std::vector<int32_t> where(order.size());
  for (size_t k = 0; k < order.size(); ++k) where[size_t(order[k])] = int32_t(k);
  for (int32_t& line : byArtist) line = where[size_t(line)];
  // Added before the fill, so that this node is the first one and the group for titles without an
  // artist can take the second place.
  FSortedTree.AddChildNode(FSortedTree.Root(), UsedGroupNames[sgAllTracks], all);
  FillArchiveTreeInOrder(all, byArtist, true, ByAlbum, WithProgress);
  if (WithProgress && Callbacks.Progress) Callbacks.Progress(std::string());
  ArchiveTreeStale = false;
  int32_t item = remembered.empty() ? 0 : FSortedTree.GetTextItem(remembered);
  if (item) FSortedTree.SetSelectedItem(item);
  ShowGroup(liSortedTree, FSortedTree.SelectedItem());
}

// Rewrites each line that stands for the title in Info and tells whether there was one. Lines keep
// their places even if their sort field changed, so sorting is left to the caller.
bool UpdateTitleInfoInLines(TStrings* List, const TAudioFileInfo& Info) {
  if (!List) return false;
  std::string name = FileNameKey(Info.FileName);
  bool matched = false;
  TLineReader read(List);
  for (int32_t k = 0; k < List->Count(); ++k) {
    read.Prefetch(k + 8, 64);
    const std::string& line = read(k);
    // The file name read in place; upper-casing keeps its length, so only names of
    // the same length are compared.
    size_t tag = line.find("|TAG|");
    // A line without the tag mark gives an empty path and so an empty file name, which cannot
    // match a title that has a name.
    std::string_view path(line.data(), tag == std::string::npos ? 0 : tag);
    size_t slash = path.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (file.size() != name.size() || UpperCaseUmlaut(std::string(file)) != name) continue;
    // The same title kept in another folder has the same length; another title that
    // only shares the file name ("01.mp3" of another album) is left alone.
    if (ListLineLength(line) != Info.Length && !SameListPath(std::string(path), Info.FileName)) continue;
    // Starting from the line's own data keeps its path, which may differ from the one in Info; the
    // tags and the three measured values are taken over.
    TAudioFileInfo info;
    ListLineToFileInfo(line, info);
    CopyTitleTags(Info, info);
    info.PeakLevel = Info.PeakLevel;
    info.AverageLevel = Info.AverageLevel;
    info.SilenceStart = Info.SilenceStart;
    List->SetStrings(k, FileInfoToListLine(info));
    matched = true;
  }
  return matched;
}

bool TArchive::UpdateFileInfoInTree(int32_t ListIndex, bool Sort, const TAudioFileInfo& Info,
                                    const std::function<void(TStringList*)>& Matched) {
  TOutlineModel* tree = GetGroupTree(ListIndex);
  if (!tree) return false;
  bool any = false;
  int32_t n = tree->ItemCount();
  for (int32_t i = 1; i <= n; ++i) {
    TStringList* list = NodeList(tree->Items(i));
    if (!list || !UpdateTitleInfoInLines(list, Info)) continue;
    // Lists of the play list tree are updated in place only: they are neither reported through
    // Matched nor sorted.
    if (ListIndex != liPlayListTree) {
      if (Matched) Matched(list);
      if (Sort) SortList(list, SortColumn[ListIndex - liGroupTree]);
    }
    any = true;
  }
  return any;
}

// The new name is compared in upper case, so a change of case alone does nothing.
void TArchive::RenameArchiveNode(TOutlineNode* Node, const std::string& NewName, bool ByAlbum, bool IsAlbum) {
  if (!Node) return;
  std::string name = UpperCaseUmlaut(NewName);
  if (name == Node->Text()) return;
  // The lines are gathered before the node is removed, since its list is their source.
  TStringList collected;
  CollectGroupFiles(liSortedTree, &collected, Node);
  RemoveNode(liSortedTree, Node, false, false);
  const std::string progressText = Callbacks.Progress ? LoadLangStr(108) : std::string();
  for (int32_t i = 0; i < collected.Count(); ++i) {
    TAudioFileInfo info;
    ListLineToFileInfo(collected.Strings(i), info);
    if (IsAlbum)
      info.Album = name;
    else
      info.Artist = name;
    collected.SetStrings(i, FileInfoToListLine(info));
    if (Callbacks.Progress) Callbacks.Progress(progressText);
    if (IsCDAFile(info.FileName)) SaveCDTrackInfo(uint32_t(info.DiscID), info);
    if (Callbacks.TitleChanged) Callbacks.TitleChanged(info);
    // Sort is false in these calls, so renaming many titles does not sort the lists again for each
    // one. The sorted tree is included because titles can also stand in nodes other than the
    // removed one.
    UpdateFileInfoInTree(liGroupTree, false, info);
    UpdateFileInfoInTree(liPlayListTree, false, info);
    UpdateFileInfoInTree(liSortedTree, false, info);
  }
  // Comes before the refill, which finds places by searching lists that must be in order.
  SortArchiveGroups();
  // Append is false because other artists are still in the tree and a new name needs its place
  // among them.
  FillArchiveTree(&collected, false, ByAlbum, false);
  if (Callbacks.Progress) Callbacks.Progress(std::string());
  if (int32_t item = FSortedTree.GetTextItem(name)) {
    FSortedTree.SetSelectedItem(item);
    ShowGroup(liSortedTree, item);
  }
  ArchiveTreeStale = false;
}

// A stale tree is rebuilt only when the sorted view is turned on. BuildArchiveTree shows the group
// itself, so only the other paths call ShowGroup here, and not while play lists are visible.
void TArchive::SetGroupsSorted(bool On) {
  FGroupsSorted = On;
  if (On) {
    if (ArchiveTreeStale)
      BuildArchiveTree(ArchiveByAlbum, true);
    else if (!PlayListsVisible)
      ShowGroup(liSortedTree, FSortedTree.SelectedItem());
  } else if (!PlayListsVisible) {
    ShowGroup(liGroupTree, FGroupTree.SelectedItem());
  }
}
