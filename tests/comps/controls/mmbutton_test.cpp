// The speed button: the glyph's cell count, the state images (the engraved disabled one
// probed), the shared image lists and their slots, group latching, a release outside,
// the layout of glyph and caption, the faces and the latched checkerboard.
#include <gtest/gtest.h>

#include <memory>

#include "ControlsTestSupport.h"
#include "controls/MMButton.h"

namespace {

using vcltest::Rgb;

// A strip of Cells cells of Size x Size: each a coloured square on olive, with a black
// dot in its middle.
std::unique_ptr<TBitmap> GlyphStrip(int32_t Cells, int32_t Size, std::initializer_list<TColor> Colors) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf32bit);
  B->SetSize(Cells * Size, Size);
  B->Canvas()->Brush()->SetColor(clOlive);
  B->Canvas()->FillRect(TRect{0, 0, Cells * Size, Size});
  int32_t I = 0;
  for (TColor C : Colors) {
    B->Canvas()->Brush()->SetColor(C);
    B->Canvas()->FillRect(TRect{I * Size + 2, 2, I * Size + Size - 2, Size - 2});
    B->Canvas()->SetPixels(I * Size + Size / 2, Size / 2, clBlack);
    ++I;
  }
  return B;
}

struct TButtonClicks {
  int N = 0;
  void Click(TObject*) { ++N; }
};

class MMButtonTest : public ctltest::FormFixture {
 protected:
  TMMSpeedButton* NewButton(int32_t X, int32_t W = 40, int32_t H = 30) {
    auto* B = new TMMSpeedButton(Form);
    B->SetParent(Form);
    B->SetBounds(X, 20, W, H);
    B->OnClick = TNotifyEvent(&Clicks, &TButtonClicks::Click);
    return B;
  }
  // Where the glyph of a button without caption sits.
  static TPoint GlyphAt(TMMSpeedButton* B) {
    TPoint GP;
    TRect TR;
    TBitmap Scratch;
    Scratch.SetSize(4, 4);
    B->ButtonGlyph()->Layout(Scratch.Canvas(), TRect{0, 0, B->Width() - 1, B->Height() - 1}, "", B->Layout(),
                             B->Margin(), B->Spacing(), GP, TR);
    return GP;
  }
  TButtonClicks Clicks;
};

}  // namespace

TEST_F(MMButtonTest, TheGlyphsWidthTellsItsCells) {
  TMMSpeedButton* B = NewButton(10);
  struct TCase {
    int32_t Width, Before, After;
  };
  for (const TCase& C : {TCase{64, 1, 4}, TCase{80, 2, 1}, TCase{30, 2, 2}, TCase{16, 3, 1}}) {
    B->SetNumGlyphs(C.Before);
    TBitmap G;
    G.SetSize(C.Width, 16);
    B->SetGlyph(&G);
    EXPECT_EQ(B->NumGlyphs(), C.After) << C.Width;
  }
  B->SetNumGlyphs(9);
  EXPECT_EQ(B->NumGlyphs(), 4);
  // Glyphs of no size, one pixel and a long strip draw without harm.
  for (auto [W, H] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{4000, 16}}) {
    TBitmap G;
    G.SetSize(W, H);
    B->SetGlyph(&G);
    Picture();
  }
}

TEST_F(MMButtonTest, StateImagesPressedDisabledAndEngraved) {
  TMMSpeedButton* B = NewButton(10);
  auto G = GlyphStrip(2, 16, {clRed, clBlue});
  B->SetGlyph(G.get());
  ASSERT_EQ(B->NumGlyphs(), 2);
  Picture();
  const TPoint P = GlyphAt(B);
  // Pressed with two cells shows the up image, one pixel down and right.
  Press(B, 5, 5);
  auto I = Picture();
  EXPECT_EQ(B->State(), bsDown);
  EXPECT_EQ(At(I, B, P.x + 1 + 4, P.y + 1 + 4), Rgb(clRed));
  EXPECT_EQ(At(I, B, P.x + 1 + 1, P.y + 1 + 1), Rgb(clBtnFace));  // olive is transparent
  Release(B, 5, 5);
  EXPECT_EQ(Clicks.N, 1);
  B->SetEnabled(false);
  I = Picture();
  EXPECT_EQ(At(I, B, P.x + 4, P.y + 4), Rgb(clBlue));  // the second cell
  // One cell: the engraved image. Black pixels in the shadow colour, the highlight one
  // pixel down and right, the rest the face.
  auto One = GlyphStrip(1, 16, {clRed});
  B->SetGlyph(One.get());
  ASSERT_EQ(B->NumGlyphs(), 1);
  I = Picture();
  const TPoint Q = GlyphAt(B);
  EXPECT_EQ(At(I, B, Q.x + 8, Q.y + 8), Rgb(clBtnShadow));
  EXPECT_EQ(At(I, B, Q.x + 9, Q.y + 9), Rgb(clBtnHighlight));
  EXPECT_EQ(At(I, B, Q.x + 4, Q.y + 4), Rgb(clBtnFace));
  // A disabled button shows no hint; new system colours make the images again.
  EXPECT_EQ(B->Perform(CM_HINTSHOW, 0, 0), 1);
  ASSERT_NE(B->ButtonGlyph()->GlyphList(), nullptr);
  B->Perform(CM_SYSCOLORCHANGE, 0, 0);
  EXPECT_EQ(B->ButtonGlyph()->GlyphList(), nullptr);
}

TEST_F(MMButtonTest, ImageListsPerCellSizeWithSlotsUsedAgain) {
  ASSERT_EQ(GlyphCache(), nullptr);
  TMMSpeedButton* A = NewButton(10);
  TMMSpeedButton* B = NewButton(60);
  TMMSpeedButton* C = NewButton(110);
  auto G16 = GlyphStrip(1, 16, {clRed});
  auto G12 = GlyphStrip(1, 12, {clLime});
  A->SetGlyph(G16.get());
  B->SetGlyph(G16.get());
  C->SetGlyph(G12.get());
  Picture();
  ASSERT_NE(GlyphCache(), nullptr);
  EXPECT_EQ(GlyphCache()->Count(), 2);
  EXPECT_EQ(A->ButtonGlyph()->GlyphList(), B->ButtonGlyph()->GlyphList());
  TGlyphList* L = A->ButtonGlyph()->GlyphList();
  EXPECT_EQ(L->UsedCount(), 2);
  const int32_t Images = L->Count();
  // A's glyph goes: its slot is free, and the next image takes it without growing.
  A->SetGlyph(nullptr);
  EXPECT_EQ(L->UsedCount(), 1);
  A->SetGlyph(G16.get());
  Picture();
  EXPECT_EQ(L->UsedCount(), 2);
  EXPECT_EQ(L->Count(), Images);
  delete A;
  delete B;
  EXPECT_EQ(GlyphCache()->Count(), 1);
  delete C;
  EXPECT_EQ(GlyphCache(), nullptr);
}

TEST_F(MMButtonTest, GroupsLatchOneButtonAndReleasingOutsideChangesNothing) {
  TMMSpeedButton* B[3];
  for (int I = 0; I < 3; ++I) {
    B[I] = NewButton(10 + 50 * I);
    B[I]->SetGroupIndex(1);
  }
  Click(B[0], 5, 5);
  EXPECT_TRUE(B[0]->Down());
  Click(B[1], 5, 5);
  EXPECT_TRUE(B[1]->Down());
  EXPECT_FALSE(B[0]->Down());
  EXPECT_FALSE(B[2]->Down());
  Click(B[1], 5, 5);  // the latched one stays down
  EXPECT_TRUE(B[1]->Down());
  EXPECT_EQ(Clicks.N, 3);
  // Released outside: no change, no click.
  Press(B[2], 5, 5);
  Move(B[2], 200, 5);
  EXPECT_EQ(B[2]->State(), bsUp);
  Release(B[2], 200, 5);
  EXPECT_FALSE(B[2]->Down());
  EXPECT_TRUE(B[1]->Down());
  EXPECT_EQ(Clicks.N, 3);
  // AllowAllUp reaches the group; the latched one then comes up.
  B[0]->SetAllowAllUp(true);
  EXPECT_TRUE(B[1]->AllowAllUp());
  Click(B[1], 5, 5);
  EXPECT_FALSE(B[1]->Down());
  // GroupIndex 0 never latches.
  TMMSpeedButton* Plain = NewButton(200);
  Plain->SetDown(true);
  EXPECT_FALSE(Plain->Down());
}

TEST_F(MMButtonTest, LayoutMarginsAndFaces) {
  TMMSpeedButton* B = NewButton(10, 101, 30);
  auto G = GlyphStrip(1, 16, {clRed});
  B->SetGlyph(G.get());
  B->SetCaption("Play it");
  B->SetSpacing(-1);
  TBitmap Scratch;
  Scratch.SetSize(4, 4);
  Scratch.Canvas()->SetFont(B->Font());
  RECT TR0{0, 0, 100, 0};
  DrawText(Scratch.Canvas()->Handle(), "Play it", 7, &TR0, DT_CALCRECT | DT_SINGLELINE);
  const int32_t T = TR0.right;
  TPoint GP;
  TRect TR;
  B->ButtonGlyph()->Layout(Scratch.Canvas(), TRect{0, 0, 100, 29}, "Play it", blGlyphLeft, -1, -1, GP, TR);
  // Margin and spacing spread: a third each of what glyph and caption leave.
  const int32_t M = (100 - (16 + T)) / 3;
  EXPECT_EQ(GP.x, M);
  EXPECT_EQ(TR.left, M + 16 + M);
  B->SetMargin(-2);
  EXPECT_EQ(B->Margin(), -1);
  B->SetMargin(3);
  EXPECT_EQ(B->Margin(), 3);

  // Raised, etched and latched faces.
  auto I = Picture();
  EXPECT_EQ(At(I, B, 0, 0), Rgb(clBtnHighlight));
  EXPECT_EQ(At(I, B, 100, 29), Rgb(clBlack));
  B->SetBevelStyle(bsLowered);
  I = Picture();
  EXPECT_EQ(At(I, B, 0, 0), Rgb(clBlack));
  EXPECT_EQ(At(I, B, 1, 1), Rgb(clBtnHighlight));
  B->SetCaption("");
  B->SetGlyph(nullptr);
  B->SetGroupIndex(2);
  B->SetDownColor(clYellow);
  B->SetDown(true);
  I = Picture();
  // The content area from (1, 1), one pixel less at right and bottom: the pattern.
  int Yellow = 0, Face = 0;
  for (int32_t Y = 3; Y < 27; ++Y)
    for (int32_t X = 3; X < 97; ++X) {
      const uint32_t C = At(I, B, X, Y);
      if ((X & 1) == (Y & 1)) {
        Yellow += C == Rgb(clYellow);
      } else {
        Face += C == Rgb(clBtnFace);
      }
    }
  EXPECT_EQ(Yellow, 24 * 94 / 2);
  EXPECT_EQ(Face, 24 * 94 / 2);
}
