// The main window's panel switches: the lower place's panel, the explorer's size, the
// dynamics panel, the recorder, the trees, the clock and the single wait list.
#include "MainPanels.h"

#include <algorithm>

#include "Main.h"
#include "MainDress.h"
#include "MainListsPane.h"
#include "RipperSeam.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"
#include "win/ShellApi.h"

namespace {

// The project's home page, opened by the web buttons.
constexpr const char* HomePage = "https://tollimar.invalid/";

// The user rights these operations test.
constexpr int32_t RightRecorder = 0x400, RightMixer = 0x2000;

TControl* Ctl(TMainForm* F, const char* Name) { return dynamic_cast<TControl*>(F->FindComponent(Name)); }
bool Shown(TMainForm* F, const char* Name) {
  TControl* C = Ctl(F, Name);
  return C && C->Visible();
}
void ShowPart(TMainForm* F, const char* Name, bool V) {
  if (TControl* C = Ctl(F, Name)) C->SetVisible(V);
}
void Grow(TMainForm* F, const char* Name, int32_t D) {
  if (TControl* C = Ctl(F, Name)) C->SetHeight(C->Height() + D);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Panel places.

void TMainPanels::ShowGroups(bool V) {
  AppSettings.GroupsVisible = V;
  const char* Tree = AppSettings.GroupsSorted ? "ArchivList" : "GroupList";
  if (V && !Shown(&F, Tree)) {
    if (F.ListsPane) {
      F.ListsPane->ShowTree(AppSettings.GroupsSorted ? 5 : 4);
    } else {
      ShowPart(&F, "PlayLists", false);
      ShowPart(&F, Tree, true);
    }
    if (TControl* H = Ctl(&F, "GroupListHeader")) H->Repaint();
    if (TControl* B = Ctl(&F, "btnFileSortArchive")) B->SetEnabled(true);
    for (int32_t D = 0; D < 2; ++D)
      if (F.Desk->Decks[D]->View().WheelMode != 1) {
        F.Desk->Decks[D]->View().WheelMode = 2;
        F.Desk->Mirror->ShowWheelMode(D, true);
      }
  } else if (!V && Shown(&F, Tree)) {
    if (F.ListsPane) {
      F.ListsPane->ShowTree(6);
    } else {
      ShowPart(&F, Tree, false);
      ShowPart(&F, "PlayLists", true);
    }
    if (TControl* H = Ctl(&F, "GroupListHeader")) H->Repaint();
    if (TControl* B = Ctl(&F, "btnFileSortArchive")) B->SetEnabled(false);
    for (int32_t D = 0; D < 2; ++D)
      if (F.Desk->Decks[D]->View().WheelMode != 1) {
        F.Desk->Decks[D]->View().WheelMode = 3;
        F.Desk->Mirror->ShowWheelMode(D, true);
      }
  }
  F.SetSwitch(dynamic_cast<TMMBitmapButton*>(F.FindComponent("btnGroups")), V);
}

namespace {

// A control's top on the window.
int32_t TopOnWindow(TMainForm* F, TControl* C) {
  int32_t Y = 0;
  for (; C && C != F; C = C->Parent()) Y += C->Top();
  return Y;
}

// The explorer takes a new height: its lists, trees and their sliders grow or shrink
// with it, the trees not shown take the shown tree's height, and its button row and the
// file list's down button keep to its bottom. Where it stands above the lower place, it
// covers that place while it is taller than its normal height.
void SizeExplorer(TMainForm* F, TControl* E, int32_t Height) {
  const int32_t D = Height - E->Height();
  if (D == 0) return;
  E->SetHeight(Height);
  for (const char* N : {"FileList", "GroupList", "SliderFileList", "SliderGroupList"}) Grow(F, N, D);
  if (TControl* G = Ctl(F, "GroupList"))
    for (const char* N : {"ArchivList", "PlayLists"})
      if (TControl* C = Ctl(F, N)) C->SetHeight(G->Height());
  for (const char* N : {"ButtonClientPanel3", "btnListScroll2"})
    if (TControl* C = Ctl(F, N)) C->SetTop(C->Top() + D);
  if (F->ExplorerAboveLowerPlace()) ShowPart(F, "LowerPanel", Height <= F->ExplorerHeight);
}

// The explorer back to its normal height.
void ExplorerToNormal(TMainForm* F) {
  TControl* E = Ctl(F, "ExplorerPanel");
  if (!E || E->Height() <= F->ExplorerHeight) return;
  SizeExplorer(F, E, F->ExplorerHeight);
  ShowPart(F, "imgResizeCorner", false);
}

// The enlarged explorer's height: down to the lower place's bottom where it stands above
// that place, else twice its height less the overlap of the two places.
int32_t EnlargedExplorerHeight(TMainForm* F, TControl* E) {
  if (TControl* L = Ctl(F, "MixerClientPanel"); L && F->ExplorerAboveLowerPlace())
    return TopOnWindow(F, L) + L->Height() - TopOnWindow(F, E);
  return 2 * E->Height() - ScaleValue(6, F->ScaleY);
}

// In the tall window a lower panel goes below the explorer, which stays in view.
void PlaceBelowExplorer(TMainForm* F, const char* Panel) {
  ExplorerToNormal(F);
  ShowPart(F, "imgResizeCorner", false);
  // Where the lower place lies below the explorer its panels stay in it.
  if (F->ExplorerAboveLowerPlace()) return;
  TControl* E = Ctl(F, "ExplorerPanel");
  if (TControl* P = Ctl(F, Panel))
    if (E) P->SetTop(E->Top() + E->Height() - ScaleValue(6, F->ScaleY));
  if (E) E->SendToBack();
}

void SetButtonBitmap(TMainForm* F, int32_t Index) {
  if (auto* B = dynamic_cast<TMMCustomBitmapListControl*>(F->FindComponent("ButtonClientPanel3")))
    B->SetBitmapIndex(Index);
}

// In the tall window the explorer fills the lower place when that shows no panel, so the
// window never shows an empty band.
void FillLowerPlace(TMainForm* F) {
  if (F->TallWindow && !Shown(F, "MixerClientPanel") && !Shown(F, "RipperPanel")) F->Panels->ShowFiles(true);
}

// In the short window a panel of the lower place shows instead of the explorer: the
// explorer hides, and while a remote unit is connected each deck's jog wheel goes back to
// its mode 1, ending a browse of the lists or groups.
void HideExplorerForPanel(TMainForm* F) {
  ShowPart(F, "ExplorerPanel", false);
  F->Wheels->SetAllWheelModes(1);
}

}  // namespace

bool TMainForm::ExplorerAboveLowerPlace() {
  TControl* E = Ctl(this, "ExplorerPanel");
  TControl* L = Ctl(this, "MixerClientPanel");
  return E && L && TopOnWindow(this, E) + ExplorerHeight <= TopOnWindow(this, L);
}

void TMainPanels::ShowFiles(bool V) {
  AppSettings.ExplorerFullSize = V;
  TControl* E = Ctl(&F, "ExplorerPanel");
  if (V) {
    ShowMixer(false);
    ShowRipper(false);
    if (!E || E->Height() > F.ExplorerHeight) return;
    if (F.TallWindow) SetButtonBitmap(&F, 11);
    ShowPart(&F, "imgResizeCorner", true);
    SizeExplorer(&F, E, EnlargedExplorerHeight(&F, E));
  } else {
    if (!E || E->Height() <= F.ExplorerHeight) return;
    if (F.TallWindow) SetButtonBitmap(&F, 12);
    ExplorerToNormal(&F);
    // The lower place shows its panel again: the mixer, or the ripper where the user may
    // not use the mixer.
    if (F.TallWindow && !Shown(&F, "MixerClientPanel") && !Shown(&F, "RipperPanel")) {
      ShowMixer(true);
      if (!AppSettings.MixerVisible) ShowRipper(true);
    }
  }
}

void TMainPanels::ShowMixer(bool V) {
  AppSettings.MixerVisible = V && F.UserHasRight(RightMixer);
  if (AppSettings.MixerVisible) {
    if (Shown(&F, "MixerClientPanel")) {
      // Shown since the window was made: the button row shows the explorer above it.
      if (F.TallWindow) SetButtonBitmap(&F, 12);
      return;
    }
    F.Desk->Feed->UpdateLevelMeters();
    if (F.TallWindow) {
      SetButtonBitmap(&F, 12);
      PlaceBelowExplorer(&F, "MixerClientPanel");
    } else {
      HideExplorerForPanel(&F);
    }
    AppSettings.ExplorerFullSize = false;
    ShowPart(&F, "RipperPanel", false);
    AppSettings.RipperVisible = F.CDPanel->Visible = false;
    ShowPart(&F, "MixerClientPanel", true);
    F.Desk->Feed->ResetVisuals(2);
  } else if (Shown(&F, "MixerClientPanel")) {
    if (F.TallWindow) SetButtonBitmap(&F, 11);
    ShowPart(&F, "MixerClientPanel", false);
    ShowPart(&F, "RipperPanel", false);
    AppSettings.RipperVisible = F.CDPanel->Visible = false;
    ShowPart(&F, "ExplorerPanel", true);
    F.Desk->Feed->UpdateLevelMeters();
    FillLowerPlace(&F);
  }
}

void TMainPanels::ShowRipper(bool V) {
  AppSettings.RipperVisible = F.CDPanel->Visible = V;
  if (V) {
    if (Shown(&F, "RipperPanel")) {
      // Shown since the window was made: the button row shows the explorer above it.
      if (F.TallWindow) SetButtonBitmap(&F, 12);
      return;
    }
    if (F.TallWindow) {
      PlaceBelowExplorer(&F, "RipperPanel");
    } else {
      HideExplorerForPanel(&F);
    }
    AppSettings.ExplorerFullSize = false;
    ShowPart(&F, "MixerClientPanel", false);
    AppSettings.MixerVisible = false;
    ShowPart(&F, "RipperPanel", true);
    // Shown after the start for the first time: the ripper window comes with it.
    if (!F.CDPanel->RipperWindow && F.Slow->StartupDone) {
      F.CDPanel->CreateRipperWindow();
      F.CDPanel->SetRipperMode(AppSettings.CDAMode);
    }
    if (F.CDPanel->RipperWindow) F.CDPanel->RipperWindow->ActivateDevices();
  } else if (Shown(&F, "RipperPanel")) {
    if (F.TallWindow) SetButtonBitmap(&F, 11);
    ShowPart(&F, "RipperPanel", false);
    ShowPart(&F, "MixerClientPanel", false);
    AppSettings.MixerVisible = false;
    ShowPart(&F, "ExplorerPanel", true);
    F.Desk->Feed->ResetVisuals(2);
    FillLowerPlace(&F);
  }
}

// The lower panel's state as the settings keep it: the mixer shown, and the dynamics
// panel in the mixer's place.
bool TMainPanels::MixerVisible() { return AppSettings.MixerVisible; }
bool TMainPanels::DynamicsVisible() { return AppSettings.DynamicsVisible; }

void TMainPanels::ShowDynamics(bool V) {
  AppSettings.DynamicsVisible = V;
  if (V && !Shown(&F, "DynamicsPanel")) {
    F.Desk->Feed->UpdateLevelMeters();
    ShowPart(&F, "MixerPanel", false);
    ShowPart(&F, "DynamicsPanel", true);
  } else if (!V && Shown(&F, "DynamicsPanel")) {
    F.Desk->Feed->UpdateLevelMeters();
    ShowPart(&F, "DynamicsPanel", false);
    ShowPart(&F, "MixerPanel", true);
    F.Desk->Feed->ResetVisuals(2);
  }
}

void TMainPanels::ShowRecorder(bool V) {
  AppSettings.RecorderVisible = V;
  if (V && F.UserHasRight(RightRecorder)) {
    if (!Shown(&F, "RecordPanel")) {
      ShowPart(&F, "EQPanel", false);
      ShowPart(&F, "RecordPanel", true);
    }
  } else if (Shown(&F, "RecordPanel")) {
    ShowPart(&F, "RecordPanel", false);
    ShowPart(&F, "EQPanel", true);
  }
}

void TMainPanels::ShowClock(bool V) {
  AppSettings.ClockVisible = V;
  ShowPart(&F, "Clock", V);
  for (const char* N : {"FadeTimes", "DragTargetFadeTimes", "ledFadeSec2", "ledFadeSec", "ledSeparator4", "ledFadeMSec",
                        "ledFadeVolume1", "ledFadeVolume2"})
    ShowPart(&F, N, !V);
  ShowPart(&F, "ledAutoPilot", false);
  if (!V) F.Desk->Mixer->SetFadeTime(F.Desk->Auto->FadeTimes.FadeTime);
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(F.FindComponent("imgCrossFade"))) L->SetGlyphIndex(V ? 1 : 0);
}

void TMainPanels::btnGroupsClick(TObject*) { ShowGroups(!AppSettings.GroupsVisible); }

void TMainPanels::btnFilesClick(TObject* Sender) {
  if (F.TallWindow)
    ShowFiles(!AppSettings.ExplorerFullSize);
  else if (F.Tag2(dynamic_cast<TComponent*>(Sender)) == 1)
    btnRipperClick(Sender);
  else
    btnMixerClick(Sender);
}

void TMainPanels::btnMixerClick(TObject*) {
  if (F.TallWindow && AppSettings.MixerVisible && Shown(&F, "MixerClientPanel")) return;
  ShowMixer(!AppSettings.MixerVisible);
}

void TMainPanels::btnRipperClick(TObject*) {
  if (F.TallWindow && AppSettings.RipperVisible && Shown(&F, "RipperPanel")) return;
  ShowRipper(!AppSettings.RipperVisible);
}

void TMainPanels::btnEQRecordClick(TObject*) { ShowRecorder(!AppSettings.RecorderVisible); }
void TMainPanels::btnEnableDynamicsClick(TObject*) { ShowDynamics(true); }
void TMainPanels::btnDynamicsMixerClick(TObject*) { ShowDynamics(false); }
void TMainPanels::btnShowWaitListClick(TObject*) { SetWaitList(!AppSettings.ShowWaitList); }

void TMainPanels::btnWEBClick(TObject*) {
  ShellExecute(F.Handle(), "open", HomePage, nullptr, nullptr, SW_SHOWDEFAULT);
}

void TMainPanels::btnFileSearchClick(TObject*) {
  if (F.ListsPane) F.ListsPane->ArchiveSearch();
}

// ---------------------------------------------------------------------------------
// The single wait list.

void TMainPanels::SetWaitList(bool On) {
  if (On == AppSettings.ShowWaitList) return;
  if (On) {
    LayoutWaitList(true);
    MergeDeckLists();
  } else {
    LayoutWaitList(false);
    SplitDeckLists();
  }
}

void TMainPanels::LayoutWaitList(bool On) {
  AppSettings.ShowWaitList = On;
  // Laid out for the mode already.
  if (TControl* List1 = Ctl(&F, "PlayList1"); List1 && List1->Visible() == !On) return;
  ShowPart(&F, "PlayList1", !On);
  for (const char* N : {"SliderPlayList1", "btnListScrollA1", "btnListScrollA2", "ButtonClientPanel1", "MonitorPanel1"})
    ShowPart(&F, N, !On);
  ShowPart(&F, "PlayList1Header", !On && AppSettings.ShowListColumns);
  if (On) {
    if (F.Desk->Decks[0]->View().Shuffle || F.Desk->Decks[1]->View().Shuffle) {
      for (int32_t D = 0; D < 2; ++D) {
        F.Desk->Decks[D]->View().Shuffle = 1;
        F.SetSwitch(F.Desk->Decks[D]->View().btnShuffle, true);
      }
    }
    // Both decks step through the one list's index.
    F.Desk->Decks[0]->View().ListIndexRef = &F.Desk->Decks[1]->View().ListIndex;
  } else {
    F.Desk->Decks[0]->View().ListIndexRef = &F.Desk->Decks[0]->View().ListIndex;
  }
  F.RefreshList(1);
  F.Painter->LayoutFadePanel(On);
}

void TMainPanels::MergeDeckLists() {
  TStrings* L1 = F.GetListBox(0);
  TStrings* L2 = F.GetListBox(1);
  TObjectPtr<TStringList> Merged(new TStringList);
  WaitListOrigin.clear();
  const int32_t N = std::max(L1->Count(), L2->Count());
  for (int32_t I = 0; I < N; ++I) {
    if (I < L1->Count()) {
      Merged->AddObject(L1->Strings(I), L1->Objects(I));
      WaitListOrigin.push_back({L1->Objects(I), L1->Strings(I), 0});
    }
    if (I < L2->Count()) {
      Merged->AddObject(L2->Strings(I), L2->Objects(I));
      WaitListOrigin.push_back({L2->Objects(I), L2->Strings(I), 1});
    }
  }
  L1->Clear();
  L2->Assign(Merged.get());
  F.RefreshList(0);
  F.RefreshList(1);
}

void TMainPanels::SplitDeckLists() {
  TStrings* L1 = F.GetListBox(0);
  TStrings* L2 = F.GetListBox(1);
  TObjectPtr<TStringList> Copy(new TStringList);
  Copy->Assign(L2);
  L1->BeginUpdate();
  L2->BeginUpdate();
  L1->Clear();
  L2->Clear();
  // An entry that came from a deck's list goes back there in order; entries added while
  // merged follow the positional rule, so a deck's loaded title returns to its list.
  std::vector<bool> Used(WaitListOrigin.size(), false);
  for (int32_t I = 0; I < Copy->Count(); ++I) {
    const std::string Line = Copy->Strings(I);
    TObject* Obj = Copy->Objects(I);
    int32_t Origin = -1;
    for (size_t K = 0; K < WaitListOrigin.size(); ++K)
      if (!Used[K] && WaitListOrigin[K].Object == Obj && WaitListOrigin[K].Line == Line) {
        Used[K] = true;
        Origin = WaitListOrigin[K].List;
        break;
      }
    if (Origin < 0) {
      const bool Odd = I % 2 == 1;
      if (Odd)
        Origin = Line != F.Desk->Decks[0]->View().FileLine || Line == F.Desk->Decks[1]->View().FileLine ? 1 : 0;
      else
        Origin = Line != F.Desk->Decks[1]->View().FileLine ? 0 : 1;
    }
    (Origin == 0 ? L1 : L2)->AddObject(Line, Obj);
  }
  WaitListOrigin.clear();
  L1->EndUpdate();
  L2->EndUpdate();
  F.RefreshList(0);
  F.RefreshList(1);
}
