/*
 * Draws a push or toggle button from a strip of glyph cells and turns mouse, accelerator and
 * enable messages into its state. A bitmap or style change runs through UpdateGlyphs, which may
 * build a private strip with a grey and a disabled cell after the entry's own. The mouse handlers
 * and SetDown change the flags under the state lock, leave it and then redraw; DrawButton takes
 * the lock again and paints background, state frame, glyph and caption in that order. While the
 * component loads, the glyph work is held back, and Loaded catches up on it and on the double
 * buffer.
 */
#include "MMBmpBtn.h"

#include <algorithm>
#include <mutex>

#include "MMSkinUtl.h"
#include "rtl/TypInfo.h"
#include "vcl/Menus.h"
#include "visual/MMBmpUtl.h"

// The defaults repeat the member initialisers in the class. By the usual VCL streaming rule a
// value equal to its default is not stored, so the two have to change together, or a form would
// load with another value than it was saved with.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapButton, P) {
  P.Boolean("AutoSize", &TMMBitmapButton::AutoSize, &TMMBitmapButton::SetAutoSize).Default(false);
  P.Boolean("AutoGray", &TMMBitmapButton::AutoGray, &TMMBitmapButton::SetAutoGray).Default(true);
  P.Boolean("ShowDisabled", &TMMBitmapButton::ShowDisabled, &TMMBitmapButton::SetShowDisabled).Default(true);
  P.Integer("BorderWidth", &TMMBitmapButton::BorderWidth, &TMMBitmapButton::SetBorderWidth).Default(1);
  P.Boolean("Down", &TMMBitmapButton::Down, &TMMBitmapButton::SetDown).Default(false);
  P.Integer("DownIndentHoriz", &TMMBitmapButton::DownIndentHoriz, &TMMBitmapButton::SetDownIndentHoriz).Default(1);
  P.Integer("DownIndentVert", &TMMBitmapButton::DownIndentVert, &TMMBitmapButton::SetDownIndentVert).Default(1);
  // The names stand in the order of the enumerators, bsExplorer sixth for value 5; a new style
  // needs its name at the same place.
  P.Enum("ButtonStyle", &TMMBitmapButton::ButtonStyle, &TMMBitmapButton::SetButtonStyle,
         {"bsRegular", "bsIndent", "bsLight", "bsDark", "bsMono", "bsExplorer", "bsHighLight", "bsNone"},
         "TMMButtonStyle")
      .Default(int64_t(TMMButtonStyle::bsExplorer));
  P.Integer("NumGlyphs", &TMMBitmapButton::NumGlyphs, &TMMBitmapButton::SetNumGlyphs);
  P.Boolean("ShowPressed", &TMMBitmapButton::ShowPressed, &TMMBitmapButton::SetShowPressed).Default(true);
  P.Boolean("Switch", &TMMBitmapButton::Switch, &TMMBitmapButton::SetSwitch).Default(false);
  P.Integer("Spacing", &TMMBitmapButton::Spacing, &TMMBitmapButton::SetSpacing).Default(2);
  P.Enum("TextAlign", &TMMBitmapButton::TextAlign, &TMMBitmapButton::SetTextAlign,
         {"ttaTopLeft", "ttaTop", "ttaTopRight", "ttaRight", "ttaBottomRight", "ttaBottom", "ttaBottomLeft", "ttaLeft",
          "ttaCenter"},
         "TMMTextAlign")
      .Default(ttaCenter);
  P.Boolean("WordWrap", &TMMBitmapButton::WordWrap, &TMMBitmapButton::SetWordWrap).Default(false);
  P.Boolean("DoubleBuffer", &TMMBitmapButton::DoubleBuffer, &TMMBitmapButton::SetDoubleBuffer).Default(false);
  P.Boolean("AllowRightMouse", &TMMBitmapButton::AllowRightMouse, &TMMBitmapButton::SetAllowRightMouse).Default(false);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

namespace {

// A far-off spacing or indent places the glyph or the caption outside any button: the
// sums are taken wide and held well inside the coordinate range, so that drawing there
// adds a picture's size without wrapping.
constexpr int64_t FarCoord = int64_t(1) << 30;
// A spacing of 2147483647 under ttaBottom gives a glyph top of that value and a bottom beyond
// int32_t; both are clamped to 1073741824.
int32_t Coord(int64_t V) { return int32_t(std::clamp(V, -FarCoord, FarCoord)); }
TRect Placed(int64_t L, int64_t T, int64_t R, int64_t B) { return TRect{Coord(L), Coord(T), Coord(R), Coord(B)}; }
TRect Indented(const TRect& R, int64_t DX, int64_t DY) {
  return Placed(R.left + DX, R.top + DY, R.right + DX, R.bottom + DY);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The glyph makers.

void MakeGrayBitmap(TBitmap* Bitmap, int32_t Red, int32_t Green, int32_t Blue) {
  if (!Bitmap || Bitmap->Empty()) return;
  // Weights of 0, 0, 0 would divide by zero; with the sum held at 1 they give black.
  const int32_t Sum = std::max(Red + Green + Blue, 1);
  auto Surface = GetBitmapSurface(Bitmap->Handle());
  {
    std::lock_guard<std::mutex> G(Surface->Lock());
    uint32_t* P = Surface->Bits();
    for (size_t I = 0, N = size_t(Surface->Width()) * size_t(Surface->Height()); I < N; ++I) {
      // The channels sit at bits 16, 8 and 0. With weights 1, 1, 1 the pixel 0x306090 gives (48 +
      // 96 + 144) / 3 = 96 and becomes 0x606060.
      const int32_t R = (P[I] >> 16) & 0xFF, Gr = (P[I] >> 8) & 0xFF, B = P[I] & 0xFF;
      const uint32_t Grey = uint32_t((R * Red + Gr * Green + B * Blue) / Sum);
      P[I] = (Grey << 16) | (Grey << 8) | Grey;
    }
    Surface->Touch();
  }
  Bitmap->SetModified(true);
}

void MakeDisabledBitmap(TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // The top-left colour and white stay as the top-left colour; everything else is ink.
  auto Surface = GetBitmapSurface(Bitmap->Handle());
  {
    std::lock_guard<std::mutex> G(Surface->Lock());
    uint32_t* P = Surface->Bits();
    const uint32_t C0 = P[0];
    for (size_t I = 0, N = size_t(W) * size_t(H); I < N; ++I) P[I] = (P[I] == 0xFFFFFF || P[I] == C0) ? C0 : 0;
    Surface->Touch();
  }
  // A monochrome copy marks the ink (the black pixels become 1).
  TBitmap Mask;
  Mask.SetMonochrome(true);
  Mask.SetSize(W, H);
  HDC Src = Bitmap->Canvas()->Handle();
  // When GDI copies colour to monochrome, pixels equal to the source's background colour become 1
  // and the others 0, so black has to be set here before the copy.
  SetBkColor(Src, RGB(0, 0, 0));
  BitBlt(Mask.Canvas()->Handle(), 0, 0, W, H, Src, 0, 0, SRCCOPY);
  // The face, the highlight one pixel down and right, the shadow in place: where the mask
  // is set the brush, elsewhere the face (DSPDxax with black text and white background).
  TBitmap Out;
  Out.SetSize(W, H);
  TCanvas* C = Out.Canvas();
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(TRect{0, 0, W, H});
  HDC D = C->Handle();
  HDC M = Mask.Canvas()->Handle();
  SetTextColor(D, RGB(0, 0, 0));
  SetBkColor(D, RGB(255, 255, 255));
  // The highlight goes first so that the shadow wins where they overlap: ink at (5, 5) puts
  // highlight at (6, 6) and shadow at (5, 5), and if (6, 6) is ink too, it ends as shadow.
  for (auto [Shift, Color] : {std::pair{1, clBtnHighlight}, std::pair{0, clBtnShadow}}) {
    HBRUSH Brush = CreateSolidBrush(COLORREF(ColorToRGB(Color)));
    HGDIOBJ Old = SelectObject(D, Brush);
    BitBlt(D, Shift, Shift, W, H, M, 0, 0, DSPDxax);
    // GDI does not delete a brush that is still selected, so the old one goes back first.
    SelectObject(D, Old);
    DeleteObject(Brush);
  }
  Bitmap->Canvas()->CopyRect(TRect{0, 0, W, H}, C, TRect{0, 0, W, H});
}

// ---------------------------------------------------------------------------------
// The button.

TMMBitmapButton::TMMBitmapButton(TComponent* AOwner) : TMMCustomBitmapListControl(AOwner) {
  // MouseUp calls Click itself, so the click the base control would raise is switched off. Without
  // csDoubleClicks the second press of a fast pair arrives as an ordinary press, and quick clicks
  // on a toggle each count.
  FControlStyle.Exclude(csClickEvents).Exclude(csOpaque).Exclude(csDoubleClicks);
  SetTransparent(true);
  SetBounds(0, 0, 40, 40);
}

TMMBitmapButton::~TMMBitmapButton() {
  delete FBuffer;
  FBuffer = nullptr;
  delete FStrip;
  FStrip = nullptr;
}

// True while glyph work would be premature or pointless. Setters called during streaming only
// store their values, and Loaded builds the strip once from the final ones.
bool TMMBitmapButton::Busy() const {
  return FComponentState.Contains(csLoading) || FComponentState.Contains(csReading) ||
         FComponentState.Contains(csDestroying);
}

bool TMMBitmapButton::Down() const {
  TGuard G(FStateLock);
  return FDown;
}

bool TMMBitmapButton::Pressed() const {
  TGuard G(FStateLock);
  return FPressed;
}

// Published interface: the programs do not call it.
bool TMMBitmapButton::MouseInControl() const {
  TGuard G(FStateLock);
  return FMouseInControl;
}

// The two made cells come as a pair even when just one is needed: a single glyph lacks a disabled
// look, and the Explorer styles with AutoGray need a grey one for the button without the pointer.
// ChooseGlyph relies on this layout, grey at FNumGlyphs and disabled at FNumGlyphs + 1.
bool TMMBitmapButton::MadeGlyphs() const { return FNumGlyphs == 1 || (Explorer() && FAutoGray); }

void TMMBitmapButton::SetAutoSize(bool Value) {
  FAutoSize = Value;
  UpdateGlyphs();
}

void TMMBitmapButton::SetAutoGray(bool Value) {
  FAutoGray = Value;
  UpdateGlyphs();
}

// The style feeds MadeGlyphs, so a change can add or drop the strip: with two glyphs and AutoGray
// on, going from bsExplorer to bsLight frees it.
void TMMBitmapButton::SetButtonStyle(TMMButtonStyle Value) {
  FButtonStyle = Value;
  UpdateGlyphs();
}

void TMMBitmapButton::SetNumGlyphs(int32_t Value) {
  {
    TGuard G(FStateLock);
    // UpdateGlyphs divides the entry's width by this count without a check of its own, so it must
    // stay at 1 or more.
    FNumGlyphs = std::max(Value, 1);
  }
  UpdateGlyphs();
}

// This setter and those down to SetDownIndent affect which cell is shown, where it goes or how it
// is framed, never the strip's content, so a repaint is enough and UpdateGlyphs is not called.
void TMMBitmapButton::SetShowDisabled(bool Value) { StoreAndInvalidate(this, FStateLock, FShowDisabled, Value); }
void TMMBitmapButton::SetBorderWidth(int32_t Value) {
  StoreAndInvalidate(this, FStateLock, FBorderWidth, std::max(Value, 0));
}
void TMMBitmapButton::SetWordWrap(bool Value) { StoreAndInvalidate(this, FStateLock, FWordWrap, Value); }
void TMMBitmapButton::SetSpacing(int32_t Value) { StoreAndInvalidate(this, FStateLock, FSpacing, Value); }
void TMMBitmapButton::SetTextAlign(TMMTextAlign Value) { StoreAndInvalidate(this, FStateLock, FTextAlign, Value); }
void TMMBitmapButton::SetShowPressed(bool Value) { StoreAndInvalidate(this, FStateLock, FShowPressed, Value); }
void TMMBitmapButton::SetDownIndent(int32_t Index, int32_t Value) {
  if (Index < 0 || Index > 1) return;
  StoreAndInvalidate(this, FStateLock, FDownIndent[Index], std::max(Value, 0));
}

void TMMBitmapButton::SetDown(bool Value) {
  {
    TGuard G(FStateLock);
    if (Value == FDown) return;
    // All three flags move together. A button that is down also counts as pressed, and going up
    // cancels the look of a press still in progress.
    FDown = FPressedInside = FPressed = Value;
  }
  // Away from the windows' thread the button draws itself at once instead of waiting for
  // a paint there.
  if (OnMainThread())
    Refresh();
  else
    RedrawNow();
}

// Replaces a count of 1 by width / height when that divides evenly: 64 x 16 gives 4, 128 x 16 is
// capped at 4, and 40 x 16 stays at 1. A count already above 1 is left alone.
void TMMBitmapButton::GuessNumGlyphs() {
  if (Busy()) return;
  TBitmap* B = GetBitmap();
  if (!B) return;
  TGuard G(FStateLock);
  const int32_t W = B->Width(), H = B->Height();
  // Square glyphs are counted; an entry without width keeps one glyph.
  if (H > 0 && W > 0 && FNumGlyphs == 1 && W % H == 0) FNumGlyphs = std::min(W / H, 4);
}

void TMMBitmapButton::BitmapChanged() {
  // The count comes first because the strip's cell width and layout are computed from it.
  if (HasBitmap()) GuessNumGlyphs();
  UpdateGlyphs();
  inherited::BitmapChanged();
}

// Rebuilds the strip under the state lock. Example: a 32 x 16 entry with two glyphs in bsExplorer
// with AutoGray has 16-pixel cells and gets a 64-pixel strip, with the entry at 0, the grey cell
// at 32 and the disabled cell at 48. When no made cells are needed, the strip is freed and
// DrawGlyph reads the entry itself.
void TMMBitmapButton::UpdateGlyphs() {
  if (Busy()) return;
  TBitmap* Entry = GetBitmap();
  if (!Entry || Entry->Empty()) return;
  TCanvas* Source = Entry->Canvas();
  int32_t GW, H;
  bool Resize = false;
  {
    // The state before the entry, as the drawing takes them.
    TGuard G(FStateLock);
    std::lock_guard<TCanvas> EntryLock(*Source);
    GW = Entry->Width() / FNumGlyphs;
    H = Entry->Height();
    Resize = FAutoSize && GW > 0 && H > 0;
    const int32_t Total = FNumGlyphs + (MadeGlyphs() ? 2 : 0);
    if (Total > FNumGlyphs) {
      if (!FStrip) FStrip = new TBitmap;
      FStrip->SetHandleType(Entry->HandleType());
      FStrip->SetSize(0, 0);
      FStrip->SetSize(Total * GW, H);
      // An entry narrower than its glyph count has a cell width of 0, which leaves the strip empty
      // with nothing to copy.
      if (!FStrip->Empty()) {
        FStrip->Canvas()->SetCopyMode(cmSrcCopy);
        FStrip->Canvas()->Draw(0, 0, Entry);
        TBitmap Scratch;
        Scratch.SetSize(GW, H);
        const TRect First{0, 0, GW, H};
        Scratch.Canvas()->CopyRect(First, Source, First);
        MakeGrayBitmap(&Scratch, 11, 59, 30);
        FStrip->Canvas()->CopyRect(TRect{FNumGlyphs * GW, 0, (FNumGlyphs + 1) * GW, H}, Scratch.Canvas(), First);
        // The grey conversion worked in place, so the scratch bitmap is loaded again with the
        // first glyph before the disabled look is made from it.
        Scratch.Canvas()->CopyRect(First, Source, First);
        MakeDisabledBitmap(&Scratch);
        FStrip->Canvas()->CopyRect(TRect{(FNumGlyphs + 1) * GW, 0, (FNumGlyphs + 2) * GW, H}, Scratch.Canvas(), First);
      }
    } else {
      delete FStrip;
      FStrip = nullptr;
    }
  }
  // Done after the state lock is released: SetBounds may lock the control's canvas, which comes
  // before the state in the lock order, and holding the state here could deadlock with a drawing
  // thread.
  if (Resize) SetBounds(Left(), Top(), GW, H);
  Invalidate();
}

void TMMBitmapButton::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Compared before the inherited call, which changes Width and Height.
  const bool Sized = AWidth != Width() || AHeight != Height();
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (Sized && FBuffer) {
    std::lock_guard<TCanvas> CanvasLock(*FCanvas);
    TGuard G(FStateLock);
    RenewDoubleBuffer(FBuffer, AWidth, AHeight);
  }
}

void TMMBitmapButton::SetDoubleBuffer(bool Value) {
  // An unchanged true goes on while there is no buffer. That is how Loaded creates the buffer for
  // a value that was merely stored during reading.
  if (Value == FDoubleBuffer && (!Value || FBuffer)) return;
  FDoubleBuffer = Value;
  if (Value) {
    if (FComponentState.Contains(csDesigning) || FComponentState.Contains(csReading) ||
        FComponentState.Contains(csLoading) || FBuffer)
      return;
    {
      std::lock_guard<TCanvas> CanvasLock(*FCanvas);
      TGuard G(FStateLock);
      FBuffer = NewDoubleBuffer(Width(), Height());
    }
    // The repaint runs Paint, which saves the background into the new buffer before the button
    // covers it.
    Repaint();
    return;
  }
  {
    std::lock_guard<TCanvas> CanvasLock(*FCanvas);
    TGuard G(FStateLock);
    delete FBuffer;
    FBuffer = nullptr;
  }
  Repaint();
}

void TMMBitmapButton::Loaded() {
  // The inherited call ends the loading state; before it Busy would still make UpdateGlyphs return
  // at once.
  inherited::Loaded();
  UpdateGlyphs();
  SetDoubleBuffer(FDoubleBuffer);
}

// ---------------------------------------------------------------------------------
// Layout and drawing.

TSize TMMBitmapButton::GlyphSize() {
  TBitmap* B = GetBitmap();
  if (!B) return TSize{0, 0};
  const int32_t W = B->Width();
  const int32_t GW = W / std::max(FNumGlyphs, 1);
  return TSize{GW ? GW : W, B->Height()};
}

// TextAlign names the side of the caption, so the glyph moves to the opposite edge, FSpacing away
// from it. In a 40-pixel-high button with a 16-pixel glyph and spacing 2, ttaTop puts the glyph's
// top at 40 - 16 - 2 = 22. The corner values act on the vertical place alone, and ttaCenter
// centres both ways.
TRect TMMBitmapButton::LayoutGlyph(TSize G) const {
  const int64_t CW = Width(), CH = Height(), S = FSpacing;
  int64_t L = (CW - G.cx) / 2, T = (CH - G.cy) / 2;
  switch (FTextAlign) {
    case ttaTopLeft:
    case ttaTop:
    case ttaTopRight: T = CH - G.cy - S; break;
    case ttaRight: L = S; break;
    case ttaBottomRight:
    case ttaBottom:
    case ttaBottomLeft: T = S; break;
    case ttaLeft: L = CW - G.cx - S; break;
    default: break;
  }
  return Placed(L, T, L + G.cx, T + G.cy);
}

TRect TMMBitmapButton::GlyphRect() {
  TGuard G(FStateLock);
  return LayoutGlyph(GlyphSize());
}

// Picks a cell for the current state; the caller holds the state lock, and the owner's handler
// runs under it. Cell 1 is the disabled glyph, 2 the pressed one and 3 the one for a button that
// is down, as far as the count reaches. With any other count the choice starts at 0.
int32_t TMMBitmapButton::ChooseGlyph() {
  int32_t Index = -1;
  if (OnGetGlyphIndex) OnGetGlyphIndex(this, FPressed, Index);
  if (Index != -1) return Index;  // the owner's choice stands as it is
  const bool Enabled = this->Enabled();
  Index = 0;
  switch (FNumGlyphs) {
    case 2: Index = Enabled ? 0 : 1; break;
    case 3: Index = !Enabled ? 1 : FPressed ? 2 : 0; break;
    case 4: Index = !Enabled ? 1 : FDown ? 3 : FPressed ? 2 : 0; break;
    default: break;
  }
  // FShowDisabled governs an enabled Explorer button without the pointer, not a disabled one. It
  // shows the made grey cell with AutoGray, otherwise the entry's own cell 1.
  if (Explorer() && Enabled && !FDown && !FMouseInControl && FShowDisabled) {
    if (FAutoGray)
      Index = FNumGlyphs;
    else if (FNumGlyphs > 1)
      Index = 1;
  }
  // With a single glyph the strip is original, grey, disabled, so the disabled cell has index 2.
  if (!Enabled && FNumGlyphs == 1) Index = 2;
  return Index;
}

int32_t TMMBitmapButton::CurrentGlyph() {
  TGuard G(FStateLock);
  return ChooseGlyph();
}

void TMMBitmapButton::DrawGlyph(TCanvas* Canvas, const TRect& Dest) {
  TBitmap* Entry = GetBitmap();
  if (!Entry) return;
  std::lock_guard<TCanvas> EntryLock(*Entry->Canvas());
  TBitmap* Strip = FStrip ? FStrip : Entry;
  const int32_t Index = ChooseGlyph();
  const int32_t W = Entry->Width(), H = Entry->Height(), N = std::max(FNumGlyphs, 1);
  const int32_t GW = W / N;
  // A glyph beyond the strip (an owner's index) has no pixels to show.
  if (Index < 0 || GW <= 0 || int64_t(Index + 1) * GW > Strip->Width()) return;
  const TRect Source{Index * GW, 0, (Index + 1) * GW, H};
  TColor Key;
  if (FTransparent) {
    Key = GetTransparentColor();
  } else {
    // The key colour is the pixel at the lower left of the chosen cell: width 64, four glyphs and
    // index 2 give X = 32. The made cells lie beyond the entry's width, hence the limit is taken
    // from the strip.
    const int32_t X = int32_t(std::min<int64_t>(int64_t(W) * Index / N, Strip->Width() - 1));
    Key = GetBitmapPixel(Strip->Handle(), TPoint{X, H - 1});
  }
  const TRect D = FPressed && FShowPressed ? Indented(Dest, FDownIndent[0], FDownIndent[1]) : Dest;
  DrawTransparentRect(Canvas->Handle(), Strip->Handle(), D.left, Key, Source, D.top);
}

// Measures the text on a scratch canvas with the button's font, then places it beside the glyph.
// With a glyph top of 22, text 13 high and spacing 2, ttaTop gives a caption top of 22 - 13 - 2 =
// 7.
TRect TMMBitmapButton::CaptionRect() {
  TGuard G(FStateLock);
  TBitmap Scratch;
  Scratch.SetSize(1, 1);
  TCanvas* C = Scratch.Canvas();
  C->Font()->Assign(Font());
  const TRect Glyph = LayoutGlyph(GlyphSize());
  const std::string Text = Caption();
  const int32_t CW = Width(), CH = Height();
  const int64_t S = FSpacing;
  RECT M{0, 0, CW, CH};
  DrawText(C->Handle(), Text.c_str(), int32_t(Text.size()), &M,
           DT_CALCRECT | DT_END_ELLIPSIS | (FWordWrap ? DT_WORDBREAK : DT_SINGLELINE));
  const int64_t TW = int64_t(M.right) - M.left, TH = int64_t(M.bottom) - M.top;
  int64_t DX = CW / 2 - TW / 2, DY = CH / 2 - TH / 2;
  switch (FTextAlign) {
    case ttaTopLeft: DX = S, DY = Glyph.top - TH - S; break;
    case ttaTop: DY = Glyph.top - TH - S; break;
    case ttaTopRight: DX = CW - TW - S, DY = Glyph.top - TH - S; break;
    case ttaRight: DX = CW - TW - S; break;
    case ttaBottomRight: DX = CW - TW - S, DY = Glyph.bottom + S; break;
    case ttaBottom: DY = Glyph.bottom + S; break;
    case ttaBottomLeft: DX = S, DY = Glyph.bottom + S; break;
    case ttaLeft: DX = S; break;
    default: break;
  }
  const TRect R = Indented(M, DX, DY);
  // The same indent as in DrawGlyph, so glyph and caption shift together when pressed.
  return FPressed && FShowPressed ? Indented(R, FDownIndent[0], FDownIndent[1]) : R;
}

void TMMBitmapButton::DrawCaption(TCanvas* Canvas, const TRect&) {
  const TRect R = CaptionRect();
  Canvas->Font()->Assign(Font());
  SetBkMode(Canvas->Handle(), TRANSPARENT);
  DrawControlText(Canvas, Caption(), R,
                  DT_CENTER | DT_END_ELLIPSIS | DT_NOCLIP | (FWordWrap ? DT_WORDBREAK : DT_SINGLELINE), Enabled(),
                  Font()->Color());
}

void TMMBitmapButton::DrawContents(TCanvas* Canvas) {
  const TRect Glyph = LayoutGlyph(GlyphSize());
  if (HasBitmap()) DrawGlyph(Canvas, Glyph);
  if (!Caption().empty()) DrawCaption(Canvas, Glyph);
}

void TMMBitmapButton::DrawButton(TCanvas* Canvas) {
  // The lock is recursive because CaptionRect takes it again further down, and RedrawNow already
  // holds it when it calls here.
  TGuard G(FStateLock);
  const int32_t CW = Width(), CH = Height();
  // A frame wider than half the button covers it: wider ones draw the same.
  const int32_t BW = std::min(FBorderWidth, std::max(CW, CH));
  const bool Designing = FComponentState.Contains(csDesigning);
  const TRect All{0, 0, CW, CH};
  // R is taken by value because Frame3D shrinks the rectangle it is given. The two-ring frames
  // below call Frame3D directly and pass one rectangle twice, so the second ring lies inside the
  // first.
  auto Frame = [&](TRect R, TColor A, TColor B, int32_t Width) { Frame3D(Canvas, R, A, B, Width); };
  auto Fill = [&] {
    if (FTransparent) return;
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->FillRect(All);
  };
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Color());
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Pen()->SetWidth(std::max(BW, 1));
  switch (FButtonStyle) {
    case TMMButtonStyle::bsRegular:
      if (!FTransparent)
        Canvas->Rectangle(1, 1, CW, CH);
      else
        Frame(TRect{1, 1, CW, CH}, clBlack, clBlack, BW);
      break;
    case TMMButtonStyle::bsIndent:
      Canvas->Pen()->SetColor(clBtnShadow);
      // The shadow outline and the highlight one, shifted by a pixel down and right, together look
      // like an engraved groove.
      if (!FTransparent)
        Canvas->Rectangle(0, 0, CW - 1, CH - 1);
      else
        Frame(TRect{0, 0, CW - 1, CH - 1}, clBtnShadow, clBtnShadow, BW);
      Frame(TRect{1, 1, CW, CH}, clBtnHighlight, clBtnHighlight, BW);
      break;
    default:
      Fill();
      // These styles have no base outline of their own, so the designer gets one to keep the
      // button visible.
      if (Designing) {
        switch (FButtonStyle) {
          case TMMButtonStyle::bsLight:
          case TMMButtonStyle::bsExplorer: Frame(All, clBtnHighlight, clBtnShadow, 1); break;
          case TMMButtonStyle::bsDark: Frame(All, clBtnFace, cl3DDkShadow, 1); break;
          case TMMButtonStyle::bsMono: Frame(All, clBtnHighlight, cl3DDkShadow, 1); break;
          default:
            Canvas->Brush()->SetStyle(bsClear);
            Canvas->Pen()->SetStyle(psDot);
            Canvas->Pen()->SetWidth(1);
            Canvas->Rectangle(All);
            Canvas->Pen()->SetStyle(psSolid);
            Canvas->Brush()->SetStyle(bsSolid);
            break;
        }
      }
      break;
  }
  Canvas->Pen()->SetWidth(1);
  // The frame of the state.
  const bool Shown = FPressed && FButtonStyle != TMMButtonStyle::bsNone;
  // With ShowPressed off, a pressed button of the first five styles matches neither branch and
  // gets no state frame, while bsExplorer keeps its raised one.
  switch (FButtonStyle) {
    case TMMButtonStyle::bsRegular:
    case TMMButtonStyle::bsIndent:
      if (Shown && FShowPressed) {
        TRect R = All;
        Frame3D(Canvas, R, clBlack, clBtnHighlight, BW);
        Frame3D(Canvas, R, clBtnShadow, clBtnFace, BW);
      } else if (!Shown && FButtonStyle == TMMButtonStyle::bsRegular) {
        TRect R = All;
        Frame3D(Canvas, R, clBtnHighlight, clBlack, BW);
        Frame3D(Canvas, R, clBtnFace, clBtnShadow, BW);
      } else if (!Shown) {
        Frame(All, clBtnShadow, clBtnHighlight, BW);
      }
      break;
    case TMMButtonStyle::bsLight:
      if (Shown && FShowPressed)
        Frame(All, clBtnShadow, clBtnHighlight, 1);
      else if (!Shown)
        Frame(All, clBtnHighlight, clBtnShadow, 1);
      break;
    case TMMButtonStyle::bsDark:
      if (Shown && FShowPressed)
        Frame(All, cl3DDkShadow, clBtnFace, 1);
      else if (!Shown)
        Frame(All, clBtnFace, cl3DDkShadow, 1);
      break;
    case TMMButtonStyle::bsMono:
      if (Shown && FShowPressed)
        Frame(All, cl3DDkShadow, clBtnHighlight, 1);
      else if (!Shown)
        Frame(All, clBtnHighlight, cl3DDkShadow, 1);
      break;
    case TMMButtonStyle::bsExplorer:
      if (Shown) {
        if (FMouseInControl || FDown) {
          if (FShowPressed)
            Frame(All, clBtnShadow, clBtnHighlight, BW);
          else
            Frame(All, clBtnHighlight, clBtnShadow, BW);
        }
      } else if (FMouseInControl) {
        Frame(All, clBtnHighlight, clBtnShadow, BW);
      }
      break;
    // bsHighLight ends here along with bsNone: it gets no frame, and only its glyph answers the
    // pointer, through ChooseGlyph.
    default: break;
  }
  // Spacing and indents can push the glyph or the caption past the edge, and the caption is drawn
  // with DT_NOCLIP, so the clip region keeps both inside the button.
  IntersectClipRect(Canvas->Handle(), 0, 0, CW, CH);
  DrawContents(Canvas);
}

void TMMBitmapButton::Paint() {
  {
    TGuard G(FStateLock);
    // Has to precede DrawButton, or the buffer would take in the button itself along with what
    // lies behind it.
    if (FBuffer && !FComponentState.Contains(csDesigning)) SaveBackground(FCanvas, FBuffer, Width(), Height());
  }
  DrawButton(FCanvas);
}

void TMMBitmapButton::RedrawNow() {
  if (!Visible()) return;
  if (FComponentState.Contains(csDesigning)) {
    Repaint();
    return;
  }
  // The state is locked inside the callback and not around PaintOnParent, so that it is taken
  // after any canvas lock the callback runs under.
  PaintOnParent([this] {
    TGuard G(FStateLock);
    if (FBuffer) {
      const int32_t W = Width(), H = Height();
      StartFrame(FBuffer, W, H);
      DrawButton(FBuffer->Canvas());
      ShowFrame(FCanvas, FBuffer, W, H);
    } else {
      DrawButton(FCanvas);
    }
  });
}

// ---------------------------------------------------------------------------------
// Mouse and keyboard.

bool TMMBitmapButton::AllowedButton(TMouseButton Button) const {
  return Button == mbLeft || (FAllowRightMouse && Button == mbRight);
}

void TMMBitmapButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!AllowedButton(Button)) {
    inherited::MouseDown(Button, Shift, X, Y);
    return;
  }
  bool Inside;
  {
    TGuard G(FStateLock);
    // FTracking lets one button own the press: a second one pressed meanwhile is ignored until the
    // first is released.
    if (!Enabled() || FTracking) return;
    // The capture keeps moves and the release coming here when the pointer leaves the button.
    SetMouseCapture(true);
    FTracking = true;
    Inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    if (Inside) FPressedInside = FPressed = true;
  }
  if (Inside) RedrawNow();
  inherited::MouseDown(Button, Shift, X, Y);
  TPopupMenu* Menu = PopupMenu();
  if (Menu && Menu->AutoPopup()) {
    Menu->SetPopupComponent(this);
    const TPoint At = ClientToScreen(TPoint{0, Height() + 2});
    Menu->Popup(At.x, At.y);
    // What the mouse did while the menu was open is not the button's.
    MSG Msg;
    // A null window makes PeekMessage take such messages from all windows of this thread, not just
    // the button's.
    while (PeekMessage(&Msg, nullptr, WM_MOUSEMOVE, 0x20A, PM_REMOVE)) {
    }
    // The press is finished here with its own coordinates, so a press inside the button clicks
    // once the menu has closed.
    MouseUp(Button, Shift, X, Y);
    // MouseUp returns before freeing the capture if the button was disabled while the menu was
    // open.
    SetMouseCapture(false);
  }
}

void TMMBitmapButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  inherited::MouseMove(Shift, X, Y);
  bool Changed = false;
  {
    TGuard G(FStateLock);
    // FPressedInside stays set when the pointer slides off, so sliding back presses the button
    // again. A button that is down keeps its look wherever the pointer goes.
    if (FPressedInside && !FDown) {
      const bool Inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
      if (Inside != FPressed) {
        FPressed = Inside;
        Changed = true;
      }
    }
  }
  if (Changed) RedrawNow();
}

void TMMBitmapButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!AllowedButton(Button)) {
    inherited::MouseUp(Button, Shift, X, Y);
    return;
  }
  bool Inside, Toggle;
  {
    TGuard G(FStateLock);
    if (!Enabled() || !FTracking) return;
    FTracking = FPressedInside = false;
    // A button that is down stays pressed here; if it is a switch, SetDown below clears the flag
    // as it comes up.
    if (!FDown) FPressed = false;
    Inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    FMouseInControl = Inside;
    Toggle = FSwitch && Inside;
  }
  if (!FSwitch)
    RedrawNow();
  else if (Toggle)
    SetDown(!Down());
  inherited::MouseUp(Button, Shift, X, Y);
  SetMouseCapture(false);
  // The click comes last, so its handler finds Down already toggled and the mouse released.
  if (Inside) Click();
}

void TMMBitmapButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE: {
      const bool Enter = Message.Msg == CM_MOUSEENTER;
      bool Shown;
      {
        TGuard G(FStateLock);
        // A pointer that leaves ends the hover also while the button is down or disabled,
        // or the button would come up hovered with the pointer far away.
        if (!Enter) FMouseInControl = false;
        Shown = Enabled() && !FDown;
        if (Shown) FMouseInControl = Enter;
      }
      if (!Shown) break;
      if (Explorer()) RedrawNow();
      const TNotifyEvent& E = Enter ? OnMouseEnter : OnMouseExit;
      if (E) E(this);
      break;
    }
    case CM_ENABLEDCHANGED: {
      {
        TGuard G(FStateLock);
        // Dropping FTracking makes MouseUp ignore the release of a press that was under way when
        // the button was disabled or enabled, so no click follows.
        FPressed = FPressedInside = FTracking = FMouseInControl = false;
      }
      if (OnMainThread())
        Repaint();
      else
        RedrawNow();
      return;
    }
    case CM_DIALOGCHAR:
      if (ClickOnAccel(Message)) return;
      break;
    case MM_TRANSPARENTCHANGED:
      UpdateGlyphs();
      // UpdateGlyphs returns without invalidating when there is no bitmap, yet the background
      // still has to change.
      Invalidate();
      return;
    default: break;
  }
  inherited::WndProc(Message);
}
