/*
 * Shows a single column of equal-height rows and keeps its scroll position, current row and scroll
 * bar in step. Keys and the mouse move the current row through MoveRow, which asks SelectCell and
 * then scrolls by way of SetTopRow; scroll-bar messages go straight to SetTopRow and leave the
 * current row alone. Changes of row count, row height or window size pass the old top row through
 * SetTopRow again, so that it is clamped to the new limits. Paint then walks down from the top row
 * and hands each one to DrawCell.
 */
#include "vcl/Grids.h"

#include <algorithm>

MM_IMPLEMENT_CLASS(TCustomGrid)

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = TControlStyle{csCaptureMouse, csOpaque, csDoubleClicks, csClickEvents};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  SetBounds(0, 0, 320, 120);
}

void TCustomGrid::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style |= WS_VSCROLL;
  if (FBorderStyle == bsSingle) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomGrid::CreateWnd() {
  TCustomControl::CreateWnd();
  // UpdateScrollBar does nothing without a window, so rows set earlier reach the bar here.
  UpdateScrollBar();
}

void TCustomGrid::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // CreateParams reads the border only while the window is being made.
  RecreateWnd();
}

void TCustomGrid::SetRowCount(int32_t Value) {
  Value = std::max(Value, 0);
  if (FRowCount == Value) return;
  FRowCount = Value;
  // The current row is pulled back without SelectCell or Click: with row 7 current, a count of 5
  // makes it row 4. With no rows it rests at 0.
  if (FRow >= FRowCount) FRow = std::max(FRowCount - 1, 0);
  SetTopRow(FTopRow);
  UpdateScrollBar();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int32_t Value) {
  // At least 1, because the height is a divisor throughout.
  Value = std::max(Value, 1);
  if (FDefaultRowHeight == Value) return;
  FDefaultRowHeight = Value;
  SetTopRow(FTopRow);
  UpdateScrollBar();
  Invalidate();
}

int32_t TCustomGrid::VisibleRowCount() {
  int32_t whole = ClientHeight() / FDefaultRowHeight;
  return std::clamp(whole, FRowCount > 0 ? 1 : 0, FRowCount);
}

void TCustomGrid::SetTopRow(int32_t Value) {
  // With 20 rows of 24 pixels in a client height of 120, five show whole and the top row stops at
  // 15.
  int32_t top = std::clamp(Value, 0, std::max(FRowCount - std::max(ClientHeight() / FDefaultRowHeight, 1), 0));
  if (top == FTopRow) return;
  FTopRow = top;
  Invalidate();
  UpdateScrollBar();
  TopLeftChanged();
}

void TCustomGrid::SetRow(int32_t Value) {
  if (FRowCount == 0) return;
  MoveRow(std::clamp(Value, 0, FRowCount - 1));
}

// Value must already be a valid row. Moving to the row that is already current skips SelectCell
// but still scrolls it into view and clicks; a refusal by SelectCell does neither.
void TCustomGrid::MoveRow(int32_t Value) {
  if (Value != FRow) {
    if (!SelectCell(0, Value)) return;
    InvalidateRow(FRow);
    FRow = Value;
    InvalidateRow(FRow);
  }
  // Into view.
  if (FRow < FTopRow)
    SetTopRow(FRow);
  else if (FRow >= FTopRow + VisibleRowCount())
    SetTopRow(FRow - VisibleRowCount() + 1);
  Click();
}

bool TCustomGrid::SelectCell(int32_t, int32_t) { return true; }

TRect TCustomGrid::CellRect(int32_t ACol, int32_t ARow) {
  if (ACol != 0 || ARow < FTopRow || ARow >= FRowCount) return TRect{0, 0, 0, 0};
  // 64 bits, since a far row times the height can overflow 32; the test against the client height
  // makes the narrowing below fit.
  int64_t top = int64_t(ARow - FTopRow) * FDefaultRowHeight;
  if (top >= ClientHeight()) return TRect{0, 0, 0, 0};
  return TRect{0, int32_t(top), ClientWidth(), int32_t(top) + FDefaultRowHeight};
}

void TCustomGrid::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) {
  ACol = ARow = -1;
  if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return;
  int64_t row = int64_t(FTopRow) + Y / FDefaultRowHeight;
  if (row >= FRowCount) return;
  ACol = 0;
  ARow = int32_t(row);
}

void TCustomGrid::InvalidateRow(int32_t ARow) {
  if (!HandleAllocated()) return;
  TRect r = CellRect(0, ARow);
  if (r.right > r.left) InvalidateRect(FHandle, &r, FALSE);
}

void TCustomGrid::DrawCell(int32_t, int32_t, const TRect& ARect, TGridDrawState AState) {
  Canvas()->Brush()->SetColor(AState.Contains(gdSelected) ? clHighlight : FColor.load());
  Canvas()->FillRect(ARect);
}

void TCustomGrid::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(FFont);
  int32_t height = ClientHeight(), width = ClientWidth();
  bool focused = Focused();
  int32_t y = 0;
  for (int32_t row = FTopRow; row < FRowCount && y < height; ++row, y += FDefaultRowHeight) {
    TGridDrawState state;
    if (row == FRow) {
      state.Include(gdSelected);
      if (focused) state.Include(gdFocused);
    }
    TRect r{0, y, width, y + FDefaultRowHeight};
    // The clip is undone after each row; otherwise the next row would intersect with this one's
    // and come out empty.
    int32_t saved = SaveDC(c->Handle());
    IntersectClipRect(c->Handle(), r.left, r.top, r.right, r.bottom);
    DrawCell(0, row, r, state);
    RestoreDC(c->Handle(), saved);
  }
  // Below the rows, the grid's colour.
  if (y < height) {
    c->Brush()->SetColor(FColor.load());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(TRect{0, y, width, height});
  }
}

void TCustomGrid::UpdateScrollBar() {
  // Setting the scroll bar can show or hide it, which resizes the client area and comes back here
  // through WM_SIZE; the flag stops that recursion.
  if (!HandleAllocated() || FUpdatingScrollBar) return;
  FUpdatingScrollBar = true;
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  // The last row, inclusive: 20 rows and a page of 5 let the thumb reach 19 - 5 + 1 = 15, the same
  // limit as SetTopRow's.
  si.nMax = std::max(FRowCount - 1, 0);
  si.nPage = UINT(std::max(ClientHeight() / FDefaultRowHeight, 1));
  si.nPos = FTopRow;
  SetScrollInfo(FHandle, SB_VERT, &si, TRUE);
  FUpdatingScrollBar = false;
}

void TCustomGrid::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // A handler run by the inherited call may have set Key to 0 to swallow it.
  if (Key == 0 || FRowCount == 0) return;
  int32_t page = std::max(VisibleRowCount(), 1);
  switch (Key) {
    case VK_UP: SetRow(FRow - 1); break;
    case VK_DOWN: SetRow(FRow + 1); break;
    case VK_PRIOR:
      // Scrolling before moving keeps the current row at the same place on screen, except where
      // either is clamped.
      SetTopRow(FTopRow - page);
      SetRow(FRow - page);
      break;
    case VK_NEXT:
      SetTopRow(FTopRow + page);
      SetRow(FRow + page);
      break;
    case VK_HOME: SetRow(0); break;
    case VK_END: SetRow(FRowCount - 1); break;
    default: return;
  }
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (CanFocus() && !Focused()) SetFocus();
  if (Button == mbLeft) {
    int32_t col, row;
    MouseToCell(X, Y, col, row);
    if (row >= 0) MoveRow(row);
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Dragging with the button held moves the current row along, scrolling at the edges.
  if (FControlState.Contains(csLButtonDown) && Shift.Contains(ssLeft) && FRowCount > 0 && !Dragging()) {
    // Division truncates towards zero, so -5 / 24 would give the top row itself; a Y above the
    // window therefore names the row before it.
    int32_t row = Y < 0 ? FTopRow - 1 : FTopRow + Y / FDefaultRowHeight;
    row = std::clamp(row, 0, FRowCount - 1);
    // MoveRow clicks even for an unchanged row, so without this test each small movement would
    // click.
    if (row != FRow) MoveRow(row);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::WndProc(TMessage& M) {
  switch (M.Msg) {
    // Keeps a dialog from taking the arrow keys for moving the focus.
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS; return;
    case WM_VSCROLL: {
      int32_t page = std::max(ClientHeight() / FDefaultRowHeight, 1);
      switch (LOWORD(uintptr_t(M.WParam))) {
        case SB_LINEUP: SetTopRow(FTopRow - 1); break;
        case SB_LINEDOWN: SetTopRow(FTopRow + 1); break;
        case SB_PAGEUP: SetTopRow(FTopRow - page); break;
        case SB_PAGEDOWN: SetTopRow(FTopRow + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          // The 32-bit place: the message carries only 16 bits.
          SCROLLINFO si;
          si.fMask = SIF_TRACKPOS;
          if (GetScrollInfo(FHandle, SB_VERT, &si)) SetTopRow(si.nTrackPos);
          break;
        }
        case SB_TOP: SetTopRow(0); break;
        case SB_BOTTOM: SetTopRow(FRowCount); break;
      }
      M.Result = 0;
      return;
    }
    case WM_SIZE:
      TCustomControl::WndProc(M);
      // A taller window may allow a smaller top row: for 20 rows, going from 5 whole rows to 10
      // brings it from 15 to 10.
      SetTopRow(FTopRow);
      UpdateScrollBar();
      Invalidate();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::WndProc(M);
      // Only the current row is drawn with gdFocused.
      InvalidateRow(FRow);
      return;
    case WM_ERASEBKGND:
      M.Result = 1;  // Paint covers every pixel
      return;
  }
  TCustomControl::WndProc(M);
}
