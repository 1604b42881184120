#pragma once
// The main window's lists: the two deck lists, the ripper list and the file list as
// owner-drawn list boxes under their headers, placed on the window, with the list pane
// (lists/ListsPane.h) doing the lists' own work. The window's side of the pane answers
// from the decks, the monitor and the settings, and runs the skinned open and folder
// dialogs for adding titles. The decks find their lists here, and the lists' status lines,
// the played marks and the deck lists kept across runs are the pane's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Deck.h"
#include "lists/ListsPane.h"
#include "titles/Archive.h"
#include "vcl/Controls.h"

class TMainForm;
class TMainLists;
class TMMListBox;
class TPaintBox;
class TListViewBinding;
class TMMPTOpenDlg;
class TMMPTFileDlg;
class TObject;
class TPopupMenu;
class TCoolMenu;
class TTimer;
class TBitmap;
class TMMBitmapSlider;
class TMMGroupList;
struct THintInfo;

// The explorer panel that holds the file list and the trees, with a place given in the
// window's design coordinates made relative to it; the window itself where it has none.
TWinControl* ExplorerPlace(TMainForm& Form, int32_t& Left, int32_t& Top);

class TMainListsPane : public TListsPane, public TDeckLists {
 public:
  explicit TMainListsPane(TMainForm& Form);
  ~TMainListsPane() override;
  TMainListsPane(const TMainListsPane&) = delete;
  TMainListsPane& operator=(const TMainListsPane&) = delete;

  bool ChooseBackupFolder(std::string& Folder) override;

  // The play lists' lines: 0 and 1 the players' lists, 2 the ripper's, 3 the file list.
  // A deck's list is its own (deck 3 the ripper's); with the wait list decks 1 and 2
  // share list 1.
  int32_t DeckListNumber(int32_t Deck) override;
  TStrings* GetListBox(int32_t List) override;
  TStrings* DeckList(int32_t Deck) { return GetListBox(DeckListNumber(Deck)); }
  // The index of the line naming the same file as Line (a list line or a path); -1 when none.
  int32_t FindListLine(int32_t List, const std::string& Line) override;
  void DeleteListLine(int32_t List, int32_t Index) override;
  bool CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) override;
  // The list views mark the loaded title and redraw.
  void ShowCurrentTitle(int32_t Deck, bool Select) override;
  void RefreshList(int32_t List) override;
  void UpdateTitleEverywhere(const TAudioFileInfo& Info) override;

  // What the key map asks of the lists: the caret, loading an entry into a deck, and the
  // clipboard keys (true when the key is taken).
  void SelectListItem(int32_t List, int32_t Index);
  void LoadListItemToPlayer(int32_t List, int32_t Deck);
  bool ListCopy();
  bool ListCut();
  bool ListPaste();
  bool ListClearFocused();
  bool ListSelectAll();

  // A title played: its path gets the lists' played mark (repainted where a list shows
  // it); with Add its line also goes into the day's folder of "PLAYED SONGS". Index is the
  // deck (0..2) whose list's status line follows, or above 2 none.
  void MarkTitlePlayed(int32_t Index, const std::string& Line, bool Add);
  // At start: the titles of the day's "PLAYED SONGS" folder get their marks again.
  void RestorePlayedMarks();
  // The status lines under the lists (0..3): the total time, the time left to play or the
  // number of entries; a click on one steps its mode.
  void UpdateStatusLine(int32_t List);
  void labelStatusClick(TObject* Sender);

  // The deck lists kept across runs ("PLAYERA.LST", "PLAYERB.LST" of the play-list
  // folder), and the slow timer's automatic load of an empty deck from its list.
  bool SaveDeckLists();
  void LoadDeckLists();
  void AutoLoadDeck(int32_t Deck, bool& DeckReloaded);

  // The lists' entries hint their number, artist, title and version at once.
  void BindListHints();
  void ApplicationShowHint(std::string& HintStr, bool& CanShow, THintInfo& HintInfo);

  // Where the open dialog runs: its Execute by default; tests answer it.
  std::function<bool(TMMPTOpenDlg* Dialog)> RunOpenDialog;
  // Where the save dialog of a play list runs: its Execute by default; tests answer it.
  std::function<bool(TMMPTFileDlg* Dialog)> RunSaveDialog;
  // Where the folder dialog runs; false on Cancel.
  std::function<bool(std::string& Folder)> RunFolderDialog;

  // The deck controls that show a deck's state or time: a list line
  // dragged onto one loads into that deck (its Tag); a right click on its read-outs opens
  // the lists' menu for the deck's current title. The menu key on a list opens the menu
  // for its selected entry.
  void PlayerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // A double click on a deck's read-out: the title editor for the deck's title.
  void DragTargetPlayerDblClick(TObject* Sender);
  void PlayerDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  void PlayerDragDrop(TObject* Sender, TObject* Source, int32_t X, int32_t Y);
  void ListKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  // Where the entry tools run: the real windows by default; tests answer them.
  std::function<bool(TAudioFileInfo& Info)> RunTempoCounter;
  std::function<void(const std::vector<std::string>& Lines, std::vector<TTitleLevels>& Levels)> RunNormalize;
  std::function<void(const std::vector<std::string>& Lines, const std::string& Folder)> RunDecode;
  // The title editor in search mode: false on Cancel.
  std::function<bool(TSearchCriteria& Criteria)> RunSearchDialog;
  // The title editor for many titles: their values and the ticked fields; false on Cancel.
  std::function<bool(TAudioFileInfo& Values, uint32_t& Fields)> RunMultiEditor;
  bool CheckMediaPresent(TAudioFileInfo& Info) override;
  bool AcquireCDDrive(const std::string& Line, bool Show) override;
  bool OpenInCutter(TAudioFileInfo& Info) override;
  bool CountTempo(TAudioFileInfo& Info) override;
  void MeasureLevels(const std::vector<std::string>& Lines, std::vector<TTitleLevels>& Levels) override;
  void DecodeTitles(const std::vector<std::string>& Lines, const std::string& Folder) override;
  void ArchiveSearch() override;

  // TListHost.
  bool SingleWaitList() override;
  std::string DeckLine(int32_t Deck) override;
  void SetDeckLine(int32_t Deck, const std::string& Line) override;
  int32_t DeckListPos(int32_t Deck) override;
  void SetDeckListPos(int32_t Deck, int32_t Index) override;
  bool DeckShuffle(int32_t Deck) override;
  TListDeckState DeckState(int32_t Deck) override;
  void SetDeckRemoving(int32_t Deck, bool Value) override;
  void EjectPlayer(int32_t Deck) override;
  void ShowTrackNumber(int32_t Deck, int32_t Number) override;
  int32_t MonitorListIndex() override;
  int32_t MonitorLineIndex() override;
  void SetMonitorLineIndex(int32_t Index) override;
  std::string MonitorLine() override;
  void StopMonitor() override;
  void UpdateListSlider(TListControl* List) override;
  void SortFileList() override;
  bool AutoPlayRunning() override;
  int32_t AutoPlayDeck() override;
  bool SetStreamTitle(const std::string& Title) override;
  void EntryFadesChanged(int32_t Deck) override;
  void WriterNewList() override;
  bool OpenFilesDialog(const std::string& Filter, const std::string& DefaultExt, bool Multi,
                       std::vector<std::string>& Files) override;
  bool FolderDialog(std::string& Folder) override;
  bool CopyCDTracks(int32_t ListIndex, const std::vector<int32_t>& Entries, const std::string& Folder) override;
  bool OpenListFileDialog(const std::string& Filter, const std::string& Folder, std::string& File) override;
  bool SaveListFileDialog(const std::string& Filter, const std::string& Folder, std::string& File) override;
  void SetDecksLooping(bool On) override;
  bool CheckListEntryMedia(int32_t Deck, int32_t Index) override;
  bool LoadPlayer(int32_t Deck, int32_t Index) override;
  void TogglePlay(int32_t Deck) override;
  void ReleaseAutoPlayDeck() override;
  void ShowEntryFades(int32_t Deck, int32_t Index) override;
  void PlayInMonitor(int32_t ListIndex, int32_t Index) override;
  bool MonitorPlaying() override;
  TMMFadeTimeRec FadeDisplayCurve() override;
  int32_t FadeSliderPosition() override;
  void SetFileListEnabled(bool Enabled) override;
  void RefreshDeckTitle(int32_t Deck) override;
  bool DefaultPrinterExists() override;
  void ShowPrinterForm(TStrings* Lines) override;
  bool EditFileInfo(TAudioFileInfo& Info, bool Playing) override;
  bool MultiEditDialog(TAudioFileInfo& Values, uint32_t& Fields) override;
  void StopPlayer(int32_t Deck) override;
  void ResetPlayedSet() override;
  void PlanAutoFade() override;
  char SortColumnId(int32_t ListIndex) override;
  char FirstColumnId(int32_t ListIndex) override;
  void MoveListSlider(int32_t ListIndex, int32_t Lines) override;
  bool HasRight(int32_t Right) override;
  bool WarnBeforeRemove() override;
  bool CtrlDown() override;
  void SetWaitCursor(bool On) override;
  bool ConfirmDlg(const std::string& Text) override;
  void ShowMessageText(const std::string& Text, int32_t Ms) override;

  // TListHost, the ripper list's mode.
  bool WriterMode() override;
  bool ReaderMode() override;
  void UpdateListStatus(int32_t ListIndex) override;
  // TListViewHost.
  void ResetRemoteBrowse() override;
  TControl* WriterBorder() override;
  bool WriterCompilation(int32_t& DiscMode, int64_t& Ms, int64_t& Bytes) override;
  TControl* ListWindow(int32_t ListIndex) override;
  TControl* ListHeader(int32_t ListIndex) override;
  bool ExplorerVisible() override;
  void PopupColumnMenu(TPopupMenu* Menu, int32_t X, int32_t Y) override;
  void ProcessMessages() override;

 protected:
  TWinControl* TreePlace(int32_t& Left, int32_t& Top) override;
  void PrepareMenu(TPopupMenu* Menu) override;
  TPopupMenu* WindowMenu() override;
  void RipperListFilled() override;
  void EjectDeckTitle(int32_t Deck) override;

 private:
  void MakeList(int32_t ListIndex, const std::string& Name, int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  // Files dropped from the desktop on a list.
  void ListStartDrop(TObject* Sender);
  void ListFileDrop(TObject* Sender, const std::string& FileName);
  void ListStopDrop(TObject* Sender);
  void ListClick(TObject* Sender);
  void ListChange(TObject* Sender);
  void ListDblClick(TObject* Sender);
  // The list and entry of the deck's title for the deck control Sender (its Tag); false
  // for no deck. The list records the deck.
  bool DeckTitleEntry(TObject* Sender);
  void BindDeckControls();
  // The list buttons of the window's button rows, where the layout has them: each takes
  // its list index in Tag.
  void BindListButtons();
  void btnListClick(TObject* Sender);
  void btnFileSortArchiveGetGlyphIndex(TObject* Sender, bool IsDown, int32_t& Index);
  void UnbindDeckControls();
  std::vector<TControl*> FDeckControls;
  void InstallEntryTools();
  // The list boxes' own key handlers, which the menu key passes by.
  std::array<TKeyEvent, 4> FListKeyDown{};

  TMainForm& F;
  int32_t FFileListStatus = 0;
  // A deck list file that was there at start and could not be read: it is kept as it
  // stands (set aside once the deck's list is saved), never overwritten or deleted.
  bool FDeckListUnread[2] = {};
  // The line each deck takes back at start, until it does.
  std::string FReloadLine[DeckCount];
  void BindStatusLines();
  // The vertical header over the ripper list's left edge in writer mode.
  TCustomControl* FWriterBorder = nullptr;
  void MakeWriterBorder();
  void WriterBorderPaint(TObject* Sender);
};
