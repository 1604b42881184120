#pragma once
// The bitmap check box: a glyph of a bitmap list strip for its state and a caption beside
// it, in one of two font styles (pointer over the box or not).
//
// Threads: the GUI thread.
#include <cstdint>

#include "vcl/StdCtrls.h"
#include "visual/MMBmpLst.h"

class TMMBitmapCheckBox;

// A caption's colour and style; a change repaints its check box.
class TMMFontStyle : public TPersistent {
  MM_DECLARE_CLASS(TMMFontStyle, TPersistent)
 public:
  TMMFontStyle(TMMBitmapCheckBox* Owner, TColor Color) : FOwner(Owner), FColor(Color) {}
  void Assign(TPersistent* Source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);

 private:
  TMMBitmapCheckBox* FOwner;
  TColor FColor;
  TFontStyles FStyle;
};

class TMMBitmapCheckBox : public TMMCustomBitmapListControl {
  MM_DECLARE_CLASS(TMMBitmapCheckBox, TMMCustomBitmapListControl)
 public:
  explicit TMMBitmapCheckBox(TComponent* AOwner);
  ~TMMBitmapCheckBox() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void WndProc(TMessage& Message) override;

  bool AllowMouseOver() const { return FAllowMouseOver; }
  void SetAllowMouseOver(bool Value) { FAllowMouseOver = Value; }
  TMMFontStyle* FontActive() const { return FFontActive; }
  void SetFontActive(TMMFontStyle* Value) { FFontActive->Assign(Value); }
  TMMFontStyle* FontInactive() const { return FFontInactive; }
  void SetFontInactive(TMMFontStyle* Value) { FFontInactive->Assign(Value); }
  // taLeftJustify: the glyph on the left; taRightJustify: on the right.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool Value);
  bool Checked() const { return FChecked; }
  // Only while enabled.
  void SetChecked(bool Value);
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState Value);
  int32_t Margin() const { return FMargin; }
  // 1..25: from the glyph to the caption.
  void SetMargin(int32_t Value);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  // 1..4.
  void SetNumGlyphs(int32_t Value);
  bool MouseOver() const { return FMouseOver; }

  // The glyph shown now and where it goes.
  int32_t CurrentGlyph();
  TRect GlyphRect();
  TRect CaptionRect();
  // Draws at once through the double buffer.
  void Redraw();

 protected:
  void BitmapChanged() override;
  void Paint() override;
  void Click() override;
  void DblClick() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DrawCheckBox(TCanvas* Canvas);

 private:
  void GuessNumGlyphs();
  TSize GlyphSize();
  void SetMouseOver(bool Value);

  bool FAllowMouseOver = false;
  TMMFontStyle* FFontActive = nullptr;
  TMMFontStyle* FFontInactive = nullptr;
  TAlignment FAlignment = taLeftJustify;
  bool FAllowGrayed = false;
  bool FChecked = false;
  TCheckBoxState FState = cbUnchecked;
  int32_t FMargin = 7;
  int32_t FNumGlyphs = 4;
  bool FMouseOver = false;
  bool FPressed = false;
  TBitmap* FBuffer = nullptr;
};
