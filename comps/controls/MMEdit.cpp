/*
 * Keeps the number only as the edit's text: KeyPress filters what is typed, Value parses the text
 * on demand, and leaving the control writes the clamped result back.
 */
#include "controls/MMEdit.h"

#include "rtl/SysUtils.h"
#include "win/StdControls.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMNumberEdit, P) {
  P.Integer("MinValue", &TMMNumberEdit::MinValue, &TMMNumberEdit::SetMinValue).Default(0);
  P.Integer("MaxValue", &TMMNumberEdit::MaxValue, &TMMNumberEdit::SetMaxValue).Default(1000);
  P.Integer("Value", &TMMNumberEdit::Value, &TMMNumberEdit::SetValue).Default(0);
  P.Enum("Alignment", &TMMNumberEdit::Alignment, &TMMNumberEdit::SetAlignment,
         {"taLeftJustify", "taRightJustify", "taCenter"}, "TAlignment")
      .Default(taLeftJustify);
}

TMMNumberEdit::TMMNumberEdit(TComponent* AOwner) : TEdit(AOwner) {
  // A new control shows 0, not its name.
  FControlStyle.Exclude(csSetCaption);
  SetText("0");
}

// With 0..1000, 1500 becomes 1000 and -5 becomes 0.
int32_t TMMNumberEdit::ClampValue(int32_t V) const {
  if (FMaxValue == FMinValue) return V;
  if (V < FMinValue) return FMinValue;
  if (V > FMaxValue) return FMaxValue;
  return V;
}

// Not clamped: "5000" reads as 5000 until the focus leaves.
int32_t TMMNumberEdit::Value() {
  int32_t v = 0;
  return TryStrToInt(Text(), v) ? v : FMinValue;
}

void TMMNumberEdit::SetValue(int32_t Value) { SetText(IntToStr(ClampValue(Value))); }

void TMMNumberEdit::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  RecreateWnd();
}

bool TMMNumberEdit::IsValidChar(char Key) {
  // Each character is judged alone, so "1-2" can be typed and then reads as MinValue. The cast
  // keeps codes above 127 from counting as negative control characters.
  return (Key >= '0' && Key <= '9') || Key == '+' || Key == '-' || (uint8_t(Key) < 32 && Key != 13);
}

void TMMNumberEdit::KeyPress(char& Key) {
  if (!IsValidChar(Key)) {
    Key = 0;
    MessageBeep(0);
    return;
  }
  TEdit::KeyPress(Key);
}

void TMMNumberEdit::CreateParams(TCreateParams& Params) {
  TEdit::CreateParams(Params);
  // Indexed by TAlignment, so the order must match the enum.
  static const DWORD align[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
  Params.Style |= WS_CLIPCHILDREN | ES_MULTILINE | align[FAlignment];
}

void TMMNumberEdit::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_CUT:
    case WM_PASTE:
      // Only an enabled, writable edit takes them.
      if (!Enabled() || ReadOnly()) return;
      break;
    case CM_EXIT:
      // The inherited exit handling runs first and still sees the text as typed.
      TEdit::WndProc(M);
      SetValue(Value());
      return;
  }
  TEdit::WndProc(M);
}
