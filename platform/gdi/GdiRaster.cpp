// Pixels, rectangle fills and block transfers with ternary raster operations.
#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

#include "gdi/GdiPrivate.h"

using namespace gdi;

namespace {

// Windows lets a system colour index + 1 stand in for a brush handle.
std::shared_ptr<TBrushObject> BrushOf(HBRUSH Brush) {
  // Values 1 to 31 are read as system colour index + 1, so 6 asks for index 5. Real handles must
  // therefore never fall in that range. The result is null when the handle is not a brush, and
  // callers have to check for it.
  uintptr_t V = reinterpret_cast<uintptr_t>(Brush);
  if (V >= 1 && V <= 31) Brush = GetSysColorBrush(int32_t(V - 1));
  return Lookup<TBrushObject>(Brush);
}

// Edges are put in order before the shift, so callers may pass a rectangle with swapped corners
// and still get left <= right and top <= bottom.
RECT ToSurface(const TTarget& T, const RECT& R) {
  RECT S = Normalised(R);
  OffsetRect(&S, T.Offset.x, T.Offset.y);
  return S;
}

// The source pixels a transfer reads (the part of the asked rectangle that lies on the
// source bitmap), copied first so that a transfer within one bitmap reads the picture
// as it was, then turned into the destination's device values.
struct TSourceBlock {
  // Pixels holds this area row by row with no padding, so Has must be true for a point before At
  // is called with it.
  RECT Area;  // source surface coordinates
  std::vector<uint32_t> Pixels;
  TSurfaceFormat Format = TSurfaceFormat::Rgb32;
  uint32_t BkValue = 0;  // the source DC's background colour as the source stores it
  uint32_t Colors[256];  // an 8-bit source's colour table
  bool Has(int32_t X, int32_t Y) const { return X >= Area.left && X < Area.right && Y >= Area.top && Y < Area.bottom; }
  const uint32_t& At(int32_t X, int32_t Y) const {
    return Pixels[size_t(Y - Area.top) * size_t(Area.right - Area.left) + size_t(X - Area.left)];
  }
};

// The source lock is held only in here. Transfer takes the destination's lock afterwards, so a
// transfer within one surface does not lock the same mutex twice.
void ReadSource(const TTarget& S, const RECT& Want, TSourceBlock& B) {
  TGdiSurface& Surf = *S.Surface;
  std::lock_guard<std::mutex> G(Surf.Lock());
  B.Format = Surf.Format();
  B.BkValue = Surf.FromRgb(ColorRefToPixel(S.S.BkColor));
  // The table is copied under the lock because ConvertSource uses it after the source has been
  // unlocked.
  if (B.Format == TSurfaceFormat::Indexed8) std::copy(Surf.ColorTable(), Surf.ColorTable() + 256, B.Colors);
  if (!Intersect(B.Area, Want, RECT{0, 0, Surf.Width(), Surf.Height()})) return;
  int32_t W = B.Area.right - B.Area.left;
  B.Pixels.resize(size_t(W) * size_t(B.Area.bottom - B.Area.top));
  for (int32_t Y = B.Area.top; Y < B.Area.bottom; ++Y) {
    uint32_t* To = &B.Pixels[size_t(Y - B.Area.top) * W];
    if (Surf.Dib()) {
      // A DIB is read pixel by pixel through Get, while other surfaces give a pointer to
      // consecutive 32-bit values that can be copied as a row.
      for (int32_t X = 0; X < W; ++X) To[X] = Surf.Get(B.Area.left + X, Y);
    } else {
      std::copy(&Surf.At(B.Area.left, Y), &Surf.At(B.Area.left, Y) + W, To);
    }
  }
}

// Rows of a 24-bit DIB into 32-bit pixels: the blit of every 24-bit display frame.
void Bgr24ToRgb32Plain(const uint8_t* Src, uint32_t* Dst, int32_t N) {
  // The three bytes of a pixel lie blue, green, red, so the bytes 10 20 30 (hex) become 0x302010,
  // with the top byte zero.
  for (int32_t I = 0; I < N; ++I, Src += 3)
    Dst[I] = uint32_t(Src[0]) | (uint32_t(Src[1]) << 8) | (uint32_t(Src[2]) << 16);
}

#if defined(__x86_64__)
// Sixteen pixels per round with byte shuffles.
__attribute__((target("ssse3"))) void Bgr24ToRgb32Shuffle(const uint8_t* Src, uint32_t* Dst, int32_t N) {
  // Each index picks a source byte, and -1 writes a zero. Twelve packed bytes thus become four
  // pixels with a clear top byte.
  const __m128i Spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t I = 0;
  // A round reads exactly 48 bytes, so it never reads past the pixels it converts. With N = 20
  // there is one round, and four pixels are left to the plain loop.
  for (; I + 16 <= N; I += 16, Src += 48) {
    __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
    __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16));
    __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 32));
    __m128i* Out = reinterpret_cast<__m128i*>(Dst + I);
    _mm_storeu_si128(Out, _mm_shuffle_epi8(A, Spread));
    // Pixels 4 to 7 start at byte 12 and straddle A and B. The shift by 12 brings bytes 12 to 27
    // to the front, and the next two lines do the same for bytes 24 and 36.
    _mm_storeu_si128(Out + 1, _mm_shuffle_epi8(_mm_alignr_epi8(B, A, 12), Spread));
    _mm_storeu_si128(Out + 2, _mm_shuffle_epi8(_mm_alignr_epi8(C, B, 8), Spread));
    _mm_storeu_si128(Out + 3, _mm_shuffle_epi8(_mm_srli_si128(C, 4), Spread));
  }
  Bgr24ToRgb32Plain(Src, Dst + I, N - I);
}
#endif

void Bgr24ToRgb32(const uint8_t* Src, uint32_t* Dst, int32_t N) {
#if defined(__x86_64__)
  // The processor is asked once, on the first call, and the answer is kept for later rows.
  static const bool Shuffle = __builtin_cpu_supports("ssse3");
  if (Shuffle) {
    Bgr24ToRgb32Shuffle(Src, Dst, N);
    return;
  }
#endif
  Bgr24ToRgb32Plain(Src, Dst, N);
}

bool IsRgb(TSurfaceFormat F) { return F == TSurfaceFormat::Rgb32 || F == TSurfaceFormat::Bgr24; }

// Turns the block's source values into the destination's: a monochrome source through
// the destination's text (0) and background (1) colours, a colour source into a
// monochrome destination through the source's background colour, colours otherwise.
void ConvertSource(TSourceBlock& B, const TPainter& P, const TTarget& D) {
  const TGdiSurface& Dest = P.Surface;
  TSurfaceFormat To = Dest.Format();
  if (B.Format == TSurfaceFormat::Mono) {
    // Both sides store the same two values here, so the text and background colours play no part.
    if (To == TSurfaceFormat::Mono) return;
    const uint32_t TextPx = P.Device(D.S.TextColor), BkPx = P.Device(D.S.BkColor);
    for (uint32_t& V : B.Pixels) V = V ? BkPx : TextPx;
    return;
  }
  if (To == TSurfaceFormat::Mono) {
    // Only an exact match with the source DC's background becomes white; however light another
    // colour is, it turns black.
    for (uint32_t& V : B.Pixels) V = V == B.BkValue ? White : 0;
    return;
  }
  // Both formats hand out pixels as 0x00RRGGBB values, so nothing needs converting.
  if (IsRgb(B.Format) && IsRgb(To)) return;
  // With equal tables the indexes are kept as they are. Going through colours could pick another
  // index when a table holds the same colour twice.
  if (B.Format == TSurfaceFormat::Indexed8 && To == TSurfaceFormat::Indexed8 &&
      std::equal(B.Colors, B.Colors + 256, Dest.ColorTable()))
    return;
  if (B.Format == TSurfaceFormat::Indexed8) {
    // Each of the 256 table entries is matched to the destination once, rather than once for every
    // pixel.
    uint32_t Map[256];
    for (int I = 0; I < 256; ++I) Map[I] = Dest.FromRgb(B.Colors[I]);
    for (uint32_t& V : B.Pixels) V = Map[V & 0xFF];
    return;
  }
  for (uint32_t& V : B.Pixels) V = Dest.FromRgb(V);
}

// A plain copy between two colour surfaces at one size: row by row under both locks,
// with no copy in between. False when it does not apply.
bool DirectCopy(const TTarget& D, const TTarget& S, const RECT& DR, int32_t SX0, int32_t SY0) {
  TGdiSurface& To = *D.Surface;
  TGdiSurface& From = *S.Surface;
  // One surface on both sides must be refused before the locks are taken, as it would lock one
  // mutex twice. Such a copy also needs the separate block, because its rows may overlap.
  if (&To == &From || To.Monochrome() || From.Monochrome()) return false;
  // Taking both locks in one step avoids a deadlock when another thread copies between the same
  // two surfaces in the opposite direction.
  std::scoped_lock Both(To.Lock(), From.Lock());
  RECT Area;
  // Nothing to draw still counts as handled, so the answer is true and Transfer does not try again
  // the slow way.
  if (!Intersect(Area, DR, D.Clip) || !Intersect(Area, Area, RECT{0, 0, To.Width(), To.Height()})) return true;
  RECT FromArea{0, 0, From.Width(), From.Height()};
  // The source's bounds are moved into destination coordinates. With SX0 = 5 and DR.left = 20,
  // source column 0 lands at 15, and cutting to this area keeps every later read on the source.
  OffsetRect(&FromArea, DR.left - SX0, DR.top - SY0);
  if (!Intersect(Area, Area, FromArea)) return true;
  // These lead back from destination to source: in the same example DX is -15, so column 20 reads
  // column 5.
  const int32_t DX = SX0 - DR.left, DY = SY0 - DR.top;
  const int32_t N = Area.right - Area.left;
  const TSurfaceFormat FF = From.Format(), TF = To.Format();
  const bool SameTable = FF == TSurfaceFormat::Indexed8 && TF == TSurfaceFormat::Indexed8 &&
                         std::equal(From.ColorTable(), From.ColorTable() + 256, To.ColorTable());
  // An 8-bit source through a table: to colours, or to the destination's indexes.
  uint32_t Lut[256];
  if (FF == TSurfaceFormat::Indexed8)
    for (int I = 0; I < 256; ++I) Lut[I] = To.FromRgb(From.ColorTable()[I]);
  for (int32_t Y = Area.top; Y < Area.bottom; ++Y) {
    const int32_t SY = Y + DY, SX = Area.left + DX;
    if (FF == TF && (FF != TSurfaceFormat::Indexed8 || SameTable)) {
      if (FF == TSurfaceFormat::Rgb32) {
        std::copy(&From.At(SX, SY), &From.At(SX, SY) + N, &To.At(Area.left, Y));
      } else {
        // Rows of equal layout are moved as bytes, at one byte for an indexed pixel and three for
        // a 24-bit one.
        int32_t Bpp = FF == TSurfaceFormat::Indexed8 ? 1 : 3;
        std::memmove(To.DibRow(Y) + size_t(Area.left) * Bpp, From.DibRow(SY) + size_t(SX) * Bpp, size_t(N) * Bpp);
      }
    } else if (TF == TSurfaceFormat::Rgb32 && FF == TSurfaceFormat::Indexed8) {
      const uint8_t* Src = From.DibRow(SY) + SX;
      uint32_t* Dst = &To.At(Area.left, Y);
      for (int32_t I = 0; I < N; ++I) Dst[I] = Lut[Src[I]];
    } else if (TF == TSurfaceFormat::Rgb32 && FF == TSurfaceFormat::Bgr24) {
      const uint8_t* Src = From.DibRow(SY) + size_t(SX) * 3;
      uint32_t* Dst = &To.At(Area.left, Y);
      Bgr24ToRgb32(Src, Dst, N);
    } else if (FF == TSurfaceFormat::Indexed8) {
      const uint8_t* Src = From.DibRow(SY) + SX;
      for (int32_t I = 0; I < N; ++I) To.Put(Area.left + I, Y, Lut[Src[I]]);
    } else {
      for (int32_t I = 0; I < N; ++I) To.Put(Area.left + I, Y, To.FromRgb(From.Get(SX + I, SY)));
    }
  }
  To.Touch(Area);
  return true;
}

BOOL Transfer(HDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, HDC Src, int32_t XS, int32_t YS, int32_t WS,
              int32_t HS, DWORD Rop) {
  // The truth table is bits 16 to 23 of the code: SRCCOPY, 0x00CC0020, gives 0xCC.
  uint8_t T = uint8_t((Rop >> 16) & 0xFF);
  TTarget D;
  if (!Snapshot(Dest, D)) return FALSE;
  bool UsesSource = RopUsesSource(T);
  TTarget S;
  // The source DC is looked up only if the operation reads it, which lets PatBlt pass a null one.
  if (UsesSource && !Snapshot(Src, S)) return FALSE;
  // This also protects the divisions by W and H in the scaling loop. Source sizes count only when
  // a source is used, since PatBlt passes zeros for them.
  if (W == 0 || H == 0 || (UsesSource && (WS == 0 || HS == 0))) return TRUE;

  // A negative size is turned into a positive one that covers the same span: X = 10 with W = -4
  // becomes X = 6 with W = 4. Each negative size toggles the flip, so negative widths on both
  // sides cancel out and copy unmirrored.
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

  const int32_t SX0 = XS + S.Offset.x, SY0 = YS + S.Offset.y;
  RECT DR{X + D.Offset.x, Y + D.Offset.y, X + D.Offset.x + W, Y + D.Offset.y + H};
  if (T == 0xCC && W == WS && H == HS && !FlipX && !FlipY && DirectCopy(D, S, DR, SX0, SY0)) return TRUE;

  TSourceBlock Block;
  // The source must be read before the painter below is made, because the painter holds the
  // destination's lock until the function returns.
  if (UsesSource) ReadSource(S, RECT{SX0, SY0, SX0 + WS, SY0 + HS}, Block);

  TPainter P(D);
  RECT Area;
  if (!Intersect(Area, DR, P.C)) return TRUE;
  // Conversion reads the destination's format and colour table, so it runs under the painter's
  // lock.
  if (UsesSource) ConvertSource(Block, P, D);
  const bool UsesPattern = RopUsesPattern(T);
  const TBrushObject* Brush = D.S.Brush.get();
  const bool NullBrush = !Brush || Brush->Style == BS_NULL;
  // An operation that needs a pattern draws nothing with a hollow brush.
  if (UsesPattern && NullBrush) return TRUE;

  // A plain copy at one size: whole rows at a time.
  if (T == 0xCC && W == WS && H == HS && !FlipX && !FlipY && !P.Surface.Dib()) {
    RECT Rows;
    RECT FromBlock = Block.Area;
    OffsetRect(&FromBlock, DR.left - SX0, DR.top - SY0);
    if (Intersect(Rows, Area, FromBlock)) {
      for (int32_t PY = Rows.top; PY < Rows.bottom; ++PY) {
        // The row and column are taken back to source coordinates and then made relative to the
        // block, which may start later than SX0, SY0 if it was cut at the bitmap's edge.
        const uint32_t* From =
            &Block.Pixels[size_t(PY - DR.top + SY0 - Block.Area.top) * size_t(Block.Area.right - Block.Area.left) +
                          size_t(Rows.left - DR.left + SX0 - Block.Area.left)];
        std::copy(From, From + (Rows.right - Rows.left), &P.Surface.At(Rows.left, PY));
      }
      P.Surface.Touch(Rows);
    }
    return TRUE;
  }

  // Any other operation at one size onto a colour surface: whole rows through pointers,
  // the common masks (and, or, xor) without the general table.
  if (W == WS && H == HS && !FlipX && !FlipY && !P.Surface.Dib() && (UsesSource || !UsesPattern)) {
    RECT Rows = Area;
    if (UsesSource) {
      RECT FromBlock = Block.Area;
      OffsetRect(&FromBlock, DR.left - SX0, DR.top - SY0);
      if (!Intersect(Rows, Area, FromBlock)) return TRUE;
    }
    const int32_t N = Rows.right - Rows.left;
    for (int32_t PY = Rows.top; PY < Rows.bottom; ++PY) {
      // The source block is a copy of its own: the two never overlap.
      const uint32_t* __restrict Src = UsesSource ? &Block.At(Rows.left - DR.left + SX0, PY - DR.top + SY0) : nullptr;
      uint32_t* __restrict Dst = &P.Surface.At(Rows.left, PY);
      if (UsesPattern) {
        for (int32_t I = 0; I < N; ++I) Dst[I] = Rop3(T, P.BrushPixel(*Brush, Rows.left + I, PY), Src[I], Dst[I]);
        continue;
      }
      switch (T) {
        // These three tables all use the source, so Src is never null in their loops. Only the
        // default case can run without one, as with DSTINVERT.
        case 0x88:
          for (int32_t I = 0; I < N; ++I) Dst[I] &= Src[I];
          break;
        case 0xEE:
          for (int32_t I = 0; I < N; ++I) Dst[I] |= Src[I];
          break;
        case 0x66:
          for (int32_t I = 0; I < N; ++I) Dst[I] ^= Src[I];
          break;
        default:
          for (int32_t I = 0; I < N; ++I) Dst[I] = Rop3(T, 0, Src ? Src[I] : 0, Dst[I]);
      }
    }
    P.Surface.Touch(Rows);
    return TRUE;
  }

  for (int32_t PY = Area.top; PY < Area.bottom; ++PY) {
    int32_t J = PY - DR.top;
    int32_t SJ = 0;
    if (UsesSource) {
      // J counts from the top of the whole rectangle, not the clipped part, so clipping does not
      // shift the picture. With H = 4 and HS = 2, rows 0 to 3 read source rows 0, 0, 1, 1, or 1,
      // 1, 0, 0 when flipped. The 64-bit product cannot overflow.
      SJ = int32_t((int64_t(FlipY ? H - 1 - J : J) * HS) / H);
    }
    for (int32_t PX = Area.left; PX < Area.right; ++PX) {
      uint32_t Sp = 0;
      if (UsesSource) {
        int32_t I = PX - DR.left;
        int32_t SI = int32_t((int64_t(FlipX ? W - 1 - I : I) * WS) / W);
        // Pixels whose source lies off the source bitmap are left alone.
        if (!Block.Has(SX0 + SI, SY0 + SJ)) continue;
        Sp = Block.At(SX0 + SI, SY0 + SJ);
      }
      uint32_t Pp = UsesPattern ? P.BrushPixel(*Brush, PX, PY) : 0;
      P.Put(PX, PY, Rop3(T, Pp, Sp, P.Get(PX, PY)));
    }
  }
  P.Surface.Touch(Area);
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
            DWORD Rop) {
  // Equal sizes on both sides mean no scaling, and a negative width or height flips both sides and
  // so cancels out.
  return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, Rop);
}

BOOL StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, DWORD Rop) {
  return Transfer(Dest, X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop);
}

BOOL PatBlt(HDC DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, DWORD Rop) {
  // There is no source DC to read, so an operation that depends on one is refused before anything
  // is drawn.
  if (RopUsesSource(uint8_t((Rop >> 16) & 0xFF))) return FALSE;
  return Transfer(DC, X, Y, Width, Height, nullptr, 0, 0, 0, 0, Rop);
}

COLORREF SetPixel(HDC DC, int32_t X, int32_t Y, COLORREF Color) {
  TTarget T;
  if (!Snapshot(DC, T)) return CLR_INVALID;
  TPainter P(T);
  int32_t SX = X + T.Offset.x, SY = Y + T.Offset.y;
  // A point outside the clip or the surface gives the same result as an unknown DC, and SetPixelV
  // turns both into failure.
  if (!P.Visible(SX, SY)) return CLR_INVALID;
  uint32_t Px = P.Device(Color);
  P.Put(SX, SY, Px);
  P.Surface.Touch(RECT{SX, SY, SX + 1, SY + 1});
  // The answer is the colour as the surface stores it, which can differ from the one asked for,
  // for example on a monochrome bitmap.
  return PixelToColorRef(P.Surface.ToRgb(Px));
}

BOOL SetPixelV(HDC DC, int32_t X, int32_t Y, COLORREF Color) { return SetPixel(DC, X, Y, Color) != CLR_INVALID; }

COLORREF GetPixel(HDC DC, int32_t X, int32_t Y) {
  TTarget T;
  if (!Snapshot(DC, T)) return CLR_INVALID;
  TPainter P(T);
  int32_t SX = X + T.Offset.x, SY = Y + T.Offset.y;
  // Clipping applies to reading too: a pixel that exists on the bitmap but lies outside the DC's
  // clip is not returned.
  if (!P.Visible(SX, SY)) return CLR_INVALID;
  return PixelToColorRef(P.Surface.ToRgb(P.Get(SX, SY)));
}

int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush) {
  auto B = BrushOf(Brush);
  TTarget T;
  if (!R || !B || !Snapshot(DC, T)) return 0;
  TPainter P(T);
  // The mode is fixed to a plain copy, so the DC's own ROP2 setting has no effect here or in
  // FrameRect.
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
  // The sides leave out the top and bottom rows, which are already painted. A frame from (0, 0) to
  // (4, 3) fills rows 0 and 2 whole and only row 1 at the sides.
  P.FillBrush(RECT{S.left, S.top + 1, S.left + 1, S.bottom - 1}, *B, R2_COPYPEN);
  P.FillBrush(RECT{S.right - 1, S.top + 1, S.right, S.bottom - 1}, *B, R2_COPYPEN);
  return 1;
}

// Pixels are inverted rather than painted, so drawing the same rectangle a second time removes it,
// provided the clip and origin are unchanged.
BOOL DrawFocusRect(HDC DC, const RECT* R) {
  if (!R) return FALSE;
  const RECT N = Normalised(*R);
  if (N.left == N.right || N.top == N.bottom) return TRUE;
  TTarget T;
  if (!Snapshot(DC, T)) return FALSE;
  TPainter P(T);
  auto Flip = [&](int32_t X, int32_t Y) {
    const int32_t SX = X + T.Offset.x, SY = Y + T.Offset.y;
    // The dots follow the parity of surface coordinates, not the distance from the corner, so the
    // pattern stays fixed to the surface wherever the rectangle starts.
    if (((SX + SY) & 1) != 0 || !P.Visible(SX, SY)) return;
    P.Put(SX, SY, Rop2(R2_NOT, 0, P.Get(SX, SY)));
  };
  // Each pixel of the border once, also for a frame one pixel wide or high.
  for (int32_t X = N.left; X < N.right; ++X) {
    Flip(X, N.top);
    // For a frame one pixel high, both edges are the same row, and a second inversion would wipe
    // out the first.
    if (N.bottom - 1 != N.top) Flip(X, N.bottom - 1);
  }
  // The corners belong to the rows above, so the columns start one pixel in and end one pixel
  // early.
  for (int32_t Y = N.top + 1; Y < N.bottom - 1; ++Y) {
    Flip(N.left, Y);
    if (N.right - 1 != N.left) Flip(N.right - 1, Y);
  }
  P.Surface.Touch(P.C);
  return TRUE;
}

BOOL InvertRect(HDC DC, const RECT* R) {
  if (!R) return FALSE;
  RECT N = Normalised(*R);
  // Sizes are never negative after the ordering above, and an empty rectangle succeeds without
  // drawing if the DC is known.
  return PatBlt(DC, N.left, N.top, N.right - N.left, N.bottom - N.top, DSTINVERT);
}
