#pragma once
// Drawing on a device-independent bitmap: the DIB canvas (a canvas whose handle is a
// memory DC with an 8- or 24-bit DIB section selected, so that canvas drawing and the
// direct routines write the same pixels), the direct pixel routines, and the graphic
// control that owns such a canvas.
//
// Direct drawing goes through one process-wide current DIB: BeginDraw takes the DIB
// drawing lock (recursive, one per process) and publishes the canvas's geometry, pixels
// and clip rectangle; the DIB... routines act on whatever is current and do nothing
// outside a bracket of the calling thread; EndDraw clears it and releases the lock.
// Brackets are not nested.
//
// Threads: frames may be drawn on any thread. Every setter that rebuilds the DIB or
// marks it for rebuilding takes the drawing lock, so one from another thread waits for
// the running frame. Lock order: a control's canvas lock before the drawing lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/MMObjVis.h"
#include "vcl/Graphics.h"
#include "win/SyncObjs.h"

MM_DECLARE_EXCEPTION(EMMDIBError, Exception);

// The process-wide DIB drawing lock.
TCriticalSection& DIBDrawingLock();

class TMMDIBCanvas : public TCanvas {
  MM_DECLARE_CLASS(TMMDIBCanvas, TCanvas)
 public:
  // A 1 x 1 DIB of 8 bits exists after construction; its clip rectangle is empty until
  // the first size change.
  explicit TMMDIBCanvas(TControl* AOwner);
  ~TMMDIBCanvas() override;

  int32_t BitsPerPixel() const { return FBitsPerPixel; }
  // 8 or 24, else "Bitlength not supported yet"; rebuilds.
  void SetBitsPerPixel(int32_t Value);
  bool PaletteRealize() const { return FPaletteRealize; }
  void SetPaletteRealize(bool Value);
  // Realise in the foreground (True) or background at BlitTo; no rebuild.
  bool PaletteMapped() const { return FPaletteMapped; }
  void SetPaletteMapped(bool Value);
  TBitmap* BackGroundBitmap() const { return FBackGroundBitmap; }
  // Copies Value (nil clears); the change rebuilds.
  void SetBackGroundBitmap(TBitmap* Value);
  bool StretchBackGround() const { return FStretchBackGround; }
  void SetStretchBackGround(bool Value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value) { SetBounds(0, 0, Value, Height()); }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value) { SetBounds(0, 0, Width(), Value); }
  // The position is ignored. A new size marks the DIB for rebuilding at its next use
  // (its pixels are then lost); the same size does nothing.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);

  // Entries 10 to 246 from a caller's palette (version 0x300 or later, at most 256
  // entries; anything else is dropped); nil removes it. Rebuilds.
  void SetCustomPalette(const LOGPALETTE* LogPalette);
  // Animated palette entries (8-bit surfaces): Count of them end at entry 246.
  int32_t GetAnimatedCount() const { return int32_t(FAnimated.size()); }
  void SetAnimatedCount(int32_t Count);
  int32_t AnimatedIndex(int32_t N) const { return FFirstAnimated + N; }
  void SetAnimatedColor(int32_t Index, TColor Color);
  // A batch of colour changes shows at the outermost EndAnimate.
  void BeginAnimate();
  void EndAnimate();

  // The pixel value of a colour: its RGB value at 24 bits, its nearest palette entry at 8.
  uint32_t NearestColor(TColor Color);
  // The current DIB's drawing colour.
  void SetDrawColor(TColor Color);
  void SetDrawColorRGB(uint32_t RGB);
  void SetDrawIndex(uint32_t Value);

  void BeginDraw();
  void EndDraw();
  // Copies the DIB to DC (the handle is forced first, which may rebuild it).
  void BlitTo(HDC DC, const TRect& Rect, int32_t XSrc, int32_t YSrc);

  HPALETTE Palette() const { return FPalette; }
  // The pixels of the DIB and of the rendered background (null without one).
  uint8_t* Surface() const { return FBits; }
  uint8_t* BackGroundSurface() const { return FBackBits; }
  bool Idle() const { return FIdle; }

  // The direct routines (on the current DIB; see the file's head). Color arguments are
  // pixel values: a palette index at 8 bits, an RGB value (red lowest) at 24.
  void DIBSetPixel(int32_t X, int32_t Y, uint32_t Color);
  // -1 outside the clip rectangle.
  int32_t DIBGetPixel(int32_t X, int32_t Y);
  void DIBMoveTo(int32_t X, int32_t Y);
  void DIBLineTo(int32_t X, int32_t Y);
  void DIBLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void DIBXorLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void DIBHLine(int32_t X1, int32_t X2, int32_t Y);
  void DIBHLineDashed(int32_t X1, int32_t X2, int32_t Y);
  void DIBHLineDotted(int32_t X1, int32_t X2, int32_t Y, int32_t Step);
  void DIBVLine(int32_t X, int32_t Y1, int32_t Y2);
  void DIBVLineDashed(int32_t X, int32_t Y1, int32_t Y2);
  void DIBVLineDotted(int32_t X, int32_t Y1, int32_t Y2, int32_t Step);
  void DIBVLineXor(int32_t X, int32_t Y1, int32_t Y2);
  void DIBVLineXorNot(int32_t X, int32_t Y1, int32_t Y2);
  // 8 bits only: Count palette indexes down column X from row Y.
  void DIBVLinePixels(int32_t X, int32_t Y, const uint8_t* Source, int32_t Count);
  void DIBFrameRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void DIBFillRect(const TRect& Rect);
  void DIBInvertRect(const TRect& Rect);
  // Interlaced 1: one pixel of every 2 x 2 cell; anything else: DIBFillRect.
  void DIBFillRectLines(const TRect& Rect, int32_t Interlaced);
  // The whole DIB, ignoring the clip rectangle.
  void DIBClear();
  // From a pixel buffer of the current DIB's geometry (the background, or the DIB).
  void DIBCopyRect(const uint8_t* Source, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t XSrc, int32_t YSrc);
  // Angles in degrees, counter-clockwise from the right; angles and radii are 16-bit.
  void DIBArc(int32_t X, int32_t Y, int32_t StartAngle, int32_t EndAngle, int32_t RadiusX, int32_t RadiusY);
  void DIBEllipse(int32_t X, int32_t Y, int32_t RadiusX, int32_t RadiusY);

 protected:
  void CreateHandle() override;

 private:
  void CheckDIB();
  void RecreateDIB();
  void CreateDIB();
  void FreeDIB();
  void BackGroundChanged(TObject* Sender);

  TControl* FOwner;
  HDC FMemoryDC = nullptr;
  std::atomic<int32_t> FBitsPerPixel{8};
  HGDIOBJ FOldBitmap = nullptr;
  HBITMAP FDIB = nullptr;
  HBITMAP FBackDIB = nullptr;
  BITMAPINFO* FBitmapInfo = nullptr;
  HPALETTE FPalette = nullptr;
  LOGPALETTE* FCustomPalette = nullptr;
  bool FPaletteRealize = false;
  bool FPaletteMapped = false;
  uint8_t* FBits = nullptr;
  uint8_t* FBackBits = nullptr;
  std::atomic<int32_t> FWidth{1};
  std::atomic<int32_t> FHeight{1};
  TRect FClipRect{};
  TBitmap* FBackGroundBitmap = nullptr;
  bool FStretchBackGround = true;
  bool FDirty = false;
  std::atomic<bool> FIdle{true};
  int32_t FFirstAnimated = 256;
  std::vector<uint32_t> FAnimated;  // the placeholder colour of each animated entry
  int32_t FAnimateDepth = 0;
  std::vector<uint32_t> FQueued;  // RGB colours of the animated entries while a batch is open
  int32_t FRequestedAnimated = 0;
};

// Runs Draw inside one bracket of direct drawing on DIB. When Draw raises, the bracket
// is closed too (the drawing lock is the process's) and the exception passed on.
template <class TDraw>
void DrawOnDIB(TMMDIBCanvas* DIB, TDraw&& Draw) {
  DIB->BeginDraw();
  try {
    Draw();
  } catch (...) {
    DIB->EndDraw();
    throw;
  }
  DIB->EndDraw();
}

// A bar of equal spots across the whole thickness of an area (the LED bars of the level
// display and the LED gauge): as many spots as fit the length, centred, counted from 1 at
// the start end (left, or bottom for a vertical bar; the other end when reversed), and
// three zones that end at the spots Zone1End and Zone2End.
struct TMMSpotBar {
  bool Vertical = false;
  bool Reversed = false;
  int32_t Width = 1;  // the area
  int32_t Height = 1;
  int32_t SpotWidth = 1;  // along the bar, at least 1
  int32_t SpotSpace = 1;
  int32_t Spots = 1;   // from Calc
  int32_t Margin = 0;  // offset of the first spot
  int32_t Zone1End = 0;
  int32_t Zone2End = 0;
  // Spots, Margin and the zone ends (Point1 and Point2 percent of the spots).
  void Calc(int32_t Point1, int32_t Point2);
  TRect SpotRect(int32_t N) const;
  // 0, 1 or 2.
  int32_t ZoneOf(int32_t N) const { return N > Zone2End ? 2 : N > Zone1End ? 1 : 0; }
  // Fills spots 1..Count on the current DIB in their zone's colour, interlaced with Doted.
  void Draw(TMMDIBCanvas* DIB, int32_t Count, const TColor Colors[3], bool Doted) const;
};

// The colour conversions of the animated entries: an RGBQUAD as a word (red x 65536 +
// green x 256 + blue) and a palette entry flagged PC_RESERVED.
uint32_t ColorToRGBQuad(TColor Value);
TColor RGBQuadToColor(uint32_t Value);
PALETTEENTRY ColorToPaletteEntry(TColor Value);

// ---------------------------------------------------------------------------------
// The DIB graphic control.

using TMMPaintDirectProc = TDelegate<void(bool Arg)>;

// A window-less control with a bevel that draws its frames on a DIB canvas following
// its size, restores a background bitmap (or its colour) at the start of each frame,
// and can draw a frame at once into its parent's window (PaintDirect).
class TMMDIBGraphicControl : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMDIBGraphicControl, TMMGraphicControl)
 public:
  explicit TMMDIBGraphicControl(TComponent* AOwner);
  ~TMMDIBGraphicControl() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  HPALETTE GetPalette() override;

  int32_t Tag2() const { return FTag2; }
  void SetTag2(int32_t Value) { FTag2 = Value; }
  TBitmap* BackGroundDIB() const { return FBackGroundDIB; }
  void SetBackGroundDIB(TBitmap* Value);
  bool UseBackGroundDIB() const { return FUseBackGroundDIB; }
  void SetUseBackGroundDIB(bool Value);
  bool PaletteRealize() const { return FDIBCanvas->PaletteRealize(); }
  void SetPaletteRealize(bool Value);
  bool PaletteMapped() const { return FDIBCanvas->PaletteMapped(); }
  void SetPaletteMapped(bool Value);
  int32_t BitsPerPixel() const { return FDIBCanvas->BitsPerPixel(); }
  virtual void SetBitsPerPixel(int32_t Value);
  TMMDIBCanvas* DIBCanvas() const { return FDIBCanvas; }

  // Restores the whole background (or fills with Color) inside a frame's bracket.
  virtual void DrawBackGround();
  // Runs Proc(Arg) at once on the parent window's device context, clipped to the
  // control, unless the control is hidden, has no parent window or is not visible there.
  void PaintDirect(bool Arg, TMMPaintDirectProc Proc);

 protected:
  void Loaded() override;

 private:
  void BackGroundDIBChanged(TObject* Sender);
  bool Designing() const { return FComponentState.Contains(csDesigning); }

  int32_t FTag2 = 0;
  TMMDIBCanvas* FDIBCanvas = nullptr;
  TBitmap* FBackGroundDIB = nullptr;
  bool FUseBackGroundDIB = false;
  bool FLoadedUseBackGroundDIB = false;
};
