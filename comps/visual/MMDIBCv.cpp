/*
 * Builds the memory bitmap behind a canvas, with its palette, animated entries and rendered
 * background, and ties it to a window-less control. A setter that changes what the bitmap holds
 * rebuilds it at once through RecreateDIB; a new size only sets FDirty, and the next CheckDIB does
 * the work. BeginDraw copies geometry, pixels and clip into the state returned by Current and
 * keeps the drawing lock until EndDraw; FIdle is false in between, and a rebuild then raises. The
 * control passes size, depth, palette and background on to its canvas.
 */
#include "MMDIBCv.h"

#include <algorithm>
#include <cstring>

#include "MMDIB.h"
#include "MMDIBCvPrivate.h"
#include "core/MMUtils.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMDIBCanvas, P) {
  P.Integer("BitsPerPixel", &TMMDIBCanvas::BitsPerPixel, &TMMDIBCanvas::SetBitsPerPixel);
  P.Boolean("PaletteRealize", &TMMDIBCanvas::PaletteRealize, &TMMDIBCanvas::SetPaletteRealize).Default(false);
  P.Boolean("PaletteMapped", &TMMDIBCanvas::PaletteMapped, &TMMDIBCanvas::SetPaletteMapped).Default(false);
  P.Object("BackGroundBitmap", &TMMDIBCanvas::BackGroundBitmap, &TMMDIBCanvas::SetBackGroundBitmap);
  P.Boolean("StretchBackGround", &TMMDIBCanvas::StretchBackGround, &TMMDIBCanvas::SetStretchBackGround).Default(true);
  P.Integer("Width", &TMMDIBCanvas::Width, &TMMDIBCanvas::SetWidth).Default(1);
  P.Integer("Height", &TMMDIBCanvas::Height, &TMMDIBCanvas::SetHeight).Default(1);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMDIBGraphicControl, P) {
  P.Integer("Tag2", &TMMDIBGraphicControl::Tag2, &TMMDIBGraphicControl::SetTag2);
}

using mmdibcv::Current;
using mmdibcv::TCurrentDIB;

// The lock is created on the first call, which the language makes thread-safe, so it does not
// depend on the order in which statics are constructed.
TCriticalSection& DIBDrawingLock() {
  // Lives as long as the process: frames may still be drawn while statics go away.
  static TCriticalSection* Lock = new TCriticalSection;
  return *Lock;
}

namespace {

// Holds the drawing lock for a scope.
class TDrawingGuard {
 public:
  // Guards nest: the canvas constructor holds the lock while CreateHandle enters it again, so it
  // has to be recursive.
  TDrawingGuard() { DIBDrawingLock().Enter(); }
  ~TDrawingGuard() { DIBDrawingLock().Leave(); }
  TDrawingGuard(const TDrawingGuard&) = delete;
  TDrawingGuard& operator=(const TDrawingGuard&) = delete;
};

// The low byte is blue: 0xFF8000 gives blue 0, green 128, red 255.
RGBQUAD QuadOf(uint32_t V) { return RGBQUAD{BYTE(V), BYTE(V >> 8), BYTE(V >> 16), 0}; }

// The smallest value red + 256 x green + 65536 x blue that no entry has.
uint32_t FindUnusedColor(const LOGPALETTE* Pal) {
  std::vector<uint32_t> Used;
  for (int32_t I = 0; I < 256; ++I) {
    const PALETTEENTRY& E = Pal->palPalEntry[I];
    Used.push_back(uint32_t(E.peRed) | (uint32_t(E.peGreen) << 8) | (uint32_t(E.peBlue) << 16));
  }
  std::sort(Used.begin(), Used.end());
  uint32_t V = 0;
  // In sorted order V moves up past each value it meets, duplicates change nothing, and the first
  // larger value ends the search: 0, 0, 1, 3 gives 2.
  for (uint32_t U : Used) {
    if (U == V) ++V;
    if (U > V) break;
  }
  return V;
}

// Owns the temporary global blocks of a rebuild.
struct TBlock {
  void* P = nullptr;
  // Also runs when CreateDIB leaves by an exception, which is why the blocks go into a TBlock as
  // soon as they are allocated.
  ~TBlock() { GlobalBlockFree(P); }
};

}  // namespace

// Swaps red and blue: 0x0000FF (red) becomes 0xFF0000. The top byte is dropped, so a system colour
// has to pass through ColorToRGB first, as SetAnimatedColor does.
uint32_t ColorToRGBQuad(TColor Value) {
  uint32_t C = uint32_t(Value);
  return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}
TColor RGBQuadToColor(uint32_t Value) {
  return TColor(((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF));
}
// AnimatePalette changes only entries flagged PC_RESERVED, so an animated entry built without the
// flag would keep its colour.
PALETTEENTRY ColorToPaletteEntry(TColor Value) {
  uint32_t C = uint32_t(Value);
  return PALETTEENTRY{BYTE(C), BYTE(C >> 8), BYTE(C >> 16), PC_RESERVED};
}

// ---------------------------------------------------------------------------------
// The canvas.

TMMDIBCanvas::TMMDIBCanvas(TControl* AOwner) : FOwner(AOwner) {
  // The bitmap must exist before CreateHandle, because the first CreateDIB already asks whether it
  // is empty.
  FBackGroundBitmap = new TBitmap;
  FBackGroundBitmap->OnChange = TNotifyEvent(this, &TMMDIBCanvas::BackGroundChanged);
  TDrawingGuard G;
  CreateHandle();
}

TMMDIBCanvas::~TMMDIBCanvas() {
  {
    TDrawingGuard G;
    // FreeDIB needs the memory DC to select the old bitmap back, so the DC is deleted after it.
    // OnChange is cleared before the bitmap goes, so that no late notification starts a rebuild.
    FreeDIB();
    FBackGroundBitmap->OnChange = nullptr;
    FBackGroundBitmap->Free();
    SetHandle(nullptr);
    if (FMemoryDC) DeleteDC(FMemoryDC);
    FMemoryDC = nullptr;
    GlobalBlockFree(FCustomPalette);
  }
}

// The memory DC is created once and outlives the rebuilds; only the DIB selected into it changes.
// A new DC sets FDirty, so CheckDIB builds the first DIB here.
void TMMDIBCanvas::CreateHandle() {
  TDrawingGuard G;
  if (!FMemoryDC) {
    FMemoryDC = CreateCompatibleDC(nullptr);
    if (!FMemoryDC) throw EMMDIBError("Unable to access DIB device context");
    FDirty = true;
  }
  CheckDIB();
}

void TMMDIBCanvas::CheckDIB() {
  if (FDirty) RecreateDIB();
}

void TMMDIBCanvas::SetBounds(int32_t, int32_t, int32_t AWidth, int32_t AHeight) {
  TDrawingGuard G;
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  // The clip takes the size as given while the DIB is at least 1 x 1: a size of 0 x 20 gives a DIB
  // of 1 x 20 and an empty clip.
  FClipRect = TRect{0, 0, AWidth, AHeight};
  // Without a handle, the next use of the canvas goes through CreateHandle and its CheckDIB;
  // otherwise GDI drawing would go on in the DIB of the old size.
  SetHandle(nullptr);
  FDirty = true;
}

void TMMDIBCanvas::RecreateDIB() {
  TDrawingGuard G;
  // Other threads wait at the lock, but it lets the drawing thread itself through. A rebuild in
  // mid-frame would free the pixels that Current().Bits still points to.
  if (!FIdle) {
    std::string Owner = FOwner ? FOwner->ClassName() : ClassName();
    throw EMMDIBError(Owner + ": Attempt to create new DIB while initialized for drawing");
  }
  FreeDIB();
  CreateDIB();
}

void TMMDIBCanvas::FreeDIB() {
  if (FBackDIB) DeleteObject(FBackDIB);
  FBackDIB = nullptr;
  FBackBits = nullptr;
  if (FDIB) {
    // GDI does not delete a bitmap that is selected into a DC, so the previous one goes back
    // first.
    if (FMemoryDC && FOldBitmap) SelectObject(FMemoryDC, FOldBitmap);
    DeleteObject(FDIB);
  }
  FDIB = nullptr;
  FOldBitmap = nullptr;
  FBits = nullptr;
  if (FPalette) DeleteObject(FPalette);
  FPalette = nullptr;
  GlobalBlockFree(FBitmapInfo);
}

void TMMDIBCanvas::CreateDIB() {
  if (!FMemoryDC) return;
  const int32_t W = std::max<int32_t>(FWidth, 1), H = std::max<int32_t>(FHeight, 1);
  FBitmapInfo = CreateBitmapInfo(FBitsPerPixel, DIBOrientation, W, H, false);
  FBitmapInfo->bmiHeader.biWidth = W;
  FBitmapInfo->bmiHeader.biHeight = H * DIBOrientation;
  TBlock PalBlock, BackInfo, BackBits;
  auto* Pal = CreateSystemPalette();
  PalBlock.P = Pal;
  PALETTEENTRY* E = Pal->palPalEntry;
  // A background bitmap takes precedence: the custom palette is used only when there is none.
  const bool HasBack = !FBackGroundBitmap->Empty();
  if (HasBack) {
    DWORD InfoSize = 0, ImageSize = 0;
    GetDIBSizes(FBackGroundBitmap, InfoSize, ImageSize);
    BackInfo.P = GlobalBlockAlloc(InfoSize);
    BackBits.P = GlobalBlockAlloc(ImageSize);
    GetDIB(FBackGroundBitmap, FBackGroundBitmap->Palette(), BackInfo.P, BackBits.P);
    // Entries 10 to 244 of the bitmap's own colour table, as far as it has them.
    const auto* Colors = reinterpret_cast<const RGBQUAD*>(static_cast<const uint8_t*>(BackInfo.P) + 40);
    // An information block of 1064 bytes holds (1064 - 40) / 4 = 256 colours, one of 40 bytes
    // none; then entries 10 to 244 stay as CreateSystemPalette left them.
    const uint32_t Count = (InfoSize - 40) / 4;
    for (uint32_t I = 10; I <= 244 && I < Count; ++I)
      E[I] = PALETTEENTRY{Colors[I].rgbRed, Colors[I].rgbGreen, Colors[I].rgbBlue, 0};
  } else if (FCustomPalette) {
    for (int32_t I = 10; I <= 246; ++I) {
      const PALETTEENTRY& C = FCustomPalette->palPalEntry[I];
      E[I] = PALETTEENTRY{C.peRed, C.peGreen, C.peBlue, PC_NOCOLLAPSE};
    }
  }
  FAnimated.clear();
  // 256 stands for no animated entries: it lies past the last index, so the test against
  // FFirstAnimated below holds for the whole table.
  FFirstAnimated = 256;
  if (FRequestedAnimated > 0) {
    // Ten animated colours start at 247 - 10 = 237 and fill 237 to 246. Each placeholder is stored
    // before the next search, so no two are the same.
    FFirstAnimated = 247 - FRequestedAnimated;
    for (int32_t I = FFirstAnimated; I <= 246; ++I) {
      uint32_t V = FindUnusedColor(Pal);
      E[I] = ColorToPaletteEntry(TColor(V));
      FAnimated.push_back(V);
    }
  }
  auto* Slots = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(FBitmapInfo) + 40);
  // The DIB's colour table repeats the palette index for index, since drawing takes its pixel
  // values from FPalette. The 256 slots exist at 24 bits too, so the loop needs no test of the
  // depth.
  for (int32_t I = 0; I < 256; ++I)
    Slots[I] = RGBQUAD{E[I].peBlue, E[I].peGreen, E[I].peRed,
                       BYTE(I >= 10 && I <= 245 && I < FFirstAnimated ? PC_NOCOLLAPSE : 0)};
  FPalette = CreatePalette(Pal);
  if (HasBack) {
    void* Bits = nullptr;
    // The background is rendered once with the same information block as the DIB, so it shares its
    // row layout and palette indexes and a frame can copy its pixels directly.
    FBackDIB = CreateDIBSection(FMemoryDC, FBitmapInfo, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (!FBackDIB) throw EMMDIBError(Format("Unable to create a DIB of %d x %d pixels", W, H));
    FBackBits = static_cast<uint8_t*>(Bits);
    HGDIOBJ Old = SelectObject(FMemoryDC, FBackDIB);
    SetStretchBltMode(FMemoryDC, COLORONCOLOR);
    const auto* Info = static_cast<const BITMAPINFO*>(BackInfo.P);
    const int32_t BW = FBackGroundBitmap->Width(), BH = FBackGroundBitmap->Height();
    if (FStretchBackGround) {
      StretchDIBits(FMemoryDC, 0, 0, W, H, 0, 0, BW, BH, BackBits.P, Info, DIB_RGB_COLORS, SRCCOPY);
    } else {
      // Tiles start at multiples of the bitmap's size, and GDI cuts the last ones at the edge: a
      // width of 100 with tiles of 40 draws at 0, 40 and 80.
      for (int32_t Y = 0; Y < H; Y += BH)
        for (int32_t X = 0; X < W; X += BW)
          StretchDIBits(FMemoryDC, X, Y, BW, BH, 0, 0, BW, BH, BackBits.P, Info, DIB_RGB_COLORS, SRCCOPY);
    }
    SelectObject(FMemoryDC, Old);
  }
  void* Bits = nullptr;
  FDIB = CreateDIBSection(FMemoryDC, FBitmapInfo, DIB_RGB_COLORS, &Bits, nullptr, 0);
  if (!FDIB) throw EMMDIBError(Format("Unable to create a DIB of %d x %d pixels", W, H));
  FBits = static_cast<uint8_t*>(Bits);
  FOldBitmap = SelectObject(FMemoryDC, FDIB);
  PatBlt(FMemoryDC, 0, 0, W, H, BLACKNESS);
  SetHandle(FMemoryDC);
  // Cleared last, so that a build begun by CheckDIB that raises is tried again at the next check.
  FDirty = false;
}

void TMMDIBCanvas::SetBitsPerPixel(int32_t Value) {
  TDrawingGuard G;
  if (Value == FBitsPerPixel) return;
  if (Value != 8 && Value != 24) throw EMMDIBError("Bitlength not supported yet");
  int32_t Old = FBitsPerPixel;
  FBitsPerPixel = Value;
  try {
    // During a frame RecreateDIB raises before it frees anything, so the old depth still matches
    // the DIB. After a later failure the old DIB is gone and the new depth stays.
    RecreateDIB();
  } catch (...) {
    // Refused during a frame: the depth stays what the DIB has.
    if (!FIdle) FBitsPerPixel = Old;
    throw;
  }
}

void TMMDIBCanvas::SetBackGroundBitmap(TBitmap* Value) {
  TDrawingGuard G;
  if (Value == FBackGroundBitmap) return;
  FBackGroundBitmap->Assign(Value);
}

// Called through OnChange, so editing the bitmap returned by BackGroundBitmap rebuilds the DIB as
// well, and raises during a frame.
void TMMDIBCanvas::BackGroundChanged(TObject*) {
  TDrawingGuard G;
  RecreateDIB();
}

void TMMDIBCanvas::SetStretchBackGround(bool Value) {
  TDrawingGuard G;
  if (Value == FStretchBackGround) return;
  FStretchBackGround = Value;
  if (!FBackGroundBitmap->Empty()) RecreateDIB();
}

void TMMDIBCanvas::SetCustomPalette(const LOGPALETTE* LogPalette) {
  TDrawingGuard G;
  GlobalBlockFree(FCustomPalette);
  // The limit of 256 entries keeps the copy inside the block: 4 + 256 x 4 = 1028 of 1032 bytes.
  if (LogPalette && LogPalette->palVersion >= 0x300 && LogPalette->palNumEntries <= 256) {
    FCustomPalette = static_cast<LOGPALETTE*>(GlobalBlockAlloc(8 + 256 * 4));
    // The header and the entries the caller's palette has, nothing beyond them.
    std::memcpy(FCustomPalette, LogPalette, 4 + size_t(LogPalette->palNumEntries) * 4);
  }
  RecreateDIB();
}

void TMMDIBCanvas::SetPaletteRealize(bool Value) {
  TDrawingGuard G;
  if (Value == FPaletteRealize) return;
  FPaletteRealize = Value;
  RecreateDIB();
}

void TMMDIBCanvas::SetPaletteMapped(bool Value) {
  TDrawingGuard G;
  FPaletteMapped = Value;
}

void TMMDIBCanvas::SetAnimatedCount(int32_t Count) {
  TDrawingGuard G;
  // With 236 colours the first animated entry is 247 - 236 = 11, which leaves the static entries 0
  // to 9 alone.
  if (Count < 0 || Count > 236) throw EMMDIBError("Invalid count of animated colors");
  if (Count == GetAnimatedCount()) return;
  FRequestedAnimated = Count;
  RecreateDIB();
}

void TMMDIBCanvas::SetAnimatedColor(int32_t Index, TColor Color) {
  TDrawingGuard G;
  if (Index < 0 || Index >= GetAnimatedCount()) throw EMMDIBError("Invalidate animated color index");
  TColor C = ColorToRGB(Color);
  // In a batch only the queue changes; EndAnimate writes it to the DIB and the palette.
  if (FAnimateDepth > 0) {
    FQueued[size_t(Index)] = uint32_t(C);
    return;
  }
  RGBQUAD Quads[256];
  PALETTEENTRY Entries[256];
  if (GetDIBColorTable(FMemoryDC, 0, 256, Quads) < 256 || GetPaletteEntries(FPalette, 0, 256, Entries) < 256)
    throw EMMDIBError("Get palette entries failed");
  const int32_t I = FFirstAnimated + Index;
  // The new colour goes into the DIB's colour table and the logical palette alike, which must
  // agree entry by entry.
  Quads[I] = QuadOf(ColorToRGBQuad(C));
  Entries[I] = ColorToPaletteEntry(C);
  if (SetDIBColorTable(FMemoryDC, 0, 256, Quads) < 256) throw EMMDIBError("Set palette entries failed");
  if (!AnimatePalette(FPalette, 0, 256, Entries)) throw EMMDIBError("Animation of palette entries failed");
}

void TMMDIBCanvas::BeginAnimate() {
  TDrawingGuard G;
  ++FAnimateDepth;
  if (FAnimateDepth != 1 || FAnimated.empty()) return;
  std::vector<RGBQUAD> Quads(FAnimated.size());
  if (GetDIBColorTable(FMemoryDC, UINT(FFirstAnimated), UINT(Quads.size()), Quads.data()) < Quads.size())
    throw EMMDIBError("Get palette entries failed");
  FQueued.clear();
  // The queue starts with the colours now shown, so entries that the batch does not set are
  // written back unchanged.
  for (const RGBQUAD& Q : Quads)
    FQueued.push_back(
        uint32_t(RGBQuadToColor(uint32_t(Q.rgbBlue) | (uint32_t(Q.rgbGreen) << 8) | (uint32_t(Q.rgbRed) << 16))));
}

void TMMDIBCanvas::EndAnimate() {
  TDrawingGuard G;
  // A surplus call is ignored, so the depth cannot fall below 0.
  if (FAnimateDepth == 0) return;
  if (--FAnimateDepth != 0 || FAnimated.empty()) return;
  std::vector<RGBQUAD> Quads;
  std::vector<PALETTEENTRY> Entries;
  for (uint32_t C : FQueued) {
    Quads.push_back(QuadOf(ColorToRGBQuad(TColor(C))));
    Entries.push_back(ColorToPaletteEntry(TColor(C)));
  }
  FQueued.clear();
  if (SetDIBColorTable(FMemoryDC, UINT(FFirstAnimated), UINT(Quads.size()), Quads.data()) < Quads.size())
    throw EMMDIBError("Set palette entries failed");
  if (!AnimatePalette(FPalette, UINT(FFirstAnimated), UINT(Entries.size()), Entries.data()))
    throw EMMDIBError("Animation of palette entries failed");
}

uint32_t TMMDIBCanvas::NearestColor(TColor Color) {
  uint32_t RGB = uint32_t(ColorToRGB(Color));
  // This answer does not need FPalette, so the lock is taken only for 8 bits.
  if (FBitsPerPixel > 8) return RGB;
  TDrawingGuard G;
  return GetNearestPaletteIndex(FPalette, RGB);
}

void TMMDIBCanvas::SetDrawColor(TColor Color) { SetDrawColorRGB(uint32_t(ColorToRGB(Color))); }

void TMMDIBCanvas::SetDrawColorRGB(uint32_t RGB) {
  TDrawingGuard G;
  if (FBitsPerPixel == 24) {
    Current().Color = RGB;
    return;
  }
  uint32_t Index = GetNearestPaletteIndex(FPalette, RGB) & 0xFF;
  // Repeats the index in all four bytes of the word: index 0x1C becomes 0x1C1C1C1C, four 8-bit
  // pixels.
  Current().Color = Index * 0x01010101u;
}

void TMMDIBCanvas::SetDrawIndex(uint32_t Value) {
  TDrawingGuard G;
  Current().Color = FBitsPerPixel == 24 ? Value : (Value & 0xFF) * 0x01010101u;
}

void TMMDIBCanvas::BeginDraw() {
  // No scope guard here, as the lock stays held until EndDraw. If preparing raises, the lock is
  // released and no bracket is open, so the caller must not call EndDraw; DrawOnDIB therefore
  // calls BeginDraw outside its try block.
  DIBDrawingLock().Enter();
  try {
    Changing();
    CheckDIB();
  } catch (...) {
    DIBDrawingLock().Leave();
    throw;
  }
  TCurrentDIB& D = Current();
  D.BitsPerPixel = FBitsPerPixel;
  D.BytesPerPixel = FBitsPerPixel / 8;
  // The DIB's own size: a canvas of no size has a 1 x 1 DIB and an empty clip.
  D.Width = std::max<int32_t>(FWidth, 1);
  D.Height = std::max<int32_t>(FHeight, 1);
  // Rounds up to a multiple of 4: 5 pixels take 8 bytes at 8 bits and 16 at 24 bits.
  D.Stride = (D.Width * D.BytesPerPixel + 3) & ~3;
  // Rows are stored bottom-up, so one row down on the screen is one stride back in memory.
  D.RowStep = -DIBOrientation * D.Stride;
  D.Bits = FBits;
  D.PenX = D.PenY = 0;
  D.Clip = FClipRect;
  FIdle = false;
  ++mmdibcv::BracketDepth;
  // GDI may still hold batched calls for this DIB; they must be finished before pixels are written
  // directly.
  GdiFlush();
}

void TMMDIBCanvas::EndDraw() {
  TCurrentDIB& D = Current();
  D.PenX = D.PenY = 0;
  D.Width = D.Height = 0;
  D.Stride = 0;
  D.Bits = nullptr;
  if (mmdibcv::BracketDepth > 0) --mmdibcv::BracketDepth;
  // Set before Changed, so that a handler may resize or rebuild the canvas without being refused.
  FIdle = true;
  try {
    Changed();
  } catch (...) {
    DIBDrawingLock().Leave();
    throw;
  }
  DIBDrawingLock().Leave();
}

void TMMDIBCanvas::BlitTo(HDC DC, const TRect& Rect, int32_t XSrc, int32_t YSrc) {
  TDrawingGuard G;
  HDC Own = Handle();
  if (!Own || !DC) return;
  const int32_t W = Rect.right - Rect.left, H = Rect.bottom - Rect.top;
  if (FPaletteRealize) {
    // The last argument of SelectPalette asks for background use, hence the negation. The old
    // palette is selected again after the copy because the DC belongs to the caller.
    HPALETTE Old = SelectPalette(DC, FPalette, !FPaletteMapped);
    RealizePalette(DC);
    BitBlt(DC, Rect.left, Rect.top, W, H, FMemoryDC, XSrc, YSrc, SRCCOPY);
    SelectPalette(DC, Old, !FPaletteMapped);
    RealizePalette(DC);
  } else {
    BitBlt(DC, Rect.left, Rect.top, W, H, FMemoryDC, XSrc, YSrc, SRCCOPY);
  }
  // Completes the copy while the lock is held, before another thread can write to the pixels.
  GdiFlush();
}

// ---------------------------------------------------------------------------------
// The DIB graphic control.

TMMDIBGraphicControl::TMMDIBGraphicControl(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  FDIBCanvas = new TMMDIBCanvas(this);
  FBackGroundDIB = new TBitmap;
  FBackGroundDIB->OnChange = TNotifyEvent(this, &TMMDIBGraphicControl::BackGroundDIBChanged);
}

TMMDIBGraphicControl::~TMMDIBGraphicControl() {
  // Cleared first, so that freeing the bitmap cannot call back into the control. The canvas keeps
  // its own copy of the background and does not need this one.
  FBackGroundDIB->OnChange = nullptr;
  FBackGroundDIB->Free();
  FDIBCanvas->Free();
}

void TMMDIBGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A mere move keeps the pixels, as the canvas returns early for an unchanged size.
  FDIBCanvas->SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMDIBGraphicControl::Loaded() {
  // The inherited call ends the loading state; before it, SetUseBackGroundDIB would only store the
  // value again.
  inherited::Loaded();
  SetUseBackGroundDIB(FLoadedUseBackGroundDIB);
}

HPALETTE TMMDIBGraphicControl::GetPalette() {
  if (PaletteRealize()) return FDIBCanvas->Palette();
  return inherited::GetPalette();
}

void TMMDIBGraphicControl::SetPaletteRealize(bool Value) {
  if (Value == FDIBCanvas->PaletteRealize()) return;
  FDIBCanvas->SetPaletteRealize(Value);
  Invalidate();
}

void TMMDIBGraphicControl::SetPaletteMapped(bool Value) {
  if (Value == FDIBCanvas->PaletteMapped()) return;
  FDIBCanvas->SetPaletteMapped(Value);
  Invalidate();
}

void TMMDIBGraphicControl::SetBitsPerPixel(int32_t Value) {
  FDIBCanvas->SetBitsPerPixel(Value);
  Invalidate();
}

void TMMDIBGraphicControl::SetBackGroundDIB(TBitmap* Value) {
  if (Value == FBackGroundDIB) return;
  FBackGroundDIB->Assign(Value);
}

void TMMDIBGraphicControl::BackGroundDIBChanged(TObject*) {
  if (FComponentState.Contains(csLoading)) return;
  // In the designer, choosing a bitmap switches its use on and clearing it switches it off. At run
  // time the flag stays as it is.
  if (Designing()) {
    if (FBackGroundDIB->Empty()) {
      FDIBCanvas->SetPaletteRealize(false);
      FDIBCanvas->SetPaletteMapped(false);
      FUseBackGroundDIB = false;
    } else {
      FDIBCanvas->SetPaletteRealize(true);
      FUseBackGroundDIB = true;
    }
  }
  FDIBCanvas->SetBackGroundBitmap(FUseBackGroundDIB ? FBackGroundDIB : nullptr);
  Invalidate();
}

void TMMDIBGraphicControl::SetUseBackGroundDIB(bool Value) {
  if (FComponentState.Contains(csLoading)) {
    FLoadedUseBackGroundDIB = Value;
    return;
  }
  if (Value == FUseBackGroundDIB) return;
  // Asking for an empty bitmap leaves the flag false, so at run time the bitmap has to be assigned
  // first and its use switched on afterwards.
  FUseBackGroundDIB = Value && !FBackGroundDIB->Empty();
  FDIBCanvas->SetPaletteRealize(FUseBackGroundDIB);
  FDIBCanvas->SetBackGroundBitmap(FUseBackGroundDIB ? FBackGroundDIB : nullptr);
  Invalidate();
}

void TMMDIBGraphicControl::DrawBackGround() {
  if (FDIBCanvas->Surface() && FDIBCanvas->BackGroundSurface()) {
    FDIBCanvas->DIBCopyRect(FDIBCanvas->BackGroundSurface(), 0, 0, FDIBCanvas->Width(), FDIBCanvas->Height(), 0, 0);
  } else {
    // This branch leaves the control's colour as the current drawing colour, so a frame sets its
    // own colour after the background.
    FDIBCanvas->SetDrawColor(Color());
    FDIBCanvas->DIBClear();
  }
}

void TMMDIBGraphicControl::PaintDirect(bool Arg, TMMPaintDirectProc Proc) {
  PaintOnParent([&] {
    if (Proc) Proc(Arg);
  });
}
