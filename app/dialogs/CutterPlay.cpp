// The cutter's playback (the play list of the play range less the cuts, the locator that
// follows the output and jumps the cuts, scrubbing and marker drags while playing, the
// transport) and its export of a range as WAV, MP3 or region file.
#include <algorithm>

#include "controls/MMBmpBtn.h"
#include "controls/MMEnhWav.h"
#include "controls/MMFill.h"
#include "controls/MMGauge.h"
#include "controls/MMPanel.h"
#include "controls/MMScroll.h"
#include "controls/MMWEdit.h"
#include "core/MMHTimer.h"
#include "devices/BinFile.h"
#include "devices/MMDSOut.h"
#include "devices/MMTrigg.h"
#include "dialogs/Cutter.h"
#include "dialogs/Decode.h"
#include "dialogs/FileOpen.h"
#include "dialogs/RegionFile.h"
#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "wave/MMCutLst.h"
#include "win/Windows.h"

// Plays the edited range without its cuts, keeps the locator in step with the sound, and writes a
// range to disk. Play copies EditWave into FPlayWave, builds the play list and starts WaveOut;
// LocatorTimerTimer turns the output's progress back into a position in the wave. The timers,
// output events and mouse handlers share FPlay, which is read and written under FPlayLock. An
// export reuses FPlayWave, so it stops playback first. The MP3 export runs on through Trigger and
// BinaryFile after ExportTo has returned, and EndMP3Export restores the playback chain.
int32_t FindFilterIndex(const std::string& Filter, const std::string& Text) {
  const std::string F = UpperCase(Filter), T = UpperCase(Text);
  size_t At = 0;
  // The filter alternates description and pattern, and Pair counts from 1. In
  // "Wave|*.wav|MP3|*.mp3" a search for ".mp3" finds Bar 4 and End 10, fails on "*.WAV", goes on
  // at 11 and returns 2.
  for (int32_t Pair = 1;; ++Pair) {
    const size_t Bar = F.find('|', At);
    if (Bar == std::string::npos) return 0;
    const size_t End = F.find('|', Bar + 1);
    const std::string Pattern = F.substr(Bar + 1, End == std::string::npos ? std::string::npos : End - Bar - 1);
    // An empty Text is found in the first pattern, so a name without an extension gives 1.
    if (Pattern.find(T) != std::string::npos) return Pair;
    if (End == std::string::npos) return 0;
    At = End + 1;
  }
}

// The case of the extension does not matter. An .mp3 name while the encoder is not bound ends as
// ekWave, like any extension not tested here.
TCutterExportKind CutterExportKind(const std::string& FileName, bool EncoderBound) {
  const std::string Ext = UpperCase(ExtractFileExt(FileName));
  if (Ext == ".CUT") return ekRegion;
  if (Ext == ".MP3" && EncoderBound) return ekMP3;
  return ekWave;
}

// ---- the play list ---------------------------------------------------------------

bool TCutterForm::Playing() { return WaveOut->IsStarted() && !WaveOut->IsClosed(); }

int32_t TCutterForm::StartPosition() {
  std::lock_guard L(FPlayLock);
  return FPlay.StartPos;
}

// Takes the first cut in list order that starts strictly after Pos, so it is the nearest one only
// while the list is sorted by start. -1 stands for no such cut or no cut list.
int32_t TCutterForm::NextCutAfter(int32_t Pos) {
  TMMCutList* Cuts = FPlayWave->CutList();
  if (Cuts)
    for (int32_t I = 0; I < Cuts->Count(); ++I)
      if (Cuts->GetCut(I).Start > Pos) return I;
  return -1;
}

// Moves Pos to a place that is played and gives as Offset the same place counted within the play
// list, where the cuts are left out. It also sets the next cut in FPlay, so a caller that must
// keep the old one has to save it, as WaveFileLooping does.
void TCutterForm::MapToPlayList(int32_t& Pos, int32_t& Offset) {
  std::lock_guard L(FPlayLock);
  TMMCutList* Cuts = FPlayWave->CutList();
  TMMCutList* List = FPlayWave->PlayList();
  if (Cuts && List && List->Count() > 0) {
    const int32_t A = List->GetCut(0).Start;
    const TCutRegion& Last = List->GetCut(List->Count() - 1);
    const int32_t E = Last.Start + Last.Length;
    if (Pos < A || Pos >= E) Pos = A;
    // With a cut at 100 of length 50, Pos 120 becomes 151. If another cut holds 151, the loop
    // moves on again until no cut holds Pos.
    for (int32_t I = Cuts->FindCut(Pos); I >= 0; I = Cuts->FindCut(Pos))
      Pos = Cuts->GetCut(I).Start + Cuts->GetCut(I).Length + 1;
    FPlay.NextCut = NextCutAfter(Pos);
    FPlay.NextCutStart = FPlay.NextCut >= 0 ? Cuts->GetCut(FPlay.NextCut).Start : CutterNoCut;
    // Cuts between the list's start and Pos are taken off the distance. With A 0, cuts at 100
    // (length 50) and 300 (length 20) and Pos 200, the offset is 200 - 50 = 150; the second cut
    // ends the loop.
    Offset = Pos - A;
    for (int32_t I = 0; I < Cuts->Count(); ++I) {
      const TCutRegion& C = Cuts->GetCut(I);
      if (C.Start < A) continue;
      if (Pos < C.Start + C.Length) break;
      Offset -= C.Length;
    }
    return;
  }
  // Without cuts or a filled play list the range itself is what plays, and the offset is the plain
  // distance from its start.
  const int32_t Start = FPlayWave->GetPlayStart(), End = FPlayWave->GetPlayEnd();
  if (Pos < Start || Pos >= End) Pos = Start;
  FPlay.NextCut = -1;
  FPlay.NextCutStart = CutterNoCut;
  Offset = Pos - Start;
}

// Only with Explicit do From and To choose what is played, and then the cuts are dropped.
// Otherwise they just have to pass the guard, and the play range counts; in both cases they are
// replaced by the ends of the built play list.
void TCutterForm::Play(int32_t From, int32_t To, bool Explicit) {
  if (!btnPlay->Enabled() || FGaugeShows || From >= To) return;
  try {
    if (Playing()) {
      // While the output runs, it is paused and only the ends of the range are taken over from
      // EditWave; the full Assign is left to the case where nothing plays.
      WaveOut->Pause();
      FPlayWave->SetPlayStart(EditWave->GetPlayStart());
      FPlayWave->SetPlayEnd(EditWave->GetPlayEnd());
    } else {
      FPlayWave->Assign(EditWave);
    }
    if (Explicit) {
      // The start is read back from the locator further down, so it has to stand at From before
      // that.
      SetLocatorAll(From);
      FPlayWave->SetCutList(nullptr);
      // The end is opened to the full data size first, so that From is not set while an earlier,
      // smaller end still stands.
      FPlayWave->SetPlayEnd(FPlayWave->GetDataSize());
      FPlayWave->SetPlayStart(From);
      FPlayWave->SetPlayEnd(To);
      FPlayWave->SetPosition(0);
    }
    FPlayWave->BuildPlayList();
    TMMCutList* List = FPlayWave->PlayList();
    if (!List || List->Count() == 0) {
      btnPlay->SetDown(false);
      if (WaveOut->IsOpen()) WaveOut->Close();
      return;
    }
    From = List->GetCut(0).Start;
    const TCutRegion& Last = List->GetCut(List->Count() - 1);
    To = Last.Start + Last.Length;
    // Playback begins at the locator, not at From. A locator outside the play list is moved to its
    // start by MapToPlayList.
    int32_t Pos = LocatorPanel->Locator(), Offset = 0;
    MapToPlayList(Pos, Offset);
    KeepVisible(CutterView, Pos, true);
    SetLocatorAll(Pos);
    FPlayWave->SetPosition(Offset);
    {
      std::lock_guard L(FPlayLock);
      // RestartAt overwrites StartPos and LoopStart while scrubbing; the saved pair lets
      // PanelMouseUp bring them back.
      FPlay.StartPos = FPlay.SavedStart = FPlay.Locator = Pos;
      FPlay.LoopStart = FPlay.SavedLoopStart = From;
      FPlay.PlayEnd = To;
      FPlay.LastOutput = FPlay.OutputAtStart = WaveOut->IsOpen() ? WaveOut->GetPosition() : 0;
    }
    WaveOut->SetLooping(btnLoop->Down());
    if (WaveOut->IsOpen()) {
      WaveOut->Reset();
      WaveOut->Restart();
    } else {
      WaveOut->Start();
    }
    if (Playing()) btnPlay->SetDown(true);
  } catch (...) {
    btnPlay->SetDown(false);
    throw;
  }
}

// Moves running playback to Pos. The loop start moves along, so a loop during scrubbing repeats
// from the new place. A failure stops the output and does not reach the caller.
void TCutterForm::RestartAt(int32_t Pos) {
  if (!Playing()) return;
  try {
    WaveOut->Pause();
    int32_t Offset = 0;
    MapToPlayList(Pos, Offset);
    KeepVisible(CutterView, Pos, false);
    SetLocatorAll(Pos);
    {
      std::lock_guard L(FPlayLock);
      FPlay.StartPos = FPlay.LoopStart = FPlay.Locator = Pos;
      FPlay.LastOutput = FPlay.OutputAtStart = WaveOut->GetPosition();
    }
    FPlayWave->SetPosition(Offset);
    WaveOut->Reset();
    WaveOut->Restart();
  } catch (const Exception&) {
    WaveOut->Stop();
  }
}

void TCutterForm::LocatorTimerTimer(TObject*) {
  // A paused output leaves the locator alone, which keeps it under the mouse while PanelMouseMove
  // drags it.
  if (WaveOut->IsPaused()) return;
  int32_t Locator;
  bool Follow;
  {
    std::lock_guard L(FPlayLock);
    const int64_t D = WaveOut->GetPosition();
    // Only the output's advance since the last tick is added, so LastOutput must be set anew
    // whenever the output is restarted or its count begins again.
    FPlay.Locator += int32_t(D - FPlay.LastOutput);
    FPlay.LastOutput = D;
    TMMCutList* Cuts = FPlayWave->CutList();
    if (Cuts && FPlay.NextCut >= 0 && FPlay.Locator >= FPlay.NextCutStart) {
      const TCutRegion& First = Cuts->GetCut(FPlay.NextCut);
      const int32_t FirstEnd = First.Start + First.Length;
      // The output does not contain the cuts, so the locator has to jump them. With cuts at 100
      // (length 50) and 150 (length 20), a locator of 103 goes to 153, and since 150 is not past
      // 151 the second cut is added too, giving 173.
      FPlay.Locator += First.Length;
      int32_t I = FPlay.NextCut + 1;
      for (; I < Cuts->Count() && Cuts->GetCut(I).Start <= FirstEnd + 1; ++I) FPlay.Locator += Cuts->GetCut(I).Length;
      FPlay.NextCut = I < Cuts->Count() ? I : -1;
      FPlay.NextCutStart = FPlay.NextCut >= 0 ? Cuts->GetCut(I).Start : CutterNoCut;
    }
    FPlay.Locator = std::min(FPlay.Locator, FPlay.PlayEnd);
    // Scrubbing: after half a second of output, back to where the button went down.
    if (FPlay.MouseMode == 1 && FPlay.RestartTime >= 0 && RestartTimer && !RestartTimer->Enabled()) {
      const WAVEFORMATEX* F = FPlayWave->GetPWaveFormat();
      // The output position counts samples, so at 44100 Hz this holds after more than 22050 of
      // them.
      if (F && D - FPlay.OutputAtStart > int64_t(F->nSamplesPerSec / 2)) {
        FPlay.RestartPos = FPlay.StartPos;
        // A time of 0 lies far enough back for RestartTimerTimer to pass its 100 ms wait without a
        // further delay.
        FPlay.RestartTime = 0;
        RestartTimer->SetEnabled(true);
      }
    }
    // The values are copied out so that the views are updated after the lock is released.
    Locator = FPlay.Locator;
    Follow = FPlay.MouseMode == 0 && !FScrollTracking;
  }
  if (Follow) KeepVisible(CutterView, Locator, true);
  SetLocatorAll(Locator);
}

void TCutterForm::RestartTimerTimer(TObject*) {
  int32_t Pos;
  {
    std::lock_guard L(FPlayLock);
    // Each mouse move renews RestartTime, so the restart waits until the mouse has rested. After a
    // move at 5000 a tick at 5100 still waits and one at 5101 restarts. A negative time means that
    // no restart may happen yet.
    if (FPlay.RestartTime < 0 || int64_t(GetTickCount()) - FPlay.RestartTime <= 100) return;
    Pos = FPlay.RestartPos;
  }
  RestartTimer->SetEnabled(false);
  RestartAt(Pos);
}

void TCutterForm::WaveOutStart(TObject*) {
  Application->SetShowHint(false);
  btnPlay->SetDown(true);
  LockViews(true);
  int32_t Pos;
  {
    std::lock_guard L(FPlayLock);
    FPlay.Locator = FPlay.StartPos;
    // Play filled these from the output before the start; from here the output is counted from 0.
    FPlay.LastOutput = FPlay.OutputAtStart = 0;
    Pos = FPlay.Locator;
  }
  KeepVisible(CutterView, Pos, true);
  LocatorTimer->SetEnabled(true);
}

// Undoes what WaveOutStart set up and puts the locator back to StartPos, where playback was last
// started or restarted, not where the sound ended.
void TCutterForm::WaveOutStop(TObject*) {
  if (LocatorTimer->Enabled()) LocatorTimer->SetEnabled(false);
  RestartTimer->SetEnabled(false);
  int32_t Pos;
  {
    std::lock_guard L(FPlayLock);
    Pos = FPlay.StartPos;
    // Ends a drag that is still going on: the panel's move and release handlers return at once in
    // mode 0.
    FPlay.MouseMode = 0;
  }
  SetLocatorAll(Pos);
  KeepVisible(CutterView, Pos, false);
  WaveOut->Close();
  ApplyPlayRange(CutterView, true);
  UnlockViews();
  btnPlay->SetDown(false);
  Application->SetShowHint(true);
}

// Puts the locator back to the loop start when the output reports a loop. The output is counted
// from 0 again, and the next cut is looked up afresh from there.
void TCutterForm::WaveOutLooping(TObject*) {
  std::lock_guard L(FPlayLock);
  FPlay.StartPos = FPlay.Locator = FPlay.LoopStart;
  FPlay.LastOutput = FPlay.OutputAtStart = 0;
  if (FPlayWave->CutList()) {
    FPlay.NextCut = -1;
    for (int32_t I = 0; I < CutRegions->Count(); ++I)
      if (CutRegions->GetCut(I).Start > FPlay.LoopStart) {
        FPlay.NextCut = I;
        break;
      }
    FPlay.NextCutStart = FPlay.NextCut >= 0 ? CutRegions->GetCut(FPlay.NextCut).Start : CutterNoCut;
  }
}

// The source goes on at the loop start, where the locator goes when the loop is heard
// (a restart moved it off the play list's start); the locator's next cut stays.
void TCutterForm::WaveFileLooping(TObject*) {
  // MapToPlayList takes FPlayLock again on the same thread, so the lock has to be a recursive one.
  std::lock_guard L(FPlayLock);
  // The source reaches the loop before it is heard. The locator is still in the earlier pass and
  // needs its own next cut, which MapToPlayList would overwrite.
  const int32_t NextCut = FPlay.NextCut, NextCutStart = FPlay.NextCutStart;
  int32_t Pos = FPlay.LoopStart, Offset = 0;
  MapToPlayList(Pos, Offset);
  FPlay.NextCut = NextCut;
  FPlay.NextCutStart = NextCutStart;
  FPlayWave->SetPosition(Offset);
}

// ---- the mouse on the panels while playing ---------------------------------------

void TCutterForm::AppMessageHook(MSG& Msg, bool&) {
  switch (Msg.message) {
    // The button state is noted whether or not anything plays; the marker part below is for a
    // right press during playback.
    case WM_LBUTTONDOWN: FMouseReleased = false; return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: FMouseReleased = true; return;
    case WM_RBUTTONDOWN: break;
    default: return;
  }
  if (!Playing()) return;
  // Any window of the program: the press counts where it lies on a marker panel.
  POINT At{int16_t(LOWORD(Msg.lParam)), int16_t(HIWORD(Msg.lParam))};
  // The message carries coordinates of the window that got it, so they go through screen
  // coordinates to those of the panel found there.
  if (!Msg.hwnd || !::ClientToScreen(Msg.hwnd, &At)) return;
  auto* Panel = dynamic_cast<TMMCustomMarkerPanel*>(FindDragTarget(TPoint{At.x, At.y}, true));
  if (!Panel) return;
  const int32_t X = Panel->ScreenToClient(TPoint{At.x, At.y}).x;
  AddCuePoint(std::clamp(Panel->PixelToPos(X), Panel->RangeMinX(), Panel->RangeMaxX()));
}

// A left press during playback picks the mode that the move and release handlers go by: 1 scrubs,
// 2 drags marker A and 3 drags marker B. A is tested first and wins where both are hit.
void TCutterForm::PanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t) {
  auto* Panel = static_cast<TMMCustomMarkerPanel*>(Sender);
  if (Button != mbLeft || !Playing()) return;
  const int32_t P = std::clamp(Panel->PixelToPos(X), Panel->RangeMinX(), Panel->RangeMaxX());
  FMousePanel = Panel;
  int32_t Mode;
  {
    std::lock_guard L(FPlayLock);
    // Holds back the timed restarts until RestartAt has set the new start; the 0 set afterwards
    // allows them.
    FPlay.RestartTime = -1;
    Mode = Panel->IsOnMarkerA(X) ? 2 : Panel->IsOnMarkerB(X) ? 3 : 1;
    FPlay.MouseMode = Mode;
  }
  if (Mode == 1) {
    // Looping is forced on so that scrubbing near the end does not end playback; PanelMouseUp goes
    // back to the button's setting.
    WaveOut->SetLooping(true);
    RestartAt(P);
    std::lock_guard L(FPlayLock);
    FPlay.RestartTime = 0;
  }
}

void TCutterForm::PanelMouseMove(TObject* Sender, TShiftState, int32_t X, int32_t) {
  int32_t Mode;
  {
    std::lock_guard L(FPlayLock);
    Mode = FPlay.MouseMode;
  }
  if (Mode == 0) return;
  auto* Panel = static_cast<TMMCustomMarkerPanel*>(Sender);
  const int32_t P = std::clamp(Panel->PixelToPos(X), Panel->RangeMinX(), Panel->RangeMaxX());
  KeepVisible(Panel, P, false);
  if (Mode == 1) {
    // The sound rests while the mouse moves, and RestartTimerTimer lets it go on from the last
    // position noted here.
    WaveOut->Pause();
    SetLocatorAll(P);
    {
      std::lock_guard L(FPlayLock);
      FPlay.RestartPos = P;
      FPlay.RestartTime = int64_t(GetTickCount());
    }
    RestartTimer->SetEnabled(true);
  } else if (Mode == 2) {
    SetMarkerAAll(P);
  } else {
    SetMarkerBAll(P);
  }
}

void TCutterForm::PanelMouseUp(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t) {
  int32_t Mode;
  {
    std::lock_guard L(FPlayLock);
    Mode = FPlay.MouseMode;
    FPlay.MouseMode = 0;
    // With the loop button down, later passes run over the whole range again. Without it StartPos
    // stays at the scrubbed place, and WaveOutStop returns the locator there.
    if (Mode == 1 && btnLoop->Down()) {
      FPlay.StartPos = FPlay.SavedStart;
      FPlay.LoopStart = FPlay.SavedLoopStart;
    }
  }
  if (Mode == 0) return;
  if (Mode == 1) {
    WaveOut->SetLooping(btnLoop->Down());
    return;
  }
  auto* Panel = static_cast<TMMCustomMarkerPanel*>(Sender);
  ApplyPlayRange(Panel, false);
  PanelTrackEnd(Panel);
  // After a marker drag playback starts over at the new marker A, since Play reads its start from
  // the locator.
  SetLocatorAll(CutterView->MarkerA());
  Play(0, LocatorPanel->RangeMaxX(), false);
  Modified = true;
}

// ---- transport -------------------------------------------------------------------

void TCutterForm::btnPlayClick(TObject*) {
  // The button shows playback; a click while it shows plays on.
  if (Playing()) {
    btnPlay->SetDown(true);
    return;
  }
  btnPlay->SetDown(false);
  Play(0, LocatorPanel->RangeMaxX(), false);
}

void TCutterForm::btnStopClick(TObject*) {
  if (Playing()) {
    LocatorTimer->SetEnabled(false);
    WaveOut->Pause();
    WaveOut->Stop();
  } else if (!EditWave->FileName().empty()) {
    SetLocatorAll(EditWave->GetPlayStart());
    ApplyPlayRange(CutterView, true);
    KeepVisible(CutterView, LocatorPanel->Locator(), false);
  }
}

// During playback this goes back to where it was last started or restarted, otherwise to the start
// of the play range.
void TCutterForm::btnBackClick(TObject*) {
  if (Playing()) {
    RestartAt(StartPosition());
    return;
  }
  MoveLocator(EditWave->GetPlayStart());
}

void TCutterForm::btnLoopClick(TObject*) { WaveOut->SetLooping(btnLoop->Down()); }

void TCutterForm::menPlaySelectionClick(TObject*) {
  // A selection may have been drawn from right to left, so its ends are put in order first. An
  // empty one is not played.
  const int32_t A = std::min(CutterView->SelStart(), CutterView->SelEnd());
  const int32_t B = std::max(CutterView->SelStart(), CutterView->SelEnd());
  if (A >= 0 && B > A) Play(A, B, true);
}

// ---- export ----------------------------------------------------------------------

void TCutterForm::menExportSelectionClick(TObject* Sender) {
  int32_t A, B;
  // The save button exports what lies between the markers A and B, the menu the selection.
  if (Sender == btnSave) {
    A = LocatorPanel->MarkerA();
    B = LocatorPanel->MarkerB();
  } else {
    A = std::min(CutterView->SelStart(), CutterView->SelEnd());
    B = std::max(CutterView->SelStart(), CutterView->SelEnd());
  }
  if (A < 0 || B < 0) return;
  // MP3 is offered when the layer-3 encoder is there.
  const std::string Filter = LoadLangStr(CutterEncoderBound() ? 75 : 74);
  SaveDialog->SetFilter(Filter);
  const std::string Name = ExtractFileName(EditWave->FileName());
  SaveDialog->SetFileName(Name);
  SaveDialog->SetFilterIndex(FindFilterIndex(Filter, ExtractFileExt(Name)));
  if (!SaveDialog->Execute()) return;
  ExportTo(SaveDialog->GetFileName(), A, B);
}

void TCutterForm::WaveProgress(TObject* Sender, int32_t CurByte, int32_t NumBytes, bool& Cancel) {
  // The product is formed in 64 bits because CurByte * 100 passes the 32-bit range above
  // 21,474,836 bytes. A total of 0 reports 100.
  ShowProgress(Sender, NumBytes > 0 ? int32_t(int64_t(CurByte) * 100 / NumBytes) : 100, Cancel);
}

void TCutterForm::ReportExportError(const std::string& Text) {
  if (ShowExportError)
    ShowExportError(Text);
  else
    AppMessageBox(Text, MB_OK | MB_ICONERROR);
}

// Returns whether the file was written, except for MP3, where true means only that the encoding
// could be started and the end comes later through TriggerStop.
bool TCutterForm::ExportTo(const std::string& FileName, int32_t Start, int32_t End) {
  if (Start < 0 || End < 0 || FileName.empty() || FGaugeShows) return false;
  // The name as the writer will open it: "dir/../x" and "./x" are the file they name.
  if (SameFile(ExpandFileName(FileName), EditWave->FileName())) {
    ReportExportError(LoadLangStr(6103));
    return false;
  }
  // FPlayWave is the source of the playback and is about to be filled anew, so the output has to
  // stop first.
  if (Playing()) {
    LocatorTimer->SetEnabled(false);
    WaveOut->Stop();
  }
  FPlayWave->Assign(EditWave);
  FPlayWave->SetCutList(nullptr);
  FPlayWave->SetPlayEnd(FPlayWave->GetDataSize());
  FPlayWave->SetPlayStart(Start);
  FPlayWave->SetPlayEnd(End);
  FPlayWave->SetPosition(0);
  const TCutterExportKind Kind = CutterExportKind(FileName, CutterEncoderBound());
  // A region file is written before the gauge and the transport are touched, so its returns have
  // nothing to restore.
  if (Kind == ekRegion) {
    FPlayWave->SetMarkerList(CueMarkers);
    try {
      SaveRegionFile(FPlayWave, FileName);
    } catch (const Exception& E) {
      ReportExportError(E.Message());
      return false;
    }
    return true;
  }
  Gauge->SetCaption(LoadLangStr(6102));
  DisableTransport();
  // The transport stays disabled on this path until EndMP3Export enables it.
  if (Kind == ekMP3) return StartMP3Export(FileName);
  FPlayWave->OnProgress = TMMWaveProgress(this, &TCutterForm::WaveProgress);
  bool Done = false;
  try {
    FPlayWave->SaveToFile(FileName);
    Done = true;
  } catch (const Exception&) {
    // An exception after a cancel is not reported, as the user asked for the end.
    if (!FWasCancelled) ReportExportError(LoadLangStr(77));
  }
  FPlayWave->OnProgress = TMMWaveProgress();
  // Play and ExportTo refuse to work while FGaugeShows is set, so a gauge still up gets its
  // closing 100 here.
  if (FGaugeShows) {
    bool Cancel = false;
    ShowProgress(FPlayWave, 100, Cancel);
  }
  EnableTransport();
  return Done && !FWasCancelled;
}

// ---- the MP3 export through the trigger ------------------------------------------

bool CutterEncoderBound() { return LoadMP3EncoderDLL() && MP3EncoderBound; }

bool TCutterForm::StartMP3Export(const std::string& FileName) {
  // The program's encoder settings, or their defaults.
  const TEncoderFormat Format = EncoderFormat ? *EncoderFormat : DefaultEncoderFormat();
  BinaryFile->EncoderFormat().SampleRate = uint32_t(Format.SampleRate);
  BinaryFile->EncoderFormat().Channels = uint32_t(Format.Channels);
  BinaryFile->EncoderFormat().Bitrate = uint32_t(Format.BitRate);
  BinaryFile->SetEncodeMP3(true);
  // The extension is always set to .mp3, whatever the case in the given name.
  BinaryFile->SetFileName(ChangeFileExt(FileName, ".mp3"));
  const WAVEFORMATEX* Source = FPlayWave->GetPWaveFormat();
  FExportBytes = 0;
  // The range counts sample frames: 44100 frames of 4 bytes make 176400. Without a format the
  // total is 0 and the progress stays at 0 percent.
  FExportTotal = Source ? int64_t(FPlayWave->GetPlayEnd() - FPlayWave->GetPlayStart()) * Source->nBlockAlign : 0;
  // Takes WaveFile over from the playback chain; EndMP3Export connects it to WaveOut again.
  Trigger->SetInput(WaveFile);
  // Set before the start because BinaryFileClose and ExportProgressProc do nothing without it.
  FMP3Exporting = true;
  bool Cancel = false;
  ShowProgress(FPlayWave, 0, Cancel);
  try {
    Trigger->Start();
  } catch (const std::exception&) {
    ReportExportError(LoadLangStr(77));
    EndMP3Export();
    return false;
  }
  if (!(Trigger->State() & TMMTrigger::tsStarted) && FMP3Exporting) {
    // It ended at once (nothing to encode) without its stop event.
    Trigger->Close();
    EndMP3Export();
  }
  return true;
}

void TCutterForm::TriggerBufferReady(TObject*, TMMWaveHdr* lpWaveHdr) {
  // The encoding's thread: the progress goes to the window on the main thread.
  if (lpWaveHdr) FExportBytes += lpWaveHdr->dwBytesRecorded;
  Trigger->SynchronizeCall(TMMDSPProc(this, &TCutterForm::ExportProgressProc), this);
}

void TCutterForm::ExportProgressProc(TComponent*) {
  // After a cancel only the export's end takes the gauge down: a report of a buffer still
  // in flight would let a new export start before this one has closed its file.
  if (!FMP3Exporting || !FGaugeShows || FCancelRequest) return;
  // With 88200 of 176400 bytes done this gives 50.
  const int64_t Total = FExportTotal;
  // 100 is the end of the export, which the file's close brings.
  const int32_t Percent = Total > 0 ? int32_t(std::min<int64_t>(FExportBytes * 100 / Total, 99)) : 0;
  bool Cancel = false;
  ShowProgress(FPlayWave, Percent, Cancel);
  if (Cancel) RequestCancel();
}

// The flag is set first, so that the file close that follows is not reported as an error and late
// progress calls are dropped. Without an MP3 export only the flag is set.
void TCutterForm::RequestCancel() {
  FCancelRequest = true;
  // The encoding stops, and the file it was writing goes.
  if (FMP3Exporting) {
    // Discard comes before Stop, so the file is already given up when the encoding ends.
    BinaryFile->Discard();
    Trigger->Stop();
  }
}

void TCutterForm::TriggerStop(TObject*) {
  // Closing comes first, while FMP3Exporting is still set, so a file close it brings is still
  // handled as part of the export.
  Trigger->Close();
  EndMP3Export();
}

void TCutterForm::BinaryFileClose(TObject*) {
  if (!FMP3Exporting) return;
  // Closed by a write error (the file kept nothing of it): said, and the encoding stops.
  if (!FCancelRequest && !FWasCancelled && BinaryFile->CloseFailed()) {
    ReportExportError(LoadLangStr(77));
    // The trigger is stopped only if it is still running; its stop event then leads to
    // EndMP3Export.
    if (Trigger->State() & TMMTrigger::tsStarted) Trigger->Stop();
  }
  if (FGaugeShows) {
    bool Cancel = false;
    ShowProgress(FPlayWave, 100, Cancel);
  }
}

// A failed start, an encoding that ended at once and the stop event all come here. The flag lets
// the first call do the work and turns a second one into nothing.
void TCutterForm::EndMP3Export() {
  if (!FMP3Exporting) return;
  FMP3Exporting = false;
  // The playback chain again.
  WaveOut->SetInput(WaveFile);
  if (FGaugeShows) {
    bool Cancel = false;
    ShowProgress(FPlayWave, 100, Cancel);
  }
  EnableTransport();
}
