// The analogue meter on the headless presentation: the scale's ticks and labels, the
// caption, the needle tips of measured sines, the background picture, and the peak
// needle's fall on virtual time.
#include <gtest/gtest.h>

#include <cmath>

#include "MMDisplaySupport.h"
#include "displays/MMMeter.h"
#include "platform/win/kernel_support.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

// Checks the analogue meter by working out independently where its needle, ticks and text must
// fall, then probing those pixels in a captured picture. The fixture places a bevel-less meter on
// a headless form, and its helpers turn a scale position from 0 to 32767 into a point on the face
// and that point into a picture pixel. Levels go in either as a plain amplitude or as a PCM block,
// and come back as a position on a scale linear in decibels from -50 to 0. The last test adds a
// virtual clock, so the peak needle's fall can be followed tick by tick.
class MMMeterTest : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
  TMMMeter* Make() {
    auto* M = new TMMMeter(Form);
    M->Bevel()->SetBevelOuter(bvNone);
    M->SetParent(Form);
    M->SetBounds(10, 10, 170, 90);
    return M;
  }
  // The needle point computed here from the scale angle and the position.
  static TPoint Point(TMMMeter* M, int32_t Pos, int32_t R) {
    const int32_t FW = M->InnerRect().right - M->InnerRect().left, FH = M->InnerRect().bottom - M->InnerRect().top;
    // Half of what the scale angle leaves of 180 degrees, in radians, is the gap on either side.
    // Position 0 lies at this angle on the left and 32767 at Pi minus it on the right. The float
    // casts are part of the expected rounding, and a different precision can move a point by a
    // pixel.
    const float T0 = float((180 - M->ScaleAngle()) * Pi / 360);
    const float T = float(T0 + (Pi - 2 * double(T0)) * Pos / 32767);
    return TPoint{FW / 2 - int32_t(Round(std::cos(double(T)) * R)),
                  FH + M->NeedleOffset() - int32_t(Round(std::sin(double(T)) * R))};
  }
  uint32_t At(const mmwindows::TImage& I, TMMMeter* M, TPoint P) {
    return I.At(M->Left() + M->InnerRect().left + P.x, M->Top() + M->InnerRect().top + P.y);
  }
};

TEST_F(MMMeterTest, TicksLabelsAndCaption) {
  TMMMeter* M = Make();
  M->SetShowPeak(false);
  // The needle between ticks 2 and 3, in the face's colour: it covers no tick.
  M->SetNeedleColor(clBlack);
  // Tick 2.5 of 40 is -46.875 dB, an amplitude of about 148.
  M->UpdateMeter(int32_t(std::pow(10.0, (2.5 / 40 * 50 - 50) / 20) * 32767));
  auto Image = Picture();
  const int32_t FH = 90, R = FH + 30 - 14 - 2;
  TBitmap Probe;
  Probe.Canvas()->Font()->SetName("Small Fonts");
  Probe.Canvas()->Font()->SetSize(6);
  for (int32_t I = 0; I < 41; ++I) {
    SCOPED_TRACE(I);
    const int32_t B = int32_t(int64_t(32767) * I / 40);
    // The zone limits belong to the lower zone: tick 24 (19660 against 19660.2) is still green and
    // tick 32 (26213 against 26213.6) still yellow, so red starts at tick 33.
    const TColor Zone = B > 80 * 32767 * 0.01 ? clRed : B <= 60 * 32767 * 0.01 ? clGreen : clYellow;
    const bool Long = I % 4 == 0;
    EXPECT_EQ(At(Image, M, Point(M, B, R)), Long ? Rgb(Zone) : 0u) << "long ticks start at the outer radius";
    if (!Long) {
      EXPECT_EQ(At(Image, M, Point(M, B, R - 4)), Rgb(Zone)) << "short ones half way in";
    }
    if (I % 8 != 0) continue;
    const int32_t Number = (40 - I) * -50 / 40;
    const std::string Text = IntToStr(Number);
    const TPoint P = Point(M, B, R);
    const TSize Size = Probe.Canvas()->TextExtent(Text);
    // The digits alone are centred on the tick and the minus sign hangs out to the left, hence the
    // width of the absolute number here but the full width in Size.
    const int32_t X = P.x + Probe.Canvas()->TextWidth(IntToStr(std::abs(Number))) / 2 - Size.cx + 1;
    const int32_t Y = P.y - Probe.Canvas()->TextHeight("0") - 3;
    EXPECT_EQ(TextDiffers(Image, TPoint{M->Left(), M->Top()}, TRect{X, Y, X + Size.cx, Y + Size.cy}, clBlack,
                          [&](TCanvas* C) {
                            C->Font()->SetName("Small Fonts");
                            C->Font()->SetSize(6);
                            C->Font()->SetColor(clSilver);
                            C->Brush()->SetStyle(bsClear);
                            C->TextOut(X, Y, Text);
                          }),
              "")
        << "label " << Text;
  }
  // The caption, centred above the bottom.
  const int32_t Bottom = FH - FH / 16;
  Probe.Canvas()->Font()->Assign(M->Font());
  const int32_t H = Probe.Canvas()->TextHeight("W");
  EXPECT_EQ(TextDiffers(Image, TPoint{M->Left(), M->Top()}, TRect{0, Bottom - H, 170, Bottom}, clBlack,
                        [&](TCanvas* C) {
                          C->Font()->Assign(M->Font());
                          C->Brush()->SetStyle(bsClear);
                          RECT Rc{0, Bottom - H, 170, Bottom};
                          DrawText(C->Handle(), "dB", -1, &Rc, DT_CENTER | DT_VCENTER | DT_EXPANDTABS);
                        }),
            "");
}

TEST_F(MMMeterTest, SinesPutTheNeedleAtTheirLevelInDecibels) {
  TMMMeter* M = Make();
  M->SetShowPeak(false);
  M->SetBitLength(b16Bit);
  M->SetMode(mStereo);
  const int32_t R = 90 + 30 - 14;
  for (double DB : {-50.0, -30.0, -10.0, 0.0}) {
    SCOPED_TRACE(DB);
    // One period takes 40 frames, so 50 frames hold a whole one with its peak. Both channels carry
    // the same tone.
    auto Blk = Block(16, 2, 50, {TTone{Amplitude(DB), 0.025}, TTone{Amplitude(DB), 0.025}});
    int64_t Peak = 0;
    // The peak is read back from the rounded samples, because at -50 dB rounding to whole steps
    // already shifts the level.
    for (int32_t I = 0; I < 50; ++I) Peak = std::max<int64_t>(Peak, std::llabs(SampleAt(Blk, 16, 2, I, 0)));
    M->ResetData();
    M->RefreshPCMData(Blk.data());
    const float Level = float(20 * std::log10(std::max(1e-5, double(Peak) / 32767)));
    // 50 dB span the whole scale: exactly -30 dB gives 20 * 32767 / 50, rounded to 13107. The
    // clamp holds levels outside the span at the ends.
    const int32_t Pos =
        int32_t(std::min<int64_t>(32767, std::max<int64_t>(0, Round((double(Level) + 50) * 32767 / 50))));
    ASSERT_EQ(M->Current(), Pos);
    // Drawn from the pivot up to, not including, the tip: the pixel before it is the
    // needle's, the tip and beyond are not.
    auto Image = mmwindows::CaptureWindow(Form->Handle());
    const TPoint Tip = Point(M, Pos, R), Beyond = Point(M, Pos, R + 2);
    const TPoint Pivot{85, 120};
    auto Dist = [&](TPoint P) { return std::hypot(P.x - Pivot.x, P.y - Pivot.y); };
    int32_t Before = 0;
    for (int32_t DY = -1; DY <= 1; ++DY)
      for (int32_t DX = -1; DX <= 1; ++DX) {
        const TPoint N{Tip.x + DX, Tip.y + DY};
        // The exact last pixel depends on how the line is rasterised, so any white neighbour
        // closer to the pivot counts.
        if (Dist(N) < Dist(Tip) && At(Image, M, N) == Rgb(clWhite)) ++Before;
      }
    EXPECT_GT(Before, 0) << "the needle's last pixel touches the tip";
    EXPECT_NE(At(Image, M, Tip), Rgb(clWhite));
    EXPECT_NE(At(Image, M, Beyond), Rgb(clWhite));
  }
  // A half circle: position 0 lies left of the pivot, at its height.
  M->SetScaleAngle(180);
  EXPECT_EQ(M->NeedlePoint(0, 50).x, 85 - 50);
  EXPECT_EQ(M->NeedlePoint(0, 50).y, 90 + 30);
  M->SetScaleAngle(500);
  EXPECT_EQ(M->ScaleAngle(), 180);
}

TEST_F(MMMeterTest, ThePictureIsStretchedOverTheFace) {
  TMMMeter* M = Make();
  // Scale, caption and peak needle are switched off so that they cannot cover the probed pixels.
  M->SetDrawScale(false);
  M->SetCaption("");
  M->SetShowPeak(false);
  TBitmap Back;
  Back.SetPixelFormat(pf24bit);
  Back.SetSize(2, 2);
  Back.Canvas()->SetPixels(0, 0, clRed);
  Back.Canvas()->SetPixels(1, 0, clLime);
  Back.Canvas()->SetPixels(0, 1, clBlue);
  Back.Canvas()->SetPixels(1, 1, clYellow);
  M->SetBackGroundDIB(&Back);
  auto Image = Picture();
  EXPECT_EQ(At(Image, M, TPoint{20, 20}), Rgb(clRed));
  EXPECT_EQ(At(Image, M, TPoint{150, 20}), Rgb(clLime));
  EXPECT_EQ(At(Image, M, TPoint{20, 70}), Rgb(clBlue));
  EXPECT_EQ(At(Image, M, TPoint{150, 70}), Rgb(clYellow));
  // Each source pixel covers 85 by 45 pixels of the 170 by 90 face, so column 84 and row 44 are
  // the last of the first quadrant.
  EXPECT_EQ(At(Image, M, TPoint{84, 44}), Rgb(clRed)) << "the top-left quadrant ends at the middle";
  EXPECT_EQ(At(Image, M, TPoint{85, 45}), Rgb(clYellow));
}

TEST_F(MMMeterTest, RulesAndOverflows) {
  TMMMeter* M = Make();
  TEvents Gain, Pcm;
  M->OnGainOverflow = Gain.Handler();
  M->OnPcmOverflow = Pcm.Handler();
  M->UpdateMeter(32767);
  EXPECT_EQ(Gain.Calls, 1) << "32767 reaches the end of the scale";
  EXPECT_EQ(M->Current(), 32767);
  std::vector<uint8_t> B8(50, 128);
  // Silence is 128 in 8-bit PCM, so byte 0 is -128, or -32768 at 16 bits, one beyond the positive
  // limit.
  B8[3] = 0;
  M->RefreshPCMData(B8.data());
  EXPECT_EQ(Pcm.Calls, 1) << "byte 0 measures 32768";
  WAVEFORMATEX Bad = Format(16, 2, 44100);
  Bad.wFormatTag = 3;
  EXPECT_THROW(M->SetPCMWaveFormat(&Bad), EMMMeterError);
  // A gain out of range is ignored and the old one stays, unlike the scale angle, which is
  // clamped.
  M->SetGain(33);
  EXPECT_EQ(M->Gain(), 0);
  M->SetValue(50);
  EXPECT_EQ(M->Value(), 50);
}

class MMMeterTime : public MMMeterTest {
 protected:
  // As a member the clock exists before SetUp creates the form, and outlives TearDown.
  TVirtualClock Clock;
};

TEST_F(MMMeterTime, ThePeakNeedleFallsToTheNeedle) {
  TMMMeter* M = Make();
  M->SetPeakDelay(0);
  M->SetPeakSpeed(2);
  TEvents Frames;
  M->OnPostPaint = Frames.Handler();
  M->UpdateMeter(32767);
  M->UpdateMeter(10000);
  const int32_t Needle = M->Current();
  EXPECT_EQ(M->PeakValue(), 32767);
  Clock.Advance(25);
  EXPECT_EQ(M->PeakValue(), 32767 - 500) << "the hold of one tick ends at once";
  Clock.Advance(25);
  EXPECT_EQ(M->PeakValue(), 32767 - 500);
  Clock.Advance(25);
  EXPECT_EQ(M->PeakValue(), 32767 - 1000) << "500 steps every two ticks";
  // The needle rests near 26010, so about 12 more steps of 500, some 600 ms, bring the peak down;
  // the rest of the time shows that it stops there.
  Clock.Advance(2000);
  EXPECT_EQ(M->PeakValue(), Needle) << "never below the needle";
  // A falling peak redraws on every update, also with zero input, until it lands.
  M->UpdateMeter(32767);
  M->UpdateMeter(0);
  // Counted after the drop to zero, so only the redraws of the fall itself are compared.
  const int32_t Before = Frames.Calls;
  int32_t Updates = 0;
  while (M->PeakValue() > M->Current() && Updates < 1000) {
    // 50 ms are two ticks, exactly one step of 500, so the peak has moved before each update. The
    // fall takes about 66 rounds; the limit of 1000 only keeps a peak that never lands from
    // hanging the test.
    Clock.Advance(50);
    M->UpdateMeter(0);
    ++Updates;
  }
  EXPECT_EQ(Frames.Calls - Before, Updates);
  M->UpdateMeter(0);
  EXPECT_EQ(Frames.Calls - Before, Updates) << "at rest, zero input draws nothing";
}

}  // namespace
