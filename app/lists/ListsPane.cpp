/*
 * Sets up the pane's list operations, list views and drag timer, and routes the list-file import
 * to this pane. The import's hooks lie outside the pane, so the pane made last holds them until it
 * is destroyed. File names reach the dialog through AddProgress, which keeps an abort in FAbort,
 * and ProgressAborted hands it back. The index lookups answer null where there is no control, and
 * the drag code relies on that.
 */
#include "lists/ListsPane.h"

#include "controls/MMLstBox.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

// The pane whose progress dialog and archive the list-file import uses.
TListsPane* ImportPane = nullptr;

}  // namespace

TListsPane::TListsPane(TCustomForm& Window) : FWindow(Window) {
  FLists = std::make_unique<TMainLists>(*this);
  // The views take a reference to the lists, so FLists must be made first.
  FViews = std::make_unique<TListViews>(*this, *this, *FLists, false);
  ShowPopup = [](TPopupMenu* Menu, int32_t X, int32_t Y) { Menu->Popup(X, Y); };
  FDragTimer = new TTimer(&FWindow);
  FDragTimer->SetName("DragTimer");
  // Idle until ListStartDrag enables it; ListEndDrag stops it again.
  FDragTimer->SetEnabled(false);
  FDragTimer->SetInterval(50);
  FDragTimer->SetOnTimer(TNotifyEvent(this, &TListsPane::DragTimerTimer));
  // A list file read in shows each entry's name in the progress dialog and stops when it
  // was aborted; an entry whose file moved is looked for in the group lists.
  ImportPane = this;
  ListProgress().Show = [this](const std::string& FileName) { AddProgress(FileName); };
  ListProgress().Aborted = [this] { return ProgressAborted(); };
  SetArchiveFileFinder([this](const std::string& FileName) { return GroupListsPath(FileName); });
}

TListsPane::~TListsPane() {
  // Titles the user deleted while a player held them go with the window.
  FLists->RetryPendingDeletions();
  // A pane made later has put its own hooks in place, and these must stay.
  if (ImportPane != this) return;
  ImportPane = nullptr;
  ListProgress() = TListProgress();
  SetArchiveFileFinder(TArchiveFileFinder());
}

void TListsPane::BeginAddProgress() {
  // An abort left from an earlier run would otherwise stop this one at once.
  FAbort = false;
  BeginProgress(&FWindow);
  FAddProgressShown = true;
}

void TListsPane::AddProgress(const std::string& FileName) {
  bool Abort = false;
  ProgressText(FileName, Abort);
  // Only ever set here, so a later file without an abort can't cancel an earlier one.
  if (Abort) FAbort = true;
}

void TListsPane::EndAddProgress() {
  FAddProgressShown = false;
  EndProgress();
}

// FAbort outlives EndAddProgress, hence the test for an open dialog.
bool TListsPane::ProgressAborted() const { return (FAddProgressShown || FProgressShown) && FAbort; }

std::string TListsPane::GroupListsPath(const std::string& FileName) {
  TOutlineModel& Groups = FArchive.GroupTree();
  // Outline items count from 1; nodes without a title list are skipped.
  for (int32_t I = 1; I <= Groups.ItemCount(); ++I)
    if (TStringList* Titles = TArchive::NodeList(Groups.Items(I)))
      for (int32_t At = 0; At < Titles->Count(); ++At) {
        std::string Path = ListLineFileName(Titles->Strings(At));
        // Only the entry's last path part is compared, so FileName must come without a folder.
        if (SameListPath(ExtractFileName(Path), FileName)) return Path;
      }
  return std::string();
}

TMMListBox* TListsPane::Box(int32_t ListIndex) const {
  // The drag code passes -1 for no list and tree indexes from 4 up; both give null.
  return ListIndex >= 0 && ListIndex < 4 ? FBoxes[size_t(ListIndex)] : nullptr;
}

TPaintBox* TListsPane::HeaderBox(int32_t ListIndex) const {
  return ListIndex >= 0 && ListIndex < 4 ? FHeaders[size_t(ListIndex)] : nullptr;
}

void TListsPane::SetHeaderCursor(int32_t ListIndex, TCursor Cursor) {
  if (TPaintBox* Header = HeaderBox(ListIndex)) Header->SetCursor(Cursor);
}

void TListsPane::StoreShowListColumns(bool Value) { AppSettings.ShowListColumns = Value; }

TListControl* TListsPane::Control(int32_t ListIndex) const {
  return ListIndex >= 0 && ListIndex < 4 && FBindings[size_t(ListIndex)] ? FBindings[size_t(ListIndex)]->Control()
                                                                         : nullptr;
}

int32_t TListsPane::FocusedList() const {
  for (int32_t I = 0; I < 4; ++I)
    if (FBoxes[size_t(I)] && FBoxes[size_t(I)]->Focused()) return I;
  return -1;
}
