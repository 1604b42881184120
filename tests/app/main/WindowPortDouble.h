#pragma once
// A window port over components of its own: found by name, with second tags and switch
// states kept as the window keeps them; lamps and labels are left as they are.
#include <map>
#include <string>

#include "controls/MMCtrl.h"
#include "main/WindowPort.h"
#include "rtl/Classes.h"

namespace maintest {

class TWindowPortDouble : public TWindowPort {
 public:
  TWindowPortDouble() : Owner(new TComponent(nullptr)) {}
  ~TWindowPortDouble() override { Owner->Free(); }
  TWindowPortDouble(const TWindowPortDouble&) = delete;
  TWindowPortDouble& operator=(const TWindowPortDouble&) = delete;

  // Components made on Owner are the window's.
  template <typename C>
  C* Make(const char* Name) {
    auto* Made = new C(Owner);
    Made->SetName(Name);
    return Made;
  }

  TComponent* MainComponent(const std::string& Name) override { return Owner->FindComponent(Name); }
  int32_t Tag2(TComponent* C) const override {
    auto I = Tags.find(C);
    return I == Tags.end() ? 0 : I->second;
  }
  void SetTag2(TComponent* C, int32_t V) override { Tags[C] = V; }
  int32_t SliderPosition(const std::string& Name) override {
    auto* S = dynamic_cast<TMMBitmapSlider*>(MainComponent(Name));
    return S ? S->Position() : 0;
  }
  void SetSliderPosition(const std::string& Name, int32_t Position) override {
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(MainComponent(Name))) S->SetPosition(Position);
  }
  void SetLampGlyph(TMMBitmapListImage*, int32_t, bool, bool) override {}
  void ShowDBLabels(TMMBitmapLabel*, TMMBitmapLabel*, float) override {}
  void SetSwitch(TMMBitmapButton* B, bool On) override { Tags[B] = On; }
  void ToggleState(TMMBitmapButton* B) override { Tags[B] = Tag2(B) == 0; }
  int32_t EnterHandler() override { return ++Handlers; }
  void LeaveHandler() override { --Handlers; }
  void ShowDeviceError(TVIRurerEngine*) override {}
  void UpdatePitchRangeCaptions() override {}

  TComponent* Owner;
  std::map<TComponent*, int32_t> Tags;
  int32_t Handlers = 0;
};

}  // namespace maintest
