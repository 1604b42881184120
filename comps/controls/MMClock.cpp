/*
 * Draws three clock hands from one stored number, the second of the day. UpdateTime stores it and
 * asks for a frame only when it changes; DrawDIB turns it into angles and lines. Colours, widths
 * and margins are atomics indexed by hand or axis, and their setters invalidate the control.
 */
#include "MMClock.h"

#include <algorithm>
#include <cmath>

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMClock, P) {
  P.Integer("SecColor", &TMMClock::SecColor, &TMMClock::SetSecColor, "TColor").Default(clRed);
  P.Integer("MinColor", &TMMClock::MinColor, &TMMClock::SetMinColor, "TColor").Default(clWhite);
  P.Integer("HourColor", &TMMClock::HourColor, &TMMClock::SetHourColor, "TColor").Default(clWhite);
  P.Integer("SecThickness", &TMMClock::SecThickness, &TMMClock::SetSecThickness).Default(1);
  P.Integer("MinThickness", &TMMClock::MinThickness, &TMMClock::SetMinThickness).Default(2);
  P.Integer("HourThickness", &TMMClock::HourThickness, &TMMClock::SetHourThickness).Default(2);
  P.Integer("MarginX", &TMMClock::MarginX, &TMMClock::SetMarginX).Default(0);
  P.Integer("MarginY", &TMMClock::MarginY, &TMMClock::SetMarginY).Default(0);
}

TMMClock::TMMClock(TComponent* AOwner) : TMMDIBControl(AOwner) {}

void TMMClock::SetColors(int32_t Index, TColor Value) {
  if (Index >= 0 && Index < 3) {
    // The exchange stores and compares in one step, so no other thread's write can slip in
    // between.
    if (FColors[Index].exchange(Value) == Value) return;
  }
  Invalidate();
}

void TMMClock::SetThickness(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 2) return;
  // Raised to 1 before the comparison, so setting 0 on a pen of width 1 causes no redraw.
  Value = std::max(Value, 1);
  if (FThickness[Index].exchange(Value) == Value) return;
  Invalidate();
}

void TMMClock::SetMargins(int32_t Index, int32_t Value) {
  if (Index >= 0 && Index < 2) {
    if (FMargins[Index].exchange(Value) == Value) return;
  }
  Invalidate();
}

void TMMClock::UpdateTime() {
  int32_t Time = 0;
  if (Enabled() && !FComponentState.Contains(csDesigning)) {
    uint16_t H, M, S, Ms;
    DecodeTime(Now(), H, M, S, Ms);
    // 13:05:09 becomes 46800 + 300 + 9 = 47109.
    Time = H * 3600 + M * 60 + S;
  }
  if (FShown.exchange(Time) == Time) return;
  RedrawNow(true);
}

void TMMClock::DrawDIB(const TRect&) {
  const int32_t W = DIBWidth(), H = DIBHeight();
  int32_t CX = W / 2 - W % 2, CY = H / 2 - H % 2;
  const int32_t Extent = GetBevelExtent();
  const int32_t Inset = Extent > 1 ? 2 * Extent : 0;
  // Taken before the margins are added, so they shift the hands without changing their length. A
  // 100 by 100 DIB with bevel extent 2 gives 50 - 4 = 46, hence hands of 28, 37 and 46.
  const double R = std::min(CX, CY) - Inset;
  // Nearest, halves to even.
  auto Near = [](double V) { return int32_t(Round(V)); };
  const int32_t Lengths[3] = {Near(0.6 * R), Near(0.8 * R), Near(0.99 * R)};
  const int32_t Tail = Near(0.1 * R);
  CX += MarginX();
  CY += MarginY();
  // Loaded once, so all three hands show the same time even if UpdateTime runs meanwhile.
  const int32_t Time = FShown.load(), Hour = Time / 3600, Minute = Time / 60 % 60, Second = Time % 60;
  // Degrees clockwise from 12 o'clock, in the order hour, minute, second.
  const double Angles[3] = {Hour * 30 + Minute * 0.5, Minute * 6.0, Second * 6.0};
  // Maps drawing order to property index; the second hand comes last and lies on top.
  const int32_t Pens[3] = {2, 1, 0};
  TMMDIBCanvas* C = DIBCanvas();
  C->Pen()->SetStyle(psSolid);
  for (int32_t K = 0; K < 3; ++K) {
    const double A = Angles[K] * 3.14159265358979323846 / 180;
    C->Pen()->SetColor(GetColor(Pens[K]));
    C->Pen()->SetWidth(GetThickness(Pens[K]));
    // Each hand starts a short tail behind the centre, so its signs are opposite to the tip's.
    C->MoveTo(CX - Near(std::sin(A) * Tail), CY + Near(std::cos(A) * Tail));
    C->LineTo(CX + Near(std::sin(A) * Lengths[K]), CY - Near(std::cos(A) * Lengths[K]));
  }
}
