#pragma once
// A small lamp without a window: a rectangle inside its bevel, filled with LEDColor when
// lit and with Color when dark, with an optional centred caption, or painted by its
// owner. Switching it without a caption draws only the lamp, at once and without
// erasing, so that it can blink at the music's tempo.
//
// Threads: SetEnabled (the lamp) may be called from any thread; it takes the control's
// state lock and draws under the canvas lock. Everything else runs on the GUI thread.
#include "core/MMObjVis.h"

class TMMLED : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMLED, TMMGraphicControl)
 public:
  explicit TMMLED(TComponent* AOwner);

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Lit or dark; this takes the place of the control's Enabled and never disables it.
  bool Enabled() const { return FLit; }
  void SetEnabled(bool Value) override;
  TColor LEDColor() const { return FLEDColor; }
  void SetLEDColor(TColor Value);

  TMMPaintEvent OnPaint;

 protected:
  void Paint() override;
  void BevelChanged() override;
  void WndProc(TMessage& Message) override;

 private:
  void UpdateLampRect();
  void DrawLamp();

  std::atomic<bool> FLit{true};
  TColor FLEDColor = clLime;
  TRect FLampRect{};
};
