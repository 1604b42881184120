#pragma once
// The graphics classes: colours with the system colours, fonts, pens, brushes, the
// canvas that draws with them on a device context, and bitmaps.
//
// A canvas may be used from any thread while that thread holds its lock
// (Lock/Unlock); the pixels a canvas draws are guarded by the drawing layer.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/Gdi.h"
#include "rtl/Classes.h"

// ---------------------------------------------------------------------------------
// Colours.

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours: the high bit set and the system colour index in the low byte.
inline constexpr TColor clSystemColor = TColor(0x80000000u);
inline constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR;
inline constexpr TColor clBackground = clSystemColor | COLOR_BACKGROUND;
inline constexpr TColor clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION;
inline constexpr TColor clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION;
inline constexpr TColor clMenu = clSystemColor | COLOR_MENU;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;
inline constexpr TColor clMenuText = clSystemColor | COLOR_MENUTEXT;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clCaptionText = clSystemColor | COLOR_CAPTIONTEXT;
inline constexpr TColor clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER;
inline constexpr TColor clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER;
inline constexpr TColor clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE;
inline constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
inline constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
inline constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
inline constexpr TColor clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT;
inline constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
inline constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
inline constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;
inline constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
inline constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
inline constexpr TColor clHotLight = clSystemColor | COLOR_HOTLIGHT;
inline constexpr TColor clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION;
inline constexpr TColor clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT;
inline constexpr TColor clMenuBar = clSystemColor | COLOR_MENUBAR;

// A system colour resolved to its RGB value; any other colour as it is.
int32_t ColorToRGB(TColor Color);

// ---------------------------------------------------------------------------------
// Enumerations.

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
using TFontName = std::string;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// clang-format off
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
// clang-format on
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

using TCopyMode = int32_t;
inline constexpr TCopyMode cmBlackness = int32_t(BLACKNESS);
inline constexpr TCopyMode cmDstInvert = int32_t(DSTINVERT);
inline constexpr TCopyMode cmMergeCopy = int32_t(MERGECOPY);
inline constexpr TCopyMode cmMergePaint = int32_t(MERGEPAINT);
inline constexpr TCopyMode cmNotSrcCopy = int32_t(NOTSRCCOPY);
inline constexpr TCopyMode cmNotSrcErase = int32_t(NOTSRCERASE);
inline constexpr TCopyMode cmPatCopy = int32_t(PATCOPY);
inline constexpr TCopyMode cmPatInvert = int32_t(PATINVERT);
inline constexpr TCopyMode cmPatPaint = int32_t(PATPAINT);
inline constexpr TCopyMode cmSrcAnd = int32_t(SRCAND);
inline constexpr TCopyMode cmSrcCopy = int32_t(SRCCOPY);
inline constexpr TCopyMode cmSrcErase = int32_t(SRCERASE);
inline constexpr TCopyMode cmSrcInvert = int32_t(SRCINVERT);
inline constexpr TCopyMode cmSrcPaint = int32_t(SRCPAINT);
inline constexpr TCopyMode cmWhiteness = int32_t(WHITENESS);

enum TCanvasState { csHandleValid, csFontValid, csPenValid, csBrushValid };
using TCanvasStates = TSet<TCanvasState>;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };
enum TBitmapHandleType { bmDIB, bmDDB };

MM_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
MM_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
MM_DECLARE_EXCEPTION(EOutOfResources, Exception);
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SNoCanvasHandle = "Canvas does not allow drawing";

// The screen's resolution, for font sizes in points.
inline constexpr int32_t ScreenPixelsPerInch = 96;

// ---------------------------------------------------------------------------------
// Graphics objects.

class TGraphicsObject : public TPersistent {
  MM_DECLARE_CLASS(TGraphicsObject, TPersistent)
 public:
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
  // Guards the lazily made handle.
  mutable std::mutex FHandleLock;
};

class TFont : public TGraphicsObject {
  MM_DECLARE_CLASS(TFont, TGraphicsObject)
 public:
  TFont();
  ~TFont() override;
  void Assign(TPersistent* Source) override;

  HFONT Handle() const;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  // Points: -Height * 72 / PixelsPerInch, rounded.
  int32_t Size() const;
  void SetSize(int32_t Value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset Value);
  int32_t PixelsPerInch() const { return FPixelsPerInch; }

 protected:
  void Changed() override;

 private:
  void FreeHandle();
  TColor FColor = clWindowText;
  int32_t FHeight = -11;
  std::string FName = "MS Sans Serif";
  TFontStyles FStyle;
  TFontPitch FPitch = fpDefault;
  TFontCharset FCharset = DEFAULT_CHARSET;
  int32_t FPixelsPerInch = ScreenPixelsPerInch;
  mutable HFONT FHandle = nullptr;
};

class TPen : public TGraphicsObject {
  MM_DECLARE_CLASS(TPen, TGraphicsObject)
 public:
  TPen() = default;
  ~TPen() override;
  void Assign(TPersistent* Source) override;

  HPEN Handle() const;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);

 private:
  void FreeHandle();
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
  mutable HPEN FHandle = nullptr;
};

class TBitmap;

class TBrush : public TGraphicsObject {
  MM_DECLARE_CLASS(TBrush, TGraphicsObject)
 public:
  TBrush() = default;
  ~TBrush() override;
  void Assign(TPersistent* Source) override;

  HBRUSH Handle() const;
  TColor Color() const { return FColor; }
  // Setting a colour makes a clear brush solid again.
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  // A pattern brush from the bitmap's top-left 8x8 pixels; the bitmap is not owned.
  TBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* Value);

 private:
  void FreeHandle();
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  TBitmap* FBitmap = nullptr;
  mutable HBRUSH FHandle = nullptr;
};

// ---------------------------------------------------------------------------------
// The canvas.

class TGraphic;

class TCanvas : public TPersistent {
  MM_DECLARE_CLASS(TCanvas, TPersistent)
 public:
  TCanvas();
  ~TCanvas() override;

  // The device context, with the canvas's font, pen and brush selected into it and its
  // text colour, mix mode, background colour and mode set from them, so that drawing
  // calls made on it directly draw as the canvas does. Descendants make theirs on first
  // use (CreateHandle); a canvas without one raises EInvalidGraphicOperation.
  HDC Handle();
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != nullptr; }
  // Lets go of the device context; a descendant gives back the one it made, and the next
  // drawing makes it afresh. Under the canvas's lock when other threads draw on it.
  virtual void FreeHandle();

  TFont* Font() const { return FFont; }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  TPen* Pen() const { return FPen; }
  void SetPen(TPen* Value) { FPen->Assign(Value); }
  TBrush* Brush() const { return FBrush; }
  void SetBrush(TBrush* Value) { FBrush->Assign(Value); }
  TCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode Value);
  TPoint PenPos();
  void SetPenPos(TPoint Value) { MoveTo(Value.x, Value.y); }
  TColor Pixels(int32_t X, int32_t Y);
  void SetPixels(int32_t X, int32_t Y, TColor Value);
  // The visible part, in the canvas's coordinates.
  TRect ClipRect();

  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Polyline(const std::vector<TPoint>& Points);
  // The elliptical arc of the GDI's Arc: bounding box (X1, Y1)-(X2, Y2), from the radial
  // through (X3, Y3) counter-clockwise to the one through (X4, Y4).
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  // The ellipse and the pie of the GDI's Ellipse and Pie: outlined with the pen, filled
  // with the brush.
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.left, R.top, R.right, R.bottom); }
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.left, R.top, R.right, R.bottom); }
  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  // The dotted XOR frame of the focus; drawn twice it is gone.
  void DrawFocusRect(const TRect& R);
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  // Text at (X, Y) clipped to R; the brush fills R first unless it is clear.
  void TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text);
  TSize TextExtent(const std::string& Text);
  int32_t TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
  void Draw(int32_t X, int32_t Y, TGraphic* Graphic);
  void StretchDraw(const TRect& R, TGraphic* Graphic);
  // Copies Source of Canvas onto Dest of this canvas through CopyMode.
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
  // Deselects the font, pen and brush so that they are selected afresh.
  void Refresh();

  // Serialises the threads that draw on this canvas.
  void Lock();
  void Unlock();
  // The same, so that std::lock_guard<TCanvas> holds a canvas for a scope.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool TryLock();
  int32_t LockCount() const { return FLockCount.load(); }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  // Around every drawing operation.
  virtual void Changing();
  virtual void Changed();

 protected:
  virtual void CreateHandle() {}
  void RequiredState(TCanvasStates ReqState);

 private:
  void FontChanged(TObject* Sender);
  void PenChanged(TObject* Sender);
  void BrushChanged(TObject* Sender);
  void DeselectHandles();

  HDC FHandle = nullptr;
  TCanvasStates FState;
  TFont* FFont = nullptr;
  TPen* FPen = nullptr;
  TBrush* FBrush = nullptr;
  TCopyMode FCopyMode = cmSrcCopy;
  std::recursive_mutex FLock;
  std::atomic<int32_t> FLockCount{0};
  HGDIOBJ FOldFont = nullptr, FOldPen = nullptr, FOldBrush = nullptr;
};

// VCL's three-dimensional frame: Width rings, each with TopColor on the top and left
// edges and BottomColor on the bottom and right edges (the top-right and bottom-left
// corner pixels take BottomColor). Rect shrinks by Width on every side.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width);

// ---------------------------------------------------------------------------------
// Graphics and bitmaps.

class TGraphic : public TPersistent {
  MM_DECLARE_CLASS(TGraphic, TPersistent)
 public:
  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual int32_t Height() const = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToStream(TStream* Stream) = 0;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  TNotifyEvent OnChange;

 protected:
  friend class TCanvas;
  virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;
  virtual void Changed(TObject* Sender);

  bool FTransparent = false;
  bool FModified = false;
};

class TBitmap : public TGraphic {
  MM_DECLARE_CLASS(TBitmap, TGraphic)
 public:
  TBitmap();
  ~TBitmap() override;
  // Copies another bitmap (its pixels, format and colour table); nil empties it.
  void Assign(TPersistent* Source) override;

  TCanvas* Canvas();
  // Null while the bitmap is empty.
  HBITMAP Handle() const { return FHandle; }
  // Takes ownership of Value (the old one is freed).
  void SetHandle(HBITMAP Value);
  // Gives up ownership of the handle; the bitmap becomes empty.
  HBITMAP ReleaseHandle();
  // bmDIB once loaded from a file, else bmDDB until set; reads back what was set. The
  // pixels are kept one way whatever the type, so a change only fires OnChange.
  TBitmapHandleType HandleType() const { return FHandleType; }
  void SetHandleType(TBitmapHandleType Value);
  // A logical palette of the bitmap's colour table (1, 4 and 8 bits), owned by the
  // bitmap; null for the other formats and for an empty bitmap.
  HPALETTE Palette();

  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  int32_t Width() const override { return FWidth; }
  void SetWidth(int32_t Value) override { SetSize(Value, FHeight); }
  int32_t Height() const override { return FHeight; }
  void SetHeight(int32_t Value) override { SetSize(FWidth, Value); }
  // Keeps the pixels that still fit; new pixels are white.
  void SetSize(int32_t AWidth, int32_t AHeight);
  bool Monochrome() const { return FPixelFormat == pf1bit && FMonoSurface; }
  void SetMonochrome(bool Value);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value);
  // tmAuto: the bottom-left pixel; tmFixed: the colour last set.
  TColor TransparentColor();
  void SetTransparentColor(TColor Value);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);
  // Nothing is held apart from the handle, so there is nothing to release.
  void Dormant() {}
  void FreeImage() {}

  // A Windows BMP file of 1, 4, 8, 24 or 32 bits per pixel, uncompressed. A bitmap
  // read from a file with a colour table keeps it, and its pixels' indexes until they
  // are drawn on, for saving.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  // A bitmap resource (RT_BITMAP) of a module by name; EResNotFound "Resource %s not
  // found" when it has none, EInvalidGraphic when it cannot be read.
  void LoadFromResourceName(HINSTANCE Instance, const std::string& ResName);
  // The largest bitmap LoadFromStream accepts, in pixels.
  static constexpr int64_t MaxPixels = int64_t(1) << 26;

 protected:
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

 private:
  friend class TBitmapCanvas;
  friend void GetDIBSizes(TBitmap* Bitmap, DWORD& InfoHeaderSize, DWORD& ImageSize);
  friend bool GetDIB(TBitmap* Bitmap, HPALETTE Palette, void* BitmapInfo, void* Bits);
  void Rebuild(int32_t AWidth, int32_t AHeight, bool Mono);
  void CanvasChanged(TObject* Sender);
  void Reselect();
  // The bitmap as a packed DIB in its own format.
  int32_t DIBBitCount() const;
  std::vector<uint32_t> DIBColorTable() const;
  void WriteDIB(const std::vector<uint32_t>& Table, uint8_t* Info, uint8_t* Bits) const;
  void SetPalette(std::vector<uint32_t> Value);

  HBITMAP FHandle = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  bool FMonoSurface = false;
  std::vector<uint32_t> FPalette;  // 0x00RRGGBB, from a loaded file
  // The pixels' indexes into FPalette as loaded (top-down), valid while the surface's
  // generation is still FIndexGeneration.
  std::vector<uint8_t> FIndexes;
  uint64_t FIndexGeneration = 0;
  HPALETTE FPaletteHandle = nullptr;
  TBitmapHandleType FHandleType = bmDDB;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  TCanvas* FCanvas = nullptr;
};

// The bitmap as a packed DIB in its own format: the information header with its colour
// table (1, 4 and 8 bits: the table and indexes as loaded), and the pixel rows
// bottom-up (24 and 32 bits: no table). Empty bitmaps have sizes 0.
void GetDIBSizes(TBitmap* Bitmap, DWORD& InfoHeaderSize, DWORD& ImageSize);
// Fills the two blocks GetDIBSizes measured; false for an empty bitmap. The bitmap's own
// colours are used whatever Palette says.
bool GetDIB(TBitmap* Bitmap, HPALETTE Palette, void* BitmapInfo, void* Bits);
