#pragma once
// The list export and print window: a set of list lines as a table that the user sorts,
// trims to chosen columns, exports in six forms, lays out on pages, previews and prints.
// The table's columns are found by their header texts, never by position, since the
// user may move them. Every layout and column setting lives under the settings key's
// "\Printer" tree, read when the window opens and written when it closes.
//
// The main window checks that a printer exists (Printer()->PrinterIndex() >= 0, else
// language text 6800), creates the window, hands it the lines (SetList) and shows it
// modally; the window frees itself on close.
//
// Threads: the main thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CheckCombo.h"
#include "vcl/AdvGrid.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/GmPreview.h"
#include "vcl/Printers.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

// The page set-up record, edited in place by the page set-up panel; hundredths of a
// millimetre.
struct TListPageSetup {
  uint8_t Orientation = 0;  // 0 portrait, 1 landscape
  uint8_t Measurement = 1;  // shown as 0 units, 1 mm, 2 cm, 3 inches
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Stretched = true;
  TGmMargins* Margins = nullptr;  // the preview's, not owned
  TGmHeaderFooter* Header = nullptr;
  TGmHeaderFooter* Footer = nullptr;
  bool GridLines = true;
  bool ShowTitle = false;
  uint8_t TitleAlignment = 2;  // 0 left, 1 right, 2 centre
  std::string TitleText = "<title text>";
  TGmFontRecord TitleFont;
};

// A column kind: its language text (the column's identity) and its defaults.
struct TPrintColumnKind {
  int32_t Id;
  bool Shown;
  int32_t Width;
};
inline constexpr int32_t PrintColumnCount = 11;
extern const std::array<TPrintColumnKind, PrintColumnCount> PrintColumnKinds;

// The export forms by filter index, 1..6.
enum TListExportFormat { lefText = 1, lefFixedWidth, lefCSV, lefSpreadsheet, lefDocument, lefHTML };
// The form and the file name an export writes: the name's extension chooses the form
// over the filter (".xls" and ".doc" choose the spreadsheet and document forms and
// become ".xlsx" and ".odt"); a name without extension gets the form's.
TListExportFormat ListExportTarget(std::string& FileName, int32_t FilterIndex);

class TPrintSetup;

class TPrinterForm : public TForm {
  MM_DECLARE_CLASS(TPrinterForm, TForm)
 public:
  explicit TPrinterForm(TComponent* AOwner);
  ~TPrinterForm() override;

  // Copies the lines (list-line text form) and fills the table in their order.
  void SetList(const std::vector<std::string>& Lines);
  TListPageSetup& PageSetup() { return FPageSetup; }

  // The column list: entry I is the kind PrintColumnKinds[I]; a checked entry shows.
  bool ColumnChecked(int32_t Entry) const;
  void SetColumnChecked(int32_t Entry, bool Value);
  // The grid column whose header is the entry's text (column 0 for entry 0), -1 if none.
  int32_t GridColumnOf(int32_t Entry) const;

  // The handlers.
  void comboSortByClick(TObject* Sender);
  void comboColumnsChange(TObject* Sender);
  void ckbAutoSizeClick(TObject* Sender);
  void ckbMultiSortClick(TObject* Sender);
  void GridCanSort(TObject* Sender, int32_t ACol, bool& DoSort);
  void GridClickSort(TObject* Sender, int32_t ACol);
  void GridColumnMove(TObject* Sender, int32_t ACol, bool& Allow);
  void GridColumnMoved(TObject* Sender, int32_t FromIndex, int32_t ToIndex);
  void GridClickCell(TObject* Sender, int32_t ARow, int32_t ACol);
  void GridEndColumnSize(TObject* Sender, int32_t ACol);
  void btnFontClick(TObject* Sender);
  void btnExportClick(TObject* Sender);
  void btnPreviewClick(TObject* Sender);
  void btnSetupClick(TObject* Sender);
  void btnPrintClick(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  // The page, zoom and fit buttons of the preview's row.
  void PreviewButtonClick(TObject* Sender);
  void PreviewPageChange(TObject* Sender, int32_t Page);
  void PreviewZoom(TObject* Sender, int32_t Zoom);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormClose(TObject* Sender, TCloseAction& Action);

  // What the export button does once the dialog gave a name and a filter; the name
  // written. Raises Exception when the file cannot be written (the old one stays).
  std::string ExportTo(std::string FileName, int32_t FilterIndex);

  // Layout and preview.
  void UpdatePreview();
  void RebuildPreview();
  void BuildPreview();
  bool PreviewShown() const { return FPreviewShown; }
  // How often the preview was rebuilt (the page set-up's debounce is seen by it).
  int32_t RebuildCount() const { return FRebuilds; }

  void LoadSettings();
  void SaveSettings();

  TAdvStringGrid* Grid;
  TGmPreview* Preview;
  TPanel* PreviewPanel;
  TComboBox* comboSortBy;
  TCheckedComboBox* comboColumns;
  TCheckBox* ckbAutoSize;
  TCheckBox* ckbMultiSort;
  TLabel *lblSortBy, *lblColumns, *lblPage, *lblZoom;
  TButton *btnFont, *btnExport, *btnPreview, *btnClose, *btnSetup, *btnPrint;
  TButton *btnFirstPage, *btnPrevPage, *btnNextpage, *btnLastPage;
  TButton *btnZoomIn, *btnZoomOut, *btnFitToPage, *btnFitToWidth;
  TSaveDialog* ExportDialog;
  TFontDialog* FontDialog;
  TPrintDialog* PrintDialog;
  TPrintSetup* SetupPanel = nullptr;

 protected:
  void Loaded() override;

 private:
  void LoadLanguageTexts();
  void InitPageSetup();
  void InitColumns();
  void InitGridHeader();
  void FillSortByList();
  void FillGrid();
  void Renumber();
  void SortGrid();
  int32_t CurrentSortColumn();
  void SetCurrentSortColumn(int32_t Col);
  void SelectSortByColumn();
  void AutoSizeOnce();
  void CloseSetupPanel();

  std::vector<std::string> FLines;
  bool FLoading = true;
  bool FPreviewShown = false;
  int32_t FRebuilds = 0;
  TListPageSetup FPageSetup;
  std::array<int32_t, PrintColumnCount> FRememberedWidth{};
};

// The open window, or null.
extern TPrinterForm* PrinterForm;
