/*
 * Turns mouse presses, timer ticks and arrow keys into single steps up or down, and applies them
 * to a number held as edit text. The arrow pair paints itself, tracks the held button and calls
 * the virtual Step at the press and at later ticks, until release, lost capture or disabling ends
 * it. The spin button's Step focuses a partner control and fires a click event. The spin edit
 * wires those events to the UpClick and DownClick that its arrow keys also call, and each such
 * step parses the text, adds or takes the increment, limits the result and writes it back.
 */
#include "vcl/Spin.h"

#include <algorithm>

#include "rtl/SysUtils.h"

MM_IMPLEMENT_CLASS(TArrowButtons)
MM_IMPLEMENT_CLASS(TSpinButton)
MM_IMPLEMENT_CLASS(TSpinEdit)

namespace {

constexpr UINT_PTR RepeatTimer = 1;
// A press held for 650 ms makes four steps: at 0, 400, 500 and 600 ms.
constexpr UINT FirstRepeatMs = 400;
constexpr UINT RepeatMs = 100;

}  // namespace

// ---------------------------------------------------------------------------------
// The arrow pair.

TArrowButtons::TArrowButtons(TComponent* AOwner) : TCustomControl(AOwner) {
  // csCaptureMouse keeps mouse messages coming here during a press, so a release outside the
  // control still reaches MouseUp and ends the repeat.
  FControlStyle = TControlStyle{csCaptureMouse, csOpaque, csFixedWidth};
  FWidth = 20;
  FHeight = 25;
  FColor = clBtnFace;
  FParentColor = false;
}

void TArrowButtons::SetHorizontal(bool Value) {
  if (Value == FHorizontal) return;
  FHorizontal = Value;
  Invalidate();
}

// Splits at the same midpoint as DownRect, so the halves meet without a gap: a client height of 25
// gives rows 0 to 11 to up and 12 to 24 to down.
TRect TArrowButtons::UpRect() {
  TRect r = ClientRect();
  if (FHorizontal)
    r.left = r.right / 2;
  else
    r.bottom = r.bottom / 2;
  return r;
}

TRect TArrowButtons::DownRect() {
  TRect r = ClientRect();
  if (FHorizontal)
    r.right = r.right / 2;
  else
    r.top = r.bottom / 2;
  return r;
}

void TArrowButtons::Paint() {
  UINT inactive = Enabled() ? 0 : DFCS_INACTIVE;
  TRect up = UpRect();
  TRect down = DownRect();
  HDC dc = FCanvas->Handle();
  DrawFrameControl(dc, &up, DFC_SCROLL,
                   (FHorizontal ? DFCS_SCROLLRIGHT : DFCS_SCROLLUP) | (FPressed > 0 ? DFCS_PUSHED : 0) | inactive);
  DrawFrameControl(dc, &down, DFC_SCROLL,
                   (FHorizontal ? DFCS_SCROLLLEFT : DFCS_SCROLLDOWN) | (FPressed < 0 ? DFCS_PUSHED : 0) | inactive);
}

void TArrowButtons::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  TRect up = UpRect();
  POINT p{X, Y};
  FPressed = PtInRect(&up, p) ? 1 : -1;
  Invalidate();
  // FPressed is set before the step, so a StopRepeat during it (capture lost to a dialog, say)
  // leaves 0 here and no timer starts.
  Step(FPressed > 0);
  // The step may have taken the control away (a handler that hides or frees it).
  if (FPressed != 0 && HandleAllocated()) SetTimer(Handle(), RepeatTimer, FirstRepeatMs, nullptr);
}

void TArrowButtons::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft) StopRepeat();
}

void TArrowButtons::StopRepeat() {
  if (HandleAllocated()) KillTimer(Handle(), RepeatTimer);
  if (FPressed == 0) return;
  FPressed = 0;
  Invalidate();
}

void TArrowButtons::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_TIMER:
      if (Message.WParam == RepeatTimer) {
        if (FPressed == 0 || !Enabled()) {
          StopRepeat();
        } else {
          // The same timer id replaces the 400 ms wait with the shorter one. It is set before the
          // step, so that a StopRepeat inside Step has the last word.
          SetTimer(Handle(), RepeatTimer, RepeatMs, nullptr);
          Step(FPressed > 0);
        }
        return;
      }
      break;
    case WM_CAPTURECHANGED:
    case CM_CANCELMODE:
    case CM_ENABLEDCHANGED:
      StopRepeat();
      // StopRepeat repaints only if a button was held; a change of the enabled state needs new
      // arrows in any case.
      Invalidate();
      break;
  }
  TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// The spin button.

TSpinButton::TSpinButton(TComponent* AOwner) : TArrowButtons(AOwner) {}

// The free notification lets Notification clear the pointer when the control is destroyed, so Step
// does not follow a stale one.
void TSpinButton::SetFocusControl(TWinControl* Value) {
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value) Value->FreeNotification(this);
}

void TSpinButton::Notification(TComponent* AComponent, TOperation Operation) {
  TArrowButtons::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TSpinButton::Step(bool Up) {
  if (FFocusControl && FFocusControl->CanFocus() && !FFocusControl->Focused()) FFocusControl->SetFocus();
  if (Up) {
    if (OnUpClick) OnUpClick(this);
  } else if (OnDownClick) {
    OnDownClick(this);
  }
}

// ---------------------------------------------------------------------------------
// The spin edit.

TSpinEdit::TSpinEdit(TComponent* AOwner) : TCustomEdit(AOwner), FButton(new TSpinButton(this)) {
  FButton->SetWidth(15);
  FButton->SetVisible(true);
  FButton->SetParent(this);
  FButton->SetFocusControl(this);
  FButton->OnUpClick = TNotifyEvent(this, &TSpinEdit::UpClick);
  FButton->OnDownClick = TNotifyEvent(this, &TSpinEdit::DownClick);
  SetText("0");
  PlaceButton();
}

void TSpinEdit::PlaceButton() {
  // Inside the edit's frame, at its right edge.
  int32_t height = std::max(Height() - 4, 0);
  FButton->SetBounds(std::max(Width() - 4 - FButton->Width(), 0), 0, FButton->Width(), height);
}

void TSpinEdit::CreateWnd() {
  TCustomEdit::CreateWnd();
  PlaceButton();
}

void TSpinEdit::Resize() {
  PlaceButton();
  TCustomEdit::Resize();
}

// With limits 0 and 100, 98 + 5 gives 100. With equal limits only the 32-bit range holds: callers
// add in 64 bits, so 2147483647 + 1 stays 2147483647 and does not wrap.
int32_t TSpinEdit::CheckValue(int64_t Value) const {
  if (FMaxValue != FMinValue) Value = std::clamp<int64_t>(Value, FMinValue, FMaxValue);
  return int32_t(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

int32_t TSpinEdit::Value() {
  int32_t value;
  if (!TryStrToInt(Trim(Text()), value)) value = FMinValue;
  return CheckValue(value);
}

void TSpinEdit::SetValue(int32_t Value) { SetText(IntToStr(CheckValue(Value))); }

void TSpinEdit::UpClick(TObject*) {
  if (ReadOnly())
    MessageBeep(0);
  else
    SetValue(CheckValue(int64_t(Value()) + FIncrement));
}

void TSpinEdit::DownClick(TObject*) {
  if (ReadOnly())
    MessageBeep(0);
  else
    SetValue(CheckValue(int64_t(Value()) - FIncrement));
}

void TSpinEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_UP) {
    UpClick(this);
    Key = 0;
  } else if (Key == VK_DOWN) {
    DownClick(this);
    Key = 0;
  }
  TCustomEdit::KeyDown(Key, Shift);
}

void TSpinEdit::KeyPress(char& Key) {
  // The cast keeps bytes from 0x80 up from counting as control characters where char is signed.
  bool control = uint8_t(Key) < 32;
  bool valid = control || (FEditorEnabled && ((Key >= '0' && Key <= '9') || Key == '-' || Key == '+'));
  if (!valid) {
    Key = 0;
    MessageBeep(0);
  }
  if (Key != 0) TCustomEdit::KeyPress(Key);
}

void TSpinEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE:
      TCustomEdit::WndProc(Message);
      Message.Result |= DLGC_WANTARROWS;
      return;
    case WM_PASTE:
      // Pasted text could bring letters in.
      if (!FEditorEnabled || ReadOnly()) return;
      break;
    // Runs before the base class handles the exit. With limits 0 and 10, "25" becomes "10" and
    // "abc" becomes "0"; a readable number in range keeps its spelling.
    case CM_EXIT: {
      int32_t typed;
      bool readable = TryStrToInt(Trim(Text()), typed);
      if (!readable || CheckValue(typed) != typed) SetValue(Value());
      break;
    }
  }
  TCustomEdit::WndProc(Message);
}
