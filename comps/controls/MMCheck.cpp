/*
 * Draws a check box from a strip of glyph cells with a caption beside it, and turns clicks and
 * pointer moves into its state. State changes go through Redraw, which composes a frame in FBuffer
 * and then shows it, while Paint draws straight onto the control's canvas; both share
 * DrawCheckBox. FState and FChecked are written together, so FChecked is true exactly when FState
 * is cbChecked. FBuffer has to fit the control, so SetBounds renews it whenever the size changes.
 */
#include "MMCheck.h"

#include <algorithm>

#include "MMSkinUtl.h"
#include "rtl/TypInfo.h"
#include "visual/MMBmpUtl.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMFontStyle, P) {
  P.Integer("Color", &TMMFontStyle::Color, &TMMFontStyle::SetColor, "TColor");
}
// The defaults repeat the member initialisers in the header, so change both together. AllowGrayed
// stands before State: applied in this order a grayed state is accepted, whereas SetState refuses
// cbGrayed while AllowGrayed is false.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapCheckBox, P) {
  P.Boolean("AllowMouseOver", &TMMBitmapCheckBox::AllowMouseOver, &TMMBitmapCheckBox::SetAllowMouseOver).Default(false);
  P.Object("FontActive", &TMMBitmapCheckBox::FontActive, &TMMBitmapCheckBox::SetFontActive);
  P.Object("FontInactive", &TMMBitmapCheckBox::FontInactive, &TMMBitmapCheckBox::SetFontInactive);
  P.Enum("Alignment", &TMMBitmapCheckBox::Alignment, &TMMBitmapCheckBox::SetAlignment,
         {"taLeftJustify", "taRightJustify"}, "TLeftRight")
      .Default(taLeftJustify);
  P.Boolean("AllowGrayed", &TMMBitmapCheckBox::AllowGrayed, &TMMBitmapCheckBox::SetAllowGrayed).Default(false);
  P.Boolean("Checked", &TMMBitmapCheckBox::Checked, &TMMBitmapCheckBox::SetChecked).Default(false);
  P.Enum("State", &TMMBitmapCheckBox::State, &TMMBitmapCheckBox::SetState, {"cbUnchecked", "cbChecked", "cbGrayed"},
         "TCheckBoxState")
      .Default(cbUnchecked);
  P.Integer("Margin", &TMMBitmapCheckBox::Margin, &TMMBitmapCheckBox::SetMargin).Default(7);
  P.Integer("NumGlyphs", &TMMBitmapCheckBox::NumGlyphs, &TMMBitmapCheckBox::SetNumGlyphs).Default(4);
}

// ---------------------------------------------------------------------------------
// Font styles.

void TMMFontStyle::Assign(TPersistent* Source) {
  // A null Source also fails the cast and goes to the inherited Assign. FOwner is not copied, so a
  // style keeps repainting its own box.
  auto* S = dynamic_cast<TMMFontStyle*>(Source);
  if (!S) {
    inherited::Assign(Source);
    return;
  }
  // The fields are written directly instead of through the setters, which gives one repaint for
  // both.
  FColor = S->FColor;
  FStyle = S->FStyle;
  if (FOwner) FOwner->Repaint();
}

void TMMFontStyle::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  if (FOwner) FOwner->Repaint();
}

void TMMFontStyle::SetStyle(TFontStyles Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (FOwner) FOwner->Repaint();
}

// ---------------------------------------------------------------------------------
// The check box.

TMMBitmapCheckBox::TMMBitmapCheckBox(TComponent* AOwner) : TMMCustomBitmapListControl(AOwner) {
  FControlStyle.Exclude(csOpaque);
  // DrawCheckBox dereferences one of the two styles, so both are made before the calls below that
  // may lead to drawing.
  FFontActive = new TMMFontStyle(this, clRed);
  FFontInactive = new TMMFontStyle(this, clBlack);
  SetTransparent(true);
  // FBuffer is still null here, so this call makes it even if the control already has this size.
  SetBounds(Left(), Top(), 100, 17);
}

TMMBitmapCheckBox::~TMMBitmapCheckBox() {
  delete FBuffer;
  FBuffer = nullptr;
  delete FFontActive;
  delete FFontInactive;
  FFontActive = FFontInactive = nullptr;
}

void TMMBitmapCheckBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The buffer is renewed before the inherited call, so a paint set off by the new bounds finds
  // one of the new size. A pure move keeps the old buffer.
  if (AWidth != Width() || AHeight != Height() || !FBuffer) {
    std::lock_guard<TCanvas> CanvasLock(*FCanvas);
    RenewDoubleBuffer(FBuffer, AWidth, AHeight);
  }
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMBitmapCheckBox::SetChecked(bool Value) {
  if (!Enabled() || Value == FChecked) return;
  FChecked = Value;
  FState = Value ? cbChecked : cbUnchecked;
  Redraw();
}

void TMMBitmapCheckBox::SetState(TCheckBoxState Value) {
  // Refusals are silent: cbGrayed without AllowGrayed, and any change while disabled. Click relies
  // on this and does not test Enabled itself.
  if ((Value == cbGrayed && !FAllowGrayed) || Value == FState || !Enabled()) return;
  FState = Value;
  FChecked = Value == cbChecked;
  Redraw();
}

void TMMBitmapCheckBox::SetAllowGrayed(bool Value) {
  if (Value == FAllowGrayed) return;
  FAllowGrayed = Value;
  if (!Value) {
    // Set directly, since SetState would refuse on a disabled box. A checked box is cleared here
    // too, not just a grayed one.
    FState = cbUnchecked;
    FChecked = false;
    Redraw();
  }
}

void TMMBitmapCheckBox::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  // There are only two sides, so any value but taRightJustify is stored as taLeftJustify.
  FAlignment = Value == taRightJustify ? taRightJustify : taLeftJustify;
  Redraw();
}

void TMMBitmapCheckBox::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = std::clamp(Value, 1, 25);
  Redraw();
}

void TMMBitmapCheckBox::SetNumGlyphs(int32_t Value) {
  if (Value == FNumGlyphs) return;
  // The lower bound keeps GlyphSize from dividing by zero; the upper one matches the four cells
  // CurrentGlyph chooses from.
  FNumGlyphs = std::clamp(Value, 1, 4);
  Redraw();
}

void TMMBitmapCheckBox::GuessNumGlyphs() {
  // While properties are being read the count is left alone, so a guess cannot replace a stored
  // value.
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading) ||
      FComponentState.Contains(csDestroying))
    return;
  TBitmap* B = GetBitmap();
  // Only a count of 1 is open to guessing; a count of 2 to 4 stays as set.
  if (!B || FNumGlyphs != 1) return;
  const int32_t W = B->Width(), H = B->Height();
  // Cells are taken to be square: a 64 by 16 strip gives 4, while 80 by 16 gives 5 and falls back
  // to 1.
  if (W > 0 && H > 0 && W % H == 0) {
    FNumGlyphs = W / H;
    if (FNumGlyphs > 4) FNumGlyphs = 1;
  }
}

void TMMBitmapCheckBox::BitmapChanged() {
  GuessNumGlyphs();
  Repaint();
}

void TMMBitmapCheckBox::Click() {
  if (FAllowGrayed) {
    // The cycle is unchecked, grayed, checked, unchecked. The state changes before the inherited
    // Click, so whatever that runs sees the new one.
    SetState(FState == cbUnchecked ? cbGrayed : FState == cbGrayed ? cbChecked : cbUnchecked);
  } else {
    SetState(FState == cbChecked ? cbUnchecked : cbChecked);
  }
  inherited::Click();
}

void TMMBitmapCheckBox::DblClick() {
  inherited::DblClick();
  // The second click of a double click toggles too.
  Click();
}

void TMMBitmapCheckBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGCHAR:
      if (ClickOnAccel(Message)) return;
      break;
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
      inherited::WndProc(Message);
      Repaint();
      return;
    case CM_TEXTCHANGED:
      inherited::WndProc(Message);
      Redraw();
      return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      if (FAllowMouseOver && Enabled()) SetMouseOver(Message.Msg == CM_MOUSEENTER);
      break;
    default: break;
  }
  inherited::WndProc(Message);
}

void TMMBitmapCheckBox::SetMouseOver(bool Value) {
  if (Value == FMouseOver) return;
  FMouseOver = Value;
  Redraw();
}

void TMMBitmapCheckBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Other buttons, and any press while disabled, are not the box's.
  if (Button != mbLeft || !Enabled()) return;
  FPressed = true;
  Redraw();
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMBitmapCheckBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft || !Enabled()) return;
  FPressed = false;
  Redraw();
  inherited::MouseUp(Button, Shift, X, Y);
}

void TMMBitmapCheckBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // An enter that was missed: the pointer is over the box.
  if (FAllowMouseOver && Enabled() && !FMouseOver && X >= 0 && Y >= 0 && X < Width() && Y < Height())
    SetMouseOver(true);
  inherited::MouseMove(Shift, X, Y);
}

// ---------------------------------------------------------------------------------
// Drawing.

TSize TMMBitmapCheckBox::GlyphSize() {
  TBitmap* B = GetBitmap();
  return B ? TSize{B->Width() / FNumGlyphs, B->Height()} : TSize{0, 0};
}

int32_t TMMBitmapCheckBox::CurrentGlyph() {
  // Disabled wins over the state. The cell is capped at the last one present: with two glyphs, a
  // disabled or grayed box shows cell 1.
  const int32_t N = !Enabled() ? 2 : FState == cbChecked ? 1 : FState == cbGrayed ? 3 : 0;
  return std::min(N, FNumGlyphs - 1);
}

TRect TMMBitmapCheckBox::GlyphRect() {
  const TSize G = GlyphSize();
  // For a 100 by 17 box and a 13 by 13 glyph, Top is 8 - 6 - 1 = 1, and Left is 1, or 100 - 13 - 1
  // = 86 when right-justified.
  const int32_t Top = Height() / 2 - G.cy / 2 - 1;
  const int32_t Left = FAlignment == taRightJustify ? Width() - G.cx - 1 : 1;
  return TRect{Left, Top, Left + G.cx, Top + G.cy};
}

TRect TMMBitmapCheckBox::CaptionRect() {
  const int32_t GW = GlyphSize().cx, CW = Width(), CH = Height();
  // With a 13 pixel glyph, margin 7 and width 100, the caption spans 1 to 80 here, and 20 to 99
  // with the glyph on the left.
  if (FAlignment == taRightJustify) return TRect{1, 0, CW - FMargin - GW, CH - 1};
  return TRect{FMargin + GW, 0, CW - 1, CH - 1};
}

void TMMBitmapCheckBox::DrawCheckBox(TCanvas* Canvas) {
  const int32_t CW = Width(), CH = Height();
  const std::string Text = Caption();
  TBitmap* B = GetBitmap();
  if (!B) {
    Canvas->Font()->Assign(Font());
    Canvas->Font()->SetColor(clBlack);
    // A clear brush keeps the text and the dotted frame from filling what lies behind them.
    Canvas->Brush()->SetStyle(bsClear);
    const TSize S = Canvas->TextExtent(Text);
    Canvas->TextOut((CW - S.cx) / 2, (CH - S.cy) / 2, Text);
    Canvas->Pen()->SetStyle(psDot);
    Canvas->Pen()->SetColor(clBlack);
    Canvas->Rectangle(0, 0, CW, CH);
    Canvas->Pen()->SetStyle(psSolid);
    Canvas->Brush()->SetStyle(bsSolid);
    return;
  }
  IntersectClipRect(Canvas->Handle(), 0, 0, CW, CH);
  if (!FTransparent) {
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(Color());
    Canvas->FillRect(TRect{0, 0, CW, CH});
  }
  const TRect G = GlyphRect();
  const int32_t N = CurrentGlyph(), GW = G.right - G.left;
  if (GW > 0 && G.bottom > G.top) {
    // The bitmap's canvas stays locked while its handle is in use. The source is cell N of the
    // strip: with 13 pixel cells, cell 1 covers x 13 to 26.
    std::lock_guard<TCanvas> EntryLock(*B->Canvas());
    DrawTransparentRect(Canvas->Handle(), B->Handle(), G.left, GetTransparentColor(),
                        TRect{N * GW, 0, (N + 1) * GW, G.bottom - G.top}, G.top);
  }
  // AllowMouseOver is tested again because switching it off leaves FMouseOver as it was.
  const TMMFontStyle* Style = FMouseOver && FAllowMouseOver ? FFontActive : FFontInactive;
  Canvas->Font()->Assign(Font());
  Canvas->Font()->SetStyle(Style->Style());
  DrawControlText(Canvas, Text, CaptionRect(), DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, Enabled(), Style->Color());
  Canvas->Brush()->SetStyle(bsSolid);
}

void TMMBitmapCheckBox::Paint() {
  if (!FBuffer) return;
  // This comes before the drawing, while the canvas does not yet carry this paint's glyph and
  // caption.
  SaveBackground(FCanvas, FBuffer, Width(), Height());
  DrawCheckBox(FCanvas);
}

void TMMBitmapCheckBox::Redraw() {
  // A designed control takes the ordinary paint path instead of drawing at once on its parent.
  if (FComponentState.Contains(csDesigning)) {
    Repaint();
    return;
  }
  PaintOnParent([this] {
    if (!FBuffer) return;
    const int32_t W = Width(), H = Height();
    StartFrame(FBuffer, W, H);
    DrawCheckBox(FBuffer->Canvas());
    ShowFrame(FCanvas, FBuffer, W, H);
  });
}
