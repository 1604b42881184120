// The bitmap-list control base and the glyph image on the headless presentation.
#include <gtest/gtest.h>

#include "comps/core/MMObjVisSupport.h"
#include "rtl/TypInfo.h"
#include "visual/MMBmpLst.h"

using namespace mmobjvistest;
using vcltest::Rgb;

namespace {

// Checks the glyph image through its properties and through the pixels of the captured form. The
// fixture puts two strips in a list, a horizontal 24-bit one and a vertical 8-bit one, and binds
// an image to that list; the tests then vary entry, glyph, orientation, size, transparency and
// paint handler. Each glyph has a colour of its own, so one pixel is enough to tell which glyph
// was drawn.
const TColor Glyphs[4] = {clRed, clLime, clBlue, clYellow};

// A strip of four 10 x 5 glyphs in the colours above, at the given depth.
TObjectPtr<TBitmap> Strip(TPixelFormat Format = pf24bit, bool Vertical = false) {
  TObjectPtr<TBitmap> B(new TBitmap);
  B->SetPixelFormat(Format);
  B->SetSize(Vertical ? 10 : 40, Vertical ? 20 : 5);
  for (int32_t G = 0; G < 4; ++G) {
    B->Canvas()->Brush()->SetColor(Glyphs[G]);
    B->Canvas()->FillRect(Vertical ? TRect{0, G * 5, 10, G * 5 + 5} : TRect{G * 10, 0, G * 10 + 10, 5});
  }
  return B;
}

class MMBitmapListPaint : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    List = new TMMBitmapList(Form);
    // The owning pointer is a temporary that ends with this statement, so the entry has to live on
    // in the list without it.
    List->Add(Strip().get());
    List->Add(Strip(pf8bit, true).get());
    Image = new TMMBitmapListImage(Form);
    Image->SetParent(Form);
    Image->SetBounds(10, 10, 20, 10);
    Image->SetBitmapList(List);
    Image->SetNumGlyphs(4);
  }
  // Form pixel (15, 15) is pixel (5, 5) of the image, which starts at (10, 10) and is 20 x 10. No
  // messages are pumped here, so callers that expect a queued paint pump first.
  uint32_t Shown() { return mmwindows::CaptureWindow(Form->Handle()).At(15, 15); }
  TMMBitmapList* List = nullptr;
  TMMBitmapListImage* Image = nullptr;
};

TEST_F(MMBitmapListPaint, IndexesAndGlyphs) {
  EXPECT_EQ(Image->Width(), 20);
  Image->SetBitmapIndex(-5);
  EXPECT_EQ(Image->BitmapIndex(), -1);
  Image->SetBitmapBackIndex(-7);
  EXPECT_EQ(Image->BitmapBackIndex(), -1);
  EXPECT_FALSE(Image->HasBitmap());
  // The list holds entries 0 and 1, so 2 is the first index past its end.
  Image->SetBitmapIndex(2);
  EXPECT_FALSE(Image->HasBitmap()) << "beyond the list: no bitmap";
  EXPECT_EQ(Picture().At(15, 15), Rgb(FormColour)) << "and nothing drawn";

  Image->SetBitmapIndex(0);
  vcltest::Pump();
  struct TCase {
    int32_t Glyph;
    TColor Shows;
  };
  // The indexes 9 and -3 lie outside 0 to 3 and show the nearest end, glyphs 3 and 0.
  for (TCase C : {TCase{2, clBlue}, TCase{1, clLime}, TCase{9, clYellow}, TCase{-3, clRed}}) {
    // Switching glyphs draws at once, without a paint message.
    Image->SetGlyphIndex(C.Glyph);
    EXPECT_EQ(Shown(), Rgb(C.Shows)) << "glyph " << C.Glyph;
  }
  EXPECT_EQ(Image->GetGlyphRect(9), (TRect{30, 0, 40, 5})) << "the last glyph";
  // One glyph is the least the image accepts, and its rectangle is then the whole 40 x 5 strip,
  // even when glyph 3 is asked for.
  Image->SetNumGlyphs(0);
  EXPECT_EQ(Image->NumGlyphs(), 1);
  EXPECT_EQ(Image->GetGlyphRect(3), (TRect{0, 0, 40, 5}));

  Image->SetBitmapIndex(1);
  Image->SetGlyphOrientation(goVertical);
  // The count fell to 1 above and is put back. Entry 1 is 20 high, so each glyph is 5 high and
  // glyph 2 starts at y = 10.
  Image->SetNumGlyphs(4);
  EXPECT_EQ(Image->GetGlyphRect(2), (TRect{0, 10, 10, 15}));
  Image->SetGlyphIndex(3);
  EXPECT_EQ(Shown(), Rgb(clYellow)) << "from the 8-bit entry";
  EXPECT_NE(Image->GetPalette(), nullptr) << "an 8-bit entry has a palette";
  Image->SetBitmapIndex(0);
  EXPECT_EQ(Image->GetPalette(), nullptr);
}

TEST_F(MMBitmapListPaint, AutoSizeCutsTheStripIntoGlyphs) {
  TObjectPtr<TBitmap> Wide(new TBitmap), Tall(new TBitmap), Thin(new TBitmap);
  // Cut into five glyphs, Wide gives 100 / 5 = 20 across, Tall 100 / 5 = 20 down, and Thin 3 / 5,
  // less than one pixel. They become entries 2, 3 and 4.
  Wide->SetSize(100, 20);
  Tall->SetSize(20, 100);
  Thin->SetSize(3, 20);
  List->Add(Wide.get());
  List->Add(Tall.get());
  List->Add(Thin.get());
  Image->SetNumGlyphs(5);
  Image->SetBitmapIndex(2);
  Image->SetAutoSize(true);
  EXPECT_EQ(Image->Width(), 20);
  EXPECT_EQ(Image->Height(), 20);
  // Another size is set first, so the 20 x 20 below cannot be left over from the check above.
  Image->SetBounds(10, 10, 50, 50);
  Image->SetGlyphOrientation(goVertical);
  Image->SetBitmapIndex(3);
  EXPECT_EQ(Image->Width(), 20);
  EXPECT_EQ(Image->Height(), 20);
  Image->SetGlyphOrientation(goHorizontal);
  // Set after the orientation change, so a resize made by that change cannot disturb the size that
  // Thin must leave alone.
  Image->SetBounds(10, 10, 33, 34);
  Image->SetBitmapIndex(4);
  EXPECT_EQ(Image->Width(), 33) << "a strip narrower than its glyphs keeps the size";
  EXPECT_EQ(Image->Height(), 34);
}

TEST_F(MMBitmapListPaint, TransparentColourAndMode) {
  Image->SetBitmapIndex(0);
  // The strip's bottom-left pixel is red.
  EXPECT_EQ(Image->GetTransparentColor(), clRed);
  PPropInfo Stored = GetPropInfo(Image, "TransparentColor");
  ASSERT_NE(Stored, nullptr);
  EXPECT_FALSE(Stored->Stored(Image)) << "kept in the form only when fixed";
  // Fixing the mode keeps the colour found automatically, the strip's red, as the property's own
  // value.
  Image->SetTransparentMode(tmFixed);
  EXPECT_EQ(Image->TransparentColor(), clRed);
  EXPECT_EQ(Image->TransparentMode(), tmFixed);
  EXPECT_TRUE(Stored->Stored(Image));
  Image->SetTransparentColor(clBlue);
  EXPECT_EQ(Image->GetTransparentColor(), clBlue);
  // clDefault returns the choice to automatic, while a real colour makes it fixed. A system colour
  // such as clBtnFace counts as real and is read back as its RGB value.
  Image->SetTransparentColor(clDefault);
  EXPECT_EQ(Image->TransparentMode(), tmAuto);
  Image->SetTransparentColor(clBtnFace);
  EXPECT_EQ(Image->TransparentMode(), tmFixed);
  EXPECT_EQ(Image->GetTransparentColor(), ColorToRGB(clBtnFace));
  Image->SetTransparentMode(tmAuto);
  EXPECT_EQ(Image->TransparentColor(), clDefault);
}

TEST_F(MMBitmapListPaint, OnPaintAtRunTimeOnlyAndTheListsRemoval) {
  Image->SetBitmapIndex(0);
  Image->SetGlyphIndex(1);
  struct THandler {
    int32_t Calls = 0;
    TRect Dst{}, Src{};
    void Paint(TObject*, TCanvas* Canvas, TRect D, TRect S) {
      ++Calls;
      Dst = D;
      Src = S;
      // Fuchsia is in no glyph, so the captured pixel tells whether the handler or the image
      // itself painted.
      Canvas->Brush()->SetColor(clFuchsia);
      Canvas->FillRect(D);
    }
  } Handler;
  Image->OnPaint = TMMPaintImage(&Handler, &THandler::Paint);
  Image->RedrawNow();
  EXPECT_EQ(Handler.Calls, 1);
  // The target is in the image's own coordinates, not the form's; the source is glyph 1 within the
  // strip, x from 10 to 20.
  EXPECT_EQ(Handler.Dst, (TRect{0, 0, 20, 10}));
  EXPECT_EQ(Handler.Src, (TRect{10, 0, 20, 5}));
  EXPECT_EQ(Shown(), Rgb(clFuchsia));
  Image->ChangeDesigning(true);
  Image->Refresh();
  vcltest::Pump();
  EXPECT_EQ(Handler.Calls, 1) << "not called at design time";
  EXPECT_EQ(Shown(), Rgb(clLime)) << "the glyph itself is drawn";
  Image->ChangeDesigning(false);

  // Drawing into the entry reaches the image through the list.
  Image->OnPaint = TMMPaintImage();
  // Only glyph 1's part of the entry is painted and the image is not called, so the new colour can
  // reach it only by way of the list.
  List->GetBitmap(0)->Canvas()->Brush()->SetColor(clNavy);
  List->GetBitmap(0)->Canvas()->FillRect(TRect{10, 0, 20, 5});
  vcltest::Pump();
  EXPECT_EQ(Shown(), Rgb(clNavy));

  // The list goes before the image that uses it, so the image must drop its pointer. The glyph
  // change and the pump that follow have to get through with no list set.
  List->Free();
  EXPECT_EQ(Image->BitmapList(), nullptr);
  EXPECT_FALSE(Image->HasBitmap());
  Image->SetGlyphIndex(2);
  vcltest::Pump();
}

}  // namespace
