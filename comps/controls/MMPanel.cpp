/*
 * Shows a window of a wider range of positions with a grid, list markers, two markers, a locator
 * and a help locator, and lets the mouse drag them. WndProc filters the buttons, MouseDown picks
 * what was hit, and MouseMove turns the column into a limited position for one of the Changed
 * methods, which scroll, raise the event and then call the setter. FPanelLock guards positions and
 * window; the position setters take the canvas lock before it and draw straight away, without a
 * paint message. The column last drawn is remembered for erasing, and a full paint starts these
 * records anew.
 */
#include "MMPanel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/MMMath.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMPanel, P) {
  P.Enum("Align", &TMMPanel::Align, &TMMPanel::SetAlign,
         {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, "TAlign")
      .Default(alNone);
  P.Enum("Alignment", &TMMPanel::Alignment, &TMMPanel::SetAlignment, {"taLeftJustify", "taRightJustify", "taCenter"},
         "TAlignment")
      .Default(taCenter);
  P.Object("Bevel", &TMMPanel::Bevel, &TMMPanel::SetBevel);
  P.String("Caption", &TMMPanel::Caption, &TMMPanel::SetCaption);
  P.Integer("Color", &TMMPanel::Color, &TMMPanel::SetColor, "TColor");
  P.Integer("DragCursor", &TMMPanel::DragCursor, &TMMPanel::SetDragCursor, "TCursor").Default(crDrag);
  P.Enum("DragMode", &TMMPanel::DragMode, &TMMPanel::SetDragMode, {"dmManual", "dmAutomatic"}, "TDragMode")
      .Default(dmManual);
  P.Boolean("Enabled", &TMMPanel::Enabled, &TMMPanel::SetEnabled).Default(1);
  P.Object("Font", &TMMPanel::Font, &TMMPanel::SetFont);
  P.Boolean("ParentColor", &TMMPanel::ParentColor, &TMMPanel::SetParentColor).Default(1);
  P.Boolean("ParentFont", &TMMPanel::ParentFont, &TMMPanel::SetParentFont).Default(1);
  P.Boolean("ParentShowHint", &TMMPanel::ParentShowHint, &TMMPanel::SetParentShowHint).Default(1);
  P.Object("PopupMenu", &TMMPanel::PopupMenu, &TMMPanel::SetPopupMenu);
  P.Boolean("ShowHint", &TMMPanel::ShowHint, &TMMPanel::SetShowHint);
  P.Integer("TabOrder", &TMMPanel::TabOrder, &TMMPanel::SetTabOrder).Default(-1);
  P.Boolean("TabStop", &TMMPanel::TabStop, &TMMPanel::SetTabStop).Default(0);
  P.Boolean("Visible", &TMMPanel::Visible, &TMMPanel::SetVisible).Default(1);
}
MM_IMPLEMENT_CLASS(TMMCustomMarkerPanel)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMMarkerPanel, P) {
  P.Integer("RangeMinX", &TMMMarkerPanel::RangeMinX, &TMMMarkerPanel::SetRangeMinX).Default(0);
  P.Integer("RangeMaxX", &TMMMarkerPanel::RangeMaxX, &TMMMarkerPanel::SetRangeMaxX).Default(1000);
  P.Integer("RangeMinY", &TMMMarkerPanel::RangeMinY, &TMMMarkerPanel::SetRangeMinY).Default(0);
  P.Integer("RangeMaxY", &TMMMarkerPanel::RangeMaxY, &TMMMarkerPanel::SetRangeMaxY).Default(1000);
  P.Integer("BaseY", &TMMMarkerPanel::BaseY, &TMMMarkerPanel::SetBaseY).Default(500);
  P.Integer("DispMinX", &TMMMarkerPanel::DispMinX, &TMMMarkerPanel::SetDispMinX).Default(0);
  P.Integer("DispMaxX", &TMMMarkerPanel::DispMaxX, &TMMMarkerPanel::SetDispMaxX).Default(1000);
  P.Integer("DispMinY", &TMMMarkerPanel::DispMinY, &TMMMarkerPanel::SetDispMinY).Default(0);
  P.Integer("DispMaxY", &TMMMarkerPanel::DispMaxY, &TMMMarkerPanel::SetDispMaxY).Default(1000);
  P.Float("GridWidthX", &TMMMarkerPanel::GridWidthX, &TMMMarkerPanel::SetGridWidthX);
  P.Float("GridWidthY", &TMMMarkerPanel::GridWidthY, &TMMMarkerPanel::SetGridWidthY);
  P.Boolean("DrawGridX", &TMMMarkerPanel::GetDrawGridX, &TMMMarkerPanel::SetDrawGridX).Default(0);
  P.Boolean("DrawGridY", &TMMMarkerPanel::GetDrawGridY, &TMMMarkerPanel::SetDrawGridY).Default(0);
  P.Integer("GridColor", &TMMMarkerPanel::GridColor, &TMMMarkerPanel::SetGridColor, "TColor").Default(clGray);
  P.Boolean("SnapToGrid", &TMMMarkerPanel::SnapToGrid, &TMMMarkerPanel::SetSnapToGrid).Default(0);
  P.Integer("SnapRange", &TMMMarkerPanel::SnapRange, &TMMMarkerPanel::SetSnapRange).Default(3);
  P.Integer("HelpLocator", &TMMMarkerPanel::HelpLocator, &TMMMarkerPanel::SetHelpLocator).Default(-1);
  P.Integer("Locator", &TMMMarkerPanel::Locator, &TMMMarkerPanel::SetLocator).Default(-1);
  P.Integer("MarkerA", &TMMMarkerPanel::MarkerA, &TMMMarkerPanel::SetMarkerA).Default(-1);
  P.Integer("MarkerB", &TMMMarkerPanel::MarkerB, &TMMMarkerPanel::SetMarkerB).Default(-1);
  P.Boolean("UseHelpLocator", &TMMMarkerPanel::UseHelpLocator, &TMMMarkerPanel::SetUseHelpLocator).Default(1);
  P.Boolean("UseLocator", &TMMMarkerPanel::UseLocator, &TMMMarkerPanel::SetUseLocator).Default(1);
  P.Boolean("UseMarkers", &TMMMarkerPanel::UseMarkers, &TMMMarkerPanel::SetUseMarkers).Default(0);
  P.Boolean("CorralLocator", &TMMMarkerPanel::CorralLocator, &TMMMarkerPanel::SetCorralLocator).Default(1);
  P.Boolean("AutoScroll", &TMMMarkerPanel::AutoScroll, &TMMMarkerPanel::SetAutoScroll).Default(1);
  P.Integer("LocatorColor", &TMMMarkerPanel::LocatorColor, &TMMMarkerPanel::SetLocatorColor, "TColor").Default(clLime);
  P.Integer("MarkerAColor", &TMMMarkerPanel::MarkerAColor, &TMMMarkerPanel::SetMarkerAColor, "TColor").Default(clRed);
  P.Integer("MarkerBColor", &TMMMarkerPanel::MarkerBColor, &TMMMarkerPanel::SetMarkerBColor, "TColor").Default(clRed);
  P.Boolean("DrawSolid", &TMMMarkerPanel::DrawSolid, &TMMMarkerPanel::SetDrawSolid).Default(0);
  P.Boolean("DrawGriff", &TMMMarkerPanel::DrawGriff, &TMMMarkerPanel::SetDrawGriff).Default(0);
  P.String("DefaultHint", &TMMMarkerPanel::DefaultHint, &TMMMarkerPanel::SetDefaultHint);
  P.Enum("Align", &TMMMarkerPanel::Align, &TMMMarkerPanel::SetAlign,
         {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, "TAlign")
      .Default(alNone);
  P.Object("Bevel", &TMMMarkerPanel::Bevel, &TMMMarkerPanel::SetBevel);
  P.Integer("Color", &TMMMarkerPanel::Color, &TMMMarkerPanel::SetColor, "TColor");
  P.Boolean("Enabled", &TMMMarkerPanel::Enabled, &TMMMarkerPanel::SetEnabled).Default(1);
  P.Object("PopupMenu", &TMMMarkerPanel::PopupMenu, &TMMMarkerPanel::SetPopupMenu);
  P.Boolean("ShowHint", &TMMMarkerPanel::ShowHint, &TMMMarkerPanel::SetShowHint);
  P.Boolean("Visible", &TMMMarkerPanel::Visible, &TMMMarkerPanel::SetVisible).Default(1);
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// Above zero while a panel hands a click on empty space to itself again.
std::atomic<int32_t> RedispatchCount{0};

// Saturates instead of wrapping: INT32_MAX + 1 stays INT32_MAX, where a plain cast would give a
// negative position.
int32_t PanelNarrow(int64_t Value) { return int32_t(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

// V clamped between a and b in whichever order they come.
int64_t PanelClampBetween(int64_t V, int64_t A, int64_t B) {
  // std::clamp is undefined when its low limit lies above its high one. The drag code can produce
  // such limits: a locator near the window's start makes Loc - P smaller than DispMinX.
  return A <= B ? std::clamp(V, A, B) : std::clamp(V, B, A);
}

// A fraction of a pixel span rounded to a whole pixel; huge values stay representable.
int64_t RoundPixels(long double Value) {
  // A NaN is unequal to itself and becomes 0. The limits below fit into 64 bits, so that the
  // rounding cannot overflow.
  if (!(Value == Value)) return 0;
  return Round(std::clamp<long double>(Value, -1e15L, 1e15L));
}

// A range at least one unit wide, also at the ends of the 32-bit numbers.
void OrderRange(int32_t& Lo, int32_t& Hi) {
  // Examples: 9, 4 becomes 4, 9 and 5, 5 becomes 5, 6. At INT32_MAX there is no number above, so
  // the low end moves down by one instead.
  if (Lo > Hi) std::swap(Lo, Hi);
  if (Hi > Lo) return;
  if (Lo < INT32_MAX)
    Hi = Lo + 1;
  else
    Lo = Hi - 1;
}

// Cursors of the component set.
constexpr TCursor crPanelHandPoint = 2001;
constexpr TCursor crSizeBarLib = 2011;

// Selects a position in ColumnOf, DrawPosition and RedrawPosition. DrawGrip numbers its shapes
// differently: 0 for the locator, 1 and 2 for markers A and B, 3 for the help locator, 4 to 6 for
// list markers.
enum : int32_t { kHelp = 0, kLocator = 1, kMarkerA = 2, kMarkerB = 3 };

// A canvas held for a scope.
class TCanvasLock {
 public:
  explicit TCanvasLock(TCanvas* Canvas) : FCanvas(Canvas) { FCanvas->Lock(); }
  ~TCanvasLock() { FCanvas->Unlock(); }
  // A copy would unlock the canvas a second time.
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas* FCanvas;
};

// The pen a marker line is drawn with: one pixel wide, in Color and Mode.
TPen* MarkerPen(TCanvas* Canvas, TColor Color, TPenMode Mode) {
  // The style is left alone here: DrawMarkerXor may switch it to dotted, and both drawing methods
  // set it back to solid when they finish.
  TPen* Pen = Canvas->Pen();
  Pen->SetWidth(1);
  Pen->SetColor(Color);
  Pen->SetMode(Mode);
  return Pen;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Construction.

TMMCustomMarkerPanel::TMMCustomMarkerPanel(TComponent* AOwner) : TMMCustomPanel(AOwner) {
  // The panel neither takes child controls in the designer nor copies its component name into the
  // caption.
  FControlStyle.Exclude(csAcceptsControls);
  FControlStyle.Exclude(csSetCaption);
  // The program's own hint and cursor settings. MouseMove overrides the visible ones while the
  // pointer is over a marker and goes back to these; WndProc keeps them up to date.
  FUserShowHint = ShowHint();
  FUserCursor = Cursor();
  SetUseLocator(true);
}

TMMCustomMarkerPanel::~TMMCustomMarkerPanel() {
  // Waits for a thread that is still drawing under these locks, since it may be copying from the
  // bitmaps freed below.
  TCanvasLock CanvasLock(FCanvas);
  TGuard Guard(FPanelLock);
  FreeAndNil(FLocatorBitmap);
  FreeAndNil(FMarkerABitmap);
  FreeAndNil(FMarkerBBitmap);
  // The list is only let go of, not freed: it does not belong to the panel.
  FMarkerList = nullptr;
}

void TMMCustomMarkerPanel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const int32_t OldHeight = Height();
  TMMCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The saved columns are as high as the panel, so a new height needs new bitmaps, while a new
  // width does not. A height of zero leaves them as they are until the panel has rows again.
  if (Height() != OldHeight && Height() > 0) {
    UpdateSaveBitmaps();
    Invalidate();
  }
}

// ---------------------------------------------------------------------------------
// Ranges and window.

// clang-format off
int32_t TMMCustomMarkerPanel::RangeMinX() const { TGuard G(FPanelLock); return FRangeMinX; }
// A getter holds the lock for its own read only. Code that needs matching values holds the lock
// around the whole calculation, as PosToPixel does.
int32_t TMMCustomMarkerPanel::RangeMaxX() const { TGuard G(FPanelLock); return FRangeMaxX; }
int32_t TMMCustomMarkerPanel::RangeMinY() const { TGuard G(FPanelLock); return FRangeMinY; }
int32_t TMMCustomMarkerPanel::RangeMaxY() const { TGuard G(FPanelLock); return FRangeMaxY; }
int32_t TMMCustomMarkerPanel::BaseY() const { TGuard G(FPanelLock); return FBaseY; }
int32_t TMMCustomMarkerPanel::DispMinX() const { TGuard G(FPanelLock); return FDispMinX; }
int32_t TMMCustomMarkerPanel::DispMaxX() const { TGuard G(FPanelLock); return FDispMaxX; }
int32_t TMMCustomMarkerPanel::DispMinY() const { TGuard G(FPanelLock); return FDispMinY; }
int32_t TMMCustomMarkerPanel::DispMaxY() const { TGuard G(FPanelLock); return FDispMaxY; }
// clang-format on

void TMMCustomMarkerPanel::SetRangeMinX(int32_t Value) {
  // The ends are put in order together, so setting one past the other swaps their roles: with a
  // range of 0..1000, a new minimum of 2000 gives 1000..2000.
  SetRange(Value, RangeMaxX(), RangeMinY(), RangeMaxY(), BaseY());
}
void TMMCustomMarkerPanel::SetRangeMaxX(int32_t Value) {
  SetRange(RangeMinX(), Value, RangeMinY(), RangeMaxY(), BaseY());
}
void TMMCustomMarkerPanel::SetRangeMinY(int32_t Value) {
  SetRange(RangeMinX(), RangeMaxX(), Value, RangeMaxY(), BaseY());
}
void TMMCustomMarkerPanel::SetRangeMaxY(int32_t Value) {
  SetRange(RangeMinX(), RangeMaxX(), RangeMinY(), Value, BaseY());
}
void TMMCustomMarkerPanel::SetBaseY(int32_t Value) {
  SetRange(RangeMinX(), RangeMaxX(), RangeMinY(), RangeMaxY(), Value);
}
void TMMCustomMarkerPanel::SetDispMinX(int32_t Value) { SetDisplay(Value, DispMaxX(), DispMinY(), DispMaxY()); }
void TMMCustomMarkerPanel::SetDispMaxX(int32_t Value) { SetDisplay(DispMinX(), Value, DispMinY(), DispMaxY()); }
void TMMCustomMarkerPanel::SetDispMinY(int32_t Value) { SetDisplay(DispMinX(), DispMaxX(), Value, DispMaxY()); }
void TMMCustomMarkerPanel::SetDispMaxY(int32_t Value) { SetDisplay(DispMinX(), DispMaxX(), DispMinY(), Value); }
void TMMCustomMarkerPanel::SetDisplayX(int32_t MinX, int32_t MaxX) { SetDisplay(MinX, MaxX, DispMinY(), DispMaxY()); }
// Published interface: the programs do not call it.
void TMMCustomMarkerPanel::SetDisplayY(int32_t MinY, int32_t MaxY) { SetDisplay(DispMinX(), DispMaxX(), MinY, MaxY); }

// Orders and stores the range, then works out a window that fits it. The window is handed to
// SetDisplay after the block, so that this method's lock is free when OnRangeChanged runs.
void TMMCustomMarkerPanel::SetRange(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY, int32_t ABaseY) {
  int32_t X1, X2, Y1, Y2;
  {
    TGuard G(FPanelLock);
    if (MinX > MaxX) std::swap(MinX, MaxX);
    if (MinY > MaxY) std::swap(MinY, MaxY);
    // Compares the values as asked for, before they are widened or clamped. An equal pair or a
    // base outside the range therefore runs through on each call, even if the same values are
    // stored again.
    if (MinX == FRangeMinX && MaxX == FRangeMaxX && MinY == FRangeMinY && MaxY == FRangeMaxY && ABaseY == FBaseY)
      return;
    OrderRange(MinX, MaxX);
    OrderRange(MinY, MaxY);
    FRangeMinX = MinX;
    FRangeMaxX = MaxX;
    FRangeMinY = MinY;
    FRangeMaxY = MaxY;
    FBaseY = std::clamp(ABaseY, FRangeMinY, FRangeMaxY);
    X1 = std::clamp(FDispMinX, FRangeMinX, FRangeMaxX);
    // The end is kept above the old start, so that the window is not squeezed to nothing. With the
    // window at 400..800 and the range cut to 0..100, X1 is 100 and X2 is 401; FitWindow then
    // shifts that span back against the range's end and gives 0..100.
    X2 = PanelNarrow(std::max<int64_t>(std::clamp(FDispMaxX, FRangeMinX, FRangeMaxX), int64_t(FDispMinX) + 1));
    Y1 = std::clamp(FDispMinY, FRangeMinY, FRangeMaxY);
    Y2 = PanelNarrow(std::max<int64_t>(std::clamp(FDispMaxY, FRangeMinY, FRangeMaxY), int64_t(FDispMinY) + 1));
  }
  SetDisplay(X1, X2, Y1, Y2);
  // SetDisplay returns early when the window is unchanged, so the range change asks for its own
  // repaint.
  Invalidate();
}

// Nothing is stored or announced when the window stays the same. Otherwise it is fitted under the
// lock and announced after it, so a handler may call back or wait for another thread without this
// lock being held.
void TMMCustomMarkerPanel::SetDisplay(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY) {
  {
    TGuard G(FPanelLock);
    if (MinX > MaxX) std::swap(MinX, MaxX);
    if (MinY > MaxY) std::swap(MinY, MaxY);
    if (MinX == FDispMinX && MaxX == FDispMaxX && MinY == FDispMinY && MaxY == FDispMaxY) return;
    // A window is never empty: the mapping divides by its width.
    FitWindow(MinX, MaxX, FRangeMinX, FRangeMaxX, std::max(InnerWidth(), 1));
    // The inner size is the smallest span allowed: with at least one unit for each pixel,
    // neighbouring pixels stand for different positions. A range shorter than that wins over this
    // rule.
    FitWindow(MinY, MaxY, FRangeMinY, FRangeMaxY, std::max(InnerHeight(), 1));
    FDispMinX = MinX;
    FDispMaxX = MaxX;
    FDispMinY = MinY;
    FDispMaxY = MaxY;
  }
  RangeChanged();
}

// Widens the window at its high end, then slides it into the range with its span kept. With range
// 0..1000 and MinSpan 200, a request for 900..950 grows to 900..1100 and slides to 800..1000;
// -50..150 slides to 0..200. A span longer than the range ends as the whole range. The sums are
// 64-bit because a span can exceed 32 bits.
void TMMCustomMarkerPanel::FitWindow(int32_t& Lo, int32_t& Hi, int32_t RangeLo, int32_t RangeHi, int32_t MinSpan) {
  int64_t L = Lo, H = Hi;
  if (H < L) std::swap(L, H);
  H = std::max<int64_t>(H, L + MinSpan);
  if (H > RangeHi) {
    const int64_t S = H - L;
    H = RangeHi;
    L = std::max<int64_t>(H - S, RangeLo);
  } else if (L < RangeLo) {
    const int64_t S = H - L;
    L = RangeLo;
    H = std::min<int64_t>(L + S, RangeHi);
  }
  Lo = PanelNarrow(L);
  Hi = PanelNarrow(H);
}

void TMMCustomMarkerPanel::RangeChanged() {
  // The event is held back while the form is being loaded, when the properties arrive one after
  // another.
  if (!Loading() && OnRangeChanged) OnRangeChanged(this, DispMinX(), DispMaxX());
  Invalidate();
}

// ---------------------------------------------------------------------------------
// Mapping. A panel of one inner pixel or less maps every position to its first inner
// column (row) and every column (row) to the window's start.

int32_t TMMCustomMarkerPanel::PosToPixel(int32_t Pos) {
  // Both ends of the window lie on inner pixels, hence IW - 1. With the window 0..1000, an inner
  // width of 201 and an Extent of 2, position 500 gives 2 + 200 * 0.5 = column 102 and position
  // 1000 gives 202. Positions outside the window give columns outside the inner area, which the
  // drawing methods reject.
  TGuard G(FPanelLock);
  const int32_t E = Extent(), IW = InnerWidth();
  const long double Span = (long double)FDispMaxX - FDispMinX;
  long double F = 0;
  if (IW > 1 && Span != 0) F = (long double)(IW - 1) * (((long double)Pos - FDispMinX) / Span);
  return PanelNarrow(E + RoundPixels(F));
}

// Holds columns well inside signed 16-bit coordinates, with room for the few pixels a grip adds on
// either side. Positions far outside the window may therefore share a column, so this is for
// drawing and hit tests, not for calculating back.
int32_t TMMCustomMarkerPanel::PosToPixelClamped(int32_t Pos) { return std::clamp(PosToPixel(Pos), -16384, 16384); }

// The inverse of PosToPixel, exact to one pixel: in the example there, position 502 falls on
// column 102, and column 102 gives back 500. Columns outside the inner area continue the line
// beyond the window, so callers clamp the result.
int32_t TMMCustomMarkerPanel::PixelToPos(int32_t X) {
  TGuard G(FPanelLock);
  const int32_t E = Extent(), IW = InnerWidth();
  const long double Span = (long double)FDispMaxX - FDispMinX;
  long double F = 0;
  if (IW > 1) F = (((long double)X - E) / (IW - 1)) * Span;
  return PanelNarrow(FDispMinX + RoundPixels(F));
}

// Rows count downwards while values grow upwards, so the offset is taken from the bottom. With a
// height of 104, an Extent of 2, an inner height of 100 and the window 0..990, value 0 lies on row
// 101 and value 990 on row 2.
int32_t TMMCustomMarkerPanel::PosToPixelY(int32_t Value) {
  TGuard G(FPanelLock);
  const int32_t E = Extent(), IH = InnerHeight();
  const long double Span = (long double)FDispMaxY - FDispMinY;
  long double F = 0;
  if (IH > 1 && Span != 0) F = (long double)(IH - 1) * (((long double)Value - FDispMinY) / Span);
  return PanelNarrow(int64_t(Height()) - E - RoundPixels(F) - 1);
}

int32_t TMMCustomMarkerPanel::PosToPixelYClamped(int32_t Value) {
  return std::clamp(PosToPixelY(Value), -16384, 16384);
}

// Counts the row up from the bottom inner row: in the example of PosToPixelY, row 101 gives offset
// 0 and so the window's lowest value.
int32_t TMMCustomMarkerPanel::PixelToPosY(int32_t Y) {
  TGuard G(FPanelLock);
  const int32_t E = Extent(), IH = InnerHeight();
  const long double Span = (long double)FDispMaxY - FDispMinY;
  long double F = 0;
  if (IH > 1) F = (((long double)Height() - E - Y - 1) / (IH - 1)) * Span;
  return PanelNarrow(FDispMinY + RoundPixels(F));
}

// Units covered by one pixel, which MouseMove uses as the gap between markers. Both ends are
// rounded, so it can differ by one from the exact ratio, and it can be 0 when the window has fewer
// units than pixels.
int64_t TMMCustomMarkerPanel::PixelUnits() { return int64_t(PixelToPos(1)) - PixelToPos(0); }

// ---------------------------------------------------------------------------------
// Grid.

void TMMCustomMarkerPanel::SetGridWidthX(float Value) {
  {
    TGuard G(FPanelLock);
    if (Value == FGridWidthX) return;
    // Zero, negative numbers and NaN all fail the comparison and become 1: DrawGridX and the
    // snapping divide by this width.
    FGridWidthX = Value > 0 ? Value : 1.0f;
  }
  Invalidate();
}

void TMMCustomMarkerPanel::SetGridWidthY(float Value) {
  {
    TGuard G(FPanelLock);
    if (Value == FGridWidthY) return;
    // The same rule as in SetGridWidthX, for the same divisions.
    FGridWidthY = Value > 0 ? Value : 1.0f;
  }
  Invalidate();
}

void TMMCustomMarkerPanel::SetDrawGridX(bool Value) {
  if (Value == FDrawGridX) return;
  FDrawGridX = Value;
  Invalidate();
}

void TMMCustomMarkerPanel::SetDrawGridY(bool Value) {
  if (Value == FDrawGridY) return;
  FDrawGridY = Value;
  Invalidate();
}

void TMMCustomMarkerPanel::DrawDottedVLine(TCanvas* Canvas, int32_t X, int32_t Y1, int32_t Y2, TColor Color) {
  if (Y1 > Y2) std::swap(Y1, Y2);
  // A dot on each third row, with Y2 itself left out. The counter is 64-bit so that adding 3 near
  // the largest 32-bit number cannot wrap and loop forever.
  for (int64_t Y = Y1; Y < Y2; Y += 3) Canvas->SetPixels(X, int32_t(Y), Color);
}

void TMMCustomMarkerPanel::DrawDottedHLine(TCanvas* Canvas, int32_t X1, int32_t X2, int32_t Y, TColor Color) {
  if (X1 > X2) std::swap(X1, X2);
  for (int64_t X = X1; X < X2; X += 3) Canvas->SetPixels(int32_t(X), Y, Color);
}

void TMMCustomMarkerPanel::DrawGridX(TCanvas* Canvas, int32_t FromPos, int32_t ToPos) {
  TGuard G(FPanelLock);
  if (!FDrawGridX) return;
  const long double W = FGridWidthX;
  // N is the number of whole grid steps in the window. A grid with more steps than half the
  // panel's width would be closer than two pixels and is not drawn, which also bounds the loop
  // below.
  const long double N = std::trunc(((long double)FDispMaxX - FDispMinX) / W);
  if (N > Width() / 2 || N < 0) return;
  // The first multiple of the grid width above the window's start: from 130 with a width of 50 it
  // is 130 + 50 - 30 = 150. A start of 100 also gives 150, so no line is drawn on the start
  // itself.
  const int64_t First = Round(FDispMinX + W - FloatMod(FDispMinX, W));
  const TColor Color = ColorToRGB(GridColor());
  const int32_t Row1 = PosToPixelYClamped(FDispMinY), Row2 = PosToPixelYClamped(FDispMaxY);
  const int32_t From = PosToPixelClamped(FromPos), To = PosToPixelClamped(ToPos);
  for (int64_t I = 0; I <= int64_t(N); ++I) {
    const int32_t X = PosToPixelClamped(PanelNarrow(First + Trunc(I * W)));
    // Columns grow with I, so the first one at the end column finishes the loop; the start column
    // is included, the end column is not.
    if (X >= To) break;
    if (X >= From) DrawDottedVLine(Canvas, X, Row1, Row2, Color);
  }
}

void TMMCustomMarkerPanel::DrawGridY(TCanvas* Canvas, int32_t FromValue, int32_t ToValue) {
  TGuard G(FPanelLock);
  if (!FDrawGridY) return;
  const long double W = FGridWidthY;
  const long double N = std::trunc(((long double)FDispMaxY - FDispMinY) / W);
  if (N > Height() / 2 || N < 0) return;
  const int64_t First = Round(FDispMinY + W - FloatMod(FDispMinY, W));
  const TColor Color = ColorToRGB(GridColor());
  const int32_t Col1 = PosToPixelClamped(FDispMinX), Col2 = PosToPixelClamped(FDispMaxX);
  // Rows run against values: FromValue, the lower one, gives the larger row, so From is the lower
  // edge of the area and To the upper one.
  const int32_t From = PosToPixelYClamped(FromValue), To = PosToPixelYClamped(ToValue);
  for (int64_t I = 0; I <= int64_t(N); ++I) {
    // Rows of grid values counted down from the top inner row.
    const int32_t Y = Height() - 1 - PosToPixelYClamped(PanelNarrow(First + Trunc(I * W)));
    // Y grows with I, because the mapped row is subtracted. The loop can stop at the first row
    // that reaches the lower edge.
    if (Y >= From) break;
    if (Y >= To) DrawDottedHLine(Canvas, Col1, Col2, Y, Color);
  }
}

// ---------------------------------------------------------------------------------
// Properties.

TColor TMMCustomMarkerPanel::GetColors(int32_t Index) const {
  TGuard G(FPanelLock);
  // Indexes 0 to 3 are the colours DrawPosition uses for the help locator, the locator, marker A
  // and marker B. An index outside 0..4 gives clNone instead of reading past the array.
  return Index >= 0 && Index <= 4 ? FColors[Index] : clNone;
}

void TMMCustomMarkerPanel::SetColors(int32_t Index, TColor Value) {
  if (Index >= 0 && Index <= 4) {
    TGuard G(FPanelLock);
    if (FColors[Index] == Value) return;
    FColors[Index] = Value;
  }
  // Sent when the block has released the lock, so the control handles the change without it.
  Perform(CM_COLORCHANGED, 0, 0);
}

void TMMCustomMarkerPanel::SetDefaultHint(const std::string& Value) {
  if (Value == FDefaultHint) return;
  FDefaultHint = Value;
  // Shown at once; later moves of the pointer may replace it by a marker's name, and GetHintText
  // falls back to FDefaultHint.
  SetHint(Value);
}

void TMMCustomMarkerPanel::SetUseHelpLocator(bool Value) {
  if (Value == FUseHelpLocator) return;
  FUseHelpLocator = Value;
  Invalidate();
}

// A change of how the markers look: the columns saved under them are made anew.
template <typename F>
void TMMCustomMarkerPanel::ChangeMarkerLook(F Change) {
  {
    // Canvas lock first, panel lock second, as in WithMarkerCanvas and the position setters: two
    // threads taking them in opposite orders could wait for each other forever. Change may free
    // the saved bitmaps, so it must not run while another thread draws from them.
    TCanvasLock CanvasLock(FCanvas);
    TGuard G(FPanelLock);
    Change();
  }
  // Forgets the drawn columns where bitmaps are made, so the repaint requested next must follow;
  // until then the old lines remain on the screen without a record.
  UpdateSaveBitmaps();
  Invalidate();
}

void TMMCustomMarkerPanel::SetUseLocator(bool Value) {
  if (Value == FUseLocator) return;
  ChangeMarkerLook([&] {
    // Dropped in both directions; UpdateSaveBitmaps makes a new one when the locator is in use and
    // drawn solid.
    FreeAndNil(FLocatorBitmap);
    FUseLocator = Value;
  });
}

void TMMCustomMarkerPanel::SetUseMarkers(bool Value) {
  if (Value == FUseMarkers) return;
  ChangeMarkerLook([&] {
    FreeAndNil(FMarkerABitmap);
    FreeAndNil(FMarkerBBitmap);
    FUseMarkers = Value;
  });
}

void TMMCustomMarkerPanel::SetDrawSolid(bool Value) {
  if (Value == FDrawSolid) return;
  ChangeMarkerLook([&] {
    FreeAndNil(FLocatorBitmap);
    FreeAndNil(FMarkerABitmap);
    FreeAndNil(FMarkerBBitmap);
    FDrawSolid = Value;
  });
}

void TMMCustomMarkerPanel::SetDrawGriff(bool Value) {
  if (Value == FDrawGriff) return;
  // The bitmaps are kept here: UpdateSaveBitmaps resizes them, from 1 column for a line to 10 for
  // a grip or back.
  ChangeMarkerLook([&] { FDrawGriff = Value; });
}

void TMMCustomMarkerPanel::SetMarkerList(TMMMarkerList* Value) {
  {
    // MouseUp checks the drag index. Setting it to -1 keeps the end of the drag from moving a
    // marker of the new list that happens to have the same number.
    TGuard G(FPanelLock);
    FMarkerList = Value;
    // A list marker being dragged belongs to the old list.
    if (FDragKind == msListMarker) FDragIndex = -1;
  }
  Invalidate();
}

void TMMCustomMarkerPanel::UpdateSaveBitmaps() {
  {
    TCanvasLock CanvasLock(FCanvas);
    TGuard G(FPanelLock);
    if (FDrawSolid) {
      // Ten columns hold a grip, which DrawMarkerSolid saves from X - 5 to X + 4; a plain line
      // needs one. The height is at least 1 so that the bitmap is not empty while the panel has no
      // rows.
      const int32_t W = FDrawGriff ? 10 : 1, H = std::max(Height(), 1);
      auto Make = [&](TBitmap*& B, int32_t& Drawn) {
        if (!B) B = new TBitmap;
        B->SetSize(W, H);
        // A resized bitmap no longer holds the picture under the marker, so there must be no
        // column to put back from it.
        Drawn = -1;
      };
      if (FUseLocator) Make(FLocatorBitmap, FLocatorDrawn);
      if (FUseMarkers) {
        Make(FMarkerABitmap, FMarkerADrawn);
        Make(FMarkerBBitmap, FMarkerBDrawn);
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// Positions.

// clang-format off
int32_t TMMCustomMarkerPanel::HelpLocator() const { TGuard G(FPanelLock); return FHelpLocator; }
int32_t TMMCustomMarkerPanel::Locator() const { TGuard G(FPanelLock); return FLocator; }
int32_t TMMCustomMarkerPanel::MarkerA() const { TGuard G(FPanelLock); return FMarkerA; }
int32_t TMMCustomMarkerPanel::MarkerB() const { TGuard G(FPanelLock); return FMarkerB; }
// clang-format on

template <typename F>
void TMMCustomMarkerPanel::WithMarkerCanvas(F Draw) {
  // Lets a setter show its change on the calling thread at once. Both locks are held while Draw
  // runs, so the column drawn and the record of it change together.
  TCanvas* Canvas = MarkerCanvas();
  TCanvasLock CanvasLock(Canvas);
  TGuard G(FPanelLock);
  // Only a window that exists is drawn on: a worker never makes one.
  if (!HandleAllocated() || (!Visible() && !Designing())) return;
  // A context made here is given back, so that the drawing is presented.
  const bool Had = Canvas->HandleAllocated();
  // During a paint the context was there before and Had is true: it then belongs to the paint and
  // must stay. The handler frees a context made here before it passes the exception on.
  try {
    Draw(Canvas);
  } catch (...) {
    if (!Had) Canvas->FreeHandle();
    throw;
  }
  if (!Had) Canvas->FreeHandle();
}

// Paints at once on the calling thread, without waiting for a paint message, and does nothing for
// a hidden panel or one without a window.
void TMMCustomMarkerPanel::RedrawNow() {
  if (!HandleAllocated() || !Visible()) return;
  FCanvas->Lock();
  const bool Had = FCanvas->HandleAllocated();
  try {
    Paint();
  } catch (...) {
    if (!Had) FCanvas->FreeHandle();
    FCanvas->Unlock();
    throw;
  }
  // The context goes while the canvas is still locked, here as in the handler above: after Unlock
  // another thread could already be drawing with it.
  if (!Had) FCanvas->FreeHandle();
  FCanvas->Unlock();
}

void TMMCustomMarkerPanel::SetHelpLocator(int32_t Value) {
  // Held from the test to the end of the drawing, so that no other thread can change the position
  // between the store and the redraw. RedrawPosition takes both locks again, which relies on them
  // being re-entrant. A negative position hides the locator.
  TCanvasLock CanvasLock(MarkerCanvas());
  TGuard G(FPanelLock);
  if (Value == FHelpLocator) return;
  FHelpLocator = Value;
  RedrawPosition(kHelp);
}

void TMMCustomMarkerPanel::SetLocator(int32_t Value) {
  TCanvasLock CanvasLock(MarkerCanvas());
  TGuard G(FPanelLock);
  if (Value == FLocator) return;
  int64_t V = Value;
  // Corralled between the markers that are set, a negative one being no limit: with markers at 100
  // and 200, a request for 250 is stored as 200. The upper limit comes last and so wins if the two
  // should conflict.
  if (FUseMarkers && FCorralLocator) {
    if (FMarkerA >= 0) V = std::max<int64_t>(V, FMarkerA);
    if (FMarkerB >= 0) V = std::min<int64_t>(V, FMarkerB);
  }
  FLocator = PanelNarrow(V);
  RedrawPosition(kLocator);
}

void TMMCustomMarkerPanel::SetMarkerA(int32_t Value) {
  TCanvasLock CanvasLock(MarkerCanvas());
  TGuard G(FPanelLock);
  if (Value == FMarkerA) return;
  int64_t V = Value;
  // A stays at least one unit below the corralled locator, or else below marker B: with the
  // locator at 150, a request for 180 is stored as 149. A locator or marker at 0 sets no limit,
  // since the unit below it would be -1, which means hidden.
  if (FUseLocator && FCorralLocator && FLocator > 0)
    V = std::min<int64_t>(V, int64_t(FLocator) - 1);
  else if (FMarkerB > 0)
    V = std::min<int64_t>(V, int64_t(FMarkerB) - 1);
  FMarkerA = PanelNarrow(V);
  RedrawPosition(kMarkerA);
}

void TMMCustomMarkerPanel::SetMarkerB(int32_t Value) {
  TCanvasLock CanvasLock(MarkerCanvas());
  TGuard G(FPanelLock);
  if (Value == FMarkerB) return;
  int64_t V = Value;
  // The mirror of SetMarkerA: at least one unit above the corralled locator, or else above marker
  // A. Because the limit is the value stored at this moment, the order in which two markers are
  // set matters; MarkersChanged depends on it.
  if (FUseLocator && FCorralLocator && FLocator >= 0)
    V = std::max<int64_t>(V, int64_t(FLocator) + 1);
  else if (FMarkerA >= 0)
    V = std::max<int64_t>(V, int64_t(FMarkerA) + 1);
  FMarkerB = PanelNarrow(V);
  RedrawPosition(kMarkerB);
}

// The column to draw at, with -1 for a position that is not set. Markers A and B are pushed apart
// when they meet: if both fall on column 50, A is drawn at 49 and B at 51, so that both stay
// visible. The locator and the help locator are not shifted.
int32_t TMMCustomMarkerPanel::ColumnOf(int32_t Which) {
  switch (Which) {
    case kHelp: return FHelpLocator < 0 ? -1 : PosToPixelClamped(FHelpLocator);
    case kLocator: return FLocator < 0 ? -1 : PosToPixelClamped(FLocator);
    case kMarkerA: return FMarkerA < 0 ? -1 : std::min(PosToPixelClamped(FMarkerA), PosToPixelClamped(FMarkerB) - 1);
    default: return FMarkerB < 0 ? -1 : std::max(PosToPixelClamped(FMarkerB), PosToPixelClamped(FMarkerA) + 1);
  }
}

// The record of the drawn column goes in by reference: the drawing method erases what it names and
// stores the new column in it. The help locator is drawn with XOR even in solid mode, so it needs
// no saved bitmap.
void TMMCustomMarkerPanel::DrawPosition(TCanvas* Canvas, int32_t Which) {
  const int32_t X = ColumnOf(Which);
  switch (Which) {
    case kHelp: DrawMarkerXor(Canvas, 3, FColors[0], true, FHelpDrawn, X); return;
    case kLocator:
      if (FDrawSolid)
        DrawMarkerSolid(Canvas, FLocatorBitmap, FColors[1], false, FLocatorDrawn, X, 0);
      else
        DrawMarkerXor(Canvas, 0, FColors[1], false, FLocatorDrawn, X);
      return;
    case kMarkerA:
      if (FDrawSolid)
        DrawMarkerSolid(Canvas, FMarkerABitmap, FColors[2], false, FMarkerADrawn, X, 1);
      else
        DrawMarkerXor(Canvas, 1, FColors[2], false, FMarkerADrawn, X);
      return;
    default:
      if (FDrawSolid)
        DrawMarkerSolid(Canvas, FMarkerBBitmap, FColors[3], false, FMarkerBDrawn, X, 2);
      else
        DrawMarkerXor(Canvas, 2, FColors[3], false, FMarkerBDrawn, X);
      return;
  }
}

void TMMCustomMarkerPanel::RedrawPosition(int32_t Which) {
  const auto Redraw = [&](TCanvas* Canvas) {
    const bool Used = Which == kHelp ? FUseHelpLocator : Which == kLocator ? FUseLocator : FUseMarkers;
    if (!Used) return;
    const int32_t Drawn = Which == kHelp      ? FHelpDrawn
                          : Which == kLocator ? FLocatorDrawn
                          : Which == kMarkerA ? FMarkerADrawn
                                              : FMarkerBDrawn;
    // Compares columns, not positions: with many units to a pixel most moves stay on the same
    // column, and erasing and redrawing it would only flicker.
    if (ColumnOf(Which) == Drawn) return;
    DrawPosition(Canvas, Which);
  };
  WithMarkerCanvas(Redraw);
}

// ---------------------------------------------------------------------------------
// Drawing.

void TMMCustomMarkerPanel::Paint() {
  TGuard G(FPanelLock);
  // Background, grid, then markers: solid markers save the pixels they cover and XOR lines mix
  // with them, so everything below must be finished first. The lock is held throughout, so all of
  // it shows the same window.
  TMMCustomPanel::Paint();
  DrawGridX(FCanvas, FDispMinX, FDispMaxX);
  DrawGridY(FCanvas, FDispMinY, FDispMaxY);
  DrawMarkers(FCanvas);
}

void TMMCustomMarkerPanel::DrawMarkers(TCanvas* Canvas) {
  TGuard G(FPanelLock);
  // List markers come first because they have no saved background. The solid markers drawn after
  // them save them as part of the picture and put them back when they move on.
  DrawListMarkers(Canvas);
  if (FUseMarkers) {
    // The fresh background has no marker on it. With an old column still on record, XOR would draw
    // a stray line there and solid mode would copy back outdated pixels.
    FMarkerADrawn = FMarkerBDrawn = -1;
    DrawPosition(Canvas, kMarkerA);
    DrawPosition(Canvas, kMarkerB);
  }
  if (FUseLocator) {
    FLocatorDrawn = -1;
    DrawPosition(Canvas, kLocator);
  }
  if (FUseHelpLocator) {
    FHelpDrawn = -1;
    DrawPosition(Canvas, kHelp);
  }
}

void TMMCustomMarkerPanel::DrawListMarkers(TCanvas* Canvas) {
  TGuard G(FPanelLock);
  if (!FMarkerList || FMarkerList->Count() == 0) return;
  const int32_t Count = FMarkerList->Count();
  // Starts two indexes earlier than the list gives for the window's start; First can then be
  // negative, so the loop holds both ends to the list. The subtraction is done in 64 bits because
  // DispMinX can be the smallest 32-bit number.
  const int32_t First = FMarkerList->IndexFromPos(PanelNarrow(int64_t(FDispMinX) - 1)) - 2;
  const int32_t Last = FMarkerList->IndexFromPos(FDispMaxX);
  if (Last < First) return;
  for (int32_t I = std::max(First, 0); I <= std::min(Last, Count - 1); ++I) {
    const TMarkerRecord& M = FMarkerList->GetMarker(I);
    if (!M.Visible) continue;
    int32_t Kind = 4;
    // A linked marker gets kind 5 when it has the smaller offset of the two and 6 otherwise, so
    // the grips mark the two ends of a pair. One without a partner keeps kind 4.
    const int32_t Partner = FMarkerList->IndexOfLinked(I);
    if (Partner >= 0) Kind = M.Offset < FMarkerList->GetMarker(Partner).Offset ? 5 : 6;
    // No bitmap and no lasting record: list markers are not erased one by one, so a change to them
    // shows with the next full paint.
    int32_t Drawn = -1;
    DrawMarkerSolid(Canvas, nullptr, TColor(M.Color), true, Drawn, PosToPixelClamped(M.Offset), Kind);
  }
}

void TMMCustomMarkerPanel::DrawGrip(TCanvas* Canvas, int32_t X, int32_t Kind) {
  const int32_t T = Extent(), H = Height();
  // Inclusive spans of one row or one column, drawn with the pen.
  auto Row = [&](int32_t Y, int32_t X1, int32_t X2) {
    Canvas->MoveTo(X1, Y);
    // LineTo leaves out its end point, hence the added one here and in Column.
    Canvas->LineTo(X2 + 1, Y);
  };
  auto Column = [&](int32_t Cx, int32_t Y1, int32_t Y2) {
    // On a panel lower than the grip the stem would have no rows; drawing it anyway would run
    // upwards into the grip.
    if (Y2 < Y1) return;
    Canvas->MoveTo(Cx, Y1);
    Canvas->LineTo(Cx, Y2 + 1);
  };
  auto Tag = [&]() {
    // A plate seven pixels wide on five rows that narrows to five and then three, ending on row T
    // + 8, just above the stem.
    for (int32_t R = 2; R <= 6; ++R) Row(T + R, X - 3, X + 3);
    Row(T + 7, X - 2, X + 2);
    Row(T + 8, X - 1, X + 1);
  };
  static const int32_t FlagWidths[7] = {1, 2, 3, 4, 3, 2, 1};
  // Within kinds 0 to 3 no pixel is drawn twice, because with the XOR pen the second pass would
  // undo the first. That is why the stem begins one row below the triangle or plate, and the flags
  // begin one column beside it.
  switch (Kind) {
    case 0:
      // Rows of 9, 7, 5 and 3 pixels, a triangle pointing down at the stem.
      for (int32_t R = 0; R < 4; ++R) Row(T + 5 + R, X - 4 + R, X + 4 - R);
      Column(X, T + 9, H - 1);
      return;
    case 1:
      for (int32_t R = 0; R < 7; ++R) Row(T + 2 + R, X + 1, X + FlagWidths[R]);
      Column(X, T + 1, H - 1);
      return;
    case 2:
      for (int32_t R = 0; R < 7; ++R) Row(T + 2 + R, X - FlagWidths[R], X - 1);
      Column(X, T + 1, H - 1);
      return;
    case 3:
      Tag();
      Column(X, T + 9, H - 1);
      return;
    default: {
      Tag();
      Column(X, T + 9, H - 1);
      const TColor Old = Canvas->Pen()->Color();
      // Black shows only with the copy pen, since XOR with black changes nothing; DrawListMarkers,
      // which uses these kinds, draws solid. The mark is a T for a single marker, with its upright
      // moved left for kind 5 and right for kind 6.
      Canvas->Pen()->SetColor(clBlack);
      Row(T + 3, X - 1, X + 1);
      if (Kind == 4)
        Column(X, T + 4, T + 6);
      else
        Column(Kind == 5 ? X - 1 : X + 1, T + 4, T + 5);
      Canvas->Pen()->SetColor(Old);
      return;
    }
  }
}

// XOR drawing is its own undo: the grip or line is drawn again at the old column to remove it,
// then at the new one. This holds as long as the colour and the shape are those of the first pass
// and the background there has not been painted since; DrawMarkers clears the record for that
// reason.
void TMMCustomMarkerPanel::DrawMarkerXor(TCanvas* Canvas, int32_t Kind, TColor Color, bool Dotted, int32_t& Drawn,
                                         int32_t X) {
  if (!Visible() && !Designing()) return;
  TCanvasLock CanvasLock(Canvas);
  TGuard G(FPanelLock);
  const int32_t E = Extent(), W = Width(), H = Height();
  // Just the inner columns count; a marker scrolled out of the window is erased and not drawn
  // again.
  const bool Accepted = X >= E && X <= W - E - 1;
  TPen* Pen = MarkerPen(Canvas, Color, pmXor);
  if (FDrawGriff) {
    const int32_t Saved = SaveDC(Canvas->Handle());
    // A grip is wider than its column, so near the edge it would reach into the border without
    // this clipping.
    IntersectClipRect(Canvas->Handle(), E, 0, W - E, H);
    Canvas->Brush()->SetColor(Color);
    if (Drawn != -1) DrawGrip(Canvas, Drawn, Kind);
    if (Accepted) DrawGrip(Canvas, X, Kind);
    RestoreDC(Canvas->Handle(), Saved);
    // RestoreDC put the earlier pen and brush back into the context behind the canvas's back.
    // Refresh makes the canvas select its own again before it draws next.
    Canvas->Refresh();
  } else {
    if (Dotted) {
      Pen->SetStyle(psDot);
      // With a solid brush the gaps between the dots would be filled with the brush colour.
      Canvas->Brush()->SetStyle(bsClear);
    }
    auto Line = [&](int32_t C) {
      Canvas->MoveTo(C, 0);
      Canvas->LineTo(C, H);
    };
    if (Drawn != -1) Line(Drawn);
    if (Accepted) Line(X);
  }
  Drawn = Accepted ? X : -1;
  // The canvas is shared with the rest of the painting, so XOR mode and dots must not leak into
  // it.
  Pen->SetMode(pmCopy);
  Pen->SetStyle(psSolid);
  Canvas->Brush()->SetStyle(bsSolid);
}

// Puts back the picture saved at the old column, saves the one at the new column, then draws over
// it. Without a bitmap, as for list markers, it just draws.
void TMMCustomMarkerPanel::DrawMarkerSolid(TCanvas* Canvas, TBitmap* Bitmap, TColor Color, bool Dotted, int32_t& Drawn,
                                           int32_t X, int32_t Kind) {
  if (!Visible() && !Designing()) return;
  TCanvasLock CanvasLock(Canvas);
  TGuard G(FPanelLock);
  const int32_t E = Extent(), W = Width(), H = Height();
  const bool Accepted = X >= E && X <= W - E - 1;
  TPen* Pen = MarkerPen(Canvas, Color, pmCopy);
  Canvas->SetCopyMode(cmSrcCopy);
  const int32_t Half = FDrawGriff ? 5 : 0, Wide = FDrawGriff ? 10 : 1;
  const int32_t Saved = FDrawGriff ? SaveDC(Canvas->Handle()) : 0;
  if (FDrawGriff) {
    IntersectClipRect(Canvas->Handle(), E, 1, W - E, H);
    Canvas->Brush()->SetColor(Color);
  }
  // Must come before the new save. A grip moving from column 38 to 40 covers 33..42 and then
  // 35..44; saved first, the bitmap would hold part of the old grip and leave it on the screen
  // later.
  if (Drawn != -1 && Bitmap)
    Canvas->CopyRect(TRect{Drawn - Half, 0, Drawn - Half + Wide, H}, Bitmap->Canvas(), TRect{0, 0, Wide, H});
  if (Accepted) {
    if (Bitmap) Bitmap->Canvas()->CopyRect(TRect{0, 0, Wide, H}, Canvas, TRect{X - Half, 0, X - Half + Wide, H});
    if (FDrawGriff) {
      DrawGrip(Canvas, X, Kind);
    } else if (Dotted) {
      DrawDottedVLine(Canvas, X, 0, H, ColorToRGB(Color));
    } else {
      Canvas->MoveTo(X, 0);
      Canvas->LineTo(X, H);
    }
  }
  if (FDrawGriff) {
    RestoreDC(Canvas->Handle(), Saved);
    Canvas->Refresh();
  }
  Drawn = Accepted ? X : -1;
  Pen->SetStyle(psSolid);
  Canvas->Brush()->SetStyle(bsSolid);
}

// ---------------------------------------------------------------------------------
// Hit tests.

bool TMMCustomMarkerPanel::IsOnLocator(int32_t X) {
  TGuard G(FPanelLock);
  if (!FUseLocator || FLocator < 0) return false;
  const int64_t C = PosToPixelClamped(FLocator);
  // With the locator on column 100 and a snap range of 3, columns 97 to 103 hit it. C is 64-bit so
  // that adding a large snap range cannot overflow.
  return C - FSnapRange <= X && X <= C + FSnapRange && X >= 0 && X <= Width();
}

bool TMMCustomMarkerPanel::IsOnMarkerA(int32_t X) {
  TGuard G(FPanelLock);
  if (!FUseMarkers || FMarkerA < 0) return false;
  const int64_t C = PosToPixelClamped(FMarkerA);
  // One column more on the left, as ColumnOf may draw marker A one to the left of its own column;
  // IsOnMarkerB does the same on the right. On column 100 with a range of 3, A reaches from 96 to
  // 103 and B from 97 to 104.
  return C - FSnapRange - 1 <= X && X <= C + FSnapRange && X >= 0 && X <= Width();
}

bool TMMCustomMarkerPanel::IsOnMarkerB(int32_t X) {
  TGuard G(FPanelLock);
  if (!FUseMarkers || FMarkerB < 0) return false;
  const int64_t C = PosToPixelClamped(FMarkerB);
  return C - FSnapRange <= X && X <= C + FSnapRange + 1 && X >= 0 && X <= Width();
}

int32_t TMMCustomMarkerPanel::MarkerAtPos(int32_t X) {
  TGuard G(FPanelLock);
  if (!FMarkerList || FMarkerList->Count() == 0) return -1;
  const int32_t I = FMarkerList->IndexFromPos(PixelToPos(X));
  auto Near = [&](int32_t Index) {
    const TMarkerRecord& M = FMarkerList->GetMarker(Index);
    const int64_t C = PosToPixelClamped(M.Offset);
    return M.Visible && C - FSnapRange <= X && X <= C + FSnapRange;
  };
  // The index from the list may lie outside it, so both candidates are checked before use. The one
  // before is tried as well, because the pointer may be just past a marker. Invisible markers are
  // not hit.
  if (I >= 0 && I < FMarkerList->Count() && Near(I)) return I;
  if (I > 0 && I - 1 < FMarkerList->Count() && Near(I - 1)) return I - 1;
  return -1;
}

bool TMMCustomMarkerPanel::IsOnMovableMarker(int32_t X) {
  TGuard G(FPanelLock);
  // The lock is held across both calls, so that SetMarkerList cannot replace the list between
  // finding the index and using it.
  const int32_t I = MarkerAtPos(X);
  return I >= 0 && !FMarkerList->GetMarker(I).Fixed;
}

bool TMMCustomMarkerPanel::IsOverDraggable(int32_t X) {
  return IsOnLocator(X) || IsOnMarkerA(X) || IsOnMarkerB(X) || IsOnMovableMarker(X);
}

TMarkerShift TMMCustomMarkerPanel::GetHitKind(TMouseButton Button, int32_t X) {
  // The order decides between things that overlap: with the left button the locator wins over
  // marker A, A over B, and B over list markers. Other buttons pass over the locator and list
  // markers and take hold of the pair, named after the marker under the pointer.
  if (FUseLocator && Button == mbLeft && IsOnLocator(X)) return msLocator;
  if (FUseMarkers) {
    if (IsOnMarkerA(X)) return Button == mbLeft ? msMarkerA : msPairByA;
    if (IsOnMarkerB(X)) return Button == mbLeft ? msMarkerB : msPairByB;
  }
  if (Button == mbLeft && IsOnMovableMarker(X)) return msListMarker;
  return msNone;
}

// ---------------------------------------------------------------------------------
// Snapping.

// The grid line at or below a value and the one above it catch the value when their
// pixel lies within the snap range; Gap tells how far the pointer lies past a line's
// pixel towards higher values. Called under the panel's lock.
template <typename F>
bool TMMCustomMarkerPanel::SnapToGridLine(long double W, int32_t& Value, F Gap) {
  const long double Steps = std::trunc(Value / W);
  int32_t Grid = PanelNarrow(Trunc(std::clamp<long double>(Steps * W, INT32_MIN, INT32_MAX)));
  if (Gap(Grid) <= FSnapRange) {
    Value = Grid;
    return true;
  }
  Grid = PanelNarrow(Trunc(std::clamp<long double>((Steps + 1) * W, INT32_MIN, INT32_MAX)));
  if (-Gap(Grid) <= FSnapRange) {
    Value = Grid;
    return true;
  }
  return false;
}

bool TMMCustomMarkerPanel::SnapX(int32_t X, int32_t& Pos) {
  // Set in every case: a caller that ignores the result still gets the plain position of the
  // column when no line is near.
  Pos = PixelToPos(X);
  TGuard G(FPanelLock);
  if (!FSnapToGrid || Pos < FDispMinX || Pos > FDispMaxX) return false;
  return SnapToGridLine(FGridWidthX, Pos, [&](int32_t Grid) { return int64_t(X) - PosToPixelClamped(Grid); });
}

bool TMMCustomMarkerPanel::SnapY(int32_t Y, int32_t& Value) {
  Value = PixelToPosY(Y);
  TGuard G(FPanelLock);
  if (!FSnapToGrid || Value < FDispMinY || Value > FDispMaxY) return false;
  // The difference is turned round against SnapX, because rows shrink as values grow: a pointer
  // above the line's row is past it towards higher values.
  return SnapToGridLine(FGridWidthY, Value, [&](int32_t Grid) { return int64_t(PosToPixelYClamped(Grid)) - Y; });
}

// ---------------------------------------------------------------------------------
// Mouse.

void TMMCustomMarkerPanel::SendToSelf(UINT Msg, int32_t X, int32_t Y) {
  WPARAM Keys = 0;
  if (Msg == WM_LBUTTONDOWN || Msg == WM_MOUSEMOVE) Keys = MK_LBUTTON;
  // The message carries signed 16-bit coordinates, so a column of -5 left of the panel must
  // survive as FFFB rather than spill into the row's half.
  Perform(Msg, Keys, MAKELPARAM(WORD(int16_t(X)), WORD(int16_t(Y))));
}

// A press on something draggable starts a drag. A left press on empty space moves the locator
// there and sends the press again, so that one gesture both places and drags it. A locked panel,
// or one already dragging, passes the press to the base class.
void TMMCustomMarkerPanel::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!FDragging && !FLocked) {
    const TMarkerShift Kind = GetHitKind(Button, X);
    if (Kind == msNone) {
      // Ends the recursion: if the press sent again still hits nothing, for instance because the
      // locator was corralled elsewhere, it goes no further. The count is restored on an exception
      // too, since otherwise clicks on empty space would stop working.
      if (RedispatchCount.load() == 0) {
        ++RedispatchCount;
        FDragButton = Button;
        try {
          if (Button == mbLeft && FUseLocator) {
            int64_t Pos = PixelToPos(X);
            if (FUseMarkers && FCorralLocator)
              Pos = PanelClampBetween(Pos, MarkerA(), MarkerB());
            else
              Pos = PanelClampBetween(Pos, DispMinX(), DispMaxX());
            LocatorChanged(PanelNarrow(Pos));
            // The press again, now on the locator, so that it is dragged on.
            SendToSelf(WM_LBUTTONUP, X, Y);
            // Not yet a drag: this move sets the cursor and the hint for the locator now under the
            // pointer.
            SendToSelf(WM_MOUSEMOVE, X, Y);
            SendToSelf(WM_LBUTTONDOWN, X, Y);
          }
        } catch (...) {
          --RedispatchCount;
          throw;
        }
        --RedispatchCount;
      }
    } else if (Button == mbLeft || (Button == mbRight && Kind != msLocator)) {
      // Remembered by index, since the help locator moves during the drag and the marker itself
      // follows in MouseUp.
      if (Kind == msListMarker) FDragIndex = MarkerAtPos(X);
      // With the mouse captured, moves and the release still arrive here when the pointer leaves
      // the panel.
      SetCapture(Handle());
      FDragButton = Button;
      FDragKind = Kind;
      FDragging = true;
      DoTrackBegin();
      return;
    }
  }
  TMMCustomPanel::MouseDown(Button, Shift, X, Y);
}

void TMMCustomMarkerPanel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (!FDragging || FDragKind == msNone) {
    // Tells WndProc that the cursor and hint messages raised below come from the panel, so that
    // they are not recorded as the program's own settings. It must be cleared on an exception as
    // well.
    FSettingByPanel = true;
    try {
      SetCursor(GetCursorAt(TPoint{X, Y}));
      if (!FLocked) {
        std::string Text;
        GetHintText(TPoint{X, Y}, Text);
        SetHint(Text);
        if (!Text.empty()) {
          SetShowHint(FUserShowHint);
        } else {
          // With nothing to say, the hint still showing for the last marker is taken away and no
          // new one may appear.
          Application->CancelHint();
          SetShowHint(false);
        }
      }
    } catch (...) {
      FSettingByPanel = false;
      throw;
    }
    FSettingByPanel = false;
    TMMCustomPanel::MouseMove(Shift, X, Y);
    return;
  }
  int32_t SnappedPos = 0;
  SnapX(X, SnappedPos);
  int64_t Pos = SnappedPos;
  // L is the length of the pair, kept while both markers move; P is the gap of one pixel that
  // keeps a dragged marker from landing on its neighbour.
  const int64_t A = MarkerA(), B = MarkerB(), L = B - A, P = PixelUnits();
  const int64_t Loc = Locator();
  const bool WithLocator = FUseLocator && FCorralLocator;
  switch (FDragKind) {
    case msLocator:
      if (FUseMarkers && FCorralLocator)
        Pos = PanelClampBetween(Pos, A, B);
      else
        Pos = PanelClampBetween(Pos, DispMinX(), DispMaxX());
      LocatorChanged(PanelNarrow(Pos));
      break;
    case msMarkerA:
      // The corralled locator is the nearer neighbour, as it lies between the markers; without it
      // marker B is the limit. With the locator at 150 and five units to a pixel, A can go up to
      // 145.
      Pos = WithLocator ? PanelClampBetween(Pos, DispMinX(), Loc - P) : PanelClampBetween(Pos, DispMinX(), B - P);
      if (Pos != A) MarkerAChanged(PanelNarrow(Pos));
      break;
    case msMarkerB:
      Pos = WithLocator ? PanelClampBetween(Pos, Loc + P, DispMaxX()) : PanelClampBetween(Pos, A + P, DispMaxX());
      if (Pos != B) MarkerBChanged(PanelNarrow(Pos));
      break;
    case msPairByA: {
      int64_t Lo = DispMinX(), Hi = int64_t(RangeMaxX()) - L;
      if (WithLocator) {
        // Both markers must stay on their side of the locator. With A at 100, B at 300, the
        // locator at 150, a gap of 5 and window and range at 0..1000, A may go from max(0, 155 -
        // 200) = 0 to min(145, 800) = 145.
        Lo = std::max<int64_t>(DispMinX(), Loc + P - L);
        Hi = std::min<int64_t>(Loc - P, int64_t(RangeMaxX()) - L);
      }
      Pos = PanelClampBetween(Pos, Lo, Hi);
      if (Pos == A) break;
      int32_t G = 0;
      // Position A has had its chance to snap; now the other end is tried. If B's column is near a
      // grid line, the pair is shifted so that B lies on it, and the limits are applied again.
      if (SnapX(PosToPixelClamped(PanelNarrow(Pos + L)), G)) {
        Pos = PanelClampBetween(int64_t(G) - L, Lo, Hi);
        if (Pos == A) return;
      }
      MarkersChanged(msPairByA, PanelNarrow(Pos), PanelNarrow(Pos + L));
      break;
    }
    case msPairByB: {
      int64_t Lo = int64_t(RangeMinX()) + L, Hi = DispMaxX();
      if (WithLocator) {
        Lo = std::max<int64_t>(int64_t(RangeMinX()) + L, Loc + P);
        // The same limits seen from marker B: in the example above B may go up to min(1000, 145 +
        // 200) = 345. The limit for A is held at 0 or more before the length is added.
        Hi = std::min<int64_t>(DispMaxX(), std::max<int64_t>(Loc - P, 0) + L);
      }
      Pos = PanelClampBetween(Pos, Lo, Hi);
      if (Pos == B) break;
      int32_t G = 0;
      if (SnapX(PosToPixelClamped(PanelNarrow(Pos - L)), G)) {
        Pos = PanelClampBetween(int64_t(G) + L, Lo, Hi);
        if (Pos == B) return;
      }
      MarkersChanged(msPairByB, PanelNarrow(Pos - L), PanelNarrow(Pos));
      break;
    }
    // Just the help locator follows the pointer; the list is not touched until the button is
    // released.
    case msListMarker: HelpLocatorChanged(PanelNarrow(PanelClampBetween(Pos, RangeMinX(), RangeMaxX()))); break;
    default: break;
  }
  DoTrack();
}

void TMMCustomMarkerPanel::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The button that began the drag must end it.
  if (Button != FDragButton || !FDragging) {
    TMMCustomPanel::MouseUp(Button, Shift, X, Y);
    return;
  }
  // Cleared first, so that the HelpLocatorChanged(-1) below does not scroll the window: it scrolls
  // just while a drag is on.
  FDragging = false;
  if (FDragKind == msListMarker) {
    const int32_t Help = HelpLocator();
    int32_t Index;
    TMMMarkerList* List;
    {
      TGuard G(FPanelLock);
      Index = FDragIndex;
      List = FMarkerList;
    }
    const bool Valid = List && Index >= 0 && Index < List->Count();
    // A press without a move leaves the help locator at -1, and the marker then keeps its offset.
    const int32_t NewPos = Help >= 0 || !Valid ? Help : List->GetMarker(Index).Offset;
    HelpLocatorChanged(-1);
    // The list may have changed under the drag: only a marker still there moves.
    {
      TGuard G(FPanelLock);
      List = FMarkerList;
    }
    // Called without the lock, after the event above has run.
    if (List && Index >= 0 && Index < List->Count()) List->SetPosition(Index, NewPos);
  }
  // The panel is idle before the capture goes, because ReleaseCapture sends WM_CAPTURECHANGED to
  // the window at once.
  FDragKind = msNone;
  FDragIndex = -1;
  ReleaseCapture();
  DoTrackEnd();
}

void TMMCustomMarkerPanel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The flag is kept even for a message that is then dropped. While one button is down,
      // presses and releases of the other are not passed on, so a second button cannot start
      // something in the middle of a drag.
      FLeftDown = true;
      if (FRightDown) return;
      break;
    case WM_LBUTTONUP:
      FLeftDown = false;
      if (FRightDown) return;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      FRightDown = true;
      if (FLeftDown) return;
      break;
    case WM_RBUTTONUP:
      FRightDown = false;
      if (FLeftDown) return;
      break;
    case WM_CANCELMODE: {
      // Something such as a dialog takes the mouse away and the real release may not arrive. A
      // release at the pointer's place is sent in its stead, so that a drag ends in the normal
      // way.
      if (FLeftDown || FRightDown) {
        POINT P;
        GetCursorPos(&P);
        const TPoint C = ScreenToClient(TPoint{P.x, P.y});
        if (FLeftDown) Perform(WM_LBUTTONUP, 0, MAKELPARAM(WORD(int16_t(C.x)), WORD(int16_t(C.y))));
        if (FRightDown) Perform(WM_RBUTTONUP, 0, MAKELPARAM(WORD(int16_t(C.x)), WORD(int16_t(C.y))));
      }
      break;
    }
    case CM_SHOWHINTCHANGED:
      TMMCustomPanel::WndProc(Message);
      // A change made by the program becomes the setting to return to; one made by MouseMove does
      // not.
      if (!FSettingByPanel) FUserShowHint = ShowHint();
      return;
    case CM_CURSORCHANGED:
      TMMCustomPanel::WndProc(Message);
      if (!FSettingByPanel) FUserCursor = Cursor();
      return;
    default: break;
  }
  TMMCustomPanel::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// Notifications.

void TMMCustomMarkerPanel::DoTrackBegin() {
  if (OnTrackBegin) OnTrackBegin(this);
}

void TMMCustomMarkerPanel::DoTrack() {
  if (OnTrack) OnTrack(this);
}

void TMMCustomMarkerPanel::DoTrackEnd() {
  if (OnTrackEnd) OnTrackEnd(this);
}

void TMMCustomMarkerPanel::HelpLocatorChanged(int32_t Pos) {
  // The other callers pass -1 to hide the help locator or are not dragging a list marker, so there
  // is nothing to follow.
  if (FAutoScroll && FDragging && FDragKind == msListMarker) ScrollToPos(Pos);
  if (OnHelpLocatorChanged) OnHelpLocatorChanged(this, Pos);
  SetHelpLocator(Pos);
}

// Scrolls first, so that the column is worked out in the new window. The event runs before the
// store: a handler gets the new position as its argument while Locator() still gives the old one.
// The marker methods below keep the same order.
void TMMCustomMarkerPanel::LocatorChanged(int32_t Pos) {
  if (FAutoScroll) ScrollToPos(Pos);
  if (OnLocatorChanged) OnLocatorChanged(this, Pos);
  SetLocator(Pos);
}

void TMMCustomMarkerPanel::MarkerAChanged(int32_t Pos) {
  if (FAutoScroll) ScrollToPos(Pos);
  if (OnMarkerAChanged) OnMarkerAChanged(this, Pos);
  SetMarkerA(Pos);
}

void TMMCustomMarkerPanel::MarkerBChanged(int32_t Pos) {
  if (FAutoScroll) ScrollToPos(Pos);
  if (OnMarkerBChanged) OnMarkerBChanged(this, Pos);
  SetMarkerB(Pos);
}

void TMMCustomMarkerPanel::MarkersChanged(TMarkerShift Shift, int32_t ValueA, int32_t ValueB) {
  if (Shift == msPairByA) {
    if (FAutoScroll) ScrollToPos(ValueA);
    if (OnMarkersChanged) OnMarkersChanged(this, Shift, ValueA, ValueB);
    // The setters hold a marker against the stored place of the other, so the order counts. Moving
    // 100/200 to 300/400 without a corralling locator, A set first would be held at 199; with B
    // already at 400 it reaches 300.
    SetMarkerB(ValueB);
    SetMarkerA(ValueA);
  } else if (Shift == msPairByB) {
    if (FAutoScroll) ScrollToPos(ValueB);
    if (OnMarkersChanged) OnMarkersChanged(this, Shift, ValueA, ValueB);
    SetMarkerA(ValueA);
    SetMarkerB(ValueB);
  }
}

// When a position comes within a few pixels of the inner edge and the range goes on beyond it, the
// window is moved to have that position in the middle; true if it moved. A position below the
// range, such as the -1 of a hidden marker, scrolls nothing.
bool TMMCustomMarkerPanel::ScrollToPos(int32_t Pos) {
  int32_t NewMin, NewMax;
  {
    TGuard G(FPanelLock);
    if (Pos < FRangeMinX) return false;
    const int32_t C = PosToPixelClamped(Pos), E = Extent();
    const int64_t S = int64_t(FDispMaxX) - FDispMinX;
    if (C > Width() - E - 5 && FDispMaxX < FRangeMaxX) {
      // With the window 0..200 in a range of 0..1000, position 199 gives a new end of 299 and the
      // window 99..299. Near the range's end the window stops at 800..1000.
      const int64_t Max = std::clamp<int64_t>(Pos + S / 2, FRangeMinX, FRangeMaxX);
      NewMin = PanelNarrow(Max - S);
      NewMax = PanelNarrow(Max);
    } else if (C < E + 5 && FDispMinX > FRangeMinX) {
      const int64_t Min = std::clamp<int64_t>(Pos - S / 2, FRangeMinX, FRangeMaxX);
      NewMin = PanelNarrow(Min);
      NewMax = PanelNarrow(Min + S);
    } else {
      return false;
    }
  }
  // Outside the lock, because this raises OnRangeChanged.
  SetDisplayX(NewMin, NewMax);
  Repaint();
  POINT P;
  GetCursorPos(&P);
  const TPoint At = ClientToScreen(TPoint{PosToPixelClamped(Pos), 0});
  // The pointer follows the marker to its new column and keeps its row. Left at the edge, its next
  // move would map to a position near the new edge and scroll the window again.
  SetCursorPos(At.x, P.y);
  return true;
}

// ---------------------------------------------------------------------------------
// Cursor and hint.

TCursor TMMCustomMarkerPanel::GetCursorAt(TPoint Point) {
  // Markers A and B show the drag cursor on a locked panel too; the locator and list markers do so
  // just when it is not locked.
  if ((!FLocked && IsOverDraggable(Point.x)) || IsOnMarkerA(Point.x) || IsOnMarkerB(Point.x))
    return FDrawGriff ? crPanelHandPoint : crSizeBarLib;
  return FUserCursor;
}

void TMMCustomMarkerPanel::GetHintText(TPoint Point, std::string& Text) {
  // The default stands unless something is hit, in the order locator, A, B, list marker. Fixed
  // list markers give their name too; an empty name makes MouseMove hide the hint.
  Text = FDefaultHint;
  if (IsOnLocator(Point.x)) {
    Text = "Locator";
  } else if (IsOnMarkerA(Point.x)) {
    Text = "Marker A";
  } else if (IsOnMarkerB(Point.x)) {
    Text = "Marker B";
  } else {
    TGuard G(FPanelLock);
    if (FMarkerList) {
      const int32_t I = MarkerAtPos(Point.x);
      if (I >= 0) Text = FMarkerList->GetMarker(I).Name;
    }
  }
}
