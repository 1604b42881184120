/*
 * Paints a speed button with glyph and caption and keeps its pressed state, alone or in a group
 * whose members release one another. Mouse input sets FState, Paint draws the bevel for it, and
 * TButtonGlyph places glyph and text. The picture for a state is built on first use and stored in
 * an image list that glyphs of the same cell size share through one cache. Whatever changes the
 * source picture, its glyph count or the system colours must drop those images, which also gives
 * their slots back. Group members reach each other through a message broadcast by the parent.
 */
#include "MMButton.h"

#include <algorithm>
#include <memory>

#include "gdi/Gdi.h"
#include "rtl/TypInfo.h"
#include "visual/MMBmpUtl.h"

MM_IMPLEMENT_CLASS(TGlyphList)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMSpeedButton, P) {
  P.Boolean("AllowAllUp", &TMMSpeedButton::AllowAllUp, &TMMSpeedButton::SetAllowAllUp).Default(0);
  P.Integer("GroupIndex", &TMMSpeedButton::GroupIndex, &TMMSpeedButton::SetGroupIndex).Default(0);
  P.Boolean("Down", &TMMSpeedButton::Down, &TMMSpeedButton::SetDown).Default(0);
  P.String("Caption", &TMMSpeedButton::Caption, &TMMSpeedButton::SetCaption);
  P.Boolean("Enabled", &TMMSpeedButton::Enabled, &TMMSpeedButton::SetEnabled).Default(1);
  P.Object("Font", &TMMSpeedButton::Font, &TMMSpeedButton::SetFont);
  P.Object("Glyph", &TMMSpeedButton::Glyph, &TMMSpeedButton::SetGlyph);
  P.Enum("Layout", &TMMSpeedButton::Layout, &TMMSpeedButton::SetLayout,
         {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"}, "TButtonLayout")
      .Default(blGlyphLeft);
  P.Integer("Margin", &TMMSpeedButton::Margin, &TMMSpeedButton::SetMargin).Default(-1);
  P.Integer("NumGlyphs", &TMMSpeedButton::NumGlyphs, &TMMSpeedButton::SetNumGlyphs).Default(1);
  P.Integer("Spacing", &TMMSpeedButton::Spacing, &TMMSpeedButton::SetSpacing).Default(4);
  P.Enum("Bevel", &TMMSpeedButton::BevelStyle, &TMMSpeedButton::SetBevelStyle, {"bsLowered", "bsRaised"}, "TBevelStyle")
      .Default(bsRaised);
  P.Integer("DownColor", &TMMSpeedButton::DownColor, &TMMSpeedButton::SetDownColor, "TColor").Default(clWhite);
  P.Integer("BevelColor", &TMMSpeedButton::BevelColor, &TMMSpeedButton::SetBevelColor, "TColor").Default(clBlack);
  P.Boolean("ParentFont", &TMMSpeedButton::ParentFont, &TMMSpeedButton::SetParentFont).Default(1);
  P.Boolean("ShowHint", &TMMSpeedButton::ShowHint, &TMMSpeedButton::SetShowHint);
  P.Boolean("Visible", &TMMSpeedButton::Visible, &TMMSpeedButton::SetVisible).Default(1);
}

namespace {

// One cache serves all TButtonGlyph objects. It is created on demand and destroyed once a dying
// glyph leaves it empty, so callers must expect a null pointer.
std::unique_ptr<TGlyphCache>& TheCache() {
  static std::unique_ptr<TGlyphCache> Cache;
  return Cache;
}

// Runs Draw with DC's text and background colours set.
template <typename F>
void WithColours(HDC DC, TColor Text, TColor Bk, F Draw) {
  const COLORREF T = SetTextColor(DC, COLORREF(ColorToRGB(Text)));
  const COLORREF B = SetBkColor(DC, COLORREF(ColorToRGB(Bk)));
  Draw();
  SetTextColor(DC, T);
  SetBkColor(DC, B);
}

}  // namespace

TGlyphCache* GlyphCache() { return TheCache().get(); }

// ---------------------------------------------------------------------------------
// Slots, lists and the cache.

int32_t TBitPool::TakeSlot() {
  const int32_t I = OpenBit();
  SetBits(I, true);
  return I;
}

TGlyphList::TGlyphList(int32_t AWidth, int32_t AHeight) : TImageList(nullptr, AWidth, AHeight) {}

// Returns a free slot and marks it used. A slot released earlier still has its old image, which
// AddImage or AddMaskedImage then overwrites; a slot past the end needs a blank image added first,
// so that there is something to replace.
int32_t TGlyphList::TakeSlot() {
  const int32_t I = FUsed.OpenBit();
  if (I >= Count()) {
    TBitmap Blank;
    Blank.SetSize(Width(), Height());
    Add(&Blank, nullptr);
  }
  FUsed.SetBits(I, true);
  return I;
}

int32_t TGlyphList::AddImage(TBitmap* Image, TBitmap* Mask) {
  const int32_t I = TakeSlot();
  Replace(I, Image, Mask);
  ++FCount;
  return I;
}

int32_t TGlyphList::AddMaskedImage(TBitmap* Image, TColor MaskColor) {
  const int32_t I = TakeSlot();
  ReplaceMasked(I, Image, MaskColor);
  ++FCount;
  return I;
}

void TGlyphList::FreeSlot(int32_t Index) {
  // Slots out of range or already free are ignored, so FCount goes down once for a slot taken.
  if (Index < 0 || Index >= FUsed.Size() || !FUsed.Bits(Index)) return;
  --FCount;
  FUsed.SetBits(Index, false);
}

TGlyphCache::~TGlyphCache() {
  for (TGlyphList* L : FLists) delete L;
}

TGlyphList* TGlyphCache::ListForSize(int32_t Width, int32_t Height) {
  for (auto I = FLists.rbegin(); I != FLists.rend(); ++I)
    if ((*I)->Width() == Width && (*I)->Height() == Height) return *I;
  FLists.push_back(new TGlyphList(Width, Height));
  return FLists.back();
}

// Deletes a list once its last slot is free. The caller must forget the pointer afterwards, as
// DropImages does.
void TGlyphCache::GiveBack(TGlyphList* List) {
  if (!List || List->UsedCount() != 0) return;
  const auto I = std::find(FLists.begin(), FLists.end(), List);
  if (I == FLists.end()) return;
  FLists.erase(I);
  delete List;
}

// ---------------------------------------------------------------------------------
// The button glyph.

TButtonGlyph::TButtonGlyph() {
  FGlyph = new TBitmap;
  FGlyph->OnChange = TNotifyEvent(this, &TButtonGlyph::SourceChanged);
  if (!TheCache()) TheCache() = std::make_unique<TGlyphCache>();
}

TButtonGlyph::~TButtonGlyph() {
  // Unhooked first, so that deleting the bitmap cannot call back into a half-destroyed object.
  FGlyph->OnChange = nullptr;
  DropImages();
  delete FGlyph;
  // DropImages has to come before this test, as it may remove the last list.
  if (TheCache() && TheCache()->IsEmpty()) TheCache().reset();
}

// Frees the slots and forgets the list, so that MakeStateImage builds the images again on the next
// Draw and may choose a list of another cell size.
void TButtonGlyph::DropImages() {
  for (int32_t& I : FIndexes) {
    if (I >= 0 && FGlyphList) FGlyphList->FreeSlot(I);
    I = -1;
  }
  if (FGlyphList && TheCache()) TheCache()->GiveBack(FGlyphList);
  FGlyphList = nullptr;
}

void TButtonGlyph::SourceChanged(TObject*) {
  FTransparentColor = FGlyph->TransparentColor();
  DropImages();
  if (OnChange) OnChange(nullptr);
}

// Assigns the picture and derives the number of glyphs when the width is a multiple of the height:
// 64 x 16 gives 4, while 80 x 16 would give 5 and counts as 1. A width of 0 gives 0, which
// SetNumGlyphs ignores, and a picture such as 24 x 16 keeps the present number.
void TButtonGlyph::SetGlyph(TBitmap* Bitmap) {
  DropImages();
  FGlyph->Assign(Bitmap);
  if (Bitmap && Bitmap->Height() > 0) {
    FTransparentColor = Bitmap->TransparentColor();
    if (Bitmap->Width() % Bitmap->Height() == 0) {
      int32_t N = Bitmap->Width() / Bitmap->Height();
      if (N > 4) N = 1;
      SetNumGlyphs(N);
    }
  }
}

void TButtonGlyph::SetNumGlyphs(TNumGlyphs Value) {
  if (Value == FNumGlyphs || Value <= 0) return;
  DropImages();
  FNumGlyphs = Value;
}

// Returns the list index of the image for State, built once and then kept in FIndexes. bsDown
// needs a third glyph and otherwise shares the image of bsUp; other states without a glyph of
// their own start from cell 0. The result is -1 when a cell would have no width or height, and
// Draw then leaves the glyph out.
int32_t TButtonGlyph::MakeStateImage(TButtonState State) {
  if (State == bsDown && FNumGlyphs < 3) State = bsUp;
  if (FIndexes[State] >= 0) return FIndexes[State];
  const int32_t W = FGlyph->Width() / FNumGlyphs, H = FGlyph->Height();
  if (W <= 0 || H <= 0) return -1;
  // Another glyph's destructor can have removed the empty cache since this object was created.
  if (!TheCache()) TheCache() = std::make_unique<TGlyphCache>();
  if (!FGlyphList) FGlyphList = TheCache()->ListForSize(W, H);
  TBitmap Tmp;
  Tmp.SetPixelFormat(pf32bit);
  Tmp.SetSize(W, H);
  TCanvas* C = Tmp.Canvas();
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(TRect{0, 0, W, H});
  const int32_t Cell = int32_t(State) < FNumGlyphs ? int32_t(State) : 0;
  const TRect Source{Cell * W, 0, Cell * W + W, H};
  int32_t Index;
  if (State == bsUp || State == bsDown || (State == bsDisabled && FNumGlyphs >= 2)) {
    // These states are painted onto the button face colour, which becomes part of the image; a
    // change of system colours therefore has to drop it.
    DrawTransparentRect(C->Handle(), FGlyph->Handle(), 0, FTransparentColor, Source, 0);
    Index = FGlyphList->AddImage(&Tmp, nullptr);
  } else if (State == bsExclusive) {
    // Kept with a mask instead, so that the checkered background of a button that stays down shows
    // through.
    BitBlt(C->Handle(), 0, 0, W, H, FGlyph->Canvas()->Handle(), Source.left, 0, SRCCOPY);
    Index = FGlyphList->AddMaskedImage(&Tmp, FTransparentColor);
  } else {
    // Engraved: the glyph's dark pixels (black in the monochrome version) in the shadow
    // colour, with a highlight one pixel down and right.
    TBitmap Mono;
    Mono.SetMonochrome(true);
    Mono.SetSize(W, H);
    HDC S = FGlyph->Canvas()->Handle();
    const TColor Key = FGlyph->Monochrome() ? clWhite : clBlack;
    // A colour glyph is copied with black as its background colour: GDI sets the monochrome bits
    // that match it, so black pixels become 1 and the others 0.
    WithColours(S, clWhite, Key, [&] { BitBlt(Mono.Canvas()->Handle(), 0, 0, W, H, S, 0, 0, SRCCOPY); });
    HDC D = C->Handle(), M = Mono.Canvas()->Handle();
    // A set bit reads as black here and a clear one as white. MERGEPAINT inverts this and paints
    // white one pixel down and right, leaving the other pixels alone; SRCAND then blackens the
    // glyph's own place, so that SRCPAINT below can put in clBtnShadow unmixed.
    WithColours(D, clWhite, clBlack, [&] {
      BitBlt(D, 1, 1, W, H, M, 0, 0, MERGEPAINT);
      BitBlt(D, 0, 0, W, H, M, 0, 0, SRCAND);
    });
    WithColours(D, clBlack, clBtnShadow, [&] { BitBlt(D, 0, 0, W, H, M, 0, 0, SRCPAINT); });
    Index = FGlyphList->AddImage(&Tmp, nullptr);
  }
  FIndexes[State] = Index;
  return Index;
}

void TButtonGlyph::Layout(TCanvas* Canvas, const TRect& Client, const std::string& Caption, TButtonLayout Layout,
                          int32_t Margin, int32_t Spacing, TPoint& GlyphPos, TRect& TextBounds) {
  const int32_t CW = Client.right - Client.left, CH = Client.bottom - Client.top;
  TPoint G{0, 0}, T{0, 0};
  if (!FGlyph->Empty()) G = TPoint{FGlyph->Width() / FNumGlyphs, FGlyph->Height()};
  if (!Caption.empty()) {
    RECT R{0, 0, CW, 0};
    DrawText(Canvas->Handle(), Caption.c_str(), int32_t(Caption.size()), &R, DT_CALCRECT | DT_SINGLELINE);
    T = TPoint{R.right - R.left, R.bottom - R.top};
  }
  const bool Across = Layout == blGlyphLeft || Layout == blGlyphRight;
  TPoint GP{0, 0}, TP{0, 0};
  if (Across) {
    GP.y = CH / 2 - G.y / 2;
    TP.y = CH / 2 - T.y / 2;
  } else {
    GP.x = CW / 2 - G.x / 2;
    TP.x = CW / 2 - T.x / 2;
  }
  if (T.x == 0 || G.x == 0) Spacing = 0;
  const int32_t Size = Across ? CW : CH, GS = Across ? G.x : G.y, TS = Across ? T.x : T.y;
  // In Margin and Spacing, -1 asks for a computed value. Take 100 pixels, a glyph of 16 and a text
  // of 40. Spacing 4 gives a margin of 50 - 30 = 20, so the glyph is at 20 and the text at 40.
  // Both at -1 split the free 44 pixels into thirds of 14. Margin 10 with Spacing -1 gives (100 -
  // 26) / 2 - 20 = 17, which centres the text in the space beside the glyph.
  if (Margin == -1) {
    if (Spacing == -1) {
      Margin = (Size - (GS + TS)) / 3;
      Spacing = Margin;
    } else {
      Margin = Size / 2 - (GS + Spacing + TS) / 2;
    }
  } else if (Spacing == -1) {
    Spacing = (Size - (Margin + GS)) / 2 - TS / 2;
  }
  switch (Layout) {
    case blGlyphLeft:
      GP.x = Margin;
      TP.x = GP.x + G.x + Spacing;
      break;
    case blGlyphRight:
      GP.x = CW - Margin - G.x;
      TP.x = GP.x - Spacing - T.x;
      break;
    case blGlyphTop:
      GP.y = Margin;
      TP.y = GP.y + G.y + Spacing;
      break;
    case blGlyphBottom:
      GP.y = CH - Margin - G.y;
      TP.y = GP.y - Spacing - T.y;
      break;
  }
  GlyphPos = TPoint{GP.x + Client.left, GP.y + Client.top};
  TextBounds = TRect{TP.x + Client.left, TP.y + Client.top, TP.x + Client.left + T.x, TP.y + Client.top + T.y};
}

void TButtonGlyph::Draw(TCanvas* Canvas, const TRect& Client, const std::string& Caption, TButtonLayout Layout,
                        int32_t Margin, int32_t Spacing, TButtonState State) {
  TPoint GP;
  TRect TR;
  this->Layout(Canvas, Client, Caption, Layout, Margin, Spacing, GP, TR);
  if (!FGlyph->Empty()) {
    const int32_t I = MakeStateImage(State);
    if (I >= 0) FGlyphList->Draw(Canvas, GP.x, GP.y, I);
  }
  if (Caption.empty()) return;
  Canvas->Brush()->SetStyle(bsClear);
  HDC DC = Canvas->Handle();
  if (State == bsDisabled) {
    // A white copy one pixel down and right under the grey text gives the engraved look. The
    // handle is fetched again after each colour change so that the canvas can apply the new font
    // colour to it.
    OffsetRect(&TR, 1, 1);
    Canvas->Font()->SetColor(clWhite);
    DrawText(Canvas->Handle(), Caption.c_str(), int32_t(Caption.size()), &TR, 0);
    OffsetRect(&TR, -1, -1);
    Canvas->Font()->SetColor(clGray);
    DrawText(Canvas->Handle(), Caption.c_str(), int32_t(Caption.size()), &TR, 0);
  } else {
    DrawText(DC, Caption.c_str(), int32_t(Caption.size()), &TR, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// ---------------------------------------------------------------------------------
// The button.

TMMSpeedButton::TMMSpeedButton(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  SetBounds(0, 0, 25, 25);
  // csCaptureMouse lets a drag that leaves the button still reach MouseMove and MouseUp.
  FControlStyle = TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks};
  FButtonGlyph = new TButtonGlyph;
  FButtonGlyph->OnChange = TNotifyEvent(this, &TMMSpeedButton::GlyphChanged);
  SetParentFont(true);
}

TMMSpeedButton::~TMMSpeedButton() { delete FButtonGlyph; }

void TMMSpeedButton::GlyphChanged(TObject*) { Invalidate(); }

HPALETTE TMMSpeedButton::GetPalette() { return Glyph()->Palette(); }

void TMMSpeedButton::SetGlyph(TBitmap* Value) {
  FButtonGlyph->SetGlyph(Value);
  Invalidate();
}

void TMMSpeedButton::SetNumGlyphs(TNumGlyphs Value) {
  if (Value > 4) Value = 4;
  if (Value == NumGlyphs()) return;
  FButtonGlyph->SetNumGlyphs(Value);
  Invalidate();
}

void TMMSpeedButton::SetDown(bool Value) {
  // Without a group the button cannot stay down. Within one, a down button refuses to go up here
  // unless FAllowAllUp is set; another member's CM_BUTTONPRESSED releases it.
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  FState = Value ? bsExclusive : bsUp;
  Invalidate();
  // FDown must be set before this, because the other members read it from the sender.
  if (Value) UpdateExclusive();
}

void TMMSpeedButton::SetGroupIndex(int32_t Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  UpdateExclusive();
}

void TMMSpeedButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  UpdateExclusive();
}

void TMMSpeedButton::SetLayout(TButtonLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TMMSpeedButton::SetMargin(int32_t Value) {
  if (Value == FMargin || Value < -1) return;
  FMargin = Value;
  Invalidate();
}

void TMMSpeedButton::SetSpacing(int32_t Value) {
  if (Value == FSpacing) return;
  FSpacing = Value;
  Invalidate();
}

void TMMSpeedButton::SetBevelStyle(TBevelStyle Value) {
  if (Value == FBevelStyle) return;
  FBevelStyle = Value;
  Invalidate();
}

void TMMSpeedButton::SetBevelColor(TColor Value) {
  if (Value == FBevelColor) return;
  FBevelColor = Value;
  Invalidate();
}

void TMMSpeedButton::SetDownColor(TColor Value) {
  if (Value == FDownColor) return;
  FDownColor = Value;
  Invalidate();
}

void TMMSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !Parent()) return;
  TMessage M;
  M.Msg = CM_BUTTONPRESSED;
  M.WParam = WPARAM(FGroupIndex);
  // Sent as a TControl pointer, because the receiver converts it back from that type before its
  // dynamic_cast.
  M.LParam = LPARAM(static_cast<TControl*>(this));
  Parent()->Broadcast(M);
}

void TMMSpeedButton::DrawContents(TCanvas* Canvas, const TRect& Rect) {
  FButtonGlyph->Draw(Canvas, Rect, Caption(), FLayout, FMargin, FSpacing, FState);
}

void TMMSpeedButton::StateForPaint() {
  // In the designer a disabled button keeps its normal look. At run time disabling also ends a
  // drag, so the following MouseUp does not click.
  if (!Enabled() && !FComponentState.Contains(csDesigning)) {
    FState = bsDisabled;
    FDragging = false;
  } else if (FState == bsDisabled) {
    FState = bsUp;
  }
}

void TMMSpeedButton::Paint() {
  StateForPaint();
  TCanvas* C = FCanvas;
  C->SetFont(Font());
  const int32_t W = Width(), H = Height();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(TRect{0, 0, W, H});
  const bool Pressed = FState == bsDown || FState == bsExclusive;
  TRect P{0, 0, W, H};
  if (Pressed) {
    Frame3D(C, P, FBevelColor, clBtnHighlight, 1);
    Frame3D(C, P, clBtnShadow, clBtnFace, 1);
  } else if (FBevelStyle == bsRaised) {
    Frame3D(C, P, clBtnHighlight, FBevelColor, 1);
    Frame3D(C, P, clBtnFace, clBtnShadow, 1);
  } else {
    C->Brush()->SetColor(FBevelColor);
    C->FrameRect(TRect{0, 0, W - 1, H - 1});
    C->Pen()->SetColor(clBtnHighlight);
    C->MoveTo(1, H);
    C->LineTo(1, 1);
    C->LineTo(W - 2, 1);
    C->MoveTo(W - 1, 0);
    C->LineTo(W - 1, H - 1);
    C->LineTo(1, H - 1);
  }
  TRect Content{0, 0, W - 1, H - 1};
  if (Pressed) OffsetRect(&Content, 1, 1);
  if (FState == bsExclusive) {
    --Content.right;
    --Content.bottom;
    TBitmap Pattern;
    Pattern.SetSize(8, 8);
    for (int32_t Y = 0; Y < 8; ++Y)
      for (int32_t X = 0; X < 8; ++X) Pattern.Canvas()->SetPixels(X, Y, (X & 1) == (Y & 1) ? FDownColor : clBtnFace);
    C->Brush()->SetBitmap(&Pattern);
    C->FillRect(Content);
    // The brush must let go of Pattern before the bitmap is destroyed at the end of this block.
    C->Brush()->SetBitmap(nullptr);
  }
  DrawContents(C, Content);
}

bool TMMSpeedButton::Inside(int32_t X, int32_t Y) {
  return X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
}

void TMMSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  inherited::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) {
    // A button that is already down keeps its look, but the drag still starts so that MouseUp can
    // act on it.
    if (!FDown) {
      FState = bsDown;
      Repaint();
    }
    FDragging = true;
  }
}

void TMMSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  inherited::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  TButtonState New = FDown ? bsExclusive : bsUp;
  if (Inside(X, Y)) New = FDown ? bsExclusive : bsDown;
  if (New != FState) {
    FState = New;
    Repaint();
  }
}

void TMMSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  inherited::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FDragging) return;
  FDragging = false;
  const bool In = Inside(X, Y);
  FState = bsUp;
  if (FGroupIndex == 0) {
    Repaint();
  } else if (In) {
    SetDown(!FDown);
  } else {
    // Released outside: the button gets back the look that fits FDown, and no click follows.
    if (FDown) FState = bsExclusive;
    Repaint();
  }
  // Click comes last, so that its handler runs after the group state has been dealt with.
  if (In) Click();
}

void TMMSpeedButton::Click() { inherited::Click(); }

void TMMSpeedButton::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDBLCLK:
      inherited::WndProc(M);
      if (FDown && OnDblClick) OnDblClick(this);
      return;
    case CM_ENABLEDCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
      inherited::WndProc(M);
      Invalidate();
      return;
    case CM_SYSCOLORCHANGE:
      FButtonGlyph->DropImages();
      Invalidate();
      return;
    // A result of 1 keeps the hint of a disabled button from showing.
    case CM_HINTSHOW: M.Result = Enabled() ? 0 : 1; return;
    case CM_DIALOGCHAR:
      if (IsAccel(uint32_t(M.WParam), Caption()) && Enabled()) {
        Click();
        M.Result = 1;
        return;
      }
      break;
    case CM_BUTTONPRESSED:
      if (auto* Sender = dynamic_cast<TMMSpeedButton*>(reinterpret_cast<TControl*>(M.LParam));
          Sender && Sender != this && int32_t(M.WParam) == FGroupIndex) {
        // FDown is cleared directly, since SetDown would refuse without FAllowAllUp. A sender that
        // is up changes just the copied FAllowAllUp, which is how the group comes to share one
        // value.
        if (Sender->Down() && FDown) {
          FDown = false;
          FState = bsUp;
          Invalidate();
        }
        FAllowAllUp = Sender->AllowAllUp();
      }
      return;
  }
  inherited::WndProc(M);
}
