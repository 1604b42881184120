// Plain first versions of what the dispatcher asks of the sampler pads, the monitor
// player and the panels. Until those parts of the window are there, a playing pad or a
// monitored entry does not exist; the panel keys follow the window's tall layout.
#include "Main.h"
#include "winmm/MMTimer.h"

uint32_t TMainForm::LastTypeAheadTime() { return uint32_t(timeGetTime() - 1001); }
bool TMainForm::LoopToSamplerPad(int32_t, int32_t) { return false; }
bool TMainForm::QueueFromFileList(int32_t) { return false; }
bool TMainForm::ListLoadKey() { return FocusedListTag() >= 0; }
bool TMainForm::TallLayout() { return TallWindow; }
void TMainForm::AddShownGroupToList(int32_t) {}
void TMainForm::SetWaitCursor(bool) {}
