/*
 * A slider drawn from bitmaps, whose position may also be set from other threads. Public values
 * pass through ToInternal to FPosition, from which CalcThumbRect gets the thumb's place;
 * GetPosition maps back. Paint stores the background and track in the lower half of FBuffer, and
 * DrawNow later composes frames in the upper half without waiting for a paint message. FStateLock
 * guards the shared state, while OnChange and the tracking events are raised after the slider's
 * own guards are released. Where the canvas lock is needed too, it is taken before the state lock.
 */
#include "MMCtrl.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "MMSkinUtl.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "visual/MMBmpUtl.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapSlider, P) {
  P.Integer("BitmapThumbIndex", &TMMBitmapSlider::BitmapThumbIndex, &TMMBitmapSlider::SetBitmapThumbIndex).Default(-1);
  P.Integer("Margin", &TMMBitmapSlider::Margin, &TMMBitmapSlider::SetMargin).Default(2);
  P.Integer("ThumbMargin", &TMMBitmapSlider::ThumbMargin, &TMMBitmapSlider::SetThumbMargin).Default(0);
  P.Integer("NumGlyphs", &TMMBitmapSlider::NumGlyphs, &TMMBitmapSlider::SetNumGlyphs).Default(1);
  P.Integer("NumThumbGlyphs", &TMMBitmapSlider::NumThumbGlyphs, &TMMBitmapSlider::SetNumThumbGlyphs).Default(1);
  P.Boolean("AutoSize", &TMMBitmapSlider::AutoSize, &TMMBitmapSlider::SetAutoSize).Default(false);
  P.Boolean("HandCursor", &TMMBitmapSlider::HandCursor, &TMMBitmapSlider::SetHandCursor).Default(false);
  P.Integer("MinValue", &TMMBitmapSlider::MinValue, &TMMBitmapSlider::SetMinValue).Default(0);
  P.Integer("MaxValue", &TMMBitmapSlider::MaxValue, &TMMBitmapSlider::SetMaxValue).Default(10);
  P.Integer("LineSize", &TMMBitmapSlider::LineSize, &TMMBitmapSlider::SetLineSize).Default(1);
  P.Integer("PageSize", &TMMBitmapSlider::PageSize, &TMMBitmapSlider::SetPageSize).Default(5);
  P.Enum("Orientation", &TMMBitmapSlider::Orientation, &TMMBitmapSlider::SetOrientation, {"orVertical", "orHorizontal"},
         "TMMOrientation")
      .Default(orHorizontal);
  P.Enum("ZeroPosition", &TMMBitmapSlider::ZeroPosition, &TMMBitmapSlider::SetZeroPosition,
         {"zpBottomLeft", "zpTopRight"}, "TMMZeroPosition")
      .Default(zpBottomLeft);
  P.Integer("Position", &TMMBitmapSlider::Position, &TMMBitmapSlider::SetPosition).Default(0);
  P.Boolean("Logarithmic", &TMMBitmapSlider::Logarithmic, &TMMBitmapSlider::SetLogarithmic).Default(false);
  P.Integer("Sensitivity", &TMMBitmapSlider::Sensitivity, &TMMBitmapSlider::SetSensitivity).Default(-24);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

TMMBitmapSlider::TMMBitmapSlider(TComponent* AOwner) : TMMCustomBitmapListControl(AOwner) {
  // Besides the size this creates FBuffer, since SetBounds makes one whenever there is none.
  SetBounds(Left(), Top(), 200, 40);
}

TMMBitmapSlider::~TMMBitmapSlider() {
  delete FBuffer;
  FBuffer = nullptr;
}

bool TMMBitmapSlider::Busy() const {
  return FComponentState.Contains(csLoading) || FComponentState.Contains(csReading) ||
         FComponentState.Contains(csDestroying);
}

int32_t TMMBitmapSlider::MinValue() const {
  TGuard G(FStateLock);
  return FMinValue;
}
int32_t TMMBitmapSlider::MaxValue() const {
  TGuard G(FStateLock);
  return FMaxValue;
}
int32_t TMMBitmapSlider::InternalPosition() const {
  TGuard G(FStateLock);
  return FPosition;
}
// Computed from the present position, whereas FThumbRect is the place last recorded for drawing
// and hit-testing.
TRect TMMBitmapSlider::ThumbRect() const {
  TGuard G(FStateLock);
  return CalcThumbRect();
}
bool TMMBitmapSlider::Dragging() const {
  TGuard G(FStateLock);
  return FDragging;
}

// Null for index -1 and for an index beyond the list, so callers have to check.
TBitmap* TMMBitmapSlider::ThumbBitmap() const {
  TMMBitmapList* L = BitmapList();
  return L && FBitmapThumbIndex >= 0 && FBitmapThumbIndex < L->GetCount() ? L->GetBitmap(FBitmapThumbIndex) : nullptr;
}

TColor TMMBitmapSlider::GetDefaultTransparentColor() {
  if (!BitmapList()) return clDefault;
  // The thumb's bitmap decides before the track's.
  if (TBitmap* T = ThumbBitmap()) return GetBitmapTransparentColor(T->Handle());
  if (TBitmap* B = GetBitmap()) return GetBitmapTransparentColor(B->Handle());
  return clDefault;
}

// ---------------------------------------------------------------------------------
// Values.

int32_t TMMBitmapSlider::ToInternal(int32_t V) const {
  // The logarithmic scale is in decibels below full range, with Sensitivity as its bottom. Example
  // for 0..100 and -24: value 50 gives 20 * log10(0.5) + 24 = 17.98, and 100 * 17.98 / 24 rounds
  // to 75. Value 5 gives about -2 and is clamped to 0. Zero itself has no logarithm and passes
  // unchanged.
  if (!FLogarithmic || V == 0) return V;
  const int64_t Range = int64_t(FMaxValue) - FMinValue;
  // No logarithm of a negative ratio or of an empty range: the scale's bottom.
  if (V < 0 || Range <= 0) return FMinValue;
  const float S = float(-FSensitivity);
  const float D = 20.0f * std::log10(float(V) / float(Range)) + S;
  const int64_t P = Round(float(Range) * D / S);
  return int32_t(std::clamp<int64_t>(P, FMinValue, FMaxValue));
}

int32_t TMMBitmapSlider::GetPosition() const {
  TGuard G(FStateLock);
  // The upper bound is never below the lower one, which std::clamp requires; while loading,
  // MaxValue may still be below MinValue.
  float X = float(std::clamp(FPosition, FMinValue, std::max(FMinValue, FMaxValue)));
  const int64_t Range = int64_t(FMaxValue) - FMinValue;
  // The inverse of ToInternal: 75 of 100 at -24 gives 10 ^ -0.3 * 100, which rounds to 50.
  // Internal 0 stays 0, as the formula would turn it into about 6.
  if (FLogarithmic && X != 0 && Range > 0) {
    const float S = float(-FSensitivity);
    X = std::pow(10.0f, (S * X / float(Range) - S) * 0.05f) * float(Range);
    // Far above a range that does not start at 0 the power overflows, or grows past any
    // whole number: the scale's top.
    if (!(X <= float(FMaxValue))) X = float(FMaxValue);
  }
  return int32_t(std::clamp<int64_t>(Round(X), FMinValue, std::max(FMinValue, FMaxValue)));
}

// The lock covers just the conversion. It is released before InternalSetPosition, which may draw
// and call OnChange.
void TMMBitmapSlider::SetPosition(int32_t Value) {
  int32_t P;
  {
    TGuard G(FStateLock);
    P = ToInternal(Value);
  }
  InternalSetPosition(P);
}

// Takes a position on the internal scale and returns false if nothing changed. FRangeChanging lets
// an equal position through, because a new range can move the thumb without changing its number.
bool TMMBitmapSlider::InternalSetPosition(int32_t P) {
  bool Draw = false, Now = false;
  {
    TGuard G(FStateLock);
    if (P == FPosition && !FRangeChanging) return false;
    FPosition = std::clamp(P, FMinValue, std::max(FMinValue, FMaxValue));
    if (!FComponentState.Contains(csDesigning) && !FComponentState.Contains(csLoading)) {
      const TRect R = CalcThumbRect();
      // Drawing depends on pixels, not values: with a range of 1000 over 176 pixels, many steps
      // leave the thumb where it is. OnChange is still raised for them.
      if (R != FThumbRect) {
        FThumbRect = R;
        Draw = true;
        Now = FBackgroundValid;
      }
    }
  }
  // In the designer and while loading, a plain repaint is enough and OnChange isn't raised.
  if (FComponentState.Contains(csDesigning) || FComponentState.Contains(csLoading)) {
    Refresh();
    return true;
  }
  if (Draw) {
    // DrawNow builds on the background Paint stored. Without one the GUI thread asks for a full
    // paint; another thread draws directly instead of going through the window's paint.
    if (Now || !OnMainThread())
      DrawNow();
    else
      Refresh();
  }
  DoChange();
  return true;
}

// The thumb's value again in the new range (and its frame drawn) once the range or the
// scale changed. Called without the state lock: the thumb may be drawn at once.
void TMMBitmapSlider::RangeChanged() {
  int32_t P;
  {
    TGuard G(FStateLock);
    // FStateLock is recursive, so GetPosition may lock it again here.
    P = std::clamp(GetPosition(), FMinValue, std::max(FMinValue, FMaxValue));
    FRangeChanging = true;
  }
  // An OnChange handler may throw. The flag must still drop, or later calls with an unchanged
  // position would count as changes.
  try {
    SetPosition(P);
  } catch (...) {
    TGuard G(FStateLock);
    FRangeChanging = false;
    throw;
  }
  TGuard G(FStateLock);
  FRangeChanging = false;
}

void TMMBitmapSlider::SetRange(int32_t AMin, int32_t AMax) {
  {
    TGuard G(FStateLock);
    if (AMin == FMinValue && AMax == FMaxValue) return;
    FMinValue = AMin;
    FMaxValue = AMax;
    // MinValue and MaxValue load one after the other, so the order isn't enforced until loading is
    // over. Afterwards 5..3 becomes 5..5, or 5..6 on the logarithmic scale, which divides by the
    // range.
    if (!FComponentState.Contains(csLoading)) FMaxValue = std::max(FMaxValue, FLogarithmic ? FMinValue + 1 : FMinValue);
  }
  RangeChanged();
  // The track is redrawn even if the thumb kept its place.
  Redraw();
}

void TMMBitmapSlider::SetMinValue(int32_t Value) { SetRange(Value, MaxValue()); }
void TMMBitmapSlider::SetMaxValue(int32_t Value) { SetRange(MinValue(), Value); }

void TMMBitmapSlider::SetLogarithmic(bool Value) {
  int32_t P;
  {
    TGuard G(FStateLock);
    if (Value == FLogarithmic) return;
    // Read on the old scale and set again on the new one, so the value stays and the thumb moves:
    // 50 of 0..100 goes from internal 50 to 75 at -24.
    P = GetPosition();
    FLogarithmic = Value;
    if (!FComponentState.Contains(csLoading) && Value) FMaxValue = std::max(FMaxValue, FMinValue + 1);
  }
  SetPosition(P);
}

void TMMBitmapSlider::SetSensitivity(int32_t Value) {
  int32_t P;
  {
    TGuard G(FStateLock);
    // The limits keep the divisor in ToInternal at 10 or more.
    Value = std::clamp(Value, -96, -10);
    if (Value == FSensitivity) return;
    // As in SetLogarithmic, the public value is kept and the thumb moves to its place on the new
    // scale.
    P = GetPosition();
    FSensitivity = Value;
  }
  SetPosition(P);
}

// ---------------------------------------------------------------------------------
// Geometry.

int32_t TMMBitmapSlider::Span() const {
  // The thumb's travel in pixels: a width of 200 with a thumb of 20 and a margin of 2 leaves 176.
  // It can be zero or negative in a small control.
  return FOrientation == orVertical ? Height() - FThumbH - 2 * FMargin : Width() - FThumbW - 2 * FMargin;
}

// Example, horizontal with zero at the left, range 0..10, width 200, thumb 20, margin 2: position
// 5 gives O = 17.6 * 5 = 88 and L = 90, which centres the thumb. zpTopRight measures from the
// other end. ThumbMargin shifts x in both orientations.
TRect TMMBitmapSlider::CalcThumbRect() const {
  const int32_t CW = Width(), CH = Height(), TW = FThumbW, TH = FThumbH, M = FMargin;
  const int64_t Range = int64_t(FMaxValue) - FMinValue;
  const double SpanV = Span();
  // An empty range must not divide; the position then equals the minimum and the offset comes out
  // as 0.
  const double Scale = Range != 0 ? SpanV / double(Range) : SpanV;
  // Limited to half the integer range, so adding sizes and margins below can't overflow.
  const int32_t O =
      int32_t(std::clamp<int64_t>(Round(Scale * (double(FPosition) - FMinValue)), INT32_MIN / 2, INT32_MAX / 2));
  int32_t L, T;
  if (FOrientation == orVertical) {
    T = FZeroPosition == zpTopRight ? O + M : CH - O - TH - M;
    T = LimitLong(T, 0, CH - TH - M);
    L = (CW + 1) / 2 - (TW + 1) / 2 + FThumbMargin;
  } else {
    L = FZeroPosition == zpTopRight ? CW - O - TW - M : O + M;
    L = LimitLong(L, 0, CW - TW - M) + FThumbMargin;
    T = (CH + 1) / 2 - (TH + 1) / 2;
  }
  return TRect{L, T, L + TW, T + TH};
}

// Returns an internal position that puts the thumb's centre at the point: with width 200 and thumb
// 20, x 100 gives 90 / 180, the middle of the range. Points within half a thumb of either end fall
// outside 0..1 and are clamped.
int32_t TMMBitmapSlider::PositionFromPoint(int32_t X, int32_t Y) const {
  const int32_t SV = Height() - FThumbH, SH = Width() - FThumbW;
  const int64_t Range = int64_t(FMaxValue) - FMinValue;
  double F;
  if (FOrientation == orVertical) {
    if (SV <= 0) return FPosition;  // no travel: no division
    const double YY = Y - FThumbH / 2;
    F = FZeroPosition == zpTopRight ? YY / SV : (SV - YY) / SV;
  } else {
    if (SH <= 0) return FPosition;
    const double XX = X - FThumbW / 2;
    F = FZeroPosition == zpTopRight ? (SH - XX) / SH : XX / SH;
  }
  return int32_t(std::clamp<int64_t>(Round(F * double(Range) + FMinValue), FMinValue, std::max(FMinValue, FMaxValue)));
}

// Measures the thumb cell again and drops the stored background. Without a thumb bitmap the last
// cell size stays.
void TMMBitmapSlider::GlyphsChanged() {
  bool Resize = false;
  {
    TGuard G(FStateLock);
    if (TBitmap* T = ThumbBitmap()) {
      // The cell is kept in 8 bits: wider or taller thumbs count as 255.
      FThumbW = uint8_t(std::min(T->Width() / FNumThumbGlyphs, 255));
      FThumbH = uint8_t(std::min(T->Height(), 255));
    }
    Resize = HasBitmap() && FAutoSize;
    FBackgroundValid = false;
  }
  // Called after the guard ends: SetBounds takes the canvas lock before the state lock, and
  // holding the state lock here would reverse that order. With AutoSize it ignores the size passed
  // and uses the bitmap's.
  if (Resize) SetBounds(Left(), Top(), Width(), Height());
  Invalidate();
}

void TMMBitmapSlider::BitmapChanged() { GlyphsChanged(); }

void TMMBitmapSlider::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (TBitmap* B = FAutoSize ? GetBitmap() : nullptr) {
    const int32_t N = std::max(FNumGlyphs, 1);
    // Track glyphs lie below each other for a horizontal slider and side by side for a vertical
    // one. A 200 x 80 bitmap with 2 glyphs makes a horizontal control of 200 x 40.
    if (FOrientation == orHorizontal) {
      AWidth = B->Width();
      AHeight = B->Height() / N;
    } else {
      AWidth = B->Width() / N;
      AHeight = B->Height();
    }
  }
  if (AWidth != Width() || AHeight != Height() || !FBuffer) {
    // Both locks are held while the buffer is replaced, so no drawing under either of them uses
    // the old one. The new buffer has no background yet.
    std::lock_guard<TCanvas> CanvasLock(*FCanvas);
    TGuard G(FStateLock);
    RenewDoubleBuffer(FBuffer, AWidth, AHeight);
    FBackgroundValid = false;
  }
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMBitmapSlider::SetBitmapThumbIndex(int32_t Value) {
  if (Value == FBitmapThumbIndex) return;
  FBitmapThumbIndex = std::max(Value, -1);
  // The new bitmap may have another cell size, so the thumb is measured again.
  BitmapChanged();
}

void TMMBitmapSlider::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = std::clamp(Value, 0, 25);
  Refresh();
}

void TMMBitmapSlider::SetThumbMargin(int32_t Value) {
  if (Value == FThumbMargin) return;
  FThumbMargin = std::clamp(Value, -5, 5);
  Refresh();
}

void TMMBitmapSlider::SetNumGlyphs(int32_t Value) {
  if (Value == FNumGlyphs) return;
  FNumGlyphs = std::max(Value, 1);
  GlyphsChanged();
  Refresh();
}

void TMMBitmapSlider::SetNumThumbGlyphs(int32_t Value) {
  if (Value == FNumThumbGlyphs) return;
  // At least 1, because GlyphsChanged divides by it.
  FNumThumbGlyphs = std::max(Value, 1);
  GlyphsChanged();
  Refresh();
}

void TMMBitmapSlider::SetOrientation(TMMOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  GlyphsChanged();
}

void TMMBitmapSlider::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  GlyphsChanged();
}

void TMMBitmapSlider::SetZeroPosition(TMMZeroPosition Value) {
  if (Value == FZeroPosition) return;
  FZeroPosition = Value;
  Invalidate();
}

void TMMBitmapSlider::Loaded() {
  inherited::Loaded();
  // Properties arrive one by one, so the sizes are measured again once all of them are known.
  GlyphsChanged();
}

void TMMBitmapSlider::Redraw() {
  bool Stale;
  {
    TGuard G(FStateLock);
    Stale = !FBackgroundValid;
  }
  // With no valid background the GUI thread waits for Paint to store one; otherwise the frame is
  // drawn at once.
  if (FComponentState.Contains(csDesigning) || (Stale && OnMainThread()))
    Invalidate();
  else
    DrawNow();
}

void TMMBitmapSlider::WndProc(TMessage& Message) {
  if (Message.Msg == CM_ENABLEDCHANGED) {
    // The thumb may have a disabled glyph, so the change must show. The message isn't passed on.
    Redraw();
    return;
  }
  inherited::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// Events.

void TMMBitmapSlider::DoChange() {
  // Values set during loading or destruction raise no event.
  if (Busy()) return;
  if (OnChange) OnChange(this);
}

void TMMBitmapSlider::DoTrack() {
  FTracking = true;
  if (OnTrack) OnTrack(this);
}

void TMMBitmapSlider::DoTrackEnd() {
  // Ends only what DoTrack began, so a release without a press here raises nothing. The flag drops
  // after the handler has run.
  if (!FTracking) return;
  if (OnTrackEnd) OnTrackEnd(this);
  FTracking = false;
}

// ---------------------------------------------------------------------------------
// Mouse.

void TMMBitmapSlider::SetThumbCursorAt(int32_t X, int32_t Y) {
  // The rectangle is copied under the lock, so the cursor is chosen and set without holding it.
  TRect R;
  {
    TGuard G(FStateLock);
    R = FThumbRect;
  }
  const TPoint P{X, Y};
  const TCursor C = PtInRect(&R, P) ? (FHandCursor ? crHandLib : FThumbCursor) : Cursor();
  ::SetCursor(Screen->Cursors(C));
}

// A left press on the thumb starts a drag; elsewhere it moves the thumb to the pointer without
// starting one. Both raise OnTrack. The state is settled under the lock, and drawing and events
// follow after it.
void TMMBitmapSlider::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  bool OnThumb, Draw = false;
  int32_t Jump = 0;
  {
    TGuard G(FStateLock);
    const TPoint P{X, Y};
    OnThumb = PtInRect(&FThumbRect, P);
    if (OnThumb && Button == mbLeft) FDragging = true;
    if (Button == mbLeft) {
      FStartCoord = FOrientation == orVertical ? Y : X;
      FStartPos = FPosition;
      if (!FDragging) Jump = PositionFromPoint(X, Y);
      // With a single thumb glyph a press can't change the look, so nothing is drawn.
      Draw = FDragging && FNumThumbGlyphs > 1;
    }
  }
  if (OnThumb) SetThumbCursorAt(X, Y);
  if (Button == mbLeft) {
    if (!Dragging()) InternalSetPosition(Jump);
    if (Draw) DrawNow();
    DoTrack();
  }
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMBitmapSlider::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  bool Dragged;
  int32_t New = 0;
  {
    TGuard G(FStateLock);
    // The left button must still be down, so a missed release doesn't keep the thumb moving.
    Dragged = FDragging && Shift.Contains(ssLeft);
    if (Dragged) {
      // The drag's span includes the margins, unlike the click's.
      const int64_t S = Span(), Range = int64_t(FMaxValue) - FMinValue;
      int64_t Delta = 0;
      if (S > 0) {
        int64_t Moved;
        if (FOrientation == orVertical)
          Moved = FZeroPosition == zpTopRight ? int64_t(Y) - FStartCoord : int64_t(FStartCoord) - Y;
        else
          Moved = FZeroPosition == zpTopRight ? int64_t(FStartCoord) - X : int64_t(X) - FStartCoord;
        // Measured from the press, not from the last move, so rounding doesn't add up. Example: 35
        // pixels over a span of 176 with range 10 is 1.99, so the position is the starting one
        // plus 2.
        Delta = Round(double(Moved * Range) / double(S));
      }
      New = int32_t(std::clamp<int64_t>(FStartPos + Delta, FMinValue, std::max(FMinValue, FMaxValue)));
    }
  }
  // During a drag the cursor stays as it is, even when the pointer leaves the thumb.
  if (!Dragging()) SetThumbCursorAt(X, Y);
  // OnTrack follows a position change, not each mouse move.
  if (Dragged && InternalSetPosition(New)) DoTrack();
  inherited::MouseMove(Shift, X, Y);
}

void TMMBitmapSlider::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    bool Draw;
    {
      TGuard G(FStateLock);
      FDragging = false;
      Draw = FNumThumbGlyphs > 1;
    }
    if (Draw) DrawNow();
    // Pending painting is done before OnTrackEnd runs.
    Update();
    DoTrackEnd();
  }
  inherited::MouseUp(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------------
// Drawing.

TRect TMMBitmapSlider::TrackGlyphRect(int32_t N) const {
  // For a horizontal 200 x 80 bitmap with 2 glyphs, N = 1 gives (0, 40, 200, 80). Without a bitmap
  // the rectangle is empty, and DrawTrack skips it.
  TBitmap* B = GetBitmap();
  if (!B) return TRect{};
  const int32_t Count = std::max(FNumGlyphs, 1);
  N = std::clamp(N, 0, Count - 1);
  if (FOrientation == orHorizontal) {
    const int32_t GH = B->Height() / Count;
    return TRect{0, N * GH, B->Width(), (N + 1) * GH};
  }
  const int32_t GW = B->Width() / Count;
  return TRect{N * GW, 0, (N + 1) * GW, B->Height()};
}

int32_t TMMBitmapSlider::TrackGlyph() {
  // Glyph 0 is the choice unless a handler picks another; its answer is limited to the glyphs
  // there are.
  int32_t Index = 0;
  if (OnGetGlyphIndex) OnGetGlyphIndex(this, FDragging, Index);
  return std::clamp(Index, 0, std::max(FNumGlyphs, 1) - 1);
}

void TMMBitmapSlider::DrawTrack(TCanvas* Canvas, TBitmap* Track, const TRect& Glyph, int32_t X, int32_t Y) {
  const TColor Key = GetTransparentColor();
  const HDC DC = Canvas->Handle();
  const int32_t GW = Glyph.right - Glyph.left, GH = Glyph.bottom - Glyph.top;
  if (GW <= 0 || GH <= 0) return;
  // A glyph at least as long as the control is drawn once, without tiling.
  if (FOrientation == orVertical ? GH >= Height() : GW >= Width()) {
    DrawTransparentRect(DC, Track->Handle(), X, Key, Glyph, Y);
    return;
  }
  // Tiled: the glyph's far end cut by 2 pixels; every piece after the first also loses
  // its near end (2 pixels down a vertical track, 4 along a horizontal one).
  if (FOrientation == orVertical) {
    TRect Piece{Glyph.left, Glyph.top, Glyph.right, Glyph.bottom - 2};
    for (int32_t At = Y; At < Y + Height();) {
      const int32_t Length = Piece.bottom - Piece.top;
      // Ends the loop for tiny glyphs: one 3 pixels tall gives a first piece of 1 pixel and then
      // -1, which would move At backwards.
      if (Length <= 0) break;
      DrawTransparentRect(DC, Track->Handle(), X, Key, Piece, At);
      At += Length;
      Piece.top = Glyph.top + 2;
    }
  } else {
    // Example: a glyph 50 wide on a control of 120 gives pieces of 48, 44 and 44 at x 0, 48 and
    // 92.
    TRect Piece{Glyph.left, Glyph.top, Glyph.right - 2, Glyph.bottom};
    for (int32_t At = X; At < X + Width();) {
      const int32_t Length = Piece.right - Piece.left;
      if (Length <= 0) break;
      DrawTransparentRect(DC, Track->Handle(), At, Key, Piece, Y);
      At += Length;
      Piece.left = Glyph.left + 4;
    }
  }
}

void TMMBitmapSlider::DrawThumb(TCanvas* Canvas) {
  TBitmap* T = ThumbBitmap();
  if (!T) return;
  // The bitmap belongs to the list, so its canvas is locked while its handle is in use.
  std::lock_guard<TCanvas> EntryLock(*T->Canvas());
  const int32_t N = std::max(FNumThumbGlyphs, 1);
  int32_t Index = 0;
  // A handler's choice comes before the built-in order: with two glyphs normal, disabled; with
  // three normal, disabled, dragged. Other counts use glyph 0.
  if (OnGetThumbGlyphIndex) {
    OnGetThumbGlyphIndex(this, FDragging, Index);
    Index = std::clamp(Index, 0, N - 1);
  } else if (N == 2) {
    Index = Enabled() ? 0 : 1;
  } else if (N == 3) {
    Index = !Enabled() ? 1 : FDragging ? 2 : 0;
  }
  const int32_t TW = T->Width() / N;
  if (TW <= 0 || T->Height() <= 0) return;
  DrawTransparentRect(Canvas->Handle(), T->Handle(), FThumbRect.left, GetTransparentColor(),
                      TRect{Index * TW, 0, (Index + 1) * TW, T->Height()}, FThumbRect.top);
}

void TMMBitmapSlider::Paint() {
  TGuard G(FStateLock);
  if (!FBuffer) return;
  const int32_t W = Width(), H = Height();
  const bool Designing = FComponentState.Contains(csDesigning);
  // The background comes from the canvas unless a handler supplies it; in the designer the handler
  // isn't asked.
  if (Designing || !OnGetBackground)
    SaveBackground(FCanvas, FBuffer, W, H);
  else
    OnGetBackground(this, FBuffer, TRect{0, H, W, 2 * H});
  FBackgroundValid = true;
  if (TBitmap* Track = GetBitmap()) {
    std::lock_guard<TCanvas> EntryLock(*Track->Canvas());
    // Drawn at y H, the track becomes part of the stored background, so DrawNow needn't repeat it
    // when there is one glyph.
    DrawTrack(FBuffer->Canvas(), Track, TrackGlyphRect(TrackGlyph()), 0, H);
  } else if (Designing) {
    TCanvas* C = FBuffer->Canvas();
    C->Font()->Assign(Font());
    C->Brush()->SetStyle(bsClear);
    const TSize S = C->TextExtent("Empty");
    C->TextOut((W - S.cx) / 2, H + (H - S.cy) / 2, "Empty");
    C->Pen()->SetStyle(psDot);
    C->Rectangle(0, H, W, 2 * H);
    C->Pen()->SetStyle(psSolid);
    C->Brush()->SetStyle(bsSolid);
  }
  FCanvas->SetCopyMode(cmSrcCopy);
  FCanvas->CopyRect(TRect{0, 0, W, H}, FBuffer->Canvas(), TRect{0, H, W, 2 * H});
  FThumbRect = CalcThumbRect();
  // The thumb goes straight to the canvas, not into the buffer; in the stored background it would
  // leave a trail as it moves.
  DrawThumb(FCanvas);
}

void TMMBitmapSlider::DrawNow() {
  if (!Visible()) return;
  PaintOnParent([this] {
    TGuard G(FStateLock);
    if (!FBuffer) return;
    const int32_t W = Width(), H = Height();
    StartFrame(FBuffer, W, H);
    TBitmap* Track = GetBitmap();
    // With several glyphs the handler may choose another since the last Paint, so the track is
    // drawn again over the stored one.
    if (FNumGlyphs > 1 && Track) {
      std::lock_guard<TCanvas> EntryLock(*Track->Canvas());
      DrawTrack(FBuffer->Canvas(), Track, TrackGlyphRect(TrackGlyph()), 0, 0);
    }
    // Updated before the thumb is drawn, since DrawThumb and the mouse handlers take its place
    // from this field.
    FThumbRect = CalcThumbRect();
    DrawThumb(FBuffer->Canvas());
    ShowFrame(FCanvas, FBuffer, W, H);
  });
}
