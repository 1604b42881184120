// The analogue clock on virtual time with the time of day fixed through the RTL: one frame
// per shown second, the hands of a disabled clock, where the hands' tips lie, the radius
// inset by a wide bevel, and the thickness floor.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlsTestSupport.h"
#include "base/Clock.h"
#include "controls/MMClock.h"
#include "rtl/SysUtils.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

constexpr double Pi = 3.14159265358979323846;

class ClockTest : public FormFixture {
 protected:
  void TearDown() override {
    SetNowForTesting(-1);
    FormFixture::TearDown();
  }
  TMMClock* NewClock() {
    auto* C = new TMMClock(Form);
    C->SetParent(Form);
    C->SetBounds(10, 10, 92, 92);  // a bevel of 1: a 90 x 90 DIB
    C->SetBitsPerPixel(24);
    C->SetHourColor(clYellow);
    C->SetMinColor(clLime);
    C->SetSecColor(clRed);
    return C;
  }
  // The DIB pixel at a distance from the centre along a hand's angle (degrees clockwise
  // from 12 o'clock), as the window shows it.
  uint32_t Along(const mmwindows::TImage& I, TMMClock* C, double Degrees, int32_t Distance) {
    const int32_t CX = C->DIBWidth() / 2 - C->DIBWidth() % 2, CY = C->DIBHeight() / 2 - C->DIBHeight() % 2;
    const double A = Degrees * Pi / 180;
    const int32_t B = C->GetBevelExtent();
    return At(I, C, B + CX + int32_t(Round(std::sin(A) * Distance)), B + CY - int32_t(Round(std::cos(A) * Distance)));
  }
};

struct TFrames {
  int32_t Count = 0;
  void Clear(TObject*, TMMDIBCanvas* DIB, const TRect&) {
    ++Count;
    DIB->SetDrawColor(clBlack);
    DIB->DIBClear();
  }
};

TEST_F(ClockTest, AFrameIsDrawnOnlyWhenTheShownSecondChanges) {
  TVirtualClock Clock;
  TMMClock* C = NewClock();
  Picture();
  TFrames Frames;
  C->OnClear = TMMDIBClear(&Frames, &TFrames::Clear);
  SetNowForTesting(EncodeTime(10, 8, 30, 200));
  C->UpdateTime();
  EXPECT_EQ(C->ShownTime(), 10 * 3600 + 8 * 60 + 30);
  Clock.Advance(500);
  C->UpdateTime();
  EXPECT_EQ(Frames.Count, 1);
  Clock.Advance(400);
  C->UpdateTime();
  EXPECT_EQ(Frames.Count, 2);
  EXPECT_EQ(C->ShownTime(), 10 * 3600 + 8 * 60 + 31);
}

TEST_F(ClockTest, HandsPointWhereTheTimeSaysAndADisabledClockShowsMidnight) {
  TVirtualClock Clock;
  TMMClock* C = NewClock();
  SetNowForTesting(EncodeTime(15, 30, 0, 0));
  C->UpdateTime();
  mmwindows::TImage I = Picture();
  // r = 45: hour hand 27, minute hand 36, second hand 45 (44.55 rounded), tail 4.
  EXPECT_EQ(Along(I, C, 105, 27), Rgb(clYellow));  // 15:30: between 3 and 4
  EXPECT_EQ(Along(I, C, 105, 14), Rgb(clYellow));
  EXPECT_EQ(Along(I, C, 105, 29), Rgb(clBlack));  // beyond the tip
  EXPECT_EQ(Along(I, C, 180, 36), Rgb(clLime));   // the minute hand points down
  // A one-pixel pen leaves the line's last point out, as LineTo does.
  EXPECT_EQ(Along(I, C, 0, 44), Rgb(clRed));  // the second hand up
  EXPECT_EQ(Along(I, C, 0, 45), Rgb(clBlack));
  EXPECT_EQ(Along(I, C, 180 + 105, 3), Rgb(clYellow));  // the hour hand's tail
  C->SetEnabled(false);
  C->UpdateTime();
  EXPECT_EQ(C->ShownTime(), 0);
  I = Picture();
  for (int32_t D = 1; D < 45; ++D) EXPECT_EQ(Along(I, C, 0, D), Rgb(clRed)) << D;
  EXPECT_EQ(Along(I, C, 180, 4), Rgb(clRed));  // the tails point down
  EXPECT_EQ(Along(I, C, 90, 20), Rgb(clBlack));
  EXPECT_EQ(Along(I, C, 180, 20), Rgb(clBlack));
}

TEST_F(ClockTest, AWideBevelInsetsTheRadiusAndThicknessesAreAtLeastOne) {
  TVirtualClock Clock;
  TMMClock* C = NewClock();
  SetNowForTesting(EncodeTime(12, 0, 0, 0));
  C->UpdateTime();
  // Extent 1: r = min(cx, cy) = 45, the second hand ends 45 pixels up.
  EXPECT_EQ(Along(Picture(), C, 0, 44), Rgb(clRed));
  EXPECT_EQ(Along(Picture(), C, 0, 45), Rgb(clBlack));
  C->Bevel()->SetBevelInner(bvRaised);  // extent 2: an 88 x 88 DIB, r = 44 - 4 = 40
  ASSERT_EQ(C->DIBWidth(), 88);
  mmwindows::TImage I = Picture();
  EXPECT_EQ(Along(I, C, 0, 39), Rgb(clRed));
  EXPECT_EQ(Along(I, C, 0, 40), Rgb(clBlack));
  C->SetSecThickness(0);
  EXPECT_EQ(C->SecThickness(), 1);
  C->SetHourThickness(-4);
  EXPECT_EQ(C->HourThickness(), 1);
  C->SetMarginX(3);
  C->SetMarginY(-2);
  I = Picture();
  const int32_t B = C->GetBevelExtent();
  EXPECT_EQ(At(I, C, B + 44 + 3, B + 44 - 2 - 39), Rgb(clRed));
}

}  // namespace
