// The default skin's list of the skinned controls (app/skins/Rudurerudo/controls.bml):
// panel tile, buttons, switch, tracks and thumbs, LED digits, the bitmap-label font,
// check box, glyph grid, clock dial and scroller background. Transparent pictures keep
// magenta in their bottom-left pixel.
#include <algorithm>
#include <cmath>

#include "SkinGen.h"
#include "controls/MMBmpLED.h"
#include "controls/MMLEDLbl.h"
#include "rtl/Text.h"

namespace skingen {

// Paints the pictures of the skinned controls and gathers them into one list. ControlsList pairs
// each picture's name, user, size and cell layout with a function that paints a bitmap handed to
// it. Most of these functions walk over the cells of a strip and pass a cell's left edge or
// rectangle, and its state, to a drawing helper. A cell's size therefore stands both in the helper
// or loop and in the entry, and the two must change together. LEDDigits, BitmapLabelFont and
// CheckBoxStrip stand outside the unnamed namespaces; the loop sampler's list reuses the first and
// the title editor's list the last.
constexpr double Pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------
// Buttons.

// A 48 x 28 push button face with a lamp strip, its corners cut to magenta.
void PushButton(TCanvas* C, int32_t X, TButtonState State) {
  // X is the cell's left edge in the strip: the third state starts at 96 and covers columns 96 to
  // 143.
  const TRect R{X, 0, X + 48, 28};
  // The magenta has to go down first: the corner pixels that SoftRect leaves alone keep it and so
  // stay transparent.
  Fill(C, R, Magenta);
  TColor Top = Rgb(128, 134, 148), Bottom = Rgb(70, 74, 86), Border = Rgb(18, 20, 24);
  // The commas keep the three assignments under the one condition; split into statements they
  // would need braces.
  if (State == bsDisabled) Top = Rgb(104, 104, 106), Bottom = Rgb(86, 86, 88), Border = Rgb(60, 60, 62);
  // Swapping the gradient puts the darker shade on top, which makes the same face look pushed in.
  if (State == bsPressed || State == bsDown) std::swap(Top, Bottom);
  SoftRect(C, R, Border, Top, Bottom);
  // A pressed or latched face moves its lamp one pixel down and right and loses the highlight on
  // its top edge.
  const int32_t Shift = State == bsPressed || State == bsDown ? 1 : 0;
  // Highlight along the top edge of a raised face.
  if (!Shift) Line(C, X + 2, 1, X + 45, 1, Rgb(170, 176, 190));
  // Amber is kept for the latched state. A button that is merely pressed shows the same unlit
  // brown as one at rest, so the lamp tells the two sunken faces apart.
  TColor Lamp = State == bsDown ? Rgb(255, 176, 40) : State == bsDisabled ? Rgb(72, 72, 74) : Rgb(88, 66, 36);
  // The lamp is 30 x 2 pixels, in rows 21 and 22 at rest and in rows 22 and 23 when shifted.
  Fill(C, TRect{X + 9 + Shift, 21 + Shift, X + 39 + Shift, 23 + Shift}, Lamp);
}

// A 28 x 28 round icon button with a play triangle.
void RoundIcon(TCanvas* C) {
  // The corners outside the circle keep this magenta, the bottom-left pixel among them.
  Fill(C, TRect{0, 0, 28, 28}, Magenta);
  C->Pen()->SetColor(Rgb(18, 20, 24));
  C->Brush()->SetColor(Rgb(60, 96, 150));
  C->Ellipse(1, 1, 27, 27);
  C->Pen()->SetColor(Rgb(120, 160, 210));
  C->Brush()->SetStyle(bsClear);
  // Canvas arcs run counter-clockwise from the first point to the second, here from the top right
  // over the top left to the bottom left, so the light rim lies on the lit side.
  C->Arc(3, 3, 25, 25, 25, 3, 3, 25);
  for (int32_t Y = 8; Y <= 19; ++Y) {
    // Half grows from 0 at row 8 to 5 at rows 13 and 14 and falls back to 0 at row 19. Times 3/2
    // in whole numbers the longest rows reach from column 11 to 18, which gives the triangle its
    // tip.
    const int32_t Half = std::min(Y - 8, 19 - Y);
    Line(C, 11, Y, 11 + Half * 3 / 2, Y, Rgb(240, 240, 240));
  }
}

// A 24 x 24 toggle: a lever on a plate and a lamp.
void Toggle(TCanvas* C, int32_t X, TButtonState State) {
  const TRect R{X, 0, X + 24, 24};
  Fill(C, R, Magenta);
  const bool Disabled = State == bsDisabled;
  SoftRect(C, R, Rgb(18, 20, 24), Disabled ? Rgb(96, 96, 98) : Rgb(110, 114, 124),
           Disabled ? Rgb(80, 80, 82) : Rgb(64, 66, 74));
  // Being on is read from bsDown alone, so a disabled switch is drawn with its lever at the left
  // and its lamp dark.
  const bool On = State == bsDown;
  // The lever is 5 pixels wide and rests at 6, 11 or 14 from the cell's edge. The last place ends
  // at column 18, still inside the slot that ends at 19.
  const int32_t Lever = On ? X + 14 : State == bsPressed ? X + 11 : X + 6;
  // The slot goes before the lever, which would otherwise be cut through by it.
  Fill(C, TRect{X + 4, 10, X + 20, 14}, Rgb(30, 30, 34));
  Fill(C, TRect{Lever, 6, Lever + 5, 18}, Disabled ? Rgb(130, 130, 130) : Rgb(214, 216, 222));
  Line(C, Lever, 6, Lever + 4, 6, Rgb(250, 250, 250));
  Fill(C, TRect{X + 10, 19, X + 14, 21}, On ? Rgb(60, 255, 80) : Rgb(30, 60, 34));
}

// ---------------------------------------------------------------------------------
// Tracks and thumbs.

// A groove along a track: dark with a shadow above and a light below, tick marks every
// 10 pixels; the ends are left magenta.
void Track(TCanvas* C, int32_t W, int32_t H, bool Horizontal) {
  Fill(C, TRect{0, 0, W, H}, Magenta);
  // L is the length along the track, whichever way it lies; the thickness is 12 in both
  // directions, and the rows used below count on that.
  const int32_t L = Horizontal ? W : H;
  // Starting at 1 and stopping before L - 1 leaves the first and last line across the track
  // magenta, and with them the bottom-left pixel.
  for (int32_t K = 1; K < L - 1; ++K) {
    // Px turns a place across the track into x and y for the current K, so one loop serves both
    // directions.
    auto Px = [&](int32_t Across, TColor Color) {
      if (Horizontal)
        C->SetPixels(K, Across, Color);
      else
        C->SetPixels(Across, K, Color);
    };
    Px(3, Rgb(10, 10, 12));
    for (int32_t A = 4; A <= 7; ++A) Px(A, Rgb(34, 34, 40));
    Px(8, Rgb(150, 152, 164));
    // Ticks fall at 5, 15, 25 and so on: four on a track of 40, twenty on one of 200. They take
    // two pixels at either side, and a transparent line separates them from the groove.
    if (K % 10 == 5) {
      Px(0, Rgb(120, 124, 136));
      Px(1, Rgb(120, 124, 136));
      Px(10, Rgb(120, 124, 136));
      Px(11, Rgb(120, 124, 136));
    }
  }
}

// A thumb glyph: a grooved knob, lit when dragged.
void Thumb(TCanvas* C, const TRect& R, TButtonState State, bool Horizontal) {
  Fill(C, R, Magenta);
  // A slider has no pressed state of its own: bsPressed stands for a thumb being dragged.
  const bool Disabled = State == bsDisabled, Dragged = State == bsPressed;
  SoftRect(C, R, Rgb(16, 16, 20),
           Disabled  ? Rgb(120, 120, 122)
           : Dragged ? Rgb(230, 200, 120)
                     : Rgb(200, 204, 214),
           Disabled  ? Rgb(92, 92, 94)
           : Dragged ? Rgb(160, 120, 40)
                     : Rgb(120, 124, 136));
  const TColor Grip = Disabled ? Rgb(80, 80, 82) : Rgb(40, 40, 46);
  if (Horizontal) {
    // On a thumb 20 wide this gives three grip lines, at 6, 9 and 12 from its left edge.
    for (int32_t X = R.left + 6; X < R.right - 5; X += 3) Line(C, X, R.top + 4, X, R.bottom - 5, Grip);
  } else {
    // The fader cap carries its light mark on the middle row, row 7 of 14, with a grip line near
    // either end at rows 3 and 10.
    Line(C, R.left + 3, (R.top + R.bottom) / 2, R.right - 4, (R.top + R.bottom) / 2,
         Disabled ? Rgb(150, 150, 150) : Rgb(250, 250, 250));
    Line(C, R.left + 3, R.top + 3, R.right - 4, R.top + 3, Grip);
    Line(C, R.left + 3, R.bottom - 4, R.right - 4, R.bottom - 4, Grip);
  }
}

// ---------------------------------------------------------------------------------
// LED digits and the label font.

// The main window's segments in 10 x 21 cells, green and red, so that every window's
// read-outs look alike.
void LEDDigits(TBitmap& B, const TSources& S) { MainDigitCells(B, S, 10, 21, 2, 1); }

// Draws the label's characters into a grid of 31 x 3 cells, scaling the 5 x 7 dot patterns to
// whole dots that fit the cell. The bitmap must be at least 31 * CellW by 3 * CellH.
void BitmapLabelFont(TBitmap& B, const TSources& S, int32_t CellW, int32_t CellH, TColor Ink, TColor Paper) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 31 * CellW, 3 * CellH}, Paper);
  // The subtracted pixels keep neighbouring characters apart. Cells of 8 x 11 give min(7 / 5, 9 /
  // 7) = 1, cells of 16 x 22 give min(15 / 5, 20 / 7) = 2.
  const int32_t Dot = std::max(1, std::min((CellW - 1) / 5, (CellH - 2) / 7));
  // What the dots leave over is split evenly: an 8 x 11 cell gets 1 at the left and 2 at the top.
  const int32_t DX = (CellW - 5 * Dot) / 2, DY = (CellH - 7 * Dot) / 2;
  // Every character the label's map gives a cell of its own, drawn as the LED fonts
  // draw it (the umlauts from their cells).
  for (int32_t Code = 32; Code < 256; ++Code) {
    const uint32_t Char = Win1252ToCodePoint(uint8_t(Code));
    const int32_t Cell = BitmapLabelCell(Char);
    // Cell 92 is the last of the 93; characters mapped there are passed over and it stays plain
    // paper. Characters that differ from their upper case are skipped too, so they draw nothing
    // over a cell.
    if (Cell == 92 || UpCaseCodePoint(Char) != Char) continue;
    // With at() a character lacking a dot pattern stops the run instead of leaving an empty cell.
    const TDotPattern& P = S.Dots.at(LEDFontCode(Char));
    // Cell 40 is column 9 of the second row, so with 8 x 11 cells its dots start at (73, 13).
    const int32_t X = (Cell % 31) * CellW + DX, Y = (Cell / 31) * CellH + DY;
    for (int32_t R = 0; R < 7; ++R)
      for (int32_t D = 0; D < 5; ++D)
        if (P[size_t(R)][size_t(D)] == '#')
          Fill(C, TRect{X + D * Dot, Y + R * Dot, X + (D + 1) * Dot, Y + (R + 1) * Dot}, Ink);
  }
}

namespace {

// 31 x 3 cells of 8 x 11: each character's 5 x 7 dots as pixels from (1, 2) of its cell.
void LabelFont(TBitmap& B, const TSources& S) { BitmapLabelFont(B, S, 8, 11, Rgb(255, 190, 48), clBlack); }

// ---------------------------------------------------------------------------------
// Check box, glyph grid, clock dial, scroller background.

enum TCheckState { ckUnchecked, ckChecked, ckDisabled, ckGrayed };

void CheckBox(TCanvas* C, int32_t X, TCheckState State) {
  Fill(C, TRect{X, 0, X + 16, 16}, Magenta);
  const bool Disabled = State == ckDisabled;
  // The box begins one pixel inside the cell, which leaves a transparent margin around it.
  Fill(C, TRect{X + 1, 1, X + 15, 15}, Rgb(60, 62, 70));
  Fill(C, TRect{X + 2, 2, X + 14, 14}, Disabled ? Rgb(150, 150, 152) : Rgb(236, 238, 242));
  Line(C, X + 2, 2, X + 13, 2, Rgb(120, 122, 130));
  Line(C, X + 2, 2, X + 2, 13, Rgb(120, 122, 130));
  // The disabled cell shows an empty grey box; the grayed one keeps the light face and gets a grey
  // mark.
  if (State == ckChecked || State == ckGrayed) {
    const TColor Mark = State == ckGrayed ? Rgb(136, 136, 140) : Rgb(20, 110, 40);
    // The tick is drawn twice, one row apart, to make its strokes thicker.
    for (int32_t K = 0; K < 2; ++K) {
      Line(C, X + 4, 7 + K, X + 6, 9 + K, Mark);
      Line(C, X + 6, 9 + K, X + 11, 4 + K, Mark);
    }
  }
}

}  // namespace

// The cell number is cast to TCheckState, so the order of that enum is the order of the cells in
// the strip, 64 x 16 in all.
void CheckBoxStrip(TBitmap& B) {
  for (int32_t G = 0; G < 4; ++G) CheckBox(B.Canvas(), 16 * G, TCheckState(G));
}

namespace {

// One glyph of the grid: a framed lamp of the row's colour, off, lit, pressed or disabled.
void GridGlyph(TCanvas* C, int32_t X, int32_t Y, int32_t Column, TColor Lit, TColor Dim) {
  const TRect R{X, Y, X + 30, Y + 20};
  Fill(C, R, Magenta);
  // The columns are 0 off, 1 lit, 2 pressed and 3 disabled.
  const bool Disabled = Column == 3, Pressed = Column == 2;
  SoftRect(C, R, Rgb(16, 16, 20), Disabled ? Rgb(90, 90, 92) : Rgb(96, 100, 112),
           Disabled ? Rgb(74, 74, 76) : Rgb(54, 56, 64));
  const int32_t S = Pressed ? 1 : 0;
  C->Pen()->SetColor(Rgb(16, 16, 20));
  // Disabled is tested first, so that column is grey in every row; a pressed glyph keeps the lit
  // colour and only moves its lamp by a pixel.
  C->Brush()->SetColor(Disabled ? Rgb(64, 64, 66) : Column == 0 ? Dim : Lit);
  C->Ellipse(X + 9 + S, Y + 4 + S, X + 21 + S, Y + 16 + S);
}

void ClockDial(TBitmap& B) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 90, 90}, Rgb(26, 28, 32));
  C->Pen()->SetColor(Rgb(90, 96, 110));
  C->Brush()->SetColor(Rgb(12, 14, 20));
  C->Ellipse(1, 1, 90, 90);
  for (int32_t H = 0; H < 12; ++H) {
    // The angle runs clockwise from twelve o'clock, hence the sine for x and the negated cosine
    // for y. At H = 3 the mark lies on row 45, from column 78 to 86.
    const double A = H * Pi / 6;
    // The marks at 12, 3, 6 and 9 are nine pixels long, the others five; both end at radius 41,
    // inside the rim.
    const int32_t Inner = H % 3 == 0 ? 33 : 37;
    for (int32_t R = Inner; R <= 41; ++R) {
      const int32_t X = int32_t(std::lround(45 + std::sin(A) * R)), Y = int32_t(std::lround(45 - std::cos(A) * R));
      C->SetPixels(X, Y, H % 3 == 0 ? Rgb(240, 240, 240) : Rgb(170, 176, 190));
    }
  }
}

// Makes a strip of the first N button states: N = 3 gives 144 x 28 with the layout 3 x 48 x 28. N
// is captured by value because the painting function outlives this call.
TSkinPicture Buttons(const std::string& Name, int32_t N) {
  return Picture(Name, "TMMBitmapButton", 48 * N, 28, 24, std::to_string(N) + " x 48 x 28",
                 [N](TBitmap& B, const TSources&) {
                   for (int32_t G = 0; G < N; ++G) PushButton(B.Canvas(), 48 * G, TButtonState(G));
                 });
}

}  // namespace

TSkinList ControlsList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/controls.bml";
  L.Entries = {
      Picture("panel tile", "TMMPanelFill", 64, 64, 24, "1",
              [](TBitmap& B, const TSources&) {
                // A fine brushed texture: streaks of slightly varying length and shade.
                TCanvas* C = B.Canvas();
                for (int32_t Y = 0; Y < 64; ++Y) {
                  // The shade is 64 plus up to 4 for the row, 2 for the streak and 1 for the
                  // grain, either way, so V stays within 57 to 71.
                  const int32_t Row = int32_t(Noise(0, uint32_t(Y), 7) % 9) - 4;
                  for (int32_t X = 0; X < 64; ++X) {
                    // Dividing X by 8 gives eight neighbouring pixels the same value, which makes
                    // the streak.
                    const int32_t Streak = int32_t(Noise(uint32_t(X / 8), uint32_t(Y), 11) % 5) - 2;
                    const int32_t Grain = int32_t(Noise(uint32_t(X), uint32_t(Y), 3) % 3) - 1;
                    const int32_t V = 64 + Row + Streak + Grain;
                    C->SetPixels(X, Y, Rgb(V - 6, V - 2, V + 6));
                  }
                }
              }),
      Buttons("push button: normal, disabled, pressed, down", 4),
      Buttons("push button: normal, disabled, pressed", 3),
      Buttons("push button: normal, disabled", 2),
      Picture("square icon", "TMMBitmapButton", 28, 28, 24, "1",
              [](TBitmap& B, const TSources&) { RoundIcon(B.Canvas()); }),
      Picture("toggle switch: normal, disabled, pressed, down", "TMMBitmapButton", 96, 24, 24, "4 x 24 x 24",
              [](TBitmap& B, const TSources&) {
                // The glyph number becomes the state directly, so the enum's order must match the
                // order in the entry's name.
                for (int32_t G = 0; G < 4; ++G) Toggle(B.Canvas(), 24 * G, TButtonState(G));
              }),
      Picture("horizontal track, long", "TMMBitmapSlider", 200, 12, 24, "1",
              [](TBitmap& B, const TSources&) { Track(B.Canvas(), 200, 12, true); }),
      Picture("horizontal track, short", "TMMBitmapSlider", 40, 12, 24, "1",
              [](TBitmap& B, const TSources&) { Track(B.Canvas(), 40, 12, true); }),
      Picture("vertical fader track, long", "TMMBitmapSlider", 12, 200, 24, "1",
              [](TBitmap& B, const TSources&) { Track(B.Canvas(), 12, 200, false); }),
      Picture("vertical fader track, short", "TMMBitmapSlider", 12, 40, 24, "1",
              [](TBitmap& B, const TSources&) { Track(B.Canvas(), 12, 40, false); }),
      Picture("horizontal thumb: normal, disabled, dragged", "TMMBitmapSlider", 60, 16, 24, "3 x 20 x 16",
              [](TBitmap& B, const TSources&) {
                // The third cell is the dragged thumb, so its state is named outright; the first
                // two come from their number.
                for (int32_t G = 0; G < 3; ++G)
                  Thumb(B.Canvas(), TRect{20 * G, 0, 20 * G + 20, 16}, G == 2 ? bsPressed : TButtonState(G), true);
              }),
      Picture("vertical fader cap: normal, disabled, dragged", "TMMBitmapSlider", 84, 14, 24, "3 x 28 x 14",
              [](TBitmap& B, const TSources&) {
                for (int32_t G = 0; G < 3; ++G)
                  Thumb(B.Canvas(), TRect{28 * G, 0, 28 * G + 28, 14}, G == 2 ? bsPressed : TButtonState(G), false);
              }),
      Picture("LED digits: blank, 0-9; green, red", "TMMBitmapLEDDigit", 110, 42, 8, "11 x 10 by 2 x 21", LEDDigits),
      Picture("bitmap-label font", "TMMBitmapLabel", 248, 33, 8, "31 x 8 by 3 x 11", LabelFont),
      Picture("check box: unchecked, checked, disabled, grayed", "TMMBitmapCheckBox", 64, 16, 24, "4 x 16 x 16",
              [](TBitmap& B, const TSources&) { CheckBoxStrip(B); }),
      Picture("glyph grid: off, lit, pressed, disabled; one row per set", "TMMBitmapListImageEx", 120, 60, 24,
              "4 x 30 by 3 x 20",
              [](TBitmap& B, const TSources&) {
                // Lit and Dim are read with the same row number, so a new set needs a colour in
                // both.
                const TColor Lit[3] = {Rgb(60, 140, 255), Rgb(60, 230, 90), Rgb(255, 150, 40)};
                const TColor Dim[3] = {Rgb(20, 40, 80), Rgb(20, 70, 30), Rgb(80, 46, 14)};
                for (int32_t Row = 0; Row < 3; ++Row)
                  for (int32_t Col = 0; Col < 4; ++Col)
                    GridGlyph(B.Canvas(), Col * 30, Row * 20, Col, Lit[Row], Dim[Row]);
              }),
      Picture("clock dial", "TMMClock", 90, 90, 24, "1", [](TBitmap& B, const TSources&) { ClockDial(B); }),
      Picture("scroller background", "TMMScroller", 200, 60, 24, "1",
              [](TBitmap& B, const TSources&) {
                VerticalGradient(B.Canvas(), TRect{0, 0, 200, 60}, Rgb(20, 30, 64), Rgb(72, 24, 52));
              }),
  };
  return L;
}

}  // namespace skingen
