// The deck lists kept across runs: each deck gets back the list and the title it held,
// and an empty deck takes its next title from its list on the slow timer's tick.
#include <algorithm>

#include "Main.h"
#include "MainListsPane.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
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

bool TMainListsPane::SaveDeckLists() {
  bool Ok = true;
  for (int32_t L = 0; L < 2; ++L) {
    const std::string Path = PlayListPath + DeckListFiles[L];
    TStrings* Lines = GetListBox(L);
    if (FDeckListUnread[L]) {
      // The file read at start held no list: it stays as it is while the deck's list is
      // empty, and is set aside under a name of its own before a list is saved over it.
      if (Lines->Count() == 0) continue;
      const std::string Aside = FreeAsideName(Path);
      if (!FileExists(Path) || RenameFile(Path, Aside)) {
        if (FileExists(Aside)) LogMessage("The deck list " + Path + " that could not be read is kept as " + Aside);
        FDeckListUnread[L] = false;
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
    AppSettings.Player[D].ReloadIndex = std::max(FindListLine(DeckListNumber(D), F.Desk->Decks[D]->View().FileLine), 0);
  return Ok;
}

void TMainListsPane::LoadDeckLists() {
  for (int32_t L = 0; L < 2; ++L) {
    const std::string Path = PlayListPath + DeckListFiles[L];
    if (!FileExists(Path)) continue;
    int32_t Missing = 0;
    {
      // Titles listed by their paths have their headers read in the background: a long
      // list is there at once, and the window and the server answer meanwhile.
      TListFill Fill(GetListBox(L));
      FDeckListUnread[L] = !LoadListFile(GetListBox(L), Path, false, Missing, false);
    }
    if (FDeckListUnread[L]) LogMessage("Unable to read " + Path + ": the file is kept as it is");
  }
  for (int32_t D = 0; D < DeckCount; ++D) {
    const int32_t Index = AppSettings.Player[D].ReloadIndex;
    F.Desk->Decks[D]->View().ReloadIndex = Index;
    // Lines before it leave the list as their files are found to hold no title: the
    // deck's line is looked for again when the deck takes it.
    TStrings* L = DeckList(D);
    FReloadLine[D] = L && Index >= 0 && Index < L->Count() ? L->Strings(Index) : std::string();
  }
}

void TMainListsPane::AutoLoadDeck(int32_t Deck, bool& DeckReloaded) {
  TDeckView& P = F.Desk->Decks[Deck]->View();
  TVIRurerFileChannel* C = F.Desk->Decks[Deck]->Channel();
  TStrings* L = DeckList(Deck);
  const bool SingleWaitList = AppSettings.ShowWaitList;
  if (!C || !C->Engine() || !C->Engine()->GetOpened() || F.Desk->Decks[Deck]->Loading()) return;
  // A missing medium stops the automatic load, except for the one continuation after a
  // title's end whose next entry was missing: its line stays, so the next one is tried.
  if (L->Count() == 0 || !F.Desk->Decks[Deck]->Idle() || (F.Desk->Decks[Deck]->MediaMissing() && !P.RetryNext)) return;
  if (AppSettings.RemoveDoneFiles && SingleWaitList && GetListBox(1)->Count() < 2) return;
  if (!FReloadLine[Deck].empty()) {
    P.ReloadIndex = MovedLineIndex(L, FReloadLine[Deck], P.ReloadIndex);
    FReloadLine[Deck].clear();
  }
  int32_t Start = P.ReloadIndex;
  if (SingleWaitList && Deck == 1 && DeckReloaded) {
    const int32_t Other = FindListLine(DeckListNumber(0), F.Desk->Decks[0]->View().FileLine);
    Start = Other >= P.ReloadIndex ? Other + 1 : P.ReloadIndex;
  }
  P.ReloadIndex = 0;
  if (Start < 0 || Start >= L->Count()) Start = 0;
  P.StartIndex = Start;
  if (CheckListEntryMedia(DeckListNumber(Deck), Start, true) && F.Desk->Decks[Deck]->Load(Start)) {
    DeckReloaded = true;
    if (P.RetryNext) F.Desk->Decks[Deck]->TogglePlay();
  } else {
    F.Desk->Decks[Deck]->SetMediaMissing(true);
  }
  P.StartIndex = 0;
  P.RetryNext = 0;
}
