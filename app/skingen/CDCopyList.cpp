// The default skin's list of the ripper's copy dialog (app/skins/Rudurerudo/cdcopy.bml):
// drawn to the dialog's own geometry, so the fields sit behind its gauges and messages.
#include <stdexcept>

#include "SkinGen.h"
#include "cd/CDCopy.h"
#include "skins/SkinFiles.h"

namespace skingen {

namespace {

// A field one pixel inside a sunken edge, dark above and left, light below and right.
void CDCopyField(TCanvas* C, const TCDCopyField& F) {
  const TRect R{F.X, F.Y, F.X + F.W, F.Y + F.H};
  Fill(C, R, Rgb(24, 24, 40));
  Line(C, R.left - 1, R.top - 1, R.right, R.top - 1, Rgb(14, 14, 24));
  Line(C, R.left - 1, R.top - 1, R.left - 1, R.bottom, Rgb(14, 14, 24));
  Line(C, R.left, R.bottom, R.right, R.bottom, Rgb(86, 96, 128));
  Line(C, R.right, R.top, R.right, R.bottom, Rgb(86, 96, 128));
}

void CDCopyBackground(TBitmap& B) {
  TCanvas* C = B.Canvas();
  const int32_t W = CDCopyWidth, H = CDCopyHeight;
  VerticalGradient(C, TRect{0, 0, W, H}, Rgb(50, 54, 84), Rgb(30, 32, 52));
  Line(C, 0, 0, W - 1, 0, Rgb(153, 169, 196));
  Line(C, 0, 0, 0, H - 1, Rgb(153, 169, 196));
  Line(C, W - 1, 1, W - 1, H - 1, Rgb(20, 20, 34));
  Line(C, 1, H - 1, W - 1, H - 1, Rgb(20, 20, 34));
  for (const TCDCopyField& F : {CDCopyMeter1Field, CDCopyMeter2Field, CDCopyMessagesField}) CDCopyField(C, F);
  // A thin rule between the item's figures and the run's.
  Line(C, 10, 72, W - 11, 72, Rgb(20, 20, 34));
  Line(C, 10, 73, W - 11, 73, Rgb(78, 88, 118));
}

// The title strip: a disc at the left, the dialog's name in dots, and a clear end where
// the close button sits.
void CDCopyTitle(TBitmap& B, const TSources& S) {
  TCanvas* C = B.Canvas();
  const int32_t W = CDCopyWidth, H = CDCopyTitleHeight;
  VerticalGradient(C, TRect{0, 0, W, H}, Rgb(86, 150, 170), Rgb(26, 70, 90));
  Line(C, 0, 0, W - 1, 0, Rgb(190, 214, 222));
  Line(C, 0, H - 1, W - 1, H - 1, Rgb(10, 20, 28));
  // The disc: a ring of 11 pixels with its hole.
  for (int32_t Y = 0; Y < 11; ++Y)
    for (int32_t X = 0; X < 11; ++X) {
      const int32_t D = (X - 5) * (X - 5) + (Y - 5) * (Y - 5);
      if (D <= 25 && D > 2) C->SetPixels(4 + X, 2 + Y, D > 16 ? Rgb(200, 210, 220) : Rgb(150, 170, 190));
    }
  DotText(C, S, 22, 4, "CD COPY", Rgb(236, 240, 246));
  Fill(C, TRect{W - 17, 2, W - 2, H - 2}, Rgb(26, 70, 90));
}

}  // namespace

TSkinList CDCopyList() {
  TSkinList L;
  L.Path = "app/skins/Rudurerudo/cdcopy.bml";
  L.Entries = {
      Picture("background", "cdcopyMainImage", CDCopyWidth, CDCopyHeight, 24, "1",
              [](TBitmap& B, const TSources&) { CDCopyBackground(B); }),
      Picture("title strip", "imageTitleBar", CDCopyWidth, CDCopyTitleHeight, 24, "1",
              [](TBitmap& B, const TSources& S) { CDCopyTitle(B, S); }),
      Picture("close button: normal, pressed, disabled", "btnClose", 27, 9, 24, "3 x 9 x 9",
              [](TBitmap& B, const TSources&) { SmallCloseButton(B); }),
  };
  if (int32_t(L.Entries.size()) < SkinFileEntriesNeeded("cdcopy.bml"))
    throw std::runtime_error("cdcopy.bml has fewer entries than the dialog draws");
  return L;
}

}  // namespace skingen
