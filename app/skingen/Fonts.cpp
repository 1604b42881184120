// The LED label's three dot-matrix fonts, bitmap resources of the component set: 63
// cells in two rows (codes 32 to 94 and 95 to 157, the second row two pixels below the
// first), black background, white lit dots, silver unlit dots, 16 colours.
#include "SkinGen.h"

namespace skingen {

namespace {

enum TFontKind { fk11x13, fk16x20, fk11x13Bold };

void DotFont(TBitmap& B, const TSources& S, TFontKind Kind) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, B.Width(), B.Height()}, clBlack);
  const int32_t CW = Kind == fk16x20 ? 16 : 11, CH = Kind == fk16x20 ? 20 : 13;
  const TColor Lit = clWhite, Unlit = clSilver;
  for (int32_t Code = 32; Code <= 157; ++Code) {
    const TDotPattern& P = S.Dots.at(Code);
    const int32_t X0 = (Code - 32) % 63 * CW, Y0 = (Code - 32) / 63 * (CH + 2);
    auto On = [&](int32_t D, int32_t R) {
      return D >= 0 && D < 5 && R >= 0 && R < 7 && P[size_t(R)][size_t(D)] == '#';
    };
    for (int32_t R = 0; R < 7; ++R)
      for (int32_t D = 0; D < 5; ++D) {
        if (Kind == fk16x20) {
          // 2 x 2 dots on a 3-pixel pitch; an unlit dot is a one-pixel diagonal pair.
          const int32_t X = X0 + 1 + 3 * D, Y = Y0 + 3 * R;
          if (On(D, R)) {
            Fill(C, TRect{X, Y, X + 2, Y + 2}, Lit);
          } else {
            C->SetPixels(X, Y, Unlit);
            C->SetPixels(X + 1, Y + 1, Unlit);
          }
          continue;
        }
        // One-pixel dots on every second pixel after a blank first column.
        const int32_t X = X0 + 1 + 2 * D, Y = Y0 + 2 * R;
        C->SetPixels(X, Y, On(D, R) ? Lit : Unlit);
        if (Kind != fk11x13Bold || !On(D, R)) continue;
        // The bold font fills the strokes between lit neighbours.
        if (On(D + 1, R)) C->SetPixels(X + 1, Y, Lit);
        if (On(D, R + 1)) C->SetPixels(X, Y + 1, Lit);
        if (On(D + 1, R + 1)) C->SetPixels(X + 1, Y + 1, Lit);
        if (On(D - 1, R + 1)) C->SetPixels(X - 1, Y + 1, Lit);
      }
  }
}

TSkinPicture FontPicture(const std::string& Name, int32_t W, int32_t H, TFontKind Kind) {
  TSkinPicture P;
  P.Name = Name;
  P.For = "TMMLEDLABEL";
  P.Width = W;
  P.Height = H;
  P.Bits = 4;
  P.Layout = "63 x 2 cells";
  P.Draw = [Kind](TBitmap& B, const TSources& S) { DotFont(B, S, Kind); };
  return P;
}

}  // namespace

std::vector<std::pair<std::string, TSkinPicture>> LEDFontResources() {
  return {
      {"comps/resources/bitmaps/FONT_11X13.bmp", FontPicture("FONT_11X13", 693, 28, fk11x13)},
      {"comps/resources/bitmaps/FONT_16X20.bmp", FontPicture("FONT_16X20", 1008, 42, fk16x20)},
      {"comps/resources/bitmaps/FONT_11X13_BOLD.bmp", FontPicture("FONT_11X13_BOLD", 694, 28, fk11x13Bold)},
  };
}

}  // namespace skingen
