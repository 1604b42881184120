#pragma once
// The CD-Text dialog of an audio recording: the disc's artist and title, each at most 80
// characters.
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TWriterCDTextInfo : public TForm {
  MM_DECLARE_CLASS(TWriterCDTextInfo, TForm)
 public:
  explicit TWriterCDTextInfo(TComponent* AOwner);
  TLabel *lblArtist, *lblTitle;
  TEdit *editArtist, *editTitle;
  TButton* btnOK;
};

// The parts both dialogs share: an edit of at most 80 characters, and the OK button.
TEdit* WriterTextEdit(TForm* Form, const char* Name, int32_t Y);
TButton* WriterOKButton(TForm* Form, int32_t Y);
