// The scale painter on a bitmap: tick places and lengths for both origins and sides,
// the 3D styles' second line, the joining line and arc, the arc scale's angles and
// rounding, and the settings object's rules.
#include <gtest/gtest.h>

#include <cmath>

#include "displays/MMScale.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr TColor Grey = 0x808080;

class MMScaleDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    Bitmap.SetPixelFormat(pf32bit);
    Bitmap.SetSize(200, 200);
    Clear();
  }
  void Clear() {
    Bitmap.Canvas()->Brush()->SetColor(Grey);
    Bitmap.Canvas()->FillRect(TRect{0, 0, 200, 200});
  }
  TColor At(int32_t X, int32_t Y) { return Bitmap.Canvas()->Pixels(X, Y); }
  // The lit run of a column from Y0 downwards.
  int32_t RunDown(int32_t X, int32_t Y0, TColor C) {
    int32_t N = 0;
    while (At(X, Y0 + N) == C) ++N;
    return N;
  }
  TBitmap Bitmap;
  TMMScale Scale;
};

TEST_F(MMScaleDraw, DefaultTicksOnAHorizontalScale) {
  Scale.SetColor(clRed);
  const TRect R{10, 20, 110, 40};
  Scale.DrawColoredScale(Bitmap.Canvas(), R, true);
  for (int32_t K = 0; K <= 10; ++K) {
    SCOPED_TRACE(K);
    const int32_t X = 10 + 10 * K, Len = K % 5 == 0 ? 7 : 3;
    EXPECT_EQ(At(X, 40 - Len), clRed) << "soInner on the upper side stands on the bottom edge";
    EXPECT_EQ(At(X, 40 - Len - 1), Grey);
    EXPECT_EQ(RunDown(X, 40 - Len, clRed), Len) << "the line ends before R.Bottom";
    EXPECT_EQ(At(X + 1, 39), Grey);
  }
}

TEST_F(MMScaleDraw, OriginAndSideChooseTheEdge) {
  struct TCase {
    TMMScaleOrigin Origin;
    bool Side;
    bool Far;
  };
  const TCase Cases[] = {
      {soInner, true, true}, {soInner, false, false}, {soOuter, true, false}, {soOuter, false, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Origin) + (C.Side ? " side" : " other side"));
    Clear();
    Scale.SetOrigin(C.Origin);
    Scale.SetColor(clBlue);
    Scale.DrawColoredScale(Bitmap.Canvas(), TRect{10, 20, 110, 40}, C.Side);
    if (C.Far) {
      EXPECT_EQ(RunDown(20, 40 - 3, clBlue), 3);
      EXPECT_EQ(At(20, 20), Grey);
    } else {
      EXPECT_EQ(RunDown(20, 20, clBlue), 3) << "hanging from the top edge";
      EXPECT_EQ(At(20, 39), Grey);
    }
    // A vertical scale (taller than wide) puts its ticks on the right or left edge.
    Clear();
    Scale.DrawColoredScale(Bitmap.Canvas(), TRect{50, 10, 70, 110}, C.Side);
    const int32_t Y = 10 + 10;  // tick 1, three pixels long
    if (C.Far) {
      EXPECT_EQ(At(70 - 3, Y), clBlue);
      EXPECT_EQ(At(69, Y), clBlue);
      EXPECT_EQ(At(70, Y), Grey);
      EXPECT_EQ(At(66, Y), Grey);
    } else {
      EXPECT_EQ(At(50, Y), clBlue);
      EXPECT_EQ(At(52, Y), clBlue);
      EXPECT_EQ(At(53, Y), Grey);
    }
  }
}

TEST_F(MMScaleDraw, TheThreeDStylesDrawASecondLineOnePixelOff) {
  struct TCase {
    TMMScaleStyle Style;
    TColor First, Second;
  };
  for (const TCase& C : {TCase{stLowered, clBlack, clWhite}, TCase{stRaised, clWhite, clBlack}}) {
    SCOPED_TRACE(C.Style);
    Clear();
    Scale.SetStyle(C.Style);
    Scale.SetConnect(true);
    // Horizontal: the ticks are vertical lines, shifted one to the right; the joining
    // line is horizontal, shifted one down, and the ticks move up by Extra = 1.
    Scale.DrawColoredScale(Bitmap.Canvas(), TRect{10, 20, 110, 40}, true);
    EXPECT_EQ(At(20, 39 - 1), C.First) << "the tick's last pixel";
    EXPECT_EQ(At(21, 39 - 1), C.Second);
    EXPECT_EQ(At(60, 39), C.First) << "the joining line at R.Bottom - Extra";
    EXPECT_EQ(At(60, 40), C.Second);
    EXPECT_EQ(At(110, 39), C.First) << "it reaches R.Right";
    // Vertical: the ticks are horizontal lines shifted one down.
    Clear();
    Scale.DrawColoredScale(Bitmap.Canvas(), TRect{50, 10, 70, 110}, true);
    EXPECT_EQ(At(66, 20), C.First) << "the tick ends at R.Right - Extra - 1";
    EXPECT_EQ(At(66, 21), C.Second);
    EXPECT_EQ(At(68, 50), C.First) << "the joining line at R.Right - Extra - 1";
    EXPECT_EQ(At(69, 50), C.Second);
  }
}

TEST_F(MMScaleDraw, ArcTicksSitAtTheirAnglesTruncatedPastTheCentreAndRoundedBeforeIt) {
  Scale.SetColor(clRed);
  const TRect R{0, 0, 101, 121};
  Scale.DrawScale(Bitmap.Canvas(), R);
  const double CX = 50.5, CY = 60.5, Q = 50.5;
  auto Px = [&](double V, double C) { return int32_t(V >= C ? std::trunc(V) : std::nearbyint(V)); };
  for (int32_t K = 0; K < 11; ++K) {
    SCOPED_TRACE(K);
    const double A = (225 - K * 27.0) * Pi / 180;
    const double Inner = Q - 7;  // soInner: full and half ticks both end at Q - Size
    const double Outer = K % 5 == 0 ? Q : Q - 3.5 + 1;
    const int32_t X = Px(CX + Outer * std::cos(A), CX), Y = Px(CY - Outer * std::sin(A), CY);
    EXPECT_EQ(At(X, Y), clRed) << "the outer end is drawn";
    const int32_t XI = Px(CX + Inner * std::cos(A), CX), YI = Px(CY - Inner * std::sin(A), CY);
    EXPECT_EQ(At(XI, YI), Grey) << "the inner end is left out";
  }
  // Under the knob, between the end ticks, nothing is drawn.
  EXPECT_EQ(At(50, 60 + 48), Grey);
}

TEST_F(MMScaleDraw, TheJoiningArcRunsClockwiseOverTheTop) {
  Scale.SetTickCount(2);
  Scale.SetConnect(true);
  Scale.SetColor(clLime);
  const TRect R{0, 0, 101, 101};
  Scale.DrawScale(Bitmap.Canvas(), R);
  // soInner: radius Q - Size = 43.5 about (50.5, 50.5).
  EXPECT_EQ(At(50, 7), clLime) << "the top of the arc";
  EXPECT_EQ(At(7, 50), clLime) << "the left";
  EXPECT_EQ(At(93, 50), clLime) << "the right";
  EXPECT_EQ(At(50, 93), Grey) << "nothing at the bottom";
  // Raised: white, then black one pixel down at the top and one right at the sides.
  Clear();
  Scale.SetStyle(stRaised);
  Scale.DrawScale(Bitmap.Canvas(), R);
  EXPECT_EQ(At(50, 7), clWhite);
  EXPECT_EQ(At(50, 8), clBlack);
  EXPECT_EQ(At(8, 50), clBlack);
  EXPECT_EQ(At(94, 50), clBlack);
}

TEST(MMScale, SettingsAndTheirRules) {
  TMMScale S;
  int32_t Changes = 0;
  struct TCount {
    int32_t* N;
    void Changed(TObject*) { ++*N; }
  } Count{&Changes};
  S.OnChange = TNotifyEvent(&Count, &TCount::Changed);
  S.SetSize(7);
  EXPECT_EQ(Changes, 0) << "an unchanged value fires nothing";
  S.SetTickCount(0);
  S.SetEnlargeEvery(-3);
  S.SetSize(0);
  EXPECT_EQ(S.TickCount(), 2);
  EXPECT_EQ(S.EnlargeEvery(), 1);
  EXPECT_EQ(S.Size(), 1);
  EXPECT_EQ(Changes, 3);
  struct TWidth {
    bool Connect;
    TMMScaleStyle Style;
    int32_t Width;
  };
  S.SetSize(7);
  for (TWidth W :
       {TWidth{false, stLowered, 7}, TWidth{true, stColor, 8}, TWidth{true, stLowered, 9}, TWidth{true, stRaised, 9}}) {
    S.SetConnect(W.Connect);
    S.SetStyle(W.Style);
    EXPECT_EQ(S.GetScaleWidth(), W.Width);
  }
  TMMScale Other;
  Other.SetColor(clRed);
  Other.SetTickCount(21);
  Other.SetOrigin(soOuter);
  Changes = 0;
  S.Assign(&Other);
  EXPECT_EQ(S.Color(), clRed);
  EXPECT_EQ(S.TickCount(), 21);
  EXPECT_EQ(S.Origin(), soOuter);
  EXPECT_FALSE(S.Connect());
  EXPECT_EQ(Changes, 1);
  TStringList Foreign;
  EXPECT_ANY_THROW(S.Assign(&Foreign));
  EXPECT_EQ(S.TickCount(), 21) << "a foreign source changes nothing";
  TBitmap B;
  try {
    S.DrawScale(nullptr, TRect{0, 0, 10, 10});
    FAIL();
  } catch (const EMMScaleError& E) {
    EXPECT_STREQ(E.what(), "Canvas needed for this operation");
  }
  EXPECT_THROW(S.DrawColoredScale(nullptr, TRect{0, 0, 10, 10}, true), EMMScaleError);
}

}  // namespace
