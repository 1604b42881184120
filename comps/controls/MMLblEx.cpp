/*
 * Draws a label that first fills its whole area with Color, unless its own transparency flag
 * leaves the background showing, and then draws the text.
 */
#include "MMLblEx.h"

#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMLabelEx, P) {
  P.Boolean("Transparent", &TMMLabelEx::Transparent, &TMMLabelEx::SetTransparent).Default(false);
}

void TMMLabelEx::SetTransparent(bool Value) {
  if (Value == FTransparentEx) return;
  FTransparentEx = Value;
  Invalidate();
}

void TMMLabelEx::Paint() {
  if (!FTransparentEx) {
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->Brush()->SetColor(Color());
    FCanvas->FillRect(TRect{0, 0, Width(), Height()});
  }
  PaintText();
}
