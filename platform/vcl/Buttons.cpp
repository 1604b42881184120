/*
 * Draws and drives two kinds of push button, one without a window of its own and one that wraps a
 * Windows button control. TSpeedButton follows the mouse itself: MouseDown starts a drag,
 * MouseMove switches FState as the pointer enters or leaves, and MouseUp settles the state and
 * calls Click. FDown is the lasting state of a grouped button, while FState is what Paint shows.
 * Buttons under one parent that share a non-zero FGroupIndex keep in step through a
 * CM_BUTTONPRESSED broadcast. TBitBtn leaves input to the Windows control and only paints, when a
 * CN_DRAWITEM message arrives.
 */
#include "vcl/Buttons.h"

#include <algorithm>

MM_IMPLEMENT_CLASS(TSpeedButton)
MM_IMPLEMENT_CLASS(TBitBtn)

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(new TBitmap) {
  // Mouse capture lets MouseUp arrive even when the button is released outside, so a drag ends.
  // csOpaque fits because Paint fills the whole rectangle.
  FControlStyle = TControlStyle{csCaptureMouse, csDoubleClicks, csOpaque};
  FWidth = 23;
  FHeight = 22;
  FColor = clBtnFace;
  FParentColor = false;
  FGlyph->OnChange = TNotifyEvent(this, &TSpeedButton::GlyphChanged);
}

TSpeedButton::~TSpeedButton() {
  // Unhooked before the delete, so that no change notice from the dying bitmap reaches a control
  // that is itself being destroyed.
  FGlyph->OnChange = TNotifyEvent();
  delete FGlyph;
}

void TSpeedButton::GlyphChanged(TObject*) {
  // A glyph made of several images of its height tells how many it holds.
  if (FGlyph->Height() > 0 && FGlyph->Width() % FGlyph->Height() == 0) {
    // A 64x16 glyph gives 4 images and a 16x16 one gives 1. A 96x16 strip would give 6, which is
    // out of range, so FNumGlyphs keeps its value.
    int32_t n = FGlyph->Width() / FGlyph->Height();
    if (n >= 1 && n <= 4) FNumGlyphs = n;
  }
  Invalidate();
}

void TSpeedButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  UpdateExclusive();
}

// A button that is down when it joins a group pushes up the one that was down there, and hands its
// FAllowAllUp to the members.
void TSpeedButton::SetGroupIndex(int32_t Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  UpdateExclusive();
}

// Outside a group the value is forced to false. A button that is down refuses to go up unless
// FAllowAllUp is set. FDown must change before UpdateExclusive, because the receivers read it from
// the sender to decide whether to go up.
void TSpeedButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  FState = Value ? bsExclusive : bsUp;
  Invalidate();
  if (Value) UpdateExclusive();
}

void TSpeedButton::SetFlat(bool Value) {
  if (Value == FFlat) return;
  FFlat = Value;
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(TNumGlyphs Value) {
  Value = std::clamp(Value, 1, 4);
  if (Value == FNumGlyphs) return;
  FNumGlyphs = Value;
  Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  Invalidate();
}

void TSpeedButton::SetMargin(int32_t Value) {
  // -1 is the lowest value accepted and makes Paint centre the glyph and caption.
  if (Value == FMargin || Value < -1) return;
  FMargin = Value;
  Invalidate();
}

void TSpeedButton::SetSpacing(int32_t Value) {
  if (Value == FSpacing) return;
  FSpacing = Value;
  Invalidate();
}

// Tells the other buttons of the group (and their AllowAllUp follows this one's).
void TSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !FParent) return;
  // The message carries the sender's own pointer, which WndProc casts back to TSpeedButton, so
  // this message must only be sent with such a button in LParam.
  TMessage m{CM_BUTTONPRESSED, WPARAM(FGroupIndex), reinterpret_cast<LPARAM>(this), 0};
  FParent->Broadcast(m);
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  // A button already down keeps its bsExclusive look here; MouseMove may still turn it to bsDown.
  if (!FDown) {
    FState = bsDown;
    Invalidate();
  }
  FDragging = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  // Leaving the button while dragging shows the resting state again, and coming back shows it
  // pressed. FDown stays untouched until the release.
  TButtonState state = Inside(X, Y) ? bsDown : FDown ? bsExclusive : bsUp;
  if (state != FState) {
    FState = state;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!FDragging || Button != mbLeft) return;
  FDragging = false;
  bool doClick = Inside(X, Y);
  if (FGroupIndex == 0) {
    FState = bsUp;
    Invalidate();
  } else if (doClick) {
    SetDown(!FDown);
    // A button that could not go up shows down again.
    FState = FDown ? bsExclusive : bsUp;
    Invalidate();
  } else {
    FState = FDown ? bsExclusive : bsUp;
    Invalidate();
  }
  // Runs last, so the click handler finds FDown and FState already settled.
  if (doClick) Click();
}

void TSpeedButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_BUTTONPRESSED: {
      auto* sender = reinterpret_cast<TSpeedButton*>(Message.LParam);
      if (int32_t(Message.WParam) == FGroupIndex && sender != this && FParent && FParent->ContainsControl(sender)) {
        // FDown is written directly because SetDown would refuse to raise the button when
        // FAllowAllUp is off. A sender that is up changes nothing here but still passes on its
        // FAllowAllUp below.
        if (FDown && sender->FDown) {
          FDown = false;
          FState = bsUp;
          Invalidate();
        }
        // Set without SetAllowAllUp, which would make every receiver broadcast in turn.
        FAllowAllUp = sender->FAllowAllUp;
      }
      // Every button of the group hears it.
      Message.Result = 0;
      return;
    }
    case CM_DIALOGCHAR:
      if (IsAccel(uint32_t(Message.WParam), Caption()) && Enabled() && Visible() && FParent && FParent->Showing()) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      FMouseInControl = Message.Msg == CM_MOUSEENTER;
      // Only the flat look depends on the pointer, which brings up its frame.
      if (FFlat && Enabled()) Invalidate();
      break;
    case CM_ENABLEDCHANGED:
    case CM_TEXTCHANGED: Invalidate(); break;
  }
  TGraphicControl::WndProc(Message);
}

void TSpeedButton::Paint() {
  TRect r{0, 0, Width(), Height()};
  // FState is brought into line with Enabled at paint time. Dropping FDragging means a release
  // after the button was painted disabled no longer clicks.
  if (!Enabled()) {
    FState = bsDisabled;
    FDragging = false;
  } else if (FState == bsDisabled) {
    FState = FDown && FGroupIndex != 0 ? bsExclusive : bsUp;
  }
  bool pressed = FState == bsDown || FState == bsExclusive;
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->FillRect(r);
  if (!FFlat || pressed || (FMouseInControl && FState != bsDisabled)) {
    TRect frame = r;
    if (pressed)
      Frame3D(FCanvas, frame, clBtnShadow, clBtnHighlight, 1);
    else if (FFlat)
      Frame3D(FCanvas, frame, clBtnHighlight, clBtnShadow, 1);
    else {
      Frame3D(FCanvas, frame, clBtnHighlight, clWindowFrame, 1);
      Frame3D(FCanvas, frame, FColor, clBtnShadow, 1);
    }
    // Each row starts one pixel further right than the last, then back again, which gives the
    // checkered pattern.
    if (FState == bsExclusive && !FFlat) {
      // Down for good: a checkered face, as the classic look has it.
      for (int32_t y = frame.top; y < frame.bottom; ++y)
        for (int32_t x = frame.left + ((y - frame.top) & 1); x < frame.right; x += 2)
          FCanvas->SetPixels(x, y, clBtnHighlight);
    }
  }
  // The glyph and the caption, laid out together.
  int32_t offset = pressed ? 1 : 0;
  int32_t glyphW = FGlyph->Empty() ? 0 : FGlyph->Width() / FNumGlyphs;
  int32_t glyphH = FGlyph->Empty() ? 0 : FGlyph->Height();
  std::string text = Caption();
  FCanvas->Font()->Assign(FFont);
  TSize textSize{0, 0};
  if (!text.empty()) textSize = FCanvas->TextExtent(text);
  bool horizontal = FLayout == blGlyphLeft || FLayout == blGlyphRight;
  int32_t spacing = glyphW > 0 && !text.empty() ? FSpacing : 0;
  int32_t total = horizontal ? glyphW + spacing + textSize.cx : glyphH + spacing + textSize.cy;
  int32_t extent = horizontal ? Width() : Height();
  // With a margin of -1, a 16-pixel glyph without a caption on a 23-pixel-wide button starts at
  // (23 - 16) / 2 = 3.
  int32_t margin = FMargin >= 0 ? FMargin : (extent - total) / 2;
  int32_t glyphX, glyphY, textX, textY;
  switch (FLayout) {
    case blGlyphLeft:
      glyphX = margin;
      textX = glyphX + glyphW + spacing;
      glyphY = (Height() - glyphH) / 2;
      textY = (Height() - textSize.cy) / 2;
      break;
    case blGlyphRight:
      glyphX = Width() - margin - glyphW;
      textX = glyphX - spacing - textSize.cx;
      glyphY = (Height() - glyphH) / 2;
      textY = (Height() - textSize.cy) / 2;
      break;
    case blGlyphTop:
      glyphY = margin;
      textY = glyphY + glyphH + spacing;
      glyphX = (Width() - glyphW) / 2;
      textX = (Width() - textSize.cx) / 2;
      break;
    default:
      glyphY = Height() - margin - glyphH;
      textY = glyphY - spacing - textSize.cy;
      glyphX = (Width() - glyphW) / 2;
      textX = (Width() - textSize.cx) / 2;
      break;
  }
  if (glyphW > 0) {
    int32_t index = FState == bsDisabled ? 1 : FState == bsDown ? 2 : FState == bsExclusive ? 3 : 0;
    // When the strip lacks the wanted image, a button that is down falls back to image 2 if there
    // are three, and other states to image 0.
    if (index >= FNumGlyphs) index = FState == bsExclusive && FNumGlyphs > 2 ? 2 : 0;
    TBitmap image;
    image.SetSize(glyphW, glyphH);
    TRect part{index * glyphW, 0, index * glyphW + glyphW, glyphH};
    image.Canvas()->CopyRect(TRect{0, 0, glyphW, glyphH}, FGlyph->Canvas(), part);
    // The glyph's bottom-left pixel is its see-through colour.
    image.SetTransparent(true);
    FCanvas->Draw(glyphX + offset, glyphY + offset, &image);
  }
  if (!text.empty()) {
    FCanvas->Brush()->SetStyle(bsClear);
    TRect t{textX + offset, textY + offset, textX + offset + textSize.cx, textY + offset + textSize.cy};
    HDC dc;
    // Disabled text is drawn twice, a light copy one pixel down and right and then the dark one
    // over it, for an engraved look. The handle is fetched after each colour change so that
    // DrawText uses the new colour.
    if (FState == bsDisabled) {
      FCanvas->Font()->SetColor(clBtnHighlight);
      TRect shadow{t.left + 1, t.top + 1, t.right + 1, t.bottom + 1};
      dc = FCanvas->Handle();
      DrawText(dc, text.c_str(), int32_t(text.size()), &shadow, DT_SINGLELINE | DT_LEFT);
      FCanvas->Font()->SetColor(clBtnShadow);
    }
    dc = FCanvas->Handle();
    DrawText(dc, text.c_str(), int32_t(text.size()), &t, DT_SINGLELINE | DT_LEFT);
  }
}

// ---------------------------------------------------------------------------------

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(new TBitmap) {
  FGlyph->OnChange = TNotifyEvent(this, &TBitBtn::GlyphChanged);
}

TBitBtn::~TBitBtn() {
  FGlyph->OnChange = TNotifyEvent();
  delete FGlyph;
}

void TBitBtn::GlyphChanged(TObject*) { Invalidate(); }

void TBitBtn::CreateParams(TCreateParams& Params) {
  TButton::CreateParams(Params);
  // The button type is a value in the low style bits, not a set of flags, so the old type is
  // cleared first. BS_OWNERDRAW makes Windows ask for the drawing that WndProc passes to DrawItem.
  Params.Style = (Params.Style & ~DWORD(BS_TYPEMASK)) | BS_OWNERDRAW;
}

void TBitBtn::WndProc(TMessage& Message) {
  if (Message.Msg == CN_DRAWITEM) {
    DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam));
    Message.Result = TRUE;
    return;
  }
  TButton::WndProc(Message);
}

void TBitBtn::DrawItem(const DRAWITEMSTRUCT& Item) {
  HDC dc = Item.hDC;
  RECT face = Item.rcItem;
  const bool pushed = (Item.itemState & ODS_SELECTED) != 0, focused = (Item.itemState & ODS_FOCUS) != 0;
  const bool enabled = !(Item.itemState & ODS_DISABLED);
  FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
  if (focused) {
    FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
    // The face shrinks by a pixel so that the push-button frame doesn't paint over the focus
    // border.
    InflateRect(&face, -1, -1);
  }
  DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font()->Assign(Font());
  const std::string text = Caption();
  const int32_t glyphW = FGlyph->Empty() ? 0 : FGlyph->Width(), glyphH = FGlyph->Empty() ? 0 : FGlyph->Height();
  const TSize textSize = text.empty() ? TSize{0, 0} : canvas.TextExtent(text);
  const int32_t spacing = glyphW > 0 && !text.empty() ? 4 : 0;
  const int32_t offset = pushed ? 1 : 0;
  // On a face from 0 to 75 with a 16-pixel glyph and 30-pixel text, x is (75 - 16 - 4 - 30) / 2 =
  // 12 and the text starts at 32; pushed, both move by 1.
  int32_t x = (face.left + face.right - glyphW - spacing - textSize.cx) / 2 + offset;
  if (glyphW > 0) {
    TBitmap image;
    // Works on a copy, because a change to FGlyph itself would fire GlyphChanged and ask for
    // another paint.
    image.Assign(FGlyph);
    image.SetTransparent(true);
    canvas.Draw(x, (face.top + face.bottom - glyphH) / 2 + offset, &image);
    x += glyphW + spacing;
  }
  if (!text.empty()) {
    canvas.Brush()->SetStyle(bsClear);
    canvas.Font()->SetColor(enabled ? clBtnText : clGrayText);
    const int32_t y = (face.top + face.bottom - textSize.cy) / 2 + offset;
    RECT t{x, y, x + textSize.cx, y + textSize.cy};
    DrawText(canvas.Handle(), text.c_str(), int32_t(text.size()), &t, DT_SINGLELINE | DT_LEFT);
  }
  // The DC belongs to the sender of the message, so the canvas lets go of it before it is
  // destroyed.
  canvas.SetHandle(nullptr);
  if (focused) {
    RECT focus = face;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
}
