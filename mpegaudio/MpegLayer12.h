#pragma once
// The layer I and II constants that follow from formulas of ISO/IEC 11172-3: the 63
// scale factors, the layer I factor and offset per allocation, the layer II classes'
// requantisation constants and their grouping, and the choice of a layer II allocation
// table.
#include <cstdint>

#include "MpegHeader.h"

namespace MpegAudio {

struct TLayer2Class {
  uint32_t Steps;     // quantisation steps
  uint32_t CodeBits;  // bits of one code: a grouped class sends three samples in one
  bool Grouped;
  // A code v becomes ((v x Factor - 1) + D) x C: Factor = 2^(1 - b), C = 2^b / steps,
  // D = (2^b - steps + 1) / 2^b, with b = the bits of one ungrouped sample.
  double Factor, C, D;
  // For grouped classes: the three codes of every code word (words beyond steps^3 give
  // codes taken modulo the steps, never an index out of the class).
  const uint16_t (*Groups)[3];
};

struct TLayer12Tables {
  // 2^(1 - i/3) for i = 0..62; index 63 is not a valid scale factor and gives 0.
  double ScaleFactor[64];
  // Layer I, by allocation a = 1..14 (a + 1 bits per sample): a code v becomes
  // v x Factor + Offset. Allocations 0 and 15 send nothing (0, 0).
  double Layer1Factor[16], Layer1Offset[16];
  // The 17 layer II classes in the order of MpegTables::L2Classes.
  TLayer2Class Classes[17];
};
// Computed on first use; safe to call from several threads at once.
const TLayer12Tables& Layer12Tables();

// The class of a step count from an allocation table; -1 for none.
int Layer2ClassOf(uint32_t Steps);

// The layer II allocation table (index into MpegTables::L2AllocTables) of a frame:
// lower sampling frequencies use their own table; MPEG-1 chooses by the bit rate per
// channel and the sampling rate.
uint32_t Layer2AllocTable(const THeaderFields& Fields);

}  // namespace MpegAudio
