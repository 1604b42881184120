#pragma once
// The rotary knob: a background picture inside an optional circular tick scale, with a
// handle that marks the value on an arc from StartAngle (MinValue) clockwise to EndAngle
// (MaxValue). Turned by dragging around its centre or, in up-down mode, vertically, and
// stepped by keys. The picture, scale and focus frame are drawn once into a cached
// background; each paint draws only the handle over it.
//
// Threads: Value may be set from any thread (a timer); it takes the control's state lock
// and repaints on the GUI thread. Everything else runs on the GUI thread.
#include <cstdint>

#include "core/MMObjVis.h"
#include "displays/MMScale.h"

MM_DECLARE_EXCEPTION(EMMWheelError, Exception);

namespace MMWheel {
enum TMMFocusAction { faHandleColor, faFrameRect, faAll };
}

enum TMMHandleStyle { hsEllipse, hsOwnerDraw };

using TMMDrawHandleEvent =
    TDelegate<void(TObject* Sender, TCanvas* Canvas, const TRect& Rect, TPoint Origin, bool Focused)>;

class TMMCustomWheel : public TMMCustomControl {
  MM_DECLARE_CLASS(TMMCustomWheel, TMMCustomControl)
 public:
  using TMMFocusAction = MMWheel::TMMFocusAction;

  explicit TMMCustomWheel(TComponent* AOwner);
  ~TMMCustomWheel() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  int32_t Value() const;
  void SetValue(int32_t NewValue);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value);
  // Degrees, kept within 0 .. 360.
  int32_t StartAngle() const { return FStartAngle; }
  void SetStartAngle(int32_t Value);
  int32_t EndAngle() const { return FEndAngle; }
  void SetEndAngle(int32_t Value);
  TColor HandleColor() const { return FHandleColor; }
  void SetHandleColor(TColor Value);
  TColor FocusedColor() const { return FFocusedColor; }
  void SetFocusedColor(TColor Value);
  TMMFocusAction FocusAction() const { return FFocusAction; }
  void SetFocusAction(TMMFocusAction Value);
  TMMHandleStyle HandleStyle() const { return FHandleStyle; }
  void SetHandleStyle(TMMHandleStyle Value);
  bool UpDown() const { return FUpDown; }
  void SetUpDown(bool Value) { FUpDown = Value; }
  // 0 ScrollSize, 1 LineStep, 2 PageStep: a value below 1 raises EMMWheelError.
  int32_t GetStep(int32_t Index) const { return FSteps[Index]; }
  void SetStep(int32_t Index, int32_t Value);
  int32_t ScrollSize() const { return FSteps[0]; }
  void SetScrollSize(int32_t Value) { SetStep(0, Value); }
  int32_t LineStep() const { return FSteps[1]; }
  void SetLineStep(int32_t Value) { SetStep(1, Value); }
  int32_t PageStep() const { return FSteps[2]; }
  void SetPageStep(int32_t Value) { SetStep(2, Value); }
  // The stored radius, or (0) the one that fits.
  int32_t Radius();
  void SetRadius(int32_t Value);
  int32_t HandleSize() const { return FHandleSize; }
  void SetHandleSize(int32_t Value);
  int32_t HandleMargin() const { return FHandleMargin; }
  void SetHandleMargin(int32_t Value);
  int32_t FrameSpace() const { return FFrameSpace; }
  void SetFrameSpace(int32_t Value);
  int32_t ScaleMargin() const { return FScaleMargin; }
  void SetScaleMargin(int32_t Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  TBitmap* BackBmp() const { return FBackBmp; }
  // Nil loads the picture "BM_WHEEL" again.
  void SetBackBmp(TBitmap* Value);
  TMMScale* Scale() const { return FScale; }
  void SetScale(TMMScale* Value) { FScale->Assign(Value); }

  // The handle's angle in degrees (0 .. 359), counter-clockwise from 3 o'clock.
  int32_t Angle() const;
  void AdjustSize();
  // Whether a background is cached now.
  bool BackgroundCached() const { return FBackground != nullptr; }
  // How often the background has been drawn.
  int32_t BackgroundBuilds() const { return FBuilds; }

  TNotifyEvent OnChange;
  TMMDrawHandleEvent OnDrawHandle;
  TMMPaintEvent OnPaint;

 protected:
  void Loaded() override;
  void Paint() override;
  void BevelChanged() override;
  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Changed() override;
  virtual void DrawHandle(int32_t Angle);
  virtual void Change();
  virtual void DoDrawHandle(const TRect& Rect, TPoint Origin, bool Focused);

 private:
  int32_t ScaleRoom() const;
  void UpdateAngle();
  void DropBackground();
  void BuildBackground();
  void PointToValue(int32_t X, int32_t Y);
  void ScaleChanged(TObject* Sender);
  bool Loading() const;
  void InvalidateNow();

  int32_t FMinValue = 0, FMaxValue = 10, FValue = 0;
  int32_t FStartAngle = 225, FEndAngle = 315;
  TColor FHandleColor = clMaroon, FFocusedColor = clRed;
  TMMFocusAction FFocusAction = MMWheel::faAll;
  TMMHandleStyle FHandleStyle = hsEllipse;
  bool FUpDown = false;
  int32_t FSteps[3] = {160, 1, 2};
  int32_t FRadius = 0, FHandleSize = 4, FHandleMargin = 4, FFrameSpace = 4, FScaleMargin = 3;
  bool FTransparent = true, FAutoSize = true;
  TBitmap* FBackBmp = nullptr;
  TBitmap* FBackground = nullptr;
  TMMScale* FScale = nullptr;
  int32_t FAngle = 0;
  int32_t FBuilds = 0;
  bool FDragging = false;
  int32_t FDragY = 0, FDragValue = 0;
};

class TMMWheel : public TMMCustomWheel {
  MM_DECLARE_CLASS(TMMWheel, TMMCustomWheel)
 public:
  using TMMCustomWheel::TMMCustomWheel;
};
