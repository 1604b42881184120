#pragma once
// The scenes of the skinned and LED controls' golden pictures, drawn from the committed
// skin. "Meters": the LED gauge at 37 %, the clock at 10:08:30 over its dial, the scroller
// in the middle of a pass over its background, and the percentage gauge in its five kinds,
// at the depth given to the DIB controls. "Skinned": on a filled panel with a bevel,
// buttons of three strips in their states (one made grey), the switch, a glyph grid image
// and a transparent label, a slider and a tiled fader, four cascaded LED digits showing
// 345 with the first one blank, a bitmap label, the check box in three states, the LED
// label in its three fonts (one without unlit dots) and the scroll panel with its locator.
// Shared by the headless and Qt tests and the X11 check.
#include <string>

#include "SkinSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCheck.h"
#include "controls/MMClock.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMFill.h"
#include "controls/MMGauge.h"
#include "controls/MMLEDLbl.h"
#include "controls/MMLblEx.h"
#include "controls/MMScrlr.h"
#include "controls/MMScroll.h"
#include "rtl/SysUtils.h"

namespace mmskinscene {

template <typename T>
T* Place(TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* C = new T(Parent);
  C->SetParent(Parent);
  C->SetBounds(X, Y, W, H);
  return C;
}

struct TMeters {
  TMMLEDGauge* Gauge = nullptr;
  TMMClock* Clock = nullptr;
  TMMScroller* Scroller = nullptr;
  TMMGauge* Kinds[5] = {};
};

// 300 x 190; Bits is the depth of the LED gauge, the clock and the scroller.
inline void BuildMeters(TForm* Form, TMeters& S, int32_t Bits) {
  Form->SetBorderStyle(bsNone);
  Form->SetColor(TColor(0x303030));
  Form->SetBounds(0, 0, 300, 190);
  TMMBitmapList* Skin = skin::LoadSkin(Form);
  S.Gauge = Place<TMMLEDGauge>(Form, 4, 4, 200, 17);
  S.Gauge->SetBitsPerPixel(Bits);
  S.Gauge->SetSpotWidth(3);
  S.Gauge->SetProgress(37);
  S.Clock = Place<TMMClock>(Form, 4, 26, 92, 92);
  S.Clock->SetBitsPerPixel(Bits);
  S.Clock->SetBackGroundDIB(Skin->GetBitmap(skin::Dial));
  S.Clock->SetUseBackGroundDIB(true);
  S.Clock->SetHourColor(clYellow);
  S.Clock->SetMinThickness(3);
  SetNowForTesting(EncodeTime(10, 8, 30, 500));
  S.Clock->UpdateTime();
  SetNowForTesting(-1);
  S.Scroller = Place<TMMScroller>(Form, 98, 26, 0, 0);
  S.Scroller->SetBitsPerPixel(Bits);
  S.Scroller->SetBackGroundDIB(Skin->GetBitmap(skin::ScrollerBack));
  S.Scroller->SetUseBackGroundDIB(true);
  S.Scroller->SetAutoSize(false);
  S.Scroller->SetAutoSize(true);
  S.Scroller->Font()->SetColor(clWhite);
  S.Scroller->Text()->Add("Rudurerudo");
  S.Scroller->Text()->Add("On the air");
  S.Scroller->SetHorizStart(hpLeftLeft);
  S.Scroller->SetHorizEnd(hpRightRight);
  S.Scroller->SetScrollPosX(70);
  S.Scroller->SetScrollPosY(12);
  const TMMGaugeKind Kinds[5] = {gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle};
  for (int32_t K = 0; K < 5; ++K) {
    TMMGauge* G = Place<TMMGauge>(Form, 4 + 58 * K, 126, 54, 58);
    G->SetKind(Kinds[K]);
    G->SetForeColor(clNavy);
    G->SetColor(TColor(0x303030));
    G->SetProgress(37);
    G->SetShowText(K != 3 && K != 4);
    S.Kinds[K] = G;
  }
}

struct TSkinned {
  TMMBitmapList* Skin = nullptr;
  TMMPanelFill* Panel = nullptr;
  TMMBitmapButton* Buttons[4] = {};
  TMMBitmapButton* Switch = nullptr;
  TMMBitmapListImageEx* Grid = nullptr;
  TMMLabelEx* Label = nullptr;
  TMMBitmapSlider* Slider = nullptr;
  TMMBitmapSlider* Fader = nullptr;
  TMMBitmapLEDDigit* Digits[4] = {};
  TMMBitmapLabel* BitmapLabel = nullptr;
  TMMBitmapCheckBox* Boxes[3] = {};
  TMMLEDLABEL* LED[3] = {};
  TMMScrollPanel* Scroll = nullptr;
};

// 320 x 200.
inline void BuildSkinned(TForm* Form, TSkinned& S) {
  Form->SetBorderStyle(bsNone);
  Form->SetColor(TColor(0x303030));
  Form->SetBounds(0, 0, 320, 200);
  S.Skin = skin::LoadSkin(Form);
  S.Panel = Place<TMMPanelFill>(Form, 0, 0, 320, 200);
  S.Panel->Bevel()->SetBevelOuter(bvRaised);
  S.Panel->Bevel()->SetBorderWidth(2);
  S.Panel->SetBitmapList(S.Skin);
  S.Panel->SetBitmapIndex(skin::PanelTile);
  TMMPanelFill* P = S.Panel;
  // Buttons: normal; down; disabled; the icon in its made grey glyph (the pointer away).
  const int32_t Strips[3] = {skin::Button4, skin::Button3, skin::Button2};
  for (int32_t K = 0; K < 3; ++K) {
    TMMBitmapButton* B = Place<TMMBitmapButton>(P, 6 + 52 * K, 6, 48, 28);
    B->SetBitmapList(S.Skin);
    B->SetBitmapIndex(Strips[K]);
    B->SetNumGlyphs(4 - K);
    B->SetButtonStyle(TMMButtonStyle::bsNone);
    B->Font()->SetColor(clWhite);
    S.Buttons[K] = B;
  }
  S.Buttons[0]->SetCaption("Play");
  S.Buttons[1]->SetDown(true);
  S.Buttons[2]->SetEnabled(false);
  S.Buttons[3] = Place<TMMBitmapButton>(P, 162, 6, 28, 28);
  S.Buttons[3]->SetBitmapList(S.Skin);
  S.Buttons[3]->SetBitmapIndex(skin::Icon);
  S.Switch = Place<TMMBitmapButton>(P, 196, 8, 24, 24);
  S.Switch->SetBitmapList(S.Skin);
  S.Switch->SetBitmapIndex(skin::Switch);
  S.Switch->SetButtonStyle(TMMButtonStyle::bsNone);
  S.Switch->SetSwitch(true);
  S.Grid = Place<TMMBitmapListImageEx>(P, 226, 10, 30, 20);
  S.Grid->SetBitmapList(S.Skin);
  S.Grid->SetBitmapIndex(skin::Grid);
  S.Grid->SetNumGlyphs(4);
  S.Grid->SetNumRows(3);
  S.Grid->SetRowIndex(1);
  S.Grid->SetGlyphIndex(1);
  S.Label = Place<TMMLabelEx>(P, 262, 12, 50, 18);
  S.Label->SetAutoSize(false);
  S.Label->SetTransparent(true);
  S.Label->Font()->SetColor(clYellow);
  S.Label->SetCaption("Cue 1");
  // A slider over the long track and a fader over the short one, tiled.
  S.Slider = Place<TMMBitmapSlider>(P, 6, 42, 200, 16);
  S.Slider->SetBitmapList(S.Skin);
  S.Slider->SetBitmapIndex(skin::TrackLong);
  S.Slider->SetBitmapThumbIndex(skin::Thumb);
  S.Slider->SetNumThumbGlyphs(3);
  S.Slider->SetPosition(3);
  S.Fader = Place<TMMBitmapSlider>(P, 272, 40, 40, 110);
  S.Fader->SetOrientation(orVertical);
  S.Fader->SetBitmapList(S.Skin);
  S.Fader->SetBitmapIndex(skin::FaderShort);
  S.Fader->SetBitmapThumbIndex(skin::FaderCap);
  S.Fader->SetNumThumbGlyphs(3);
  S.Fader->SetPosition(7);
  // 345 on four cascaded digits, the first one blank.
  for (int32_t K = 0; K < 4; ++K) {
    TMMBitmapLEDDigit* D = Place<TMMBitmapLEDDigit>(P, 42 - 12 * K, 64, 0, 0);
    D->SetBitmapList(S.Skin);
    D->SetNumGlyphs(2);
    D->SetBitmapIndex(skin::Digits);
    D->SetCascadeValues(true);
    if (K > 0) S.Digits[K - 1]->SetConnect(D);
    S.Digits[K] = D;
  }
  S.Digits[3]->SetZeroBlank(true);
  S.Digits[0]->SetValue(345);
  S.BitmapLabel = Place<TMMBitmapLabel>(P, 60, 70, 0, 0);
  S.BitmapLabel->SetBitmapList(S.Skin);
  S.BitmapLabel->SetBitmapIndex(skin::LabelFont);
  S.BitmapLabel->SetCaption("Skin 01");
  const char* Captions[3] = {"One", "Two", "Three"};
  for (int32_t K = 0; K < 3; ++K) {
    TMMBitmapCheckBox* C = Place<TMMBitmapCheckBox>(P, 128, 62 + 20 * K, 80, 18);
    C->SetBitmapList(S.Skin);
    C->SetBitmapIndex(skin::CheckBox);
    C->SetCaption(Captions[K]);
    C->FontInactive()->SetColor(clWhite);
    C->SetAllowGrayed(true);
    S.Boxes[K] = C;
  }
  S.Boxes[1]->SetState(cbChecked);
  S.Boxes[2]->SetState(cbGrayed);
  // The LED label in its three fonts.
  S.LED[0] = Place<TMMLEDLABEL>(P, 6, 96, 0, 0);
  S.LED[0]->SetCaption("12:34");
  S.LED[1] = Place<TMMLEDLABEL>(P, 6, 126, 0, 0);
  S.LED[1]->SetFontSize(fs11x13);
  S.LED[1]->SetCaption("Left");
  S.LED[2] = Place<TMMLEDLABEL>(P, 64, 126, 0, 0);
  S.LED[2]->SetFontSize(fs11x13_bold);
  S.LED[2]->SetDrawInactive(false);
  S.LED[2]->SetLEDColor(clYellow);
  S.LED[2]->SetCaption("Bold");
  S.Scroll = Place<TMMScrollPanel>(P, 6, 160, 220, 18);
  S.Scroll->SetSlider(250, 600);
  S.Scroll->SetCaption("Zoom");
  S.Scroll->SetLocator(700);
}

// The golden picture's file for a scene.
inline std::string GoldenName(const std::string& Scene, int32_t Bits = 0) {
  return "skinscene_" + Scene + (Bits ? std::to_string(Bits) : std::string()) + ".bmp";
}

}  // namespace mmskinscene
