// What loading titles needs of the window beside the decks themselves: the deck lists'
// lines (the lists pane's), the medium checks and the CD drive claims that decks, pads and
// the monitor share, and the ejects the ripper asks for.
#include <algorithm>

#include "DriveList.h"
#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/Controls.h"
#include "win/Log.h"

namespace {

// The cast to uint8_t keeps toupper defined for characters above 127. A line without a path gives
// '\0', and "d:" and "D:" give the same letter.
char CDDriveLetter(const std::string& Line) {
  std::string Path = ListLineFileName(Line);
  return Path.empty() ? '\0' : char(std::toupper(uint8_t(Path[0])));
}

}  // namespace

// With the wait list shown, decks 0 and 1 both give list 1; without it each has the list of its
// own number.
int32_t TMainListsPane::DeckListNumber(int32_t Deck) {
  if (Deck == 2) return 2;
  return AppSettings.ShowWaitList ? 1 : Deck;
}

int32_t TMainListsPane::FindListLine(int32_t List, const std::string& Line) {
  TStrings* L = GetListBox(List);
  if (!L || Line.empty()) return -1;
  for (int32_t I = 0; I < L->Count(); ++I)
    if (L->Strings(I) == Line) return I;
  // A list line, or the path alone.
  const std::string Path = Line.find("|TAG|") == std::string::npos ? Line : ListLineFileName(Line);
  for (int32_t I = 0; I < L->Count(); ++I)
    if (SameListPath(ListLineFileName(L->Strings(I)), Path)) return I;
  return -1;
}

// An index out of range is ignored, so a -1 from FindListLine may be passed straight in.
void TMainListsPane::DeleteListLine(int32_t List, int32_t Index) {
  TStrings* L = GetListBox(List);
  if (L && Index >= 0 && Index < L->Count()) L->Delete(Index);
}

// Claims the drive of a CD track for one kind of use; other files pass without a claim. Show
// decides only whether a refusal is also told to the user.
bool TMainForm::AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) {
  if (!IsCDAFile(ListLineFileName(Line))) return true;
  const char D = CDDriveLetter(Line);
  TMainDriveList& Drives = MainDriveList();
  auto Refuse = [&] {
    if (Show) ShowMainMessage(FormatLangStr(24, std::string(1, D)), 3000);
    return false;
  };
  // Kind 0 gives way to a kind 1 use of the drive. Nothing has been counted yet, so there is
  // nothing to undo.
  if (Kind == 0 && Drives.GetUseCount(D, 1) > 0) return Refuse();
  const int32_t Before = Drives.GetUseCount(D, Kind);
  const int32_t After = Drives.AddUse(D, Kind);
  if (After == Before) return true;
  // Kind 1 takes one use per drive, and so does kind 0 during startup: a count going from 1 to 2
  // is taken back to 1 and refused. Otherwise kind 0 may share the drive.
  if ((Kind == 1 || StartupLoading) && After > 1) {
    Drives.ReleaseUse(D, Kind);
    return Refuse();
  }
  return true;
}

// The drive is read from the line again, so the line and Kind must be those the claim was made
// with.
void TMainForm::ReleaseCDDrive(const std::string& Line, int32_t Kind) {
  if (IsCDAFile(ListLineFileName(Line))) MainDriveList().ReleaseUse(CDDriveLetter(Line), Kind);
}

bool TMainForm::CheckMediaPresent(TAudioFileInfo& Info, bool Ask, bool& Changed) {
  Changed = false;
  const bool CD = IsCDAFile(Info.FileName);
  const std::string Native = NativeListPath(Info.FileName);
  // A CD track is not settled by its path alone; it goes on to the label search, and without a
  // label it counts as missing.
  if (!CD && FileExists(Native)) return true;
  if (!Info.MediaLabel.empty()) {
    auto Search = [&] {
      TMainDriveList& Drives = MainDriveList();
      const std::string Want = ListLineUpperCase(Info.MediaLabel);
      for (char L = 'A'; L <= 'Z'; ++L) {
        if (!Drives.HasDrive(L) || ListLineUpperCase(Drives.MediaLabel(L)) != Want) continue;
        const std::string Moved = PathOnDrive(Info.FileName, L);
        Changed = Moved != Info.FileName;
        // The name is replaced before the file is looked for, so Info may hold the new path even
        // when the result is false. The first drive with the wanted label ends the search.
        Info.FileName = Moved;
        return CD || FileExists(NativeListPath(Info.FileName));
      }
      return false;
    };
    if (Search()) return true;
    if (!Ask) return false;
    AskForMedia(FormatLangStr(23, CD && !Info.Album.empty() ? Info.Album : Info.MediaLabel), 30000);
    // Whether the medium has been put in shows only by searching the drives again; there is no
    // third try.
    return Search();
  }
  if (CD) return false;
  // A title moved elsewhere is looked for; a file that is nowhere is missing, so that
  // its list line stays until its medium is back.
  const std::string Found = LocateAudioFile(Info.FileName);
  if (Found.empty() || Found == Info.FileName || !FileExists(NativeListPath(Found))) return false;
  Info.FileName = Found;
  Changed = true;
  return true;
}

bool TMainListsPane::CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) {
  TStrings* L = GetListBox(List);
  if (!L || Index < 0 || Index >= L->Count()) return false;
  TAudioFileInfo Info;
  ListLineToFileInfo(L->Strings(Index), Info);
  bool Changed = false;
  const bool Result = F.CheckMediaPresent(Info, Ask, Changed);
  // A path found on another drive or in another folder goes back into the list line, but only when
  // the title is really there.
  if (Result && Changed) L->SetStrings(Index, FileInfoToListLine(Info));
  for (int32_t D = 0; D < DeckCount; ++D)
    if (DeckListNumber(D) == List && (List != 0 || D == 0 || AppSettings.ShowWaitList)) {
      // The flag is set or cleared with the result. With the wait list shown, list 1 matches decks
      // 0 and 1, and the break leaves deck 1 alone; list 0 then matches no deck.
      F.Desk->Decks[D]->SetMediaMissing(!Result);
      if (List != 0 || !AppSettings.ShowWaitList) break;
    }
  return Result;
}

// Letter must be upper case, as CDDriveLetter returns it. With no deck to release the result is
// true and nothing is asked.
bool TMainForm::ReleaseDecksOnDrive(char Letter, bool Ask) {
  bool Asked = false;
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Desk->Decks[D]->View();
    if (Desk->Decks[D]->Empty() || !IsCDAFile(ListLineFileName(P.FileLine)) || CDDriveLetter(P.FileLine) != Letter ||
        MainDriveList().GetLockCount(Letter) <= 0)
      continue;
    if (Ask && !Asked) {
      Asked = true;
      // Asked once, at the first deck concerned, so a refusal leaves every deck loaded.
      if (!ConfirmMain(FormatLangStr(25, std::string(1, Letter)))) return false;
    }
    Desk->Decks[D]->SetMediaMissing(true);
    Desk->Decks[D]->Eject();
    ShowCurrentTitle(D, false);
  }
  return true;
}

// Deck 2 is ejected whatever it holds, with no question and no look at the drive.
void TMainForm::EjectRipperPlayer() {
  if (Desk->Decks[2]->Empty()) return;
  Desk->Decks[2]->SetMediaMissing(true);
  Desk->Decks[2]->Eject();
  ShowCurrentTitle(2, false);
}
