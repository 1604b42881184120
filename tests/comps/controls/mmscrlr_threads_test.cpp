// The text scroller on virtual time: the speed's steps, the twelve placements, passes in
// both directions with their begin, step and end events, the restart rules, the early
// tick that only sets the reference time, one tick pending at most, a scroller freed with
// a tick pending, a raising background handler, and the text as ExtTextOut draws it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "comps/core/MMTimerTestSupport.h"
#include "controls/MMScrlr.h"
#include "winmm/MMTimer.h"

namespace {

using ctltest::FormFixture;
using timertest::RunFor;

class ScrollerTest : public FormFixture {
 protected:
  void SetUp() override {
    Clock = std::make_unique<TVirtualClock>();
    FormFixture::SetUp();
  }
  void TearDown() override {
    FormFixture::TearDown();
    Clock.reset();
  }
  // A scroller with a 200 x 100 area inside a bevel of 1 and two lines of text.
  TMMScroller* NewScroller() {
    auto* S = new TMMScroller(Form);
    S->SetParent(Form);
    S->SetBounds(10, 10, 202, 102);
    S->SetColor(clNavy);
    S->Font()->SetColor(clWhite);
    S->Text()->Add("Rudurerudo");
    S->Text()->Add("on air");
    return S;
  }
  std::unique_ptr<TVirtualClock> Clock;
};

struct TScrollLog {
  int32_t BeginX = 0, BeginY = 0, EndX = 0, EndY = 0, Steps = 0;
  bool ResetY = true, ResetX = true;
  void OnBeginX(TObject*) { ++BeginX; }
  void OnBeginY(TObject*) { ++BeginY; }
  void OnEndX(TObject*, bool& Reset) {
    ++EndX;
    Reset = ResetX;
  }
  void OnEndY(TObject*, bool& Reset) {
    ++EndY;
    Reset = ResetY;
  }
  void OnStep(TObject*) { ++Steps; }
  void Attach(TMMScroller* S) {
    S->OnBeginX = TNotifyEvent(this, &TScrollLog::OnBeginX);
    S->OnBeginY = TNotifyEvent(this, &TScrollLog::OnBeginY);
    S->OnEndX = TMMEndNotifyEvent(this, &TScrollLog::OnEndX);
    S->OnEndY = TMMEndNotifyEvent(this, &TScrollLog::OnEndY);
    S->OnStep = TNotifyEvent(this, &TScrollLog::OnStep);
  }
};

TEST_F(ScrollerTest, SpeedStepsAndPlacements) {
  TMMScroller* S = NewScroller();
  struct {
    int32_t Set, Stored;
  } Speeds[] = {{110, 100}, {10, 25}, {-5, 25}, {149, 125}, {INT32_MAX, INT32_MAX / 25 * 25}};
  for (const auto& C : Speeds) {
    S->SetScrollSpeed(C.Set);
    EXPECT_EQ(S->ScrollSpeed(), C.Stored) << C.Set;
  }
  const int32_t TW = S->TextWidth(), TH = S->TextHeight();
  ASSERT_GT(TW, 0);
  ASSERT_GT(TH, 0);
  struct {
    TMMHorizPos H;
    TMMVertPos V;
    int32_t X, Y;
  } Places[] = {
      {hpLeftLeft, vpTopTop, -TW, -TH},
      {hpLeftRight, vpTopBottom, 0, 0},
      {hpCenter, vpCenter, (200 - TW) / 2, (100 - TH) / 2},
      {hpRightLeft, vpBottomTop, 200 - TW, 100 - TH},
      {hpRightRight, vpBottomBottom, 200, 100},
  };
  for (const auto& P : Places) {
    S->SetHorizStart(P.H);
    S->SetHorizEnd(P.H);
    S->SetVertStart(P.V);
    S->SetVertEnd(P.V);
    EXPECT_EQ(S->StartPosX(), P.X) << P.H;
    EXPECT_EQ(S->EndPosX(), P.X) << P.H;
    EXPECT_EQ(S->StartPosY(), P.Y) << P.V;
    EXPECT_EQ(S->EndPosY(), P.Y) << P.V;
  }
  // A user value switches the placement; the positions clamp into the range.
  S->SetStartPosX(-30);
  EXPECT_EQ(S->HorizStart(), hpUser);
  EXPECT_EQ(S->StartPosX(), -30);
  S->SetEndPosY(77);
  EXPECT_EQ(S->VertEnd(), vpUser);
  EXPECT_EQ(S->EndPosY(), 77);
  S->SetHorizEnd(hpRightRight);
  S->SetScrollPosX(500);
  EXPECT_EQ(S->ScrollPosX(), 200);
  S->SetScrollPosX(-500);
  EXPECT_EQ(S->ScrollPosX(), -30);
  // With the start beyond the end a position clamps to the start.
  S->SetHorizStart(hpRightRight);
  S->SetHorizEnd(hpLeftLeft);
  S->SetScrollPosX(0);
  EXPECT_EQ(S->ScrollPosX(), 200);
}

TEST_F(ScrollerTest, PassesRunFromTheirStartAndRestartAtTheEnd) {
  TMMScroller* S = NewScroller();
  TScrollLog Log;
  Log.Attach(S);
  const int32_t TW = S->TextWidth();
  // End before start on X: no movement.
  S->SetHorizStart(hpRightRight);
  S->SetHorizEnd(hpLeftLeft);
  S->SetScrollStepX(-2);
  S->SetAutoScroll(true);
  RunFor(1000);
  EXPECT_EQ(S->ScrollPosX(), 200);
  EXPECT_EQ(Log.BeginX + Log.EndX, 0);
  EXPECT_EQ(Log.Steps, 10);
  // Start left of the area, end right of it, a negative step: from 200 down to -TW.
  S->SetAutoScroll(false);
  S->SetHorizStart(hpLeftLeft);
  S->SetHorizEnd(hpRightRight);
  Log = TScrollLog();
  Log.Attach(S);
  S->SetAutoScroll(true);
  EXPECT_EQ(S->ScrollPosX(), 200);
  const int32_t Pass = (200 + TW + 1) / 2;  // steps from 200 to -TW by 2
  RunFor(100 * Pass);
  EXPECT_EQ(Log.Steps, Pass);
  EXPECT_EQ(Log.BeginX, 1);
  EXPECT_EQ(Log.EndX, 1);
  EXPECT_EQ(S->ScrollPosX(), 200);  // restarted at its start
  RunFor(100);
  EXPECT_EQ(Log.BeginX, 2);
  EXPECT_EQ(S->ScrollPosX(), 198);
}

TEST_F(ScrollerTest, ResetFalseHoldsTheEndAndTheEndOfYResetsX) {
  TMMScroller* S = NewScroller();
  TScrollLog Log;
  Log.ResetY = false;
  Log.Attach(S);
  S->SetVertStart(vpBottomBottom);
  S->SetVertEnd(vpTopTop);
  S->SetVertStart(vpTopTop);
  S->SetVertEnd(vpBottomBottom);
  S->SetScrollStepY(50);
  S->SetHorizStart(hpLeftRight);
  S->SetHorizEnd(hpRightLeft);
  S->SetScrollStepX(1);
  const int32_t TH = S->TextHeight();
  const int32_t PassY = (100 + TH + 49) / 50;
  S->SetAutoScroll(true);
  RunFor(100 * PassY);
  ASSERT_EQ(Log.EndY, 1);
  EXPECT_EQ(S->ScrollPosY(), 100);
  // Held at the end: every further step fires OnStep and asks OnEndY again.
  RunFor(300);
  EXPECT_EQ(Log.EndY, 4);
  EXPECT_EQ(Log.Steps, PassY + 3);
  EXPECT_EQ(S->ScrollPosY(), 100);
  // Letting it reset puts both axes back to their starting positions.
  Log.ResetY = true;
  RunFor(100);
  EXPECT_EQ(S->ScrollPosY(), -TH);
  EXPECT_EQ(S->ScrollPosX(), 0);
}

TEST_F(ScrollerTest, AnEarlyTickOnlyMovesTheReferenceTimeAndOneTickWaitsAtMost) {
  TMMScroller* S = NewScroller();
  TScrollLog Log;
  Log.Attach(S);
  S->SetHorizStart(hpLeftLeft);
  S->SetHorizEnd(hpRightRight);
  S->SetScrollStepX(1);
  auto Tick = [&] {
    PostMessage(S->NotifyWindow(), MM_SCROLLTICK, 0, reinterpret_cast<LPARAM>(S));
    vcltest::Pump();
  };
  Tick();  // long after time 0: a step
  EXPECT_EQ(Log.Steps, 1);
  Clock->Advance(60);
  Tick();  // 60 ms later: none, but the reference moves
  Clock->Advance(60);
  Tick();  // 60 ms after that: still none
  EXPECT_EQ(Log.Steps, 1);
  Clock->Advance(100);
  Tick();
  EXPECT_EQ(Log.Steps, 2);
  // A tick of another control is not this one's.
  PostMessage(S->NotifyWindow(), MM_SCROLLTICK, 0, 0);
  Clock->Advance(100);
  vcltest::Pump();
  EXPECT_EQ(Log.Steps, 2);
  // Scrolling for a second without handling messages leaves one tick waiting.
  S->SetAutoScroll(true);
  Clock->Advance(1000);
  vcltest::Pump();
  EXPECT_EQ(Log.Steps, 3);
}

TEST_F(ScrollerTest, AMinuteOfScrollingHasItsExactSteps) {
  TMMScroller* S = NewScroller();
  TScrollLog Log;
  Log.Attach(S);
  S->SetHorizStart(hpLeftLeft);
  S->SetHorizEnd(hpRightRight);
  S->SetScrollStepX(3);
  S->SetScrollSpeed(50);
  const int32_t Pass = (200 + S->TextWidth() + 2) / 3;
  S->SetAutoScroll(true);
  RunFor(60000);
  EXPECT_EQ(Log.Steps, 1200);
  EXPECT_EQ(Log.EndX, 1200 / Pass);
  EXPECT_EQ(Log.BeginX, 1200 / Pass + (1200 % Pass ? 1 : 0));
}

TEST_F(ScrollerTest, FreedWithATickPendingItHearsNothing) {
  TMMScroller* S = NewScroller();
  TScrollLog Log;
  Log.Attach(S);
  S->SetHorizStart(hpLeftLeft);
  S->SetHorizEnd(hpRightRight);
  S->SetScrollStepX(1);
  S->SetAutoScroll(true);
  Clock->Advance(150);  // a tick posted, not handled
  MSG Msg;
  ASSERT_TRUE(PeekMessage(&Msg, S->NotifyWindow(), MM_SCROLLTICK, MM_SCROLLTICK, PM_NOREMOVE));
  S->Free();
  RunFor(500);
  EXPECT_EQ(Log.Steps, 0);
}

struct TRaisingBackground {
  int32_t Calls = 0;
  void Draw(TObject*, TMMDIBCanvas*, TRect) {
    ++Calls;
    throw std::runtime_error("no background");
  }
};

TEST_F(ScrollerTest, ARaisingBackgroundGoesToTheApplicationAndScrollingGoesOn) {
  TMMScroller* S = NewScroller();
  S->SetHorizStart(hpLeftLeft);
  S->SetHorizEnd(hpRightRight);
  S->SetScrollStepX(1);
  S->SetAutoScroll(true);
  vcltest::Pump();
  TRaisingBackground Back;
  S->OnDrawBackGround = TMMDrawBackGround(&Back, &TRaisingBackground::Draw);
  Application->ClearHandledExceptions();
  RunFor(300);
  EXPECT_EQ(Back.Calls, 3);
  EXPECT_EQ(Application->HandledExceptionCount(), 3);
  // The drawing lock is free again.
  ASSERT_TRUE(DIBDrawingLock().TryEnter());
  DIBDrawingLock().Leave();
  S->SetAutoScroll(false);
  S->OnDrawBackGround = TMMDrawBackGround();
}

TEST_F(ScrollerTest, TheLinesAreDrawnAsExtTextOutDrawsThem) {
  TMMScroller* S = NewScroller();
  S->SetAlignment(taLeftJustify);
  S->SetHorizStart(hpLeftRight);
  S->SetVertStart(vpTopBottom);
  S->SetScrollPosX(12);
  S->SetScrollPosY(20);
  mmwindows::TImage I = Picture();
  // The same lines through the same call into a scratch DIB of the area's size.
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  B.SetSize(200, 100);
  TCanvas* C = B.Canvas();
  C->Brush()->SetColor(clNavy);
  C->FillRect(TRect{0, 0, 200, 100});
  C->Brush()->SetStyle(bsClear);
  C->Font()->Assign(S->Font());
  const int32_t LH = C->TextHeight("A");
  for (int32_t K = 0; K < 2; ++K) {
    const std::string Line = S->Text()->Strings(K);
    RECT R{12, 20 + K * LH, 12 + S->TextWidth(), 20 + (K + 1) * LH};
    ExtTextOut(C->Handle(), 12, R.top, ETO_CLIPPED, &R, Line.c_str(), UINT(Line.size()), nullptr);
  }
  int32_t Differences = 0, TextPixels = 0;
  for (int32_t Y = 0; Y < 100; ++Y)
    for (int32_t X = 0; X < 200; ++X) {
      const uint32_t Want = vcltest::Rgb(C->Pixels(X, Y));
      Differences += At(I, S, 1 + X, 1 + Y) != Want;
      TextPixels += Want == 0xFFFFFF;
    }
  EXPECT_GT(TextPixels, 20);
  EXPECT_EQ(Differences, 0);
}

}  // namespace
