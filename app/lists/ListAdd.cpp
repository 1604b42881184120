// Adding titles to the lists and trees: folders, the open and folder dialogs, files
// dropped from the desktop, and loading an entry or a group into a deck.
#include <algorithm>

#include "core/MMString.h"
#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Paths.h"
#include "win/Volumes.h"

namespace {

// Ext has to come in upper case and with its dot, as UpperExt gives it; ".mp3" would match
// nothing. Waves are left to the caller, because folder walks follow a setting while drops take
// them regardless.
bool IsAudioExtension(const std::string& Ext, bool WithWaves) {
  for (const char* e : {".MP2", ".MP3", ".MPA", ".MPG", ".WMA", ".CDA", ".KRV"})
    if (Ext == e) return true;
  return WithWaves && Ext == ".WAV";
}

// Needs the upper-case form with the dot as well.
bool IsListFileExtension(const std::string& Ext) { return Ext == ".M3U" || Ext == ".PLS" || Ext == ".LST"; }

std::string UpperExt(const std::string& Path) { return UpperCaseUmlaut(ExtractFileExt(Path)); }

// Which files and folders the dialogs, walks and drops may take as local paths: a URL
// is no file here.
bool IsUrl(const std::string& Path) { return Path.find("://") != std::string::npos; }

}  // namespace

// Takes a snapshot of the file names already listed, folded for case, so that adding many titles
// does not search the list each time. Lines put into the list by other means afterwards are not
// known here; a null list gives an empty set.
TTitlePaths::TTitlePaths(TStrings* Lines) {
  if (!Lines) return;
  // Room for two keys a line, since AddTitle can remember a title both by its line's file name and
  // by the path it was asked for.
  FKeys.reserve(size_t(Lines->Count()) * 2);
  for (int32_t i = 0; i < Lines->Count(); ++i) FKeys.insert(FoldNameCase(ListLineFileName(Lines->Strings(i))));
}

bool TTitlePaths::Contains(const std::string& Path) const { return FKeys.count(FoldNameCase(Path)) != 0; }
// True when the path was new, false when an equal one was already held.
bool TTitlePaths::Add(const std::string& Path) { return FKeys.insert(FoldNameCase(Path)).second; }

// Adds one title unless it is listed. False means only that no line could be made from the file;
// callers count that as a failure, while a duplicate returns true.
bool TMainLists::AddTitle(TStrings* Lines, TTitlePaths& Paths, const std::string& Path) {
  // A listed path is no failure: it is simply not added again.
  if (Paths.Contains(Path)) return true;
  std::string line;
  try {
    // An exception from a single file becomes a plain failure, so the rest of the batch goes on.
    line = MakeListLine(Path);
  } catch (...) {
    return false;
  }
  if (line.empty()) return false;
  // The line may name the file differently from Path, so the name it really carries is checked as
  // well; if that one is known, nothing is added.
  if (!Paths.Add(ListLineFileName(line))) return true;
  // The spelling asked for is kept too, so the same path is stopped by the first test next time,
  // without making its line again.
  Paths.Add(Path);
  Lines->Add(line);
  return true;
}

// ---------------------------------------------------------------------------------
// Folders.

void TMainLists::WalkFolder(TStrings* Lines, TTitlePaths& Paths, TFolderWalker& Walker, const std::string& Folder,
                            bool WithWaves, bool Recursive) {
  // A link back up the tree or a view of the kernel or of another machine is not walked.
  if (!Walker.Enter(Folder)) return;
  std::string base = IncludeTrailingPathDelimiter(Folder);
  TSearchRec rec;
  if (FindFirst(base + "*", faAnyFile, rec) != 0) return;
  // Closes the search on every way out, exceptions included. It is set up only after FindFirst
  // succeeded, so a failed search is not closed.
  struct TClose {
    TSearchRec& Rec;
    ~TClose() { FindClose(Rec); }
  } close{rec};
  do {
    // The flag stays set while the recursion unwinds: a subfolder's walk ends, and its parent's
    // loop stops here on the next entry.
    if (FHost.AbortRequested()) break;
    // Following these two would walk the folder itself or its parent.
    if (rec.Name == "." || rec.Name == "..") continue;
    if ((rec.Attr & faDirectory) != 0) {
      // The same path set and walker go down the tree, so duplicates and folders already entered
      // are recognised across all levels.
      if (Recursive) WalkFolder(Lines, Paths, Walker, base + rec.Name, WithWaves, Recursive);
      continue;
    }
    if (!IsAudioExtension(UpperExt(rec.Name), WithWaves)) continue;
    FHost.AddProgress(rec.Name);
    // Asked again so that an abort raised during the progress call stops before this file is read.
    if (FHost.AbortRequested()) break;
    // A file that cannot be read is passed over here.
    AddTitle(Lines, Paths, base + rec.Name);
  } while (FindNext(rec) == 0);
}

// The caller provides the list update and the progress scope. The abort flag is not cleared here,
// so one left set would end the walk at its first entry.
void TMainLists::AddFolderFiles(TStrings* Lines, const std::string& Folder, bool WithWaves, bool Recursive) {
  if (!Lines) return;
  TTitlePaths paths(Lines);
  TFolderWalker walker;
  WalkFolder(Lines, paths, walker, ExcludeTrailingPathDelimiter(Folder), WithWaves, Recursive);
}

// A single failure is shown with its file name, several only with their number, and none shows
// nothing.
void TMainLists::ReportDropFailures() {
  if (DropFailCount == 1)
    FHost.ShowMessageText(FormatLangStr(9, ExtractFileName(DropFailName)), 0);
  else if (DropFailCount > 1)
    FHost.ShowMessageText(FormatLangStr(10, DropFailCount), 0);
}

namespace {
// The steps the dialog adds share: the decks loop and the progress shows meanwhile,
// and both end whatever happens.
class TAddScope {
 public:
  explicit TAddScope(TListHost& Host) : FHost(Host) {
    // An abort left over from an earlier run would otherwise end the new one at its first check.
    FHost.SetAbortRequested(false);
    FHost.SetDecksLooping(true);
    FHost.BeginAddProgress();
  }
  ~TAddScope() {
    FHost.SetDecksLooping(false);
    FHost.EndAddProgress();
  }
  // A copy would end the looping and the progress a second time.
  TAddScope(const TAddScope&) = delete;
  TAddScope& operator=(const TAddScope&) = delete;

 private:
  TListHost& FHost;
};
}  // namespace

void TMainLists::AddFilesToStrings(TStringList* Lines, char SortColumn) {
  if (!Lines) return;
  std::vector<std::string> files;
  // A cancelled dialog leaves before BeginUpdate, so no update is left open.
  if (!FHost.OpenFilesDialog(AudioFileFilter, "MP3", true, files)) return;
  Lines->BeginUpdate();
  {
    // The inner block ends the scope before sorting and before the failure message, so the
    // progress is already gone when the message appears.
    TAddScope scope(FHost);
    DropFailCount = 0;
    TTitlePaths paths(Lines);
    TFolderWalker walker;
    for (const std::string& file : files) {
      FHost.AddProgress(ExtractFileName(file));
      if (FHost.AbortRequested()) break;
      if (DirectoryExists(file)) {
        WalkFolder(Lines, paths, walker, ExcludeTrailingPathDelimiter(file), AppSettings.LoadWaves,
                   AppSettings.SubDirs);
      } else if (IsUrl(file) || !AddTitle(Lines, paths, file)) {
        ++DropFailCount;
        DropFailName = file;
      }
    }
  }
  // The underscore, character 95, stands for no sorting: the titles stay in the order they were
  // added.
  if (SortColumn != char(95)) {
    FHost.SetWaitCursor(true);
    SortList(Lines, SortColumn);
    FHost.SetWaitCursor(false);
  }
  Lines->EndUpdate();
  ReportDropFailures();
}

void TMainLists::LoadFilesIntoList(TListControl* List, const std::string& Filter, bool LoadIntoDeck) {
  if (!List) return;
  std::vector<std::string> files;
  std::string ext = Filter == AudioFileFilter ? "MP3" : "WAV";
  if (!FHost.OpenFilesDialog(Filter, ext, !LoadIntoDeck, files)) return;
  TStrings* items = List->Items();
  // Compared with the count after adding. Choosing a title that is already listed is no failure
  // but adds nothing: 5 lines before and 5 after means no deck is loaded below.
  int32_t before = items->Count();
  List->BeginUpdate();
  {
    TAddScope scope(FHost);
    DropFailCount = 0;
    TTitlePaths paths(items);
    TFolderWalker walker;
    for (const std::string& file : files) {
      FHost.AddProgress(ExtractFileName(file));
      if (FHost.AbortRequested()) break;
      if (DirectoryExists(file)) {
        WalkFolder(items, paths, walker, ExcludeTrailingPathDelimiter(file), AppSettings.LoadWaves,
                   AppSettings.SubDirs);
      } else if (IsUrl(file) || !AddTitle(items, paths, file)) {
        ++DropFailCount;
        DropFailName = file;
      }
    }
  }
  RefreshList(List);
  List->EndUpdate();
  ReportDropFailures();
  if (!LoadIntoDeck || DropFailCount != 0 || items->Count() <= before) return;
  // The deck whose menu asked: in single wait-list mode either deck loads from the one list.
  int32_t deck = List->PopupListIndex();
  if (deck < liDeck1 || deck > liRipper) return;
  if (AppSettings.LoadOnlyIfStopped && FHost.DeckState(deck).Playing()) return;
  if (items->Count() > 1) MoveListLine(List, items->Count() - 1, 0);
  SelectListItem(List, 0);
  FHost.LoadPlayer(deck, 0);
}

void TMainLists::AddFolderToList(TListControl* List) {
  if (!List || FHost.HasRight(rtArchiveReadOnly)) return;
  std::string folder;
  if (!FHost.FolderDialog(folder)) return;
  List->BeginUpdate();
  try {
    TAddScope scope(FHost);
    AddFolderFiles(List->Items(), folder, AppSettings.LoadWaves, AppSettings.SubDirs);
  } catch (...) {
    // Failed files are not reported here; what was added stays.
  }
  RefreshList(List);
  List->EndUpdate();
}

void TMainLists::btnFileListAddDirClick() {
  TListControl* list = FHost.ListControl(liFileList);
  if (!list || FHost.HasRight(rtArchiveReadOnly) || !list->Enabled() || FHost.ArchivListVisible()) return;
  AddFolderToList(list);
}

void TMainLists::btnFileListAddFileClick() {
  TListControl* list = FHost.ListControl(liFileList);
  if (!list || FHost.HasRight(rtArchiveReadOnly) || !list->Enabled() || FHost.ArchivListVisible()) return;
  LoadFilesIntoList(list, AudioFileFilter, false);
}

// ---------------------------------------------------------------------------------
// Shell drops.

void TMainLists::ListBoxStartDrop(int32_t ListIndex) {
  // A drop runs as one start, one call for each path and one stop. The failures are cleared here,
  // collected by the calls and reported by the stop.
  DropFailCount = 0;
  DropFailName.clear();
  // Indexes from liGroupList up are trees, the ones below are list controls; the stop makes the
  // same choice, so each begin gets its matching end.
  if (ListIndex >= liGroupList) {
    FHost.BeginTreeUpdate(ListIndex);
  } else if (TListControl* list = FHost.ListControl(ListIndex)) {
    list->BeginUpdate();
  }
}

void TMainLists::ListBoxFileDrop(int32_t ListIndex, const std::string& Path, int32_t X, int32_t Y) {
  auto fail = [&] {
    ++DropFailCount;
    DropFailName = Path;
  };
  std::string ext = UpperExt(Path);
  bool listFile = IsListFileExtension(ext);
  // Waves are accepted here whatever the LoadWaves setting says. A path without a known extension
  // counts as failed.
  if (IsUrl(Path) || (!IsAudioExtension(ext, true) && !listFile)) return fail();
  if (listFile) {
    // Play-list files are only for the two decks; on other targets they are ignored without
    // counting as a failure.
    if (ListIndex != liDeck1 && ListIndex != liDeck2) return;
    TListControl* list = FHost.ListControl(ListIndex);
    if (!list) return;
    int32_t missing = 0;
    // The file's entries replace the deck's list, and those reported missing are added to the
    // failures.
    bool read = ReadListFileInto(list, Path, false, true, missing);
    DropFailCount += missing;
    if (!read) fail();
    return;
  }
  if (ListIndex >= liFileList && FHost.HasRight(rtArchiveReadOnly)) return fail();
  if (ListIndex >= liGroupList) {
    // The point of the drop decides which node's titles receive the file; X and Y are used only
    // for trees.
    TStrings* titles = FHost.NodeTitleListAt(ListIndex, X, Y);
    if (!titles) return fail();
    TTitlePaths paths(titles);
    if (!AddTitle(titles, paths, Path)) fail();
    return;
  }
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !list->Enabled() || (ListIndex == liRipper && AppSettings.CDAMode != 1)) return fail();
  // Built anew for each path, so it includes the titles that earlier paths of the same drop added.
  TTitlePaths paths(list->Items());
  if (!AddTitle(list->Items(), paths, Path)) fail();
}

// A play-list file for a deck's list, read into a scratch list first: a file that cannot
// be read, or of which no entry could be read (binary, damaged), leaves the list as it
// was. The lines read get entry ids and replace the list's, or follow them; an abort
// keeps those read before it.
bool TMainLists::ReadListFileInto(TListControl* List, const std::string& Path, bool Append, bool CheckFiles,
                                  int32_t& Missing) {
  TStringList scratch;
  // The titles' headers are read in the background; what is left unread of a list that
  // is not taken is dropped.
  struct TDropFill {
    TStrings* List;
    // Declared after the scratch list and so destroyed before it, while the pointer is still good.
    ~TDropFill() { CancelListFill(List); }
  } drop{&scratch};
  FHost.SetWaitCursor(true);
  bool read = false;
  try {
    TAddScope scope(FHost);
    TListFill fill(&scratch);
    read = LoadListFile(&scratch, Path, false, Missing, CheckFiles);
  } catch (...) {
    read = false;
  }
  FHost.SetWaitCursor(false);
  // A play list that is readable but empty, with nothing missing, passes: without Append it
  // empties the deck's list.
  if (!read || (scratch.Count() == 0 && Missing > 0)) return false;
  AssignEntryIds(&scratch);
  TStrings* items = List->Items();
  if (!Append) {
    // Reads still pending for the old lines are cancelled before those lines go.
    CancelListFill(items);
    items->Clear();
  }
  const int32_t offset = items->Count();
  for (int32_t i = 0; i < scratch.Count(); ++i) items->AddObject(scratch.Strings(i), scratch.Objects(i));
  MoveListFill(&scratch, items, offset);
  return true;
}

void TMainLists::ListBoxStopDrop(int32_t ListIndex) {
  if (ListIndex >= liGroupList) {
    FHost.EndTreeUpdate(ListIndex);
    FHost.ShowGroup(ListIndex);
  } else if (TListControl* list = FHost.ListControl(ListIndex)) {
    RefreshList(list);
    list->EndUpdate();
  }
  ReportDropFailures();
}

// ---------------------------------------------------------------------------------
// Loading decks.

bool TMainLists::PlayerDragOver(const TDragPart& Source, int32_t Deck, int32_t& Cursor) {
  // Set first, so that each refusal below leaves the no-drop cursor.
  Cursor = crDragNoDrop;
  if (Deck < 0 || Deck > 2) return false;
  switch (Source.Kind) {
    case TDragPart::dpList: {
      TListControl* list = FHost.ListControl(Source.ListIndex);
      if (!list || (Source.ListIndex == liRipper && Deck != 2)) return false;
      // A list with single selection counts as one when it has a current line. Exactly one line
      // must be selected, because a deck loads one title.
      int32_t selected = list->MultiSelect() ? list->SelCount() : (list->ItemIndex() >= 0 ? 1 : 0);
      if (selected != 1) return false;
      Cursor = crDragMove;
      return true;
    }
    case TDragPart::dpTree:
      if (Deck == 2 && AppSettings.CDAMode != 1) return false;
      if (!FHost.SelectedNodeTitles(Source.ListIndex)) return false;
      // The cursor tells what PlayerDragDrop will do: with Ctrl the group is added to the deck's
      // list, without it the list is cleared first.
      Cursor = FHost.CtrlDown() ? crDragCopy : crDragMove;
      return true;
    case TDragPart::dpFade: {
      if (Deck >= 2) return false;
      TListControl* list = FHost.ListControl(Deck);
      // A fade goes to the deck's loaded line, so that line must still be in the deck's list.
      if (!list || FindListLine(list->Items(), FHost.DeckLine(Deck)) < 0) return false;
      Cursor = crDragFade;
      return true;
    }
    default: return false;
  }
}

void TMainLists::PlayerDragDrop(const TDragPart& Source, int32_t Deck) {
  int32_t cursor = 0;
  // The same tests run again at the drop, as things may have changed since the last move of the
  // mouse. The fade case below relies on them for its list and line.
  if (!PlayerDragOver(Source, Deck, cursor)) return;
  switch (Source.Kind) {
    case TDragPart::dpList: LoadEntryIntoDeck(FHost.ListControl(Source.ListIndex), Deck, lkDrop); break;
    case TDragPart::dpTree: {
      TListControl* list = FHost.ListControl(Deck);
      TStrings* titles = FHost.SelectedNodeTitles(Source.ListIndex);
      if (!list || !titles) return;
      bool wait = titles->Count() > 10;
      if (wait) FHost.SetWaitCursor(true);
      if (!FHost.CtrlDown()) list->Items()->Clear();
      FHost.AddGroupToList(Source.ListIndex, list, -1);
      if (wait) FHost.SetWaitCursor(false);
      break;
    }
    case TDragPart::dpFade: {
      TListControl* list = FHost.ListControl(Deck);
      int32_t at = FindListLine(list->Items(), FHost.DeckLine(Deck));
      TMMFadeTimeRec fades = FHost.FadeDisplayCurve();
      // Fades are at least 100 long: a slider at 40 gives 100, one at 250 stays 250.
      fades.FadeTime = std::max(FHost.FadeSliderPosition(), 100);
      DropFadeOnLine(list, at, fades);
      list->SetFocus();
      break;
    }
    default: break;
  }
}

// Picks a line of Source, makes sure the deck's list holds it, loads it from there and, in
// auto-play mode, may start the deck. Deck runs from 0 to 2, 2 being the ripper.
void TMainLists::LoadEntryIntoDeck(TListControl* Source, int32_t Deck, TLoadKind Kind) {
  if (!Source || Deck < 0 || Deck > 2) return;
  // In the wait list both players load from the one list.
  TListControl* deckList = FHost.ListControl(AppSettings.ShowWaitList && Deck < 2 ? liDeck2 : Deck);
  if (!deckList) return;
  // A double click loads the line under the caret; drops and commands the selected one.
  int32_t selected = Source->ItemIndex();
  if (Kind != lkDblClick && Source->MultiSelect() && LastSelectedIndex(Source) >= 0)
    selected = LastSelectedIndex(Source);
  if (selected < 0 || selected >= Source->Items()->Count()) return;
  TListDeckState state = FHost.DeckState(Deck);
  // Commands skip both the question and the test for a playing deck; drops and double clicks pass
  // through them.
  if (Kind != lkCommand) {
    if (AppSettings.WarnBeforeLoad && state.Started && !FHost.ConfirmDlg(LoadLangStr(87))) return;
    if (AppSettings.LoadOnlyIfStopped && state.Playing()) return;
  }
  // Kept as text, because inserting lines shifts the indexes and the line is searched for again
  // further down.
  std::string line = Source->Items()->Strings(selected);
  int32_t index = selected;
  bool fromOtherToRipper = Deck == 2 && Source->ListTag() != liRipper;
  bool inserted = false;
  if (Source != deckList) {
    // A line the deck's list already holds is loaded where it is; otherwise it goes in at the top.
    index = FindListLine(deckList->Items(), line);
    if (fromOtherToRipper) deckList->BeginUpdate();
    if (index < 0) {
      InsertListLine(deckList, 0, line);
      index = 0;
      inserted = true;
    }
  }
  // LoadPlayer is reached only when the check of the entry's media succeeds.
  bool loaded = FHost.CheckListEntryMedia(Deck, index) && FHost.LoadPlayer(Deck, index);
  // Read before the release below, which may change it; the start decision still needs to know
  // whether this deck was auto-play's.
  int32_t autoDeck = FHost.AutoPlayRunning() ? FHost.AutoPlayDeck() : -1;
  if (loaded) {
    if (Kind == lkDrop && FHost.MonitorPlaying() && FHost.MonitorLine() == line) FHost.StopMonitor();
    if (autoDeck >= 0 && Deck < 2 && autoDeck == Deck) FHost.ReleaseAutoPlayDeck();
  }
  if (fromOtherToRipper) {
    // The ripper's player takes a title of another list only for playing it.
    int32_t again = FindListLine(deckList->Items(), line);
    // A line that was there before and failed to load stays; one that was loaded, or put in just
    // for this, is removed.
    if ((loaded || inserted) && again >= 0) DeleteListLine(deckList, again);
    deckList->EndUpdate();
  }
  if (!loaded || !AppSettings.AutoPlayMode) return;
  bool running = FHost.AutoPlayRunning();
  int32_t nowUsed = running ? FHost.AutoPlayDeck() : -1;
  // With auto-play running on deck 0, a drop on deck 1 does not start it, since a deck is in use,
  // while a double click or command does. Loading deck 0 itself starts it either way.
  bool start = !running || autoDeck == Deck || Deck == 2 || (Kind == lkDrop ? nowUsed < 0 : nowUsed >= 0);
  if (start) FHost.TogglePlay(Deck);
}

void TMainLists::LoadListItemToPlayer(TListControl* List, int32_t Deck) { LoadEntryIntoDeck(List, Deck, lkCommand); }

// A tree shows its group, a deck's list the fades of its current line; a click in the other lists
// does nothing here.
void TMainLists::ListBoxClick(int32_t ListIndex) {
  if (ListIndex >= liGroupList) {
    FHost.ShowGroup(ListIndex);
    return;
  }
  if (ListIndex == liDeck1 || ListIndex == liDeck2) {
    TListControl* list = FHost.ListControl(ListIndex);
    if (list && list->ItemIndex() >= 0) FHost.ShowEntryFades(ListIndex, list->ItemIndex());
  }
}

void TMainLists::ListBoxDblClick(int32_t ListIndex) {
  if (ListIndex >= liGroupList) return;
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list) return;
  int32_t index = list->ItemIndex();
  if (index < 0 || index >= list->Items()->Count()) return;
  // The file list is always heard in the monitor. The decks' lists load on a double click only
  // with DblClickLoad on and the wait list off; the ripper's list depends on DblClickLoad alone.
  bool preListen = ListIndex == liFileList || !AppSettings.DblClickLoad ||
                   ((ListIndex == liDeck1 || ListIndex == liDeck2) && AppSettings.ShowWaitList);
  if (preListen) {
    // A second double click on the line being monitored stops it instead of starting it over.
    if (FHost.MonitorPlaying() && FHost.MonitorListIndex() == ListIndex && FHost.MonitorLineIndex() == index)
      FHost.StopMonitor();
    else
      FHost.PlayInMonitor(ListIndex, index);
    return;
  }
  // The list's index doubles as the deck number; one outside 0 to 2 is turned away by the range
  // check there.
  LoadEntryIntoDeck(list, ListIndex, lkDblClick);
}
