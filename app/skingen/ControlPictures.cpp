// The drawn controls' bitmap resources of the component set: the wheel's knob face, the
// spin button's arrows (three cells each: normal, disabled, pressed one pixel down and
// right) and the colour button's drop-down arrow, their transparent colour in the
// bottom-left pixel.
#include <algorithm>

#include "SkinGen.h"

namespace skingen {

void Knob(TCanvas* C, int32_t Left, int32_t Top, int32_t Size) {
  // A knob lit from the top left, with a darker rim and a grip ring.
  const int32_t Outer = Size - 3, Rim = Size - 7, RingIn = Size - 12, RingOut = Size - 10;
  for (int32_t Y = 0; Y < Size; ++Y)
    for (int32_t X = 0; X < Size; ++X) {
      const int32_t DX = 2 * X - (Size - 1), DY = 2 * Y - (Size - 1), D2 = DX * DX + DY * DY;
      if (D2 > Outer * Outer) continue;
      int32_t Level = 200 - (DX + DY) * 2;
      if (D2 > Rim * Rim) {
        Level -= 70;
      } else if (D2 > RingIn * RingIn && D2 <= RingOut * RingOut) {
        Level -= 30;
      }
      Level = std::clamp(Level, 40, 250);
      C->SetPixels(Left + X, Top + Y, Rgb(Level, Level, Level));
    }
}

namespace {

const TColor Face = Rgb(192, 192, 192), Light = Rgb(255, 255, 255), Shadow = Rgb(128, 128, 128);

// A raised face (or a pressed one) in R, its bottom-left corner left transparent.
void ButtonCell(TCanvas* C, const TRect& R, bool Pressed) {
  Fill(C, R, Face);
  const TColor TopLeft = Pressed ? Shadow : Light, BottomRight = Pressed ? Light : Shadow;
  Line(C, R.left, R.top, R.right - 1, R.top, TopLeft);
  Line(C, R.left, R.top, R.left, R.bottom - 2, TopLeft);
  Line(C, R.left + 1, R.bottom - 1, R.right - 1, R.bottom - 1, BottomRight);
  Line(C, R.right - 1, R.top + 1, R.right - 1, R.bottom - 1, BottomRight);
  C->SetPixels(R.left, R.bottom - 1, Magenta);
}

// A solid arrow of four rows pointing up, down, left or right, centred on (CX, CY).
void Arrow(TCanvas* C, int32_t CX, int32_t CY, char Way, TColor Color) {
  for (int32_t K = 0; K < 4; ++K) {
    const int32_t Row = Way == 'u' || Way == 'l' ? K - 2 : 1 - K;
    if (Way == 'u' || Way == 'd')
      Line(C, CX - K, CY + Row, CX + K, CY + Row, Color);
    else
      Line(C, CX + Row, CY - K, CX + Row, CY + K, Color);
  }
}

TSkinPicture SpinPicture(const std::string& Name, int32_t CW, int32_t CH, char Way) {
  TSkinPicture P;
  P.Name = Name;
  P.For = "TMMSPINBUTTON";
  P.Width = 3 * CW;
  P.Height = CH;
  P.Layout = "3 cells";
  P.Draw = [CW, CH, Way](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    for (int32_t Cell = 0; Cell < 3; ++Cell) {
      const TRect R{Cell * CW, 0, Cell * CW + CW, CH};
      ButtonCell(C, R, Cell == 2);
      const int32_t CX = R.left + CW / 2 + (Cell == 2), CY = CH / 2 + (Cell == 2);
      if (Cell == 1) {
        // Disabled: engraved, a light arrow under a grey one.
        Arrow(C, CX + 1, CY + 1, Way, Light);
        Arrow(C, CX, CY, Way, Shadow);
      } else {
        Arrow(C, CX, CY, Way, clBlack);
      }
    }
  };
  return P;
}

TSkinPicture WheelPicture() {
  TSkinPicture P;
  P.Name = "BM_WHEEL";
  P.For = "TMMWHEEL";
  P.Width = 32;
  P.Height = 32;
  P.Layout = "1 picture";
  P.Draw = [](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    Fill(C, TRect{0, 0, 32, 32}, Magenta);
    Knob(C, 0, 0, 32);
  };
  return P;
}

// A small black arrow pointing down, 7 pixels wide, on the transparent colour.
TSkinPicture ColorButtonArrowPicture() {
  TSkinPicture P;
  P.Name = "BM_CLRBTNDOWN";
  P.For = "TMMCOLORBUTTON";
  P.Width = 9;
  P.Height = 6;
  P.Layout = "1 picture";
  P.Draw = [](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    Fill(C, TRect{0, 0, 9, 6}, Magenta);
    for (int32_t K = 0; K < 4; ++K) Line(C, 1 + K, 1 + K, 7 - K, 1 + K, clBlack);
  };
  return P;
}

}  // namespace

std::vector<std::pair<std::string, TSkinPicture>> ControlResources() {
  return {
      {"comps/resources/bitmaps/BM_WHEEL.bmp", WheelPicture()},
      {"comps/resources/bitmaps/MMSPINUPV.bmp", SpinPicture("MMSPINUPV", 19, 13, 'u')},
      {"comps/resources/bitmaps/MMSPINDOWNV.bmp", SpinPicture("MMSPINDOWNV", 19, 13, 'd')},
      {"comps/resources/bitmaps/MMSPINUPH.bmp", SpinPicture("MMSPINUPH", 13, 19, 'r')},
      {"comps/resources/bitmaps/MMSPINDOWNH.bmp", SpinPicture("MMSPINDOWNH", 13, 19, 'l')},
      {"comps/resources/bitmaps/BM_CLRBTNDOWN.bmp", ColorButtonArrowPicture()},
  };
}

}  // namespace skingen
