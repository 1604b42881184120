// The bitmap button: the glyph guess and the made glyphs, the glyph chosen in every state
// of every style (driven by the presentation's input), the owner's choice, the layout and
// caption tables, the frames ring by ring, switches and clicks, the pop-up menu, the
// accelerator and the double buffer.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "SkinSupport.h"
#include "controls/MMBmpBtn.h"
#include "vcl/Menus.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;
using S = TMMButtonStyle;
using ctltest::K;

// Each test gets a fresh form with the skin's bitmap list loaded for it, so entries are named by
// the skin's constants and expected pixels can be read back from the same list the button draws
// from.
class BitmapButtonTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Skin = skin::LoadSkin(Form);
  }
  // The list is set before the index that selects from it. A null list with index -1 gives a
  // button without a glyph, which the caption and frame tests use so that nothing else is painted.
  TMMBitmapButton* NewButton(TMMBitmapList* List, int32_t Index, int32_t W = 60, int32_t H = 40) {
    auto* B = new TMMBitmapButton(Form);
    B->SetParent(Form);
    B->SetBounds(20, 20, W, H);
    B->SetBitmapList(List);
    B->SetBitmapIndex(Index);
    return B;
  }
  // A pixel of the glyphs made from the skin's 28 x 28 icon: 1 the grey one; 2 the
  // disabled one, ink in the shadow colour over the face with its highlight to the lower
  // right (the top-left colour, magenta, and white are not ink).
  uint32_t MadeIconPixel(int32_t Glyph, int32_t X, int32_t Y) {
    if (Glyph == 1) {
      const uint32_t P = skin::EntryPixel(Skin, skin::Icon, X, Y);
      const uint32_t R = P >> 16, G = (P >> 8) & 0xFF, B = P & 0xFF;
      // The weights add up to 100, so V stays within 0..255 and fills the three bytes without
      // overlap. The division truncates: pure red 0xFF0000 gives 2805 / 100 = 28, that is
      // 0x1C1C1C.
      const uint32_t V = (R * 11 + G * 59 + B * 30) / 100;
      return (V << 16) | (V << 8) | V;
    }
    const uint32_t C0 = skin::EntryPixel(Skin, skin::Icon, 0, 0);
    auto Ink = [&](int32_t AX, int32_t AY) {
      // The highlight test below asks for X - 1 and Y - 1, so the first row and column reach
      // outside the icon; nothing out there counts as ink.
      if (AX < 0 || AY < 0 || AX >= 28 || AY >= 28) return false;
      const uint32_t P = skin::EntryPixel(Skin, skin::Icon, AX, AY);
      return P != C0 && P != 0xFFFFFF;
    };
    // Ink is tested first, so the shadow covers the highlight where both fall. If (5, 5) is ink
    // and (6, 6) is not, (6, 6) shows the highlight thrown by (5, 5).
    return Ink(X, Y) ? Rgb(clBtnShadow) : Ink(X - 1, Y - 1) ? Rgb(clBtnHighlight) : Rgb(clBtnFace);
  }
  TMMBitmapList* Skin = nullptr;
};

struct TClicks {
  int32_t Count = 0;
  void Click(TObject*) { ++Count; }
};

TEST_F(BitmapButtonTest, TheStripIsGuessedAndTheMissingGlyphsAreMade) {
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  const std::pair<int32_t, int32_t> Sizes[] = {{64, 16}, {100, 16}, {96, 16}, {0, 0}, {1, 1000}, {1000, 1}, {3, 16}};
  for (auto [W, H] : Sizes) {
    TBitmap B;
    skin::Solid(B, W, H, clYellow, clFuchsia);
    List->Add(&B);
  }
  // Same order as Sizes. 96 x 16 would hold six squares but is expected to give 4, while 100 is no
  // multiple of 16 and gives 1. An empty bitmap and one narrower than it is high give 1 too.
  const int32_t Guessed[] = {4, 1, 4, 1, 1, 4, 1};
  for (int32_t I = 0; I < 7; ++I) {
    TMMBitmapButton* B = NewButton(List.get(), I);
    EXPECT_EQ(B->NumGlyphs(), Guessed[I]) << Sizes[I].first << " x " << Sizes[I].second;
    B->SetNumGlyphs(3);  // narrower than its glyphs for some: glyph width 0
    Picture();
    B->SetEnabled(false);
    Picture();
    // Every button here is placed at (20, 20), so each is freed before the next one takes the same
    // spot.
    B->Free();
  }
  // The skin's square icon: one glyph, the grey and the disabled ones made from it, as
  // the button shows them (a glyph's lower left colour is its transparent one).
  TMMBitmapButton* B = NewButton(Skin, skin::Icon, 28, 28);
  EXPECT_EQ(B->NumGlyphs(), 1);
  // Without a frame, and with the button exactly as large as the glyph, pixel (X, Y) of the button
  // is pixel (X, Y) of the glyph.
  B->SetButtonStyle(S::bsNone);
  B->SetTransparent(false);
  struct TChoice {
    int32_t Index = 0;
    void Get(TObject*, bool, int32_t& I) { I = Index; }
  } Choice;
  B->OnGetGlyphIndex = TMMGetGylphIndex(&Choice, &TChoice::Get);
  // Made glyphs are numbered on from the strip's own: with one glyph in the strip, 0 is the
  // original, 1 the grey one and 2 the disabled one.
  for (int32_t Glyph : {1, 2}) {
    SCOPED_TRACE("glyph " + std::to_string(Glyph));
    auto Want = [&](int32_t X, int32_t Y) { return MadeIconPixel(Glyph, X, Y); };
    Choice.Index = Glyph;
    // The button cannot notice that Choice.Index changed, so the repaint has to be asked for.
    B->Invalidate();
    mmwindows::TImage I = Picture();
    const uint32_t Key = Want(0, 27);
    int32_t Shown = 0;
    for (int32_t Y = 0; Y < 28; ++Y)
      for (int32_t X = 0; X < 28; ++X) {
        // Pixels in the key colour are transparent and show what lies beneath, so they are not
        // compared. The count of compared pixels keeps the loop from passing on a glyph that is
        // nearly all key colour.
        if (Want(X, Y) != Key) {
          ASSERT_EQ(At(I, B, X, Y), Want(X, Y)) << X << "," << Y;
          ++Shown;
        }
      }
    EXPECT_GT(Shown, 100);
  }
  // Four glyphs of their own and bsRegular: drawn from the entry itself.
  B->SetBitmapIndex(skin::Button4);
  B->SetNumGlyphs(4);
  B->SetButtonStyle(S::bsRegular);
  B->SetEnabled(false);
  // Choice.Index is still 2 after the loop and would override the glyph that the disabled state
  // picks.
  B->OnGetGlyphIndex = nullptr;
  TBitmap* Entry = Skin->GetBitmap(skin::Button4);
  const int32_t GW = Entry->Width() / 4, GH = Entry->Height();
  B->SetBounds(20, 20, GW, GH);
  mmwindows::TImage I = Picture();
  // A disabled button with four glyphs shows glyph 1, which starts at column GW of the entry; its
  // transparent colour is therefore read at (GW, GH - 1) and its pixels at GW + X.
  const uint32_t Key = Rgb(Entry->Canvas()->Pixels(GW, GH - 1));
  int32_t Checked = 0;
  // The points lie well inside the button, away from the edges where bsRegular draws its frame.
  for (auto [X, Y] : {std::pair{GW / 2, GH / 2}, std::pair{GW / 3, GH / 4}, std::pair{GW * 2 / 3, GH * 3 / 4}}) {
    const uint32_t P = Rgb(Entry->Canvas()->Pixels(GW + X, Y));
    if (P != Key) {
      EXPECT_EQ(At(I, B, X, Y), P) << X << "," << Y;
      ++Checked;
    }
  }
  EXPECT_GT(Checked, 0);
}

// The glyph a button of these glyph count, style and state draws.
int32_t ExpectedGlyph(int32_t N, S Style, bool AutoGray, bool ShowDisabled, bool Enabled, bool Pressed, bool Down,
                      bool Over) {
  // The rules below run in order and a later one replaces the result of an earlier one. Only these
  // two styles have a separate look while the pointer is away.
  const bool Explorer = Style == S::bsExplorer || Style == S::bsHighLight;
  int32_t I = 0;
  if (N == 2) I = Enabled ? 0 : 1;
  if (N == 3) I = !Enabled ? 1 : Pressed ? 2 : 0;
  // Down is asked before Pressed because a button that is down also reports itself pressed; the
  // other way round glyph 3 would never be expected. With three glyphs there is no down picture,
  // so such a button shows glyph 2.
  if (N == 4) I = !Enabled ? 1 : Down ? 3 : Pressed ? 2 : 0;
  // Index N is the first one past the strip, the made grey glyph. For four glyphs an idle button
  // gives 4 with AutoGray and 1, the strip's disabled glyph, without it. A single glyph without
  // AutoGray stays at 0.
  if (Explorer && Enabled && !Down && !Over && ShowDisabled) I = AutoGray ? N : N > 1 ? 1 : I;
  // A strip of one has no disabled picture, so the made one at N + 1 = 2 is used. This cannot
  // clash with the rule above, which needs an enabled button.
  if (!Enabled && N == 1) I = 2;
  return I;
}

TEST_F(BitmapButtonTest, TheGlyphFollowsTheStateInEveryStyle) {
  const int32_t Entries[] = {skin::Icon, skin::Button2, skin::Button3, skin::Button4};
  const S Styles[] = {S::bsRegular, S::bsIndent,   S::bsLight,     S::bsDark,
                      S::bsMono,    S::bsExplorer, S::bsHighLight, S::bsNone};
  // One button serves all combinations, so each pass must end with it enabled, up and without the
  // pointer; the first check of the next pass relies on that.
  TMMBitmapButton* B = NewButton(Skin, skin::Icon, 60, 40);
  for (int32_t N = 1; N <= 4; ++N)
    for (S Style : Styles)
      for (bool AutoGray : {false, true})
        for (bool ShowDisabled : {false, true}) {
          SCOPED_TRACE("glyphs " + std::to_string(N) + ", style " + std::to_string(int(Style)) + ", AutoGray " +
                       std::to_string(AutoGray) + ", ShowDisabled " + std::to_string(ShowDisabled));
          B->SetBitmapIndex(Entries[N - 1]);
          // The count is otherwise guessed from the bitmap, so it is set explicitly once the entry
          // is chosen.
          B->SetNumGlyphs(N);
          B->SetButtonStyle(Style);
          B->SetAutoGray(AutoGray);
          B->SetShowDisabled(ShowDisabled);
          // Compares the glyph with the model above and also checks the two states it depends on,
          // so a failure tells a wrong state from a wrong choice of glyph.
          auto Check = [&](const char* Step, bool Enabled, bool Pressed, bool Down, bool Over) {
            EXPECT_EQ(B->CurrentGlyph(), ExpectedGlyph(N, Style, AutoGray, ShowDisabled, Enabled, Pressed, Down, Over))
                << Step;
            EXPECT_EQ(B->Pressed(), Pressed) << Step;
            EXPECT_EQ(B->MouseInControl(), Over) << Step;
          };
          Move(B, -5, -5, 0);
          Check("away", true, false, false, false);
          Move(B, 30, 20, 0);
          Check("over", true, false, false, true);
          Press(B, 30, 20);
          Check("pressed", true, true, false, true);
          // 90 is beyond the width of 60. The button gives up both the pressed and the hovered
          // state although the mouse button has not been released, so the explorer styles fall
          // back to their idle glyph.
          Move(B, 90, 20);
          Check("pressed, dragged out", true, false, false, false);
          Move(B, 30, 20);
          Release(B, 30, 20);
          Check("released over", true, false, false, true);
          // A switch the click turned on, and a pointer that leaves it while it is down
          // (the button moved away when its panel changed): once up it is not hovered.
          B->SetDown(true);
          Move(B, -5, -5, 0);
          B->SetDown(false);
          Check("up again, the pointer gone", true, false, false, false);
          B->SetDown(true);
          Check("down", true, true, true, false);
          Move(B, 30, 20, 0);  // no enter while down
          Check("down, pointer over", true, true, true, false);
          B->SetDown(false);
          // The pointer was left over the button, which is up again, so it has to move away before
          // the disabled state is checked as not hovered.
          Move(B, -5, -5, 0);
          B->SetEnabled(false);
          Check("disabled", false, false, false, false);
          B->SetEnabled(true);
        }
}

TEST_F(BitmapButtonTest, TheOwnersGlyphWinsAndTheChosenGlyphIsDrawn) {
  TMMBitmapButton* B = NewButton(Skin, skin::Icon, 28, 28);
  B->SetButtonStyle(S::bsNone);
  // An answer of -1 leaves the choice to the button's own state, as the last part of the test
  // shows; 0 and above replaces it.
  struct TChoice {
    int32_t Index = -1;
    void Get(TObject*, bool, int32_t& I) { I = Index; }
  } Choice;
  B->OnGetGlyphIndex = TMMGetGylphIndex(&Choice, &TChoice::Get);
  auto Shows = [&](int32_t Glyph) {
    mmwindows::TImage I = Picture();
    // Three sample points suffice to tell the two made glyphs apart. They also lie inside the
    // frame that bsRegular adds for the last check.
    for (auto [X, Y] : {std::pair{14, 14}, std::pair{10, 6}, std::pair{20, 20}})
      if (At(I, B, X, Y) != MadeIconPixel(Glyph, X, Y)) return false;
    return true;
  };
  Choice.Index = 2;  // the made disabled glyph on an enabled button
  EXPECT_EQ(B->CurrentGlyph(), 2);
  B->Invalidate();
  EXPECT_TRUE(Shows(2));
  Choice.Index = 1;
  B->Invalidate();
  EXPECT_TRUE(Shows(1));
  Choice.Index = 77;  // beyond the strip: nothing is drawn, nothing breaks
  B->Invalidate();
  Picture();
  Choice.Index = -1;
  B->SetButtonStyle(S::bsRegular);
  EXPECT_EQ(B->CurrentGlyph(), 0);
  B->SetEnabled(false);
  EXPECT_EQ(B->CurrentGlyph(), 2);
  EXPECT_TRUE(Shows(2));
}

TEST_F(BitmapButtonTest, GlyphAndCaptionFollowTheAlignmentTables) {
  // The caption goes to the side the alignment names and the glyph to the opposite one. Centred,
  // the glyph is at (100 - 28) / 2 = 36 and (80 - 28) / 2 = 26; against the right or bottom edge
  // with a spacing of 3 it is at 100 - 28 - 3 = 69 or 80 - 28 - 3 = 49.
  TMMBitmapButton* B = NewButton(Skin, skin::Icon, 100, 80);  // a 28 x 28 glyph
  B->SetCaption("Cue");
  B->SetSpacing(3);
  // The size of the text depends on the font in use, so it is measured with the button's own font
  // and the expected caption positions are built from it.
  TBitmap Scratch;
  Scratch.Canvas()->Font()->Assign(B->Font());
  const TSize T = Scratch.Canvas()->TextExtent("Cue");
  struct {
    TMMTextAlign A;
    int32_t GL, GT;  // glyph
    int32_t CX, CY;  // caption
  } Cases[] = {
      {ttaTopLeft, 36, 49, 3, 49 - T.cy - 3},
      {ttaTop, 36, 49, 50 - T.cx / 2, 49 - T.cy - 3},
      {ttaTopRight, 36, 49, 100 - T.cx - 3, 49 - T.cy - 3},
      {ttaRight, 3, 26, 100 - T.cx - 3, 40 - T.cy / 2},
      {ttaBottomRight, 36, 3, 100 - T.cx - 3, 31 + 3},
      {ttaBottom, 36, 3, 50 - T.cx / 2, 31 + 3},
      {ttaBottomLeft, 36, 3, 3, 31 + 3},
      {ttaLeft, 69, 26, 3, 40 - T.cy / 2},
      {ttaCenter, 36, 26, 50 - T.cx / 2, 40 - T.cy / 2},
  };
  for (const auto& C : Cases) {
    B->SetTextAlign(C.A);
    EXPECT_EQ(B->GlyphRect(), (TRect{C.GL, C.GT, C.GL + 28, C.GT + 28})) << C.A;
    EXPECT_EQ(B->CaptionRect(), (TRect{C.CX, C.CY, C.CX + T.cx, C.CY + T.cy})) << C.A;
  }
  // Pressed, both move by the indents; an indent below 0 is 0.
  B->SetDownIndentHoriz(-3);
  EXPECT_EQ(B->DownIndentHoriz(), 0);
  B->SetDownIndentVert(2);
  B->SetTextAlign(ttaCenter);
  B->SetDown(true);
  // Only the vertical indent has an effect: the centre line moves from 40 to 42, while the
  // horizontal indent of -3 was stored as 0.
  EXPECT_EQ(B->CaptionRect(), (TRect{50 - T.cx / 2, 42 - T.cy / 2, 50 - T.cx / 2 + T.cx, 42 - T.cy / 2 + T.cy}));
  // Far-off spacings and indents place both outside the button rather than wrap round
  // into it, and the button still draws.
  auto Outside = [](const TRect& R) { return R.left >= 100 || R.right <= 0 || R.top >= 80 || R.bottom <= 0; };
  // The button is still down, so the indent is added to the spacing. In 32 bits 2147483646 +
  // 2147483647 would wrap to -3 and bring a ttaRight glyph back to the left edge; the other
  // spacing and the indent add up to exactly 0.
  for (int32_t Spacing : {INT32_MAX - 1, INT32_MIN + 1}) {
    B->SetSpacing(Spacing);
    B->SetDownIndentHoriz(INT32_MAX);
    for (TMMTextAlign A : {ttaTopLeft, ttaRight, ttaBottomRight, ttaLeft}) {
      B->SetTextAlign(A);
      EXPECT_TRUE(Outside(B->GlyphRect())) << Spacing << " " << A;
      EXPECT_TRUE(Outside(B->CaptionRect())) << Spacing << " " << A;
      Picture();
    }
  }
}

TEST_F(BitmapButtonTest, ADisabledCaptionIsDrawnTwice) {
  TMMBitmapButton* B = NewButton(nullptr, -1, 80, 30);
  B->SetButtonStyle(S::bsNone);
  B->SetCaption("Eject");
  // Yellow is neither of the two colours of disabled text, so a disabled caption that still used
  // the font's colour would be found.
  B->Font()->SetColor(clYellow);
  for (bool Enabled : {true, false}) {
    B->SetEnabled(Enabled);
    mmwindows::TImage I = Picture();
    // The same text by the same call into a scratch bitmap over the form's colour.
    TBitmap Want;
    Want.SetSize(80, 30);
    TCanvas* C = Want.Canvas();
    C->Brush()->SetColor(Form->Color());
    C->FillRect(TRect{0, 0, 80, 30});
    C->Font()->Assign(B->Font());
    // With a solid brush the second text would fill its background and wipe out parts of the
    // first.
    C->Brush()->SetStyle(bsClear);
    const TRect R = B->CaptionRect();
    const UINT Flags = DT_CENTER | DT_END_ELLIPSIS | DT_NOCLIP | DT_SINGLELINE;
    if (!Enabled) {
      // The highlight copy lies one pixel to the lower right and is drawn first, so that the
      // shadow copy covers it where the two overlap.
      RECT H{R.left + 1, R.top + 1, R.right + 1, R.bottom + 1};
      C->Font()->SetColor(clBtnHighlight);
      DrawText(C->Handle(), "Eject", -1, &H, Flags);
      C->Font()->SetColor(clBtnShadow);
    }
    RECT P = R;
    DrawText(C->Handle(), "Eject", -1, &P, Flags);
    // Differences are added up so that a mismatch gives one failure with a number instead of up to
    // 2400 of them.
    int32_t Bad = 0;
    for (int32_t Y = 0; Y < 30; ++Y)
      for (int32_t X = 0; X < 80; ++X) Bad += At(I, B, X, Y) != Rgb(C->Pixels(X, Y));
    EXPECT_EQ(Bad, 0) << (Enabled ? "enabled" : "disabled");
  }
}

TEST_F(BitmapButtonTest, EachStyleDrawsItsFramesRingByRing) {
  const uint32_t P = Rgb(Form->Color()), HL = Rgb(clBtnHighlight), SH = Rgb(clBtnShadow), FA = Rgb(clBtnFace),
                 DK = Rgb(cl3DDkShadow), BK = 0;
  struct {
    const char* Name;
    S Style;
    bool Press, Over, Down, ShowPressed;
    // Top also holds for the left edge and Bottom for the right one. Each list ends with P, the
    // form's colour, which proves that the frame stops there. With a border width of 2, the
    // regular style has two pixels of highlight and two of face before it.
    std::vector<uint32_t> Top, Bottom;  // rings from the outside in
  } Cases[] = {
      {"regular", S::bsRegular, false, false, false, true, {HL, HL, FA, FA, P}, {BK, BK, SH, SH, P}},
      {"regular pressed", S::bsRegular, true, true, false, true, {BK, BK, SH, SH, P}, {HL, HL, FA, FA, P}},
      {"regular pressed, not shown", S::bsRegular, true, true, false, false, {P, BK, BK, P}, {BK, BK, P}},
      {"indent", S::bsIndent, false, false, false, true, {SH, SH, HL, P}, {HL, HL, SH, P}},
      {"light", S::bsLight, false, false, false, true, {HL, P}, {SH, P}},
      {"light pressed", S::bsLight, true, true, false, true, {SH, P}, {HL, P}},
      {"dark", S::bsDark, false, false, false, true, {FA, P}, {DK, P}},
      {"dark pressed", S::bsDark, true, true, false, true, {DK, P}, {FA, P}},
      {"mono", S::bsMono, false, false, false, true, {HL, P}, {DK, P}},
      {"mono pressed", S::bsMono, true, true, false, true, {DK, P}, {HL, P}},
      {"explorer away", S::bsExplorer, false, false, false, true, {P}, {P}},
      {"explorer over", S::bsExplorer, false, true, false, true, {HL, HL, P}, {SH, SH, P}},
      {"explorer pressed", S::bsExplorer, true, true, false, true, {SH, SH, P}, {HL, HL, P}},
      {"explorer down", S::bsExplorer, false, false, true, true, {SH, SH, P}, {HL, HL, P}},
      {"highlight over", S::bsHighLight, false, true, false, true, {P}, {P}},
      {"none pressed", S::bsNone, true, true, false, true, {P}, {P}},
  };
  for (const auto& C : Cases) {
    TMMBitmapButton* B = NewButton(nullptr, -1, 60, 40);
    B->SetBorderWidth(2);
    B->SetButtonStyle(C.Style);
    B->SetShowPressed(C.ShowPressed);
    // A press needs the pointer over the button first; hovering alone matters for the explorer
    // rows, whose frame appears only then or while pressed or down.
    if (C.Over || C.Press) Move(B, 30, 20, 0);
    if (C.Press) Press(B, 30, 20);
    if (C.Down) B->SetDown(true);
    EXPECT_EQ(B->Pressed(), C.Press || C.Down) << C.Name;
    // A whole paint: drawn at once, a transparent button leaves its old frame's pixels.
    B->Invalidate();
    mmwindows::TImage I = Picture();
    for (size_t K = 0; K < C.Top.size(); ++K) {
      // Column 30 and row 20 are the middle of the 60 x 40 button, clear of the corners where
      // light and dark edges meet.
      EXPECT_EQ(At(I, B, 30, int32_t(K)), C.Top[K]) << C.Name << ": top ring " << K;
      EXPECT_EQ(At(I, B, int32_t(K), 20), C.Top[K]) << C.Name << ": left ring " << K;
    }
    for (size_t K = 0; K < C.Bottom.size(); ++K) {
      EXPECT_EQ(At(I, B, 30, 39 - int32_t(K)), C.Bottom[K]) << C.Name << ": bottom ring " << K;
      EXPECT_EQ(At(I, B, 59 - int32_t(K), 20), C.Bottom[K]) << C.Name << ": right ring " << K;
    }
    // Ends the press before the button is freed, so the next case starts with the mouse button up.
    if (C.Press) Release(B, 30, 20);
    B->Free();
  }
}

TEST_F(BitmapButtonTest, ClicksSwitchesAndTheAccelerator) {
  TMMBitmapButton* B = NewButton(Skin, skin::Switch, 24, 24);
  EXPECT_EQ(B->NumGlyphs(), 4);
  TClicks Clicks;
  B->OnClick = TNotifyEvent(&Clicks, &TClicks::Click);
  // As a switch, the button changes its down state with each completed click, so the two clicks
  // below turn it on and off again while both are counted.
  B->SetSwitch(true);
  Click(B, 10, 10);
  EXPECT_TRUE(B->Down());
  EXPECT_EQ(Clicks.Count, 1);
  Click(B, 10, 10);
  EXPECT_FALSE(B->Down());
  // Released outside: no toggle, no click.
  Press(B, 10, 10);
  Move(B, 60, 10);
  Release(B, 60, 10);
  EXPECT_FALSE(B->Down());
  EXPECT_EQ(Clicks.Count, 2);
  // The right button only when allowed.
  Click(B, 10, 10, mmpresent::pmRight);
  EXPECT_EQ(Clicks.Count, 2);
  B->SetAllowRightMouse(true);
  Click(B, 10, 10, mmpresent::pmRight);
  EXPECT_EQ(Clicks.Count, 3);
  EXPECT_EQ(GetCapture(), nullptr);
  // Alt and the caption's accelerator click an enabled button.
  B->SetCaption("&Loop");
  // Three clicks are counted so far. The enabled pass adds the fourth and the disabled one must
  // add none, hence the 4 at the end.
  for (bool Enabled : {true, false}) {
    B->SetEnabled(Enabled);
    for (K Kind : {K::KeyDown, K::KeyUp}) {
      mmpresent::TEvent E;
      E.Kind = Kind;
      E.Window = Form->Handle();
      E.VirtualKey = 'L';
      E.Text = Kind == K::KeyDown ? "l" : "";
      E.Modifiers = mmpresent::pmAlt;
      vcltest::Headless().Inject(E);
      vcltest::Pump();
    }
  }
  EXPECT_EQ(Clicks.Count, 4);
}

TEST_F(BitmapButtonTest, APopupMenuOpensUnderThePressedButton) {
  TMMBitmapButton* B = NewButton(Skin, skin::Button4, 48, 28);
  B->SetNumGlyphs(4);
  TClicks Clicks, Chosen;
  int32_t Moves = 0;
  // Counts the mouse moves that reach the button. The message posted when the item is chosen
  // points at (30, 30) on the form, which is (10, 10) on the button, so it would be counted here
  // if it were delivered.
  struct TMoves {
    int32_t* Count;
    void Move(TObject*, TShiftState, int32_t, int32_t) { ++*Count; }
  } MoveLog{&Moves};
  B->OnClick = TNotifyEvent(&Clicks, &TClicks::Click);
  B->OnMouseMove = TMouseMoveEvent(&MoveLog, &TMoves::Move);
  TObjectPtr<TPopupMenu> Menu(new TPopupMenu(nullptr));
  auto* Item = new TMenuItem(Menu.get());
  Item->SetCaption("Load");
  Menu->Items()->Add(Item);
  struct TChoose {
    TClicks* Log;
    HWND Form;
    void Click(TObject* S) {
      Log->Click(S);
      // Mouse messages that wait when the menu closes are dropped.
      PostMessage(Form, WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
    }
  } Choose{&Chosen, Form->Handle()};
  Item->OnClick = TNotifyEvent(&Choose, &TChoose::Click);
  B->SetPopupMenu(Menu.get());
  vcltest::TScript Script;
  // The press below does not return until the menu has closed, so the test can act on the open
  // menu only from the idle handler.
  Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
  RECT Shown{};
  bool WasPressed = false;
  auto MenuInput = [&](K Kind, int32_t X, int32_t Y) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    // Asked for at the moment of the input, because the menu's window is there only while the menu
    // is open.
    E.Window = Menu->Window();
    E.X = X;
    E.Y = Y;
    E.Button = mmpresent::pmLeft;
    E.Modifiers = Kind == K::MouseDown ? mmpresent::pmLeft : 0;
    vcltest::Headless().Inject(E);
  };
  // The first step records where the menu is and whether the button is held, since neither can be
  // seen once the press returns; the other two press and release the mouse on the menu item.
  Script = vcltest::TScript{{[&] {
                               mmpresent::THeadlessPresentation::TWindowState State;
                               if (vcltest::Headless().Window(Menu->Window(), State)) Shown = State.Params.Client;
                               WasPressed = B->Pressed();
                             },
                             [&] { MenuInput(K::MouseDown, 10, 8); }, [&] { MenuInput(K::MouseUp, 10, 8); }}};
  Press(B, 10, 10);
  // The menu's top is expected two pixels below the button, whose height is 28.
  const TPoint Under = B->ClientToScreen(TPoint{0, 28 + 2});
  EXPECT_EQ(Shown.left, Under.x);
  EXPECT_EQ(Shown.top, Under.y);
  EXPECT_TRUE(WasPressed);
  EXPECT_EQ(Chosen.Count, 1);
  EXPECT_EQ(Moves, 0);
  // Closed: the button is released (and clicked, the press having been inside).
  EXPECT_FALSE(B->Pressed());
  EXPECT_EQ(Clicks.Count, 1);
  // The click was already raised when the menu closed, so the late release of the mouse must not
  // raise a second one.
  Release(B, 10, 10);
  EXPECT_EQ(Clicks.Count, 1);
  // A press outside the menu closes it without choosing.
  Script = vcltest::TScript{{[&] { MenuInput(K::MouseDown, -30, -30); }}};
  Press(B, 10, 10);
  Release(B, 10, 10);
  EXPECT_EQ(Chosen.Count, 1);
  // Script is a local object, so the application must let go of its handler before the test ends.
  Application->OnIdle = nullptr;
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(BitmapButtonTest, TheDoubleBufferKeepsWhatLiesUnderTheButton) {
  TMMBitmapButton* B = NewButton(Skin, skin::Button4, 48, 28);
  B->SetNumGlyphs(4);
  B->SetButtonStyle(S::bsNone);
  // The unbuffered picture is the reference: buffering may change how the button is drawn but not
  // a single pixel of the result.
  mmwindows::TImage Plain = Picture();
  B->SetDoubleBuffer(true);
  mmwindows::TImage Buffered = Picture();
  EXPECT_TRUE(Buffered.Pixels == Plain.Pixels);
  // Drawn at once many times over: the transparent corners still show the form.
  for (int32_t K = 0; K < 5; ++K) B->RedrawNow();
  mmwindows::TImage Again = Picture();
  EXPECT_EQ(At(Again, B, 0, 0), Rgb(Form->Color()));
  EXPECT_TRUE(Again.Pixels == Plain.Pixels);
  B->SetDown(true);
  EXPECT_EQ(At(Picture(), B, 0, 27), Rgb(Form->Color()));
  // A very large button and then one without any area make the buffer follow extreme sizes; the
  // draws only have to get through.
  B->SetBounds(20, 20, 4096, 2160);
  B->RedrawNow();
  B->SetBounds(20, 20, 0, 0);
  B->RedrawNow();
}

}  // namespace
