/*
 * Stands in for the widgets and the main window while the list code runs, so that its effects can
 * be read from plain fields. The list code asks the host for a list by index and works on the
 * returned control, whose rows carry text, object and selection together. Answers come from public
 * fields set beforehand, such as the deck states or the dialog results. Many requests are appended
 * to one log of strings, which keeps their order across different commands, while others only
 * change a field or go to a list of their own.
 */
#pragma once
// A list box as the list operations see it (lines carry their selection when they move,
// as in a list box) and a main window that records what the list operations ask of it.
#include <map>
#include <string>
#include <vector>

#include "lists/ListHost.h"
#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"

// Text, object and selection live in one row, so reordering rows cannot separate them. The
// protected accessors use at() and throw std::out_of_range for a bad index; Delete, Insert, Move
// and Exchange do not check theirs, so callers must pass valid ones.
class TListBoxItems : public TStrings {
 public:
  struct TItem {
    std::string Text;
    TObject* Object = nullptr;
    bool Selected = false;
  };
  std::vector<TItem> Rows;

  void Clear() override { Rows.clear(); }
  void Delete(int32_t Index) override { Rows.erase(Rows.begin() + Index); }
  // The new row starts unselected and without an object. An index equal to the row count appends.
  void Insert(int32_t Index, const std::string& S) override { Rows.insert(Rows.begin() + Index, TItem{S}); }
  // To is the position after the row has been taken out. With A B C D, Move(0, 2) first leaves B C
  // D and then inserts at 2, giving B C A D.
  void Move(int32_t From, int32_t To) override {
    if (From == To) return;
    // Copied before the erase, which destroys the row and shifts those behind it.
    TItem item = Rows[size_t(From)];
    Rows.erase(Rows.begin() + From);
    Rows.insert(Rows.begin() + To, item);
  }
  void Exchange(int32_t A, int32_t B) override { std::swap(Rows[size_t(A)], Rows[size_t(B)]); }

 protected:
  std::string Get(int32_t Index) override { return Rows.at(size_t(Index)).Text; }
  int32_t GetCount() override { return int32_t(Rows.size()); }
  TObject* GetObject(int32_t Index) override { return Rows.at(size_t(Index)).Object; }
  // Replaces the text alone; the row keeps its object and its selection.
  void Put(int32_t Index, const std::string& S) override { Rows.at(size_t(Index)).Text = S; }
  void PutObject(int32_t Index, TObject* O) override { Rows.at(size_t(Index)).Object = O; }
};

class TTestListBox : public TListControl {
 public:
  explicit TTestListBox(int32_t Tag, bool Multi = true) : FTag(Tag), FMulti(Multi) {}
  TListBoxItems Lines;
  // A plain number that does not follow its line: inserting, deleting or moving rows leaves it as
  // it was, and so does Fill.
  int32_t Caret = -1;
  int32_t Top = 0;
  int32_t Rows = 10;
  int32_t LineHeight = 16;
  bool IsEnabled = true;
  int32_t FocusCalls = 0;
  // Depth of nested updates: back at 0 once each BeginUpdate has had its EndUpdate, so any other
  // value shows an unbalanced pair.
  int32_t Updates = 0;
  // -1 is no line's index. The initialiser covers three slots; if HighLightSlots grows, the added
  // ones would start at 0, a real line, unless the list is extended too.
  int32_t Slots[HighLightSlots] = {-1, -1, -1};
  TColor SlotColors[HighLightSlots] = {};
  std::vector<std::pair<int32_t, int32_t>> Repaints;

  int32_t ListTag() override { return FTag; }
  TStrings* Items() override { return &Lines; }
  bool MultiSelect() override { return FMulti; }
  bool Enabled() override { return IsEnabled; }
  void SetFocus() override { ++FocusCalls; }
  int32_t ItemIndex() override { return Caret; }
  void SetItemIndex(int32_t Index) override { Caret = Index; }
  int32_t TopIndex() override { return Top; }
  void SetTopIndex(int32_t Index) override { Top = Index; }
  bool Selected(int32_t Index) override { return Lines.Rows.at(size_t(Index)).Selected; }
  void SetSelected(int32_t Index, bool Value) override { Lines.Rows.at(size_t(Index)).Selected = Value; }
  // Counts the row flags whatever the selection mode. In a single-selection list the caret does
  // not count here, though SelectedItems goes by it.
  int32_t SelCount() override {
    int32_t n = 0;
    for (auto& row : Lines.Rows) n += row.Selected;
    return n;
  }
  // With multiple selection the row flags decide; otherwise the caret alone does. A
  // single-selection list with three rows gives {2} for caret 2, and nothing for caret -1 or 3.
  std::vector<int32_t> SelectedItems() override {
    if (MultiSelect()) return SelectedIndexes();
    if (Caret >= 0 && Caret < int32_t(Lines.Rows.size())) return {Caret};
    return {};
  }
  void BeginUpdate() override { ++Updates; }
  void EndUpdate() override { --Updates; }
  int32_t ItemHeight() override { return LineHeight; }
  // Derived from the row count, so it agrees with VisibleRows: 10 rows of 16 make 160.
  int32_t ClientHeight() override { return Rows * LineHeight; }
  int32_t VisibleRows() override { return Rows; }
  int32_t HighLightIndex(int32_t Slot) override { return Slots[Slot]; }
  // Only stores index and colour. Nothing is added to Repaints or Invalidations, so those hold
  // just what the list code asked for itself.
  void SetHighLight(int32_t Slot, int32_t Index, TColor Color) override {
    Slots[Slot] = Index;
    SlotColors[Slot] = Color;
  }
  void RepaintLine(int32_t Index, int32_t Left) override { Repaints.emplace_back(Index, Left); }
  bool HasFocus = false;
  int32_t Width = 400;
  int32_t Invalidations = 0;
  bool Focused() override { return HasFocus; }
  int32_t ClientWidth() override { return Width; }
  void Invalidate() override { ++Invalidations; }

  // Test helpers.
  void Fill(const std::vector<std::string>& Texts) {
    // Old rows go with their selection and objects; the new ones start with neither. Caret, Top
    // and the highlight slots stay.
    Lines.Rows.clear();
    for (auto& t : Texts) Lines.Rows.push_back({t});
  }
  // Replaces the whole selection instead of adding to it, and leaves the caret alone. An index
  // outside the rows throws, after the old selection has already been cleared.
  void Select(const std::vector<int32_t>& Indexes) {
    for (auto& row : Lines.Rows) row.Selected = false;
    for (int32_t i : Indexes) Lines.Rows.at(size_t(i)).Selected = true;
  }
  // Indexes come out in ascending order, whatever order the rows were selected in.
  std::vector<int32_t> SelectedIndexes() {
    std::vector<int32_t> out;
    for (size_t i = 0; i < Lines.Rows.size(); ++i)
      if (Lines.Rows[i].Selected) out.push_back(int32_t(i));
    return out;
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (auto& row : Lines.Rows) out.push_back(ListLineFileName(row.Text));
    return out;
  }

 private:
  int32_t FTag;
  bool FMulti;
};

// A list line for a path, with an entry id.
inline std::string TestLine(const std::string& Path, int32_t EntryId = -1, const std::string& Artist = "",
                            const std::string& Title = "") {
  // Fields not set here keep the defaults of TAudioFileInfo.
  TAudioFileInfo info;
  info.FileName = Path;
  info.EntryID = EntryId;
  info.Artist = Artist;
  info.Title = Title;
  return FileInfoToListLine(info);
}

class TRecordingListHost : public TListHost {
 public:
  TTestListBox Deck1{liDeck1}, Deck2{liDeck2}, Ripper{liRipper}, FileList{liFileList};
  bool PlayLists = false, Archiv = false, NodeSelected = true, Writer = false, Reader = false, WaitList = false;
  // Indexed directly by the deck number passed in, without a check, as are the other arrays of
  // three: only 0 to 2 may be used.
  std::string DeckLines[3];
  int32_t DeckPos[3] = {-1, -1, -1};
  bool Shuffle[3] = {false, false, false};
  TListDeckState States[3];
  bool Removing[3] = {false, false, false};
  int32_t TrackNumbers[3] = {-1, -1, -1};
  int32_t MonitorList = -1, MonitorIndex = -1;
  std::string MonitorText;
  bool AutoPlay = false;
  int32_t AutoDeck = -1;
  bool Streaming = true;
  std::vector<std::string> StreamTitles;
  // A right that was never entered reads as false, so each one needed has to be granted first.
  std::map<int32_t, bool> Rights;
  bool Ctrl = false;
  bool Confirm = true;
  bool Warn = true;
  // Entries are built from fixed words and numbers, such as "StopPlayer 1"; changing a wording
  // here changes what has to be compared against.
  std::vector<std::string> Calls;
  std::vector<std::string> Confirms;

  // A real list control standing in for one of the lists.
  TListControl* Real[4] = {};
  // An entry in Real wins over the built-in double, and methods that fetch their list through
  // here, such as LoadPlayer, then use it too. Real does not own its controls, so they must
  // outlive their use. An unknown index gives null.
  TListControl* ListControl(int32_t Index) override {
    if (Index >= 0 && Index < 4 && Real[Index]) return Real[Index];
    switch (Index) {
      case liDeck1: return &Deck1;
      case liDeck2: return &Deck2;
      case liRipper: return &Ripper;
      case liFileList: return &FileList;
      default: return nullptr;
    }
  }
  bool PlayListsVisible() override { return PlayLists; }
  bool ArchivListVisible() override { return Archiv; }
  bool TreeNodeSelected() override { return NodeSelected; }
  bool WriterMode() override { return Writer; }
  bool ReaderMode() override { return Reader; }
  bool SingleWaitList() override { return WaitList; }
  std::string DeckLine(int32_t Deck) override { return DeckLines[Deck]; }
  void SetDeckLine(int32_t Deck, const std::string& Line) override { DeckLines[Deck] = Line; }
  int32_t DeckListPos(int32_t Deck) override { return DeckPos[Deck]; }
  void SetDeckListPos(int32_t Deck, int32_t Index) override { DeckPos[Deck] = Index; }
  bool DeckShuffle(int32_t Deck) override { return Shuffle[Deck]; }
  TListDeckState DeckState(int32_t Deck) override { return States[Deck]; }
  void SetDeckRemoving(int32_t Deck, bool Value) override {
    Removing[Deck] = Value;
    Calls.push_back("Removing " + std::to_string(Deck) + (Value ? " on" : " off"));
  }
  // Notes whether the removing flag was set at this very moment, so the log shows if
  // SetDeckRemoving came first: "Removing 1 on", then "EjectPlayer 1 removing". The deck's line is
  // emptied, but its list position stays.
  void EjectPlayer(int32_t Deck) override {
    Calls.push_back("EjectPlayer " + std::to_string(Deck) + (Removing[Deck] ? " removing" : ""));
    DeckLines[Deck].clear();
  }
  void ShowTrackNumber(int32_t Deck, int32_t Number) override { TrackNumbers[Deck] = Number; }
  int32_t MonitorListIndex() override { return MonitorList; }
  int32_t MonitorLineIndex() override { return MonitorIndex; }
  void SetMonitorLineIndex(int32_t Index) override { MonitorIndex = Index; }
  std::string MonitorLine() override { return MonitorText; }
  // Forgets both list and line; MonitorText and MonitorOn keep their values.
  void StopMonitor() override {
    Calls.push_back("StopMonitor");
    MonitorList = MonitorIndex = -1;
  }
  void UpdateListSlider(TListControl*) override {}
  void UpdateListStatus(int32_t) override {}
  void SortFileList() override { Calls.push_back("SortFileList"); }
  bool AutoPlayRunning() override { return AutoPlay; }
  int32_t AutoPlayDeck() override { return AutoDeck; }
  // When not streaming, the title is refused and not recorded.
  bool SetStreamTitle(const std::string& Title) override {
    if (!Streaming) return false;
    StreamTitles.push_back(Title);
    return true;
  }
  void EntryFadesChanged(int32_t Deck) override { Calls.push_back("EntryFadesChanged " + std::to_string(Deck)); }
  void WriterNewList() override { Calls.push_back("WriterNewList"); }
  // Adding titles.
  std::vector<std::string> DialogFiles;
  std::string DialogFolder;
  bool DialogOk = true;
  bool Looping = false;
  int32_t LoopingSeen = 0;
  std::vector<std::string> Progress;
  int32_t AbortAfter = -1;  // the abort button, pressed after this many progress steps
  bool Abort = false;
  bool OpenFilesDialog(const std::string& Filter, const std::string& DefaultExt, bool Multi,
                       std::vector<std::string>& Files) override {
    Calls.push_back("OpenFilesDialog " + DefaultExt + (Multi ? " multi" : " single") + (Filter.empty() ? "" : ""));
    // Filled even when the dialog is set to be cancelled, so only the result tells whether the
    // files count.
    Files = DialogFiles;
    return DialogOk;
  }
  bool FolderDialog(std::string& Folder) override {
    Folder = DialogFolder;
    return DialogOk;
  }
  bool OpenListFileDialog(const std::string&, const std::string& Folder, std::string& File) override {
    Calls.push_back("OpenListFileDialog " + Folder);
    File = DialogFiles.empty() ? std::string() : DialogFiles.front();
    // An empty DialogFiles works like Cancel, even with DialogOk set.
    return DialogOk && !File.empty();
  }
  bool SaveListFileDialog(const std::string&, const std::string& Folder, std::string& File) override {
    Calls.push_back("SaveListFileDialog " + Folder);
    File = DialogFiles.empty() ? std::string() : DialogFiles.front();
    return DialogOk && !File.empty();
  }
  void SetDecksLooping(bool On) override {
    Looping = On;
    // Counts the calls that switch looping on, so a brief switch on and off again can still be
    // seen afterwards.
    LoopingSeen += On;
  }
  void BeginAddProgress() override { Calls.push_back("BeginAddProgress"); }
  void AddProgress(const std::string& FileName) override {
    Progress.push_back(FileName);
    // With AbortAfter at 2, the second step raises the abort. Progress is not emptied here, so
    // after SetAbortRequested(false) the next step raises it again.
    if (AbortAfter >= 0 && int32_t(Progress.size()) >= AbortAfter) Abort = true;
  }
  void EndAddProgress() override { Calls.push_back("EndAddProgress"); }
  bool AbortRequested() override { return Abort; }
  void SetAbortRequested(bool Value) override { Abort = Value; }

  // Trees: one node's titles per tree, at any point with Y >= 0.
  std::map<int32_t, TStringList> NodeTitles;
  TStrings* NodeTitleListAt(int32_t Tree, int32_t, int32_t Y) override {
    // Looks up with find so that asking about an unknown tree gives null and does not create an
    // empty entry.
    auto it = NodeTitles.find(Tree);
    return Y >= 0 && it != NodeTitles.end() ? &it->second : nullptr;
  }
  TStrings* SelectedNodeTitles(int32_t Tree) override {
    auto it = NodeTitles.find(Tree);
    return it != NodeTitles.end() ? &it->second : nullptr;
  }
  void BeginTreeUpdate(int32_t Tree) override { Calls.push_back("BeginTreeUpdate " + std::to_string(Tree)); }
  void EndTreeUpdate(int32_t Tree) override { Calls.push_back("EndTreeUpdate " + std::to_string(Tree)); }
  void ShowGroup(int32_t Tree) override { Calls.push_back("ShowGroup " + std::to_string(Tree)); }
  // Appends at the end of the list, whatever position is asked for. An unknown tree adds nothing,
  // but gets an empty entry in NodeTitles.
  void AddGroupToList(int32_t Tree, TListControl* List, int32_t) override {
    for (int32_t i = 0; i < NodeTitles[Tree].Count(); ++i) List->Items()->Add(NodeTitles[Tree].Strings(i));
  }

  // Decks.
  bool MediaOk = true, LoadOk = true, MonitorOn = false;
  std::vector<std::pair<int32_t, std::string>> Loaded;
  bool CheckListEntryMedia(int32_t, int32_t) override { return MediaOk; }
  // On refusal neither the deck nor Loaded changes. Otherwise the line's text is copied, so later
  // edits to the list do not reach the deck; DeckPos is left to the caller.
  bool LoadPlayer(int32_t Deck, int32_t Index) override {
    if (!LoadOk) return false;
    TListControl* list = ListControl(Deck);
    DeckLines[Deck] = list->Items()->Strings(Index);
    Loaded.emplace_back(Deck, DeckLines[Deck]);
    return true;
  }
  void TogglePlay(int32_t Deck) override { Calls.push_back("TogglePlay " + std::to_string(Deck)); }
  void ReleaseAutoPlayDeck() override {
    Calls.push_back("ReleaseAutoPlayDeck");
    AutoDeck = -1;
  }
  void ShowEntryFades(int32_t Deck, int32_t Index) override {
    Calls.push_back("ShowEntryFades " + std::to_string(Deck) + " " + std::to_string(Index));
  }
  void PlayInMonitor(int32_t ListIndex, int32_t Index) override {
    Calls.push_back("PlayInMonitor " + std::to_string(ListIndex) + " " + std::to_string(Index));
  }
  bool MonitorPlaying() override { return MonitorOn; }
  TMMFadeTimeRec Curve{3000, 50, 950, 50, 950};
  int32_t FadeSlider = 40;
  TMMFadeTimeRec FadeDisplayCurve() override { return Curve; }
  int32_t FadeSliderPosition() override { return FadeSlider; }

  // The archive's trees.
  TArchive Trees;
  // Trees other than liGroupList count as hidden until they are entered here.
  std::map<int32_t, bool> Visible{{liGroupList, true}};
  bool FileListEnabled = true;
  bool PrinterPresent = true;
  std::vector<std::string> Inputs;  // answers of the input boxes, in turn; none left: Cancel
  std::vector<std::pair<int32_t, int32_t>> InputBoxes;
  std::vector<std::string> Printed;
  TArchive& Archive() override { return Trees; }
  bool TreeVisible(int32_t Tree) override { return Visible[Tree]; }
  void SetFileListEnabled(bool Enabled) override { FileListEnabled = Enabled; }
  void RepaintTree(int32_t) override {}
  void RefreshDeckTitle(int32_t Deck) override { Calls.push_back("RefreshDeckTitle " + std::to_string(Deck)); }
  // Caption and prompt are recorded even when the answer is Cancel, and Value is then left
  // untouched. With Inputs holding "A" and "B", the calls give "A", "B" and then false.
  bool InputText(int32_t CaptionId, int32_t PromptId, std::string& Value) override {
    InputBoxes.emplace_back(CaptionId, PromptId);
    if (Inputs.empty()) return false;
    Value = Inputs.front();
    Inputs.erase(Inputs.begin());
    return true;
  }
  // Shares Progress with AddProgress: these steps count towards AbortAfter, but do not raise the
  // abort themselves.
  void ProgressStep(const std::string& Text) override { Progress.push_back(Text); }
  // The archive's files in the data folder; the backup chosen ("" for Cancel) and where
  // the choice started.
  std::string BackupChoice, BackupStart;
  // Passes on to the real archive object, so DataPath must be set to a folder meant for this
  // before it is called.
  bool SaveArchive() override {
    Calls.push_back("SaveArchive");
    return Trees.SaveArchive(DataPath, true);
  }
  void ReloadArchive() override {
    Calls.push_back("ReloadArchive");
    Trees.LoadArchive(DataPath, false, true);
  }
  bool ChooseBackupFolder(std::string& Folder) override {
    // The starting folder must be noted before the next line overwrites it; on Cancel the caller's
    // Folder becomes empty.
    BackupStart = Folder;
    Folder = BackupChoice;
    return !BackupChoice.empty();
  }
  bool DefaultPrinterExists() override { return PrinterPresent; }
  void ShowPrinterForm(TStrings* Lines) override {
    // Copies the texts, so Lines need not live on after the call.
    for (int32_t i = 0; i < Lines->Count(); ++i) Printed.push_back(Lines->Strings(i));
  }

  // Title commands.
  TAudioFileInfo EditResult;
  bool EditChanges = false;
  TAudioFileInfo MultiValues;
  uint32_t MultiFields = 0;
  bool EditFileInfo(TAudioFileInfo& Info, bool Playing) override {
    Calls.push_back(std::string("EditFileInfo") + (Playing ? " playing" : ""));
    // Without EditChanges the call is still logged, but Info stays as it was. With it, only
    // artist, title and comment are taken over; path, entry id and the rest remain the caller's.
    if (!EditChanges) return false;
    Info.Artist = EditResult.Artist;
    Info.Title = EditResult.Title;
    Info.Comment = EditResult.Comment;
    return true;
  }
  bool MultiEditDialog(TAudioFileInfo& Values, uint32_t& Fields) override {
    // Values and Fields are overwritten even when the result is Cancel.
    Values = MultiValues;
    Fields = MultiFields;
    return DialogOk;
  }
  void StopPlayer(int32_t Deck) override { Calls.push_back("StopPlayer " + std::to_string(Deck)); }
  void ResetPlayedSet() override { Calls.push_back("ResetPlayedSet"); }
  void PlanAutoFade() override { Calls.push_back("PlanAutoFade"); }

  // List views.
  char SortColumn = '3', FirstColumn = '2';
  int32_t SliderMoves = 0;
  std::pair<int32_t, int32_t> TreeSelection{-1, -1};
  int32_t TreeRows = 5;
  char SortColumnId(int32_t) override { return SortColumn; }
  char FirstColumnId(int32_t) override { return FirstColumn; }
  // Adds up signed moves over all lists: 3 and then -1 leave 2.
  void MoveListSlider(int32_t, int32_t Lines) override { SliderMoves += Lines; }
  void SelectTreeNode(int32_t, int32_t Item, int32_t TopRow) override { TreeSelection = {Item, TopRow}; }
  int32_t TreeVisibleRows(int32_t) override { return TreeRows; }

  bool HasRight(int32_t Right) override { return Rights[Right]; }
  bool WarnBeforeRemove() override { return Warn; }
  bool CtrlDown() override { return Ctrl; }
  void SetWaitCursor(bool) override {}
  // Questions are kept in Confirms and not in Calls, so their order relative to other requests is
  // not recorded.
  bool ConfirmDlg(const std::string& Text) override {
    Confirms.push_back(Text);
    return Confirm;
  }
  void ShowMessageText(const std::string& Text, int32_t) override { Calls.push_back("Message " + Text); }
};
