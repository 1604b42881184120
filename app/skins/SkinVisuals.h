#pragma once
// What the programs' windows draw themselves on the analyser, meter, gauge and curve
// components: spots, bars, lines and pixels in the skin's visualisation colours, straight
// into a DIB canvas. Each routine draws on the DIB current on the calling thread (inside
// the canvas's BeginDraw bracket) and leaves the background to its caller.
#include <cstdint>
#include <vector>

#include "gdi/GdiTypes.h"

class TMMDIBCanvas;
class TMMBitmapList;

// Copies a block of a skin bitmap (entry Index of List) onto the canvas, the bitmap's
// canvas locked meanwhile; nothing for a missing list or entry.
void CopySkinBlock(TMMBitmapList* List, int32_t Index, TMMDIBCanvas* DIB, int32_t X, int32_t Y, int32_t W, int32_t H,
                   int32_t XSrc, int32_t YSrc);

// The colour entry of a spot step 0..15 (step 0 the bottom or left end).
int32_t SpotColorEntry(int32_t Step);
// The RGB value of a visualisation colour entry (0..23).
uint32_t VisColorValue(int32_t Entry);
// A step whose colour equals the reference entry 0 moves on by one (at most 15).
int32_t VisibleStep(int32_t Step);

// A horizontal level bar: Lit spots from the left of Rect, rising colours from the
// middle of the canvas on, and the peak spot. BarHeight is the bar's own height.
void DrawLevelBarHoriz(TMMDIBCanvas* DIB, const TRect& Rect, int32_t SpotWidth, int32_t SpotSpace, int32_t BarHeight,
                       int32_t CanvasWidth, int32_t Lit, int32_t Peak, int32_t NumPeaks);
// A vertical level bar rising from Rect's bottom.
void DrawLevelBarVert(TMMDIBCanvas* DIB, const TRect& Rect, int32_t SpotWidth, int32_t SpotSpace, int32_t CanvasHeight,
                      int32_t Lit, int32_t Peak, int32_t NumPeaks);
// Spots of a bar over a canvas Width wide, in Color: each SpotWidth high, SpotWidth +
// SpotSpace apart, position 0 at the bottom (or at the top with FromTop); positions off
// the canvas are left out.
void DrawSpots(TMMDIBCanvas* DIB, int32_t Width, int32_t Height, int32_t SpotWidth, int32_t SpotSpace, bool FromTop,
               const std::vector<int32_t>& Positions, uint32_t Color);
// The columns from one spectrum bar to the next: BarWidth (at least 1) and a one-pixel
// gap after a wider bar.
int32_t SpectrumBarPitch(int32_t BarWidth);
// One spectrum bar, BarWidth pixels wide, a spot a row up to Rows (at least sixteen, the
// colour steps), its peak line across the bar alone; BarRect carries the spot rectangle
// from one bar to the next of one spectrum (a first bar, Rect.left 0, restarts it).
void DrawSpectrumBar(TMMDIBCanvas* DIB, TRect& BarRect, const TRect& Rect, int32_t BarWidth, int32_t SpotHeight,
                     int32_t NumPeaks, int32_t Spots, int32_t Peak, int32_t Rows = 16);
// The spectrum's bands: one per bar of BarWidth pixels and the gap after it, as many as
// fit Width; about logarithmic from 20 Hz to 20 kHz, each reaching to where the next
// starts. The columns of a band's bar and gap get its first and last FFT bin in X1 and
// X2, the columns right of the last bar X1 -1; nothing written when not even one band
// fits (arrays of at least Width entries).
void SpectrumBandScale(int32_t Width, int32_t BarWidth, int32_t FFTLength, int32_t SampleRate, int32_t* X1,
                       int32_t* X2);
// The oscilloscope: one pixel per column of Rect from one 16-bit sample each.
void DrawOscopeLine(TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Samples);
// The preload gauge's spots rising from Rect's bottom over the canvas width.
void DrawPreloadBar(TMMDIBCanvas* DIB, const TRect& Rect, int32_t CanvasWidth, int32_t SpotWidth, int32_t Spots);
// The equaliser's response: a grey middle line and a Catmull-Rom curve through the
// bands' values (pixels above the middle line negative).
void DrawEQResponse(TMMDIBCanvas* DIB, int32_t Width, int32_t Height, const std::vector<double>& BandValues);
