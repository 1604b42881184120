/*
 * Turns a bounded integer into a handle position on a circle, and mouse or key input back into
 * that integer. Input ends in SetValue, which limits the number, has UpdateAngle derive the angle,
 * requests a repaint and then notifies. Painting copies a cached bitmap, rebuilt by
 * BuildBackground when missing, and draws the handle on top at the stored angle. A setter that
 * alters something held in that bitmap has to call DropBackground before invalidating. With
 * auto-size on, the control's size follows from the picture plus its margins, so changes to those
 * margins also go through AdjustSize.
 */
#include "MMWheel.h"

#include <algorithm>
#include <cmath>

#include "core/MMMath.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "visual/MMBmpUtl.h"
#include "win/Resources.h"

MM_IMPLEMENT_CLASS(TMMCustomWheel)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMWheel, P) {
  P.Object("Bevel", &TMMWheel::Bevel, &TMMWheel::SetBevel);
  P.Integer("Color", &TMMWheel::Color, &TMMWheel::SetColor, "TColor").Default(clWindow);
  P.Boolean("Enabled", &TMMWheel::Enabled, &TMMWheel::SetEnabled).Default(1);
  P.Boolean("Visible", &TMMWheel::Visible, &TMMWheel::SetVisible).Default(1);
  P.Boolean("TabStop", &TMMWheel::TabStop, &TMMWheel::SetTabStop).Default(1);
  P.Integer("TabOrder", &TMMWheel::TabOrder, &TMMWheel::SetTabOrder).Default(-1);
  P.Boolean("AutoSize", &TMMWheel::AutoSize, &TMMWheel::SetAutoSize).Default(1);
  P.Object("BackBmp", &TMMWheel::BackBmp, &TMMWheel::SetBackBmp);
  // From here down the defaults repeat the field initialisers in the header. VCL-style streaming
  // leaves out a value that equals its default, so change both together or stored forms load
  // differently.
  P.Integer("MinValue", &TMMWheel::MinValue, &TMMWheel::SetMinValue).Default(0);
  P.Integer("MaxValue", &TMMWheel::MaxValue, &TMMWheel::SetMaxValue).Default(10);
  P.Integer("Value", &TMMWheel::Value, &TMMWheel::SetValue).Default(0);
  P.Integer("StartAngle", &TMMWheel::StartAngle, &TMMWheel::SetStartAngle).Default(225);
  P.Integer("EndAngle", &TMMWheel::EndAngle, &TMMWheel::SetEndAngle).Default(315);
  P.Integer("HandleColor", &TMMWheel::HandleColor, &TMMWheel::SetHandleColor, "TColor").Default(clMaroon);
  P.Integer("FocusedColor", &TMMWheel::FocusedColor, &TMMWheel::SetFocusedColor, "TColor").Default(clRed);
  P.Boolean("UpDown", &TMMWheel::UpDown, &TMMWheel::SetUpDown).Default(0);
  P.Integer("ScrollSize", &TMMWheel::ScrollSize, &TMMWheel::SetScrollSize).Default(160);
  P.Integer("LineStep", &TMMWheel::LineStep, &TMMWheel::SetLineStep).Default(1);
  P.Integer("PageStep", &TMMWheel::PageStep, &TMMWheel::SetPageStep).Default(2);
  // The names stand in the order of the enum's values; a new action has to be added at the same
  // position in both lists.
  P.Enum("FocusAction", &TMMWheel::FocusAction, &TMMWheel::SetFocusAction, {"faHandleColor", "faFrameRect", "faAll"},
         "TMMFocusAction")
      .Default(MMWheel::faAll);
  P.Object("Scale", &TMMWheel::Scale, &TMMWheel::SetScale);
  P.Integer("Radius", &TMMWheel::Radius, &TMMWheel::SetRadius).Default(0);
  P.Enum("HandleStyle", &TMMWheel::HandleStyle, &TMMWheel::SetHandleStyle, {"hsEllipse", "hsOwnerDraw"},
         "TMMHandleStyle")
      .Default(hsEllipse);
  P.Integer("HandleSize", &TMMWheel::HandleSize, &TMMWheel::SetHandleSize).Default(4);
  P.Integer("HandleMargin", &TMMWheel::HandleMargin, &TMMWheel::SetHandleMargin).Default(4);
  P.Integer("FrameSpace", &TMMWheel::FrameSpace, &TMMWheel::SetFrameSpace).Default(4);
  P.Integer("ScaleMargin", &TMMWheel::ScaleMargin, &TMMWheel::SetScaleMargin).Default(3);
  P.Boolean("Transparent", &TMMWheel::Transparent, &TMMWheel::SetTransparent).Default(1);
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;
using namespace MMWheel;

// Rounds for the geometry code. NaN becomes 0, and the clamp to 1e18 either way keeps the result
// within int64_t.
int64_t Nearest(long double V) {
  if (!(V == V)) return 0;
  return Round(std::clamp<long double>(V, -1e18L, 1e18L));
}

}  // namespace

TMMCustomWheel::TMMCustomWheel(TComponent* AOwner) : TMMCustomControl(AOwner) {
  FControlStyle.Exclude(csAcceptsControls);
  FControlStyle.Exclude(csFramed);
  FControlStyle.Exclude(csSetCaption);
  FControlStyle.Include(csCaptureMouse);
  FControlStyle.Include(csOpaque);
  // The scale and picture are created before the bevel and bounds are touched, because the size
  // calculation reads both of them.
  FScale = new TMMScale;
  FScale->OnChange = TNotifyEvent(this, &TMMCustomWheel::ScaleChanged);
  FBackBmp = new TBitmap;
  FBackBmp->SetSize(100, 100);
  FBackBmp->LoadFromResourceName(HInstance(), "BM_WHEEL");
  FBevel->SetBevelOuter(bvNone);
  SetTabStop(true);
  // The qualified call skips this class's own SetBounds, so the initial size is a plain 100 by 100
  // whatever the picture and margins measure.
  TMMCustomControl::SetBounds(Left(), Top(), 100, 100);
  UpdateAngle();
}

TMMCustomWheel::~TMMCustomWheel() {
  delete FBackground;
  delete FBackBmp;
  // Unhooked first, so that nothing the scale does while being deleted can call back into this
  // half-destroyed control.
  FScale->OnChange = nullptr;
  delete FScale;
}

bool TMMCustomWheel::Loading() const { return FComponentState.Contains(csLoading); }

void TMMCustomWheel::InvalidateNow() {
  // Without a window there is nothing to repaint, and during loading the request is left to
  // Loaded, which makes it once.
  if (!HandleAllocated() || Loading()) return;
  Invalidate();
}

void TMMCustomWheel::Loaded() {
  // The inherited call has to come first: it ends the loading state, and until then AdjustSize and
  // InvalidateNow return without doing anything.
  inherited::Loaded();
  if (FAutoSize) AdjustSize();
  UpdateAngle();
  InvalidateNow();
}

// ---------------------------------------------------------------------------------
// Values and settings.

int32_t TMMCustomWheel::Value() const {
  TGuard L(FStateLock);
  return FValue;
}

int32_t TMMCustomWheel::Angle() const {
  TGuard L(FStateLock);
  return FAngle;
}

void TMMCustomWheel::SetValue(int32_t NewValue) {
  {
    // The lock covers value and angle together. UpdateAngle takes it again, which works only
    // because the mutex is recursive.
    TGuard L(FStateLock);
    NewValue = LimitLong(NewValue, FMinValue, FMaxValue);
    // Setting the current value again, or one that is limited to it, neither repaints nor fires
    // OnChange.
    if (NewValue == FValue) return;
    FValue = NewValue;
    UpdateAngle();
  }
  // Outside the lock, so an OnChange handler never runs while holding it. The handler runs on
  // whichever thread called SetValue.
  InvalidateNow();
  Changed();
}

void TMMCustomWheel::SetMinValue(int32_t Value) {
  if (Value == FMinValue) return;
  FMinValue = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetMaxValue(int32_t Value) {
  if (Value == FMaxValue) return;
  FMaxValue = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetStartAngle(int32_t Value) {
  Value = std::clamp(Value, 0, 360);
  if (Value == FStartAngle) return;
  FStartAngle = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetEndAngle(int32_t Value) {
  Value = std::clamp(Value, 0, 360);
  if (Value == FEndAngle) return;
  FEndAngle = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetHandleColor(TColor Value) {
  if (Value == FHandleColor) return;
  FHandleColor = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetFocusedColor(TColor Value) {
  if (Value == FFocusedColor) return;
  FFocusedColor = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetFocusAction(TMMFocusAction Value) {
  if (Value == FFocusAction) return;
  FFocusAction = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetHandleStyle(TMMHandleStyle Value) {
  if (Value == FHandleStyle) return;
  FHandleStyle = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetStep(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 2) return;
  // Zero is refused because MouseMove divides by ScrollSize, and a negative step would reverse the
  // keys. An index out of range was already ignored above.
  if (Value < 1) throw EMMWheelError("This parameter should be greater then 0");
  FSteps[Index] = Value;
}

void TMMCustomWheel::SetRadius(int32_t Value) {
  // Zero is a valid setting: it makes Radius() compute the radius that fits the current size.
  // Negative input ends up there too.
  Value = std::max(Value, 0);
  if (Value == FRadius) return;
  FRadius = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetHandleSize(int32_t Value) {
  // DrawHandle uses half of this in integer arithmetic, so 2 is the smallest size that still gives
  // an ellipse with any extent.
  Value = std::max(Value, 2);
  if (Value == FHandleSize) return;
  FHandleSize = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetHandleMargin(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == FHandleMargin) return;
  FHandleMargin = Value;
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::SetFrameSpace(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == FFrameSpace) return;
  FFrameSpace = Value;
  // The frame space is part of the cached bitmap's layout, so the old bitmap is useless even if
  // the control keeps its size.
  DropBackground();
  if (FAutoSize) AdjustSize();
  // Without a new size the picture is still the old one.
  InvalidateNow();
}

void TMMCustomWheel::SetScaleMargin(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == FScaleMargin) return;
  FScaleMargin = Value;
  DropBackground();
  if (FAutoSize) AdjustSize();
  // Without a new size the picture is still the old one.
  InvalidateNow();
}

void TMMCustomWheel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  DropBackground();
  InvalidateNow();
}

void TMMCustomWheel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  // Switching off leaves the present size in place; switching on snaps to the picture's size at
  // once.
  if (Value) AdjustSize();
}

void TMMCustomWheel::SetBackBmp(TBitmap* Value) {
  // The picture is copied into the control's own bitmap, so the caller keeps ownership of Value.
  if (Value)
    FBackBmp->Assign(Value);
  else
    FBackBmp->LoadFromResourceName(HInstance(), "BM_WHEEL");
  DropBackground();
  if (FAutoSize) AdjustSize();
  Repaint();
}

void TMMCustomWheel::ScaleChanged(TObject*) {
  // Hiding the scale or altering its width changes ScaleRoom, hence the size and the automatic
  // radius as well as the cached bitmap.
  DropBackground();
  if (FAutoSize) AdjustSize();
  UpdateAngle();
  InvalidateNow();
}

// A hidden scale takes no room at all, its margin included.
int32_t TMMCustomWheel::ScaleRoom() const { return FScale->Visible() ? FScale->GetScaleWidth() + FScaleMargin : 0; }

int32_t TMMCustomWheel::Radius() {
  if (FRadius != 0) return FRadius;
  // Half the shorter side less everything outside the handle's path. A 108 by 108 control with no
  // bevel, a hidden scale and both margins at 4 gives 54 - 4 - 4 = 46. A very small control can
  // give a negative result.
  const int64_t R =
      int64_t(std::min(Width(), Height())) / 2 - FHandleMargin - GetBevelExtent() - FFrameSpace - ScaleRoom();
  return int32_t(std::clamp<int64_t>(R, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------------------------
// Angle and geometry.

void TMMCustomWheel::UpdateAngle() {
  // Recomputes the cached angle, so it has to run after a change of value, limits or end angles.
  TGuard L(FStateLock);
  long double Frac = 0;
  // Equal or reversed limits leave the fraction at 0, which avoids dividing by zero and puts the
  // handle at StartAngle.
  if (FMinValue < FMaxValue) Frac = ((long double)FValue - FMinValue) / ((long double)FMaxValue - FMinValue);
  // The arc runs clockwise, through falling angles. With 225 and 315 it spans 360 - 315 + 225 =
  // 270 degrees, so value 5 of 0..10 lies at 225 - 135 = 90, straight up. A start above the end
  // gives a full circle.
  const long double Sweep = FStartAngle <= FEndAngle ? 360 - FEndAngle + FStartAngle : 360;
  int64_t A = Nearest(FStartAngle - Frac * Sweep);
  // The maximum in that example comes out as 225 - 270 = -45, which wraps to 315.
  if (A < 0) A += 360;
  FAngle = int32_t(A);
}

// The inverse of UpdateAngle: takes the direction from the centre to the point and sets the value
// lying there. The distance from the centre doesn't matter.
void TMMCustomWheel::PointToValue(int32_t X, int32_t Y) {
  const int32_t Dx = X - Width() / 2, Dy = Height() / 2 - Y;
  // The exact centre has no direction, so the value stays as it is.
  if (Dx == 0 && Dy == 0) return;
  long double A = FloatArcTan2(Dy, Dx) * 180 / M_PI;
  if (A < 0) A += 360;
  // A start above the end is treated as a full circle, as in UpdateAngle; E then equals S and
  // there is no dead zone.
  const int32_t S = FStartAngle, E = FStartAngle <= FEndAngle ? FEndAngle : FStartAngle;
  const int32_t Sweep = 360 - E + S;
  // Between the ends lies the dead zone: the nearer end.
  if (S < A && A < E) A = A - S < (E - S) / 2.0L ? S : E;
  // Degrees travelled clockwise from the start. With 225 and 315, a point at 260 lies 35 into the
  // dead zone, snaps to 225 and gives 0, the minimum. One at 280 snaps to 315 and gives -90 + 360
  // = 270, the maximum.
  long double R = S - A;
  if (R < 0) R += 360;
  // Angles of 0 and 360 leave no arc, so this also guards the division below.
  if (FMaxValue < FMinValue || Sweep == 0) {
    SetValue(FMinValue);
    return;
  }
  SetValue(int32_t(std::clamp<int64_t>(Nearest(R / Sweep * ((long double)FMaxValue - FMinValue)) + FMinValue, INT32_MIN,
                                       INT32_MAX)));
}

void TMMCustomWheel::AdjustSize() {
  if (Loading()) return;
  // Passes the current bounds only to trigger SetBounds, which replaces width and height when
  // auto-size is on.
  SetBounds(Left(), Top(), Width(), Height());
}

void TMMCustomWheel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (FAutoSize && FBackBmp) {
    // Room on each side of the picture. BuildBackground takes off the same amounts, so an
    // auto-sized picture is drawn at its natural size.
    const int32_t E = GetBevelExtent() + FFrameSpace + ScaleRoom();
    AWidth = FBackBmp->Width() + 2 * E;
    AHeight = FBackBmp->Height() + 2 * E;
  }
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  DropBackground();
  InvalidateNow();
}

void TMMCustomWheel::BevelChanged() {
  DropBackground();
  if (FAutoSize) AdjustSize();
  UpdateAngle();
  InvalidateNow();
}

void TMMCustomWheel::DropBackground() {
  delete FBackground;
  // Null is what tells Paint to build a new bitmap.
  FBackground = nullptr;
}

// ---------------------------------------------------------------------------------
// Painting.

void TMMCustomWheel::BuildBackground() {
  const int32_t B = GetBevelExtent();
  const int32_t W = std::max(Width() - 2 * B, 0), H = std::max(Height() - 2 * B, 0);
  // Stored before the size check, so even a control with no inner area gives Paint a bitmap to
  // draw.
  FBackground = new TBitmap;
  FBackground->SetSize(W, H);
  ++FBuilds;
  if (W == 0 || H == 0) return;
  TCanvas* C = FBackground->Canvas();
  C->SetFont(Font());
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(TRect{0, 0, W, H});
  const int32_t Shrink = ScaleRoom() + FFrameSpace;
  // The picture sits inside the scale's ring, while the scale further down gets the larger
  // rectangle inset by the frame space alone.
  const TRect P{Shrink, Shrink, W - Shrink, H - Shrink};
  if (P.right > P.left && P.bottom > P.top && !FBackBmp->Empty()) {
    TBitmap Stretched;
    Stretched.SetSize(P.right - P.left, P.bottom - P.top);
    Stretched.Canvas()->StretchDraw(TRect{0, 0, P.right - P.left, P.bottom - P.top}, FBackBmp);
    if (FTransparent)
      DrawTransparentBitmap(C->Handle(), Stretched.Handle(), P.left, FBackBmp->TransparentColor(), P.top);
    else
      C->Draw(P.left, P.top, &Stretched);
  }
  if (FScale->Visible()) {
    FScale->SetStartAngle(FStartAngle);
    FScale->SetEndAngle(FEndAngle);
    FScale->DrawScale(C, TRect{FFrameSpace, FFrameSpace, W - FFrameSpace, H - FFrameSpace});
  }
  // Focus is drawn into the cache, which is why WndProc drops the bitmap whenever focus changes.
  if (Focused() && (FFocusAction == faFrameRect || FFocusAction == faAll)) {
    const int32_t F = FFrameSpace - 2;
    C->DrawFocusRect(TRect{F, F, W - F, H - F});
  }
}

void TMMCustomWheel::Paint() {
  if (OnPaint) {
    // A handler replaces the bevel and background only; the handle is still drawn over its output.
    OnPaint(this, FCanvas, ClientRect());
  } else {
    FBevel->PaintBevel(FCanvas, ClientRect(), true);
    if (!FBackground) BuildBackground();
    const int32_t B = GetBevelExtent();
    FCanvas->Draw(B, B, FBackground);
  }
  // A worker may set the value (and so the angle) while the window paints.
  DrawHandle(Angle());
}

void TMMCustomWheel::DrawHandle(int32_t Angle) {
  const int32_t R = Radius();
  const long double Rad = Angle * M_PI / 180;
  const int32_t X = int32_t(Nearest(std::cos(Rad) * R)) + Width() / 2;
  // Screen rows grow downwards, so the sine is subtracted. At 90 degrees with radius 46 in a 108
  // by 108 control the handle is centred at 54, 8.
  const int32_t Y = Height() / 2 - int32_t(Nearest(std::sin(Rad) * R));
  const bool Focus = Focused() && (FFocusAction == faHandleColor || FFocusAction == faAll);
  const TColor C = Focus ? FFocusedColor : FHandleColor;
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(C);
  FCanvas->Pen()->SetStyle(psSolid);
  FCanvas->Pen()->SetColor(C);
  if (FHandleStyle == hsOwnerDraw) {
    // Brush and pen are already set to the current handle colour, so an owner-draw handler can
    // start from them.
    DoDrawHandle(ClientRect(), TPoint{X, Y}, Focused());
  } else {
    const int32_t Hs = FHandleSize / 2;
    FCanvas->Ellipse(X - Hs, Y - Hs, X + Hs, Y + Hs);
  }
}

void TMMCustomWheel::DoDrawHandle(const TRect& Rect, TPoint Origin, bool Focused) {
  if (OnDrawHandle) OnDrawHandle(this, FCanvas, Rect, Origin, Focused);
}

void TMMCustomWheel::Changed() { Change(); }

void TMMCustomWheel::Change() {
  // Values arriving from a stored form are not user changes and don't reach OnChange.
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------
// Messages, keys and mouse.

void TMMCustomWheel::WndProc(TMessage& M) {
  switch (M.Msg) {
    // Claims the arrow keys, which a dialog would otherwise use to move the focus, so that they
    // reach KeyDown.
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS; return;
    case CM_COLORCHANGED: DropBackground(); break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus frame lives in the background; the platform's own focus handling is
      // not run.
      DropBackground();
      UpdateAngle();
      InvalidateNow();
      if (M.Msg == WM_SETFOCUS && OnEnter) OnEnter(this);
      if (M.Msg == WM_KILLFOCUS && OnExit) OnExit(this);
      return;
  }
  inherited::WndProc(M);
}

void TMMCustomWheel::KeyDown(WORD& Key, TShiftState Shift) {
  inherited::KeyDown(Key, Shift);
  // Held in 64 bits so that adding a step near the int32_t limits can't overflow; the sum is
  // clamped before SetValue applies the range.
  const int64_t V = Value();
  int64_t New;
  switch (Key) {
    case VK_PRIOR: New = V + PageStep(); break;
    case VK_NEXT: New = V - PageStep(); break;
    case VK_END: New = FMinValue; break;
    case VK_HOME: New = FMaxValue; break;
    case VK_UP:
    case VK_RIGHT: New = V + LineStep(); break;
    case VK_LEFT:
    case VK_DOWN: New = V - LineStep(); break;
    default: return;
  }
  SetValue(int32_t(std::clamp<int64_t>(New, INT32_MIN, INT32_MAX)));
  // Marks the key as used. Keys that fall to the default case keep their code.
  Key = 0;
}

void TMMCustomWheel::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && !FDragging) {
    FDragging = true;
    SetFocus();
    if (FUpDown) {
      // Up-down mode remembers where the drag began and changes nothing yet, whereas the other
      // mode jumps to the clicked point at once.
      FDragY = Y;
      FDragValue = Value();
    } else {
      PointToValue(X, Y);
    }
  }
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMCustomWheel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (Shift.Contains(ssLeft) && FDragging) {
    if (FUpDown) {
      // The product in integers: a whole ScrollSize of travel is the whole range.
      const int64_t P = (int64_t(FMaxValue) - FMinValue) * (int64_t(FDragY) - Y);
      // Works from the drag's starting value, not the previous move, so rounding doesn't add up.
      // With 0..10 and a ScrollSize of 160, moving 80 pixels up from 3 gives 5 + 3 = 8.
      SetValue(int32_t(std::clamp<int64_t>(Nearest((long double)P / ScrollSize()) + FDragValue, INT32_MIN, INT32_MAX)));
    } else {
      PointToValue(X, Y);
    }
  }
  inherited::MouseMove(Shift, X, Y);
}

void TMMCustomWheel::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && FDragging) {
    FDragging = false;
    // Takes the release point as the final position. In up-down mode the value set by the last
    // move stands.
    if (!FUpDown) PointToValue(X, Y);
  }
  inherited::MouseUp(Button, Shift, X, Y);
}
