/*
 * Shows a position as a thumb on a groove and turns keys, clicks and drags into new positions.
 * FPosition is the linear place along the track; Position and SetPosition convert it when
 * FLogarithmic is on, while keys and mouse work on FPosition itself. Changes go through
 * UpdatePosition, which clamps, repaints if the thumb would move and raises OnChange; the input
 * handlers add OnTrack and OnTrackEnd. Paint builds the picture in a cached bitmap, stores the
 * thumb's rectangle for later hit tests and copies the bitmap to the control.
 */
#include "MMSlider.h"

#include <algorithm>
#include <cmath>

#include "MMBCache.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "visual/MMBmpUtl.h"
#include "win/WinMath.h"

MM_IMPLEMENT_CLASS(TMMCustomSlider)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMSlider, P) {
  // SetColor also has a form that takes an index, so the lambda picks the one for the control's
  // own colour.
  P.Integer(
       "Color", &TMMSlider::Color, [](TMMSlider* S, int64_t V) { S->SetColor(TColor(V)); }, "TColor")
      .Default(clWindow);
  P.Boolean("Enabled", &TMMSlider::Enabled, &TMMSlider::SetEnabled).Default(1);
  P.Boolean("Visible", &TMMSlider::Visible, &TMMSlider::SetVisible).Default(1);
  P.Boolean("TabStop", &TMMSlider::TabStop, &TMMSlider::SetTabStop).Default(1);
  P.Integer("TabOrder", &TMMSlider::TabOrder, &TMMSlider::SetTabOrder).Default(-1);
  P.Object("Bevel", &TMMSlider::Bevel, &TMMSlider::SetBevel);
  P.Object("Groove", &TMMSlider::Groove, &TMMSlider::SetGroove);
  P.Enum("FocusAction", &TMMSlider::FocusAction, &TMMSlider::SetFocusAction,
         {"faNone", "faFocusThumb", "faFocusRect", "faFocusColor", "faAll"}, "TMMFocusAction")
      .Default(MMSlider::faFocusRect);
  P.Integer("FocusColor", &TMMSlider::FocusColor, &TMMSlider::SetFocusColor, "TColor").Default(clActiveCaption);
  P.Integer("GrooveColor", &TMMSlider::GrooveColor, &TMMSlider::SetGrooveColor, "TColor").Default(clBtnFace);
  P.Integer("ThumbColor", &TMMSlider::ThumbColor, &TMMSlider::SetThumbColor, "TColor").Default(clBtnFace);
  P.Integer("DisabledColor", &TMMSlider::DisabledColor, &TMMSlider::SetDisabledColor, "TColor").Default(clWhite);
  P.Boolean("ThumbBorder", &TMMSlider::ThumbBorder, &TMMSlider::SetThumbBorder).Default(1);
  P.Boolean("HandCursor", &TMMSlider::HandCursor, &TMMSlider::SetHandCursor).Default(0);
  P.Integer("ThumbCursor", &TMMSlider::ThumbCursor, &TMMSlider::SetThumbCursor, "TCursor").Default(0);
  P.Integer("MinValue", &TMMSlider::MinValue, &TMMSlider::SetMinValue).Default(0);
  P.Integer("MaxValue", &TMMSlider::MaxValue, &TMMSlider::SetMaxValue).Default(10);
  P.Integer("LineSize", &TMMSlider::LineSize, &TMMSlider::SetLineSize).Default(1);
  P.Integer("PageSize", &TMMSlider::PageSize, &TMMSlider::SetPageSize).Default(5);
  P.Enum("Orientation", &TMMSlider::Orientation, &TMMSlider::SetOrientation, {"orVertical", "orHorizontal"},
         "TMMOrientation")
      .Default(orHorizontal);
  P.Integer("Position", &TMMSlider::Position, &TMMSlider::SetPosition).Default(0);
  P.Integer("GrooveSize", &TMMSlider::GrooveSize, &TMMSlider::SetGrooveSize).Default(3);
  P.Integer("ThumbWidth", &TMMSlider::ThumbWidth, &TMMSlider::SetThumbWidth).Default(11);
  P.Integer("ThumbHeight", &TMMSlider::ThumbHeight, &TMMSlider::SetThumbHeight).Default(23);
  P.Enum("ThumbStyle", &TMMSlider::ThumbStyle, &TMMSlider::SetThumbStyle, {"tsRect", "tsOwnerDraw"}, "TMMThumbStyle")
      .Default(tsRect);
  P.Enum("GrooveStyle", &TMMSlider::GrooveStyle, &TMMSlider::SetGrooveStyle, {"gsRect", "gsOwnerDraw"},
         "TMMGrooveStyle")
      .Default(gsRect);
  P.Integer("ScaleDistance", &TMMSlider::ScaleDistance, &TMMSlider::SetScaleDistance).Default(10);
  P.Enum("ScalePosition", &TMMSlider::ScalePosition, &TMMSlider::SetScalePosition,
         {"spAboveOrLeft", "spBelowOrRight", "spBoth"}, "TMMScalePos")
      .Default(spBelowOrRight);
  P.Object("Scale", &TMMSlider::Scale, &TMMSlider::SetScale);
  P.Object("PicLeft", &TMMSlider::PicLeft, &TMMSlider::SetPicLeft);
  P.Object("PicRight", &TMMSlider::PicRight, &TMMSlider::SetPicRight);
  P.Boolean("Logarithmic", &TMMSlider::Logarithmic, &TMMSlider::SetLogarithmic).Default(0);
  P.Integer("Sensitivity", &TMMSlider::Sensitivity, &TMMSlider::SetSensitivity).Default(-24);
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;
using namespace MMSlider;

// The one blink timer of all sliders and the slider that made it.
TTimer* BlinkTimer = nullptr;
TMMCustomSlider* BlinkOwner = nullptr;

int64_t Nearest(long double V) {
  // NaN is the one value unequal to itself and becomes 0. The clamp brings infinities and huge
  // values into the 64-bit range before the conversion.
  if (!(V == V)) return 0;
  return Round(std::clamp<long double>(V, -1e18L, 1e18L));
}

// Takes 64 bits, so callers can add or subtract first and have the sum cut before it is narrowed.
int32_t Limit(int64_t V, int32_t Min, int32_t Max) {
  // As LimitLong: Min is tested first.
  if (V < Min) return Min;
  if (V > Max) return Max;
  return int32_t(V);
}

// Draws a picture over the brush's fill, leaving the fill where the picture has its
// transparent colour.
void DrawTransparent(TCanvas* C, int32_t X, int32_t Y, TBitmap* Pic) {
  if (Pic->Empty()) return;
  DrawTransparentBitmap(C->Handle(), Pic->Handle(), X, Pic->TransparentColor(), Y);
}

}  // namespace

// Pixels per unit of range, rounded to 40 significant bits: the mantissa is scaled by 2^40,
// rounded to a whole number and scaled back. For 189 pixels over 10 units F is 18.9, split into M
// = 0.590625 and Exp = 5. An empty range counts as 1; zero and non-finite factors are returned as
// they are.
long double SliderTrackFactor(int32_t Track, int32_t Range) {
  const long double F = (long double)Track / (Range == 0 ? 1 : Range);
  if (F == 0 || !std::isfinite(F)) return F;
  int Exp = 0;
  const long double M = std::frexp(F, &Exp);  // 0.5 <= |M| < 1
  return std::ldexp(std::nearbyint(std::ldexp(M, 40)), Exp - 40);
}

TTimer* SliderBlinkTimer() { return BlinkTimer; }

TMMCustomSlider::TMMCustomSlider(TComponent* AOwner) : TMMCustomControl(AOwner) {
  FGroove = new TMMBevel;
  // The groove, the scale and both pictures report changes to PartChanged, so editing one of them
  // repaints the slider.
  FGroove->OnChange = TNotifyEvent(this, &TMMCustomSlider::PartChanged);
  FBevel->SetBorderWidth(5);
  FScale = new TMMScale;
  FScale->SetVisible(false);
  FScale->SetOrigin(soOuter);
  FScale->SetConnect(true);
  FScale->OnChange = TNotifyEvent(this, &TMMCustomSlider::PartChanged);
  FPicLeft = new TBitmap;
  FPicLeft->OnChange = TNotifyEvent(this, &TMMCustomSlider::PartChanged);
  FPicRight = new TBitmap;
  FPicRight->OnChange = TNotifyEvent(this, &TMMCustomSlider::PartChanged);
  SetTabStop(true);
  SetBounds(Left(), Top(), 200, 40);
}

TMMCustomSlider::~TMMCustomSlider() {
  // Each handler is detached before its part is deleted, so no late change notice reaches a slider
  // that is being destroyed.
  FGroove->OnChange = nullptr;
  delete FGroove;
  // The bitmap belongs to the cache and is handed back, not deleted.
  ReleaseCachedBitmap(FBitmap);
  FBitmap = nullptr;
  RestartBlink(false);
  if (BlinkOwner == this) BlinkOwner = nullptr;
  FScale->OnChange = nullptr;
  delete FScale;
  FPicLeft->OnChange = nullptr;
  delete FPicLeft;
  FPicRight->OnChange = nullptr;
  delete FPicRight;
}

bool TMMCustomSlider::Busy() const {
  return FComponentState.Contains(csLoading) || FComponentState.Contains(csReading) ||
         FComponentState.Contains(csDesigning);
}

void TMMCustomSlider::RefreshNow() {
  if (!HandleAllocated()) return;
  // Refresh paints at once and belongs on the thread that owns the window; a call from another
  // thread just marks the control for repainting there.
  if (GetWindowThreadProcessId(FHandle, nullptr) == GetCurrentThreadId())
    Refresh();
  else
    Invalidate();
}

void TMMCustomSlider::PartChanged(TObject*) { Invalidate(); }

// ---------------------------------------------------------------------------------
// Values.

int32_t TMMCustomSlider::RangeOf() const {
  // A stored form may leave the range empty until it is corrected: as if it were 1.
  const int64_t R = int64_t(FMax) - FMin;
  // The difference is formed in 64 bits, as a range from a large negative to a large positive
  // bound exceeds 32. The result is at least 1, so it can be used as a divisor.
  return R <= 0 ? 1 : int32_t(std::min<int64_t>(R, INT32_MAX));
}

int32_t TMMCustomSlider::MinValue() const {
  TGuard L(FStateLock);
  return FMin;
}

int32_t TMMCustomSlider::MaxValue() const {
  TGuard L(FStateLock);
  return FMax;
}

int32_t TMMCustomSlider::InternalPosition() const {
  TGuard L(FStateLock);
  return FPosition;
}

void TMMCustomSlider::SetMinValue(int32_t Value) { SetRange(Value, MaxValue()); }
void TMMCustomSlider::SetMaxValue(int32_t Value) { SetRange(MinValue(), Value); }

void TMMCustomSlider::SetRange(int32_t Min, int32_t Max) {
  int32_t P;
  {
    TGuard L(FStateLock);
    if (Min == FMin && Max == FMax) return;
    FMin = Min;
    FMax = Max;
    if (!FComponentState.Contains(csLoading))
      FMax = int32_t(std::min<int64_t>(std::max<int64_t>(Max, int64_t(Min) + 1), INT32_MAX));
    if (FMax <= FMin) FMin = FMax - 1;  // only at the top of the numbers
    // Makes UpdatePosition go through even if the number stays the same, because in a new range
    // the same position belongs to another pixel.
    FForce = true;
    P = Limit(Position(), FMin, FMax);
  }
  // Drawn with the state lock released: painting takes the canvas lock, then the state.
  SetPosition(P);
  {
    TGuard L(FStateLock);
    FForce = false;
  }
  RefreshNow();
}

int32_t TMMCustomSlider::Position() {
  TGuard L(FStateLock);
  const int32_t Range = RangeOf();
  const long double S = -FSensitivity;
  float A = float(Limit(FPosition, FMin, FMax));
  // Spreads the track evenly in decibels, from -S at the start to 0 at the end. With sensitivity
  // -24 and range 0..10, position 5 gives 10^(-0.6) * 10 = 2.5, read as 3, and position 10 gives
  // 10. Position 0 is left out of the formula: it would give 0.63, rounded to 1, and 0 could not
  // be read back.
  if (FLogarithmic && A != 0) A = float(std::pow(10.0L, (A * S / Range - S) * 0.05L) * Range);
  return Limit(Nearest(A), FMin, FMax);
}

void TMMCustomSlider::SetPosition(int32_t Value) {
  int64_t Internal = Value;
  {
    TGuard L(FStateLock);
    if (FLogarithmic && Value != 0) {
      const int32_t Range = RangeOf();
      const long double S = -FSensitivity;
      if (Value < 0) {
        // No logarithm of a negative ratio: the bottom of the range.
        Internal = FMin;
      } else {
        // The inverse of the formula in Position. With sensitivity -24 and range 0..10, value 3
        // gives T = 13.54 and position 13.54 * 10 / 24, rounded to 6, which Position reads back as
        // 3. Zero skips this because it has no logarithm.
        const float T = float(20 * std::log10((long double)Value / Range) + S);
        Internal = Limit(Nearest(Range * (long double)T / S), FMin, FMax);
      }
    }
  }
  UpdatePosition(int32_t(Internal));
}

TRect TMMCustomSlider::ThumbRect() const {
  TGuard L(FStateLock);
  return FThumbRect;
}

// Returns false when the request equals the stored position and FForce is off. KeyDown and
// MouseMove raise OnTrack when it returns true.
bool TMMCustomSlider::UpdatePosition(int32_t Value) {
  {
    TGuard L(FStateLock);
    if (Value == FPosition && !FForce) return false;
    FPosition = Limit(Value, FMin, FMax);
  }
  // While designing or loading, the position is stored and shown, but OnChange is not raised.
  if (FComponentState.Contains(csDesigning) || FComponentState.Contains(csLoading)) {
    RefreshNow();
    return true;
  }
  // The thumb is painted on the window's thread while the position may come from any.
  const TRect Thumb = ThumbRectFor(SliderRect());
  bool Moved;
  {
    TGuard L(FStateLock);
    Moved = Thumb != FThumbRect;
  }
  // In a long range many positions share one pixel. The repaint is then saved, but OnChange still
  // reports the new position.
  if (Moved) RefreshNow();
  Change();
  return true;
}

void TMMCustomSlider::SetSensitivity(int32_t Value) {
  // The limits also keep S in Position and SetPosition at 20 or more, so the division by it cannot
  // fail.
  Value = std::clamp(Value, -96, -20);
  TGuard L(FStateLock);
  if (Value == FSensitivity) return;
  // The value is read under the old sensitivity and set again under the new one: the thumb moves
  // while Position stays the same but for rounding.
  const int32_t P = Position();
  FSensitivity = Value;
  SetPosition(P);
}

void TMMCustomSlider::SetLogarithmic(bool Value) {
  TGuard L(FStateLock);
  if (Value == FLogarithmic) return;
  // As with the sensitivity, the value is carried over and the place on the track is computed anew
  // for the other scale.
  const int32_t P = Position();
  FLogarithmic = Value;
  SetPosition(P);
}

// ---------------------------------------------------------------------------------
// Look.

TColor TMMCustomSlider::GetColor(int32_t Index) const { return Index >= 0 && Index < 4 ? FColors[Index] : clNone; }

void TMMCustomSlider::SetColor(int32_t Index, TColor Value) {
  // As Paint uses them, 0 fills the groove when focus is shown by colour, 1 fills it otherwise, 2
  // fills the thumb and 3 gives the dots of a disabled thumb.
  if (Index >= 0 && Index < 4) {
    if (FColors[Index] == Value) return;
    FColors[Index] = Value;
  }
  RefreshNow();
}

void TMMCustomSlider::SetThumbSize(int32_t Index, uint8_t Value) {
  uint8_t& F = Index == 0 ? FThumbWidth : FThumbHeight;
  if (F == Value) return;
  F = Value;
  RefreshNow();
}

void TMMCustomSlider::SetGrooveSize(uint8_t Value) {
  FGrooveSize = Value;
  RefreshNow();
}

void TMMCustomSlider::SetThumbBorder(bool Value) {
  if (Value == FThumbBorder) return;
  FThumbBorder = Value;
  Invalidate();
}

void TMMCustomSlider::SetThumbStyle(TMMThumbStyle Value) {
  if (Value == FThumbStyle) return;
  FThumbStyle = Value;
  RefreshNow();
}

void TMMCustomSlider::SetGrooveStyle(TMMGrooveStyle Value) {
  if (Value == FGrooveStyle) return;
  FGrooveStyle = Value;
  RefreshNow();
}

void TMMCustomSlider::SetScaleDistance(int32_t Value) {
  if (Value == FScaleDistance) return;
  FScaleDistance = Value;
  RefreshNow();
}

void TMMCustomSlider::SetScalePosition(TMMScalePos Value) {
  if (Value == FScalePosition) return;
  FScalePosition = Value;
  RefreshNow();
}

void TMMCustomSlider::SetFocusAction(TMMFocusAction Value) {
  if (Value == FFocusAction) return;
  FFocusAction = Value;
  // The new action may or may not blink the thumb, so the timer is stopped and started again if it
  // is still wanted.
  RestartBlink(Enabled());
  RefreshNow();
}

void TMMCustomSlider::SetOrientation(TMMOrientation Value) {
  if (Value == FOrientation) return;
  // Stored before SetBounds below, so the WM_SIZE that a resize brings finds the orientation
  // already set and stops at the first test.
  FOrientation = Value;
  if (FComponentState.Contains(csDesigning) && !FComponentState.Contains(csLoading) &&
      !FComponentState.Contains(csReading)) {
    // Turning the slider in the designer turns the thumb as well: 11 x 23 becomes 23 x 11, and a
    // control of 200 x 40 becomes 40 x 200. At run time and while loading the sizes stay as set.
    std::swap(FThumbWidth, FThumbHeight);
    const bool Wider = Width() > Height();
    if ((Value == orVertical && Wider) || (Value == orHorizontal && Height() > Width()))
      SetBounds(Left(), Top(), Height(), Width());
  }
  RefreshNow();
}

// ---------------------------------------------------------------------------------
// Geometry.

TRect TMMCustomSlider::SliderRect() {
  // The area in which the thumb travels: the inside of the bevel less the pictures at the ends.
  // Paint cuts its own rectangle by the same amounts; both must agree, or clicks would miss what
  // is drawn.
  const int32_t E = GetBevelExtent();
  TRect R{E, E, Width() - E, Height() - E};
  if (FOrientation == orHorizontal) {
    if (!FPicLeft->Empty()) R.left += FPicLeft->Width();
    if (!FPicRight->Empty()) R.right -= FPicRight->Width();
  } else {
    if (!FPicLeft->Empty()) R.top += FPicLeft->Height();
    if (!FPicRight->Empty()) R.bottom -= FPicRight->Height();
  }
  return R;
}

TRect TMMCustomSlider::ThumbRectFor(const TRect& R) {
  int32_t Pos, Min;
  {
    TGuard L(FStateLock);
    Pos = FPosition;
    Min = FMin;
  }
  const int32_t W = R.right - R.left, H = R.bottom - R.top;
  const bool Visible = FScale->Visible();
  // Places the thumb across the track. A scale on one side pushes it against the opposite edge;
  // with no scale, or scales on both sides, it sits in the middle.
  auto Across = [&](int32_t Start, int32_t Size, int32_t Thumb) {
    if (Visible && FScalePosition == spBelowOrRight) return Start;
    if (Visible && FScalePosition == spAboveOrLeft) return Start + Size - Thumb;
    return Start + Size / 2 - Thumb / 2;
  };
  auto Along = [&](int32_t Track) {
    // Distance from the track's low end. A width of 200 less a thumb of 11 leaves 189 pixels, so
    // position 3 of 0..10 is at 56.7, rounded to 57.
    const long double F = SliderTrackFactor(Track, RangeOf());
    return Nearest(F * ((long double)Pos - Min));
  };
  int32_t Left, Top;
  if (FOrientation == orVertical) {
    const int32_t Track = H - FThumbHeight;
    // Vertical sliders have their minimum at the bottom, so the distance is taken from the track's
    // length: 57 of 189 becomes 132 from the top. A track without travel puts the thumb at the
    // start.
    Top = int32_t(std::max<int64_t>(0, std::min<int64_t>(Track - Along(Track), Track))) + R.top;
    Left = Across(R.left, W, FThumbWidth);
  } else {
    const int32_t Track = W - FThumbWidth;
    Left = int32_t(std::max<int64_t>(0, std::min<int64_t>(Along(Track), Track))) + R.left;
    Top = Across(R.top, H, FThumbHeight);
  }
  return TRect{Left, Top, Left + FThumbWidth, Top + FThumbHeight};
}

std::optional<int32_t> TMMCustomSlider::PointToValue(int32_t X, int32_t Y) {
  const TRect R = SliderRect();
  long double V;
  if (FOrientation == orVertical) {
    const int32_t Track = R.bottom - R.top - FThumbHeight;
    // A slider no longer than its thumb has no travel: there is no value to give, and the division
    // below would fail.
    if (Track <= 0) return std::nullopt;
    V = ((long double)Track - (Y - (R.top + FThumbHeight / 2))) / Track;
  } else {
    const int32_t Track = R.right - R.left - FThumbWidth;
    if (Track <= 0) return std::nullopt;
    // The point is taken as the thumb's centre, hence the half thumb. On a track of 189 pixels, a
    // click 57 beyond the centre's first place gives 57 / 189 * 10 = 3.02, so position 3 in 0..10.
    V = ((long double)X - (R.left + FThumbWidth / 2)) / Track;
  }
  TGuard L(FStateLock);
  // Points beyond either end are cut to the nearest bound.
  return Limit(Nearest(V * RangeOf() + FMin), FMin, FMax);
}

void TMMCustomSlider::ResizeBuffer(int32_t W, int32_t H) {
  // Sizes can change repeatedly while a form loads; Loaded then acquires one bitmap for the final
  // size.
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  ReleaseCachedBitmap(FBitmap);
  FBitmap = AcquireCachedBitmap(std::max(W, 0), std::max(H, 0));
  Invalidate();
}

void TMMCustomSlider::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Before the inherited call, so that a repaint it causes already finds a bitmap of the new size.
  if (AWidth != Width() || AHeight != Height() || !FBitmap) ResizeBuffer(AWidth, AHeight);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMCustomSlider::Loaded() {
  inherited::Loaded();
  ResizeBuffer(Width(), Height());
}

// ---------------------------------------------------------------------------------
// Events.

void TMMCustomSlider::Change() {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading)) return;
  if (OnChange) OnChange(this);
}

void TMMCustomSlider::Track() {
  // Remembered so that TrackEnd fires for a real change by the user: KeyUp calls it for any key,
  // including those that never moved the slider.
  FTracking = true;
  if (OnTrack) OnTrack(this);
}

void TMMCustomSlider::TrackEnd() {
  if (!FTracking) return;
  if (OnTrackEnd) OnTrackEnd(this);
  FTracking = false;
}

void TMMCustomSlider::DrawThumb(TCanvas* Canvas, const TRect& R, bool Dragged, bool Focused) {
  if (OnDrawThumb) OnDrawThumb(this, Canvas, R, Dragged, Focused);
}

// R goes by reference: what it holds on return is the area Paint fills with the groove colour.
void TMMCustomSlider::DrawGroove(TCanvas* Canvas, TRect& R) {
  if (OnDrawGroove) OnDrawGroove(this, Canvas, R);
}

// ---------------------------------------------------------------------------------
// Focus and blinking.

void TMMCustomSlider::RestartBlink(bool Start) {
  if (BlinkTimer && BlinkOwner == this) {
    BlinkTimer->SetEnabled(false);
    delete BlinkTimer;
    BlinkTimer = nullptr;
    BlinkOwner = nullptr;
    // Otherwise the thumb could stay in its dotted phase after the timer is gone.
    FBlink = false;
  }
  if (FComponentState.Contains(csDesigning) || !Start || !HandleAllocated() || !Focused()) return;
  if (FFocusAction != faFocusThumb && FFocusAction != faAll) return;
  if (!BlinkTimer) {
    BlinkTimer = new TTimer(nullptr);
    BlinkOwner = this;
  }
  BlinkTimer->SetOnTimer(TNotifyEvent(this, &TMMCustomSlider::BlinkTick));
  BlinkTimer->SetInterval(500);
  BlinkTimer->SetEnabled(true);
}

void TMMCustomSlider::BlinkTick(TObject*) {
  if (FDragging) {
    // During a drag the thumb stays in its marked phase; the moves do the repainting.
    FBlink = true;
    return;
  }
  FBlink = !FBlink;
  Refresh();
}

void TMMCustomSlider::WndProc(TMessage& M) {
  switch (M.Msg) {
    // Without this a dialog would use the arrow keys to move the focus, and KeyDown would not see
    // them.
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS; return;
    case WM_SIZE:
      // The shape decides the orientation; the inherited handling is not run.
      SetOrientation(Width() >= Height() ? orHorizontal : orVertical);
      return;
    case WM_SETFOCUS:
      inherited::WndProc(M);
      if (OnGetFocus) OnGetFocus(this);
      // Every action but faNone changes what Paint draws under the focus, so gaining it needs a
      // repaint.
      if (FFocusAction != faNone) {
        RestartBlink(true);
        Refresh();
      }
      return;
    case WM_KILLFOCUS:
      inherited::WndProc(M);
      if (OnLostFocus) OnLostFocus(this);
      if (FFocusAction != faNone) {
        RestartBlink(false);
        Refresh();
      }
      return;
    case CM_ENABLEDCHANGED:
      inherited::WndProc(M);
      Refresh();
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      break;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      break;
  }
  inherited::WndProc(M);
}

// ---------------------------------------------------------------------------------
// Keys and mouse.

void TMMCustomSlider::KeyDown(WORD& Key, TShiftState Shift) {
  // The eight navigation keys have consecutive codes, so one range test selects exactly those
  // handled below.
  if (Key >= VK_PRIOR && Key <= VK_DOWN) {
    int32_t P, Min, Max;
    {
      TGuard L(FStateLock);
      // Keys step the linear position, so on a logarithmic slider the thumb moves by even
      // distances while the value does not change evenly.
      P = FPosition;
      Min = FMin;
      Max = FMax;
    }
    const bool Vertical = FOrientation == orVertical;
    int64_t New = P;
    switch (Key) {
      case VK_PRIOR: New = std::min<int64_t>(int64_t(P) + FPageSize, Max); break;
      case VK_NEXT: New = std::max<int64_t>(int64_t(P) - FPageSize, Min); break;
      // A vertical slider has its maximum at the top, so Home leads to Max and End to Min.
      case VK_END: New = Vertical ? Min : Max; break;
      case VK_HOME: New = Vertical ? Max : Min; break;
      case VK_UP:
      case VK_RIGHT:
        // A step may overshoot; UpdatePosition cuts it. From 9 with a line size of 5 and a maximum
        // of 10, 14 becomes 10.
        if (P < Max) New = int64_t(P) + FLineSize;
        break;
      case VK_LEFT:
      case VK_DOWN:
        if (P > Min) New = int64_t(P) - FLineSize;
        break;
    }
    if (UpdatePosition(Limit(New, INT32_MIN, INT32_MAX))) Track();
  }
  inherited::KeyDown(Key, Shift);
}

void TMMCustomSlider::KeyUp(WORD& Key, TShiftState Shift) {
  // A held key repeats KeyDown, so one key press can give many OnTrack events but a single
  // OnTrackEnd.
  TrackEnd();
  inherited::KeyUp(Key, Shift);
}

void TMMCustomSlider::SetThumbCursorAt(bool OverThumb) {
  TCursor C = Cursor();
  if (OverThumb) C = FHandCursor ? crHandLib : FThumbCursor;
  ::SetCursor(Screen->Cursors(C));
}

void TMMCustomSlider::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  SetFocus();
  const POINT Pt{X, Y};
  // The rectangle stored by the last Paint, so the test matches the thumb the user sees.
  const RECT Thumb = FThumbRect;
  if (PtInRect(&Thumb, Pt)) {
    if (Button == mbLeft) FDragging = true;
    SetThumbCursorAt(true);
  }
  if (Button == mbLeft) {
    // The starting point and position of a drag. MouseMove computes each new position from these
    // and not from the previous move, so rounding errors do not add up.
    FDragOrigin = FOrientation == orVertical ? Y : X;
    FDragStart = InternalPosition();
    if (FDragging) {
      Invalidate();
    } else if (const auto V = PointToValue(X, Y)) {
      // A click beside the thumb moves it there at once. FDragging stays false, so later moves
      // with the button down do not pull it along.
      if (!UpdatePosition(*V)) Invalidate();
    }
    // Raised for any left press, so the release brings OnTrackEnd even if the mouse did not move.
    Track();
  }
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMCustomSlider::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (!FDragging) {
    const RECT Thumb = FThumbRect;
    SetThumbCursorAt(PtInRect(&Thumb, POINT{X, Y}));
  }
  if (Shift.Contains(ssLeft) && FDragging) {
    const TRect R = SliderRect();
    const bool Vertical = FOrientation == orVertical;
    const int32_t Track = Vertical ? R.bottom - R.top - FThumbHeight : R.right - R.left - FThumbWidth;
    // Without travel there is nothing to drag along.
    if (Track > 0) {
      // Pixels moved, scaled to positions; upward counts as positive when vertical. With 189
      // pixels of travel and a range of 10, a move of 38 pixels gives 380 / 189, so 2 positions.
      const int32_t Delta =
          Vertical ? MulDiv(FDragOrigin - Y, RangeOf(), Track) : MulDiv(X - FDragOrigin, RangeOf(), Track);
      int32_t Min, Max;
      {
        TGuard L(FStateLock);
        Min = FMin;
        Max = FMax;
      }
      // The local Track hides the method of that name, hence this->.
      if (UpdatePosition(Limit(int64_t(FDragStart) + Delta, Min, Max))) this->Track();
    }
  }
  inherited::MouseMove(Shift, X, Y);
}

void TMMCustomSlider::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    // Cleared before the repaint, so an owner-drawn thumb is no longer told that it is dragged.
    FDragging = false;
    Refresh();
    TrackEnd();
  }
  inherited::MouseUp(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------------
// Painting.

void TMMCustomSlider::Paint() {
  // There is no bitmap before loading ends, and an empty one when the control has no size.
  if (!FBitmap || FBitmap->Empty()) return;
  TCanvas* C = FBitmap->Canvas();
  C->Lock();
  TRect R = FBevel->PaintBevel(C, TRect{0, 0, Width(), Height()}, true);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(R);
  const bool Vertical = FOrientation == orVertical;
  const bool ScaleOn = FScale->Visible();
  // The pictures at both ends.
  {
    const int32_t W = R.right - R.left, H = R.bottom - R.top;
    int32_t Cy = R.top + H / 2, Cx = R.left + W / 2;
    // The pictures are centred on the thumb's middle line, which a scale on one side moves toward
    // the opposite edge, as in ThumbRectFor.
    if (!Vertical && ScaleOn) {
      if (FScalePosition == spAboveOrLeft) Cy = R.bottom - FThumbHeight / 2;
      if (FScalePosition == spBelowOrRight) Cy = R.top + FThumbHeight / 2;
    }
    if (Vertical && ScaleOn) {
      if (FScalePosition == spAboveOrLeft) Cx = R.right - FThumbWidth / 2;
      if (FScalePosition == spBelowOrRight) Cx = R.left + FThumbWidth / 2;
    }
    // Each picture shortens R at its end, so what remains is the area for the thumb and the
    // groove.
    if (!FPicLeft->Empty()) {
      const int32_t Pw = FPicLeft->Width(), Ph = FPicLeft->Height();
      if (Vertical) {
        DrawTransparent(C, Cx - Pw / 2, R.top, FPicLeft);
        R.top += Ph;
      } else {
        DrawTransparent(C, R.left, Cy - Ph / 2, FPicLeft);
        R.left += Pw;
      }
    }
    if (!FPicRight->Empty()) {
      const int32_t Pw = FPicRight->Width(), Ph = FPicRight->Height();
      if (Vertical) {
        DrawTransparent(C, Cx - Pw / 2, R.bottom - Ph, FPicRight);
        R.bottom -= Ph;
      } else {
        DrawTransparent(C, R.right - Pw, Cy - Ph / 2, FPicRight);
        R.right -= Pw;
      }
    }
  }
  {
    const TRect Thumb = ThumbRectFor(R);
    TGuard L(FStateLock);
    // Kept for the mouse handlers and for UpdatePosition, which compares it with the thumb's next
    // place.
    FThumbRect = Thumb;
  }
  // The groove.
  const int32_t G = FGroove->GetTotalWidth();
  TRect Gr;
  {
    const int32_t W = R.right - R.left, H = R.bottom - R.top;
    if (Vertical) {
      int32_t L;
      if (ScaleOn && FScalePosition == spBelowOrRight)
        L = R.left + FThumbWidth / 2 - G - FGrooveSize / 2;
      else if (ScaleOn && FScalePosition == spAboveOrLeft)
        L = R.right - FThumbWidth / 2 - G - FGrooveSize / 2 - 1;
      else
        L = R.left + W / 2 - G - FGrooveSize / 2;
      Gr = TRect{L, R.top, L + 2 * G + FGrooveSize, R.bottom};
    } else {
      // The groove lies on the thumb's middle line. For a height of 30, a bevel of 2 and a groove
      // of 3 it starts at 15 - 2 - 1 = 12 and is 2 * 2 + 3 = 7 pixels high.
      int32_t T;
      if (ScaleOn && FScalePosition == spBelowOrRight)
        T = R.top + FThumbHeight / 2 - G - FGrooveSize / 2;
      else if (ScaleOn && FScalePosition == spAboveOrLeft)
        T = R.bottom - FThumbHeight / 2 - G - FGrooveSize / 2 - 1;
      else
        T = R.top + H / 2 - G - FGrooveSize / 2;
      Gr = TRect{R.left, T, R.right, T + 2 * G + FGrooveSize};
    }
  }
  if (ScaleOn) {
    const int32_t SW = FScale->GetScaleWidth();
    const bool Above = FScalePosition == spAboveOrLeft || FScalePosition == spBoth;
    const bool Below = FScalePosition == spBelowOrRight || FScalePosition == spBoth;
    if (Vertical) {
      // The thumb's centre marks the position and cannot come nearer to an end than half a thumb,
      // so the scale is shortened by that much at both ends.
      const int32_t Top = Gr.top + FThumbHeight / 2, Bottom = Gr.bottom - FThumbHeight / 2;
      if (Above)
        FScale->DrawColoredScale(C, TRect{Gr.left - SW - FScaleDistance, Top, Gr.left - FScaleDistance, Bottom}, true);
      if (Below)
        FScale->DrawColoredScale(C, TRect{Gr.right + FScaleDistance, Top, Gr.right + FScaleDistance + SW, Bottom},
                                 false);
    } else {
      const int32_t Left = Gr.left + FThumbWidth / 2, Right = Gr.right - FThumbWidth / 2;
      if (Above)
        FScale->DrawColoredScale(C, TRect{Left, Gr.top - SW - FScaleDistance - 1, Right, Gr.top - FScaleDistance - 1},
                                 true);
      if (Below)
        FScale->DrawColoredScale(
            C, TRect{Left, Gr.bottom + FScaleDistance + 1, Right, Gr.bottom + FScaleDistance + 1 + SW}, false);
    }
  }
  TRect Inner;
  if (FGrooveStyle == gsRect) {
    Inner = FGroove->PaintBevel(C, Gr, true);
  } else {
    Inner = Gr;
    Inner.top += G;
    Inner.bottom -= G;
    DrawGroove(C, Inner);
  }
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(FColors[1]);
  if (Focused()) {
    if (FFocusAction == faFocusRect || FFocusAction == faAll) {
      TRect F = R;
      // Where the bevel leaves a free border, the focus rectangle moves one pixel out into it.
      if ((FBevel->BorderWidth() > 0 && FBevel->BevelInner() == bvNone) || FBevel->BorderSpace() > 0)
        InflateRect(&F, 1, 1);
      C->DrawFocusRect(F);
    }
    if (FFocusAction == faFocusColor || FFocusAction == faAll) C->Brush()->SetColor(FColors[0]);
  }
  C->FillRect(Inner);
  // The thumb.
  if (FThumbStyle == tsRect) {
    TRect T = FThumbRect;
    if (FThumbBorder) {
      C->Brush()->SetColor(clWindowFrame);
      C->FrameRect(T);
      InflateRect(&T, -1, -1);
    } else {
      // Without a full border, dark lines are drawn at the bottom and right alone. LineTo leaves
      // out its end point, so the second line aims one pixel above the top to reach the corner. T
      // then shrinks on those two sides.
      C->Pen()->SetColor(clWindowFrame);
      C->MoveTo(T.left, T.bottom - 1);
      C->LineTo(T.right - 1, T.bottom - 1);
      C->LineTo(T.right - 1, T.top - 1);
      --T.right;
      --T.bottom;
    }
    Frame3D(C, T, clBtnHighlight, clBtnShadow, 1);
    // Frame3D has shrunk T by one pixel, so these are the top right and bottom left corners of its
    // frame; both are set to the highlight colour.
    C->SetPixels(T.right, T.top - 1, clBtnHighlight);
    C->SetPixels(T.left - 1, T.bottom, clBtnHighlight);
    C->Brush()->SetColor(FColors[2]);
    C->FillRect(T);
    // Dots every other pixel, as on a chessboard, where X and Y are both even or both odd: black
    // in the blink's marked phase, FColors[3] when disabled.
    if (!Enabled() || FBlink) {
      const TColor Dot = Enabled() ? clBlack : FColors[3];
      for (int32_t Y = T.top; Y < T.bottom; ++Y)
        for (int32_t X = T.left; X < T.right; ++X)
          if ((X & 1) == (Y & 1)) C->SetPixels(X, Y, Dot);
    }
  } else {
    DrawThumb(C, FThumbRect, FDragging, FBlink);
  }
  C->Unlock();
  // The finished picture goes to the control in one copy, so no half-drawn state shows.
  FCanvas->Draw(0, 0, FBitmap);
}
