#pragma once
// Speed buttons: window-less buttons with a glyph and a caption that never take the
// focus. Buttons of one parent with the same GroupIndex (not 0) act as a group: one is
// down at a time, and with AllowAllUp the one down may also go up again.
#include <cstdint>
#include <string>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
using TNumGlyphs = int32_t;  // 1 to 4: the up, disabled, down and down-for-good images side by side

class TSpeedButton : public TGraphicControl {
  MM_DECLARE_CLASS(TSpeedButton, TGraphicControl)
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t Value);
  // Down only means something in a group (GroupIndex not 0); setting it puts the other
  // buttons of the group up. A button down stays down unless the group allows all up.
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  TBitmap* Glyph() const { return FGlyph; }
  void SetGlyph(TBitmap* Value) { FGlyph->Assign(Value); }
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(TNumGlyphs Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  // Pixels from the edge to the glyph (-1: glyph and caption centred together).
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  // Pixels between the glyph and the caption.
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  TButtonState State() const { return FState; }
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void UpdateExclusive();
  void GlyphChanged(TObject* Sender);
  bool Inside(int32_t X, int32_t Y) const { return X >= 0 && Y >= 0 && X < Width() && Y < Height(); }

  bool FAllowAllUp = false;
  int32_t FGroupIndex = 0;
  bool FDown = false;
  bool FFlat = false;
  bool FDragging = false;
  bool FMouseInControl = false;
  TBitmap* FGlyph;
  TNumGlyphs FNumGlyphs = 1;
  TButtonLayout FLayout = blGlyphLeft;
  int32_t FMargin = -1;
  int32_t FSpacing = 4;
  TButtonState FState = bsUp;
};

// A push button that shows a picture, left of its caption when it has one: a window of
// the "BUTTON" class, drawn by the control (owner-drawn). The glyph's bottom-left pixel
// is its see-through colour.
class TBitBtn : public TButton {
  MM_DECLARE_CLASS(TBitBtn, TButton)
 public:
  explicit TBitBtn(TComponent* AOwner);
  ~TBitBtn() override;

  TBitmap* Glyph() const { return FGlyph; }
  void SetGlyph(TBitmap* Value) { FGlyph->Assign(Value); }
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;

 private:
  void GlyphChanged(TObject* Sender);
  void DrawItem(const DRAWITEMSTRUCT& Item);

  TBitmap* FGlyph;
};
