// Loading and ejecting titles: a list line into a deck's channel with its range, volume,
// normalisation and cue memory; the medium checks, the CD drive claims and the list
// stepping around them.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "DriveList.h"
#include "HW.h"
#include "Main.h"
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

// Only a regular file is opened: a FIFO or a device would hold the main thread in its open.
bool IsRegularFile(const std::string& Path) {
  std::error_code E;
  return std::filesystem::is_regular_file(Path, E);
}

namespace {

// The companion found as the system finds files: the exact name first, then without
// regard to case.
std::string CompanionFile(const std::string& Path, const std::string& Extension) {
  std::filesystem::path P(Path);
  P.replace_extension(Extension);
  std::error_code E;
  if (std::filesystem::exists(P, E)) return P.string();
  std::string Want = P.filename().string();
  for (const auto& D : std::filesystem::directory_iterator(P.parent_path(), E)) {
    std::string Name = D.path().filename().string();
    if (Name.size() == Want.size() && std::equal(Name.begin(), Name.end(), Want.begin(), [](char A, char B) {
          return std::toupper(uint8_t(A)) == std::toupper(uint8_t(B));
        }))
      return D.path().string();
  }
  return "";
}

char CDDriveLetter(const std::string& Line) {
  std::string Path = ListLineFileName(Line);
  return Path.empty() ? '\0' : char(std::toupper(uint8_t(Path[0])));
}

}  // namespace

std::string TitleFileName(const std::string& Path) {
  const size_t P = Path.find_last_of("/\\");
  return P == std::string::npos ? Path : Path.substr(P + 1);
}


int32_t TMainForm::DeckListNumber(int32_t Deck) {
  if (Deck == 2) return 2;
  return AppSettings.ShowWaitList ? 1 : Deck;
}

int32_t TMainForm::FindListLine(int32_t List, const std::string& Line) {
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

void TMainForm::DeleteListLine(int32_t List, int32_t Index) {
  TStrings* L = GetListBox(List);
  if (L && Index >= 0 && Index < L->Count()) L->Delete(Index);
}


bool TMainForm::DeckEmpty(int32_t Deck) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  return !C || C->IsEmpty();
}

bool TMainForm::DeckPlays(int32_t Deck) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  return C && !C->IsEmpty() && C->GetPlaying() && !C->Paused() && !C->SeekMode();
}

bool TMainForm::DeckStopped(int32_t Deck) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  return !C || (!C->GetPlaying() && !C->Paused() && !C->SeekMode());
}

bool TMainForm::AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) {
  if (!IsCDAFile(ListLineFileName(Line))) return true;
  const char D = CDDriveLetter(Line);
  TMainDriveList& Drives = MainDriveList();
  auto Refuse = [&] {
    if (Show) ShowMainMessage(FormatLangStr(24, std::string(1, D)), 3000);
    return false;
  };
  if (Kind == 0 && Drives.GetUseCount(D, 1) > 0) return Refuse();
  const int32_t Before = Drives.GetUseCount(D, Kind);
  const int32_t After = Drives.AddUse(D, Kind);
  if (After == Before) return true;
  if ((Kind == 1 || StartupLoading) && After > 1) {
    Drives.ReleaseUse(D, Kind);
    return Refuse();
  }
  return true;
}

void TMainForm::ReleaseCDDrive(const std::string& Line, int32_t Kind) {
  if (IsCDAFile(ListLineFileName(Line))) MainDriveList().ReleaseUse(CDDriveLetter(Line), Kind);
}

bool TMainForm::CheckMediaPresent(TAudioFileInfo& Info, bool Ask, bool& Changed) {
  Changed = false;
  const bool CD = IsCDAFile(Info.FileName);
  const std::string Native = NativeListPath(Info.FileName);
  if (!CD && FileExists(Native)) return true;
  if (!Info.MediaLabel.empty()) {
    auto Search = [&] {
      TMainDriveList& Drives = MainDriveList();
      const std::string Want = ListLineUpperCase(Info.MediaLabel);
      for (char L = 'A'; L <= 'Z'; ++L) {
        if (!Drives.HasDrive(L) || ListLineUpperCase(Drives.MediaLabel(L)) != Want) continue;
        std::string Moved = Info.FileName;
        if (!Moved.empty()) Moved[0] = L;
        Changed = Moved != Info.FileName;
        Info.FileName = Moved;
        return CD || FileExists(NativeListPath(Info.FileName));
      }
      return false;
    };
    if (Search()) return true;
    if (!Ask) return false;
    AskForMedia(FormatLangStr(23, CD && !Info.Album.empty() ? Info.Album : Info.MediaLabel), 30000);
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

bool TMainForm::CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) {
  TStrings* L = GetListBox(List);
  if (!L || Index < 0 || Index >= L->Count()) return false;
  TAudioFileInfo Info;
  ListLineToFileInfo(L->Strings(Index), Info);
  bool Changed = false;
  const bool Result = CheckMediaPresent(Info, Ask, Changed);
  if (Result && Changed) L->SetStrings(Index, FileInfoToListLine(Info));
  for (int32_t D = 0; D < DeckCount; ++D)
    if (DeckListNumber(D) == List && (List != 0 || D == 0 || AppSettings.ShowWaitList)) {
      Players[D].MediaMissing = !Result;
      if (List != 0 || !AppSettings.ShowWaitList) break;
    }
  return Result;
}

int32_t TMainForm::NextListIndex(int32_t Deck, int32_t& Index) {
  TStrings* L = DeckList(Deck);
  const int32_t Count = L ? L->Count() : 0;
  int32_t N = Index + 1;
  if (N >= Count) N = 0;
  if (N == Index) return -1;
  Index = N;
  return N;
}

int32_t TMainForm::PrevListIndex(int32_t Deck, int32_t& Index) {
  TStrings* L = DeckList(Deck);
  const int32_t Count = L ? L->Count() : 0;
  int32_t N = Index - 1;
  if (N < 0) N = Count - 1;
  if (N == Index) return -1;
  Index = N;
  return N;
}

void TMainForm::LoadCueMemory(int32_t Deck, const TAudioFileInfo& Info) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  const int32_t Other = 1 - Deck;
  if (!AutoPilot && !Players[Other].FileLine.empty() &&
      SameListPath(ListLineFileName(Players[Other].FileLine), ListLineFileName(P.FileLine))) {
    // The same title on both decks: this deck takes the other's points.
    CueMemCopyAll(Players[Other].CueSlots, P.CueSlots, 6);
  } else {
    const std::string File = C->FileName();
    if (!CueMemLoadFromFile(CuePath, File, P.CueSlots, 6)) LogMessage("No cue points for " + File);
    if (!CueMemLoadFromFile(CuePath, File, &P.CueSlots[6], 1)) P.CueSlots[6].Index = 0;
  }
  if (CueMemIsEmpty(P.CueSlots, 6) && Info.CuePoints.Count > 0) {
    // The list line's cue points fill the slots from the title's audio.
    for (int32_t K = 0; K < std::min(Info.CuePoints.Count, 6); ++K) {
      const int32_t Ms = Info.CuePoints.Positions[K];
      if (Ms < C->RangeStart() || (C->RangeEnd() >= 0 && Ms > C->RangeEnd())) continue;
      int32_t Bytes = int32_t(WaveMsToBytes(C->GetPWaveFormat(), Ms - C->RangeStart()));
      CueMemLoadFromChannel(C, Bytes, &P.CueSlots[K]);
    }
  }
  P.CueMemLoaded = 1;
}

bool TMainForm::LoadPlayer(int32_t Deck, int32_t Index) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!C) return false;
  TVIRurerEngine* E = C->Engine();
  if (!E || !E->GetOpened()) {
    if (E) ShowDeviceError(E);
    return false;
  }
  TStrings* L = DeckList(Deck);
  bool Result = false;
  if (L && Index >= 0 && Index < L->Count()) {
    std::lock_guard<TMMCriticalSection> Hold(P.ChannelLock);
    P.Loading = 1;
    Screen->SetCursor(crHourGlass);
    std::string Line = L->Strings(Index);
    bool Claimed = true;
    try {
      EjectPlayer(Deck);
      // The line as the medium check left it (a title found elsewhere is rewritten).
      const bool Present = CheckListEntryMedia(DeckListNumber(Deck), Index, true);
      Line = L->Strings(Index);
      if (!Present) throw Exception("Unable to Load file");
      if (!AcquireCDDrive(Line, 0, true)) {
        P.MediaMissing = 1;
        Claimed = false;
      } else {
        P.FileLine = Line;
        TAudioFileInfo Info;
        ListLineToFileInfo(Line, Info);
        const std::string Path = NativeListPath(Info.FileName);
        if (IsCDAFile(Info.FileName) || IsRegularFile(Path)) C->SetFileName(Path);
        if (C->IsEmpty()) throw Exception("Load Error");
        P.Opening = 1;
        try {
          C->SetRangeStart(Info.StartPos);
          C->SetRangeEnd(Info.EndPos);
          P.TitleVolume = Info.Volume;
          P.TitlePanning = Info.Panning;
          C->SetBasePitch(Info.Pitch * 0.1);
          if (AutoPilot && Deck < 2)
            C->SetVolume(-10000);
          else
            ApplyPlayerVolume(Deck);
          C->SetNormalizeGain(NormalizationGain(Info.PeakLevel, Info.AverageLevel, AppSettings.UseNormalization,
                                                AppSettings.MinRmsPeak, AppSettings.MaxRmsPeak));
          ShowCurrentTitle(Deck, true);
          C->Preload();
          C->ResetBPM();
          P.LastCueSlot = -1;
          if (Deck < 2) {
            if (!AutoPilot) LoadCueMemory(Deck, Info);
            P.TrackList.clear();
            if (PTrackListBlock B = ReadTrackListBlock(Path)) P.TrackList = *B;
            ShowCuePointLamps(Deck, false);
          }
          if (P.PosSlider) {
            P.PosSlider->SetRange(0, std::max(C->GetRangeLength(), 1));
            P.PosSlider->SetPosition(C->GetPositionTime());
          }
          if (P.PitchOn) {
            if (P.TempoMode)
              C->SetTempo(-(P.PitchSlider ? P.PitchSlider->Position() : 0) * 0.1);
            else
              C->SetPitch(-(P.PitchSlider ? P.PitchSlider->Position() : 0) * 0.1);
          }
          SetLampGlyph(P.ledCueState, CueCued, false, true);
          ShowTimeDigits(Deck, true, false, 0x00FF00);
          ShowTime(Deck, C->GetPositionTime(), true);
          ShowPitchDigits(Deck, true);
          if (P.PosSlider) P.PosSlider->SetEnabled(true);
          RemoteShowPosition(Deck, true);
        } catch (...) {
          P.Opening = 0;
          throw;
        }
        P.Opening = 0;
        SetTitleVisible(Deck, true);
        P.LoadFailed = 0;
        Result = true;
      }
    } catch (Exception& Error) {
      LogMessage("Load failed: " + Error.Message());
      // A title whose file or medium is merely missing keeps its line, so that the list
      // loses nothing while a stick is unplugged; one that cannot be opened goes.
      // A CD track without a medium label can never be found again.
      const std::string Path = ListLineFileName(Line);
      const bool Missing = IsCDAFile(Path) ? !ListLineMediaLabel(Line).empty() : !FileExists(NativeListPath(Path));
      LoadFailedCleanup(Deck, Index, Line, Missing);
    }
    Screen->SetCursor(crDefault);
    P.Loading = 0;
    if (!Claimed) return false;
  }
  ShowCurrentTitle(Deck, true);
  return Result;
}

void TMainForm::LoadFailedCleanup(int32_t Deck, int32_t Index, const std::string& Line, bool Missing) {
  TControlerRec& P = Players[Deck];
  P.LoadFailed = 1;
  P.MediaMissing = Missing || IsCDAFile(ListLineFileName(Line));
  std::lock_guard<TMMCriticalSection> Hold(P.ChannelLock);
  TDeckBusy Busy(P.BusyCount);
  if (P.PosSlider) P.PosSlider->SetEnabled(false);
  RemoteShowPosition(Deck, true);
  SetTitleVisible(Deck, false);
  ShowMainMessage(FormatLangStr(9, TitleFileName(ListLineFileName(Line))), 3000);
  if (!Missing) DeleteListLine(DeckListNumber(Deck), Index);
  P.FileLine.clear();
  if (P.AudioPlayer) P.AudioPlayer->SetFileName("");
  // The continuation moves on: a kept line would be retried for ever.
  P.ReloadIndex = Missing ? Index + 1 : Index;
  P.RetryNext = !P.SinglePlay && P.EndReached;
}

void TMainForm::SaveCueMemory(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  const std::string File = P.AudioPlayer->FileName();
  if (!CueMemSaveToFile(CuePath, File, P.CueSlots, 6)) ShowMainMessage("Unable to save Cue-Points", 1000);
  if (!CueMemSaveToFile(CuePath, File, &P.CueSlots[6], 1)) ShowMainMessage("Unable to save Sample Memory", 1000);
}

void TMainForm::EjectPlayer(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!C) return;
  std::lock_guard<TMMCriticalSection> Hold(P.ChannelLock);
  TDeckBusy Busy(P.BusyCount);
  StopPlayer(Deck);
  const std::string File = C->FileName();
  if (!C->IsEmpty()) {
    ReleaseCDDrive(P.FileLine, 0);
    CancelLoopCapture(Deck);
    if (Deck < 2) {
      if (P.CueMemLoaded) SaveCueMemory(Deck);
      CueMemClearAll(P.CueSlots, 6);
      CueMemClear(&P.CueSlots[7]);
      C->EndLoop(true);
      CueMemClear(&P.CueSlots[6]);
      P.CueMemLoaded = 0;
      P.LoopBLoaded = 0;
      P.LastCueSlot = -1;
      ShowCuePointLamps(Deck, false);
      P.TrackList.clear();
    }
    // The seek table of a short title, or of one whose table the scan made only for this
    // play, goes with it.
    std::string Scn = CompanionFile(File, ".scn");
    const bool VBR = ListLineBitRate(P.FileLine) == 0;
    if (!Scn.empty() && C->GetRangeLength() < 600000 && (!AppSettings.ScanVBRFiles || !VBR))
      std::filesystem::remove(Scn);
  }
  C->Release();
  C->SetFileName("");
  P.FileLine.clear();
  P.PlayStartTime = -1;
  if (P.PosSlider) {
    P.PosSlider->SetEnabled(false);
    P.PosSlider->SetPosition(0);
  }
  RemoteShowPosition(Deck, true);
  SetTitleVisible(Deck, false);
  if (Deck < 2 && P.PitchDiffMode) P.PitchDiffMode = 0;
  FlushPendingTagWrites();
  if (HWForm && HWForm->RemoteConnected()) HWForm->FlushRemotes();
}

bool TMainForm::LoadNextTitle(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  if (DeckPlays(Deck) && AppSettings.LoadOnlyIfStopped) return false;
  TStrings* L = DeckList(Deck);
  const int32_t List = DeckListNumber(Deck);
  int32_t& Cell = *P.ListIndexRef;
  Cell = FindListLine(List, P.FileLine);
  const int32_t Previous = Cell;
  int32_t Next;
  if (P.RemoteTrackMode && P.RemoteListPos >= 0) {
    Next = P.RemoteListPos;
    P.RemoteListPos = -1;
    RemoteShowListPosition(Deck, true);
  } else {
    const bool Shared = AppSettings.ShowWaitList && Deck < 2;
    if (Shared) {
      const int32_t OtherAt = FindListLine(List, Players[1 - Deck].FileLine);
      if (Cell < OtherAt || Cell == L->Count() - 1) Cell = OtherAt;
    }
    Next = NextListIndex(Deck, Cell);
    if (Next == -1 && L->Count() > 0) Next = 0;
    if (Shared && Next == Previous) ++Next;
  }
  // The load checks the entry's medium itself; a missing one keeps its line and leaves
  // the continuation to the slow timer.
  return LoadPlayer(Deck, Next);
}

bool TMainForm::ReleaseDecksOnDrive(char Letter, bool Ask) {
  bool Asked = false;
  for (int32_t D = 0; D < DeckCount; ++D) {
    TControlerRec& P = Players[D];
    if (DeckEmpty(D) || !IsCDAFile(ListLineFileName(P.FileLine)) || CDDriveLetter(P.FileLine) != Letter ||
        MainDriveList().GetLockCount(Letter) <= 0)
      continue;
    if (Ask && !Asked) {
      Asked = true;
      if (!ConfirmMain(FormatLangStr(25, std::string(1, Letter)))) return false;
    }
    P.MediaMissing = 1;
    EjectPlayer(D);
    ShowCurrentTitle(D, false);
  }
  return true;
}

void TMainForm::EjectRipperPlayer() {
  if (DeckEmpty(2)) return;
  Players[2].MediaMissing = 1;
  EjectPlayer(2);
  ShowCurrentTitle(2, false);
}

int32_t TMainForm::TrackNumberAt(int32_t Deck, int32_t Ms) {
  const std::vector<uint8_t>& B = Players[Deck].TrackList;
  if (B.empty()) return -1;
  std::vector<TTrackListEntry> Entries = TrackListEntries(B);
  for (auto It = Entries.rbegin(); It != Entries.rend(); ++It)
    if (It->StartMs <= Ms) return It->Index;
  return 0;
}
