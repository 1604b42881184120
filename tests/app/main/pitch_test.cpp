// Pitch ranges, glide times, tempo matching, bends and the normalisation factor.
#include "MainTestSupport.h"
#include "controls/MMCtrl.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"

// The ramp rows fit |Distance| * 500 / Speed, rounded: 100 * 500 / 7 = 7142.9 gives 7143. Without
// a ramp, or with no distance left, the result is 1, not 0.
TEST(PitchRules, GlideTimes) {
  struct Case {
    int32_t Speed;
    bool Ramp;
    float Distance;
    int32_t Ms;
  } Cases[] = {
      {7, true, -100, 7143},  // a full brake at "BrakeSpeed" 7
      {7, false, -100, 1},   {3, true, 24, 4000}, {20, true, -2.08f, 52},
      {20, true, 0, 1},      {0, true, 10, 5000},  // a speed below 1 counts as 1
  };
  for (const Case& C : Cases)
    EXPECT_EQ(RampTimerInterval(C.Speed, C.Ramp, C.Distance), C.Ms) << C.Speed << " " << C.Distance;
}

TEST(PitchRules, RangesAndRemap) {
  // Each scale step is worth 40 tenths of a percent. Mode 0 multiplies the second argument, mode 1
  // the third: 3 * 40 = 120.
  EXPECT_EQ(PitchRangeTenths(0, 2, 2), 80);
  EXPECT_EQ(PitchRangeTenths(0, 20, 2), 520) << "the pitch scale is at most 13";
  EXPECT_EQ(PitchRangeTenths(1, 2, 3), 120);
  // +4 % at a range of 8 % stays at the same place at 16 %: +8 %.
  EXPECT_EQ(RemapPitchPosition(-40, 80, 160), -80);
  EXPECT_EQ(RemapPitchPosition(80, 80, 40), 40);
  // An old range of 0 has no proportion to keep, so the slider goes to the centre.
  EXPECT_EQ(RemapPitchPosition(5, 0, 40), 0);
}

TEST(PitchRules, MatchAndBend) {
  // 120 BPM at +2 % against 125 BPM: -2.08 %, the slider at 20.
  double T = MatchTempoPercent(2, 120, 125, -8, 8);
  // 120 * 1.02 = 122.4, and 122.4 / 125 = 0.9792, hence -2.08 %.
  EXPECT_NEAR(T, -2.08, 1e-9);
  // Truncation drops the fraction towards zero, -20.8 to -20; the sign flips because a negative
  // slider position means faster.
  EXPECT_EQ(-int32_t(std::trunc(T * 10)), 20);
  EXPECT_EQ(MatchTempoPercent(0, 110, 125, -8, 8), -8) << "a needed -12 % stops at the range";
  // The rows fit four times the current offset, with a least magnitude of 24 at this scale; from 0
  // the flag alone decides the sign.
  EXPECT_EQ(BendTarget(true, 7, 2), 28);
  EXPECT_EQ(BendTarget(true, 3, 2), 24);
  EXPECT_EQ(BendTarget(false, -7, 2), -28);
  EXPECT_EQ(BendTarget(false, 0, 2), -24);
}

TEST(PitchRules, NormalizationGain) {
  EXPECT_EQ(NormalizationGain(20000, 2000, false, 3000, 6000), 1.0) << "normalisation off";
  // Target between -20.8 and -14.7 dB: an average of 2000 is boosted, 9000 cut.
  double Boost = NormalizationGain(30000, 2000, true, 3000, 6000);
  // The gain aims at the geometric mean of the two limits: sqrt(3000 * 6000) = 4243, and 4243 /
  // 2000 = 2.1213.
  EXPECT_NEAR(Boost, 2.1213, 0.001);
  double Cut = NormalizationGain(30000, 9000, true, 3000, 6000);
  EXPECT_NEAR(Cut, 0.4713, 0.001);
  EXPECT_NEAR(NormalizationGain(16384, 0, true, 3000, 6000), 32767.0 / 16384, 1e-12) << "peak only";
  EXPECT_EQ(NormalizationGain(32767, 0, true, 3000, 6000), 1.0);
  EXPECT_EQ(NormalizationGain(0, 0, true, 0, 0), 1.0);
}

class PitchForm : public maintest::MainFormFixture {};

TEST_F(PitchForm, ARangeChangeKeepsTheSliderInPlace) {
  TDeckView& P = Form->Services->Controler(0);
  Form->SetPitchRange(0);
  EXPECT_EQ(P.PitchSlider->MaxValue(), 80);
  P.PitchSlider->SetPosition(-40);
  EXPECT_DOUBLE_EQ(Form->Desk->Decks[0]->SliderPercent(), 4.0);
  P.PitchScale = 4;
  Form->SetPitchRange(0);
  EXPECT_EQ(P.PitchSlider->MinValue(), -160);
  EXPECT_DOUBLE_EQ(Form->Desk->Decks[0]->SliderPercent(), 8.0);
  P.PitchScale = 20;
  // The limit is written back into PitchScale, so the stored scale and the slider range agree: 13
  // * 40 = 520.
  Form->SetPitchRange(0);
  EXPECT_EQ(P.PitchScale, 13);
  EXPECT_EQ(P.PitchSlider->MaxValue(), 520);
  P.TempoMode = 1;
  P.TempoScale = 1;
  Form->SetPitchRange(0);
  EXPECT_EQ(P.PitchSlider->MaxValue(), 40);
}

TEST_F(PitchForm, MatchNeedsTwoTemposAndNoBend) {
  Form->SetPitchRange(0);
  Form->SetPitchRange(1);
  EXPECT_FALSE(Form->Desk->Decks[1]->MatchTempo(*Form->Desk->Decks[0], 2)) << "empty decks have no tempo";
  EXPECT_EQ(Form->Services->PlayerBPM(0), 0);
}
