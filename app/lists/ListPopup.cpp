// The lists' pop-up menu: which items it shows for an entry, and the commands on one
// entry or on every selected entry (editing titles, swapping artist and title, resetting
// cue points and fades, copying and moving files, printing).
#include <algorithm>

#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "win/Files.h"

namespace {

// Two names of one file (the same device and inode), so a copy onto itself is refused.
bool IsSameFile(const std::string& A, const std::string& B) {
  auto identify = [](const std::string& Path, BY_HANDLE_FILE_INFORMATION& Info) {
    // An access of 0 asks for the file's data record without reading its contents, and the full
    // sharing flags let this work while other programs have the file open. The backup flag allows
    // folders as well.
    HANDLE h = CreateFile(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &Info) != FALSE;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  // If either file cannot be opened, they count as different. That is the usual case for a copy,
  // whose target does not exist yet.
  if (!identify(A, a) || !identify(B, b)) return false;
  // The volume's serial number and the two halves of the file index together identify a file,
  // whatever its path looks like.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

// Chooses the lines a menu command works on. With more than one line selected, the selection
// counts and P is ignored; otherwise it is line P, even if another single line is selected. A null
// list or a P outside the list gives no entries, which the callers take as nothing to do.
std::vector<int32_t> TMainLists::CommandEntries(TListControl* List, int32_t P) {
  std::vector<int32_t> out;
  if (!List) return out;
  int32_t count = List->Items()->Count();
  if (List->MultiSelect() && List->SelCount() > 1) {
    out = List->SelectedItems();
  } else if (P >= 0 && P < count) {
    out.push_back(P);
  }
  return out;
}

// Returns the deck that belongs to the list if it holds exactly this line, and -1 otherwise. The
// whole text is compared, so it must be asked before the line is rewritten.
int32_t TMainLists::DeckHolding(TListControl* List, const std::string& Line) {
  int32_t deck = List ? List->PopupListIndex() : -1;
  if (deck < liDeck1 || deck > liRipper) return -1;
  return FHost.DeckLine(deck) == Line ? deck : -1;
}

void TMainLists::ReloadDeck(int32_t Deck, TListControl* List, int32_t Index) {
  // Takes the result of DeckHolding as it is, where -1 means that no deck is concerned.
  if (Deck < 0) return;
  FHost.StopPlayer(Deck);
  // If the medium check fails, the deck stays stopped.
  if (FHost.CheckListEntryMedia(Deck, Index)) FHost.LoadPlayer(Deck, Index);
  (void)List;
}

// With a batch, the change goes through it to the lists; without one, it is written to this list
// alone. The callers pass a null batch exactly when their viaBatch is false.
void TMainLists::CarryChange(TBatchUpdate* Batch, TListControl* List, const TAudioFileInfo& Info) {
  if (Batch)
    UpdateFileInfoInLists(Batch, Info);
  else
    UpdateFileInfoInList(List, Info, true);
}

// Rebuilds the archive tree at once if it is on show, and otherwise just marks it as stale, which
// spares the work for a hidden tree.
void TMainLists::StructureChanged() {
  TArchive& archive = FHost.Archive();
  if (FHost.TreeVisible(liArchivList))
    archive.BuildArchiveTree(ArchiveByAlbum, true);
  else
    archive.ArchiveTreeStale = true;
}

// ---------------------------------------------------------------------------------
// The menu.

TMainLists::TListPopupState TMainLists::ListPopupPopup(TListControl* List, int32_t P, bool FromDeck) {
  TListPopupState s;
  if (!List) return s;
  int32_t tag = List->ListTag();
  bool cdMode = AppSettings.CDAMode != 0;
  bool readOnly = FHost.HasRight(rtArchiveReadOnly);
  // The file list is closed to changes under the read-only right and while the archive list is
  // shown; the other lists are not affected by either.
  bool editable = !(tag == liFileList && (readOnly || FHost.ArchivListVisible()));
  TStrings* items = List->Items();
  // An index outside the list gives an empty line, which switches the Edit item off below.
  std::string line = P >= 0 && P < items->Count() ? items->Strings(P) : std::string();
  s.LoadInPlayer = tag != liFileList && !FromDeck;
  if (FHost.MonitorPlaying() && FHost.MonitorListIndex() == tag && FHost.MonitorLineIndex() == P) s.MonitorText = 4029;
  const std::vector<int32_t> selected = List->SelectedItems();
  // This goes by the one selected line and not by P, and it needs a known peak level; -1 stands
  // for none.
  s.Normalize =
      selected.size() == 1 && selected[0] < items->Count() && ListLinePeakLevel(items->Strings(selected[0])) != -1;
  s.Info = FHost.HasRight(urFileInfo);
  std::string path = ListLineFileName(line);
  s.Edit = !line.empty() && !IsCDAFile(path) && !IsWMAFile(path) && FHost.HasRight(urFileEditor);
  s.BPM = FHost.HasRight(urTempoCounter);
  // The ripper's list loses its lines this way only in CD mode or when the menu was opened from a
  // deck. Deleting the file is stricter: it is not offered from a deck at all and needs a right of
  // its own.
  s.Remove = (tag != liRipper || cdMode || FromDeck) && editable;
  s.Delete = (tag != liRipper || cdMode) && !FromDeck && editable && FHost.HasRight(urDeleteFiles);
  s.Load = (tag != liRipper || cdMode) && editable;
  s.ResetFades = tag == liDeck1 || tag == liDeck2;
  s.InfoSeparator = s.Info || s.Edit || s.BPM;
  s.Swap = tag != liFileList || !readOnly;
  return s;
}

// ---------------------------------------------------------------------------------
// Title information.

void TMainLists::EditListEntries(TListControl* List, int32_t P, bool Single) {
  if (!List || !FHost.HasRight(urFileInfo) || List->Items()->Count() == 0) return;
  TStrings* items = List->Items();
  std::vector<int32_t> entries = CommandEntries(List, P);
  // Single overrides the selection, so that line P alone is edited even if several lines are
  // selected.
  if (Single) entries = P >= 0 && P < items->Count() ? std::vector<int32_t>{P} : std::vector<int32_t>{};
  if (entries.empty()) return;
  // The batch is left out only for the ripper's list when CDAMode is not 1.
  bool viaBatch = !(List->ListTag() == liRipper && AppSettings.CDAMode != 1);
  bool structure = false;
  if (entries.size() < 2) {
    int32_t at = entries[0];
    std::string old = items->Strings(at);
    int32_t deck = DeckHolding(List, old);
    bool playing = deck >= 0 && FHost.DeckState(deck).Started;
    TAudioFileInfo info;
    ListLineToFileInfo(old, info);
    // The dialog changes info in place. Its result decides only about reloading the deck; whether
    // there is anything to carry on is found by comparing the line texts.
    bool changed = FHost.EditFileInfo(info, playing);
    if (FileInfoToListLine(info) == old) return;
    TAudioFileInfo before;
    // The old values are unpacked afresh, because info already holds the new ones.
    ListLineToFileInfo(old, before);
    std::unique_ptr<TBatchUpdate> batch = viaBatch ? BeginBatchUpdate() : nullptr;
    // Artist, album and track matter for the archive tree, CD tracks do not, so the tree is
    // renewed for the former alone.
    if (!IsCDAFile(info.FileName) &&
        (info.Artist != before.Artist || info.Album != before.Album || info.Track != before.Track))
      structure = true;
    for (int32_t d = 0; d < 3; ++d)
      if (SameListPath(ListLineFileName(FHost.DeckLine(d)), info.FileName)) UpdatePlayerLine(d, info);
    CarryChange(batch.get(), List, info);
    EndBatchUpdate(std::move(batch), viaBatch);
    if (viaBatch) FHost.ProgressStep(std::string());
    // Reloading waits until the batch has ended.
    if (deck >= 0 && changed) ReloadDeck(deck, List, at);
  } else {
    TAudioFileInfo values;
    uint32_t fields = 0;
    if (!FHost.MultiEditDialog(values, fields)) return;
    // The batch can reach lines in each of these lists, so their updates are held back together
    // and released in the same way after the loop.
    TListControl* lists[] = {FHost.ListControl(liDeck1), FHost.ListControl(liDeck2), FHost.ListControl(liFileList),
                             FHost.ListControl(liRipper)};
    for (TListControl* l : lists)
      if (l) l->BeginUpdate();
    FHost.SetWaitCursor(true);
    std::unique_ptr<TBatchUpdate> batch = viaBatch ? BeginBatchUpdate() : nullptr;
    try {
      for (int32_t at : entries) {
        // Read anew for each entry, as an earlier round may have changed the text.
        std::string old = items->Strings(at);
        int32_t deck = DeckHolding(List, old);
        TAudioFileInfo info;
        ListLineToFileInfo(old, info);
        if (viaBatch) FHost.ProgressStep(LoadLangStr(108));
        TAudioFileInfo before = info;
        // Only the fields marked in the mask are copied. With efArtist and efYear set, each title
        // gets the new artist and year and keeps its own title, album and the rest.
        if (fields & efBPM) info.BPM = values.BPM;
        if (fields & efArtist) info.Artist = values.Artist;
        if (fields & efTitle) info.Title = values.Title;
        if (fields & efVersion) info.Version = values.Version;
        if (fields & efAlbum) info.Album = values.Album;
        if (fields & efYear) info.Year = values.Year;
        if (fields & efGenre) info.Genre = values.Genre;
        if (fields & efComment) info.Comment = values.Comment;
        // CD track data is saved under the disc's ID and does not touch the archive tree.
        if (IsCDAFile(info.FileName))
          SaveCDTrackInfo(uint32_t(info.DiscID), info);
        else if (info.Artist != before.Artist || info.Album != before.Album)
          structure = true;
        for (int32_t d = 0; d < 3; ++d)
          if (SameListPath(ListLineFileName(FHost.DeckLine(d)), info.FileName)) UpdatePlayerLine(d, info);
        CarryChange(batch.get(), List, info);
        if (deck >= 0) ReloadDeck(deck, List, at);
      }
    } catch (...) {
      // The batch, the progress and the updates end below all the same.
    }
    EndBatchUpdate(std::move(batch), viaBatch);
    if (viaBatch) FHost.ProgressStep(std::string());
    FHost.SetWaitCursor(false);
    for (TListControl* l : lists)
      if (l) l->EndUpdate();
  }
  if (structure) StructureChanged();
}

void TMainLists::menSwapArtistTitleClick(TListControl* List, int32_t P) {
  if (!List) return;
  std::vector<int32_t> entries = CommandEntries(List, P);
  if (entries.empty()) return;
  bool viaBatch = !(List->ListTag() == liRipper && AppSettings.CDAMode != 1);
  bool structure = false;
  std::unique_ptr<TBatchUpdate> batch = viaBatch ? BeginBatchUpdate() : nullptr;
  FHost.SetWaitCursor(true);
  List->BeginUpdate();
  try {
    for (int32_t at : entries) {
      TAudioFileInfo info;
      ListLineToFileInfo(List->Items()->Strings(at), info);
      std::swap(info.Artist, info.Title);
      // The list gets its new line directly, before the change is carried further.
      List->Items()->SetStrings(at, FileInfoToListLine(info));
      if (viaBatch) FHost.ProgressStep(LoadLangStr(108));
      if (IsCDAFile(info.FileName))
        SaveCDTrackInfo(uint32_t(info.DiscID), info);
      else
        structure = true;
      CarryChange(batch.get(), List, info);
    }
  } catch (...) {
  }
  // Reached after an exception as well, because the handler above lets control run on; the batch,
  // the updates and the cursor are thus brought to an end either way.
  EndBatchUpdate(std::move(batch), viaBatch);
  if (viaBatch) FHost.ProgressStep(std::string());
  List->EndUpdate();
  FHost.SetWaitCursor(false);
  if (structure) StructureChanged();
}

// Frame for the reset commands: each entry is unpacked, changed by Apply, packed and written back,
// and a deck holding it is stopped first and reloaded afterwards.
template <typename Change>
void TMainLists::ResetEntries(TListControl* List, int32_t P, Change&& Apply) {
  if (!List) return;
  std::vector<int32_t> entries = CommandEntries(List, P);
  if (entries.empty()) return;
  FHost.SetWaitCursor(true);
  List->BeginUpdate();
  for (int32_t at : entries) {
    std::string old = List->Items()->Strings(at);
    int32_t deck = DeckHolding(List, old);
    if (deck >= 0) FHost.StopPlayer(deck);
    // Replacing a line's text can drop its selection, so it is noted here and set again.
    bool selected = List->Selected(at);
    TAudioFileInfo info;
    ListLineToFileInfo(old, info);
    Apply(info);
    std::string line = FileInfoToListLine(info);
    List->Items()->SetStrings(at, line);
    List->SetSelected(at, selected);
    if (deck >= 0) {
      // The deck must know the new text before it is reloaded, or DeckHolding would no longer
      // recognise the line as its own.
      FHost.SetDeckLine(deck, line);
      ReloadDeck(deck, List, at);
    }
  }
  List->EndUpdate();
  StoreFileListInGroup(List);
  FHost.UpdateListStatus(List->ListTag());
  FHost.SetWaitCursor(false);
}

// Resets the cue data and the start and end positions; the fades are left alone.
void TMainLists::menResetCuesClick(TListControl* List, int32_t P) {
  ResetEntries(List, P, [](TAudioFileInfo& Info) {
    Info.CuePoints = TCueBlock();
    Info.StartPos = 0;
    Info.EndPos = -1;
    Info.CueMark = 0;
  });
}

void TMainLists::menResetFadesClick(TListControl* List, int32_t P) {
  ResetEntries(List, P, [](TAudioFileInfo& Info) { Info.Fades = TMMFadeTimeRec(); });
  // The automatic fade is planned again, since it may rest on the fades just reset.
  FHost.PlanAutoFade();
}

void TMainLists::menResetPlayCounterClick() { FHost.ResetPlayedSet(); }

bool TMainLists::IsTitleMeasured(const TAudioFileInfo& Info) {
  // The average level is required only for titles longer than 60000. One of 45000 without an
  // average counts as measured, one of 180000 does not.
  return Info.PeakLevel > 0 && Info.SilenceStart >= 0 && (Info.AverageLevel > 0 || Info.Length <= 60000);
}

// ---------------------------------------------------------------------------------
// Copying and moving files.

void TMainLists::CopyEntries(TListControl* List, int32_t P, bool Move) {
  // A null list gives no entries, so the method ends before List is used.
  std::vector<int32_t> entries = CommandEntries(List, P);
  if (entries.empty()) return;
  std::string folder;
  if (!FHost.FolderDialog(folder)) return;
  folder = IncludeTrailingPathDelimiter(folder);
  // A CD track is no file to copy: the CD panel reads it into the folder.
  if (!Move && FHost.CopyCDTracks(List->ListTag(), entries, folder)) return;
  // Cleared before the start so that an earlier abort does not stop this run. The flag is asked
  // after each entry, so a file being copied is finished first.
  FHost.SetAbortRequested(false);
  FHost.BeginAddProgress();
  for (int32_t at : entries) {
    std::string source = ListLineNativePath(List->Items()->Strings(at));
    if (source.empty()) continue;
    FHost.AddProgress(ExtractFileName(source));
    if (!FileExists(source)) {
      FHost.ShowMessageText(LoadLangStr(14), 5000);
    } else {
      // The file keeps its name, and both calls replace a file of that name already in the folder.
      // COPY_ALLOWED lets a move go to another volume, where it becomes a copy and a deletion.
      std::string target = folder + ExtractFileName(source);
      // A title copied onto itself would be its own target: refused as a failed copy.
      bool ok = !IsSameFile(source, target) &&
                (Move ? MoveFileEx(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)
                      : CopyFile(source.c_str(), target.c_str(), FALSE)) != FALSE;
      if (!ok) FHost.ShowMessageText(LoadLangStr(77), 5000);
    }
    if (FHost.AbortRequested()) break;
  }
  FHost.EndAddProgress();
}

void TMainLists::menListCopyFileClick(TListControl* List, int32_t P) { CopyEntries(List, P, false); }
void TMainLists::menListMoveFileClick(TListControl* List, int32_t P) { CopyEntries(List, P, true); }

void TMainLists::menListPrintClick(TListControl* List) {
  if (List) PrintLines(List->Items());
}

// "Load..." of the window's menu, opened on a list below its last line (or on a deck's
// read-out whose title is in no list): files into a deck's list, the ripper's taking
// waves unless it writes an audio CD; for the file list, into the node shown, under the
// file list's rule for adding.
void TMainLists::menLoadFile2Click(int32_t ListIndex, bool FromDeck) {
  if (ListIndex >= liDeck1 && ListIndex <= liRipper) {
    // The ripper's list is offered the wave filter unless CDAMode is 1; the decks' lists get the
    // general audio filter.
    bool waves = ListIndex == liRipper && AppSettings.CDAMode != 1;
    LoadFilesIntoList(FHost.ListControl(ListIndex), waves ? LoadLangStr(40) : std::string(AudioFileFilter), FromDeck);
    return;
  }
  if (ListIndex != liFileList || FHost.HasRight(rtArchiveReadOnly) || FHost.ArchivListVisible()) return;
  TArchive& archive = FHost.Archive();
  const int32_t tree = archive.ActiveListIndex();
  // If no tree model belongs to the active list, nothing is added.
  if (TOutlineModel* model = archive.GetGroupTree(tree)) menGroupsAddFilesClick(tree, model->SelectedItem());
}
