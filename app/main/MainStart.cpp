// The slow timer's deferred start-up, and its rounds over the decks: an empty deck loads
// from its list, a playing one shows its position.
#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "MainRules.h"
#include "MainUnit.h"
#include "RipperSeam.h"
#include "controls/MMCtrl.h"
#include "controls/MMGroups.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "remote/Server.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"
#include "visual/MMBmpLst.h"
#include "win/Log.h"

void TMainForm::RestoreSelectedGroup() {
  const int32_t Item = AppSettings.SelectedGroup;
  if (!ListsPane || Item < 1) return;
  const int32_t Shown = ListsPane->Archive().ActiveListIndex();
  TOutlineModel* Model = ListsPane->Archive().GetGroupTree(Shown);
  TMMGroupList* Tree = ListsPane->Tree(Shown);
  if (!Model || !Tree || Item > Model->ItemCount()) return;
  // The tree opens down to the group, and the file list shows it.
  Tree->SetSelectedItem(Item);
  ListsPane->ShowGroup(Shown);
}

int32_t TMainForm::SelectedGroupItem() {
  if (!ListsPane) return -1;
  TMMGroupList* Tree = ListsPane->Tree(ListsPane->Archive().ActiveListIndex());
  return Tree ? Tree->SelectedItem() : -1;
}

void TMainForm::RestartServerForm() {
  if (ServerForm) ServerForm->Free();
  ServerForm = nullptr;
  if (AppSettings.ServerEnabled) ServerForm = new TServerForm(this, Services.get());
}

void TMainForm::AskBitmapsShown() {
  if (!StartBoxMayShow() || ConfirmMain(LoadLangStr(29))) return;
  // The skin's pictures are drawn through the device's own bitmaps from now on.
  AppSettings.HandleType = 1;
  if (mainBitmapList) mainBitmapList->SetHandleType(bmDDB);
  RefreshPanels();
}

void TMainForm::SlowStartUp() {
  if (StartupSplashShown()) {
    // The splash stands its 2500 ms more on a timer of its own: the start goes on
    // under it and the window answers meanwhile.
    HoldStartupSplash(2500);
    Update();
  }
  const bool Loaded = SettingsPending;
  bool Shared = false, FirstRun = false;
  if (SettingsPending) {
    SettingsPending = false;
    // The settings read ends the first run.
    FirstRun = AppSettings.FirstRun;
    LoadSettings(Slow->AutoStartSwitch, Slow->ShuffleSwitch);
    ApplySettings();
    // This workstation joins the others on the data folder (a client waits for the
    // server here, and Cancel ends the program).
    Shared = NotifyInit();
    ApplyPanelSettings(FirstRun);
  }
  Desk->Mixer->OpenStoredDevices(true);
  if (Loaded) ApplyRoutingSettings();
  // The archive first: a deck list's title whose file moved is looked for in its group lists.
  if (ListsPane) ListsPane->ReadArchive();
  ListsPane->LoadDeckLists();
  // The archive view shows the sorted tree when it did at the last close.
  if (ListsPane && AppSettings.GroupsSorted && !ListsPane->Archive().PlayListsVisible)
    ListsPane->ShowTree(liArchivList);
  if (Shared) {
    // A copy of the archive and the play lists as they were at start.
    if (AppSettings.CreateDataBackup) CreateDataBackup(UserHasRight && UserHasRight(urArchiveReadOnly));
    RestoreSelectedGroup();
    if (FirstRun) AskBitmapsShown();
  }
  if (WindowEnabled) {
    // The titles played today get their marks again, and the status lines show the lists.
    ListsPane->RestorePlayedMarks();
    for (int32_t L = liDeck1; L <= liFileList; ++L) ListsPane->UpdateStatusLine(L);
    if (AppSettings.RipperVisible) CDPanel->CreateRipperWindow();
    if (CDPanel->RipperWindow) {
      // The panel shows the stored mode, and the window opens its drive.
      CDPanel->SetRipperMode(AppSettings.CDAMode);
      CDPanel->RipperWindow->ActivateDevices();
    }
    ApplyStartSwitches();
    ResumeAutoPlay();
    Desk->Feed->StatusTimer->SetEnabled(true);
  }
  RestartServerForm();
}

void TMainForm::SlowRound() {
  if (!WindowEnabled) return;
  bool DeckReloaded = false;
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Desk->Decks[D]->View();
    if (Desk->Decks[D]->Empty()) {
      ListsPane->AutoLoadDeck(D, DeckReloaded);
      continue;
    }
    if (!P.PosDragging && P.PosSlider) {
      P.PosSlider->SetPosition(P.PlayPosition);
      Desk->Mirror->ShowPosition(D, true);
    }
    if (Slow->TickCount % 2 == 0 && !P.Opening) Desk->Decks[D]->ShowLoopState(P.PlayPosition);
    SlowHousekeeping(D);
  }
  SlowAfterDecks();
}
