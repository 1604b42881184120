// Loading and ejecting a deck's title: a list line into the deck's channel with its range,
// volume, normalisation and cue memory; the list stepping around it.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Deck.h"
#include "Desk.h"
#include "HW.h"
#include "controls/MMCtrl.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "titles/users.h"
#include "vcl/Forms.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/RegIniFile.h"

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

// The MPEG scan's progress while a title opens: the channel reports it as loading, so the
// window keeps its stream going.
void ScanProgressCallback(int32_t, void* Channel) {
  auto* C = static_cast<TVIRurerFileChannel*>(Channel);
  if (C->OnLoading) C->OnLoading(C);
}

// The cue folder of the main settings, for a user who may load the administrator's cue
// points; "" without that right.
std::string AdminCueFolder() {
  if (!Users || Users->Count() == 0 || !Users->HasRight(urAdminCues)) return "";
  TRegIniFile Ini(SettingsKey);
  const std::string Folder = Ini.ReadString("General", "CuePath", CuePath);
  return IncludeTrailingPathDelimiter(IsWindowsFormPath(Folder) ? WinPathToNative(Folder) : Folder);
}

// Slots from the title's cue file in the cue folder, else from the administrator's.
bool LoadCueFile(const std::string& File, TMMCueMemory* Slots, int32_t Count) {
  if (CueMemLoadFromFile(CuePath, File, Slots, Count)) return true;
  const std::string Admin = AdminCueFolder();
  return !Admin.empty() && CueMemLoadFromFile(Admin, File, Slots, Count);
}

}  // namespace

double NormalizationGain(int32_t Peak, int32_t Average, bool UseNormalization, int32_t MinRmsPeak, int32_t MaxRmsPeak) {
  if (!UseNormalization) return 1.0;
  if (Average > 0 && Peak > 0 && MinRmsPeak > 0 && MaxRmsPeak > 0) {
    double C = ValueToDB(Average, 32768);
    double Lo = ValueToDB(MinRmsPeak, 32768);
    double Hi = ValueToDB(MaxRmsPeak, 32768);
    double Target = Hi + (Lo - Hi) * 0.5;
    if (C < Target) return ScaleByDB(32768, std::fabs(C - Target)) / 32768.0;
    // A cut divides 32758, as the gains stored with titles were always made.
    return 32758.0 / ScaleByDB(32768, std::fabs(Target - C));
  }
  if (Peak > 0 && Peak < 32767) return 32767.0 / Peak;
  return 1.0;
}

int32_t TDeck::NextListIndex(int32_t& Index) {
  TStrings* L = List();
  const int32_t Count = L ? L->Count() : 0;
  int32_t N = Index + 1;
  if (N >= Count) N = 0;
  if (N == Index) return -1;
  Index = N;
  return N;
}

int32_t TDeck::PrevListIndex(int32_t& Index) {
  TStrings* L = List();
  const int32_t Count = L ? L->Count() : 0;
  int32_t N = Index - 1;
  if (N < 0) N = Count - 1;
  if (N == Index) return -1;
  Index = N;
  return N;
}

void TDeck::LoadCueMemory(const TAudioFileInfo& Info) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  TControlerRec& Other = Peer().FRec;
  if (!FDesk.Auto->AutoPilot && !Other.FileLine.empty() &&
      SameListPath(ListLineFileName(Other.FileLine), ListLineFileName(P.FileLine))) {
    // The same title on both decks: this deck takes the other's points.
    CueMemCopyAll(Other.CueSlots, P.CueSlots, 6);
  } else {
    const std::string File = C->FileName();
    if (!LoadCueFile(File, P.CueSlots, 6)) LogMessage("No cue points for " + File);
    if (!LoadCueFile(File, &P.CueSlots[6], 1)) P.CueSlots[6].Index = 0;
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

bool TDeck::Load(int32_t Index) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!C) return false;
  TVIRurerEngine* E = C->Engine();
  if (!E || !E->GetOpened()) {
    if (E) FWindow.ShowDeviceError(E);
    return false;
  }
  TStrings* L = List();
  // A title listed before its header was read is read now.
  if (L && Index >= 0 && Index < L->Count() && !FillListLineNow(L, Index)) return false;
  bool Result = false;
  if (L && Index >= 0 && Index < L->Count()) {
    std::lock_guard<TMMCriticalSection> Hold(P.ChannelLock);
    P.Loading = 1;
    Screen->SetCursor(crHourGlass);
    std::string Line = L->Strings(Index);
    bool Claimed = true;
    try {
      Eject();
      // The line as the medium check left it (a title found elsewhere is rewritten).
      const bool Present = FLists->CheckListEntryMedia(ListNumber(), Index, true);
      Line = L->Strings(Index);
      if (!Present) throw Exception("Unable to Load file");
      if (!FHost.AcquireCDDrive(Line, 0, true)) {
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
          // A variable-rate title, or any MPEG title while automatic play runs on, gets
          // its seek table built once, so that its length and seeks are exact.
          if (C->GetFileType() == ftMpeg && (C->GetBitRate() == 0 || FDesk.Auto->ContinuousAutoPlay()) &&
              CompanionFile(Path, ".scn").empty())
            C->ScanMpegFile(1, C, ScanProgressCallback);
          C->SetRangeStart(Info.StartPos);
          C->SetRangeEnd(Info.EndPos);
          P.TitleVolume = Info.Volume;
          P.TitlePanning = Info.Panning;
          C->SetBasePitch(Info.Pitch * 0.1);
          if (FDesk.Auto->AutoPilot && FIndex < 2)
            C->SetVolume(-10000);
          else
            FHost.ApplyPlayerVolume(FIndex);
          C->SetNormalizeGain(NormalizationGain(Info.PeakLevel, Info.AverageLevel, AppSettings.UseNormalization,
                                                AppSettings.MinRmsPeak, AppSettings.MaxRmsPeak));
          FLists->ShowCurrentTitle(FIndex, true);
          C->Preload();
          C->ResetBPM();
          P.LastCueSlot = -1;
          if (FIndex < 2) {
            if (!FDesk.Auto->AutoPilot) LoadCueMemory(Info);
            P.TrackList.clear();
            if (PTrackListBlock B = ReadTrackListBlock(Path)) P.TrackList = *B;
            ShowCuePointLamps(false);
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
          FWindow.SetLampGlyph(P.ledCueState, CueCued, false, true);
          ShowTimeDigits(true, false, 0x00FF00);
          ShowTime(C->GetPositionTime(), true);
          ShowPitchDigits(true);
          if (P.PosSlider) P.PosSlider->SetEnabled(true);
          FDesk.Mirror->ShowPosition(FIndex, true);
        } catch (...) {
          P.Opening = 0;
          throw;
        }
        P.Opening = 0;
        SetTitleVisible(true);
        ShowLoopState(C->GetPositionTime());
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
      LoadFailedCleanup(Index, Line, Missing);
    }
    Screen->SetCursor(crDefault);
    P.Loading = 0;
    if (!Claimed) return false;
  }
  FLists->ShowCurrentTitle(FIndex, true);
  return Result;
}

void TDeck::LoadFailedCleanup(int32_t Index, const std::string& Line, bool Missing) {
  TControlerRec& P = FRec;
  P.LoadFailed = 1;
  P.MediaMissing = Missing || IsCDAFile(ListLineFileName(Line));
  std::lock_guard<TMMCriticalSection> Hold(P.ChannelLock);
  TDeckBusy Busy(*this);
  if (P.PosSlider) P.PosSlider->SetEnabled(false);
  FDesk.Mirror->ShowPosition(FIndex, true);
  SetTitleVisible(false);
  SetTitleText("");
  ShowMainMessage(FormatLangStr(9, TitleFileName(ListLineFileName(Line))), 3000);
  if (!Missing) FLists->DeleteListLine(ListNumber(), Index);
  P.FileLine.clear();
  if (P.AudioPlayer) P.AudioPlayer->SetFileName("");
  // The continuation moves on: a kept line would be retried for ever.
  P.ReloadIndex = Missing ? Index + 1 : Index;
  P.RetryNext = !P.SinglePlay && P.EndReached;
}

void TDeck::SaveCueMemory() {
  TControlerRec& P = FRec;
  const std::string File = P.AudioPlayer->FileName();
  if (!CueMemSaveToFile(CuePath, File, P.CueSlots, 6)) ShowMainMessage("Unable to save Cue-Points", 1000);
  if (!CueMemSaveToFile(CuePath, File, &P.CueSlots[6], 1)) ShowMainMessage("Unable to save Sample Memory", 1000);
}

void TDeck::Eject() {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!C) return;
  std::lock_guard<TMMCriticalSection> Hold(P.ChannelLock);
  TDeckBusy Busy(*this);
  Stop();
  const std::string File = C->FileName();
  if (!C->IsEmpty()) {
    FHost.ReleaseCDDrive(P.FileLine, 0);
    CancelLoopCapture();
    if (FIndex < 2) {
      if (P.CueMemLoaded) SaveCueMemory();
      CueMemClearAll(P.CueSlots, 6);
      CueMemClear(&P.CueSlots[7]);
      C->EndLoop(true);
      CueMemClear(&P.CueSlots[6]);
      P.CueMemLoaded = 0;
      P.LoopBLoaded = 0;
      P.LastCueSlot = -1;
      ShowCuePointLamps(false);
      P.TrackList.clear();
    }
    // The seek table of a short title, or of one whose table the scan made only for this
    // play, goes with it.
    std::string Scn = CompanionFile(File, ".scn");
    const bool VBR = C->GetFileType() == ftMpeg && C->GetBitRate() == 0;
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
  FDesk.Mirror->ShowPosition(FIndex, true);
  SetTitleVisible(false);
  SetTitleText("");
  if (FIndex < 2 && P.PitchDiffMode) P.PitchDiffMode = 0;
  FlushPendingTagWrites();
  if (HWForm && HWForm->RemoteConnected()) HWForm->FlushRemotes();
}

bool TDeck::LoadNext() {
  TControlerRec& P = FRec;
  if (Plays() && AppSettings.LoadOnlyIfStopped) return false;
  TStrings* L = List();
  const int32_t Number = ListNumber();
  int32_t& Cell = *P.ListIndexRef;
  Cell = FLists->FindListLine(Number, P.FileLine);
  const int32_t Previous = Cell;
  int32_t Next;
  if (P.RemoteTrackMode && P.RemoteListPos >= 0) {
    Next = P.RemoteListPos;
    P.RemoteListPos = -1;
    FDesk.Mirror->ShowListPosition(FIndex, true);
  } else {
    const bool Shared = AppSettings.ShowWaitList && FIndex < 2;
    if (Shared) {
      const int32_t OtherAt = FLists->FindListLine(Number, Peer().FRec.FileLine);
      if (Cell < OtherAt || Cell == L->Count() - 1) Cell = OtherAt;
    }
    Next = NextListIndex(Cell);
    if (Next == -1 && L->Count() > 0) Next = 0;
    if (Shared && Next == Previous) ++Next;
  }
  // The load checks the entry's medium itself; a missing one keeps its line and leaves
  // the continuation to the slow timer.
  return Load(Next);
}

int32_t TDeck::TrackNumberAt(int32_t Ms) {
  const std::vector<uint8_t>& B = FRec.TrackList;
  if (B.empty()) return -1;
  std::vector<TTrackListEntry> Entries = TrackListEntries(B);
  for (auto It = Entries.rbegin(); It != Entries.rend(); ++It)
    if (It->StartMs <= Ms) return It->Index;
  return 0;
}
