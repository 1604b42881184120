// The LED gauge: its spot geometry, the zones and colours of lit and unlit spots probed
// on the window at both depths and in all four placements, the dotted spots, the owner's
// drawing, the refused depth, and a raising handler that leaves the drawing lock free.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ControlsTestSupport.h"
#include "controls/MMEGauge.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;
constexpr auto dirNormal = TMMLEDGaugeDirection::dirNormal;
constexpr auto dirReversed = TMMLEDGaugeDirection::dirReversed;

// The tests set up a gauge, change its progress or settings, and compare pixels of the form's
// picture with the colours that the gauge's own geometry calls for. The default gauge is 200 by 17
// with a bevel of one pixel on each side, which leaves a DIB of 198 by 15.
class LEDGaugeTest : public FormFixture {
 protected:
  TMMLEDGauge* NewGauge(int32_t Bits = 8) {
    auto* G = new TMMLEDGauge(Form);
    G->SetParent(Form);
    G->SetBounds(10, 10, 200, 17);
    G->SetBitsPerPixel(Bits);
    return G;
  }
  // The colour shown at the centre of spot N.
  uint32_t SpotColor(const mmwindows::TImage& I, TMMLEDGauge* G, int32_t N) {
    // SpotRect counts from the DIB's corner, so the bevel is added to get a point of the control.
    TRect R = G->SpotRect(N);
    const int32_t B = G->GetBevelExtent();
    return At(I, G, B + (R.left + R.right) / 2, B + (R.top + R.bottom) / 2);
  }
};

TEST_F(LEDGaugeTest, SpotsFillTheBarCentredWithTheirZones) {
  TMMLEDGauge* G = NewGauge();
  EXPECT_EQ(G->DIBWidth(), 198);
  EXPECT_EQ(G->DIBHeight(), 15);
  // A spot and its space take 2 pixels here, and the last spot needs no space after it: (198 + 1)
  // / 2 = 99.
  EXPECT_EQ(G->Spots(), 99);
  EXPECT_EQ(G->Margin(), 0);
  EXPECT_EQ(G->Zone1End(), 49);
  EXPECT_EQ(G->Zone2End(), 84);
  G->SetKind(gkVertical);
  EXPECT_EQ(G->Width(), 17);
  EXPECT_EQ(G->Height(), 200);
  G->SetKind(gkHorizontal);
  G->SetBounds(10, 10, 102, 17);
  G->SetSpotWidth(3);
  G->SetSpotSpace(2);
  EXPECT_EQ(G->Spots(), 20);
  // 20 spots of 3 with 19 spaces of 2 take 98 of the DIB's 100 pixels; the 2 left over are split
  // between both ends.
  EXPECT_EQ(G->Margin(), 1);
  // Out-of-range settings are clamped.
  struct {
    const char* Name;
    void (TMMLEDGauge::*Set)(int32_t);
    int32_t (TMMLEDGauge::*Get)() const;
    int32_t Value, Stored;
  } Cases[] = {
      {"SpotSpace 11", &TMMLEDGauge::SetSpotSpace, &TMMLEDGauge::SpotSpace, 11, 10},
      {"SpotSpace -1", &TMMLEDGauge::SetSpotSpace, &TMMLEDGauge::SpotSpace, -1, 0},
      {"SpotWidth 0", &TMMLEDGauge::SetSpotWidth, &TMMLEDGauge::SpotWidth, 0, 1},
      {"SpotWidth huge", &TMMLEDGauge::SetSpotWidth, &TMMLEDGauge::SpotWidth, INT32_MAX, 33},
      {"Point1 0", &TMMLEDGauge::SetPoint1, &TMMLEDGauge::Point1, 0, 1},
      {"Point2 101", &TMMLEDGauge::SetPoint2, &TMMLEDGauge::Point2, 101, 100},
      {"Progress -5", &TMMLEDGauge::SetProgress, &TMMLEDGauge::Progress, -5, 0},
      {"Progress 150", &TMMLEDGauge::SetProgress, &TMMLEDGauge::Progress, 150, 100},
  };
  // The cases share one gauge, so each runs with the settings the earlier ones left.
  for (const auto& C : Cases) {
    (G->*C.Set)(C.Value);
    EXPECT_EQ((G->*C.Get)(), C.Stored) << C.Name;
  }
}

TEST_F(LEDGaugeTest, LitSpotsShowTheirZoneAndTheRestTheUnlitColours) {
  struct {
    TMMLEDGaugeKind Kind;
    TMMLEDGaugeDirection Direction;
    TRect First;  // spot 1 in the DIB, with spot width 2 and space 1
  } Cases[] = {
      {gkHorizontal, dirNormal, {0, 0, 2, 15}},
      {gkHorizontal, dirReversed, {196, 0, 198, 15}},
      {gkVertical, dirNormal, {0, 196, 15, 198}},
      {gkVertical, dirReversed, {0, 0, 15, 2}},
  };
  for (int32_t Bits : {8, 24}) {
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::to_string(Bits) + " bits, kind " + std::to_string(C.Kind) + ", direction " +
                   std::to_string(int(C.Direction)));
      TMMLEDGauge* G = NewGauge(Bits);
      G->SetSpotWidth(2);
      G->SetKind(C.Kind);
      G->SetDirection(C.Direction);
      // The middle zone gets colours that differ from the first zone's aqua and teal, so a spot
      // put in the wrong one of the two shows up.
      G->SetBar2Color(clYellow);
      G->SetInactive2Color(clOlive);
      EXPECT_EQ(G->SpotRect(1), C.First);
      ASSERT_EQ(G->Spots(), 66);
      // 66 * 37 / 100 is 24.42, and the part of a spot is dropped. In the same way 90 % gives 59.4
      // and so 59 spots.
      G->SetProgress(37);  // 24 of 66 spots
      mmwindows::TImage I = Picture();
      G->SetProgress(90);  // drawn at once: 59 spots, into the third zone
      mmwindows::TImage J = Picture();
      for (int32_t N = 1; N <= 66; ++N) {
        const int32_t Zone = N > G->Zone2End() ? 2 : N > G->Zone1End() ? 1 : 0;
        // GetColor holds the three lit colours at 0 to 2 and the unlit ones at 3 to 5 in the same
        // zone order, so adding 3 turns a zone's lit colour into its unlit one.
        EXPECT_EQ(SpotColor(I, G, N), Rgb(G->GetColor(N <= 24 ? Zone : 3 + Zone))) << "at 37 %, spot " << N;
        EXPECT_EQ(SpotColor(J, G, N), Rgb(G->GetColor(N <= 59 ? Zone : 3 + Zone))) << "at 90 %, spot " << N;
      }
      // The gaps between the spots keep the control's colour.
      TRect R = G->SpotRect(1);
      const int32_t B = G->GetBevelExtent();
      // The probe lies one pixel past spot 1 on the side of spot 2. For a horizontal bar that is
      // column 2 in the normal direction and column 195 when reversed; a normal vertical bar
      // starts at the bottom, so its gap is above the spot.
      const TPoint Gap = C.Kind == gkHorizontal ? TPoint{C.Direction == dirNormal ? R.right : R.left - 1, 5}
                                                : TPoint{5, C.Direction == dirNormal ? R.top - 1 : R.bottom};
      EXPECT_EQ(At(J, G, B + Gap.x, B + Gap.y), Rgb(clBlack));
      // Every case places its gauge at the same point of the form, so the old one has to go before
      // the next is made.
      G->Free();
    }
  }
}

TEST_F(LEDGaugeTest, DottedSpotsLightOnePixelOfEachTwoByTwoCell) {
  TMMLEDGauge* G = NewGauge(24);
  G->SetSpotWidth(4);
  G->SetActiveDoted(true);
  G->SetProgress(100);
  mmwindows::TImage I = Picture();
  const TRect R = G->SpotRect(1);
  const int32_t B = G->GetBevelExtent();
  for (int32_t Y = R.top; Y < R.bottom; ++Y)
    for (int32_t X = R.left; X < R.right; ++X) {
      // Offsets count from the spot's own corner: (0,0) and (2,0) are lit, while (1,0) and (0,1)
      // keep the unlit colour.
      const bool Lit = (X - R.left) % 2 == 0 && (Y - R.top) % 2 == 0;
      EXPECT_EQ(At(I, G, B + X, B + Y), Rgb(Lit ? clAqua : clTeal)) << X << "," << Y;
    }
  // Unlit spots dotted over the control's colour.
  G->SetInactiveDoted(true);
  G->SetProgress(0);
  I = Picture();
  EXPECT_EQ(At(I, G, B + R.left, B + R.top), Rgb(clTeal));
  EXPECT_EQ(At(I, G, B + R.left + 1, B + R.top), Rgb(clBlack));
}

// Stands in for an owner that draws the bar: it records what it was given, fills the whole DIB
// with one colour, and on request throws after drawing. Spots starts at -1 because 0 is a valid
// count of lit spots.
struct TBarLog {
  int32_t Calls = 0, Spots = -1;
  TRect Rect{};
  bool Raise = false;
  void Draw(TObject*, TMMDIBCanvas* DIB, TRect R, int32_t N) {
    ++Calls;
    Spots = N;
    Rect = R;
    DIB->SetDrawColor(clFuchsia);
    DIB->DIBClear();
    if (Raise) throw std::runtime_error("the owner's drawing failed");
  }
};

TEST_F(LEDGaugeTest, TheOwnersDrawingGetsTheLitSpotsAndReplacesTheBar) {
  TMMLEDGauge* G = NewGauge();
  TBarLog Log;
  G->SetOnDrawBar(TMMLEDDrawBar(&Log, &TBarLog::Draw));
  Picture();
  // The first picture may already have called the handler, so counting starts after it.
  Log.Calls = 0;
  G->SetProgress(50);
  EXPECT_EQ(Log.Calls, 1);
  // 99 * 50 / 100 is 49.5, cut to 49.
  EXPECT_EQ(Log.Spots, 49);
  EXPECT_EQ(Log.Rect, (TRect{0, 0, 198, 15}));
  G->SetProgress(50);  // the same value draws nothing
  G->SetProgress(150);
  G->SetProgress(100);  // stored as 100 already
  // Only the step from 50 to the clamped 100 adds a call.
  EXPECT_EQ(Log.Calls, 2);
  EXPECT_EQ(Log.Spots, 99);
  mmwindows::TImage I = Picture();
  for (int32_t X = 1; X < 199; X += 7) EXPECT_EQ(At(I, G, X, 8), Rgb(clFuchsia)) << X;
  // Without the handler the unlit bar is rendered again.
  G->SetOnDrawBar(TMMLEDDrawBar());
  G->SetProgress(0);
  EXPECT_EQ(SpotColor(Picture(), G, 1), Rgb(clTeal));
}

TEST_F(LEDGaugeTest, ARaisingHandlerLeavesTheDrawingLockFree) {
  TMMLEDGauge* G = NewGauge();
  TBarLog Log;
  Log.Raise = true;
  G->SetOnDrawBar(TMMLEDDrawBar(&Log, &TBarLog::Draw));
  EXPECT_THROW(G->SetProgress(40), std::runtime_error);
  bool Entered = false;
  // Another thread tries the lock, since a lock that lets its holder enter again would not reveal
  // on this thread that it is still held. The join makes Entered readable without further locking.
  std::thread Other([&] {
    if (DIBDrawingLock().TryEnter()) {
      Entered = true;
      DIBDrawingLock().Leave();
    }
  });
  Other.join();
  EXPECT_TRUE(Entered);
  // The gauge draws on afterwards.
  Log.Raise = false;
  // The value must differ from the 40 tried before, as setting an equal value draws nothing.
  G->SetProgress(60);
  EXPECT_EQ(Log.Spots, 59);
}

TEST_F(LEDGaugeTest, AnUnsupportedDepthChangesNeitherDIB) {
  TMMLEDGauge* G = NewGauge(24);
  G->SetProgress(70);
  mmwindows::TImage Before = Picture();
  EXPECT_THROW(G->SetBitsPerPixel(16), EMMDIBError);
  EXPECT_EQ(G->BitsPerPixel(), 24);
  EXPECT_EQ(G->DIBCanvas()->BitsPerPixel(), 24);
  // Forces a new paint, so the comparison covers what the gauge draws after the refusal and not
  // just the picture already on the form.
  G->Invalidate();
  EXPECT_TRUE(Picture().Pixels == Before.Pixels);
}

}  // namespace
