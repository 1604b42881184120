#pragma once
// The main window's list operations: finding lines, single-line and selection edits,
// the list buffer, moving lines between lists, removal (with the files, when asked),
// shuffling a deck's list, the title marks, and the rules of dragging between lists and
// trees. The main window owns one and forwards its list events here.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "lists/ListHost.h"
#include "titles/TitleInfo.h"

class TStringList;
class TFolderWalker;

// The folded paths of a list, kept for the whole of a bulk add or paste, so that each
// path is looked up once rather than the list scanned per line.
class TTitlePaths {
 public:
  explicit TTitlePaths(TStrings* Lines);
  bool Contains(const std::string& Path) const;
  // False when the path was there already.
  bool Add(const std::string& Path);

 private:
  std::unordered_set<std::string> FKeys;
};

// The drag cursors: move, copy, move into the archive, new play list; the fade
// setting's; the standard no-drop cursor and "leave the cursor alone".
inline constexpr int32_t crDragMove = 1;
inline constexpr int32_t crDragCopy = 2;
inline constexpr int32_t crDragArchive = 3;
inline constexpr int32_t crDragNewList = 4;
inline constexpr int32_t crDragFade = 2019;
inline constexpr int32_t crDragNoDrop = -13;
inline constexpr int32_t crDragKeep = -1;

// The archive is read-only for a user with this right.
inline constexpr int32_t rtArchiveReadOnly = 4;

// What takes part in a drag: a list (by its list index), a tree (by its list index and
// whether the point is over a node, and whether that node has a line list), a list
// header, or anything else.
struct TDragPart {
  enum TKind { dpOther, dpList, dpTree, dpHeader, dpFade } Kind = dpOther;
  int32_t ListIndex = -1;
  // Trees: the tree has nodes; the point lies on a node; that node has a line list; it
  // is the tree's selected node.
  bool HasNodes = false;
  bool OverNode = false;
  bool NodeHasLines = false;
  bool NodeSelected = false;
  // A play-list folder dragged within the play-list tree to a place it may not go.
  bool FolderBlocked = false;
  // Trees: the item of the node under the point (0 none).
  int32_t Item = 0;
};

// The lists and title lists that a run of title changes touched, refreshed or sorted
// once each at its end: a list control, or a tree's title list.
class TBatchUpdate {
 public:
  struct TEntry {
    TListControl* Control = nullptr;
    int32_t Tree = -1;
    TStringList* Lines = nullptr;
  };
  // Appends the entry unless it is there.
  void Add(TListControl* Control, int32_t Tree, TStringList* Lines);
  int32_t Count() const { return int32_t(FItems.size()); }
  const TEntry& Items(int32_t Index) const { return FItems.at(size_t(Index)); }

 private:
  std::vector<TEntry> FItems;
};

class TMainLists {
 public:
  explicit TMainLists(TListHost& Host);
  ~TMainLists();
  TMainLists(const TMainLists&) = delete;
  TMainLists& operator=(const TMainLists&) = delete;

  // Lookups.
  static int32_t FindFileNameInList(TStrings* Lines, int32_t Start, const std::string& Line);
  static int32_t FindListLine(TStrings* Lines, const std::string& Line);
  static bool ListContainsLine(TStrings* Lines, const std::string& Line);

  // Single-line edits.
  void InsertListLine(TListControl* List, int32_t Index, const std::string& Line);
  void DeleteListLine(TListControl* List, int32_t Index);
  void MoveListLine(TListControl* List, int32_t From, int32_t To);

  // Selection.
  void SelectListItem(TListControl* List, int32_t Index);
  void SelectAllLines(TListControl* List);
  void DeselectAllLines(TListControl* List);
  void InvertSelection(TListControl* List);
  void ClearSelection(TListControl* List);
  static int32_t LastSelectedIndex(TListControl* List);

  // The list buffer.
  TStringList* ListBuffer() { return FListBuffer.get(); }
  void SetListBuffer(TStrings* Lines);
  void CopySelectionToBuffer(TListControl* List);
  void CopyItemToBuffer(TListControl* List, int32_t Index);
  void PasteBufferToList(TListControl* List, int32_t Index);

  // Moving lines between and within lists.
  void CopyListLines(TListControl* Source, TListControl* Target, int32_t TargetIndex, int32_t SourceIndex);
  void InsertFromControl(TListControl* Source, TListControl* Target, int32_t Index);
  void MoveSelectedLines(TListControl* List, int32_t Target);

  // Removal.
  void RemoveListLine(TListControl* List, int32_t Index, bool DeleteFiles);
  void RemoveSelectedLines(TListControl* List, bool DeleteFiles);
  void ClearList(TListControl* List);
  // Files that could not be deleted; they are tried again when the window goes.
  TStringList* PendingDeletions() { return FPendingDeletions.get(); }
  void RetryPendingDeletions();

  // The decks' lists.
  void ShufflePlayList(int32_t ListIndex, bool KeepCurrent);
  void ShowCurrentTitle(int32_t ListIndex, bool Scroll);
  void UpdateStreamTitle();
  // The list's slider and marks and the file list's order and tree copy.
  void RefreshList(TListControl* List);

  // Dragging.
  int32_t GetDragOperation(const TDragPart& Source, const TDragPart& Target);
  bool AcceptDrag(const TDragPart& Source, const TDragPart& Target);
  static int32_t DropRowAt(TListControl* List, int32_t Y);
  // The row the drop marker stands at for a point over a list.
  static int32_t DropMarkerRow(TListControl* List, int32_t Y);
  // Fills the buffer line's fade block from a fade setting dropped on a deck-list line.
  void DropFadeOnLine(TListControl* List, int32_t Index, const TMMFadeTimeRec& Fades);
  // The drag's course (ListDrag.cpp): its start and end, entering and leaving a control
  // (the cursor to show; crDragKeep leaves it), the 50 ms timer with the pointer in the
  // left list's client coordinates (the cursor to show, crDragKeep for no change), and
  // the drop at a point of the target.
  void ListBoxStartDrag();
  void ListBoxEndDrag();
  int32_t DragEntered(const TDragPart& Source, const TDragPart& Target);
  void DragLeft(const TDragPart& Target);
  int32_t DragTimerExpired(const TDragPart& Source, int32_t PointerX, int32_t PointerY, int32_t PixelsPerInch);
  void ListBoxDragDrop(const TDragPart& Source, const TDragPart& Target, int32_t X, int32_t Y);
  // The placeholder play lists the drag added to empty folders.
  const std::vector<std::string>& DragPlaceholders() const { return FDrag.Placeholders; }

  // Adding titles: folders, the open and folder dialogs, shell drops and loading decks.
  // The failures of the running add or drop operation: their number and the last one.
  int32_t DropFailCount = 0;
  std::string DropFailName;
  void AddFolderFiles(TStrings* Lines, const std::string& Folder, bool WithWaves, bool Recursive);
  void AddFilesToStrings(TStringList* Lines, char SortColumn);
  void LoadFilesIntoList(TListControl* List, const std::string& Filter, bool LoadIntoDeck);
  void AddFolderToList(TListControl* List);
  void btnFileListAddDirClick();
  void btnFileListAddFileClick();
  // A shell drop: start, each path at a point of the target (list index 0 to 6), stop.
  void ListBoxStartDrop(int32_t ListIndex);
  void ListBoxFileDrop(int32_t ListIndex, const std::string& Path, int32_t X, int32_t Y);
  void ListBoxStopDrop(int32_t ListIndex);
  // Dragging onto a deck's controls: accepted or not, with the cursor to show.
  bool PlayerDragOver(const TDragPart& Source, int32_t Deck, int32_t& Cursor);
  void PlayerDragDrop(const TDragPart& Source, int32_t Deck);
  void ListBoxClick(int32_t ListIndex);
  void ListBoxDblClick(int32_t ListIndex);
  void LoadListItemToPlayer(TListControl* List, int32_t Deck);
  // Reports the failures counted: text 9 for one by name, text 10 for several.
  void ReportDropFailures();

  // The trees (ListGroups.cpp): lookups and display.
  TStringList* GetGroupFiles(int32_t ListIndex, int32_t Item);
  TStringList* FindGroupFiles(int32_t ListIndex, const std::string& Name);
  TStringList* GetSelectedGroupFiles();
  void ExpandToNode(int32_t ListIndex, int32_t Item);
  void ShowGroup(int32_t ListIndex, int32_t Item);
  void ShowGroupByName(int32_t ListIndex, const std::string& Name);
  void StoreFileListInGroup(TListControl* List);
  // Node creation: the node's item index, an existing node's of that name, -1 for none.
  int32_t AddGroup(int32_t ListIndex, int32_t Item, const std::string& Name);
  int32_t AddSubGroup(int32_t ListIndex, int32_t Parent, const std::string& Name);
  int32_t AddPlayList(int32_t Item, const std::string& Name, bool AsSibling);
  TStringList* FindOrAddGroup(int32_t ListIndex, int32_t Item, const std::string& Name);
  TStringList* FindOrAddSubGroup(int32_t ListIndex, int32_t Parent, const std::string& Name);
  TStringList* FindOrAddPlayList(int32_t Item, const std::string& Name, bool AsSibling);
  std::string MakeUniqueNodeName(int32_t ListIndex, const std::string& Name);
  void RemoveNode(int32_t ListIndex, int32_t Item, bool ShowFirst, bool DeleteFiles);
  void RemoveNodeByName(int32_t ListIndex, const std::string& Name, bool ShowFirst, bool DeleteFiles);
  void ClearGroupTree(int32_t ListIndex, bool WithFiles);
  void EnsureDefaultGroup();
  void EnsurePlayedSongsList();
  // Changed title information carried into the decks, lists and trees.
  void UpdatePlayerLine(int32_t Deck, const TAudioFileInfo& Info);
  bool UpdateFileInfoInList(TListControl* List, const TAudioFileInfo& Info, bool Refresh);
  bool UpdateFileInfoInTree(TBatchUpdate* Batch, int32_t ListIndex, bool Sort, const TAudioFileInfo& Info);
  void UpdateFileInfoInLists(TBatchUpdate* Batch, const TAudioFileInfo& Info);
  std::unique_ptr<TBatchUpdate> BeginBatchUpdate();
  void EndBatchUpdate(std::unique_ptr<TBatchUpdate> Batch, bool WithProgress);
  // Transfers between lists and nodes.
  void AddSelectedToGroup(int32_t ListIndex, int32_t Item, TListControl* List);
  void AddGroupToList(int32_t ListIndex, int32_t Item, int32_t InsertIndex, TListControl* List);
  TStrings* CollectGroupFiles(int32_t ListIndex, TStrings* Target, int32_t Item);
  // The trees' pop-up menu: which items it shows enabled, and its commands.
  struct TGroupsPopupState {
    bool FileUpdate = false, Backup = false, Normalize = false, Sorted = false;  // visible
    bool Clear = false, NormalizeOn = false, Remove = false, Rename = false, AddGroup = false, AddSubGroup = false,
         AddFiles = false, Print = false, PrintGroup = false, PrintSubGroups = false;
    // The two sub-menus and their entries: the node's titles, the whole archive.
    bool FileUpdateOn = false, BackupOn = false, UpdateGroup = false, ArchiveUpdate = false;
    int32_t AddSubGroupText = 60;
  };
  TGroupsPopupState GroupsPopupPopup(int32_t ListIndex, int32_t PopupIndex);
  void menGroupsAddClick(int32_t ListIndex, int32_t PopupIndex);
  void menGroupsAddSubClick(int32_t ListIndex, int32_t PopupIndex);
  void menGroupsRenameClick(int32_t ListIndex, int32_t PopupIndex);
  void menGroupsRemoveClick(int32_t ListIndex, int32_t PopupIndex);
  void menGroupsClearClick(int32_t ListIndex);
  void menGroupsAddFilesClick(int32_t ListIndex, int32_t PopupIndex);
  void menGroupsSearchDiskClick();
  void PrintLines(TStrings* Lines);
  // The group tree's upkeep (ListGroupsFiles.cpp): the titles of a group and its
  // sub-groups, or of the whole archive after a question, read again from their files
  // (the missing ones taken out when the user agrees); a data backup made now; a backup
  // chosen and put back in place of the archive, which is then read again.
  void menGroupsFileUpdateClick(int32_t PopupIndex);
  void menGroupArchivUpdateClick();
  void menGroupsSaveClick();
  void menGroupsRestoreClick();

  // The list views (ListKeys.cpp): type-ahead and the wheel.
  // The first entry whose first min(typed, entry) characters equal the typed text,
  // ignoring case; -1 for none.
  static int32_t IndexOfLinePrefix(TStrings* Lines, const std::string& Text);
  // The first line whose sort key for the column begins with the text, ignoring case;
  // lines sorted by that column are searched by halving.
  static int32_t FindLineByColumnPrefix(TStrings* Lines, const std::string& Text, char ColumnId, bool Sorted);
  // A typed character; true when the key is swallowed.
  bool ListBoxKeyPress(int32_t ListIndex, const std::string& Key);
  // The navigation keys, Insert, Delete and leaving the list end the typed text.
  void ClearTypeAhead() { FTypeAhead.clear(); }
  const std::string& TypeAheadText() const { return FTypeAhead; }
  // When the last type-ahead character found an entry (the tick clock); 0 never.
  uint32_t TypeAheadTime() const { return FTypeAheadTime; }
  void ListBoxMouseWheelDown(int32_t ListIndex, bool& Handled);
  void ListBoxMouseWheelUp(int32_t ListIndex, bool& Handled);

  // The lists' pop-up menu (ListPopup.cpp): which items it shows, and its commands on
  // the entry under the mouse (P) or on every selected entry.
  struct TListPopupState {
    bool LoadInPlayer = false, Normalize = false, Info = false, Edit = false, BPM = false, Remove = false,
         Delete = false, Load = false, ResetFades = false, InfoSeparator = false, Swap = false;
    int32_t MonitorText = 4028;
  };
  TListPopupState ListPopupPopup(TListControl* List, int32_t P, bool FromDeck);
  // The entries a command acts on: P when at most one is selected, else the selection.
  static std::vector<int32_t> CommandEntries(TListControl* List, int32_t P);
  // Fields of the multi-title editor, one bit each.
  enum TEditField : uint32_t {
    efBPM = 1,
    efArtist = 2,
    efTitle = 4,
    efVersion = 8,
    efAlbum = 16,
    efYear = 32,
    efGenre = 64,
    efComment = 128,
  };
  // Single: entry P alone, whatever else is selected.
  void EditListEntries(TListControl* List, int32_t P, bool Single = false);
  void menSwapArtistTitleClick(TListControl* List, int32_t P);
  void menResetCuesClick(TListControl* List, int32_t P);
  void menResetFadesClick(TListControl* List, int32_t P);
  void menResetPlayCounterClick();
  void menListCopyFileClick(TListControl* List, int32_t P);
  void menListMoveFileClick(TListControl* List, int32_t P);
  void menListPrintClick(TListControl* List);
  // A title measured already is not measured again unless all titles are asked for.
  static bool IsTitleMeasured(const TAudioFileInfo& Info);
  // The entry tools (ListPopupActions.cpp): the wave editor and the tempo counter on entry
  // P, the levels measured for normalising (the list's entries, or every title of the
  // group tree with the range settings worked out after), the decode tool on the MP3
  // and MP2 entries, and the archive search.
  void menEditFileClick(TListControl* List, int32_t P);
  void menBPMCountClick(TListControl* List, int32_t P);
  void menListNormalizeClick(TListControl* List, int32_t P);
  void menGroupsNormalizeClick();
  void NormalizeTitles(const std::vector<std::string>& Lines, bool All);
  void menListDecodeMP3Click(TListControl* List, int32_t P);
  void menListSearchClick();
  void menLoadFile2Click(int32_t ListIndex, bool FromDeck);

  // The list buttons' checks (list by Tag).
  void btnListRemoveClick(int32_t ListIndex);
  void btnListDeleteClick(int32_t ListIndex);
  void btnListSelectAllClick(int32_t ListIndex);
  void btnListInvSelectionClick(int32_t ListIndex);
  void btnListSelectZeroClick(int32_t ListIndex);
  void btnListNewClick(int32_t ListIndex);
  // Loads a play-list file into a deck's list, in place of its lines or after them.
  void btnListLoadClick(int32_t ListIndex, bool Append);
  // A deck's list written to a play-list file chosen in the play-list folder; a failed
  // write is reported and leaves the file that was there whole.
  void btnListSaveClick(int32_t ListIndex);
  // The archive-view button's glyph: 1 disabled, 2 pressed or sorted, else 0.
  static int32_t btnFileSortArchiveGetGlyphIndex(bool Enabled, bool Down);

 private:
  // The frame of the multi-line inserts: cursor, update bracket, scrolling to the last
  // insertion, refresh and the target's reshuffle, also when an exception passes.
  template <typename Work>
  void InsertFrame(TListControl* Target, Work&& DoWork);
  bool GetsNewEntryIds(TListControl* Target, bool PlayListsCount);
  std::string WithEntryId(const std::string& Line, int32_t EntryId);
  void DeleteTitleFile(const std::string& Line);
  void RemoveDeckTitle(TListControl* List, int32_t Index);
  void StopMonitorFor(TListControl* List, int32_t Index);
  void PlaceCaret(TListControl* List, int32_t Former);
  enum TLoadKind { lkDrop, lkDblClick, lkCommand };
  // The deck (0 to 2) that holds a list's entry, -1 for none.
  int32_t DeckHolding(TListControl* List, const std::string& Line);
  void ReloadDeck(int32_t Deck, TListControl* List, int32_t Index);
  // Carries one changed title into the lists: through the batch, or into the list alone.
  void CarryChange(TBatchUpdate* Batch, TListControl* List, const TAudioFileInfo& Info);
  void StructureChanged();
  void CopyEntries(TListControl* List, int32_t P, bool Move);
  template <typename Change>
  void ResetEntries(TListControl* List, int32_t P, Change&& Apply);
  void LoadEntryIntoDeck(TListControl* Source, int32_t Deck, TLoadKind Kind);
  // A play-list file read into a deck's list under the progress dialog (each entry's name
  // shown, Cancel keeping what was read); CheckFiles reads each title's file afresh.
  bool ReadListFileInto(TListControl* List, const std::string& Path, bool Append, bool CheckFiles, int32_t& Missing);
  void UpdateGroupTitles(const std::vector<TStringList*>& Groups);
  void WalkFolder(TStrings* Lines, TTitlePaths& Paths, TFolderWalker& Walker, const std::string& Folder, bool WithWaves,
                  bool Recursive);
  // Adds a title unless its path is listed; false when the file cannot be read.
  static bool AddTitle(TStrings* Lines, TTitlePaths& Paths, const std::string& Path);

  struct TDragState {
    bool Active = false;
    int32_t Left = -1;  // the list left, -1 none
    uint32_t LeftTime = 0;
    TDragPart Over;  // the tree under the drag
    uint32_t OverTime = 0;
    int32_t Cursor = crDragKeep;
    std::string SelectedPlayList;
    std::vector<std::string> Placeholders;
  } FDrag;
  TListHost& FHost;
  std::string FTypeAhead;
  uint32_t FTypeAheadTime = 0;
  std::unique_ptr<TStringList> FListBuffer;
  std::unique_ptr<TStringList> FPendingDeletions;
};

// Deletes an audio file and its ".SCN" and ".SDD" companions (found ignoring the
// case of the extension). False when the file exists and could not be deleted.
bool DeleteAudioFileWithCompanions(const std::string& Path);
