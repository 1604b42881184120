#pragma once
// The geometric and colour types shared by the drawing layer and the window layer.
#include "base/WinTypes.h"

struct POINT {
  LONG x = 0;
  LONG y = 0;
  bool operator==(const POINT&) const = default;
};
using TPoint = POINT;

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
  bool operator==(const SIZE&) const = default;
};
using TSize = SIZE;

// Left and top are inside, right and bottom just outside.
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  bool operator==(const RECT&) const = default;
};
using TRect = RECT;

// 0x00BBGGRR.
using COLORREF = DWORD;
inline constexpr COLORREF RGB(BYTE R, BYTE G, BYTE B) { return COLORREF(R) | (COLORREF(G) << 8) | (COLORREF(B) << 16); }
inline constexpr BYTE GetRValue(COLORREF C) { return BYTE(C); }
inline constexpr BYTE GetGValue(COLORREF C) { return BYTE(C >> 8); }
inline constexpr BYTE GetBValue(COLORREF C) { return BYTE(C >> 16); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

inline constexpr TPoint Point(LONG X, LONG Y) { return TPoint{X, Y}; }
inline constexpr TRect Rect(LONG Left, LONG Top, LONG Right, LONG Bottom) { return TRect{Left, Top, Right, Bottom}; }
inline constexpr TRect Bounds(LONG Left, LONG Top, LONG Width, LONG Height) {
  return TRect{Left, Top, Left + Width, Top + Height};
}

BOOL SetRect(RECT* R, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
BOOL SetRectEmpty(RECT* R);
BOOL IsRectEmpty(const RECT* R);
BOOL PtInRect(const RECT* R, POINT P);
BOOL OffsetRect(RECT* R, int32_t DX, int32_t DY);
BOOL InflateRect(RECT* R, int32_t DX, int32_t DY);
// FALSE (and an empty Dest) when the two do not overlap.
BOOL IntersectRect(RECT* Dest, const RECT* Src1, const RECT* Src2);
BOOL UnionRect(RECT* Dest, const RECT* Src1, const RECT* Src2);
BOOL EqualRect(const RECT* R1, const RECT* R2);
