#pragma once
// The bitmap button: the skinned push and toggle button. Its look is a horizontal strip
// of glyphs in a bitmap list entry; it picks a glyph by its state, draws a frame by its
// style and places an optional caption around the glyph. A strip without grey or disabled
// glyphs gets them made from its first glyph.
//
// Threads: Down, Enabled and RedrawNow may be called from any thread (the main window
// sets its buttons from its timer); the others on the GUI thread. The state is guarded by
// the control's state lock; lock order: the control's canvas, its state, the list entry's
// canvas.
#include <cstdint>
#include <string>

#include "visual/MMBmpLst.h"

enum class TMMButtonStyle : uint8_t { bsRegular, bsIndent, bsLight, bsDark, bsMono, bsExplorer, bsHighLight, bsNone };
enum TMMTextAlign : uint8_t {
  ttaTopLeft,
  ttaTop,
  ttaTopRight,
  ttaRight,
  ttaBottomRight,
  ttaBottom,
  ttaBottomLeft,
  ttaLeft,
  ttaCenter
};

// (Sender, the button is drawn pressed, the glyph to draw: -1 leaves the choice to the
// button).
using TMMGetGylphIndex = TDelegate<void(TObject* Sender, bool IsDown, int32_t& Index)>;

// Every pixel becomes grey: (R * Red + G * Green + B * Blue) div (Red + Green + Blue).
void MakeGrayBitmap(TBitmap* Bitmap, int32_t Red, int32_t Green, int32_t Blue);
// The embossed disabled look: the pixels other than white and the top-left colour are
// painted in the highlight colour one pixel down and right, then in the shadow colour,
// over the button face.
void MakeDisabledBitmap(TBitmap* Bitmap);

class TMMBitmapButton : public TMMCustomBitmapListControl {
  MM_DECLARE_CLASS(TMMBitmapButton, TMMCustomBitmapListControl)
 public:
  explicit TMMBitmapButton(TComponent* AOwner);
  ~TMMBitmapButton() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void WndProc(TMessage& Message) override;

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool AutoGray() const { return FAutoGray; }
  void SetAutoGray(bool Value);
  bool ShowDisabled() const { return FShowDisabled; }
  void SetShowDisabled(bool Value);
  int32_t BorderWidth() const { return FBorderWidth; }
  // 0 .. 2147483647.
  void SetBorderWidth(int32_t Value);
  bool Down() const;
  // From any thread; the button is drawn at once.
  void SetDown(bool Value);
  int32_t DownIndentHoriz() const { return FDownIndent[0]; }
  void SetDownIndentHoriz(int32_t Value) { SetDownIndent(0, Value); }
  int32_t DownIndentVert() const { return FDownIndent[1]; }
  void SetDownIndentVert(int32_t Value) { SetDownIndent(1, Value); }
  // Index 0 horizontal, 1 vertical; values below 0 are stored as 0.
  void SetDownIndent(int32_t Index, int32_t Value);
  TMMButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TMMButtonStyle Value);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t Value);
  bool ShowPressed() const { return FShowPressed; }
  void SetShowPressed(bool Value);
  bool Switch() const { return FSwitch; }
  void SetSwitch(bool Value) { FSwitch = Value; }
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  TMMTextAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(TMMTextAlign Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool DoubleBuffer() const { return FDoubleBuffer; }
  void SetDoubleBuffer(bool Value);
  bool AllowRightMouse() const { return FAllowRightMouse; }
  void SetAllowRightMouse(bool Value) { FAllowRightMouse = Value; }

  // What the button shows now (for the owner and tests).
  bool Pressed() const;
  bool MouseInControl() const;
  // The glyph drawn now (after the owner's choice); and where the glyph and the caption
  // go in the client area.
  int32_t CurrentGlyph();
  TRect GlyphRect();
  TRect CaptionRect();

  // Rebuilds the strip (and the size with AutoSize).
  void UpdateGlyphs();
  // Draws at once (through the double buffer when there is one).
  void RedrawNow();

  TMMGetGylphIndex OnGetGlyphIndex;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseExit;

 protected:
  void Loaded() override;
  void Paint() override;
  void BitmapChanged() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DrawButton(TCanvas* Canvas);
  void DrawContents(TCanvas* Canvas);
  void DrawGlyph(TCanvas* Canvas, const TRect& Dest);
  void DrawCaption(TCanvas* Canvas, const TRect& Glyph);

 private:
  void GuessNumGlyphs();
  bool Busy() const;
  bool AllowedButton(TMouseButton Button) const;
  bool MadeGlyphs() const;
  // The glyph size: entry width div NumGlyphs (the width when that is 0), entry height.
  TSize GlyphSize();
  int32_t ChooseGlyph();
  TRect LayoutGlyph(TSize G) const;
  void FreeBuffer();
  void MakeBuffer();
  bool Explorer() const {
    return FButtonStyle == TMMButtonStyle::bsExplorer || FButtonStyle == TMMButtonStyle::bsHighLight;
  }

  bool FAutoSize = false;
  bool FAutoGray = true;
  bool FShowDisabled = true;
  int32_t FBorderWidth = 1;
  bool FDown = false;
  int32_t FDownIndent[2] = {1, 1};
  TMMButtonStyle FButtonStyle = TMMButtonStyle::bsExplorer;
  int32_t FNumGlyphs = 1;
  bool FShowPressed = true;
  bool FSwitch = false;
  int32_t FSpacing = 2;
  TMMTextAlign FTextAlign = ttaCenter;
  bool FWordWrap = false;
  bool FDoubleBuffer = false;
  bool FAllowRightMouse = false;
  bool FPressed = false;
  bool FPressedInside = false;
  bool FTracking = false;
  bool FMouseInControl = false;
  TBitmap* FStrip = nullptr;   // owned: the entry and the made glyphs
  TBitmap* FBuffer = nullptr;  // owned: Width x 2 * Height
};
