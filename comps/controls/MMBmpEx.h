#pragma once
// The glyph grid image: the bitmap-list image with several rows of glyphs in one entry
// (one row per set, such as the cue buttons' states), a column by GlyphIndex and a row by
// RowIndex.
//
// Threads: GlyphIndex and RowIndex may be set from any thread; they draw at once.
#include <cstdint>

#include "visual/MMBmpLst.h"

class TMMBitmapListImageEx : public TMMBitmapListImage {
  MM_DECLARE_CLASS(TMMBitmapListImageEx, TMMBitmapListImage)
 public:
  explicit TMMBitmapListImageEx(TComponent* AOwner);

  int32_t NumRows() const { return FNumRows; }
  // Values below 1 are stored as 1.
  void SetNumRows(int32_t Value);
  int32_t RowIndex() const { return FRowIndex; }
  // Stored as it comes; a row beyond the grid shows the nearest one.
  void SetRowIndex(int32_t Value);

  TRect GetGlyphRect(int32_t N) override;

 protected:
  void AdjustSize() override;

 private:
  int32_t FNumRows = 1;
  int32_t FRowIndex = 0;
};
