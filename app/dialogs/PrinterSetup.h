#pragma once
// The page set-up panel of the list print preview: edits the print window's page set-up
// record, its margins, header and footer in place. Values are kept in hundredths of a
// millimetre and only shown in the chosen unit; changes of the page position are taken
// into the preview once, 2000 ms after the last one.
//
// Threads: the main thread.
#include <array>
#include <cstdint>

#include "controls/MMClrBtn.h"
#include "dialogs/PrintList.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

// A stored value (hundredths of a millimetre) in a unit (0 units, 1 mm, 2 cm, 3 inches),
// rounded; and a typed value back.
int32_t PageSetupToUnit(int32_t Value, uint8_t Measurement);
int32_t PageSetupFromUnit(int32_t Value, uint8_t Measurement);

class TPrintSetup : public TForm {
  MM_DECLARE_CLASS(TPrintSetup, TForm)
 public:
  explicit TPrintSetup(TPrinterForm* AOwner);
  ~TPrintSetup() override;

  // Shows the record; the panel edits it from now on.
  void SetPageSetup(TListPageSetup* Value);

  void radioOrientationClick(TObject* Sender);
  void PagePosChange(TObject* Sender);
  void TimerTimer(TObject* Sender);
  void ckbStretchClick(TObject* Sender);
  void MeasurmentChanged(TObject* Sender);
  void ckbShowHeaderFooterClick(TObject* Sender);
  void btnHeaderFooterAlignClick(TObject* Sender);
  void editHeaderFooterExit(TObject* Sender);
  void btnHeaderFooterPageNumberClick(TObject* Sender);
  void btnHeaderFooterNumPagesClick(TObject* Sender);
  void btnHeaderFooterDateClick(TObject* Sender);
  void btnHeaderFooterTimeClick(TObject* Sender);
  void btnHeaderFooterFontClick(TObject* Sender);
  void ckbShowLineClick(TObject* Sender);
  void spinPenChange(TObject* Sender);
  void btnPenColorChange(TObject* Sender);
  void ckbShowMarginsClick(TObject* Sender);
  void btnMarginColorChange(TObject* Sender);
  void ckbShowTitleClick(TObject* Sender);
  void btnTitleAlignClick(TObject* Sender);
  void editTitleTextExit(TObject* Sender);
  void btnTitleFontClick(TObject* Sender);
  void ckbShowGridLinesClick(TObject* Sender);
  void EditKeyPress(TObject* Sender, char& Key);

  TPageControl* PageControl;
  TTabSheet *sheetPage, *sheetLayout, *sheetHeader, *sheetFooter;
  TGroupBox *groupOrientation, *groupPageSetup;
  TRadioButton *radioPortrait, *radioLandscape;
  TSpinEdit *spinPosLeft, *spinPosTop, *spinWidth, *SpinHeight;
  TLabel* lblWidth;
  TCheckBox* ckbStretch;
  TRadioButton *radioUnits, *radioMM, *radioCM, *radioInches;
  TCheckBox* ckbShowTitle;
  TButton *btnTitleLeftAlign, *btnTitleCenter, *btnTitleRightAlign;
  TEdit* editTitleText;
  TPanel* panelTitleFont;
  TButton* btnTitleFont;
  TCheckBox* ckbShowMargins;
  TLabel* lblMarginColor;
  TMMColorButton* btnMarginColor;
  TCheckBox* ckbShowGridLines;
  // Header [0] and footer [1]; the controls' Tag tells them apart.
  std::array<TCheckBox*, 2> ckbShowBand{};
  std::array<std::array<TButton*, 3>, 2> btnBandAlign{};  // left, centre, right
  std::array<TEdit*, 2> editBandText{};
  std::array<std::array<TButton*, 4>, 2> btnBandField{};  // page, pages, date, time
  std::array<TPanel*, 2> panelBandFont{};
  std::array<TButton*, 2> btnBandFont{};
  std::array<TCheckBox*, 2> ckbShowBandLine{};
  std::array<TMMColorButton*, 2> btnBandPen{};
  std::array<TPanel*, 2> shapeBandPen{};  // the line sample
  std::array<TSpinEdit*, 2> spinBandPen{};
  TTimer* Timer;
  TFontDialog* FontDialog;

 private:
  void ShowPagePos();
  TGmHeaderFooter& Band(int32_t Tag);
  void InsertField(TObject* Sender, const char* Field);

  TPrinterForm* FForm;
  TListPageSetup* FSetup = nullptr;
  bool FBusy = false;
};
