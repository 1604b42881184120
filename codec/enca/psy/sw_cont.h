#pragma once
// Block switching: from the three newest short-block spectra of a channel, the control
// looks for a sudden rise of the band levels against the previous short blocks and walks
// the sequence normal, start, short, stop.
#include <cstdint>

#include "../psycommon/cb_param.h"
#include "../psycommon/errorhnd.h"
#include "../psycommon/fifo_buf.h"
#include "psy_types.h"

enum : int32_t { BLM_AUTOMATIC = 0, BLM_LONG_ONLY = 1, BLM_SHORT_ONLY = 2 };

struct BlockSwitchControl {
  FifoBuffer* Levels;  // 5 frames of one level (dB) per short band, 0 the newest
  const CbParam* Cb;   // short critical bands
  float FloorDb[MAX_CB];
  float FloorEnergy[MAX_CB];
  float WidthF[MAX_CB];  // band widths as floats
  int32_t Carried;       // the previous granule's third-block flag
  int32_t Flags[3];      // 0 none, 1 attack, 4 decay
  int32_t PrevDecision;
  int32_t PrevAttack;
  int32_t RiseCount;  // history depth of the attack test
  int32_t FallCount;  // history depth of the decay test
  int32_t RecentAttack;
  int32_t MiddleFlag;  // block 1 of the previous granule had an attack
  float Threshold;     // attack threshold T
  int32_t ThirdBlock;  // block 2's attack counts in its own granule
  int32_t Carry;       // block 1's attack is carried into the next granule
  int32_t Mode;        // "blm", read when the control is created
};

ErrorRecord* CreateBlockSwitchControl(BlockSwitchControl** Out, const PsyConf* Conf);
void DeleteBlockSwitchControl(BlockSwitchControl* Control);
// Reads frames 2, 1, 0 of the short-spectrum FIFO (in time order) and updates the block type.
int32_t AdvanceBlockSwitchControl(BlockSwitchControl* Control, const FifoBuffer* ShortSpectra, int32_t* BlockType);
