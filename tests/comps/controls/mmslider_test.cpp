// The slider: the logarithmic mapping, the range rules, keys in both orientations,
// clicks and drags with their events, the thumb placed with the 6-byte real's factor,
// the shared off-screen bitmaps, the disabled and blinking checkerboards, the scale's
// sides and owner drawing, and sizes at their limits.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBCache.h"
#include "controls/MMSlider.h"

namespace {

using ctltest::TEventLog;
using vcltest::Rgb;

struct TLog {
  TEventLog Log;
  void Change(TObject*) { Log.Add("change"); }
  void Track(TObject*) { Log.Add("track"); }
  void TrackEnd(TObject*) { Log.Add("end"); }
};

class MMSliderTest : public ctltest::FormFixture {
 protected:
  TMMSlider* NewSlider(int32_t W = 200, int32_t H = 40) {
    auto* S = new TMMSlider(Form);
    S->SetParent(Form);
    S->SetBounds(10, 10, W, H);
    S->OnChange = TNotifyEvent(&L, &TLog::Change);
    S->OnTrack = TNotifyEvent(&L, &TLog::Track);
    S->OnTrackEnd = TNotifyEvent(&L, &TLog::TrackEnd);
    vcltest::Pump();
    return S;
  }
  void Key(TMMSlider* S, WORD K) {
    S->Perform(WM_KEYDOWN, K, 0);
    S->Perform(WM_KEYUP, K, 0);
  }
  // The centre of the thumb of the last paint.
  TPoint ThumbCentre(TMMSlider* S) {
    const TRect T = S->ThumbRect();
    return TPoint{(T.left + T.right) / 2, (T.top + T.bottom) / 2};
  }
  TLog L;
};

}  // namespace

TEST_F(MMSliderTest, TheLogarithmicMappingRoundTrips) {
  TMMSlider* S = NewSlider();
  S->SetRange(0, 100);
  S->SetLogarithmic(true);
  struct TCase {
    int32_t Write, Internal, Read;
  };
  for (const TCase& C : {TCase{50, 75, 50}, TCase{100, 100, 100}, TCase{6, 0, 0}, TCase{0, 0, 0}, TCase{-5, 0, 0}}) {
    S->SetPosition(C.Write);
    EXPECT_EQ(S->InternalPosition(), C.Internal) << C.Write;
    EXPECT_EQ(S->Position(), C.Read) << C.Write;
  }
  S->SetSensitivity(-200);
  EXPECT_EQ(S->Sensitivity(), -96);
  S->SetSensitivity(0);
  EXPECT_EQ(S->Sensitivity(), -20);
}

TEST_F(MMSliderTest, TheRangeKeepsOneStepAndAlwaysTellsOfAChange) {
  TMMSlider* S = NewSlider();
  S->SetPosition(5);
  L.Log.Clear();
  S->SetMaxValue(0);  // equal to MinValue: one more
  EXPECT_EQ(S->MaxValue(), 1);
  EXPECT_EQ(S->InternalPosition(), 1);
  EXPECT_EQ(L.Log.Joined(), "change");
  L.Log.Clear();
  S->SetRange(0, 10);
  EXPECT_EQ(L.Log.Joined(), "change") << "OnChange even though the position stays";
  S->SetPosition(10);
  L.Log.Clear();
  S->SetPosition(50);  // limits to the same position: still a change
  EXPECT_EQ(S->InternalPosition(), 10);
  EXPECT_EQ(L.Log.Joined(), "change");
  L.Log.Clear();
  S->SetPosition(10);
  EXPECT_EQ(L.Log.Joined(), "");
  // The ends of the numbers.
  S->SetRange(INT_MIN, INT_MAX);
  S->SetPosition(INT_MAX);
  EXPECT_EQ(S->Position(), INT_MAX);
  S->SetRange(INT_MAX, INT_MAX);
  EXPECT_LT(S->MinValue(), S->MaxValue());
  Picture();
}

TEST_F(MMSliderTest, KeysInBothOrientations) {
  TMMSlider* S = NewSlider();
  S->SetRange(0, 20);
  struct TCase {
    WORD Key;
    int32_t From, Horizontal, Vertical;
  };
  const TCase Cases[] = {{VK_PRIOR, 10, 15, 15}, {VK_NEXT, 10, 5, 5},    {VK_END, 10, 20, 0}, {VK_HOME, 10, 0, 20},
                         {VK_UP, 10, 11, 11},    {VK_RIGHT, 20, 20, 20}, {VK_LEFT, 10, 9, 9}, {VK_DOWN, 0, 0, 0},
                         {VK_PRIOR, 18, 20, 20}, {VK_NEXT, 2, 0, 0}};
  for (bool Vertical : {false, true}) {
    if (Vertical) S->SetBounds(10, 10, 40, 200);  // higher than wide: vertical
    EXPECT_EQ(S->Orientation(), Vertical ? orVertical : orHorizontal);
    for (const TCase& C : Cases) {
      S->SetPosition(C.From);
      L.Log.Clear();
      Key(S, C.Key);
      EXPECT_EQ(S->InternalPosition(), Vertical ? C.Vertical : C.Horizontal) << C.Key << " vertical " << Vertical;
      const bool Moved = (Vertical ? C.Vertical : C.Horizontal) != C.From;
      EXPECT_EQ(L.Log.Joined(), Moved ? "change track end" : "") << C.Key;
    }
  }
  EXPECT_EQ(S->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(MMSliderTest, AClickJumpsAClickOnTheThumbGrabsAndDragsUseTheRoundedMulDiv) {
  TMMSlider* S = NewSlider();
  S->SetRange(0, 100);
  Picture();
  L.Log.Clear();
  const TRect R = S->SliderRect();
  const int32_t Track = R.right - R.left - S->ThumbWidth();
  // On the groove at three quarters of the track.
  const int32_t X = R.left + S->ThumbWidth() / 2 + Track * 3 / 4;
  Click(S, X, 20);
  EXPECT_EQ(S->InternalPosition(), int32_t(std::lround(Track * 3 / 4 * 100.0 / Track)));
  EXPECT_EQ(L.Log.Joined(), "change track end");
  EXPECT_TRUE(S->Focused());
  Picture();
  // On the thumb: grabbed, no change; one end at the release.
  L.Log.Clear();
  const TPoint C = ThumbCentre(S);
  const int32_t Start = S->InternalPosition();
  Press(S, C.x, C.y);
  EXPECT_TRUE(S->Dragging());
  EXPECT_EQ(L.Log.Joined(), "track");
  // 7 pixels to the left: MulDiv(-7, 100, Track) rounded half away from zero.
  Move(S, C.x - 7, C.y);
  const int32_t Want = Start + int32_t(std::copysign(std::floor(700.0 / Track + 0.5), -1));
  EXPECT_EQ(S->InternalPosition(), Want);
  Release(S, C.x - 7, C.y);
  EXPECT_EQ(L.Log.Joined(), "track change track end");
  EXPECT_FALSE(S->Dragging());
}

TEST_F(MMSliderTest, ASliderWithoutTravelIgnoresClicksAndDrags) {
  TMMSlider* S = NewSlider(23, 20);  // 11 pixels inside the bevel: exactly one thumb
  S->SetRange(0, 100);
  S->SetPosition(30);
  Picture();
  EXPECT_FALSE(S->PointToValue(5, 5).has_value());
  Click(S, 6, 20);
  Drag(S, 10, 20, 18, 20);
  EXPECT_EQ(S->InternalPosition(), 30);
  // Thumb sizes at their ends and a slider of no size paint without harm.
  for (uint8_t V : {uint8_t(0), uint8_t(255)}) {
    S->SetThumbWidth(V);
    S->SetThumbHeight(V);
    S->SetGrooveSize(V);
    Picture();
  }
  S->SetBounds(10, 10, 0, 0);
  Picture();
  Click(S, 0, 0);
}

TEST_F(MMSliderTest, TheThumbUsesTheFactorOfThe6ByteReal) {
  TMMSlider* S = NewSlider(400, 40);
  const TRect R = S->SliderRect();
  const int32_t Track = R.right - R.left - S->ThumbWidth();
  // A range and a position where the 40-bit factor and a double's round apart.
  int32_t Found = 0;
  for (int32_t Range = 3; Range < 200000 && !Found; ++Range) {
    const long double F40 = SliderTrackFactor(Track, Range);
    const double F64 = double(Track) / Range;
    EXPECT_LE(std::fabs((double)F40 - F64), F64 * 1e-11);
    for (int32_t Pos = Range - 50; Pos < Range && !Found; ++Pos)
      if (Pos > 0 && std::nearbyint(F40 * Pos) != std::nearbyint((long double)F64 * Pos)) {
        S->SetRange(0, Range);
        S->SetPosition(Pos);
        EXPECT_EQ(S->ThumbRectFor(R).left - R.left, int32_t(std::nearbyint(F40 * Pos))) << Range << " " << Pos;
        Found = Range;
      }
  }
  EXPECT_NE(Found, 0) << "no range tells the two factors apart";
}

TEST_F(MMSliderTest, SlidersOfOneSizeShareOneBitmap) {
  ASSERT_EQ(BitmapCache(), nullptr);
  TMMSlider* A = NewSlider();
  TMMSlider* B = NewSlider();
  EXPECT_EQ(A->CachedBitmap(), B->CachedBitmap());
  EXPECT_EQ(BitmapCache()->Count(), 1);
  TMMSlider* C = NewSlider(100, 40);
  EXPECT_NE(C->CachedBitmap(), A->CachedBitmap());
  EXPECT_EQ(BitmapCache()->Count(), 2);
  delete A;
  C->Free();
  EXPECT_EQ(BitmapCache()->Count(), 1);
  B->SetPosition(7);
  auto I = Picture();
  EXPECT_EQ(At(I, B, ThumbCentre(B).x, ThumbCentre(B).y), Rgb(clBtnFace));
  delete B;
  EXPECT_EQ(BitmapCache(), nullptr);
}

TEST_F(MMSliderTest, CheckerboardsWhenDisabledAndWhileBlinking) {
  TVirtualClock Clock;
  TMMSlider* S = NewSlider();
  S->SetFocusAction(MMSlider::faFocusThumb);
  S->SetDisabledColor(clRed);
  S->SetEnabled(false);
  auto I = Picture();
  const TRect T = S->ThumbRect();
  // Inside the thumb's frames: x and y of one parity in the disabled colour.
  const int32_t Y = T.top + 5, X = T.left + 3 + ((T.left + 3 + Y) & 1);  // x and y of one parity
  EXPECT_EQ(At(I, S, X, Y), Rgb(clRed));
  EXPECT_EQ(At(I, S, X + 1, Y), Rgb(clBtnFace));
  EXPECT_EQ(At(I, S, X + 1, Y + 1), Rgb(clRed));
  S->SetEnabled(true);
  S->SetFocus();
  vcltest::Pump();
  ASSERT_NE(SliderBlinkTimer(), nullptr);
  EXPECT_FALSE(S->Blink());
  std::vector<bool> Phases;
  for (int I2 = 0; I2 < 3; ++I2) {
    Clock.Advance(500);
    vcltest::Pump();
    Phases.push_back(S->Blink());
  }
  EXPECT_EQ(Phases, (std::vector<bool>{true, false, true}));
  I = Picture();
  EXPECT_EQ(At(I, S, X, Y), Rgb(clBlack));
  // While dragging, the checkerboard holds.
  const TPoint C = ThumbCentre(S);
  Press(S, C.x, C.y);
  for (int I2 = 0; I2 < 3; ++I2) {
    Clock.Advance(500);
    vcltest::Pump();
    EXPECT_TRUE(S->Blink());
  }
  Release(S, C.x, C.y);
  // Losing the focus stops the timer.
  Form->SetFocus();
  vcltest::Pump();
  EXPECT_EQ(SliderBlinkTimer(), nullptr);
  EXPECT_FALSE(S->Blink());
  delete S;
}

TEST_F(MMSliderTest, ScalesOnEachSideAndOwnerDrawing) {
  TMMSlider* S = NewSlider(200, 60);
  S->Scale()->SetVisible(true);
  S->Scale()->SetColor(clRed);
  auto RedRows = [&](int32_t FromY, int32_t ToY) {
    auto I = Picture();
    int N = 0;
    for (int32_t Y = FromY; Y < ToY; ++Y)
      for (int32_t X = 0; X < 200; ++X) N += At(I, S, X, Y) == Rgb(clRed);
    return N;
  };
  S->SetScalePosition(spBelowOrRight);
  const int32_t Mid = S->ThumbRect().top + S->ThumbHeight() / 2;
  EXPECT_GT(RedRows(Mid, 60), 0);
  EXPECT_EQ(RedRows(0, Mid), 0);
  S->SetScalePosition(spAboveOrLeft);
  Picture();
  const int32_t Mid2 = S->ThumbRect().top + S->ThumbHeight() / 2;
  EXPECT_GT(RedRows(0, Mid2), 0);
  EXPECT_EQ(RedRows(Mid2, 60), 0);
  S->SetScalePosition(spBoth);
  Picture();
  const int32_t Mid3 = S->ThumbRect().top + S->ThumbHeight() / 2;
  EXPECT_GT(RedRows(0, Mid3), 0);
  EXPECT_GT(RedRows(Mid3, 60), 0);

  // Owner drawing of the thumb and the groove.
  struct TOwner {
    int Thumbs = 0, Grooves = 0;
    void Thumb(TObject*, TCanvas* C, const TRect& R, bool, bool) {
      ++Thumbs;
      C->Brush()->SetColor(clLime);
      C->FillRect(R);
    }
    void Groove(TObject*, TCanvas*, TRect&) { ++Grooves; }
  } Owner;
  S->OnDrawThumb = TMMThumbDrawEvent(&Owner, &TOwner::Thumb);
  S->OnDrawGroove = TMMGrooveDrawEvent(&Owner, &TOwner::Groove);
  S->SetThumbStyle(tsOwnerDraw);
  S->SetGrooveStyle(gsOwnerDraw);
  auto I = Picture();
  EXPECT_GT(Owner.Thumbs, 0);
  EXPECT_GT(Owner.Grooves, 0);
  EXPECT_EQ(At(I, S, ThumbCentre(S).x, ThumbCentre(S).y), Rgb(clLime));
}
