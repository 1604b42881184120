// The lists' status lines and the played marks: each list's line shows the total time of
// its titles, the time left to play (the titles not yet played today) or the number of
// its entries; a title played for long enough is marked in every list that holds it and
// kept in the day's history folder, from which the marks come back at the next start.
#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMBmpLED.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "lists/ListViews.h"
#include "lists/MainLists.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"

namespace {

// Modes of a status line.
constexpr int32_t StatusTotal = 0, StatusLeft = 1, StatusCount = 2;
constexpr int32_t StatusChars = 16;

}  // namespace

std::string ListStatusText(int32_t Mode, int32_t List, TStrings* Lines, TStringList* Played, int32_t NumChars) {
  std::string Prefix, Value;
  const int32_t Count = Lines ? Lines->Count() : 0;
  if (Mode == StatusCount) {
    Prefix = List == 2 ? "TRACKS: " : "FILES: ";
    Value = std::to_string(Count);
  } else {
    // A long list counts whole titles: reading every range would hold the window.
    const bool Whole = Count > 500;
    int64_t Sum = 0;
    for (int32_t I = 0; I < Count; ++I) {
      const std::string Line = Lines->Strings(I);
      int32_t At;
      if (Mode == StatusLeft && Played && Played->Find(ListLineFileName(Line), At)) continue;
      int32_t Start = 0, End = ListLineLength(Line);
      if (!Whole) {
        Start = ListLineStartPos(Line);
        if (const int32_t E = ListLineEndPos(Line); E > 0) End = E;
      }
      Sum += End - Start;
    }
    Prefix = Mode == StatusLeft ? "LEFT: " : "TOTAL: ";
    Value = MsToTimeStr64(false, Sum);
  }
  const int32_t Width = NumChars - int32_t(Prefix.size());
  if (int32_t(Value.size()) < Width) Value.insert(0, size_t(Width) - Value.size(), ' ');
  return Prefix + Value;
}

// Each line holds 16 characters of its font, whatever the skin's cells.
void TMainListsPane::BindStatusLines() {
  for (int32_t List = 0; List < 4; ++List)
    if (auto* L = dynamic_cast<TMMBitmapLabel*>(F.FindComponent("labelStatus" + std::to_string(List + 1))))
      L->SetNumChars(StatusChars);
}

void TMainListsPane::UpdateStatusLine(int32_t List) {
  if (List < 0 || List > 3) return;
  auto* Label = dynamic_cast<TMMBitmapLabel*>(F.FindComponent("labelStatus" + std::to_string(List + 1)));
  if (!Label) return;
  // The CD panel's list is the writer's compilation in writer mode: its line waits.
  if (List == 2 && WriterMode()) return;
  const int32_t Mode = List < 3 ? F.Desk->Decks[List]->View().ListStatus : FFileListStatus;
  TMMListBox* B = Box(List);
  Label->SetCaption(ListStatusText(Mode, List, B ? B->Items() : nullptr, Views().PlayedSet(), StatusChars));
}

void TMainListsPane::labelStatusClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return;
  const int32_t List = int32_t(C->Tag());
  if (List >= 0 && List < 3) {
    int32_t& Mode = F.Desk->Decks[List]->View().ListStatus;
    Mode = (Mode + 1) % 3;
  } else if (List == 3) {
    // The file list has no time left to play.
    FFileListStatus = FFileListStatus == StatusCount ? StatusTotal : StatusCount;
  }
  UpdateStatusLine(List);
}

void TMainListsPane::MarkTitlePlayed(int32_t Index, const std::string& Line, bool Add) {
  if (Line.empty()) return;
  const std::string Path = ListLineFileName(Line);
  TStringList* Played = Views().PlayedSet();
  int32_t At;
  if (!Played->Find(Path, At)) {
    Views().AddPlayed(Path);
    // The lists draw the mark at the right of each row of the path.
    for (int32_t L = liDeck1; L <= liFileList; ++L) {
      TMMListBox* B = Box(L);
      if (!B) continue;
      if (TMainLists::FindFileNameInList(B->Items(), 0, Line) >= 0) B->Invalidate();
      UpdateStatusLine(L);
    }
  }
  if (Add) AddPlayedHistory(Line);
  if (Index >= 0 && Index < DeckCount) UpdateStatusLine(DeckListNumber(Index));
}

void TMainListsPane::RestorePlayedMarks() {
  Screen->SetCursor(crHourGlass);
  try {
    for (const std::string& Line : PlayedHistory()) MarkTitlePlayed(6, Line, false);
  } catch (...) {
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
}
