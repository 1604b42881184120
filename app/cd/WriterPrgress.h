#pragma once
// The recording progress window: one or two messages with their gauges, or one centred
// message with a turning mark. The user cannot close it; its Cancel asks the running
// library call to stop. Created once and reused for every run.
#include "cd/RipperWriter.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TMMGauge;

class TWriterProgress : public TForm, public TWriterProgressSink {
  MM_DECLARE_CLASS(TWriterProgress, TForm)
 public:
  explicit TWriterProgress(TComponent* AOwner);

  TLabel* lblMsg1;
  TMMGauge* Gauge1;
  TLabel* lblProgress1;
  TLabel* lblMsg2;
  TMMGauge* Gauge2;
  TLabel* lblProgress2;
  TLabel* lblAnimate;
  TButton* btnCancel;
  TTimer* Timer;
  // Cancel: the ripper signals the library's abort event.
  TNotifyEvent OnAbort;

  // Over the owner form (else the screen), never left of or above the screen's 0.
  void CenterOverOwner();
  void StartAnimation();
  void StopAnimation();
  void ShowWriterProgress(const TWriterProgressView& View) override;
  void HideWriterProgress() override;

 private:
  void btnCancelClick(TObject* Sender);
  void TimerTimer(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void SetGauge(TMMGauge* Gauge, TLabel* Label, int32_t Percent);

  int32_t FStep = 0;
};
