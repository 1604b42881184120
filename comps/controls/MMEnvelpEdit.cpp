/*
 * Edits a curve of points with the mouse and draws it on an off-screen bitmap that is then copied
 * to the panel. The points are kept in ascending X with the first and last at the ends of the
 * range; lookup, interpolation and drawing rely on that order. MouseDown selects a point or opens
 * a selection band, MouseMove shifts the selection within limits computed at the press, and
 * MouseUp ends the gesture. Changes to the points reach observers and then OnChange through
 * NotifyChange, while a drag only repaints until the button is released.
 */
#include "MMEnvelpEdit.h"

#include <algorithm>

#include "gdi/Gdi.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMEnvelope, P) {
  P.Enum("Kind", &TMMEnvelope::Kind, &TMMEnvelope::SetKind, {"ekRectangle", "ekCircle", "ekOwnerDraw"},
         "TMMEnvelopeKind")
      .Default(ekRectangle);
  P.Integer("MidLineColor", &TMMEnvelope::MidLineColor, &TMMEnvelope::SetMidLineColor, "TColor").Default(clBlack);
  P.Integer("LineColor", &TMMEnvelope::LineColor, &TMMEnvelope::SetLineColor, "TColor").Default(clBlack);
  P.Integer("PointColor", &TMMEnvelope::PointColor, &TMMEnvelope::SetPointColor, "TColor").Default(clWhite);
  P.Integer("SelectedColor", &TMMEnvelope::SelectedColor, &TMMEnvelope::SetSelectedColor, "TColor").Default(clBlack);
  P.Integer("PointSize", &TMMEnvelope::PointSize, &TMMEnvelope::SetPointSize).Default(6);
  P.Boolean("DrawMidLine", &TMMEnvelope::DrawMidLine, &TMMEnvelope::SetDrawMidLine).Default(1);
  P.Boolean("MoveFirstPoint", &TMMEnvelope::MoveFirstPoint, &TMMEnvelope::SetMoveFirstPoint).Default(1);
  P.Boolean("MoveLastPoint", &TMMEnvelope::MoveLastPoint, &TMMEnvelope::SetMoveLastPoint).Default(1);
  P.Object("Points", &TMMEnvelope::Points);
  P.Integer("RangeMinX", &TMMEnvelope::RangeMinX, &TMMEnvelope::SetRangeMinX).Default(0);
  P.Integer("RangeMaxX", &TMMEnvelope::RangeMaxX, &TMMEnvelope::SetRangeMaxX).Default(1000);
  P.Integer("RangeMinY", &TMMEnvelope::RangeMinY, &TMMEnvelope::SetRangeMinY).Default(0);
  P.Integer("RangeMaxY", &TMMEnvelope::RangeMaxY, &TMMEnvelope::SetRangeMaxY).Default(1000);
  P.Integer("BaseY", &TMMEnvelope::BaseY, &TMMEnvelope::SetBaseY).Default(500);
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// Saturates instead of wrapping around when a result leaves the 32-bit range.
int32_t Narrow(__int128 Value) { return int32_t(std::clamp<__int128>(Value, INT32_MIN, INT32_MAX)); }

// Y0 + (V - X0) * (Y1 - Y0) div (X1 - X0), truncated; the left Y for a step of no width.
int32_t OnLine(int32_t V, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  if (X1 == X0) return Y0;
  // The 128-bit type is needed because the product of two full-range differences exceeds 64 bits.
  // Truncation is toward zero: on the line from (0, 10) to (100, 0), V = 25 gives 10 + (-250 /
  // 100) = 10 - 2 = 8.
  return Narrow(Y0 + (__int128(V) - X0) * (__int128(Y1) - Y0) / (__int128(X1) - X0));
}

// Lo + (V - OldLo) * (Hi - Lo) div (OldHi - OldLo) clamped into Lo .. Hi; the lower end
// for an old range of no width.
int32_t Rescale(int32_t V, int32_t OldLo, int32_t OldHi, int32_t Lo, int32_t Hi) {
  if (OldHi == OldLo) return Lo;
  // For example, 500 in the old range 0 to 1000 becomes 16384 in 0 to 32768. Lo must not exceed
  // Hi, which SetRange ensures by swapping its arguments.
  const __int128 R = Lo + (__int128(V) - OldLo) * (__int128(Hi) - Lo) / (__int128(OldHi) - OldLo);
  return int32_t(std::clamp<__int128>(R, Lo, Hi));
}

int32_t ClampBetween(int64_t V, int64_t A, int64_t B) {
  // The bounds may come in either order, which GetMoveLimits uses when it passes 0 as the second
  // bound for negative and positive limits alike.
  return int32_t(std::clamp<int64_t>(A <= B ? std::clamp(V, A, B) : std::clamp(V, B, A), INT32_MIN, INT32_MAX));
}

constexpr TCursor crHandPointLib = 2001;
constexpr TCursor crDottedArrowLib = 2022;

}  // namespace

// ---------------------------------------------------------------------------------
// Construction.

TMMEnvelope::TMMEnvelope(TComponent* AOwner) : TMMCustomMarkerPanel(AOwner) {
  FObservable = new TMMObservable;
  // The order matters below: SetBounds resizes FDIB, and AddDefaultPoints needs both FPoints and
  // FScratch.
  FDIB = new TMMDIBCanvas(this);
  FPoints = new TMMEnvelopePointList(this);
  FPoints->OnChange = TNotifyEvent(this, &TMMEnvelope::PointsChanged);
  FScratch = new TMMEnvelopePoint;
  SetColor(clBtnFace);
  SetBounds(Left(), Top(), 200, 100);
  AddDefaultPoints();
}

TMMEnvelope::~TMMEnvelope() {
  // Unhooked first, so that deleting the points cannot call back into an envelope that is being
  // taken apart.
  FPoints->OnChange = nullptr;
  delete FDIB;
  FDIB = nullptr;
  delete FPoints;
  FPoints = nullptr;
  delete FScratch;
  delete FObservable;
}

void TMMEnvelope::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The old size is compared with what the base class really set, not with the arguments. The
  // bitmap is resized only for a changed size of at least one pixel each way.
  const int32_t OldW = Width(), OldH = Height();
  TMMCustomMarkerPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  if ((Width() != OldW || Height() != OldH) && Width() >= 1 && Height() >= 1) {
    FDIB->SetBounds(0, 0, Width(), Height());
    Invalidate();
  }
}

// ---------------------------------------------------------------------------------
// Points.

void TMMEnvelope::PointsChanged(TObject*) { NotifyChange(); }

void TMMEnvelope::NotifyChange() {
  Invalidate();
  // While properties are being read in, neither observers nor OnChange hear of the changes; only
  // the repaint is requested.
  if (Reading()) return;
  FObservable->NotifyObservers(static_cast<TMMEnvelopeView*>(this));
  if (OnChange) OnChange(this);
}

void TMMEnvelope::BevelChanged() { NotifyChange(); }

void TMMEnvelope::SetPoints(TMMEnvelopePointList* List) {
  // The envelope keeps its own list and assigns from the given one, which stays with the caller.
  // Its own list or null changes nothing.
  if (List && List != FPoints) FPoints->Assign(List);
}

bool TMMEnvelope::CanInsert(TMMEnvelopePoint* Point) {
  const int32_t N = FPoints->Count();
  if (N < 2) return true;
  // Once both end points exist, a new point must lie strictly between them and may not share the X
  // of another.
  if (Point->X <= FPoints->GetPoint(0)->X || Point->X >= FPoints->GetPoint(N - 1)->X) return false;
  for (int32_t I = 0; I < N; ++I)
    if (FPoints->GetPoint(I)->X == Point->X) return false;
  return true;
}

bool TMMEnvelope::InsertPoint(TMMEnvelopePoint* Point, bool Interpolate) {
  if (!Point || !CanInsert(Point)) return false;
  // A list of 16-bit count is full at 32767 points.
  if (FPoints->Count() >= 32767) return false;
  // The list receives a copy, so the caller keeps its point. This is what lets FScratch be used
  // over and over.
  auto* Copy = new TMMEnvelopePoint;
  Copy->Assign(Point);
  const int32_t I = IndexOfX(Copy->X);
  if (I <= 0 || I >= FPoints->Count()) {
    FPoints->Add(Copy);
  } else {
    // Replaces the given Y with the value of the line between the two neighbours, so the new point
    // leaves the shape of the curve as it was.
    if (Interpolate) {
      const TMMEnvelopePoint* A = FPoints->GetPoint(I - 1);
      const TMMEnvelopePoint* B = FPoints->GetPoint(I);
      Copy->Y = OnLine(Copy->X, A->X, A->Y, B->X, B->Y);
    }
    FPoints->Insert(I, Copy);
  }
  return true;
}

void TMMEnvelope::AddDefaultPoints() {
  // The lower end goes in first; with fewer than two points CanInsert accepts both.
  FScratch->SetPoint(TMMCustomMarkerPanel::RangeMinX(), BaseY(), false);
  InsertPoint(FScratch, false);
  FScratch->SetPoint(TMMCustomMarkerPanel::RangeMaxX(), BaseY(), false);
  InsertPoint(FScratch, false);
}

void TMMEnvelope::DeletePoint(int32_t Index) {
  // The first and the last point hold the ends of the range and cannot be deleted. An index out of
  // range is ignored too.
  if (Index <= 0 || Index >= FPoints->Count() - 1) return;
  FPoints->FreeAndDelete(Index);
  FPoints->Pack();
}

void TMMEnvelope::ResetPoints() {
  FPoints->BeginUpdate();
  try {
    // Runs from the back over the inner points only, so the indices still to come keep their
    // meaning.
    for (int32_t I = FPoints->Count() - 2; I >= 1; --I) FPoints->FreeAndDelete(I);
    FPoints->Pack();
  } catch (...) {
    // BeginUpdate must be matched on the failing path as well, or the list would stay in its
    // update state.
    FPoints->EndUpdate();
    throw;
  }
  FPoints->EndUpdate();
  FlattenPoints();
}

void TMMEnvelope::FlattenPoints() {
  const int32_t Base = BaseY();
  for (int32_t I = 0; I < FPoints->Count(); ++I) FPoints->GetPoint(I)->Y = Base;
  // Observers are told once, after all the points have their new value.
  NotifyChange();
}

int32_t TMMEnvelope::IndexOfX(int32_t V) {
  const int32_t N = FPoints->Count();
  if (N == 0) return -1;
  // Returns the index of the first point to the right of V. For points at 0, 500 and 1000, V = 0
  // gives 1, 500 gives 2 and 1001 gives 3. V equal to the last X gives that last index and not the
  // count, because the search never looks beyond it; an empty list gives -1.
  if (V > FPoints->GetPoint(N - 1)->X) return N;
  int32_t Lo = 0, Hi = N - 1;
  while (Lo < Hi) {
    const int32_t Mid = (Lo + Hi) / 2;
    if (FPoints->GetPoint(Mid)->X > V)
      Hi = Mid;
    else
      Lo = Mid + 1;
  }
  return Lo;
}

int32_t TMMEnvelope::GetValueAt(int32_t V) {
  const int32_t N = FPoints->Count();
  if (N == 0) return BaseY();
  const TMMEnvelopePoint* First = FPoints->GetPoint(0);
  const TMMEnvelopePoint* Last = FPoints->GetPoint(N - 1);
  // Outside the points the curve runs on flat, at the Y of the nearer end point.
  if (N == 1 || V <= First->X) return First->Y;
  if (V >= Last->X) return Last->Y;
  const int32_t I = IndexOfX(std::clamp(V, TMMCustomMarkerPanel::RangeMinX(), TMMCustomMarkerPanel::RangeMaxX()));
  if (I <= 0) return First->Y;
  if (I >= N) return Last->Y;
  const TMMEnvelopePoint* A = FPoints->GetPoint(I - 1);
  const TMMEnvelopePoint* B = FPoints->GetPoint(I);
  return OnLine(V, A->X, A->Y, B->X, B->Y);
}

void TMMEnvelope::ScalePoints(int32_t OldMinX, int32_t OldMaxX, int32_t OldMinY, int32_t OldMaxY) {
  const int32_t N = FPoints->Count();
  // The panel already has its new range when this runs; the old one comes in through the
  // parameters.
  const int32_t MinX = TMMCustomMarkerPanel::RangeMinX(), MaxX = TMMCustomMarkerPanel::RangeMaxX();
  const int32_t MinY = TMMCustomMarkerPanel::RangeMinY(), MaxY = TMMCustomMarkerPanel::RangeMaxY();
  for (int32_t I = 0; I < N; ++I) {
    TMMEnvelopePoint* P = FPoints->GetPoint(I);
    // End points are set to the new limits rather than computed, so they hold them exactly
    // whatever they were before. An inner X of 250 in 0 to 1000 becomes 11025 in 0 to 44100.
    if (I == 0)
      P->X = MinX;
    else if (I == N - 1)
      P->X = MaxX;
    else
      P->X = Rescale(P->X, OldMinX, OldMaxX, MinX, MaxX);
    P->Y = Rescale(P->Y, OldMinY, OldMaxY, MinY, MaxY);
    NotifyChange();
  }
}

void TMMEnvelope::SetRange(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY, int32_t ABaseY) {
  if (MinX > MaxX) std::swap(MinX, MaxX);
  if (MinY > MaxY) std::swap(MinY, MaxY);
  // Saved before the base class overwrites them, since ScalePoints needs the old range and the new
  // one together.
  const int32_t OldMinX = TMMCustomMarkerPanel::RangeMinX(), OldMaxX = TMMCustomMarkerPanel::RangeMaxX();
  const int32_t OldMinY = TMMCustomMarkerPanel::RangeMinY(), OldMaxY = TMMCustomMarkerPanel::RangeMaxY();
  // An unchanged range and base return without notifying anyone, so a caller that depends on a
  // notification must do that work itself.
  if (MinX == OldMinX && MaxX == OldMaxX && MinY == OldMinY && MaxY == OldMaxY && ABaseY == BaseY()) return;
  TMMCustomMarkerPanel::SetRange(MinX, MaxX, MinY, MaxY, ABaseY);
  ScalePoints(OldMinX, OldMaxX, OldMinY, OldMaxY);
  Invalidate();
}

// ---------------------------------------------------------------------------------
// Selection.

int32_t TMMEnvelope::FirstMovable() { return FMoveFirstPoint ? 0 : 1; }
// With five points this is 4, or 3 when the last is fixed. With few points it can fall below
// FirstMovable or even below 0, so callers limit their loops themselves.
int32_t TMMEnvelope::LastMovable() { return FMoveLastPoint ? FPoints->Count() - 1 : FPoints->Count() - 2; }

bool TMMEnvelope::IsSelected(int32_t Index) {
  return Index >= 0 && Index < FPoints->Count() && FPoints->GetPoint(Index)->Selected;
}

void TMMEnvelope::SetSelected(int32_t Index, bool Value) {
  // A fixed end point is neither selected nor deselected here.
  if (Index < FirstMovable() || Index > LastMovable() || Index < 0 || Index >= FPoints->Count()) return;
  TMMEnvelopePoint* P = FPoints->GetPoint(Index);
  if (P->Selected == Value) return;
  P->Selected = Value;
  Invalidate();
}

void TMMEnvelope::SelectRange(int32_t A, int32_t B, bool Value) {
  if (A > B) std::swap(A, B);
  // std::clamp requires its lower bound not to exceed the upper one; the min and max around the
  // limits ensure that even when they cross. With five points and both ends fixed, 0 to 4 becomes
  // 1 to 3.
  A = std::clamp(A, std::min(FirstMovable(), B), std::max(FirstMovable(), B));
  B = std::clamp(B, std::min(A, LastMovable()), std::max(A, LastMovable()));
  for (int32_t I = std::max(A, 0); I <= std::min(B, FPoints->Count() - 1); ++I) FPoints->GetPoint(I)->Selected = Value;
  Invalidate();
}

void TMMEnvelope::SelectAll(bool Value) { SelectRange(0, FPoints->Count() - 1, Value); }

void TMMEnvelope::SelectInRect(TRect Rect, bool Value) {
  int32_t I1 = IndexOfX(PixelToPos(Rect.left)), I2 = IndexOfX(PixelToPos(Rect.right));
  if (I1 > I2) std::swap(I1, I2);
  // The index range is widened by one point on each side, because converting pixels to positions
  // is coarse. The pixel test below makes the decision.
  I1 = std::max(I1 - 1, FirstMovable());
  I2 = std::min(I2 + 1, LastMovable());
  const int32_t X1 = std::min(Rect.left, Rect.right), X2 = std::max(Rect.left, Rect.right);
  const int32_t Y1 = std::min(Rect.top, Rect.bottom), Y2 = std::max(Rect.top, Rect.bottom);
  for (int32_t I = std::max(I1, 0); I <= std::min(I2, FPoints->Count() - 1); ++I) {
    TMMEnvelopePoint* P = FPoints->GetPoint(I);
    const int32_t C = PosToPixelClamped(P->X), R = PosToPixelYClamped(P->Y);
    // Points outside the rectangle keep their state, so a caller that wants only those inside must
    // clear the selection first, as MouseMove does.
    if (C >= X1 && C <= X2 && R >= Y1 && R <= Y2) P->Selected = Value;
  }
  Invalidate();
}

void TMMEnvelope::MoveSelected(int32_t DX, int32_t DY) {
  for (int32_t I = 0; I < FPoints->Count(); ++I) {
    TMMEnvelopePoint* P = FPoints->GetPoint(I);
    if (!P->Selected) continue;
    // Neither the range nor the order of the points is checked here. The caller must keep DX and
    // DY within the limits from GetMoveLimits, or points could pass their neighbours.
    P->X = Narrow(__int128(P->X) + DX);
    P->Y = Narrow(__int128(P->Y) + DY);
  }
  Invalidate();
}

int32_t TMMEnvelope::FindPointAt(int32_t X, int32_t Y) {
  const int32_t N = FPoints->Count();
  if (N == 0) return -1;
  // Starts a little left of the visible part, since a handle there can reach into view. The test
  // for INT32_MIN avoids an overflow when 1 is subtracted.
  const int32_t First = std::max(IndexOfX(DispMinX() == INT32_MIN ? INT32_MIN : DispMinX() - 1) - 2, 0);
  const int32_t Last = std::min(IndexOfX(DispMaxX()), N - 1);
  const int32_t H = FPointSize / 2;
  int32_t Best = -1;
  int64_t BestD = 0;
  for (int32_t I = First; I <= Last; ++I) {
    const TMMEnvelopePoint* P = FPoints->GetPoint(I);
    const int64_t C = PosToPixelClamped(P->X), R = PosToPixelYClamped(P->Y);
    const int64_t D = (X - C) * (X - C) + (Y - R) * (Y - R);
    // Square and owner-drawn handles are hit within their box. For circles the nearest point is
    // found first and its distance is tested after the loop.
    if (FKind != ekCircle && !(C - H <= X && X <= C + H && R - H <= Y && Y <= R + H)) continue;
    if (Best < 0 || D < BestD) {
      Best = I;
      BestD = D;
    }
  }
  // Compares squares and so needs no root: at size 6 the squared distance must be below 9, that
  // is, less than 3 pixels.
  if (FKind == ekCircle && Best >= 0 && BestD >= int64_t(FPointSize) * FPointSize / 4) return -1;
  return Best;
}

void TMMEnvelope::GetMoveLimits() {
  // Starts without limits and narrows them point by point, so the result suits the whole
  // selection.
  FDXMin = FDYMin = -2147483647;
  FDXMax = FDYMax = 2147483647;
  const int32_t N = FPoints->Count();
  const int64_t MinY = TMMCustomMarkerPanel::RangeMinY(), MaxY = TMMCustomMarkerPanel::RangeMaxY();
  for (int32_t I = 0; I < N; ++I) {
    const TMMEnvelopePoint* P = FPoints->GetPoint(I);
    if (!P->Selected) continue;
    // In a range of 0 to 1000, selected points at Y 300 and 800 allow -300 to 200: the lower point
    // limits the way down, the higher one the way up.
    FDYMin = ClampBetween(FDYMin, MinY - P->Y, 0);
    FDYMax = ClampBetween(FDYMax, MaxY - P->Y, 0);
    if (I == 0 || I == N - 1) {
      // The end points never move sideways: they hold the ends of the range.
      FDXMin = FDXMax = 0;
      continue;
    }
    const TMMEnvelopePoint* L = FPoints->GetPoint(I - 1);
    const TMMEnvelopePoint* R = FPoints->GetPoint(I + 1);
    // Only an unselected neighbour limits the move, since a selected one moves along. One unit of
    // distance is kept: with neighbours at 100 and 400, a point at 250 may move by -149 to 149.
    // Limits of 0 set by an end point stay 0, as 0 is one of the bounds in each clamp.
    if (L->Selected != P->Selected) FDXMin = ClampBetween(FDXMin, int64_t(L->X) + 1 - P->X, 0);
    if (R->Selected != P->Selected) FDXMax = ClampBetween(FDXMax, int64_t(R->X) - (int64_t(P->X) + 1), 0);
  }
}

// ---------------------------------------------------------------------------------
// Properties.

void TMMEnvelope::SetKind(TMMEnvelopeKind Value) {
  if (Value == FKind) return;
  FKind = Value;
  Invalidate();
}

void TMMEnvelope::SetColors(int32_t Index, TColor Value) {
  // Index 0 is the middle line, 1 the curve and the handle outline, 2 the handle filling and 3 a
  // selected handle. Another index only causes a repaint.
  if (Index >= 0 && Index <= 3) {
    if (FColors[Index] == Value) return;
    FColors[Index] = Value;
  }
  Invalidate();
}

void TMMEnvelope::SetPointSize(int32_t Value) {
  if (Value == FPointSize) return;
  // Clearing the lowest bit makes the size even, so half a handle is a whole number of pixels: 7
  // becomes 6, 3 becomes 4 and 50 becomes 20.
  FPointSize = std::clamp(Value & ~1, 4, 20);
  Invalidate();
}

void TMMEnvelope::SetDrawMidLine(bool Value) {
  if (Value == FDrawMidLine) return;
  FDrawMidLine = Value;
  Invalidate();
}

void TMMEnvelope::SetMoveFlags(int32_t Index, bool Value) {
  if (Index == 0)
    FMoveFirstPoint = Value;
  else if (Index == 1)
    FMoveLastPoint = Value;
}

// ---------------------------------------------------------------------------------
// Drawing.

void TMMEnvelope::DrawDottedVLine(TCanvas* Canvas, int32_t X, int32_t Y1, int32_t Y2, TColor Color) {
  // The base class may draw on other canvases through this method; only the envelope's own bitmap
  // takes the direct route.
  if (Canvas != FDIB) {
    TMMCustomMarkerPanel::DrawDottedVLine(Canvas, X, Y1, Y2, Color);
    return;
  }
  FDIB->SetDrawColorRGB(uint32_t(Color));
  FDIB->DIBVLineDotted(X, std::min(Y1, Y2), std::max(Y1, Y2), 2);
}

void TMMEnvelope::DrawDottedHLine(TCanvas* Canvas, int32_t X1, int32_t X2, int32_t Y, TColor Color) {
  if (Canvas != FDIB) {
    TMMCustomMarkerPanel::DrawDottedHLine(Canvas, X1, X2, Y, Color);
    return;
  }
  FDIB->SetDrawColorRGB(uint32_t(Color));
  FDIB->DIBHLineDotted(std::min(X1, X2), std::max(X1, X2), Y, 2);
}

void TMMEnvelope::DoDrawPoint(TCanvas* Canvas, const TRect& Rect, bool Selected) {
  if (OnDrawPoint) OnDrawPoint(this, Canvas, Rect, Selected);
}

void TMMEnvelope::DrawEnvelope(TMMDIBCanvas* DIB) {
  const int32_t E = Extent(), W = Width(), H = Height();
  DIB->SetDrawColor(Color());
  DIB->DIBFillRect(TRect{0, 0, W, H});
  if (FDrawMidLine) {
    DIB->SetDrawColor(FColors[0]);
    DIB->DIBHLineDotted(E, DIB->Width() - E, PosToPixelYClamped(BaseY()), 2);
  }
  DrawGridX(DIB, DispMinX(), DispMaxX());
  DrawGridY(DIB, DispMinY(), DispMaxY());
  const int32_t N = FPoints->Count();
  if (N == 0) return;
  // Takes in points just outside the view on both sides, so that line segments crossing its edges
  // are drawn.
  const int32_t First = IndexOfX(DispMinX() == INT32_MIN ? INT32_MIN : DispMinX() - 1) - 2;
  const int32_t Last = IndexOfX(DispMaxX());
  const int32_t From = std::max(First, 0), To = std::min(Last, N - 1);
  DIB->SetDrawColor(FColors[1]);
  for (int32_t I = From; I <= To; ++I) {
    const TMMEnvelopePoint* P = FPoints->GetPoint(I);
    const int32_t C = PosToPixelClamped(P->X), R = PosToPixelYClamped(P->Y);
    if (I == From)
      DIB->DIBMoveTo(C, R);
    else
      DIB->DIBLineTo(C, R);
  }
  const int32_t Hs = FPointSize / 2;
  // Two passes put selected handles on top of unselected ones where they overlap.
  for (bool Selected : {false, true})
    for (int32_t I = From; I <= To; ++I) {
      const TMMEnvelopePoint* P = FPoints->GetPoint(I);
      if (P->Selected != Selected) continue;
      const int32_t C = PosToPixelClamped(P->X), R = PosToPixelYClamped(P->Y);
      // Right and bottom lie outside the box, hence the added 1: at size 6 and column 50 it runs
      // from 47 to 54 and covers 47 to 53.
      const TRect Box{C - Hs, R - Hs, C + Hs + 1, R + Hs + 1};
      if (FKind == ekOwnerDraw) {
        // GDI collects its calls, so pending ones are completed before the drawing changes between
        // direct pixel access and a handler that may use GDI on the same bitmap.
        GdiFlush();
        DoDrawPoint(DIB, Box, Selected);
      } else if (Selected) {
        DIB->SetDrawColor(FColors[3]);
        if (FKind == ekRectangle)
          DIB->DIBFillRect(Box);
        else
          DIB->DIBEllipse(C, R, Hs, Hs);
      } else if (FKind == ekRectangle) {
        DIB->SetDrawColor(FColors[2]);
        DIB->DIBFillRect(Box);
        DIB->SetDrawColor(FColors[1]);
        DIB->DIBFrameRect(Box.left, Box.top, Box.right, Box.bottom);
      } else {
        DIB->SetDrawColor(FColors[2]);
        DIB->DIBEllipse(C, R, Hs, Hs);
        DIB->SetDrawColor(FColors[1]);
        DIB->DIBArc(C, R, 0, 360, Hs, Hs);
      }
    }
  GdiFlush();
}

void TMMEnvelope::Redraw() {
  TGuard G(FPanelLock);
  DrawOnDIB(FDIB, [&] {
    // Everything is drawn on the bitmap and copied in one go, which avoids flicker. Solid markers
    // belong to that picture; the others are drawn on the panel's canvas after the copy.
    DrawEnvelope(FDIB);
    FBevel->PaintBevel(FDIB, ClientRect(), FillBevel());
    if (FPressed && !FPointDrag) {
      FDIB->Brush()->SetColor(clWhite);
      // The band may have been drawn up or to the left, so its corners are put in order first.
      const TRect Band{std::min(FBand.left, FBand.right), std::min(FBand.top, FBand.bottom),
                       std::max(FBand.left, FBand.right), std::max(FBand.top, FBand.bottom)};
      FDIB->DrawFocusRect(Band);
    }
    if (DrawSolid()) DrawMarkers(FDIB);
    FDIB->BlitTo(FCanvas->Handle(), ClientRect(), 0, 0);
  });
  if (!DrawSolid()) DrawMarkers(FCanvas);
}

void TMMEnvelope::Paint() { Redraw(); }

void TMMEnvelope::RangeChanged() {
  // The handler is not called while the component is loading, but the redraw takes place in either
  // case.
  if (!Loading() && OnRangeChanged) OnRangeChanged(this, DispMinX(), DispMaxX());
  RedrawNow();
}

// ---------------------------------------------------------------------------------
// Mouse.

void TMMEnvelope::Confine(bool On) {
  if (!On) {
    ClipCursor(nullptr);
    return;
  }
  const int32_t E = GetBevelExtent();
  // ClipCursor works in screen coordinates and affects the whole desktop, so each confinement has
  // to be lifted again; MouseUp does this.
  const TRect R = ClientRectToScreen(TRect{E, E, Width() - E, Height() - E});
  ClipCursor(&R);
}

void TMMEnvelope::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A second button pressed during a gesture is ignored, so it cannot replace FGestureButton and
  // leave the first gesture without its end.
  if (Locked() || FPressed) return;
  if (Button != mbLeft && Button != mbRight) {
    TMMCustomMarkerPanel::MouseDown(Button, Shift, X, Y);
    return;
  }
  FGestureButton = Button;
  // Capture and confinement apply on every path below, including those that return early. MouseUp
  // undoes them by FGestureButton alone, whether or not FPressed was set.
  SetCapture(Handle());
  Confine(true);
  // The right button opens a selection band even on top of a point.
  if (Button == mbRight) {
    FPressed = true;
    FPointDrag = false;
    FAnchor = TPoint{X, Y};
    FBand = TRect{X, Y, X, Y};
    return;
  }
  const bool Double = Shift.Contains(ssDouble);
  const int32_t I = FindPointAt(X, Y);
  const bool Corral = UseMarkers() && CorralLocator();
  auto OutsideMarkers = [&] {
    const int32_t Pos = PixelToPos(X);
    return Corral && (Pos < MarkerA() || Pos > MarkerB());
  };
  if (I < 0) {
    if (Double) {
      // With the locator confined to the markers, no point is added outside them, and the
      // selection stays as it is.
      if (OutsideMarkers()) return;
      DoTrackBegin();
      FScratch->SetPoint(PixelToPos(X), PixelToPosY(Y), false);
      // Shift or Ctrl places the new point on the existing curve; otherwise it goes where the
      // mouse was clicked.
      InsertPoint(FScratch, Shift.Contains(ssShift) || Shift.Contains(ssCtrl));
    } else {
      FPressed = true;
      FPointDrag = false;
      FAnchor = TPoint{X, Y};
      FBand = TRect{X, Y, X, Y};
    }
    SelectAll(false);
    Repaint();
    return;
  }
  const int32_t N = FPoints->Count();
  if ((I == 0 && !FMoveFirstPoint) || (I == N - 1 && !FMoveLastPoint) || OutsideMarkers()) return;
  if (Double) {
    // Only inner points are deleted by a double click. FPressed stays false, so the release goes
    // through the branch of MouseUp that calls DoTrackEnd.
    if (I >= 1 && I <= N - 2) {
      DoTrackBegin();
      DeletePoint(I);
      FGrabbed = -1;
      Repaint();
    }
    return;
  }
  if (Shift.Contains(ssShift)) {
    SelectAll(false);
    // FLastClicked does not change on a Shift click, so it remains the fixed end: after a click on
    // point 2, Shift clicks on 5 and then 1 select 2 to 5 and then 1 to 2.
    SelectRange(FLastClicked, I, true);
  } else {
    FLastClicked = I;
    if (Shift.Contains(ssCtrl)) {
      SetSelected(I, !IsSelected(I));
    } else if (IsSelected(I)) {
      // The selection is kept for now, because the user may be about to drag the whole group. If
      // no movement follows, MouseUp reduces it to this point.
      FPressOnSelected = true;
    } else {
      SelectAll(false);
      SetSelected(I, true);
    }
  }
  Repaint();
  FPressed = true;
  FPointDrag = true;
  FGrabbed = I;
  FGrabX = FPoints->GetPoint(I)->X;
  FGrabY = FPoints->GetPoint(I)->Y;
  // Must come after the selection has been settled, since the limits depend on which neighbours
  // are selected.
  GetMoveLimits();
  LocatorChanged(PixelToPos(X));
}

void TMMEnvelope::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (!Locked() && FPressed && (FGestureButton != mbLeft || !FPointDrag)) {
    if (!Shift.Contains(ssLeft) && !Shift.Contains(ssRight)) return;
    FBand = TRect{FAnchor.x, FAnchor.y, X, Y};
    // Widened outwards in the direction of the drag, by half a handle.
    const int32_t H = FPointSize / 2;
    TRect Wide = FBand;
    if (Wide.right >= Wide.left) {
      Wide.left -= H;
      Wide.right += H;
    } else {
      Wide.left += H;
      Wide.right -= H;
    }
    if (Wide.bottom >= Wide.top) {
      Wide.top -= H;
      Wide.bottom += H;
    } else {
      Wide.top += H;
      Wide.bottom -= H;
    }
    // The selection is built anew on each move, so points the band no longer covers are released
    // again.
    SelectAll(false);
    SelectInRect(Wide, true);
    Repaint();
    return;
  }
  if (!Locked() && FPressed && FPointDrag) {
    // The press has become a drag, so MouseUp must leave the group selected.
    FPressOnSelected = false;
    int64_t Pos = PixelToPos(X);
    if (UseMarkers() && CorralLocator())
      Pos = ClampBetween(Pos, MarkerA(), MarkerB());
    else
      Pos = ClampBetween(Pos, TMMCustomMarkerPanel::RangeMinX(), TMMCustomMarkerPanel::RangeMaxX());
    const int32_t Column = PosToPixelClamped(int32_t(Pos));
    int32_t DX = 0, DY = 0;
    // Shift holds the horizontal position and Ctrl the vertical one. The step is measured from the
    // grabbed point and then limited for the whole selection.
    if (!Shift.Contains(ssShift)) {
      int32_t Snapped = 0;
      SnapX(Column, Snapped);
      DX = ClampBetween(int64_t(Snapped) - FGrabX, FDXMin, FDXMax);
    }
    if (!Shift.Contains(ssCtrl)) {
      int32_t Snapped = 0;
      SnapY(Y, Snapped);
      DY = ClampBetween(int64_t(Snapped) - FGrabY, FDYMin, FDYMax);
    }
    MoveSelected(DX, DY);
    Repaint();
    // The limits are relative to the present position and move against the step. With -149 to 149
    // left, a step of 20 leaves -169 to 129, so the outermost positions stay the same throughout
    // the drag.
    FGrabX += DX;
    FDXMin -= DX;
    FDXMax -= DX;
    FGrabY += DY;
    FDYMin -= DY;
    FDYMax -= DY;
    return;
  }
  TMMCustomMarkerPanel::MouseMove(Shift, X, Y);
  if (!Locked() && !FPressed) {
    FSettingByPanel = true;
    SetCursor(FindPointAt(X, Y) >= 0 ? crHandPointLib : crDottedArrowLib);
    FSettingByPanel = false;
  }
}

void TMMEnvelope::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Only the button that began the gesture ends it.
  if (Locked() || Button != FGestureButton) {
    TMMCustomMarkerPanel::MouseUp(Button, Shift, X, Y);
    return;
  }
  ReleaseCapture();
  Confine(false);
  if (Button == mbLeft && FPressed && FPointDrag) {
    // A click on a selected point without a drag leaves that point alone selected.
    if (FPressOnSelected) {
      SelectAll(false);
      SetSelected(FGrabbed, true);
    }
    // The gesture is closed before NotifyChange, so handlers called from there do not find a drag
    // in progress.
    FPressed = false;
    FPointDrag = false;
    FPressOnSelected = false;
    MoveSelected(0, 0);
    // Observers hear of the drag once, now.
    NotifyChange();
    TMMCustomMarkerPanel::MouseUp(Button, Shift, X, Y);
    return;
  }
  // Ends a selection band, and also a left click that started nothing or inserted or deleted a
  // point by double click.
  if (Button == mbLeft || FPressed) {
    FPressed = false;
    FPointDrag = false;
    Invalidate();
    DoTrackEnd();
    return;
  }
  TMMCustomMarkerPanel::MouseUp(Button, Shift, X, Y);
}
