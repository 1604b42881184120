// Lines and rectangles drawn with the DC's pen and brush through its mix mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "gdi/GdiPrivate.h"

using namespace gdi;

namespace {

// On and off runs of the styled one-pixel pens.
struct TDashes {
  const int32_t* Runs;
  int32_t Count;
};
TDashes DashesOf(UINT Style) {
  static const int32_t Dash[] = {18, 6};
  static const int32_t Dot[] = {3, 3};
  static const int32_t DashDot[] = {9, 6, 3, 6};
  static const int32_t DashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (Style) {
    case PS_DASH: return {Dash, 2};
    case PS_DOT: return {Dot, 2};
    case PS_DASHDOT: return {DashDot, 4};
    case PS_DASHDOTDOT: return {DashDotDot, 6};
    default: return {nullptr, 0};
  }
}

// Draws polylines in surface coordinates. A one-pixel pen visits every pixel once
// (the last point of each segment is left out, so joints are not drawn twice in XOR
// mode); a wider pen is stamped as discs into a mask that is applied once.
class TLineDrawer {
 public:
  TLineDrawer(TPainter& P, const TTarget& T) : P(P), T(T) {
    const LOGPEN& L = T.S.Pen->Log;
    Style = L.lopnStyle;
    Width = std::max<int32_t>(L.lopnWidth.x, 1);
    PenPx = P.Device(L.lopnColor);
    BkPx = P.Device(T.S.BkColor);
    Dashes = Width == 1 ? DashesOf(Style) : TDashes{nullptr, 0};
  }

  bool Null() const { return Style == PS_NULL; }

  void Segment(POINT A, POINT B) {
    int64_t Steps = std::max(std::llabs(int64_t(B.x) - A.x), std::llabs(int64_t(B.y) - A.y));
    if (Steps > 65536 && !ClipLong(A, B, Steps)) return;
    int32_t DX = std::abs(B.x - A.x), DY = -std::abs(B.y - A.y);
    int32_t SX = A.x < B.x ? 1 : -1, SY = A.y < B.y ? 1 : -1;
    int32_t Err = DX + DY;
    int32_t X = A.x, Y = A.y;
    while (X != B.x || Y != B.y) {
      Plot(X, Y);
      int32_t E2 = 2 * Err;
      if (E2 >= DY) {
        Err += DY;
        X += SX;
      }
      if (E2 <= DX) {
        Err += DX;
        Y += SY;
      }
    }
    if (Width > 1) Plot(X, Y);  // the round cap at the end
  }

  // Advances the dash pattern over pixels that are not walked.
  void Skip(int64_t Count) {
    if (Dashes.Runs && Count > 0) StyleStep = int32_t((StyleStep + Count) % 1000000007);
  }

  // Applies the mask of a wide pen.
  void Finish() {
    if (Width == 1) return;
    auto Less = [](const POINT& A, const POINT& B) { return A.y != B.y ? A.y < B.y : A.x < B.x; };
    std::sort(Wide.begin(), Wide.end(), Less);
    Wide.erase(std::unique(Wide.begin(), Wide.end()), Wide.end());
    for (size_t I = 0; I < Wide.size(); ++I) Apply(Wide[I].x, Wide[I].y, PenPx);
  }

  void Apply(int32_t X, int32_t Y, uint32_t Px) {
    if (!P.Visible(X, Y)) return;
    P.Put(X, Y, T.S.Rop2 == R2_COPYPEN ? Px : Rop2(T.S.Rop2, Px, P.Get(X, Y)));
    if (FDrawn.left >= FDrawn.right) {
      FDrawn = RECT{X, Y, X + 1, Y + 1};
      return;
    }
    FDrawn = RECT{std::min(FDrawn.left, X), std::min(FDrawn.top, Y), std::max(FDrawn.right, X + 1),
                  std::max(FDrawn.bottom, Y + 1)};
  }

  // The bounds of the pixels drawn so far (surface coordinates).
  const RECT& Drawn() const { return FDrawn; }

  void Plot(int32_t X, int32_t Y) {
    if (Width == 1) {
      bool On = true;
      if (Dashes.Runs) {
        int32_t Period = 0;
        for (int32_t I = 0; I < Dashes.Count; ++I) Period += Dashes.Runs[I];
        int32_t Pos = StyleStep++ % Period, Run = 0;
        while (Pos >= Dashes.Runs[Run]) Pos -= Dashes.Runs[Run++];
        On = (Run % 2) == 0;
      }
      if (On) {
        Apply(X, Y, PenPx);
      } else if (T.S.BkMode == OPAQUE) {
        Apply(X, Y, BkPx);
      }
      return;
    }
    int32_t R = Width / 2;
    int32_t R2 = Width * Width;  // (2r)^2 with r = Width / 2, compared in doubled units
    for (int32_t OY = -R; OY <= R; ++OY)
      for (int32_t OX = -R; OX <= R; ++OX) {
        if (4 * (OX * OX + OY * OY) > R2) continue;
        Mark(X + OX, Y + OY);
      }
  }

 private:
  RECT FDrawn{};
  // Cuts a very long segment to the part near the visible area, so that coordinates far
  // off the bitmap cost nothing. False when nothing of it can show.
  bool ClipLong(POINT& A, POINT& B, int64_t Steps) {
    double Margin = Width + 2;
    double X0 = P.C.left - Margin, X1 = P.C.right + Margin, Y0 = P.C.top - Margin, Y1 = P.C.bottom + Margin;
    double AX = A.x, AY = A.y, DX = double(B.x) - A.x, DY = double(B.y) - A.y;
    double T0 = 0, T1 = 1;
    auto Edge = [&](double Pp, double Q) {
      if (Pp == 0) return Q >= 0;
      double R = Q / Pp;
      if (Pp < 0) {
        if (R > T1) return false;
        T0 = std::max(T0, R);
      } else {
        if (R < T0) return false;
        T1 = std::min(T1, R);
      }
      return true;
    };
    if (!(Edge(-DX, AX - X0) && Edge(DX, X1 - AX) && Edge(-DY, AY - Y0) && Edge(DY, Y1 - AY)) || T0 > T1) {
      Skip(Steps);
      return false;
    }
    Skip(int64_t(T0 * double(Steps)));
    POINT NA{int32_t(std::lround(AX + T0 * DX)), int32_t(std::lround(AY + T0 * DY))};
    if (T1 < 1) B = POINT{int32_t(std::lround(AX + T1 * DX)), int32_t(std::lround(AY + T1 * DY))};
    A = NA;
    return true;
  }

  void Mark(int32_t X, int32_t Y) {
    if (!P.Visible(X, Y)) return;
    Wide.push_back(POINT{X, Y});
  }

  TPainter& P;
  const TTarget& T;
  UINT Style = PS_SOLID;
  int32_t Width = 1;
  uint32_t PenPx = 0, BkPx = 0;
  TDashes Dashes;
  int32_t StyleStep = 0;
  std::vector<POINT> Wide;
};

bool UpdatePosition(HDC DC, POINT Pos) {
  auto D = LookupDC(DC);
  if (!D) return false;
  std::lock_guard<std::mutex> G(D->Lock);
  D->State.Pos = Pos;
  return true;
}

BOOL DrawPolyline(HDC DC, const POINT* Points, int32_t Count) {
  TTarget T;
  if (!Points || Count < 2 || !Snapshot(DC, T)) return FALSE;
  TPainter P(T);
  TLineDrawer L(P, T);
  if (L.Null()) return TRUE;
  for (int32_t I = 1; I < Count; ++I) {
    POINT A{Points[I - 1].x + T.Offset.x, Points[I - 1].y + T.Offset.y};
    POINT B{Points[I].x + T.Offset.x, Points[I].y + T.Offset.y};
    L.Segment(A, B);
  }
  L.Finish();
  P.Surface.Touch(L.Drawn());
  return TRUE;
}

}  // namespace

BOOL MoveToEx(HDC DC, int32_t X, int32_t Y, POINT* Old) {
  auto D = LookupDC(DC);
  if (!D) return FALSE;
  std::lock_guard<std::mutex> G(D->Lock);
  if (Old) *Old = D->State.Pos;
  D->State.Pos = POINT{X, Y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC DC, POINT* Pos) {
  auto D = LookupDC(DC);
  if (!D || !Pos) return FALSE;
  std::lock_guard<std::mutex> G(D->Lock);
  *Pos = D->State.Pos;
  return TRUE;
}

BOOL LineTo(HDC DC, int32_t X, int32_t Y) {
  POINT From;
  if (!GetCurrentPositionEx(DC, &From)) return FALSE;
  POINT Pts[2] = {From, POINT{X, Y}};
  BOOL Ok = DrawPolyline(DC, Pts, 2);
  UpdatePosition(DC, Pts[1]);
  return Ok;
}

BOOL Polyline(HDC DC, const POINT* Points, int32_t Count) { return DrawPolyline(DC, Points, Count); }

namespace {

constexpr double Pi2 = 2 * 3.14159265358979323846;

// The ellipse inscribed in a rectangle (surface coordinates), its right and bottom
// edges left out as the compatible mode does.
struct TEllipse {
  double CX, CY, A, B;
  explicit TEllipse(const RECT& R)
      : CX((double(R.left) + R.right - 1) / 2),
        CY((double(R.top) + R.bottom - 1) / 2),
        A((double(R.right) - R.left - 1) / 2),
        B((double(R.bottom) - R.top - 1) / 2) {}
  // Counter-clockwise from the right, 0 .. 2 pi.
  double AngleOf(double X, double Y) const {
    double Angle = std::atan2(CY - Y, X - CX);
    return Angle < 0 ? Angle + Pi2 : Angle;
  }
  // Where the radial towards (X, Y) meets the curve, to the nearest pixel.
  POINT OnRadial(double X, double Y) const {
    double DX = X - CX, DY = Y - CY;
    double Q =
        (A > 0 ? DX * DX / (A * A) : (DX != 0 ? INFINITY : 0)) + (B > 0 ? DY * DY / (B * B) : (DY != 0 ? INFINITY : 0));
    double T = Q > 0 && std::isfinite(Q) ? 1 / std::sqrt(Q) : 0;
    return POINT{int32_t(std::floor(CX + DX * T + 0.5)), int32_t(std::floor(CY + DY * T + 0.5))};
  }
  // Whether a pixel's centre lies strictly inside.
  bool Inside(double X, double Y) const {
    if (A <= 0 || B <= 0) return false;
    double DX = (X - CX) / A, DY = (Y - CY) / B;
    return DX * DX + DY * DY < 1;
  }
};

// The span of a curve: from the radial through the start point counter-clockwise to the
// one through the end point; the same radial twice gives the whole curve.
struct TSpan {
  double From, Span;
  TSpan(const TEllipse& E, double XS, double YS, double XE, double YE) : From(E.AngleOf(XS, YS)) {
    Span = E.AngleOf(XE, YE) - From;
    if (Span <= 0) Span += Pi2;
  }
  bool Holds(double Angle) const {
    double Along = Angle - From;
    if (Along < 0) Along += Pi2;
    return Along <= Span;
  }
};

// The pixels nearest the curve in every column and in every row: within half a pixel
// of it, and joined where the curve turns from flat to steep. Only the part near the
// visible area is walked, so a huge ellipse costs what it shows.
std::vector<POINT> CurvePixels(const TEllipse& E, const RECT& C, int32_t Margin) {
  const int64_t X0 = std::max<int64_t>(int64_t(std::ceil(E.CX - E.A)), int64_t(C.left) - Margin);
  const int64_t X1 = std::min<int64_t>(int64_t(std::floor(E.CX + E.A)), int64_t(C.right) + Margin);
  const int64_t Y0 = std::max<int64_t>(int64_t(std::ceil(E.CY - E.B)), int64_t(C.top) - Margin);
  const int64_t Y1 = std::min<int64_t>(int64_t(std::floor(E.CY + E.B)), int64_t(C.bottom) + Margin);
  std::vector<POINT> Pixels;
  auto Near = [](double V) { return int32_t(std::floor(V + 0.5)); };
  for (int64_t X = X0; X <= X1; ++X) {
    const double D = E.A > 0 ? (double(X) - E.CX) / E.A : 0;
    const double H = E.B * std::sqrt(std::max(0.0, 1 - D * D));
    Pixels.push_back(POINT{int32_t(X), Near(E.CY - H)});
    Pixels.push_back(POINT{int32_t(X), Near(E.CY + H)});
  }
  for (int64_t Y = Y0; Y <= Y1; ++Y) {
    const double D = E.B > 0 ? (double(Y) - E.CY) / E.B : 0;
    const double W = E.A * std::sqrt(std::max(0.0, 1 - D * D));
    Pixels.push_back(POINT{Near(E.CX - W), int32_t(Y)});
    Pixels.push_back(POINT{Near(E.CX + W), int32_t(Y)});
  }
  return Pixels;
}

// The curve pixels inside a span, counter-clockwise from its start, each once.
std::vector<POINT> ArcPixels(const TEllipse& E, const TSpan& S, const RECT& C, int32_t Margin) {
  struct TArcPixel {
    double Along;
    POINT Pt;
  };
  std::vector<TArcPixel> Arc;
  for (const POINT& Pt : CurvePixels(E, C, Margin)) {
    double Along = E.AngleOf(Pt.x, Pt.y) - S.From;
    if (Along < 0) Along += Pi2;
    if (Along <= S.Span) Arc.push_back(TArcPixel{Along, Pt});
  }
  std::sort(Arc.begin(), Arc.end(), [](const TArcPixel& X, const TArcPixel& Y) {
    if (X.Along != Y.Along) return X.Along < Y.Along;
    return X.Pt.y != Y.Pt.y ? X.Pt.y < Y.Pt.y : X.Pt.x < Y.Pt.x;
  });
  std::vector<POINT> Out;
  // A pixel found twice has the same angle both times, so the copies lie side by side.
  for (size_t K = 0; K < Arc.size(); ++K)
    if (K == 0 || Arc[K].Pt.x != Arc[K - 1].Pt.x || Arc[K].Pt.y != Arc[K - 1].Pt.y) Out.push_back(Arc[K].Pt);
  return Out;
}

// Fills the pixels inside the ellipse (and inside the span, for a pie) with the brush,
// row by row over the visible rows.
void FillInside(TPainter& P, const TTarget& T, const TEllipse& E, const TSpan* S) {
  if (T.S.Brush->Style == BS_NULL || E.A <= 0 || E.B <= 0) return;
  const int64_t Y0 = std::max<int64_t>(int64_t(std::ceil(E.CY - E.B)), P.C.top);
  const int64_t Y1 = std::min<int64_t>(int64_t(std::floor(E.CY + E.B)), int64_t(P.C.bottom) - 1);
  for (int64_t Y = Y0; Y <= Y1; ++Y) {
    const double D = (double(Y) - E.CY) / E.B;
    const double W = E.A * std::sqrt(std::max(0.0, 1 - D * D));
    int64_t X0 = std::max<int64_t>(int64_t(std::floor(E.CX - W)), P.C.left);
    int64_t X1 = std::min<int64_t>(int64_t(std::ceil(E.CX + W)), int64_t(P.C.right) - 1);
    while (X0 <= X1 && !E.Inside(double(X0), double(Y))) ++X0;
    while (X1 >= X0 && !E.Inside(double(X1), double(Y))) --X1;
    if (X0 > X1) continue;
    if (!S) {
      P.FillBrush(RECT{int32_t(X0), int32_t(Y), int32_t(X1 + 1), int32_t(Y + 1)}, *T.S.Brush, T.S.Rop2);
      continue;
    }
    for (int64_t X = X0; X <= X1; ++X) {
      int64_t Run = X;
      while (Run <= X1 && S->Holds(E.AngleOf(double(Run), double(Y)))) ++Run;
      if (Run > X) P.FillBrush(RECT{int32_t(X), int32_t(Y), int32_t(Run), int32_t(Y + 1)}, *T.S.Brush, T.S.Rop2);
      X = Run;
    }
  }
}

// The pixels of a straight line, both ends included.
void LinePixels(POINT A, POINT B, std::vector<POINT>& Out) {
  int32_t DX = std::abs(B.x - A.x), DY = -std::abs(B.y - A.y);
  int32_t SX = A.x < B.x ? 1 : -1, SY = A.y < B.y ? 1 : -1;
  int32_t Err = DX + DY;
  while (true) {
    Out.push_back(A);
    if (A.x == B.x && A.y == B.y) break;
    int32_t E2 = 2 * Err;
    if (E2 >= DY) {
      Err += DY;
      A.x += SX;
    }
    if (E2 <= DX) {
      Err += DX;
      A.y += SY;
    }
  }
}

enum class TCurve { Arc, Ellipse, Pie };

BOOL DrawCurve(HDC DC, TCurve Kind, RECT Box, int32_t XStart, int32_t YStart, int32_t XEnd, int32_t YEnd) {
  TTarget T;
  if (!Snapshot(DC, T)) return FALSE;
  RECT R = Normalised(Box);
  OffsetRect(&R, T.Offset.x, T.Offset.y);
  TPainter P(T);
  if (int64_t(R.right) - R.left < 1 || int64_t(R.bottom) - R.top < 1) return TRUE;
  const TEllipse E(R);
  const TSpan S(E, double(XStart) + T.Offset.x, double(YStart) + T.Offset.y, double(XEnd) + T.Offset.x,
                double(YEnd) + T.Offset.y);
  if (Kind != TCurve::Arc) FillInside(P, T, E, Kind == TCurve::Pie ? &S : nullptr);
  TLineDrawer L(P, T);
  if (L.Null()) {
    P.Surface.Touch(P.C);
    return TRUE;
  }
  const int32_t Margin = std::max<int32_t>(T.S.Pen->Log.lopnWidth.x, 1) + 2;
  std::vector<POINT> Outline;
  if (Kind == TCurve::Ellipse) {
    Outline = ArcPixels(E, TSpan(E, E.CX + 1, E.CY, E.CX + 1, E.CY), P.C, Margin);
  } else {
    Outline = ArcPixels(E, S, P.C, Margin);
  }
  if (Kind == TCurve::Pie) {
    // The two radials from the centre to the ends of the curve, each pixel once.
    const POINT Centre{int32_t(std::floor(E.CX + 0.5)), int32_t(std::floor(E.CY + 0.5))};
    const double AS = S.From, AE = S.From + S.Span;
    const POINT First = E.OnRadial(E.CX + std::cos(AS) * (E.A + 1), E.CY - std::sin(AS) * (E.B + 1));
    const POINT Last = E.OnRadial(E.CX + std::cos(AE) * (E.A + 1), E.CY - std::sin(AE) * (E.B + 1));
    auto Long = [&](POINT A) {
      return std::max(std::llabs(int64_t(A.x) - Centre.x), std::llabs(int64_t(A.y) - Centre.y)) > 65536;
    };
    if (Long(First) || Long(Last)) {
      // Too long to walk pixel by pixel: the line drawer cuts them to what shows.
      for (const POINT& Pt : Outline) L.Plot(Pt.x, Pt.y);
      L.Segment(Last, Centre);
      L.Segment(Centre, First);
      L.Finish();
      P.Surface.Touch(P.C);
      return TRUE;
    }
    std::vector<POINT> Radials;
    LinePixels(Last, Centre, Radials);
    LinePixels(Centre, First, Radials);
    auto Key = [](const POINT& Pt) { return (uint64_t(uint32_t(Pt.x)) << 32) | uint32_t(Pt.y); };
    std::unordered_set<uint64_t> Seen;
    for (const POINT& Pt : Outline) Seen.insert(Key(Pt));
    for (const POINT& Pt : Radials)
      if (Seen.insert(Key(Pt)).second) Outline.push_back(Pt);
  }
  for (const POINT& Pt : Outline) L.Plot(Pt.x, Pt.y);
  L.Finish();
  P.Surface.Touch(P.C);
  return TRUE;
}

}  // namespace

BOOL Arc(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
         int32_t YEnd) {
  return DrawCurve(DC, TCurve::Arc, RECT{Left, Top, Right, Bottom}, XStart, YStart, XEnd, YEnd);
}

BOOL Ellipse(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return DrawCurve(DC, TCurve::Ellipse, RECT{Left, Top, Right, Bottom}, 0, 0, 0, 0);
}

BOOL Pie(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
         int32_t YEnd) {
  return DrawCurve(DC, TCurve::Pie, RECT{Left, Top, Right, Bottom}, XStart, YStart, XEnd, YEnd);
}

BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  TTarget T;
  if (!Snapshot(DC, T)) return FALSE;
  RECT R = Normalised(RECT{Left, Top, Right, Bottom});
  OffsetRect(&R, T.Offset.x, T.Offset.y);
  const LOGPEN& Pen = T.S.Pen->Log;
  int32_t W = std::max<int32_t>(Pen.lopnWidth.x, 1);
  TPainter P(T);
  if (Pen.lopnStyle == PS_NULL) {
    P.FillBrush(RECT{R.left, R.top, R.right - 1, R.bottom - 1}, *T.S.Brush, T.S.Rop2);
    return TRUE;
  }
  if (int64_t(R.right) - R.left < 1 || int64_t(R.bottom) - R.top < 1) return TRUE;
  // The pen runs along the rectangle's outermost pixels (centred on them when wide,
  // inside them for an inside-frame pen); the brush fills what it leaves.
  RECT Outer = R;
  if (Pen.lopnStyle != PS_INSIDEFRAME) {
    Outer.left -= (W - 1) / 2;
    Outer.top -= (W - 1) / 2;
    Outer.right += W / 2;
    Outer.bottom += W / 2;
  }
  RECT Inner{Outer.left + W, Outer.top + W, Outer.right - W, Outer.bottom - W};
  if (Inner.left < Inner.right && Inner.top < Inner.bottom) P.FillBrush(Inner, *T.S.Brush, T.S.Rop2);
  if (W == 1) {
    // Walk the border once, clockwise, so that styled and XOR pens touch each pixel once.
    TLineDrawer L(P, T);
    int32_t X0 = Outer.left, Y0 = Outer.top, X1 = Outer.right - 1, Y1 = Outer.bottom - 1;
    // Each side is walked only where it can show; the dash pattern skips the rest.
    auto Walk = [&](int32_t From, int32_t To, int32_t Step, int32_t Lo, int32_t Hi, auto&& Plot) {
      int64_t Span = (int64_t(To) - From) * Step;
      if (Span < 0) return;
      int64_t Count = Span + 1;
      int64_t First = Step > 0 ? std::max<int64_t>(0, int64_t(Lo) - From) : std::max<int64_t>(0, int64_t(From) - Hi);
      int64_t Last = Step > 0 ? std::min<int64_t>(Count - 1, int64_t(Hi) - From)
                              : std::min<int64_t>(Count - 1, int64_t(From) - Lo);
      if (First > Last) {
        L.Skip(Count);
        return;
      }
      L.Skip(First);
      for (int64_t K = First; K <= Last; ++K) Plot(int32_t(From + K * Step));
      L.Skip(Count - 1 - Last);
    };
    const RECT& C = P.C;
    Walk(X0, X1, 1, C.left, C.right - 1, [&](int32_t X) { L.Plot(X, Y0); });
    Walk(Y0 + 1, Y1, 1, C.top, C.bottom - 1, [&](int32_t Y) { L.Plot(X1, Y); });
    if (Y1 > Y0) Walk(X1 - 1, X0, -1, C.left, C.right - 1, [&](int32_t X) { L.Plot(X, Y1); });
    if (X1 > X0) Walk(Y1 - 1, Y0 + 1, -1, C.top, C.bottom - 1, [&](int32_t Y) { L.Plot(X0, Y); });
  } else {
    TBrushObject PenBrush;
    PenBrush.Color = Pen.lopnColor;
    RECT Bands[4] = {{Outer.left, Outer.top, Outer.right, Outer.top + W},
                     {Outer.left, Outer.bottom - W, Outer.right, Outer.bottom},
                     {Outer.left, Outer.top + W, Outer.left + W, Outer.bottom - W},
                     {Outer.right - W, Outer.top + W, Outer.right, Outer.bottom - W}};
    for (RECT& B : Bands) {
      // Bands of a very small rectangle overlap; clip each to what earlier ones left.
      if (&B != &Bands[0]) B.top = std::max(B.top, Bands[0].bottom);
      if (&B == &Bands[2] || &B == &Bands[3]) B.bottom = std::min(B.bottom, Bands[1].top);
      if (B.left < B.right && B.top < B.bottom) P.FillBrush(B, PenBrush, T.S.Rop2);
    }
  }
  P.Surface.Touch(P.C);
  return TRUE;
}
