#pragma once
// The general-purpose DIB display: a DIB graphic control whose DIB covers exactly the
// area inside its bevel, drawn by the application (OnClear, OnDrawDIB) or by a
// descendant (DrawDIB), at paint time or at once with RedrawNow.
#include <cstdint>

#include "MMDIBCv.h"

// (Sender, the DIB canvas, (0, 0, DIB width, DIB height)).
using TMMDIBDraw = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect)>;
using TMMDIBClear = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect)>;

class TMMDIBControl : public TMMDIBGraphicControl {
  MM_DECLARE_CLASS(TMMDIBControl, TMMDIBGraphicControl)
 public:
  explicit TMMDIBControl(TComponent* AOwner);

  // Sizes below 2 x the bevel's extent + 5 are raised to it.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Draws a frame at once into the parent's window.
  void RedrawNow(bool Clear);
  // One frame: clear (OnClear, else the background), draw (OnDrawDIB, else DrawDIB),
  // copy to the control's canvas at the inner rectangle. The drawing bracket is closed
  // whatever a handler raises.
  void PaintDIB(bool Clear);

  int32_t DIBWidth() const { return FDIBWidth; }
  int32_t DIBHeight() const { return FDIBHeight; }
  TRect InnerRect() const { return FInnerRect; }

  TMMDIBDraw OnDrawDIB;
  TMMDIBClear OnClear;

 protected:
  void BevelChanged() override;
  void Paint() override;
  virtual void DrawDIB(const TRect& Rect) { (void)Rect; }

 private:
  // Written and read under the DIB drawing lock: frames may come from other threads.
  int32_t FDIBWidth = 4;
  int32_t FDIBHeight = 4;
  TRect FInnerRect{};
};
