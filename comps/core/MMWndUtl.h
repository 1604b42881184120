#pragma once
// The window routines of the utility module: mapping points between controls, the
// height of a caption with its frame, the display's colour depth, and the rubber-band
// line drawn across the screen.
#include <cstdint>

#include "vcl/Controls.h"

// The point from Source's client coordinates into Target's.
void MapClientPoint(TControl* Target, TControl* Source, const TPoint& Point, TPoint& Result);
// The caption's height and twice the sizing frame's.
int32_t CaptionFrameHeight();
// The colour depth of the display device context.
int32_t GetDisplayBitsPerPixel();
// Draws the line between two client points of Control on the screen with the pen and
// mix mode (an XOR mode draws a rubber band that a second call takes away again). Does
// nothing when Control is not a control or all four coordinates are 0.
void DrawXorLine(TObject* Control, const TPoint& P1, const TPoint& P2, HPEN Pen, int32_t Mode);
void DrawXorLine(TObject* Control, const TPoint& P1, const TPoint& P2, TPen* Pen, int32_t Mode);
