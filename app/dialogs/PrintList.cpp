/*
 * Shows a list of audio files as a table whose rows can be sorted and whose columns can be picked,
 * moved and sized, and exports, previews or prints that table. SetList parses text lines into the
 * grid; export and preview then read the grid, while FLines keeps the original order for undoing a
 * sort. Grid columns are found by header text because their positions change, and an entry's index
 * in PrintColumnKinds links its check mark, remembered width and cell value. Loaded must set up
 * page and columns before it reads the stored settings, which FormClose writes back.
 */
#include "dialogs/PrintList.h"

#include <algorithm>
#include <cmath>

#include "core/MMUtils.h"
#include "dialogs/PrinterSetup.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/TitleInfo.h"
#include "vcl/Buttons.h"
#include "win/Registry.h"

MM_IMPLEMENT_CLASS(TPrinterForm)

TPrinterForm* PrinterForm = nullptr;

// Each row holds the number of the column's text, whether it is shown at first, and its width in
// pixels. The text number is also the ID kept in the registry, so a changed number loses the
// stored layout of that column. The row order is the entry index that PrintListCell switches on
// and that the check list uses, so a new or moved row needs the same change there.
const std::array<TPrintColumnKind, PrintColumnCount> PrintColumnKinds = {{
    {96, true, 30},    // Number
    {51, true, 200},   // Artist
    {50, true, 200},   // Title
    {52, true, 120},   // Album
    {53, false, 120},  // Version
    {97, false, 50},   // Comment
    {54, false, 50},   // Year
    {57, false, 50},   // Genre
    {98, false, 30},   // BPM
    {55, false, 30},   // Type
    {56, true, 30},    // Time
}};

namespace {

// The six filters stand in the order of the export formats, counted from 1, because
// ListExportTarget turns the dialog's filter index straight into a format.
constexpr const char* PrintListFilter =
    "Text (Tab delimited) (*.txt)|*.txt|Formated Text (Fixed width)  (*.ans)|*.ans|CSV (Comma delimited) "
    "(*.csv)|*.csv|Spreadsheet (*.xlsx)|*.xlsx|Document (*.odt)|*.odt|HTML (*.html)|*.html";

std::string PrintListLower(std::string S) {
  // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
  // behaviour is undefined.
  for (char& c : S) c = char(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// The value of a column kind in a list line.
std::string PrintListCell(int32_t Entry, const TAudioFileInfo& Info) {
  // Entry 0, the row number, has no case and would give an empty text; FillGrid and Renumber write
  // that column themselves.
  switch (Entry) {
    case 1: return Info.Artist;
    case 2: return Info.Title;
    case 3: return Info.Album;
    case 4: return Info.Version;
    case 5: return Info.Comment;
    case 6: return Info.Year;
    case 7: return Info.Genre;
    case 8: {
      // A tempo of zero leaves the cell blank instead of showing 0.00; 128 becomes "128.00".
      if (Info.BPM == 0) return {};
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f", double(Info.BPM));
      return buf;
    }
    case 9: return Info.FileType;
    // A negative length counts as zero before it is turned into a time.
    case 10: return MsToTimeStr(std::max(Info.Length, 0), false);
  }
  return {};
}

// Reads the settings of one key; a missing value, or one of another type, keeps the
// default the caller passes.
class TPrintSettingsReader {
 public:
  // A key that can't be opened is no error: FOpen stays false and the readers below then return
  // their defaults, so a first start without stored settings works.
  explicit TPrintSettingsReader(const std::string& Key) {
    FReg.SetRootKey(HKEY_CURRENT_USER);
    FOpen = FReg.OpenKeyReadOnly(Key);
  }
  bool Open() const { return FOpen; }
  int32_t Int(const std::string& Name, int32_t Default) {
    if (!FOpen || !FReg.ValueExists(Name)) return Default;
    try {
      return FReg.ReadInteger(Name);
    } catch (const Exception&) {
      return Default;
    }
  }
  // A value outside Low to High is dropped for the default, not moved to the nearest limit. With a
  // range of 1 to 10 and a default of 2, a stored 50 gives 2 and not 10.
  int32_t Int(const std::string& Name, int32_t Default, int32_t Low, int32_t High) {
    int32_t v = Int(Name, Default);
    return v < Low || v > High ? Default : v;
  }
  bool Bool(const std::string& Name, bool Default) {
    if (!FOpen || !FReg.ValueExists(Name)) return Default;
    try {
      return FReg.ReadBool(Name);
    } catch (const Exception&) {
      return Default;
    }
  }
  std::string Str(const std::string& Name, const std::string& Default) {
    if (!FOpen || !FReg.ValueExists(Name)) return Default;
    try {
      return FReg.ReadString(Name);
    } catch (const Exception&) {
      return Default;
    }
  }

 private:
  TRegistry FReg;
  bool FOpen = false;
};

// Font sizes a font dialog offers; beyond them a stored size is not a font's.
constexpr int32_t PrintFontMinSize = 1, PrintFontMaxSize = 1638;

// The font passed in supplies the defaults, so a missing key leaves it as it was and a missing
// value keeps just that part. The style is built up from an empty set, which lets a stored false
// take away a style the default had.
void ReadPrintFont(const std::string& Key, TGmFontRecord& Font) {
  TPrintSettingsReader r(Key);
  if (!r.Open()) return;
  Font.Name = r.Str("Name", Font.Name);
  if (Font.Name.empty()) Font.Name = "Tahoma";
  Font.Size = r.Int("Size", Font.Size, PrintFontMinSize, PrintFontMaxSize);
  Font.Color = r.Int("Color", Font.Color);
  TFontStyles style;
  if (r.Bool("Bold", Font.Style.Contains(fsBold))) style.Include(fsBold);
  if (r.Bool("Italic", Font.Style.Contains(fsItalic))) style.Include(fsItalic);
  if (r.Bool("Underline", Font.Style.Contains(fsUnderline))) style.Include(fsUnderline);
  if (r.Bool("StrikeOut", Font.Style.Contains(fsStrikeOut))) style.Include(fsStrikeOut);
  Font.Style = style;
}

void WritePrintFont(const std::string& Key, const TGmFontRecord& Font) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(Key, true)) return;
  reg.WriteString("Name", Font.Name);
  reg.WriteInteger("Size", Font.Size);
  reg.WriteInteger("Color", Font.Color);
  reg.WriteBool("Bold", Font.Style.Contains(fsBold));
  reg.WriteBool("Italic", Font.Style.Contains(fsItalic));
  reg.WriteBool("Underline", Font.Style.Contains(fsUnderline));
  reg.WriteBool("StrikeOut", Font.Style.Contains(fsStrikeOut));
  reg.CloseKey();
}

// The hourglass for a phase, the normal cursor again also when an exception passes.
struct TPrintListHourglass {
  TPrintListHourglass() { Screen->SetCursor(crHourGlass); }
  ~TPrintListHourglass() { Screen->SetCursor(crDefault); }
};

}  // namespace

// Settles format and file name together: a known extension wins over the chosen filter, and a name
// without one gets the filter's. So "list" with filter 3 becomes "list.csv", while "list.html"
// with filter 3 stays as it is and is written as HTML. An unknown extension such as ".dat" is kept
// and the filter decides. Filter numbers outside 2 to 6 mean text.
TListExportFormat ListExportTarget(std::string& FileName, int32_t FilterIndex) {
  static const char* const extensions[] = {".txt", ".ans", ".csv", ".xlsx", ".odt", ".html"};
  TListExportFormat format = FilterIndex >= 2 && FilterIndex <= 6 ? TListExportFormat(FilterIndex) : lefText;
  size_t slash = FileName.rfind('/');
  size_t dot = FileName.rfind('.');
  // The dot has to belong to the last part of the path and must not be its first character. In
  // "/a.b/list" the dot lies before the last slash, and in "/a/.list" it directly follows it, so
  // both count as having no extension.
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  if (!hasExt) {
    FileName += extensions[format - 1];
    return format;
  }
  std::string ext = PrintListLower(FileName.substr(dot));
  if (ext == ".txt")
    format = lefText;
  else if (ext == ".ans")
    format = lefFixedWidth;
  else if (ext == ".csv")
    format = lefCSV;
  else if (ext == ".xlsx")
    format = lefSpreadsheet;
  else if (ext == ".odt")
    format = lefDocument;
  else if (ext == ".htm" || ext == ".html")
    format = lefHTML;
  else if (ext == ".xls" || ext == ".doc") {
    // The file holds the open form, so its name says so.
    format = ext == ".xls" ? lefSpreadsheet : lefDocument;
    FileName = FileName.substr(0, dot) + extensions[format - 1];
  }
  return format;
}

// ---------------------------------------------------------------------------------
namespace {

// The pictures of the preview's page and fit buttons, drawn black on a see-through
// colour (the bottom-left pixel): a bar and a triangle for the first and last page, a
// triangle for the previous and next, a page for the fit to page, a double arrow over a
// page's width for the fit to width.
enum TPreviewGlyph { pgFirst, pgPrevious, pgNext, pgLast, pgFitPage, pgFitWidth };

// Draws on an 11 by 11 pixel bitmap. The see-through colour must be filled in first, since it is
// what remains around the shape. LineTo leaves out its end point, so the end coordinates used here
// are one past the last pixel: a bar from 0 to Size covers rows 0 to 10.
void DrawPreviewGlyph(TBitmap* Glyph, TPreviewGlyph Kind) {
  constexpr int32_t Size = 11;
  Glyph->SetSize(Size, Size);
  TCanvas* C = Glyph->Canvas();
  C->Brush()->SetColor(clFuchsia);
  C->FillRect(TRect(0, 0, Size, Size));
  C->Pen()->SetColor(clBlack);
  auto line = [&](int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
    C->MoveTo(X0, Y0);
    C->LineTo(X1, Y1);
  };
  // A triangle of six columns pointing left (Left) or right from the column From.
  auto triangle = [&](int32_t From, bool Left) {
    // Column c is 2c + 1 pixels high around the middle row 5: the tip at From is one pixel, and
    // the sixth column reaches from row 0 to row 10. Left widens to the right of the tip,
    // otherwise to the left, so From = 6 pointing right fills columns 1 to 6.
    for (int32_t c = 0; c < 6; ++c) {
      const int32_t x = Left ? From + c : From - c;
      line(x, 5 - c, x, 6 + c);
    }
  };
  switch (Kind) {
    case pgFirst:
      line(1, 0, 1, Size), line(2, 0, 2, Size);
      triangle(4, true);
      break;
    case pgPrevious: triangle(3, true); break;
    case pgNext: triangle(7, false); break;
    case pgLast:
      line(8, 0, 8, Size), line(9, 0, 9, Size);
      triangle(6, false);
      break;
    case pgFitPage:
      // The white brush fills the page inside its frame, which would otherwise show the
      // see-through colour.
      C->Brush()->SetColor(clWhite);
      C->Rectangle(2, 0, 9, Size);
      line(4, 3, 7, 3), line(4, 5, 7, 5), line(4, 7, 7, 7);
      break;
    case pgFitWidth:
      line(0, 1, 0, 10), line(10, 1, 10, 10);
      line(1, 5, 10, 5);
      line(2, 4, 2, 7), line(3, 3, 3, 8);
      line(8, 4, 8, 7), line(7, 3, 7, 8);
      break;
  }
}

}  // namespace

// Construction.

TPrinterForm::TPrinterForm(TComponent* AOwner) : TForm(AOwner) {
  // While this is set, the column, auto size and multi sort handlers return at once, so that
  // restoring the check boxes doesn't act on a form that is half set up. Loaded clears it.
  FLoading = true;
  // The window's own caption until the language texts give it text 6801.
  SetCaption("List Export");
  SetBounds(0, 0, 880, 520);
  // Lets the form see keys before the focused control does; FormKeyDown depends on it for the
  // preview's keys.
  SetKeyPreview(true);
  auto button = [this](TWinControl* Parent, int32_t X, int32_t Y, int32_t W, void (TPrinterForm::*Handler)(TObject*)) {
    auto* b = new TButton(this);
    b->SetParent(Parent);
    b->SetBounds(X, Y, W, 23);
    b->OnClick = TNotifyEvent(this, Handler);
    return b;
  };
  auto label = [this](TWinControl* Parent, int32_t X, int32_t Y) {
    auto* l = new TLabel(this);
    l->SetParent(Parent);
    l->SetLeft(X), l->SetTop(Y);
    return l;
  };
  lblSortBy = label(this, 8, 12);
  comboSortBy = new TComboBox(this);
  comboSortBy->SetParent(this);
  comboSortBy->SetStyle(csDropDownList);
  comboSortBy->SetBounds(70, 8, 140, 21);
  comboSortBy->OnChange = TNotifyEvent(this, &TPrinterForm::comboSortByClick);
  lblColumns = label(this, 220, 12);
  comboColumns = new TCheckedComboBox(this);
  comboColumns->SetParent(this);
  comboColumns->SetBounds(275, 8, 150, 21);
  comboColumns->OnChange = TNotifyEvent(this, &TPrinterForm::comboColumnsChange);
  ckbAutoSize = new TCheckBox(this);
  ckbAutoSize->SetParent(this);
  ckbAutoSize->SetBounds(430, 10, 80, 17);
  ckbAutoSize->OnClick = TNotifyEvent(this, &TPrinterForm::ckbAutoSizeClick);
  ckbMultiSort = new TCheckBox(this);
  ckbMultiSort->SetParent(this);
  ckbMultiSort->SetBounds(515, 10, 80, 17);
  ckbMultiSort->OnClick = TNotifyEvent(this, &TPrinterForm::ckbMultiSortClick);
  btnFont = button(this, 8, 36, 75, &TPrinterForm::btnFontClick);
  btnExport = button(this, 88, 36, 75, &TPrinterForm::btnExportClick);
  btnPreview = button(this, 168, 36, 75, &TPrinterForm::btnPreviewClick);
  btnClose = button(this, 796, 36, 75, &TPrinterForm::btnCloseClick);
  // The preview's own row: shown with the preview only.
  PreviewPanel = new TPanel(this);
  PreviewPanel->SetParent(this);
  PreviewPanel->SetBevelOuter(bvNone);
  PreviewPanel->SetBounds(248, 34, 540, 27);
  PreviewPanel->SetVisible(false);
  btnSetup = button(PreviewPanel, 0, 2, 50, &TPrinterForm::btnSetupClick);
  btnPrint = button(PreviewPanel, 52, 2, 60, &TPrinterForm::btnPrintClick);
  // The page and fit buttons show pictures, the zoom buttons their captions.
  auto picture = [&](int32_t X, TPreviewGlyph Kind) {
    auto* b = new TBitBtn(this);
    b->SetParent(PreviewPanel);
    b->SetBounds(X, 2, 23, 23);
    b->OnClick = TNotifyEvent(this, &TPrinterForm::PreviewButtonClick);
    DrawPreviewGlyph(b->Glyph(), Kind);
    return b;
  };
  btnFirstPage = picture(116, pgFirst);
  btnPrevPage = picture(140, pgPrevious);
  btnNextpage = picture(164, pgNext);
  btnLastPage = picture(188, pgLast);
  btnZoomIn = button(PreviewPanel, 216, 2, 60, &TPrinterForm::PreviewButtonClick);
  btnZoomOut = button(PreviewPanel, 278, 2, 60, &TPrinterForm::PreviewButtonClick);
  btnFitToPage = picture(342, pgFitPage);
  btnFitToWidth = picture(366, pgFitWidth);
  lblPage = label(PreviewPanel, 396, 6);
  lblZoom = label(PreviewPanel, 476, 6);
  Grid = new TAdvStringGrid(this);
  Grid->SetParent(this);
  Grid->SetBounds(8, 66, 864, 446);
  Grid->SetDefaultRowHeight(16);
  Grid->OnCanSort = TCanSortEvent(this, &TPrinterForm::GridCanSort);
  Grid->OnClickSort = TClickSortEvent(this, &TPrinterForm::GridClickSort);
  Grid->OnColumnMove = TColumnMoveEvent(this, &TPrinterForm::GridColumnMove);
  Grid->OnColumnMoved = TColumnMovedEvent(this, &TPrinterForm::GridColumnMoved);
  Grid->OnClickCell = TClickCellEvent(this, &TPrinterForm::GridClickCell);
  Grid->OnEndColumnSize = TEndColumnSizeEvent(this, &TPrinterForm::GridEndColumnSize);
  // The preview takes the same rectangle as the grid, and btnPreviewClick shows one or the other.
  Preview = new TGmPreview(this);
  Preview->SetParent(this);
  Preview->SetBounds(8, 66, 864, 446);
  Preview->SetVisible(false);
  Preview->SetTitle("Korvana Report");
  Preview->Header().Caption = "<header text>";
  Preview->Footer().Caption = "<footer text>";
  Preview->OnPageChange = TGmPageChangeEvent(this, &TPrinterForm::PreviewPageChange);
  Preview->OnZoom = TGmZoomEvent(this, &TPrinterForm::PreviewZoom);
  ExportDialog = new TSaveDialog(this);
  ExportDialog->SetFilter(PrintListFilter);
  FontDialog = new TFontDialog(this);
  PrintDialog = new TPrintDialog(this);
  OnKeyDown = TKeyEvent(this, &TPrinterForm::FormKeyDown);
  OnClose = TCloseEvent(this, &TPrinterForm::FormClose);
  // Has to come last, as it fills and reads the controls created above.
  Loaded();
}

// The setup panel works on a pointer to FPageSetup, a member of this form, so it goes before the
// members do. The global pointer is cleared just when it refers to this form, leaving another
// instance's pointer alone.
TPrinterForm::~TPrinterForm() {
  CloseSetupPanel();
  if (PrinterForm == this) PrinterForm = nullptr;
}

// The order matters. Page setup and columns give the defaults that LoadSettings falls back on, and
// the sort list is filled afterwards because it holds the checked columns and selects the restored
// sort column. Only when FLoading is off can the final call apply the check marks to the grid and
// hide the unchecked columns.
void TPrinterForm::Loaded() {
  TForm::Loaded();
  LoadLanguageTexts();
  InitPageSetup();
  InitColumns();
  LoadSettings();
  FillSortByList();
  FLoading = false;
  comboColumnsChange(this);
}

// The preview button's text depends on whether the preview is showing, so this can run in either
// state. Column headers and the two lists get their texts elsewhere, in InitColumns,
// InitGridHeader and FillSortByList.
void TPrinterForm::LoadLanguageTexts() {
  SetCaption(LoadLangStr(6801));
  lblSortBy->SetCaption(LoadLangStr(6802));
  lblColumns->SetCaption(LoadLangStr(6803));
  ckbAutoSize->SetCaption(LoadLangStr(6804));
  ckbMultiSort->SetCaption(LoadLangStr(6805));
  btnFont->SetCaption(LoadLangStr(6806));
  btnExport->SetCaption(LoadLangStr(6807));
  btnPreview->SetCaption(LoadLangStr(FPreviewShown ? 6809 : 6808));
  btnClose->SetCaption(LoadLangStr(6810));
  btnSetup->SetCaption(LoadLangStr(6811));
  btnFirstPage->SetHint(LoadLangStr(6812));
  btnLastPage->SetHint(LoadLangStr(6813));
  btnNextpage->SetHint(LoadLangStr(6814));
  btnPrevPage->SetHint(LoadLangStr(6815));
  btnZoomIn->SetCaption(LoadLangStr(6818));
  btnZoomOut->SetCaption(LoadLangStr(6819));
  btnFitToPage->SetHint(LoadLangStr(6820));
  btnFitToWidth->SetHint(LoadLangStr(6821));
  btnPrint->SetCaption(LoadLangStr(6822));
}

// Takes the defaults from the preview's page: the printable width is the page less the left margin
// on both sides, the height less top and bottom margins. A page 21000 wide with a left margin of
// 1000 gives 19000.
void TPrinterForm::InitPageSetup() {
  TGmMargins& m = Preview->Margins();
  FPageSetup.Orientation = 0;
  FPageSetup.Measurement = 1;
  FPageSetup.Left = m.Left;
  FPageSetup.Top = m.Top;
  FPageSetup.Width = Preview->PageWidth() - 2 * m.Left;
  FPageSetup.Height = Preview->PageHeight() - m.Bottom - m.Top;
  FPageSetup.Stretched = true;
  // Margins, header and footer are pointers into the preview, not copies, so a change made through
  // the page setup reaches the preview's own objects, and they stay valid only as long as Preview
  // lives.
  FPageSetup.Margins = &m;
  FPageSetup.Header = &Preview->Header();
  FPageSetup.Footer = &Preview->Footer();
  FPageSetup.GridLines = true;
  FPageSetup.ShowTitle = false;
  FPageSetup.TitleAlignment = 2;
  FPageSetup.TitleText = "<title text>";
  FPageSetup.TitleFont = GmFontRecordOf(Grid->Font());
  FPageSetup.TitleFont.Size = 14;
}

void TPrinterForm::InitColumns() {
  // Each entry carries its text's number, the column's identity.
  TStrings* items = comboColumns->Items();
  items->Clear();
  for (const TPrintColumnKind& kind : PrintColumnKinds)
    items->AddObject(LoadLangStr(kind.Id), reinterpret_cast<TObject*>(intptr_t(kind.Id)));
  comboColumns->SetDropDownLines(items->Count());
  for (int32_t i = 0; i < PrintColumnCount; ++i) {
    comboColumns->SetChecked(i, PrintColumnKinds[size_t(i)].Shown);
    // The remembered width is what a column gets when it is shown again, so it needs a value even
    // for columns that start out hidden.
    FRememberedWidth[size_t(i)] = PrintColumnKinds[size_t(i)].Width;
  }
  InitGridHeader();
}

void TPrinterForm::InitGridHeader() {
  Grid->SetColCount(PrintColumnCount);
  Grid->SetRowCount(2);
  for (int32_t i = 0; i < PrintColumnCount; ++i) {
    // The number column has an empty header, which is why GridColumnOf and SaveSettings treat
    // position 0 apart instead of searching for its text.
    Grid->SetCells(i, 0, i == 0 ? std::string() : LoadLangStr(PrintColumnKinds[size_t(i)].Id));
    Grid->SetColWidths(i, PrintColumnKinds[size_t(i)].Width);
  }
}

bool TPrinterForm::ColumnChecked(int32_t Entry) const { return comboColumns->Checked(Entry); }

void TPrinterForm::SetColumnChecked(int32_t Entry, bool Value) { comboColumns->SetChecked(Entry, Value); }

// Turns an entry index into the present grid position by comparing header texts, because moving a
// column carries its header along. Position 0 is fixed: GridColumnMove refuses to move it. The
// column texts must differ from one another in each language, since the first match wins. Returns
// -1 when no header matches, which callers have to test.
int32_t TPrinterForm::GridColumnOf(int32_t Entry) const {
  if (Entry == 0) return 0;
  std::string text = LoadLangStr(PrintColumnKinds[size_t(Entry)].Id);
  for (int32_t c = 1; c < Grid->ColCount(); ++c)
    if (Grid->Cells(c, 0) == text) return c;
  return -1;
}

// ---------------------------------------------------------------------------------
// The table.

void TPrinterForm::SetList(const std::vector<std::string>& Lines) {
  TPrintListHourglass hourglass;
  // The lines are kept because the unsorted order is restored by filling the grid from them again.
  FLines = Lines;
  FillGrid();
  if (ckbAutoSize->Checked() && !FLines.empty()) AutoSizeOnce();
  if (CurrentSortColumn() >= 0) {
    SortGrid();
    Renumber();
  }
}

void TPrinterForm::FillGrid() {
  // One row more than lines, for the header; an empty list leaves the header alone.
  Grid->SetRowCount(int32_t(FLines.size()) + 1);
  std::array<int32_t, PrintColumnCount> cols{};
  // The positions are looked up once for the whole fill, since each lookup loads a text and scans
  // the headers.
  for (int32_t e = 0; e < PrintColumnCount; ++e) cols[size_t(e)] = GridColumnOf(e);
  for (size_t i = 0; i < FLines.size(); ++i) {
    TAudioFileInfo info;
    ListLineToFileInfo(FLines[i], info);
    int32_t row = int32_t(i) + 1;
    Grid->SetCells(0, row, std::to_string(row));
    for (int32_t e = 1; e < PrintColumnCount; ++e)
      if (cols[size_t(e)] >= 0) Grid->SetCells(cols[size_t(e)], row, PrintListCell(e, info));
  }
  UpdatePreview();
}

// Numbers follow the place in the table, not the line a row came from, so this has to run after
// each sort.
void TPrinterForm::Renumber() {
  for (int32_t r = 1; r < Grid->RowCount(); ++r) Grid->SetCells(0, r, std::to_string(r));
}

// The grid keeps its sort column in two places: with multi sort on, the first of SortIndexes is
// the leading column, otherwise SortColumn counts. An empty index list gives -1, meaning unsorted.
int32_t TPrinterForm::CurrentSortColumn() {
  if (Grid->MultiSort()) return Grid->SortIndexes().empty() ? -1 : Grid->SortIndexes().front();
  return Grid->SortColumn();
}

// With multi sort on, the new column replaces the whole index list, so earlier secondary columns
// are dropped. SortColumn is set in both modes; -1 clears the sort.
void TPrinterForm::SetCurrentSortColumn(int32_t Col) {
  if (Grid->MultiSort()) {
    Grid->SortIndexes().clear();
    if (Col >= 0) Grid->SortIndexes().push_back(Col);
  }
  Grid->SetSortColumn(Col);
}

void TPrinterForm::SortGrid() {
  if (Grid->MultiSort())
    Grid->QSortIndexed();
  else
    Grid->QSort();
}

void TPrinterForm::AutoSizeOnce() {
  Grid->AutoSizeColumns(false, 4);
  // The fitted widths are remembered per entry, not per position, so they stay with a column that
  // is moved later. Hidden columns are passed over to keep the width they had when last visible.
  for (int32_t e = 0; e < PrintColumnCount; ++e) {
    int32_t c = GridColumnOf(e);
    if (c >= 0 && !Grid->IsHiddenColumn(c)) FRememberedWidth[size_t(e)] = Grid->ColWidths(c);
  }
}

void TPrinterForm::SelectSortByColumn() {
  int32_t col = CurrentSortColumn();
  std::string header = col >= 0 ? Grid->Cells(col, 0) : std::string();
  // Item 0 of the list stands for unsorted. It is chosen for no sort column, and also when IndexOf
  // returns -1 because the sorted column's header isn't in the list.
  int32_t index = col > 0 ? comboSortBy->Items()->IndexOf(header) : 0;
  comboSortBy->SetItemIndex(index <= 0 ? 0 : index);
}

void TPrinterForm::FillSortByList() {
  comboSortBy->Items()->Clear();
  comboSortBy->Items()->Add(LoadLangStr(95));
  for (int32_t e = 1; e < PrintColumnCount; ++e)
    if (ColumnChecked(e)) comboSortBy->Items()->Add(LoadLangStr(PrintColumnKinds[size_t(e)].Id));
  comboSortBy->SetDropDownCount(comboSortBy->Items()->Count());
  SelectSortByColumn();
}

// Item 0 drops the sort and refills the grid in the original order. For other items the position
// in the list says nothing about the grid, as unchecked columns are left out and columns can be
// moved, so the text is searched for among the headers.
void TPrinterForm::comboSortByClick(TObject*) {
  int32_t index = comboSortBy->ItemIndex();
  if (index <= 0) {
    SetCurrentSortColumn(-1);
    FillGrid();
    return;
  }
  std::string text = comboSortBy->Items()->Strings(index);
  int32_t col = -1;
  for (int32_t c = 1; c < Grid->ColCount(); ++c)
    if (Grid->Cells(c, 0) == text) col = c;
  if (col < 0) return;
  SetCurrentSortColumn(col);
  SortGrid();
  Renumber();
  // Sorting by a column shows it (the column list's change does).
  const int32_t entry = comboColumns->Items()->IndexOf(text);
  if (entry > 0) SetColumnChecked(entry, true);
  UpdatePreview();
}

// Brings the grid in line with the check marks. Each column is touched only if its hidden state
// differs from its mark, so the method can be called at any time and repeatedly without changing
// widths, unless auto size is on.
void TPrinterForm::comboColumnsChange(TObject*) {
  if (FLoading) return;
  for (int32_t e = 0; e < PrintColumnCount; ++e) {
    int32_t c = GridColumnOf(e);
    if (c < 0) continue;
    if (ColumnChecked(e)) {
      if (Grid->IsHiddenColumn(c)) {
        Grid->UnHideColumn(c);
        Grid->SetColWidths(c, FRememberedWidth[size_t(e)]);
      }
    } else if (!Grid->IsHiddenColumn(c)) {
      // The width has to be read before the column is hidden; afterwards the grid no longer gives
      // the width to restore.
      FRememberedWidth[size_t(e)] = Grid->ColWidths(c);
      Grid->HideColumn(c);
    }
  }
  if (ckbAutoSize->Checked() && !FLines.empty()) AutoSizeOnce();
  UpdatePreview();
}

// Switching auto size off does nothing here: the columns keep their present widths.
void TPrinterForm::ckbAutoSizeClick(TObject*) {
  if (FLoading || !ckbAutoSize->Checked() || FLines.empty()) return;
  AutoSizeOnce();
}

void TPrinterForm::ckbMultiSortClick(TObject*) {
  if (FLoading) return;
  // The sort column is read before the mode changes, because CurrentSortColumn looks in a
  // different place in each mode; it is then written back for the new mode.
  int32_t kept = CurrentSortColumn();
  Grid->SetMultiSort(ckbMultiSort->Checked());
  SetCurrentSortColumn(kept);
  Renumber();
  SelectSortByColumn();
}

// A click on the number column isn't a sort but a return to the original order: the sort is
// cleared, the grid refilled from FLines, and DoSort tells the grid to leave the rows alone.
void TPrinterForm::GridCanSort(TObject*, int32_t ACol, bool& DoSort) {
  DoSort = ACol != 0;
  if (ACol == 0) {
    SetCurrentSortColumn(-1);
    comboSortBy->SetItemIndex(0);
    FillGrid();
  }
}

void TPrinterForm::GridClickSort(TObject*, int32_t ACol) {
  if (ACol == 0) return;
  Renumber();
  SelectSortByColumn();
  UpdatePreview();
}

void TPrinterForm::GridColumnMove(TObject*, int32_t ACol, bool& Allow) { Allow = ACol != 0; }

void TPrinterForm::GridColumnMoved(TObject*, int32_t, int32_t) {
  // The call redraws a shown preview with the columns in their new order.
  comboColumnsChange(this);
  ckbAutoSizeClick(this);
}

void TPrinterForm::GridClickCell(TObject*, int32_t ARow, int32_t ACol) {
  if (ARow == 0 && ACol == 0) {
    comboSortBy->SetItemIndex(0);
    comboSortByClick(this);
  }
}

// A width set by hand switches auto size off, as the next fit would overwrite it.
void TPrinterForm::GridEndColumnSize(TObject*, int32_t) { ckbAutoSize->SetChecked(false); }

void TPrinterForm::btnFontClick(TObject*) {
  FontDialog->SetFont(Grid->Font());
  if (!FontDialog->Execute()) return;
  Grid->Font()->Assign(FontDialog->Font());
  Grid->FixedFont()->Assign(FontDialog->Font());
  Preview->Canvas()->Font() = GmFontRecordOf(Grid->Font());
  UpdatePreview();
}

// ---------------------------------------------------------------------------------
// Export.

std::string TPrinterForm::ExportTo(std::string FileName, int32_t FilterIndex) {
  // The name may gain or change its extension here, so the file is saved under the adjusted name,
  // and that name is returned to the caller.
  TListExportFormat format = ListExportTarget(FileName, FilterIndex);
  switch (format) {
    case lefText: Grid->SaveToFile(FileName); break;
    case lefFixedWidth: Grid->SaveToASCII(FileName); break;
    case lefCSV:
      Grid->SetDelimiter(';');
      Grid->SaveToCSV(FileName);
      break;
    case lefSpreadsheet: Grid->SaveToXLSX(FileName); break;
    case lefDocument: Grid->SaveToODT(FileName); break;
    case lefHTML: Grid->SaveToHTML(FileName); break;
  }
  return FileName;
}

void TPrinterForm::btnExportClick(TObject*) {
  if (!ExportDialog->Execute()) return;
  Repaint();
  ExportTo(ExportDialog->FileName(), ExportDialog->FilterIndex());
}

void TPrinterForm::btnCloseClick(TObject*) { Close(); }

void TPrinterForm::PreviewButtonClick(TObject* Sender) {
  if (Sender == btnFirstPage)
    Preview->FirstPage();
  else if (Sender == btnPrevPage)
    Preview->PrevPage();
  else if (Sender == btnNextpage)
    Preview->NextPage();
  else if (Sender == btnLastPage)
    Preview->LastPage();
  else if (Sender == btnZoomIn)
    Preview->ZoomIn();
  else if (Sender == btnZoomOut)
    Preview->ZoomOut();
  else if (Sender == btnFitToPage)
    Preview->FitToPage();
  else if (Sender == btnFitToWidth)
    Preview->FitToWidth();
}

// The settings are written here and nowhere else in the form's life. caFree then has the form
// destroyed, and the destructor's own CloseSetupPanel finds nothing left to close.
void TPrinterForm::FormClose(TObject*, TCloseAction& Action) {
  CloseSetupPanel();
  SaveSettings();
  Action = caFree;
}

// ---------------------------------------------------------------------------------
// Preview and printing.

void TPrinterForm::UpdatePreview() {
  // While the preview is hidden nothing is rebuilt; btnPreviewClick builds it afresh when it is
  // opened.
  if (FPreviewShown) RebuildPreview();
}

void TPrinterForm::RebuildPreview() {
  TPrintListHourglass hourglass;
  ++FRebuilds;
  Preview->Clear();
  BuildPreview();
  Preview->FirstPage();
}

void TPrinterForm::BuildPreview() {
  // Ends the update in its destructor, so it happens on the early return for an empty table and
  // when an exception passes too.
  struct TUpdateHold {
    TGmPreview* P;
    ~TUpdateHold() { P->EndUpdate(); }
  } hold{Preview};
  Preview->BeginUpdate();
  const TListPageSetup& ps = FPageSetup;
  std::vector<int32_t> shown, widths;
  int64_t sum = 0;
  for (int32_t d = 0; d < Grid->VisibleColCount(); ++d) {
    int32_t c = Grid->RealColIndex(d);
    // Pixels become hundredths of a millimetre, of which an inch has 2540: at 96 pixels per inch a
    // column of 200 is 5292 wide. RealColIndex turns a visible position into the grid's own column
    // number, skipping hidden ones.
    int32_t w = int32_t(std::lround(Grid->ColWidths(c) * 2540.0 / ScreenPixelsPerInch));
    shown.push_back(c);
    widths.push_back(w);
    sum += w;
  }
  const int32_t rowH = int32_t(std::lround(Grid->DefaultRowHeight() * 2540.0 / ScreenPixelsPerInch));
  int32_t X = ps.Left, Y = ps.Top;
  // Stretched fits the columns to the page setup's width, up or down: columns adding up to 20000
  // on a width of 18000 get the scale 0.9, so one of 5000 becomes 4500. Otherwise the columns keep
  // their size and the scale is 1. With no width at all the scale is also 1, which avoids dividing
  // by zero.
  const int32_t W = ps.Stretched ? ps.Width : int32_t(sum);
  const double scale = sum > 0 ? double(W) / double(sum) : 1.0;
  Preview->NewPage();
  TGmCanvas* canvas = Preview->Canvas();
  if (ps.ShowTitle) {
    canvas->Font() = ps.TitleFont;
    int32_t tw = canvas->TextWidth(ps.TitleText);
    // 0 is left, 1 right, anything else centred. With X = 1000, W = 10000 and a text 4000 wide,
    // right starts at 7000 and centred at 4000.
    int32_t x = ps.TitleAlignment == 0 ? X : ps.TitleAlignment == 1 ? X + W - tw : X + (W - tw) / 2;
    canvas->TextOut(x, Y, ps.TitleText);
    Y += 2 * canvas->TextHeight(ps.TitleText);
  }
  TGmFontRecord gridFont = GmFontRecordOf(Grid->Font());
  // The scale reaches the text through its pixels per inch: 96 at scale 0.5 becomes 192. The row
  // height isn't scaled, so the number of rows on a page doesn't depend on the columns.
  gridFont.PixelsPerInch = std::max(1, int32_t(std::lround(Grid->Font()->PixelsPerInch() / scale)));
  canvas->Font() = gridFont;
  const int32_t textH = canvas->TextHeight("Wg");
  // The table starts at bodyTop on the first page, below a title if there is one, and at pageTop
  // on the following pages.
  const int32_t pageTop = ps.Top, bodyTop = Y;
  const int32_t lastRow = Grid->RowCount() - 1;

  // Draws one grid row at Y without moving Y; advance does that. Each cell draws its left and top
  // lines, the last column adds the right one, and the last row the bottom one. The bottom of any
  // other row is the top line of the next row, or the line advance draws at the end of a page.
  auto drawRow = [&](int32_t Row) {
    int32_t x = X;
    TColor fill = Row == 0 ? Grid->FixedColor() : Grid->Color();
    for (size_t i = 0; i < shown.size(); ++i) {
      // Each cell begins where the rounded width of the one before it ended, so rounding leaves no
      // gaps between fills and lines.
      int32_t cw = int32_t(std::lround(widths[i] * scale));
      TRect cell{x, Y, x + cw, Y + rowH};
      canvas->SetPenColor(fill);
      canvas->SetBrushColor(fill);
      canvas->FillRect(cell);
      int32_t top = Y + int32_t(std::lround((rowH - textH) * 0.5));
      // The text starts 100, a millimetre, inside the cell and is centred in height: a row of 423
      // and a text of 323 put it 50 below the row's top.
      canvas->TextBox(TRect{x + 100, Y, x + cw, Y + rowH}, x + 100, top, Grid->Cells(shown[i], Row));
      if (ps.GridLines) {
        canvas->SetPenColor(clBlack);
        canvas->Line(x, Y, x + cw, Y);
        canvas->Line(x, Y, x, Y + rowH);
        if (i + 1 == shown.size()) canvas->Line(x + cw, Y, x + cw, Y + rowH);
        if (Row == lastRow) canvas->Line(x, Y + rowH, x + cw, Y + rowH);
      }
      x += cw;
    }
  };
  // Returns false when the page is full.
  auto advance = [&]() {
    // Y + rowH is where the next row would begin, and it must lie more than 250 above the bottom
    // of the area. With a top of 1000 and a height of 10000 the next row has to begin before
    // 10750.
    if (Y + rowH < pageTop + ps.Height - 250) {
      Y += rowH;
      return true;
    }
    if (ps.GridLines) {
      canvas->SetPenColor(clBlack);
      canvas->Line(X, Y + rowH, X + W, Y + rowH);
    }
    // Going back to the top is also the signal for the main loop to draw the header again on the
    // next page.
    Y = pageTop;
    return false;
  };
  auto nextPage = [&]() {
    // A new page is added only from the last one; otherwise the page that already follows is used.
    // The grid font is set again before anything is drawn there.
    if (Preview->CurrentPage() == Preview->NumPages())
      Preview->NewPage();
    else
      Preview->NextPage();
    canvas->Font() = gridFont;
  };
  // A table without rows still gets its header, and since row 0 is then the last row, drawRow
  // closes it with a bottom line.
  if (lastRow < 1) {
    drawRow(0);
    return;
  }
  for (int32_t row = 1; row <= lastRow; ++row) {
    if (Y == pageTop || Y == bodyTop) {
      drawRow(0);
      if (!advance()) nextPage();
    }
    drawRow(row);
    // advance runs for the last row as well, but a page is begun only if rows remain, so a table
    // that ends exactly at the bottom of a page leaves no blank page behind.
    if (!advance() && row < lastRow) nextPage();
  }
}

void TPrinterForm::btnPreviewClick(TObject*) {
  if (!FPreviewShown) {
    Preview->Canvas()->Font() = GmFontRecordOf(Grid->Font());
    // The flag is set and the pages are built before the preview is shown, so it appears with the
    // current table, including changes made while it was hidden.
    FPreviewShown = true;
    RebuildPreview();
    PreviewPanel->SetVisible(true);
    Preview->SetVisible(true);
    Grid->SetVisible(false);
    btnPreview->SetCaption(LoadLangStr(6809));
  } else {
    CloseSetupPanel();
    FPreviewShown = false;
    Grid->SetVisible(true);
    PreviewPanel->SetVisible(false);
    Preview->SetVisible(false);
    btnPreview->SetCaption(LoadLangStr(6808));
  }
}

void TPrinterForm::CloseSetupPanel() {
  if (!SetupPanel) return;
  TPrintSetup* panel = SetupPanel;
  // The member is cleared before the delete, so code that runs while the panel is being destroyed
  // sees no panel and can't delete it twice.
  SetupPanel = nullptr;
  delete panel;
}

// The button works as a switch: a second click closes the panel. The panel gets a pointer to this
// form's page setup and so must not outlive the form.
void TPrinterForm::btnSetupClick(TObject*) {
  if (SetupPanel) {
    CloseSetupPanel();
    return;
  }
  SetupPanel = new TPrintSetup(this);
  SetupPanel->SetBounds(PreviewPanel->Left() + btnSetup->Left(), PreviewPanel->Top() + PreviewPanel->Height() + 5,
                        SetupPanel->Width(), SetupPanel->Height());
  SetupPanel->SetPageSetup(&FPageSetup);
  SetupPanel->Show();
}

void TPrinterForm::btnPrintClick(TObject*) {
  // The range is set anew for each print, since the number of pages may have changed since the
  // last one; it begins as the whole document.
  PrintDialog->Options = TPrintDialogOptions{poPrintToFile, poPageNums, poWarning};
  PrintDialog->MinPage = 1;
  PrintDialog->MaxPage = Preview->NumPages();
  PrintDialog->FromPage = 1;
  PrintDialog->ToPage = Preview->NumPages();
  if (!PrintDialog->Execute()) return;
  TPrintListHourglass hourglass;
  if (PrintDialog->PrintRange == prPageNums)
    Preview->PrintRange(PrintDialog->FromPage, PrintDialog->ToPage);
  else
    Preview->Print();
}

void TPrinterForm::PreviewPageChange(TObject*, int32_t Page) {
  // The language text takes the page first and the page count second, an order translations have
  // to keep.
  lblPage->SetCaption(Format(LoadLangStr(6816), Page, Preview->NumPages()));
}

void TPrinterForm::PreviewZoom(TObject*, int32_t Zoom) { lblZoom->SetCaption(Format(LoadLangStr(6817), Zoom)); }

// Acts only while the preview is shown. Keys it handles are set to 0 so that the focused control
// doesn't get them too; F and W without Alt return early and pass through unchanged.
void TPrinterForm::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (!FPreviewShown) return;
  bool alt = Shift.Contains(ssAlt);
  switch (Key) {
    case VK_ESCAPE: btnPreviewClick(this); break;
    case VK_PRIOR: Preview->PrevPage(); break;
    case VK_NEXT: Preview->NextPage(); break;
    case VK_HOME: Preview->FirstPage(); break;
    case VK_END: Preview->LastPage(); break;
    case 'F':
      if (!alt) return;
      Preview->FitToPage();
      break;
    case 'W':
      if (!alt) return;
      Preview->FitToWidth();
      break;
    default: return;
  }
  Key = 0;
}

// ---------------------------------------------------------------------------------
// Settings.

void TPrinterForm::LoadSettings() {
  const std::string base = SettingsKey + "\\Printer";
  {
    TPrintSettingsReader r(base);
    // The check box handler is still held back by FLoading, so the grid's mode is set directly. It
    // must be set before the sort column, which is stored in a different place for each mode. The
    // column is a grid position, not an entry, and fits the column order restored below.
    ckbMultiSort->SetChecked(r.Bool("MultiSort", false));
    Grid->SetMultiSort(ckbMultiSort->Checked());
    ckbAutoSize->SetChecked(r.Bool("AutoSize", false));
    Grid->SetSortDirection(r.Int("SortDirection", 0, 0, 1) == 1 ? sdDescending : sdAscending);
    SetCurrentSortColumn(r.Int("SortColumn", -1, -1, PrintColumnCount - 1));
  }
  // Column kinds by position: a kind read once; an unknown or repeated id is skipped.
  std::array<bool, PrintColumnCount> placed{};
  std::vector<std::string> headers(PrintColumnCount);
  for (int32_t n = 0; n < PrintColumnCount; ++n) headers[size_t(n)] = Grid->Cells(n, 0);
  for (int32_t n = 0; n < PrintColumnCount; ++n) {
    TPrintSettingsReader r(base + "\\Columns\\Col" + std::to_string(n));
    if (!r.Open()) continue;
    // Without a stored ID position 0 is taken as the number column, while elsewhere -1 matches no
    // entry and the position is skipped.
    int32_t id = r.Int("ID", n == 0 ? 96 : -1);
    int32_t entry = -1;
    for (int32_t e = 0; e < PrintColumnCount; ++e)
      if (PrintColumnKinds[size_t(e)].Id == id) entry = e;
    // The last test keeps the number column at position 0 and every other column out of it.
    if (entry < 0 || placed[size_t(entry)] || (n == 0) != (entry == 0)) continue;
    placed[size_t(entry)] = true;
    if (n > 0) {
      // Whatever kind held position n goes where this kind was.
      std::string text = LoadLangStr(PrintColumnKinds[size_t(entry)].Id);
      // The two headers change places, so no column is lost or doubled. With Artist, Title and
      // Album at positions 1 to 3 and Album stored for position 2, Title moves to 3 and Album
      // takes 2. Moving headers alone is enough because the grid has no list rows yet.
      for (int32_t c = 1; c < PrintColumnCount; ++c)
        if (Grid->Cells(c, 0) == text && c != n) {
          Grid->SetCells(c, 0, Grid->Cells(n, 0));
          break;
        }
      Grid->SetCells(n, 0, text);
    }
    int32_t width = r.Int("Width", Grid->ColWidths(n), 0, 10000);
    Grid->SetColWidths(n, width);
    FRememberedWidth[size_t(entry)] = width;
    // This sets only the check mark; the column is hidden or shown by the comboColumnsChange call
    // that ends Loaded.
    SetColumnChecked(entry, r.Bool("Visible", ColumnChecked(entry)));
  }
  TGmFontRecord gridFont = GmFontRecordOf(Grid->Font());
  ReadPrintFont(base + "\\Font", gridFont);
  GmApplyFont(Grid->Font(), gridFont);
  Grid->FixedFont()->Assign(Grid->Font());
  {
    TPrintSettingsReader r(base + "\\Preview");
    TListPageSetup& ps = FPageSetup;
    // The range is checked before the value is narrowed to a byte; otherwise a stored 256 would
    // wrap round to 0 and pass as valid.
    ps.Orientation = uint8_t(r.Int("Orientation", ps.Orientation, 0, 1));
    Preview->SetOrientation(ps.Orientation ? gmLandscape : gmPortrait);
    ps.Measurement = uint8_t(r.Int("Measurement", ps.Measurement, 0, 3));
    ps.Left = r.Int("Left", ps.Left, 0, 100000);
    ps.Top = r.Int("Top", ps.Top, 0, 100000);
    ps.Width = r.Int("Width", ps.Width, 0, 100000);
    ps.Height = r.Int("Height", ps.Height, 0, 100000);
    ps.Stretched = r.Bool("Stretched", ps.Stretched);
    ps.GridLines = r.Bool("GridLines", ps.GridLines);
  }
  {
    TPrintSettingsReader r(base + "\\Preview\\Margins");
    // Only the visibility and colour of the margins are stored, not their sizes.
    Preview->Margins().Show = r.Bool("Show", Preview->Margins().Show);
    Preview->Margins().PenColor = r.Int("Color", Preview->Margins().PenColor);
  }
  {
    TPrintSettingsReader r(base + "\\Preview\\Title");
    FPageSetup.ShowTitle = r.Bool("Show", FPageSetup.ShowTitle);
    FPageSetup.TitleAlignment = uint8_t(r.Int("Alignment", FPageSetup.TitleAlignment, 0, 2));
    FPageSetup.TitleText = r.Str("Text", FPageSetup.TitleText);
  }
  ReadPrintFont(base + "\\Preview\\Title\\Font", FPageSetup.TitleFont);
  for (int32_t b = 0; b < 2; ++b) {
    const std::string key = base + (b == 0 ? "\\Preview\\Header" : "\\Preview\\Footer");
    TGmHeaderFooter& band = b == 0 ? Preview->Header() : Preview->Footer();
    TPrintSettingsReader r(key);
    band.Visible = r.Bool("Show", band.Visible);
    // The check from 0 to 2 keeps a stored number from becoming an alignment the type doesn't
    // have.
    band.Alignment = TGmAlignment(r.Int("Alignment", band.Alignment, 0, 2));
    band.Caption = r.Str("Text", band.Caption);
    band.ShowLine = r.Bool("ShowLine", band.ShowLine);
    band.PenColor = r.Int("LineColor", band.PenColor);
    band.PenWidth = r.Int("LineWidth", band.PenWidth, 1, 10);
    ReadPrintFont(key + "\\Font", band.Font);
  }
}

// Writes the names and number codes LoadSettings reads, so both have to be changed together. A key
// that can't be opened is passed over and the rest are still written.
void TPrinterForm::SaveSettings() {
  const std::string base = SettingsKey + "\\Printer";
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (reg.OpenKey(base, true)) {
    reg.WriteBool("MultiSort", Grid->MultiSort());
    reg.WriteBool("AutoSize", ckbAutoSize->Checked());
    reg.WriteInteger("SortDirection", Grid->SortDirection() == sdDescending ? 1 : 0);
    reg.WriteInteger("SortColumn", CurrentSortColumn());
    reg.CloseKey();
  }
  // Goes by grid position, so the key number records the column order and the ID says which column
  // stands there. An entry is found by its header text; position 0 keeps entry 0.
  for (int32_t n = 0; n < Grid->ColCount(); ++n) {
    int32_t entry = 0;
    if (n > 0)
      for (int32_t e = 1; e < PrintColumnCount; ++e)
        if (LoadLangStr(PrintColumnKinds[size_t(e)].Id) == Grid->Cells(n, 0)) entry = e;
    if (!reg.OpenKey(base + "\\Columns\\Col" + std::to_string(n), true)) continue;
    bool hidden = Grid->IsHiddenColumn(n);
    reg.WriteInteger("ID", PrintColumnKinds[size_t(entry)].Id);
    reg.WriteBool("Visible", !hidden);
    // A hidden column's own width in the grid isn't the one to keep, so the width it had before
    // hiding is saved and it comes back at that size when shown in a later session.
    reg.WriteInteger("Width", hidden ? FRememberedWidth[size_t(entry)] : Grid->ColWidths(n));
    reg.CloseKey();
  }
  WritePrintFont(base + "\\Font", GmFontRecordOf(Grid->Font()));
  const TListPageSetup& ps = FPageSetup;
  if (reg.OpenKey(base + "\\Preview", true)) {
    reg.WriteInteger("Orientation", ps.Orientation);
    reg.WriteInteger("Measurement", ps.Measurement);
    reg.WriteInteger("Left", ps.Left);
    reg.WriteInteger("Top", ps.Top);
    reg.WriteInteger("Width", ps.Width);
    reg.WriteInteger("Height", ps.Height);
    reg.WriteBool("Stretched", ps.Stretched);
    reg.WriteBool("GridLines", ps.GridLines);
    reg.CloseKey();
  }
  if (reg.OpenKey(base + "\\Preview\\Margins", true)) {
    reg.WriteBool("Show", Preview->Margins().Show);
    reg.WriteInteger("Color", Preview->Margins().PenColor);
    reg.CloseKey();
  }
  if (reg.OpenKey(base + "\\Preview\\Title", true)) {
    reg.WriteBool("Show", ps.ShowTitle);
    reg.WriteInteger("Alignment", ps.TitleAlignment);
    reg.WriteString("Text", ps.TitleText);
    reg.CloseKey();
  }
  WritePrintFont(base + "\\Preview\\Title\\Font", ps.TitleFont);
  for (int32_t b = 0; b < 2; ++b) {
    const std::string key = base + (b == 0 ? "\\Preview\\Header" : "\\Preview\\Footer");
    const TGmHeaderFooter& band = b == 0 ? Preview->Header() : Preview->Footer();
    if (reg.OpenKey(key, true)) {
      reg.WriteBool("Show", band.Visible);
      reg.WriteInteger("Alignment", band.Alignment);
      reg.WriteString("Text", band.Caption);
      reg.WriteBool("ShowLine", band.ShowLine);
      reg.WriteInteger("LineColor", band.PenColor);
      reg.WriteInteger("LineWidth", band.PenWidth);
      reg.CloseKey();
    }
    WritePrintFont(key + "\\Font", band.Font);
  }
}
