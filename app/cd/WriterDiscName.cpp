// The volume label dialog of a recording.
#include "cd/WriterDiscName.h"

#include "titles/Localize.h"

// Lays out one captioned edit and an OK button in a fixed-size dialog, both made by the CD-Text
// dialog's helpers, so a change to those helpers shows here too.
MM_IMPLEMENT_CLASS(TWriterVolumeID)

TWriterVolumeID::TWriterVolumeID(TComponent* AOwner) : TForm(AOwner) {
  SetName("WriterVolumeID");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(320);
  SetClientHeight(92);
  lblVolumeID = new TLabel(this);
  lblVolumeID->SetName("lblVolumeID");
  lblVolumeID->SetParent(this);
  lblVolumeID->SetBounds(10, 8, 300, 16);
  editVolumeId = WriterTextEdit(this, "editVolumeId", 26);
  btnOK = WriterOKButton(this, 58);
  SetCaption(LoadLangStr(6737));
  lblVolumeID->SetCaption("&" + LoadLangStr(6728));
}
