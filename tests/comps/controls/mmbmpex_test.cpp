// The glyph grid image and the transparent label: the grid's cell by column and row (a row
// beyond the grid shows the nearest one), its size, and the label's own transparency
// that leaves the opaque style alone, its layouts and its disabled text.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "SkinSupport.h"
#include "controls/MMBmpEx.h"
#include "controls/MMLblEx.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

class GridImageTest : public FormFixture {};

TEST_F(GridImageTest, TheCellOfAColumnAndARow) {
  TMMBitmapList* Skin = skin::LoadSkin(Form);
  auto* G = new TMMBitmapListImageEx(Form);
  G->SetParent(Form);
  G->SetBounds(10, 10, 10, 10);
  G->SetBitmapList(Skin);
  G->SetBitmapIndex(skin::Grid);
  G->SetNumGlyphs(4);
  G->SetNumRows(3);
  G->SetAutoSize(true);
  EXPECT_EQ(G->Width(), 30);
  EXPECT_EQ(G->Height(), 20);
  G->SetRowIndex(2);
  G->SetGlyphIndex(1);
  EXPECT_EQ(G->GetGlyphRect(G->GlyphIndex()), (TRect{30, 40, 60, 60}));
  auto Shows = [&](int32_t X0, int32_t Y0) {
    mmwindows::TImage I = Picture();
    for (int32_t Y = 0; Y < 20; ++Y)
      for (int32_t X = 0; X < 30; ++X)
        if (At(I, G, X, Y) != skin::EntryPixel(Skin, skin::Grid, X0 + X, Y0 + Y)) return false;
    return true;
  };
  EXPECT_TRUE(Shows(30, 40));
  G->SetRowIndex(7);  // stored as it is, drawn as the last row
  EXPECT_EQ(G->RowIndex(), 7);
  EXPECT_EQ(G->GetGlyphRect(3), (TRect{90, 40, 120, 60}));
  G->SetRowIndex(-4);
  EXPECT_EQ(G->GetGlyphRect(0), (TRect{0, 0, 30, 20}));
  EXPECT_TRUE(Shows(30, 0));
  G->SetNumRows(0);
  EXPECT_EQ(G->NumRows(), 1);
  // A grid of more rows than pixels: rows of no height draw nothing.
  G->SetNumRows(100);
  EXPECT_EQ(G->GetGlyphRect(0).bottom - G->GetGlyphRect(0).top, 0);
  Picture();
  G->SetGlyphOrientation(goVertical);
  EXPECT_EQ(G->GetGlyphRect(1), (TRect{0, 15, 120, 30}));
}

TEST_F(GridImageTest, TheLabelsOwnTransparency) {
  auto* L = new TMMLabelEx(Form);
  L->SetParent(Form);
  L->SetAutoSize(false);
  L->SetBounds(10, 10, 100, 40);
  L->SetColor(clYellow);
  L->SetCaption("Cue");
  EXPECT_TRUE(L->ControlStyle().Contains(csOpaque));
  EXPECT_EQ(At(Picture(), L, 95, 35), Rgb(clYellow));
  L->SetTransparent(true);
  EXPECT_TRUE(L->ControlStyle().Contains(csOpaque));  // the style is left as it was
  // Only the text is painted: a new colour does not show.
  L->SetColor(clRed);
  EXPECT_EQ(At(Picture(), L, 95, 35), Rgb(clYellow));
  // The layouts and the disabled text, as the platform's label draws them.
  for (TTextLayout Layout : {tlTop, tlCenter, tlBottom})
    for (bool Enabled : {true, false}) {
      L->SetLayout(Layout);
      L->SetEnabled(Enabled);
      TLabel Ref(nullptr);
      Ref.SetParent(Form);
      Ref.SetAutoSize(false);
      Ref.SetBounds(200, 10, 100, 40);
      Ref.SetTransparent(true);
      Ref.Font()->Assign(L->Font());
      Ref.SetCaption("Cue");
      Ref.SetLayout(Layout);
      Ref.SetEnabled(Enabled);
      mmwindows::TImage I = Picture();
      int32_t Bad = 0, Text = 0;
      for (int32_t Y = 0; Y < 40; ++Y)
        for (int32_t X = 0; X < 100; ++X) {
          Bad += At(I, L, X, Y) != At(I, &Ref, X, Y);
          Text += At(I, L, X, Y) != Rgb(Form->Color());
        }
      EXPECT_EQ(Bad, 0) << "layout " << Layout << (Enabled ? "" : ", disabled");
      EXPECT_GT(Text, 0);
      Ref.SetParent(nullptr);
    }
}

}  // namespace
