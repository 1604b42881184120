// Edges and frame controls in the classic look, drawn with the system colours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gdi/Gdi.h"

namespace {

// Empty and inverted rectangles are skipped, so callers can shrink a rectangle step by step
// without testing it each time.
void Fill(HDC DC, const RECT& R, COLORREF Color) {
  if (R.right <= R.left || R.bottom <= R.top) return;
  HBRUSH brush = CreateSolidBrush(Color);
  FillRect(DC, &R, brush);
  DeleteObject(brush);
}

void HLine(HDC DC, int32_t X0, int32_t X1, int32_t Y, COLORREF Color) { Fill(DC, RECT{X0, Y, X1, Y + 1}, Color); }
void VLine(HDC DC, int32_t X, int32_t Y0, int32_t Y1, COLORREF Color) { Fill(DC, RECT{X, Y0, X + 1, Y1}, Color); }

// One ring on the sides in Flags: light top and left, dark bottom and right (drawn last,
// so that they own the corners they share).
void Ring(HDC DC, const RECT& R, UINT Flags, COLORREF Light, COLORREF Dark) {
  if (R.right <= R.left || R.bottom <= R.top) return;
  if (Flags & BF_TOP) HLine(DC, R.left, R.right, R.top, Light);
  if (Flags & BF_LEFT) VLine(DC, R.left, R.top, R.bottom, Light);
  if (Flags & BF_BOTTOM) HLine(DC, R.left, R.right, R.bottom - 1, Dark);
  if (Flags & BF_RIGHT) VLine(DC, R.right - 1, R.top, R.bottom, Dark);
}

// Only the sides that got a line move inwards, so the next ring still reaches the edge on the open
// sides. With BF_LEFT | BF_TOP, {0, 0, 10, 10} becomes {1, 1, 10, 10}.
void Shrink(RECT& R, UINT Flags) {
  if (Flags & BF_LEFT) ++R.left;
  if (Flags & BF_TOP) ++R.top;
  if (Flags & BF_RIGHT) --R.right;
  if (Flags & BF_BOTTOM) --R.bottom;
}

COLORREF Sys(int32_t Index) { return COLORREF(GetSysColor(Index)); }

// A filled triangle pointing Direction (0 up, 1 down, 2 left, 3 right) with its base
// 2 * Size - 1 pixels long, centred on (CX, CY).
void Arrow(HDC DC, int32_t CX, int32_t CY, int32_t Size, int Direction, COLORREF Color) {
  for (int32_t i = 0; i < Size; ++i) {
    // Row i from the tip: 2 * i + 1 pixels.
    int32_t along = i - Size / 2;
    // For Size 4, along runs from -2 to 1: the upward arrow has its tip at CY - 2 and its 7-pixel
    // base at CY + 1. Down and right subtract along instead, which mirrors the shape.
    switch (Direction) {
      case 0: HLine(DC, CX - i, CX + i + 1, CY + along, Color); break;
      case 1: HLine(DC, CX - i, CX + i + 1, CY - along, Color); break;
      case 2: VLine(DC, CX + along, CY - i, CY + i + 1, Color); break;
      default: VLine(DC, CX - along, CY - i, CY + i + 1, Color); break;
    }
  }
}

BOOL ScrollArrow(HDC DC, RECT R, UINT State) {
  int direction = int(State & 0xF);
  if (direction == int(DFCS_SCROLLCOMBOBOX)) direction = 1;
  if (direction > 3) return FALSE;
  if (State & DFCS_PUSHED) {
    Ring(DC, R, BF_RECT, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNSHADOW));
    InflateRect(&R, -1, -1);
    Fill(DC, R, Sys(COLOR_BTNFACE));
  } else {
    RECT face = R;
    DrawEdge(DC, &face, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  int32_t w = R.right - R.left, h = R.bottom - R.top;
  // A raised 16 by 16 button gives (16 + 1) / 4 = 4, so an arrow with a 7-pixel base; tiny buttons
  // still get one pixel.
  int32_t size = std::max<int32_t>(1, (std::min(w, h) + 1) / 4);
  int32_t cx = R.left + (w - 1) / 2, cy = R.top + (h - 1) / 2;
  if (State & DFCS_PUSHED) {
    ++cx;
    ++cy;
  }
  if (State & DFCS_INACTIVE) {
    // The highlight copy goes first, one pixel down and right; the shadow copy then covers all but
    // its rim, which makes the arrow look engraved.
    Arrow(DC, cx + 1, cy + 1, size, direction, Sys(COLOR_BTNHIGHLIGHT));
    Arrow(DC, cx, cy, size, direction, Sys(COLOR_BTNSHADOW));
  } else {
    Arrow(DC, cx, cy, size, direction, Sys(COLOR_BTNTEXT));
  }
  return TRUE;
}

// The largest square that fits, at the left edge and centred vertically: {0, 0, 10, 20} gives side
// 10 and {0, 5, 10, 15}. An inverted rectangle gives side 0.
RECT MarkSquare(const RECT& R) {
  int32_t side = std::max<int32_t>(0, std::min(R.right - R.left, R.bottom - R.top));
  int32_t top = R.top + (R.bottom - R.top - side) / 2;
  return RECT{R.left, top, R.left + side, top + side};
}

void CheckBox(HDC DC, const RECT& R, UINT State) {
  RECT box = MarkSquare(R);
  RECT inside = box;
  // BF_ADJUST hands back what lies inside both rings, so a 13-pixel box leaves 9 by 9 for the fill
  // and the tick.
  DrawEdge(DC, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  bool grey = (State & (DFCS_INACTIVE | DFCS_PUSHED)) != 0;
  Fill(DC, inside, Sys(grey ? COLOR_BTNFACE : COLOR_WINDOW));
  if (!(State & DFCS_CHECKED)) return;
  // The tick: three rows thick, down from the left a third of the way, then up.
  COLORREF ink = Sys((State & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
  int32_t w = inside.right - inside.left, h = inside.bottom - inside.top;
  if (w < 5 || h < 5) return;
  int32_t x0 = inside.left + 1, x1 = inside.right - 1;
  // For a 9 by 9 inside at 0, x0 = 1, x1 = 8, knee = 3 and bottom = 6: the tick starts at y = 4,
  // drops to 6 at the knee and climbs to 2 at x = 7.
  int32_t knee = x0 + (x1 - x0) / 3;
  int32_t bottom = inside.top + (h * 3) / 4;
  for (int32_t x = x0; x < x1; ++x) {
    int32_t y = x <= knee ? bottom - (knee - x) : bottom - (x - knee);
    VLine(DC, x, std::max(y - 2, inside.top), std::min(y + 1, inside.bottom), ink);
  }
}

void RadioButton(HDC DC, const RECT& R, UINT State) {
  RECT box = MarkSquare(R);
  int32_t side = box.right - box.left;
  if (side <= 0) return;
  bool grey = (State & (DFCS_INACTIVE | DFCS_PUSHED)) != 0;
  // Rings by the distance from the centre, in half pixels; the upper left half of each
  // ring in its light colour.
  double c = (side - 1) / 2.0, r = side / 2.0;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
      // With side 13, r is 6.5: the outer ring covers distances above 5.5, the next one those
      // above 4.5, and the dot those up to about 2.17. Pixels beyond r keep the background.
      if (d > r) continue;
      bool upperLeft = dx + dy < 0;
      COLORREF color;
      if (d > r - 1)
        color = Sys(upperLeft ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
      else if (d > r - 2)
        color = Sys(upperLeft ? COLOR_3DDKSHADOW : COLOR_3DLIGHT);
      else if ((State & DFCS_CHECKED) && d <= r / 3)
        color = Sys((State & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
      else
        color = Sys(grey ? COLOR_BTNFACE : COLOR_WINDOW);
      SetPixelV(DC, box.left + x, box.top + y, color);
    }
}

void PushButton(HDC DC, RECT R, UINT State) {
  if (State & DFCS_PUSHED) {
    Ring(DC, R, BF_RECT, Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME));
    InflateRect(&R, -1, -1);
    Ring(DC, R, BF_RECT, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNSHADOW));
    InflateRect(&R, -1, -1);
    Fill(DC, R, Sys(COLOR_BTNFACE));
    return;
  }
  DrawEdge(DC, &R, EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
}

}  // namespace

// Works from the outside in: each requested ring is drawn and then cut off r, so the inner ring
// and the middle fill land inside it. Rect itself changes only with BF_ADJUST; EDGE_RAISED with
// BF_RECT then turns {0, 0, 20, 20} into {2, 2, 18, 18}.
BOOL DrawEdge(HDC DC, RECT* Rect, UINT Edge, UINT Flags) {
  if (!DC || !Rect) return FALSE;
  RECT r = *Rect;
  COLORREF outerLight = 0, outerDark = 0, innerLight = 0, innerDark = 0;
  bool outer = (Edge & BDR_OUTER) != 0, inner = (Edge & BDR_INNER) != 0;
  if (Flags & BF_MONO) {
    outerLight = outerDark = Sys(COLOR_WINDOWFRAME);
    innerLight = innerDark = Sys(COLOR_WINDOW);
  } else if (Flags & BF_FLAT) {
    outerLight = outerDark = Sys(COLOR_BTNSHADOW);
    innerLight = innerDark = Sys(COLOR_BTNFACE);
  } else {
    bool soft = (Flags & BF_SOFT) != 0;
    // The raised bit decides each ring by itself, so a sunken outer and a raised inner ring can be
    // combined into an etched line.
    if (Edge & BDR_RAISEDOUTER) {
      outerLight = Sys(soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT);
      outerDark = Sys(COLOR_3DDKSHADOW);
    } else {
      outerLight = Sys(COLOR_BTNSHADOW);
      outerDark = Sys(COLOR_BTNHIGHLIGHT);
    }
    if (Edge & BDR_RAISEDINNER) {
      innerLight = Sys(soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT);
      innerDark = Sys(COLOR_BTNSHADOW);
    } else {
      innerLight = Sys(COLOR_3DDKSHADOW);
      innerDark = Sys(COLOR_3DLIGHT);
    }
  }
  if (outer) {
    Ring(DC, r, Flags, outerLight, outerDark);
    Shrink(r, Flags);
  }
  if (inner) {
    Ring(DC, r, Flags, innerLight, innerDark);
    Shrink(r, Flags);
  }
  if (Flags & BF_MIDDLE) Fill(DC, r, Sys((Flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  if (Flags & BF_ADJUST) *Rect = r;
  return TRUE;
}

BOOL DrawFrameControl(HDC DC, RECT* Rect, UINT Type, UINT State) {
  if (!DC || !Rect) return FALSE;
  switch (Type) {
    case DFC_SCROLL: return ScrollArrow(DC, *Rect, State);
    case DFC_BUTTON:
      if (State & DFCS_BUTTONPUSH)
        PushButton(DC, *Rect, State);
      else if (State & DFCS_BUTTONRADIO)
        RadioButton(DC, *Rect, State);
      else
        CheckBox(DC, *Rect, State);
      return TRUE;
  }
  return FALSE;
}

LONG TabbedTextOut(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count, int32_t TabPositions,
                   const int32_t* TabStops, int32_t Origin) {
  if (!DC || !Text) return 0;
  if (Count < 0) Count = int32_t(std::strlen(Text));
  TEXTMETRIC tm{};
  GetTextMetrics(DC, &tm);
  // Without stops, tabs fall every 8 average characters; with exactly one stop, its value is the
  // spacing instead of a position.
  int32_t every = TabPositions <= 0 || !TabStops ? 8 * std::max<int32_t>(1, tm.tmAveCharWidth) : TabStops[0];
  int32_t x = X, start = 0;
  auto run = [&](int32_t From, int32_t To) {
    if (To <= From) return;
    TextOut(DC, x, Y, Text + From, To - From);
    SIZE size{};
    GetTextExtentPoint32(DC, Text + From, To - From, &size);
    x += size.cx;
  };
  for (int32_t i = 0; i <= Count; ++i) {
    if (i < Count && Text[i] != '\t') continue;
    run(start, i);
    start = i + 1;
    if (i == Count) break;
    int32_t at = x - Origin, next = -1;
    if (TabPositions > 1 && TabStops) {
      // The first stop beyond the current position wins, which relies on ascending stops. Past the
      // last one, a tab moves on by the width of a space.
      for (int32_t t = 0; t < TabPositions; ++t)
        if (TabStops[t] > at) {
          next = TabStops[t];
          break;
        }
      if (next < 0) {
        SIZE space{};
        GetTextExtentPoint32(DC, " ", 1, &space);
        next = at + space.cx;
      }
    } else {
      // The next multiple strictly beyond at: with every = 64, 10 goes to 64 and 64 goes to 128.
      next = every > 0 ? (at / every + 1) * every : at;
    }
    x = Origin + next;
  }
  // Width in the low word and height in the high word, each clamped so it can't spill into the
  // other.
  return LONG(MAKELONG(WORD(std::clamp<int32_t>(x - X, 0, 0xFFFF)), WORD(std::clamp<int32_t>(tm.tmHeight, 0, 0xFFFF))));
}
