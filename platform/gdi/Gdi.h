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
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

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

// Device-independent bitmaps, in the byte layout of their files: a 40-byte header, then
// the colour table, then rows padded to 4 bytes (bottom-up for a positive height).
struct BITMAPINFOHEADER {
  DWORD biSize = 0;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 0;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
using TBitmapInfoHeader = BITMAPINFOHEADER;

struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};
using TRGBQuad = RGBQUAD;

// The colour table follows the header and is as long as the header says; the callers
// allocate room for it.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
using TBitmapInfo = BITMAPINFO;

struct PALETTEENTRY {
  BYTE peRed = 0;
  BYTE peGreen = 0;
  BYTE peBlue = 0;
  BYTE peFlags = 0;
};
using TPaletteEntry = PALETTEENTRY;

// palNumEntries entries follow; the callers allocate room for them.
struct LOGPALETTE {
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  PALETTEENTRY palPalEntry[1];
};
using TLogPalette = LOGPALETTE;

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
inline constexpr DWORD OBJ_PAL = 5;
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
// A line wider than the rectangle is cut and ends in "..." (also when measuring).
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
// A line wider than the rectangle keeps its end after the last path separator ("/" or
// "\") and loses what comes before it to "..."; when even that is too wide, the end is
// cut as DT_END_ELLIPSIS does.
inline constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
// With an ellipsis: the shortened line is written back into the text (a single line;
// never longer than the text was, cut on a character boundary, ended with a null when
// shorter). The text must then be writable.
inline constexpr UINT DT_MODIFYSTRING = 0x10000;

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

// Device-independent bitmaps and palettes.
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;
inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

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
// The display is a true-colour device (no RC_PALETTE, NUMCOLORS -1) of 32 bits at 96
// pixels per inch; its size is what the presentation last reported with SetScreenSize.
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
// The part of the ellipse inscribed in the rectangle (its right and bottom edges left
// out) from the radial through the start point counter-clockwise to the radial through
// the end point (the whole ellipse when they coincide), with the pen through the mix
// mode, each pixel once.
BOOL Arc(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
         int32_t YEnd);
// The ellipse inscribed in the rectangle as Arc places it: outlined with the pen and
// filled inside with the brush, both in the DC's mix mode.
BOOL Ellipse(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// The part of that ellipse from the radial through the start point counter-clockwise to
// the radial through the end point (all of it when they coincide), closed by the two
// radials: outlined with the pen and filled with the brush.
BOOL Pie(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
         int32_t YEnd);
// Outline with the pen, inside with the brush, both in the DC's mix mode.
BOOL Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Fills with the brush, ignoring the mix mode.
int32_t FillRect(HDC DC, const RECT* R, HBRUSH Brush);
// A one-pixel border in the brush.
int32_t FrameRect(HDC DC, const RECT* R, HBRUSH Brush);
BOOL InvertRect(HDC DC, const RECT* R);
// The focus frame: every second pixel of the rectangle's one-pixel border inverted (the
// pattern aligned to the surface), so that drawing it again takes it away.
BOOL DrawFocusRect(HDC DC, const RECT* R);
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
// Device-independent bitmaps and palettes.
//
// A DIB section of 8 bits (palette indexes into a colour table of up to 256 entries) or
// 24 bits (blue, green, red) keeps its pixels in the layout of a packed DIB, at one
// address for its life (*Bits), zero-filled at first. Every call on a DC with the
// section selected reads and writes that memory: at 8 bits a colour is stored as the
// nearest colour-table entry (smallest RGB distance, the lowest index on ties), raster
// operations act on the stored index bits, and a read gives the colour of the stored
// index in the table as it is at the time of the read. Transfers between bitmaps of
// different colour tables go through the colours.
//
// The display is a true-colour device: realising a palette maps nothing and changes no
// pixel; a palette's colours show on the screen when a DIB of them is blitted again.

// Only BI_RGB at 8 or 24 bits, DIB_RGB_COLORS, and no file mapping (Section null).
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, UINT Usage, void** Bits, HANDLE Section, DWORD Offset);
// On the DC the 8-bit section is selected into; the number of entries moved.
UINT GetDIBColorTable(HDC DC, UINT Start, UINT Count, RGBQUAD* Colors);
UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD* Colors);
// Draws a packed DIB of 1, 4, 8, 24 or 32 bits (BI_RGB, DIB_RGB_COLORS) stretched to
// the destination, sampling the nearest pixel. As on Windows, the source rectangle of
// a bottom-up DIB is measured from its bottom-left corner. Returns the number of
// scan lines drawn, 0 on failure.
int32_t StretchDIBits(HDC DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                      int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const BITMAPINFO* Info,
                      UINT Usage, DWORD Rop);

// A logical palette of 1 to 256 entries, version 0x300; freed with DeleteObject.
HPALETTE CreatePalette(const LOGPALETTE* Palette);
// The entries copied (Entries null: the size of the palette).
UINT GetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, PALETTEENTRY* Entries);
// The entry of the smallest RGB distance, the lowest on ties; CLR_INVALID on failure.
UINT GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color);
// Replaces the colours of the entries flagged PC_RESERVED.
BOOL AnimatePalette(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries);
// The palette that was selected before (at first the stock DEFAULT_PALETTE).
HPALETTE SelectPalette(HDC DC, HPALETTE Palette, BOOL ForceBackground);
// The number of entries mapped into the system palette: always 0 here.
UINT RealizePalette(HDC DC);
// The display has no system palette: 0 entries.
UINT GetSystemPaletteEntries(HDC DC, UINT Start, UINT Count, PALETTEENTRY* Entries);

// ---------------------------------------------------------------------------------
// Fonts and text. Text is UTF-8.

HFONT CreateFontIndirect(const LOGFONT* Font);
HFONT CreateFontIndirectA(const LOGFONT* Font);
HFONT CreateFont(int32_t Height, int32_t Width, int32_t Escapement, int32_t Orientation, int32_t Weight, DWORD Italic,
                 DWORD Underline, DWORD StrikeOut, DWORD CharSet, DWORD OutPrecision, DWORD ClipPrecision,
                 DWORD Quality, DWORD PitchAndFamily, LPCSTR FaceName);
BOOL GetTextMetrics(HDC DC, TEXTMETRIC* Metrics);
BOOL GetTextMetricsA(HDC DC, TEXTMETRIC* Metrics);
// Count is in bytes of the UTF-8 text; -1 for a zero-terminated text where allowed.
BOOL GetTextExtentPoint32(HDC DC, LPCSTR Text, int32_t Count, SIZE* Size);
BOOL GetTextExtentPoint32A(HDC DC, LPCSTR Text, int32_t Count, SIZE* Size);
BOOL TextOut(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count);
BOOL TextOutA(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count);
BOOL ExtTextOut(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, LPCSTR Text, UINT Count, const int32_t* Dx);
BOOL ExtTextOutA(HDC DC, int32_t X, int32_t Y, UINT Options, const RECT* R, LPCSTR Text, UINT Count, const int32_t* Dx);
// Returns the height of the text (with DT_VCENTER or DT_BOTTOM: the offset from the
// rectangle's top to the bottom of the text); 0 on failure. DT_CALCRECT measures only.
int32_t DrawText(HDC DC, LPCSTR Text, int32_t Count, RECT* R, UINT Format);
int32_t DrawTextA(HDC DC, LPCSTR Text, int32_t Count, RECT* R, UINT Format);

// The file of the free font that stands in for a face name (for tests and logs).
std::string GetFontFileForFace(const std::string& FaceName, bool Bold, bool Italic);

// ---------------------------------------------------------------------------------
// System colours: the classic Windows scheme. SetSysColors changes them for this
// application only (the desktop keeps its own); the stock brushes keep the classic ones.

DWORD GetSysColor(int32_t Index);
BOOL SetSysColors(int32_t Count, const int32_t* Indexes, const COLORREF* Colors);
HBRUSH GetSysColorBrush(int32_t Index);

// ---------------------------------------------------------------------------------
// Back-buffers for the window layer.

// How a surface keeps its pixels.
enum class TSurfaceFormat : uint8_t {
  Rgb32,     // 32-bit words 0x00RRGGBB, rows top-down, no padding
  Mono,      // as Rgb32, holding only 0 and 0xFFFFFF
  Indexed8,  // a DIB section: palette indexes, rows padded to 4 bytes
  Bgr24      // a DIB section: blue, green, red, rows padded to 4 bytes
};

// The pixels of a bitmap. Rgb32 and Mono surfaces (bitmaps, back-buffers) are Width x
// Height 32-bit words, rows top-down; DIB sections keep the Windows layout. Every read or
// write of the pixels happens under Lock() (a DIB section's owner may also write its
// memory directly, serialising itself with the GDI calls on it).
//
// A "device value" is what a pixel stores: 0x00RRGGBB for Rgb32 and Bgr24, 0 or
// 0xFFFFFF for Mono, the index for Indexed8.
class TGdiSurface {
 public:
  TGdiSurface(int32_t Width, int32_t Height, bool Monochrome = false);
  // A DIB section of BitCount 8 or 24, bottom-up unless TopDown, zero-filled; 8-bit
  // sections start with a colour table of 256 black entries. Throws std::bad_alloc.
  TGdiSurface(int32_t Width, int32_t Height, int32_t BitCount, bool TopDown);
  TGdiSurface(const TGdiSurface&) = delete;
  TGdiSurface& operator=(const TGdiSurface&) = delete;

  std::mutex& Lock() const { return FLock; }
  // Under Lock():
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TSurfaceFormat Format() const { return FFormat; }
  bool Monochrome() const { return FFormat == TSurfaceFormat::Mono; }
  bool Dib() const { return FFormat == TSurfaceFormat::Indexed8 || FFormat == TSurfaceFormat::Bgr24; }
  // Rgb32 and Mono only:
  uint32_t* Bits() { return FBits.get(); }
  const uint32_t* Bits() const { return FBits.get(); }
  uint32_t& At(int32_t X, int32_t Y) { return FBits[size_t(Y) * size_t(FWidth) + size_t(X)]; }
  // Keeps the pixels that still fit and fills the new area with Fill (0x00RRGGBB).
  // Rgb32 and Mono only.
  void Resize(int32_t Width, int32_t Height, uint32_t Fill = 0xFFFFFF);

  // DIB sections only: the pixel memory, its row length in bytes, and the memory of
  // screen row Y (the last memory row for Y = 0 when bottom-up).
  uint8_t* DibBits() const { return FDib.get(); }
  int32_t DibStride() const { return FStride; }
  bool TopDown() const { return FTopDown; }
  uint8_t* DibRow(int32_t Y) const { return FDib.get() + size_t(FTopDown ? Y : FHeight - 1 - Y) * size_t(FStride); }
  // The colour table of an 8-bit section: 256 RGBQUADs read as little-endian words
  // (0xXXRRGGBB, the reserved byte on top).
  const uint32_t* ColorTable() const { return FColors; }
  void SetColorTable(uint32_t Start, uint32_t Count, const uint32_t* Quads);

  // Device values, for any format.
  uint32_t Get(int32_t X, int32_t Y) const {
    switch (FFormat) {
      case TSurfaceFormat::Indexed8: return DibRow(Y)[X];
      case TSurfaceFormat::Bgr24: {
        const uint8_t* P = DibRow(Y) + size_t(X) * 3;
        return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
      }
      default: return FBits[size_t(Y) * size_t(FWidth) + size_t(X)];
    }
  }
  void Put(int32_t X, int32_t Y, uint32_t Value) {
    switch (FFormat) {
      case TSurfaceFormat::Indexed8: DibRow(Y)[X] = uint8_t(Value); break;
      case TSurfaceFormat::Bgr24: {
        uint8_t* P = DibRow(Y) + size_t(X) * 3;
        P[0] = uint8_t(Value);
        P[1] = uint8_t(Value >> 8);
        P[2] = uint8_t(Value >> 16);
        break;
      }
      default: FBits[size_t(Y) * size_t(FWidth) + size_t(X)] = Value & 0xFFFFFF;
    }
  }
  // The colour (0x00RRGGBB) of a device value, and the device value of a colour.
  uint32_t ToRgb(uint32_t Value) const {
    return FFormat == TSurfaceFormat::Indexed8 ? FColors[Value & 0xFF] & 0xFFFFFF : Value & 0xFFFFFF;
  }
  uint32_t FromRgb(uint32_t Rgb) const;
  // Count colours (0x00RRGGBB) of row Y from X.
  void ReadRgb(int32_t X, int32_t Y, int32_t Count, uint32_t* Out) const;

  // Takes the lock itself; the colour of the pixel, 0 outside.
  uint32_t Pixel(int32_t X, int32_t Y) const;
  // Bumped on every change of the pixels, so a presenter can tell a fresh picture.
  uint64_t Generation() const;
  // A change of all the pixels, or of those in Area (surface coordinates).
  void Touch();
  void Touch(const RECT& Area);
  // Where the pixels changed since the surface was at Generation: the bounds of the
  // changes' areas; empty when none; more than the whole surface when the changes are
  // too many to tell or one of them was a change of all.
  RECT ChangedSince(uint64_t Generation) const;
  // The bounds of every change since the surface was made (empty when it never changed).
  RECT ChangedBounds() const;

 private:
  mutable std::mutex FLock;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TSurfaceFormat FFormat = TSurfaceFormat::Rgb32;
  // Pixels from the C heap: a large surface takes the system's zeroed pages as they are
  // first touched, where a zeroing loop would touch them all at once.
  struct TFreeBits {
    void operator()(uint32_t* P) const noexcept;
  };
  std::unique_ptr<uint32_t[], TFreeBits> FBits;
  std::unique_ptr<uint8_t[]> FDib;
  int32_t FStride = 0;
  bool FTopDown = false;
  uint32_t FColors[256] = {};
  // The last colours mapped to indexes (key: colour | 1 << 31).
  mutable uint32_t FNearestKey[64] = {};
  mutable uint8_t FNearestIndex[64] = {};
  std::atomic<uint64_t> FGeneration{0};
  // The areas of the last changes: that of change G (the generation it led to) at
  // G % DamageSlots. Written and read under FDamageLock.
  static constexpr uint64_t DamageSlots = 32;
  mutable std::mutex FDamageLock;
  RECT FDamage[DamageSlots] = {};
  RECT FEverChanged = {};
};

// The entry of Table (0x00RRGGBB in the low bits) nearest to Rgb: the smallest RGB
// distance, the lowest index on ties.
uint32_t NearestColorIndex(const uint32_t* Table, uint32_t Count, uint32_t Rgb);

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

// ---------------------------------------------------------------------------------
// Edges and frame controls of the classic look (standard controls, scroll bars).

inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT BDR_OUTER = BDR_RAISEDOUTER | BDR_SUNKENOUTER;
inline constexpr UINT BDR_INNER = BDR_RAISEDINNER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
inline constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_MIDDLE = 0x0800;
inline constexpr UINT BF_SOFT = 0x1000;
inline constexpr UINT BF_ADJUST = 0x2000;
inline constexpr UINT BF_FLAT = 0x4000;
inline constexpr UINT BF_MONO = 0x8000;
// Up to two one-pixel rings (outer, inner) on the sides asked for: a side's top and
// left lines in the light colour of the ring, its bottom and right lines (which own the
// top-right and bottom-left corners) in the dark one. BF_MIDDLE fills what is inside
// with the button face (the window colour with BF_MONO); BF_ADJUST shrinks Rect to it.
BOOL DrawEdge(HDC DC, RECT* Rect, UINT Edge, UINT Flags);

inline constexpr UINT DFC_CAPTION = 1;
inline constexpr UINT DFC_MENU = 2;
inline constexpr UINT DFC_SCROLL = 3;
inline constexpr UINT DFC_BUTTON = 4;
inline constexpr UINT DFCS_SCROLLUP = 0x0000;
inline constexpr UINT DFCS_SCROLLDOWN = 0x0001;
inline constexpr UINT DFCS_SCROLLLEFT = 0x0002;
inline constexpr UINT DFCS_SCROLLRIGHT = 0x0003;
inline constexpr UINT DFCS_SCROLLCOMBOBOX = 0x0005;
inline constexpr UINT DFCS_BUTTONCHECK = 0x0000;
inline constexpr UINT DFCS_BUTTONRADIO = 0x0004;
inline constexpr UINT DFCS_BUTTON3STATE = 0x0008;
inline constexpr UINT DFCS_BUTTONPUSH = 0x0010;
inline constexpr UINT DFCS_INACTIVE = 0x0100;
inline constexpr UINT DFCS_PUSHED = 0x0200;
inline constexpr UINT DFCS_CHECKED = 0x0400;
inline constexpr UINT DFCS_FLAT = 0x4000;
inline constexpr UINT DFCS_MONO = 0x8000;
// Scroll arrows (up, down, left, right and the combo box's down arrow) on a raised face,
// flat and one pixel down and right when pushed, engraved when inactive; push buttons
// raised or pushed; check boxes and radio buttons (a square and a circle as big as the
// rectangle's shorter side, at its left and vertically centred) with their mark when
// checked. False for a kind this platform does not draw.
BOOL DrawFrameControl(HDC DC, RECT* Rect, UINT Type, UINT State);

// Text with its tabs expanded to the tab stops (pixels from Origin): none given, every
// eight average character widths; one, every that many pixels; more, at those places (a
// tab past the last one advances by a space). Returns the extent: the width in the low
// word, the height in the high word.
LONG TabbedTextOut(HDC DC, int32_t X, int32_t Y, LPCSTR Text, int32_t Count, int32_t TabPositions,
                   const int32_t* TabStops, int32_t Origin);
