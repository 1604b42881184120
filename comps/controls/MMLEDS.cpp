/*
 * Draws a lamp as one filled rectangle with an optional caption over it. The rectangle is worked
 * out again whenever the bounds or the bevel change and kept in FLampRect, so that switching the
 * lamp only has to read it. Paint and SetEnabled both end in DrawLamp, which picks the colour from
 * FLit.
 */
#include "MMLEDS.h"

#include "gdi/Gdi.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLED, P) {
  P.Object("Bevel", &TMMLED::Bevel, &TMMLED::SetBevel);
  P.Integer("Color", &TMMLED::Color, &TMMLED::SetColor, "TColor").Default(clGreen);
  P.String("Caption", &TMMLED::Caption, &TMMLED::SetCaption);
  P.Integer("DragCursor", &TMMLED::DragCursor, &TMMLED::SetDragCursor, "TCursor").Default(crDrag);
  P.Boolean("Enabled", &TMMLED::Enabled, &TMMLED::SetEnabled).Default(1);
  P.Object("Font", &TMMLED::Font, &TMMLED::SetFont);
  P.Integer("LEDColor", &TMMLED::LEDColor, &TMMLED::SetLEDColor, "TColor").Default(clLime);
  P.Boolean("ParentShowHint", &TMMLED::ParentShowHint, &TMMLED::SetParentShowHint).Default(1);
  P.Boolean("ShowHint", &TMMLED::ShowHint, &TMMLED::SetShowHint);
  P.Boolean("Visible", &TMMLED::Visible, &TMMLED::SetVisible).Default(1);
}

namespace {
using TGuard = std::lock_guard<std::recursive_mutex>;
}

TMMLED::TMMLED(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  // The caption stays empty at design time.
  FControlStyle.Exclude(csSetCaption);
  SetBounds(Left(), Top(), 16, 8);
  SetColor(clGreen);
}

// The inner rectangle is worked out before the lock is taken, so the lock covers only the copy
// that DrawLamp reads.
void TMMLED::UpdateLampRect() {
  TRect R;
  GetInnerRect(R);
  TGuard L(FStateLock);
  FLampRect = R;
}

void TMMLED::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  UpdateLampRect();
}

void TMMLED::BevelChanged() {
  UpdateLampRect();
  inherited::BevelChanged();
}

void TMMLED::SetLEDColor(TColor Value) {
  {
    TGuard L(FStateLock);
    if (FLEDColor == Value) return;
    FLEDColor = Value;
  }
  Invalidate();
}

void TMMLED::SetEnabled(bool Value) {
  {
    TGuard L(FStateLock);
    if (FLit == Value) return;
    FLit = Value;
  }
  // A caption is drawn without a background, so it needs a full repaint; a plain lamp simply
  // covers its old colour.
  if (!Caption().empty())
    Repaint();
  else
    PaintOnParent([this] { DrawLamp(); });
}

void TMMLED::WndProc(TMessage& Message) {
  inherited::WndProc(Message);
  if (Message.Msg == CM_TEXTCHANGED) Refresh();
}

void TMMLED::Paint() {
  inherited::Paint();
  DrawLamp();
}

void TMMLED::DrawLamp() {
  TWinControl* P = Parent();
  if (!P || !P->HandleAllocated()) return;
  // A handler paints everything, caption included, and is called without the state lock.
  if (OnPaint) {
    OnPaint(this, FCanvas, ClientRect());
    return;
  }
  TRect R;
  TColor C;
  {
    // Rectangle and colour are copied together, and the lock is free again before the slower
    // drawing starts.
    TGuard L(FStateLock);
    R = FLampRect;
    C = FLit ? FLEDColor : Color();
  }
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(C);
  FCanvas->FillRect(R);
  const std::string Text = Caption();
  if (Text.empty()) return;
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->SetFont(Font());
  const int32_t H = FCanvas->TextHeight("W");
  // DT_VCENTER works only for single-line text, so the rectangle is centred by hand: a lamp from 0
  // to 20 and text 14 high give 3 to 17.
  R.top = (R.top + R.bottom - H) / 2;
  R.bottom = R.top + H;
  RECT T = R;
  DrawText(FCanvas->Handle(), Text.c_str(), int32_t(Text.size()), &T, DT_CENTER | DT_VCENTER | DT_EXPANDTABS);
}
