#pragma once
// The bitmap routines of the skinned controls: masks, recolouring, transparent and
// tiled drawing, and rotated text. Bitmaps are handles; the routines that build
// temporary device contexts serialise on the module lock.
#include <cstdint>
#include <string>

#include "vcl/Graphics.h"

// A new monochrome bitmap of the bitmap's size in which the pixels of Color are set
// (white); the caller frees it with DeleteObject. Null for a bad bitmap.
HBITMAP CreateMaskBitmap(HBITMAP Bitmap, TColor Color);
// Draws the mask stretched over the whole bitmap, its 0 bits in black and its 1 bits in
// Color, through the raster operation Rop.
void StretchMaskBitmap(HBITMAP Bitmap, HBITMAP Mask, TColor Color, uint32_t Rop);
// White pixels become ColorA, black ones ColorB, silver (192, 192, 192) ones ColorC
// (ColorB when UseThird is false); every other pixel becomes black.
void RecolorBitmap(HBITMAP Bitmap, bool UseThird, TColor ColorA, TColor ColorB, TColor ColorC);
void GetBitmapSize(HBITMAP Bitmap, int32_t& Width, int32_t& Height);
// The colour at Pt, the point limited into the bitmap.
TColor GetBitmapPixel(HBITMAP Bitmap, TPoint Pt);
// The colour of the bottom-left pixel.
TColor GetBitmapTransparentColor(HBITMAP Bitmap);
// Copies Source of the bitmap to (X, Y) of DC, leaving the destination where the
// bitmap has TransColor.
void DrawTransparentRect(HDC DC, HBITMAP Bitmap, int32_t X, TColor TransColor, const TRect& Source, int32_t Y);
void DrawTransparentBitmap(HDC DC, HBITMAP Bitmap, int32_t X, TColor TransColor, int32_t Y);
// Fills R with copies of the bitmap from its top-left corner; the last row and column
// are cut to R.
void TileBitmap(HDC DC, HBITMAP Bitmap, const TRect& R, uint32_t Rop);
// Mode 0: the text starts at X with Y at its vertical centre; mode 1: it ends at X;
// mode 2: rotated by 90 degrees, running upwards from Y + its width, centred on X.
// Size is the font's height (a character height on the NT family from 5.0 on).
void DrawRotatedText(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Mode, int32_t Size, const std::string& FontName,
                     const std::string& Text);
