// The slow timer's deferred start-up and its automatic load of empty decks, and the
// deck lists kept across runs: each deck gets back the list and the title it held.
#include <algorithm>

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

namespace {

const char* const DeckListFiles[2] = {"PLAYERA.LST", "PLAYERB.LST"};

// "<file>.damaged", or "<file>.damaged<n>" when that is taken.
std::string FreeAsideName(const std::string& Path) {
  std::string Name = Path + ".damaged";
  for (int32_t N = 2; FileExists(Name); ++N) Name = Path + ".damaged" + std::to_string(N);
  return Name;
}

// Where Line, listed at Index, stands now that lines before it may have left the list:
// the nearest line at or above Index of its entry id and path (its header read meanwhile).
int32_t MovedLineIndex(TStrings* List, const std::string& Line, int32_t Index) {
  const int32_t Id = ListLineEntryID(Line);
  const std::string Path = ListLineFileName(Line);
  for (int32_t I = std::min(Index, List->Count() - 1); I >= 0; --I) {
    const std::string At = List->Strings(I);
    if (ListLineEntryID(At) == Id && ListLineFileName(At) == Path) return I;
  }
  return Index;
}

}  // namespace

void TMainForm::MakeSlowTimer() {
  SlowTimer = new TTimer(this);
  SlowTimer->SetEnabled(false);
  SlowTimer->SetInterval(250);
  SlowTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SlowTimerTimer));
}

bool TMainForm::SaveDeckLists() {
  bool Ok = true;
  for (int32_t L = 0; L < 2; ++L) {
    const std::string Path = PlayListPath + DeckListFiles[L];
    TStrings* Lines = GetListBox(L);
    if (DeckListUnread[L]) {
      // The file read at start held no list: it stays as it is while the deck's list is
      // empty, and is set aside under a name of its own before a list is saved over it.
      if (Lines->Count() == 0) continue;
      const std::string Aside = FreeAsideName(Path);
      if (!FileExists(Path) || RenameFile(Path, Aside)) {
        if (FileExists(Aside)) LogMessage("The deck list " + Path + " that could not be read is kept as " + Aside);
        DeckListUnread[L] = false;
      } else {
        LogMessage("Unable to set " + Path + " aside: the deck's list is not saved");
        Ok = false;
        continue;
      }
    }
    // An empty list leaves no file; a failed write keeps the old one whole. Titles still
    // read in the background are kept by their paths and read at the next start.
    if (!SaveListFile(Lines, Path, false) && Lines->Count() > 0) {
      LogMessage("Unable to save " + Path);
      Ok = false;
    }
  }
  for (int32_t D = 0; D < DeckCount; ++D)
    AppSettings.Player[D].ReloadIndex = std::max(FindListLine(DeckListNumber(D), Desk->Decks[D]->View().FileLine), 0);
  return Ok;
}

void TMainForm::LoadDeckLists() {
  for (int32_t L = 0; L < 2; ++L) {
    const std::string Path = PlayListPath + DeckListFiles[L];
    if (!FileExists(Path)) continue;
    int32_t Missing = 0;
    {
      // Titles listed by their paths have their headers read in the background: a long
      // list is there at once, and the window and the server answer meanwhile.
      TListFill Fill(GetListBox(L));
      DeckListUnread[L] = !LoadListFile(GetListBox(L), Path, false, Missing, false);
    }
    if (DeckListUnread[L]) LogMessage("Unable to read " + Path + ": the file is kept as it is");
  }
  for (int32_t D = 0; D < DeckCount; ++D) {
    const int32_t Index = AppSettings.Player[D].ReloadIndex;
    Desk->Decks[D]->View().ReloadIndex = Index;
    // Lines before it leave the list as their files are found to hold no title: the
    // deck's line is looked for again when the deck takes it.
    TStrings* L = DeckList(D);
    ReloadLine[D] = L && Index >= 0 && Index < L->Count() ? L->Strings(Index) : std::string();
  }
}

void TMainForm::AutoLoadDeck(int32_t Deck, bool& DeckReloaded) {
  TDeckView& P = Desk->Decks[Deck]->View();
  TVIRurerFileChannel* C = Desk->Decks[Deck]->Channel();
  TStrings* L = DeckList(Deck);
  const bool SingleWaitList = AppSettings.ShowWaitList;
  if (!C || !C->Engine() || !C->Engine()->GetOpened() || Desk->Decks[Deck]->Loading()) return;
  // A missing medium stops the automatic load, except for the one continuation after a
  // title's end whose next entry was missing: its line stays, so the next one is tried.
  if (L->Count() == 0 || !Desk->Decks[Deck]->Idle() || (P.MediaMissing && !P.RetryNext)) return;
  if (AppSettings.RemoveDoneFiles && SingleWaitList && GetListBox(1)->Count() < 2) return;
  if (!ReloadLine[Deck].empty()) {
    P.ReloadIndex = MovedLineIndex(L, ReloadLine[Deck], P.ReloadIndex);
    ReloadLine[Deck].clear();
  }
  int32_t Start = P.ReloadIndex;
  if (SingleWaitList && Deck == 1 && DeckReloaded) {
    const int32_t Other = FindListLine(DeckListNumber(0), Desk->Decks[0]->View().FileLine);
    Start = Other >= P.ReloadIndex ? Other + 1 : P.ReloadIndex;
  }
  P.ReloadIndex = 0;
  if (Start < 0 || Start >= L->Count()) Start = 0;
  P.StartIndex = Start;
  if (CheckListEntryMedia(DeckListNumber(Deck), Start, true) && Desk->Decks[Deck]->Load(Start)) {
    DeckReloaded = true;
    if (P.RetryNext) Desk->Decks[Deck]->TogglePlay();
  } else {
    P.MediaMissing = 1;
  }
  P.StartIndex = 0;
  P.RetryNext = 0;
}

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

void TMainForm::SlowTimerTimer(TObject*) {
  // A handler that pumps messages may bring the next tick in while this one runs.
  struct TNest {
    std::atomic<int32_t>& N;
    ~TNest() { --N; }
  } Nest{SlowNesting};
  if (++SlowNesting > 1) return;
  ++SlowTickCount;
  if (!StartupDone) {
    ReadStartSwitches();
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
      LoadSettings(AutoStartSwitch, ShuffleSwitch);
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
    LoadDeckLists();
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
      RestorePlayedMarks();
      for (int32_t L = liDeck1; L <= liFileList; ++L) UpdateListStatus(L);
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
    StartupDone = true;
    return;
  }
  if (!WindowEnabled) return;
  bool DeckReloaded = false;
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Desk->Decks[D]->View();
    if (Desk->Decks[D]->Empty()) {
      AutoLoadDeck(D, DeckReloaded);
      continue;
    }
    if (!P.PosDragging && P.PosSlider) {
      P.PosSlider->SetPosition(P.PlayPosition);
      Desk->Mirror->ShowPosition(D, true);
    }
    if (SlowTickCount % 2 == 0 && !P.Opening) Desk->Decks[D]->ShowLoopState(P.PlayPosition);
    SlowHousekeeping(D);
  }
  SlowAfterDecks();
}
