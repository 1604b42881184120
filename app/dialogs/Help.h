#pragma once
// The cutter's keyboard help: a small dialog that paints the keys and what they do, and
// closes on any key (which it swallows) or mouse press. Its measures follow the screen's
// resolution.
#include <cstdint>

#include "vcl/Forms.h"

class THelpForm : public TForm {
  MM_DECLARE_CLASS(THelpForm, TForm)
 public:
  enum THelpMode : int32_t { hmCutter = 0 };

  explicit THelpForm(TComponent* AOwner);

  THelpMode HelpMode = hmCutter;

  // N pixels at 96 dots per inch, at the form's resolution (rounded).
  int32_t ScaleToScreen(int32_t N) const;
  int32_t PixelsPerInch() const { return FPixelsPerInch; }

  void FormPaint(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

 private:
  int32_t FPixelsPerInch;
};

// The help window sized for the screen, shown modally and freed (the cutter's F1 and Help).
void ShowCutterHelp();

class TCoolMenu;
// Gives every item of the menu the program's menu look: bold Tahoma, a navy selection,
// bevels only on the selected item.
void ApplyMenuLook(TCoolMenu* Menu);
