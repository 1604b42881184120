// The main window's lists as real list boxes: made, placed and bound to the list views
// and the list operations, and the window's answers to them: the decks, the monitor, the
// ripper list's modes, the deck controls that take dragged lines, the menu key, the
// entry tools' windows, the dialogs of adding titles, and what the window's other parts
// ask of its lists.
#include "MainListsPane.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Main.h"
#include "MainSystem.h"
#include "Recorder.h"
#include "RipperSeam.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCheck.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMGroups.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "core/MMString.h"
#include "dialogs/BatchForms.h"
#include "dialogs/FileInfo.h"
#include "dialogs/FileOpen.h"
#include "dialogs/Folder.h"
#include "engine/MMEngine.h"
#include "layouts/MainLayout.h"
#include "lists/ListViewBinding.h"
#include "lists/MainLists.h"
#include "remote/Shout.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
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
  int32_t ListIndex;
  const char* Name;
  int32_t Left, Top, Width, Height;
};
constexpr TListPlace ListPlaces[] = {
    {liDeck1, "PlayList1", 0, 222, 324, 90},
    {liDeck2, "PlayList2", 464, 222, 324, 90},
    {liRipper, "RipperList", 8, 26, 396, 94},
    {liFileList, "FileList", 200, 332, 588, 88},
};
constexpr int32_t ListHeaderHeight = 11;

// ---------------------------------------------------------------------------------
// The ripper list.

int32_t RipperMode(const TMainForm& F) {
  return F.CDPanel->RipperWindow ? F.CDPanel->RipperWindow->GetRipperMode() : -1;
}

// The writer's header: a window of its own, so that it lies over the list's left edge
// (the list leaves that strip to it, its columns start right of it).
class TWriterBorderBox : public TCustomControl {
 public:
  explicit TWriterBorderBox(TComponent* AOwner) : TCustomControl(AOwner) {}
  TNotifyEvent OnPaint;

 protected:
  void Paint() override {
    if (OnPaint) OnPaint(this);
  }
};

// Its width in the 800 design (the layout scales it with the list).
constexpr int32_t WriterBorderWidth = 16;

// ---------------------------------------------------------------------------------
// The deck controls and the entry tools.

// The deck controls that show a deck's state or time, "#" standing for the deck's
// number; the read-outs also open the lists' menu for the deck's title. The others have
// menus of their own (the display's, the tempo's) or are buttons. The read-outs' fields
// lie under their digits.
struct TDeckControl {
  const char* Name;
  bool Menu;
};
// clang-format off
constexpr TDeckControl DeckControls[] = {
    {"ledPlayState#", true},       {"ledCueState#", true},        {"ledMin#2", true},      {"ledMin#1", true},
    {"ledSeparator#", true},       {"ledSec#2", true},            {"ledSec#1", true},      {"ledPoint#", true},
    {"ledMSec#2", true},           {"ledMSec#1", true},           {"ledTrack#3", true},    {"ledTrack#2", true},
    {"ledTrack#1", true},          {"imgElapsed#", true},         {"imgRemaining#", true}, {"ScrollLabel#", false},
    {"ImageVisual#", false},       {"btnTime#", false},           {"btnPlay#", false},     {"btnCue#", false},
    {"btnCuePlay#", false},        {"ledPitchSign#", false},      {"ledPitch#1", false},   {"ledPitch#2", false},
    {"ledPitchPoint#", false},     {"ledPitch#3", false},         {"ImgPitch#", false},
    // The read-outs' fields and the display's drop area.
    {"imgTimeDragTarget#", true},  {"imgTrackDragTarget#", true}, {"imgTrack#", true},     {"imgPitchDragTarget#", false},
    {"DragTargetPlayer#", true},
};
// clang-format on

}  // namespace

TWinControl* ExplorerPlace(TMainForm& Form, int32_t& Left, int32_t& Top) {
  auto* E = dynamic_cast<TWinControl*>(Form.FindComponent("ExplorerPanel"));
  if (!E) return &Form;
  Left -= E->Left();
  Top -= E->Top();
  return E;
}

TMainListsPane::TMainListsPane(TMainForm& Form) : TListsPane(Form), F(Form) {
  BindStatusLines();
  for (const TListPlace& P : ListPlaces) MakeList(P.ListIndex, P.Name, P.Left, P.Top, P.Width, P.Height);
  FBoxes[liRipper]->SetVisible(false);
  MakeWriterBorder();
  MakeTrees();
  MakeScrollControls(mpScrollUp, mpScrollDown);
  // The ripper list's button row waits with the list.
  if (auto* Row = dynamic_cast<TControl*>(F.FindComponent("ButtonClientPanel4"))) Row->SetVisible(false);
  FViews->SetShowListColumns(AppSettings.ShowListColumns);
  FHeaders[liRipper]->SetVisible(false);
  BuildListPopup();
  BuildGroupsPopup();
  // The lists open their menu themselves (the entry under the mouse decides which): their
  // own menu, which never opens by itself, keeps a right click from opening the panel's.
  for (TMMListBox* Box : FBoxes)
    if (Box) Box->SetPopupMenu(FListPopup);
  // The menu key opens the lists' menu; the list boxes' own key handling goes on.
  for (int32_t I = 0; I < 4; ++I) {
    FListKeyDown[size_t(I)] = FBoxes[size_t(I)]->OnKeyDown;
    FBoxes[size_t(I)]->OnKeyDown = TKeyEvent(this, &TMainListsPane::ListKeyDown);
  }
  BindDeckControls();
  BindListButtons();
  InstallEntryTools();
  RunOpenDialog = [](TMMPTOpenDlg* Dialog) { return Dialog->Execute(); };
  RunSaveDialog = [](TMMPTFileDlg* Dialog) { return Dialog->Execute(); };
  RunFolderDialog = [this](std::string& Folder) {
    Folder::TFolderDialog Dialog(&F);
    if (!Folder.empty()) Dialog.SetDirectory(Folder);
    if (Dialog.ShowModal() != mrOk) return false;
    Folder = Dialog.GetDirectory();
    return !Folder.empty();
  };
}

TMainListsPane::~TMainListsPane() {
  // The controls go before the bindings their events call; the window keeps the menu,
  // which calls nothing here any more.
  if (FDragTimer) {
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
      T->OnFocusChanged = TNotifyEvent();
      T->OnTopRowChanged = TNotifyEvent();
      T->OnRowCountChanged = TNotifyEvent();
    }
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
    delete FBoxes[size_t(I)];
    delete FHeaders[size_t(I)];
    FBoxes[size_t(I)] = nullptr;
    FHeaders[size_t(I)] = nullptr;
  }
}

void TMainListsPane::MakeList(int32_t ListIndex, const std::string& Name, int32_t Left, int32_t Top, int32_t Width,
                              int32_t Height) {
  // The ripper list sits in the CD panel right of deck 3, the file list in the explorer,
  // the deck lists on the window.
  TWinControl* Parent = &F;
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
  FBindings[size_t(ListIndex)] = std::make_unique<TListViewBinding>(*FViews, *FLists, Box, Header, ListIndex);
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
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return nullptr;
  for (const TListButtonPlace& B : ListButtonPlaces)
    if (C->Name() == B.Name) return &B;
  return nullptr;
}

}  // namespace

void TMainListsPane::BindListButtons() {
  for (const TListButtonPlace& B : ListButtonPlaces) {
    auto* C = dynamic_cast<TControl*>(F.FindComponent(B.Name));
    if (!C) continue;
    C->SetTag(B.ListIndex);
    C->OnClick = TNotifyEvent(this, &TMainListsPane::btnListClick);
    if (auto* Button = dynamic_cast<TMMBitmapButton*>(C); Button && B.Kind == lbSortArchive)
      Button->OnGetGlyphIndex = TMMGetGylphIndex(this, &TMainListsPane::btnFileSortArchiveGetGlyphIndex);
  }
}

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
      if (!HasRight(urFileInfo) || !List || List->Items()->Count() == 0 || List->ItemIndex() < 0) break;
      FPopupList = L;
      FPopupIndex = List->ItemIndex();
      FListPopup->SetTag(0);
      FListPopup->SetPopupComponent(Box(L));
      menFileInfoClick(nullptr);
      break;
    }
    case lbSortArchive: ToggleGroupsSorted(PlayListsVisible() ? int32_t(liPlayLists) : ActiveGroupTree()); break;
  }
}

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
  if (B->Tag() == liRipper) F.CDPanel->RipperListChange(nullptr);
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
  return Deck >= 0 && Deck < DeckCount ? F.Desk->Decks[Deck]->View().FileLine : std::string();
}

void TMainListsPane::SetDeckLine(int32_t Deck, const std::string& Line) {
  if (Deck >= 0 && Deck < DeckCount) F.Desk->Decks[Deck]->View().FileLine = Line;
}

int32_t TMainListsPane::DeckListPos(int32_t Deck) {
  return Deck >= 0 && Deck < DeckCount ? *F.Desk->Decks[Deck]->View().ListIndexRef : -1;
}

void TMainListsPane::SetDeckListPos(int32_t Deck, int32_t Index) {
  if (Deck >= 0 && Deck < DeckCount) *F.Desk->Decks[Deck]->View().ListIndexRef = Index;
}

bool TMainListsPane::DeckShuffle(int32_t Deck) {
  return Deck >= 0 && Deck < DeckCount && F.Desk->Decks[Deck]->View().Shuffle;
}

TListDeckState TMainListsPane::DeckState(int32_t Deck) {
  TListDeckState S;
  if (Deck < 0 || Deck >= DeckCount) return S;
  TVIRurerFileChannel* C = F.Desk->Decks[Deck]->Channel();
  if (!C || C->IsEmpty()) return S;
  S.Started = C->GetPlaying();
  S.Paused = C->Paused();
  S.SeekMode = C->SeekMode();
  return S;
}

void TMainListsPane::SetDeckRemoving(int32_t Deck, bool Value) {
  if (Deck >= 0 && Deck < DeckCount) F.Desk->Decks[Deck]->View().RemovingLine = Value;
}

void TMainListsPane::EjectPlayer(int32_t Deck) { F.Desk->Decks[Deck]->Eject(); }
void TMainListsPane::ShowTrackNumber(int32_t Deck, int32_t Number) { F.Desk->Decks[Deck]->ShowTrackNumber(Number); }
int32_t TMainListsPane::MonitorListIndex() { return F.Desk->Monitor->State.ListIndex; }
int32_t TMainListsPane::MonitorLineIndex() { return F.Desk->Monitor->State.Row; }
void TMainListsPane::SetMonitorLineIndex(int32_t Index) { F.Desk->Monitor->State.Row = Index; }
std::string TMainListsPane::MonitorLine() { return F.Desk->Monitor->State.FileName; }
void TMainListsPane::StopMonitor() { F.Desk->Monitor->Stop(); }
// The streaming window takes the title on air when its title is on automatic.
bool TMainListsPane::SetStreamTitle(const std::string& Title) {
  TCastForm* Cast = F.Desk->Recorder->CastForm;
  if (!Cast) return false;
  Cast->SetTitle(Title);
  return true;
}

// A long list operation holds the window: a running deck repeats its title meanwhile
// rather than end it unseen.
void TMainListsPane::SetDecksLooping(bool On) {
  for (int32_t D = 0; D < DeckCount; ++D) {
    TVIRurerFileChannel* C = F.Desk->Decks[D]->Channel();
    if (C && (!On || C->GetPlaying())) C->SetLooping(On);
  }
}

bool TMainListsPane::AutoPlayRunning() { return F.Desk->Auto->AutoPilot && !F.Desk->Auto->SingleFade; }
int32_t TMainListsPane::AutoPlayDeck() { return F.Desk->Auto->AutoPlayDeck; }

void TMainListsPane::WriterNewList() {
  if (!F.CDPanel->RipperWindow) return;
  F.CDPanel->RipperWindow->NewWriterList();
  if (FWriterBorder) FWriterBorder->Invalidate();
}

void TMainListsPane::EntryFadesChanged(int32_t Deck) {
  if (Deck < 0 || Deck > 1) return;
  F.Desk->Auto->TakeNextEntryFades(Deck);
  F.Desk->Auto->PlanAutoFade(false);
}

bool TMainListsPane::CheckListEntryMedia(int32_t Deck, int32_t Index) {
  return CheckListEntryMedia(DeckListNumber(Deck), Index, true);
}

bool TMainListsPane::LoadPlayer(int32_t Deck, int32_t Index) { return F.Desk->Decks[Deck]->Load(Index); }
void TMainListsPane::TogglePlay(int32_t Deck) { F.Desk->Decks[Deck]->TogglePlay(); }
void TMainListsPane::ReleaseAutoPlayDeck() { F.Desk->Auto->AutoPlayDeck = -1; }

void TMainListsPane::ShowEntryFades(int32_t Deck, int32_t Index) {
  TListControl* L = Control(Deck);
  if (!L) return;
  std::vector<std::string> Lines;
  TStrings* Items = L->Items();
  Lines.reserve(size_t(Items->Count()));
  for (int32_t I = 0; I < Items->Count(); ++I) Lines.push_back(Items->Strings(I));
  F.Desk->Mixer->ShowEntryFades(Lines, Deck, Index);
}

void TMainListsPane::PlayInMonitor(int32_t ListIndex, int32_t Index) { F.Desk->Monitor->Start(ListIndex, Index); }
bool TMainListsPane::MonitorPlaying() { return F.Desk->Monitor->Playing(); }
TMMFadeTimeRec TMainListsPane::FadeDisplayCurve() { return F.Desk->Auto->FadePoints; }
int32_t TMainListsPane::FadeSliderPosition() { return F.Desk->Auto->FadeSliderTime; }

void TMainListsPane::RefreshDeckTitle(int32_t Deck) {
  if (Deck >= 0 && Deck < DeckCount)
    F.Desk->Decks[Deck]->SetTitleText((ListLineTitleText(F.Desk->Decks[Deck]->View().FileLine)));
}

bool TMainListsPane::DefaultPrinterExists() { return F.Editors->DefaultPrinterExists(); }
void TMainListsPane::ShowPrinterForm(TStrings* Lines) { F.Editors->ShowPrinterForm(Lines); }
bool TMainListsPane::EditFileInfo(TAudioFileInfo& Info, bool) { return F.Editors->EditFileInfo(Info, true, true); }
void TMainListsPane::StopPlayer(int32_t Deck) { F.Desk->Decks[Deck]->Stop(); }

void TMainListsPane::ResetPlayedSet() {
  FViews->ResetPlayed();
  for (int32_t L = liDeck1; L <= liFileList; ++L) UpdateListStatus(L);
}

void TMainListsPane::PlanAutoFade() { F.Desk->Auto->PlanAutoFade(false); }

// ---------------------------------------------------------------------------------
// The views.

void TMainListsPane::UpdateListSlider(TListControl* List) {
  if (List) FViews->UpdateListSlider(List->ListTag());
}

void TMainListsPane::SortFileList() { FViews->SortFileList(Control(liFileList)); }
char TMainListsPane::SortColumnId(int32_t ListIndex) { return FViews->GetSortColumnId(ListIndex); }

char TMainListsPane::FirstColumnId(int32_t ListIndex) {
  THeaderColumns* Set = FViews->GetHeaderColumns(ListIndex);
  return Set && Set->Count() > 1 ? char(Set->GetID(1)) : '_';
}

void TMainListsPane::MoveListSlider(int32_t ListIndex, int32_t Lines) { FViews->MoveListSlider(ListIndex, Lines); }

void TMainListsPane::SetFileListEnabled(bool Enabled) {
  if (FBoxes[liFileList]) FBoxes[liFileList]->SetEnabled(Enabled);
  if (FHeaders[liFileList]) FHeaders[liFileList]->SetEnabled(Enabled);
}

TControl* TMainListsPane::ListWindow(int32_t ListIndex) {
  return ListIndex >= liGroupList ? static_cast<TControl*>(Tree(ListIndex)) : Box(ListIndex);
}

TControl* TMainListsPane::ListHeader(int32_t ListIndex) {
  return ListIndex >= liGroupList && ListIndex <= liPlayLists ? FTreeHeader : HeaderBox(ListIndex);
}

TWinControl* TMainListsPane::TreePlace(int32_t& Left, int32_t& Top) { return ExplorerPlace(F, Left, Top); }
void TMainListsPane::PrepareMenu(TPopupMenu* Menu) { F.Menus->PreparePopup(Menu); }
TPopupMenu* TMainListsPane::WindowMenu() { return F.Menus->MainPopup; }

void TMainListsPane::RipperListFilled() {
  if (F.CDPanel->RipperWindow) F.CDPanel->RipperWindow->UpdateEncodeButton();
}

void TMainListsPane::EjectDeckTitle(int32_t Deck) {
  F.Desk->Decks[Deck]->View().RetryNext = 1;
  F.Desk->Decks[Deck]->Eject();
  ShowCurrentTitle(Deck, false);
}

void TMainListsPane::ResetRemoteBrowse() { F.Wheels->ResetRemoteBrowse(); }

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
bool TMainListsPane::CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }
void TMainListsPane::SetWaitCursor(bool On) { F.SetWaitCursor(On); }
bool TMainListsPane::ConfirmDlg(const std::string& Text) { return ConfirmMain && ConfirmMain(Text); }

void TMainListsPane::ShowMessageText(const std::string& Text, int32_t Ms) {
  if (ShowMainMessage) ShowMainMessage(Text, Ms);
}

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
  if (Files.empty() && !Dialog.GetFileName().empty()) Files.push_back(Dialog.GetFileName());
  if (!Files.empty()) SelectedPath = ExtractFilePath(Files.front());
  return !Files.empty();
}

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
  Dialog.SetOptions(TMMPTOpenOptions{ptofOverwritePrompt, ptofHideReadOnly, ptofPathMustExist});
  if (!RunSaveDialog || !RunSaveDialog(&Dialog)) return false;
  File = Dialog.Files.empty() ? Dialog.GetFileName() : Dialog.Files.front();
  return !File.empty();
}

bool TMainListsPane::FolderDialog(std::string& Folder) {
  Folder = SelectedPath;
  if (!RunFolderDialog || !RunFolderDialog(Folder)) return false;
  SelectedPath = IncludeTrailingPathDelimiter(Folder);
  return true;
}

// ---------------------------------------------------------------------------------
// The archive.

bool TMainListsPane::ChooseBackupFolder(std::string& Folder) { return RunFolderDialog && RunFolderDialog(Folder); }

// ---------------------------------------------------------------------------------
// The ripper list as the list operations see it: the CD panel's mode decides whether it
// is the writer's list, which takes lines dragged from the other lists and files dropped
// from the desktop, or the reader's track list, which takes none; a change of its lines
// updates the writer's disc usage or the encoder's button. In writer mode a vertical
// header over the list's left edge names the disc's kind and the compilation's size.

bool TMainListsPane::WriterMode() { return RipperMode(F) == 1; }
bool TMainListsPane::ReaderMode() { return RipperMode(F) == 0; }

// The ripper list takes files from the desktop only as the writer's list; the writer's
// header shows with the writer's list.
void TMainListsPane::UpdateListStatus(int32_t ListIndex) {
  UpdateStatusLine(ListIndex);
  if (ListIndex != liRipper) return;
  TMMListBox* B = Box(liRipper);
  if (B) B->SetDragAccept(F.CDPanel->ListDragAccept);
  if (FWriterBorder) {
    FWriterBorder->SetVisible(B && B->Visible() && WriterMode());
    FWriterBorder->Invalidate();
  }
}

void TMainListsPane::MakeWriterBorder() {
  TMMListBox* B = Box(liRipper);
  TPaintBox* Header = HeaderBox(liRipper);
  if (!B || !Header) return;
  auto* Border = new TWriterBorderBox(&F);
  Border->SetName("WriterBorder");
  Border->SetTag(liRipper);
  Border->SetParent(B->Parent());
  // From the header's top to the list's bottom, whether the columns show or not.
  Border->SetBounds(B->Left(), Header->Top(), WriterBorderWidth, B->Top() + B->Height() - Header->Top());
  Border->Font()->SetHeight(FViews->FontHeight());
  Border->OnPaint = TNotifyEvent(this, &TMainListsPane::WriterBorderPaint);
  Border->SetVisible(false);
  FWriterBorder = Border;
}

void TMainListsPane::WriterBorderPaint(TObject*) {
  if (FWriterBorder)
    FViews->WriterBorderPaint(FWriterBorder->Canvas(), FWriterBorder->Width(), FWriterBorder->Height());
}

TControl* TMainListsPane::WriterBorder() { return FWriterBorder; }

bool TMainListsPane::CopyCDTracks(int32_t ListIndex, const std::vector<int32_t>& Entries, const std::string& Folder) {
  return ListIndex == liRipper && ReaderMode() && F.CDPanel->RipperWindow &&
         F.CDPanel->RipperWindow->CopyTracks(Entries, Folder);
}

bool TMainListsPane::WriterCompilation(int32_t& DiscMode, int64_t& Ms, int64_t& Bytes) {
  if (!F.CDPanel->RipperWindow) return false;
  DiscMode = AppSettings.CDWDiscMode;
  Ms = Bytes = 0;
  F.CDPanel->RipperWindow->Compilation(Ms, Bytes);
  return true;
}

// ---------------------------------------------------------------------------------
// The entry tools' windows: the tempo counter, the normalise and decode tools.

void TMainListsPane::InstallEntryTools() {
  RunTempoCounter = [this](TAudioFileInfo& Info) { return F.Editors->CountTempo(Info); };
  RunNormalize = [](const std::vector<std::string>& Lines, std::vector<TTitleLevels>& Levels) {
    // The window shows "Searching..." while the titles are taken, then measures them.
    TNormalizeForm Window(nullptr);
    Window.AutoStart = false;
    Window.Label1->SetCaption(LoadLangStr(64));
    Window.Gauge->SetProgress(0);
    Window.btnCancel->SetEnabled(false);
    Window.Show();
    std::vector<TLevelStats> Stats(Lines.size());
    for (size_t I = 0; I < Lines.size(); ++I) {
      Window.Job->Lines.push_back(Lines[I]);
      Window.Job->Stats.push_back(&Stats[I]);
    }
    Window.Hide();
    Window.AutoStart = true;
    if (!Lines.empty()) Window.ShowModal();
    Levels.resize(Lines.size());
    for (size_t I = 0; I < Lines.size(); ++I) Levels[I] = {Stats[I].Peak, Stats[I].Deviation, Stats[I].SilenceStart};
  };
  RunDecode = [](const std::vector<std::string>& Lines, const std::string& Folder) {
    TDecodeForm Window(nullptr);
    Window.Job->Lines = Lines;
    Window.Job->Folder = Folder;
    Window.ShowModal();
  };
}

// ---------------------------------------------------------------------------------
// The deck controls.

void TMainListsPane::BindDeckControls() {
  for (int32_t Deck = 0; Deck < 3; ++Deck)
    for (const TDeckControl& D : DeckControls) {
      std::string Name = D.Name;
      Name.replace(Name.find('#'), 1, std::to_string(Deck + 1));
      auto* C = dynamic_cast<TControl*>(F.FindComponent(Name));
      if (!C) continue;
      C->OnDragOver = TDragOverEvent(this, &TMainListsPane::PlayerDragOver);
      C->OnDragDrop = TDragDropEvent(this, &TMainListsPane::PlayerDragDrop);
      // The read-outs' own menu never opens by itself: the mouse-up opens it prepared.
      if (D.Menu && !C->OnMouseUp) {
        C->SetPopupMenu(FListPopup);
        C->OnMouseUp = TMouseEvent(this, &TMainListsPane::PlayerMouseUp);
      }
      // A double click on a read-out edits the deck's title (one that clicks for
      // something else keeps its clicks).
      if (D.Menu && !C->OnDblClick && !C->OnClick)
        C->OnDblClick = TNotifyEvent(this, &TMainListsPane::DragTargetPlayerDblClick);
      FDeckControls.push_back(C);
    }
}

void TMainListsPane::UnbindDeckControls() {
  for (TControl* C : FDeckControls) {
    C->OnDragOver = TDragOverEvent();
    C->OnDragDrop = TDragDropEvent();
    if (C->PopupMenu() == FListPopup) {
      C->SetPopupMenu(nullptr);
      C->OnMouseUp = TMouseEvent();
    }
    if (C->OnDblClick == TNotifyEvent(this, &TMainListsPane::DragTargetPlayerDblClick)) C->OnDblClick = TNotifyEvent();
  }
  FDeckControls.clear();
}

bool TMainListsPane::DeckTitleEntry(TObject* Sender) {
  auto* C = dynamic_cast<TControl*>(Sender);
  const int32_t Deck = C ? int32_t(C->Tag()) : -1;
  if (Deck < liDeck1 || Deck > liRipper) return false;
  // In single wait-list mode both decks' titles stand in the one list.
  const int32_t List = DeckListNumber(Deck);
  TListControl* L = Control(List);
  if (!L) return false;
  FPopupList = List;
  FPopupIndex = TMainLists::FindListLine(L->Items(), DeckLine(Deck));
  L->SetPopupListIndex(Deck);
  return true;
}

void TMainListsPane::PlayerMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  auto* C = dynamic_cast<TControl*>(Sender);
  if (Button != mbRight || !C || !C->PopupMenu() || !DeckTitleEntry(Sender)) return;
  const TPoint P = C->ClientToScreen(TPoint{X, Y});
  // Without the deck's title in its list the window's own menu opens, for this control.
  TPopupMenu* Menu = FPopupIndex < 0 ? F.Menus->MainPopup : FListPopup;
  if (!Menu) return;
  if (Menu == FListPopup) {
    FListPopup->SetTag(1);
    Menu->SetPopupComponent(Box(FPopupList));
  } else {
    Menu->SetPopupComponent(C);
  }
  if (ShowPopup) ShowPopup(Menu, P.x, P.y);
}

void TMainListsPane::DragTargetPlayerDblClick(TObject* Sender) {
  if (DeckTitleEntry(Sender) && FPopupIndex >= 0) FLists->EditListEntries(PopupControl(), FPopupIndex, true);
}

void TMainListsPane::PlayerDragOver(TObject* Sender, TObject* Source, int32_t, int32_t, TDragState State,
                                    bool& Accept) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  int32_t Cursor = crDragNoDrop;
  Accept = C && FLists->PlayerDragOver(PartOf(Source), int32_t(C->Tag()), Cursor);
  if (State == dsDragLeave) return;
  ShowDropMarker(-1, -1);
  if (Accept) SetSourceCursor(Cursor);
}

void TMainListsPane::PlayerDragDrop(TObject* Sender, TObject* Source, int32_t, int32_t) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (C) FLists->PlayerDragDrop(PartOf(Source), int32_t(C->Tag()));
}

// ---------------------------------------------------------------------------------
// The menu key.

void TMainListsPane::ListKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  auto* B = dynamic_cast<TMMListBox*>(Sender);
  const int32_t List = B ? int32_t(B->Tag()) : -1;
  if (List < 0 || List > liFileList) return;
  if (Key == VK_APPS && Shift.Empty()) {
    TListControl* L = Control(List);
    int32_t Index = L->ItemIndex();
    if (Index < 0 || Index >= L->Items()->Count() || !L->Selected(Index)) Index = TMainLists::LastSelectedIndex(L);
    if (Index >= 0) {
      Key = 0;
      FPopupList = List;
      FPopupIndex = Index;
      L->SetPopupListIndex(List);
      FListPopup->SetTag(0);
      FListPopup->SetPopupComponent(B);
      // At the entry when it shows, else at the list's top.
      TRect R = B->ItemRect(Index);
      if (R.top < 0 || R.bottom > B->ClientHeight()) R = TRect{0, 0, 0, 0};
      const TPoint P = B->ClientToScreen(TPoint{R.left + 20, R.top + 6});
      if (ShowPopup) ShowPopup(FListPopup, P.x, P.y);
      return;
    }
  }
  if (FListKeyDown[size_t(List)]) FListKeyDown[size_t(List)](Sender, Key, Shift);
}

// ---------------------------------------------------------------------------------
// The entry tools.

bool TMainListsPane::CheckMediaPresent(TAudioFileInfo& Info) {
  bool Changed = false;
  return F.CheckMediaPresent(Info, true, Changed);
}

bool TMainListsPane::AcquireCDDrive(const std::string& Line, bool Show) {
  if (!F.AcquireCDDrive(Line, 0, Show)) return false;
  F.ReleaseCDDrive(Line, 0);
  return true;
}

bool TMainListsPane::MultiEditDialog(TAudioFileInfo& Values, uint32_t& Fields) {
  if (RunMultiEditor) return RunMultiEditor(Values, Fields);
  if (FileInfoEditor || F.Editors->FileInfoEditorOpen) return false;
  std::unique_ptr<TFileInfoHost> Host = F.Editors->FileInfoHost();
  TFileInfoEditor Editor(nullptr, Host.get());
  Editor.SetMultiEditMode(true);
  if (Editor.ShowModal() != mrOk) return false;
  Values = Editor.FileInfo();
  // The ticked fields, one bit each.
  const std::pair<TMMBitmapCheckBox*, uint32_t> Ticks[] = {
      {Editor.ckbBPM, TMainLists::efBPM},     {Editor.ckbArtist, TMainLists::efArtist},
      {Editor.ckbTitle, TMainLists::efTitle}, {Editor.ckbVersion, TMainLists::efVersion},
      {Editor.ckbAlbum, TMainLists::efAlbum}, {Editor.ckbYear, TMainLists::efYear},
      {Editor.ckbGenre, TMainLists::efGenre}, {Editor.ckbComment, TMainLists::efComment}};
  Fields = 0;
  for (const auto& [Box, Bit] : Ticks)
    if (Box->Checked()) Fields |= Bit;
  return true;
}

bool TMainListsPane::OpenInCutter(TAudioFileInfo& Info) { return F.Editors->OpenInCutter(Info); }
bool TMainListsPane::CountTempo(TAudioFileInfo& Info) { return RunTempoCounter && RunTempoCounter(Info); }

void TMainListsPane::MeasureLevels(const std::vector<std::string>& Lines, std::vector<TTitleLevels>& Levels) {
  if (RunNormalize) RunNormalize(Lines, Levels);
}

void TMainListsPane::DecodeTitles(const std::vector<std::string>& Lines, const std::string& Folder) {
  if (RunDecode) RunDecode(Lines, Folder);
}

void TMainListsPane::ArchiveSearch() {
  if (FileInfoEditor || F.Editors->FileInfoEditorOpen) return;
  // The editor keeps its criteria while the search goes round again.
  std::unique_ptr<TFileInfoHost> Host;
  std::unique_ptr<TFileInfoEditor> Editor;
  auto Ask = [&](TSearchCriteria& C) {
    if (RunSearchDialog) return RunSearchDialog(C);
    if (!Editor) {
      Host = F.Editors->FileInfoHost();
      Editor = std::make_unique<TFileInfoEditor>(nullptr, Host.get());
      Editor->SetSearchMode(true);
    }
    if (Editor->ShowModal() != mrOk) return false;
    C = TSearchCriteria{Editor->editBPM->Text(),    Editor->editBPMTo->Text(),   Editor->editTitle->Text(),
                        Editor->editArtist->Text(), Editor->editVersion->Text(), Editor->editAlbum->Text(),
                        Editor->editYear->Text(),   Editor->comboGenre->Text(),  Editor->editComment->Text()};
    return true;
  };
  TSearchCriteria Criteria;
  while (Ask(Criteria)) {
    F.RefreshPanels();
    SetWaitCursor(true);
    const bool Found = FArchive.ArchiveSearch(Criteria);
    SetWaitCursor(false);
    // The results' node is shown in the file list (emptied when nothing was found).
    const int32_t Tree = FArchive.ArchiveListIndex();
    if (FArchive.FindGroupFiles(Tree, UsedGroupNames[sgSearchResults]))
      FLists->ShowGroupByName(Tree, UsedGroupNames[sgSearchResults]);
    if (Found) break;
    ShowMessageText(LoadLangStr(49), 1500);
  }
}

// ---------------------------------------------------------------------------------
// What the window's other parts ask of its lists: the lines of a list, the focused list,
// the caret, the clipboard keys, loading a title by key and the current-title marks.

TStrings* TMainListsPane::GetListBox(int32_t List) {
  TMMListBox* B = Box(List);
  return B ? B->Items() : nullptr;
}

int32_t TMainForm::ListSelectedIndex(int32_t List) {
  TListControl* L = ListsPane ? ListsPane->Control(List) : nullptr;
  return L ? L->ItemIndex() : -1;
}

void TMainListsPane::SelectListItem(int32_t List, int32_t Index) {
  TListControl* L = Control(List);
  if (!L || Index < 0 || Index >= L->Items()->Count()) return;
  Lists().SelectListItem(L, Index);
  L->SetItemIndex(Index);
}

void TMainListsPane::LoadListItemToPlayer(int32_t List, int32_t Deck) {
  Lists().LoadListItemToPlayer(Control(List), Deck);
}

// Copy, cut and paste are handled on any focused control; they act on a focused list.
bool TMainListsPane::ListCopy() {
  if (TListControl* L = Control(FocusedList()))
    Lists().CopySelectionToBuffer(L);
  else if (TreeFocused(ActiveGroupTree()))
    // A focused tree copies the titles of its selected node.
    Lists().SetListBuffer(Lists().GetSelectedGroupFiles());
  return true;
}

bool TMainListsPane::ListCut() {
  if (TListControl* L = Control(FocusedList())) {
    Lists().CopySelectionToBuffer(L);
    Lists().RemoveSelectedLines(L, false);
  }
  return true;
}

bool TMainListsPane::ListPaste() {
  if (TListControl* L = Control(FocusedList())) Lists().PasteBufferToList(L, L->ItemIndex());
  return true;
}

bool TMainListsPane::ListClearFocused() {
  const int32_t List = FocusedList();
  if (List < 0) return false;
  Lists().btnListNewClick(List);
  return true;
}

bool TMainListsPane::ListSelectAll() {
  TListControl* L = Control(FocusedList());
  if (!L) return false;
  Lists().SelectAllLines(L);
  return true;
}

void TMainListsPane::ShowCurrentTitle(int32_t Deck, bool Select) {
  Lists().ShowCurrentTitle(DeckListNumber(Deck), Select);
}

void TMainListsPane::UpdateTitleEverywhere(const TAudioFileInfo& Info) {
  for (int32_t D = 0; D < DeckCount; ++D)
    if (!F.Desk->Decks[D]->Empty() && SameListPath(ListLineFileName(F.Desk->Decks[D]->View().FileLine), Info.FileName))
      Lists().UpdatePlayerLine(D, Info);
  Lists().UpdateFileInfoInLists(nullptr, Info);
}

void TMainListsPane::RefreshList(int32_t List) { Lists().RefreshList(Control(List)); }

// The window's hosts of automatic play, the monitor and the desk's services ask the same.
TStrings* TMainForm::GetListBox(int32_t List) { return ListsPane->GetListBox(List); }
int32_t TMainForm::DeckListNumber(int32_t Deck) { return ListsPane->DeckListNumber(Deck); }
int32_t TMainForm::FindListLine(int32_t List, const std::string& Line) { return ListsPane->FindListLine(List, Line); }
void TMainForm::ShowCurrentTitle(int32_t Deck, bool Select) { ListsPane->ShowCurrentTitle(Deck, Select); }
void TMainForm::RefreshList(int32_t List) { ListsPane->RefreshList(List); }
void TMainForm::DeleteListLine(int32_t List, int32_t Index) { ListsPane->DeleteListLine(List, Index); }
bool TMainForm::CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) {
  return ListsPane->CheckListEntryMedia(List, Index, Ask);
}
void TMainForm::SelectListItem(int32_t List, int32_t Index) { ListsPane->SelectListItem(List, Index); }
void TMainForm::labelStatusClick(TObject* Sender) { ListsPane->labelStatusClick(Sender); }

void TMainListsPane::BindListHints() {
  for (int32_t L = 0; L <= 3; ++L)
    if (TMMListBox* B = Box(L)) {
      // The text is the entry's, made when the hint shows.
      B->SetHint(" ");
      B->SetShowHint(true);
    }
  if (Application) Application->OnShowHint = TShowHintEvent(this, &TMainListsPane::ApplicationShowHint);
}

void TMainListsPane::ApplicationShowHint(std::string& HintStr, bool& CanShow, THintInfo& HintInfo) {
  auto* Box = dynamic_cast<TMMListBox*>(HintInfo.HintControl);
  const bool Dragging = Views().Resizing();
  if (!Box || GetKeyState(VK_LBUTTON) < 0 || Dragging) {
    Application->SetHintPause(500);
    Application->SetHintHidePause(2500);
    return;
  }
  const int32_t Item = Box->ItemAtPos(HintInfo.CursorPos, true);
  if (Item < 0) {
    CanShow = false;
    return;
  }
  HintStr = ListItemHint(Box->Tag(), Item, Box->Items()->Strings(Item));
  Application->SetHintPause(0);
  Application->SetHintHidePause(5000);
  HintInfo.HideTimeout = 5000;
  HintInfo.HintPos.x = Box->ClientToScreen(TPoint{0, 0}).x + 5;
}
