// The dynamics panel: presets with their read-outs and lamps, a manual change leaving
// the preset, the time table, the shared gain curve and the gain bar's spots.
#include <cstring>

#include "MainTestSupport.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "dsp/MMAGC.h"
#include "main/MainDynamics.h"

TEST(MainDynamicsRules, TimeTableAndBarSpots) {
  EXPECT_EQ(AGCTimeAt(0), 0);
  EXPECT_EQ(AGCTimeAt(10), 10);
  EXPECT_EQ(AGCTimeAt(26), 100);
  EXPECT_EQ(AGCTimeAt(37), 500);
  EXPECT_EQ(AGCTimeAt(58), 10000);
  EXPECT_EQ(AGCTimeIndex(120), 27);
  EXPECT_EQ(AGCTimeIndex(150), -1);
  for (int32_t I = 1; I < AGCTimeCount; ++I) EXPECT_GT(AGCTimeAt(I), AGCTimeAt(I - 1)) << I;
  struct {
    bool Centred;
    int32_t Spots, NumSpots, Half;
    std::vector<int32_t> Lit;
  } Cases[] = {{true, 10, 20, 1, {8, 9, 10}}, {true, 1, 20, 1, {0, 1}}, {true, 0, 20, 1, {0, 1}},
               {true, 25, 20, 1, {18, 19}},   {false, 3, 20, 1, {0, 1, 2}}, {false, 30, 2, 1, {0, 1}},
               {true, 5, 0, 1, {}}};
  for (const auto& C : Cases)
    EXPECT_EQ(AGCBarSpots(C.Centred, C.Spots, C.NumSpots, C.Half), C.Lit) << C.Centred << " " << C.Spots;
}

class MainDynamics : public maintest::MainFormFixture {
 protected:
  TMMBitmapSlider* S(const char* Name) { return Get<TMMBitmapSlider>(Name); }
  std::string Caption(const char* Name) { return Get<TMMBitmapLabel>(Name)->Caption(); }
  int32_t Lamp(int32_t K) { return Get<TMMBitmapListImage>("imgAGCPreset" + std::to_string(K))->GlyphIndex(); }
};

TEST_F(MainDynamics, PresetsManualChangesAndResets) {
  ASSERT_NE(Form->AGCs[0], nullptr);
  EXPECT_FALSE(Form->AGCs[1]->CalcTable());
  EXPECT_EQ(Form->AGCMarkerHalfWidth, 1);
  Form->btnAGCPresetClick(Form->FindComponent("btnAGCPreset5"));
  EXPECT_EQ(Form->AGCPreset, 4);
  std::string I, F;
  DBLabelTexts(6.0f, I, F);
  EXPECT_EQ(Caption("labelInputGainInt"), I);
  EXPECT_EQ(Caption("labelInputGainFloat"), F);
  DBLabelTexts(-12.0f, I, F);
  EXPECT_EQ(Caption("labelTargetInt"), I);
  EXPECT_EQ(Caption("labelRelease"), " 120");
  EXPECT_EQ(S("sliderAGCRelease")->Position(), 27);
  for (int32_t K = 1; K <= 5; ++K) EXPECT_EQ(Lamp(K), K == 5 ? 1 : 0) << K;
  for (TMMAGC* A : Form->AGCs) {
    EXPECT_FLOAT_EQ(A->InputGain(), 6.0f);
    EXPECT_EQ(A->TimeRelease(), 120);
  }
  // Any manual change leaves the preset and puts the lamps out; both processors follow.
  S("sliderAGCTarget")->SetPosition(-100);
  EXPECT_EQ(Form->AGCPreset, -1);
  for (int32_t K = 1; K <= 5; ++K) EXPECT_EQ(Lamp(K), 0) << K;
  EXPECT_FLOAT_EQ(Form->AGCs[1]->Target(), -10.0f);
  EXPECT_EQ(std::memcmp(Form->AGCs[0]->GainTable(), Form->AGCs[1]->GainTable(), AGCTableSize * sizeof(float)), 0)
      << "the second takes the first's curve";
  S("sliderAGCAttack")->SetPosition(21);
  EXPECT_EQ(Form->AGCs[1]->TimeAttack(), 50);
  EXPECT_EQ(Caption("labelAttack"), "  50");
  // Right-click resets: the release to index 26 (100 ms), not the creation default.
  S("sliderAGCRelease")->OnMouseDown(S("sliderAGCRelease"), mbRight, TShiftState(), 1, 1);
  EXPECT_EQ(S("sliderAGCRelease")->Position(), 26);
  EXPECT_EQ(Form->AGCs[0]->TimeRelease(), 100);
  S("sliderAGCThreshold")->OnMouseDown(S("sliderAGCThreshold"), mbRight, TShiftState(), 1, 1);
  EXPECT_FLOAT_EQ(Form->AGCs[0]->Threshold(), -42.0f);
  // A stored time the table lacks leaves its slider; presets beyond 0..4 do nothing.
  Form->AGCs[0]->SetTimeRelease(150);
  Form->ShowAGCSettings();
  EXPECT_EQ(S("sliderAGCRelease")->Position(), 26);
  for (int32_t Bad : {5, -1, 99}) {
    Form->SetAGCPreset(Bad);
    EXPECT_EQ(Form->AGCPreset, -1) << Bad;
  }
}
