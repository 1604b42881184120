#pragma once
// The LED dot-matrix label: text in a simulated LED matrix drawn from one of three
// dot-matrix fonts built into the component set as bitmap resources, recoloured to the LED,
// background and unlit-dot colours. It scrolls its text to the left on a timer and can
// hand its text picture to the owner, who then composes it over a skin background.
//
// Threads: CurrentStep, StartStep, Caption and the colours may be set from any thread
// (the main window's timer); they are guarded by the control's state lock. The scrolling
// runs on the thread that made the control. Lock order: canvas, state.
#include <cstdint>
#include <string>

#include "MMSkinUtl.h"
#include "core/MMObjVis.h"
#include "vcl/ExtCtrls.h"

enum TMMLEDFontSize { fs11x13, fs16x20, fs11x13_bold };

using TMMLabelDrawEvent = TDelegate<void(TObject* Sender, TBitmap* aBitmap, TRect aRect)>;

// The font code (32..157) that shows a character (a code point): its Windows-1252 code,
// with plus-minus, the umlauts and sharp s on the font's cells 150, 135, 140, 137 and 149;
// the space for anything else.
int32_t LEDFontCode(uint32_t CodePoint);

class TMMLEDLABEL : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMLEDLABEL, TMMGraphicControl)
 public:
  explicit TMMLEDLABEL(TComponent* AOwner);
  ~TMMLEDLABEL() override;

  // The size follows the characters (CalcSize).
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void WndProc(TMessage& Message) override;

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  TAlignment Alignment() const;
  void SetAlignment(TAlignment Value);
  TMMLEDFontSize FontSize() const { return FFontSize; }
  void SetFontSize(TMMLEDFontSize Value);
  bool DrawInactive() const { return FDrawInactive; }
  void SetDrawInactive(bool Value);
  TColor InactiveColor() const { return FInactiveColor; }
  void SetInactiveColor(TColor Value);
  TColor LEDColor() const { return FLEDColor; }
  void SetLEDColor(TColor Value);
  int32_t NumChars() const;
  void SetNumChars(int32_t Value);
  int32_t LEDSpace() const { return FLEDSpace; }
  // Above 0: the character pitch is the cell width + LEDSpace - 1.
  void SetLEDSpace(int32_t Value);
  int32_t ScrollSpeed() const { return FScrollSpeed; }
  void SetScrollSpeed(int32_t Value);
  int32_t StartStep() const;
  void SetStartStep(int32_t Value);
  int32_t CurrentStep() const;
  // Values below 0, above the caption's length or equal are ignored.
  void SetCurrentStep(int32_t Value);
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value);
  bool DoubleBuffer() const { return FDoubleBuffer; }
  void SetDoubleBuffer(bool Value);
  int32_t Tag2() const { return FTag2; }
  void SetTag2(int32_t Value) { FTag2 = Value; }

  // The font's cell, the pitch, and the characters shown now (padded with spaces).
  int32_t CellWidth() const { return FCellW; }
  int32_t CellHeight() const { return FCellH; }
  int32_t Pitch() const { return FCellW + FLEDSpace - 1; }
  std::string ShownText() const;
  // The recoloured font (for tests).
  TBitmap* FontBitmap() const { return FFont; }
  // Draws the text at once.
  void DrawText();

  TNotifyEvent OnBegin;
  TNotifyEvent OnStep;
  TNotifyEvent OnEnd;
  TMMLabelDrawEvent OnDrawBitmap;

 protected:
  void Loaded() override;
  void BevelChanged() override;
  void Paint() override;

 private:
  void LoadFont();
  void CalcSize(int32_t& AWidth, int32_t& AHeight);
  void AdjustBounds();
  void RenewBuffer(int32_t AWidth, int32_t AHeight);
  void StartScroll();
  void TimerTick(TObject* Sender);
  void DrawCells(bool Present);
  int32_t CaptionLength() const;

  bool FAutoSize = true;
  TAlignment FAlignment = taLeftJustify;
  TMMLEDFontSize FFontSize = fs16x20;
  bool FDrawInactive = true;
  TColor FInactiveColor = TColor(32768);
  TColor FLEDColor = TColor(65280);
  int32_t FNumChars = 11;
  int32_t FLEDSpace = 1;
  int32_t FScrollSpeed = 100;
  TMMCaptionScroll FScrollPos;
  bool FAutoScroll = false;
  bool FDoubleBuffer = false;
  int32_t FTag2 = 0;
  int32_t FCellW = 1;
  int32_t FCellH = 1;
  TBitmap* FFont = nullptr;
  TBitmap* FBuffer = nullptr;
  TTimer* FTimer = nullptr;
};
