// The monitor (pre-listen) player's handlers on the window, and the hand-off of titles and
// sampler pads to the file-information editor.
#include "MainMonitor.h"

#include "Main.h"
#include "RipperSeam.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"

namespace {

// The user right the file-information editor needs.
constexpr int32_t RightEditInfo = 64;

}  // namespace

// ---------------------------------------------------------------------------------
// The monitor player.

void TMainForm::AudioMonitorPlayEnd(TObject*) { Desk->Monitor->Stop(); }
bool TMainForm::RipperWrites() { return RipperWindow && RipperWindow->GetRipperMode() == 1; }

// ---------------------------------------------------------------------------------
// The strips' handlers.

void TMainForm::btnPlayMonitorClick(TObject* Sender) { Desk->Monitor->PlaySelected(Sender); }
void TMainForm::btnStopMonitorClick(TObject*) { Desk->Monitor->Stop(); }
void TMainForm::btnPrevMonitorClick(TObject* Sender) { Desk->Monitor->StepEntry(Sender, -1); }
void TMainForm::btnNextMonitorClick(TObject* Sender) { Desk->Monitor->StepEntry(Sender, 1); }
void TMainForm::PosSliderMonitorTrack(TObject* Sender) { Desk->Monitor->SliderTrack(Sender); }
void TMainForm::PosSliderMonitorSeek(TObject*) { Desk->Monitor->SliderTrackEnd(); }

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
  TSamplerPadRec& R = Desk->Pads->Pad(Pad);
  if (!R.Channel || R.Channel->IsEmpty()) return;
  if (R.Channel->Playing()) Desk->Pads->TriggerSamplerPad(R.Button, true);
  if (Desk->Monitor->Playing()) Desk->Monitor->Stop();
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
  Desk->Monitor->Bind(dynamic_cast<TVIRurerFileChannel*>(FindComponent("AudioMonitor")), MonitorEngine);
  if (Desk->Monitor->Channel) {
    Desk->Monitor->Channel->OnPlayEnd = TNotifyEvent(this, &TMainForm::AudioMonitorPlayEnd);
    Desk->Monitor->Channel->OnError = TNotifyEvent(this, &TMainForm::AudioPlayerError);
  }
  for (int32_t List = 0; List < MonitorStripCount; ++List) {
    const TMonitorStrip S = Desk->Monitor->Strip(List);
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
  }
}
