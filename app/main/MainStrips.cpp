// The decks' display strips and their visual modes, and the window's drawing handlers:
// backgrounds from the skin, level bars, spectrum bars and scale, oscilloscope, preload
// gauges and the equaliser's curve.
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

TControl* StripPart(TMainForm* F, const char* Name, int32_t Deck) {
  return dynamic_cast<TControl*>(F->FindComponent(Name + std::to_string(Deck + 1)));
}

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

int32_t DeckOfTag(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  return C ? int32_t(C->Tag()) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Visual modes.

void TMainForm::ShowCueControls(int32_t Deck, bool Visible) {
  if (Deck < 0 || Deck > 1) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  if (P.ImgCueMem) P.ImgCueMem->SetVisible(Visible);
  if (P.ImgCueClear) P.ImgCueClear->SetVisible(Visible);
  for (auto* I : P.ImgCuePt)
    if (I) I->SetVisible(Visible);
}

void TMainForm::SetVisualMode(int32_t Deck) {
  if (Deck < 0 || Deck >= DeckCount) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  const int32_t Mode = P.VisualMode;
  if (Mode != 7) ShowCueControls(Deck, false);
  auto Set = [&](const char* Name, bool On) {
    if (TControl* C = StripPart(this, Name, Deck)) C->SetVisible(On);
  };
  // The title line has a box of its own above the display, and shows in every mode; the
  // title mode leaves the display empty.
  Set("ImageVisual", Mode == -1 || Mode == 0 || Mode == 6);
  Set("Level_L", Mode == 0);
  Set("Level_R", Mode == 0);
  Set("Spectrum", Mode >= 1 && Mode <= 4);
  Set("Oscope", Mode == 5);
  if (Mode >= 1 && Mode <= 4) {
    P.SpectrumBarMode = Mode <= 2 ? 3 : 1;
    if (auto* S = dynamic_cast<TMMSpectrum*>(StripPart(this, "Spectrum", Deck))) {
      S->SetNumPeaks(Mode == 1 || Mode == 3 ? 1 : 0);
      S->SetSpace(Mode <= 2 ? 1 : 0);
      S->UpdateScales();
    }
  } else if (Mode == 6) {
    Desk->Decks[Deck]->SetTitleText((""));
    Desk->Decks[Deck]->ShowLoopState((Desk->Decks[Deck]->Channel() ? int32_t(P.PlayPosition) : 0));
  } else if (Mode == 7) {
    ShowCueControls(Deck, true);
  }
}

void TMainForm::imageVisualClick(TObject* Sender) {
  const int32_t Deck = DeckOfTag(Sender);
  if (Deck < 0 || Deck >= DeckCount) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  if (P.VisualMode == 7) return;
  P.VisualMode = P.VisualMode + 1 > 6 ? -1 : P.VisualMode + 1;
  SetVisualMode(Deck);
}

void TMainForm::SetCueMemoryView(int32_t Deck, bool On) {
  if (Deck < 0 || Deck > 1) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  if (On && P.VisualMode != 7) {
    P.PrevVisualMode = P.VisualMode;
    P.VisualMode = 7;
    SetVisualMode(Deck);
  } else if (!On && P.VisualMode == 7) {
    P.VisualMode = P.PrevVisualMode;
    SetVisualMode(Deck);
  }
}

// The display's menu: every part of a deck's display opens it (decks 1 and 2 with their
// cue images too); its deck is the part's Tag.
void TMainForm::BuildCueMemPopup() {
  CueMemPopup = new TCoolMenu(this);
  CueMemPopup->SetName("CueMemPopup");
  CueMemPopup->OnPopup = TNotifyEvent(this, &TMainForm::CueMemPopupPopup);
  const struct {
    const char* Name;
    const char* Caption;
    void (TMainForm::*Click)(TObject*);
  } Items[] = {{"menCueVisualization", "Visualization", &TMainForm::menCueVisualizationClick},
               {"menCueMemory", "Cue Memory", &TMainForm::menCueMemoryClick}};
  for (const auto& I : Items) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    M->SetRadioItem(true);
    M->OnClick = TNotifyEvent(this, I.Click);
    CueMemPopup->Items()->Add(M);
  }
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Desk->Decks[D]->View();
    std::vector<TControl*> Parts;
    for (const char* Part : {"ImageVisual", "Level_L", "Level_R", "Spectrum", "Oscope", "ScrollLabel"})
      Parts.push_back(StripPart(this, Part, D));
    Parts.push_back(P.ImgCueMem);
    Parts.push_back(P.ImgCueClear);
    for (auto* I : P.ImgCuePt) Parts.push_back(I);
    for (TControl* C : Parts)
      if (C) C->SetPopupMenu(CueMemPopup);
  }
}

namespace {

int32_t CueMemPopupDeck(TCoolMenu* Menu) {
  TComponent* C = Menu ? Menu->PopupComponent() : nullptr;
  return C ? std::clamp(int32_t(C->Tag()), 0, DeckCount - 1) : -1;
}

}  // namespace

void TMainForm::CueMemPopupPopup(TObject*) {
  const int32_t Deck = CueMemPopupDeck(CueMemPopup);
  if (Deck < 0) return;
  const bool CueView = Desk->Decks[Deck]->View().VisualMode == 7;
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menCueVisualization"))) M->SetChecked(!CueView);
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menCueMemory"))) M->SetChecked(CueView);
}

void TMainForm::menCueVisualizationClick(TObject*) { SetCueMemoryView(CueMemPopupDeck(CueMemPopup), false); }

void TMainForm::menCueMemoryClick(TObject*) { SetCueMemoryView(CueMemPopupDeck(CueMemPopup), true); }

// ---------------------------------------------------------------------------------
// Backgrounds.

void TMainForm::ClearDIBBackground(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB) {
  auto* C = dynamic_cast<TControl*>(Sender);
  if (!C || !DIB) return;
  CopySkinBlock(List, Tag2(C), DIB, 0, 0, C->Width(), C->Height(), C->Left(), C->Top());
}

void TMainForm::DIBClearBackground(TObject* Sender, TMMDIBCanvas* DIB, const TRect&) {
  ClearDIBBackground(Sender, mainBitmapList, DIB);
}

void TMainForm::DIBClearSpectrumBackground(TObject* Sender, TMMDIBCanvas* DIB, TRect) {
  const int32_t Deck = DeckOfTag(Sender);
  auto* C = dynamic_cast<TControl*>(Sender);
  if (Deck < 0 || Deck >= DeckCount || !SpectrumCanvas[Deck] || !C || !DIB) return;
  BitBlt(DIB->Handle(), 0, 0, C->Width(), C->Height(), SpectrumCanvas[Deck]->Handle(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------------
// Bars, lines and curves.

void TMainForm::DIBLevelDrawBarHoriz(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit,
                                     int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  ClearDIBBackground(Sender, List, DIB);
  DrawLevelBarHoriz(DIB, Rect, L->SpotWidth(), L->SpotSpace(), L->Height(), DIB->Width(), Lit, Peak, L->NumPeaks());
}

void TMainForm::LevelDrawBarHoriz(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit, int32_t Peak) {
  DIBLevelDrawBarHoriz(Sender, mainBitmapList, DIB, Rect, Lit, Peak);
}

void TMainForm::DIBLevelDrawBarVert(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit,
                                    int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  const int32_t Back = Tag2(L);
  const int32_t W = Rect.right - Rect.left, H = Rect.bottom - Rect.top;
  if (Back >= 0) {
    CopySkinBlock(List, Back, DIB, Rect.left, Rect.top, W, H, L->Left(), L->Top());
  } else if (Back >= -2) {
    // The monitor strips' meters share one background block.
    CopySkinBlock(List, 111, DIB, Rect.left, Rect.top, W, H, 2, 1);
  } else {
    DIB->SetDrawColor(clBlack);
    DIB->DIBFillRect(Rect);
  }
  DrawLevelBarVert(DIB, Rect, L->SpotWidth(), L->SpotSpace(), DIB->Height(), Lit, Peak, L->NumPeaks());
}

void TMainForm::LevelDrawBarVert(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit, int32_t Peak) {
  DIBLevelDrawBarVert(Sender, mainBitmapList, DIB, Rect, Lit, Peak);
}

void TMainForm::SpectrumDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots, int32_t Peak) {
  auto* S = dynamic_cast<TMMSpectrum*>(Sender);
  const int32_t Deck = DeckOfTag(Sender);
  if (!S || !DIB || Deck < 0 || Deck >= DeckCount) return;
  // The bars reach the top of the deck's box, however tall.
  DrawSpectrumBar(DIB, SpectrumBarRect[Deck], Rect, Desk->Decks[Deck]->View().SpectrumBarMode, S->SpotHeight(),
                  S->NumPeaks(), Spots, Peak, Rect.bottom - Rect.top);
}

void TMainForm::SpectrumGetXScale(TObject* Sender, int32_t* X1, int32_t* X2) {
  auto* S = dynamic_cast<TMMSpectrum*>(Sender);
  const int32_t Deck = DeckOfTag(Sender);
  if (!S || Deck < 0 || Deck >= DeckCount) return;
  SpectrumBandScale(S->Columns(), Desk->Decks[Deck]->View().SpectrumBarMode, S->FFTLength(), S->SampleRate(), X1, X2);
}

void TMainForm::OscopeDrawLine(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Data) {
  if (!DIB || !Data) return;
  ClearDIBBackground(Sender, mainBitmapList, DIB);
  DrawOscopeLine(DIB, Rect, Data);
}

void TMainForm::ledPreloadDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots) {
  auto* G = dynamic_cast<TMMLEDGauge*>(Sender);
  if (!G || !DIB) return;
  if (Rect.left == 0)
    CopySkinBlock(mainBitmapList, Tag2(G), DIB, 0, 0, DIB->Width(), DIB->Height(), G->Left(), G->Top());
  DrawPreloadBar(DIB, Rect, DIB->Width(), G->SpotWidth(), Spots);
}

void TMainForm::EQResponseDrawDIB(TObject*, TMMDIBCanvas* DIB, const TRect&) {
  if (!DIB) return;
  const std::vector<double> V = Desk->EQ->EQBandValues(DIB->Height());
  if (V.empty()) return;
  DrawEQResponse(DIB, DIB->Width(), DIB->Height(), V);
}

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
      if (auto* C = StripPart(this, Part, D)) {
        C->SetTag(D);
        C->OnClick = TNotifyEvent(this, &TMainForm::imageVisualClick);
        SetTag2(C, D == 2 ? 4 : 0);
      }
    if (auto* S = dynamic_cast<TMMSpectrum*>(StripPart(this, "Spectrum", D))) {
      // The bands of the scale reach up to 20 kHz: a 1024-point transform at 44.1 kHz.
      S->SetFFTLength(1024);
      S->SetSampleRate(44100);
      S->SetSpotSpace(0);
      S->SetDecay(5);
      // A full-scale sine through the analysis window reaches the box's top.
      S->SetVerticalScale(50);
      S->SetOnDrawBar(TMMSpectrumDrawBar(this, &TMainForm::SpectrumDrawBar));
      S->SetOnGetXScale(TMMSpectrumGetXScale(this, &TMainForm::SpectrumGetXScale));
      S->OnClearBackground = TMMSpectrumClear(this, &TMainForm::DIBClearSpectrumBackground);
    }
    if (auto* O = dynamic_cast<TMMOscope*>(StripPart(this, "Oscope", D)))
      O->OnDrawLine = TMMOscopeDrawLine(this, &TMainForm::OscopeDrawLine);
    if (Desk->Decks[D]->View().ledPreload) {
      SetTag2(Desk->Decks[D]->View().ledPreload, D == 2 ? 4 : 0);
      Desk->Decks[D]->View().ledPreload->SetOnDrawBar(TMMLEDDrawBar(this, &TMainForm::ledPreloadDrawBar));
    }
    for (const char* Part : {"Level_L", "Level_R"})
      if (auto* L = dynamic_cast<TMMLevel*>(StripPart(this, Part, D)))
        StripsSkinMeter(L, TMMLevelDrawBar(this, &TMainForm::LevelDrawBarHoriz));
    if (TMMLEDLABEL* Title = Desk->Decks[D]->View().ScrollLabel) {
      Title->SetScrollSpeed(200);
      Title->OnDrawBitmap = TMMLabelDrawEvent(this, &TMainForm::LabelTitleDrawBitmap);
    }
    if (auto* Lamp = dynamic_cast<TControl*>(StripPart(this, "ledLoopSampler", D))) Lamp->SetVisible(false);
    SetVisualMode(D);
  }
  BuildCueMemPopup();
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
      StripsSkinMeter(L, TMMLevelDrawBar(this, &TMainForm::LevelDrawBarVert));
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

void TMainForm::AGCLevelDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Spots, int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  const int32_t W = Rect.right - Rect.left, H = Rect.bottom - Rect.top;
  CopySkinBlock(mainBitmapList, Tag2(L), DIB, 0, 0, W, H, L->Left(), L->Top());
  const bool FromTop = L->Direction() != dirNormal;
  const std::vector<int32_t> Lit = AGCBarSpots(L->Direction() == dirSymetric, Spots, L->NumSpots(), AGCMarkerHalfWidth);
  DrawSpots(DIB, W, H, L->SpotWidth(), L->SpotSpace(), FromTop, Lit, uint32_t(L->Bar1Color()) & 0xFFFFFF);
  // A peak beyond the bar: its spots back from the peak's place.
  if (L->NumPeaks() > 0 && Peak > Spots) {
    std::vector<int32_t> Peaks;
    const int32_t Top = (Lit.empty() ? 0 : Lit.back() + 1) + Peak - Spots - 1;
    for (int32_t K = 0; K < L->NumPeaks(); ++K) Peaks.push_back(Top - K);
    DrawSpots(DIB, W, H, L->SpotWidth(), L->SpotSpace(), FromTop, Peaks, VisColorValue(23));
  }
}
