#pragma once
// The drawing layer: device contexts over 32-bit back-buffers, pens, brushes, fonts,
// bitmaps (colour and monochrome), raster operations and text. Pixels are stored as
// 0x00RRGGBB; colours are passed as COLORREF (0x00BBGGRR) as the callers expect.
//
// Each call is safe from any thread: a device context keeps its state under its own
// lock and the pixels of a bitmap under the bitmap's lock. Drawing into one DC from two
// threads at once gives no torn state, but the order of the pictures is the callers'
// business (a canvas serialises its users with Lock/Unlock).
//
// Text is rasterised with FreeType from the free fonts that stand in for the Windows
// ones (Liberation for Arial and MS Sans Serif, DejaVu for Tahoma and the bitmap
// fonts), without antialiasing, so that every presentation shows identical pixels.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gdi/GdiTypes.h"

// ---------------------------------------------------------------------------------
// Handles. HGDIOBJ is untyped; the typed handles convert to it.

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HRGN__;
using HRGN = HRGN__*;

// ---------------------------------------------------------------------------------
// Structures.

inline constexpr int32_t LF_FACESIZE = 32;

struct LOGFONT {
  LONG lfHeight = 0;  // > 0: cell height, < 0: character height, 0: default
  LONG lfWidth = 0;
  LONG lfEscapement = 0;  // tenths of a degree, counter-clockwise
  LONG lfOrientation = 0;
  LONG lfWeight = 0;  // 0 or 400 normal, 700 bold
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
using LOGFONTA = LOGFONT;
using TLogFont = LOGFONT;

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 96;
  LONG tmDigitizedAspectY = 96;
  BYTE tmFirstChar = 32;
  BYTE tmLastChar = 255;
  BYTE tmDefaultChar = 31;
  BYTE tmBreakChar = 32;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};
using TEXTMETRICA = TEXTMETRIC;
using TTextMetric = TEXTMETRIC;

struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;  // BS_PATTERN: the pattern's HBITMAP
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
  LPVOID bmBits = nullptr;
};

// ---------------------------------------------------------------------------------
// Constants.

// Stock objects.
inline constexpr int32_t WHITE_BRUSH = 0;
inline constexpr int32_t LTGRAY_BRUSH = 1;
inline constexpr int32_t GRAY_BRUSH = 2;
inline constexpr int32_t DKGRAY_BRUSH = 3;
inline constexpr int32_t BLACK_BRUSH = 4;
inline constexpr int32_t NULL_BRUSH = 5;
inline constexpr int32_t HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int32_t WHITE_PEN = 6;
inline constexpr int32_t BLACK_PEN = 7;
inline constexpr int32_t NULL_PEN = 8;
inline constexpr int32_t OEM_FIXED_FONT = 10;
inline constexpr int32_t ANSI_FIXED_FONT = 11;
inline constexpr int32_t ANSI_VAR_FONT = 12;
inline constexpr int32_t SYSTEM_FONT = 13;
inline constexpr int32_t DEVICE_DEFAULT_FONT = 14;
inline constexpr int32_t DEFAULT_PALETTE = 15;
inline constexpr int32_t SYSTEM_FIXED_FONT = 16;
inline constexpr int32_t DEFAULT_GUI_FONT = 17;

// Object types (GetObjectType).
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_MEMDC = 10;

// Pen styles.
inline constexpr UINT PS_SOLID = 0;
inline constexpr UINT PS_DASH = 1;
inline constexpr UINT PS_DOT = 2;
inline constexpr UINT PS_DASHDOT = 3;
inline constexpr UINT PS_DASHDOTDOT = 4;
inline constexpr UINT PS_NULL = 5;
inline constexpr UINT PS_INSIDEFRAME = 6;

// Brush styles.
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_PATTERN = 3;

// Mix modes of pens and brushes (SetROP2).
inline constexpr int32_t R2_BLACK = 1;
inline constexpr int32_t R2_NOTMERGEPEN = 2;
inline constexpr int32_t R2_MASKNOTPEN = 3;
inline constexpr int32_t R2_NOTCOPYPEN = 4;
inline constexpr int32_t R2_MASKPENNOT = 5;
inline constexpr int32_t R2_NOT = 6;
inline constexpr int32_t R2_XORPEN = 7;
inline constexpr int32_t R2_NOTMASKPEN = 8;
inline constexpr int32_t R2_MASKPEN = 9;
inline constexpr int32_t R2_NOTXORPEN = 10;
inline constexpr int32_t R2_NOP = 11;
inline constexpr int32_t R2_MERGENOTPEN = 12;
inline constexpr int32_t R2_COPYPEN = 13;
inline constexpr int32_t R2_MERGEPENNOT = 14;
inline constexpr int32_t R2_MERGEPEN = 15;
inline constexpr int32_t R2_WHITE = 16;

// Ternary raster operations: bits 16..23 are the truth table, indexed by
// (pattern << 2) | (source << 1) | destination.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD DSPDxax = 0x00E20746;

// Background modes.
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;

// Stretch modes (all sample the nearest source pixel here).
inline constexpr int32_t BLACKONWHITE = 1;
inline constexpr int32_t WHITEONBLACK = 2;
inline constexpr int32_t COLORONCOLOR = 3;
inline constexpr int32_t HALFTONE = 4;
inline constexpr int32_t STRETCH_DELETESCANS = COLORONCOLOR;

// Text alignment (SetTextAlign).
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

// ExtTextOut options.
inline constexpr UINT ETO_OPAQUE = 2;
inline constexpr UINT ETO_CLIPPED = 4;

// DrawText formats.
inline constexpr UINT DT_TOP = 0x0;
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_EXPANDTABS = 0x40;
inline constexpr UINT DT_TABSTOP = 0x80;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_EXTERNALLEADING = 0x200;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;

// Font weights, character sets, precisions and qualities.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_LH_ANGLES = 16;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;

// GetDeviceCaps indexes.
inline constexpr int32_t HORZRES = 8;
inline constexpr int32_t VERTRES = 10;
inline constexpr int32_t BITSPIXEL = 12;
inline constexpr int32_t PLANES = 14;
inline constexpr int32_t NUMCOLORS = 24;
inline constexpr int32_t RASTERCAPS = 38;
inline constexpr int32_t LOGPIXELSX = 88;
inline constexpr int32_t LOGPIXELSY = 90;
inline constexpr int32_t SIZEPALETTE = 104;
inline constexpr int32_t COLORRES = 108;
inline constexpr int32_t RC_BITBLT = 1;
inline constexpr int32_t RC_STRETCHBLT = 0x800;
inline constexpr int32_t RC_PALETTE = 0x100;

// Region results.
inline constexpr int32_t ERROR = 0;
inline constexpr int32_t NULLREGION = 1;
inline constexpr int32_t SIMPLEREGION = 2;
inline constexpr int32_t COMPLEXREGION = 3;
inline constexpr int32_t RGN_AND = 1;
inline constexpr int32_t RGN_COPY = 5;

// System colour indexes (GetSysColor).
inline constexpr int32_t COLOR_SCROLLBAR = 0;
inline constexpr int32_t COLOR_BACKGROUND = 1;
inline constexpr int32_t COLOR_ACTIVECAPTION = 2;
inline constexpr int32_t COLOR_INACTIVECAPTION = 3;
inline constexpr int32_t COLOR_MENU = 4;
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWFRAME = 6;
inline constexpr int32_t COLOR_MENUTEXT = 7;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
inline constexpr int32_t COLOR_CAPTIONTEXT = 9;
inline constexpr int32_t COLOR_ACTIVEBORDER = 10;
inline constexpr int32_t COLOR_INACTIVEBORDER = 11;
inline constexpr int32_t COLOR_APPWORKSPACE = 12;
inline constexpr int32_t COLOR_HIGHLIGHT = 13;
inline constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int32_t COLOR_BTNFACE = 15;
inline constexpr int32_t COLOR_BTNSHADOW = 16;
inline constexpr int32_t COLOR_GRAYTEXT = 17;
inline constexpr int32_t COLOR_BTNTEXT = 18;
inline constexpr int32_t COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int32_t COLOR_BTNHIGHLIGHT = 20;
inline constexpr int32_t COLOR_3DDKSHADOW = 21;
inline constexpr int32_t COLOR_3DLIGHT = 22;
inline constexpr int32_t COLOR_INFOTEXT = 23;
inline constexpr int32_t COLOR_INFOBK = 24;
inline constexpr int32_t COLOR_HOTLIGHT = 26;
inline constexpr int32_t COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int32_t COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int32_t COLOR_MENUHILIGHT = 29;
inline constexpr int32_t COLOR_MENUBAR = 30;

// ---------------------------------------------------------------------------------
// Device contexts.

// A memory DC with a 1x1 monochrome bitmap selected; the DC argument is not needed.
HDC CreateCompatibleDC(HDC DC);
BOOL DeleteDC(HDC DC);
// Selects a pen, brush, font, bitmap or region (a region sets the clip and returns
// the region type). Returns the object it replaced, or null on failure.
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object);
HGDIOBJ GetCurrentObject(HDC DC, UINT ObjectType);
BOOL DeleteObject(HGDIOBJ Object);
HGDIOBJ GetStockObject(int32_t Index);
DWORD GetObjectType(HGDIOBJ Object);
// Fills a LOGPEN, LOGBRUSH, LOGFONT or BITMAP; returns the bytes written.
int32_t GetObject(HGDIOBJ Object, int32_t Size, void* Buffer);
int32_t SaveDC(HDC DC);
// A negative level counts back from the latest saved state.
BOOL RestoreDC(HDC DC, int32_t SavedDC);
// The display's depth is 32 bits at 96 pixels per inch; its size is what the
// presentation last reported with SetScreenSize.
int32_t GetDeviceCaps(HDC DC, int32_t Index);
void SetScreenSize(int32_t Width, int32_t Height);
// Nothing is batched, so there is nothing to flush.
BOOL GdiFlush();

COLORREF SetTextColor(HDC DC, COLORREF Color);
COLORREF GetTextColor(HDC DC);
COLORREF SetBkColor(HDC DC, COLORREF Color);
COLORREF GetBkColor(HDC DC);
int32_t SetBkMode(HDC DC, int32_t Mode);
int32_t GetBkMode(HDC DC);
int32_t SetROP2(HDC DC, int32_t Mode);
int32_t GetROP2(HDC DC);
int32_t SetStretchBltMode(HDC DC, int32_t Mode);
int32_t GetStretchBltMode(HDC DC);
UINT SetTextAlign(HDC DC, UINT Align);
UINT GetTextAlign(HDC DC);
BOOL SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old);

// Coordinates: device = logical - window origin + viewport origin.
BOOL SetWindowOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old);
BOOL GetWindowOrgEx(HDC DC, POINT* Org);
BOOL SetViewportOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old);
BOOL GetViewportOrgEx(HDC DC, POINT* Org);
BOOL OffsetViewportOrgEx(HDC DC, int32_t DX, int32_t DY, POINT* Old);
BOOL OffsetWindowOrgEx(HDC DC, int32_t DX, int32_t DY, POINT* Old);
BOOL LPtoDP(HDC DC, POINT* Points, int32_t Count);
BOOL DPtoLP(HDC DC, POINT* Points, int32_t Count);

// ---------------------------------------------------------------------------------
// Clipping. Regions are rectangles (or empty), in device coordinates.

HRGN CreateRectRgn(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
HRGN CreateRectRgnIndirect(const RECT* R);
int32_t GetRgnBox(HRGN Rgn, RECT* R);
BOOL SetRectRgn(HRGN Rgn, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// A null region removes the clip.
int32_t SelectClipRgn(HDC DC, HRGN Rgn);
int32_t IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
int32_t OffsetClipRgn(HDC DC, int32_t DX, int32_t DY);
// The visible part of the drawing area, in logical coordinates.
int32_t GetClipBox(HDC DC, RECT* R);
BOOL RectVisible(HDC DC, const RECT* R);
BOOL PtVisible(HDC DC, int32_t X, int32_t Y);

// ---------------------------------------------------------------------------------
// Pens, brushes, bitmaps.

HPEN CreatePen(int32_t Style, int32_t Width, COLORREF Color);
HPEN CreatePenIndirect(const LOGPEN* Pen);
HBRUSH CreateSolidBrush(COLORREF Color);
// The pattern is the bitmap's top-left 8x8 pixels (a copy); a monochrome pattern is
// drawn in the DC's text (0) and background (1) colours.
HBRUSH CreatePatternBrush(HBITMAP Bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* Brush);

// Planes x BitsPerPixel must be 1 (monochrome) or 24/32 (colour). Bits, when given,
// are rows padded to 16 bits as the caller expects (monochrome) or 32-bit pixels.
HBITMAP CreateBitmap(int32_t Width, int32_t Height, UINT Planes, UINT BitsPerPixel, const void* Bits);
// Compatible with the bitmap selected into a memory DC (monochrome when that one is),
// else colour. A zero size gives a 1x1 monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC DC, int32_t Width, int32_t Height);

// ---------------------------------------------------------------------------------
// Pixels and shapes.

COLORREF SetPixel(HDC DC, int32_t X, int32_t Y, COLORREF Color);
BOOL SetPixelV(HDC DC, int32_t X, int32_t Y, COLORREF Color);
// CLR_INVALID outside the bitmap or the clip.
COLORREF GetPixel(HDC DC, int32_t X, int32_t Y);
BOOL MoveToEx(HDC DC, int32_t X, int32_t Y, POINT* Old);
BOOL GetCurrentPositionEx(HDC DC, POINT* Pos);
// Draws with the pen from the current position up to, not including, (X, Y).
BOOL LineTo(HDC DC, int32_t X, int32_t Y);
BOOL Polyline(HDC DC, const POINT* Points, int32_t Count);
// Outline with the pen, inside with the brush, both in the DC's mix mode.
BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Fills with the brush, ignoring the mix mode.
int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush);
// A one-pixel border in the brush.
int32_t FrameRect(HDC DC, const RECT* R, HBRUSH Brush);
BOOL InvertRect(HDC DC, const RECT* R);
BOOL PatBlt(HDC DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, DWORD Rop);

// ---------------------------------------------------------------------------------
// Block transfers. Any ternary raster operation is evaluated from its truth table.
// A colour source meets a monochrome destination through the source DC's background
// colour (equal pixels become 1, white); a monochrome source meets a colour destination
// through the destination DC's text (0) and background (1) colours.

BOOL BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
            DWORD Rop);
// Nearest-pixel sampling; negative extents mirror.
BOOL StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, DWORD Rop);

// ---------------------------------------------------------------------------------
// Fonts and text. Text is UTF-8.

HFONT CreateFontIndirect(const LOGFONT* Font);
HFONT CreateFontIndirectA(const LOGFONT* Font);
HFONT CreateFont(int32_t Height, int32_t Width, int32_t Escapement, int32_t Orientation, int32_t Weight,
                 DWORD Italic, DWORD Underline, DWORD StrikeOut, DWORD CharSet, DWORD OutPrecision,
                 DWORD ClipPrecision, DWORD Quality, DWORD PitchAndFamily, LPCSTR FaceName);
BOOL GetTextMetrics(HDC DC, TEXTMETRIC* Metrics);
BOOL GetTextMetricsA(HDC DC, TEXTMETRIC* Metrics);
// Count is in bytes of the UTF-8 text; -1 for a zero-terminated text where allowed.
BOOL GetTextExtentPoint32(HDC DC, LPCSTR Text, int32_t Count, SIZE* Size);
BOOL GetTextExtentPoint32A(HDC DC, LPCSTR Text, int32_t Count, SIZE* Size);
BOOL TextOut(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count);
BOOL TextOutA(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count);
BOOL ExtTextOut(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, LPCSTR Text, UINT Count,
                const int32_t* Dx);
BOOL ExtTextOutA(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, LPCSTR Text, UINT Count,
                 const int32_t* Dx);
// Returns the height of the text (with DT_VCENTER or DT_BOTTOM: the offset from the
// rectangle's top to the bottom of the text); 0 on failure. DT_CALCRECT measures only.
int32_t DrawText(HDC DC, LPCSTR Text, int32_t Count, RECT* R, UINT Format);
int32_t DrawTextA(HDC DC, LPCSTR Text, int32_t Count, RECT* R, UINT Format);

// The file of the free font that stands in for a face name (for tests and logs).
std::string GetFontFileForFace(const std::string& FaceName, bool Bold, bool Italic);

// ---------------------------------------------------------------------------------
// System colours: the classic Windows scheme, fixed.

DWORD GetSysColor(int32_t Index);
HBRUSH GetSysColorBrush(int32_t Index);

// ---------------------------------------------------------------------------------
// Back-buffers for the window layer.

// The pixels of a bitmap: Width x Height 32-bit words (0x00RRGGBB), rows top-down, no
// padding. A monochrome surface holds only 0 and 0xFFFFFF. Every read or write of the
// pixels happens under Lock().
class TGdiSurface {
 public:
  TGdiSurface(int32_t Width, int32_t Height, bool Monochrome = false);
  TGdiSurface(const TGdiSurface&) = delete;
  TGdiSurface& operator=(const TGdiSurface&) = delete;

  std::mutex& Lock() const { return FLock; }
  // Under Lock():
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Monochrome() const { return FMonochrome; }
  uint32_t* Bits() { return FBits.get(); }
  const uint32_t* Bits() const { return FBits.get(); }
  uint32_t& At(int32_t X, int32_t Y) { return FBits[size_t(Y) * size_t(FWidth) + size_t(X)]; }
  // Keeps the pixels that still fit and fills the new area with Fill (0x00RRGGBB).
  void Resize(int32_t Width, int32_t Height, uint32_t Fill = 0xFFFFFF);

  // Takes the lock itself.
  uint32_t Pixel(int32_t X, int32_t Y) const;
  // Bumped on every change of the pixels, so a presenter can tell a fresh picture.
  uint64_t Generation() const;
  void Touch();

 private:
  mutable std::mutex FLock;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  bool FMonochrome = false;
  std::unique_ptr<uint32_t[]> FBits;
  std::atomic<uint64_t> FGeneration{0};
};

// A bitmap handle over an existing surface (the window layer's back-buffers).
HBITMAP CreateSurfaceBitmap(std::shared_ptr<TGdiSurface> Surface);
// The surface behind a bitmap handle; null for anything else.
std::shared_ptr<TGdiSurface> GetBitmapSurface(HBITMAP Bitmap);
// A DC that draws straight onto a surface, as a window DC does: Origin is where the
// window's (0, 0) lies on the surface, Visible the part of the surface (in surface
// coordinates) it may touch. The clip set later never reaches outside Visible.
// Freed with DeleteDC.
HDC CreateSurfaceDC(std::shared_ptr<TGdiSurface> Surface, POINT Origin, RECT Visible);
HDC CreateSurfaceDC(std::shared_ptr<TGdiSurface> Surface);
// The surface a DC draws on (the selected bitmap's, for a memory DC).
std::shared_ptr<TGdiSurface> GetDCSurface(HDC DC);
