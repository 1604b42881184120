// The monitor (pre-listen) player with its strips under the lists, and the hand-off of
// titles and sampler pads to the file-information editor.
#include "MainMonitor.h"

#include <algorithm>

#include "Main.h"
#include "RipperSeam.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "displays/MMLevel.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"

namespace {

// The user right the file-information editor needs.
constexpr int32_t RightEditInfo = 64;

// The parts of a list's monitor strip (List 0..3).
struct TMonitorStrip {
  TMMBitmapButton *Prev = nullptr, *Play = nullptr, *Stop = nullptr, *Next = nullptr;
  TMMBitmapSlider* Slider = nullptr;
  TControl *Min = nullptr, *Col = nullptr, *Sec = nullptr, *LevelImage = nullptr;
  TMMLevel* Level = nullptr;
};

TMonitorStrip MonitorStripOf(TMainForm* F, int32_t List) {
  TMonitorStrip S;
  if (List < 0 || List >= MonitorStripCount) return S;
  const std::string N = std::to_string(List + 1);
  auto Find = [&](const char* Name) { return F->FindComponent(Name + N); };
  S.Prev = dynamic_cast<TMMBitmapButton*>(Find("btnPrevMonitor"));
  S.Play = dynamic_cast<TMMBitmapButton*>(Find("btnPlayMonitor"));
  S.Stop = dynamic_cast<TMMBitmapButton*>(Find("btnStopMonitor"));
  S.Next = dynamic_cast<TMMBitmapButton*>(Find("btnNextMonitor"));
  S.Slider = dynamic_cast<TMMBitmapSlider*>(Find("PosSliderMonitor"));
  S.Min = dynamic_cast<TControl*>(Find("labelMinMonitor"));
  S.Col = dynamic_cast<TControl*>(Find("labelColMonitor"));
  S.Sec = dynamic_cast<TControl*>(Find("labelSecMonitor"));
  S.LevelImage = dynamic_cast<TControl*>(Find("imgMonitorLevel"));
  S.Level = dynamic_cast<TMMLevel*>(Find("LevelMonitor"));
  return S;
}

void MonitorShow(TControl* C, bool V) {
  if (C) C->SetVisible(V);
}
void MonitorEnable(TControl* C, bool V) {
  if (C) C->SetEnabled(V);
}

// The strip at rest: slider and time hidden, stop disabled, play enabled, the level bar
// cleared and hidden with its image.
void MonitorStripIdle(const TMonitorStrip& S) {
  MonitorShow(S.Slider, false);
  MonitorShow(S.Min, false);
  MonitorShow(S.Sec, false);
  MonitorEnable(S.Stop, false);
  MonitorEnable(S.Play, true);
  if (S.Level) {
    S.Level->ResetData();
    S.Level->SetVisible(false);
    S.Level->Repaint();
  }
  if (S.LevelImage) {
    S.LevelImage->SetVisible(false);
    S.LevelImage->Repaint();
  }
}

// The minutes and seconds of a position on the strip.
void MonitorShowTime(const TMonitorStrip& S, int32_t Ms) {
  if (S.Min) S.Min->SetCaption(MsToMinSecText(Ms, 1, true));
  if (S.Sec) S.Sec->SetCaption(MsToMinSecText(Ms, 2, true));
}

int32_t MonitorStripTag(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  return C ? int32_t(C->Tag()) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The monitor player.

bool TMainForm::MonitorPlaying() { return Monitor.Row >= 0 && AudioMonitor && AudioMonitor->GetPlaying(); }

bool TMainForm::MonitorPlaysEntry(int32_t List, int32_t Index) {
  return Monitor.Row >= 0 && Monitor.Row == List && Monitor.ListIndex == Index;
}

bool TMainForm::MonitorPlaysLine(const std::string& Line) {
  return Monitor.Row >= 0 && !Monitor.FileName.empty() && Monitor.FileName == Line;
}

void TMainForm::PlayInMonitor(int32_t List, int32_t Index) { StartMonitor(List, Index); }

bool TMainForm::StartMonitor(int32_t List, int32_t Index) {
  TStrings* L = GetListBox(List);
  if (!L || !AudioMonitor || Index < 0 || Index >= L->Count()) return false;
  StopMonitor();
  struct TLoading {
    bool& Flag;
    explicit TLoading(bool& F) : Flag(F) { Flag = true; }
    ~TLoading() { Flag = false; }
  } Loading(Monitor.Loaded);
  if (!CheckListEntryMedia(List, Index, true)) return false;
  const std::string Line = L->Strings(Index);
  TAudioFileInfo Info;
  ListLineToFileInfo(Line, Info);
  if (!AcquireCDDrive(Line, 0, true)) {
    // The deck's list shows the drive's titles as they are now.
    if (List <= 2) RefreshList(List);
    return false;
  }
  const TMonitorStrip S = MonitorStripOf(this, List);
  const std::string Path = NativeListPath(Info.FileName);
  try {
    if (IsCDAFile(Info.FileName) || IsRegularFile(Path)) AudioMonitor->SetFileName(Path);
    if (!AudioMonitor->IsEmpty()) {
      MonitorHighLight[List] = Index;
      RefreshList(List);
      AudioMonitor->SetNormalizeGain(NormalizationGain(Info.PeakLevel, Info.AverageLevel, AppSettings.UseNormalization,
                                                       AppSettings.MinRmsPeak, AppSettings.MaxRmsPeak));
      AudioMonitor->Play();
    }
    if (AudioMonitor->IsEmpty() || !AudioMonitor->GetPlaying()) throw Exception("The monitor does not play");
    if (S.Slider) {
      S.Slider->SetRange(0, std::max(AudioMonitor->GetRangeLength(), 1));
      S.Slider->SetPosition(AudioMonitor->GetPositionTime());
      S.Slider->SetVisible(true);
    }
    MonitorShowTime(S, 0);
    MonitorShow(S.Min, true);
    MonitorShow(S.Sec, true);
    MonitorEnable(S.Stop, true);
    MonitorEnable(S.Play, false);
    // The ripper list's strip has no level bar while the ripper writes.
    const bool Writer = List == 2 && RipperWindow && RipperWindow->GetRipperMode() == 1;
    MonitorShow(S.LevelImage, !Writer);
    MonitorShow(S.Level, !Writer);
    Monitor.Row = List;
    Monitor.ListIndex = Index;
    Monitor.FileName = Line;
    Monitor.SliderDragging = false;
    return true;
  } catch (Exception&) {
    MonitorStripIdle(S);
    MonitorHighLight[List] = -1;
    RefreshList(List);
    ReleaseCDDrive(Line, 0);
    Monitor.Row = Monitor.ListIndex = -1;
    Monitor.FileName.clear();
    AudioMonitor->SetFileName("");
    ShowMainMessage(FormatLangStr(9, TitleFileName(Info.FileName)), 0);
    return false;
  }
}

void TMainForm::StopMonitor() {
  if (Monitor.Row < 0) return;
  const int32_t List = Monitor.Row;
  MonitorStripIdle(MonitorStripOf(this, List));
  MonitorHighLight[List] = -1;
  RefreshList(List);
  ReleaseCDDrive(Monitor.FileName, 0);
  Monitor.Row = Monitor.ListIndex = -1;
  Monitor.FileName.clear();
  Monitor.SliderDragging = false;
  if (AudioMonitor) {
    AudioMonitor->Stop();
    AudioMonitor->Release();
    AudioMonitor->SetFileName("");
  }
  FlushPendingTagWrites();
}

void TMainForm::AudioMonitorPlayEnd(TObject*) { StopMonitor(); }

// ---------------------------------------------------------------------------------
// The strips' handlers.

void TMainForm::btnPlayMonitorClick(TObject* Sender) {
  const int32_t List = MonitorStripTag(Sender);
  TStrings* L = GetListBox(List);
  if (!L || L->Count() == 0) return;
  const int32_t Current = ListSelectedIndex(List);
  if (Current >= 0) StartMonitor(List, Current);
}

void TMainForm::btnStopMonitorClick(TObject*) { StopMonitor(); }

namespace {

void MonitorStep(TMainForm* F, TObject* Sender, int32_t Step) {
  const int32_t List = MonitorStripTag(Sender);
  if (!F->MonitorPlaying() || F->Monitor.Row != List) return;
  TStrings* L = F->GetListBox(List);
  const int32_t I = F->ListSelectedIndex(List) + Step;
  if (L && I >= 0 && I < L->Count() && F->StartMonitor(List, I)) F->SelectListItem(List, I);
}

}  // namespace

void TMainForm::btnPrevMonitorClick(TObject* Sender) { MonitorStep(this, Sender, -1); }
void TMainForm::btnNextMonitorClick(TObject* Sender) { MonitorStep(this, Sender, 1); }

void TMainForm::PosSliderMonitorTrack(TObject* Sender) {
  if (!MonitorPlaying()) return;
  const TMonitorStrip S = MonitorStripOf(this, Monitor.Row);
  Monitor.SliderDragging = true;
  if (auto* Slider = dynamic_cast<TMMBitmapSlider*>(Sender)) MonitorShowTime(S, Slider->Position());
}

void TMainForm::PosSliderMonitorSeek(TObject*) { PosSliderMonitorTrackEnd(); }

void TMainForm::MonitorPositionStep(int32_t Direction) {
  TMMBitmapSlider* S = MonitorStripOf(this, Monitor.Row).Slider;
  if (!S) return;
  int32_t Pos = S->Position() + Direction * 5000;
  if (S->MaxValue() > 10000) Pos = std::min(Pos, S->MaxValue() - 10000);
  S->SetPosition(std::max(Pos, S->MinValue()));
  PosSliderMonitorTrack(S);
}

void TMainForm::ShowMonitorTime(int32_t Ms) {
  if (Monitor.Row >= 0) MonitorShowTime(MonitorStripOf(this, Monitor.Row), Ms);
}

void TMainForm::MonitorDisplayStep() {
  if (Monitor.Row < 0 || !AudioMonitor || !AudioMonitor->GetPlaying() || Monitor.SliderDragging) return;
  const int32_t Ms = AudioMonitor->GetPositionTime();
  if (TMMBitmapSlider* S = MonitorStripOf(this, Monitor.Row).Slider) S->SetPosition(Ms);
  ShowMonitorTime(Ms);
}

void TMainForm::PosSliderMonitorTrackEnd() {
  if (!MonitorPlaying() || !Monitor.SliderDragging) return;
  const TMonitorStrip S = MonitorStripOf(this, Monitor.Row);
  if (S.Slider) {
    AudioMonitor->Seek(S.Slider->Position());
    MonitorShowTime(S, S.Slider->Position());
  }
  Monitor.SliderDragging = false;
}

// ---------------------------------------------------------------------------------
// The file-information editor.

// The editor's modal run; while it is shown other windows see it open.
void TMainForm::RunInfoEditor(TFileInfoEdit& Edit) {
  if (!RunFileInfoEditor) return;
  struct TOpen {
    bool& Flag;
    explicit TOpen(bool& F) : Flag(F) { Flag = true; }
    ~TOpen() { Flag = false; }
  } Open(FileInfoEditorOpen);
  RunFileInfoEditor(Edit);
}

void TMainForm::EditSampleInfo(int32_t Pad) {
  if (!HasRight(RightEditInfo) || Pad < 0 || Pad >= SamplerPadCount) return;
  TSamplerPadRec& R = Pads->Pad(Pad);
  if (!R.Channel || R.Channel->IsEmpty()) return;
  if (R.Channel->Playing()) Pads->TriggerSamplerPad(R.Button, true);
  if (MonitorPlaying()) StopMonitor();
  TFileInfoEdit E;
  ListLineToFileInfo(MakeListLine(R.Channel->FileName()), E.Info);
  E.SamplerMode = true;
  E.Pad = Pad;
  RunInfoEditor(E);
}

bool TMainForm::EditFileInfo(TAudioFileInfo& Info, bool AllowEdit, bool ShowBPMButton) {
  if (!UserHasRight(RightEditInfo) || !RunFileInfoEditor) return false;
  TFileInfoEdit E;
  E.Info = Info;
  E.EditEnabled = AllowEdit;
  E.BPMButtonVisible = ShowBPMButton;
  RunInfoEditor(E);
  Update();
  if (E.ModalResult != 1) return false;
  Info = E.Info;
  return E.Changed;
}

void TMainForm::RefreshPanels() {
  Repaint();
  for (const char* Name :
       {"ExplorerPanel", "MixerClientPanel", "DynamicsPanel", "EQPanel", "RecordPanel", "RipperPanel"})
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name)); C && C->Visible()) C->Repaint();
}

// ---------------------------------------------------------------------------------
// Binding.

void TMainForm::BindMonitorStrips() {
  AudioMonitor = dynamic_cast<TVIRurerFileChannel*>(FindComponent("AudioMonitor"));
  if (AudioMonitor) {
    AudioMonitor->SetEngine(MonitorEngine);
    AudioMonitor->SetNormalizeGain(1.0);
    AudioMonitor->SetPreAmp(16384);
    AudioMonitor->SetUseTempo(false);
    AudioMonitor->SetUseSeek(false);
    AudioMonitor->OnPlayEnd = TNotifyEvent(this, &TMainForm::AudioMonitorPlayEnd);
    AudioMonitor->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
  }
  for (int32_t List = 0; List < MonitorStripCount; ++List) {
    const TMonitorStrip S = MonitorStripOf(this, List);
    for (TControl* C : std::initializer_list<TControl*>{S.Prev, S.Play, S.Stop, S.Next, S.Slider, S.Min, S.Col, S.Sec,
                                                        S.LevelImage, S.Level})
      if (C) C->SetTag(List);
    if (S.Play) S.Play->OnClick = TNotifyEvent(this, &TMainForm::btnPlayMonitorClick);
    if (S.Prev) S.Prev->OnClick = TNotifyEvent(this, &TMainForm::btnPrevMonitorClick);
    if (S.Next) S.Next->OnClick = TNotifyEvent(this, &TMainForm::btnNextMonitorClick);
    // The time read-out stops the monitor as the stop button does.
    for (TControl* C : std::initializer_list<TControl*>{S.Stop, S.Min, S.Col, S.Sec})
      if (C) C->OnClick = TNotifyEvent(this, &TMainForm::btnStopMonitorClick);
    if (S.Slider) {
      S.Slider->OnTrack = TNotifyEvent(this, &TMainForm::PosSliderMonitorTrack);
      S.Slider->OnTrackEnd = TNotifyEvent(this, &TMainForm::PosSliderMonitorSeek);
    }
    if (S.Col) S.Col->SetCaption(":");
    if (S.Min) S.Min->SetCaption("00");
    if (S.Sec) S.Sec->SetCaption("00");
    MonitorStripIdle(S);
  }
}
