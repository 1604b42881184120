/*
 * Screen coordinates link the routines here: a point goes out through one control's client origin
 * and back through another's, and the line is drawn on the screen's own device context, across
 * window borders.
 */
#include "MMWndUtl.h"

void MapClientPoint(TControl* Target, TControl* Source, const TPoint& Point, TPoint& Result) {
  Result = Target->ScreenToClient(Source->ClientToScreen(Point));
}

int32_t CaptionFrameHeight() { return GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME); }

int32_t GetDisplayBitsPerPixel() {
  HDC dc = GetDC(nullptr);
  int32_t bits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return bits;
}

void DrawXorLine(TObject* Control, const TPoint& P1, const TPoint& P2, HPEN Pen, int32_t Mode) {
  auto* control = dynamic_cast<TControl*>(Control);
  if (!control || (P1.x == 0 && P1.y == 0 && P2.x == 0 && P2.y == 0)) return;
  TPoint a = control->ClientToScreen(P1), b = control->ClientToScreen(P2);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Pen);
  int32_t oldMode = SetROP2(dc, Mode);
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
  SetROP2(dc, oldMode);
  // The pen leaves the context before the release, since GDI does not delete a pen that is still
  // selected.
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

void DrawXorLine(TObject* Control, const TPoint& P1, const TPoint& P2, TPen* Pen, int32_t Mode) {
  // The stock pen needs no deletion.
  DrawXorLine(Control, P1, P2, Pen ? Pen->Handle() : HPEN(GetStockObject(BLACK_PEN)), Mode);
}
