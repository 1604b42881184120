// The bitmap check box: the glyph guess, the glyph of each state, the state rules, the
// click cycle with and without the third state, a double click, the box without a bitmap,
// the caption's two styles with the pointer over it, and presses of other buttons.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "SkinSupport.h"
#include "controls/MMCheck.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

class CheckBoxTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Skin = skin::LoadSkin(Form);
  }
  TMMBitmapCheckBox* NewBox(TMMBitmapList* List, int32_t Index) {
    auto* C = new TMMBitmapCheckBox(Form);
    C->SetParent(Form);
    C->SetBounds(10, 10, 120, 20);
    C->SetBitmapList(List);
    C->SetBitmapIndex(Index);
    return C;
  }
  // Whether the box shows the skin's check-box glyph N.
  bool ShowsGlyph(TMMBitmapCheckBox* C, int32_t N) {
    mmwindows::TImage I = Picture();
    const TRect G = C->GlyphRect();
    for (int32_t Y = 0; Y < 16; ++Y)
      for (int32_t X = 0; X < 16; ++X) {
        const uint32_t P = skin::EntryPixel(Skin, skin::CheckBox, N * 16 + X, Y);
        if (P != 0xFF00FF && At(I, C, G.left + X, G.top + Y) != P) return false;
      }
    return true;
  }
  TMMBitmapList* Skin = nullptr;
};

TEST_F(CheckBoxTest, GlyphsFollowTheStateRules) {
  TMMBitmapCheckBox* C = NewBox(Skin, skin::CheckBox);
  EXPECT_EQ(C->NumGlyphs(), 4);
  EXPECT_EQ(C->GlyphRect(), (TRect{1, 1, 17, 17}));  // 20 / 2 - 16 / 2 - 1
  EXPECT_TRUE(ShowsGlyph(C, 0));
  C->SetChecked(true);
  EXPECT_EQ(C->State(), cbChecked);
  EXPECT_TRUE(ShowsGlyph(C, 1));
  C->SetState(cbGrayed);  // not without AllowGrayed
  EXPECT_EQ(C->State(), cbChecked);
  C->SetAllowGrayed(true);
  EXPECT_EQ(C->State(), cbChecked);
  C->SetState(cbGrayed);
  EXPECT_FALSE(C->Checked());
  EXPECT_TRUE(ShowsGlyph(C, 3));
  C->SetEnabled(false);
  EXPECT_TRUE(ShowsGlyph(C, 2));
  C->SetChecked(true);  // disabled: nothing
  EXPECT_EQ(C->State(), cbGrayed);
  C->SetState(cbChecked);
  EXPECT_EQ(C->State(), cbGrayed);
  C->SetEnabled(true);
  C->SetAllowGrayed(false);
  EXPECT_EQ(C->State(), cbUnchecked);
  C->SetAlignment(taRightJustify);
  EXPECT_EQ(C->GlyphRect(), (TRect{120 - 16 - 1, 1, 120 - 1, 17}));
  EXPECT_EQ(C->CaptionRect(), (TRect{1, 0, 120 - 7 - 16, 19}));
  C->SetMargin(40);
  EXPECT_EQ(C->Margin(), 25);
}

TEST_F(CheckBoxTest, TheGuessAndTwoGlyphStrips) {
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  for (auto [W, H] : {std::pair{64, 16}, std::pair{96, 16}, std::pair{32, 16}, std::pair{0, 0}, std::pair{1, 1000}}) {
    TBitmap B;
    skin::Solid(B, W, H, clLime, clFuchsia);
    if (W == 32) {  // two glyphs: green, then red
      B.Canvas()->Brush()->SetColor(clRed);
      B.Canvas()->FillRect(TRect{16, 0, 31, 15});
    }
    List->Add(&B);
  }
  TMMBitmapCheckBox* C = NewBox(nullptr, -1);
  C->SetNumGlyphs(1);
  C->SetBitmapList(List.get());
  C->SetBitmapIndex(0);
  EXPECT_EQ(C->NumGlyphs(), 4);
  C->SetNumGlyphs(1);
  C->SetBitmapIndex(1);
  EXPECT_EQ(C->NumGlyphs(), 1);  // six squares: back to one
  C->SetBitmapIndex(2);
  EXPECT_EQ(C->NumGlyphs(), 2);
  // Grayed or disabled with two glyphs: the last one, not one outside the strip.
  C->SetAllowGrayed(true);
  C->SetState(cbGrayed);
  EXPECT_EQ(C->CurrentGlyph(), 1);
  EXPECT_EQ(At(Picture(), C, 1 + 8, 2 + 8), Rgb(clRed));
  C->SetEnabled(false);
  EXPECT_EQ(C->CurrentGlyph(), 1);
  for (int32_t I : {3, 4}) {
    C->SetBitmapIndex(I);
    Picture();
  }
}

TEST_F(CheckBoxTest, ClicksCycleTheStatesAndOtherButtonsAreSwallowed) {
  TMMBitmapCheckBox* C = NewBox(Skin, skin::CheckBox);
  ctltest::TEventLog Log;
  struct TLogger {
    ctltest::TEventLog* Log;
    TMMBitmapCheckBox* C;
    void Click(TObject*) { Log->Add("click " + std::to_string(C->State())); }
    void Down(TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Log->Add("down"); }
  } L{&Log, C};
  C->OnClick = TNotifyEvent(&L, &TLogger::Click);
  C->OnMouseDown = TMouseEvent(&L, &TLogger::Down);
  C->SetAllowGrayed(true);
  // Apart, so that no click is the second of a double click.
  for (int32_t K = 0; K < 3; ++K) Click(C, 5 + 20 * K, 5);
  EXPECT_EQ(Log.Joined(), "down click 2 down click 1 down click 0");
  Log.Clear();
  C->SetAllowGrayed(false);
  DoubleClick(C, 90, 5);
  EXPECT_EQ(C->State(), cbUnchecked);  // toggled twice
  EXPECT_EQ(Log.Joined(), "down click 1 click 0 down");
  Log.Clear();
  Click(C, 5, 5, mmpresent::pmRight);
  C->SetEnabled(false);
  Click(C, 5, 5);
  EXPECT_EQ(Log.Joined(), "");
  EXPECT_EQ(C->State(), cbUnchecked);
}

TEST_F(CheckBoxTest, CaptionStylesAndTheBoxWithoutABitmap) {
  TMMBitmapCheckBox* C = NewBox(Skin, skin::CheckBox);
  C->SetCaption("Loop");
  C->FontActive()->SetColor(clRed);
  C->FontInactive()->SetColor(clBlue);
  auto Has = [&](TColor Colour) {
    mmwindows::TImage I = Picture();
    const TRect R = C->CaptionRect();
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
      for (int32_t X = R.left; X < R.right; ++X)
        if (At(I, C, X, Y) == Rgb(Colour)) return true;
    return false;
  };
  EXPECT_TRUE(Has(clBlue));
  Move(C, 50, 10, 0);
  EXPECT_TRUE(Has(clBlue));  // the active style only with AllowMouseOver
  C->SetAllowMouseOver(true);
  Move(C, 51, 10, 0);
  EXPECT_TRUE(Has(clRed));
  EXPECT_FALSE(Has(clBlue));
  Move(C, 300, 200, 0);
  EXPECT_TRUE(Has(clBlue));
  // Without a bitmap: the caption centred in black in a dotted frame.
  C->SetBitmapIndex(-1);
  C->SetCaption("Off");
  mmwindows::TImage I = Picture();
  TBitmap B;
  B.Canvas()->Font()->Assign(C->Font());
  const TSize T = B.Canvas()->TextExtent("Off");
  int32_t Black = 0;
  for (int32_t Y = (20 - T.cy) / 2; Y < (20 - T.cy) / 2 + T.cy; ++Y)
    for (int32_t X = (120 - T.cx) / 2; X < (120 - T.cx) / 2 + T.cx; ++X) Black += At(I, C, X, Y) == 0;
  EXPECT_GT(Black, 5);
  EXPECT_EQ(At(I, C, 0, 0), 0u);  // the dotted frame's first dot
  EXPECT_NE(At(I, C, 3, 0), 0u);  // and the gap after it
}

}  // namespace
