#pragma once
// The scene of the golden pictures: on a 190 x 110 form, two DIB controls of one depth
// drawing lines, dashes, dots, an interlaced fill, an arc, an ellipse and a copied block
// over a background bitmap (stretched in one, tiled in the other), and a bitmap-list
// image showing a glyph. Shared by the headless and Qt tests and the X11 check.
#include <cstdio>
#include <mutex>
#include <string>

#include "visual/MMBmpLst.h"
#include "visual/MMDibCtrl.h"
#include "vcl/Forms.h"
#include "win/Windows.h"

namespace mmdibscene {

inline constexpr int32_t FormWidth = 190;
inline constexpr int32_t FormHeight = 110;

// An 8-bit picture of 24 colours in 6 x 4 cells, so that table entries beyond the
// first ten reach an 8-bit DIB's palette.
inline void PaintBackground(TBitmap& B) {
  B.SetPixelFormat(pf8bit);
  B.SetSize(12, 8);
  for (int32_t I = 0; I < 24; ++I) {
    int32_t R = 40 + (I % 6) * 40, G = 60 + (I / 6) * 50, Bl = 200 - I * 7;
    B.Canvas()->Brush()->SetColor(TColor(R | (G << 8) | (Bl << 16)));
    B.Canvas()->FillRect(TRect{(I % 6) * 2, (I / 6) * 2, (I % 6) * 2 + 2, (I / 6) * 2 + 2});
  }
}

struct TDrawing {
  void Draw(TObject*, TMMDIBCanvas* D, const TRect& R) {
    D->SetDrawColor(clYellow);
    D->DIBLine(2, 2, R.right - 3, R.bottom - 10);
    D->DIBLine(5, R.bottom - 2, 12, 3);
    D->SetDrawColor(clWhite);
    D->DIBHLineDashed(0, R.right, 4);
    D->DIBVLineDotted(R.right - 5, 0, R.bottom, 2);
    D->SetDrawColor(clLime);
    D->DIBFillRectLines(TRect{20, 30, 45, 45}, 1);
    D->SetDrawColor(clRed);
    D->DIBArc(60, 25, 30, 300, 15, 10);
    D->SetDrawColor(clAqua);
    D->DIBEllipse(30, 15, 8, 5);
    D->SetDrawColor(clFuchsia);
    D->DIBFrameRect(50, 40, 70, 52);
    D->DIBCopyRect(D->Surface(), 70, 38, 15, 12, 18, 8);
  }
};

struct TScene {
  TMMDIBControl* Stretched = nullptr;
  TMMDIBControl* Tiled = nullptr;
  TMMBitmapList* List = nullptr;
  TMMBitmapListImage* Image = nullptr;
  TDrawing Drawing;
};

// Puts the scene on Form (client 190 x 110, no border) at the given depth.
inline void Build(TForm* Form, TScene& S, int32_t Bits) {
  Form->SetBorderStyle(bsNone);
  Form->SetColor(TColor(0x303030));
  Form->SetClientWidth(FormWidth);
  Form->SetClientHeight(FormHeight);
  TBitmap Back;
  PaintBackground(Back);
  int32_t X = 4;
  for (TMMDIBControl** C : {&S.Stretched, &S.Tiled}) {
    *C = new TMMDIBControl(Form);
    (*C)->SetParent(Form);
    (*C)->SetBounds(X, 4, 90, 60);
    (*C)->SetBitsPerPixel(Bits);
    (*C)->SetBackGroundDIB(&Back);
    (*C)->SetUseBackGroundDIB(true);
    (*C)->OnDrawDIB = TMMDIBDraw(&S.Drawing, &TDrawing::Draw);
    X += 94;
  }
  S.Tiled->DIBCanvas()->SetStretchBackGround(false);
  S.List = new TMMBitmapList(Form);
  TBitmap Strip;
  Strip.SetSize(30, 10);
  const TColor Glyphs[3] = {clMaroon, clOlive, clPurple};
  for (int32_t G = 0; G < 3; ++G) {
    Strip.Canvas()->Brush()->SetColor(Glyphs[G]);
    Strip.Canvas()->FillRect(TRect{G * 10, 0, G * 10 + 10, 10});
    Strip.Canvas()->Brush()->SetColor(clSilver);
    Strip.Canvas()->FillRect(TRect{G * 10 + 3, 3, G * 10 + 3 + G + 2, 7});
  }
  S.List->Add(&Strip);
  S.Image = new TMMBitmapListImage(Form);
  S.Image->SetParent(Form);
  S.Image->SetBounds(4, 70, 60, 30);
  S.Image->SetBitmapList(S.List);
  S.Image->SetBitmapIndex(0);
  S.Image->SetNumGlyphs(3);
  S.Image->SetGlyphIndex(1);
}

// The golden picture's file for a depth.
inline std::string GoldenName(int32_t Bits) { return "dibscene" + std::to_string(Bits) + ".bmp"; }

// A window's picture as a 24-bit BMP file written by the platform bitmap, and back.
inline void SavePicture(const mmwindows::TImage& Image, const std::string& Path) {
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  B.SetSize(Image.Width, Image.Height);
  auto Surface = GetBitmapSurface(B.Handle());
  {
    std::lock_guard<std::mutex> G(Surface->Lock());
    std::copy(Image.Pixels.begin(), Image.Pixels.end(), Surface->Bits());
    Surface->Touch();
  }
  B.SaveToFile(Path);
}

inline mmwindows::TImage LoadPicture(const std::string& Path) {
  TBitmap B;
  B.LoadFromFile(Path);
  mmwindows::TImage Image;
  Image.Width = B.Width();
  Image.Height = B.Height();
  auto Surface = GetBitmapSurface(B.Handle());
  std::lock_guard<std::mutex> G(Surface->Lock());
  Image.Pixels.assign(Surface->Bits(), Surface->Bits() + size_t(Image.Width) * size_t(Image.Height));
  return Image;
}

// The first differing pixel as text, empty when the pictures are equal.
inline std::string Difference(const mmwindows::TImage& A, const mmwindows::TImage& B) {
  if (A.Width != B.Width || A.Height != B.Height)
    return "sizes " + std::to_string(A.Width) + "x" + std::to_string(A.Height) + " and " + std::to_string(B.Width) +
           "x" + std::to_string(B.Height);
  for (int32_t Y = 0; Y < A.Height; ++Y)
    for (int32_t X = 0; X < A.Width; ++X)
      if (A.At(X, Y) != B.At(X, Y)) {
        char Text[96];
        std::snprintf(Text, sizeof Text, "(%d, %d): %06X and %06X", X, Y, A.At(X, Y), B.At(X, Y));
        return Text;
      }
  return {};
}

}  // namespace mmdibscene
