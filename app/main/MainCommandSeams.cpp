// Plain first versions of what the dispatcher asks of the lists, the sampler pads, the
// monitor player and the panels. Until those parts of the window are there, a focused
// list, a playing pad or a monitored entry does not exist, and the panel switches have
// nothing to show.
#include "Main.h"
#include "winmm/MMTimer.h"

int32_t TMainForm::FocusedListTag() { return -1; }
int32_t TMainForm::ListSelectedIndex(int32_t List) { return List >= 0 && List < 4 ? FListSelected[List] : -1; }
void TMainForm::SelectListItem(int32_t List, int32_t Index) {
  if (List >= 0 && List < 4) FListSelected[List] = Index;
}
uint32_t TMainForm::LastTypeAheadTime() { return uint32_t(timeGetTime() - 1001); }
bool TMainForm::LoopToSamplerPad(int32_t, int32_t) { return false; }
void TMainForm::SaveBPM(int32_t) {}
void TMainForm::LoadListItemToPlayer(int32_t, int32_t) {}
bool TMainForm::QueueFromFileList(int32_t) { return false; }
// Copy, cut and paste are handled on any focused control; without a list they do nothing.
bool TMainForm::ListCopy() { return true; }
bool TMainForm::ListCut() { return true; }
bool TMainForm::ListPaste() { return true; }
bool TMainForm::ListClearFocused() { return FocusedListTag() >= 0; }
bool TMainForm::ListSelectAll() { return FocusedListTag() >= 0; }
bool TMainForm::ListLoadKey() { return FocusedListTag() >= 0; }
bool TMainForm::DynamicsVisible() { return false; }
bool TMainForm::MixerVisible() { return true; }
bool TMainForm::TallLayout() { return false; }
void TMainForm::AddShownGroupToList(int32_t) {}
void TMainForm::SetWaitCursor(bool) {}
void TMainForm::ShowPitchReadout(int32_t, double) {}
void TMainForm::RemoteShowBPMValue(int32_t) {}
void TMainForm::UpdateClock() {}
void TMainForm::ReloadArchive() { ++ArchiveReloads; }
void TMainForm::SaveSettingsNow(bool) { ++SettingsSaves; }
