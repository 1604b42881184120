// Image lists: cells cut from a strip, masks by colour and by bitmap, replacing and
// deleting, the enabled and the engraved disabled drawing, and sizes at their limits.
#include <gtest/gtest.h>

#include <memory>

#include "vcl/Graphics.h"
#include "vcl/ImgList.h"

namespace {

uint32_t Px(TBitmap& B, int32_t X, int32_t Y) { return uint32_t(ColorToRGB(B.Canvas()->Pixels(X, Y))); }

// A strip of Cells 8 x 8 cells, each filled with Colors[i] but for an olive 4 x 4 corner.
std::unique_ptr<TBitmap> Strip(std::initializer_list<TColor> Colors) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf32bit);
  B->SetSize(int32_t(Colors.size()) * 8, 8);
  int32_t I = 0;
  for (TColor C : Colors) {
    B->Canvas()->Brush()->SetColor(C);
    B->Canvas()->FillRect(TRect{I * 8, 0, I * 8 + 8, 8});
    B->Canvas()->Brush()->SetColor(clOlive);
    B->Canvas()->FillRect(TRect{I * 8, 0, I * 8 + 4, 4});
    ++I;
  }
  return B;
}

std::unique_ptr<TBitmap> Target(TColor C) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf32bit);
  B->SetSize(20, 20);
  B->Canvas()->Brush()->SetColor(C);
  B->Canvas()->FillRect(TRect{0, 0, 20, 20});
  return B;
}

}  // namespace

TEST(ImageListTest, AStripBecomesOneImagePerCellDrawnThroughItsMask) {
  TImageList L(nullptr, 8, 8);
  auto S = Strip({clRed, clBlue, clLime});
  EXPECT_EQ(L.AddMasked(S.get(), clOlive), 0);
  EXPECT_EQ(L.Count(), 3);
  EXPECT_EQ(L.Add(S.get(), nullptr), 3);  // opaque
  EXPECT_EQ(L.Count(), 6);
  auto T = Target(clWhite);
  L.Draw(T->Canvas(), 2, 2, 1);
  EXPECT_EQ(Px(*T, 3, 3), uint32_t(ColorToRGB(clWhite)));  // the olive corner is transparent
  EXPECT_EQ(Px(*T, 8, 8), uint32_t(ColorToRGB(clBlue)));
  EXPECT_EQ(Px(*T, 10, 10), uint32_t(ColorToRGB(clWhite)));  // outside the image
  L.Draw(T->Canvas(), 2, 2, 3);
  EXPECT_EQ(Px(*T, 3, 3), uint32_t(ColorToRGB(clOlive)));  // unmasked: drawn as it is
  EXPECT_EQ(Px(*T, 8, 8), uint32_t(ColorToRGB(clRed)));

  // A mask bitmap: white is transparent.
  TBitmap M;
  M.SetSize(8, 8);
  M.Canvas()->Brush()->SetColor(clBlack);
  M.Canvas()->FillRect(TRect{0, 0, 8, 8});
  M.Canvas()->Brush()->SetColor(clWhite);
  M.Canvas()->FillRect(TRect{4, 4, 8, 8});
  L.Replace(2, S.get(), &M);
  auto T2 = Target(clYellow);
  L.Draw(T2->Canvas(), 0, 0, 2);
  EXPECT_EQ(Px(*T2, 1, 1), uint32_t(ColorToRGB(clOlive)));
  EXPECT_EQ(Px(*T2, 6, 6), uint32_t(ColorToRGB(clYellow)));
  EXPECT_EQ(Px(*T2, 6, 1), uint32_t(ColorToRGB(clRed)));
}

TEST(ImageListTest, DisabledDrawingEngravesTheShape) {
  TImageList L(nullptr, 8, 8);
  auto S = Strip({clRed});
  L.AddMasked(S.get(), clOlive);
  auto T = Target(clWhite);
  L.Draw(T->Canvas(), 0, 0, 0, false);
  const uint32_t Shadow = uint32_t(ColorToRGB(clBtnShadow)), Light = uint32_t(ColorToRGB(clBtnHighlight));
  EXPECT_EQ(Px(*T, 6, 6), Shadow);
  EXPECT_EQ(Px(*T, 8, 8), Light);                          // one pixel down and right of the shape's last pixel
  EXPECT_EQ(Px(*T, 1, 1), uint32_t(ColorToRGB(clWhite)));  // transparent corner
  EXPECT_EQ(Px(*T, 12, 12), uint32_t(ColorToRGB(clWhite)));
}

TEST(ImageListTest, ReplaceDeleteAndTheLimits) {
  TImageList L(nullptr, 8, 8);
  int Changes = 0;
  struct TCounter {
    int* N;
    void Changed(TObject*) { ++*N; }
  } Counter{&Changes};
  L.OnChange = TNotifyEvent(&Counter, &TCounter::Changed);
  auto S = Strip({clRed, clBlue, clLime});
  L.AddMasked(S.get(), clOlive);
  L.Delete(0);
  EXPECT_EQ(L.Count(), 2);
  auto T = Target(clWhite);
  L.Draw(T->Canvas(), 0, 0, 0);
  EXPECT_EQ(Px(*T, 6, 6), uint32_t(ColorToRGB(clBlue)));
  auto B = Strip({clFuchsia});
  L.ReplaceMasked(1, B.get(), clOlive);
  L.Draw(T->Canvas(), 0, 0, 1);
  EXPECT_EQ(Px(*T, 6, 6), uint32_t(ColorToRGB(clFuchsia)));
  EXPECT_EQ(Changes, 3);
  for (int32_t I : {-2, 2, INT32_MAX}) {
    EXPECT_THROW(L.Delete(I), EInvalidOperation) << I;
    EXPECT_THROW(L.Replace(I, S.get(), nullptr), EInvalidOperation) << I;
  }
  L.Draw(T->Canvas(), 0, 0, 99);  // nothing to draw: no error
  // Empty and too narrow pictures add nothing; a tall one is cut to the list's height.
  TBitmap Empty, Narrow, Tall;
  Narrow.SetSize(7, 8);
  Tall.SetSize(8, 4000);
  EXPECT_EQ(L.Add(&Empty, nullptr), -1);
  EXPECT_EQ(L.AddMasked(&Narrow, clOlive), -1);
  EXPECT_EQ(L.Add(&Tall, nullptr), 2);
  EXPECT_THROW(L.ReplaceMasked(0, &Empty, clOlive), EInvalidOperation);
  EXPECT_THROW(L.SetWidth(0), EInvalidOperation);
  L.Delete(-1);
  EXPECT_EQ(L.Count(), 0);
  // Ten thousand images from one strip of a thousand cells.
  TBitmap Wide;
  Wide.SetSize(8000, 8);
  for (int I = 0; I < 10; ++I) L.Add(&Wide, nullptr);
  EXPECT_EQ(L.Count(), 10000);
  L.SetHeight(16);  // a new size empties the list
  EXPECT_EQ(L.Count(), 0);
}
