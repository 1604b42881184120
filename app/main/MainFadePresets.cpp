// The fade-time control's presets and its seam for the main window.
#include "CommandWord.h"
#include "MainFadeView.h"
#include "controls/MMFadeTime.h"

#include <algorithm>
#include <iterator>

// Passes fades between the main window and its fade-time control as plain integer arrays, so
// callers need only a TControl pointer. Each function that takes a view tests its class with
// dynamic_cast first; a null pointer or another control makes setters do nothing and queries
// return false. Two further functions match four curve points against the presets and read a
// preset's points back.
int32_t FadePresetOfPoints(const int32_t Points[4]) {
  TMMFadeTimeRec Rec{0, Points[0], Points[1], Points[2], Points[3]};
  return TMMFadeTime::FindPreset(Rec);
}

// An index outside 0..5 still fills Points, from DefaultFadeCurve, and returns false. Index 6
// therefore gives usable points that belong to no preset.
bool FadePresetPoints(int32_t Index, int32_t Points[4]) {
  const TMMFadeTimeRec& Rec = Index >= 0 && Index < 6 ? FadePresets[Index] : DefaultFadeCurve;
  Points[0] = Rec.FadeOutStart;
  Points[1] = Rec.FadeOutEnd;
  Points[2] = Rec.FadeInStart;
  Points[3] = Rec.FadeInEnd;
  return Index >= 0 && Index < 6;
}

TControl* MakeFadeView(TComponent* Owner) { return new TMMFadeTime(Owner); }

void ShowFadeOnView(TControl* View, const int32_t Fade[5]) {
  if (auto* F = dynamic_cast<TMMFadeTime*>(View))
    F->SetFade(TMMFadeTimeRec{Fade[0], Fade[1], Fade[2], Fade[3], Fade[4]});
}

bool ReadFadeFromView(TControl* View, int32_t Fade[5]) {
  auto* F = dynamic_cast<TMMFadeTime*>(View);
  if (!F) return false;
  const TMMFadeTimeRec R = F->GetFade();
  const int32_t Values[5] = {R.FadeTime, R.FadeOutStart, R.FadeOutEnd, R.FadeInStart, R.FadeInEnd};
  std::copy(std::begin(Values), std::end(Values), Fade);
  return true;
}

void SetFadeViewLocator(TControl* View, int32_t Locator) {
  if (auto* F = dynamic_cast<TMMFadeTime*>(View)) F->SetLocator(Locator);
}

// BindEvent in the main window relies on the false result to try the other controls that have an
// OnTrackEnd.
bool SetFadeViewTrackEnd(TComponent* View, const TNotifyEvent& Event) {
  auto* F = dynamic_cast<TMMFadeTime*>(View);
  if (F) F->OnTrackEnd = Event;
  return F != nullptr;
}

void SetFadeViewColors(TControl* View, uint32_t FadeIn, uint32_t FadeOut, uint32_t Locator) {
  auto* F = dynamic_cast<TMMFadeTime*>(View);
  if (!F) return;
  F->SetFadeInColor(TColor(FadeIn));
  F->SetFadeOutColor(TColor(FadeOut));
  F->SetLocatorColor(TColor(Locator));
}

bool FadeViewLocked(TControl* View) {
  auto* F = dynamic_cast<TMMFadeTime*>(View);
  return F && F->Locked();
}

void SetFadeViewLocked(TControl* View, bool Locked) {
  if (auto* F = dynamic_cast<TMMFadeTime*>(View)) F->SetLocked(Locked);
}
