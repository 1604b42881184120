// The fade-time control: the curves and presets, per mille and pixels with the rounded
// MulDiv, drags kept in 2..990 with the partner pushed, the lower end at half height, the
// drawing order, the locator and its colour, Locked, and points at the ends of 32 bits.
#include <gtest/gtest.h>

#include <climits>

#include "ControlsTestSupport.h"
#include "controls/MMFadeTime.h"

namespace {

using vcltest::Rgb;

class MMFadeTimeTest : public ctltest::FormFixture {
 protected:
  TMMFadeTime* NewFade() {
    auto* F = new TMMFadeTime(Form);
    F->SetParent(Form);
    E = F->GetBevelExtent();
    // 200 pixels between the first and the last per mille column: 5 per mille a pixel.
    F->SetBounds(10, 10, 201 + 2 * E, 100);
    vcltest::Pump();
    return F;
  }
  int32_t E = 0;
};

}  // namespace

TEST(MMFadeTimeCurves, PresetsAreFoundByTheirPointsWhateverTheTime) {
  EXPECT_EQ(TMMFadeTime::FindPreset(DefaultFadeCurve), -1);
  for (int32_t I = 0; I < 6; ++I) {
    TMMFadeTimeRec R = FadePresets[I];
    R.FadeTime = 12345;
    EXPECT_EQ(TMMFadeTime::FindPreset(R), I) << I;
  }
  EXPECT_EQ(TMMFadeTime::FindPreset(TMMFadeTimeRec{3000, 1, 2, 3, 4}), -1);
  // MulDiv's halves go away from zero.
  EXPECT_EQ(TMMFadeTime::PerMilleOf(5, 100), 1);
  EXPECT_EQ(TMMFadeTime::PerMilleOf(15, 100), 2);
  EXPECT_EQ(TMMFadeTime::PerMilleOf(-5, 100), -1);
  EXPECT_EQ(TMMFadeTime::PerMilleOf(950, 3000), 2850);
}

TEST_F(MMFadeTimeTest, DragsStayIn2To990AndPushThePartner) {
  TMMFadeTime* F = NewFade();
  EXPECT_EQ(F->PerMilleToX(0), E);
  EXPECT_EQ(F->PerMilleToX(1000), E + 200);
  EXPECT_EQ(F->XToPerMille(E + 101), 505);
  // SetFade takes any values; FadeTime alone changes nothing else.
  F->SetFade(FadePresets[1]);
  EXPECT_EQ(F->FadeOutEnd(), 1000);
  EXPECT_EQ(F->FadeInStart(), 0);
  F->SetFade(DefaultFadeCurve);
  int Tracks = 0, Ends = 0;
  struct TCounter {
    int* N;
    void Hit(TObject*) { ++*N; }
  } T{&Tracks}, TE{&Ends};
  F->OnTrack = TNotifyEvent(&T, &TCounter::Hit);
  F->OnTrackEnd = TNotifyEvent(&TE, &TCounter::Hit);

  // Three quarters down the fade-out line (from 50 to 950): its end, dragged right past
  // the limit.
  const int32_t X = F->PerMilleToX(50) + (F->PerMilleToX(950) - F->PerMilleToX(50)) * 3 / 4;
  Drag(F, X, 75, X + 30, 75);
  EXPECT_EQ(F->FadeOutEnd(), 990);
  EXPECT_EQ(F->FadeOutStart(), 50);
  EXPECT_GT(Tracks, 0);
  EXPECT_EQ(Ends, 1);
  // The start, dragged far right, pushes the end and stops at 990 with it.
  Drag(F, F->PerMilleToX(50) + 9, 5, 400, 5);
  EXPECT_EQ(F->FadeOutStart(), 990);
  EXPECT_EQ(F->FadeOutEnd(), 990);
  // Dragged far left the start stops at 2.
  F->SetFade(DefaultFadeCurve);
  Drag(F, F->PerMilleToX(50) + 9, 5, -300, 5);
  EXPECT_EQ(F->FadeOutStart(), 2);
  // The fade-in line: its end (top) pulled left of its start pushes the start.
  F->SetFade(DefaultFadeCurve);
  Drag(F, F->PerMilleToX(950) - 9, 5, F->PerMilleToX(20) - 9, 5);
  EXPECT_EQ(F->FadeInEnd(), F->FadeInStart());
  EXPECT_LT(F->FadeInEnd(), 50);
}

TEST_F(MMFadeTimeTest, HalfHeightPicksTheLowerEndAndLockedPicksNothing) {
  TMMFadeTime* F = NewFade();
  // Separate lines: fade-out 0..400, fade-in 600..1000; each crosses half height alone.
  F->SetFade(TMMFadeTimeRec{3000, 100, 500, 600, 1000});
  const int32_t OutMid = (F->PerMilleToX(100) + F->PerMilleToX(500)) / 2;
  Drag(F, OutMid, 50, OutMid + 4, 50);  // exactly half of the height of 100
  EXPECT_EQ(F->FadeOutEnd(), 520);
  EXPECT_EQ(F->FadeOutStart(), 100);
  const int32_t InMid = (F->PerMilleToX(600) + F->PerMilleToX(1000)) / 2;
  Drag(F, InMid, 50, InMid - 4, 50);
  EXPECT_EQ(F->FadeInStart(), 580);
  EXPECT_EQ(F->FadeInEnd(), 1000);
  F->SetLocked(true);
  Drag(F, InMid, 50, InMid - 40, 50);
  EXPECT_EQ(F->FadeInStart(), 580);
  // The cursor shows over a line only while unlocked.
  Move(F, OutMid, 50, 0);
  EXPECT_EQ(F->Cursor(), crDefault);
  F->SetLocked(false);
  Move(F, OutMid + 1, 50, 0);
  EXPECT_EQ(F->Cursor(), crSizeWE);
  Move(F, 2, 90, 0);
  EXPECT_EQ(F->Cursor(), crDefault);
}

TEST_F(MMFadeTimeTest, TheLinesTheLocatorAndTheirColours) {
  TMMFadeTime* F = NewFade();
  auto I = Picture();
  // Full volume at the top: the fade-out line runs along the top row from the left.
  EXPECT_EQ(At(I, F, E + 5, E), Rgb(TColor(255)));
  // The fade-in line along the top row at the right.
  EXPECT_EQ(At(I, F, E + 198, E), Rgb(TColor(16711680)));
  F->SetLocator(300);
  const int32_t LX = F->PerMilleToX(300) + E;    // drawn on the DIB inside the bevel
  I = mmwindows::CaptureWindow(Form->Handle());  // drawn at once
  EXPECT_EQ(At(I, F, LX, 60), Rgb(clWhite));
  F->SetLocatorColor(clYellow);
  I = Picture();
  EXPECT_EQ(At(I, F, LX, 60), Rgb(clYellow));
  F->SetLocator(-1);
  I = mmwindows::CaptureWindow(Form->Handle());
  EXPECT_NE(At(I, F, LX, 60), Rgb(clYellow));
}

TEST_F(MMFadeTimeTest, PointsAtTheEndsOf32BitsNeverOverflow) {
  TMMFadeTime* F = NewFade();
  F->SetLocked(false);
  // Both lines run from one end of 32 bits to the other: nearly level, through half height.
  F->SetFade(TMMFadeTimeRec{INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN});
  Picture();
  for (int32_t X : {0, 50, 150, 202}) {
    Move(F, X, 50, 0);
    EXPECT_EQ(F->Cursor(), crSizeWE) << "on the lines at " << X;
    Move(F, X, 10, 0);
    EXPECT_EQ(F->Cursor(), crDefault) << "far above them at " << X;
  }
  // A press off the lines moves nothing; a drag of the fade-out's lower end to the right
  // keeps it in its range instead of running over the top of 32 bits.
  Click(F, 100, 10);
  EXPECT_EQ(F->FadeOutEnd(), INT_MAX);
  Drag(F, 100, 50, 140, 50);
  EXPECT_EQ(F->FadeOutEnd(), 990);
  EXPECT_EQ(F->FadeOutStart(), INT_MIN);
  EXPECT_EQ(F->FadeInStart(), INT_MAX);
  EXPECT_EQ(F->FadeInEnd(), INT_MIN);
  EXPECT_EQ(F->GetFade().FadeTime, INT_MAX);
  Picture();
}

TEST_F(MMFadeTimeTest, AnAutomaticDragStartsOnlyWherePressesHitNoPoint) {
  TMMFadeTime* F = NewFade();
  F->SetDragMode(dmAutomatic);
  ctltest::TEventLog Log;
  struct TEvents {
    ctltest::TEventLog* Log;
    void Start(TObject*, TDragObject*&) { Log->Add("start"); }
    void Down(TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Log->Add("down"); }
  } Ev{&Log};
  F->OnStartDrag = TStartDragEvent(&Ev, &TEvents::Start);
  F->OnMouseDown = TMouseEvent(&Ev, &TEvents::Down);
  // Far from both lines: the drag begins at once, then OnMouseDown.
  Press(F, 100 + E, 10);
  EXPECT_TRUE(F->Dragging());
  EXPECT_EQ(Log.Joined(), "start down");
  Release(F, 100 + E, 10);
  EXPECT_FALSE(F->Dragging());
  // On a point's line: the point moves, no drag.
  Log.Clear();
  Drag(F, F->PerMilleToX(50) + 9, 5, F->PerMilleToX(50) + 29, 5);
  EXPECT_EQ(F->FadeOutStart(), 150);
  EXPECT_EQ(Log.Joined(), "");
  EXPECT_EQ(F->DragMode(), dmAutomatic);
  // Locked: the line is no point to move, so the drag begins.
  F->SetLocked(true);
  Press(F, F->PerMilleToX(150) + 9, 5);
  EXPECT_TRUE(F->Dragging());
  Release(F, F->PerMilleToX(150) + 9, 5);
  EXPECT_EQ(F->FadeOutStart(), 150);
}
