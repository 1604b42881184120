#pragma once
// The process-wide current DIB that BeginDraw publishes and the direct routines read;
// shared by the two sources of MMDIBCv only.
#include <cstdint>

#include "gdi/GdiTypes.h"

namespace mmdibcv {

struct TCurrentDIB {
  int32_t BitsPerPixel = 8;
  int32_t BytesPerPixel = 1;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;
  int32_t RowStep = 0;  // from screen row y to y + 1
  uint32_t Color = 0;
  uint8_t* Bits = nullptr;
  int32_t PenX = 0;
  int32_t PenY = 0;
  TRect Clip{};
};

// Read and written under the DIB drawing lock.
TCurrentDIB& Current();
// The brackets the calling thread has open: the routines act only inside one.
extern thread_local int32_t BracketDepth;

}  // namespace mmdibcv
