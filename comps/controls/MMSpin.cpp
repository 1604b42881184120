/*
 * Steps an integer within a range by button clicks, arrow keys or a draggable strip. Clicks from
 * the mouse, the repeat timer and HandleKey come back to the parent through BtnClick, while the
 * strip works out a value from the distance dragged. These routes meet in SetValue, the one place
 * that writes FValue: it clamps, updates which buttons are enabled and then reports the change.
 * Layout runs through SetBounds and is held back while a form loads, until Loaded catches up. A
 * hooked edit's window calls into the spin object, so the hook has to come off before either of
 * them goes.
 */
#include "MMSpin.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/MMUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/StdCtrls.h"
#include "win/Resources.h"
#include "win/StdControls.h"

MM_IMPLEMENT_CLASS(TMMTimerSpeedButton)
MM_IMPLEMENT_CLASS(TMMCustomSpinButton)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMSpinButton, P) {
  // The defaults below repeat the starting values of the fields and the constructor. A property
  // equal to its default is not stored, so changing a starting value in one place only would alter
  // forms already saved.
  P.Object("Bevel", &TMMSpinButton::Bevel, &TMMSpinButton::SetBevel);
  P.Enum("Orientation", &TMMSpinButton::Orientation, &TMMSpinButton::SetOrientation, {"orVertical", "orHorizontal"},
         "TMMOrientation")
      .Default(orVertical);
  P.Object("DownGlyph", &TMMSpinButton::DownGlyph, &TMMSpinButton::SetDownGlyph);
  P.Object("UpGlyph", &TMMSpinButton::UpGlyph, &TMMSpinButton::SetUpGlyph);
  P.Integer("DownNumGlyphs", &TMMSpinButton::DownNumGlyphs, &TMMSpinButton::SetDownNumGlyphs);
  P.Integer("UpNumGlyphs", &TMMSpinButton::UpNumGlyphs, &TMMSpinButton::SetUpNumGlyphs);
  P.Integer("DragCursor", &TMMSpinButton::DragCursor, &TMMSpinButton::SetDragCursor, "TCursor").Default(crDrag);
  P.Enum("DragMode", &TMMSpinButton::DragMode, &TMMSpinButton::SetDragMode, {"dmManual", "dmAutomatic"}, "TDragMode")
      .Default(dmManual);
  P.Boolean("Enabled", &TMMSpinButton::Enabled, &TMMSpinButton::SetEnabled).Default(1);
  P.Integer("FocusColor", &TMMSpinButton::FocusColor, &TMMSpinButton::SetFocusColor, "TColor").Default(clBlack);
  P.Object("FocusControl", &TMMSpinButton::FocusControl, &TMMSpinButton::SetFocusControl);
  P.Boolean("TabStop", &TMMSpinButton::TabStop, &TMMSpinButton::SetTabStop).Default(1);
  P.Integer("TabOrder", &TMMSpinButton::TabOrder, &TMMSpinButton::SetTabOrder).Default(-1);
  P.Boolean("Visible", &TMMSpinButton::Visible, &TMMSpinButton::SetVisible).Default(1);
  P.Boolean("ButtonFace", &TMMSpinButton::ButtonFace, &TMMSpinButton::SetButtonFace).Default(0);
  P.Boolean("MiddleButton", &TMMSpinButton::MiddleButton, &TMMSpinButton::SetMiddleButton).Default(0);
  P.Integer("Increment", &TMMSpinButton::Increment, &TMMSpinButton::SetIncrement).Default(1);
  // The range is listed ahead of Value because SetValue clamps to the range in force: a Value of
  // 250 read before a MaxValue of 500 would end up as 100.
  P.Integer("MaxValue", &TMMSpinButton::MaxValue, &TMMSpinButton::SetMaxValue).Default(100);
  P.Integer("MinValue", &TMMSpinButton::MinValue, &TMMSpinButton::SetMinValue).Default(0);
  P.Integer("Value", &TMMSpinButton::Value, &TMMSpinButton::SetValue).Default(0);
}

namespace {

// The edits hooked by any spin button.
std::vector<TWinControl*>& HookedEdits() {
  // One list for all spin buttons, built on first use. SetFocusControl adds to it and Unhook
  // removes, which keeps an edit from being hooked by two spins at once.
  static std::vector<TWinControl*> List;
  return List;
}

// LineTo leaves out the end pixel, so callers pass an end one past the last pixel they want: from
// 0 to H paints rows 0 to H - 1.
void Line(TCanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  C->MoveTo(X1, Y1);
  C->LineTo(X2, Y2);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The timer speed button.

TMMTimerSpeedButton::TMMTimerSpeedButton(TComponent* AOwner) : TMMSpeedButton(AOwner) {}

// The timer is created without an owner, so the button has to free it.
TMMTimerSpeedButton::~TMMTimerSpeedButton() { delete FRepeatTimer; }

// This also runs in the middle of a repeat: when a held button reaches the end of the range,
// UpdateButtons switches it off from inside its own click.
void TMMTimerSpeedButton::SetEnabled(bool Value) {
  if (Value != TMMSpeedButton::Enabled() && FState == bsDown && !FComponentState.Contains(csDesigning) && Parent()) {
    // Off and on again: the press and its capture end.
    Parent()->TWinControl::SetEnabled(false);
    // The qualified calls go past TMMCustomSpinButton::SetEnabled, which would switch the child
    // buttons as well and so come back into this method.
    Parent()->TWinControl::SetEnabled(true);
    if (GetCapture() == Parent()->Handle()) ReleaseCapture();
    FDragging = false;
    // The timer is stopped but not freed, because this may be running inside the timer's own
    // event.
    if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
    Parent()->SetFocus();
  }
  inherited::SetEnabled(Value);
}

// The timer is made on the first press that needs it and starts switched off, so it cannot tick
// before its interval and handler are set.
void TMMTimerSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  inherited::MouseDown(Button, Shift, X, Y);
  if (!FAutoRepeat) return;
  if (!FRepeatTimer) {
    FRepeatTimer = new TTimer(nullptr);
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->SetOnTimer(TNotifyEvent(this, &TMMTimerSpeedButton::TimerExpired));
  }
  // Set on each press: a timer left over from a cancelled press still holds the short interval.
  FRepeatTimer->SetInterval(400);
  FRepeatTimer->SetEnabled(true);
}

void TMMTimerSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  inherited::MouseUp(Button, Shift, X, Y);
  // A release drops the timer altogether; the next press builds a new one.
  delete FRepeatTimer;
  FRepeatTimer = nullptr;
}

// The first tick shortens the interval for those that follow. A button held for one second
// nominally clicks at 400, 450 and so on up to 1000 ms, 13 times in all.
void TMMTimerSpeedButton::TimerExpired(TObject*) {
  FRepeatTimer->SetInterval(50);
  // The button has no window of its own, so the mouse capture is held by the parent's. When the
  // button is not down or the capture is gone, the tick passes without a click and the timer runs
  // on.
  if (FState == bsDown && Parent() && GetCapture() == Parent()->Handle()) {
    try {
      Click();
    } catch (...) {
      // Without this, a handler that fails would raise its error again at every tick.
      FRepeatTimer->SetEnabled(false);
      throw;
    }
  }
}

void TMMTimerSpeedButton::Paint() {
  StateForPaint();
  TCanvas* C = FCanvas;
  C->SetFont(Font());
  TRect R{0, 0, Width(), Height()};
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(R);
  if (!FFace) {
    DrawContents(C, R);
  } else if (FState == bsDown || FDraggedStrip) {
    // Pressed look: the contents move one pixel right and down, and the frame is drawn after them
    // so that they cannot cover it.
    TRect Moved = R;
    OffsetRect(&Moved, 1, 1);
    DrawContents(C, Moved);
    Frame3D(C, R, clBtnShadow, clBtnFace, 1);
    // Frame3D has shrunk R by one pixel on each side, so these are the two corners where light and
    // dark edges meet. For a 20 by 10 button R is now 1, 1, 19, 9 and the pixels are (0, 9) and
    // (19, 0).
    C->SetPixels(R.left - 1, R.bottom, clBtnShadow);
    C->SetPixels(R.right, R.top - 1, clBtnShadow);
  } else {
    Frame3D(C, R, clBtnHighlight, clBtnShadow, 1);
    DrawContents(C, R);
  }
  DrawFocusOutline();
}

// Each button draws only its share of one rectangle around the whole control: the two outer
// buttons three sides each, the middle strip the two sides that join them. It appears only in the
// flat style and while the spin itself has the focus.
void TMMTimerSpeedButton::DrawFocusOutline() {
  auto* Spin = dynamic_cast<TMMCustomSpinButton*>(Parent());
  if (!Spin || Spin->ButtonFace() || !Spin->Focused()) return;
  TCanvas* C = FCanvas;
  C->Pen()->SetColor(FFocusColour);
  const int32_t W = Width(), H = Height(), L = 1, T = 1, R = W - 2, Bt = H - 2;
  const bool Vertical = Spin->Orientation() == orVertical;
  if (this == Spin->UpButton()) {
    if (Vertical) {
      // The side runs on to the button's last row to meet the neighbour's line: with H = 14, Bt is
      // 12 and the line to 14 paints rows 1 to 13.
      Line(C, L, T, L, Bt + 2);
      Line(C, L + 1, T, R, T);
      Line(C, R, T, R, Bt + 2);
    } else {
      Line(C, L - 1, T, R + 1, T);
      Line(C, R, T, R, Bt);
      Line(C, L - 1, Bt, R + 1, Bt);
    }
  } else if (this == Spin->DownButton()) {
    if (Vertical) {
      Line(C, L, T - 1, L, Bt);
      Line(C, L, Bt, R + 1, Bt);
      Line(C, R, T - 1, R, Bt);
    } else {
      Line(C, L, T, R + 2, T);
      Line(C, L, T, L, Bt);
      Line(C, L, Bt, R + 2, Bt);
    }
  } else if (Vertical) {
    // The flat strip is inset by one pixel in SetBounds, so its columns 0 and W - 1 line up with
    // columns 1 and W - 2 of the buttons above and below.
    Line(C, 0, 0, 0, H);
    Line(C, W - 1, 0, W - 1, H);
  } else {
    Line(C, 0, 0, W, 0);
    Line(C, 0, H - 1, W, H - 1);
  }
}

// ---------------------------------------------------------------------------------
// The spin button.

TMMCustomSpinButton::TMMCustomSpinButton(TComponent* AOwner) : TMMCustomControl(AOwner) {
  FControlStyle.Exclude(csAcceptsControls);
  FControlStyle.Exclude(csSetCaption);
  FControlStyle.Exclude(csDoubleClicks);
  FUpButton = MakeButton();
  FDownButton = MakeButton();
  LoadDefaultGlyph(FUpButton, true);
  LoadDefaultGlyph(FDownButton, false);
  // Value starts equal to MinValue, so there is nothing to step down to yet.
  FDownButton->SetEnabled(false);
  // From here on this points to the up or the down button, not to null or the middle strip.
  // SetCurrent and HandleKey use it without a check, and the strip can be deleted without leaving
  // it dangling.
  FFocusedButton = FUpButton;
  SetTabStop(true);
  SetBounds(Left(), Top(), 21, 28);
}

// Puts the edit's own window procedure back while this object still exists to be called.
TMMCustomSpinButton::~TMMCustomSpinButton() { SetFocusControl(nullptr); }

// The three buttons share the same handlers, which tell them apart by Sender. The spin owns them,
// so they are freed along with it.
TMMTimerSpeedButton* TMMCustomSpinButton::MakeButton() {
  auto* B = new TMMTimerSpeedButton(this);
  B->SetParent(this);
  B->SetParentShowHint(false);
  B->SetAutoRepeat(true);
  B->OnClick = TNotifyEvent(this, &TMMCustomSpinButton::BtnClick);
  B->OnMouseDown = TMouseEvent(this, &TMMCustomSpinButton::BtnMouseDown);
  B->OnMouseMove = TMouseMoveEvent(this, &TMMCustomSpinButton::BtnMouseMove);
  B->OnMouseUp = TMouseEvent(this, &TMMCustomSpinButton::BtnMouseUp);
  return B;
}

void TMMCustomSpinButton::LoadDefaultGlyph(TMMTimerSpeedButton* Button, bool Up) {
  const bool V = FOrientation == orVertical;
  TBitmap B;
  B.LoadFromResourceName(HInstance(), Up ? (V ? "MMSPINUPV" : "MMSPINUPH") : (V ? "MMSPINDOWNV" : "MMSPINDOWNH"));
  Button->SetGlyph(&B);
  // The picture holds its cells side by side. SetBounds divides by this count to get the width of
  // one: a picture 27 pixels wide needs 9.
  Button->SetNumGlyphs(3);
  Button->Invalidate();
}

void TMMCustomSpinButton::Loaded() {
  inherited::Loaded();
  // SetBounds does no layout while loading, and properties may have arrived in any order, so the
  // buttons and the size are brought up to date once here.
  UpdateButtons();
  AdjustSize();
}

void TMMCustomSpinButton::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) {
    // The edit is going: its window is gone or going with it.
    Unhook();
    // Cleared only after Unhook, which still needs the pointer to take the edit off the hooked
    // list.
    FFocusControl = nullptr;
  }
}

// ---------------------------------------------------------------------------------
// Values and settings.

void TMMCustomSpinButton::SetValue(int32_t NewValue) {
  // Clamping comes before the comparison, so a step that runs into the limit twice reports once:
  // with a maximum of 100 and an increment of 5, 98 becomes 100 with a change, and the next step
  // stops at the return.
  NewValue = LimitLong(NewValue, FMinValue, FMaxValue);
  if (NewValue == FValue) return;
  FValue = NewValue;
  // Done before Change, so that an OnChange handler finds the buttons already matching the new
  // value.
  UpdateButtons();
  Change();
}

void TMMCustomSpinButton::SetMinValue(int32_t NewValue) {
  if (NewValue == FMinValue) return;
  FMinValue = NewValue;
  // The new limit is already stored, so SetValue accepts it: raising the minimum from 0 to 20
  // moves a value of 5 to 20 and reports the change.
  if (FValue < FMinValue) SetValue(FMinValue);
  // Needed even when the value stays put: a minimum raised to exactly the current value must
  // switch the down button off.
  UpdateButtons();
}

void TMMCustomSpinButton::SetMaxValue(int32_t NewValue) {
  if (NewValue == FMaxValue) return;
  FMaxValue = NewValue;
  // Lowering the maximum from 100 to 60 pulls a value of 80 down to 60; a value already inside is
  // left alone.
  if (FValue > FMaxValue) SetValue(FMaxValue);
  UpdateButtons();
}

void TMMCustomSpinButton::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  // The base class goes first because UpdateMiddle and UpdateButtons read Enabled(). Switching on
  // goes through UpdateButtons, so a button at the end of the range stays off.
  inherited::SetEnabled(Value);
  UpdateMiddle();
  if (Value) {
    UpdateButtons();
  } else {
    FUpButton->SetEnabled(false);
    FDownButton->SetEnabled(false);
  }
}

void TMMCustomSpinButton::UpdateButtons() {
  FDownButton->SetEnabled(FValue != FMinValue && Enabled());
  FUpButton->SetEnabled(FValue != FMaxValue && Enabled());
}

// Brings the strip in line with the control. It keeps its raised face in both styles, and the
// repeat that MakeButton turned on is taken off again because the strip is dragged, not clicked.
void TMMCustomSpinButton::UpdateMiddle() {
  if (!FMiddleButton) return;
  FMiddleButton->SetEnabled(Enabled());
  FMiddleButton->SetFace(true);
  FMiddleButton->SetFocusColour(FFocusColor);
  FMiddleButton->SetAutoRepeat(false);
}

void TMMCustomSpinButton::SetButtonFace(bool Value) {
  if (Value == FButtonFace) return;
  FButtonFace = Value;
  FUpButton->SetFace(Value);
  FDownButton->SetFace(Value);
  UpdateMiddle();
  // The style changes the gaps between the buttons and therefore the minimum size.
  AdjustSize();
  Invalidate();
}

void TMMCustomSpinButton::SetFocusColor(TColor Value) {
  if (Value == FFocusColor) return;
  FFocusColor = Value;
  FUpButton->SetFocusColour(Value);
  FDownButton->SetFocusColour(Value);
  UpdateMiddle();
  Invalidate();
}

void TMMCustomSpinButton::SetMiddleButton(bool Value) {
  if (Value == MiddleButton()) return;
  // The strip is deleted or built, not hidden, since a non-null FMiddleButton is what layout and
  // painting go by to reserve its space.
  delete FMiddleButton;
  FMiddleButton = nullptr;
  if (Value) {
    FMiddleButton = MakeButton();
    FMiddleButton->SetGroupIndex(0);
    UpdateMiddle();
  }
  AdjustSize();
}

void TMMCustomSpinButton::SetOrientation(TMMOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  // Only in the designer does turning the control replace the pictures; at run time the current
  // glyphs stay.
  if (FComponentState.Contains(csDesigning)) {
    LoadDefaultGlyph(FUpButton, true);
    LoadDefaultGlyph(FDownButton, false);
  }
  // Width and height are not exchanged; a side is only raised where it falls below the new
  // minimum.
  AdjustSize();
}

void TMMCustomSpinButton::SetUpGlyph(TBitmap* Value) {
  if (Value)
    FUpButton->SetGlyph(Value);
  else
    LoadDefaultGlyph(FUpButton, true);
}

void TMMCustomSpinButton::SetDownGlyph(TBitmap* Value) {
  if (Value)
    FDownButton->SetGlyph(Value);
  else
    LoadDefaultGlyph(FDownButton, false);
}

// The sum is made in 64 bits so it cannot wrap: 2147483600 plus 100 is held at 2147483647 before
// SetValue applies the range. OnUpClick follows any OnChange and fires even if the value did not
// move.
void TMMCustomSpinButton::UpClick() {
  SetValue(int32_t(std::clamp<int64_t>(int64_t(FValue) + FIncrement, INT32_MIN, INT32_MAX)));
  if (OnUpClick) OnUpClick(this);
}

// The mirror of UpClick; the lower bound catches a subtraction that would pass INT32_MIN.
void TMMCustomSpinButton::DownClick() {
  SetValue(int32_t(std::clamp<int64_t>(int64_t(FValue) - FIncrement, INT32_MIN, INT32_MAX)));
  if (OnDownClick) OnDownClick(this);
}

void TMMCustomSpinButton::Change() {
  // Values read from a form are not changes made by the user, so handlers stay quiet while
  // loading.
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------
// Layout.

void TMMCustomSpinButton::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Before both buttons exist there are no glyphs to measure, and while loading the size is taken
  // as given until Loaded runs the layout.
  if (!FUpButton || !FDownButton || FComponentState.Contains(csLoading)) {
    inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
    return;
  }
  // B is the bevel around everything, F the one-pixel separator of the raised style and M the room
  // set aside for the strip, which is itself 4 pixels thick.
  const int32_t B = GetBevelExtent(), F = FButtonFace ? 1 : 0;
  const int32_t M = FMiddleButton ? (FButtonFace ? 5 : 6) : 0;
  const int32_t UpW = UpGlyph()->Width() / std::max(UpNumGlyphs(), 1),
                DnW = DownGlyph()->Width() / std::max(DownNumGlyphs(), 1);
  const int32_t UpH = UpGlyph()->Height(), DnH = DownGlyph()->Height();
  const bool V = FOrientation == orVertical;
  const int32_t MinW = V ? UpW + 2 * B + 2 * F : DnW + UpW + 2 * B + 5 * F + M;
  const int32_t MinH = V ? UpH + DnH + 2 * B + 5 * F + M : DnH + 2 * B + 2 * F;
  AWidth = std::max(AWidth, MinW);
  AHeight = std::max(AHeight, MinH);
  if (AWidth == Width() && AHeight == Height() && ALeft == Left() && ATop == Top())
    Invalidate();
  else
    inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Read back, because the layout must follow the size the control really took.
  const int32_t W = Width(), H = Height();
  if (V) {
    // With H = 28, no bevel, raised faces and a strip, M is 5 and each button gets 11 rows: up 0
    // to 10, strip 12 to 15, down 17 to 27. Rows 11 and 16 are left for the lines that Paint
    // draws.
    const int32_t UpHeight = (H - 2 * B - M) / 2;
    FUpButton->SetBounds(B, B, W - 2 * B, UpHeight);
    // The down button takes whatever remains, so an odd pixel goes to it and the column is filled
    // exactly.
    FDownButton->SetBounds(B, B + UpHeight + F + M, W - 2 * B, H - 2 * B - M - UpHeight - F);
    if (FMiddleButton) {
      if (FButtonFace)
        FMiddleButton->SetBounds(B, B + UpHeight + 1, W - 2 * B, 4);
      else
        FMiddleButton->SetBounds(B + 1, B + UpHeight + 1, W - 2 * B - 2, 4);
    }
  } else {
    // Lying down, the down button is on the left and the up button on the right; the arithmetic is
    // the same along the width.
    const int32_t DnWidth = (W - 2 * B - M) / 2;
    FDownButton->SetBounds(B, B, DnWidth, H - 2 * B);
    FUpButton->SetBounds(B + DnWidth + F + M, B, W - 2 * B - M - DnWidth - F, H - 2 * B);
    if (FMiddleButton) {
      if (FButtonFace)
        FMiddleButton->SetBounds(B + DnWidth + 1, B, 4, H - 2 * B);
      else
        FMiddleButton->SetBounds(B + DnWidth + 1, B + 1, 4, H - 2 * B - 2);
    }
  }
}

// Passes the current bounds through SetBounds again, which raises them to the minimum and places
// the buttons.
void TMMCustomSpinButton::AdjustSize() {
  if (FComponentState.Contains(csLoading)) return;
  SetBounds(Left(), Top(), Width(), Height());
}

void TMMCustomSpinButton::BevelChanged() {
  inherited::BevelChanged();
  AdjustSize();
}

void TMMCustomSpinButton::Paint() {
  inherited::Paint();
  TCanvas* C = FCanvas;
  C->Pen()->SetColor(clBlack);
  const int32_t B = GetBevelExtent(), W = Width(), H = Height();
  const int32_t MW = FMiddleButton ? FMiddleButton->Width() : 0, MH = FMiddleButton ? FMiddleButton->Height() : 0;
  // These fall into the gaps left by SetBounds, so any change to the spacing there has to be
  // matched here.
  const int32_t X1 = B + FDownButton->Width(), X2 = X1 + MW + 1;
  const int32_t Y1 = B + FUpButton->Height(), Y2 = Y1 + MH + 1;
  const bool Middle = FMiddleButton != nullptr;
  if (FOrientation == orHorizontal) {
    if (FButtonFace) {
      Line(C, X1, B, X1, H - B);
      if (Middle) Line(C, X2, B, X2, H - B);
    } else if (Middle) {
      // In the flat style the strip is inset, and these four lines form a box around it.
      Line(C, X1, B, X1, H - B);
      Line(C, X2, B, X2, H - B);
      Line(C, X1 + 1, B, X2, B);
      Line(C, X1 + 1, H - B - 1, X2, H - B - 1);
    }
  } else {
    if (FButtonFace) {
      Line(C, B, Y1, W - B, Y1);
      if (Middle) Line(C, B, Y2, W - B, Y2);
    } else if (Middle) {
      Line(C, B, Y1, W - B, Y1);
      Line(C, B, Y2, W - B, Y2);
      Line(C, B, Y1, B, Y2);
      Line(C, W - B - 1, Y1, W - B - 1, Y2);
    }
  }
}

// ---------------------------------------------------------------------------------
// Keys, focus and the buttons' mouse.

bool TMMCustomSpinButton::HandleKey(HWND, UINT Msg, WPARAM Key) {
  // Serves both the spin's own keys and those of the hooked edit. Only the two arrows along the
  // orientation step the value; for other keys false lets the caller pass the message on.
  const bool V = FOrientation == orVertical;
  if (Msg == WM_KEYDOWN) {
    TMMTimerSpeedButton* B = nullptr;
    if ((V && Key == VK_UP) || (!V && Key == VK_RIGHT)) B = FUpButton;
    if ((V && Key == VK_DOWN) || (!V && Key == VK_LEFT)) B = FDownButton;
    if (!B) return false;
    FFocusedButton = B;
    if (B->TControl::Enabled()) {
      // Click does not show a press by itself, so the state is set and painted at once; the key's
      // release undoes it.
      B->SetState(bsDown);
      B->Refresh();
    }
    // Also a disabled button at the end of the range: its click changes nothing.
    B->Click();
    return true;
  }
  // The four arrow codes are contiguous, 37 to 40, in the order left, up, right, down.
  if (Msg == WM_KEYUP && Key >= VK_LEFT && Key <= VK_DOWN) {
    FFocusedButton->SetState(bsUp);
    FFocusedButton->Refresh();
    return true;
  }
  return false;
}

void TMMCustomSpinButton::KeyDown(WORD& Key, TShiftState Shift) {
  HandleKey(HandleAllocated() ? FHandle : nullptr, WM_KEYDOWN, Key);
  inherited::KeyDown(Key, Shift);
}

void TMMCustomSpinButton::KeyUp(WORD& Key, TShiftState Shift) {
  HandleKey(HandleAllocated() ? FHandle : nullptr, WM_KEYUP, Key);
  inherited::KeyUp(Key, Shift);
}

void TMMCustomSpinButton::WndProc(TMessage& M) {
  switch (M.Msg) {
    // Without this answer a dialog would use the arrow keys to move between controls, and KeyDown
    // would not see them.
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS; return;
    case WM_SIZE:
      inherited::WndProc(M);
      // The nested SetBounds finds bounds that already meet the minimum and only places the
      // buttons again, so this does not go round in circles.
      AdjustSize();
      M.Result = 0;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      inherited::WndProc(M);
      // The focus outline depends on Focused(), so it has to be redrawn on both gaining and losing
      // the focus.
      Invalidate();
      return;
  }
  inherited::WndProc(M);
}

void TMMCustomSpinButton::SetCurrent(TMMTimerSpeedButton* Button) {
  if (!TabStop() || !CanFocus() || Button == FFocusedButton) return;
  // Lets go of the previous button, which could otherwise stay drawn as pressed.
  FFocusedButton->SetState(bsUp);
  FFocusedButton->Refresh();
  FFocusedButton = Button;
  if (Focused()) Invalidate();
}

void TMMCustomSpinButton::BtnClick(TObject* Sender) {
  if (Sender == FUpButton) UpClick();
  if (Sender == FDownButton) DownClick();
}

void TMMCustomSpinButton::BtnMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft) return;
  const bool V = FOrientation == orVertical;
  if (Sender == FMiddleButton) {
    FMiddleButton->SetDragged(true);
    // The value and the pointer position at the press are kept as the fixed base for the whole
    // drag.
    FDragValue = FValue;
    FMiddleButton->SetCursor(V ? crVSplit : crHSplit);
    FDragCoord = V ? Y : X;
  } else {
    SetCurrent(static_cast<TMMTimerSpeedButton*>(Sender));
  }
  // The partner control takes the focus if it can; the spin takes it only when there is no partner
  // or the partner is not available.
  if (FFocusControl && FFocusControl->TabStop() && FFocusControl->CanFocus()) {
    if (!FFocusControl->Focused()) FFocusControl->SetFocus();
  } else if (TabStop() && CanFocus() && !Focused()) {
    SetFocus();
  }
}

void TMMCustomSpinButton::BtnMouseMove(TObject* Sender, TShiftState, int32_t X, int32_t Y) {
  if (Sender != FMiddleButton) return;
  const bool V = FOrientation == orVertical;
  // Each move is measured from the start of the drag, so rounding does not add up. In a range of 0
  // to 250 starting at 40, moving up 3 pixels gives 7.5, cut to 7, and so 47; back at the starting
  // pixel it is 40 again.
  if (FMiddleButton->Dragged()) {
    // One pixel is one percent of the range.
    const long double D =
        std::trunc((long double)(FDragCoord - (V ? Y : X)) * ((long double)FMaxValue - FMinValue) * 0.01L);
    SetValue(int32_t(std::clamp<long double>(D + FDragValue, INT32_MIN, INT32_MAX)));
  } else {
    FMiddleButton->SetCursor(V ? crVSplit : crHSplit);
  }
}

void TMMCustomSpinButton::BtnMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Sender == FMiddleButton && Button == mbLeft) {
    FMiddleButton->SetDragged(false);
    // SetDragged only sets a flag, so the raised look needs a repaint.
    FMiddleButton->Invalidate();
  }
}

// ---------------------------------------------------------------------------------
// The edit hook.

void TMMCustomSpinButton::Unhook() {
  // A non-null FHookProc marks a hook in place, which makes a second call harmless.
  if (!FHookProc) return;
  // The old procedure goes back before the thunk is freed, or the window would call into freed
  // memory. The window may already be destroyed, hence the test.
  if (IsWindow(FHookedWnd)) SetWindowLongPtr(FHookedWnd, GWL_WNDPROC, LONG_PTR(FPrevProc));
  FreeObjectInstance(FHookProc);
  FHookProc = nullptr;
  auto& L = HookedEdits();
  L.erase(std::remove(L.begin(), L.end(), FFocusControl), L.end());
  if (L.empty()) L.shrink_to_fit();
  FHookedWnd = nullptr;
  FPrevProc = nullptr;
}

void TMMCustomSpinButton::SetFocusControl(TWinControl* Value) {
  if (Value == FFocusControl) return;
  // Must come before FFocusControl changes, since Unhook looks up the old edit by it.
  Unhook();
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (!Value) return;
  // Has the partner announce its destruction, which arrives in Notification.
  Value->FreeNotification(this);
  // Only the library's edits are hooked; other partners just take the focus.
  if (!dynamic_cast<TCustomEdit*>(Value)) return;
  auto& L = HookedEdits();
  if (std::find(L.begin(), L.end(), Value) != L.end()) {
    // A refused edit is let go completely: no notification, no pointer and no hook, so its
    // existing spin keeps working with it.
    Value->RemoveFreeNotification(this);
    FFocusControl = nullptr;
    MessageBox(nullptr, "Control is already Hooked", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  L.push_back(Value);
  FHookedWnd = Value->Handle();
  // Windows needs a plain function address, so the method is wrapped in a thunk bound to this
  // object.
  FHookProc = MakeObjectInstance(TWndMethod(this, &TMMCustomSpinButton::HookWndProc));
  FPrevProc = WNDPROC(SetWindowLongPtr(FHookedWnd, GWL_WNDPROC, LONG_PTR(FHookProc)));
}

void TMMCustomSpinButton::HookWndProc(TMessage& M) {
  // While the mouse holds a button, arrow keys go to the edit: handling them here would alter the
  // button state that the repeat timer tests.
  const bool Held =
      FUpButton->ControlState().Contains(csLButtonDown) || FDownButton->ControlState().Contains(csLButtonDown);
  if (!Held && HandleKey(FHookedWnd, M.Msg, M.WParam)) {
    M.Result = 0;
    return;
  }
  // Everything the spin does not take must reach the edit's own procedure, or the edit would stop
  // working.
  M.Result = CallWindowProc(FPrevProc, FHookedWnd, M.Msg, M.WParam, M.LParam);
}
