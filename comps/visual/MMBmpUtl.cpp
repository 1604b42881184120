/*
 * Reads, recolours, masks and draws bitmaps given by their GDI handles. The pixel routines work on
 * the surface behind a handle, under that surface's lock, and convert between its red-high pixels
 * and the blue-high TColor. The drawing routines select the bitmap into a temporary memory DC and
 * let raster operations do the work; transparent drawing and tiling also hold one module-wide lock
 * while they do so. A handle whose size cannot be read counts as 0 by 0, which the drawing
 * routines turn into an early return.
 */
#include "MMBmpUtl.h"

#include <algorithm>
#include <mutex>

#include "core/MMUtils.h"

namespace {

// Serialises the routines that build temporary device contexts.
std::mutex& ModuleLock() {
  // Allocated once and not deleted, so the lock still exists for drawing done while static objects
  // are being destroyed at exit.
  static std::mutex* Lock = new std::mutex;
  return *Lock;
}

// Surface pixels are 0x00RRGGBB, colours 0x00BBGGRR.
uint32_t ToPixel(TColor Color) {
  // ColorToRGB resolves system colours first; the swap then exchanges red and blue: 0x0000FF (red
  // as a colour) becomes 0xFF0000.
  uint32_t C = uint32_t(ColorToRGB(Color)) & 0xFFFFFF;
  return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}
TColor ToColor(uint32_t Pixel) { return TColor(((Pixel & 0xFF) << 16) | (Pixel & 0xFF00) | ((Pixel >> 16) & 0xFF)); }

// A memory DC with a bitmap selected, restored and freed at the end of the scope.
class TBitmapDC {
 public:
  explicit TBitmapDC(HBITMAP Bitmap) : FDC(CreateCompatibleDC(nullptr)) { FOld = SelectObject(FDC, Bitmap); }
  ~TBitmapDC() {
    // The bitmap must leave the DC before the DC goes, or its owner could not delete it or select
    // it elsewhere.
    if (FOld) SelectObject(FDC, FOld);
    DeleteDC(FDC);
  }
  TBitmapDC(const TBitmapDC&) = delete;
  TBitmapDC& operator=(const TBitmapDC&) = delete;
  HDC DC() const { return FDC; }
  bool Ok() const { return FOld != nullptr; }

 private:
  HDC FDC;
  HGDIOBJ FOld = nullptr;
};

}  // namespace

void GetBitmapSize(HBITMAP Bitmap, int32_t& Width, int32_t& Height) {
  BITMAP B;
  if (!Bitmap || GetObject(Bitmap, sizeof(B), &B) != int32_t(sizeof(B))) {
    Width = Height = 0;
    return;
  }
  Width = B.bmWidth;
  Height = B.bmHeight;
}

TColor GetBitmapPixel(HBITMAP Bitmap, TPoint Pt) {
  auto Surface = GetBitmapSurface(Bitmap);
  if (!Surface) return clBlack;
  std::lock_guard<std::mutex> G(Surface->Lock());
  if (Surface->Width() == 0 || Surface->Height() == 0) return clBlack;
  // Points outside are moved to the nearest edge pixel: in a 16 by 16 bitmap (20, -1) reads (15,
  // 0).
  int32_t X = std::clamp<int32_t>(Pt.x, 0, Surface->Width() - 1);
  int32_t Y = std::clamp<int32_t>(Pt.y, 0, Surface->Height() - 1);
  return ToColor(Surface->ToRgb(Surface->Get(X, Y)));
}

TColor GetBitmapTransparentColor(HBITMAP Bitmap) {
  int32_t W, H;
  GetBitmapSize(Bitmap, W, H);
  // The bottom-left pixel. An unreadable size gives row -1, which GetBitmapPixel clamps or answers
  // with black.
  return GetBitmapPixel(Bitmap, TPoint{0, H - 1});
}

HBITMAP CreateMaskBitmap(HBITMAP Bitmap, TColor Color) {
  auto Surface = GetBitmapSurface(Bitmap);
  if (!Surface) return nullptr;
  int32_t W, H;
  GetBitmapSize(Bitmap, W, H);
  // One bit per pixel, white where the bitmap has Color. The caller owns the returned handle.
  HBITMAP Mask = CreateBitmap(W, H, 1, 1, nullptr);
  auto MaskSurface = GetBitmapSurface(Mask);
  if (!MaskSurface) return Mask;
  uint32_t Key = ToPixel(Color);
  // Takes both locks together without deadlock, whatever order another thread takes them in.
  std::scoped_lock G(Surface->Lock(), MaskSurface->Lock());
  int32_t CW = std::min(W, std::min(Surface->Width(), MaskSurface->Width()));
  int32_t CH = std::min(H, std::min(Surface->Height(), MaskSurface->Height()));
  for (int32_t Y = 0; Y < CH; ++Y)
    for (int32_t X = 0; X < CW; ++X) MaskSurface->At(X, Y) = Surface->ToRgb(Surface->Get(X, Y)) == Key ? 0xFFFFFF : 0;
  MaskSurface->Touch();
  return Mask;
}

void StretchMaskBitmap(HBITMAP Bitmap, HBITMAP Mask, TColor Color, uint32_t Rop) {
  int32_t BW, BH, MW, MH;
  GetBitmapSize(Bitmap, BW, BH);
  GetBitmapSize(Mask, MW, MH);
  if (BW == 0 || MW == 0) return;
  TBitmapDC Dest(Bitmap), Src(Mask);
  if (!Dest.Ok() || !Src.Ok()) return;
  // When a monochrome bitmap is blitted to a colour one, 0 bits take the text colour and 1 bits
  // the background colour. So the mask arrives as Color on black, and a Rop such as SRCPAINT
  // leaves the black parts of Bitmap unchanged.
  SetTextColor(Dest.DC(), RGB(0, 0, 0));
  SetBkColor(Dest.DC(), COLORREF(ColorToRGB(Color)));
  StretchBlt(Dest.DC(), 0, 0, BW, BH, Src.DC(), 0, 0, MW, MH, Rop);
}

void RecolorBitmap(HBITMAP Bitmap, bool UseThird, TColor ColorA, TColor ColorB, TColor ColorC) {
  auto Surface = GetBitmapSurface(Bitmap);
  if (!Surface) return;
  const uint32_t A = ToPixel(ColorA), B = ToPixel(ColorB), C = UseThird ? ToPixel(ColorC) : B;
  std::lock_guard<std::mutex> G(Surface->Lock());
  auto Mono = [](uint32_t P) {
    uint32_t R = (P >> 16) & 0xFF, Gr = (P >> 8) & 0xFF, Bl = P & 0xFF;
    // The weights add up to 100, so 12800 is a brightness of 128. Pure green gives 255 * 59 =
    // 15045 and turns white; pure red gives 7650 and turns black.
    return (R * 30 + Gr * 59 + Bl * 11) >= 12800 ? 0xFFFFFFu : 0u;
  };
  // Through colours, so that a DIB section's pixels are recoloured as well.
  for (int32_t Y = 0; Y < Surface->Height(); ++Y)
    for (int32_t X = 0; X < Surface->Width(); ++X) {
      uint32_t V = Surface->ToRgb(Surface->Get(X, Y));
      // White becomes A, black B and light grey C (B without UseThird); other colours turn black.
      // Each pixel is mapped once from its old value, so swapping black and white works.
      uint32_t Out = V == 0xFFFFFF ? A : V == 0 ? B : V == 0xC0C0C0 ? C : 0;
      Surface->Put(X, Y, Surface->Monochrome() ? Mono(Out) : Surface->FromRgb(Out));
    }
  Surface->Touch();
}

void DrawTransparentRect(HDC DC, HBITMAP Bitmap, int32_t X, TColor TransColor, const TRect& Source, int32_t Y) {
  int32_t W = Source.right - Source.left, H = Source.bottom - Source.top;
  if (!DC || !Bitmap || W <= 0 || H <= 0) return;
  std::lock_guard<std::mutex> G(ModuleLock());
  TBitmapDC Src(Bitmap);
  if (!Src.Ok()) return;
  // The mask: 1 where the bitmap shows the transparent colour.
  HBITMAP MaskBmp = CreateBitmap(W, H, 1, 1, nullptr);
  {
    TBitmapDC Mask(MaskBmp);
    // A colour to monochrome blit sets the bits whose source pixel equals the source DC's
    // background colour, which builds the mask.
    COLORREF OldSrcBk = SetBkColor(Src.DC(), COLORREF(ColorToRGB(TransColor)));
    BitBlt(Mask.DC(), 0, 0, W, H, Src.DC(), Source.left, Source.top, SRCCOPY);
    SetBkColor(Src.DC(), OldSrcBk);
    // D ^ S, then AND with the mask expanded to white (keep) and black (clear), then
    // ^ S again: the destination where the mask is 1, the source elsewhere.
    COLORREF OldText = SetTextColor(DC, RGB(0, 0, 0));
    COLORREF OldBk = SetBkColor(DC, RGB(255, 255, 255));
    // For D = 0x0F and S = 0x35 the first step gives 0x3A. Where the mask is 1 the last step
    // returns 0x0F; where it is 0 the AND leaves 0 and the last step gives 0x35.
    BitBlt(DC, X, Y, W, H, Src.DC(), Source.left, Source.top, SRCINVERT);
    BitBlt(DC, X, Y, W, H, Mask.DC(), 0, 0, SRCAND);
    BitBlt(DC, X, Y, W, H, Src.DC(), Source.left, Source.top, SRCINVERT);
    SetTextColor(DC, OldText);
    SetBkColor(DC, OldBk);
  }
  // Deleted after the inner scope, because a bitmap still selected into a DC cannot be deleted.
  DeleteObject(MaskBmp);
}

void DrawTransparentBitmap(HDC DC, HBITMAP Bitmap, int32_t X, TColor TransColor, int32_t Y) {
  int32_t W, H;
  GetBitmapSize(Bitmap, W, H);
  // No lock is taken here: DrawTransparentRect takes it, and the mutex is not recursive.
  DrawTransparentRect(DC, Bitmap, X, TransColor, Rect(0, 0, W, H), Y);
}

void TileBitmap(HDC DC, HBITMAP Bitmap, const TRect& R, uint32_t Rop) {
  int32_t W, H;
  GetBitmapSize(Bitmap, W, H);
  if (!DC || W <= 0 || H <= 0) return;
  std::lock_guard<std::mutex> G(ModuleLock());
  TBitmapDC Src(Bitmap);
  if (!Src.Ok()) return;
  // A small tile is first repeated into a larger one, so that a tile of a pixel or two
  // does not cost a transfer per pixel; every pixel still meets the destination once.
  HDC From = Src.DC();
  int32_t TW = W, TH = H;
  HBITMAP Big = nullptr;
  HDC BigDC = nullptr;
  HGDIOBJ OldBig = nullptr;
  // Computed in 64 bits, since the product of two large sides can exceed 32.
  const int64_t Area = (int64_t(R.right) - R.left) * (int64_t(R.bottom) - R.top);
  if ((W < 64 || H < 64) && Area > int64_t(W) * H * 16) {
    // Whole multiples keep the pattern seamless: 8 by 8 grows to 64 by 64, 100 by 2 to 100 by 64.
    // A 1 by 1 tile over 640 by 480 then needs 80 transfers to the destination instead of 307200.
    TW = W * std::max<int32_t>(1, 64 / W);
    TH = H * std::max<int32_t>(1, 64 / H);
    BigDC = CreateCompatibleDC(nullptr);
    // Made compatible with the DC holding the bitmap, so the larger tile has the same colour
    // format.
    Big = CreateCompatibleBitmap(From, TW, TH);
    OldBig = SelectObject(BigDC, Big);
    for (int32_t Y = 0; Y < TH; Y += H)
      for (int32_t X = 0; X < TW; X += W) BitBlt(BigDC, X, Y, W, H, From, 0, 0, SRCCOPY);
    From = BigDC;
  }
  for (int32_t Y = R.top; Y < R.bottom; Y += TH)
    for (int32_t X = R.left; X < R.right; X += TW)
      BitBlt(DC, X, Y, std::min(TW, R.right - X), std::min(TH, R.bottom - Y), From, 0, 0, Rop);
  if (BigDC) {
    SelectObject(BigDC, OldBig);
    DeleteObject(Big);
    DeleteDC(BigDC);
  }
}

void DrawRotatedText(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Mode, int32_t Size, const std::string& FontName,
                     const std::string& Text) {
  if (!Canvas) return;
  LOGFONT L;
  // From Windows 2000 on, the size is asked as a character height.
  L.lfHeight = (Win2000 || WinXP) ? 1 - Size : Size;
  L.lfWeight = FW_NORMAL;
  L.lfCharSet = DEFAULT_CHARSET;
  L.lfOutPrecision = OUT_TT_PRECIS;
  L.lfClipPrecision = CLIP_LH_ANGLES;
  L.lfQuality = PROOF_QUALITY;
  L.lfPitchAndFamily = 4;
  // In tenths of a degree: mode 2 turns the text 90 degrees counterclockwise, so it reads upwards.
  L.lfEscapement = Mode == 2 ? 900 : 0;
  L.lfOrientation = 0;
  FontName.copy(L.lfFaceName, LF_FACESIZE - 1);
  HFONT Font = CreateFontIndirect(&L);
  HDC DC = Canvas->Handle();
  HGDIOBJ Old = SelectObject(DC, Font);
  SIZE Ext{};
  // The extent is that of the unrotated text: cx runs along the text and cy across it, in mode 2
  // as well.
  GetTextExtentPoint32(DC, Text.data(), int32_t(Text.size()), &Ext);
  // Draw in the canvas's font colour and brush, as its own text routines do.
  SetTextColor(DC, COLORREF(ColorToRGB(Canvas->Font()->Color())));
  SetBkColor(DC, COLORREF(ColorToRGB(Canvas->Brush()->Color())));
  SetBkMode(DC, Canvas->Brush()->Style() == bsClear ? TRANSPARENT : OPAQUE);
  // The offsets below assume that the given point is the text's top-left corner.
  UINT OldAlign = SetTextAlign(DC, TA_LEFT | TA_TOP);
  // The text goes straight to the DC, past the canvas's own methods, so its change notifications
  // are raised here by hand.
  Canvas->Changing();
  switch (Mode) {
    // With an extent of 40 by 10 at (100, 50), mode 1 starts at (60, 45) and ends at X; mode 2
    // starts at (95, 90) and climbs to Y, centred on X; other modes start at (100, 45).
    case 1: TextOut(DC, X - Ext.cx, Y - Ext.cy / 2, Text.data(), int32_t(Text.size())); break;
    case 2: TextOut(DC, X - Ext.cy / 2, Y + Ext.cx, Text.data(), int32_t(Text.size())); break;
    default: TextOut(DC, X, Y - Ext.cy / 2, Text.data(), int32_t(Text.size())); break;
  }
  Canvas->Changed();
  SetTextAlign(DC, OldAlign);
  // The font has to be out of the DC before it can be deleted.
  SelectObject(DC, Old);
  DeleteObject(Font);
}
