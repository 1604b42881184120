#pragma once
// Two skinned displays drawn by copying cells of a bitmap list entry: the LED digit (one
// decimal digit from a strip of eleven cells, chained into numbers through Connect) and
// the bitmap label (text from a font of 31 x 3 character cells, scrolled by a timer).
//
// Threads: a digit's Value and a label's Caption and CurrentStep may be set from any
// thread (the main window's timer): they draw at once under the control's canvas lock.
// The other setters and the label's scrolling run on the GUI thread. Lock order: the
// control's canvas, its state, the list entry's canvas.
#include <cstdint>
#include <string>

#include "MMSkinUtl.h"
#include "vcl/ExtCtrls.h"
#include "visual/MMBmpLst.h"

class TMMCustomBitmapLEDDigit : public TMMCustomBitmapListControl {
  MM_DECLARE_CLASS(TMMCustomBitmapLEDDigit, TMMCustomBitmapListControl)
 public:
  explicit TMMCustomBitmapLEDDigit(TComponent* AOwner) : TMMCustomBitmapListControl(AOwner) {}
};

class TMMBitmapLEDDigit : public TMMCustomBitmapLEDDigit {
  MM_DECLARE_CLASS(TMMBitmapLEDDigit, TMMCustomBitmapLEDDigit)
 public:
  explicit TMMBitmapLEDDigit(TComponent* AOwner);

  // With a bitmap the size is one cell of the strip, whatever is asked.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  int32_t NumGlyphs() const { return FNumGlyphs; }
  // The rows of the strip (colours or styles).
  void SetNumGlyphs(int32_t Value);
  int32_t GlyphIndex() const { return FGlyphIndex; }
  void SetGlyphIndex(int32_t Value);
  // The digit's own switch: off shows the blank cell.
  bool DigitEnabled() const { return FDigitEnabled; }
  void SetDigitEnabled(bool Value);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value);
  int32_t Value() const;
  // From any thread: the tens go to Connect first (with CascadeValues), then the units
  // digit is shown at once unless it lies outside MinValue..MaxValue.
  void SetValue(int32_t Value);
  bool ZeroBlank() const { return FZeroBlank; }
  void SetZeroBlank(bool Value);
  bool CascadeValues() const { return FCascadeValues; }
  void SetCascadeValues(bool Value) { FCascadeValues = Value; }
  TMMCustomBitmapLEDDigit* Connect() const { return FConnect; }
  // Refused (left as it was) when it would close a loop of digits.
  void SetConnect(TMMCustomBitmapLEDDigit* Value);
  // The cell shown now: column (0 blank, d + 1 the digit d) and row.
  TPoint CurrentCell() const;
  virtual void RedrawNow();

  TNotifyEvent OnRollForward;
  TNotifyEvent OnRollBackward;
  TMMPaintImage OnPaint;

 protected:
  void BitmapChanged() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  virtual void DoRollForward();
  virtual void DoRollBackward();

 private:
  int32_t FNumGlyphs = 1;
  int32_t FGlyphIndex = 0;
  bool FDigitEnabled = true;
  int32_t FMinValue = 0;
  int32_t FMaxValue = 9;
  int32_t FValue = 0;
  bool FZeroBlank = false;
  bool FCascadeValues = false;
  TMMCustomBitmapLEDDigit* FConnect = nullptr;
};

enum TMMScrollDirection { sdLeft, sdRight };

// The bitmap label font's cell of a character (a code point): the character is
// upper-cased first; A..Z 0..25, '"' 26, '@' 27, 0..9 31..40, the punctuation
// . : ( ) - ' ! _ + \ / [ ] ^ & % , = $ # 42..61, U-, O- and A-umlaut 62..64, '?' 65,
// '*' 66; every other character the blank cell 92.
int32_t BitmapLabelCell(uint32_t CodePoint);

class TMMBitmapLabel : public TMMCustomBitmapListControl {
  MM_DECLARE_CLASS(TMMBitmapLabel, TMMCustomBitmapListControl)
 public:
  explicit TMMBitmapLabel(TComponent* AOwner);
  ~TMMBitmapLabel() override;

  // The width and NumChars follow the cells (CalcSize).
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void WndProc(TMessage& Message) override;

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  int32_t NumChars() const;
  void SetNumChars(int32_t Value);
  int32_t CharSpace() const { return FCharSpace; }
  // Negative values are ignored.
  void SetCharSpace(int32_t Value);
  int32_t ScrollSpeed() const { return FScrollSpeed; }
  void SetScrollSpeed(int32_t Value);
  int32_t StartStep() const;
  void SetStartStep(int32_t Value);
  int32_t CurrentStep() const;
  // From any thread: values below 0, above the caption's length or equal are ignored;
  // otherwise the text is drawn at once.
  void SetCurrentStep(int32_t Value);
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value);
  TMMScrollDirection ScrollDirection() const { return FScrollDirection; }
  void SetScrollDirection(TMMScrollDirection Value);
  // The cell size of the font (1 x 1 without a bitmap).
  int32_t CellWidth() const { return FCellW; }
  int32_t CellHeight() const { return FCellH; }
  // The characters shown now, padded with spaces to NumChars.
  std::string ShownText() const;
  virtual int32_t CharToCell(uint32_t CodePoint) { return BitmapLabelCell(CodePoint); }
  // Draws the text at once.
  void DrawText();

  TNotifyEvent OnChange;
  TNotifyEvent OnBegin;
  TNotifyEvent OnStep;
  TNotifyEvent OnEnd;

 protected:
  void Loaded() override;
  void BitmapChanged() override;
  void Paint() override;

 private:
  void CalcSize(int32_t& AWidth, int32_t& AHeight);
  void AdjustBounds();
  void StartScroll();
  void TimerTick(TObject* Sender);
  void DrawCells();
  int32_t CaptionLength() const;

  bool FAutoSize = true;
  int32_t FNumChars = 11;
  int32_t FCharSpace = 0;
  int32_t FScrollSpeed = 100;
  TMMCaptionScroll FScrollPos;
  bool FAutoScroll = false;
  TMMScrollDirection FScrollDirection = sdLeft;
  int32_t FCellW = 1;
  int32_t FCellH = 1;
  TTimer* FTimer = nullptr;
};
