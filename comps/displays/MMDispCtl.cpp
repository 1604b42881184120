/*
 * Runs the mouse readout and the column selection of a window-less control, with the subclass
 * supplying text, area and layout. A left press sets the readout mode, DrawInfo redraws the box at
 * each move, and EndInfo puts the covered pixels back and frees the saved area. A right drag goes
 * through FSel, which calls back into Selecting and SelectEnd to store the range and raise the
 * events. FLock guards the DIB, the saved area and the range; SetSelection and BevelChanged let go
 * of it before they repaint or pass the change on.
 */
#include "MMDispCtl.h"

#include <algorithm>

#include "vcl/Forms.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS(TMMDisplayControl)

using TGuard = std::lock_guard<std::recursive_mutex>;

void TMMDisplayControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_PAINT) {
    // The display's lock comes before the canvas lock that painting takes.
    TGuard G(FLock);
    inherited::WndProc(Message);
    return;
  }
  inherited::WndProc(Message);
}

// A point outside the drawing area only puts the saved pixels back; EndInfo takes the box away
// like this, with (-1, -1).
void TMMDisplayControl::DrawInfo(int32_t X, int32_t Y) {
  TGuard G(FLock);
  if (!InfoMode()) return;
  TMMDIBCanvas* DIB = DIBCanvas();
  const TRect D = InfoArea();
  DrawOnDIB(DIB, [&] {
    if (X < D.left || X >= D.right || Y < D.top || Y >= D.bottom) {
      FSave.Restore(DIB);
    } else {
      const std::string Text = InfoText(X, Y);
      TFont* Font = DIB->Font();
      Font->SetName("MS Sans Serif");
      Font->SetSize(8);
      Font->SetStyle(TFontStyles{});
      Font->SetColor(clInfoText);
      const int32_t TW = DIB->TextWidth(Text), TH = DIB->TextHeight(Text), B = GetBevelExtent();
      // The client point loses the bevel and the scale's width to become a DIB point: X 100 with a
      // bevel of 2 and a scale of 32 gives 66.
      const TRect Box = PlaceReadoutBox(X - B - InfoScaleWidth(), Y - B, TW, TH, D.right - D.left, D.bottom - D.top);
      // The old box goes before the new area is saved, or its pixels would be saved as picture and
      // come back later. The least size, ten W wide, spares the bitmap from growing with each
      // slightly longer text.
      FSave.Restore(DIB);
      FSave.Save(DIB, Box, TPoint{10 * DIB->TextWidth("W") + 4, DIB->TextHeight("W") + 2});
      DrawReadoutBox(DIB, Box, Text);
    }
  });
  PaintOnParent([this, DIB, D] {
    DrawOnDIB(DIB, [&] { DIB->BlitTo(FCanvas->Handle(), D, 0, 0); });
    AfterInfo();
  });
}

void TMMDisplayControl::EndInfo() {
  // Must run while FInfoMode is still set, since DrawInfo returns at once without it.
  if (Enabled()) DrawInfo(-1, -1);
  {
    TGuard G(FLock);
    FSave.Free();
    FInfoMode = false;
  }
  ClipCursor(nullptr);
  if (FSavedShowHint) SetShowHint(true);
  FSavedShowHint = false;
}

void TMMDisplayControl::EndInfoNow() {
  if (!InfoMode()) return;
  POINT P{};
  GetCursorPos(&P);
  const TPoint C = ScreenToClient(TPoint{P.x, P.y});
  // The coordinates share one parameter, 16 bits each; the masks keep a negative X from spilling
  // into Y.
  Perform(WM_LBUTTONUP, 0, LPARAM((C.x & 0xFFFF) | ((C.y & 0xFFFF) << 16)));
}

void TMMDisplayControl::RepaintNow() {
  if (GetCurrentThreadId() == MainThreadID) {
    Refresh();
  } else {
    Invalidate();
  }
}

void TMMDisplayControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!Designing() && Enabled()) {
    const TRect D = InfoArea();
    if (Button == mbLeft && FShowInfo) {
      const TPoint TL = ClientToScreen(TPoint{D.left, D.top});
      const TPoint BR = ClientToScreen(TPoint{D.right, D.bottom});
      RECT R{TL.x, TL.y, BR.x, BR.y};
      ClipCursor(&R);
      FInfoMode = true;
      FSavedShowHint = ShowHint();
      if (FSavedShowHint) {
        SetShowHint(false);
        Application->CancelHint();
        Update();
      }
      // An accelerated scroll moves the window's pixels and not the DIB's, so the DIB takes its
      // picture from the screen before the first box is drawn.
      if (InfoFromScreen()) {
        TGuard G(FLock);
        TMMDIBCanvas* DIB = DIBCanvas();
        DIB->BeginDraw();
        CopyScreenToDIB(this, DIB, D);
        DIB->EndDraw();
      }
      DrawInfo(X, Y);
    } else if (Button == mbRight && SelectionWanted() && !FSel.Dragging) {
      TRect Inner;
      GetInnerRect(Inner);
      if (X >= Inner.left && X < Inner.right && Y >= Inner.top && Y < Inner.bottom) {
        // The parent's window holds the mouse for a window-less control.
        if (Parent() && Parent()->HandleAllocated()) SetCapture(Parent()->Handle());
        FSel.Down(this, *this, X, D.left, D.right - D.left);
      }
    }
  }
  inherited::MouseDown(Button, Shift, X, Y);
}

void TMMDisplayControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const TRect D = InfoArea();
  if (FSel.Dragging) {
    X = FSel.Drag(this, *this, X, D.left, D.right - D.left);
  } else if (!Designing() && !InfoMode() && Selects()) {
    FSel.Hover(this, X, D.left, SelectionWanted());
  }
  inherited::MouseMove(Shift, X, Y);
  if (FShowInfo && InfoMode()) DrawInfo(X, Y);
}

void TMMDisplayControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && InfoMode()) EndInfo();
  if (Button == mbRight && FSel.Dragging) {
    ReleaseCapture();
    FSel.Up(this, *this);
  }
  inherited::MouseUp(Button, Shift, X, Y);
}

void TMMDisplayControl::SetSelection(int32_t Start, int32_t End, bool Redraw) {
  bool Changed;
  {
    TGuard G(FLock);
    const TRect D = InfoArea();
    Changed = FSel.Set(Start, End, D.right - D.left);
  }
  if (Redraw && Changed) Refresh();
}

void TMMDisplayControl::Selecting(int32_t Min, int32_t Max) {
  SetSelection(Min, Max, true);
  if (OnSelecting) OnSelecting(this, Min, Max);
}

void TMMDisplayControl::SelectEnd(int32_t Min, int32_t Max) {
  // No redraw here: Selecting has painted the range during the drag.
  SetSelection(Min, Max, false);
  if (OnSelectEnd) OnSelectEnd(this, Min, Max);
}

void TMMDisplayControl::DrawSelection(TMMDIBCanvas* DIB, bool Filled, bool Invert, TColor Colour) {
  // SelEnd is drawn as part of the range: 10 to 20 covers 11 columns.
  const int32_t First = FSel.SelStart, Last = FSel.SelEnd, Rows = DIB->Height();
  if (First < 0 || Last < 0) return;
  DIB->SetDrawColor(Colour);
  if (Filled && Invert) {
    DIB->DIBInvertRect(TRect{First, 0, Last + 1, Rows});
  } else if (Filled) {
    DIB->DIBFillRect(TRect{First, 0, Last + 1, Rows});
  } else {
    DIB->DIBHLineDashed(First, Last + 1, 0);
    DIB->DIBHLineDashed(First, Last + 1, Rows - 1);
    DIB->DIBVLineDashed(First, 0, Rows);
    DIB->DIBVLineDashed(Last, 0, Rows);
  }
}

void TMMDisplayControl::ScrollAreaLeft(int32_t BarWidth) {
  if (!Parent() || !Parent()->HandleAllocated()) return;
  const TRect D = InfoArea();
  RECT R{Left() + D.left, Top() + D.top, Left() + D.right - std::max(BarWidth - 1, 0), Top() + D.bottom};
  // No invalidate flag is passed, so the column laid bare gets no paint request and the caller has
  // to draw it. A bar of 5 leaves the last 4 columns in place.
  ScrollWindowEx(Parent()->Handle(), -1, 0, &R, &R, nullptr, nullptr, 0);
}

void TMMDisplayControl::BevelChanged() {
  {
    std::lock_guard G(FLock);
    LayoutDisplay();
  }
  inherited::BevelChanged();
}

TRect TMMDisplayControl::ClientLessScales(bool SideScales, bool BottomScale) {
  TRect R = ClientRect();
  if (SideScales) {
    R.left += 32;
    R.right -= 32;
  }
  if (BottomScale) R.bottom -= 40;
  return R;
}

void TMMDisplayControl::ShiftPictureLeft(TMMDIBCanvas* DIB, bool Accelerate, int32_t BarWidth, int32_t Columns,
                                         int32_t Rows) {
  if (Accelerate)
    ScrollAreaLeft(BarWidth);
  else
    DIB->DIBCopyRect(DIB->Surface(), 0, 0, Columns - 1, Rows, 1, 0);
}
