// The bitmap routines of the skinned controls on small bitmaps.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "visual/MMBmpUtl.h"

namespace {

// A bitmap whose pixels are given row by row.
std::unique_ptr<TBitmap> MakeBitmap(int32_t W, int32_t H, const std::vector<TColor>& Pixels) {
  // Pixels is read row by row, entry Y * W + X for each point, and must hold at least W * H
  // colours. PixelsOf returns the same order, so the two lists compare directly.
  auto B = std::make_unique<TBitmap>();
  B->SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) B->Canvas()->SetPixels(X, Y, Pixels[size_t(Y * W + X)]);
  return B;
}

std::vector<TColor> PixelsOf(TBitmap& B) {
  std::vector<TColor> V;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) V.push_back(B.Canvas()->Pixels(X, Y));
  return V;
}

constexpr TColor K = clFuchsia;  // the transparent colour of the tests

TEST(MMBmpUtl, MaskMarksThePixelsOfTheColour) {
  auto B = MakeBitmap(3, 2, {clRed, K, clWhite, K, clBlack, K});
  HBITMAP Mask = CreateMaskBitmap(B->Handle(), K);
  ASSERT_NE(Mask, nullptr);
  BITMAP Info;
  GetObject(Mask, sizeof(Info), &Info);
  EXPECT_EQ(Info.bmBitsPixel, 1);
  TBitmap M;
  M.SetHandle(Mask);
  EXPECT_EQ(PixelsOf(M), (std::vector<TColor>{clBlack, clWhite, clBlack, clWhite, clBlack, clWhite}));
  // System colours are resolved first.
  auto Face = MakeBitmap(2, 1, {clSilver, clGray});
  TBitmap F;
  F.SetHandle(CreateMaskBitmap(Face->Handle(), clBtnFace));
  EXPECT_EQ(PixelsOf(F), (std::vector<TColor>{clWhite, clBlack}));
}

TEST(MMBmpUtl, StretchMaskPaintsTheMaskInBlackAndTheColour) {
  TBitmap Mask;
  Mask.SetMonochrome(true);
  Mask.SetSize(2, 1);
  Mask.Canvas()->SetPixels(0, 0, clWhite);
  Mask.Canvas()->SetPixels(1, 0, clBlack);
  auto B = MakeBitmap(4, 2, std::vector<TColor>(8, clWhite));
  // The 2 x 1 mask is stretched to 4 x 2, so each mask pixel covers a 2 x 2 block: white becomes
  // the given colour, black stays black.
  StretchMaskBitmap(B->Handle(), Mask.Handle(), clRed, SRCCOPY);
  EXPECT_EQ(PixelsOf(*B), (std::vector<TColor>{clRed, clRed, clBlack, clBlack, clRed, clRed, clBlack, clBlack}));
  // Through SRCPAINT only the colour half changes a blue picture.
  auto C = MakeBitmap(2, 1, {clBlue, clBlue});
  // SRCPAINT ORs the bits: red over blue gives fuchsia, black over blue leaves blue.
  StretchMaskBitmap(C->Handle(), Mask.Handle(), clRed, SRCPAINT);
  EXPECT_EQ(PixelsOf(*C), (std::vector<TColor>{clFuchsia, clBlue}));
}

TEST(MMBmpUtl, RecolourMapsWhiteBlackAndSilver) {
  const std::vector<TColor> In{clWhite, clBlack, clSilver, clRed, clGray};
  auto B = MakeBitmap(5, 1, In);
  // With the flag set, silver takes the third colour; clBtnShadow resolves to gray here. Without
  // it, in the second call, silver goes the way of black to navy and the lime does not appear. Red
  // and gray turn black in both.
  RecolorBitmap(B->Handle(), true, clYellow, clNavy, clBtnShadow);
  EXPECT_EQ(PixelsOf(*B), (std::vector<TColor>{clYellow, clNavy, clGray, clBlack, clBlack}));
  auto C = MakeBitmap(5, 1, In);
  RecolorBitmap(C->Handle(), false, clYellow, clNavy, clLime);
  EXPECT_EQ(PixelsOf(*C), (std::vector<TColor>{clYellow, clNavy, clNavy, clBlack, clBlack}));
}

TEST(MMBmpUtl, TransparentDrawingKeepsTheDestinationUnderTheKey) {
  auto Src = MakeBitmap(3, 2, {clRed, K, clBlue, K, clWhite, K});
  auto Dst = MakeBitmap(5, 3, std::vector<TColor>(15, clGreen));
  // The two position arguments stand on either side of the key colour; with both at 1 the picture
  // covers columns 1 to 3 and rows 1 to 2.
  DrawTransparentBitmap(Dst->Canvas()->Handle(), Src->Handle(), 1, K, 1);
  EXPECT_EQ(PixelsOf(*Dst), (std::vector<TColor>{clGreen, clGreen, clGreen, clGreen, clGreen,  //
                                                 clGreen, clRed, clGreen, clBlue, clGreen,     //
                                                 clGreen, clGreen, clWhite, clGreen, clGreen}));
  // A part of the bitmap: its right column only, to the top-left corner.
  auto D2 = MakeBitmap(2, 2, std::vector<TColor>(4, clGreen));
  // The column holds blue above the key, so only the top-left pixel changes and the green under
  // the key stays.
  DrawTransparentRect(D2->Canvas()->Handle(), Src->Handle(), 0, K, Rect(2, 0, 3, 2), 0);
  EXPECT_EQ(PixelsOf(*D2), (std::vector<TColor>{clBlue, clGreen, clGreen, clGreen}));
  EXPECT_EQ(GetBitmapTransparentColor(Src->Handle()), K);
}

TEST(MMBmpUtl, TileCutsTheLastRowAndColumn) {
  auto Tile = MakeBitmap(3, 2, {clRed, clLime, clBlue, clYellow, clAqua, clFuchsia});
  auto Dst = MakeBitmap(9, 6, std::vector<TColor>(54, clBlack));
  TileBitmap(Dst->Canvas()->Handle(), Tile->Handle(), Rect(1, 1, 8, 6), SRCCOPY);
  for (int32_t Y = 0; Y < 6; ++Y)
    for (int32_t X = 0; X < 9; ++X) {
      bool Inside = X >= 1 && X < 8 && Y >= 1;
      // Tiles start at the rectangle's corner, not at the bitmap's. The 7 x 5 area takes two whole
      // tiles each way plus one column and one row cut off; (7, 1), for example, shows tile column
      // 0.
      TColor Want = Inside ? GetBitmapPixel(Tile->Handle(), TPoint{(X - 1) % 3, (Y - 1) % 2}) : clBlack;
      EXPECT_EQ(Dst->Canvas()->Pixels(X, Y), Want) << X << "," << Y;
    }
  // Points outside a bitmap are limited into it.
  EXPECT_EQ(GetBitmapPixel(Tile->Handle(), TPoint{-5, 9}), clYellow);
  EXPECT_EQ(GetBitmapPixel(Tile->Handle(), TPoint{7, -1}), clBlue);
}

TEST(MMBmpUtl, RotatedTextBoxesByMode) {
  TBitmap B;
  B.SetSize(200, 200);
  TCanvas* C = B.Canvas();
  C->Brush()->SetColor(clWhite);
  C->FillRect(Rect(0, 0, 200, 200));
  C->Brush()->SetColor(clAqua);  // the text cell shows in the brush colour
  auto Box = [&]() {
    // The box starts inside out so that the first aqua pixel sets all four sides; right and bottom
    // lie one past the last pixel, as in TRect.
    TRect R{200, 200, 0, 0};
    auto S = GetBitmapSurface(B.Handle());
    std::lock_guard<std::mutex> G(S->Lock());
    for (int32_t Y = 0; Y < 200; ++Y)
      for (int32_t X = 0; X < 200; ++X)
        if (S->At(X, Y) == 0x00FFFF) {  // aqua in the bitmap's pixel order
          R.left = std::min(R.left, X);
          R.top = std::min(R.top, Y);
          R.right = std::max(R.right, X + 1);
          R.bottom = std::max(R.bottom, Y + 1);
        }
    return R;
  };
  auto Clear = [&]() {
    C->Brush()->SetColor(clWhite);
    C->FillRect(Rect(0, 0, 200, 200));
    C->Brush()->SetColor(clAqua);
  };
  const std::string Text = "Level";
  // The cell's size, measured with the same font flat.
  HFONT F = CreateFont(1 - 12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ Old = SelectObject(C->Handle(), F);
  SIZE Ext;
  GetTextExtentPoint32(C->Handle(), Text.data(), int32_t(Text.size()), &Ext);
  SelectObject(C->Handle(), Old);
  DeleteObject(F);

  // Mode 0 starts at x and centres on y. The bottom is written as top plus Ext.cy, since halving
  // an odd height loses a pixel: for 15 the rows are 53 to 67.
  DrawRotatedText(C, 50, 60, 0, 12, "Arial", Text);
  EXPECT_EQ(Box(), Rect(50, 60 - Ext.cy / 2, 50 + Ext.cx, 60 - Ext.cy / 2 + Ext.cy));
  Clear();
  DrawRotatedText(C, 150, 60, 1, 12, "Arial", Text);
  EXPECT_EQ(Box(), Rect(150 - Ext.cx, 60 - Ext.cy / 2, 150, 60 - Ext.cy / 2 + Ext.cy));
  Clear();
  // Mode 2 sets the text upright: its height is centred on x = 100 and its length runs down from y
  // = 40.
  DrawRotatedText(C, 100, 40, 2, 12, "Arial", Text);
  EXPECT_EQ(Box(), Rect(100 - Ext.cy / 2, 40, 100 - Ext.cy / 2 + Ext.cy, 40 + Ext.cx));
}

}  // namespace
