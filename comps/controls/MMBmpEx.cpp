/*
 * Picks one cell from a bitmap that holds several rows of glyphs: the column comes from the glyph
 * number passed in, the row from RowIndex. With vertical orientation both the rectangle and the
 * size are left to the base class. A new row only redraws, while a new row count also refits an
 * auto-sized control.
 */
#include "MMBmpEx.h"

#include <algorithm>

#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapListImageEx, P) {
  P.Integer("NumRows", &TMMBitmapListImageEx::NumRows, &TMMBitmapListImageEx::SetNumRows).Default(1);
  P.Integer("RowIndex", &TMMBitmapListImageEx::RowIndex, &TMMBitmapListImageEx::SetRowIndex).Default(0);
}

TMMBitmapListImageEx::TMMBitmapListImageEx(TComponent* AOwner) : TMMBitmapListImage(AOwner) {}

void TMMBitmapListImageEx::SetNumRows(int32_t Value) {
  if (Value == FNumRows) return;
  FNumRows = std::max(Value, 1);
  AdjustSize();
}

void TMMBitmapListImageEx::SetRowIndex(int32_t Value) {
  if (Value == FRowIndex) return;
  FRowIndex = Value;
  if (FComponentState.Contains(csDesigning))
    Refresh();
  else
    RedrawNow();
}

TRect TMMBitmapListImageEx::GetGlyphRect(int32_t N) {
  if (GlyphOrientation() == goVertical) return inherited::GetGlyphRect(N);
  TBitmap* B = GetBitmap();
  if (!B) return TRect{};
  const int32_t W = B->Width(), H = B->Height(), Count = std::max(NumGlyphs(), 1);
  const int32_t G = std::max(std::min(N, Count - 1), 0);
  // A 120 x 60 bitmap with 4 glyphs and 3 rows has cells of 30 x 20; N = 2 in row 1 gives the
  // rectangle 60, 20, 90, 40.
  const int32_t GW = W / Count, RH = H / FNumRows;
  // A row outside the grid shows the nearest one, so that the rectangle stays inside.
  const int32_t Row = std::clamp(FRowIndex, 0, FNumRows - 1);
  return TRect{G * GW, RH * Row, (G + 1) * GW, RH * Row + RH};
}

void TMMBitmapListImageEx::AdjustSize() {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading) ||
      FComponentState.Contains(csDestroying))
    return;
  if (GlyphOrientation() == goVertical) {
    inherited::AdjustSize();
    return;
  }
  TBitmap* B = GetBitmap();
  if (B && AutoSize()) {
    const int32_t GW = B->Width() / std::max(NumGlyphs(), 1), RH = B->Height() / FNumRows;
    if (GW > 0 && RH > 0) SetBounds(Left(), Top(), GW, RH);
  }
  Invalidate();
}
