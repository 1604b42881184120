// Elliptical arcs: every pixel near the ideal ellipse, 8-connected, inside the angular
// span counted counter-clockwise, each drawn once (XOR twice leaves nothing), wide and
// styled pens, and clipping of huge ellipses.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "gdi/Gdi.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

struct TMemDC {
  HDC DC = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  int32_t W, H;
  TMemDC(int32_t AW, int32_t AH) : W(AW), H(AH) {
    DC = CreateCompatibleDC(nullptr);
    Bmp = CreateBitmap(W, H, 1, 32, nullptr);
    Old = SelectObject(DC, Bmp);
    Clear();
  }
  ~TMemDC() {
    SelectObject(DC, Old);
    DeleteObject(Bmp);
    DeleteDC(DC);
  }
  void Clear() { PatBlt(DC, 0, 0, W, H, BLACKNESS); }
  std::set<std::pair<int32_t, int32_t>> Lit() const {
    std::set<std::pair<int32_t, int32_t>> S;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        if (GetPixel(DC, X, Y) != RGB(0, 0, 0)) S.insert({X, Y});
    return S;
  }
};

// The Euclidean distance of a point from the ellipse: the best of a fine sampling of the
// curve, refined around it.
double Distance(double X, double Y, double CX, double CY, double A, double B) {
  auto At = [&](double T) { return std::hypot(CX + A * std::cos(T) - X, CY - B * std::sin(T) - Y); };
  const int32_t Steps = 4096;
  double Best = 0, BestD = At(0);
  for (int32_t K = 1; K < Steps; ++K) {
    double T = 2 * Pi * K / Steps, D = At(T);
    if (D < BestD) BestD = D, Best = T;
  }
  double Lo = Best - 2 * Pi / Steps, Hi = Best + 2 * Pi / Steps;
  for (int32_t K = 0; K < 60; ++K) {
    double M1 = Lo + (Hi - Lo) / 3, M2 = Hi - (Hi - Lo) / 3;
    if (At(M1) < At(M2))
      Hi = M2;
    else
      Lo = M1;
  }
  return std::min(BestD, At((Lo + Hi) / 2));
}

TEST(GdiArc, PixelsLieOnTheEllipseJoinedAndInsideTheSpan) {
  struct TCase {
    RECT Box;
    double From, To;  // degrees, counter-clockwise from 3 o'clock
  };
  const TCase Cases[] = {{{10, 10, 91, 91}, 0, 360},   {{10, 20, 110, 60}, 30, 300}, {{5, 5, 36, 90}, 225, 315},
                         {{20, 20, 60, 61}, 315, 225}, {{0, 0, 120, 100}, 90, 91},   {{40, 40, 47, 44}, 0, 180},
                         {{10, 10, 140, 98}, 200, 20}, {{30, 30, 33, 60}, 0, 360}};
  TMemDC M(160, 110);
  HPEN Pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ OldPen = SelectObject(M.DC, Pen);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Box.left) + "," + std::to_string(C.Box.top) + " from " + std::to_string(C.From));
    M.Clear();
    double CX = (C.Box.left + C.Box.right - 1) / 2.0, CY = (C.Box.top + C.Box.bottom - 1) / 2.0;
    double A = (C.Box.right - C.Box.left - 1) / 2.0, B = (C.Box.bottom - C.Box.top - 1) / 2.0;
    auto Point = [&](double Deg) {
      return std::pair<int32_t, int32_t>{int32_t(std::lround(CX + 1000 * std::cos(Deg * Pi / 180))),
                                         int32_t(std::lround(CY - 1000 * std::sin(Deg * Pi / 180)))};
    };
    auto [XS, YS] = Point(C.From);
    auto [XE, YE] = Point(C.To);
    ASSERT_TRUE(Arc(M.DC, C.Box.left, C.Box.top, C.Box.right, C.Box.bottom, XS, YS, XE, YE));
    auto Lit = M.Lit();
    ASSERT_FALSE(Lit.empty());
    double FromRad = std::atan2(CY - YS, XS - CX), Span = std::atan2(CY - YE, XE - CX) - FromRad;
    while (Span <= 0) Span += 2 * Pi;
    for (auto [X, Y] : Lit) {
      EXPECT_LE(Distance(X, Y, CX, CY, A, B), 0.5 + 1e-6) << X << "," << Y;
      double Along = std::atan2(CY - Y, X - CX) - FromRad;
      while (Along < 0) Along += 2 * Pi;
      EXPECT_LE(Along, Span + 1e-9) << X << "," << Y << " lies outside the span";
      EXPECT_LT(X, C.Box.right) << "the right edge is left out";
      EXPECT_LT(Y, C.Box.bottom) << "the bottom edge is left out";
    }
    // 8-connected: a flood over the lit pixels reaches all of them.
    std::set<std::pair<int32_t, int32_t>> Seen{*Lit.begin()};
    std::vector<std::pair<int32_t, int32_t>> Todo{*Lit.begin()};
    while (!Todo.empty()) {
      auto [X, Y] = Todo.back();
      Todo.pop_back();
      for (int32_t DY = -1; DY <= 1; ++DY)
        for (int32_t DX = -1; DX <= 1; ++DX)
          if (Lit.count({X + DX, Y + DY}) && Seen.insert({X + DX, Y + DY}).second) Todo.push_back({X + DX, Y + DY});
    }
    EXPECT_EQ(Seen.size(), Lit.size()) << "the arc falls apart";
  }
  SelectObject(M.DC, OldPen);
  DeleteObject(Pen);
}

TEST(GdiArc, DrawnTwiceInXorItLeavesNothing) {
  TMemDC M(100, 100);
  HPEN Pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ OldPen = SelectObject(M.DC, Pen);
  SetROP2(M.DC, R2_XORPEN);
  Arc(M.DC, 5, 5, 95, 80, 90, 10, 10, 90);
  EXPECT_FALSE(M.Lit().empty());
  Arc(M.DC, 5, 5, 95, 80, 90, 10, 10, 90);
  EXPECT_TRUE(M.Lit().empty()) << "every pixel is drawn exactly once";
  SelectObject(M.DC, OldPen);
  DeleteObject(Pen);
}

TEST(GdiArc, WideAndStyledPensAndHugeEllipses) {
  TMemDC M(120, 120);
  // A 5-pixel pen covers a band about the curve.
  HPEN Wide = CreatePen(PS_SOLID, 5, RGB(255, 0, 0));
  HGDIOBJ OldPen = SelectObject(M.DC, Wide);
  Arc(M.DC, 10, 10, 111, 111, 110, 60, 110, 60);
  EXPECT_EQ(GetPixel(M.DC, 60, 12), RGB(255, 0, 0)) << "two pixels inside the top of the curve";
  EXPECT_EQ(GetPixel(M.DC, 60, 8), RGB(255, 0, 0)) << "two pixels outside it";
  EXPECT_EQ(GetPixel(M.DC, 60, 15), RGB(0, 0, 0));
  // A dotted pen leaves gaps along the curve.
  M.Clear();
  HPEN Dot = CreatePen(PS_DOT, 1, RGB(0, 255, 0));
  SelectObject(M.DC, Dot);
  SetBkMode(M.DC, TRANSPARENT);
  Arc(M.DC, 10, 10, 111, 111, 110, 60, 110, 60);
  size_t Dotted = M.Lit().size();
  HPEN Solid = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
  SelectObject(M.DC, Solid);
  M.Clear();
  Arc(M.DC, 10, 10, 111, 111, 110, 60, 110, 60);
  EXPECT_LT(Dotted, M.Lit().size() * 2 / 3);
  EXPECT_GT(Dotted, M.Lit().size() / 3);
  // An ellipse of a million pixels draws only what shows, and what shows lies right.
  M.Clear();
  Arc(M.DC, -1000000, 50, 1000001, 2000051, 0, 0, 0, 0);
  for (int32_t X = 0; X < 120; ++X) EXPECT_EQ(GetPixel(M.DC, X, 50), RGB(0, 255, 0)) << X;
  SelectObject(M.DC, OldPen);
  DeleteObject(Wide);
  DeleteObject(Dot);
  DeleteObject(Solid);
}

}  // namespace

// Ellipses and pies: the outline is the arc's, the brush fills what lies inside it (a
// pie only inside its span), nothing outside is touched.
struct TFilled {
  TMemDC M{60, 50};
  HPEN Pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH Brush = CreateSolidBrush(RGB(0, 0, 255));
  TFilled() {
    SelectObject(M.DC, Pen);
    SelectObject(M.DC, Brush);
  }
  ~TFilled() {
    SelectObject(M.DC, GetStockObject(BLACK_PEN));
    SelectObject(M.DC, GetStockObject(WHITE_BRUSH));
    DeleteObject(Pen);
    DeleteObject(Brush);
  }
  std::set<std::pair<int32_t, int32_t>> Of(COLORREF C) const {
    std::set<std::pair<int32_t, int32_t>> S;
    for (int32_t Y = 0; Y < M.H; ++Y)
      for (int32_t X = 0; X < M.W; ++X)
        if (GetPixel(M.DC, X, Y) == C) S.insert({X, Y});
    return S;
  }
};

TEST(GdiEllipse, OutlinedLikeTheArcAndFilledInside) {
  TFilled F;
  Arc(F.M.DC, 5, 4, 45, 34, 0, 0, 0, 0);
  const auto Outline = F.Of(RGB(255, 0, 0));
  F.M.Clear();
  ASSERT_TRUE(Ellipse(F.M.DC, 5, 4, 45, 34));
  EXPECT_EQ(F.Of(RGB(255, 0, 0)), Outline);
  const auto Inside = F.Of(RGB(0, 0, 255));
  ASSERT_FALSE(Inside.empty());
  // The centre (24.5, 18.5) is filled; every filled pixel lies within the ellipse and
  // each row's fill is one run closed by the outline on both sides.
  EXPECT_TRUE(Inside.count({24, 18}) && Inside.count({25, 19}));
  for (auto [X, Y] : Inside) {
    double DX = (X - 24.5) / 19.5, DY = (Y - 18.5) / 14.5;
    EXPECT_LT(DX * DX + DY * DY, 1.0) << X << "," << Y;
  }
  for (int32_t Y = 5; Y < 33; ++Y) {
    int32_t First = -1, Last = -1;
    for (int32_t X = 0; X < 60; ++X)
      if (Inside.count({X, Y})) {
        if (First < 0) First = X;
        Last = X;
      }
    if (First < 0) continue;
    for (int32_t X = First; X <= Last; ++X) EXPECT_TRUE(Inside.count({X, Y})) << X << "," << Y;
    EXPECT_TRUE(Outline.count({First - 1, Y}) || Outline.count({First - 1, Y - 1}) ||
                Outline.count({First - 1, Y + 1}));
  }
  // Nothing outside the bounding box; a clear brush leaves the inside alone.
  for (auto [X, Y] : F.Of(RGB(0, 0, 255))) EXPECT_TRUE(X >= 5 && X < 45 && Y >= 4 && Y < 34);
  F.M.Clear();
  SelectObject(F.M.DC, GetStockObject(NULL_BRUSH));
  Ellipse(F.M.DC, 5, 4, 45, 34);
  EXPECT_TRUE(F.Of(RGB(0, 0, 255)).empty());
  EXPECT_EQ(F.Of(RGB(255, 0, 0)), Outline);
}

TEST(GdiPie, FillsTheSpanCounterClockwiseClosedByItsRadials) {
  TFilled F;
  // From the right (3 o'clock) to the top (12 o'clock): the upper right quarter.
  ASSERT_TRUE(Pie(F.M.DC, 0, 0, 41, 41, 41, 20, 20, 0));
  const auto Fill = F.Of(RGB(0, 0, 255));
  ASSERT_FALSE(Fill.empty());
  for (auto [X, Y] : Fill) EXPECT_TRUE(X >= 20 && Y <= 20) << X << "," << Y;
  EXPECT_TRUE(Fill.count({30, 10}));
  const auto Pen = F.Of(RGB(255, 0, 0));
  // The radials run from the centre to the curve: along row 20 to the right and along
  // column 20 upwards.
  for (int32_t K = 20; K <= 40; ++K) EXPECT_TRUE(Pen.count({K, 20})) << "row 20 at " << K;
  for (int32_t K = 0; K <= 20; ++K) EXPECT_TRUE(Pen.count({20, K})) << "column 20 at " << K;
  for (auto [X, Y] : Pen) EXPECT_TRUE(X >= 20 && Y <= 20) << X << "," << Y;
  // The same point twice: the whole ellipse.
  F.M.Clear();
  Pie(F.M.DC, 0, 0, 41, 41, 20, 0, 20, 0);
  EXPECT_TRUE(F.Of(RGB(0, 0, 255)).count({10, 30}));
  EXPECT_TRUE(F.Of(RGB(0, 0, 255)).count({30, 30}));
  // Huge and degenerate boxes are cut to what shows.
  F.M.Clear();
  EXPECT_TRUE(Pie(F.M.DC, -2000000000, -2000000000, 2000000000, 2000000000, 2000000000, 0, 0, -2000000000));
  EXPECT_TRUE(Ellipse(F.M.DC, -2000000000, -1000, 2000000000, 1000));
  EXPECT_TRUE(Pie(F.M.DC, 10, 10, 10, 30, 0, 0, 5, 5));
  EXPECT_TRUE(Ellipse(F.M.DC, 10, 10, 11, 11));
}
