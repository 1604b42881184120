// The window's controls dressed: the switches' glyphs, the mixer's routing and mute
// buttons, the decks' display strips (stepped by the display feed, drawn by the skin
// painter) and the upright meters.
#include <algorithm>

#include "DynamicsPanel.h"
#include "Main.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLEDLbl.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "engine/MMEngine.h"
#include "skins/SkinVisuals.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "visual/MMDibCtrl.h"

namespace {

// A meter drawn by the window: one-pixel spots a pixel apart, a peak spot, no frame of
// its own (the skin's picture sinks a field under it), in the skin's true colours.
void StripsSkinMeter(TMMLevel* L, const TMMLevelDrawBar& Draw) {
  L->Bevel()->SetBevelOuter(bvNone);
  L->SetBitsPerPixel(24);
  L->SetSpotWidth(1);
  L->SetSpotSpace(1);
  L->SetNumPeaks(1);
  L->SetOnDrawBar(Draw);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Binding.

void TMainForm::BindDressing() {
  const TMMGetGylphIndex Switch(this, &TMainForm::SwitchButtonGetGlyphIndex);
  // The panel switches that show a state: the archive tree and the gain control.
  for (const char* Name : {"btnGroups", "btnEnableDynamics"})
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name))) B->OnGetGlyphIndex = Switch;
  for (int32_t D = 0; D < DeckCount; ++D) {
    const std::string N = std::to_string(D + 1);
    for (const std::string& Name : {"btnMonitorPlayer1" + N, "btnMonitorPlayer2" + N})
      if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name))) {
        B->SetNumGlyphs(5);
        B->SetTag(D);
        B->OnClick = TNotifyEvent(Desk->Mixer.get(), &TMixer::btnMonitorClick);
        B->OnGetGlyphIndex = Switch;
        B->SetEnabled(false);
      }
    // The deck's play modes show whether they are on.
    for (const std::string& Name : {"btnSinglePlay" + N, "btnLoop" + N, "btnShuffle" + N})
      if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name))) B->OnGetGlyphIndex = Switch;
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnLoopSampler" + N))) {
      B->SetTag(D);
      B->OnClick = TNotifyEvent(Desk->LoopSamplers.get(), &TLoopSamplers::btnLoopSamplerClick);
    }
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnMutePlayer" + N))) {
      B->SetTag(D);
      B->OnClick = TNotifyEvent(Desk->Mixer.get(), &TMixer::btnMuteClick);
      B->OnGetGlyphIndex = Switch;
    }
    // The strip's parts step the visual mode; their backgrounds are skin bitmap 0 on
    // decks 1 and 2 and 4 on deck 3.
    for (const char* Part : {"ImageVisual", "Level_L", "Level_R", "Spectrum", "Oscope", "ScrollLabel"})
      if (auto* C = StripPart(*this, Part, D)) {
        C->SetTag(D);
        C->OnClick = TNotifyEvent(Desk->Feed.get(), &TDisplayFeed::imageVisualClick);
        SetTag2(C, D == 2 ? 4 : 0);
      }
    if (auto* S = dynamic_cast<TMMSpectrum*>(StripPart(*this, "Spectrum", D))) {
      // The bands of the scale reach up to 20 kHz: a 1024-point transform at 44.1 kHz.
      S->SetFFTLength(1024);
      S->SetSampleRate(44100);
      S->SetSpotSpace(0);
      S->SetDecay(5);
      // A full-scale sine through the analysis window reaches the box's top.
      S->SetVerticalScale(50);
      S->SetOnDrawBar(TMMSpectrumDrawBar(Painter.get(), &TSkinPainter::SpectrumDrawBar));
      S->SetOnGetXScale(TMMSpectrumGetXScale(Painter.get(), &TSkinPainter::SpectrumGetXScale));
      S->OnClearBackground = TMMSpectrumClear(Painter.get(), &TSkinPainter::DIBClearSpectrumBackground);
    }
    if (auto* O = dynamic_cast<TMMOscope*>(StripPart(*this, "Oscope", D)))
      O->OnDrawLine = TMMOscopeDrawLine(Painter.get(), &TSkinPainter::OscopeDrawLine);
    if (Desk->Decks[D]->View().ledPreload) {
      SetTag2(Desk->Decks[D]->View().ledPreload, D == 2 ? 4 : 0);
      Desk->Decks[D]->View().ledPreload->SetOnDrawBar(TMMLEDDrawBar(Painter.get(), &TSkinPainter::ledPreloadDrawBar));
    }
    for (const char* Part : {"Level_L", "Level_R"})
      if (auto* L = dynamic_cast<TMMLevel*>(StripPart(*this, Part, D)))
        StripsSkinMeter(L, TMMLevelDrawBar(Painter.get(), &TSkinPainter::LevelDrawBarHoriz));
    if (TMMLEDLABEL* Title = Desk->Decks[D]->View().ScrollLabel) {
      Title->SetScrollSpeed(200);
      Title->OnDrawBitmap = TMMLabelDrawEvent(Painter.get(), &TSkinPainter::LabelTitleDrawBitmap);
    }
    if (auto* Lamp = dynamic_cast<TControl*>(StripPart(*this, "ledLoopSampler", D))) Lamp->SetVisible(false);
    Desk->Feed->SetVisualMode(D);
  }
  Desk->Feed->BuildCueMemPopup();
  // The upright meters rise over the picture of their panel (Tag2 the skin bitmap); the
  // monitor strips' meters share one small block of bitmap 111.
  const struct {
    const char* Name;
    int32_t Background;
  } Upright[] = {{"Level_L1_2", 3},     {"Level_R1_2", 3},     {"Level_L2_2", 3},      {"Level_R2_2", 3},
                 {"Level_L3_2", 3},     {"Level_R3_2", 3},     {"Level_L_S", 3},       {"Level_R_S", 3},
                 {"Level_L_Master", 3}, {"Level_R_Master", 3}, {"Level_L_Monitor", 3}, {"Level_R_Monitor", 3},
                 {"Level_L_Record", 6}, {"Level_R_Record", 6}, {"AGCInputLevel", 141}, {"AGCOutputLevel", 141},
                 {"LevelMonitor1", -2}, {"LevelMonitor2", -2}, {"LevelMonitor3", -2},  {"LevelMonitor4", -2}};
  for (const auto& U : Upright)
    if (auto* L = dynamic_cast<TMMLevel*>(FindComponent(U.Name))) {
      L->SetKind(lkVertical);
      SetTag2(L, U.Background);
      StripsSkinMeter(L, TMMLevelDrawBar(Painter.get(), &TSkinPainter::LevelDrawBarVert));
    }
  for (const char* Name : {"btnMuteSampler", "btnMuteMaster", "btnMuteMonitor"})
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name))) {
      B->OnClick = TNotifyEvent(Desk->Mixer.get(), &TMixer::btnMuteClick);
      B->OnGetGlyphIndex = Switch;
    }
  // The cue buttons keep their resting picture while held; the monitor strips' small
  // position sliders show in their thumb which third of the title plays.
  for (int32_t D = 0; D < DeckCount; ++D)
    for (const std::string& Name : {"btnCue" + std::to_string(D + 1), "btnCuePlay" + std::to_string(D + 1)})
      if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name)))
        B->OnGetGlyphIndex = TMMGetGylphIndex(this, &TMainForm::btnCueGetGlyphIndex);
  for (int32_t N = 1; N <= 4; ++N)
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(FindComponent("PosSliderMonitor" + std::to_string(N))))
      S->OnGetThumbGlyphIndex = TMMGetGylphIndex(this, &TMainForm::LittleSliderGetThumbGlyphIndex);
  // The automatic-play switch shows its state like the other switches.
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnAutoFade"))) B->OnGetGlyphIndex = Switch;
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnMonitorSampler"))) {
    B->SetNumGlyphs(5);
    B->OnClick = TNotifyEvent(Desk->Mixer.get(), &TMixer::btnMonitorClick);
    B->OnGetGlyphIndex = Switch;
    B->SetEnabled(false);
  }
  using TLetterHandler = void (TFunctionButtons::*)(TObject*);
  const TLetterHandler Letters[3] = {&TFunctionButtons::btn_AClick, &TFunctionButtons::btn_BClick,
                                     &TFunctionButtons::btn_CClick};
  const char* LetterNames[3] = {"btn_A", "btn_B", "btn_C"};
  for (int32_t L = 0; L < 3; ++L)
    for (int32_t D = 0; D < DeckCount; ++D)
      if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(LetterNames[L] + std::to_string(D + 1)))) {
        B->SetTag(D);
        B->OnClick = TNotifyEvent(Desk->FunctionButtons.get(), Letters[L]);
      }
}
