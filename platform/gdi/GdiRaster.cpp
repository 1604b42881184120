// Pixels, rectangle fills and block transfers with ternary raster operations.
#include <algorithm>
#include <vector>

#include "gdi/GdiPrivate.h"

using namespace gdi;

namespace {

// Windows lets a system colour index + 1 stand in for a brush handle.
std::shared_ptr<TBrushObject> BrushOf(HBRUSH Brush) {
  uintptr_t V = reinterpret_cast<uintptr_t>(Brush);
  if (V >= 1 && V <= 31) Brush = GetSysColorBrush(int32_t(V - 1));
  return Lookup<TBrushObject>(Brush);
}

RECT ToSurface(const TTarget& T, const RECT& R) {
  RECT S = Normalised(R);
  OffsetRect(&S, T.Offset.x, T.Offset.y);
  return S;
}

// The source pixels a transfer reads (the part of the asked rectangle that lies on the
// source bitmap), copied first so that a transfer within one bitmap reads the picture
// as it was.
struct TSourceBlock {
  RECT Area;  // source surface coordinates
  std::vector<uint32_t> Pixels;
  bool Mono = false;
  uint32_t BkPixel = 0;  // the source DC's background colour
  bool Has(int32_t X, int32_t Y) const { return X >= Area.left && X < Area.right && Y >= Area.top && Y < Area.bottom; }
  uint32_t At(int32_t X, int32_t Y) const {
    return Pixels[size_t(Y - Area.top) * size_t(Area.right - Area.left) + size_t(X - Area.left)];
  }
};

void ReadSource(const TTarget& S, const RECT& Want, TSourceBlock& B) {
  B.BkPixel = ColorRefToPixel(S.S.BkColor);
  TGdiSurface& Surf = *S.Surface;
  std::lock_guard<std::mutex> G(Surf.Lock());
  B.Mono = Surf.Monochrome();
  if (!Intersect(B.Area, Want, RECT{0, 0, Surf.Width(), Surf.Height()})) return;
  int32_t W = B.Area.right - B.Area.left;
  B.Pixels.resize(size_t(W) * size_t(B.Area.bottom - B.Area.top));
  for (int32_t Y = B.Area.top; Y < B.Area.bottom; ++Y)
    std::copy(&Surf.At(B.Area.left, Y), &Surf.At(B.Area.left, Y) + W, &B.Pixels[size_t(Y - B.Area.top) * W]);
}

BOOL Transfer(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Src, int32_t XS, int32_t YS, int32_t WS,
              int32_t HS, DWORD Rop) {
  uint8_t T = uint8_t((Rop >> 16) & 0xFF);
  TTarget D;
  if (!Snapshot(Dest, D)) return FALSE;
  bool UsesSource = RopUsesSource(T);
  TTarget S;
  if (UsesSource && !Snapshot(Src, S)) return FALSE;
  if (W == 0 || H == 0 || (UsesSource && (WS == 0 || HS == 0))) return TRUE;

  bool FlipX = false, FlipY = false;
  if (W < 0) {
    X += W;
    W = -W;
    FlipX = !FlipX;
  }
  if (H < 0) {
    Y += H;
    H = -H;
    FlipY = !FlipY;
  }
  if (WS < 0) {
    XS += WS;
    WS = -WS;
    FlipX = !FlipX;
  }
  if (HS < 0) {
    YS += HS;
    HS = -HS;
    FlipY = !FlipY;
  }

  TSourceBlock Block;
  const int32_t SX0 = XS + S.Offset.x, SY0 = YS + S.Offset.y;
  if (UsesSource) ReadSource(S, RECT{SX0, SY0, SX0 + WS, SY0 + HS}, Block);

  TPainter P(D);
  RECT DR{X + D.Offset.x, Y + D.Offset.y, X + D.Offset.x + W, Y + D.Offset.y + H};
  RECT Area;
  if (!Intersect(Area, DR, P.C)) return TRUE;
  const bool DestMono = P.Mono();
  const uint32_t TextPx = DevicePixel(D.S.TextColor, DestMono);
  const uint32_t BkPx = DevicePixel(D.S.BkColor, DestMono);
  const bool UsesPattern = RopUsesPattern(T);
  const TBrushObject* Brush = D.S.Brush.get();
  const bool NullBrush = !Brush || Brush->Style == BS_NULL;
  // An operation that needs a pattern draws nothing with a hollow brush.
  if (UsesPattern && NullBrush) return TRUE;

  // A plain copy between bitmaps of one kind at one size: whole rows at a time.
  if (T == 0xCC && W == WS && H == HS && !FlipX && !FlipY && Block.Mono == DestMono) {
    RECT Rows;
    RECT FromBlock = Block.Area;
    OffsetRect(&FromBlock, DR.left - SX0, DR.top - SY0);
    if (Intersect(Rows, Area, FromBlock)) {
      for (int32_t PY = Rows.top; PY < Rows.bottom; ++PY) {
        const uint32_t* From = &Block.Pixels[size_t(PY - DR.top + SY0 - Block.Area.top) *
                                                 size_t(Block.Area.right - Block.Area.left) +
                                             size_t(Rows.left - DR.left + SX0 - Block.Area.left)];
        std::copy(From, From + (Rows.right - Rows.left), &P.At(Rows.left, PY));
      }
      P.Surface.Touch();
    }
    return TRUE;
  }

  for (int32_t PY = Area.top; PY < Area.bottom; ++PY) {
    int32_t J = PY - DR.top;
    int32_t SJ = 0;
    if (UsesSource) {
      SJ = int32_t((int64_t(FlipY ? H - 1 - J : J) * HS) / H);
    }
    uint32_t* Row = &P.At(Area.left, PY);
    for (int32_t PX = Area.left; PX < Area.right; ++PX, ++Row) {
      uint32_t Sp = 0;
      if (UsesSource) {
        int32_t I = PX - DR.left;
        int32_t SI = int32_t((int64_t(FlipX ? W - 1 - I : I) * WS) / W);
        // Pixels whose source lies off the source bitmap are left alone.
        if (!Block.Has(SX0 + SI, SY0 + SJ)) continue;
        Sp = Block.At(SX0 + SI, SY0 + SJ);
        if (Block.Mono && !DestMono) {
          Sp = Sp ? BkPx : TextPx;
        } else if (!Block.Mono && DestMono) {
          Sp = Sp == Block.BkPixel ? White : 0;
        }
      }
      uint32_t Pp = UsesPattern ? P.BrushPixel(*Brush, PX, PY) : 0;
      *Row = Rop3(T, Pp, Sp, *Row);
    }
  }
  P.Surface.Touch();
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
            DWORD Rop) {
  return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, Rop);
}

BOOL StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, DWORD Rop) {
  return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop);
}

BOOL PatBlt(HDC DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, DWORD Rop) {
  if (RopUsesSource(uint8_t((Rop >> 16) & 0xFF))) return FALSE;
  return Transfer(DC, X, Y, Width, Height, nullptr, 0, 0, 0, 0, Rop);
}

COLORREF SetPixel(HDC DC, int32_t X, int32_t Y, COLORREF Color) {
  TTarget T;
  if (!Snapshot(DC, T)) return CLR_INVALID;
  TPainter P(T);
  int32_t SX = X + T.Offset.x, SY = Y + T.Offset.y;
  if (!P.Visible(SX, SY)) return CLR_INVALID;
  uint32_t Px = DevicePixel(Color, P.Mono());
  P.At(SX, SY) = Px;
  P.Surface.Touch();
  return PixelToColorRef(Px);
}

BOOL SetPixelV(HDC DC, int32_t X, int32_t Y, COLORREF Color) { return SetPixel(DC, X, Y, Color) != CLR_INVALID; }

COLORREF GetPixel(HDC DC, int32_t X, int32_t Y) {
  TTarget T;
  if (!Snapshot(DC, T)) return CLR_INVALID;
  TPainter P(T);
  int32_t SX = X + T.Offset.x, SY = Y + T.Offset.y;
  if (!P.Visible(SX, SY)) return CLR_INVALID;
  return PixelToColorRef(P.At(SX, SY));
}

int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush) {
  auto B = BrushOf(Brush);
  TTarget T;
  if (!R || !B || !Snapshot(DC, T)) return 0;
  TPainter P(T);
  P.FillBrush(ToSurface(T, *R), *B, R2_COPYPEN);
  return 1;
}

int32_t FrameRect(HDC DC, const RECT* R, HBRUSH Brush) {
  auto B = BrushOf(Brush);
  TTarget T;
  if (!R || !B || !Snapshot(DC, T)) return 0;
  RECT S = ToSurface(T, *R);
  if (S.left >= S.right || S.top >= S.bottom) return 1;
  TPainter P(T);
  P.FillBrush(RECT{S.left, S.top, S.right, S.top + 1}, *B, R2_COPYPEN);
  P.FillBrush(RECT{S.left, S.bottom - 1, S.right, S.bottom}, *B, R2_COPYPEN);
  P.FillBrush(RECT{S.left, S.top + 1, S.left + 1, S.bottom - 1}, *B, R2_COPYPEN);
  P.FillBrush(RECT{S.right - 1, S.top + 1, S.right, S.bottom - 1}, *B, R2_COPYPEN);
  return 1;
}

BOOL InvertRect(HDC DC, const RECT* R) {
  if (!R) return FALSE;
  RECT N = Normalised(*R);
  return PatBlt(DC, N.left, N.top, N.right - N.left, N.bottom - N.top, DSTINVERT);
}
