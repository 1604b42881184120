// The wheel: the handle's angle, point to value with the dead zone, turning by drags at
// each quadrant and in up-down mode, the keys, the step error, the automatic size, and
// the cached background dropped by each setting that changes it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "ControlsTestSupport.h"
#include "controls/MMWheel.h"

namespace {

using vcltest::Rgb;

class MMWheelTest : public ctltest::FormFixture {
 protected:
  TMMWheel* NewWheel(bool Auto = false) {
    auto* W = new TMMWheel(Form);
    W->SetParent(Form);
    W->SetAutoSize(Auto);
    W->SetBounds(20, 20, 101, 101);
    vcltest::Pump();
    return W;
  }
  // The point at Angle degrees, R pixels from the centre.
  static TPoint PointAt(TMMWheel* W, long double Angle, int32_t R = 30) {
    const long double A = Angle * M_PI / 180;
    return TPoint{W->Width() / 2 + int32_t(std::lround(std::cos(A) * R)),
                  W->Height() / 2 - int32_t(std::lround(std::sin(A) * R))};
  }
};

}  // namespace

TEST_F(MMWheelTest, AnglesOfTheDefaultArc) {
  TMMWheel* W = NewWheel();
  struct TCase {
    int32_t Value, Angle;
  };
  for (const TCase& C : {TCase{0, 225}, TCase{10, 315}, TCase{5, 90}, TCase{-5, 225}, TCase{50, 315}}) {
    W->SetValue(C.Value);
    EXPECT_EQ(W->Angle(), C.Angle) << C.Value;
  }
  // Start above end: the sweep is the whole circle.
  W->SetStartAngle(300);
  W->SetEndAngle(60);
  W->SetValue(5);
  EXPECT_EQ(W->Angle(), 120);
  W->SetStartAngle(-20);
  EXPECT_EQ(W->StartAngle(), 0);
  W->SetEndAngle(1000);
  EXPECT_EQ(W->EndAngle(), 360);
  // MaxValue below MinValue: the handle stays at StartAngle.
  W->SetStartAngle(225);
  W->SetEndAngle(315);
  W->SetMinValue(10);
  W->SetMaxValue(0);
  EXPECT_EQ(W->Angle(), 225);
}

TEST_F(MMWheelTest, ClicksAndDragsTurnIt) {
  TMMWheel* W = NewWheel();
  // Around the arc at each quadrant: 225 (lower left) over the top to 315 (lower right).
  struct TCase {
    long double Angle;
    int32_t Value;
  };
  for (const TCase& C : {TCase{180, 2}, TCase{90, 5}, TCase{0, 8}, TCase{135, 3}, TCase{45, 7}}) {
    const TPoint P = PointAt(W, C.Angle);
    Click(W, P.x, P.y);
    EXPECT_EQ(W->Value(), C.Value) << double(C.Angle);
  }
  // The dead zone below snaps to the nearer end.
  Click(W, PointAt(W, 250).x, PointAt(W, 250).y);
  EXPECT_EQ(W->Value(), 0);
  Click(W, PointAt(W, 290).x, PointAt(W, 290).y);
  EXPECT_EQ(W->Value(), 10);
  // The centre changes nothing.
  W->SetValue(4);
  Click(W, W->Width() / 2, W->Height() / 2);
  EXPECT_EQ(W->Value(), 4);
  // A drag around the centre follows the pointer.
  Press(W, PointAt(W, 180).x, PointAt(W, 180).y);
  Move(W, PointAt(W, 90).x, PointAt(W, 90).y);
  EXPECT_EQ(W->Value(), 5);
  Move(W, PointAt(W, 0).x, PointAt(W, 0).y);
  Release(W, PointAt(W, 0).x, PointAt(W, 0).y);
  EXPECT_EQ(W->Value(), 8);
  // MaxValue below MinValue: every click writes MinValue, which the Value writer limits
  // as LimitLong does (the minimum is tested first, then the maximum).
  W->SetMinValue(3);
  W->SetMaxValue(-3);
  for (long double A : {0.0L, 90.0L, 200.0L}) {
    Click(W, PointAt(W, A).x, PointAt(W, A).y);
    EXPECT_EQ(W->Value(), -3);
  }
}

TEST_F(MMWheelTest, UpDownDraggingAndKeys) {
  TMMWheel* W = NewWheel();
  W->SetUpDown(true);
  Drag(W, 50, 90, 50, 90 - 160);
  EXPECT_EQ(W->Value(), 10) << "160 pixels up: the whole range";
  W->SetValue(0);
  Drag(W, 50, 50, 50, 34);
  EXPECT_EQ(W->Value(), 1) << "16 pixels: one step";
  struct TCase {
    WORD Key;
    int32_t From, To;
  };
  for (const TCase& C : {TCase{VK_PRIOR, 5, 7}, TCase{VK_NEXT, 5, 3}, TCase{VK_END, 5, 0}, TCase{VK_HOME, 5, 10},
                         TCase{VK_UP, 5, 6}, TCase{VK_RIGHT, 5, 6}, TCase{VK_LEFT, 5, 4}, TCase{VK_DOWN, 0, 0}}) {
    W->SetValue(C.From);
    W->Perform(WM_KEYDOWN, C.Key, 0);
    EXPECT_EQ(W->Value(), C.To) << C.Key;
  }
  EXPECT_EQ(W->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  // A step below 1 is refused with the unit's error, and nothing is stored.
  for (int32_t Bad : {0, -1, INT_MIN}) {
    try {
      W->SetLineStep(Bad);
      ADD_FAILURE() << Bad;
    } catch (const EMMWheelError& E) {
      EXPECT_EQ(E.Message(), "This parameter should be greater then 0");
    }
  }
  EXPECT_EQ(W->LineStep(), 1);
  W->SetPageStep(INT_MAX);
  W->SetValue(5);
  W->Perform(WM_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(W->Value(), 10);
  W->SetMinValue(INT_MIN);
  W->SetMaxValue(INT_MAX);
  W->SetScrollSize(1);
  Drag(W, 50, 50, 50, 0);
  EXPECT_EQ(W->Value(), INT_MAX);
}

TEST_F(MMWheelTest, AutoSizeAndTheCachedBackground) {
  TMMWheel* W = NewWheel(true);
  const int32_t Room = W->Scale()->GetScaleWidth() + W->ScaleMargin();
  EXPECT_EQ(W->Width(), 32 + 2 * (W->FrameSpace() + Room));
  EXPECT_EQ(W->Height(), W->Width());
  W->SetFrameSpace(10);
  EXPECT_EQ(W->Width(), 32 + 2 * (10 + Room));
  W->SetColor(clNavy);
  auto I = Picture();
  EXPECT_TRUE(W->BackgroundCached());
  // The picture's transparent colour shows the control's colour; its face shows itself.
  const uint32_t Knob = At(I, W, W->Width() / 2, W->Height() / 2 + 8);
  EXPECT_NE(Knob, Rgb(clNavy));
  EXPECT_NE(Knob, Rgb(TColor(0xFF00FF)));
  const int32_t Corner = 10 + Room + 1;
  EXPECT_EQ(At(I, W, Corner, Corner), Rgb(clNavy));
  W->SetTransparent(false);
  EXPECT_FALSE(W->BackgroundCached());
  I = Picture();
  EXPECT_EQ(At(I, W, Corner, Corner), Rgb(TColor(0xFF00FF)));
  // Each setting that changes the background drops it.
  auto Dropped = [&](const char* What, const std::function<void()>& Change) {
    Picture();
    const int32_t Builds = W->BackgroundBuilds();
    Change();
    Picture();
    EXPECT_EQ(W->BackgroundBuilds(), Builds + 1) << What;
  };
  Dropped("colour", [&] { W->SetColor(clTeal); });
  Dropped("size", [&] { W->SetAutoSize(false), W->SetBounds(20, 20, 90, 90); });
  Dropped("bevel", [&] { W->Bevel()->SetBevelOuter(bvRaised); });
  Dropped("scale margin", [&] { W->SetScaleMargin(7); });
  Dropped("scale", [&] { W->Scale()->SetTickCount(5); });
  Dropped("picture", [&] { W->SetBackBmp(nullptr); });
  Dropped("focus", [&] { W->SetFocus(); });
  // The handle in the focused colour, and the handle alone is drawn on a value change.
  const int32_t Builds = W->BackgroundBuilds();
  W->SetValue(5);
  I = Picture();
  EXPECT_EQ(W->BackgroundBuilds(), Builds);
  const TPoint H = PointAt(W, 90, W->Radius());
  EXPECT_TRUE(W->Focused());
  EXPECT_EQ(At(I, W, H.x, H.y), Rgb(clRed));
  // Sizes at their ends.
  for (int32_t S : {0, 255, INT_MAX}) {
    W->SetHandleSize(S);
    W->SetFrameSpace(S == INT_MAX ? 1000 : S);
    Picture();
  }
  W->SetBounds(20, 20, 0, 0);
  Picture();
}

namespace {

// A paint handler draws the face in place of the bevel and background, under the handle;
// an owner-drawn handle is the handler's drawing at the handle's point, told whether the
// wheel has the focus, and no ellipse is drawn.
TEST_F(MMWheelTest, ThePaintHandlerAndTheOwnerDrawnHandle) {
  TMMWheel* W = NewWheel();
  W->SetHandleColor(clBlue);
  W->SetValue(25);
  struct TDrawn {
    int32_t Paints = 0;
    std::vector<std::pair<TPoint, bool>> Handles;
    void Paint(TObject*, TCanvas* C, const TRect& R) {
      ++Paints;
      C->Brush()->SetColor(clMaroon);
      C->FillRect(R);
    }
    void Handle(TObject*, TCanvas* C, const TRect&, TPoint Origin, bool Focused) {
      Handles.push_back({Origin, Focused});
      C->Brush()->SetColor(clLime);
      C->FillRect(TRect{Origin.x - 1, Origin.y - 1, Origin.x + 2, Origin.y + 2});
    }
  } D;
  W->OnPaint = TMMPaintEvent(&D, &TDrawn::Paint);
  W->Invalidate();
  auto I = Picture();
  EXPECT_GT(D.Paints, 0);
  EXPECT_EQ(At(I, W, 2, 2), Rgb(clMaroon)) << "the handler's face, no bevel";
  const TPoint H = PointAt(W, W->Angle(), W->Radius());
  EXPECT_EQ(At(I, W, H.x, H.y), Rgb(clBlue)) << "the ellipse over the face";

  W->OnDrawHandle = TMMDrawHandleEvent(&D, &TDrawn::Handle);
  W->SetHandleStyle(hsOwnerDraw);
  W->Invalidate();
  I = Picture();
  ASSERT_FALSE(D.Handles.empty());
  EXPECT_EQ(D.Handles.back().first.x, H.x);
  EXPECT_EQ(D.Handles.back().first.y, H.y);
  EXPECT_FALSE(D.Handles.back().second);
  EXPECT_EQ(At(I, W, H.x, H.y), Rgb(clLime));
  int32_t Blue = 0;
  for (int32_t Y = 0; Y < W->Height(); ++Y)
    for (int32_t X = 0; X < W->Width(); ++X) Blue += At(I, W, X, Y) == Rgb(clBlue);
  EXPECT_EQ(Blue, 0) << "no ellipse";
  W->SetFocus();
  Picture();
  EXPECT_TRUE(D.Handles.back().second) << "told the focus";
}

}  // namespace
