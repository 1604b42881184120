/*
 * Keeps a control's DIB as large as the area inside its bevel and builds each frame on it before
 * copying it to the control's canvas. Both a resize and a bevel change run BevelChanged, which
 * works out the inner rectangle and the DIB size under the drawing lock. Paint calls PaintDIB
 * itself, while RedrawNow hands it to PaintDirect.
 */
#include "MMDibCtrl.h"

#include <algorithm>

#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMDIBControl, P) {
  P.Object("BackGroundDIB", &TMMDIBControl::BackGroundDIB, &TMMDIBControl::SetBackGroundDIB);
  P.Boolean("UseBackGroundDIB", &TMMDIBControl::UseBackGroundDIB, &TMMDIBControl::SetUseBackGroundDIB).Default(false);
  P.Boolean("PaletteRealize", &TMMDIBControl::PaletteRealize, &TMMDIBControl::SetPaletteRealize).Default(false);
  P.Boolean("PaletteMapped", &TMMDIBControl::PaletteMapped, &TMMDIBControl::SetPaletteMapped).Default(false);
}

TMMDIBControl::TMMDIBControl(TComponent* AOwner) : TMMDIBGraphicControl(AOwner) {
  SetColor(clBlack);
  SetBounds(Left(), Top(), 194, 90);
}

void TMMDIBControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const int32_t Least = 2 * GetBevelExtent() + 5;
  inherited::SetBounds(ALeft, ATop, std::max(AWidth, Least), std::max(AHeight, Least));
  // Comes after the inherited call because it derives the DIB size from the new Width and Height.
  BevelChanged();
}

void TMMDIBControl::BevelChanged() {
  {
    TCriticalSection& Lock = DIBDrawingLock();
    Lock.Enter();
    const int32_t B = FBevel ? FBevel->GetTotalWidth() : 0;
    FInnerRect = TRect{B, B, Width() - B, Height() - B};
    // The DIB is at least 4 pixels a side, but FInnerRect is not raised with it: width 10 with a
    // bevel of 4 leaves 2 inside.
    FDIBWidth = std::max(FInnerRect.right - FInnerRect.left, 4);
    FDIBHeight = std::max(FInnerRect.bottom - FInnerRect.top, 4);
    try {
      DIBCanvas()->SetBounds(0, 0, FDIBWidth, FDIBHeight);
    } catch (...) {
      Lock.Leave();
      throw;
    }
    Lock.Leave();
  }
  inherited::BevelChanged();
}

void TMMDIBControl::Paint() {
  FBevel->PaintBevel(FCanvas, ClientRect(), true);
  PaintDIB(true);
}

void TMMDIBControl::RedrawNow(bool Clear) { PaintDirect(Clear, TMMPaintDirectProc(this, &TMMDIBControl::PaintDIB)); }

void TMMDIBControl::PaintDIB(bool Clear) {
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csDestroying)) return;
  TMMDIBCanvas* DIB = DIBCanvas();
  DrawOnDIB(DIB, [&] {
    const TRect R{0, 0, FDIBWidth, FDIBHeight};
    if (Clear) {
      if (OnClear) {
        OnClear(this, DIB, R);
      } else {
        DrawBackGround();
      }
    }
    if (OnDrawDIB) {
      OnDrawDIB(this, DIB, R);
    } else {
      DrawDIB(R);
    }
    DIB->BlitTo(FCanvas->Handle(), FInnerRect, 0, 0);
  });
}
