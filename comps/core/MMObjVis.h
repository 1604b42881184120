#pragma once
// The visual roots of the component set: the bevel-and-border description that every
// visual base control owns, the three visual bases (windowed, panel, window-less), and
// the set's cursors.
#include <cstdint>
#include <functional>

#include "MMObj.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Graphics.h"

// ---------------------------------------------------------------------------------
// The bevel.

// A frame painted from the outside in: an optional single line, the outer bevel, the
// border area, the inner bevel and a spacing ring. Every write of a property that
// changes its value fires OnChange (outside an update bracket).
class TMMBevel : public TMMObject {
  MM_DECLARE_CLASS(TMMBevel, TMMObject)
 public:
  TMMBevel();

  // Copies all thirteen properties of another bevel inside one update bracket.
  void Assign(TPersistent* Source) override;

  TPanelBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(TPanelBevel Value);
  TPanelBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel Value);
  TBevelWidth BevelInnerWidth() const { return FBevelInnerWidth; }
  void SetBevelInnerWidth(TBevelWidth Value);
  TBevelWidth BevelOuterWidth() const { return FBevelOuterWidth; }
  void SetBevelOuterWidth(TBevelWidth Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  TBorderWidth BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(TBorderWidth Value);
  TBorderWidth BorderSpace() const { return FBorderSpace; }
  void SetBorderSpace(TBorderWidth Value);

  // The six colours share one accessor; their indexes are these.
  enum : int32_t {
    ciBorder = 0,
    ciBorderSpace = 1,
    ciInnerLight = 2,
    ciInnerShadow = 3,
    ciOuterLight = 4,
    ciOuterShadow = 5
  };
  TColor GetColor(int32_t Index) const { return FColors[size_t(Index)]; }
  void SetColor(int32_t Index, TColor Value);
  TColor BorderColor() const { return FColors[ciBorder]; }
  void SetBorderColor(TColor Value) { SetColor(ciBorder, Value); }
  TColor BorderSpaceColor() const { return FColors[ciBorderSpace]; }
  void SetBorderSpaceColor(TColor Value) { SetColor(ciBorderSpace, Value); }
  TColor InnerLightColor() const { return FColors[ciInnerLight]; }
  void SetInnerLightColor(TColor Value) { SetColor(ciInnerLight, Value); }
  TColor InnerShadowColor() const { return FColors[ciInnerShadow]; }
  void SetInnerShadowColor(TColor Value) { SetColor(ciInnerShadow, Value); }
  TColor OuterLightColor() const { return FColors[ciOuterLight]; }
  void SetOuterLightColor(TColor Value) { SetColor(ciOuterLight, Value); }
  TColor OuterShadowColor() const { return FColors[ciOuterShadow]; }
  void SetOuterShadowColor(TColor Value) { SetColor(ciOuterShadow, Value); }

  // How much the frame takes from each side.
  int32_t GetTotalWidth() const;
  // Paints the frame into Rect and returns the rectangle left inside it. Without
  // FillBorder the border area is skipped, not painted.
  virtual TRect PaintBevel(TCanvas* Canvas, TRect Rect, bool FillBorder);

 private:
  TPanelBevel FBevelInner = bvNone;
  TPanelBevel FBevelOuter = bvLowered;
  TBevelWidth FBevelInnerWidth = 1;
  TBevelWidth FBevelOuterWidth = 1;
  TBorderStyle FBorderStyle = bsNone;
  TBorderWidth FBorderWidth = 0;
  TBorderWidth FBorderSpace = 0;
  TColor FColors[6] = {clBtnFace, clBlack, clBtnHighlight, clBtnShadow, clBtnHighlight, clBtnShadow};
};

// ---------------------------------------------------------------------------------
// The visual bases.

// A windowed control framed by its bevel and filled with its colour.
class TMMCustomControl : public TCustomControl {
  MM_DECLARE_CLASS(TMMCustomControl, TCustomControl)
 public:
  explicit TMMCustomControl(TComponent* AOwner);
  ~TMMCustomControl() override;

  TMMBevel* Bevel() const { return FBevel; }
  void SetBevel(TMMBevel* Value) { FBevel->Assign(Value); }
  int32_t GetBevelExtent() const { return FBevel ? FBevel->GetTotalWidth() : 0; }
  void GetInnerRect(TRect& Rect);
  // Switches the designing state; SetDesigning runs only when it really changes.
  virtual void ChangeDesigning(bool Value);

 protected:
  virtual void SetDesigning(bool Value);
  virtual void BevelChanged();
  void DoBevelChange(TObject* Sender);
  void Paint() override;

  TMMBevel* FBevel = nullptr;
};

using TMMPaintBackgroundEvent = TDelegate<void(TObject* Sender, TCanvas* Canvas, const TRect& Rect)>;
// Paints a control (or its picture) instead of its own drawing.
using TMMPaintEvent = TMMPaintBackgroundEvent;

// A panel whose aligned children stay inside its bevel.
class TMMCustomPanel : public TCustomPanel {
  MM_DECLARE_CLASS(TMMCustomPanel, TCustomPanel)
 public:
  explicit TMMCustomPanel(TComponent* AOwner);
  ~TMMCustomPanel() override;

  TMMBevel* Bevel() const { return FBevel; }
  void SetBevel(TMMBevel* Value) { FBevel->Assign(Value); }
  int32_t GetBevelExtent() const { return FBevel ? FBevel->GetTotalWidth() : 0; }
  void GetInnerRect(TRect& Rect);
  TRect ClientRectToScreen(const TRect& Rect);
  // Whether the border area of the bevel is filled with its BorderColor.
  bool FillBevel() const { return FFillBevel; }
  void SetFillBevel(bool Value);
  virtual void ChangeDesigning(bool Value);

  // When assigned, replaces all painting.
  TNotifyEvent OnCustomPaint;
  // Paints the area inside the bevel instead of the plain fill.
  TMMPaintBackgroundEvent OnPaintBackground;

 protected:
  virtual void SetDesigning(bool Value);
  virtual void BevelChanged();
  void DoBevelChange(TObject* Sender);
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Paint() override;

  TMMBevel* FBevel = nullptr;
  bool FFillBevel = true;
};

// A window-less control framed by its bevel; a transparent one leaves its parent's
// pixels inside the frame.
class TMMGraphicControl : public TGraphicControl {
  MM_DECLARE_CLASS(TMMGraphicControl, TGraphicControl)
 public:
  explicit TMMGraphicControl(TComponent* AOwner);
  ~TMMGraphicControl() override;

  TMMBevel* Bevel() const { return FBevel; }
  void SetBevel(TMMBevel* Value) { FBevel->Assign(Value); }
  int32_t GetBevelExtent() const { return FBevel ? FBevel->GetTotalWidth() : 0; }
  void GetInnerRect(TRect& Rect);
  TRect ClientRectToScreen(const TRect& Rect);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  virtual void ChangeDesigning(bool Value);

 protected:
  virtual void SetDesigning(bool Value);
  virtual void BevelChanged();
  void DoBevelChange(TObject* Sender);
  void Paint() override;
  // Draws at once instead of invalidating: runs Draw with the control's canvas on the
  // parent window's device context (origin at the control, clipped to it, under the
  // canvas's lock), unless the control is hidden, has no parent window or none of it is
  // visible there.
  void PaintOnParent(const std::function<void()>& Draw);

  TMMBevel* FBevel = nullptr;
  bool FTransparent = false;
};

// ---------------------------------------------------------------------------------
// Cursors.

// The cursor resource 2000 + Index of the program module (null when there is none).
HCURSOR LoadLibCursor(uint16_t Index);
// Installs the set's cursors 2001..2031 in the screen's cursor table under their own
// numbers; once per process (later calls do nothing). Runs at start-up.
void InstallLibCursors();
