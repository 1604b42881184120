#pragma once
// The designer component of a form. Its properties are stored with the form; while the
// program runs its only effect is RuntimeHeight, the form's client height once loaded.
#include "MMHook.h"

class TMMDesigner : public TMMWndProcComponent {
  MM_DECLARE_CLASS(TMMDesigner, TMMWndProcComponent)
 public:
  explicit TMMDesigner(TComponent* AOwner);

  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool Value) { FAutoUpdate = Value; }
  bool Update() const { return FUpdate; }
  void SetUpdate(bool Value) { FUpdate = Value; }
  bool Sound() const { return FSound; }
  void SetSound(bool Value) { FSound = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  int32_t LineWidth() const { return FLineWidth; }
  void SetLineWidth(int32_t Value) { FLineWidth = Value; }
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value) { FMargin = Value; }
  bool ShowButton() const { return FShowButton; }
  void SetShowButton(bool Value) { FShowButton = Value; }
  // -1 keeps the designed height.
  int32_t RuntimeHeight() const { return FRuntimeHeight; }
  void SetRuntimeHeight(int32_t Value) { FRuntimeHeight = Value; }

 protected:
  void Loaded() override;

 private:
  bool FActive = true, FAutoUpdate = true, FUpdate = false, FSound = true;
  TColor FColor = clRed;
  int32_t FLineWidth = 1, FMargin = 6;
  bool FShowButton = false;
  int32_t FRuntimeHeight = -1;
};
