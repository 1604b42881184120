// The fade-time control's presets for the main window, whose own fade record type is the
// title layer's: the two records hold the same fields in the same order.
#include "MainCommands.h"
#include "controls/MMFadeTime.h"

int32_t FadePresetOfPoints(const int32_t Points[4]) {
  TMMFadeTimeRec Rec{0, Points[0], Points[1], Points[2], Points[3]};
  return TMMFadeTime::FindPreset(Rec);
}

bool FadePresetPoints(int32_t Index, int32_t Points[4]) {
  const TMMFadeTimeRec& Rec = Index >= 0 && Index < 6 ? FadePresets[Index] : DefaultFadeCurve;
  Points[0] = Rec.FadeOutStart;
  Points[1] = Rec.FadeOutEnd;
  Points[2] = Rec.FadeInStart;
  Points[3] = Rec.FadeInEnd;
  return Index >= 0 && Index < 6;
}
