#pragma once
// The skinned dialog and the message helpers of both programs: timed messages,
// questions, error messages, the wait message, the information window and the two
// progress displays, drawn from the skin's "dialog.bml" in the skin's colours, and the
// platform message box with the product's name.
//
// What the dialogs need of the program's window goes through TDialogHost, which each
// program fills at start (SetDialogHost); without one they do without it.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMLabelEx;
class TMMLEDGauge;

class TDialogHost {
 public:
  virtual ~TDialogHost() = default;
  // Repaints the active form, or the program's main window, at once.
  virtual void UpdateScreen() = 0;
  // The host's title-bar drag, handed the pressed control (its form is moved) and the
  // point in that control's coordinates.
  virtual void TitleBarMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual void TitleBarMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual void TitleBarMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
  // Ends a title-bar drag in progress.
  virtual void EndTitleBarDrag() = 0;
};
void SetDialogHost(TDialogHost* Host);
TDialogHost* DialogHost();

// A control of a window built in code: named, on its parent, at its place.
template <typename T>
T* PlaceControl(TWinControl* Parent, TComponent* Owner, const std::string& Name, int32_t X, int32_t Y, int32_t W,
                int32_t H) {
  T* C = new T(Owner);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(X, Y, W, H);
  return C;
}
// The control's mouse drags its window through the host's title-bar handlers.
void HookTitleBarDrag(TControl* Control);
// A skinned dialog's frame: borderless, centred on the screen, 300 x 100, bold "MS Sans Serif".
void SetDialogFrame(TForm* Form);
// A dialog's gauge in the scheme's colours.
void SkinDialogGauge(TMMLEDGauge* Gauge);

class TBMPDialog : public TForm {
  MM_DECLARE_CLASS(TBMPDialog, TForm)
 public:
  enum TDialogMode : uint8_t { dmMessage, dmQuestion, dmProgress, dmGaugeProgress, dmInformation };

  explicit TBMPDialog(TComponent* AOwner);
  ~TBMPDialog() override;

  TMMBitmapListImage* dialogMainImage = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMLabelEx* Label1 = nullptr;
  TMMLabelEx* Label2 = nullptr;
  TMMBitmapButton* btnMain = nullptr;
  TMMBitmapButton* btnAbort = nullptr;
  TMMLEDGauge* Gauge = nullptr;
  TMMBitmapList* dialogBMPList = nullptr;
  TTimer* Timer1 = nullptr;

  void ApplySkin();
  void SetMode(TDialogMode AMode);
  void StepText(const std::string& Text, bool& Abort);
  void StepGauge(int32_t Position, int32_t Maximum, bool& Abort, const std::string& Text);

  TDialogMode Mode() const { return FMode; }
  bool Aborted() const { return FAborted; }
  int32_t GaugePos() const { return FGaugePos; }
  int32_t GaugeMax() const { return FGaugeMax; }

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnOKClick(TObject* Sender);
  void btnAbortClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void imageMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imageMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void imageMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

 private:
  TDialogMode FMode = dmMessage;
  bool FAborted = false;
  int32_t FGaugeMax = 0;
  int32_t FGaugePos = 0;

 public:
  // The state the routines below keep in the dialog.
  TTaskWindowList* FTaskWindows = nullptr;  // the windows disabled while it shows
  uint32_t FStartTime = 0;                  // ms of the platform clock, for timed closing
  uint32_t FDuration = 0;
  int32_t FStepCount = 0;  // progress calls so far
  int32_t FStepEvery = 1;  // the display follows every n-th call
  void SetGaugeMax(int32_t Value) { FGaugeMax = Value; }
};

// The one progress dialog that is open, or none.
extern TBMPDialog* CurrentProgress;

// The platform message box with the product's name as caption, brought to the front.
int32_t AppMessageBox(const std::string& Text, uint32_t Flags);
// A modal message; it closes itself after Ms when Ms > 0, with a running gauge when asked.
void ShowMessageDlg(const std::string& Text, int32_t Ms, bool Gauge);
// Ms 0: until confirmed.
void ShowTimedMessage(const std::string& Text, int32_t Ms);
// True for Yes.
bool ConfirmDlg(const std::string& Text);
void ShowErrorDlg(const std::string& Text);
// Shows the text for Ms, and longer while Ctrl is held; messages are handled meanwhile
// and the program's other windows take no input.
void ShowWaitMessage(const std::string& Text, int32_t Ms);
// A one-line information, shown; the caller frees it.
TBMPDialog* ShowInfoWindow(const std::string& Text);
void BeginProgress(TCustomForm* Owner);
void ProgressText(const std::string& Text, bool& Abort);
void EndProgress();
void BeginProgressGauge(TCustomForm* Owner, int32_t Maximum, bool Abortable);
// Position below 0 advances by one; -1000 changes only the text. A maximum above 0
// replaces the gauge's maximum.
void ProgressGauge(int32_t Position, int32_t Maximum, const std::string& Text, bool& Abort);
void EndProgressGauge();
// The part of a path a progress dialog shows: after the last "/", or the last "\" or
// ":" of a path in Windows form.
std::string ProgressFileName(const std::string& Text);
