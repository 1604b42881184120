#pragma once
// The volume label dialog of a data recording: at most 80 characters.
#include "cd/WriterCDText.h"

class TWriterVolumeID : public TForm {
  MM_DECLARE_CLASS(TWriterVolumeID, TForm)
 public:
  explicit TWriterVolumeID(TComponent* AOwner);
  TLabel* lblVolumeID;
  TEdit* editVolumeId;
  TButton* btnOK;
};
