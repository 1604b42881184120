// The dynamics panel: players A's and B's gain controls set alike from eight sliders and
// five presets, the second taking the first's gain curve, and the gain bars' spots.
#include "DynamicsPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Desk.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "displays/MMLevel.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"

namespace {

// Steps widen with the time: index 10 is 10 ms, index 11 is 12 ms, index 26 is 100 ms. The array
// length is fixed by AGCTimeCount, so a row left out would silently become a trailing 0.
const int32_t TimeTable[AGCTimeCount] = {
    0,   1,   2,    3,    4,    5,    6,    7,    8,    9,    10,   12,   14,   16,   18,   20,   25,   30,   35,   40,
    45,  50,  60,   70,   80,   90,   100,  120,  140,  160,  180,  200,  250,  300,  350,  400,  450,  500,  600,  700,
    800, 900, 1000, 1200, 1400, 1600, 1800, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 6000, 7000, 8000, 9000, 10000};

// Indexed from 0, while the panel's preset controls are named from 1: row 0 lights imgAGCPreset1.
const TMMAGCParams Presets[AGCPresetCount] = {{0, 0, -42, -18, 15, 10, 200, 0},
                                              {0, 0, -42, -15, 15, 10, 100, 0},
                                              {3, 0, -42, -12, 15, 10, 200, 0},
                                              {3, 0, -42, -12, 15, 10, 100, 0},
                                              {6, 0, -42, -12, 15, 10, 120, 0}};

// The dB sliders: name, labels, the parameter's reset in tenths.
struct TLevelSlider {
  const char* Name;
  const char* IntLabel;
  const char* FracLabel;
  int32_t Reset;
};
// The row order is a contract with GetLevel and SetLevel, whose case numbers are indexes into this
// table. Move or insert a row only together with both switches.
const TLevelSlider LevelSliders[] = {
    {"SliderAGCInputGain", "labelInputGainInt", "labelInputGainFloat", 0},
    {"sliderAGCThreshold", "labelThresholdInt", "labelThresholdFloat", -420},
    {"sliderAGCTarget", "labelTargetInt", "labelTargetFloat", -150},
    {"sliderAGCScope", "labelScopeInt", "labelScopeFloat", 150},
    {"sliderAGCLimiter", "labelLimiterInt", "labelLimiterFloat", 0},
    {"sliderAGCOutputGain", "labelOutputGainInt", "labelOutputGainFloat", 0},
};

void ShowNumberLabelOf(int32_t Value, TMMBitmapLabel* L) {
  if (!L) return;
  char Text[16];
  // Padded to four places so the digits stay right-aligned: 10 gives two blanks and "10". The
  // longest time, 10000, takes five characters and still fits the buffer.
  std::snprintf(Text, sizeof(Text), "%4d", Value);
  L->SetCaption(Text);
  L->Invalidate();
}

// K is a row of LevelSliders; whatever is not 0 to 4 falls to the output gain, so a new row needs
// a case of its own.
float GetLevel(TMMAGC* A, int32_t K) {
  switch (K) {
    case 0: return A->InputGain();
    case 1: return A->Threshold();
    case 2: return A->Target();
    case 3: return A->Scope();
    case 4: return A->Limiter();
    default: return A->OutputGain();
  }
}

void SetLevel(TMMAGC* A, int32_t K, float V) {
  switch (K) {
    case 0: return A->SetInputGain(V);
    case 1: return A->SetThreshold(V);
    case 2: return A->SetTarget(V);
    case 3: return A->SetScope(V);
    case 4: return A->SetLimiter(V);
    default: return A->SetOutputGain(V);
  }
}

}  // namespace

// Null when the component is absent or of another class; callers test for it, so a window lacking
// a slider still works with the rest.
TMMBitmapSlider* TDynamicsPanel::SliderOf(const std::string& Name) {
  return dynamic_cast<TMMBitmapSlider*>(FWindow.MainComponent(Name));
}

TMMBitmapLabel* TDynamicsPanel::LabelOf(const std::string& Name) {
  return dynamic_cast<TMMBitmapLabel*>(FWindow.MainComponent(Name));
}

// Clamped at both ends, so a position of -1 gives 0 ms and one of 70 gives 10000 ms.
int32_t AGCTimeAt(int32_t Index) { return TimeTable[std::clamp(Index, 0, AGCTimeCount - 1)]; }

// Finds exact matches only: 12 ms gives index 11, but 11 ms gives -1 and is not rounded to a
// neighbour.
int32_t AGCTimeIndex(int32_t Ms) {
  for (int32_t I = 0; I < AGCTimeCount; ++I)
    if (TimeTable[I] == Ms) return I;
  return -1;
}

std::vector<int32_t> AGCBarSpots(bool Centred, int32_t Spots, int32_t NumSpots, int32_t HalfWidth) {
  std::vector<int32_t> R;
  if (NumSpots <= 0) return R;
  if (Centred) {
    Spots = std::clamp(Spots, 1, NumSpots);
    // The marker's middle sits on the level's last spot. With Spots 5 and HalfWidth 1, First is 3
    // and spots 3, 4 and 5 light; with Spots 1, First is -1 and the bounds test below leaves only
    // 0 and 1.
    const int32_t First = Spots - 1 - HalfWidth;
    for (int32_t K = 0; K < 2 * HalfWidth + 1; ++K)
      if (First + K >= 0 && First + K < NumSpots) R.push_back(First + K);
  } else {
    // Spots 3 lights 0, 1 and 2; a level of zero or less lights none, whereas the centred marker
    // is kept at spot 1 or above.
    for (int32_t K = 0; K < std::clamp(Spots, 0, NumSpots); ++K) R.push_back(K);
  }
  return R;
}

void TDynamicsPanel::Bind(const TMMLevelDrawBar& DrawBar) {
  for (int32_t K = 0; K < 2; ++K) {
    AGCs[K] = dynamic_cast<TMMAGC*>(FWindow.MainComponent("AGC" + std::to_string(K + 1)));
    if (!AGCs[K]) continue;
    // Both processors start disabled with equal parameters; SetAGCEnabled is what switches them on
    // later. A deck without a channel keeps its processor here but has none attached.
    AGCs[K]->SetEnabled(false);
    AGCs[K]->SetSoftBypass(false);
    AGCs[K]->SetParams(TMMAGCParams{0, 0, -42, -15, 15, 10, 200, 0});
    if (TVIRurerFileChannel* C = FDesk.Decks[K]->Channel()) C->SetAGC(AGCs[K]);
  }
  // The second processor is told not to calculate a gain table, because ShareAGCGainTable hands it
  // the first's. Each change of the curve must therefore be followed by that call.
  if (AGCs[1]) AGCs[1]->SetCalcTable(false);
  for (const TLevelSlider& L : LevelSliders)
    if (auto* S = SliderOf(L.Name)) {
      S->OnChange = TNotifyEvent(this, &TDynamicsPanel::AGCLevelSliderChange);
      S->OnMouseDown = TMouseEvent(this, &TDynamicsPanel::AGCSliderMouseDown);
    }
  for (const char* Name : {"sliderAGCAttack", "sliderAGCRelease"})
    if (auto* S = SliderOf(Name)) {
      S->OnChange = TNotifyEvent(this, &TDynamicsPanel::AGCTimeSliderChange);
      S->OnMouseDown = TMouseEvent(this, &TDynamicsPanel::AGCSliderMouseDown);
    }
  for (int32_t K = 1; K <= AGCPresetCount; ++K)
    for (const std::string& Name : {"btnAGCPreset" + std::to_string(K), "imgAGCPreset" + std::to_string(K)})
      if (auto* C = dynamic_cast<TControl*>(FWindow.MainComponent(Name)))
        C->OnClick = TNotifyEvent(this, &TDynamicsPanel::btnAGCPresetClick);
  for (const char* Name : {"btnAGCEnable", "imgAGCEnabled"})
    if (auto* C = dynamic_cast<TControl*>(FWindow.MainComponent(Name)))
      C->OnClick = TNotifyEvent(this, &TDynamicsPanel::btnAGCEnableClick);
  // The gain (yellow) and the limiter (red, from the top) show the reduction: full at
  // rest. Their background is the panel's.
  const struct {
    const char* Name;
    TColor Color;
    TMMLevelDirection Direction;
  } Bars[] = {{"AGCLevel", clYellow, dirNormal}, {"LimitLevel", clRed, dirReversed}};
  for (const auto& B : Bars)
    if (auto* L = dynamic_cast<TMMLevel*>(FWindow.MainComponent(B.Name))) {
      L->SetKind(lkVertical);
      L->SetBar1Color(B.Color);
      L->SetDirection(B.Direction);
      L->SetInverted(true);
      FWindow.SetTag2(L, 141);
      L->SetOnDrawBar(DrawBar);
      L->UpdateLevel(32768);
    }
  // Comes after the parameters and handlers are set, so the sliders take up the starting values
  // and the second processor gets its first table.
  ShowAGCSettings();
  // The mixer shows in its place until the dynamics are asked for.
  if (auto* P = dynamic_cast<TControl*>(FWindow.MainComponent("DynamicsPanel"))) P->SetVisible(false);
}

void TDynamicsPanel::ShareAGCGainTable() {
  if (AGCs[0] && AGCs[1]) AGCs[1]->SetGainTable(AGCs[0]->GainTable());
}

void TDynamicsPanel::ShowAGCSettings() {
  TMMAGC* A = AGCs[0];
  if (!A) return;
  for (int32_t K = 0; K < int32_t(std::size(LevelSliders)); ++K) {
    const TLevelSlider& L = LevelSliders[K];
    TMMBitmapSlider* S = SliderOf(L.Name);
    if (!S) continue;
    // The handler is taken off while the position is set, then put back. Otherwise showing a value
    // could run AGCLevelSliderChange, which writes it back to the processors and clears the preset
    // lamp.
    TNotifyEvent Keep = S->OnChange;
    S->OnChange = TNotifyEvent();
    // Sliders count tenths of a dB: -14.5 becomes position -145. Rounding, not truncation, keeps a
    // float just short of a tenth from slipping one step.
    S->SetPosition(int32_t(std::lround(GetLevel(A, K) * 10)));
    S->OnChange = Keep;
    FWindow.ShowDBLabels(LabelOf(L.IntLabel), LabelOf(L.FracLabel), S->Position() * 0.1f);
  }
  const struct {
    const char *Slider, *Label;
    int32_t Ms;
  } Times[] = {{"sliderAGCAttack", "labelAttack", A->TimeAttack()},
               {"sliderAGCRelease", "labelRelease", A->TimeRelease()}};
  for (const auto& T : Times) {
    const int32_t I = AGCTimeIndex(T.Ms);
    TMMBitmapSlider* S = SliderOf(T.Slider);
    // A time that the table lacks leaves both the slider and its label as they were.
    if (I < 0 || !S) continue;
    TNotifyEvent Keep = S->OnChange;
    S->OnChange = TNotifyEvent();
    S->SetPosition(I);
    S->OnChange = Keep;
    ShowNumberLabelOf(T.Ms, LabelOf(T.Label));
  }
  ShareAGCGainTable();
}

void TDynamicsPanel::SetAGCPreset(int32_t Preset) {
  if (Preset < 0 || Preset >= AGCPresetCount) return;
  for (TMMAGC* A : AGCs)
    if (A) A->SetParams(Presets[Preset]);
  // The settings are shown first and the lamp lit last, since the slider handlers end by clearing
  // the preset.
  ShowAGCSettings();
  ShowAGCPreset(Preset);
}

// Only lamps and the remembered number change here, not the sound. Passing -1 matches no lamp, so
// all go dark, which marks settings altered by hand.
void TDynamicsPanel::ShowAGCPreset(int32_t Preset) {
  for (int32_t K = 0; K < AGCPresetCount; ++K)
    if (auto* I = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("imgAGCPreset" + std::to_string(K + 1))))
      I->SetGlyphIndex(K == Preset ? 1 : 0);
  AGCPreset = Preset;
}

void TDynamicsPanel::AGCLevelSliderChange(TObject* Sender) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (!S || !AGCs[0]) return;
  // The sender is identified by looking each slider up by name; the row found also selects the
  // parameter and its labels. Position -150, for example, sets row 2, the target, to -15.0 dB.
  for (int32_t K = 0; K < int32_t(std::size(LevelSliders)); ++K) {
    if (S != SliderOf(LevelSliders[K].Name)) continue;
    SetLevel(AGCs[0], K, S->Position() * 0.1f);
    // The second takes the first's value after its clamp.
    if (AGCs[1]) SetLevel(AGCs[1], K, GetLevel(AGCs[0], K));
    // The label shows the value read back from the processor, so it tells what is in force even
    // where that differs from the slider's position.
    FWindow.ShowDBLabels(LabelOf(LevelSliders[K].IntLabel), LabelOf(LevelSliders[K].FracLabel), GetLevel(AGCs[0], K));
    ShareAGCGainTable();
    ShowAGCPreset(-1);
  }
}

void TDynamicsPanel::AGCTimeSliderChange(TObject* Sender) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (!S) return;
  // Any sender other than the attack slider counts as the release, so only these two sliders may
  // be bound to this handler.
  const bool Attack = S == SliderOf("sliderAGCAttack");
  const int32_t T = AGCTimeAt(S->Position());
  for (TMMAGC* A : AGCs)
    if (A) (Attack ? A->SetTimeAttack(T) : A->SetTimeRelease(T));
  ShowNumberLabelOf(T, LabelOf(Attack ? "labelAttack" : "labelRelease"));
  ShowAGCPreset(-1);
}

void TDynamicsPanel::AGCSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (Button != mbRight || !S) return;
  // A right click resets a slider: attack position 10 is 10 ms, release position 26 is 100 ms.
  // These are table indexes and must be adapted if TimeTable changes. OnChange stays attached
  // here, unlike in ShowAGCSettings.
  if (S == SliderOf("sliderAGCAttack")) return S->SetPosition(10);
  if (S == SliderOf("sliderAGCRelease")) return S->SetPosition(26);
  for (const TLevelSlider& L : LevelSliders)
    if (S == SliderOf(L.Name)) S->SetPosition(L.Reset);
}

void TDynamicsPanel::btnAGCPresetClick(TObject* Sender) {
  // The control's Tag is used directly as the zero-based preset; SetAGCPreset ignores one out of
  // range.
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetAGCPreset(int32_t(C->Tag()));
}

// Toggles the stored setting rather than the processors' state, which may be off although the
// setting is on.
void TDynamicsPanel::btnAGCEnableClick(TObject*) { SetAGCEnabled(!AppSettings.DynamicsEnabled); }

void TDynamicsPanel::SetAGCEnabled(bool V) {
  AppSettings.DynamicsEnabled = V;
  // Both processors act only in continuous automatic play; automatic play calls this again
  // whenever it changes.
  for (TMMAGC* A : AGCs)
    if (A) A->SetEnabled(V && FDesk.Auto->ContinuousAutoPlay());
  // Lamp and switch follow the wanted setting V, so they can show on while the processors wait for
  // continuous automatic play.
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("imgAGCEnabled"))) L->SetGlyphIndex(V ? 1 : 0);
  FWindow.SetSwitch(dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent("btnEnableDynamics")), V);
}
