#pragma once
// The number edit: an edit for a whole number within a range, used by the option
// dialogs. It refuses characters that cannot belong to a number (with the desktop's
// beep), keeps its text aligned as asked and rewrites its text as the clamped value
// when the focus leaves it. Main thread only.
#include <cstdint>

#include "vcl/StdCtrls.h"

class TMMNumberEdit : public TEdit {
  MM_DECLARE_CLASS(TMMNumberEdit, TEdit)
 public:
  explicit TMMNumberEdit(TComponent* AOwner);

  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value) { FMinValue = Value; }
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value) { FMaxValue = Value; }
  // The text as a number; MinValue when it is none (the text stays as it is).
  int32_t Value();
  // The text becomes the clamped value.
  void SetValue(int32_t Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);

  // V within MinValue..MaxValue; equal bounds mean no range.
  int32_t ClampValue(int32_t V) const;
  void WndProc(TMessage& Message) override;

 protected:
  // Digits, "+", "-" and control characters other than carriage return.
  virtual bool IsValidChar(char Key);
  void KeyPress(char& Key) override;
  void CreateParams(TCreateParams& Params) override;

 private:
  int32_t FMinValue = 0;
  int32_t FMaxValue = 1000;
  TAlignment FAlignment = taLeftJustify;
};
