// The main window's bitmap-label fonts and the lists' scroll buttons. A font's cells
// take the size of the labels that show it, so that a label of n characters fills its
// place; at the large layout the cells are scaled down to whole pixels, so that a label
// never grows past its scaled place.
#include <cmath>
#include <string>

#include "SkinGen.h"
#include "layouts/MainLayout.h"

namespace skingen {

namespace {

struct TMainFont {
  int32_t Index;
  const char* Name;
  const char* For;
  int32_t CellW, CellH;
  TColor Ink;
};

int32_t MainFontScaled(int32_t Value, double F) { return int32_t(std::floor(Value * F)); }

}  // namespace

void MainAddLabelFonts(TSkinList& L, double F) {
  const TMainFont Fonts[] = {
      {mpFontLevel, "label font: levels", "labelVolumeIntPlayer1 ...", 8, 10, Rgb(40, 255, 64)},
      {mpFontSmall, "label font: small numbers", "labelMinMonitor1 ...", 6, 10, Rgb(40, 255, 64)},
      {mpFontRecTime, "label font: record time", "ledRecTimeHour ...", 12, 20, Rgb(255, 48, 32)},
  };
  for (const TMainFont& Font : Fonts) {
    const int32_t W = MainFontScaled(Font.CellW, F), H = MainFontScaled(Font.CellH, F);
    const TColor Ink = Font.Ink;
    L.Entries[size_t(Font.Index)] =
        Picture(Font.Name, Font.For, 31 * W, 3 * H, 24, "31 x " + std::to_string(W) + " by 3 x " + std::to_string(H),
                [=](TBitmap& B, const TSources& S) { BitmapLabelFont(B, S, W, H, Ink, clBlack); });
  }
  // The scroll buttons' glyphs leave two pixels all round their 12 x 12 place free for
  // the frame the button draws.
  const int32_t G = MainScaled(12, F) - 4;
  const std::string Cells = "4 x " + std::to_string(G) + " x " + std::to_string(G);
  L.Entries[size_t(mpScrollUp)] =
      Picture("list scroll button: up", "btnListScrollA1 ...", 4 * G, G, 24, Cells,
              [=](TBitmap& B, const TSources& S) { MainPushButtonStrip(B, S, G, G, "@up"); });
  L.Entries[size_t(mpScrollDown)] =
      Picture("list scroll button: down", "btnListScrollA2 ...", 4 * G, G, 24, Cells,
              [=](TBitmap& B, const TSources& S) { MainPushButtonStrip(B, S, G, G, "@down"); });
}

}  // namespace skingen
