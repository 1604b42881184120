#pragma once
// The hand-off of titles and sampler pads to the file-information editor; the monitor
// player's strips.
#include <cstdint>

#include "MonitorPlayer.h"
#include "titles/TitleInfo.h"

// What the file-information editor is given and what it ends with.
struct TFileInfoEdit {
  TAudioFileInfo Info;
  // The editor shows a sampler pad's file (Pad 0..8) instead of a list entry.
  bool SamplerMode = false;
  int32_t Pad = -1;
  bool EditEnabled = true;
  bool BPMButtonVisible = false;
  // Filled by the editor: its modal result (1 OK) and whether the user changed anything.
  int32_t ModalResult = 2;
  bool Changed = false;
};
