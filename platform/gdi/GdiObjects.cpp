// Handles, device contexts and their state, clipping, pens, brushes, bitmaps,
// back-buffers and the system colours.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gdi/GdiPrivate.h"

namespace gdi {
std::shared_ptr<TFontObject> MakeFontObject(const LOGFONT& Log);
}

using namespace gdi;

// ---------------------------------------------------------------------------------
// Rectangles.

BOOL SetRect(RECT* R, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!R) return FALSE;
  *R = RECT{Left, Top, Right, Bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* R) { return SetRect(R, 0, 0, 0, 0); }
BOOL IsRectEmpty(const RECT* R) { return !R || R->left >= R->right || R->top >= R->bottom; }
// Right and bottom are exclusive: {0, 0, 10, 10} holds (9, 9) but not (10, 9).
BOOL PtInRect(const RECT* R, POINT P) {
  return R && P.x >= R->left && P.x < R->right && P.y >= R->top && P.y < R->bottom;
}
BOOL OffsetRect(RECT* R, int32_t DX, int32_t DY) {
  if (!R) return FALSE;
  R->left += DX;
  R->right += DX;
  R->top += DY;
  R->bottom += DY;
  return TRUE;
}
// Negative amounts shrink, and may turn a small rectangle inside out: {0, 0, 1, 1} by -1 becomes
// {1, 1, 0, 0}, which IsRectEmpty still reports as empty.
BOOL InflateRect(RECT* R, int32_t DX, int32_t DY) {
  if (!R) return FALSE;
  R->left -= DX;
  R->right += DX;
  R->top -= DY;
  R->bottom += DY;
  return TRUE;
}
BOOL IntersectRect(RECT* Dest, const RECT* Src1, const RECT* Src2) {
  if (!Dest || !Src1 || !Src2) return FALSE;
  RECT R;
  if (!Intersect(R, *Src1, *Src2)) {
    *Dest = RECT{};
    return FALSE;
  }
  *Dest = R;
  return TRUE;
}
BOOL UnionRect(RECT* Dest, const RECT* Src1, const RECT* Src2) {
  if (!Dest || !Src1 || !Src2) return FALSE;
  // An empty side is left out, since its coordinates would otherwise stretch the result;
  // ChangedSince relies on this when it starts from RECT{}.
  if (IsRectEmpty(Src1)) {
    *Dest = IsRectEmpty(Src2) ? RECT{} : *Src2;
  } else if (IsRectEmpty(Src2)) {
    *Dest = *Src1;
  } else {
    *Dest = RECT{std::min(Src1->left, Src2->left), std::min(Src1->top, Src2->top), std::max(Src1->right, Src2->right),
                 std::max(Src1->bottom, Src2->bottom)};
  }
  return !IsRectEmpty(Dest);
}
BOOL EqualRect(const RECT* R1, const RECT* R2) { return R1 && R2 && *R1 == *R2; }

namespace gdi {

// The new rectangle is complete before Dest is assigned, so Dest may be A or B, as in FillBrush
// and IntersectClipRect. Rectangles that only touch, such as 0 to 10 and 10 to 20, don't
// intersect, and an empty outcome becomes all zeros.
bool Intersect(RECT& Dest, const RECT& A, const RECT& B) {
  Dest =
      RECT{std::max(A.left, B.left), std::max(A.top, B.top), std::min(A.right, B.right), std::min(A.bottom, B.bottom)};
  if (Dest.left >= Dest.right || Dest.top >= Dest.bottom) {
    Dest = RECT{};
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Raster operation tables.

uint32_t Rop3(uint8_t T, uint32_t P, uint32_t S, uint32_t D) {
  switch (T) {
    case 0x00: return 0;
    case 0xFF: return White;
    case 0xCC: return S;
    case 0x88: return S & D;
    case 0xEE: return S | D;
    case 0x66: return S ^ D;
    case 0xF0: return P;
    case 0xAA: return D;
    default: break;
  }
  uint32_t R = 0;
  for (int I = 0; I < 8; ++I) {
    if (!((T >> I) & 1)) continue;
    R |= ((I & 4) ? P : ~P) & ((I & 2) ? S : ~S) & ((I & 1) ? D : ~D);
  }
  return R & White;
}

uint32_t Rop2(int32_t Mode, uint32_t P, uint32_t D) {
  // The modes count from 1, so Mode - 1 is the four-bit truth table itself. Mode 7 gives 6, binary
  // 0110: ~P & D and P & ~D, which together are P ^ D. Mode 13 gives 12, which leaves P.
  uint32_t T = uint32_t(Mode - 1) & 15;
  uint32_t R = 0;
  if (T & 1) R |= ~P & ~D;
  if (T & 2) R |= ~P & D;
  if (T & 4) R |= P & ~D;
  if (T & 8) R |= P & D;
  return R & White;
}

// ---------------------------------------------------------------------------------
// Handles.

HGDIOBJ Register(std::shared_ptr<TGdiObject> Object) { return CreateHandle(std::move(Object)); }

// The returned reference keeps the object alive for the caller even if another thread closes the
// handle meanwhile.
std::shared_ptr<TGdiObject> LookupObject(HGDIOBJ Handle) {
  if (!Handle) return nullptr;
  return ReferenceHandleAs<TGdiObject>(static_cast<HANDLE>(Handle));
}

std::shared_ptr<TDCObject> LookupDC(HDC DC) { return Lookup<TDCObject>(DC); }

}  // namespace gdi

namespace {

constexpr int32_t StockCount = 18;
// Beyond the stock indexes: the 1x1 monochrome bitmap every new memory DC starts with.
constexpr int32_t StockBitmapSlot = StockCount;

// One slot more than the stock indexes, for the default bitmap. A slot that isn't filled stays
// null, and GetStockObject returns that null.
struct TStock {
  HGDIOBJ Handles[StockCount + 1] = {};
};

std::shared_ptr<TPenObject> NewPen(UINT Style, int32_t Width, COLORREF Color) {
  auto Pen = std::make_shared<TPenObject>();
  Pen->Log.lopnStyle = Style;
  Pen->Log.lopnWidth.x = Width;
  Pen->Log.lopnColor = Color & 0xFFFFFF;
  return Pen;
}

std::shared_ptr<TBrushObject> NewBrush(UINT Style, COLORREF Color) {
  auto Brush = std::make_shared<TBrushObject>();
  Brush->Style = Style;
  Brush->Color = Color & 0xFFFFFF;
  return Brush;
}

LOGFONT StockFontLog(int32_t Index) {
  LOGFONT L;
  auto Face = [&L](const char* Name) { std::strncpy(L.lfFaceName, Name, LF_FACESIZE - 1); };
  switch (Index) {
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      L.lfHeight = 16;
      L.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
      Face("Courier New");
      break;
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT:
      // In a LOGFONT a negative height means the character height, a positive one the height of
      // the whole cell.
      L.lfHeight = -11;
      Face("MS Sans Serif");
      break;
    default:  // SYSTEM_FONT, DEVICE_DEFAULT_FONT
      L.lfHeight = 16;
      L.lfWeight = FW_BOLD;
      Face("System");
      break;
  }
  return L;
}

const TStock& Stock() {
  // Built once on first use, with other threads waiting until it is done. The table is not freed,
  // which fits handles that live for the whole process.
  static const TStock* Table = [] {
    auto* T = new TStock;
    auto Add = [T](int32_t Index, std::shared_ptr<TGdiObject> Obj) {
      Obj->Stock = true;
      T->Handles[Index] = Register(std::move(Obj));
    };
    Add(WHITE_BRUSH, NewBrush(BS_SOLID, RGB(255, 255, 255)));
    Add(LTGRAY_BRUSH, NewBrush(BS_SOLID, RGB(192, 192, 192)));
    Add(GRAY_BRUSH, NewBrush(BS_SOLID, RGB(128, 128, 128)));
    Add(DKGRAY_BRUSH, NewBrush(BS_SOLID, RGB(64, 64, 64)));
    Add(BLACK_BRUSH, NewBrush(BS_SOLID, RGB(0, 0, 0)));
    Add(NULL_BRUSH, NewBrush(BS_NULL, 0));
    Add(WHITE_PEN, NewPen(PS_SOLID, 0, RGB(255, 255, 255)));
    Add(BLACK_PEN, NewPen(PS_SOLID, 0, RGB(0, 0, 0)));
    Add(NULL_PEN, NewPen(PS_NULL, 0, 0));
    for (int32_t I : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                      SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
      Add(I, MakeFontObject(StockFontLog(I)));
    auto Bmp = std::make_shared<TBitmapObject>();
    Bmp->Surface = std::make_shared<TGdiSurface>(1, 1, true);
    Add(StockBitmapSlot, Bmp);
    // The twenty static colours of the system palette.
    static const BYTE Static[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                       {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                       {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                       {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    auto Pal = std::make_shared<TPaletteObject>();
    for (const auto& C : Static) Pal->Entries.push_back(PALETTEENTRY{C[0], C[1], C[2], 0});
    Add(DEFAULT_PALETTE, Pal);
    return T;
  }();
  return *Table;
}

HGDIOBJ StockBitmap() { return Stock().Handles[StockBitmapSlot]; }

std::atomic<int32_t> ScreenWidth{1024};
std::atomic<int32_t> ScreenHeight{768};

// Bitmaps beyond this many pixels are refused rather than left to exhaust memory.
constexpr int64_t MaxBitmapPixels = int64_t(1) << 28;

std::shared_ptr<TGdiSurface> NewSurface(int32_t Width, int32_t Height, bool Mono) {
  // The product is taken in 64 bits, since it can exceed 32. 16384 by 16384 is exactly the limit
  // and passes; at four bytes a pixel that is 1 GiB.
  if (int64_t(Width) * Height > MaxBitmapPixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    return std::make_shared<TGdiSurface>(Width, Height, Mono);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void InitState(TDCState& S) {
  // Each tool is held twice: the handle to report back when it is replaced, and the reference that
  // keeps the object alive while it is selected. The bitmap isn't set here, as only memory DCs
  // have one.
  const TStock& T = Stock();
  S.PenHandle = T.Handles[BLACK_PEN];
  S.Pen = Lookup<TPenObject>(S.PenHandle);
  S.BrushHandle = T.Handles[WHITE_BRUSH];
  S.Brush = Lookup<TBrushObject>(S.BrushHandle);
  S.FontHandle = T.Handles[SYSTEM_FONT];
  S.Font = Lookup<TFontObject>(S.FontHandle);
  S.PaletteHandle = T.Handles[DEFAULT_PALETTE];
  S.Palette = Lookup<TPaletteObject>(S.PaletteHandle);
}

// The clip of a DC in device coordinates, when none is set: the whole drawing area.
RECT DeviceArea(const TDCObject& D) {
  if (!D.Memory) {
    // Visible is in surface coordinates and is moved to device ones: with Origin (100, 50), {100,
    // 50, 300, 200} becomes {0, 0, 200, 150}.
    RECT R = D.Visible;
    OffsetRect(&R, -D.Origin.x, -D.Origin.y);
    return R;
  }
  if (D.State.Bitmap) {
    auto& Surf = *D.State.Bitmap->Surface;
    // Callers already hold the DC's lock, so the order is DC first, surface second.
    // CreateCompatibleBitmap takes them in the same order; reversing it anywhere could deadlock.
    std::lock_guard<std::mutex> G(Surf.Lock());
    return RECT{0, 0, Surf.Width(), Surf.Height()};
  }
  return RECT{};
}

RECT EffectiveClip(const TDCObject& D) {
  RECT Area = DeviceArea(D);
  // State.Clip is in device coordinates already, like Area. The caller holds the DC's lock.
  if (!D.State.HasClip) return Area;
  RECT R;
  Intersect(R, Area, D.State.Clip);
  return R;
}

int32_t RegionType(const RECT& R) { return IsRectEmpty(&R) ? NULLREGION : SIMPLEREGION; }

// With WindowOrg.x = 10 and ViewportOrg.x = 100, X = 15 becomes 105. There is no scaling, only a
// shift.
POINT ToDevice(const TDCState& S, int32_t X, int32_t Y) {
  return POINT{X - S.WindowOrg.x + S.ViewportOrg.x, Y - S.WindowOrg.y + S.ViewportOrg.y};
}

}  // namespace

// ---------------------------------------------------------------------------------
// Surfaces.

namespace {

// N pixels (at least one), zeroed or not.
uint32_t* AllocateBits(size_t N, bool Zeroed) {
  // malloc may return null for zero bytes, which would look like a failure.
  N = std::max<size_t>(N, 1);
  void* P = Zeroed ? std::calloc(N, sizeof(uint32_t)) : std::malloc(N * sizeof(uint32_t));
  if (!P) throw std::bad_alloc();
  return static_cast<uint32_t*>(P);
}

}  // namespace

// The bits come from calloc or malloc, so free has to release them, not delete[].
void TGdiSurface::TFreeBits::operator()(uint32_t* P) const noexcept { std::free(P); }

TGdiSurface::TGdiSurface(int32_t Width, int32_t Height, bool Monochrome)
    : FWidth(std::max(Width, 0)),
      FHeight(std::max(Height, 0)),
      FFormat(Monochrome ? TSurfaceFormat::Mono : TSurfaceFormat::Rgb32) {
  // Each pixel takes a 32-bit word, in the monochrome format too. The pixels start as zero.
  FBits.reset(AllocateBits(size_t(FWidth) * size_t(FHeight), true));
}

TGdiSurface::TGdiSurface(int32_t Width, int32_t Height, int32_t BitCount, bool TopDown)
    : FWidth(std::max(Width, 0)),
      FHeight(std::max(Height, 0)),
      FFormat(BitCount == 8 ? TSurfaceFormat::Indexed8 : TSurfaceFormat::Bgr24),
      FTopDown(TopDown) {
  // Rows are rounded up to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes; at 8 bits they take 8 bytes.
  FStride = int32_t(((int64_t(FWidth) * (BitCount == 8 ? 8 : 24) + 31) / 32) * 4);
  size_t N = size_t(FStride) * size_t(FHeight);
  FDib.reset(new uint8_t[N ? N : 4]());
  // The pixels of this kind of surface are in FDib, and FBits is a single placeholder word. Code
  // that walks whole rows through At must handle DIBs apart, as FillBrush does.
  FBits.reset(AllocateBits(1, true));
}

void TGdiSurface::SetColorTable(uint32_t Start, uint32_t Count, const uint32_t* Quads) {
  for (uint32_t I = 0; I < Count && Start + I < 256; ++I) FColors[Start + I] = Quads[I];
  // The cached nearest colours were worked out from the old table. A zero key marks a slot as
  // empty.
  std::fill(std::begin(FNearestKey), std::end(FNearestKey), 0u);
}

uint32_t TGdiSurface::FromRgb(uint32_t Rgb) const {
  Rgb &= 0xFFFFFF;
  switch (FFormat) {
    case TSurfaceFormat::Mono: return MonoOf(Rgb);
    case TSurfaceFormat::Indexed8: {
      // The multiplication spreads similar colours and its top six bits choose one of 64 slots. A
      // colour that lands on a taken slot simply replaces the old entry.
      uint32_t Slot = ((Rgb * 2654435761u) >> 26) & 63;
      // Bit 31 sets a real key apart from an empty slot; without it black, whose value is 0, would
      // match a cleared slot.
      uint32_t Key = Rgb | 0x80000000u;
      if (FNearestKey[Slot] != Key) {
        // The cache changes although the method is const, so calls on a shared surface need its
        // lock, which a TPainter holds while it draws.
        FNearestKey[Slot] = Key;
        FNearestIndex[Slot] = uint8_t(NearestColorIndex(FColors, 256, Rgb));
      }
      return FNearestIndex[Slot];
    }
    default: return Rgb;
  }
}

// No bounds are checked: Y and the whole run from X to X + Count must lie on the surface.
void TGdiSurface::ReadRgb(int32_t X, int32_t Y, int32_t Count, uint32_t* Out) const {
  switch (FFormat) {
    case TSurfaceFormat::Indexed8: {
      const uint8_t* P = DibRow(Y) + X;
      for (int32_t I = 0; I < Count; ++I) Out[I] = FColors[P[I]] & 0xFFFFFF;
      break;
    }
    case TSurfaceFormat::Bgr24:
      for (int32_t I = 0; I < Count; ++I) Out[I] = Get(X + I, Y);
      break;
    default:
      std::copy(&FBits[size_t(Y) * size_t(FWidth) + size_t(X)], &FBits[size_t(Y) * size_t(FWidth) + size_t(X)] + Count,
                Out);
  }
}

uint32_t NearestColorIndex(const uint32_t* Table, uint32_t Count, uint32_t Rgb) {
  int32_t R = int32_t((Rgb >> 16) & 255), G = int32_t((Rgb >> 8) & 255), B = int32_t(Rgb & 255);
  uint32_t Best = 0;
  int32_t BestD = INT32_MAX;
  for (uint32_t I = 0; I < Count; ++I) {
    int32_t DR = R - int32_t((Table[I] >> 16) & 255), DG = G - int32_t((Table[I] >> 8) & 255),
            DB = B - int32_t(Table[I] & 255);
    int32_t D = DR * DR + DG * DG + DB * DB;
    // The strict comparison keeps the lowest index when distances tie, and an exact match ends the
    // search. An empty table gives 0.
    if (D < BestD) {
      BestD = D;
      Best = I;
      if (D == 0) break;
    }
  }
  return Best;
}

// Takes no lock itself, though other threads may read the bits and size, so the caller must hold
// the surface's lock.
void TGdiSurface::Resize(int32_t Width, int32_t Height, uint32_t Fill) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width == FWidth && Height == FHeight) return;
  if (Monochrome()) Fill = MonoOf(Fill);
  size_t N = size_t(Width) * size_t(Height);
  // Allocated before any member changes: if this throws, the surface keeps its old size and
  // pixels. The memory needn't be zeroed, because the loop writes every pixel.
  std::unique_ptr<uint32_t[], TFreeBits> Bits(AllocateBits(N, false));
  // What both sizes share keeps its pixels, row by row; the rest takes the fill.
  const int32_t KeepWidth = std::min(Width, FWidth), KeepHeight = std::min(Height, FHeight);
  for (int32_t Y = 0; Y < Height; ++Y) {
    uint32_t* Row = &Bits[size_t(Y) * size_t(Width)];
    int32_t Kept = 0;
    if (Y < KeepHeight && KeepWidth > 0) {
      std::copy_n(&FBits[size_t(Y) * size_t(FWidth)], KeepWidth, Row);
      Kept = KeepWidth;
    }
    std::fill(Row + Kept, Row + Width, Fill);
  }
  FBits = std::move(Bits);
  FWidth = Width;
  FHeight = Height;
  Touch();
}

uint32_t TGdiSurface::Pixel(int32_t X, int32_t Y) const {
  // The mutex isn't recursive, so a thread that already holds it must not call this method.
  std::lock_guard<std::mutex> G(FLock);
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return ToRgb(Get(X, Y));
}

namespace {
// Stands for every pixel, whatever size the surface has now or had: a change of all.
constexpr RECT AllPixels{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};
}  // namespace

uint64_t TGdiSurface::Generation() const { return FGeneration.load(std::memory_order_acquire); }
void TGdiSurface::Touch() { Touch(AllPixels); }
void TGdiSurface::Touch(const RECT& Area) {
  // Damage has a lock of its own, so a painter can record a change while it holds the pixel lock.
  std::lock_guard<std::mutex> G(FDamageLock);
  const uint64_t Now = FGeneration.load(std::memory_order_relaxed) + 1;
  // The last DamageSlots changes are kept in a ring, each in the slot of its generation number.
  // The area is stored before the new number is published.
  FDamage[Now % DamageSlots] = Area;
  UnionRect(&FEverChanged, &FEverChanged, &Area);
  FGeneration.store(Now, std::memory_order_release);
}

RECT TGdiSurface::ChangedSince(uint64_t Generation) const {
  std::lock_guard<std::mutex> G(FDamageLock);
  const uint64_t Now = FGeneration.load(std::memory_order_relaxed);
  if (Generation >= Now) return RECT{};
  // Once more changes have passed than there are slots, some areas are overwritten, so the answer
  // widens to everything.
  if (Now - Generation > DamageSlots) return AllPixels;
  RECT Bounds{};
  // From generation 5 to 7, this joins the areas of changes 6 and 7.
  for (uint64_t Change = Generation + 1; Change <= Now; ++Change)
    UnionRect(&Bounds, &Bounds, &FDamage[Change % DamageSlots]);
  return Bounds;
}

RECT TGdiSurface::ChangedBounds() const {
  std::lock_guard<std::mutex> G(FDamageLock);
  return FEverChanged;
}

HBITMAP CreateSurfaceBitmap(std::shared_ptr<TGdiSurface> Surface) {
  if (!Surface) return nullptr;
  auto Bmp = std::make_shared<TBitmapObject>();
  Bmp->Surface = std::move(Surface);
  return static_cast<HBITMAP>(Register(Bmp));
}

std::shared_ptr<TGdiSurface> GetBitmapSurface(HBITMAP Bitmap) {
  auto Bmp = Lookup<TBitmapObject>(Bitmap);
  return Bmp ? Bmp->Surface : nullptr;
}

// Origin is the point of the surface where device (0, 0) lies, and Visible is in surface
// coordinates. The DC shares the surface and keeps it alive.
HDC CreateSurfaceDC(std::shared_ptr<TGdiSurface> Surface, POINT Origin, RECT Visible) {
  if (!Surface) return nullptr;
  auto D = std::make_shared<TDCObject>();
  D->Memory = false;
  D->Surface = std::move(Surface);
  D->Origin = Origin;
  D->Visible = Normalised(Visible);
  InitState(D->State);
  return static_cast<HDC>(Register(D));
}

HDC CreateSurfaceDC(std::shared_ptr<TGdiSurface> Surface) {
  if (!Surface) return nullptr;
  // The area is left practically unbounded instead of copying the surface's size, so the DC still
  // fits after a Resize; TPainter cuts it to the real size. Halving INT_MAX leaves room for adding
  // offsets.
  RECT All{0, 0, INT_MAX / 2, INT_MAX / 2};
  return CreateSurfaceDC(std::move(Surface), POINT{}, All);
}

std::shared_ptr<TGdiSurface> GetDCSurface(HDC DC) {
  auto D = LookupDC(DC);
  if (!D) return nullptr;
  std::lock_guard<std::mutex> G(D->Lock);
  if (!D->Memory) return D->Surface;
  return D->State.Bitmap ? D->State.Bitmap->Surface : nullptr;
}

void SetScreenSize(int32_t Width, int32_t Height) {
  ScreenWidth = Width;
  ScreenHeight = Height;
}

// ---------------------------------------------------------------------------------
// Snapshots and painters.

namespace gdi {

// Copies the whole drawing state under the DC's lock, so that drawing can go on without that lock
// and isn't disturbed when another thread selects other tools. The references copied with the
// state keep the selected tools alive meanwhile.
bool Snapshot(HDC DC, TTarget& T) {
  auto D = LookupDC(DC);
  if (!D) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> G(D->Lock);
  T.DC = D;
  T.S = D->State;
  if (D->Memory) {
    T.Surface = D->State.Bitmap ? D->State.Bitmap->Surface : nullptr;
    T.DeviceOrigin = POINT{};
    T.Clip = RECT{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
  } else {
    T.Surface = D->Surface;
    T.DeviceOrigin = D->Origin;
    T.Clip = D->Visible;
  }
  if (!T.Surface) return false;
  if (T.S.HasClip) {
    // The clip is stored in device coordinates, while T.Clip is in surface ones.
    RECT C = T.S.Clip;
    OffsetRect(&C, T.DeviceOrigin.x, T.DeviceOrigin.y);
    Intersect(T.Clip, T.Clip, C);
  }
  // One sum takes logical points straight to the surface: DeviceOrigin.x 100, ViewportOrg.x 20 and
  // WindowOrg.x 5 give 115, so logical 10 lands on 125.
  T.Offset = POINT{T.DeviceOrigin.x + T.S.ViewportOrg.x - T.S.WindowOrg.x,
                   T.DeviceOrigin.y + T.S.ViewportOrg.y - T.S.WindowOrg.y};
  return true;
}

// Locks the surface for the painter's whole life, and before its size is read. C is the clip cut
// to the surface, so pixels inside C need no further bounds check. A second painter on the same
// surface in one thread would wait for itself.
TPainter::TPainter(const TTarget& Target) : T(Target), Surface(*Target.Surface), Guard(Surface.Lock()) {
  Intersect(C, T.Clip, RECT{0, 0, Surface.Width(), Surface.Height()});
}

uint32_t TPainter::BrushPixel(const TBrushObject& B, int32_t X, int32_t Y) const {
  if (B.Style != BS_PATTERN) return Device(B.Color);
  // The mask also works left of the origin: one pixel before it, -1 & 7 is 7, so the 8 by 8
  // pattern continues without a seam.
  int32_t PX = (X - T.DeviceOrigin.x - T.S.BrushOrg.x) & 7;
  int32_t PY = (Y - T.DeviceOrigin.y - T.S.BrushOrg.y) & 7;
  uint32_t P = B.Pattern[PY * 8 + PX];
  // Zero pixels of a monochrome pattern take the text colour, the others the background colour, as
  // set in the DC when it draws.
  if (B.PatternMono) return Device(P ? T.S.BkColor : T.S.TextColor);
  return Surface.FromRgb(P);
}

void TPainter::FillBrush(RECT R, const TBrushObject& B, int32_t Mode) {
  if (B.Style == BS_NULL || Mode == R2_NOP) return;
  if (!Intersect(R, R, C)) return;
  bool Solid = B.Style != BS_PATTERN;
  // A brush without a pattern has one colour everywhere, so it is converted once and the position
  // passed doesn't matter.
  uint32_t Solidpx = Solid ? BrushPixel(B, 0, 0) : 0;
  // A DIB's pixels aren't in the word array that At walks, so they go through Put and Get one by
  // one.
  if (Surface.Dib()) {
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
      for (int32_t X = R.left; X < R.right; ++X) {
        uint32_t P = Solid ? Solidpx : BrushPixel(B, X, Y);
        Put(X, Y, Mode == R2_COPYPEN ? P : Rop2(Mode, P, Get(X, Y)));
      }
    Surface.Touch(R);
    return;
  }
  for (int32_t Y = R.top; Y < R.bottom; ++Y) {
    uint32_t* Row = &Surface.At(R.left, Y);
    for (int32_t X = R.left; X < R.right; ++X, ++Row) {
      uint32_t P = Solid ? Solidpx : BrushPixel(B, X, Y);
      *Row = Mode == R2_COPYPEN ? P : Rop2(Mode, P, *Row);
    }
  }
  Surface.Touch(R);
}

}  // namespace gdi

// ---------------------------------------------------------------------------------
// Device contexts.

HDC CreateCompatibleDC(HDC) {
  auto D = std::make_shared<TDCObject>();
  D->Memory = true;
  InitState(D->State);
  // A new memory DC thus starts out monochrome, and CreateCompatibleBitmap on it makes a
  // monochrome bitmap until a colour one is selected.
  D->State.BitmapHandle = StockBitmap();
  D->State.Bitmap = Lookup<TBitmapObject>(D->State.BitmapHandle);
  return static_cast<HDC>(Register(D));
}

BOOL DeleteDC(HDC DC) {
  if (!LookupDC(DC)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(static_cast<HANDLE>(static_cast<void*>(DC)));
}

HGDIOBJ GetStockObject(int32_t Index) {
  // The slot at StockCount exists but is internal, so it is refused here too.
  if (Index < 0 || Index >= StockCount) return nullptr;
  return Stock().Handles[Index];
}

DWORD GetObjectType(HGDIOBJ Object) {
  auto O = LookupObject(Object);
  return O ? O->Type() : 0;
}

BOOL DeleteObject(HGDIOBJ Object) {
  auto O = LookupObject(Object);
  if (!O || O->Type() == OBJ_DC || O->Type() == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects live for the whole process. An object still selected somewhere
  // stays alive through that DC's reference until it is replaced.
  if (O->Stock) return TRUE;
  return CloseHandle(static_cast<HANDLE>(Object));
}

int32_t GetObject(HGDIOBJ Object, int32_t Size, void* Buffer) {
  auto O = LookupObject(Object);
  if (!O) return 0;
  auto Out = [&](const auto& Value) -> int32_t {
    int32_t N = int32_t(sizeof(Value));
    // A null buffer asks for the size needed; a buffer that is too small gets nothing, not a part.
    if (!Buffer) return N;
    if (Size < N) return 0;
    std::memcpy(Buffer, &Value, size_t(N));
    return N;
  };
  switch (O->Type()) {
    case OBJ_PEN: return Out(static_cast<TPenObject&>(*O).Log);
    case OBJ_BRUSH: {
      auto& B = static_cast<TBrushObject&>(*O);
      LOGBRUSH L;
      L.lbStyle = B.Style;
      L.lbColor = B.Color;
      // The bitmap handle the pattern was made from, which CreateBrushIndirect takes in the same
      // field.
      L.lbHatch = reinterpret_cast<ULONG_PTR>(B.PatternSource);
      return Out(L);
    }
    case OBJ_FONT: return Out(static_cast<TFontObject&>(*O).Log);
    case OBJ_BITMAP: {
      auto& Surf = *static_cast<TBitmapObject&>(*O).Surface;
      std::lock_guard<std::mutex> G(Surf.Lock());
      BITMAP B;
      B.bmWidth = Surf.Width();
      B.bmHeight = Surf.Height();
      switch (Surf.Format()) {
        case TSurfaceFormat::Mono:
          B.bmBitsPixel = 1;
          // Describes rows packed at one bit per pixel and padded to 16 bits: width 17 gives 4
          // bytes. The surface itself keeps a word per pixel.
          B.bmWidthBytes = ((Surf.Width() + 15) / 16) * 2;
          break;
        case TSurfaceFormat::Rgb32:
          B.bmBitsPixel = 32;
          B.bmWidthBytes = Surf.Width() * 4;
          break;
        default:
          B.bmBitsPixel = Surf.Format() == TSurfaceFormat::Indexed8 ? 8 : 24;
          B.bmWidthBytes = Surf.DibStride();
          B.bmBits = Surf.DibBits();
          break;
      }
      return Out(B);
    }
    case OBJ_PAL: {
      auto& P = static_cast<TPaletteObject&>(*O);
      std::lock_guard<std::mutex> G(P.Lock);
      return Out(WORD(P.Entries.size()));
    }
    default: return 0;
  }
}

int32_t SelectClipRgn(HDC DC, HRGN Rgn) {
  auto D = LookupDC(DC);
  if (!D) return ERROR;
  RECT Box;
  if (Rgn) {
    auto R = Lookup<TRegionObject>(Rgn);
    if (!R) return ERROR;
    // The region's lock is released before the DC's is taken, so the two are not held together
    // here. The box is copied, and later changes to the region don't reach the DC.
    std::lock_guard<std::mutex> G(R->Lock);
    Box = R->Box;
  }
  std::lock_guard<std::mutex> G(D->Lock);
  D->State.HasClip = Rgn != nullptr;
  D->State.Clip = Box;
  return RegionType(EffectiveClip(*D));
}

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object) {
  auto D = LookupDC(DC);
  auto O = LookupObject(Object);
  if (!D || !O) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Regions are handled before the lock is taken, because SelectClipRgn locks the same mutex. The
  // result is then a region type, not the previous handle.
  if (O->Type() == OBJ_REGION) {
    return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(DC, static_cast<HRGN>(Object))));
  }
  std::lock_guard<std::mutex> G(D->Lock);
  TDCState& S = D->State;
  HGDIOBJ Old = nullptr;
  switch (O->Type()) {
    case OBJ_PEN:
      Old = S.PenHandle;
      S.Pen = std::static_pointer_cast<TPenObject>(O);
      S.PenHandle = Object;
      break;
    case OBJ_BRUSH:
      Old = S.BrushHandle;
      S.Brush = std::static_pointer_cast<TBrushObject>(O);
      S.BrushHandle = Object;
      break;
    case OBJ_FONT:
      Old = S.FontHandle;
      S.Font = std::static_pointer_cast<TFontObject>(O);
      S.FontHandle = Object;
      break;
    case OBJ_BITMAP:
      // Only a memory DC can change its bitmap; the others draw on a fixed surface.
      if (!D->Memory) return nullptr;
      Old = S.BitmapHandle;
      S.Bitmap = std::static_pointer_cast<TBitmapObject>(O);
      S.BitmapHandle = Object;
      break;
    default: return nullptr;
  }
  return Old;
}

HGDIOBJ GetCurrentObject(HDC DC, UINT ObjectType) {
  auto D = LookupDC(DC);
  if (!D) return nullptr;
  std::lock_guard<std::mutex> G(D->Lock);
  switch (ObjectType) {
    case OBJ_PEN: return D->State.PenHandle;
    case OBJ_BRUSH: return D->State.BrushHandle;
    case OBJ_FONT: return D->State.FontHandle;
    case OBJ_BITMAP: return D->State.BitmapHandle;
    case OBJ_PAL: return D->State.PaletteHandle;
    default: return nullptr;
  }
}

int32_t SaveDC(HDC DC) {
  auto D = LookupDC(DC);
  if (!D) return 0;
  std::lock_guard<std::mutex> G(D->Lock);
  // The copy holds references too, so saved tools stay alive until the level is dropped.
  D->Saved.push_back(D->State);
  return int32_t(D->Saved.size());
}

BOOL RestoreDC(HDC DC, int32_t SavedDC) {
  auto D = LookupDC(DC);
  if (!D) return FALSE;
  std::lock_guard<std::mutex> G(D->Lock);
  int32_t Count = int32_t(D->Saved.size());
  // With three saved states, -1 means level 3 and -2 level 2; positive numbers are the values
  // SaveDC returned. 0 fails the check below.
  int32_t Level = SavedDC < 0 ? Count + 1 + SavedDC : SavedDC;
  if (Level < 1 || Level > Count) return FALSE;
  D->State = D->Saved[size_t(Level - 1)];
  // The restored level goes as well, together with those saved after it.
  D->Saved.resize(size_t(Level - 1));
  return TRUE;
}

int32_t GetDeviceCaps(HDC, int32_t Index) {
  switch (Index) {
    case HORZRES: return ScreenWidth;
    case VERTRES: return ScreenHeight;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

BOOL GdiFlush() { return TRUE; }

namespace {
// Reads or replaces one field of a DC's state under its lock.
template <typename T, typename F>
T Exchange(HDC DC, T Fail, F&& Field, const T* NewValue) {
  auto D = LookupDC(DC);
  if (!D) return Fail;
  std::lock_guard<std::mutex> G(D->Lock);
  T& Ref = Field(D->State);
  T Old = Ref;
  if (NewValue) Ref = *NewValue;
  return Old;
}
}  // namespace

// Mask is an expression in Value that limits what is stored: SetBkMode with 7 stores OPAQUE,
// SetROP2 with 0 stores R2_BLACK. Setters return the previous value, and both functions return
// Fail when DC isn't a device context.
#define MM_DC_FIELD(Getter, Setter, Type, Member, Fail, Mask)              \
  Type Setter(HDC DC, Type Value) {                                        \
    Value = Mask;                                                          \
    return Exchange<Type>(                                                 \
        DC, Fail, [](TDCState& S) -> Type& { return S.Member; }, &Value);  \
  }                                                                        \
  Type Getter(HDC DC) {                                                    \
    return Exchange<Type>(                                                 \
        DC, Fail, [](TDCState& S) -> Type& { return S.Member; }, nullptr); \
  }

MM_DC_FIELD(GetTextColor, SetTextColor, COLORREF, TextColor, CLR_INVALID, Value & 0xFFFFFF)
MM_DC_FIELD(GetBkColor, SetBkColor, COLORREF, BkColor, CLR_INVALID, Value & 0xFFFFFF)
MM_DC_FIELD(GetBkMode, SetBkMode, int32_t, BkMode, 0, (Value == TRANSPARENT ? TRANSPARENT : OPAQUE))
MM_DC_FIELD(GetROP2, SetROP2, int32_t, Rop2, 0, std::clamp(Value, R2_BLACK, R2_WHITE))
MM_DC_FIELD(GetStretchBltMode, SetStretchBltMode, int32_t, StretchMode, 0, Value)
MM_DC_FIELD(GetTextAlign, SetTextAlign, UINT, TextAlign, 0xFFFFFFFFu, Value)
#undef MM_DC_FIELD

namespace {
// New and Old are both optional, so one function reads, sets and moves an origin. Old gets the
// value from before the change.
BOOL ExchangePoint(HDC DC, POINT TDCState::*Member, const POINT* New, POINT* Old, bool Relative = false) {
  auto D = LookupDC(DC);
  if (!D) return FALSE;
  std::lock_guard<std::mutex> G(D->Lock);
  POINT& P = D->State.*Member;
  if (Old) *Old = P;
  if (New) {
    if (Relative) {
      P.x += New->x;
      P.y += New->y;
    } else {
      P = *New;
    }
  }
  return TRUE;
}
}  // namespace

BOOL SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old) {
  POINT P{X, Y};
  return ExchangePoint(DC, &TDCState::BrushOrg, &P, Old);
}
BOOL SetWindowOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old) {
  POINT P{X, Y};
  return ExchangePoint(DC, &TDCState::WindowOrg, &P, Old);
}
BOOL GetWindowOrgEx(HDC DC, POINT* Org) { return ExchangePoint(DC, &TDCState::WindowOrg, nullptr, Org); }
BOOL OffsetWindowOrgEx(HDC DC, int32_t DX, int32_t DY, POINT* Old) {
  POINT P{DX, DY};
  return ExchangePoint(DC, &TDCState::WindowOrg, &P, Old, true);
}
BOOL SetViewportOrgEx(HDC DC, int32_t X, int32_t Y, POINT* Old) {
  POINT P{X, Y};
  return ExchangePoint(DC, &TDCState::ViewportOrg, &P, Old);
}
BOOL GetViewportOrgEx(HDC DC, POINT* Org) { return ExchangePoint(DC, &TDCState::ViewportOrg, nullptr, Org); }
BOOL OffsetViewportOrgEx(HDC DC, int32_t DX, int32_t DY, POINT* Old) {
  POINT P{DX, DY};
  return ExchangePoint(DC, &TDCState::ViewportOrg, &P, Old, true);
}

BOOL LPtoDP(HDC DC, POINT* Points, int32_t Count) {
  auto D = LookupDC(DC);
  if (!D || (!Points && Count > 0)) return FALSE;
  std::lock_guard<std::mutex> G(D->Lock);
  for (int32_t I = 0; I < Count; ++I) Points[I] = ToDevice(D->State, Points[I].x, Points[I].y);
  return TRUE;
}

BOOL DPtoLP(HDC DC, POINT* Points, int32_t Count) {
  auto D = LookupDC(DC);
  if (!D || (!Points && Count > 0)) return FALSE;
  std::lock_guard<std::mutex> G(D->Lock);
  const TDCState& S = D->State;
  for (int32_t I = 0; I < Count; ++I) {
    // The inverse of ToDevice: with window origin 10 and viewport origin 100, 105 goes back to 15.
    Points[I].x += S.WindowOrg.x - S.ViewportOrg.x;
    Points[I].y += S.WindowOrg.y - S.ViewportOrg.y;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------
// Regions and clipping.

HRGN CreateRectRgn(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  auto R = std::make_shared<TRegionObject>();
  R->Box = Normalised(RECT{Left, Top, Right, Bottom});
  // An empty region is stored as all zeros: (5, 5, 5, 9) has no width and becomes {0, 0, 0, 0}.
  if (IsRectEmpty(&R->Box)) R->Box = RECT{};
  return static_cast<HRGN>(Register(R));
}

HRGN CreateRectRgnIndirect(const RECT* R) {
  if (!R) return nullptr;
  return CreateRectRgn(R->left, R->top, R->right, R->bottom);
}

int32_t GetRgnBox(HRGN Rgn, RECT* Box) {
  auto R = Lookup<TRegionObject>(Rgn);
  if (!R || !Box) return ERROR;
  std::lock_guard<std::mutex> G(R->Lock);
  *Box = R->Box;
  return RegionType(R->Box);
}

BOOL SetRectRgn(HRGN Rgn, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  auto R = Lookup<TRegionObject>(Rgn);
  if (!R) return FALSE;
  std::lock_guard<std::mutex> G(R->Lock);
  R->Box = Normalised(RECT{Left, Top, Right, Bottom});
  if (IsRectEmpty(&R->Box)) R->Box = RECT{};
  return TRUE;
}

int32_t IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  auto D = LookupDC(DC);
  if (!D) return ERROR;
  std::lock_guard<std::mutex> G(D->Lock);
  TDCState& S = D->State;
  // Converted at once, so later changes of the origins don't move the clip.
  POINT A = ToDevice(S, Left, Top), B = ToDevice(S, Right, Bottom);
  RECT New = Normalised(RECT{A.x, A.y, B.x, B.y});
  if (S.HasClip) Intersect(New, New, S.Clip);
  // Set even when nothing is left: an empty clip hides everything, while no clip hides nothing.
  S.HasClip = true;
  S.Clip = New;
  return RegionType(EffectiveClip(*D));
}

int32_t OffsetClipRgn(HDC DC, int32_t DX, int32_t DY) {
  auto D = LookupDC(DC);
  if (!D) return ERROR;
  std::lock_guard<std::mutex> G(D->Lock);
  if (D->State.HasClip) OffsetRect(&D->State.Clip, DX, DY);
  return RegionType(EffectiveClip(*D));
}

int32_t GetClipBox(HDC DC, RECT* R) {
  auto D = LookupDC(DC);
  if (!D || !R) return ERROR;
  std::lock_guard<std::mutex> G(D->Lock);
  RECT C = EffectiveClip(*D);
  const TDCState& S = D->State;
  if (IsRectEmpty(&C)) {
    *R = RECT{};
    return NULLREGION;
  }
  OffsetRect(&C, S.WindowOrg.x - S.ViewportOrg.x, S.WindowOrg.y - S.ViewportOrg.y);
  *R = C;
  return SIMPLEREGION;
}

BOOL RectVisible(HDC DC, const RECT* R) {
  RECT Box, Dummy;
  if (!R || GetClipBox(DC, &Box) != SIMPLEREGION) return FALSE;
  return Intersect(Dummy, Box, Normalised(*R));
}

BOOL PtVisible(HDC DC, int32_t X, int32_t Y) {
  RECT Box;
  if (GetClipBox(DC, &Box) != SIMPLEREGION) return FALSE;
  return PtInRect(&Box, POINT{X, Y});
}

// ---------------------------------------------------------------------------------
// Pens, brushes, bitmaps.

HPEN CreatePen(int32_t Style, int32_t Width, COLORREF Color) {
  UINT S = UINT(Style) & 0x0F;
  if (S > PS_INSIDEFRAME) S = PS_SOLID;
  return static_cast<HPEN>(Register(NewPen(S, std::max(Width, 0), Color)));
}

HPEN CreatePenIndirect(const LOGPEN* Pen) {
  if (!Pen) return nullptr;
  return CreatePen(int32_t(Pen->lopnStyle), Pen->lopnWidth.x, Pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF Color) { return static_cast<HBRUSH>(Register(NewBrush(BS_SOLID, Color))); }

// Copies the pixels, so later drawing on the bitmap doesn't change the brush. A bitmap smaller
// than 8 by 8 is repeated, and of a larger one only the top left 8 by 8 count.
HBRUSH CreatePatternBrush(HBITMAP Bitmap) {
  auto Bmp = Lookup<TBitmapObject>(Bitmap);
  if (!Bmp) return nullptr;
  auto B = NewBrush(BS_PATTERN, 0);
  B->PatternSource = Bitmap;
  auto& Surf = *Bmp->Surface;
  std::lock_guard<std::mutex> G(Surf.Lock());
  B->PatternMono = Surf.Monochrome();
  // An empty bitmap would make the remainders below divide by zero.
  if (Surf.Width() == 0 || Surf.Height() == 0) return nullptr;
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X) B->Pattern[Y * 8 + X] = Surf.ToRgb(Surf.Get(X % Surf.Width(), Y % Surf.Height()));
  return static_cast<HBRUSH>(Register(B));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* Brush) {
  if (!Brush) return nullptr;
  switch (Brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(Brush->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(Register(NewBrush(BS_NULL, 0)));
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(Brush->lbHatch));
    default: return nullptr;
  }
}

HBITMAP CreateBitmap(int32_t Width, int32_t Height, UINT Planes, UINT BitsPerPixel, const void* Bits) {
  UINT Depth = Planes * BitsPerPixel;
  if (Width < 0 || Height < 0 || (Depth != 1 && Depth != 24 && Depth != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size gets the shared stock bitmap, which DeleteObject leaves in place.
  if (Width == 0 || Height == 0) return static_cast<HBITMAP>(StockBitmap());
  bool Mono = Depth == 1;
  auto Surf = NewSurface(Width, Height, Mono);
  if (!Surf) return nullptr;
  if (Bits) {
    const uint8_t* B = static_cast<const uint8_t*>(Bits);
    if (Mono) {
      // Rows are padded to 16 bits and the leftmost pixel is the highest bit: X = 10 is in byte 1,
      // shifted right by 5.
      size_t Stride = size_t((Width + 15) / 16) * 2;
      for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < Width; ++X)
          Surf->At(X, Y) = (B[Y * Stride + size_t(X / 8)] >> (7 - X % 8)) & 1 ? White : 0;
    } else if (Depth == 32) {
      // Width * Height fits in 32 bits because NewSurface refused anything above 2^28.
      for (int32_t I = 0; I < Width * Height; ++I) {
        // The bytes come as blue, green, red; the fourth is ignored.
        const uint8_t* P = B + 4 * size_t(I);
        Surf->Bits()[I] = uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
      }
    } else {
      // Rows are padded to an even number of bytes: 3 pixels take 9 bytes and use 10.
      size_t Stride = size_t((Width * 3 + 1) / 2) * 2;
      for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < Width; ++X) {
          const uint8_t* P = B + Y * Stride + size_t(X) * 3;
          Surf->At(X, Y) = uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
        }
    }
  }
  return CreateSurfaceBitmap(Surf);
}

HBITMAP CreateCompatibleBitmap(HDC DC, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return static_cast<HBITMAP>(StockBitmap());
  bool Mono = false;
  if (auto D = LookupDC(DC)) {
    std::lock_guard<std::mutex> G(D->Lock);
    // Only a memory DC holding a monochrome bitmap gives a monochrome result; a surface DC or a
    // handle that isn't a DC gives colour.
    if (D->Memory && D->State.Bitmap) {
      auto& Surf = *D->State.Bitmap->Surface;
      std::lock_guard<std::mutex> G2(Surf.Lock());
      Mono = Surf.Monochrome();
    }
  }
  auto Surf = NewSurface(Width, Height, Mono);
  return Surf ? CreateSurfaceBitmap(Surf) : nullptr;
}

// ---------------------------------------------------------------------------------
// System colours.

namespace {
// The application's own system colours (SetSysColors); bit 31 marks an entry as set.
std::atomic<uint32_t> SysColorOverrides[31];
}  // namespace

BOOL SetSysColors(int32_t Count, const int32_t* Indexes, const COLORREF* Colors) {
  if (Count < 0 || (Count > 0 && (!Indexes || !Colors))) return FALSE;
  for (int32_t I = 0; I < Count; ++I)
    if (Indexes[I] >= 0 && Indexes[I] <= 30) SysColorOverrides[Indexes[I]].store(0x80000000u | (Colors[I] & 0xFFFFFFu));
  return TRUE;
}

DWORD GetSysColor(int32_t Index) {
  if (Index >= 0 && Index <= 30) {
    // Colour and mark come in a single load, so they belong together. The mark also tells a colour
    // set to black from an entry that was not set.
    uint32_t Set = SysColorOverrides[Index].load();
    if (Set & 0x80000000u) return Set & 0xFFFFFFu;
  }
  static const COLORREF Classic[31] = {
      RGB(192, 192, 192),  // scroll bar
      RGB(0, 128, 128),    // desktop
      RGB(0, 0, 128),      // active caption
      RGB(128, 128, 128),  // inactive caption
      RGB(192, 192, 192),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(192, 192, 192),  // active border
      RGB(192, 192, 192),  // inactive border
      RGB(128, 128, 128),  // application workspace
      RGB(0, 0, 128),      // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(192, 192, 192),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(192, 192, 192),  // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(0, 0, 0),        // 3D dark shadow
      RGB(223, 223, 223),  // 3D light
      RGB(0, 0, 0),        // tooltip text
      RGB(255, 255, 225),  // tooltip background
      RGB(181, 181, 181),  // unused slot
      RGB(0, 0, 255),      // hot-tracked item
      RGB(16, 132, 208),   // active caption gradient
      RGB(181, 181, 181),  // inactive caption gradient
      RGB(0, 0, 128),      // highlighted menu item
      RGB(192, 192, 192),  // menu bar
  };
  if (Index < 0 || Index > 30) return 0;
  return Classic[Index];
}

HBRUSH GetSysColorBrush(int32_t Index) {
  static HBRUSH Brushes[31] = {};
  static std::once_flag Once;
  if (Index < 0 || Index > 30) return nullptr;
  // All 31 brushes are made on the first valid call; threads that arrive meanwhile wait and then
  // see the same handles.
  std::call_once(Once, [] {
    for (int32_t I = 0; I <= 30; ++I) {
      auto B = NewBrush(BS_SOLID, GetSysColor(I));
      // Callers share these handles, so DeleteObject must leave them alone.
      B->Stock = true;
      Brushes[I] = static_cast<HBRUSH>(Register(B));
    }
  });
  return Brushes[Index];
}
