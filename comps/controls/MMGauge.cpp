/*
 * Turns a value within a range into a whole percentage and draws it. Setters change the state
 * under one recursive lock and ask for a repaint; Paint takes the same lock, renders the gauge and
 * its text into an off-screen bitmap and then copies that to the control. The drawing methods read
 * the fields directly and rely on Paint holding the lock. After each setter MinValue <= Progress
 * <= MaxValue holds.
 */
#include "MMGauge.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "MMSkinUtl.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS(TMMCustomGauge)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMGauge, P) {
  // The names must stand in the order of TMMGaugeKind, and each Default repeats the value the
  // header gives a new gauge.
  P.Enum("Kind", &TMMGauge::Kind, &TMMGauge::SetKind,
         {"gkText", "gkHorizontalBar", "gkVerticalBar", "gkPie", "gkNeedle"}, "TMMGaugeKind")
      .Default(gkHorizontalBar);
  P.Boolean("ShowText", &TMMGauge::ShowText, &TMMGauge::SetShowText).Default(true);
  P.Integer("ForeColor", &TMMGauge::ForeColor, &TMMGauge::SetForeColor, "TColor").Default(clActiveCaption);
  P.Integer("BackColor", &TMMGauge::BackColor, &TMMGauge::SetBackColor, "TColor").Default(clWhite);
  P.Integer("MinValue", &TMMGauge::MinValue, &TMMGauge::SetMinValue).Default(0);
  P.Integer("MaxValue", &TMMGauge::MaxValue, &TMMGauge::SetMaxValue).Default(100);
  P.Integer("Progress", &TMMGauge::Progress, &TMMGauge::SetProgress).Default(0);
  P.String("Caption", &TMMGauge::Caption, &TMMGauge::SetCaption);
  P.Boolean("BWText", &TMMGauge::BWText, &TMMGauge::SetBWText).Default(false);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

TMMCustomGauge::TMMCustomGauge(TComponent* AOwner) : TMMGraphicControl(AOwner) { SetBounds(Left(), Top(), 150, 18); }

void TMMCustomGauge::Changed(bool Now) {
  if (Now)
    Refresh();
  else
    Invalidate();
}

// The return value is copied while the guard is still held, so a caller gets a whole Caption even
// if another thread is replacing it.
#define MM_GAUGE_GETTER(Type, Name, Field) \
  Type TMMCustomGauge::Name() const {      \
    TGuard G(FStateLock);                  \
    return Field;                          \
  }
MM_GAUGE_GETTER(TMMGaugeKind, Kind, FKind)
MM_GAUGE_GETTER(bool, ShowText, FShowText)
MM_GAUGE_GETTER(TColor, ForeColor, FForeColor)
MM_GAUGE_GETTER(TColor, BackColor, FBackColor)
MM_GAUGE_GETTER(bool, BWText, FBWText)
MM_GAUGE_GETTER(std::string, Caption, FCaption)
MM_GAUGE_GETTER(int32_t, MinValue, FMinValue)
MM_GAUGE_GETTER(int32_t, MaxValue, FMaxValue)
MM_GAUGE_GETTER(int32_t, Progress, FProgress)
#undef MM_GAUGE_GETTER

void TMMCustomGauge::SetKind(TMMGaugeKind Value) { StoreAndInvalidate(this, FStateLock, FKind, Value); }
void TMMCustomGauge::SetShowText(bool Value) { StoreAndInvalidate(this, FStateLock, FShowText, Value); }
void TMMCustomGauge::SetForeColor(TColor Value) { StoreAndInvalidate(this, FStateLock, FForeColor, Value); }
void TMMCustomGauge::SetBackColor(TColor Value) { StoreAndInvalidate(this, FStateLock, FBackColor, Value); }
void TMMCustomGauge::SetBWText(bool Value) { StoreAndInvalidate(this, FStateLock, FBWText, Value); }
void TMMCustomGauge::SetCaption(const std::string& Value) { StoreAndInvalidate(this, FStateLock, FCaption, Value); }

// A new end keeps the progress inside the range, so that the percentage stays 0..100.
void TMMCustomGauge::SetMinValue(int32_t Value) {
  TGuard G(FStateLock);
  // Raises the progress with the lower end: with 0..100 and a progress of 10, a minimum of 30
  // gives 30..100 at 30, which is 0%. A minimum of 200 is cut to 100 and leaves an empty range.
  FProgress = std::max(FProgress, std::min(Value, FMaxValue));
  StoreAndInvalidate(this, FStateLock, FMinValue, std::clamp(Value, -2147483647, FMaxValue));
}

void TMMCustomGauge::SetMaxValue(int32_t Value) {
  TGuard G(FStateLock);
  FProgress = std::min(FProgress, std::max(Value, FMinValue));
  StoreAndInvalidate(this, FStateLock, FMaxValue, std::clamp(Value, FMinValue, 2147483647));
}

void TMMCustomGauge::SetProgress(int32_t Value) {
  {
    TGuard G(FStateLock);
    Value = std::clamp(Value, FMinValue, FMaxValue);
    if (Value == FProgress) return;
    // PercentDone locks again, which only a recursive mutex allows. On a range of 0..1000, going
    // from 500 to 509 stores the value but stays at 50%, so nothing is repainted.
    const int32_t Before = PercentDone();
    FProgress = Value;
    if (PercentDone() == Before) return;
  }
  // Runs after the guard's scope has ended: a repaint takes the canvas before the state, and
  // holding the state here would reverse that order.
  Changed(true);
}

int32_t TMMCustomGauge::PercentDone() const {
  TGuard G(FStateLock);
  // An empty range has to leave first, as it would divide by zero below. With -50..150 and a
  // progress of 0 the result is 50 * 100 / 200 = 25.
  if (FMaxValue == FMinValue) return 0;
  // In 64 bits: a range wider than 2^31 / 100 must not overflow.
  return int32_t((int64_t(FProgress) - FMinValue) * 100 / (int64_t(FMaxValue) - FMinValue));
}

int32_t TMMCustomGauge::PercentOf(int32_t Percent, int32_t Size) {
  // 33% of 150 pixels is 49.5 and gives 49.
  return int32_t(std::trunc(static_cast<long double>(Size) * Percent * 0.01L));
}

std::string TMMCustomGauge::GaugeText() const {
  const std::string C = Caption();
  return C.empty() ? Format("%d%%", {PercentDone()}) : Format("%s %d%%", {C, PercentDone()});
}

// ---------------------------------------------------------------------------------
// Painting.

void TMMCustomGauge::Paint() {
  const TRect Inner = FBevel->PaintBevel(FCanvas, ClientRect(), true);
  const int32_t W = Inner.right - Inner.left, H = Inner.bottom - Inner.top;
  if (W <= 0 || H <= 0) return;
  TBitmap Image;
  Image.SetSize(W, H);
  // Zero-based, unlike Inner: the pie and the needle compute their points without adding the
  // rectangle's left and top.
  const TRect R{0, 0, W, H};
  {
    // Held over both calls so that the bar and the number written over it show the same progress.
    TGuard G(FStateLock);
    DrawGauge(Image.Canvas(), R);
    if (FShowText) DrawGaugeText(Image.Canvas(), R);
  }
  FCanvas->Draw(Inner.left, Inner.top, &Image);
}

void TMMCustomGauge::DrawGauge(TCanvas* Canvas, const TRect& Rect) {
  switch (FKind) {
    case gkHorizontalBar:
    case gkVerticalBar: DrawBar(Canvas, Rect, FKind == gkHorizontalBar); break;
    case gkPie: DrawPie(Canvas, Rect); break;
    case gkNeedle: DrawNeedle(Canvas, Rect); break;
    // gkText lands here: only the background is drawn, and the percentage comes from
    // DrawGaugeText.
    default: DrawTextKind(Canvas, Rect); break;
  }
}

void TMMCustomGauge::DrawTextKind(TCanvas* Canvas, const TRect& Rect) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(FBackColor);
  Canvas->FillRect(Rect);
}

void TMMCustomGauge::DrawBar(TCanvas* Canvas, const TRect& R, bool Horizontal) {
  DrawTextKind(Canvas, R);
  Canvas->Brush()->SetColor(FForeColor);
  Canvas->Pen()->SetColor(FForeColor);
  Canvas->Pen()->SetWidth(1);
  const int32_t Percent = PercentDone();
  if (Horizontal) {
    const int32_t W = PercentOf(Percent, R.right - R.left);
    if (W > 0) Canvas->FillRect(TRect{R.left, R.top, R.left + W, R.bottom});
  } else {
    const int32_t H = PercentOf(Percent, R.bottom - R.top);
    // Measured from the bottom, so the bar grows upwards: 50% of 18 rows fills the lower 9.
    if (H > 0) Canvas->FillRect(TRect{R.left, R.bottom - H, R.right, R.bottom});
  }
}

// The pie's and the needle's start: the area in the control's colour, then the dial's
// brush and pen.
void TMMCustomGauge::DrawDialFace(TCanvas* Canvas, const TRect& R) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Color());
  Canvas->FillRect(R);
  Canvas->Brush()->SetColor(FBackColor);
  Canvas->Pen()->SetColor(FForeColor);
  Canvas->Pen()->SetWidth(1);
}

void TMMCustomGauge::DrawPie(TCanvas* Canvas, const TRect& R) {
  const int32_t W = R.right - R.left, H = R.bottom - R.top;
  DrawDialFace(Canvas, R);
  Canvas->Ellipse(R.left, R.top, W, H);
  const int32_t Percent = PercentDone();
  // At 0% the two radials coincide at 12 o'clock, just as they do at 100%, where the full disc is
  // wanted, so 0% has to leave before the call.
  if (Percent <= 0) return;
  Canvas->Brush()->SetColor(FForeColor);
  // The sector grows clockwise from 12 o'clock: the pie runs counter-clockwise from the
  // radial of the percentage up to 12 o'clock.
  const double A = (Percent * 0.02 + 0.5) * 3.14159265358979323846;
  // At 25% A is pi, which gives the point (W, H / 2) for an even W, 3 o'clock; the sector between
  // there and 12 o'clock is the first quarter.
  Canvas->Pie(R.left, R.top, W, H, int32_t(Round((1 - std::cos(A)) * (W / 2))),
              int32_t(Round((1 - std::sin(A)) * (H / 2))), W / 2, 0);
}

void TMMCustomGauge::DrawNeedle(TCanvas* Canvas, const TRect& R) {
  const int32_t W = R.right - R.left, H = R.bottom - R.top;
  DrawDialFace(Canvas, R);
  // The upper half of an ellipse standing on the bottom row.
  Canvas->Pie(R.left, R.top, W, 2 * H - 1, R.left + W, R.bottom - 1, R.left, R.bottom - 1);
  Canvas->MoveTo(R.left, R.bottom);
  Canvas->LineTo(R.left + W, R.bottom);
  const int32_t Percent = PercentDone();
  if (Percent <= 0) return;
  const double A = Percent * 0.01 * 3.14159265358979323846;
  Canvas->MoveTo(W / 2, R.bottom - 1);
  // The angle runs from the left end over the top to the right: at 50% A is pi / 2 and the tip is
  // at (W / 2, 0), straight up.
  Canvas->LineTo(int32_t(Round((1 - std::cos(A)) * (W / 2))), int32_t(Round((1 - std::sin(A)) * (R.bottom - 1))));
}

void TMMCustomGauge::DrawGaugeText(TCanvas* Canvas, const TRect& R) {
  const std::string Text = GaugeText();
  const int32_t Percent = PercentDone();
  Canvas->Font()->Assign(Font());
  if ((FKind == gkHorizontalBar || FKind == gkVerticalBar) && FBWText) {
    const TSize Size = Canvas->TextExtent(Text);
    const int32_t TX = R.left + (R.right - R.left - Size.cx) / 2, TY = R.top + (R.bottom - R.top - Size.cy) / 2;
    // The text is drawn in two colours split at the edge of the bar; both passes use the same TX
    // and TY so that the halves of a cut letter meet. At 40% of 150 pixels the split is at 60.
    const int32_t FillX = R.left + PercentOf(Percent, R.right - R.left);
    const int32_t FillY = R.bottom - PercentOf(Percent, R.bottom - R.top);
    Canvas->Brush()->SetStyle(bsClear);
    // The font colour as RGB before it is turned: a system colour gives a real colour.
    const TColor Other = TColor(ColorToRGB(Font()->Color()) ^ 0xFFFFFF);
    if (FKind == gkHorizontalBar) {
      Canvas->TextRect(TRect{FillX, TY, R.right, R.bottom}, TX, TY, Text);
      Canvas->Font()->SetColor(Other);
      Canvas->TextRect(TRect{TX, TY, FillX, R.bottom}, TX, TY, Text);
    } else {
      Canvas->TextRect(TRect{TX, TY, R.right, R.bottom}, TX, TY, Text);
      Canvas->Font()->SetColor(Other);
      // The whole text is already there in the font colour; only its part below the bar's top edge
      // is written again.
      Canvas->TextRect(TRect{TX, FillY, R.right, R.bottom}, TX, TY, Text);
    }
    return;
  }
  // Inverted text: white on black, exclusive-ored over whatever lies under it.
  TBitmap Mask;
  Mask.SetSize(R.right - R.left, R.bottom - R.top);
  TCanvas* M = Mask.Canvas();
  M->Brush()->SetColor(clBlack);
  M->FillRect(TRect{0, 0, Mask.Width(), Mask.Height()});
  M->Font()->SetName(Font()->Name());
  M->Font()->SetHeight(Font()->Height());
  M->Font()->SetColor(clWhite);
  const TSize Size = M->TextExtent(Text);
  M->Brush()->SetStyle(bsClear);
  M->TextOut((Mask.Width() - Size.cx) / 2, (Mask.Height() - Size.cy) / 2, Text);
  const TCopyMode Old = Canvas->CopyMode();
  // Exclusive-or with black leaves a pixel alone and with white inverts it, so only the letters
  // change what is under them. The old mode is put back because the canvas belongs to the caller.
  Canvas->SetCopyMode(cmSrcInvert);
  Canvas->Draw(R.left, R.top, &Mask);
  Canvas->SetCopyMode(Old);
}
