// The values the cutter takes from the main window and gives back, and which titles it edits.
#include "CutterEdit.h"

#include <algorithm>
#include <cmath>

#include "mpeg/dll/L2DecDLL.h"
#include "rtl/SysUtils.h"

// Hands a finished cutter run's values to the edit record and decides which titles the cutter may
// open. No state is kept between calls, and Result is not looked at, so the values of a cancelled
// run would be copied too.
void TakeCutterValues(const TCutterOutcome& O, TCutterEdit& E) {
  E.Looping = O.Looping;
  E.Level = O.Level;
  E.Balance = O.Balance;
  E.Pitch = O.Pitch;
  TCueBlock C;
  C.Count = std::min<int32_t>(int32_t(O.Markers.size()), 6);
  C.Index = -1;
  for (int32_t I = 0; I < C.Count; ++I) {
    const TCutterMarker& M = O.Markers[size_t(I)];
    C.Positions[I] = M.PositionMs;
    // A later match overwrites an earlier one; markers past the sixth are not considered.
    if (M.Kind == 1 && M.PositionMs >= O.PlayStart && M.PositionMs < O.PlayEnd) C.Index = I;
  }
  E.Cues = C;
  E.RangeStart = O.PlayStart;
  E.RangeEnd = std::max(O.PlayEnd, O.PlayStart + 5);
}

void LimitSampleFades(int32_t RangeMs, int32_t& FadeIn, int32_t& FadeOut) {
  // A range of 1001 gives 500, so fades of 800 and 200 become 500 and 200.
  const int32_t Half = std::max(RangeMs, 0) / 2;
  if (Half < FadeIn || Half < FadeOut) {
    FadeIn = std::min(FadeIn, Half);
    FadeOut = std::min(FadeOut, Half);
  }
}

bool CutterAcceptsTitle(int32_t Layer, int32_t BitRate, const std::string& FileName, bool Layer2Available) {
  if (IsCDAFile(FileName)) return false;
  if (Layer < 1) return true;
  if (Layer != 3 && !(Layer == 2 && Layer2Available)) return false;
  return BitRate > 0;
}

bool Layer2DecoderLoads() {
  try {
    return L2DecLoad();
  } catch (const Exception&) {
    return false;
  }
}
