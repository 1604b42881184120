#pragma once
// The windows of the decode and normalise tools: a skinned dialog ("dialog.bml") that
// shows the current title, its progress and (normalise, for more than nine titles) the
// batch's percentage, and offers Cancel; it ends with its job's ModalResult (1 all done,
// 2 cancelled or failed). Keys Ctrl+Break, Enter and Esc cancel, as the buttons do.
#include <cstdint>
#include <string>

#include "dialogs/Decode.h"
#include "dialogs/Normalize.h"
#include "vcl/Forms.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMLabelEx;
class TMMLEDGauge;

class TBatchToolForm : public TForm {
  MM_DECLARE_CLASS(TBatchToolForm, TForm)
 public:
  // The window owns the job.
  TBatchToolForm(TComponent* AOwner, TBatchJob* Job, const std::string& Caption);
  ~TBatchToolForm() override;
  TBatchJob* BatchJob() const { return FJob; }

  TMMBitmapList* dialogBMPList = nullptr;
  TMMBitmapListImage* dialogMainImage = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMBitmapButton* btnCancel = nullptr;
  TMMLabelEx* Label1 = nullptr;
  TMMLabelEx* Label2 = nullptr;
  TMMLEDGauge* Gauge = nullptr;

  void ApplySkin();
  void FormCreate(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnCancelClick(TObject* Sender);

 protected:
  // The job's end: the window's controls and its ModalResult.
  virtual void Finished(int32_t Result);

 private:
  void TriggerOpen(TObject* Sender);
  TBatchJob* FJob;
};

class TDecodeForm : public TBatchToolForm {
  MM_DECLARE_CLASS(TDecodeForm, TBatchToolForm)
 public:
  explicit TDecodeForm(TComponent* AOwner);

  // Set before showing: Job->Lines (list lines) and Job->Folder (the target folder).
  TDecodeJob* const Job;

  void FormShow(TObject* Sender);

 protected:
  void Finished(int32_t Result) override;
};

class TNormalizeForm : public TBatchToolForm {
  MM_DECLARE_CLASS(TNormalizeForm, TBatchToolForm)
 public:
  explicit TNormalizeForm(TComponent* AOwner);

  // Set before showing: Job->Lines and Job->Stats, one record per line.
  TNormalizeJob* const Job;
  // The batch starts when the window shows only while this is set (the main window
  // clears it while it collects the titles).
  bool AutoStart = true;

  void FormShow(TObject* Sender);
};
