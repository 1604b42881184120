#pragma once
// The option dialogs' compact colour picker: a button showing the chosen colour as a
// swatch beside a drop-down arrow. A click or Space drops down a small tool window with
// the 20 standard colours in a 4 x 5 grid, an optional swatch of the current colour and
// a button that opens the desktop's full colour dialog. While the pop-up is open it has
// the mouse, and the task's other windows are disabled.
//
// Threads: the GUI thread.
#include <cstdint>
#include <string>

#include "controls/MMButton.h"
#include "core/MMObjVis.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"

struct TTaskWindowList;
class TMMCustomColorButton;

// The message that opens the full colour dialog at the colour button (posted by the
// pop-up's button once the pop-up is closed).
inline constexpr UINT MM_OPENCOLORDIALOG = 32769;

// The push button inside the pop-up: Escape goes on to its parent as a key-down.
class TMMCustomButton : public TButton {
  MM_DECLARE_CLASS(TMMCustomButton, TButton)
 public:
  explicit TMMCustomButton(TComponent* AOwner) : TButton(AOwner) {}

 protected:
  void KeyDown(WORD& Key, TShiftState Shift) override;
};

// The face of the colour button: a push-button face with the colour's swatch, a divider
// and the glyph.
class TMMColorSpeedButton : public TMMSpeedButton {
  MM_DECLARE_CLASS(TMMColorSpeedButton, TMMSpeedButton)
 public:
  explicit TMMColorSpeedButton(TComponent* AOwner) : TMMSpeedButton(AOwner) {}

 protected:
  void Paint() override;
  // A press focuses the colour button.
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  TMMCustomColorButton* ColorButton() const;
};

// The drop-down: cells of 18 x 18 from (0, 0) in a client area of 78 x 119, the
// separator at y 91/92, the button at (3, 95) 51 x 18 and the current colour's swatch at
// (54, 95) 18 x 18.
class TMMColorPopUp : public TMMCustomControl {
  MM_DECLARE_CLASS(TMMColorPopUp, TMMCustomControl)
 public:
  static constexpr int32_t PaletteSize = 20;
  static constexpr int32_t CellSize = 18;
  static constexpr int32_t ClientW = 78, ClientH = 119;
  static constexpr TColor StandardColors[PaletteSize] = {
      TColor(16777215), TColor(0),        TColor(12632256), TColor(8421504),  TColor(255),
      TColor(128),      TColor(65535),    TColor(32896),    TColor(65280),    TColor(32768),
      TColor(16776960), TColor(8421376),  TColor(16711680), TColor(8388608),  TColor(16711935),
      TColor(8388736),  TColor(12639424), TColor(15780518), TColor(15793151), TColor(10789024)};

  // AOwner is the colour button.
  explicit TMMColorPopUp(TComponent* AOwner);
  ~TMMColorPopUp() override;

  void Popup();
  void CloseUp(bool Apply);
  // The first palette index of the colour (system colours resolved to RGB), -1 none.
  int32_t IndexOfColor(TColor Color) const;
  // A cell 0..19, -2 the swatch (while shown), -1 nothing.
  int32_t HitTest(int32_t X, int32_t Y) const;
  // -2 selects the swatch (Selected -1).
  void Select(int32_t Index);

  int32_t Selected() const { return FSelected; }
  bool ShowSwatch() const { return FShowSwatch; }
  bool Open() const { return FOpen; }
  TColor Palette(int32_t Index) const { return Index >= 0 && Index < PaletteSize ? FPalette[Index] : clNone; }
  TMMCustomButton* Button() const { return FButton; }

  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;

 private:
  TMMCustomColorButton* ColorButton() const;
  void DrawCell(TCanvas* C, const TRect& Cell, TColor Color, bool IsSelected);
  void ButtonClick(TObject* Sender);
  void ButtonExit(TObject* Sender);

  TColor FPalette[PaletteSize] = {};
  int32_t FSelected = -1;
  bool FShowSwatch = false;
  bool FOpen = false;
  TTaskWindowList* FDisabled = nullptr;
  TMMCustomButton* FButton = nullptr;
};

class TMMCustomColorButton : public TMMCustomControl {
  MM_DECLARE_CLASS(TMMCustomColorButton, TMMCustomControl)
 public:
  explicit TMMCustomColorButton(TComponent* AOwner);
  ~TMMCustomColorButton() override;

  TColor Value() const { return FValue; }
  virtual void SetValue(TColor NewValue);
  TColor FocusColor() const { return FFocusColor; }
  void SetFocusColor(TColor Value);
  TBitmap* Glyph() const { return FFace->Glyph(); }
  // Nil puts the built-in arrow back.
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return FFace->NumGlyphs(); }
  void SetNumGlyphs(int32_t Value) { FFace->SetNumGlyphs(Value); }
  TStrings* CustomColors() const { return FColorDialog->CustomColors(); }
  void SetCustomColors(TStrings* Value) { FColorDialog->SetCustomColors(Value); }
  // Empty becomes "&Other...".
  const std::string& ButtonCaption() const { return FButtonCaption; }
  void SetButtonCaption(const std::string& Value);
  bool ShowCurrent() const { return FShowCurrent; }
  void SetShowCurrent(bool Value) { FShowCurrent = Value; }

  // Places the pop-up below the button (above it where the screen ends) and opens it.
  void DropDown();
  TMMColorSpeedButton* Face() const { return FFace; }
  // Null until the first drop-down.
  TMMColorPopUp* PopUp() const { return FPopUp; }
  TColorDialog* ColorDialog() const { return FColorDialog; }

  TNotifyEvent OnChange;
  void WndProc(TMessage& Message) override;

 protected:
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void Change();

 private:
  void FaceClick(TObject* Sender);

  TColor FValue = TColor(0);
  TColor FFocusColor = TColor(0);
  std::string FButtonCaption;
  bool FShowCurrent = false;
  TMMColorSpeedButton* FFace = nullptr;
  TColorDialog* FColorDialog = nullptr;
  TMMColorPopUp* FPopUp = nullptr;
};

class TMMColorButton : public TMMCustomColorButton {
  MM_DECLARE_CLASS(TMMColorButton, TMMCustomColorButton)
 public:
  explicit TMMColorButton(TComponent* AOwner) : TMMCustomColorButton(AOwner) {}
};
