/*
 * Lays out the tool window in code and leaves the flow of the batch to the job it owns. The base
 * constructor creates the controls, hooks the job's callbacks and applies the skin, so the derived
 * constructors only add their own handlers. A derived form starts its job from OnShow. Cancelling
 * only asks the job to stop; the window ends when the job reports back through the virtual
 * Finished.
 */
#include "dialogs/BatchForms.h"

#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "devices/MMTrigg.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "visual/MMBmpLst.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TBatchToolForm)
MM_IMPLEMENT_CLASS(TDecodeForm)
MM_IMPLEMENT_CLASS(TNormalizeForm)

TBatchToolForm::TBatchToolForm(TComponent* AOwner, TBatchJob* Job, const std::string& Caption)
    : TForm(AOwner), FJob(Job) {
  SetDialogFrame(this);
  // FormKeyDown relies on this: the form gets keys before the focused control does, wherever the
  // focus is.
  SetKeyPreview(true);
  SetCaption(Caption);
  dialogBMPList = new TMMBitmapList(this);
  dialogBMPList->SetName("dialogBMPList");
  dialogMainImage = PlaceControl<TMMBitmapListImage>(this, this, "dialogMainImage", 0, 0, 300, 100);
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, 300, 15);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", 286, 3, 9, 9);
  Label1 = PlaceControl<TMMLabelEx>(this, this, "Label1", 16, 26, 273, 14);
  Label2 = PlaceControl<TMMLabelEx>(this, this, "Label2", 216, 72, 70, 14);
  Gauge = PlaceControl<TMMLEDGauge>(this, this, "Gauge", 14, 45, 273, 14);
  btnCancel = PlaceControl<TMMBitmapButton>(this, this, "btnCancel", 121, 68, 59, 22);
  dialogMainImage->SetBitmapList(dialogBMPList);
  dialogMainImage->SetBitmapIndex(0);
  imageTitleBar->SetBitmapList(dialogBMPList);
  imageTitleBar->SetBitmapIndex(2);
  btnClose->SetBitmapList(dialogBMPList);
  btnClose->SetBitmapIndex(8);
  btnClose->SetNumGlyphs(3);
  btnCancel->SetBitmapList(dialogBMPList);
  btnCancel->SetBitmapIndex(9);
  btnCancel->SetNumGlyphs(1);
  for (TMMLabelEx* L : {Label1, Label2}) {
    L->SetAutoSize(false);
    L->SetTransparent(true);
    // A file name may contain an ampersand, which would otherwise be taken as an accelerator mark
    // and not shown.
    L->SetShowAccelChar(false);
    L->SetCaption("");
  }
  Label1->SetAlignment(taCenter);
  Label2->SetAlignment(taRightJustify);
  Label2->SetVisible(false);
  Gauge->SetSpotWidth(5);
  Gauge->SetVisible(false);
  HookTitleBarDrag(imageTitleBar);
  btnCancel->OnClick = TNotifyEvent(this, &TBatchToolForm::btnCancelClick);
  btnClose->OnClick = TNotifyEvent(this, &TBatchToolForm::btnCancelClick);
  OnKeyDown = TKeyEvent(this, &TBatchToolForm::FormKeyDown);
  FJob->Trigger->OnOpen = TNotifyEvent(this, &TBatchToolForm::TriggerOpen);
  FJob->OnTitle = [this](const std::string& Name) {
    Label1->SetCaption(Name);
    Label1->SetVisible(true);
    btnCancel->SetEnabled(true);
  };
  FJob->OnProgress = [this](int32_t Percent) {
    Gauge->SetProgress(Percent);
    Gauge->Repaint();
  };
  // The call goes through the virtual table when the batch ends, after construction, so it reaches
  // a derived form's Finished.
  FJob->OnFinished = [this](int32_t Result) { Finished(Result); };
  FormCreate(this);
}

TBatchToolForm::~TBatchToolForm() {
  // The job ends before the controls its reports reach.
  FJob->OnTitle = nullptr;
  FJob->OnProgress = nullptr;
  FJob->OnFinished = nullptr;
  delete FJob;
}

void TBatchToolForm::FormCreate(TObject*) {
  Gauge->SetBitsPerPixel(24);
  ApplySkin();
  btnCancel->SetCaption(LoadLangStr(1001));
}

// The bitmap indexes given out in the constructor (0, 2, 8 and 9) refer to the list loaded here,
// so a skin's list has to keep that order.
void TBatchToolForm::ApplySkin() {
  LoadSkinBitmapList(dialogBMPList, "dialog.bml");
  SetColor(BackColor);
  SkinDialogGauge(Gauge);
  Label1->Font()->SetColor(LabelColor);
  Label2->Font()->SetColor(LabelColor);
  btnCancel->Font()->SetColor(ButtonTextColor);
}

void TBatchToolForm::TriggerOpen(TObject*) {
  Gauge->SetVisible(true);
  btnCancel->SetEnabled(true);
}

void TBatchToolForm::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_CANCEL || Key == VK_RETURN || Key == VK_ESCAPE) {
    // Zeroing the key keeps the focused control from acting on it as well.
    Key = 0;
    btnCancelClick(this);
  }
}

void TBatchToolForm::btnCancelClick(TObject*) { FJob->Cancel(); }

void TBatchToolForm::Finished(int32_t Result) {
  Label1->SetVisible(false);
  Gauge->SetVisible(false);
  btnCancel->SetEnabled(false);
  SetModalResult(Result);
}

// The base is built before the Job member, so BatchJob() already returns the new job and the cast
// only restores its known type. The job gets no owner because the base destructor deletes it.
TDecodeForm::TDecodeForm(TComponent* AOwner)
    : TBatchToolForm(AOwner, new TDecodeJob(nullptr), "Decode"), Job(static_cast<TDecodeJob*>(BatchJob())) {
  OnShow = TNotifyEvent(this, &TDecodeForm::FormShow);
}

void TDecodeForm::FormShow(TObject*) { Job->Start(); }

void TDecodeForm::Finished(int32_t Result) {
  TBatchToolForm::Finished(Result);
  if (!Job->WriteError()) return;
  // The base call has already set the result; the window is hidden before the message comes up.
  Hide();
  ShowTimedMessage("Can't write to file, disk full ?", 0);
}

TNormalizeForm::TNormalizeForm(TComponent* AOwner)
    : TBatchToolForm(AOwner, new TNormalizeJob(nullptr), "Normalize"), Job(static_cast<TNormalizeJob*>(BatchJob())) {
  Job->OnBatchPercent = [this](const std::string& Text) { Label2->SetCaption(Text); };
  OnShow = TNotifyEvent(this, &TNormalizeForm::FormShow);
}

void TNormalizeForm::FormShow(TObject*) {
  Label2->SetVisible(Job->Lines.size() > 9);
  // With AutoStart cleared, showing the window starts nothing, and the batch waits for a separate
  // call of Job->Start.
  if (AutoStart) Job->Start();
}
