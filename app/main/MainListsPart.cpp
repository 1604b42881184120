// The main window's lists as real list boxes: made, placed and bound to the list views
// and the list operations, and the window's answers to them.
#include "MainListsPart.h"

#include <algorithm>

#include "Main.h"
#include "RipperSeam.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMGroups.h"
#include "controls/MMLstBox.h"
#include "dialogs/FileOpen.h"
#include "dialogs/Folder.h"
#include "engine/MMEngine.h"
#include "layouts/MainLayout.h"
#include "lists/ListViewBinding.h"
#include "lists/MainLists.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "win/Log.h"
#include "win/Windows.h"

namespace {

// The lists' places in the 800 x 600 design: the deck lists under their decks, the file
// list right of the trees above the lower panel, each with its scroll controls at its
// right edge and its button row below it. A list's header lies over its top rows:
// showing the columns moves the list below it. The ripper list waits hidden in the
// CD panel until the panel's controls are made.
struct TListPlace {
  // Doubles as the subscript into FBoxes, FHeaders and FBindings, so it has to stay in their range
  // as well as name the list.
  int32_t ListIndex;
  const char* Name;
  // The deck and file lists are given in window coordinates. The ripper list's are used unchanged
  // inside RipperClientPanel, so its 8, 26 counts from that panel's corner.
  int32_t Left, Top, Width, Height;
};
// The constructor makes one box and header per entry and then uses all four boxes and the ripper's
// header without checking for null. Each of the four list indexes therefore needs its entry here.
constexpr TListPlace ListPlaces[] = {
    {liDeck1, "PlayList1", 0, 222, 324, 90},
    {liDeck2, "PlayList2", 464, 222, 324, 90},
    {liRipper, "RipperList", 8, 26, 396, 94},
    {liFileList, "FileList", 200, 332, 588, 88},
};
constexpr int32_t ListHeaderHeight = 11;

}  // namespace

// Finds the parent for a control of the explorer and turns its window coordinates into the
// panel's, changing Left and Top in place. With a panel at 190, 320, the file list's 200, 332
// becomes 10, 12. Without the panel the coordinates stay as they are and the window itself is the
// parent. Call it once per pair, as a second call would subtract the panel's place again.
TWinControl* ExplorerPlace(TMainForm& Form, int32_t& Left, int32_t& Top) {
  auto* E = dynamic_cast<TWinControl*>(Form.FindComponent("ExplorerPanel"));
  if (!E) return &Form;
  Left -= E->Left();
  Top -= E->Top();
  return E;
}

// The lists are made first because the later steps reach into FBoxes and FHeaders.
TMainListsPane::TMainListsPane(TMainForm& Form) : TListsPane(Form), F(Form) {
  for (const TListPlace& P : ListPlaces) MakeList(P.ListIndex, P.Name, P.Left, P.Top, P.Width, P.Height);
  FBoxes[liRipper]->SetVisible(false);
  MakeWriterBorder();
  MakeTrees();
  MakeScrollControls(mpScrollUp, mpScrollDown);
  // The ripper list's button row waits with the list.
  if (auto* Row = dynamic_cast<TControl*>(F.FindComponent("ButtonClientPanel4"))) Row->SetVisible(false);
  FViews->SetShowListColumns(AppSettings.ShowListColumns);
  // Comes after the column setting has been applied, so the ripper list's header ends up hidden
  // whatever that setting did to the headers.
  FHeaders[liRipper]->SetVisible(false);
  BuildListPopup();
  BuildGroupsPopup();
  // The lists open their menu themselves (the entry under the mouse decides which): their
  // own menu, which never opens by itself, keeps a right click from opening the panel's.
  for (TMMListBox* Box : FBoxes)
    if (Box) Box->SetPopupMenu(FListPopup);
  // The menu key opens the lists' menu; the list boxes' own key handling goes on.
  for (int32_t I = 0; I < 4; ++I) {
    // The box's present handler is stored before it is replaced in the next line. In the other
    // order ListKeyDown itself would be stored and the box's own key handling lost.
    FListKeyDown[size_t(I)] = FBoxes[size_t(I)]->OnKeyDown;
    FBoxes[size_t(I)]->OnKeyDown = TKeyEvent(this, &TMainListsPane::ListKeyDown);
  }
  BindDeckControls();
  BindListButtons();
  InstallEntryTools();
  // The three dialog runners are replaceable functions. The methods that use them test for an
  // empty one first and treat it like a cancelled dialog.
  RunOpenDialog = [](TMMPTOpenDlg* Dialog) { return Dialog->Execute(); };
  RunSaveDialog = [](TMMPTFileDlg* Dialog) { return Dialog->Execute(); };
  // Folder goes both ways: a non-empty value is where the dialog starts, and it is overwritten
  // only after OK. Cancelling returns false and leaves it alone, and an empty choice also counts
  // as false. The function holds this pane's pointer, so it must not be called once the pane is
  // gone.
  RunFolderDialog = [this](std::string& Folder) {
    Folder::TFolderDialog Dialog(&F);
    if (!Folder.empty()) Dialog.SetDirectory(Folder);
    if (Dialog.ShowModal() != mrOk) return false;
    Folder = Dialog.GetDirectory();
    return !Folder.empty();
  };
}

// Works in two stages: first the events of things that stay behind are emptied, then the controls
// made for the lists are deleted and their pointers set to null. An event left bound would call
// into a destroyed pane.
TMainListsPane::~TMainListsPane() {
  // The controls go before the bindings their events call; the window keeps the menu,
  // which calls nothing here any more.
  if (FDragTimer) {
    // The timer is stopped and unbound but not deleted here, so no later tick can reach this pane.
    FDragTimer->SetEnabled(false);
    FDragTimer->SetOnTimer(TNotifyEvent());
  }
  UnbindDeckControls();
  if (FListPopup) {
    FListPopup->OnPopup = TNotifyEvent();
    for (int32_t I = 0; I < FListPopup->Items()->Count(); ++I) FListPopup->Items()->Items(I)->OnClick = TNotifyEvent();
  }
  if (FGroupsPopup) {
    FGroupsPopup->OnPopup = TNotifyEvent();
    // These entries are looked up by name on the window, and missing ones are skipped. An entry
    // that gets a handler of this pane must be listed here too, or its click would outlive the
    // object it calls.
    for (const char* Name :
         {"menGroupsAdd",         "menGroupsAddSub",         "menGroupsRename",       "menGroupsRemove",
          "menGroupsClear",       "menGroupsExpandAll",      "menGroupsCollapseAll",  "menGroupExpand",
          "menGroupCollapse",     "menGroupsAddFiles",       "menGroupsSearchDisk",   "menGroupsSorted",
          "menGroupsPrintGroup",  "menGroupsPrintSubGroups", "menGroupsPrintArchive", "menGroupsUpdateGroup",
          "menGroupArchivUpdate", "menGroupsSave",           "menGroupsRestore",      "menGroupsNormalize"})
      if (auto* M = dynamic_cast<TMenuItem*>(F.FindComponent(Name))) M->OnClick = TNotifyEvent();
  }
  // The trees show the archive's nodes, which go with this part.
  for (TMMGroupList*& T : FTrees) {
    if (T) {
      // Unbound before the delete, so that a focus or row change raised while the tree is being
      // taken down does not come back into this half-dismantled pane.
      T->OnFocusChanged = TNotifyEvent();
      T->OnTopRowChanged = TNotifyEvent();
      T->OnRowCountChanged = TNotifyEvent();
    }
    // Deleting a null pointer does nothing, so the check above is only needed for the events. T is
    // a reference, which is why the assignment below clears the member itself and not a copy.
    delete T;
    T = nullptr;
  }
  delete FTreeHeader;
  FTreeHeader = nullptr;
  delete FWriterBorder;
  FWriterBorder = nullptr;
  for (TMMBitmapSlider*& S : FSliders) {
    delete S;
    S = nullptr;
  }
  for (auto& Buttons : FScrollButtons)
    for (TControl*& B : Buttons) {
      delete B;
      B = nullptr;
    }
  FArchive.Callbacks = TArchiveCallbacks();
  for (int32_t I = 0; I < 4; ++I) {
    // Headers still being read behind a list are not put into it once it is gone.
    if (FBoxes[size_t(I)]) CancelListFill(FBoxes[size_t(I)]->Items());
    // The binding for this list still exists at this point, since members are destroyed only after
    // the destructor's body. An event raised while the box goes down therefore still finds it.
    delete FBoxes[size_t(I)];
    delete FHeaders[size_t(I)];
    FBoxes[size_t(I)] = nullptr;
    FHeaders[size_t(I)] = nullptr;
  }
}

// Builds one list with its header and binding and stores them under ListIndex. Left and Top are
// copies, so ExplorerPlace can shift them here and header and box both get the shifted place.
// FViews and FLists must exist before the call, because the binding takes references to what they
// point to.
void TMainListsPane::MakeList(int32_t ListIndex, const std::string& Name, int32_t Left, int32_t Top, int32_t Width,
                              int32_t Height) {
  // The ripper list sits in the CD panel right of deck 3, the file list in the explorer,
  // the deck lists on the window.
  TWinControl* Parent = &F;
  // If the CD panel is not found, the list falls back to the window as its parent, still at the
  // panel's coordinates.
  if (ListIndex == liRipper) {
    if (auto* P = dynamic_cast<TWinControl*>(F.FindComponent("RipperClientPanel"))) Parent = P;
  } else if (ListIndex == liFileList) {
    Parent = ExplorerPlace(F, Left, Top);
  }
  auto* Header = new TPaintBox(&F);
  Header->SetName(Name + "Header");
  Header->SetParent(Parent);
  Header->SetBounds(Left, Top, Width, ListHeaderHeight);
  Header->SetVisible(false);
  Header->Font()->SetHeight(FViews->FontHeight());
  // The styles are set before the window exists: changing them makes it anew.
  auto* Box = new TMMListBox(&F);
  Box->SetName(Name);
  Box->SetBorderStyle(bsNone);
  Box->SetScrollBars(ssNone);
  Box->SetStyle(lbOwnerDrawFixed);
  // The row height decides how many whole lines fit. At the design size the file list's 88 hold 6
  // rows of 13, and a deck list's 90 hold 7 rows of 12.
  Box->SetItemHeight(ListIndex == liFileList ? 13 : 12);
  Box->SetMultiSelect(true);
  Box->SetExtendedSelect(true);
  Box->SetFocusRect(false);
  Box->SetParent(Parent);
  Box->SetBounds(Left, Top, Width, Height);
  Box->SetColor(ListColor);
  Box->Font()->SetColor(ListFontColor);
  Box->Font()->SetHeight(FViews->FontHeight());
  Box->SetSelectedColor(ListSelectedColor);
  Box->SetSelectedFontColor(ListSelectedFontColor);
  Box->SetDisabledColor(ListDisabledColor);
  Box->SetFocusColor(ListFocusColor);
  FBoxes[size_t(ListIndex)] = Box;
  FHeaders[size_t(ListIndex)] = Header;
  // The binding is handed the plain pointers of box and header, so both must be complete before it
  // is made.
  FBindings[size_t(ListIndex)] = std::make_unique<TListViewBinding>(*FViews, *FLists, Box, Header, ListIndex);
  // These handlers are shared by the lists. They tell the lists apart by the box's Tag, which has
  // to hold the list index by the time an event fires.
  Box->OnClick = TNotifyEvent(this, &TMainListsPane::ListClick);
  Box->OnDblClick = TNotifyEvent(this, &TMainListsPane::ListDblClick);
  Box->OnStartDrop = TNotifyEvent(this, &TMainListsPane::ListStartDrop);
  Box->OnFileDrop = TMMFileDropEvent(this, &TMainListsPane::ListFileDrop);
  Box->OnStopDrop = TNotifyEvent(this, &TMainListsPane::ListStopDrop);
  // The desktop's files land on the deck lists and the file list.
  Box->SetDragAccept(ListIndex != liRipper);
  BindListBox(Box);
  // The slider follows the list's lines; the ripper list's reach the CD panel.
  Box->OnChange = TNotifyEvent(this, &TMainListsPane::ListChange);
}

// The buttons under the lists, by name: what each does and for which list.
namespace {

// clang-format off
enum TListButton { lbNew, lbLoad, lbSave, lbAdd, lbAddFile, lbAddDir, lbRemove, lbSelectAll, lbInvert, lbSelectNone, lbInfo,
                   lbSortArchive };
// clang-format on
struct TListButtonPlace {
  // Must match the component's name exactly, capitals included, because ListButtonOf compares the
  // strings as they are. Note btnPlaylist1Load, written with a small l where its neighbours have a
  // capital.
  const char* Name;
  int32_t ListIndex;
  TListButton Kind;
};
constexpr TListButtonPlace ListButtonPlaces[] = {
    {"btnPlayList1New", liDeck1, lbNew},
    {"btnPlayList2New", liDeck2, lbNew},
    // clang-format off
    {"btnFileListNew", liFileList, lbNew},         {"btnPlaylist1Load", liDeck1, lbLoad},
    {"btnPlayList2Load", liDeck2, lbLoad},         {"btnPlayList1Save", liDeck1, lbSave},
    {"btnPlayList2Save", liDeck2, lbSave},         {"btnPlayList3New", liRipper, lbNew},
    {"btnPlayList1Add", liDeck1, lbAdd},
    {"btnPlayList2Add", liDeck2, lbAdd},           {"btnPlayList3Add", liRipper, lbAdd},
    {"btnFileListAddFile", liFileList, lbAddFile}, {"btnFileListAddDir", liFileList, lbAddDir},
    {"btnPlayList1Remove", liDeck1, lbRemove},     {"btnPlayList2Remove", liDeck2, lbRemove},
    {"btnPlayList3Remove", liRipper, lbRemove},    {"btnFileListRemoveFile", liFileList, lbRemove},
    {"btnPlayList1SelectAll", liDeck1, lbSelectAll}, {"btnPlayList2SelectAll", liDeck2, lbSelectAll},
    {"btnPlayList3SelectAll", liRipper, lbSelectAll}, {"btnFileListSelectAll", liFileList, lbSelectAll},
    {"btnFileListInvSelection", liFileList, lbInvert}, {"btnFileListSelectZero", liFileList, lbSelectNone},
    {"btnPlayList3InvSelection", liRipper, lbInvert}, {"btnPlayList3SelectZero", liRipper, lbSelectNone},
    {"btnFileInfo1", liDeck1, lbInfo},             {"btnFileInfo2", liDeck2, lbInfo},
    {"btnFileInfo3", liRipper, lbInfo},            {"btnFileInfo4", liFileList, lbInfo},
    {"btnFileSortArchive", liFileList, lbSortArchive},
};
// clang-format on

const TListButtonPlace* ListButtonOf(TObject* Sender) {
  // The lookup goes by name because a button's Tag carries only the list, not the kind of action.
  // The result points into the constant table, so it stays valid and is not to be freed. It is
  // null for a sender that is no component or has no entry.
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return nullptr;
  for (const TListButtonPlace& B : ListButtonPlaces)
    if (C->Name() == B.Name) return &B;
  return nullptr;
}

}  // namespace

// Walks the table and binds what the window really has; a button that is not found is passed over,
// so a window without some of them still works.
void TMainListsPane::BindListButtons() {
  for (const TListButtonPlace& B : ListButtonPlaces) {
    auto* C = dynamic_cast<TControl*>(F.FindComponent(B.Name));
    if (!C) continue;
    C->SetTag(B.ListIndex);
    C->OnClick = TNotifyEvent(this, &TMainListsPane::btnListClick);
    // Only the sorting button picks its picture through an event, and only if it is a bitmap
    // button; another kind of control still gets its click.
    if (auto* Button = dynamic_cast<TMMBitmapButton*>(C); Button && B.Kind == lbSortArchive)
      Button->OnGetGlyphIndex = TMMGetGylphIndex(this, &TMainListsPane::btnFileSortArchiveGetGlyphIndex);
  }
}

// One handler serves the whole table: the sender's entry gives both the action and the list. A
// sender without an entry is ignored.
void TMainListsPane::btnListClick(TObject* Sender) {
  const TListButtonPlace* B = ListButtonOf(Sender);
  if (!B) return;
  const int32_t L = B->ListIndex;
  switch (B->Kind) {
    case lbNew: FLists->btnListNewClick(L); break;
    case lbLoad: FLists->btnListLoadClick(L, CtrlDown()); break;
    case lbSave: FLists->btnListSaveClick(L); break;
    case lbAdd: FViews->btnPlayListAddClick(L); break;
    case lbAddFile: FLists->btnFileListAddFileClick(); break;
    case lbAddDir: FLists->btnFileListAddDirClick(); break;
    case lbRemove: FLists->btnListRemoveClick(L); break;
    case lbSelectAll: FLists->btnListSelectAllClick(L); break;
    case lbInvert: FLists->btnListInvSelectionClick(L); break;
    case lbSelectNone: FLists->btnListSelectZeroClick(L); break;
    case lbInfo: {
      // The current line's title information, as the lists' menu gives it.
      TListControl* List = Control(L);
      // Nothing happens without the right, on an empty list or when no line is current. The index
      // is checked because a filled list can still have no current line.
      if (!HasRight(urFileInfo) || !List || List->Items()->Count() == 0 || List->ItemIndex() < 0) break;
      // The menu's handler is called without a sender, so the target is set up beforehand as if
      // the menu had been opened on this line. These assignments have to come before the call.
      FPopupList = L;
      FPopupIndex = List->ItemIndex();
      FListPopup->SetTag(0);
      FListPopup->SetPopupComponent(Box(L));
      menFileInfoClick(nullptr);
      break;
    }
    // The playlist tree is switched while it is showing, otherwise the active group tree. The cast
    // gives both branches the same type.
    case lbSortArchive: ToggleGroupsSorted(PlayListsVisible() ? int32_t(liPlayLists) : ActiveGroupTree()); break;
  }
}

// Index keeps the value it came with when the sender is no control.
void TMainListsPane::btnFileSortArchiveGetGlyphIndex(TObject* Sender, bool IsDown, int32_t& Index) {
  auto* Button = dynamic_cast<TControl*>(Sender);
  if (Button) Index = TMainLists::btnFileSortArchiveGetGlyphIndex(Button->Enabled(), IsDown);
}

void TMainListsPane::ListClick(TObject* Sender) {
  if (auto* B = dynamic_cast<TMMListBox*>(Sender)) FLists->ListBoxClick(B->Tag());
}

void TMainListsPane::ListStartDrop(TObject* Sender) {
  if (auto* B = dynamic_cast<TMMListBox*>(Sender)) FLists->ListBoxStartDrop(B->Tag());
}

void TMainListsPane::ListFileDrop(TObject* Sender, const std::string& FileName) {
  auto* B = dynamic_cast<TMMListBox*>(Sender);
  if (!B) return;
  // The drop's point: where the pointer let the files go.
  POINT Pointer{0, 0};
  GetCursorPos(&Pointer);
  const TPoint P = B->ScreenToClient(TPoint{Pointer.x, Pointer.y});
  FLists->ListBoxFileDrop(B->Tag(), FileName, P.x, P.y);
}

void TMainListsPane::ListChange(TObject* Sender) {
  auto* B = dynamic_cast<TMMListBox*>(Sender);
  if (!B) return;
  FViews->UpdateListSlider(int32_t(B->Tag()));
  // The window needs to hear only of the ripper list's changes; for the others moving the slider
  // is enough.
  if (B->Tag() == liRipper) F.RipperListChange(nullptr);
}

void TMainListsPane::ListStopDrop(TObject* Sender) {
  if (auto* B = dynamic_cast<TMMListBox*>(Sender)) FLists->ListBoxStopDrop(B->Tag());
}

void TMainListsPane::ListDblClick(TObject* Sender) {
  if (auto* B = dynamic_cast<TMMListBox*>(Sender)) FLists->ListBoxDblClick(B->Tag());
}

// ---------------------------------------------------------------------------------
// The decks and the monitor.

bool TMainListsPane::SingleWaitList() { return AppSettings.ShowWaitList; }

std::string TMainListsPane::DeckLine(int32_t Deck) {
  // An unknown deck number yields an empty line here, and the setter below ignores it, so callers
  // may pass a number that means no deck.
  return Deck >= 0 && Deck < DeckCount ? F.Players[Deck].FileLine : std::string();
}

void TMainListsPane::SetDeckLine(int32_t Deck, const std::string& Line) {
  if (Deck >= 0 && Deck < DeckCount) F.Players[Deck].FileLine = Line;
}

int32_t TMainListsPane::DeckListPos(int32_t Deck) {
  // ListIndexRef is a pointer to the position, so this reads, and SetDeckListPos writes, the place
  // it refers to. An unknown deck gives -1.
  return Deck >= 0 && Deck < DeckCount ? *F.Players[Deck].ListIndexRef : -1;
}

void TMainListsPane::SetDeckListPos(int32_t Deck, int32_t Index) {
  if (Deck >= 0 && Deck < DeckCount) *F.Players[Deck].ListIndexRef = Index;
}

bool TMainListsPane::DeckShuffle(int32_t Deck) { return Deck >= 0 && Deck < DeckCount && F.Players[Deck].Shuffle; }

// A deck that does not exist, has no channel or has nothing loaded reports the state as
// TListDeckState sets it up by default. The channel is only asked further once it is known to hold
// a title.
TListDeckState TMainListsPane::DeckState(int32_t Deck) {
  TListDeckState S;
  if (Deck < 0 || Deck >= DeckCount) return S;
  TVIRurerFileChannel* C = F.Players[Deck].AudioPlayer;
  if (!C || C->IsEmpty()) return S;
  S.Started = C->GetPlaying();
  S.Paused = C->Paused();
  S.SeekMode = C->SeekMode();
  return S;
}

void TMainListsPane::SetDeckRemoving(int32_t Deck, bool Value) {
  if (Deck >= 0 && Deck < DeckCount) F.Players[Deck].RemovingLine = Value;
}

void TMainListsPane::EjectPlayer(int32_t Deck) { F.EjectPlayer(Deck); }
void TMainListsPane::ShowTrackNumber(int32_t Deck, int32_t Number) { F.ShowTrackNumber(Deck, Number); }
int32_t TMainListsPane::MonitorListIndex() { return F.Monitor.ListIndex; }
int32_t TMainListsPane::MonitorLineIndex() { return F.Monitor.Row; }
void TMainListsPane::SetMonitorLineIndex(int32_t Index) { F.Monitor.Row = Index; }
std::string TMainListsPane::MonitorLine() { return F.Monitor.FileName; }
void TMainListsPane::StopMonitor() { F.StopMonitor(); }
bool TMainListsPane::AutoPlayRunning() { return F.AutoPilot && !F.SingleFade; }
int32_t TMainListsPane::AutoPlayDeck() { return F.AutoPlayDeck; }

void TMainListsPane::WriterNewList() {
  // The writer's list belongs to the ripper window, so there is nothing to renew before that
  // window exists.
  if (!F.RipperWindow) return;
  F.RipperWindow->NewWriterList();
  if (FWriterBorder) FWriterBorder->Invalidate();
}

// Accepts only decks 0 and 1. The entry's fades are taken over first, so the automatic fade is
// planned after they have been renewed.
void TMainListsPane::EntryFadesChanged(int32_t Deck) {
  if (Deck < 0 || Deck > 1) return;
  F.TakeNextEntryFades(Deck);
  F.PlanAutoFade(false);
}

bool TMainListsPane::CheckListEntryMedia(int32_t Deck, int32_t Index) {
  // The deck number is turned into its list's number first, as the window's check expects a list
  // and not a deck.
  return F.CheckListEntryMedia(F.DeckListNumber(Deck), Index, true);
}

bool TMainListsPane::LoadPlayer(int32_t Deck, int32_t Index) { return F.LoadPlayer(Deck, Index); }
void TMainListsPane::TogglePlay(int32_t Deck) { F.TogglePlay(Deck); }
// Sets the value that means no deck, which AutoPlayDeck then hands out.
void TMainListsPane::ReleaseAutoPlayDeck() { F.AutoPlayDeck = -1; }

void TMainListsPane::ShowEntryFades(int32_t Deck, int32_t Index) {
  TListControl* L = Control(Deck);
  if (!L) return;
  // The window takes the lines as a vector, so the whole list is copied for the call; the reserve
  // saves growing it line by line.
  std::vector<std::string> Lines;
  TStrings* Items = L->Items();
  Lines.reserve(size_t(Items->Count()));
  for (int32_t I = 0; I < Items->Count(); ++I) Lines.push_back(Items->Strings(I));
  F.ShowEntryFades(Lines, Deck, Index);
}

void TMainListsPane::PlayInMonitor(int32_t ListIndex, int32_t Index) { F.PlayInMonitor(ListIndex, Index); }
bool TMainListsPane::MonitorPlaying() { return F.MonitorPlaying(); }
TMMFadeTimeRec TMainListsPane::FadeDisplayCurve() { return F.FadePoints; }
int32_t TMainListsPane::FadeSliderPosition() { return F.FadeSliderTime; }

void TMainListsPane::RefreshDeckTitle(int32_t Deck) {
  if (Deck >= 0 && Deck < DeckCount) F.SetTitleText(Deck, ListLineTitleText(F.Players[Deck].FileLine));
}

bool TMainListsPane::DefaultPrinterExists() { return F.DefaultPrinterExists(); }
void TMainListsPane::ShowPrinterForm(TStrings* Lines) { F.ShowPrinterForm(Lines); }
// The second argument is ignored: the window is given true for both of its switches whatever the
// caller passes.
bool TMainListsPane::EditFileInfo(TAudioFileInfo& Info, bool) { return F.EditFileInfo(Info, true, true); }
void TMainListsPane::StopPlayer(int32_t Deck) { F.StopPlayer(Deck); }

void TMainListsPane::ResetPlayedSet() {
  FViews->ResetPlayed();
  // Relies on the four list indexes following one another from liDeck1 to liFileList.
  for (int32_t L = liDeck1; L <= liFileList; ++L) F.UpdateListStatus(L);
}

void TMainListsPane::PlanAutoFade() { F.PlanAutoFade(false); }

// ---------------------------------------------------------------------------------
// The views.

void TMainListsPane::UpdateListSlider(TListControl* List) {
  if (List) FViews->UpdateListSlider(List->ListTag());
}

void TMainListsPane::SortFileList() { FViews->SortFileList(Control(liFileList)); }
char TMainListsPane::SortColumnId(int32_t ListIndex) { return FViews->GetSortColumnId(ListIndex); }

char TMainListsPane::FirstColumnId(int32_t ListIndex) {
  THeaderColumns* Set = FViews->GetHeaderColumns(ListIndex);
  // The column at position 0 is skipped and the one at position 1 counts as the first. With three
  // columns the answer is the second one's ID; with one column, or no set, it is '_'.
  return Set && Set->Count() > 1 ? char(Set->GetID(1)) : '_';
}

void TMainListsPane::MoveListSlider(int32_t ListIndex, int32_t Lines) { FViews->MoveListSlider(ListIndex, Lines); }

void TMainListsPane::SetFileListEnabled(bool Enabled) {
  if (FBoxes[liFileList]) FBoxes[liFileList]->SetEnabled(Enabled);
  if (FHeaders[liFileList]) FHeaders[liFileList]->SetEnabled(Enabled);
}

TControl* TMainListsPane::ListWindow(int32_t ListIndex) {
  // Indexes from liGroupList upwards are trees, those below are list boxes. The cast gives the two
  // branches a common type.
  return ListIndex >= liGroupList ? static_cast<TControl*>(Tree(ListIndex)) : Box(ListIndex);
}

TControl* TMainListsPane::ListHeader(int32_t ListIndex) {
  // The trees from liGroupList to liPlayLists share a single header; any other index is looked up
  // among the list headers.
  return ListIndex >= liGroupList && ListIndex <= liPlayLists ? FTreeHeader : HeaderBox(ListIndex);
}

TWinControl* TMainListsPane::TreePlace(int32_t& Left, int32_t& Top) { return ExplorerPlace(F, Left, Top); }
void TMainListsPane::PrepareMenu(TPopupMenu* Menu) { F.PreparePopup(Menu); }
TPopupMenu* TMainListsPane::WindowMenu() { return F.MainPopup; }

void TMainListsPane::RipperListFilled() {
  if (F.RipperWindow) F.RipperWindow->UpdateEncodeButton();
}

void TMainListsPane::EjectDeckTitle(int32_t Deck) {
  // Deck must be a valid deck number, as it indexes Players directly. The flag is set before the
  // eject so that it already holds while the deck is being emptied, and the title display is
  // renewed last.
  F.Players[Deck].RetryNext = 1;
  F.EjectPlayer(Deck);
  F.ShowCurrentTitle(Deck, false);
}

void TMainListsPane::ResetRemoteBrowse() { F.ResetRemoteBrowse(); }

bool TMainListsPane::ExplorerVisible() { return FBoxes[liFileList] && FBoxes[liFileList]->Visible(); }

void TMainListsPane::PopupColumnMenu(TPopupMenu* Menu, int32_t X, int32_t Y) {
  if (ShowPopup) ShowPopup(Menu, X, Y);
}

void TMainListsPane::ProcessMessages() {
  if (Application) Application->ProcessMessages();
}

// ---------------------------------------------------------------------------------
// Rights, questions, messages and the dialogs of adding titles.

bool TMainListsPane::HasRight(int32_t Right) { return F.UserHasRight && F.UserHasRight(Right); }
bool TMainListsPane::WarnBeforeRemove() { return AppSettings.WarnBeforeRemove; }
// GetKeyState sets the top bit of its 16-bit result while the key is down, which makes the value
// negative. The lower bit is only the toggle state and does not matter here.
bool TMainListsPane::CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }
void TMainListsPane::SetWaitCursor(bool On) { F.SetWaitCursor(On); }
// A missing question function counts as a refusal, so nothing that needs confirming goes ahead
// unasked.
bool TMainListsPane::ConfirmDlg(const std::string& Text) { return ConfirmMain && ConfirmMain(Text); }

void TMainListsPane::ShowMessageText(const std::string& Text, int32_t Ms) {
  if (ShowMainMessage) ShowMainMessage(Text, Ms);
}

// Starts in SelectedPath and, after a successful choice, moves it to the first file's folder for
// the next dialog. Cancelling leaves both Files and SelectedPath as they were.
bool TMainListsPane::OpenFilesDialog(const std::string& Filter, const std::string& DefaultExt, bool Multi,
                                     std::vector<std::string>& Files) {
  TMMPTOpenDlg Dialog(&F);
  Dialog.InitialDir = SelectedPath;
  Dialog.SetFilter(Filter);
  Dialog.SetFilterIndex(1);
  Dialog.DefaultExt = DefaultExt;
  TMMPTOpenOptions Options{ptofFileMustExist, ptofHideReadOnly, ptofPathMustExist};
  if (Multi) Options = Options + TMMPTOpenOptions{ptofAllowMultiselect};
  Dialog.SetOptions(Options);
  if (!RunOpenDialog || !RunOpenDialog(&Dialog)) return false;
  Files = Dialog.Files;
  // When the dialog's list is empty, its single file name is taken instead, so callers only need
  // to look at Files.
  if (Files.empty() && !Dialog.GetFileName().empty()) Files.push_back(Dialog.GetFileName());
  if (!Files.empty()) SelectedPath = ExtractFilePath(Files.front());
  return !Files.empty();
}

// Unlike OpenFilesDialog, this starts in the caller's folder and does not touch SelectedPath, so
// loading a list does not change where titles are looked for.
bool TMainListsPane::OpenListFileDialog(const std::string& Filter, const std::string& Folder, std::string& File) {
  TMMPTOpenDlg Dialog(&F);
  Dialog.InitialDir = Folder;
  Dialog.SetFilter(Filter);
  Dialog.SetFilterIndex(1);
  Dialog.SetOptions(TMMPTOpenOptions{ptofFileMustExist, ptofHideReadOnly, ptofPathMustExist});
  if (!RunOpenDialog || !RunOpenDialog(&Dialog)) return false;
  File = Dialog.Files.empty() ? Dialog.GetFileName() : Dialog.Files.front();
  return !File.empty();
}

bool TMainListsPane::SaveListFileDialog(const std::string& Filter, const std::string& Folder, std::string& File) {
  TMMPTSaveDlg Dialog(&F);
  Dialog.InitialDir = Folder;
  Dialog.SetFilter(Filter);
  Dialog.SetFilterIndex(1);
  Dialog.DefaultExt = "lst";
  // The file may be new, so only its path must exist; an existing file brings up the overwrite
  // question instead.
  Dialog.SetOptions(TMMPTOpenOptions{ptofOverwritePrompt, ptofHideReadOnly, ptofPathMustExist});
  if (!RunSaveDialog || !RunSaveDialog(&Dialog)) return false;
  File = Dialog.Files.empty() ? Dialog.GetFileName() : Dialog.Files.front();
  return !File.empty();
}

bool TMainListsPane::FolderDialog(std::string& Folder) {
  // Whatever the caller passed in is replaced, so the dialog starts in the last used folder.
  // ChooseBackupFolder, in contrast, starts from the caller's value and leaves SelectedPath alone.
  Folder = SelectedPath;
  if (!RunFolderDialog || !RunFolderDialog(Folder)) return false;
  SelectedPath = IncludeTrailingPathDelimiter(Folder);
  return true;
}

void TMainListsPane::BeginAddProgress() {
  // Cleared at the start of each run, or an earlier cancel would end the new one too.
  FAbort = false;
  BeginProgress(&F);
}

void TMainListsPane::AddProgress(const std::string& FileName) {
  bool Abort = false;
  ProgressText(FileName, Abort);
  // An abort is only ever set here, never taken back: if the second file reports one and the third
  // does not, FAbort stays true until the next BeginAddProgress.
  if (Abort) FAbort = true;
}

void TMainListsPane::EndAddProgress() { EndProgress(); }

// ---------------------------------------------------------------------------------
// The archive.

bool TMainListsPane::ChooseBackupFolder(std::string& Folder) { return RunFolderDialog && RunFolderDialog(Folder); }

// ---------------------------------------------------------------------------------
// The command server's view of the trees.

int32_t TMainForm::GetActiveGroupTree() { return ListsPart ? ListsPart->ActiveGroupTree() : -1; }

std::vector<std::string> TMainForm::GroupTreeLines(int32_t Tree) {
  return ListsPart ? ListsPart->TreeLines(Tree) : std::vector<std::string>();
}

void TMainForm::ShowGroupByName(int32_t Tree, const std::string& Name) {
  if (ListsPart) ListsPart->Lists().ShowGroupByName(Tree, Name);
}
