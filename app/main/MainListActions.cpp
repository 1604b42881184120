// The lists' entry tools as the window runs them (the tempo counter, the normalise and
// decode tools, the title editor for many titles and in search mode), the deck
// controls that take dragged lines and open the lists' menu for the deck's title, and
// the menu key on a list.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Main.h"
#include "MainListsPart.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "dialogs/BatchForms.h"
#include "dialogs/FileInfo.h"
#include "lists/MainLists.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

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

// The title editor's view of the window while it takes search criteria or the values of
// many titles: it asks only for rights.
class TListEditorHost final : public TFileInfoHost {
 public:
  explicit TListEditorHost(TMainForm& Form) : F(Form) {}
  bool UserHasRight(int32_t Right) override { return F.UserHasRight && F.UserHasRight(Right); }
  void StopMonitor() override {}
  bool CheckMediaPresent(TAudioFileInfo&) override { return false; }
  bool MeasureTempo(TAudioFileInfo&) override { return false; }
  void EditSample(int32_t) override {}
  void OpenInCutter(TAudioFileInfo&) override {}
  std::string DeckFileName(int32_t) override { return std::string(); }
  void EjectPlayer(int32_t) override {}

 private:
  TMainForm& F;
};

}  // namespace

void TMainListsPane::InstallEntryTools() {
  RunTempoCounter = [this](TAudioFileInfo& Info) { return F.CountTempo(Info); };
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
  const int32_t List = F.DeckListNumber(Deck);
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
  TPopupMenu* Menu = FPopupIndex < 0 ? F.MainPopup : FListPopup;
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
  if (FileInfoEditor || F.FileInfoEditorOpen) return false;
  TListEditorHost Host(F);
  TFileInfoEditor Editor(nullptr, &Host);
  Editor.SetMultiEditMode(true);
  if (Editor.ShowModal() != mrOk) return false;
  Values = Editor.FileInfo();
  // The ticked fields, one bit each.
  const std::pair<TCheckBox*, uint32_t> Ticks[] = {
      {Editor.ckbBPM, TMainLists::efBPM},     {Editor.ckbArtist, TMainLists::efArtist},
      {Editor.ckbTitle, TMainLists::efTitle}, {Editor.ckbVersion, TMainLists::efVersion},
      {Editor.ckbAlbum, TMainLists::efAlbum}, {Editor.ckbYear, TMainLists::efYear},
      {Editor.ckbGenre, TMainLists::efGenre}, {Editor.ckbComment, TMainLists::efComment}};
  Fields = 0;
  for (const auto& [Box, Bit] : Ticks)
    if (Box->Checked()) Fields |= Bit;
  return true;
}

bool TMainListsPane::OpenInCutter(TAudioFileInfo& Info) { return F.OpenInCutter(Info); }
bool TMainListsPane::CountTempo(TAudioFileInfo& Info) { return RunTempoCounter && RunTempoCounter(Info); }

void TMainListsPane::MeasureLevels(const std::vector<std::string>& Lines, std::vector<TTitleLevels>& Levels) {
  if (RunNormalize) RunNormalize(Lines, Levels);
}

void TMainListsPane::DecodeTitles(const std::vector<std::string>& Lines, const std::string& Folder) {
  if (RunDecode) RunDecode(Lines, Folder);
}

void TMainListsPane::ArchiveSearch() {
  if (FileInfoEditor || F.FileInfoEditorOpen) return;
  // The editor keeps its criteria while the search goes round again.
  std::unique_ptr<TListEditorHost> Host;
  std::unique_ptr<TFileInfoEditor> Editor;
  auto Ask = [&](TSearchCriteria& C) {
    if (RunSearchDialog) return RunSearchDialog(C);
    if (!Editor) {
      Host = std::make_unique<TListEditorHost>(F);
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
