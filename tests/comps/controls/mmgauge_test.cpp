// The percentage gauge: the percentage in 64 bits, the repaint rule, the caption, each
// kind's picture probed by its geometry (bars, the pie's quarters, the needle), and the
// inverted and the two-coloured text on both sides of the fill edge.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "ControlsTestSupport.h"
#include "controls/MMGauge.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

class TCountingGauge : public TMMGauge {
 public:
  using TMMGauge::TMMGauge;
  int32_t Paints = 0;
  // Points of the area inside the bevel, read from the gauge's picture as it paints it
  // (also where the window shows only a part of it).
  std::vector<TPoint> Probes;
  std::vector<uint32_t> Probed;

 protected:
  void DrawGauge(TCanvas* Canvas, const TRect& Rect) override {
    ++Paints;
    TMMGauge::DrawGauge(Canvas, Rect);
    Probed.clear();
    for (const TPoint& P : Probes) Probed.push_back(Rgb(Canvas->Pixels(P.x, P.y)));
  }
};

class GaugeTest : public FormFixture {
 protected:
  TCountingGauge* NewGauge(TMMGaugeKind Kind, int32_t W = 150, int32_t H = 18) {
    auto* G = new TCountingGauge(Form);
    G->SetParent(Form);
    G->SetBounds(10, 10, W, H);
    G->SetKind(Kind);
    G->SetForeColor(clBlue);
    G->SetBackColor(clWhite);
    G->SetColor(clGray);
    return G;
  }
  // The pixels of the text as the gauge writes it with its font, white on black, centred
  // in an area of the inner size.
  std::set<std::pair<int32_t, int32_t>> TextPixels(TMMGauge* G, int32_t W, int32_t H) {
    TBitmap B;
    B.SetSize(W, H);
    TCanvas* C = B.Canvas();
    C->Brush()->SetColor(clBlack);
    C->FillRect(TRect{0, 0, W, H});
    C->Font()->Assign(G->Font());
    C->Font()->SetColor(clWhite);
    const std::string Text = G->GaugeText();
    const TSize S = C->TextExtent(Text);
    C->Brush()->SetStyle(bsClear);
    C->TextOut((W - S.cx) / 2, (H - S.cy) / 2, Text);
    std::set<std::pair<int32_t, int32_t>> Out;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        if (Rgb(C->Pixels(X, Y)) == 0xFFFFFF) Out.insert({X, Y});
    return Out;
  }
};

TEST_F(GaugeTest, ThePercentageAndWhenItRepaints) {
  TCountingGauge* G = NewGauge(gkHorizontalBar);
  struct {
    int32_t Min, Max, Progress, Percent;
  } Cases[] = {{0, 100, 42, 42},
               {5, 5, 5, 0},
               {0, 1000, 999, 99},
               {-100, 100, 0, 50},
               {-2000000000, 2000000000, 0, 50},
               {0, INT32_MAX, INT32_MAX / 3, 33},
               {-2147483647, INT32_MAX, INT32_MAX, 100}};
  for (const auto& C : Cases) {
    G->SetMinValue(INT32_MIN);
    G->SetMaxValue(C.Max);
    G->SetMinValue(C.Min);
    G->SetMaxValue(C.Max);
    G->SetProgress(C.Progress);
    EXPECT_EQ(G->PercentDone(), C.Percent) << C.Min << ".." << C.Max << " at " << C.Progress;
  }
  EXPECT_EQ(TMMGauge::PercentOf(29, 100), 29);
  EXPECT_EQ(TMMGauge::PercentOf(33, 148), 48);
  G->SetMinValue(0);
  G->SetMaxValue(100);
  G->SetProgress(10);
  Picture();
  G->Paints = 0;
  G->SetProgress(10);
  G->SetProgress(11);
  EXPECT_EQ(G->Paints, 1);
  G->SetMaxValue(1000);
  G->SetProgress(100);
  Picture();
  G->Paints = 0;
  G->SetProgress(101);  // still 10 %
  EXPECT_EQ(G->Paints, 0);
  EXPECT_EQ(G->Progress(), 101);
  G->SetProgress(5000);
  EXPECT_EQ(G->Progress(), 1000);
  G->SetMinValue(2000);  // above the maximum: clamped to it
  EXPECT_EQ(G->MinValue(), 1000);
  G->SetMaxValue(-5);
  EXPECT_EQ(G->MaxValue(), 1000);
  G->SetCaption("Building Peaks... ");
  G->SetMinValue(0);
  G->SetMaxValue(100);
  G->SetProgress(42);
  EXPECT_EQ(G->GaugeText(), "Building Peaks...  42%");
  G->SetCaption("");
  EXPECT_EQ(G->GaugeText(), "42%");
}

TEST_F(GaugeTest, BarsPiesAndNeedlesFollowThePercentage) {
  // Bars: a 148 x 16 area inside the bevel.
  TCountingGauge* H = NewGauge(gkHorizontalBar);
  H->SetShowText(false);
  H->SetProgress(25);
  mmwindows::TImage I = Picture();
  EXPECT_EQ(At(I, H, 1 + 36, 8), Rgb(clBlue));
  EXPECT_EQ(At(I, H, 1 + 37, 8), Rgb(clWhite));
  H->SetKind(gkVerticalBar);
  I = Picture();
  EXPECT_EQ(At(I, H, 50, 1 + 12), Rgb(clBlue));  // the bottom 4 of 16 rows
  EXPECT_EQ(At(I, H, 50, 1 + 11), Rgb(clWhite));
  H->Free();
  // The pie on a 61 x 61 area: at 25 % the upper right quarter.
  TCountingGauge* P = NewGauge(gkPie, 63, 63);
  P->SetShowText(false);
  P->SetProgress(25);
  I = Picture();
  auto Q = [&](int32_t DX, int32_t DY) { return At(I, P, 1 + 30 + DX, 1 + 30 + DY); };
  EXPECT_EQ(Q(12, -12), Rgb(clBlue));
  EXPECT_EQ(Q(-12, -12), Rgb(clWhite));
  EXPECT_EQ(Q(-12, 12), Rgb(clWhite));
  EXPECT_EQ(Q(12, 12), Rgb(clWhite));
  EXPECT_EQ(At(I, P, 2, 2), Rgb(clGray));  // outside the ellipse: the control's colour
  P->SetProgress(0);
  I = Picture();
  EXPECT_EQ(Q(12, -12), Rgb(clWhite));
  EXPECT_EQ(Q(30, 0), Rgb(clBlue));  // the ellipse's outline
  P->SetProgress(75);
  I = Picture();
  EXPECT_EQ(Q(12, 12), Rgb(clBlue));
  EXPECT_EQ(Q(-12, 12), Rgb(clBlue));
  EXPECT_EQ(Q(-12, -12), Rgb(clWhite));
  P->Free();
  // The needle on a 101 x 51 area: left at 0 %, up at 50 %, right at 100 %.
  TCountingGauge* N = NewGauge(gkNeedle, 103, 53);
  N->SetShowText(false);
  struct {
    int32_t Percent;
    int32_t DX, DY;  // a point on the needle from its foot (50, 50)
  } Needles[] = {{50, 0, -30}, {100, 40, 0}, {1, -40, -2}};
  for (const auto& C : Needles) {
    N->SetProgress(C.Percent);
    I = Picture();
    EXPECT_EQ(At(I, N, 1 + 50 + C.DX, 1 + 50 + C.DY), Rgb(clBlue)) << C.Percent << " %";
  }
  N->SetProgress(0);
  I = Picture();
  EXPECT_EQ(At(I, N, 1 + 50, 1 + 20), Rgb(clWhite));
  EXPECT_EQ(At(I, N, 1 + 10, 1 + 49), Rgb(clWhite));
}

TEST_F(GaugeTest, InvertedAndTwoColouredTextOnBothSidesOfTheFill) {
  TCountingGauge* G = NewGauge(gkHorizontalBar, 122, 22);  // a 120 x 20 area
  G->Font()->SetColor(clWindowText);
  G->SetProgress(50);
  const int32_t FillX = 60;
  const auto Text = TextPixels(G, 120, 20);
  ASSERT_FALSE(Text.empty());
  int32_t Left = 0, Right = 0;
  for (bool Two : {false, true}) {
    G->SetBWText(Two);
    mmwindows::TImage I = Picture();
    for (int32_t Y = 0; Y < 20; ++Y)
      for (int32_t X = 0; X < 120; ++X) {
        const bool Filled = X < FillX, IsText = Text.count({X, Y}) != 0;
        const uint32_t Under = Filled ? Rgb(clBlue) : Rgb(clWhite);
        // Inverted: the text exclusive-ors what lies under it. Two colours: the font's
        // colour (black) over the empty part, black xor white over the fill.
        const uint32_t Want = !IsText ? Under : !Two ? Under ^ 0xFFFFFF : Filled ? 0xFFFFFF : 0x000000;
        EXPECT_EQ(At(I, G, 1 + X, 1 + Y), Want) << (Two ? "two colours" : "inverted") << " at " << X << "," << Y;
        if (IsText) (Filled ? Left : Right) += 1;
      }
  }
  EXPECT_GT(Left, 0);
  EXPECT_GT(Right, 0);
}

TEST_F(GaugeTest, AnySizeFromNothingToLargePaints) {
  NewGauge(gkText, 0, 0)->Free();
  const mmwindows::TImage Without = Picture();
  for (auto Size : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 1000}, std::pair{4096, 2160}}) {
    for (TMMGaugeKind K : {gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle}) {
      // The largest area once for a bar and once for the curves.
      if (Size.first == 4096 && K != gkVerticalBar && K != gkPie) continue;
      SCOPED_TRACE(testing::Message() << Size.first << " x " << Size.second << ", kind " << int(K));
      const int32_t W = Size.first - 2, H = Size.second - 2;  // inside the bevel
      TCountingGauge* G = NewGauge(K, Size.first, Size.second);
      // At 37 %: the bar's bottom row is filled and its top row not; the pie covers the
      // upper right quarter and not the upper left.
      if (K == gkVerticalBar && W > 0) G->Probes = {{W / 2, H - 1}, {W / 2, 0}};
      if (K == gkPie && W > 8) G->Probes = {{W * 3 / 4, H / 4}, {W / 4, H / 4}};
      G->SetProgress(37);
      G->SetCaption(std::string(1000, 'x'));
      G->SetShowText(G->Probes.empty());  // text over a probe would change its colour
      const mmwindows::TImage I = Picture();
      // Nothing is drawn outside the gauge.
      int32_t Outside = 0;
      for (int32_t Y = 0; Y < I.Height; ++Y)
        for (int32_t X = 0; X < I.Width; ++X)
          if ((X < 10 || Y < 10 || X >= 10 + Size.first || Y >= 10 + Size.second) && I.At(X, Y) != Without.At(X, Y))
            ++Outside;
      EXPECT_EQ(Outside, 0);
      if (!G->Probes.empty()) {
        EXPECT_EQ(G->Probed, (std::vector<uint32_t>{Rgb(clBlue), Rgb(clWhite)}));
      }
      G->Free();
    }
  }
}

}  // namespace
