#pragma once
// The progress window of a CD database lookup: the client's state texts above a gauge
// that runs round while the window is shown, and an Abort button. Closing the window
// aborts the lookup of the program's CD database client.
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TMMCDDB;
class TMMGauge;

class TCDDBProgress : public TForm {
  MM_DECLARE_CLASS(TCDDBProgress, TForm)
 public:
  explicit TCDDBProgress(TComponent* AOwner);
  ~TCDDBProgress() override;

  TLabel* Label1;
  TButton* btnCancel;
  TMMGauge* Gauge;
  TTimer* Timer;

 private:
  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void btnCancelClick(TObject* Sender);
  void TimerTimer(TObject* Sender);
};

// The one progress window while it exists (its user creates it; it clears this itself).
extern TCDDBProgress* CDDBProgress;

// The program's CD database client, which the window names and aborts; the program sets it.
void SetCDDBClient(TMMCDDB* Client);
TMMCDDB* CDDBClient();
