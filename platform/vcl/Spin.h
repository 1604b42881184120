#pragma once
// Spin controls: a pair of arrow buttons (TSpinButton) and an edit for whole numbers
// with such a pair inside it (TSpinEdit). The arrow pair is also the base of the
// up-down control (vcl/ComCtrls.h).
#include <cstdint>

#include "vcl/Controls.h"
#include "vcl/StdWinCtrls.h"

// Two arrow buttons, one above the other (or, horizontal, left and right). A press
// steps at once; held down it repeats, first after 400 ms, then every 100 ms, on the
// platform's clock.
class TArrowButtons : public TCustomControl {
  MM_DECLARE_CLASS(TArrowButtons, TCustomControl)
 public:
  explicit TArrowButtons(TComponent* AOwner);
  bool Horizontal() const { return FHorizontal; }
  void SetHorizontal(bool Value);
  // The button held: 1 the up (right) one, -1 the down (left) one, 0 none.
  int32_t Pressed() const { return FPressed; }
  void WndProc(TMessage& Message) override;

 protected:
  // One step: Up for the up (right) button.
  virtual void Step(bool Up) = 0;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // The up (right) button's half of the control.
  TRect UpRect();
  TRect DownRect();

 private:
  void StopRepeat();
  bool FHorizontal = false;
  int32_t FPressed = 0;
};

class TSpinButton : public TArrowButtons {
  MM_DECLARE_CLASS(TSpinButton, TArrowButtons)
 public:
  explicit TSpinButton(TComponent* AOwner);
  // Focused at each step, when set.
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);

  TNotifyEvent OnUpClick;
  TNotifyEvent OnDownClick;

 protected:
  void Step(bool Up) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TWinControl* FFocusControl = nullptr;
};

// An edit for a whole number with a spin button at its right edge. Up and Down (the
// keys and the buttons) add and take Increment; Value is the number shown, MinValue
// when the text is none, kept within MinValue..MaxValue unless the two are equal (no
// limits). Only digits and signs can be typed, and nothing when EditorEnabled is off.
// Leaving the edit puts a value out of range or unreadable back in range.
class TSpinEdit : public TCustomEdit {
  MM_DECLARE_CLASS(TSpinEdit, TCustomEdit)
 public:
  explicit TSpinEdit(TComponent* AOwner);

  int32_t Value();
  void SetValue(int32_t Value);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value) { FMinValue = Value; }
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value) { FMaxValue = Value; }
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t Value) { FIncrement = Value; }
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool Value) { FEditorEnabled = Value; }
  TSpinButton* Button() const { return FButton; }
  void WndProc(TMessage& Message) override;

 protected:
  void CreateWnd() override;
  void Resize() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  virtual void UpClick(TObject* Sender);
  virtual void DownClick(TObject* Sender);

 private:
  int32_t CheckValue(int64_t Value) const;
  void PlaceButton();
  TSpinButton* FButton;
  int32_t FMinValue = 0;
  int32_t FMaxValue = 0;
  int32_t FIncrement = 1;
  bool FEditorEnabled = true;
};
