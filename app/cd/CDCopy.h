#pragma once
// The copy dialog of the ripper: steps through the marked items of the ripper list one at
// a time, starting the ripper's chain for each, and shows the item's and the run's
// progress, speed, elapsed and remaining time and a log of messages.
#include <cstdint>
#include <string>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ListBoxes.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TRipperForm;
class TMMLEDGauge;
class TMMHiTimer;
class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;

// The dialog's geometry, which its skin's pictures ("cdcopy.bml") are drawn to: the
// client area, the title bar, and the fields behind the two gauges and the messages.
struct TCDCopyField {
  int32_t X, Y, W, H;
};
inline constexpr int32_t CDCopyWidth = 420, CDCopyHeight = 300, CDCopyTitleHeight = 15;
inline constexpr TCDCopyField CDCopyMeter1Field{10, 30, 400, 14};
inline constexpr TCDCopyField CDCopyMeter2Field{10, 80, 400, 14};
inline constexpr TCDCopyField CDCopyMessagesField{10, 144, 400, 110};
// The skin's entries: background, title strip, close button (three 9 x 9 glyphs).
enum TCDCopySkinEntry : int32_t { cdcBackground = 0, cdcTitleBar = 1, cdcCloseButton = 2 };

// What one display tick shows. A figure whose divisor (done, length or elapsed time) is 0
// shows nothing; a gauge without a length stays where it is (-1).
struct TCDCopyFigures {
  int32_t Meter1 = -1, Meter2 = -1;
  std::string Percent1, Speed1, Time1, Remaining1;
  std::string Percent2, Speed2, Time2, Remaining2;
};
TCDCopyFigures CDCopyFigures(int64_t ItemDone, int64_t ItemLength, int64_t TotalDone, int64_t TotalLength,
                             int64_t Elapsed, int64_t TotalElapsed, bool ReaderMode);

class TCDCopyDlg : public TForm {
  MM_DECLARE_CLASS(TCDCopyDlg, TForm)
 public:
  TCDCopyDlg(TComponent* AOwner, TRipperForm* Ripper);
  ~TCDCopyDlg() override;

  TMMBitmapList* CDCopyBMPList;
  TMMBitmapListImage* cdcopyMainImage;
  TMMBitmapListImage* imageTitleBar;
  TMMBitmapButton* btnClose;
  TMMLEDGauge* Meter1;
  TMMLEDGauge* Meter2;
  TLabel *lblTime1, *lblPercent1, *lblRemaining1, *lblSpeed1;
  TLabel *lblTime2, *lblPercent2, *lblRemaining2, *lblSpeed2;
  TLabel *lblSpeed_1, *lblSpeed_2, *lblStatus;
  TListBox* Messages;
  TButton* btnAbort;
  TMMHiTimer* Timer;
  TTimer* Timer2;

  void SetDump(bool Value) { FDump = Value; }
  bool Dump() const { return FDump; }
  // For the ripper.
  void StartItem(int32_t Index);
  int32_t NextItem();
  void ItemStarted();
  void ItemStopped();
  void UpdateProgress();
  void SetError() { FError = true; }
  void TriggerClosed();
  void AddMessage(const std::string& Text);
  // Text added to the last message (a new one when there is none).
  void AppendToMessage(const std::string& Text);
  void btnAbortClick(TObject* Sender);
  // The skin's pictures and colours.
  void ApplySkin();

  int32_t CurrentItem() const { return FCurrent; }
  int64_t TotalLength() const { return FTotalLength; }
  bool Aborting() const { return FAborting; }
  // How the run ended: 0 running, 6005 error, 6006 cancelled, 6007 complete.
  int32_t Outcome() const { return FOutcome; }

 private:
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void TimerTimer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void EndRun();
  void ShowFigures(const TCDCopyFigures& F);
  int64_t SourcePosition();
  bool TriggerRunning();

  TRipperForm* FRipper;
  bool FDump = false, FAborting = false, FError = false;
  int32_t FCurrent = -1;
  int64_t FTotalLength = 0, FTotalDone = 0, FItemLength = 0, FItemDone = 0;
  int64_t FItemStart = 0, FLastElapsed = 0, FTotalElapsed = 0;
  int32_t FOutcome = 0;
};
