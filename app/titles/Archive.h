#pragma once
// The archive: the group tree, the sorted archive tree and the play-list tree, their
// files in the data folder, the search, the sort keys of the lists and the sorted
// tree. This is the data half of the main window's archive operations; the window
// binds the trees to its controls and fills in the callbacks.
//
// Every node of the group tree carries a title list (a string list of list lines);
// play lists carry one, play-list folders none. The archive owns the lists.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ArchiveTexts.h"
#include "TitleInfo.h"
#include "rtl/Classes.h"
#include "vcl/Outline.h"

inline constexpr int32_t liGroupTree = 4;
inline constexpr int32_t liSortedTree = 5;
inline constexpr int32_t liPlayListTree = 6;

// ---------------------------------------------------------------------------------
// A title list: the string list of a node's list lines, holding its lines in its own
// storage so that the archive's loops (search, sort, the sorted tree) read them in
// place rather than through the copy Strings makes. It behaves as a string list in
// every other way but one: a sorted title list must not change its case sensitivity
// (the string list's own re-sort would not see the texts). The archive never sorts its
// title lists that way.

class TTitleList : public TStringList {
 public:
  // The line at the index, without a copy.
  const std::string& Line(int32_t Index) {
    if (Index < 0 || Index >= int32_t(FLines.size())) Error(SListIndexError, Index);
    return FLines[size_t(Index)];
  }
  // Adds a line taken over from the caller.
  int32_t AddLine(std::string&& S, TObject* AObject = nullptr);
  // Puts the lines in the order given: position k receives the line now at Order[k].
  void Reorder(const std::vector<int32_t>& Order);
  // The lines' indexes in the byte order of a list-line field's text (trimmed when Trim),
  // made when first asked and kept until the list changes: a search for the texts that
  // begin with some letters looks them up there rather than reading every line.
  const std::vector<int32_t>& FieldOrder(int32_t Field, bool Trim);
  // The lines' tempos as Tempo reads them, ascending, each with its line's index; kept
  // as the field orders are. A tempo that is not a number is left out.
  const std::vector<std::pair<float, int32_t>>& TempoOrder(const std::function<float(const std::string&)>& Tempo);
  // The texts of a list-line field of every line (trimmed when Trim) side by side in one
  // buffer, each followed by a zero byte; kept as the field orders are. A search for
  // letters anywhere in the field reads them there, in a few pages, and looks for the
  // letters in the whole buffer at once rather than a line at a time.
  struct TFieldTexts {
    std::string Text;
    std::vector<uint32_t> Starts;  // where each line's text begins, and the buffer's end
    std::string_view View(int32_t Index) const {
      return std::string_view(Text).substr(Starts[size_t(Index)],
                                           Starts[size_t(Index) + 1] - Starts[size_t(Index)] - 1);
    }
  };
  const TFieldTexts& FieldTexts(int32_t Field, bool Trim);

  void AddStrings(TStrings* Strings) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  bool Find(const std::string& S, int32_t& Index) override;
  int32_t IndexOf(const std::string& S) override;
  void Sort() override;
  void CustomSort(TStringListSortCompare Compare) override;

 protected:
  std::string Get(int32_t Index) override { return Line(Index); }
  void DoSetCapacity(int32_t NewCapacity) override;
  void Put(int32_t Index, const std::string& S) override;
  void InsertItem(int32_t Index, const std::string& S, TObject* AObject) override;

 private:
  // The bracket of one change: reported once, and the field orders dropped.
  class TChange;
  // The string list keeps each entry's object and an empty text, so that its own
  // index checks and counts stay right; the texts live here.
  std::vector<std::string> FLines;
  std::map<int32_t, std::vector<int32_t>> FFieldOrders;  // by 2 * field + trim
  std::map<int32_t, TFieldTexts> FFieldTexts;            // the same
  std::vector<std::pair<float, int32_t>> FTempoOrder;
  bool FTempoOrdered = false;
};

// Reads the lines of a list: in place for a title list, else through one reused copy.
class TLineReader {
 public:
  explicit TLineReader(TStrings* List) : FList(List), FTitles(dynamic_cast<TTitleList*>(List)) {}
  const std::string& operator()(int32_t Index) {
    if (FTitles) return FTitles->Line(Index);
    FCopy = FList->Strings(Index);
    return FCopy;
  }
  // Asks the processor to fetch the start of a line read soon: the lines lie apart in
  // memory, and a loop over them otherwise waits for each in turn.
  void Prefetch(int32_t Index, size_t Bytes = 192) {
    if (!FTitles || Index < 0 || Index >= FTitles->Count()) return;
    const std::string& line = FTitles->Line(Index);
    for (size_t at = 0; at < line.size() && at < Bytes; at += 64) __builtin_prefetch(line.data() + at);
  }

 private:
  TStrings* FList;
  TTitleList* FTitles;
  std::string FCopy;
};

// ---------------------------------------------------------------------------------
// Sort keys and sorting of list lines by a column id ("2" title ... "b" tempo, "_"
// none).

std::string ListSortKey(const std::string& Line, char ColumnId);
int32_t CompareListLines(const std::string& A, const std::string& B, char ColumnId);
// Sorts the lines in place inside the list's update bracket.
void SortList(TStringList* List, char ColumnId);
// The order SortList gives, without moving a line: position k holds the index of the
// line that goes there.
std::vector<int32_t> SortedOrder(TStringList* List, char ColumnId);
// The orders of several columns at once (the texts of the lines read once).
std::vector<std::vector<int32_t>> SortedOrders(TStringList* List, std::string_view ColumnIds);
// Sorts the lines and drops every line that compares equal to the one before it.
void SortUniqueList(TStringList* List, char ColumnId);
// The position at which a line goes into a list sorted by the column, and whether a
// line that compares equal is already there.
int32_t FindSortedLine(TStringList* List, const std::string& Line, char ColumnId, bool& Found);

// ---------------------------------------------------------------------------------
// The search.

class TSearchList {
 public:
  TSearchList();
  // Adds the line unless its title key (artist, title, version, length) is present.
  void Add(const std::string& Line, TObject* Object = nullptr);
  TStringList& Lines() { return *FLines; }
  // Hands the lines over; the search list is empty afterwards.
  std::unique_ptr<TStringList> ReleaseLines();

 private:
  std::unique_ptr<TStringList> FLines;
  std::unique_ptr<TTextTable> FKeys;  // folded
  std::string FKey;                   // reused for every line
};

// The wildcard match of the search: "*" any run, "?" any one character, every other
// character itself; a mask whose rest is exactly "*" matches any rest of the text, so
// a trailing "**" needs at least one character. Answered in time proportional to text
// times mask.
bool MatchMask(const std::string& Text, const std::string& Mask);
// The same with the mask prepared once for many texts: the mask becomes literal
// pieces (with "?") between single stars, the first piece anchored at the start, the
// last at the end, those between found leftmost in turn.
class TMaskMatcher {
 public:
  explicit TMaskMatcher(const std::string& Mask);
  bool Matches(std::string_view Text) const;
  // The mask's longest run of plain ASCII letters (no "?"): every text the mask matches
  // holds these bytes. Empty when there is none.
  std::string PlainPiece() const;

 private:
  template <class TChars>
  bool MatchChars(const TChars& Text, size_t Length) const;

  std::vector<std::vector<uint32_t>> FPieces;
  bool FStar = false;  // pieces separated by stars; else one piece matched whole
  mutable std::vector<uint32_t> FText;
};
bool MatchMaskStr(const std::string& Text, const std::string& Mask);
void SearchLinesByMask(TStrings* Lines, TSearchList& Result, const std::string& Mask, TListLineTextReader Field);

struct TSearchCriteria {
  std::string TempoFrom, TempoTo;
  std::string Title, Artist, Version, Album, Year, Genre, Comment;
};

// ---------------------------------------------------------------------------------

// What the archive asks of the main window; every callback may be empty.
struct TArchiveCallbacks {
  // Shows a node's titles in the file list (list index, item index).
  std::function<void(int32_t ListIndex, int32_t Item)> ShowGroup;
  // The file list's selected index, and selecting it again after a load.
  std::function<int32_t()> FileListIndex;
  std::function<void(int32_t)> SetFileListIndex;
  // A progress step with a text; the progress display opens at the first and closes
  // with an empty text.
  std::function<void(const std::string& Text)> Progress;
  // A title whose information changed: the decks and list views update their lines.
  std::function<void(const TAudioFileInfo& Info)> TitleChanged;
};

// A title's changed information (its texts, tempo, track, genre and levels) put into
// every line of the list for the same title: the same path, or the same file name with
// the same length (the title kept in another folder). True when a line changed.
bool UpdateTitleInfoInLines(TStrings* List, const TAudioFileInfo& Info);

class TArchive {
 public:
  TArchive();
  ~TArchive();
  TArchive(const TArchive&) = delete;
  TArchive& operator=(const TArchive&) = delete;

  TOutlineModel& GroupTree() { return FGroupTree; }
  TOutlineModel& SortedTree() { return FSortedTree; }
  TOutlineModel& PlayListTree() { return FPlayListTree; }
  TOutlineModel* GetGroupTree(int32_t ListIndex);
  // The play-list tree when it is shown, else the archive tree of the current view.
  int32_t ActiveListIndex() const;
  TOutlineModel* GetActiveGroupTree() { return GetGroupTree(ActiveListIndex()); }
  // The tree of the archive view: the sorted tree while "GroupsSorted" is on.
  int32_t ArchiveListIndex() const { return FGroupsSorted ? liSortedTree : liGroupTree; }

  TArchiveCallbacks Callbacks;
  bool ArchiveTreeStale = false;
  bool AbortRequested = false;
  bool TreeClearing = false;
  // Set by every change of an archive or play-list title list; the main window saves
  // the archive when it is set and clears it.
  bool Modified = false;
  bool PlayListsVisible = false;
  // The sort column of each tree's lists (the column sets' active columns).
  char SortColumn[3] = {'3', '`', '_'};

  // Loading and saving.
  void LoadArchive(const std::string& Folder, bool KeepState, bool WithPlayLists);
  // Writes the index files, the ".GPS" files and one data file per top-level group,
  // play list and play-list folder; the previous index stays under its backup name.
  // False when a file could not be written (the files written before stay whole).
  bool SaveArchive(const std::string& Folder, bool WithPlayLists);
  bool LoadGroupIndex(const std::string& FileName, int32_t ListIndex, bool WithLists);
  bool LoadGroupFile(int32_t ListIndex, const std::string& FileName, bool ArchiveMode, int32_t& Missing,
                     bool FileCheck);
  bool LoadPlayListFolder(const std::string& FileName, bool ArchiveMode, int32_t& Missing, bool FileCheck);
  std::string GetNodeFileName(int32_t ListIndex, TOutlineNode* Node);

  // Title lists of the nodes.
  static TStringList* NodeList(TOutlineNode* Node) { return Node ? static_cast<TStringList*>(Node->Data()) : nullptr; }
  TStringList* NewTitleList(int32_t ListIndex);
  TStringList* GetGroupFiles(int32_t ListIndex, int32_t Item);
  TStringList* FindGroupFiles(int32_t ListIndex, const std::string& Name);
  TStringList* FindOrAddGroup(const std::string& Name);
  TStringList* FindOrAddSubGroup(int32_t Parent, const std::string& Name);
  TStringList* FindOrAddPlayList(const std::string& Name);
  // The node's list, then those of its sub-nodes in item order; all nodes for none.
  TStrings* CollectGroupFiles(int32_t ListIndex, TStrings* Target, TOutlineNode* Node);
  void RemoveNode(int32_t ListIndex, TOutlineNode* Node, bool ShowFirst, bool DeleteFiles);
  void ClearGroupTree(int32_t ListIndex, bool WithFiles);
  void LocalizeDefaultGroups();
  void EnsureDefaultGroup();
  void SortArchiveGroups();

  // The change notifications of the title lists.
  void ArchiveChanged(TObject* Sender);
  void PlaylistsChanged(TObject* Sender);

  // The search: its results go into the "SEARCH RESULTS" node of the archive tree in
  // use. False when nothing was found (the node is then emptied).
  bool ArchiveSearch(const TSearchCriteria& Criteria);
  std::unique_ptr<TStringList> SearchByMask(TStringList* Current, const std::string& Mask, TListLineTextReader Field);
  std::unique_ptr<TStringList> SearchByTempo(TStringList* Current, float From, float To);

  // The sorted archive tree.
  void BuildArchiveTree(bool ByAlbum, bool WithProgress);
  void FillArchiveTree(TStringList* Lines, bool Append, bool ByAlbum, bool WithProgress);
  void RenameArchiveNode(TOutlineNode* Node, const std::string& NewName, bool ByAlbum, bool IsAlbum);
  void SetGroupsSorted(bool On);
  bool GroupsSorted() const { return FGroupsSorted; }
  // A title's changed information carried into every line of the tree's lists that
  // names the same title (UpdateTitleInfoInLines); true when a line matched. Matched
  // hears of each changed list outside the play-list tree.
  bool UpdateFileInfoInTree(int32_t ListIndex, bool Sort, const TAudioFileInfo& Info,
                            const std::function<void(TStringList*)>& Matched = {});

 private:
  void OnNodeDeleted(TOutlineNode* Node);
  TOutlineNode* FindNodeByPath(TOutlineModel& Tree, const std::string& Path);
  TStringList* LoadGroupSection(TBigIniFile& Ini, const std::string& Section, TOutlineNode* Node, bool ArchiveMode,
                                int32_t& Missing, bool FileCheck);
  TOutlineNode* FindPlayListNode(const std::string& Name);
  void ShowGroup(int32_t ListIndex, int32_t Item);
  void AddSortedLine(TStringList* List, const std::string& Line);
  // FillArchiveTree over the lines in the order given (their indexes).
  void FillArchiveTreeInOrder(TStringList* Lines, const std::vector<int32_t>& Visit, bool Append, bool ByAlbum,
                              bool WithProgress);

  TOutlineModel FGroupTree;
  TOutlineModel FSortedTree;
  TOutlineModel FPlayListTree;
  bool FGroupsSorted = false;
};

// The archive's file names.
inline constexpr const char* GroupsIndexFile = "GROUPS.IDX";
inline constexpr const char* GroupsListFile = "GROUPS.GPS";
inline constexpr const char* PlayListIndexFile = "PLAYLIST.IDX";
inline constexpr const char* PlayListListFile = "PLAYLIST.GPS";
