// The default skin's lists of the skinned file dialog (open.bml), the folder picker
// (folder.bml), the equaliser preset chooser (preset.bml), the loop sampler (loop.bml),
// the sample editor (sampler.bml), the title editor (Info.bml), the tempo counter
// (BPMCount.bml), the about box (about.bml) and the cutter (cutter.bml).
#include <cmath>
#include <stdexcept>
#include <utility>

#include "SkinGen.h"
#include "skins/SkinFiles.h"

namespace skingen {

namespace {

// Paints and lists the pictures of nine skinned windows. Small helpers draw the shared parts, such
// as frames, sunken edges, title strips, buttons and lamps, and each list function combines them
// into entries whose functions paint a bitmap handed to them. Painting goes from back to front: a
// frame covers its whole bitmap, so fields, knobs and strips must follow it. Rectangles exclude
// their right and bottom edge, while lines are given their last pixel. Before a list is returned
// its length is compared with what the window needs, and a list that is too short throws.
void Frame(TCanvas* C, int32_t W, int32_t H) {
  VerticalGradient(C, TRect{0, 0, W, H}, Rgb(52, 52, 82), Rgb(34, 34, 56));
  Line(C, 0, 0, W - 1, 0, Rgb(153, 169, 196));
  Line(C, 0, 0, 0, H - 1, Rgb(153, 169, 196));
  Line(C, W - 1, 1, W - 1, H - 1, Rgb(20, 20, 34));
  Line(C, 1, H - 1, W - 1, H - 1, Rgb(20, 20, 34));
}

// A sunken field around a control's place.
void Sunken(TCanvas* C, const TRect& R) {
  // The edge lies one pixel outside R and the inside is not filled, so R needs at least one free
  // pixel on each side. The dark and the light lines share no pixel, so their order doesn't
  // matter.
  Line(C, R.left - 1, R.top - 1, R.right, R.top - 1, Rgb(20, 20, 34));
  Line(C, R.left - 1, R.top - 1, R.left - 1, R.bottom, Rgb(20, 20, 34));
  Line(C, R.left, R.bottom, R.right, R.bottom, Rgb(78, 88, 118));
  Line(C, R.right, R.top, R.right, R.bottom, Rgb(78, 88, 118));
}

// Paints a title strip across W pixels with a lamp at the left. It draws on whatever bitmap it
// gets: the sample editor uses it straight on its background, the other windows on a picture of
// its own.
void TitleBar(TBitmap& B, int32_t W, TColor Light, TColor Dark) {
  TCanvas* C = B.Canvas();
  VerticalGradient(C, TRect{0, 0, W, 18}, Light, Dark);
  Line(C, 0, 17, W - 1, 17, Rgb(14, 14, 24));
  Fill(C, TRect{5, 5, 13, 13}, Rgb(14, 14, 24));
  // The lamp takes the strip's light colour, inside a dark edge of one pixel.
  Fill(C, TRect{6, 6, 12, 12}, Light);
  // Grip lines fill the space between the lamp and the close button. At W = 629 they run from 22
  // to 602, which leaves the last 26 pixels free.
  for (int32_t X = 22; X < W - 26; X += 4) Line(C, X, 7, X, 10, Rgb(14, 14, 24));
}

// Paints three 11 x 11 cells: normal, pressed, disabled. Here the pressed cell differs in its
// darker face alone; the cross keeps its place, unlike in the 9 x 9 button.
void CloseButton(TBitmap& B) {
  TCanvas* C = B.Canvas();
  const TColor Faces[3] = {Rgb(150, 60, 60), Rgb(96, 36, 36), Rgb(90, 90, 96)};
  for (int32_t G = 0; G < 3; ++G) {
    const int32_t X = 11 * G;
    SoftRect(C, TRect{X, 0, X + 11, 11}, Rgb(14, 14, 24), Faces[G], Faces[G]);
    const TColor Cross = G == 2 ? Rgb(130, 130, 136) : Rgb(240, 240, 240);
    for (int32_t K = 0; K < 5; ++K) {
      // The strokes run from (3, 3) to (7, 7) and from (7, 3) to (3, 7) and cross at K = 2.
      C->SetPixels(X + 3 + K, 3 + K, Cross);
      C->SetPixels(X + 7 - K, 3 + K, Cross);
    }
  }
}

// Paints a button face of any size. The magenta comes first so that open corners stay transparent,
// and the highlight comes last, on row 1 inside the border: on the 12 x 12 step button it runs
// from 2 to 9.
void Button(TBitmap& B, int32_t W, int32_t H) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, W, H}, Magenta);
  SoftRect(C, TRect{0, 0, W, H}, Rgb(14, 14, 24), Rgb(170, 180, 204), Rgb(98, 106, 134));
  Line(C, 2, 1, W - 3, 1, Rgb(210, 216, 232));
}

// A 24 x 22 tool button with a small picture drawn by Mark.
template <typename F>
void ToolButton(TBitmap& B, F Mark) {
  // The face has to be painted before the mark, since Button repaints the full 24 x 22 pixels.
  Button(B, 24, 22);
  Mark(B.Canvas());
}

// Paints one 16 x 16 box, checked or not. The file dialog takes its two states as separate
// pictures, where the title editor uses the four-cell strip from CheckBoxStrip.
void CheckBox(TBitmap& B, bool Checked) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 16, 16}, Magenta);
  Fill(C, TRect{2, 2, 14, 14}, Rgb(20, 20, 34));
  Fill(C, TRect{3, 3, 13, 13}, Rgb(230, 232, 240));
  if (Checked)
    for (int32_t K = 0; K < 3; ++K) {
      // Three passes, each a row lower, give a tick three pixels thick; its lowest point is row
      // 11, still inside the box's face.
      Line(C, 4, 7 + K, 6, 9 + K, Rgb(20, 120, 40));
      Line(C, 6, 9 + K, 11, 4 + K, Rgb(20, 120, 40));
    }
}

// Paints two 10 x 10 cells, off then on: a dark square with a 6 x 6 face in it.
void Led(TBitmap& B) {
  TCanvas* C = B.Canvas();
  const TColor Faces[2] = {Rgb(40, 60, 40), Rgb(80, 240, 90)};
  for (int32_t G = 0; G < 2; ++G) {
    Fill(C, TRect{10 * G, 0, 10 * G + 10, 10}, Rgb(14, 14, 24));
    Fill(C, TRect{10 * G + 2, 2, 10 * G + 8, 8}, Faces[G]);
  }
}

// A lamp in four glyphs: off, two dimmed steps, on.
void Lamp4(TBitmap& B) {
  TCanvas* C = B.Canvas();
  // The first and the last colour are the off and on colours of Led, so a dimmable lamp at its
  // ends looks like a plain one.
  const TColor Faces[4] = {Rgb(40, 60, 40), Rgb(50, 110, 55), Rgb(60, 170, 70), Rgb(80, 240, 90)};
  for (int32_t G = 0; G < 4; ++G) {
    Fill(C, TRect{10 * G, 0, 10 * G + 10, 10}, Rgb(14, 14, 24));
    Fill(C, TRect{10 * G + 2, 2, 10 * G + 8, 8}, Faces[G]);
  }
}

}  // namespace

// Lists the file dialog's pictures. One background serves opening and saving, and two title strips
// in different colours tell the modes apart.
TSkinList OpenList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/open.bml";
  L.Entries = {
      Picture("background", "imgBackground", 629, 490, 24, "1",
              [](TBitmap& B, const TSources&) {
                TCanvas* C = B.Canvas();
                Frame(C, 629, 490);
                // These are the places of the dialog's controls. The large one leaves 12 pixels on
                // either side of the 629, so a change of the background's width has to move it as
                // well.
                for (const TRect& R : {TRect{104, 26, 476, 48}, TRect{12, 56, 617, 352}, TRect{104, 364, 504, 386},
                                       TRect{104, 396, 504, 418}, TRect{104, 428, 504, 450}})
                  Sunken(C, R);
              }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("dialog button", "btnOK, btnCancel, btnAddFavorite", 95, 24, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 95, 24); }),
      Picture("up one level", "btnUp", 24, 22, 24, "1",
              [](TBitmap& B, const TSources&) {
                ToolButton(B, [](TCanvas* C) {
                  // The arrow head widens from 1 pixel on row 6 to 9 on row 10, centred on column
                  // 12; the stem below is 3 wide and centred on the same column.
                  for (int32_t K = 0; K < 5; ++K) Line(C, 12 - K, 6 + K, 12 + K, 6 + K, Rgb(20, 20, 34));
                  Fill(C, TRect{11, 11, 14, 17}, Rgb(20, 20, 34));
                });
              }),
      Picture("new folder", "btnNewFolder", 24, 22, 24, "1",
              [](TBitmap& B, const TSources&) {
                ToolButton(B, [](TCanvas* C) {
                  // The folder's body, and then its tab, in the same colour so that they join into
                  // one shape.
                  Fill(C, TRect{5, 8, 19, 17}, Rgb(214, 170, 60));
                  Fill(C, TRect{5, 6, 11, 8}, Rgb(214, 170, 60));
                  // A light plus sign centred on (16, 5), above the body and right of the tab,
                  // marks the folder as new.
                  Line(C, 16, 3, 16, 7, Rgb(240, 240, 240));
                  Line(C, 14, 5, 18, 5, Rgb(240, 240, 240));
                });
              }),
      Picture("list view", "btnList", 24, 22, 24, "1",
              [](TBitmap& B, const TSources&) {
                ToolButton(B, [](TCanvas* C) {
                  // Y takes 6, 9, 12 and 15: four rows of two small squares each.
                  for (int32_t Y = 6; Y < 17; Y += 3) {
                    Fill(C, TRect{5, Y, 7, Y + 2}, Rgb(20, 20, 34));
                    Fill(C, TRect{13, Y, 15, Y + 2}, Rgb(20, 20, 34));
                  }
                });
              }),
      Picture("details view", "btnDetails", 24, 22, 24, "1",
              [](TBitmap& B, const TSources&) {
                ToolButton(B, [](TCanvas* C) {
                  // The same four rows as in the list view, but as lines across the button.
                  for (int32_t Y = 6; Y < 17; Y += 3) Line(C, 5, Y, 18, Y, Rgb(20, 20, 34));
                });
              }),
      Picture("title strip: open", "imgTitleBar", 629, 18, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 629, Rgb(96, 128, 196), Rgb(40, 56, 110)); }),
      Picture("title strip: save", "imgTitleBar", 629, 18, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 629, Rgb(96, 176, 120), Rgb(34, 90, 52)); }),
      Picture("check box: unchecked", "PTShellList1 state images", 16, 16, 24, "1",
              [](TBitmap& B, const TSources&) { CheckBox(B, false); }),
      Picture("check box: checked", "PTShellList1 state images", 16, 16, 24, "1",
              [](TBitmap& B, const TSources&) { CheckBox(B, true); }),
  };
  // The count is checked, not the order: swapping two entries passes here.
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("open.bml"))
    throw std::runtime_error("open.bml has fewer entries than the window draws");
  return L;
}

// Lists the folder picker's pictures. The 8 x 8 filler holds the third place, so the close button
// and what follows keep theirs.
TSkinList FolderList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/folder.bml";
  L.Entries = {
      Picture("background", "imgBackground, ledLoadWave, ledSubDirs", 406, 430, 24, "1",
              [](TBitmap& B, const TSources&) {
                Frame(B.Canvas(), 406, 430);
                // The field leaves 18 pixels at either side of the 406 and is drawn after the
                // frame, whose gradient would cover it.
                Sunken(B.Canvas(), TRect{18, 25, 388, 369});
              }),
      Picture("title strip", "imgTitleBar", 406, 18, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 406, Rgb(214, 160, 70), Rgb(120, 78, 20)); }),
      Picture("unused", "-", 8, 8, 24, "1",
              [](TBitmap& B, const TSources&) {
                Fill(B.Canvas(), TRect{0, 0, 8, 8}, Rgb(41, 41, 66));
              }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("dialog button", "btnOK, btnCancel", 80, 24, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 80, 24); }),
      Picture("switch button", "btnLoadWave, btnSubDirs", 110, 20, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 110, 20); }),
      Picture("LED: off, on", "ledLoadWave, ledSubDirs", 20, 10, 24, "2 x 10 x 10",
              [](TBitmap& B, const TSources&) { Led(B); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("folder.bml"))
    throw std::runtime_error("folder.bml has fewer entries than the window draws");
  return L;
}

// Lists the preset chooser's pictures: a background with one field, a title strip and the two
// buttons.
TSkinList PresetList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/preset.bml";
  L.Entries = {
      Picture("background", "mainImage", 220, 300, 24, "1",
              [](TBitmap& B, const TSources&) {
                Frame(B.Canvas(), 220, 300);
                // The field runs from 10 to 209, which leaves equal margins in the width of 220.
                Sunken(B.Canvas(), TRect{10, 20, 210, 180});
              }),
      Picture("title strip", "imageTitleBar", 220, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 220, Rgb(96, 128, 196), Rgb(40, 56, 110)); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("dialog button", "btnOK, btnCancel", 59, 22, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 59, 22); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("preset.bml"))
    throw std::runtime_error("preset.bml has fewer entries than the window draws");
  return L;
}

namespace {

// A row of N glyphs of W x H, each a button face with a small mark in Mark's colour.
void GlyphButtons(TBitmap& B, int32_t N, int32_t W, int32_t H, const TColor* Marks) {
  // Marks is read up to N - 1, so the caller must hand over at least N colours. The cells stand
  // side by side, W apart.
  for (int32_t G = 0; G < N; ++G) {
    TCanvas* C = B.Canvas();
    SoftRect(C, TRect{G * W, 0, G * W + W, H}, Rgb(14, 14, 24), Rgb(170, 180, 204), Rgb(98, 106, 134));
    // The mark is 6 x 6 around the cell's middle: in a 20 x 16 cell it covers columns 7 to 12 and
    // rows 5 to 10.
    Fill(C, TRect{G * W + W / 2 - 3, H / 2 - 3, G * W + W / 2 + 3, H / 2 + 3}, Marks[G]);
  }
}

// The about box's picture: a frame with a sunken field where the credits scroll.
void AboutPicture(TBitmap& B, const TRect& Field, TColor Light, TColor Dark) {
  // The size of 467 x 312 is fixed here and repeated in the entries; the field and the two
  // gradient colours are what the layouts vary.
  TCanvas* C = B.Canvas();
  VerticalGradient(C, TRect{0, 0, 467, 312}, Light, Dark);
  Line(C, 0, 0, 466, 0, Rgb(153, 169, 196));
  Line(C, 0, 0, 0, 311, Rgb(153, 169, 196));
  Line(C, 466, 1, 466, 311, Rgb(20, 20, 34));
  Line(C, 1, 311, 466, 311, Rgb(20, 20, 34));
  Fill(C, Field, Rgb(30, 30, 50));
  Sunken(C, Field);
  // Rings, the mixing program's mark.
  for (int32_t R = 18; R <= 60; R += 14)
    for (int32_t A = 0; A < 360; A += 2) {
      // Degrees become radians. Steps of 2 give 180 points a ring, which lie about two pixels
      // apart on the widest, so that ring looks dotted.
      const double T = A * 3.14159265358979 / 180;
      // The four rings have radii 18, 32, 46 and 60 around (120, 110). They stay within columns 60
      // to 180 and rows 50 to 170, clear of the fields the three layouts pass in; a field moved
      // there would be drawn over.
      C->SetPixels(int32_t(120 + R * std::cos(T)), int32_t(110 + R * std::sin(T)), Rgb(214, 160, 70));
    }
}

// A small logo plate.
void LogoPlate(TBitmap& B, TColor Face, TColor Mark) {
  TCanvas* C = B.Canvas();
  SoftRect(C, TRect{0, 0, 64, 28}, Rgb(14, 14, 24), Face, Face);
  // Four bars, each 8 wide and 12 from the last. Their tops step down from row 8 to row 14 while
  // they share one foot, so they shorten from 12 to 6 pixels.
  for (int32_t K = 0; K < 4; ++K) Fill(C, TRect{8 + 12 * K, 8 + 2 * K, 16 + 12 * K, 20}, Mark);
}

}  // namespace

// Lists the loop sampler's pictures. Besides the helpers of this program's other dialogs it takes
// faces from MainButtonFaces and digits from LEDDigits, which keeps its buttons and read-outs in
// the main window's style.
TSkinList LoopList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/loop.bml";
  L.Entries = {
      Picture("background", "mainImage, WheelIn, WheelOut, WheelVol, WheelSpeed", 330, 214, 24, "1",
              [](TBitmap& B, const TSources&) {
                Frame(B.Canvas(), 330, 214);
                // The field comes after the frame, and so do the knobs: drawn earlier they would
                // vanish under the gradient. The knobs start at columns 15, 93, 171 and 249, 78
                // apart and 30 across.
                Sunken(B.Canvas(), TRect{15, 22, 314, 98});
                // The four wheels take their knobs from the background.
                for (int32_t W = 0; W < 4; ++W) Knob(B.Canvas(), 15 + W * 78, 146, 30);
              }),
      Picture("title strip", "imageTitleBar", 330, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 330, Rgb(70, 170, 150), Rgb(24, 84, 70)); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      MainButtonFaces("btnRecord", 34, 18, "@record", false),
      MainButtonFaces("btnStop", 34, 18, "@stop", false),
      MainButtonFaces("btnPlay", 34, 18, "@play", false),
      MainButtonFaces("btnSave", 34, 18, "SAVE", false),
      MainButtonFaces("btnNormal", 34, 18, "@forward", false),
      MainButtonFaces("btnReverse", 34, 18, "@backward", false),
      MainButtonFaces("btnBoth", 34, 18, "@both", false),
      MainButtonFaces("btnMonitor", 34, 18, "MON", true),
      Picture("LED digits: blank, 0-9; green, red", "ledIn1 .. ledSpeed4", 110, 42, 24, "11 x 10 by 2 x 21",
              [](TBitmap& B, const TSources& S) { LEDDigits(B, S); }),
      Picture("fill gauge: 0 to 100 % in tenths", "Gauge", 660, 10, 24, "11 x 60 x 10",
              [](TBitmap& B, const TSources&) {
                TCanvas* C = B.Canvas();
                // Eleven cells stand for 0 to 10 tenths, one cell for each step.
                for (int32_t G = 0; G < 11; ++G) {
                  Fill(C, TRect{60 * G, 0, 60 * G + 60, 10}, Rgb(14, 14, 24));
                  // Multiplying before dividing keeps the tenths: 58 * 3 / 10 is 17, and cell 5 is
                  // filled for 29 pixels. Cell 0 gets an empty rectangle, and cell 10 all 58
                  // pixels, which leaves the one-pixel border on both sides.
                  Fill(C, TRect{60 * G + 1, 1, 60 * G + 1 + 58 * G / 10, 9}, Rgb(80, 240, 90));
                }
              }),
      Picture("state lamp: recording, playing", "ledState", 20, 10, 24, "2 x 10 x 10",
              [](TBitmap& B, const TSources&) {
                TCanvas* C = B.Canvas();
                // The order is recording in red, then playing in green; there is no cell for a
                // state at rest.
                const TColor Faces[2] = {Rgb(240, 50, 40), Rgb(80, 240, 90)};
                for (int32_t G = 0; G < 2; ++G) {
                  Fill(C, TRect{10 * G, 0, 10 * G + 10, 10}, Rgb(14, 14, 24));
                  Fill(C, TRect{10 * G + 2, 2, 10 * G + 8, 8}, Faces[G]);
                }
              }),
      Picture("step button", "btnIncInc .. btnSpeedInc", 12, 12, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 12, 12); }),
      Picture("minus sign", "ledVolSign, ledSpeedSign", 6, 6, 24, "1",
              [](TBitmap& B, const TSources&) {
                // The black ground covers the full 6 x 6 picture, and the sign is the two middle
                // rows.
                Fill(B.Canvas(), TRect{0, 0, 6, 6}, clBlack);
                Fill(B.Canvas(), TRect{0, 2, 6, 4}, Rgb(40, 255, 64));
              }),
      Picture("resize corner", "imgResizeCorner", 12, 12, 24, "1",
              [](TBitmap& B, const TSources&) {
                TCanvas* C = B.Canvas();
                Fill(C, TRect{0, 0, 12, 12}, Rgb(34, 34, 56));
                // K takes 2, 5, 8 and 11. Each line runs from the bottom edge up to the right
                // edge, shorter towards the corner, where the last one is a single pixel.
                for (int32_t K = 2; K < 12; K += 3) Line(C, K, 11, 11, K, Rgb(153, 169, 196));
              }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("loop.bml"))
    throw std::runtime_error("loop.bml has fewer entries than the window draws");
  return L;
}

// Lists the sample editor's pictures. The window has no title strip entry of its own: its strip is
// part of the background, and the 8 x 8 filler stands in second place instead.
TSkinList SamplerList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/sampler.bml";
  L.Entries = {
      Picture("background", "sampleMainImage", 700, 332, 24, "1",
              [](TBitmap& B, const TSources&) {
                Frame(B.Canvas(), 700, 332);
                // The strip must follow the frame, as it replaces the top rows of the frame's
                // gradient and edge.
                TitleBar(B, 700, Rgb(70, 120, 200), Rgb(30, 50, 110));
              }),
      Picture("unused", "-", 8, 8, 24, "1",
              [](TBitmap& B, const TSources&) {
                Fill(B.Canvas(), TRect{0, 0, 8, 8}, Rgb(41, 41, 66));
              }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("play button at rest", "btnPlay1 .. btnPlay9", 20, 16, 24, "1",
              [](TBitmap& B, const TSources&) {
                // GlyphButtons takes a pointer to its colours, so even one cell needs an array.
                const TColor Mark[1] = {Rgb(40, 120, 40)};
                GlyphButtons(B, 1, 20, 16, Mark);
              }),
      Picture("play button while playing", "btnPlay1 .. btnPlay9", 20, 16, 24, "1",
              [](TBitmap& B, const TSources&) {
                // Both play pictures share one shape and place; the brighter green is what shows a
                // running sample.
                const TColor Mark[1] = {Rgb(80, 240, 90)};
                GlyphButtons(B, 1, 20, 16, Mark);
              }),
      Picture("dialog button", "btnOK, btnCancel, btnLoadSamples, btnSaveSamples, btnResetSamples", 64, 22, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 64, 22); }),
      Picture("row button", "btnLoad, btnEdit, btnLoop and the step buttons of every row", 20, 16, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 20, 16); }),
      Picture("LED: off, on", "ledLoop1 .. ledLoop9", 20, 10, 24, "2 x 10 x 10",
              [](TBitmap& B, const TSources&) { Led(B); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("sampler.bml"))
    throw std::runtime_error("sampler.bml has fewer entries than the window draws");
  return L;
}

// Lists the title editor's pictures. Its background is a bare frame without fields, a second strip
// in another colour marks the search mode, and the check boxes come from the strip the skinned
// controls use.
TSkinList InfoList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/Info.bml";
  L.Entries = {
      Picture("background", "mainImage", 400, 280, 24, "1",
              [](TBitmap& B, const TSources&) { Frame(B.Canvas(), 400, 280); }),
      Picture("title strip", "imageTitleBar", 400, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 400, Rgb(96, 160, 120), Rgb(30, 80, 50)); }),
      Picture("title strip in search mode", "imageTitleBar", 400, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 400, Rgb(200, 150, 80), Rgb(110, 70, 20)); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("dialog button", "btnOK, btnCancel, btnBPM, btnEdit, btnMore", 59, 22, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 59, 22); }),
      Picture("check box: unchecked, checked, disabled, grayed", "ckbBPM .. ckbComment", 64, 16, 24, "4 x 16 x 16",
              [](TBitmap& B, const TSources&) { CheckBoxStrip(B); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("Info.bml"))
    throw std::runtime_error("Info.bml has fewer entries than the window draws");
  return L;
}

// Lists the tempo counter's pictures. Its lamps have four steps from off to on, so they come from
// Lamp4 and not from the two-cell Led.
TSkinList BPMCountList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/BPMCount.bml";
  L.Entries = {
      Picture("background", "mainImage, ledBeat (off)", 360, 240, 24, "1",
              [](TBitmap& B, const TSources&) {
                Frame(B.Canvas(), 360, 240);
                // The field runs from 10 to 349 in a width of 360, with the same margin on both
                // sides.
                Sunken(B.Canvas(), TRect{10, 20, 350, 110});
              }),
      Picture("title strip", "imageTitleBar", 360, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 360, Rgb(170, 90, 90), Rgb(90, 30, 30)); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("dialog button", "btnOK, btnCancel, btnTrigger", 59, 22, 24, "1",
              [](TBitmap& B, const TSources&) { Button(B, 59, 22); }),
      Picture("lamp: off, dim, half, on", "ledFilterOn, ledFilterPreview, ledAuto, ledManual", 40, 10, 24,
              "4 x 10 x 10", [](TBitmap& B, const TSources&) { Lamp4(B); }),
      Picture("small button", "btnPlay, btnPause, btnStop, btnFilterOn, btnFilterPreview, btnAuto, btnManual", 34, 18,
              24, "1", [](TBitmap& B, const TSources&) { Button(B, 34, 18); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("BPMCount.bml"))
    throw std::runtime_error("BPMCount.bml has fewer entries than the window draws");
  return L;
}

// Lists the about box's pictures. Three full backgrounds come first, so the window can change its
// layout by taking another entry.
TSkinList AboutList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/about.bml";
  L.Entries = {
      Picture("picture, first layout", "imgAboutMain", 467, 312, 24, "1",
              [](TBitmap& B, const TSources&) {
                // This field lies below the rings, at the lower left.
                AboutPicture(B, TRect{24, 250, 209, 290}, Rgb(52, 52, 82), Rgb(34, 34, 56));
              }),
      Picture("picture, second layout", "imgAboutMain", 467, 312, 24, "1",
              [](TBitmap& B, const TSources&) {
                // This field lies to the right of the rings, at about their height, so the two
                // don't meet.
                AboutPicture(B, TRect{272, 90, 449, 161}, Rgb(46, 60, 82), Rgb(30, 40, 56));
              }),
      Picture("picture with a branding logo", "imgAboutMain", 467, 312, 24, "1",
              [](TBitmap& B, const TSources&) {
                // The field is the same as in the first layout and only the gradient differs; if
                // one field moves, the other should be looked at too.
                AboutPicture(B, TRect{24, 250, 209, 290}, Rgb(60, 52, 82), Rgb(40, 34, 56));
              }),
      Picture("title strip", "imageTitleBar", 467, 18, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 467, Rgb(96, 128, 196), Rgb(40, 56, 110)); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 33, 11, 24, "3 x 11 x 11",
              [](TBitmap& B, const TSources&) { CloseButton(B); }),
      Picture("audio interface logo", "imgASIOLogo", 64, 28, 24, "1",
              [](TBitmap& B, const TSources&) { LogoPlate(B, Rgb(200, 200, 210), Rgb(30, 30, 40)); }),
      Picture("codec licensor logo", "imgCodecLogo", 64, 28, 24, "1",
              [](TBitmap& B, const TSources&) { LogoPlate(B, Rgb(210, 220, 240), Rgb(20, 60, 140)); }),
      Picture("dialog button", "btnOK", 59, 22, 24, "1", [](TBitmap& B, const TSources&) { Button(B, 59, 22); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("about.bml"))
    throw std::runtime_error("about.bml has fewer entries than the window draws");
  return L;
}

namespace {

// The cutter's button symbols, light on magenta (transparent), 16 x 12.
// clang-format off
enum TCutterSymbol { csPlay, csStop, csBack, csLoop, csZoom, csWave, csPeaks, csAddCue, csDeleteCue, csSetCue, csDown, csUp };
// clang-format on

// A triangle pointing right (Dir 1) or left (-1) with its tip at X, rows Top..Bottom.
void Triangle(TCanvas* C, int32_t X, int32_t Top, int32_t Bottom, int32_t Dir, TColor Color) {
  // Half the height is also the triangle's length, so its slanted sides run at 45 degrees.
  const int32_t Mid = (Top + Bottom) / 2;
  for (int32_t Y = Top; Y <= Bottom; ++Y) {
    // Len is how far a row reaches from the base towards the tip. For rows 6 to 10 with the tip at
    // 9 the base is column 7: row 6 draws one pixel, row 8 reaches from 7 to 9, and row 10 is one
    // pixel again.
    const int32_t Len = (Bottom - Top) / 2 - std::abs(Y - Mid);
    // Dir turns the sign of both offsets, so for -1 the base lies to the right of X and the tip
    // still lands on X.
    Line(C, X - Dir * ((Bottom - Top) / 2), Y, X - Dir * ((Bottom - Top) / 2 - Len), Y, Color);
  }
}

// Paints one symbol on a transparent 16 x 12 ground. The colours carry meaning: the light ink for
// playing and viewing, yellow for adding and setting cue points, red for deleting one.
void CutterSymbol(TBitmap& B, TCutterSymbol Kind) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 16, 12}, Magenta);
  const TColor Ink = Rgb(226, 232, 244), Cue = Rgb(240, 200, 60), Off = Rgb(220, 80, 70);
  switch (Kind) {
    case csPlay: Triangle(C, 11, 1, 10, 1, Ink); break;
    case csStop: Fill(C, TRect{4, 2, 12, 10}, Ink); break;
    // A bar in columns 3 and 4, and a triangle whose tip at column 5 touches it.
    case csBack:
      Fill(C, TRect{3, 2, 5, 10}, Ink);
      Triangle(C, 5, 1, 10, -1, Ink);
      break;
    case csLoop:
      Line(C, 3, 3, 12, 3, Ink);
      Line(C, 3, 3, 3, 8, Ink);
      Line(C, 3, 8, 12, 8, Ink);
      Line(C, 12, 3, 12, 8, Ink);
      // The head is centred on row 8, the lower side of the loop's rectangle, and points right
      // along it.
      Triangle(C, 9, 6, 10, 1, Ink);
      break;
    case csZoom:
      // Without the clear brush the lens would be filled and hide the transparent ground inside
      // it.
      C->Brush()->SetStyle(bsClear);
      C->Pen()->SetColor(Ink);
      C->Ellipse(2, 1, 10, 9);
      Line(C, 9, 8, 12, 11, Ink);
      // A second line one column further makes the handle two pixels thick.
      Line(C, 10, 8, 13, 11, Ink);
      break;
    case csWave:
      for (int32_t X = 1; X < 15; ++X) {
        // The curve swings 4 rows around row 6, so it stays within rows 2 to 10 of the 12: X = 2
        // gives 10 and X = 5 gives 2. Each column is then filled from the middle row to the curve.
        const int32_t Y = 6 + int32_t(std::lround(4 * std::sin(X * 0.9)));
        Line(C, X, 6, X, Y, Ink);
      }
      break;
    case csPeaks:
      for (int32_t X = 1; X < 15; X += 2) {
        // The remainder gives uneven but fixed heights of 1 to 5: the bars at 1, 3, 5 and 7 get 3,
        // 2, 1 and 5. The highest reaches from row 1 to row 11 and still fits.
        const int32_t H = 1 + int32_t((X * 7) % 5);
        Line(C, X, 6 - H, X, 6 + H, Ink);
      }
      break;
    case csAddCue:
      // Each stroke of the plus is two lines wide, rows 5 and 6 and columns 7 and 8.
      Line(C, 3, 6, 12, 6, Cue);
      Line(C, 3, 5, 12, 5, Cue);
      Line(C, 7, 1, 7, 10, Cue);
      Line(C, 8, 1, 8, 10, Cue);
      break;
    case csDeleteCue:
      // The same bar as in the plus sign but without the upright, so the two symbols line up as a
      // pair.
      Line(C, 3, 6, 12, 6, Off);
      Line(C, 3, 5, 12, 5, Off);
      break;
    case csSetCue:
      Line(C, 7, 1, 7, 10, Cue);
      Triangle(C, 12, 1, 6, 1, Cue);
      break;
    case csDown:
    case csUp:
      for (int32_t K = 0; K < 4; ++K) {
        // Both arrows use the same lines, 8, 6, 4 and 2 pixels wide; only the row differs. Down
        // goes from row 4 to 7 and up from row 7 to 4, so the narrow end leads either way.
        const int32_t Y = Kind == csDown ? 4 + K : 7 - K;
        Line(C, 4 + K, Y, 11 - K, Y, Ink);
      }
      break;
  }
}

// Paints the small green play mark for the lines of the cue list, on a 12 x 12 transparent ground.
void CueListSymbol(TBitmap& B) {
  TCanvas* C = B.Canvas();
  Fill(C, TRect{0, 0, 12, 12}, Magenta);
  Triangle(C, 9, 1, 10, 1, Rgb(90, 200, 110));
}

}  // namespace

// Lists the cutter's pictures. The first three are given at once, the twelve symbols follow from a
// table, and three more buttons are appended, so the place of each entry follows from the order of
// these steps.
TSkinList CutterList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/cutter.bml";
  L.Entries = {
      Picture("play symbol", "MarkerListBox (each line)", 12, 12, 24, "1",
              [](TBitmap& B, const TSources&) { CueListSymbol(B); }),
      Picture("title strip", "imageTitleBar", 790, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleBar(B, 790, Rgb(110, 130, 170), Rgb(40, 50, 86)); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 27, 9, 24, "3 x 9 x 9",
              [](TBitmap& B, const TSources&) { SmallCloseButton(B); }),
  };
  // The rows stand in the order of TCutterSymbol, because a symbol is chosen by its row number
  // alone. A new symbol has to go into the enum and the table at the same place.
  const std::pair<const char*, const char*> Symbols[] = {{"play", "btnPlay"},
                                                         {"stop", "btnStop"},
                                                         {"back to start", "btnBack"},
                                                         {"loop", "btnLoop"},
                                                         {"zoom", "btnZoom"},
                                                         {"wave view", "btnCutterKind1"},
                                                         {"peak view", "btnCutterKind2"},
                                                         {"add cue point", "btnAddCue"},
                                                         {"delete cue point", "btnDeleteCue"},
                                                         {"title's cue point", "btnSetCuePoint"},
                                                         {"step down", "btnVolumeDown, btnPitchDown"},
                                                         {"step up", "btnVolumeUp, btnPitchUp"}};
  int32_t K = 0;
  for (const auto& [Name, For] : Symbols) {
    // K counts the rows from 0: the fourth row, loop, gives 3 and so csLoop.
    const auto Kind = TCutterSymbol(K++);
    // Kind is captured by value, since it is gone at the end of the pass while the painting
    // function stays in the list.
    L.Entries.push_back(Picture(std::string("symbol: ") + Name, For, 16, 12, 24, "1",
                                [Kind](TBitmap& B, const TSources&) { CutterSymbol(B, Kind); }));
  }
  // These three follow the symbols, in places 16 to 18; a symbol added to the table moves them on
  // by one.
  L.Entries.push_back(Picture("dialog button", "btnOK, btnAbort", 62, 22, 24, "1",
                              [](TBitmap& B, const TSources&) { Button(B, 62, 22); }));
  L.Entries.push_back(
      Picture("save button", "btnSave", 130, 22, 24, "1", [](TBitmap& B, const TSources&) { Button(B, 130, 22); }));
  L.Entries.push_back(Picture("export cancel button", "btnCancel", 70, 20, 24, "1",
                              [](TBitmap& B, const TSources&) { Button(B, 70, 20); }));
  // The check belongs after the last push_back, as it counts what is in the list by then.
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("cutter.bml"))
    throw std::runtime_error("cutter.bml has fewer entries than the window draws");
  return L;
}

}  // namespace skingen
