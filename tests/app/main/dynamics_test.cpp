// The dynamics panel: presets with their read-outs and lamps, a manual change leaving
// the preset, the time table, the shared gain curve, the gain bar's spots and its drawing.
#include <algorithm>
#include <cstring>

#include "MainTestSupport.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "displays/MMLevel.h"
#include "dsp/MMAGC.h"
#include "main/DynamicsPanel.h"
#include "skins/SkinVisuals.h"
#include "vcl/Graphics.h"
#include "visual/MMDIBCv.h"

// AGCTimeAt turns a time slider's index into milliseconds and AGCTimeIndex goes the other way,
// with -1 for a time that is no entry: 120 sits at index 27, 150 nowhere.
TEST(MainDynamicsRules, TimeTableAndBarSpots) {
  EXPECT_EQ(AGCTimeAt(0), 0);
  EXPECT_EQ(AGCTimeAt(10), 10);
  EXPECT_EQ(AGCTimeAt(26), 100);
  EXPECT_EQ(AGCTimeAt(37), 500);
  EXPECT_EQ(AGCTimeAt(58), 10000);
  EXPECT_EQ(AGCTimeIndex(120), 27);
  EXPECT_EQ(AGCTimeIndex(150), -1);
  // The table must rise strictly, so that a time belongs to at most one index.
  for (int32_t I = 1; I < AGCTimeCount; ++I) EXPECT_GT(AGCTimeAt(I), AGCTimeAt(I - 1)) << I;
  // Level n is spot index n - 1. A centred marker covers Half spots to either side of it, cut to
  // the bar: level 10 gives 8 to 10, level 25 of 20 gives 18 and 19, and level 0 is drawn as level
  // 1. A plain bar fills from index 0, and a bar without spots lights none.
  struct {
    bool Centred;
    int32_t Spots, NumSpots, Half;
    std::vector<int32_t> Lit;
  } Cases[] = {
      {true, 10, 20, 1, {8, 9, 10}}, {true, 1, 20, 1, {0, 1}},  {true, 0, 20, 1, {0, 1}}, {true, 25, 20, 1, {18, 19}},
      {false, 3, 20, 1, {0, 1, 2}},  {false, 30, 2, 1, {0, 1}}, {true, 5, 0, 1, {}}};
  for (const auto& C : Cases)
    EXPECT_EQ(AGCBarSpots(C.Centred, C.Spots, C.NumSpots, C.Half), C.Lit) << C.Centred << " " << C.Spots;
}

class MainDynamics : public maintest::MainFormFixture {
 protected:
  TMMBitmapSlider* S(const char* Name) { return Get<TMMBitmapSlider>(Name); }
  std::string Caption(const char* Name) { return Get<TMMBitmapLabel>(Name)->Caption(); }
  // K counts from 1 as the component names do, so lamp 5 belongs to AGCPreset 4; glyph 1 is the
  // lit state.
  int32_t Lamp(int32_t K) { return Get<TMMBitmapListImage>("imgAGCPreset" + std::to_string(K))->GlyphIndex(); }
};

TEST_F(MainDynamics, PresetsManualChangesAndResets) {
  ASSERT_NE(Form->Desk->Dynamics->AGCs[0], nullptr);
  // The second processor builds no table of its own; the comparison of the gain tables further
  // down relies on it being handed the first's.
  EXPECT_FALSE(Form->Desk->Dynamics->AGCs[1]->CalcTable());
  EXPECT_EQ(Form->Painter->AGCMarkerHalfWidth, 1);
  Form->Desk->Dynamics->btnAGCPresetClick(Form->FindComponent("btnAGCPreset5"));
  EXPECT_EQ(Form->Desk->Dynamics->AGCPreset, 4);
  std::string I, F;
  // The expected texts come from DBLabelTexts, so these checks cover which value reaches which
  // label and not how it is formatted.
  DBLabelTexts(6.0f, I, F);
  EXPECT_EQ(Caption("labelInputGainInt"), I);
  EXPECT_EQ(Caption("labelInputGainFloat"), F);
  DBLabelTexts(-12.0f, I, F);
  EXPECT_EQ(Caption("labelTargetInt"), I);
  // Times are padded on the left to four characters; the slider holds the table index, 27 for 120.
  EXPECT_EQ(Caption("labelRelease"), " 120");
  EXPECT_EQ(S("sliderAGCRelease")->Position(), 27);
  for (int32_t K = 1; K <= 5; ++K) EXPECT_EQ(Lamp(K), K == 5 ? 1 : 0) << K;
  for (TMMAGC* A : Form->Desk->Dynamics->AGCs) {
    EXPECT_FLOAT_EQ(A->InputGain(), 6.0f);
    EXPECT_EQ(A->TimeRelease(), 120);
  }
  // Any manual change leaves the preset and puts the lamps out; both processors follow.
  S("sliderAGCTarget")->SetPosition(-100);
  EXPECT_EQ(Form->Desk->Dynamics->AGCPreset, -1);
  for (int32_t K = 1; K <= 5; ++K) EXPECT_EQ(Lamp(K), 0) << K;
  // The level sliders count tenths of a dB: -100 is -10.0.
  EXPECT_FLOAT_EQ(Form->Desk->Dynamics->AGCs[1]->Target(), -10.0f);
  // The bytes are compared, so a curve with even a tiny rounding difference would fail.
  EXPECT_EQ(std::memcmp(Form->Desk->Dynamics->AGCs[0]->GainTable(), Form->Desk->Dynamics->AGCs[1]->GainTable(),
                        AGCTableSize * sizeof(float)),
            0)
      << "the second takes the first's curve";
  S("sliderAGCAttack")->SetPosition(21);
  EXPECT_EQ(Form->Desk->Dynamics->AGCs[1]->TimeAttack(), 50);
  EXPECT_EQ(Caption("labelAttack"), "  50");
  // Right-click resets: the release to index 26 (100 ms), not the creation default.
  S("sliderAGCRelease")->OnMouseDown(S("sliderAGCRelease"), mbRight, TShiftState(), 1, 1);
  EXPECT_EQ(S("sliderAGCRelease")->Position(), 26);
  EXPECT_EQ(Form->Desk->Dynamics->AGCs[0]->TimeRelease(), 100);
  S("sliderAGCThreshold")->OnMouseDown(S("sliderAGCThreshold"), mbRight, TShiftState(), 1, 1);
  EXPECT_FLOAT_EQ(Form->Desk->Dynamics->AGCs[0]->Threshold(), -42.0f);
  // A stored time the table lacks leaves its slider; presets beyond 0..4 do nothing.
  Form->Desk->Dynamics->AGCs[0]->SetTimeRelease(150);
  // SetTimeRelease went past the slider; this call finds no index for 150 and so leaves the 26
  // from the reset.
  Form->Desk->Dynamics->ShowAGCSettings();
  EXPECT_EQ(S("sliderAGCRelease")->Position(), 26);
  for (int32_t Bad : {5, -1, 99}) {
    Form->Desk->Dynamics->SetAGCPreset(Bad);
    EXPECT_EQ(Form->Desk->Dynamics->AGCPreset, -1) << Bad;
  }
}

// The gain and limiter bars draw themselves: the bar or the centred marker in the bar's
// colour from its first spot (the bottom, or the top for the limiter), a peak beyond it
// in the peak colour.
TEST_F(MainDynamics, TheGainAndLimiterBarsDrawThemselves) {
  auto* Gain = Get<TMMLevel>("AGCLevel");
  auto* Limit = Get<TMMLevel>("LimitLevel");
  ASSERT_TRUE(Gain && Limit);
  EXPECT_TRUE(Gain->OnDrawBar && Limit->OnDrawBar);
  EXPECT_EQ(Gain->Bar1Color(), clYellow);
  EXPECT_EQ(Limit->Bar1Color(), clRed);
  EXPECT_EQ(Limit->Direction(), dirReversed);
  EXPECT_EQ(Gain->Kind(), lkVertical);
  // Created without an owner, so it is freed by hand at the end; the canvas drawn on belongs to
  // it.
  auto* Owner = new TMMDIBGraphicControl(nullptr);
  TMMDIBCanvas* C = Owner->DIBCanvas();
  C->SetBitsPerPixel(24);
  C->SetBounds(0, 0, 8, 100);
  C->BeginDraw();
  auto Draw = [&](TMMLevel* L, int32_t Spots, int32_t Peak) {
    // 8 pixels of 3 bytes make 24-byte rows, which need no padding to a multiple of four, so this
    // fill covers the surface. It is renewed for each draw, and an untouched pixel reads 0xEEEEEE.
    std::memset(C->Surface(), 0xEE, size_t(8 * 3) * 100);
    // One lit row and one row of gap put spot index n at row 99 - 2n from the bottom or 2n from
    // the top: 99, 97, 95 for a bar of 3, and row 10 for a peak at spot 6, index 5.
    L->SetSpotWidth(1);
    L->SetSpotSpace(1);
    TRect R{0, 0, 8, 100};
    Form->Painter->AGCLevelDrawBar(L, C, R, Spots, Peak);
  };
  auto Pixel = [&](int32_t Y) { return uint32_t(C->DIBGetPixel(0, Y)) & 0xFFFFFF; };
  struct Case {
    const char* Name;
    TMMLevel* Bar;
    TMMLevelDirection Direction;
    int32_t Spots, Peak;
    std::vector<int32_t> Lit, Peaks;
  } Cases[] = {
      {"gain bar of 3", Gain, dirNormal, 3, 0, {99, 97, 95}, {}},
      {"centred: level 10, half-width 1 lights spots 9 to 11", Gain, dirSymetric, 10, 0, {16, 18, 20}, {}},
      {"limiter from the top with its peak at spot 6", Limit, dirReversed, 2, 6, {0, 2}, {10}},
  };
  for (const Case& K : Cases) {
    K.Bar->SetDirection(K.Direction);
    Draw(K.Bar, K.Spots, K.Peak);
    const uint32_t Color = uint32_t(K.Bar->Bar1Color()) & 0xFFFFFF;
    int32_t Coloured = 0;
    for (int32_t Y = 0; Y < 100; ++Y) {
      const uint32_t V = Pixel(Y);
      const bool Lit = std::find(K.Lit.begin(), K.Lit.end(), Y) != K.Lit.end();
      const bool Peak = std::find(K.Peaks.begin(), K.Peaks.end(), Y) != K.Peaks.end();
      if (Lit) {
        EXPECT_EQ(V, Color) << K.Name << " row " << Y;
      }
      if (Peak) {
        EXPECT_EQ(V, VisColorValue(23)) << K.Name << " row " << Y;
      }
      if (V != 0xEEEEEE) ++Coloured;
      if (V != 0xEEEEEE && !Lit && !Peak) ADD_FAILURE() << K.Name << " drawn at row " << Y;
    }
    EXPECT_EQ(Coloured, int32_t(K.Lit.size() + K.Peaks.size())) << K.Name << ": nothing else drawn";
  }
  C->EndDraw();
  Owner->Free();
}
