#pragma once
// The scene of the golden pictures: on a 190 x 110 form, two DIB controls of one depth
// drawing lines, dashes, dots, an interlaced fill, an arc, an ellipse and a copied block
// over a background bitmap (stretched in one, tiled in the other), and a bitmap-list
// image showing a glyph. Shared by the headless and Qt tests and the X11 check.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vcl/PictureSupport.h"
#include "vcl/Forms.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDibCtrl.h"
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

// Pixels whose colour follows from the scene's geometry alone, in form coordinates: the
// form around the controls, a cell of the background in each control (stretched to the
// control's inside, and tiled; at 24 bits, where its colour is kept), two points of the
// first line, the filled ellipse, the top of the arc, two sides of the frame, and the stretched
// glyph (olive, its silver bar 6 x 3 times as large). The golden pictures only keep the
// drawing as it was; these say where it is right.
struct TProbe {
  const char* What;
  int32_t X, Y;
  uint32_t Colour;  // 0xRRGGBB
};

// The background's cell I as the picture shows it.
inline uint32_t CellColour(int32_t I) {
  const uint32_t R = 40 + (I % 6) * 40, G = 60 + (I / 6) * 50, B = 200 - I * 7;
  return (R << 16) | (G << 8) | B;
}

inline std::vector<TProbe> Probes(int32_t Bits) {
  std::vector<TProbe> P = {
      {"form", 1, 1, 0x303030},
      {"form between the controls", 95, 30, 0x303030},
      {"form beside the glyph", 120, 90, 0x303030},
      {"glyph", 4 + 3, 70 + 3, 0x808000},
      {"glyph's bar", 4 + 27, 70 + 15, 0xC0C0C0},
      {"glyph's right edge", 4 + 59, 70 + 29, 0x808000},
  };
  // Both controls draw the same inside their bevel of one pixel: 88 x 58 at (5, 5) and
  // (99, 5), the drawing's rectangle.
  for (const int32_t Left : {5, 99}) {
    const bool Stretched = Left == 5;
    // Inside pixel (79, 19): cell (79 * 12 / 88, 19 * 8 / 58) = (10, 2) stretched, cell
    // (79 mod 12, 19 mod 8) = (7, 3) tiled; the background's cells are 2 x 2.
    if (Bits == 24)
      P.push_back(
          {Stretched ? "stretched cell" : "tiled cell", Left + 79, 5 + 19, CellColour(Stretched ? 5 + 6 : 3 + 6)});
    P.push_back({"line's start", Left + 2, 5 + 2, 0xFFFF00});
    // (2, 2) to (85, 48), its end under the copied block: at x = 40, y = 2 + 46 * 38 / 83.
    P.push_back({"line's middle", Left + 40, 5 + 23, 0xFFFF00});
    P.push_back({"ellipse's centre", Left + 30, 5 + 15, 0x00FFFF});
    P.push_back({"ellipse's right", Left + 38, 5 + 15, 0x00FFFF});
    P.push_back({"arc's top", Left + 60, 5 + 15, 0xFF0000});
    P.push_back({"frame's top", Left + 60, 5 + 40, 0xFF00FF});
    P.push_back({"frame's left", Left + 50, 5 + 46, 0xFF00FF});
  }
  return P;
}

// The probes that the picture misses, as text; empty when all hold.
inline std::string MissedProbes(const mmwindows::TImage& Picture, const std::vector<TProbe>& Probes) {
  std::string Missed;
  for (const TProbe& P : Probes) {
    const uint32_t Got = Picture.At(P.X, P.Y) & 0xFFFFFF;
    if (Got == P.Colour) continue;
    char Text[128];
    std::snprintf(Text, sizeof Text, "%s (%d, %d): %06X, not %06X; ", P.What, P.X, P.Y, Got, P.Colour);
    Missed += Text;
  }
  return Missed;
}

// The golden picture's file for a depth.
inline std::string GoldenName(int32_t Bits) { return "dibscene" + std::to_string(Bits) + ".bmp"; }

// The pictures' files and their comparison.
using vcltest::Difference;
using vcltest::LoadPicture;
using vcltest::SavePicture;

// Compares a picture with the golden of that name in tests/data (MM_TEST_DATA), or with
// MM_REGENERATE_GOLDEN set writes it; an empty text when they are equal.
// A golden picture of tests/data by its file's name.
inline mmwindows::TImage LoadGolden(const std::string& Name) {
  const char* Data = std::getenv("MM_TEST_DATA");
  return LoadPicture(std::string(Data ? Data : ".") + "/" + Name);
}

inline std::string AgainstGolden(const mmwindows::TImage& Picture, const std::string& Name) {
  const char* Data = std::getenv("MM_TEST_DATA");
  if (!Data) return "MM_TEST_DATA names tests/data (ctest sets it)";
  const std::string Path = std::string(Data) + "/" + Name;
  if (std::getenv("MM_REGENERATE_GOLDEN")) {
    SavePicture(Picture, Path);
    return "";
  }
  return Difference(Picture, LoadPicture(Path));
}

}  // namespace mmdibscene
