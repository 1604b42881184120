/*
 * Draws tick scales on a canvas, straight or along an arc, from a small set of settings. Each
 * property setter limits its value where needed, returns early when nothing changes and otherwise
 * calls Changed, which reaches OnChange through DoChange. DrawColoredScale and DrawScale first
 * pass their canvas to CheckCanvas, which keeps it in FCanvas; Line and DrawArc then draw on that
 * field without testing it. The angles must be set before DrawScale runs, and setting them fires
 * no event. Neither drawing operation looks at Visible, so the caller has to.
 */
#include "MMScale.h"

#include <algorithm>
#include <cmath>

#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS(TMMCustomScale)

MM_IMPLEMENT_CLASS_PUBLISHED(TMMScale, P) {
  P.Boolean("Visible", &TMMScale::Visible, &TMMScale::SetVisible);
  P.Integer("Color", &TMMScale::Color, &TMMScale::SetColor, "TColor");
  // The names stand in the order of the enum's values, so a new style has to go into both lists at
  // the same place.
  P.Enum("Style", &TMMScale::Style, &TMMScale::SetStyle, {"stColor", "stLowered", "stRaised"}, "TMMScaleStyle");
  P.Integer("TickCount", &TMMScale::TickCount, &TMMScale::SetTickCount);
  P.Integer("EnlargeEvery", &TMMScale::EnlargeEvery, &TMMScale::SetEnlargeEvery);
  P.Integer("Size", &TMMScale::Size, &TMMScale::SetSize);
  P.Enum("Origin", &TMMScale::Origin, &TMMScale::SetOrigin, {"soInner", "soOuter"}, "TMMScaleOrigin");
  P.Boolean("Connect", &TMMScale::Connect, &TMMScale::SetConnect);
}

namespace {
constexpr double ScalePi = 3.14159265358979323846;
}

TMMCustomScale::TMMCustomScale() = default;

void TMMCustomScale::Assign(TPersistent* Source) {
  // The fields are written directly rather than through the setters, so the owner gets one change
  // notice instead of up to eight. The angles and the canvas are not copied. A null Source fails
  // the cast and goes to the inherited Assign.
  if (auto* S = dynamic_cast<TMMCustomScale*>(Source)) {
    FVisible = S->FVisible;
    FColor = S->FColor;
    FStyle = S->FStyle;
    FTickCount = S->FTickCount;
    FEnlargeEvery = S->FEnlargeEvery;
    FSize = S->FSize;
    FOrigin = S->FOrigin;
    FConnect = S->FConnect;
    Changed();
    return;
  }
  inherited::Assign(Source);
}

void TMMCustomScale::Changed() { DoChange(); }

void TMMCustomScale::DoChange() {
  if (OnChange) OnChange(this);
}

void TMMCustomScale::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Changed();
}

void TMMCustomScale::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Changed();
}

void TMMCustomScale::SetStyle(TMMScaleStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Changed();
}

void TMMCustomScale::SetTickCount(int32_t Value) {
  // Two is the least because both drawing operations divide by FTickCount - 1.
  Value = std::max(Value, 2);
  if (Value == FTickCount) return;
  FTickCount = Value;
  Changed();
}

void TMMCustomScale::SetEnlargeEvery(int32_t Value) {
  // At least 1, because the tick loops take K % FEnlargeEvery.
  Value = std::max(Value, 1);
  if (Value == FEnlargeEvery) return;
  FEnlargeEvery = Value;
  Changed();
}

void TMMCustomScale::SetSize(int32_t Value) {
  Value = std::max(Value, 1);
  if (Value == FSize) return;
  FSize = Value;
  Changed();
}

void TMMCustomScale::SetOrigin(TMMScaleOrigin Value) {
  if (Value == FOrigin) return;
  FOrigin = Value;
  Changed();
}

void TMMCustomScale::SetConnect(bool Value) {
  if (Value == FConnect) return;
  FConnect = Value;
  Changed();
}

int32_t TMMCustomScale::GetScaleWidth() const {
  // With Size 7 this gives 7 without Connect, 8 with Connect in stColor and 9 with Connect in a 3D
  // style, whose connecting line is two pixels thick.
  int32_t Result = FSize;
  if (FConnect) {
    ++Result;
    if (FStyle != stColor) ++Result;
  }
  return Result;
}

void TMMCustomScale::CheckCanvas(TCanvas* ACanvas) {
  // The canvas is stored before the test, so a failed call leaves FCanvas null and not at its
  // earlier value.
  FCanvas = ACanvas;
  if (!FCanvas) throw EMMScaleError("Canvas needed for this operation");
}

// One straight line of the scale; the 3D styles add a second line one pixel off.
void TMMCustomScale::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TPen* Pen = FCanvas->Pen();
  if (FStyle == stColor) {
    Pen->SetColor(FColor);
    FCanvas->MoveTo(X1, Y1);
    FCanvas->LineTo(X2, Y2);
    return;
  }
  Pen->SetColor(FStyle == stLowered ? clBlack : clWhite);
  FCanvas->MoveTo(X1, Y1);
  FCanvas->LineTo(X2, Y2);
  int32_t DX = 0, DY = 0;
  // The second line is moved across the main direction: down for a mostly horizontal line,
  // sideways otherwise. A steep line that rises to the right moves right and one that falls to the
  // right moves left.
  if (std::abs(Y1 - Y2) < std::abs(X2 - X1)) {
    DY = 1;
  } else if (X2 == X1 || double(Y1 - Y2) / double(X2 - X1) >= 0) {
    DX = 1;
  } else {
    DX = -1;
  }
  Pen->SetColor(FStyle == stLowered ? clWhite : clBlack);
  FCanvas->MoveTo(X1 + DX, Y1 + DY);
  FCanvas->LineTo(X2 + DX, Y2 + DY);
}

void TMMCustomScale::DrawColoredScale(TCanvas* ACanvas, const TRect& R, bool Side) {
  CheckCanvas(ACanvas);
  // A square R counts as vertical.
  const bool Horizontal = R.right - R.left > R.bottom - R.top;
  const int32_t L = Horizontal ? R.right - R.left : R.bottom - R.top;
  // Far means the ticks stand on the bottom or right edge of R: Side true with soInner, or Side
  // false with soOuter.
  const bool Far = (FOrigin == soInner) == Side;
  const int32_t Extra = FConnect && FStyle != stColor ? 1 : 0;
  if (FConnect) {
    if (Horizontal) {
      const int32_t Y = Far ? R.bottom - Extra : R.top - 1;
      // LineTo leaves out its end point, so the line runs to R.right + 1 to cover the last tick,
      // which falls on R.right itself.
      Line(R.left, Y, R.right + 1, Y);
    } else {
      const int32_t X = Far ? R.right - Extra - 1 : R.left;
      Line(X, R.top + 1, X, R.bottom + 1);
    }
  }
  for (int32_t K = 0; K < FTickCount; ++K) {
    // Ticks are spread evenly with both ends included: L = 100 and 11 ticks give D = 0, 10 … 100.
    const double D = double(L) / (FTickCount - 1) * K;
    const int32_t S = K % FEnlargeEvery == 0 ? FSize : FSize / 2;
    if (Horizontal) {
      const int32_t X = int32_t(Trunc(R.left + D));
      if (Far) {
        Line(X, R.bottom - S, X, R.bottom);
      } else {
        Line(X, R.top, X, R.top + S);
      }
    } else {
      const int32_t Y = int32_t(Round(R.top + D));
      if (Far) {
        Line(R.right - S - Extra, Y, R.right - Extra, Y);
      } else {
        Line(R.left + Extra, Y, R.left + Extra + S, Y);
      }
    }
  }
}

// A coordinate at or beyond the centre is truncated, one before it rounded.
TPoint TMMCustomScale::ArcPoint(double CX, double CY, double Radius, double Angle) const {
  const double X = CX + Radius * std::cos(Angle * ScalePi / 180);
  // Y is subtracted because canvas rows grow downwards while the angles run counter-clockwise.
  // Centre (50, 50), radius 40 and 225 degrees give 21.72 and 78.28, which become the point (22,
  // 78).
  const double Y = CY - Radius * std::sin(Angle * ScalePi / 180);
  return TPoint{int32_t(X >= CX ? Trunc(X) : Round(X)), int32_t(Y >= CY ? Trunc(Y) : Round(Y))};
}

void TMMCustomScale::DrawArc(double CX, double CY, double Radius) {
  auto Piece = [&](double From, double To, int32_t DX, int32_t DY) {
    // Arc draws counter-clockwise from its first point to its second, so the clockwise end To is
    // passed first.
    const TPoint A = ArcPoint(CX, CY, Radius, To), B = ArcPoint(CX, CY, Radius, From);
    const int32_t Left = int32_t(Round(CX - Radius)), Top = int32_t(Round(CY - Radius));
    const int32_t Right = int32_t(Round(CX + Radius)), Bottom = int32_t(Round(CY + Radius));
    FCanvas->Arc(Left + DX, Top + DY, Right + DX, Bottom + DY, A.x + DX, A.y + DY, B.x + DX, B.y + DY);
  };
  // Start 225 and end 315 give 270 degrees, walked from 225 down to -45.
  const double Span = FStartAngle - FEndAngle + 360;
  TPen* Pen = FCanvas->Pen();
  if (FStyle == stColor) {
    Pen->SetColor(FColor);
    Piece(FStartAngle, FStartAngle - Span, 0, 0);
    return;
  }
  Pen->SetColor(FStyle == stLowered ? clBlack : clWhite);
  Piece(FStartAngle, FStartAngle - Span, 0, 0);
  Pen->SetColor(FStyle == stLowered ? clWhite : clBlack);
  // Walk clockwise from StartAngle, cutting at 45, 135, 225 and 315 degrees; pieces on
  // the left and right lean right, those at the top and bottom lean down.
  const double End = FStartAngle - Span;
  double From = FStartAngle;
  while (From > End) {
    double Cut = std::floor((From - 45) / 90) * 90 + 45;
    // When From lies on a cut already, the formula returns From itself; without this step the loop
    // would not advance. From 225 the pieces end at 135, 45 and -45.
    if (Cut >= From) Cut -= 90;
    const double To = std::max(Cut, End);
    double Mid = std::fmod((From + To) / 2, 360.0);
    if (Mid < 0) Mid += 360;
    const bool Right = (Mid > 135 && Mid <= 225) || Mid > 315 || Mid <= 45;
    Piece(From, To, Right ? 1 : 0, Right ? 0 : 1);
    From = To;
  }
}

void TMMCustomScale::DrawScale(TCanvas* ACanvas, const TRect& R) {
  CheckCanvas(ACanvas);
  const double RX = (R.right - R.left) / 2.0, RY = (R.bottom - R.top) / 2.0;
  const double CX = R.left + RX, CY = R.top + RY;
  // The smaller half extent is the radius, so the scale stays a circle centred in R when R is not
  // square.
  const double Q = std::min(RX, RY);
  const double Span = FStartAngle - FEndAngle + 360;
  for (int32_t K = 0; K < FTickCount; ++K) {
    // With the default angles and 11 ticks the step is 27 degrees: 225, 198 … -45.
    const double Angle = FStartAngle - K * Span / (FTickCount - 1);
    double Outer, Inner;
    if (K % FEnlargeEvery == 0) {
      Outer = Q;
      Inner = Q - FSize;
    } else if (FOrigin == soOuter) {
      Outer = Q;
      Inner = Q - FSize / 2.0;
    } else {
      Outer = Q - FSize / 2.0 + 1;
      Inner = Q - FSize;
    }
    const TPoint A = ArcPoint(CX, CY, Outer, Angle), B = ArcPoint(CX, CY, Inner, Angle);
    Line(A.x, A.y, B.x, B.y);
  }
  // The arc joins the ticks at the edge where the short ones begin: the outer radius for soOuter,
  // the inner one for soInner.
  if (FConnect) DrawArc(CX, CY, FOrigin == soOuter ? Q : Q - FSize);
}
