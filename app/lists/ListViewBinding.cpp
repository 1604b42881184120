/*
 * Connects the events of one list box and its header to the shared list views and list operations.
 * The constructor stores the list index in both controls' tags and sets the handlers; after that
 * each handler adds the list's tag or its control wrapper and passes the event on. Results go back
 * through the events' reference parameters, such as Key, Allow and Handled. The one state kept
 * between events is the header's last pressed position.
 */
#include "lists/ListViewBinding.h"

#include "controls/MMLstBox.h"
#include "lists/ListViews.h"
#include "lists/MainLists.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

TListViewBinding::TListViewBinding(TListViews& Views, TMainLists& Lists, TMMListBox* Box, TPaintBox* Header,
                                   int32_t ListIndex)
    : FViews(Views), FLists(Lists), FBox(Box), FHeader(Header), FControl(Box, ListIndex) {
  Box->SetTag(ListIndex);
  Box->OnDrawItem = TDrawItemEvent(this, &TListViewBinding::DrawItem);
  Box->OnDrawBackGround = MMLstBox::TMMDrawBackGround(this, &TListViewBinding::DrawBackGround);
  // The ripper list alone has a check column, so the other boxes get neither the shifted item
  // start nor the mouse filter.
  if (ListIndex == liRipper) {
    Box->OnMeasureListItem = TMMMeasureListItemEvent(this, &TListViewBinding::MeasureListItem);
    Box->OnAllowMouse = TMMAllowMouse(this, &TListViewBinding::AllowMouse);
  }
  Box->OnFocusChanged = TNotifyEvent(this, &TListViewBinding::FocusChanged);
  Box->OnKeyDown = TKeyEvent(this, &TListViewBinding::KeyDown);
  Box->OnKeyUp = TKeyEvent(this, &TListViewBinding::KeyUp);
  Box->OnKeyPress = TKeyPressEvent(this, &TListViewBinding::KeyPress);
  Box->OnExit = TNotifyEvent(this, &TListViewBinding::Exit);
  Box->OnMouseWheelDown = TMouseWheelUpDownEvent(this, &TListViewBinding::WheelDown);
  Box->OnMouseWheelUp = TMouseWheelUpDownEvent(this, &TListViewBinding::WheelUp);
  if (Header) {
    Header->SetTag(ListIndex);
    Header->OnPaint = TNotifyEvent(this, &TListViewBinding::HeaderPaint);
    Header->OnClick = TNotifyEvent(this, &TListViewBinding::HeaderClick);
    Header->OnDblClick = TNotifyEvent(this, &TListViewBinding::HeaderDblClick);
    Header->OnMouseDown = TMouseEvent(this, &TListViewBinding::HeaderMouseDown);
    Header->OnMouseMove = TMouseMoveEvent(this, &TListViewBinding::HeaderMouseMove);
    Header->OnMouseUp = TMouseEvent(this, &TListViewBinding::HeaderMouseUp);
    // The column menu is the header's own (opened by the right button's release), so the
    // window's menu never opens over it as well.
    Header->SetPopupMenu(Views.ColumnPopup());
  }
}

void TListViewBinding::DrawItem(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState) {
  FViews.ListBoxDrawItem(&FControl, FBox->Canvas(), Index, Rect);
}

// A disabled box is filled with its disabled colour, and the views draw no column lines on it.
void TListViewBinding::DrawBackGround(TObject*, TRect Rect) {
  FViews.ListBoxDrawBackGround(&FControl, FBox->Canvas(), Rect,
                               FBox->Enabled() ? FBox->Color() : FBox->DisabledColor());
}

// The left edge goes in as a width and comes back 13 pixels larger when the list has entries, so 0
// becomes 13; an empty list keeps it.
void TListViewBinding::MeasureListItem(TObject*, DRAWITEMSTRUCT* Item) {
  // The columns start right of the check images.
  Item->rcItem.left = FViews.ListBoxMeasureItem(&FControl, Item->rcItem.left);
}

// A left press on a check image is carried out inside this call, which then answers false.
void TListViewBinding::AllowMouse(TObject*, TMouseButton Button, int32_t X, int32_t Y, bool& Allow) {
  Allow = FViews.RipperListAllowMouse(&FControl, Button, X, Y);
}

void TListViewBinding::FocusChanged(TObject*) { FViews.ListBoxFocusChanged(FControl.ListTag(), FBox->Focused()); }

// Setting Key to 0 is the VCL's sign that the key has been dealt with, so the box does not act on
// it as well.
void TListViewBinding::KeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (FViews.ListBoxKeyDown(FControl.ListTag(), Key, Shift)) Key = 0;
}

void TListViewBinding::KeyUp(TObject*, WORD& Key, TShiftState) { FViews.ListBoxKeyUp(FControl.ListTag(), Key); }

void TListViewBinding::KeyPress(TObject*, char& Key) {
  // A zero Key was already consumed and is not passed on.
  if (Key && FViews.ListBoxKeyPress(FControl.ListTag(), std::string(1, Key))) Key = 0;
}

void TListViewBinding::Exit(TObject*) { FViews.ListBoxExit(); }

void TListViewBinding::WheelDown(TObject*, TShiftState, TPoint, bool& Handled) {
  FLists.ListBoxMouseWheelDown(FControl.ListTag(), Handled);
}

void TListViewBinding::WheelUp(TObject*, TShiftState, TPoint, bool& Handled) {
  FLists.ListBoxMouseWheelUp(FControl.ListTag(), Handled);
}

void TListViewBinding::HeaderPaint(TObject*) {
  FViews.ListHeaderPaint(FControl.ListTag(), FHeader->Canvas(), FHeader->Width(), FHeader->Height());
}

void TListViewBinding::HeaderClick(TObject*) { FViews.ListHeaderClick(FControl.ListTag()); }

// The double click event brings no position, so the column is found from the X that
// HeaderMouseDown stored last.
void TListViewBinding::HeaderDblClick(TObject*) { FViews.ListHeaderDblClick(FControl.ListTag(), FLastHeaderX); }

void TListViewBinding::HeaderMouseDown(TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  FLastHeaderX = X;
  FViews.ListHeaderMouseDown(FControl.ListTag(), Button, Shift, X, Y);
}

void TListViewBinding::HeaderMouseMove(TObject*, TShiftState Shift, int32_t X, int32_t Y) {
  FViews.ListHeaderMouseMove(FControl.ListTag(), Shift, X, Y);
}

void TListViewBinding::HeaderMouseUp(TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  FViews.ListHeaderMouseUp(FControl.ListTag(), Button, Shift, X, Y);
}
