#pragma once
// The main window's fade-time control, made and reached without the control's header.
// A fade here is FadeTime, FadeOutStart, FadeOutEnd, FadeInStart, FadeInEnd.
#include <cstdint>

#include "rtl/Delegate.h"

class TComponent;
class TControl;

TControl* MakeFadeView(TComponent* Owner);
// Shows the fade; nothing when View is no fade-time control.
void ShowFadeOnView(TControl* View, const int32_t Fade[5]);
// False when View is no fade-time control.
bool ReadFadeFromView(TControl* View, int32_t Fade[5]);
// Per mille, -1 none; from any thread.
void SetFadeViewLocator(TControl* View, int32_t Locator);
// Binds the end of a drag of one of the curve's points.
bool SetFadeViewTrackEnd(TComponent* View, const TNotifyEvent& Event);
// The curve's colours (0 fade in, 1 fade out, 2 the locator), as COLORREF values.
void SetFadeViewColors(TControl* View, uint32_t FadeIn, uint32_t FadeOut, uint32_t Locator);
// The curve's lock (its points stay where they are); false when View is no fade-time
// control.
bool FadeViewLocked(TControl* View);
void SetFadeViewLocked(TControl* View, bool Locked);
