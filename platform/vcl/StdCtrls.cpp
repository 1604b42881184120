/*
 * Draws labels and group boxes through their canvas, with DrawText for both measuring and painting
 * the text. A label's Paint fills the background and hands on to PaintText, which places the text
 * and calls DoDrawText. Changes of text, font, wrapping or auto-size go to AdjustBounds, which
 * measures through the same DoDrawText, so the size follows the font and accelerator rules used
 * for drawing. A group box takes the caption's height from one method, both for its frame and for
 * the room left to the controls inside.
 */
#include "vcl/StdCtrls.h"

MM_IMPLEMENT_CLASS(TCustomLabel)
MM_IMPLEMENT_CLASS(TLabel)

namespace {

UINT AlignmentFlag(TAlignment A) { return A == taRightJustify ? DT_RIGHT : A == taCenter ? DT_CENTER : DT_LEFT; }

}  // namespace

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The csOpaque flag is the only record of transparency, so a new label starts out filling its
  // background.
  FControlStyle.Include(csOpaque).Include(csReplicatable);
  FWidth = 65;
  FHeight = 17;
}

void TCustomLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool Value) {
  if (Value == FShowAccelChar) return;
  FShowAccelChar = Value;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustBounds();
}

void TCustomLabel::SetTransparent(bool Value) {
  if (Value == Transparent()) return;
  if (Value)
    FControlStyle.Exclude(csOpaque);
  else
    FControlStyle.Include(csOpaque);
  Invalidate();
}

void TCustomLabel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
      AdjustBounds();
      Invalidate();
      return;
    default: break;
  }
  TGraphicControl::WndProc(Message);
}

void TCustomLabel::DoDrawText(TRect& Rect, UINT Flags) {
  std::string Text = GetLabelText();
  // An empty text, or a lone accelerator mark, still measures one line high.
  if ((Flags & DT_CALCRECT) && (Text.empty() || (FShowAccelChar && Text == "&"))) Text += " ";
  if (!FShowAccelChar) Flags |= DT_NOPREFIX;
  FCanvas->Font()->Assign(FFont);
  if (!Enabled()) {
    OffsetRect(&Rect, 1, 1);
    FCanvas->Font()->SetColor(clBtnHighlight);
    DrawText(FCanvas->Handle(), Text.c_str(), int32_t(Text.size()), &Rect, Flags);
    // The shift is taken back so that the shadow text lands on the caller's rectangle.
    OffsetRect(&Rect, -1, -1);
    FCanvas->Font()->SetColor(clBtnShadow);
  }
  DrawText(FCanvas->Handle(), Text.c_str(), int32_t(Text.size()), &Rect, Flags);
}

void TCustomLabel::Paint() {
  if (!Transparent()) {
    FCanvas->Brush()->SetColor(Color());
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->FillRect(TRect{0, 0, Width(), Height()});
  }
  PaintText();
}

void TCustomLabel::PaintText() {
  FCanvas->Brush()->SetStyle(bsClear);
  TRect R{0, 0, Width(), Height()};
  const UINT Flags = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0) | AlignmentFlag(FAlignment);
  if (FLayout != tlTop) {
    // Measured on a copy, because R must keep the full width for the alignment. With a height of
    // 40 and text 16 high, Shift is 24 for the bottom and 12 for the centre.
    TRect Calc = R;
    DoDrawText(Calc, Flags | DT_CALCRECT);
    const int32_t Shift = FLayout == tlBottom ? Height() - Calc.bottom : (Height() - Calc.bottom) / 2;
    OffsetRect(&R, 0, Shift);
  }
  DoDrawText(R, Flags);
}

void TCustomLabel::AdjustBounds() {
  // While loading, the properties are still arriving; Loaded measures once they are complete.
  if (FComponentState.Contains(csLoading) || !FAutoSize) return;
  // The present width is the wrapping limit under DT_WORDBREAK; without it DrawText fits the
  // rectangle to the text.
  TRect R{0, 0, Width(), 0};
  HDC DC = CreateCompatibleDC(nullptr);
  FCanvas->Lock();
  FCanvas->FreeHandle();
  FCanvas->SetHandle(DC);
  DoDrawText(R, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? DT_WORDBREAK : 0));
  // The canvas must let go of the DC before it is deleted.
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
  DeleteDC(DC);
  int32_t X = Left();
  // Keeps the right edge in place: Left 100 and width 65 with text 40 wide give X 125, and the
  // edge stays at 165.
  if (FAlignment == taRightJustify) X += Width() - R.right;
  SetBounds(X, Top(), R.right, R.bottom);
}

void TCustomLabel::Loaded() {
  // The inherited call comes first, since AdjustBounds does nothing while csLoading is set.
  TGraphicControl::Loaded();
  AdjustBounds();
}

// ---------------------------------------------------------------------------------
// Group boxes.

MM_IMPLEMENT_CLASS(TCustomGroupBox)
MM_IMPLEMENT_CLASS(TGroupBox)

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                                csOpaque,          csDoubleClicks, csReplicatable};
  FWidth = 185;
  FHeight = 105;
  FColor = clBtnFace;
  FParentColor = true;
}

// Also leaves the control's font on the canvas, which Paint needs when it draws the caption.
int32_t TCustomGroupBox::CaptionHeight() {
  FCanvas->Font()->Assign(FFont);
  return FCanvas->TextHeight("0");
}

void TCustomGroupBox::AlignControls(TControl* AControl, TRect& Rect) {
  // A caption 16 high turns a 185 by 105 area into 2, 18, 183, 103.
  Rect.top += CaptionHeight();
  InflateRect(&Rect, -2, -2);
  TCustomControl::AlignControls(AControl, Rect);
}

void TCustomGroupBox::Paint() {
  int32_t h = CaptionHeight();
  TRect r = ClientRect();
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->FillRect(r);
  // The etched frame: a highlight ring one pixel down and right of a shadow ring.
  TRect frame{0, h / 2 - 1, r.right, r.bottom};
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->Pen()->SetColor(clBtnHighlight);
  FCanvas->Rectangle(frame.left + 1, frame.top + 1, frame.right, frame.bottom);
  FCanvas->Pen()->SetColor(clBtnShadow);
  FCanvas->Rectangle(frame.left, frame.top, frame.right - 1, frame.bottom - 1);
  std::string text = Caption();
  if (text.empty()) return;
  TRect t{8, 0, 0, h};
  HDC dc = FCanvas->Handle();
  DrawText(dc, text.c_str(), int32_t(text.size()), &t, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
  // The patch behind the caption hides the frame line that runs through it.
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->FillRect(t);
  FCanvas->Brush()->SetStyle(bsClear);
  if (!Enabled()) FCanvas->Font()->SetColor(clGrayText);
  dc = FCanvas->Handle();
  DrawText(dc, text.c_str(), int32_t(text.size()), &t, DT_LEFT | DT_SINGLELINE);
}

void TCustomGroupBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED: Invalidate(); break;
    case CM_FONTCHANGED:
      // The caption height follows the font, so the controls inside must be placed again.
      Realign();
      Invalidate();
      break;
    case CM_DIALOGCHAR:
      // The accelerator of the caption focuses the first control inside.
      if (IsAccel(uint32_t(Message.WParam), Caption()) && CanFocus()) {
        SelectNext(nullptr, true, true);
        Message.Result = 1;
        return;
      }
      break;
  }
  TCustomControl::WndProc(Message);
}
