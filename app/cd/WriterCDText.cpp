// The CD-Text dialog of a recording.
#include "cd/WriterCDText.h"
#include "cd/FormPlace.h"

#include "titles/Localize.h"

// Lays out a fixed-size dialog with two captioned edits and an OK button. The two helper functions
// come first because another dialog builds its edit and button with them.
MM_IMPLEMENT_CLASS(TWriterCDTextInfo)

TEdit* WriterTextEdit(TForm* Form, const char* Name, int32_t Y) {
  TEdit* e = PlaceOnForm<TEdit>(Form, Name, 10, Y, 300, 21);
  e->SetMaxLength(80);
  return e;
}

TButton* WriterOKButton(TForm* Form, int32_t Y) {
  TButton* b = PlaceOnForm<TButton>(Form, "btnOK", 122, Y, 75, 25);
  b->SetCaption(LoadLangStr(1000));
  b->SetDefault(true);
  // The modal result ends ShowModal by itself, so the button has no click handler; as the default
  // button it also answers Enter.
  b->SetModalResult(mrOk);
  return b;
}

TWriterCDTextInfo::TWriterCDTextInfo(TComponent* AOwner) : TForm(AOwner) {
  SetName("WriterCDTextInfo");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(320);
  SetClientHeight(140);
  lblArtist = PlaceOnForm<TLabel>(this, "lblArtist", 10, 8, 300, 16);
  editArtist = WriterTextEdit(this, "editArtist", 26);
  lblTitle = PlaceOnForm<TLabel>(this, "lblTitle", 10, 54, 300, 16);
  editTitle = WriterTextEdit(this, "editTitle", 72);
  btnOK = WriterOKButton(this, 106);
  SetCaption("CD-Text " + LoadLangStr(6737));
  lblArtist->SetCaption("&" + LoadLangStr(51));
  lblTitle->SetCaption("&" + LoadLangStr(50));
}
