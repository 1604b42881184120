// Image lists.
#include "vcl/ImgList.h"

#include "gdi/Gdi.h"

// Keeps equally sized pictures as separate bitmaps and paints them onto a canvas. The adding and
// replacing methods cut cells out of a source strip through MakeImage, which prepares each picture
// once, with transparent pixels black in the image and white in the mask. Draw relies on that
// preparation to combine the two with plain AND and OR blits. Changes to the list are announced
// through Change, once per call however many cells were added.
MM_IMPLEMENT_CLASS(TCustomImageList)
MM_IMPLEMENT_CLASS(TImageList)

namespace {

// A ternary operation: the pattern where the source is black, the destination where it
// is white.
constexpr DWORD PSDPxax = 0x00B8074A;
// The destination where the source is black, black where it is white.
constexpr DWORD DSna = 0x00220326;

// Runs Draw with DC's text colour black and background white, so that a monochrome
// source maps 0 to black and 1 to white.
template <typename F>
void WithMonoColours(HDC DC, F Draw) {
  // GDI translates a monochrome source through the destination's text and background colours, so
  // whatever colours the caller left in DC would otherwise tint the mask. They are put back after
  // Draw.
  const COLORREF Text = SetTextColor(DC, 0);
  const COLORREF Bk = SetBkColor(DC, 0xFFFFFF);
  Draw();
  SetTextColor(DC, Text);
  SetBkColor(DC, Bk);
}

}  // namespace

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(TComponent* AOwner, int32_t AWidth, int32_t AHeight) : TComponent(AOwner) {
  SetSize(AWidth, AHeight);
}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::SetSize(int32_t AWidth, int32_t AHeight) {
  // The product is taken in 64 bits because it could wrap in 32: 65536 x 65536 would come out as 0
  // and pass the limit.
  if (AWidth < 1 || AHeight < 1 || int64_t(AWidth) * AHeight > TBitmap::MaxPixels)
    throw EInvalidOperation(SInvalidImageSize);
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  // The stored bitmaps have the old size, and Draw blits FWidth by FHeight pixels from them, so
  // they cannot stay.
  FImages.clear();
  Change();
}

void TCustomImageList::Change() {
  if (OnChange) OnChange(this);
}

void TCustomImageList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation(SImageIndexError);
}

int32_t TCustomImageList::CellsOf(TBitmap* Image) const {
  if (!Image || Image->Empty()) return 0;
  // Whole cells only: at a width of 16, a 40 pixel strip holds 2 and its last 8 pixels are
  // ignored, while a 10 pixel one holds none. The height is not considered here.
  return Image->Width() / FWidth;
}

TCustomImageList::TImage TCustomImageList::MakeImage(TBitmap* Source, int32_t Cell, TBitmap* Mask,
                                                     const TColor* MaskColor) const {
  TImage I;
  I.Image = std::make_unique<TBitmap>();
  I.Image->SetPixelFormat(pf32bit);
  I.Image->SetSize(FWidth, FHeight);
  HDC D = I.Image->Canvas()->Handle();
  // What the source does not cover stays black, and transparent when masked.
  PatBlt(D, 0, 0, FWidth, FHeight, BLACKNESS);
  // Cell 2 of a 16 pixel wide list is copied from x = 32. The mask below is read at the same
  // offset, so a mask strip must be laid out like its image strip.
  BitBlt(D, 0, 0, FWidth, FHeight, Source->Canvas()->Handle(), Cell * FWidth, 0, SRCCOPY);
  if (!Mask && !MaskColor) return I;
  I.Mask = std::make_unique<TBitmap>();
  I.Mask->SetMonochrome(true);
  I.Mask->SetSize(FWidth, FHeight);
  HDC M = I.Mask->Canvas()->Handle();
  // Starts out transparent, so that pixels the source or mask strip does not cover remain so.
  PatBlt(M, 0, 0, FWidth, FHeight, WHITENESS);
  if (MaskColor) {
    // A colour source turns into white where it has the source's background colour.
    HDC S = Source->Canvas()->Handle();
    const COLORREF Old = SetBkColor(S, COLORREF(ColorToRGB(*MaskColor)));
    BitBlt(M, 0, 0, FWidth, FHeight, S, Cell * FWidth, 0, SRCCOPY);
    SetBkColor(S, Old);
  } else {
    HDC S = Mask->Canvas()->Handle();
    // A coloured mask is reduced on the way to monochrome: pixels equal to the background colour,
    // white here, become 1 and others 0.
    const COLORREF Old = SetBkColor(S, 0xFFFFFF);
    BitBlt(M, 0, 0, FWidth, FHeight, S, Cell * FWidth, 0, SRCCOPY);
    SetBkColor(S, Old);
  }
  // Transparent pixels of the image become black, so that it can be ORed on.
  WithMonoColours(D, [&] { BitBlt(D, 0, 0, FWidth, FHeight, M, 0, 0, DSna); });
  return I;
}

int32_t TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  const int32_t N = CellsOf(Image);
  if (N == 0) return -1;
  // The new cells go to the end, so with 3 images already held, a strip of 3 cells becomes images
  // 3 to 5 and the result is 3.
  const int32_t First = Count();
  for (int32_t C = 0; C < N; ++C) FImages.push_back(MakeImage(Image, C, Mask, nullptr));
  Change();
  return First;
}

int32_t TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  const int32_t N = CellsOf(Image);
  if (N == 0) return -1;
  const int32_t First = Count();
  for (int32_t C = 0; C < N; ++C) FImages.push_back(MakeImage(Image, C, nullptr, &MaskColor));
  Change();
  return First;
}

void TCustomImageList::Replace(int32_t Index, TBitmap* Image, TBitmap* Mask) {
  CheckIndex(Index);
  if (CellsOf(Image) == 0) throw EInvalidOperation(SInvalidImageSize);
  // The new picture is complete before it takes the old one's place; if making it throws, the old
  // one remains.
  FImages[size_t(Index)] = MakeImage(Image, 0, Mask, nullptr);
  Change();
}

void TCustomImageList::ReplaceMasked(int32_t Index, TBitmap* NewImage, TColor MaskColor) {
  CheckIndex(Index);
  if (CellsOf(NewImage) == 0) throw EInvalidOperation(SInvalidImageSize);
  FImages[size_t(Index)] = MakeImage(NewImage, 0, nullptr, &MaskColor);
  Change();
}

void TCustomImageList::Delete(int32_t Index) {
  if (Index == -1) {
    FImages.clear();
  } else {
    CheckIndex(Index);
    // Later images move down by one, so indices kept elsewhere for them no longer match.
    FImages.erase(FImages.begin() + Index);
  }
  Change();
}

void TCustomImageList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) {
  // A bad index draws nothing, where Replace and Delete would throw.
  if (Index < 0 || Index >= Count()) return;
  const TImage& I = FImages[size_t(Index)];
  Canvas->Lock();
  HDC D = Canvas->Handle();
  if (Enabled) {
    if (I.Mask) {
      // The AND keeps the destination under white mask pixels and blackens it under black ones.
      // The OR then adds the image: an opaque pixel ends as 0 | s = s, a transparent one as d | 0
      // = d.
      WithMonoColours(D, [&] { BitBlt(D, X, Y, FWidth, FHeight, I.Mask->Canvas()->Handle(), 0, 0, SRCAND); });
      BitBlt(D, X, Y, FWidth, FHeight, I.Image->Canvas()->Handle(), 0, 0, SRCPAINT);
    } else {
      BitBlt(D, X, Y, FWidth, FHeight, I.Image->Canvas()->Handle(), 0, 0, SRCCOPY);
    }
  } else {
    // The shape: opaque pixels 0, transparent 1.
    TBitmap Shape;
    Shape.SetMonochrome(true);
    Shape.SetSize(FWidth, FHeight);
    HDC S = Shape.Canvas()->Handle();
    if (I.Mask)
      BitBlt(S, 0, 0, FWidth, FHeight, I.Mask->Canvas()->Handle(), 0, 0, SRCCOPY);
    else
      PatBlt(S, 0, 0, FWidth, FHeight, BLACKNESS);
    WithMonoColours(D, [&] {
      // The order matters: the shadow comes second and covers the highlight where they overlap,
      // leaving the highlight visible only along the lower right of the shape.
      for (const auto& [Offset, Colour] : {std::pair{1, clBtnHighlight}, std::pair{0, clBtnShadow}}) {
        HBRUSH B = CreateSolidBrush(COLORREF(ColorToRGB(Colour)));
        HGDIOBJ Old = SelectObject(D, B);
        BitBlt(D, X + Offset, Y + Offset, FWidth, FHeight, S, 0, 0, PSDPxax);
        // GDI does not delete a brush that is still selected into a device context.
        SelectObject(D, Old);
        DeleteObject(B);
      }
    });
  }
  Canvas->Unlock();
}
