/*
 * Draws a time ruler with labelled ticks and lets the user drag out a zoom band with the right
 * mouse button. CalcGridWidth picks a tick spacing whose labels fit and runs again when the size,
 * format, subdivision or visible span changes; DrawRuler then uses it to compose the picture in a
 * bitmap and copies it to the panel. The band is laid over that picture by inversion, so each
 * stretch must be inverted a second time to vanish. Its limits are only reported through events.
 * FPanelLock guards the bitmap, the format and the range.
 */
#include "MMTPanel.h"

#include <algorithm>
#include <cmath>

#include "core/MMMath.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMTimePanel, P) {
  P.Boolean("Zoom", &TMMTimePanel::Zoom, &TMMTimePanel::SetZoom).Default(1);
  // The stored default differs from the value after construction (silver): a form that
  // holds yellow stores nothing, and the panel then shows silver.
  P.Integer("ZoomColor", &TMMTimePanel::ZoomColor, &TMMTimePanel::SetZoomColor, "TColor").Default(0x00FFFF);
  P.Integer("GridStepsX", &TMMTimePanel::GridStepsX, &TMMTimePanel::SetGridStepsX).Default(2);
  P.Integer("GridColor", &TMMTimePanel::GridColor, &TMMTimePanel::SetGridColor, "TColor").Default(clBlack);
  P.Integer("Margin", &TMMTimePanel::Margin, &TMMTimePanel::SetMargin).Default(1);
  P.Boolean("ShowMsec", &TMMTimePanel::ShowMsec, &TMMTimePanel::SetShowMsec).Default(1);
  P.Integer("RangeMinX", &TMMTimePanel::RangeMinX, &TMMTimePanel::SetRangeMinX).Default(0);
  P.Integer("RangeMaxX", &TMMTimePanel::RangeMaxX, &TMMTimePanel::SetRangeMaxX).Default(1000);
  P.Integer("DispMinX", &TMMTimePanel::DispMinX, &TMMTimePanel::SetDispMinX).Default(0);
  P.Integer("DispMaxX", &TMMTimePanel::DispMaxX, &TMMTimePanel::SetDispMaxX).Default(1000);
  P.Integer("HelpLocator", &TMMTimePanel::HelpLocator, &TMMTimePanel::SetHelpLocator).Default(-1);
  P.Integer("Locator", &TMMTimePanel::Locator, &TMMTimePanel::SetLocator).Default(-1);
  P.Integer("MarkerA", &TMMTimePanel::MarkerA, &TMMTimePanel::SetMarkerA).Default(-1);
  P.Integer("MarkerB", &TMMTimePanel::MarkerB, &TMMTimePanel::SetMarkerB).Default(-1);
  P.Integer("LocatorColor", &TMMTimePanel::LocatorColor, &TMMTimePanel::SetLocatorColor, "TColor").Default(clLime);
  P.Integer("MarkerAColor", &TMMTimePanel::MarkerAColor, &TMMTimePanel::SetMarkerAColor, "TColor").Default(clRed);
  P.Integer("MarkerBColor", &TMMTimePanel::MarkerBColor, &TMMTimePanel::SetMarkerBColor, "TColor").Default(clRed);
  P.Boolean("SnapToGrid", &TMMTimePanel::SnapToGrid, &TMMTimePanel::SetSnapToGrid).Default(0);
  P.Integer("SnapRange", &TMMTimePanel::SnapRange, &TMMTimePanel::SetSnapRange).Default(3);
  P.Boolean("UseHelpLocator", &TMMTimePanel::UseHelpLocator, &TMMTimePanel::SetUseHelpLocator).Default(1);
  P.Boolean("UseLocator", &TMMTimePanel::UseLocator, &TMMTimePanel::SetUseLocator).Default(1);
  P.Boolean("UseMarkers", &TMMTimePanel::UseMarkers, &TMMTimePanel::SetUseMarkers).Default(0);
  P.Boolean("CorralLocator", &TMMTimePanel::CorralLocator, &TMMTimePanel::SetCorralLocator).Default(1);
  P.Boolean("AutoScroll", &TMMTimePanel::AutoScroll, &TMMTimePanel::SetAutoScroll).Default(1);
  P.Boolean("DrawSolid", &TMMTimePanel::DrawSolid, &TMMTimePanel::SetDrawSolid).Default(0);
  P.Boolean("DrawGriff", &TMMTimePanel::DrawGriff, &TMMTimePanel::SetDrawGriff).Default(0);
  P.String("DefaultHint", &TMMTimePanel::DefaultHint, &TMMTimePanel::SetDefaultHint);
  P.Object("Bevel", &TMMTimePanel::Bevel, &TMMTimePanel::SetBevel);
  P.Integer("Color", &TMMTimePanel::Color, &TMMTimePanel::SetColor, "TColor");
  P.Object("Font", &TMMTimePanel::Font, &TMMTimePanel::SetFont);
  P.Boolean("Enabled", &TMMTimePanel::Enabled, &TMMTimePanel::SetEnabled).Default(1);
  P.Boolean("Visible", &TMMTimePanel::Visible, &TMMTimePanel::SetVisible).Default(1);
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

constexpr TCursor crZoomIn = 2009;

// Label distances in milliseconds, from 1 ms to 10 hours. They must stay in ascending order,
// because CalcGridWidth walks down from the largest and stops at the first that does not fit.
constexpr int32_t TimeSteps[23] = {1,      2,      5,       10,      20,      50,       100,     200,
                                   500,    1000,   2000,    5000,    10000,   30000,    60000,   120000,
                                   300000, 600000, 1800000, 3600000, 7200000, 18000000, 36000000};

// Set while any time panel drags a zoom band.
bool BandInProcess = false;

// Holds a value at the 32-bit limits where a plain cast would wrap.
int32_t Narrow(int64_t Value) { return int32_t(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

}  // namespace

TMMTimePanel::TMMTimePanel(TComponent* AOwner) : TMMCustomMarkerPanel(AOwner) {
  // Made before SetHeight, whose resize ends in SetBounds and adjusts this bitmap. The lower bound
  // of 1 avoids an empty one.
  FBitmap = new TBitmap;
  FBitmap->SetSize(std::max(Width(), 1), std::max(Height(), 1));
  SetHeight(20);
}

TMMTimePanel::~TMMTimePanel() {
  if (FBand) {
    delete FBand;
    FBand = nullptr;
    // The flag is shared by all time panels; left set by a panel destroyed in mid-drag, it would
    // block every later band.
    BandInProcess = false;
  }
  delete FBitmap;
  FBitmap = nullptr;
  GlobalBlockFree(FWaveFormat);
}

void TMMTimePanel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const int32_t OldW = Width(), OldH = Height();
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A mere move keeps the bitmap and the grid. A new width changes how many labels fit, so the
  // grid is worked out again.
  if ((Width() != OldW || Height() != OldH) && Width() > 0 && Height() > 0 && FBitmap) {
    {
      TGuard G(FPanelLock);
      FBitmap->SetSize(Width(), Height());
    }
    CalcGridWidth();
    Invalidate();
  }
}

// The time grid follows the zoom: its width cannot be set from outside.
void TMMTimePanel::SetGridWidthX(float) {}

TCursor TMMTimePanel::GetCursorAt(TPoint Point) {
  const TCursor C = inherited::GetCursorAt(Point);
  // The zoom cursor replaces only the ordinary cursor, so places where the base class chose
  // another one keep theirs.
  if (C == FUserCursor && FZoom && !Locked()) return crZoomIn;
  return C;
}

void TMMTimePanel::GetTimeText(int32_t Ms, std::string& Text) { Text = MsToTimeStr(Ms, FShowMsec); }

void TMMTimePanel::SetWaveFormat(const WAVEFORMATEX* Format) {
  {
    TGuard G(FPanelLock);
    // Handing back the panel's own pointer must stop here, or the block would be freed and then
    // copied from. Any other format is copied, and the copy belongs to the panel.
    if (Format == FWaveFormat) return;
    GlobalBlockFree(FWaveFormat);
    FWaveFormat = WaveFormatCopy(Format);
  }
  CalcGridWidth();
  Invalidate();
}

int32_t TMMTimePanel::PosToMs(int32_t Pos) {
  TGuard G(FPanelLock);
  // Without a usable format, positions already count as milliseconds. Otherwise they are samples:
  // 22050 at 44100 per second gives 500.
  if (!FWaveFormat || FWaveFormat->nSamplesPerSec == 0) return Pos;
  return Narrow(Round((long double)Pos / FWaveFormat->nSamplesPerSec * 1000));
}

void TMMTimePanel::SetGridStepsX(int32_t Value) {
  if (Value == FGridStepsX) return;
  // CalcGridWidth divides by this, so it must not reach zero.
  FGridStepsX = std::clamp(Value, 1, 10);
  CalcGridWidth();
  Invalidate();
}

void TMMTimePanel::SetGridColor(TColor Value) {
  if (Value == FRulerColor) return;
  FRulerColor = Value;
  Invalidate();
}

void TMMTimePanel::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = Value;
  Invalidate();
}

void TMMTimePanel::SetShowMsec(bool Value) {
  if (Value == FShowMsec) return;
  FShowMsec = Value;
  RedrawNow();
}

void TMMTimePanel::CalcGridWidth() {
  // The lock is recursive: RangeChanged calls this with it held, and PosToMs below takes it once
  // more.
  TGuard G(FPanelLock);
  if (!FBitmap) return;
  TCanvas* C = FBitmap->Canvas();
  C->SetFont(Font());
  float W = GridWidthX();
  if (OnCalcGridWidth) {
    OnCalcGridWidth(this, C, W);
  } else {
    const int64_t T0 = PosToMs(DispMinX()), T1 = PosToMs(DispMaxX());
    // The room for one label is the width of the last time shown plus a fifth as a gap: 50 pixels
    // become 60.
    const int64_t TW = int64_t(C->TextWidth(TimeText(int32_t(T1)))) * 6 / 5;
    const int64_t IW = int64_t(Width()) - 2 * Extent();
    // For 0 to 10000 ms, 400 pixels and 60 per label, a step of 2000 needs 5 * 60 = 300 and fits,
    // while 1000 needs 600 and ends the search, leaving 2000. If not even the largest step fits,
    // this huge value stays.
    int64_t Best = 2147483647;
    // The smallest step whose labels still fit.
    for (int K = 22; K >= 0; --K) {
      const int64_t S = TimeSteps[K];
      if (IW > ((T1 - T0) / S) * TW)
        Best = S;
      else
        break;
    }
    // DrawRuler multiplies by FGridStepsX again, so the division here makes its labels fall on the
    // full step: 2000 ms at 44100 is 88200 samples, stored as 44100 with 2 steps.
    if (FWaveFormat)
      W = float(double(Best) * 0.001 * FWaveFormat->nSamplesPerSec / FGridStepsX);
    else
      W = float(Best);
  }
  if (W != GridWidthX()) {
    // The inherited setter is called by name because this class's own one does nothing.
    inherited::SetGridWidthX(W);
    DoGridChanged();
  }
}

void TMMTimePanel::RangeChanged() {
  {
    TGuard G(FPanelLock);
    // Scrolling keeps the span, say from 0..1000 to 500..1500, and so keeps the grid. The
    // difference is taken in 64 bits because the full range does not fit in 32.
    if (int64_t(FDispMaxX) - FDispMinX != int64_t(FLastMax) - FLastMin) CalcGridWidth();
    FLastMin = FDispMinX;
    FLastMax = FDispMaxX;
  }
  if (!Loading() && OnRangeChanged) OnRangeChanged(this, DispMinX(), DispMaxX());
  RedrawNow();
}

void TMMTimePanel::Paint() { DrawRuler(); }

void TMMTimePanel::DrawRuler() {
  TGuard G(FPanelLock);
  if (!FBitmap) return;
  TCanvas* C = FBitmap->Canvas();
  const int32_t E = Extent();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(TRect{0, 0, Width(), Height()});
  TRect R{E, E, Width() - E, Height() - E};
  C->SetFont(Font());
  C->Pen()->SetColor(FRulerColor);
  C->Pen()->SetWidth(1);
  if (OnPaint) {
    OnPaint(this, C, R);
  } else {
    const float Step = float(FGridStepsX * GridWidthX());
    const long double Span = (long double)FDispMaxX - FDispMinX;
    // A zero step makes this infinite or undefined; the test on Step below keeps such a result out
    // of the loop.
    const long double N = std::trunc(Span / Step);
    // More ticks than pixels say nothing and would take long: none are drawn then.
    if (Step > 0 && N >= 0 && N <= 4.0L * std::max(Width(), 1)) {
      // The first multiple of the step beyond the left edge: with a minimum of 250 and a step of
      // 100, 100 - 50 + 250 = 300.
      const int64_t First = Round(Step - FloatMod(FDispMinX, Step) + FDispMinX);
      const int32_t End = PosToPixelClamped(FDispMaxX);
      C->Brush()->SetStyle(bsClear);
      for (int64_t I = 0; I <= int64_t(N); ++I) {
        // Each tick is computed from the first one, so rounding errors do not build up along the
        // ruler.
        const int32_t P = Narrow(First + Round((long double)I * Step));
        const int32_t X = PosToPixelClamped(P);
        if (X >= End) break;
        const std::string Text = TimeText(PosToMs(P));
        const TSize Size = C->TextExtent(Text);
        C->MoveTo(X, Size.cy + E + FMargin);
        C->LineTo(X, Height() - E - 1);
        TRect T = R;
        T.left = X - Size.cx / 2;
        TRect Clip = T;
        // Only the clip rectangle is cut at the bevel. The text still starts at T.left, so a label
        // at the edge loses its beginning but stays centred on its tick.
        Clip.left = std::max(T.left, R.left);
        C->TextRect(Clip, T.left, T.top, Text);
      }
    }
  }
  // The bevel comes after the labels and covers any that reach into it. The markers go straight
  // onto the panel, not into the bitmap.
  FBevel->PaintBevel(C, TRect{0, 0, Width(), Height()}, true);
  FCanvas->Draw(0, 0, FBitmap);
  DrawMarkers(FCanvas);
  // A band dragged over the old picture is drawn again over the new one, so that the
  // release takes exactly this band away.
  if (FBand) InvertBand();
}

void TMMTimePanel::InvertColumns(int32_t From, int32_t To) {
  if (To <= From || !FBand) return;
  const int32_t E = Extent();
  // The band bitmap is one solid colour, so its leading columns serve for any stretch of the
  // panel.
  FCanvas->CopyRect(TRect{From, E, To, Height() - E}, FBand->Canvas(), TRect{0, 0, To - From, Height() - 2 * E});
}

void TMMTimePanel::InvertBand() {
  FCanvas->Lock();
  const TCopyMode Old = FCanvas->CopyMode();
  // Inverting the same columns twice restores them, which is why one method both shows and removes
  // the band.
  FCanvas->SetCopyMode(cmSrcInvert);
  InvertColumns(std::min(FAnchor, FEdge), std::max(FAnchor, FEdge));
  FCanvas->SetCopyMode(Old);
  FCanvas->Unlock();
}

void TMMTimePanel::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // One band at a time over all time panels, and none over something that can itself be dragged.
  if (!Locked() && FZoom && Button == mbRight && !BandInProcess && !IsOverDraggable(X)) {
    BandInProcess = true;
    const int32_t E = Extent();
    FBand = new TBitmap;
    FBand->SetSize(std::max(Width(), 1), std::max(Height() - E, 1));
    FBand->Canvas()->Brush()->SetColor(FZoomColor);
    FBand->Canvas()->FillRect(TRect{0, 0, Width(), Height() - E});
    FAnchor = X;
    // The edge is exclusive, so the band starts out one column wide.
    FEdge = X + 1;
    InvertBand();
    SetCapture(Handle());
    DoTrackBegin();
    return;
  }
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMTimePanel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FBand && !Locked()) {
    X = std::clamp(X, 0, std::max(Width() - 2, 0));
    FCanvas->Lock();
    const TCopyMode Old = FCanvas->CopyMode();
    FCanvas->SetCopyMode(cmSrcInvert);
    // Only the columns between the old and the new edge are inverted. With the anchor at 50, an
    // edge going from 61 to 41 clears columns 50 to 60 and marks 41 to 49, leaving exactly the
    // band from 41 to 50 that InvertBand would draw.
    InvertColumns(std::min(FEdge, X + 1), std::max(FEdge, X + 1));
    FCanvas->SetCopyMode(Old);
    FCanvas->Unlock();
    FEdge = X + 1;
    // Passed in the order of the drag, anchor first and pointer second, without sorting.
    DoTimeZooming(PixelToPos(FAnchor), PixelToPos(X));
    return;
  }
  inherited::MouseMove(Shift, X, Y);
}

void TMMTimePanel::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!FBand || Locked()) {
    inherited::MouseUp(Button, Shift, X, Y);
    return;
  }
  // Releasing another button during a drag leaves the band open.
  if (Button != mbRight) return;
  // Must precede the delete, because the band's bitmap is what gets inverted and nothing is drawn
  // without it.
  InvertBand();
  BandInProcess = false;
  delete FBand;
  FBand = nullptr;
  ReleaseCapture();
  X = std::clamp(X, 0, std::max(Width() - 2, 0));
  // Reported once the band is fully gone, so a handler that changes the range gets a repaint
  // without it.
  DoTimeZoomEnd(PixelToPos(FAnchor), PixelToPos(X));
  DoTrackEnd();
}

void TMMTimePanel::DoGridChanged() {
  if (OnGridChanged) OnGridChanged(this);
}

// Runs on each mouse move of a band drag, so a handler should be quick.
void TMMTimePanel::DoTimeZooming(int32_t Min, int32_t Max) {
  if (OnZooming) OnZooming(this, Min, Max);
}

void TMMTimePanel::DoTimeZoomEnd(int32_t Min, int32_t Max) {
  if (OnZoomEnd) OnZoomEnd(this, Min, Max);
}
