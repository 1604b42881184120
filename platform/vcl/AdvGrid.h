#pragma once
// The string grid of the component pack: a table of text cells with one fixed header row,
// columns that can be hidden (a hidden column keeps its real index; the displayed index
// skips it), moved (the cells and widths move with it), sized to their contents and
// sorted by a header click, by one column or by a list of columns (multi-sort), and
// written to files in six forms.
//
// Sorting recognises a column of numbers and a column of "m:ss" or "h:mm:ss" times
// (compared as durations); any other column compares its texts with the case-insensitive
// collation. Empty cells come first. Rows keep their order among equal keys.
//
// Every export holds the shown columns in displayed order and every row, in UTF-8, and
// is written as a new file put in the place of the old one; a failure leaves the old
// file as it was and raises Exception ("Cannot create file " + name).
//
// Threads: the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

enum TSortDirection { sdAscending, sdDescending };

class TAdvStringGrid;
using TCanSortEvent = TDelegate<void(TObject* Sender, int32_t ACol, bool& DoSort)>;
using TClickSortEvent = TDelegate<void(TObject* Sender, int32_t ACol)>;
using TColumnMoveEvent = TDelegate<void(TObject* Sender, int32_t ACol, bool& Allow)>;
using TColumnMovedEvent = TDelegate<void(TObject* Sender, int32_t FromIndex, int32_t ToIndex)>;
using TClickCellEvent = TDelegate<void(TObject* Sender, int32_t ARow, int32_t ACol)>;
using TEndColumnSizeEvent = TDelegate<void(TObject* Sender, int32_t ACol)>;

class TAdvStringGrid : public TCustomControl {
  MM_DECLARE_CLASS(TAdvStringGrid, TCustomControl)
 public:
  explicit TAdvStringGrid(TComponent* AOwner);
  ~TAdvStringGrid() override;

  // Real indexes, hidden columns counted.
  int32_t ColCount() const { return int32_t(FCols.size()); }
  void SetColCount(int32_t Value);
  int32_t RowCount() const { return int32_t(FRows.size()); }
  void SetRowCount(int32_t Value);
  int32_t FixedRows() const { return 1; }
  std::string Cells(int32_t ACol, int32_t ARow) const;
  void SetCells(int32_t ACol, int32_t ARow, const std::string& Value);
  int32_t ColWidths(int32_t ACol) const;
  void SetColWidths(int32_t ACol, int32_t Value);
  int32_t RowHeights(int32_t ARow) const {
    (void)ARow;
    return FDefaultRowHeight;
  }
  int32_t DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int32_t Value) { FDefaultRowHeight = Value; }

  void HideColumn(int32_t ACol);
  void UnHideColumn(int32_t ACol);
  bool IsHiddenColumn(int32_t ACol) const;
  int32_t NumHiddenColumns() const;
  // The shown columns, left to right.
  int32_t VisibleColCount() const { return ColCount() - NumHiddenColumns(); }
  // Displayed index -> real index, and back (-1 for a hidden column).
  int32_t RealColIndex(int32_t ADisplCol) const;
  int32_t DisplColIndex(int32_t ARealCol) const;
  // Moves real column FromIndex to ToIndex, cells and width with it; asks OnColumnMove
  // and reports OnColumnMoved.
  void MoveColumn(int32_t FromIndex, int32_t ToIndex);

  // The sort column (-1 unsorted) and direction; in multi-sort mode the sort-index list
  // holds the columns, first key first.
  int32_t SortColumn() const { return FSortColumn; }
  void SetSortColumn(int32_t Value) { FSortColumn = Value; }
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection Value) { FSortDirection = Value; }
  bool MultiSort() const { return FMultiSort; }
  void SetMultiSort(bool Value) { FMultiSort = Value; }
  std::vector<int32_t>& SortIndexes() { return FSortIndexes; }
  // Sorts the rows below the header by the sort column, or by the sort-index list.
  void QSort();
  void QSortIndexed();
  // A click on the header of a column, as the mouse gives it: OnCanSort, then sorting
  // (the same column again turns the direction), then OnClickSort.
  void ClickSort(int32_t ACol);
  // A click on a cell (the top-left cell too), as the mouse gives it.
  void ClickCell(int32_t ACol, int32_t ARow);
  // Sizes every shown column to its widest text plus a margin.
  void AutoSizeColumns(bool DoFixedCols, int32_t Padding);

  TFont* Font() const { return FFont; }
  TFont* FixedFont() const { return FFixedFont; }
  TColor FixedColor() const { return FFixedColor; }
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char Value) { FDelimiter = Value; }

  // The exports: tab-separated text, fixed-width text, delimited text, an Office Open XML
  // workbook, an OpenDocument text, an HTML document.
  void SaveToFile(const std::string& FileName) const;
  void SaveToASCII(const std::string& FileName) const;
  void SaveToCSV(const std::string& FileName) const;
  void SaveToXLSX(const std::string& FileName) const;
  void SaveToODT(const std::string& FileName) const;
  void SaveToHTML(const std::string& FileName) const;
  // The same forms as bytes.
  std::string TabText() const;
  std::string FixedWidthText() const;
  std::string CSVText() const;
  std::string XLSXBytes() const;
  std::string ODTBytes() const;
  std::string HTMLText() const;

  TCanSortEvent OnCanSort;
  TClickSortEvent OnClickSort;
  TColumnMoveEvent OnColumnMove;
  TColumnMovedEvent OnColumnMoved;
  TClickCellEvent OnClickCell;
  TEndColumnSizeEvent OnEndColumnSize;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  struct TColumn {
    int32_t Width = 64;
    bool Hidden = false;
  };
  // The real indexes of the shown columns, left to right.
  std::vector<size_t> ShownColumns() const;
  void SortBy(const std::vector<int32_t>& Keys);
  // The text forms are made row by row into Out; Spill, called after each row, may take
  // the bytes away, so that a large export never stands in memory whole.
  using TExportSpill = std::function<void(std::string& Out)>;
  using TExportMaker = void (TAdvStringGrid::*)(std::string& Out, const TExportSpill& Spill) const;
  void MakeTabText(std::string& Out, const TExportSpill& Spill) const;
  void MakeFixedWidthText(std::string& Out, const TExportSpill& Spill) const;
  void MakeCSVText(std::string& Out, const TExportSpill& Spill) const;
  void MakeHTMLText(std::string& Out, const TExportSpill& Spill) const;
  std::string ExportText(TExportMaker Maker) const;
  void WriteExport(const std::string& FileName, const std::string& Data) const;
  void WriteExport(const std::string& FileName, TExportMaker Maker) const;

  std::vector<TColumn> FCols;
  std::vector<std::vector<std::string>> FRows;  // [row][real column]
  int32_t FDefaultRowHeight = 16;
  int32_t FSortColumn = -1;
  TSortDirection FSortDirection = sdAscending;
  bool FMultiSort = false;
  std::vector<int32_t> FSortIndexes;
  TFont* FFont;
  TFont* FFixedFont;
  TColor FFixedColor = clBtnFace;
  char FDelimiter = ',';
};
