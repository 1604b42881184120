#pragma once
// The grid as the outline control stands on it: one column as wide as the window, rows
// of DefaultRowHeight numbered from 0, a current row (Row) that the mouse and the keys
// move and that is kept in view, the first row shown (TopRow) on a vertical scroll
// bar, and DrawCell for each row that shows.
//
// Threads: the main thread (the grid's state belongs to its window).
#include <cstdint>

#include "vcl/Controls.h"

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;

class TCustomGrid : public TCustomControl {
  MM_DECLARE_CLASS(TCustomGrid, TCustomControl)
 public:
  explicit TCustomGrid(TComponent* AOwner);

  int32_t RowCount() const { return FRowCount; }
  void SetRowCount(int32_t Value);
  int32_t DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int32_t Value);
  // The first row shown, kept within 0..RowCount - VisibleRowCount.
  int32_t TopRow() const { return FTopRow; }
  void SetTopRow(int32_t Value);
  // The rows that show whole (at least one while any row exists).
  int32_t VisibleRowCount();
  // The current row; setting it asks SelectCell, repaints both rows, brings the new
  // one into view and clicks.
  int32_t Row() const { return FRow; }
  void SetRow(int32_t Value);
  int32_t Col() const { return 0; }
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);

  // The rectangle of a row in client coordinates; empty when it does not show.
  TRect CellRect(int32_t ACol, int32_t ARow);
  // The cell at a client point: column 0 and the row, or -1 for both outside the rows.
  void MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow);

 protected:
  virtual void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState);
  // Whether the current row may move to ARow.
  virtual bool SelectCell(int32_t ACol, int32_t ARow);
  virtual void TopLeftChanged() {}
  void InvalidateRow(int32_t ARow);
  void UpdateScrollBar();

  void Paint() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void WndProc(TMessage& Message) override;

  int32_t FRowCount = 5;
  int32_t FDefaultRowHeight = 24;
  int32_t FTopRow = 0;
  int32_t FRow = 0;
  TBorderStyle FBorderStyle = bsSingle;

 private:
  void MoveRow(int32_t Value);
  bool FUpdatingScrollBar = false;
};
