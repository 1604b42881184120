/*
 * Carries out the work on the list controls' lines: finding, selecting, buffering, inserting,
 * moving, removing, shuffling, and the rules for dragging; the list buttons call the same methods.
 * A line is one text that packs a title's data, with an object beside it. The decks and the
 * monitor know their title by that text, so its position is looked up again with FindListLine
 * after an edit. Edits end in RefreshList, which stores the file list before ShowCurrentTitle sets
 * the highlights. Removal has a fixed order: monitor, file and deck are dealt with while the line
 * still exists.
 */
#include "lists/MainLists.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/Paths.h"

namespace {

// The object slot serves as a plain integer here: the pointer is cast to read its bits and is not
// followed.
intptr_t ObjectValue(TStrings* Lines, int32_t Index) { return reinterpret_cast<intptr_t>(Lines->Objects(Index)); }
TObject* AsObject(intptr_t Value) { return reinterpret_cast<TObject*>(Value); }

// The ripper list keeps its check image index in bits 8 to 15 of a line's object.
void SetCheckImage(TStrings* Lines, int32_t Index, intptr_t Image) {
  // The other bits of the object must survive. With a value of 0x1234 and image 1, the mask leaves
  // 0x0034 and the result is 0x0134. An image above 255 would spill into the bits beyond 15.
  intptr_t v = ObjectValue(Lines, Index);
  Lines->SetObjects(Index, AsObject((v & ~intptr_t(0xFF00)) | (Image << 8)));
}

// The ripper's list is not counted, although other methods treat its tag as a deck number too.
bool IsDeckList(int32_t Tag) { return Tag == liDeck1 || Tag == liDeck2; }

// Restores the cursor, closes the update bracket and reshuffles also on exceptions.
class TScopeExit {
 public:
  // The callable must not throw: it runs in a destructor, which is noexcept by default, so an
  // exception leaving it would end the program.
  template <typename F>
  explicit TScopeExit(F&& f) : FDone(std::forward<F>(f)) {}
  ~TScopeExit() { FDone(); }
  // A copy would run the closing action a second time.
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  std::function<void()> FDone;
};

}  // namespace

// True means that nothing is left to do for the audio file, so an empty path and a missing file
// count as success. False comes back for a file in use or one that could not be deleted, and its
// companions then stay as well.
bool DeleteAudioFileWithCompanions(const std::string& Path) {
  if (Path.empty()) return true;
  if (FileExists(Path)) {
    // A file a player holds open is not deleted under it; it waits for the window's end.
    if (IsFileInUse(Path)) return false;
    int32_t attr = FileGetAttr(Path);
    // Windows refuses to delete a read-only file, so the attribute is cleared first. A negative
    // value means the attributes could not be read, and they are then left alone.
    if (attr >= 0 && (attr & faReadOnly) != 0) FileSetAttr(Path, (attr & ~faReadOnly) | faArchive);
    if (!DeleteFile(Path)) return false;
  }
  // The companions share the title's name with another extension: "Song.mp3" leads to "Song.SCN"
  // and "Song.SDD", in whatever case they are stored. They are looked for even if the audio file
  // was already gone, and a failure here does not change the result.
  for (const char* ext : {".SCN", ".SDD"}) {
    std::string companion = FindFileIgnoringCase(ChangeFileExt(Path, ext));
    if (!companion.empty()) DeleteFile(companion);
  }
  return true;
}

TMainLists::TMainLists(TListHost& Host)
    : FHost(Host), FListBuffer(std::make_unique<TStringList>()), FPendingDeletions(std::make_unique<TStringList>()) {}

TMainLists::~TMainLists() = default;

// ---------------------------------------------------------------------------------
// Lookups.

int32_t TMainLists::FindFileNameInList(TStrings* Lines, int32_t Start, const std::string& Line) {
  // Compares bare file names and ignores the folders, unlike FindListLine. The search includes
  // Start itself, so a caller looking for the next match passes the last result plus one.
  std::string name = ExtractFileName(ListLineFileName(Line));
  if (!Lines || name.empty()) return -1;
  for (int32_t i = std::max(Start, 0); i < Lines->Count(); ++i)
    if (SameListPath(ExtractFileName(ListLineFileName(Lines->Strings(i))), name)) return i;
  return -1;
}

// Finds a line by its path and uses the entry ID to tell several lines of one title apart. If a
// path stands in rows 2 and 6 with IDs 5 and 9, a search with ID 9 gives 6, one with ID 12 falls
// back to 2, and one without an ID (-1) also gives 2.
int32_t TMainLists::FindListLine(TStrings* Lines, const std::string& Line) {
  std::string path = ListLineFileName(Line);
  if (!Lines || path.empty()) return -1;
  int32_t id = ListLineEntryID(Line);
  int32_t first = -1;
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string other = Lines->Strings(i);
    // The whole path must match: a path that merely begins another is a different title.
    if (!SameListPath(ListLineFileName(other), path)) continue;
    if (id == -1) return i;
    if (first < 0) first = i;
    if (ListLineEntryID(other) == id) return i;
  }
  return first;
}

// Because of the fallback on the path, a line with a different entry ID still counts as contained.
bool TMainLists::ListContainsLine(TStrings* Lines, const std::string& Line) { return FindListLine(Lines, Line) != -1; }

// ---------------------------------------------------------------------------------
// Single-line edits.

void TMainLists::InsertListLine(TListControl* List, int32_t Index, const std::string& Line) {
  if (!List) return;
  TStrings* items = List->Items();
  // A negative index inserts at the top here, whereas the paste and copy methods take it as
  // "append".
  items->Insert(std::clamp(Index, 0, items->Count()), Line);
  RefreshList(List);
}

void TMainLists::DeleteListLine(TListControl* List, int32_t Index) {
  // This is the bare deletion. It neither stops the monitor nor ejects a deck nor places the
  // caret; RemoveListLine does that.
  if (!List || Index < 0 || Index >= List->Items()->Count()) return;
  List->Items()->Delete(Index);
  RefreshList(List);
}

void TMainLists::MoveListLine(TListControl* List, int32_t From, int32_t To) {
  if (!List) return;
  TStrings* items = List->Items();
  if (From < 0 || From >= items->Count()) return;
  if (To < 0) To = 0;
  // To is the line's final index, so the last valid value is Count - 1. The check of From has
  // already ruled out an empty list, which keeps this from going negative.
  To = std::min(To, items->Count() - 1);
  // The top row is put back after the move so that the view does not jump.
  int32_t top = List->TopIndex();
  items->Move(From, To);
  List->SetTopIndex(top);
  RefreshList(List);
}

// ---------------------------------------------------------------------------------
// Selection.

namespace {
// Frames a change of the selection: Change gets the items inside an update bracket, and the top
// row is restored afterwards because selecting rows can scroll a list. A null list is ignored, so
// the callers need no check of their own.
template <typename F>
void WithSelection(TListControl* List, F&& Change) {
  if (!List) return;
  int32_t top = List->TopIndex();
  List->BeginUpdate();
  // The view is put back after EndUpdate, once the control takes its normal updates again.
  TScopeExit done([&] {
    List->EndUpdate();
    List->SetTopIndex(top);
  });
  Change(List->Items());
}
}  // namespace

// Makes Index the sole selected line; an index outside the list, such as -1, leaves nothing
// selected.
void TMainLists::SelectListItem(TListControl* List, int32_t Index) {
  WithSelection(List, [&](TStrings* Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) List->SetSelected(i, i == Index);
  });
}

void TMainLists::SelectAllLines(TListControl* List) {
  WithSelection(List, [&](TStrings* Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) {
      List->SetSelected(i, true);
      // In the ripper's list the check image has to follow the selection, so both are set
      // together.
      if (List->ListTag() == liRipper) SetCheckImage(Items, i, 1);
    }
  });
}

// Counterpart of SelectAllLines: it also sets the ripper's check images back to 0, which
// ClearSelection does not do.
void TMainLists::DeselectAllLines(TListControl* List) {
  WithSelection(List, [&](TStrings* Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) {
      List->SetSelected(i, false);
      if (List->ListTag() == liRipper) SetCheckImage(Items, i, 0);
    }
  });
}

void TMainLists::InvertSelection(TListControl* List) {
  WithSelection(List, [&](TStrings* Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) List->SetSelected(i, !List->Selected(i));
  });
}

void TMainLists::ClearSelection(TListControl* List) {
  WithSelection(List, [&](TStrings* Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) List->SetSelected(i, false);
  });
}

// Searches from the end, so the first hit is the highest index; -1 stands for no list or no
// selection.
int32_t TMainLists::LastSelectedIndex(TListControl* List) {
  if (!List) return -1;
  for (int32_t i = List->Items()->Count() - 1; i >= 0; --i)
    if (List->Selected(i)) return i;
  return -1;
}

// ---------------------------------------------------------------------------------
// The list buffer.

void TMainLists::SetListBuffer(TStrings* Lines) {
  // A null source leaves the buffer as it was. Lines must not be the buffer itself, since that is
  // emptied before the copying starts.
  if (!Lines) return;
  FHost.SetWaitCursor(true);
  TScopeExit done([&] { FHost.SetWaitCursor(false); });
  FListBuffer->Clear();
  FListBuffer->SetCapacity(Lines->Count());
  for (int32_t i = 0; i < Lines->Count(); ++i) FListBuffer->AddObject(Lines->Strings(i), Lines->Objects(i));
}

void TMainLists::CopySelectionToBuffer(TListControl* List) {
  // The buffer is emptied before the list is checked, so a null list leaves nothing old behind to
  // paste.
  FListBuffer->Clear();
  if (!List) return;
  TStrings* items = List->Items();
  if (!List->MultiSelect()) {
    // A single-select list has its choice in ItemIndex. With no item chosen the index is negative
    // and the buffer stays empty.
    CopyItemToBuffer(List, List->ItemIndex());
    return;
  }
  const std::vector<int32_t> selected = List->SelectedItems();
  FListBuffer->SetCapacity(int32_t(selected.size()));
  for (int32_t i : selected)
    if (i < items->Count()) FListBuffer->AddObject(items->Strings(i), items->Objects(i));
}

// Replaces the buffer's contents rather than adding to them; a bad index leaves it empty.
void TMainLists::CopyItemToBuffer(TListControl* List, int32_t Index) {
  FListBuffer->Clear();
  if (!List || Index < 0 || Index >= List->Items()->Count()) return;
  FListBuffer->AddObject(List->Items()->Strings(Index), List->Items()->Objects(Index));
}

// ---------------------------------------------------------------------------------
// Inserting lines.

bool TMainLists::GetsNewEntryIds(TListControl* Target, bool PlayListsCount) {
  // Tells whether the target may hold a title more than once. Such lines need entry IDs of their
  // own so that FindListLine can tell them apart, and CopyListLines and InsertFromControl skip
  // their check for duplicates when this is true.
  int32_t tag = Target->ListTag();
  return IsDeckList(tag) || (PlayListsCount && tag == liFileList && FHost.PlayListsVisible());
}

// The line is unpacked, given the ID and packed again; -1 marks a line without an entry ID.
std::string TMainLists::WithEntryId(const std::string& Line, int32_t EntryId) {
  TAudioFileInfo info;
  ListLineToFileInfo(Line, info);
  info.EntryID = EntryId;
  return FileInfoToListLine(info);
}

// Common frame of the inserting methods. DoWork inserts the lines and returns the index of the
// last one, or -1 if nothing went in, in which case the view does not scroll.
template <typename Work>
void TMainLists::InsertFrame(TListControl* Target, Work&& DoWork) {
  FHost.SetWaitCursor(true);
  Target->BeginUpdate();
  // Runs after RefreshList at the end of the method. The update bracket is closed before the list
  // is reshuffled, and the wait cursor goes last because a shuffle can take time too.
  TScopeExit done([&] {
    Target->EndUpdate();
    ShufflePlayList(Target->ListTag(), false);
    FHost.SetWaitCursor(false);
  });
  int32_t last = DoWork();
  if (last >= 0) {
    int32_t rows = Target->VisibleRows();
    // Scrolls down only. With 10 visible rows, top row 5 and the last insertion at 30, 30 is not
    // below 14 and the top becomes 20; an insertion at 8 leaves the view where it is.
    if (last >= Target->TopIndex() + rows - 1) Target->SetTopIndex(std::max(0, last - rows));
  }
  RefreshList(Target);
}

void TMainLists::PasteBufferToList(TListControl* List, int32_t Index) {
  if (!List) return;
  int32_t tag = List->ListTag();
  bool writer = FHost.WriterMode();
  // The CD reader's list holds the disc's tracks only.
  if (tag == liRipper && !writer) return;
  InsertFrame(List, [&] {
    TStrings* items = List->Items();
    // The file list and the writer's list take each path once, while the decks' lists accept
    // repeats.
    bool once = tag == liFileList || (tag == liRipper && writer);
    TTitlePaths paths(once ? items : nullptr);
    items->SetCapacity(items->Count() + FListBuffer->Count());
    // A negative index appends, and one past the end is cut back to the end.
    int32_t at = Index < 0 ? items->Count() : std::min(Index, items->Count());
    int32_t last = -1;
    for (int32_t i = 0; i < FListBuffer->Count(); ++i) {
      std::string line = FListBuffer->Strings(i);
      // Add fails for a path that is already known, which covers the target's old lines as well as
      // repeats within the buffer.
      if (once && !paths.Add(ListLineFileName(line))) continue;
      line = WithEntryId(line, tag == liFileList ? -1 : NewEntryID());
      items->InsertObject(at, line, FListBuffer->Objects(i));
      // The insertion point moves on so that the buffer's order is kept. With index 2 and lines A,
      // B, C of which B is already there, A lands at 2, C at 3, and last is 3.
      last = at++;
    }
    return last;
  });
}

void TMainLists::CopyListLines(TListControl* Source, TListControl* Target, int32_t TargetIndex, int32_t SourceIndex) {
  if (!Source || !Target || SourceIndex < 0 || SourceIndex >= Source->Items()->Count()) return;
  InsertFrame(Target, [&] {
    TStrings* items = Target->Items();
    // A copy of the text is taken before the target changes, since source and target may be the
    // same list.
    std::string line = Source->Items()->Strings(SourceIndex);
    bool newIds = GetsNewEntryIds(Target, true);
    // A duplicate is refused only where lines get no IDs of their own; -1 tells InsertFrame that
    // nothing was inserted.
    if (!newIds && ListContainsLine(items, line)) return -1;
    int32_t at = TargetIndex < 0 ? items->Count() : std::min(TargetIndex, items->Count());
    items->InsertObject(at, WithEntryId(line, newIds ? NewEntryID() : -1), Source->Items()->Objects(SourceIndex));
    return at;
  });
}

void TMainLists::InsertFromControl(TListControl* Source, TListControl* Target, int32_t Index) {
  if (!Source || !Target) return;
  // The selection is read before the target changes: source and target may be one list.
  std::vector<std::pair<std::string, TObject*>> lines;
  TStrings* from = Source->Items();
  for (int32_t i : Source->SelectedItems())
    if (i < from->Count()) lines.emplace_back(from->Strings(i), from->Objects(i));
  InsertFrame(Target, [&] {
    TStrings* items = Target->Items();
    bool newIds = GetsNewEntryIds(Target, true);
    // Seeded with the target's lines, so a selection that holds one path twice adds it once.
    TTitlePaths paths(newIds ? nullptr : items);
    items->SetCapacity(items->Count() + int32_t(lines.size()));
    int32_t at = Index < 0 ? items->Count() : std::min(Index, items->Count());
    int32_t last = -1;
    for (auto& [line, object] : lines) {
      if (!newIds && !paths.Add(ListLineFileName(line))) continue;
      items->InsertObject(at, WithEntryId(line, newIds ? NewEntryID() : -1), object);
      last = at++;
    }
    return last;
  });
}

// Moves the selected lines together in front of the line at Target, where Target may equal the
// count to mean the end. With A B C D E, A and E selected and Target 2, A moves to index 1, then E
// to index 2, giving B A E C D. The walk counts on the lines not yet moved keeping their selection
// as they shift.
void TMainLists::MoveSelectedLines(TListControl* List, int32_t Target) {
  if (!List) return;
  TStrings* items = List->Items();
  int32_t count = items->Count();
  Target = std::clamp(Target, 0, count);
  int32_t remaining = List->SelCount();
  // A single moved line is selected again at its new place; after moving several, they stay
  // unselected.
  bool one = remaining == 1;
  int32_t top = List->TopIndex();
  int32_t placed = -1;
  int32_t i = 0;
  while (remaining > 0 && i < count) {
    if (!List->Selected(i)) {
      ++i;
      continue;
    }
    // The mark is removed before the move so that the walk does not meet the line again as
    // selected.
    List->SetSelected(i, false);
    --remaining;
    // Taking a line from above the target shifts the gap up by one, so it goes to Target - 1, and
    // i stays put.
    if (i < Target) {
      // The lines behind it close up: the same index holds the next line.
      items->Move(i, Target - 1);
      placed = Target - 1;
    } else {
      items->Move(i, std::min(Target, count - 1));
      // Target advances so that the next line from below lands behind this one and the order is
      // kept.
      placed = Target++;
      ++i;
    }
  }
  if (one && placed >= 0) List->SetSelected(placed, true);
  List->SetTopIndex(top);
  RefreshList(List);
}

// ---------------------------------------------------------------------------------
// Removal.

void TMainLists::DeleteTitleFile(const std::string& Line) {
  // Only the file the line names: a missing file is no reason to delete another of
  // the same name elsewhere.
  std::string path = ListLineNativePath(Line);
  // A file that could not be deleted, for example because it is in use, is noted for
  // RetryPendingDeletions.
  if (!DeleteAudioFileWithCompanions(path)) FPendingDeletions->Add(path);
}

// Gives each noted file one more try. The results are not looked at and the list is emptied, so a
// path that fails again is dropped.
void TMainLists::RetryPendingDeletions() {
  for (int32_t i = 0; i < FPendingDeletions->Count(); ++i) DeleteAudioFileWithCompanions(FPendingDeletions->Strings(i));
  FPendingDeletions->Clear();
}

// Has to run before the line is deleted, because it compares positions and a deletion shifts them.
void TMainLists::StopMonitorFor(TListControl* List, int32_t Index) {
  int32_t line = FHost.MonitorLineIndex();
  if (FHost.MonitorListIndex() == List->ListTag() && line < List->Items()->Count() && line == Index)
    FHost.StopMonitor();
}

void TMainLists::RemoveDeckTitle(TListControl* List, int32_t Index) {
  int32_t deck = List->ListTag();
  if (!IsDeckList(deck)) return;
  // The whole text is compared, entry ID included, so removing another copy of the same title
  // leaves the deck alone. The line must still be in the list at this point.
  if (List->Items()->Strings(Index) != FHost.DeckLine(deck)) return;
  // A title that is playing keeps its player even though its line goes.
  if (FHost.DeckState(deck).Playing()) return;
  // The mark is set before the ejection and stays set; the removing methods clear it in their
  // scope exit.
  FHost.SetDeckRemoving(deck, true);
  FHost.EjectPlayer(deck);
  ShowCurrentTitle(deck, false);
}

void TMainLists::PlaceCaret(TListControl* List, int32_t Former) {
  // Keeps the caret at its row or moves it to the new last line: with a former index of 9 and 7
  // lines left it becomes 6. An empty list gives -1 and no caret.
  int32_t caret = std::min(Former, List->Items()->Count() - 1);
  if (caret < 0) return;
  if (List->MultiSelect()) {
    List->SetItemIndex(caret);
    // In a multi-select list the caret alone selects nothing, so the line is selected as well.
    List->SetSelected(caret, true);
  } else {
    List->SetItemIndex(caret);
  }
}

void TMainLists::RemoveListLine(TListControl* List, int32_t Index, bool DeleteFiles) {
  if (!List || List->ListTag() < liDeck1 || List->ListTag() > liFileList) return;
  if (Index < 0 || Index >= List->Items()->Count()) return;
  int32_t tag = List->ListTag();
  // Clears the mark that RemoveDeckTitle may have set, also when a step below throws.
  TScopeExit done([&] {
    if (IsDeckList(tag)) FHost.SetDeckRemoving(tag, false);
  });
  StopMonitorFor(List, Index);
  // The file is dealt with while the line can still be read.
  if (DeleteFiles) DeleteTitleFile(List->Items()->Strings(Index));
  RemoveDeckTitle(List, Index);
  // Read before the deletion, which may change the control's own index.
  int32_t former = List->ItemIndex();
  List->Items()->Delete(Index);
  PlaceCaret(List, former);
  RefreshList(List);
  ShufflePlayList(tag, false);
}

void TMainLists::RemoveSelectedLines(TListControl* List, bool DeleteFiles) {
  if (!List || List->ListTag() < liDeck1 || List->ListTag() > liFileList) return;
  int32_t last = LastSelectedIndex(List);
  if (last < 0) return;
  int32_t tag = List->ListTag();
  int32_t former = List->ItemIndex();
  List->BeginUpdate();
  FHost.SetWaitCursor(true);
  // The deck's removal mark stays set until the reshuffle is done, in the same order as in
  // RemoveListLine.
  TScopeExit done([&] {
    List->EndUpdate();
    ShufflePlayList(tag, false);
    if (IsDeckList(tag)) FHost.SetDeckRemoving(tag, false);
    FHost.SetWaitCursor(false);
  });
  int32_t remaining = List->SelCount();
  // Going from the end to the start keeps the indices of the lines still to be visited valid. The
  // count of selected lines ends the walk early once the topmost one is done.
  for (int32_t i = last; i >= 0 && remaining > 0; --i) {
    if (!List->Selected(i)) continue;
    --remaining;
    StopMonitorFor(List, i);
    if (DeleteFiles) DeleteTitleFile(List->Items()->Strings(i));
    RemoveDeckTitle(List, i);
    List->Items()->Delete(i);
  }
  PlaceCaret(List, former);
  RefreshList(List);
}

void TMainLists::ClearList(TListControl* List) {
  if (!List) return;
  // The monitor is stopped first, as its line is about to vanish. A title loaded in a deck is not
  // ejected here.
  if (FHost.MonitorListIndex() == List->ListTag() && FHost.MonitorLineIndex() >= 0) FHost.StopMonitor();
  List->SetItemIndex(0);
  List->Items()->Clear();
  RefreshList(List);
}

// ---------------------------------------------------------------------------------
// The decks' lists.

void TMainLists::ShufflePlayList(int32_t ListIndex, bool KeepCurrent) {
  // Reorders a list at random if its deck has shuffle on; otherwise it does nothing, so callers
  // need not ask first. The tag doubles as the deck number. Lines wander from work to order, each
  // with its object, and the list is then refilled from order.
  if (ListIndex < liDeck1 || ListIndex > liRipper) return;
  int32_t deck = ListIndex;
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !FHost.DeckShuffle(deck) || list->Items()->Count() == 0) return;
  FHost.SetWaitCursor(true);
  TScopeExit done([&] { FHost.SetWaitCursor(false); });
  TStrings* items = list->Items();
  std::vector<std::pair<std::string, TObject*>> work, order;
  work.reserve(size_t(items->Count()));
  for (int32_t i = 0; i < items->Count(); ++i) work.emplace_back(items->Strings(i), items->Objects(i));
  // Holds if the deck's title is not in the list; otherwise the position is corrected after the
  // refill.
  FHost.SetDeckListPos(deck, 0);
  // Moves one line from work to the end of order. The texts go through a temporary list so that
  // FindListLine applies its usual match of path and entry ID; a line that is not found changes
  // nothing.
  auto takeOut = [&](const std::string& Line) {
    TStringList lines;
    for (auto& entry : work) lines.Add(entry.first);
    int32_t at = FindListLine(&lines, Line);
    if (at < 0) return;
    order.push_back(work[size_t(at)]);
    work.erase(work.begin() + at);
  };
  if (KeepCurrent) {
    takeOut(FHost.DeckLine(deck));
    // With one wait list for both decks, the other deck's title comes next. The expression 1 -
    // deck relies on the two decks being 0 and 1.
    if (FHost.SingleWaitList() && deck <= liDeck2) takeOut(FHost.DeckLine(1 - deck));
  }
  while (!work.empty()) {
    // Random(n) gives 0 to n - 1, so each remaining line is equally likely to be drawn and none is
    // drawn twice.
    size_t at = size_t(Random(int32_t(work.size())));
    order.push_back(work[at]);
    work.erase(work.begin() + std::ptrdiff_t(at));
  }
  items->BeginUpdate();
  items->Clear();
  for (auto& [line, object] : order) items->AddObject(line, object);
  items->EndUpdate();
  int32_t pos = FindListLine(items, FHost.DeckLine(deck));
  if (pos >= 0) FHost.SetDeckListPos(deck, pos);
  ShowCurrentTitle(ListIndex, false);
}

void TMainLists::ShowCurrentTitle(int32_t ListIndex, bool Scroll) {
  // Looks up the monitored title again after lines have shifted. If it is gone, the index becomes
  // -1 and highlight 1 is cleared.
  auto followMonitor = [&](TListControl* List) {
    if (!List || FHost.MonitorListIndex() != List->ListTag()) return;
    int32_t at = FindListLine(List->Items(), FHost.MonitorLine());
    if (at != FHost.MonitorLineIndex()) {
      FHost.SetMonitorLineIndex(at);
      List->SetHighLight(1, at, ListFontColorHigh2);
    }
  };
  if (ListIndex == liFileList) {
    followMonitor(FHost.ListControl(liFileList));
    return;
  }
  if (ListIndex < liDeck1 || ListIndex > liRipper) return;
  bool wait = FHost.SingleWaitList() && ListIndex <= liDeck2;
  // With a shared wait list the two decks must be judged together, whichever of them was asked
  // for, because they mark rows in the same control.
  std::vector<int32_t> decks = wait ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{ListIndex};
  // Indexed by deck and filled in wait mode alone, where the deck is 0 or 1.
  int32_t found[2] = {-1, -1};
  TColor colour[2] = {ListFontColorHigh1, ListFontColorHigh1};
  bool playing[2] = {false, false};
  TListControl* list = nullptr;
  for (int32_t deck : decks) {
    // In wait-list mode both decks take their titles from the one wait list.
    list = FHost.ListControl(wait ? liDeck2 : deck);
    if (!list) continue;
    int32_t at = FindListLine(list->Items(), FHost.DeckLine(deck));
    int32_t rows = list->VisibleRows();
    int32_t top = list->TopIndex();
    // Centres a title that is out of view, without scrolling past the end. At row 50 of 52 with 10
    // visible rows, the smaller of 45 and 42 is taken; for a list shorter than the view the result
    // is 0.
    if (at >= 0 && Scroll && !wait && (at < top || at >= top + rows))
      list->SetTopIndex(std::max(0, std::min(at - rows / 2, list->Items()->Count() - rows)));
    if (!wait) list->SetHighLight(0, at, ListFontColorHigh1);
    if (wait) {
      found[deck] = at;
      playing[deck] = FHost.DeckState(deck).Playing();
      colour[deck] = playing[deck] ? ListFontColorHigh1 : ListFontColorHigh3;
    }
    // Track numbers count from 1, so a title that is not in the list shows as 0.
    FHost.ShowTrackNumber(deck, at + 1);
    followMonitor(list);
  }
  if (wait && list) {
    // Highlight 0 belongs to the first deck and 2 to the second. On different rows, or with
    // neither title found, each is set by itself, and an index of -1 clears it.
    if (found[0] != found[1] || found[0] < 0) {
      list->SetHighLight(0, found[0], colour[0]);
      list->SetHighLight(2, found[1], colour[1]);
    } else if (playing[0] || playing[1]) {
      list->SetHighLight(0, found[0], ListFontColorHigh1);
      list->SetHighLight(2, -1, ListFontColorHigh3);
    } else {
      list->SetHighLight(2, found[0], ListFontColorHigh3);
      list->SetHighLight(0, -1, ListFontColorHigh1);
    }
  }
  UpdateStreamTitle();
}

void TMainLists::UpdateStreamTitle() {
  // The stream title follows automatic playing alone; a negative deck gives an empty text, which
  // is sent all the same.
  if (!FHost.AutoPlayRunning()) return;
  int32_t deck = FHost.AutoPlayDeck();
  std::string line = deck >= 0 ? FHost.DeckLine(deck) : std::string();
  std::string artist = line.empty() ? std::string() : std::string(TrimListText(ListLineArtist(line)));
  std::string title = line.empty() ? std::string() : std::string(TrimListText(ListLineTitle(line)));
  std::string text;
  // The dash is used only if both parts are there; otherwise the one that is not empty stands
  // alone.
  if (!artist.empty() && !title.empty())
    text = artist + " - " + title;
  else
    text = artist.empty() ? title : artist;
  FHost.SetStreamTitle(text);
}

void TMainLists::RefreshList(TListControl* List) {
  if (!List) return;
  int32_t tag = List->ListTag();
  if (tag < liDeck1 || tag > liFileList) return;
  if (tag == liFileList) {
    // Sorting comes before storing, so that the group gets the sorted order, and before the
    // highlights below, because it changes the rows. Play lists keep the order the user gave them.
    if (!FHost.PlayListsVisible()) FHost.SortFileList();
    StoreFileListInGroup(List);
  }
  FHost.UpdateListSlider(List);
  ShowCurrentTitle(tag, false);
  FHost.UpdateListStatus(tag);
}

// ---------------------------------------------------------------------------------
// Dragging.

int32_t TMainLists::GetDragOperation(const TDragPart& Source, const TDragPart& Target) {
  // Picks the cursor for a drag from its source, its target and the Ctrl key. Whether the drop is
  // taken is decided separately in AcceptDrag, so a new combination has to be entered in both.
  bool ctrl = FHost.CtrlDown();
  int32_t from = Source.ListIndex, to = Target.ListIndex;
  bool toList = Target.Kind == TDragPart::dpList;
  bool toTree = Target.Kind == TDragPart::dpTree;
  bool writer = FHost.WriterMode();
  // A node that takes lines: one with a line list, or any node of the group tree.
  bool lineNode = toTree && Target.OverNode && (Target.NodeHasLines || to == liGroupList);
  switch (Source.Kind) {
    case TDragPart::dpList:
      if (IsDeckList(from)) {
        if (toList) {
          // Within one deck list a drag always moves, and Ctrl plays no part.
          if (to == from) return crDragMove;
          if (IsDeckList(to)) return ctrl ? crDragCopy : crDragMove;
          if (to == liRipper) return writer ? crDragCopy : crDragKeep;
          if (to == liFileList) return FHost.PlayListsVisible() ? crDragCopy : crDragArchive;
          return crDragKeep;
        }
        if (toTree) return lineNode ? crDragCopy : crDragNoDrop;
        return crDragKeep;
      }
      if (from == liRipper) {
        if (toList && (IsDeckList(to) || to == liFileList)) return crDragCopy;
        if (toList && to == liRipper && writer) return crDragMove;
        return crDragNoDrop;
      }
      if (from == liFileList) {
        if (toList) {
          if (to != liFileList) return crDragCopy;
          return FHost.PlayListsVisible() ? crDragMove : crDragKeep;
        }
        // The selected node is refused as a target; for other nodes that take lines, Ctrl turns
        // the move into a copy.
        if (toTree) return lineNode && !Target.NodeSelected ? (ctrl ? crDragCopy : crDragMove) : crDragNoDrop;
        return crDragKeep;
      }
      return crDragKeep;
    case TDragPart::dpTree:
      // The conditional binds weaker than ||, so the whole expression before the question mark is
      // the condition.
      if (toList) return IsDeckList(to) || (to == liRipper && writer) ? crDragCopy : crDragNoDrop;
      if (toTree) return Target.HasNodes && !Target.FolderBlocked ? crDragMove : crDragNoDrop;
      return crDragKeep;
    case TDragPart::dpHeader: return toTree && to == liPlayLists ? crDragNewList : crDragNoDrop;
    default: return crDragKeep;
  }
}

// Decides whether a drop is taken. It first checks the pair of kinds, then that the source has
// something to give, then the bans for single targets; whatever passes them is accepted.
bool TMainLists::AcceptDrag(const TDragPart& Source, const TDragPart& Target) {
  using K = TDragPart;
  bool pair = (Source.Kind == K::dpList && (Target.Kind == K::dpList || Target.Kind == K::dpTree)) ||
              (Source.Kind == K::dpTree && (Target.Kind == K::dpList || Target.Kind == K::dpTree)) ||
              (Source.Kind == K::dpHeader && Target.Kind == K::dpTree);
  if (!pair) return false;
  int32_t from = Source.ListIndex, to = Target.ListIndex;
  bool writer = FHost.WriterMode();
  bool readOnly = FHost.HasRight(rtArchiveReadOnly);
  if (Source.Kind == K::dpHeader) return to == liPlayLists && !readOnly;
  if (Source.Kind == K::dpList) {
    TListControl* list = FHost.ListControl(from);
    if (!list || list->Items()->Count() == 0) return false;
  } else if (!Source.NodeHasLines) {
    // A tree gives the lines of its selected node.
    return false;
  }
  bool toFileList = Target.Kind == K::dpList && to == liFileList;
  if (toFileList) {
    if (Source.Kind == K::dpTree) return false;
    if (from == liFileList && Source.Kind == K::dpList && !FHost.PlayListsVisible()) return false;
    // Lines for the file list need a selected tree node to belong to, and the archive list's view
    // takes none.
    if (!FHost.TreeNodeSelected() || FHost.ArchivListVisible()) return false;
  }
  if (Target.Kind == K::dpTree && to == liArchivList) return false;
  if (Source.Kind == K::dpList && from == liRipper) {
    if (Target.Kind != K::dpList) return false;
    if (to == liRipper && !writer) return false;
  }
  if (Target.Kind == K::dpList && to == liRipper && from != liRipper && !writer) return false;
  // Drops on a tree or on the file list change the archive, so the read-only right blocks them.
  if ((Target.Kind == K::dpTree || toFileList) && readOnly) return false;
  return true;
}

// Turns a mouse position into an insertion index from 0 to the count, where the count means behind
// the last line. With a row height of 16, top row 5 and Y 40, the row is 2 and the index 7.
// Positions above the list count as its first visible row.
int32_t TMainLists::DropRowAt(TListControl* List, int32_t Y) {
  if (!List) return -1;
  int32_t count = List->Items()->Count();
  int32_t height = std::max(1, List->ItemHeight());
  int32_t row = std::max(0, Y) / height;
  int32_t index = List->TopIndex() + row;
  if (index >= count) return count;
  int32_t rows = List->VisibleRows();
  // Below the middle of the last visible row of a full list the drop goes behind it.
  if (rows - 1 < count && row == rows - 1 && Y > List->ClientHeight() - height / 2) ++index;
  return index;
}

// Gives the row on screen for the drop mark, not an index into the list. A drop behind the last of
// 3 lines in a view of 10 puts the mark at row 3; in a long list it is held at the number of
// visible rows.
int32_t TMainLists::DropMarkerRow(TListControl* List, int32_t Y) {
  if (!List) return 0;
  int32_t count = List->Items()->Count();
  if (DropRowAt(List, Y) >= count) return std::min(count, List->VisibleRows());
  return std::min(std::max(0, Y) / std::max(1, List->ItemHeight()), count);
}

void TMainLists::DropFadeOnLine(TListControl* List, int32_t Index, const TMMFadeTimeRec& Fades) {
  if (!List || !IsDeckList(List->ListTag()) || Index < 0 || Index >= List->Items()->Count()) return;
  int32_t deck = List->ListTag();
  std::string old = List->Items()->Strings(Index);
  TAudioFileInfo info;
  ListLineToFileInfo(old, info);
  info.Fades = Fades;
  std::string line = FileInfoToListLine(info);
  List->Items()->SetStrings(Index, line);
  // The deck knows its title by the line's text, so it must get the new text too, or comparisons
  // such as the one in RemoveDeckTitle would no longer match.
  if (FHost.DeckLine(deck) == old) FHost.SetDeckLine(deck, line);
  // The fade mark sits in the line's last 35 pixels.
  List->RepaintLine(Index, -35);
  FHost.EntryFadesChanged(deck);
}

// ---------------------------------------------------------------------------------
// The list buttons.

void TMainLists::btnListNewClick(int32_t ListIndex) {
  if (ListIndex == liRipper && FHost.WriterMode()) {
    FHost.WriterNewList();
    return;
  }
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !list->Enabled() || list->Items()->Count() == 0) return;
  // In reader mode the list shows the disc's tracks and is not cleared by hand.
  if (ListIndex == liRipper && FHost.ReaderMode()) return;
  if (FHost.ConfirmDlg(LoadLangStr(22))) ClearList(list);
}

void TMainLists::btnListRemoveClick(int32_t ListIndex) {
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !list->Enabled() || list->SelCount() == 0) return;
  // The question is asked only if the setting wants it; deleting files from disk asks every time.
  if (FHost.WarnBeforeRemove() && !FHost.ConfirmDlg(LoadLangStr(21))) return;
  RemoveSelectedLines(list, false);
}

void TMainLists::btnListDeleteClick(int32_t ListIndex) {
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !list->Enabled() || list->SelCount() == 0) return;
  if (FHost.ConfirmDlg(LoadLangStr(82))) RemoveSelectedLines(list, true);
}

void TMainLists::btnListSelectAllClick(int32_t ListIndex) {
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !list->Enabled() || list->Items()->Count() == 0) return;
  // Works as a switch: with 5 of 5 lines selected it deselects them, with 3 of 5 it selects the
  // rest.
  if (list->SelCount() == list->Items()->Count())
    DeselectAllLines(list);
  else
    SelectAllLines(list);
  list->SetFocus();
}

void TMainLists::btnListInvSelectionClick(int32_t ListIndex) {
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || list->Items()->Count() == 0) return;
  InvertSelection(list);
  list->SetFocus();
}

void TMainLists::btnListSelectZeroClick(int32_t ListIndex) {
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list) return;
  // The ripper's check images stay as they are, unlike with DeselectAllLines.
  ClearSelection(list);
  list->SetFocus();
}

void TMainLists::btnListLoadClick(int32_t ListIndex, bool Append) {
  if (ListIndex != liDeck1 && ListIndex != liDeck2) return;
  TListControl* list = FHost.ListControl(ListIndex);
  if (!list || !list->Enabled()) return;
  std::string path;
  if (!FHost.OpenListFileDialog(LoadLangStr(44), PlayListPath, path)) return;
  SelectedPath = ExtractFilePath(path);
  int32_t missing = 0;
  list->BeginUpdate();
  bool read = false;
  try {
    // The lines as the file keeps them (cue points, fades, levels); a title whose file
    // moved is looked for in the archive's group lists.
    read = ReadListFileInto(list, path, Append, false, missing);
    RefreshList(list);
  } catch (...) {
    // The bracket must be closed once on either path, so the handler closes it and passes the
    // exception on.
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
  // Comes after the bracket is closed and covers appended lines too, which are mixed in with the
  // old ones.
  ShufflePlayList(ListIndex, false);
  if (!read)
    FHost.ShowMessageText(FormatLangStr(9, ExtractFileName(path)), 0);
  else if (missing > 0)
    FHost.ShowMessageText(FormatLangStr(10, missing), 0);
}

void TMainLists::btnListSaveClick(int32_t ListIndex) {
  if (ListIndex != liDeck1 && ListIndex != liDeck2) return;
  TListControl* list = FHost.ListControl(ListIndex);
  // An empty list writes no file (nor removes the one chosen).
  if (!list || list->Items()->Count() == 0) return;
  std::string path;
  if (!FHost.SaveListFileDialog(LoadLangStr(44), PlayListPath, path)) return;
  if (!SaveListFile(list->Items(), path)) FHost.ShowMessageText(LoadLangStr(84), 3000);
}

// Glyph 1 is for the disabled button, 2 for pressed or sorting switched on, and 0 for the rest;
// being disabled outranks the others.
int32_t TMainLists::btnFileSortArchiveGetGlyphIndex(bool Enabled, bool Down) {
  if (!Enabled) return 1;
  return Down || AppSettings.GroupsSorted ? 2 : 0;
}
