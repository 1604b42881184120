#pragma once
// The analysis state of one input channel: the recent signal, the masking model's long and
// short spectra, the polyphase filterbank and the block-switch control.
#include <cstdint>

#include "../psycommon/errorhnd.h"
#include "../psycommon/fifo_buf.h"
#include "psy_types.h"
#include "sw_cont.h"
#include "window.h"

struct PolyPhaseAnalyseChannel {
  // The 512-sample history, newest first from Pos; each sample is stored twice (at i and
  // i + 512) so that the history is always one contiguous run.
  float Ring[1024];
  int32_t Pos;
};

struct PsyChannel {
  FloatModuleBuffer* Time;     // 1728 samples
  FloatModuleBuffer* Subband;  // 1344 subband values
  FifoBuffer* LongSpectra;     // 3 frames of 1024 floats (512 complex lines)
  FifoBuffer* ShortSpectra;    // 9 frames of 256 floats (128 complex lines)
  Window* LongWindow;
  Window* ShortWindow;
  BlockSwitchControl* Switch;
  PolyPhaseAnalyseChannel* PolyPhase;
  int32_t BlockType;
};

PolyPhaseAnalyseChannel* CreatePolyPhaseAnalyseChannel();
void DeletePolyPhaseAnalyseChannel(PolyPhaseAnalyseChannel* State);
// 18 groups of 32 samples in time order; out[32 t + i] is subband i of group t.
int32_t AdvancePolyPhaseAnalyseChannel(PolyPhaseAnalyseChannel* State, const float* In, float* Out);
