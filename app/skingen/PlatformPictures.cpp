// The platform library's own pictures: the combo box's drop-down arrow and the outline's
// plus, minus, open folder, closed folder and leaf, in the classic look.
#include "SkinGen.h"

namespace skingen {

namespace {

const TColor Black = Rgb(0, 0, 0);
const TColor White = Rgb(255, 255, 255);
const TColor Grey = Rgb(128, 128, 128);
const TColor Face = Rgb(212, 208, 200);
const TColor Yellow = Rgb(255, 255, 0);
const TColor Olive = Rgb(128, 128, 0);

// The outline of a rectangle (both ends of each side included), its corners left out or not.
void Frame(TCanvas* C, int32_t L, int32_t T, int32_t R, int32_t B, TColor Color, bool Corners) {
  const int32_t In = Corners ? 0 : 1;
  Line(C, L + In, T, R - In, T, Color);
  Line(C, L + In, B, R - In, B, Color);
  Line(C, L, T + In, L, B - In, Color);
  Line(C, R, T + In, R, B - In, Color);
}

// The 9 x 9 box of plus and minus: a grey frame with its corners left out, white inside.
void Box(TBitmap& B, bool Plus) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 9, 9}, Magenta);
  Fill(C, TRect{1, 1, 8, 8}, White);
  Frame(C, 0, 0, 8, 8, Grey, false);
  Line(C, 2, 4, 6, 4, Black);
  if (Plus) Line(C, 4, 2, 4, 6, Black);
}

// A folder: the tab, the body with its outline, the front leaf lowered when open.
void Folder(TBitmap& B, bool Open) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 16, 16}, Magenta);
  Fill(C, TRect{2, 2, 7, 4}, Yellow);
  Line(C, 2, 2, 6, 2, Black);
  Line(C, 1, 3, 1, 13, Black);
  Line(C, 7, 3, 14, 3, Black);
  Fill(C, TRect{2, 4, 14, 13}, Open ? Olive : Yellow);
  Line(C, 14, 3, 14, 13, Black);
  Line(C, 1, 13, 14, 13, Black);
  if (Open) {
    // The front leaf, tilted open.
    for (int32_t Y = 7; Y < 13; ++Y) Line(C, 2 + (12 - Y) / 2, Y, 13, Y, Yellow);
    Line(C, 4, 6, 13, 6, Black);
  }
}

// A leaf: a page with its lines of text.
void Leaf(TBitmap& B) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 16, 16}, Magenta);
  Fill(C, TRect{3, 1, 13, 15}, White);
  Frame(C, 3, 1, 12, 14, Black, true);
  for (int32_t Y : {4, 6, 8, 10}) Line(C, 5, Y, 10, Y, Grey);
}

// The combo box's arrow on the button face.
void ComboArrow(TBitmap& B) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 7, 4}, Face);
  for (int32_t Y = 0; Y < 4; ++Y) Line(C, Y, Y, 6 - Y, Y, Black);
}

TSkinPicture Picture(const std::string& Name, int32_t W, int32_t H, std::function<void(TBitmap&)> Draw) {
  TSkinPicture P;
  P.Name = Name;
  P.For = "the platform's outline and combo box";
  P.Width = W;
  P.Height = H;
  P.Bits = 24;
  P.Draw = [Draw](TBitmap& B, const TSources&) { Draw(B); };
  return P;
}

}  // namespace

std::vector<std::pair<std::string, TSkinPicture>> PlatformResources() {
  const std::string Dir = "platform/resources/bitmaps/";
  return {
      {Dir + "32738.bmp", Picture("OBM_COMBO", 7, 4, ComboArrow)},
      {Dir + "OUTLINE_PLUS.bmp", Picture("OUTLINE_PLUS", 9, 9, [](TBitmap& B) { Box(B, true); })},
      {Dir + "OUTLINE_MINUS.bmp", Picture("OUTLINE_MINUS", 9, 9, [](TBitmap& B) { Box(B, false); })},
      {Dir + "OUTLINE_OPEN.bmp", Picture("OUTLINE_OPEN", 16, 16, [](TBitmap& B) { Folder(B, true); })},
      {Dir + "OUTLINE_CLOSED.bmp", Picture("OUTLINE_CLOSED", 16, 16, [](TBitmap& B) { Folder(B, false); })},
      {Dir + "OUTLINE_LEAF.bmp", Picture("OUTLINE_LEAF", 16, 16, Leaf)},
  };
}

}  // namespace skingen
