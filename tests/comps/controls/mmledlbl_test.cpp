// The LED dot-matrix label: its three fonts as the component set's resources (size, three
// colours, cell geometry, every cell against the pattern file), sizes and pitch, the code
// map, alignments, scrolling, unlit dots, the owner's picture, and odd settings and texts.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "comps/core/MMTimerTestSupport.h"
#include "controls/MMLEDLbl.h"
#include "rtl/Text.h"
#include "skingen/Patterns.h"
#include "win/Resources.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

// Reads every font pixel through the cell grid and compares it with the pattern text, so a change
// to the pattern file, the cell geometry or the bitmaps has to be matched in the others. The
// pattern file is read from the source tree when the test runs.
TEST(LEDFonts, EachResourceHoldsThePatternsInThreeColours) {
  const auto Dots = skingen::ReadDotPatterns(std::string(MM_SOURCE_ROOT) + "/app/skingen/patterns/dotmatrix5x7.txt");
  // Two rows of 63 cells have room for 126 codes, 32 to 157.
  ASSERT_EQ(Dots.size(), 126u);
  struct {
    const char* Name;
    int32_t W, H, CW, CH;
    bool Big, Bold;
  } Fonts[] = {{"FONT_11X13", 693, 28, 11, 13, false, false},
               {"FONT_16X20", 1008, 42, 16, 20, true, false},
               {"FONT_11X13_BOLD", 694, 28, 11, 13, false, true}};
  for (const auto& F : Fonts) {
    SCOPED_TRACE(F.Name);
    TBitmap B;
    B.LoadFromResourceName(HInstance(), F.Name);
    ASSERT_EQ(B.Width(), F.W);
    ASSERT_EQ(B.Height(), F.H);
    EXPECT_EQ(B.PixelFormat(), pf4bit);
    // Integer division lets the bold sheet be one column wider: 63 * 11 is 693, and 694 / 63 is
    // still 11. The height is two cell rows with a 2-pixel gap between them, so (28 - 2) / 2 gives
    // 13.
    EXPECT_EQ(B.Width() / 63, F.CW);
    EXPECT_EQ((B.Height() - 2) / 2, F.CH);
    std::set<uint32_t> Colours;
    for (int32_t Y = 0; Y < F.H; ++Y)
      for (int32_t X = 0; X < F.W; ++X) Colours.insert(Rgb(B.Canvas()->Pixels(X, Y)));
    EXPECT_EQ(Colours, (std::set<uint32_t>{0x000000, 0xFFFFFF, 0xC0C0C0}));
    for (const auto& [Code, P] : Dots) {
      // Code 135 is cell 103, so column 40 of the second row; in the 11 x 13 font it starts at X
      // 440, Y 15.
      const int32_t X0 = (Code - 32) % 63 * F.CW, Y0 = (Code - 32) / 63 * (F.CH + 2);
      for (int32_t R = 0; R < 7; ++R)
        for (int32_t D = 0; D < 5; ++D) {
          const bool Lit = P[size_t(R)][size_t(D)] == '#';
          if (F.Big) {
            // 2 x 2 dots on a 3-pixel pitch; an unlit one is a diagonal pair.
            const int32_t X = X0 + 1 + 3 * D, Y = Y0 + 3 * R;
            const uint32_t Far = Rgb(B.Canvas()->Pixels(X + 1, Y + 1)), Near = Rgb(B.Canvas()->Pixels(X, Y));
            const uint32_t Off = Rgb(B.Canvas()->Pixels(X + 1, Y));
            ASSERT_EQ(Near, Lit ? 0xFFFFFFu : 0xC0C0C0u) << "code " << Code << " dot " << D << "," << R;
            ASSERT_EQ(Far, Near);
            ASSERT_EQ(Off, Lit ? 0xFFFFFFu : 0u);
          } else {
            const int32_t X = X0 + 1 + 2 * D, Y = Y0 + 2 * R;
            ASSERT_EQ(Rgb(B.Canvas()->Pixels(X, Y)), Lit ? 0xFFFFFFu : 0xC0C0C0u)
                << "code " << Code << " dot " << D << "," << R;
            // Between two lit dots of a row the bold font fills the stroke.
            if (D < 4) {
              // The pixel between two dots is white only when the font is bold and both neighbours
              // are lit; in the plain font it is black everywhere.
              const bool Stroke = F.Bold && Lit && P[size_t(R)][size_t(D + 1)] == '#';
              ASSERT_EQ(Rgb(B.Canvas()->Pixels(X + 1, Y)), Stroke ? 0xFFFFFFu : 0u) << "code " << Code;
            }
          }
        }
      // The first column of a cell stays dark.
      for (int32_t Y = Y0; Y < Y0 + F.CH; ++Y) ASSERT_EQ(Rgb(B.Canvas()->Pixels(X0, Y)), 0u);
    }
  }
  TBitmap None;
  EXPECT_THROW(None.LoadFromResourceName(HInstance(), "FONT_8X8"), EResNotFound);
}

class LEDLabelTest : public FormFixture {
 protected:
  // The bounds start at zero size because the label sizes itself from its font and caption; tests
  // that need a fixed number of characters turn that off first.
  TMMLEDLABEL* NewLabel(const std::string& Caption, TMMLEDFontSize Size = fs16x20) {
    auto* L = new TMMLEDLABEL(Form);
    L->SetParent(Form);
    L->SetBounds(10, 10, 0, 0);
    L->SetFontSize(Size);
    L->SetCaption(Caption);
    return L;
  }
  // Whether character I of the label shows the (recoloured) font's cell of Code.
  bool ShowsCode(const mmwindows::TImage& I, TMMLEDLABEL* L, int32_t K, int32_t Code) {
    // Characters start inside the bevel and advance by the pitch, which can exceed the cell width.
    // Only the cell itself is compared, not the extra columns between cells.
    const int32_t B = L->GetBevelExtent(), CW = L->CellWidth(), CH = L->CellHeight();
    const int32_t SX = (Code - 32) % 63 * CW, SY = (Code - 32) / 63 * (CH + 2);
    for (int32_t Y = 0; Y < CH; ++Y)
      for (int32_t X = 0; X < CW; ++X)
        if (At(I, L, B + K * L->Pitch() + X, B + Y) != Rgb(L->FontBitmap()->Canvas()->Pixels(SX + X, SY + Y)))
          return false;
    return true;
  }
};

TEST_F(LEDLabelTest, SizesPitchAndTheCodeMap) {
  TMMLEDLABEL* L = NewLabel("Hello");
  EXPECT_EQ(L->GetBevelExtent(), 3);
  // Five 16-pixel cells and a 3-pixel bevel on both sides make 86; the height is 20 + 6.
  EXPECT_EQ(L->Width(), 86);
  EXPECT_EQ(L->Height(), 26);
  mmwindows::TImage I = Picture();
  for (int32_t K = 0; K < 5; ++K) EXPECT_TRUE(ShowsCode(I, L, K, uint8_t("Hello"[K]))) << K;
  L->SetFontSize(fs11x13);
  L->SetLEDSpace(3);
  EXPECT_EQ(L->Pitch(), 13);
  L->SetLEDSpace(0);  // ignored
  EXPECT_EQ(L->LEDSpace(), 3);
  // These 16 bytes of UTF-8 must count as seven characters, one cell each.
  L->SetCaption("\xC3\xB6\xC3\x9F\xC2\xB1\xC3\x84x\xE2\x82\xAC\xF0\x9F\x98\x80");  // ö ß ± Ä x € and an emoji
  I = Picture();
  const int32_t Want[] = {140, 149, 150, 135, 'x', 128, 32};
  for (int32_t K = 0; K < 7; ++K) EXPECT_TRUE(ShowsCode(I, L, K, Want[K])) << K;
  struct {
    uint32_t Char;
    // Upper and lower case umlauts share a pattern, the euro sign and the ellipsis sit at their
    // Windows-1252 places, and a character without a pattern, such as 0xE9, becomes a space (32).
    int32_t Code;
  } Map[] = {{0xE4, 135}, {0xC4, 135}, {0xF6, 140}, {0xD6, 140}, {0xFC, 137}, {0xDC, 137}, {0xDF, 149},
             {0xB1, 150}, {'A', 65},   {0x7E, 126}, {0x9D, 157}, {0xE9, 32},  {0, 32},     {0x2026, 133}};
  for (const auto& M : Map) EXPECT_EQ(LEDFontCode(M.Char), M.Code) << M.Char;
}

TEST_F(LEDLabelTest, AlignmentsAndScrolling) {
  TMMLEDLABEL* L = NewLabel("ABCDEFGH");
  L->SetAutoSize(false);
  L->SetNumChars(5);
  EXPECT_EQ(L->ShownText(), "ABCDE");
  L->SetAlignment(taRightJustify);
  EXPECT_EQ(L->ShownText(), "DEFGH");
  // Of the three characters too many, centring drops one on the left and two on the right.
  L->SetAlignment(taCenter);
  EXPECT_EQ(L->ShownText(), "BCDEF");
  L->SetCaption("AB");
  EXPECT_EQ(L->ShownText(), " AB  ");  // the odd space to the right
  L->SetAlignment(taRightJustify);
  EXPECT_EQ(L->ShownText(), "   AB");
  L->SetAlignment(taLeftJustify);
  EXPECT_EQ(L->ShownText(), "AB   ");
  // Starting to scroll makes it left-justified.
  L->SetAlignment(taRightJustify);
  L->SetAutoScroll(true);
  // The alignment stays left after scrolling is switched off again, and the step check below
  // relies on that.
  EXPECT_EQ(L->Alignment(), taLeftJustify);
  L->SetAutoScroll(false);
  L->SetCurrentStep(5);  // beyond the caption: ignored
  EXPECT_EQ(L->CurrentStep(), 0);
  L->SetCurrentStep(-1);
  L->SetCurrentStep(1);
  EXPECT_EQ(L->ShownText(), "B    ");
}

TEST_F(LEDLabelTest, ScrollingStepsToTheEndAndStartsAgain) {
  vcltest::Pump();
  TVirtualClock Clock;
  TMMLEDLABEL* L = NewLabel("SIX CH");
  L->SetAutoSize(false);
  L->SetNumChars(3);
  ctltest::TEventLog Log;
  // The handlers log the shown text at the moment of the event, which reveals whether the step has
  // already moved when the event fires.
  struct TEvents {
    ctltest::TEventLog* Log;
    TMMLEDLABEL* L;
    void Begin(TObject*) { Log->Add("begin"); }
    void Step(TObject*) { Log->Add("[" + L->ShownText() + "]"); }
    void End(TObject*) { Log->Add("end [" + L->ShownText() + "]"); }
  } E{&Log, L};
  L->OnBegin = TNotifyEvent(&E, &TEvents::Begin);
  L->OnStep = TNotifyEvent(&E, &TEvents::Step);
  L->OnEnd = TNotifyEvent(&E, &TEvents::End);
  L->SetStartStep(1);
  L->SetAutoScroll(true);
  // Five ticks of 100 ms, with half a tick to spare so that the last one is surely included. Four
  // ticks show steps 2 to 5; the fifth would pass the six characters, so it returns to step 1 and
  // raises the end event with "IX " already showing.
  timertest::RunFor(5 * 100 + 50);
  // From the start step 1: "SIX CH" moves left one character a tick, then starts again.
  EXPECT_EQ(Log.Joined(), "begin [X C] [ CH] [CH ] [H  ] end [IX ]");
  L->SetAutoScroll(false);
  timertest::RunFor(300);
  EXPECT_EQ(Log.Items.size(), 6u);
  // The form owns the label and outlives this test's locals, so the label goes first, while the
  // clock and the handlers' object still exist.
  L->Free();
}

TEST_F(LEDLabelTest, UnlitDotsAndTheOwnersPicture) {
  TMMLEDLABEL* L = NewLabel("8");
  L->SetInactiveColor(clMaroon);
  // Counts in the first row of cells of the label's recoloured font, not on the screen. The bitmap
  // is fetched anew on each call, so a changed colour setting shows up without painting.
  auto Count = [&](TColor C) {
    int32_t N = 0;
    TBitmap* F = L->FontBitmap();
    for (int32_t Y = 0; Y < 20; ++Y)
      for (int32_t X = 0; X < 16 * 63; ++X) N += Rgb(F->Canvas()->Pixels(X, Y)) == Rgb(C);
    return N;
  };
  EXPECT_GT(Count(clMaroon), 1000);
  EXPECT_GT(Count(L->LEDColor()), 100);
  L->SetDrawInactive(false);
  EXPECT_EQ(Count(clMaroon), 0);  // unlit dots take the background
  L->SetColor(clNavy);
  EXPECT_EQ(Count(clBlack), 0);
  EXPECT_GT(Count(clNavy), 1000);
  // With a double buffer the owner gets the text picture of the inner size.
  struct TOwner {
    int32_t W = 0, H = 0;
    TRect R{};
    void Draw(TObject*, TBitmap* B, TRect Rect) {
      W = B->Width();
      H = B->Height();
      R = Rect;
    }
  } Owner;
  L->OnDrawBitmap = TMMLabelDrawEvent(&Owner, &TOwner::Draw);
  L->SetDoubleBuffer(true);
  L->SetCaption("OWNER");
  Picture();
  EXPECT_EQ(Owner.W, 16 * 5);
  EXPECT_EQ(Owner.H, 20);
  // The rectangle is in the label's coordinates, moved in by the 3-pixel bevel, while the bitmap
  // holds only the 80 x 20 text area.
  EXPECT_EQ(Owner.R, (TRect{3, 3, 3 + 80, 3 + 20}));
  L->DrawText();
}

TEST_F(LEDLabelTest, OddSettingsAndTexts) {
  TMMLEDLABEL* L = NewLabel("");
  // Thirty combinations that only have to get through without an error or a crash. The texts
  // include invalid UTF-8 and an embedded zero, whose explicit length of 3 keeps the part after
  // it.
  for (TMMLEDFontSize S : {fs11x13, fs16x20, fs11x13_bold})
    for (bool Buffer : {false, true})
      for (const std::string& T : {std::string(), std::string(100000, 'A'), std::string("\xFF\xFE"),
                                   std::string("a\0b", 3), std::string("&&")}) {
        L->SetFontSize(S);
        L->SetDoubleBuffer(Buffer);
        L->SetCaption(T);
        L->SetCurrentStep(3);
        Picture();
      }
  L->SetAutoSize(false);
  L->SetNumChars(-3);
  EXPECT_EQ(L->NumChars(), 0);
  // A border far wider than the 4 x 4 label leaves no inner area, and the character count must not
  // turn negative from that.
  L->Bevel()->SetBorderWidth(100);
  L->SetBounds(10, 10, 4, 4);
  EXPECT_GE(L->NumChars(), 0);
  L->SetScrollSpeed(0);
  L->SetScrollSpeed(-5);
  Picture();
}

}  // namespace
