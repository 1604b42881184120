#pragma once
// Labels, group boxes (and the check box's states). Labels: a window-less control that shows its caption with DrawText,
// aligned, laid out at the top, centre or bottom, wrapped at words, with its accelerator underlined, and sized to its
// text when AutoSize is on.
#include <cstdint>
#include <string>

#include "vcl/Controls.h"

enum TTextLayout { tlTop, tlCenter, tlBottom };
// The three states of a check box.
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomLabel : public TGraphicControl {
  MM_DECLARE_CLASS(TCustomLabel, TGraphicControl)
 public:
  explicit TCustomLabel(TComponent* AOwner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The label's own transparency: True takes the opaque style away, so that the parent
  // shows behind the text; False puts it back and the label fills itself with Color.
  bool Transparent() const { return !FControlStyle.Contains(csOpaque); }
  void SetTransparent(bool Value);

  void WndProc(TMessage& Message) override;

 protected:
  // The text shown: the caption.
  virtual std::string GetLabelText() const { return Caption(); }
  // Draws (or with DT_CALCRECT measures) the text in Rect with the label's font; a
  // disabled label draws it twice, in the highlight colour one pixel down and right,
  // then in the shadow colour.
  virtual void DoDrawText(TRect& Rect, UINT Flags);
  // Fills the label with Color unless it is transparent, then PaintText.
  void Paint() override;
  // The text over a clear brush, aligned and laid out.
  void PaintText();
  virtual void AdjustBounds();
  void Loaded() override;

  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FWordWrap = false;
  bool FShowAccelChar = true;
  bool FAutoSize = true;
};

class TLabel : public TCustomLabel {
  MM_DECLARE_CLASS(TLabel, TCustomLabel)
 public:
  explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
};

// A group box: an etched frame with the caption in its top line, holding controls
// inside the frame.
class TCustomGroupBox : public TCustomControl {
  MM_DECLARE_CLASS(TCustomGroupBox, TCustomControl)
 public:
  explicit TCustomGroupBox(TComponent* AOwner);
  void WndProc(TMessage& Message) override;

 protected:
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Paint() override;
  int32_t CaptionHeight();
};

class TGroupBox : public TCustomGroupBox {
  MM_DECLARE_CLASS(TGroupBox, TCustomGroupBox)
 public:
  explicit TGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}
};

// The controls over the standard window classes: edits, combo boxes and buttons.
#include "vcl/StdWinCtrls.h"
