// Device-independent bitmaps: DIB sections, their colour tables and drawing a packed
// DIB; logical palettes on a true-colour display.
#include <algorithm>
#include <cstring>
#include <new>

#include "gdi/GdiPrivate.h"

using namespace gdi;

namespace {

// Bitmaps beyond this many pixels are refused rather than left to exhaust memory.
constexpr int64_t MaxDibPixels = int64_t(1) << 28;

// Packs as 0xAARRGGBB with the reserved byte on top: blue 1, green 2, red 3, reserved 0 gives
// 0x00030201. WordQuad is the exact inverse, so a colour table written and read back keeps all
// four bytes.
uint32_t QuadWord(const RGBQUAD& Q) {
  return uint32_t(Q.rgbBlue) | (uint32_t(Q.rgbGreen) << 8) | (uint32_t(Q.rgbRed) << 16) |
         (uint32_t(Q.rgbReserved) << 24);
}
RGBQUAD WordQuad(uint32_t V) { return RGBQUAD{BYTE(V), BYTE(V >> 8), BYTE(V >> 16), BYTE(V >> 24)}; }

// The table starts where the header ends, and biSize is used rather than sizeof because longer
// header versions push it further back. Both callers reject a biSize below the basic header before
// they come here.
const RGBQUAD* ColorsOf(const BITMAPINFO* Info) {
  return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(Info) + Info->bmiHeader.biSize);
}

// The entries of a colour table the header announces (0 for 24 and 32 bits).
uint32_t TableSize(const BITMAPINFOHEADER& H) {
  if (H.biBitCount > 8) return 0;
  uint32_t Max = 1u << H.biBitCount;
  // A zero biClrUsed means a full table, and a count too large for the depth is cut to it. At 4
  // bits, 0 gives 16, 10 gives 10 and 20 gives 16.
  return H.biClrUsed && H.biClrUsed < Max ? H.biClrUsed : Max;
}

// The 8-bit DIB section selected into a memory DC, or null.
std::shared_ptr<TGdiSurface> IndexedSurfaceOf(HDC DC) {
  // The lock is held just for the format check and released on return. Callers take it again
  // themselves, which would deadlock on the non-recursive mutex if it were still held.
  auto S = GetDCSurface(DC);
  if (!S) return nullptr;
  std::lock_guard<std::mutex> G(S->Lock());
  return S->Format() == TSurfaceFormat::Indexed8 ? S : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------
// DIB sections.

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* Info, UINT Usage, void** Bits, HANDLE Section, DWORD) {
  // Cleared before any check, so a caller that ignores the null result still doesn't find a stale
  // pointer here.
  if (Bits) *Bits = nullptr;
  if (!Info || Section || Usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& H = Info->bmiHeader;
  // Widened before negating, because the lowest 32-bit height has no positive counterpart. The
  // pixel limit below then guarantees that the value fits int32_t again.
  int64_t Height = H.biHeight < 0 ? -int64_t(H.biHeight) : int64_t(H.biHeight);
  if (H.biSize < sizeof(BITMAPINFOHEADER) || H.biCompression != BI_RGB || (H.biBitCount != 8 && H.biBitCount != 24) ||
      H.biWidth <= 0 || Height <= 0 || H.biClrUsed > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (int64_t(H.biWidth) * Height > MaxDibPixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::shared_ptr<TGdiSurface> Surface;
  try {
    // A negative biHeight marks a top-down image; the surface gets the positive height and the
    // direction as a separate flag.
    Surface = std::make_shared<TGdiSurface>(H.biWidth, int32_t(Height), H.biBitCount, H.biHeight < 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (H.biBitCount == 8) {
    // Zero-filled, so indices past the announced entries have a defined colour when all 256 are
    // set.
    uint32_t Table[256] = {};
    const RGBQUAD* C = ColorsOf(Info);
    uint32_t N = TableSize(H);
    for (uint32_t I = 0; I < N; ++I) Table[I] = QuadWord(C[I]);
    Surface->SetColorTable(0, 256, Table);
  }
  if (Bits) *Bits = Surface->DibBits();
  return CreateSurfaceBitmap(Surface);
}

UINT GetDIBColorTable(HDC DC, UINT Start, UINT Count, RGBQUAD* Colors) {
  auto S = IndexedSurfaceOf(DC);
  if (!S || !Colors || Start >= 256) return 0;
  std::lock_guard<std::mutex> G(S->Lock());
  // Start is below 256 by now, so the subtraction can't wrap. Start 250 with Count 10 copies 6
  // entries, and that clipped number is the result.
  UINT N = std::min(Count, 256 - Start);
  for (UINT I = 0; I < N; ++I) Colors[I] = WordQuad(S->ColorTable()[Start + I]);
  return N;
}

UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD* Colors) {
  auto S = IndexedSurfaceOf(DC);
  if (!S || !Colors || Start >= 256) return 0;
  UINT N = std::min(Count, 256 - Start);
  uint32_t Words[256];
  // Converted before the lock is taken, so the surface is held just for the table update. N is at
  // most 256, which keeps Words in bounds.
  for (UINT I = 0; I < N; ++I) Words[I] = QuadWord(Colors[I]);
  std::lock_guard<std::mutex> G(S->Lock());
  S->SetColorTable(Start, N, Words);
  S->Touch();
  return N;
}

int32_t StretchDIBits(HDC DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                      int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const BITMAPINFO* Info,
                      UINT Usage, DWORD Rop) {
  if (!Bits || !Info || Usage != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& H = Info->bmiHeader;
  const int32_t Bpp = H.biBitCount;
  // INT32_MIN is refused because the negation for Ht below would overflow.
  if (H.biSize < sizeof(BITMAPINFOHEADER) || H.biCompression != BI_RGB ||
      (Bpp != 1 && Bpp != 4 && Bpp != 8 && Bpp != 24 && Bpp != 32) || H.biWidth <= 0 || H.biHeight == 0 ||
      H.biHeight == INT32_MIN)
    return 0;
  const bool TopDown = H.biHeight < 0;
  const int32_t W = H.biWidth, Ht = TopDown ? -H.biHeight : H.biHeight;
  if (int64_t(W) * Ht > MaxDibPixels) return 0;
  // The part of the source rectangle that lies on the image, in top-down rows.
  int32_t SL = std::min(XSrc, XSrc + SrcWidth), SR = std::max(XSrc, XSrc + SrcWidth);
  // YSrc counts from the bottom in a bottom-up image, so the range is flipped to top-down rows.
  // With Ht 100, YSrc 10 and SrcHeight 20, rows 10 to 30 become 70 to 90.
  int32_t ST = std::min(YSrc, YSrc + SrcHeight), SB = std::max(YSrc, YSrc + SrcHeight);
  if (!TopDown) {
    int32_t T = Ht - SB, B = Ht - ST;
    ST = T;
    SB = B;
  }
  RECT Src;
  if (!Intersect(Src, RECT{SL, ST, SR, SB}, RECT{0, 0, W, Ht})) return 0;
  const int32_t CW = Src.right - Src.left, CH = Src.bottom - Src.top;
  // DIB rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, which round up
  // to 8 words or 32 bytes.
  const size_t Stride = size_t((int64_t(W) * Bpp + 31) / 32) * 4;
  const auto* Data = static_cast<const uint8_t*>(Bits);

  // The needed part as a bitmap of its own, drawn with the DC's transfer.
  std::shared_ptr<TGdiSurface> Part;
  try {
    // Depths of 1 and 4 bits are widened to 8-bit indices, so one indexed format serves all three
    // palette depths.
    Part = Bpp <= 8 ? std::make_shared<TGdiSurface>(CW, CH, 8, true) : std::make_shared<TGdiSurface>(CW, CH, false);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (Bpp <= 8) {
    uint32_t Table[256] = {};
    const RGBQUAD* C = ColorsOf(Info);
    uint32_t N = std::min<uint32_t>(TableSize(H), 256);
    // The reserved byte is masked off, matching the direct-colour cases below, which also leave
    // the top byte zero.
    for (uint32_t I = 0; I < N; ++I) Table[I] = QuadWord(C[I]) & 0xFFFFFF;
    Part->SetColorTable(0, 256, Table);
  }
  for (int32_t Y = 0; Y < CH; ++Y) {
    int32_t Row = Src.top + Y;
    // Bottom-up data stores the last row first: with Ht 100, top-down row 70 is stored row 29.
    const uint8_t* From = Data + size_t(TopDown ? Row : Ht - 1 - Row) * Stride;
    for (int32_t X = 0; X < CW; ++X) {
      int32_t SX = Src.left + X;
      switch (Bpp) {
        // The leftmost pixel sits in the highest bit. SX 10 reads byte 1, shifted right by 5. At 4
        // bits the even pixel is likewise the high half of its byte.
        case 1: Part->Put(X, Y, (From[SX / 8] >> (7 - SX % 8)) & 1); break;
        case 4: Part->Put(X, Y, (From[SX / 2] >> (SX % 2 ? 0 : 4)) & 15); break;
        case 8: Part->Put(X, Y, From[SX]); break;
        case 24: {
          const uint8_t* P = From + size_t(SX) * 3;
          Part->Put(X, Y, uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16));
          break;
        }
        default: {
          const uint8_t* P = From + size_t(SX) * 4;
          Part->Put(X, Y, uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16));
          break;
        }
      }
    }
  }
  // Where the source rectangle reaches off the image, the destination shrinks with it.
  auto Scale = [](int32_t V, int32_t Num, int32_t Den) { return int32_t(int64_t(V) * Num / Den); };
  // Measured from the unclipped left edge, so the scale stays that of the full request. For XSrc
  // -10, SrcWidth 100 and DestWidth 200, drawing starts 20 pixels right of XDest. The product is
  // taken in 64 bits to avoid overflow.
  int32_t DX0 = XDest + Scale(Src.left - SL, DestWidth, SR - SL);
  int32_t DX1 = XDest + Scale(Src.right - SL, DestWidth, SR - SL);
  // Back to the caller's row numbering, because YSrc and SrcHeight are expressed in it.
  int32_t RowTop = TopDown ? Src.top : Ht - Src.bottom, RowBottom = TopDown ? Src.bottom : Ht - Src.top;
  int32_t YT = std::min(YSrc, YSrc + SrcHeight), YB = std::max(YSrc, YSrc + SrcHeight);
  int32_t DY0, DY1;
  if (TopDown) {
    DY0 = YDest + Scale(RowTop - YT, DestHeight, YB - YT);
    DY1 = YDest + Scale(RowBottom - YT, DestHeight, YB - YT);
  } else {
    // Rows counted from the bottom: the rectangle's top edge is its highest row.
    DY0 = YDest + Scale(YB - RowBottom, DestHeight, YB - YT);
    // With Ht 100, YSrc 90, SrcHeight 20 and DestHeight 40, rows 90 to 100 exist out of 90 to 110,
    // so the image fills YDest+20 to YDest+40.
    DY1 = YDest + Scale(YB - RowTop, DestHeight, YB - YT);
  }
  // Taking min and max above dropped the sign of the source extent. Swapping the edges carries it
  // into the destination extent, which makes StretchBlt mirror the image.
  if (SrcWidth < 0) std::swap(DX0, DX1);
  if (SrcHeight < 0) std::swap(DY0, DY1);
  HDC Mem = CreateCompatibleDC(nullptr);
  HBITMAP Bmp = CreateSurfaceBitmap(Part);
  HGDIOBJ Old = SelectObject(Mem, Bmp);
  BOOL Ok = StretchBlt(DC, DX0, DY0, DX1 - DX0, DY1 - DY0, Mem, 0, 0, CW, CH, Rop);
  // The bitmap must be deselected before it is deleted, since GDI doesn't delete a bitmap that a
  // DC still holds.
  SelectObject(Mem, Old);
  DeleteObject(Bmp);
  DeleteDC(Mem);
  // The result counts source rows after clipping, not destination rows.
  return Ok ? CH : 0;
}

// ---------------------------------------------------------------------------------
// Palettes.

HPALETTE CreatePalette(const LOGPALETTE* Palette) {
  if (!Palette || Palette->palVersion != 0x300 || Palette->palNumEntries == 0 || Palette->palNumEntries > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto P = std::make_shared<TPaletteObject>();
  const PALETTEENTRY* E = Palette->palPalEntry;
  // The entries are copied, so the caller may free its LOGPALETTE afterwards.
  P->Entries.assign(E, E + Palette->palNumEntries);
  return static_cast<HPALETTE>(Register(P));
}

UINT GetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, PALETTEENTRY* Entries) {
  auto P = Lookup<TPaletteObject>(Palette);
  if (!P) return 0;
  std::lock_guard<std::mutex> G(P->Lock);
  UINT Size = UINT(P->Entries.size());
  // A null buffer asks for the palette's size, whatever Start and Count are.
  if (!Entries) return Size;
  if (Start >= Size) return 0;
  UINT N = std::min(Count, Size - Start);
  std::copy(P->Entries.begin() + Start, P->Entries.begin() + Start + N, Entries);
  return N;
}

UINT GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color) {
  auto P = Lookup<TPaletteObject>(Palette);
  if (!P) return CLR_INVALID;
  std::lock_guard<std::mutex> G(P->Lock);
  const uint32_t Rgb = ColorRefToPixel(Color) & 0xFFFFFF;
  // Drawing asks for a few colours over and over: each is searched for once.
  TPaletteObject::TNearest& Known = P->Nearest[(Rgb * 2654435761u) >> 26];
  if (Known.Rgb == Rgb) return Known.Index;
  uint32_t Table[256];
  UINT N = UINT(std::min<size_t>(P->Entries.size(), 256));
  for (UINT I = 0; I < N; ++I) {
    const PALETTEENTRY& E = P->Entries[I];
    // Red goes in the high byte, the layout of Rgb, so that both sides of the search compare like
    // channels.
    Table[I] = (uint32_t(E.peRed) << 16) | (uint32_t(E.peGreen) << 8) | E.peBlue;
  }
  Known.Index = NearestColorIndex(Table, N, Rgb);
  Known.Rgb = Rgb;
  return Known.Index;
}

BOOL AnimatePalette(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries) {
  auto P = Lookup<TPaletteObject>(Palette);
  if (!P || !Entries) return FALSE;
  std::lock_guard<std::mutex> G(P->Lock);
  UINT Size = UINT(P->Entries.size());
  for (UINT I = 0; I < Count && Start + I < Size; ++I) {
    PALETTEENTRY& E = P->Entries[Start + I];
    // Entries without PC_RESERVED are skipped but still use up their place in the input, so
    // Entries[I] always pairs with Start + I. The flags themselves are kept.
    if (!(E.peFlags & PC_RESERVED)) continue;
    E.peRed = Entries[I].peRed;
    E.peGreen = Entries[I].peGreen;
    E.peBlue = Entries[I].peBlue;
  }
  // Remembered indices were found with the old colours and could now name the wrong entry.
  P->Nearest.fill({});
  return TRUE;
}

HPALETTE SelectPalette(HDC DC, HPALETTE Palette, BOOL) {
  auto D = LookupDC(DC);
  auto P = Lookup<TPaletteObject>(Palette);
  if (!D || !P) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> G(D->Lock);
  HGDIOBJ Old = D->State.PaletteHandle;
  // The DC keeps the object as well as the handle, so drawing needs no lookup; the handle is there
  // to be returned by the next call.
  D->State.Palette = P;
  D->State.PaletteHandle = Palette;
  return static_cast<HPALETTE>(Old);
}

// On a true-colour display no entries need mapping, so a valid DC reports 0 changed.
UINT RealizePalette(HDC DC) { return LookupDC(DC) ? 0 : CLR_INVALID; }

UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) { return 0; }
