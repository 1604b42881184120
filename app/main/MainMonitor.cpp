// What the monitor player asks of the window, and the hand-off of titles and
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
