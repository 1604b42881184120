// The default skin's list of the skinned dialog (app/skins/Rudurerudo/dialog.bml) and its
// colour scheme (Colors.cfg).
#include <cstdio>

#include "SkinGen.h"
#include "skins/SkinFiles.h"
#include "skins/Skins.h"

namespace skingen {

namespace {

// A 300 x 15 title strip: a gradient in the kind's colour with a lamp at the left and
// room on the right for the close button.
void TitleStrip(TBitmap& B, TColor Light, TColor Dark) {
  // The whole strip is repainted, and the order counts: the plate on the right goes last over the
  // gradient.
  TCanvas* C = B.Canvas();
  VerticalGradient(C, TRect{0, 0, 300, 15}, Light, Dark);
  Line(C, 0, 14, 299, 14, Rgb(14, 14, 24));
  Line(C, 0, 0, 299, 0, Rgb(190, 196, 214));
  Fill(C, TRect{5, 4, 12, 11}, Rgb(14, 14, 24));
  // The lamp repeats the strip's light colour inside a dark edge of one pixel.
  Fill(C, TRect{6, 5, 11, 10}, Light);
  // Grip lines between the lamp and the close button.
  for (int32_t X = 20; X < 278; X += 4) {
    // The grips stand at 20, 24 and so on up to 276, clear of the plate that starts at 283.
    Line(C, X, 6, X, 8, Rgb(14, 14, 24));
  }
  // This flat plate keeps the ground under the close button free of the gradient.
  Fill(C, TRect{283, 1, 299, 14}, Dark);
}

// Paints the dialog's ground from back to front: gradient, outer edge, then the text field, which
// covers the gradient behind it.
void Background(TBitmap& B) {
  TCanvas* C = B.Canvas();
  VerticalGradient(C, TRect{0, 0, 300, 100}, Rgb(52, 52, 82), Rgb(34, 34, 56));
  // A raised frame, and a sunken field behind the texts.
  Line(C, 0, 0, 299, 0, Rgb(153, 169, 196));
  Line(C, 0, 0, 0, 99, Rgb(153, 169, 196));
  Line(C, 299, 1, 299, 99, Rgb(20, 20, 34));
  Line(C, 1, 99, 299, 99, Rgb(20, 20, 34));
  const TRect Field{10, 19, 290, 64};
  Fill(C, Field, Rgb(30, 30, 50));
  // The edge runs one pixel outside Field, so the texts have its full 280 x 45 pixels.
  Line(C, Field.left - 1, Field.top - 1, Field.right, Field.top - 1, Rgb(20, 20, 34));
  Line(C, Field.left - 1, Field.top - 1, Field.left - 1, Field.bottom, Rgb(20, 20, 34));
  Line(C, Field.left, Field.bottom, Field.right, Field.bottom, Rgb(78, 88, 118));
  Line(C, Field.right, Field.top, Field.right, Field.bottom, Rgb(78, 88, 118));
}

void DialogButton(TBitmap& B) {
  TCanvas* C = B.Canvas();
  // The magenta shows wherever SoftRect leaves the corners open.
  Fill(C, TRect{0, 0, 59, 22}, Magenta);
  SoftRect(C, TRect{0, 0, 59, 22}, Rgb(14, 14, 24), Rgb(170, 180, 204), Rgb(98, 106, 134));
  Line(C, 2, 1, 56, 1, Rgb(210, 216, 232));
}

// A plain 8 x 8 entry that holds a place in the list: three of them keep the close button ninth
// and the dialog button tenth.
TSkinPicture Plain(const std::string& Name) {
  return Picture(Name, "-", 8, 8, 24, "1", [](TBitmap& B, const TSources&) {
    Fill(B.Canvas(), TRect{0, 0, 8, 8}, Rgb(41, 41, 66));
  });
}

// Writes a colour as decimal red, green and blue. A TColor carries red in its lowest byte, so
// 0x422929 becomes 41,41,66.
std::string ColorText(TColor C) {
  return std::to_string(C & 0xFF) + "," + std::to_string((C >> 8) & 0xFF) + "," + std::to_string((C >> 16) & 0xFF);
}

}  // namespace

// Paints three 9 x 9 cells: normal, pressed, disabled. The copy dialog's and the cutter's lists
// use it too, so a change shows in their windows as well.
void SmallCloseButton(TBitmap& B) {
  TCanvas* C = B.Canvas();
  const TColor Faces[3] = {Rgb(150, 60, 60), Rgb(96, 36, 36), Rgb(90, 90, 96)};
  for (int32_t G = 0; G < 3; ++G) {
    const int32_t X = 9 * G;
    // Passing the same colour twice gives a flat face instead of a gradient.
    SoftRect(C, TRect{X, 0, X + 9, 9}, Rgb(14, 14, 24), Faces[G], Faces[G]);
    const TColor Cross = G == 2 ? Rgb(130, 130, 136) : Rgb(240, 240, 240);
    // The pressed cell's cross moves one pixel down and right.
    const int32_t D = G == 1 ? 1 : 0;
    for (int32_t K = 0; K < 3; ++K) {
      // The two strokes meet at K = 1, in the cell's centre pixel (4, 4).
      C->SetPixels(X + 3 + K + D, 3 + K + D, Cross);
      C->SetPixels(X + 5 - K + D, 3 + K + D, Cross);
    }
  }
}

TSkinList DialogList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/dialog.bml";
  L.Entries = {
      Picture("background", "dialogMainImage", 300, 100, 24, "1", [](TBitmap& B, const TSources&) { Background(B); }),
      Picture("title strip: message", "imageTitleBar", 300, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleStrip(B, Rgb(96, 128, 196), Rgb(40, 56, 110)); }),
      Picture("title strip: question", "imageTitleBar", 300, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleStrip(B, Rgb(96, 176, 120), Rgb(34, 90, 52)); }),
      Picture("title strip: progress", "imageTitleBar", 300, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleStrip(B, Rgb(214, 160, 70), Rgb(120, 78, 20)); }),
      Picture("title strip: information, error", "imageTitleBar", 300, 15, 24, "1",
              [](TBitmap& B, const TSources&) { TitleStrip(B, Rgb(204, 90, 90), Rgb(110, 30, 30)); }),
      Plain("unused"),
      Plain("unused"),
      Plain("unused"),
      Picture("close button: normal, pressed, disabled", "btnClose", 27, 9, 24, "3 x 9 x 9",
              [](TBitmap& B, const TSources&) { SmallCloseButton(B); }),
      Picture("dialog button", "btnMain, btnAbort", 59, 22, 24, "1",
              [](TBitmap& B, const TSources&) { DialogButton(B); }),
  };
  // Stops the generator when the list is too short for the dialog; extra entries pass.
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("dialog.bml"))
    throw std::runtime_error("dialog.bml has fewer entries than the dialog draws");
  return L;
}

// Builds the text of the colour file: the keys with their built-in values, then the VisColors and
// the version. ResetSkinColors runs before any colour is read.
std::string ColorScheme() {
  ResetSkinColors();
  std::string Text = "; The default skin's colours, written by skingen.\n";
  std::string Section;
  for (const TSkinColorKey& K : SkinColorKeys()) {
    // A heading is written when the section changes from one key to the next, so the keys of a
    // section must stand together; otherwise its heading would appear twice.
    if (Section != K.Section) {
      Section = K.Section;
      Text += "\n[" + Section + "]\n";
      // This line is no colour key, so it is put in by hand right under its section's heading.
      if (Section == "MainColors") Text += "DisplayBold=0\n";
    }
    Text += std::string(K.Key) + "=" + ColorText(K.BuiltIn) + "\n";
  }
  Text += "\n[VisColors]\n";
  for (int32_t N = 0; N < VisColorCount; ++N)
    Text += "Vis" + std::to_string(N) + "=" + ColorText(TColor(VisColors[N].Color)) + "\n";
  Text += "\n[SkinVersion]\nVersion=4\n";
  return Text;
}

}  // namespace skingen
