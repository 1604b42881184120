#pragma once
// What the list operations need of the main window's lists and of the window itself.
//
// The list operations (editing, the list buffer, removal, shuffling, the title marks,
// the drag rules) live apart from the main window's unit: the window fills these two
// interfaces, its owner-drawn list boxes through TListControl and itself through
// TListHost, and forwards its list events to TMainLists. Tests stand doubles in.
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "titles/Archive.h"
#include "titles/TitleInfo.h"
#include "vcl/Graphics.h"

// The list indexes, which are the lists' Tag: the two deck lists (deck 2's list is the
// single wait list in that mode), the ripper list, the file list and the three trees.
enum TListIndex : int32_t {
  liDeck1 = 0,
  liDeck2 = 1,
  liRipper = 2,
  liFileList = 3,
  liGroupList = liGroupTree,
  liArchivList = liSortedTree,
  liPlayLists = liPlayListTree,
};

// The three highlight slots of a list: 0 and 2 mark deck titles, 1 the monitor's.
inline constexpr int32_t HighLightSlots = 3;

// A list control as the list operations use it. Items() holds the lines with their
// object values; inserting, deleting and moving items carries the selection with the
// lines, as a list box does.
class TListControl {
 public:
  virtual ~TListControl() = default;
  virtual int32_t ListTag() = 0;
  virtual TStrings* Items() = 0;
  virtual bool MultiSelect() = 0;
  virtual bool Enabled() = 0;
  virtual void SetFocus() = 0;
  virtual int32_t ItemIndex() = 0;
  virtual void SetItemIndex(int32_t Index) = 0;
  virtual int32_t TopIndex() = 0;
  virtual void SetTopIndex(int32_t Index) = 0;
  virtual bool Selected(int32_t Index) = 0;
  virtual void SetSelected(int32_t Index, bool Value) = 0;
  virtual int32_t SelCount() = 0;
  // The selected lines in order: on a multi-select list all of them, else the caret's.
  virtual std::vector<int32_t> SelectedItems() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual int32_t ItemHeight() = 0;
  virtual int32_t ClientHeight() = 0;
  // Whole rows that fit the client area.
  virtual int32_t VisibleRows() = 0;
  virtual int32_t HighLightIndex(int32_t Slot) = 0;
  virtual void SetHighLight(int32_t Slot, int32_t Index, TColor FontColor) = 0;
  // Repaints the part of a line from Left to the right edge.
  virtual void RepaintLine(int32_t Index, int32_t Left) = 0;
  // The list has the keyboard focus; its client width; repaints it whole.
  virtual bool Focused() { return false; }
  virtual int32_t ClientWidth() { return 0; }
  virtual void Invalidate() {}
  // The list index its pop-up menu was last opened for: its own, or, for the single wait
  // list, the deck whose read-out opened it (the deck whose title the menu acts on).
  int32_t PopupListIndex() { return FPopupListIndex >= 0 ? FPopupListIndex : ListTag(); }
  void SetPopupListIndex(int32_t Index) { FPopupListIndex = Index; }

 private:
  int32_t FPopupListIndex = -1;
};

// The play state of a deck as the list rules read it.
struct TListDeckState {
  bool Started = false;
  bool Paused = false;
  bool SeekMode = false;
  // Started, not paused and not seeking.
  bool Playing() const { return Started && !Paused && !SeekMode; }
};

// The main window as the list operations use it.
class TListHost {
 public:
  virtual ~TListHost() = default;

  // The list control of a list index 0..3; nil for none.
  virtual TListControl* ListControl(int32_t ListIndex) = 0;
  // The play-list folder tree is shown in place of the archive trees.
  virtual bool PlayListsVisible() = 0;
  // The sorted archive tree is the visible tree.
  virtual bool ArchivListVisible() = 0;
  // The active tree has a selected node (the file list shows its lines).
  virtual bool TreeNodeSelected() = 0;
  // The ripper list is the CD writer's list.
  virtual bool WriterMode() = 0;
  // The ripper panel reads a CD.
  virtual bool ReaderMode() = 0;
  // The two deck lists are one wait list.
  virtual bool SingleWaitList() = 0;

  // Decks 0, 1 and 2 (the ripper's player).
  virtual std::string DeckLine(int32_t Deck) = 0;
  virtual void SetDeckLine(int32_t Deck, const std::string& Line) = 0;
  virtual int32_t DeckListPos(int32_t Deck) = 0;
  virtual void SetDeckListPos(int32_t Deck, int32_t Index) = 0;
  virtual bool DeckShuffle(int32_t Deck) = 0;
  virtual TListDeckState DeckState(int32_t Deck) = 0;
  // Keeps the deck's own end-of-title handling from loading while its line goes.
  virtual void SetDeckRemoving(int32_t Deck, bool Value) = 0;
  virtual void EjectPlayer(int32_t Deck) = 0;
  virtual void ShowTrackNumber(int32_t Deck, int32_t Number) = 0;

  // The monitor player: the list and line index of the line it plays (-1 none).
  virtual int32_t MonitorListIndex() = 0;
  virtual int32_t MonitorLineIndex() = 0;
  virtual void SetMonitorLineIndex(int32_t Index) = 0;
  virtual std::string MonitorLine() = 0;
  virtual void StopMonitor() = 0;

  // The list view's own steps: the slider, the status line, the file list's sort by its
  // sort column (carrying the selection) and its copy into the selected tree node.
  virtual void UpdateListSlider(TListControl* List) = 0;
  virtual void UpdateListStatus(int32_t ListIndex) = 0;
  virtual void SortFileList() = 0;

  // Automatic play is on, and not only for a single cross-fade; the deck it plays (-1
  // none). The streaming window's title: false when there is no streaming window.
  virtual bool AutoPlayRunning() = 0;
  virtual int32_t AutoPlayDeck() = 0;
  virtual bool SetStreamTitle(const std::string& Title) = 0;
  // A deck-list line took new fade points: the deck takes its next entry's fades and
  // automatic play plans its next fade again.
  virtual void EntryFadesChanged(int32_t Deck) = 0;
  // "New" on the writer's list: the disc format dialog and the new disc.
  virtual void WriterNewList() = 0;

  // Adding titles: the skinned open dialog (multiple files when Multi) and folder dialog
  // at "SelectedPath", which they update; false on Cancel.
  virtual bool OpenFilesDialog(const std::string& Filter, const std::string& DefaultExt, bool Multi,
                               std::vector<std::string>& Files) = 0;
  virtual bool FolderDialog(std::string& Folder) = 0;
  // "Copy..." of CD tracks: the CD panel copies the list's entries as audio files into
  // Folder. False when it does not (no CD panel, or not the CD's track list).
  virtual bool CopyCDTracks(int32_t ListIndex, const std::vector<int32_t>& Entries, const std::string& Folder) {
    (void)ListIndex, (void)Entries, (void)Folder;
    return false;
  }
  // A play-list file to load, chosen in the open dialog from Folder; false on Cancel.
  virtual bool OpenListFileDialog(const std::string& Filter, const std::string& Folder, std::string& File) = 0;
  // The play-list file to save to, chosen in the save dialog from Folder (it asks before
  // an existing file is replaced); false on Cancel.
  virtual bool SaveListFileDialog(const std::string& /*Filter*/, const std::string& /*Folder*/, std::string& /*File*/) {
    return false;
  }
  // Every deck whose channel runs loops while a long list operation shows its dialog.
  virtual void SetDecksLooping(bool On) = 0;
  // The abortable add-files progress dialog; AbortRequested is its abort button.
  virtual void BeginAddProgress() = 0;
  virtual void AddProgress(const std::string& FileName) = 0;
  virtual void EndAddProgress() = 0;
  virtual bool AbortRequested() = 0;
  virtual void SetAbortRequested(bool Value) = 0;

  // The trees (list index 4 to 6): the title list of the node at a point of the tree
  // (nil for no node or a node without one), the selected node's title list, the update
  // bracket, showing the selected node, and adding its titles to a list at an index.
  virtual TStrings* NodeTitleListAt(int32_t Tree, int32_t X, int32_t Y) = 0;
  virtual TStrings* SelectedNodeTitles(int32_t Tree) = 0;
  virtual void BeginTreeUpdate(int32_t Tree) = 0;
  virtual void EndTreeUpdate(int32_t Tree) = 0;
  virtual void ShowGroup(int32_t Tree) = 0;
  virtual void AddGroupToList(int32_t Tree, TListControl* List, int32_t Index) = 0;

  // Loading a deck.
  virtual bool CheckListEntryMedia(int32_t Deck, int32_t Index) = 0;
  virtual bool LoadPlayer(int32_t Deck, int32_t Index) = 0;
  virtual void TogglePlay(int32_t Deck) = 0;
  // Automatic play takes no deck any more.
  virtual void ReleaseAutoPlayDeck() = 0;
  virtual void ShowEntryFades(int32_t Deck, int32_t Index) = 0;
  virtual void PlayInMonitor(int32_t ListIndex, int32_t Index) = 0;
  virtual bool MonitorPlaying() = 0;
  // The fade-time display's curve and the fade-time slider's position.
  virtual TMMFadeTimeRec FadeDisplayCurve() = 0;
  virtual int32_t FadeSliderPosition() = 0;

  // The archive's trees and their display: whether a tree is the one shown, the file
  // list's and its header's enabled state, repainting, the deck's title read-outs.
  virtual TArchive& Archive() = 0;
  virtual bool TreeVisible(int32_t Tree) = 0;
  virtual void SetFileListEnabled(bool Enabled) = 0;
  virtual void RepaintTree(int32_t Tree) = 0;
  virtual void RefreshDeckTitle(int32_t Deck) = 0;
  // The archive's files: written into the data folder now (false when one could not be
  // written); read again from there, the trees and the file list shown anew; a data
  // backup's folder chosen, the choice starting at Folder (false on Cancel).
  virtual bool SaveArchive() = 0;
  virtual void ReloadArchive() = 0;
  virtual bool ChooseBackupFolder(std::string& Folder) = 0;
  // An input box (caption and prompt by text number); false on Cancel.
  virtual bool InputText(int32_t CaptionId, int32_t PromptId, std::string& Value) = 0;
  // A step of the progress dialog (an empty text closes it).
  virtual void ProgressStep(const std::string& Text) = 0;
  // Printing: a default printer exists; the list export window with the lines.
  virtual bool DefaultPrinterExists() = 0;
  virtual void ShowPrinterForm(TStrings* Lines) = 0;

  // The title commands: the title information dialog for one title (true when it
  // changed it; Playing: a deck holding it plays), the multi-title editor (the values
  // and which fields to set), stopping a deck holding a changed title and loading it
  // anew, and the played marks.
  virtual bool EditFileInfo(TAudioFileInfo& Info, bool Playing) = 0;
  virtual bool MultiEditDialog(TAudioFileInfo& Values, uint32_t& Fields) = 0;
  virtual void StopPlayer(int32_t Deck) = 0;
  virtual void ResetPlayedSet() = 0;
  virtual void PlanAutoFade() = 0;

  // The list views: a list's sort column id ("_" none) and the id of column 1 of its
  // column set; moving a list's scroll slider by lines; selecting a tree's node and
  // scrolling its top row; a tree's visible rows.
  virtual char SortColumnId(int32_t ListIndex) = 0;
  virtual char FirstColumnId(int32_t ListIndex) = 0;
  virtual void MoveListSlider(int32_t ListIndex, int32_t Lines) = 0;
  virtual void SelectTreeNode(int32_t Tree, int32_t Item, int32_t TopRow) = 0;
  virtual int32_t TreeVisibleRows(int32_t Tree) = 0;

  virtual bool HasRight(int32_t Right) = 0;
  virtual bool WarnBeforeRemove() = 0;
  virtual bool CtrlDown() = 0;
  virtual void SetWaitCursor(bool On) = 0;
  // The skinned question and the timed message (0 ms: until confirmed).
  virtual bool ConfirmDlg(const std::string& Text) = 0;
  virtual void ShowMessageText(const std::string& Text, int32_t Ms) = 0;

  // The entry tools of the lists' pop-up menu (ListPopupActions.cpp). The defaults answer
  // as a window without the tools would.
  // The title's medium is reachable (the user may be asked to insert it).
  virtual bool CheckMediaPresent(TAudioFileInfo&) { return true; }
  // The title's CD drive can be claimed (the refusal shown when Show); it is let go at once.
  virtual bool AcquireCDDrive(const std::string&, bool) { return true; }
  // The wave editor on the title; true when it was confirmed and the record took its values.
  virtual bool OpenInCutter(TAudioFileInfo&) { return false; }
  // The tempo counter on the title; true after its OK, the record holding the tempo.
  virtual bool CountTempo(TAudioFileInfo&) { return false; }
  // The normalise tool measures the titles: one record per line, each left at -1 for a
  // title it did not measure.
  struct TTitleLevels {
    int32_t Peak = -1;
    int32_t Average = -1;
    int32_t SilenceStart = -1;
    bool Measured() const { return Peak != -1 || Average != -1 || SilenceStart != -1; }
  };
  virtual void MeasureLevels(const std::vector<std::string>&, std::vector<TTitleLevels>&) {}
  // The decode tool writes the titles as wave files into the folder.
  virtual void DecodeTitles(const std::vector<std::string>&, const std::string&) {}
  // The archive search with its dialog.
  virtual void ArchiveSearch() {}
};
