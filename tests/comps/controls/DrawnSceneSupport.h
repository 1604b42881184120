#pragma once
// The scene of the drawn controls' golden pictures, shared by the headless and Qt tests
// and the X11 check (460 x 300, borderless): a time panel with its locator, a slider with
// its scale, a wheel, an LED switched off, a fade-time control, two speed buttons of one
// group (the second latched), a plain and a faced spin button with its middle strip,
// then an owner-drawn list box with a selected and a highlighted row, a closed combo box
// whose list is wider than itself, a colour button, a number edit and a group list. The
// spin button has the focus. The combo's dropped list and the colour button's pop-up are
// windows of their own, with pictures of their own.
#include <string>

#include "controls/MMButton.h"
#include "controls/MMClrBtn.h"
#include "controls/MMCombo.h"
#include "controls/MMEdit.h"
#include "controls/MMFadeTime.h"
#include "controls/MMGroups.h"
#include "controls/MMLEDS.h"
#include "controls/MMLstBox.h"
#include "controls/MMSlider.h"
#include "controls/MMSpin.h"
#include "controls/MMTPanel.h"
#include "controls/MMWheel.h"

namespace mmdrawnscene {

template <typename T>
T* Put(TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* C = new T(Parent);
  C->SetParent(Parent);
  C->SetBounds(X, Y, W, H);
  return C;
}

struct TScene {
  TMMTimePanel* Ruler = nullptr;
  TMMSlider* Slider = nullptr;
  TMMWheel* Wheel = nullptr;
  TMMLED* Lamp = nullptr;
  TMMFadeTime* Fade = nullptr;
  TMMSpeedButton* Buttons[2] = {};
  TMMSpinButton* Spin = nullptr;
  TMMSpinButton* FacedSpin = nullptr;
  TMMListBox* List = nullptr;
  TMMComboBox* Combo = nullptr;
  TMMColorButton* Colour = nullptr;
  TMMNumberEdit* Number = nullptr;
  TMMGroupList* Groups = nullptr;
};

// Builds the scene; Show shows the form and gives the spin button the focus.
inline void Build(TForm* Form, TScene& S) {
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(30, 30, 460, 300);
  Form->SetColor(TColor(0x303030));
  S.Ruler = Put<TMMTimePanel>(Form, 4, 4, 450, 24);
  S.Ruler->SetRange(0, 60000, 0, 1000, 500);
  S.Ruler->SetDisplayX(0, 60000);
  S.Ruler->SetLocator(12000);
  S.Slider = Put<TMMSlider>(Form, 4, 34, 200, 50);
  S.Slider->Scale()->SetVisible(true);
  S.Slider->SetRange(0, 100);
  S.Slider->SetPosition(40);
  S.Wheel = Put<TMMWheel>(Form, 214, 34, 60, 60);
  S.Wheel->SetValue(7);
  S.Lamp = Put<TMMLED>(Form, 284, 34, 30, 14);
  S.Fade = Put<TMMFadeTime>(Form, 4, 100, 203, 80);
  S.Fade->SetLocator(400);
  for (int I = 0; I < 2; ++I) {
    S.Buttons[I] = Put<TMMSpeedButton>(Form, 214 + 60 * I, 100, 56, 26);
    S.Buttons[I]->SetCaption(I ? "Two" : "One");
    S.Buttons[I]->SetGroupIndex(1);
  }
  S.Buttons[1]->SetDown(true);
  S.Spin = Put<TMMSpinButton>(Form, 340, 34, 21, 28);
  S.FacedSpin = Put<TMMSpinButton>(Form, 380, 34, 23, 38);
  S.FacedSpin->SetButtonFace(true);
  S.FacedSpin->SetMiddleButton(true);
  S.FacedSpin->SetValue(50);

  S.List = Put<TMMListBox>(Form, 4, 190, 150, 104);
  S.List->SetStyle(lbOwnerDrawFixed);
  S.List->SetScrollBars(ssNone);
  S.List->SetColor(clWhite);
  S.List->SetSelectedColor(clNavy);
  S.List->SetHighLightFontColor(clRed);
  for (const char* T : {"Intro", "Verse", "Chorus", "Bridge", "Outro"}) S.List->Items()->Add(T);
  S.List->SetItemIndex(1);
  S.List->SetHighLightIndex(0, 3);
  S.Combo = Put<TMMComboBox>(Form, 160, 190, 120, 24);
  S.Combo->SetStyle(csOwnerDrawFixed);
  for (const char* T : {"red", "green", "blue"}) S.Combo->Items()->Add(T);
  S.Combo->SetItemIndex(1);
  S.Combo->SetListBoxWidth(200);
  S.Colour = Put<TMMColorButton>(Form, 160, 222, 43, 21);
  S.Colour->SetValue(clBlue);
  S.Colour->SetFocusColor(clYellow);
  S.Number = Put<TMMNumberEdit>(Form, 290, 190, 60, 22);
  S.Number->SetMaxValue(500);
  S.Number->SetValue(125);
  S.Groups = Put<TMMGroupList>(Form, 356, 190, 100, 104);
  const int32_t Rock = S.Groups->Add(0, "Rock");
  S.Groups->AddChild(Rock, "Live");
  S.Groups->Add(0, "Jazz");
}

inline void Show(TForm* Form, TScene& S) {
  Form->Show();
  S.Spin->SetFocus();
  S.Lamp->SetEnabled(false);
}

// The golden pictures: the form, the combo's dropped list, the colour pop-up.
inline std::string GoldenName(const std::string& Part) { return "drawnscene_" + Part + ".bmp"; }

}  // namespace mmdrawnscene
