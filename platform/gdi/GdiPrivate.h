#pragma once
// The objects behind the drawing layer's handles, shared by its source files only.
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Handles.h"
#include "gdi/Gdi.h"

namespace gdi {

// COLORREF (0x00BBGGRR) and pixel (0x00RRGGBB) differ in the order of red and blue.
inline constexpr uint32_t ColorRefToPixel(COLORREF C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }
inline constexpr COLORREF PixelToColorRef(uint32_t P) { return ((P & 0xFF) << 16) | (P & 0xFF00) | ((P >> 16) & 0xFF); }
inline constexpr uint32_t White = 0xFFFFFF;

// A colour drawn on a monochrome surface: white when it is light, else black.
inline constexpr uint32_t MonoOf(uint32_t Pixel) {
  uint32_t R = (Pixel >> 16) & 0xFF, G = (Pixel >> 8) & 0xFF, B = Pixel & 0xFF;
  return (R * 30 + G * 59 + B * 11) >= 128 * 100 ? White : 0;
}

// Raster operations evaluated from their truth tables, bitwise over 24 bits.
uint32_t Rop3(uint8_t Table, uint32_t P, uint32_t S, uint32_t D);
// Mode is R2_BLACK .. R2_WHITE.
uint32_t Rop2(int32_t Mode, uint32_t P, uint32_t D);
inline bool RopUsesSource(uint8_t T) { return ((T >> 2) & 0x33) != (T & 0x33); }
inline bool RopUsesPattern(uint8_t T) { return ((T >> 4) & 0x0F) != (T & 0x0F); }

struct TGdiObject : TKernelObject {
  virtual DWORD Type() const = 0;
  bool Stock = false;
};

struct TPenObject : TGdiObject {
  DWORD Type() const override { return OBJ_PEN; }
  LOGPEN Log;
};

struct TBrushObject : TGdiObject {
  DWORD Type() const override { return OBJ_BRUSH; }
  UINT Style = BS_SOLID;
  COLORREF Color = 0;
  // BS_PATTERN: an 8x8 copy of the pattern bitmap.
  bool PatternMono = false;
  uint32_t Pattern[64] = {};
  HBITMAP PatternSource = nullptr;
};

class TFontInstance;
struct TFontObject : TGdiObject {
  DWORD Type() const override { return OBJ_FONT; }
  LOGFONT Log;
  std::shared_ptr<TFontInstance> Instance;
};

struct TBitmapObject : TGdiObject {
  DWORD Type() const override { return OBJ_BITMAP; }
  std::shared_ptr<TGdiSurface> Surface;
};

struct TPaletteObject : TGdiObject {
  DWORD Type() const override { return OBJ_PAL; }
  std::mutex Lock;
  std::vector<PALETTEENTRY> Entries;
  // The nearest entries of colours asked for lately (0xRRGGBB; an unused place holds a
  // key no colour has), by a hash of the colour; forgotten when an entry changes.
  struct TNearest {
    uint32_t Rgb = 0xFFFFFFFFu;
    uint32_t Index = 0;
  };
  std::array<TNearest, 64> Nearest;
};

struct TRegionObject : TGdiObject {
  DWORD Type() const override { return OBJ_REGION; }
  std::mutex Lock;
  RECT Box;  // normalised; empty when left >= right or top >= bottom
};

// What a DC remembers, and what SaveDC keeps.
struct TDCState {
  std::shared_ptr<TPenObject> Pen;
  HGDIOBJ PenHandle = nullptr;
  std::shared_ptr<TBrushObject> Brush;
  HGDIOBJ BrushHandle = nullptr;
  std::shared_ptr<TFontObject> Font;
  HGDIOBJ FontHandle = nullptr;
  std::shared_ptr<TBitmapObject> Bitmap;  // memory DCs
  HGDIOBJ BitmapHandle = nullptr;
  std::shared_ptr<TPaletteObject> Palette;
  HGDIOBJ PaletteHandle = nullptr;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  int32_t BkMode = OPAQUE;
  int32_t Rop2 = R2_COPYPEN;
  int32_t StretchMode = BLACKONWHITE;
  UINT TextAlign = 0;
  POINT Pos;
  POINT WindowOrg;
  POINT ViewportOrg;
  POINT BrushOrg;
  bool HasClip = false;
  RECT Clip;  // device coordinates
};

struct TDCObject : TGdiObject {
  DWORD Type() const override { return Memory ? OBJ_MEMDC : OBJ_DC; }
  std::mutex Lock;
  bool Memory = true;
  std::shared_ptr<TGdiSurface> Surface;  // surface DCs
  POINT Origin;
  RECT Visible;
  TDCState State;
  std::vector<TDCState> Saved;
};

// A DC's state copied for one drawing call, with its coordinates resolved to the
// surface: surface = logical + Offset.
struct TTarget {
  std::shared_ptr<TDCObject> DC;
  std::shared_ptr<TGdiSurface> Surface;
  TDCState S;
  POINT Offset;
  POINT DeviceOrigin;  // surface position of device (0, 0)
  RECT Clip;           // surface coordinates, before the surface's own bounds
};

std::shared_ptr<TGdiObject> LookupObject(HGDIOBJ Handle);
template <typename T>
std::shared_ptr<T> Lookup(HGDIOBJ Handle) {
  return std::dynamic_pointer_cast<T>(LookupObject(Handle));
}
std::shared_ptr<TDCObject> LookupDC(HDC DC);
// False (with the last error set) for an unknown DC.
bool Snapshot(HDC DC, TTarget& Target);
HGDIOBJ Register(std::shared_ptr<TGdiObject> Object);

// The pixels under the surface lock, with the clip cut to the surface.
class TPainter {
 public:
  explicit TPainter(const TTarget& Target);
  bool Visible(int32_t X, int32_t Y) const { return X >= C.left && X < C.right && Y >= C.top && Y < C.bottom; }
  // Device values of the surface (see TGdiSurface).
  uint32_t Get(int32_t X, int32_t Y) const { return Surface.Get(X, Y); }
  void Put(int32_t X, int32_t Y, uint32_t Value) { Surface.Put(X, Y, Value); }
  // The device value a COLORREF is drawn with.
  uint32_t Device(COLORREF C) const { return Surface.FromRgb(ColorRefToPixel(C)); }
  bool Mono() const { return Surface.Monochrome(); }
  // The brush's colour at a surface point (pattern brushes repeat from the brush origin).
  uint32_t BrushPixel(const TBrushObject& Brush, int32_t X, int32_t Y) const;
  // Fills the clipped rectangle (surface coordinates) with the brush through a ROP2 mode.
  void FillBrush(RECT R, const TBrushObject& Brush, int32_t Mode);

  const TTarget& T;
  TGdiSurface& Surface;
  std::unique_lock<std::mutex> Guard;
  RECT C;
};

bool Intersect(RECT& Dest, const RECT& A, const RECT& B);
inline RECT Normalised(RECT R) {
  if (R.left > R.right) std::swap(R.left, R.right);
  if (R.top > R.bottom) std::swap(R.top, R.bottom);
  return R;
}

}  // namespace gdi
