#pragma once
// The spin button: an up/down pair of auto-repeating buttons that steps an integer Value
// within a range, optionally with a middle strip that changes it by dragging. Paired with
// an edit (FocusControl), it takes over the edit's arrow keys through a window procedure
// put in front of the edit's, and hands it the focus when a button is pressed.
//
// Threads: the GUI thread.
#include <cstdint>

#include "MMButton.h"
#include "MMSlider.h"

// A speed button that repeats its click while held down (after 400 ms, then every
// 50 ms), drawn as a flat glyph or with a raised face.
class TMMTimerSpeedButton : public TMMSpeedButton {
  MM_DECLARE_CLASS(TMMTimerSpeedButton, TMMSpeedButton)
 public:
  explicit TMMTimerSpeedButton(TComponent* AOwner);
  ~TMMTimerSpeedButton() override;

  // A pressed button switched off cancels its press: its parent is switched off and on
  // again and takes the focus.
  void SetEnabled(bool Value) override;
  bool Face() const { return FFace; }
  void SetFace(bool Value) { FFace = Value; }
  TColor FocusColour() const { return FFocusColour; }
  void SetFocusColour(TColor Value) { FFocusColour = Value; }
  bool AutoRepeat() const { return FAutoRepeat; }
  void SetAutoRepeat(bool Value) { FAutoRepeat = Value; }
  bool Dragged() const { return FDraggedStrip; }
  void SetDragged(bool Value) { FDraggedStrip = Value; }
  void SetState(TButtonState Value) { FState = Value; }
  TTimer* RepeatTimer() const { return FRepeatTimer; }

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void TimerExpired(TObject* Sender);
  void DrawFocusOutline();

  bool FFace = false;
  TColor FFocusColour = clBlack;
  TTimer* FRepeatTimer = nullptr;
  bool FAutoRepeat = false;
  bool FDraggedStrip = false;
};

class TMMCustomSpinButton : public TMMCustomControl {
  MM_DECLARE_CLASS(TMMCustomSpinButton, TMMCustomControl)
 public:
  explicit TMMCustomSpinButton(TComponent* AOwner);
  ~TMMCustomSpinButton() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  int32_t Value() const { return FValue; }
  void SetValue(int32_t NewValue);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t NewValue);
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t NewValue);
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t NewValue) { FIncrement = NewValue; }
  bool Enabled() const { return TMMCustomControl::Enabled(); }
  void SetEnabled(bool Value) override;
  bool ButtonFace() const { return FButtonFace; }
  void SetButtonFace(bool Value);
  TColor FocusColor() const { return FFocusColor; }
  void SetFocusColor(TColor Value);
  bool MiddleButton() const { return FMiddleButton != nullptr; }
  void SetMiddleButton(bool Value);
  TMMOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TMMOrientation Value);
  TBitmap* UpGlyph() const { return FUpButton->Glyph(); }
  // Nil loads the picture of the current orientation, with 3 cells.
  void SetUpGlyph(TBitmap* Value);
  TBitmap* DownGlyph() const { return FDownButton->Glyph(); }
  void SetDownGlyph(TBitmap* Value);
  TNumGlyphs UpNumGlyphs() const { return FUpButton->NumGlyphs(); }
  void SetUpNumGlyphs(TNumGlyphs Value) { FUpButton->SetNumGlyphs(Value); }
  TNumGlyphs DownNumGlyphs() const { return FDownButton->NumGlyphs(); }
  void SetDownNumGlyphs(TNumGlyphs Value) { FDownButton->SetNumGlyphs(Value); }
  TWinControl* FocusControl() const { return FFocusControl; }
  // An edit (the TCustomEdit family) is hooked; one already hooked by another spin is refused with an error box.
  void SetFocusControl(TWinControl* Value);

  // The arrow keys of Wnd's message: true when the spin took them.
  bool HandleKey(HWND Wnd, UINT Msg, WPARAM Key);
  // Sizes the control to its layout (never below the minimums) and places the buttons.
  void AdjustSize();

  TMMTimerSpeedButton* UpButton() const { return FUpButton; }
  TMMTimerSpeedButton* DownButton() const { return FDownButton; }
  TMMTimerSpeedButton* MiddleStrip() const { return FMiddleButton; }
  TMMTimerSpeedButton* CurrentButton() const { return FFocusedButton; }

  TNotifyEvent OnChange;
  TNotifyEvent OnUpClick;
  TNotifyEvent OnDownClick;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void BevelChanged() override;
  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  virtual void UpClick();
  virtual void DownClick();
  virtual void Change();

 private:
  TMMTimerSpeedButton* MakeButton();
  void UpdateButtons();
  void UpdateMiddle();
  void LoadDefaultGlyph(TMMTimerSpeedButton* Button, bool Up);
  void SetCurrent(TMMTimerSpeedButton* Button);
  void Unhook();
  void HookWndProc(TMessage& Message);
  void BtnClick(TObject* Sender);
  void BtnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void BtnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void BtnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

  TMMTimerSpeedButton* FUpButton = nullptr;
  TMMTimerSpeedButton* FDownButton = nullptr;
  TMMTimerSpeedButton* FMiddleButton = nullptr;
  TMMTimerSpeedButton* FFocusedButton = nullptr;
  TMMOrientation FOrientation = orVertical;
  bool FButtonFace = false;
  int32_t FIncrement = 1;
  int32_t FMinValue = 0, FMaxValue = 100, FValue = 0;
  TColor FFocusColor = clBlack;
  TWinControl* FFocusControl = nullptr;
  HWND FHookedWnd = nullptr;
  WNDPROC FPrevProc = nullptr;
  WNDPROC FHookProc = nullptr;
  int32_t FDragValue = 0, FDragCoord = 0;
};

class TMMSpinButton : public TMMCustomSpinButton {
  MM_DECLARE_CLASS(TMMSpinButton, TMMCustomSpinButton)
 public:
  using TMMCustomSpinButton::TMMCustomSpinButton;
};
