// The default skin's lists of the main window (app/skins/Rudurerudo/main800.bml and
// main1024.bml): one description drawn at the 800 layout and at the 1024 layout's scale.
// The panels' pictures sink a field under every display of the window's component table,
// so the pictures sit where the controls are.
#include <cmath>

#include "SkinGen.h"
#include "main/MainLayout.h"

namespace skingen {

namespace {

// The layout's scaling: Value x Factor + 0.45, rounded to the nearest integer.
int32_t MainScaled(int32_t Value, double Factor) { return int32_t(std::nearbyint(Value * Factor + 0.45)); }

const TColor MainField = Rgb(6, 8, 12), MainEdgeDark = Rgb(18, 18, 26), MainEdgeLight = Rgb(92, 98, 122);

// The displays of a panel: the places where the window shows digits, levels and pictures.
bool MainIsDisplay(const TLayoutItem& I) {
  // Class names are compared letter for letter, so each must be spelled as the layout table spells
  // it. The picture areas are found by name instead: rfind from position 0 can match at the start
  // only, which makes it a starts-with test.
  return I.Class == "TMMLEDLABEL" || I.Class == "TMMBitmapLEDDigit" || I.Class == "TMMLevel" ||
         I.Class == "TMMSpectrum" || I.Class == "TMMOscope" || I.Class == "TMMLEDGauge" ||
         I.Name.rfind("ImageVisual", 0) == 0;
}

// Grows R by one pixel on each side so that the edge lines fall outside the display: one spanning
// 10 to 20 gets edges at 9 and 20, leaving pixels 10 to 19 plain. Dark edges above and left make
// it look sunken, the reverse of the panel's own edges.
void MainSunken(TCanvas* C, TRect R) {
  R = TRect{R.left - 1, R.top - 1, R.right + 1, R.bottom + 1};
  Fill(C, R, MainField);
  Line(C, R.left, R.top, R.right - 1, R.top, MainEdgeDark);
  Line(C, R.left, R.top, R.left, R.bottom - 1, MainEdgeDark);
  Line(C, R.left + 1, R.bottom - 1, R.right - 1, R.bottom - 1, MainEdgeLight);
  Line(C, R.right - 1, R.top + 1, R.right - 1, R.bottom - 1, MainEdgeLight);
}

// A panel's picture: a gradient with raised edges and a field under each display that
// the table places on Panel.
TSkinPicture MainPanel(const std::string& What, const std::string& Panel, int32_t W, int32_t H, double F, TColor Top,
                       TColor Bottom) {
  // At 1.28 a width of 336 gives 430.08 + 0.45 and becomes 431. The drawing function captures by
  // value, so it does not depend on this call's parameters still existing.
  const int32_t SW = MainScaled(W, F), SH = MainScaled(H, F);
  return Picture(What, Panel, SW, SH, 24, "1", [=](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    VerticalGradient(C, TRect{0, 0, SW, SH}, Top, Bottom);
    Line(C, 0, 0, SW - 1, 0, MainEdgeLight);
    Line(C, 0, 0, 0, SH - 1, MainEdgeLight);
    Line(C, SW - 1, 1, SW - 1, SH - 1, MainEdgeDark);
    Line(C, 1, SH - 1, SW - 1, SH - 1, MainEdgeDark);
    // Bounds are taken as positions inside the panel and scaled edge by edge. At 1.28 the edges 1
    // and 2 become 2 and 3, one pixel apart, whereas scaling the width 1 alone would give 2. A
    // Panel name that matches no Parent yields a panel without fields and no error.
    for (const TLayoutItem& I : MainLayoutItems())
      if (I.Parent == Panel && MainIsDisplay(I))
        MainSunken(C, TRect{MainScaled(I.Bounds.left, F), MainScaled(I.Bounds.top, F), MainScaled(I.Bounds.right, F),
                            MainScaled(I.Bounds.bottom, F)});
  });
}

TSkinPicture MainUnused(int32_t Index) {
  return Picture("unused " + std::to_string(Index), "", 1, 1, 24, "1", [](TBitmap& B, const TSources&) {
    Fill(B.Canvas(), TRect{0, 0, 1, 1}, Magenta);
  });
}

// Four button glyphs (off, off pressed, on, on pressed) with one or two list strokes.
TSkinPicture MainWaitListButton(const std::string& What, int32_t Lists, double F) {
  // One glyph is scaled and then multiplied by four, so the strip divides evenly: at 1.28 it is 4
  // x 26 = 104 wide, while scaling 80 directly would give 103.
  const int32_t GW = MainScaled(20, F), GH = MainScaled(10, F);
  return Picture(What, "btnShowWaitList", 4 * GW, GH, 24, "4 x " + std::to_string(GW) + " x " + std::to_string(GH),
                 [=](TBitmap& B, const TSources&) {
                   TCanvas* C = B.Canvas();
                   for (int32_t G = 0; G < 4; ++G) {
                     const TRect R{G * GW, 0, G * GW + GW, GH};
                     const bool Down = G % 2 == 1;
                     SoftRect(C, R, Rgb(20, 22, 30), Down ? Rgb(50, 54, 70) : Rgb(110, 116, 140),
                              Down ? Rgb(90, 96, 120) : Rgb(58, 62, 80));
                     const TColor Mark = G >= 2 ? Rgb(120, 230, 120) : Rgb(210, 214, 230);
                     for (int32_t K = 0; K < Lists; ++K) {
                       // A single stroke stands in the middle of the glyph; two stand a sixth of
                       // its width to either side, at 7 and 13 for GW 20 and at 9 and 17 for GW
                       // 26.
                       const int32_t X = R.left + GW / 2 + (Lists == 1 ? 0 : (K == 0 ? -GW / 6 : GW / 6));
                       Line(C, X, GH / 4, X, GH - GH / 4, Mark);
                     }
                   }
                 });
}

// The fade menu's pictures: the default curve (Mode 0) and fade modes 1 to 6, the
// outgoing title falling and the incoming one rising, overlapping less with each mode.
TSkinPicture MainFadePicture(int32_t Mode, double F) {
  const int32_t S = MainScaled(16, F);
  const std::string Name = Mode == 0 ? "fade menu: default curve" : "fade menu: mode " + std::to_string(Mode);
  return Picture(Name, Mode == 0 ? "menDefaultFade" : "menFade" + std::to_string(Mode), S, S, 24, "1",
                 [=](TBitmap& B, const TSources&) {
                   TCanvas* C = B.Canvas();
                   Fill(C, TRect{0, 0, S, S}, Magenta);
                   // Multiplying before dividing keeps the fraction until the end. With S 16, mode
                   // 1 gives 14 / 8 = 1 and mode 6 gives 84 / 8 = 10, so in mode 6 the red line
                   // ends at x 4 and the green one starts at x 11.
                   const int32_t Gap = Mode * (S - 2) / 8;
                   Line(C, 1, 1, S - 2 - Gap, S - 2, Rgb(230, 90, 80));
                   Line(C, 1 + Gap, S - 2, S - 2, 1, Rgb(90, 200, 110));
                 });
}

TSkinPicture MainClockFace(double F) {
  const int32_t W = MainScaled(48, F), H = MainScaled(44, F);
  return Picture("clock face", "Clock", W, H, 24, "1", [=](TBitmap& B, const TSources&) {
    TCanvas* C = B.Canvas();
    Fill(C, TRect{0, 0, W, H}, Magenta);
    // For 48 x 44 the centre is 23.5, 21.5, between pixels, and the smaller side sets the radius,
    // 22 - 1 = 21. The pixel taken off keeps the rounded marks inside the picture.
    const double CX = (W - 1) / 2.0, CY = (H - 1) / 2.0, R = std::min(W, H) / 2.0 - 1;
    for (int32_t K = 0; K < 12; ++K) {
      // Angles start at twelve o'clock and run clockwise, hence sine for x and minus cosine for y,
      // which grows downwards.
      const double A = K * 3.14159265358979 / 6;
      const int32_t Len = K % 3 == 0 ? 4 : 2;
      Line(C, int32_t(std::lround(CX + std::sin(A) * R)), int32_t(std::lround(CY - std::cos(A) * R)),
           int32_t(std::lround(CX + std::sin(A) * (R - Len))), int32_t(std::lround(CY - std::cos(A) * (R - Len))),
           Rgb(200, 206, 226));
    }
  });
}

TSkinPicture MainStateImage(bool Checked, double F) {
  const int32_t S = MainScaled(16, F);
  return Picture(Checked ? "state image: checked" : "state image: unchecked", "StateImages", S, S, 24, "1",
                 [=](TBitmap& B, const TSources&) {
                   TCanvas* C = B.Canvas();
                   Fill(C, TRect{0, 0, S, S}, Magenta);
                   SoftRect(C, TRect{3, 3, S - 3, S - 3}, Rgb(30, 32, 44), Rgb(200, 204, 220), Rgb(150, 156, 176));
                   if (Checked) {
                     // The two strokes share a point: for S 16 the tick runs from 5,8 to 7,10 to
                     // 10,5, inside the box that starts 3 pixels in.
                     Line(C, 5, S / 2, S / 2 - 1, S - 6, Rgb(30, 120, 40));
                     Line(C, S / 2 - 1, S - 6, S - 6, 5, Rgb(30, 120, 40));
                   }
                 });
}

}  // namespace

TSkinList MainList(int32_t Width) {
  // Width is expected to be 800 or 1024, and 1.28 is 1024 / 800.
  const double F = Width == 1024 ? 1.28 : 1.0;
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/main" + std::to_string(Width) + ".bml";
  // Fills indices 0 to 141 first, because the assignments below replace entries by index and do
  // not grow the list. A picture with a higher number needs this limit raised.
  for (int32_t I = 0; I <= 141; ++I) L.Entries.push_back(MainUnused(I));
  const TColor DeckTop = Rgb(62, 64, 86), DeckBottom = Rgb(36, 38, 52);
  L.Entries[0] = MainPanel("deck panel", "PanelDeck1", 336, 200, F, DeckTop, DeckBottom);
  L.Entries[3] = MainPanel("mixer panel", "MixerPanel", 464, 160, F, Rgb(54, 58, 76), Rgb(32, 34, 46));
  L.Entries[4] = MainPanel("ripper deck panel", "PanelDeck3", 336, 160, F, DeckTop, DeckBottom);
  L.Entries[5] = MainPanel("equaliser panel", "EQPanel", 336, 160, F, Rgb(50, 56, 72), Rgb(30, 34, 44));
  L.Entries[6] = MainPanel("recorder panel", "RecordPanel", 336, 160, F, Rgb(58, 50, 60), Rgb(34, 30, 38));
  L.Entries[7] = MainPanel("cross-fade panel: two lists", "FadeClientPanel", 128, 200, F, Rgb(70, 72, 96), Rgb(40, 42, 58));
  // The same control as entry 7, 160 wide instead of 128. Both read the same table rows, so their
  // fields fall at the same places.
  L.Entries[8] =
      MainPanel("cross-fade panel: wait list", "FadeClientPanel", 160, 200, F, Rgb(70, 72, 96), Rgb(40, 42, 58));
  L.Entries[11] = MainPanel("file-list buttons: explorer alone", "ButtonClientPanel3", 800, 24, F, Rgb(66, 68, 90),
                            Rgb(44, 46, 62));
  L.Entries[12] = MainPanel("file-list buttons: explorer above a panel", "ButtonClientPanel3", 800, 24, F,
                            Rgb(56, 58, 78), Rgb(36, 38, 52));
  L.Entries[31] = MainWaitListButton("wait-list button: show double lists", 2, F);
  L.Entries[49] = MainWaitListButton("wait-list button: show single wait list", 1, F);
  // The monitor strips' meters take their background from point 2,1 of it.
  L.Entries[111] = Picture("monitor meter background", "LevelMonitor1 ... LevelMonitor4", MainScaled(12, F),
                           MainScaled(26, F), 24, "1", [=](TBitmap& B, const TSources&) {
                             Fill(B.Canvas(), TRect{0, 0, B.Width(), B.Height()}, MainField);
                           });
  // Mode 0 goes to entry 114 and mode 6 to entry 120.
  for (int32_t Mode = 0; Mode <= 6; ++Mode) L.Entries[size_t(114 + Mode)] = MainFadePicture(Mode, F);
  L.Entries[131] = MainClockFace(F);
  L.Entries[135] = MainStateImage(false, F);
  L.Entries[136] = MainStateImage(true, F);
  L.Entries[141] = MainPanel("dynamics panel", "DynamicsPanel", 464, 160, F, Rgb(50, 60, 58), Rgb(30, 36, 34));
  return L;
}

}  // namespace skingen
