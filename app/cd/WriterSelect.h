#pragma once
// The choice of the disc a new writer list makes: a data disc or an audio disc, each with
// its picture.
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

// A compact disc drawn with a music note (audio) or document lines (data).
class TDiscPicture : public TGraphicControl {
  MM_DECLARE_CLASS(TDiscPicture, TGraphicControl)
 public:
  TDiscPicture(TComponent* AOwner, bool Audio) : TGraphicControl(AOwner), FAudio(Audio) {}
  void Paint() override;

 private:
  bool FAudio;
};

class TWriterFormatSelection : public TForm {
  MM_DECLARE_CLASS(TWriterFormatSelection, TForm)
 public:
  explicit TWriterFormatSelection(TComponent* AOwner);

  TLabel* lblMsg;
  TDiscPicture* imageDataCD;
  TDiscPicture* imageAudioCD;
  TRadioButton* radioDataCD;
  TRadioButton* radioAudioCD;
  TButton* btnOK;
  TButton* btnCancel;

  void SetAudioCD(bool Value);
  bool GetAudioCD() { return radioAudioCD->Checked(); }

 private:
  void RadioClick(TObject* Sender);
};
