/*
 * Paints a fixed list of keyboard hints on a modal dialog and gives cool menus a shared look.
 * ShowCutterHelp creates the form, sizes it through ScaleToScreen, shows it and frees it again.
 * While it is up, FormPaint draws the text straight on the canvas, and a key or mouse press ends
 * it by setting the modal result. ApplyMenuLook is independent of the form and only hands a filled
 * parameter record to the menu.
 */
#include "dialogs/Help.h"

#include "vcl/Menus.h"
#include "win/WinMath.h"

MM_IMPLEMENT_CLASS(THelpForm)

THelpForm::THelpForm(TComponent* AOwner) : TForm(AOwner), FPixelsPerInch(Screen->PixelsPerInch()) {
  SetBorderStyle(bsDialog);
  SetCaption("Korvana Help");
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  Font()->SetName("MS Sans Serif");
  OnPaint = TNotifyEvent(this, &THelpForm::FormPaint);
  OnKeyDown = TKeyEvent(this, &THelpForm::FormKeyDown);
  OnMouseDown = TMouseEvent(this, &THelpForm::FormMouseDown);
}

// MulDiv rounds to the nearest whole number: at 120 dots per inch, 70 becomes 87.5 and so 88.
int32_t THelpForm::ScaleToScreen(int32_t N) const { return MulDiv(N, FPixelsPerInch, 96); }

void THelpForm::FormPaint(TObject*) {
  TCanvas* canvas = Canvas();
  canvas->SetFont(Font());
  // The size must be set before TextHeight, so that the row spacing is measured with the font that
  // is drawn.
  canvas->Font()->SetSize(8);
  const int32_t h = canvas->TextHeight("gW");
  canvas->Brush()->SetStyle(bsClear);
  // a is the step to the next row and b the step across a gap. With h = 13 they are 16 and 29, so
  // the last key row lies 80 below y0 and the four hint lines at 109, 125, 154 and 170.
  const int32_t a = h + 3, b = 2 * h + 3;
  const int32_t x1 = ScaleToScreen(10), x2 = ScaleToScreen(70), y0 = ScaleToScreen(10);
  struct TLine {
    int32_t Y;
    const char* Key;
    const char* Text;
  };
  const TLine lines[] = {
      {y0, "Space", " -   Play/Stop"},
      {y0 + a, "Insert/Enter", " -   Set Cue Point"},
      {y0 + 2 * a, "Delete", " -   Delete Cue Point"},
      {y0 + 3 * a, "Numpad", " -   Jump to Cue Point"},
      {y0 + 4 * a, "Cursor Keys", " -   Move Locator"},
      {y0 + 5 * a, "Backspace", " -   Jump to Start"},
      {y0 + 5 * a + b, "Press the left mouse button during", nullptr},
      {y0 + 8 * h + 21, "playback to loop a small range", nullptr},
      {y0 + 10 * h + 24, "Press the right mouse button during", nullptr},
      {y0 + 11 * h + 27, "playback to set a cue point", nullptr},
  };
  for (const TLine& line : lines) {
    canvas->TextOut(x1, line.Y, line.Key);
    // A null Text marks a hint line that runs across both columns.
    if (line.Text) canvas->TextOut(x2, line.Y, line.Text);
  }
}

void THelpForm::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  Key = 0;
  SetModalResult(mrCancel);
}

void THelpForm::FormMouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t) { SetModalResult(mrCancel); }

void ShowCutterHelp() {
  THelpForm* form = new THelpForm(nullptr);
  form->HelpMode = THelpForm::hmCutter;
  form->SetHeight(form->ScaleToScreen(230));
  form->SetWidth(form->ScaleToScreen(190));
  try {
    form->ShowModal();
  } catch (...) {
    // The form has no owner, so it must be freed on this path too before the exception goes on to
    // the caller.
    form->Free();
    throw;
  }
  form->Free();
}

void ApplyMenuLook(TCoolMenu* Menu) {
  if (!Menu) return;
  TGlobalParameters params;
  // The record holds only a pointer to this local font, so the font has to live until
  // SetGlobalParameters has been called.
  TFont font;
  font.SetName("Tahoma");
  font.SetHeight(-11);
  font.SetStyle(TFontStyles{fsBold});
  font.SetColor(clBlack);
  font.SetCharset(0);
  params.Font = &font;
  params.NormColor = clMenu;
  params.SelColor = TColor(0x800000);
  params.TrColor = TColor(0xC0C0C0);
  params.SelTextColor = TColor(0xC0C0C0);
  params.TextAlign = 4;
  params.Options = omDrawBarIfNeeded | omBevelOnlyIfSel;
  params.BevelInner = cbvNone;
  params.BevelOuter = cbvNone;
  params.BevelStyle = bsBevelBoth;
  params.BevelType = btRectangle;
  params.ImageSize = 0;
  params.ImageIndex = 0;
  // Font, the three colours, alignment, options and the four bevel fields; the image
  // size and index, the shadow and the separator text stay the items' own.
  Menu->SetGlobalParameters(params, 15535);
}
