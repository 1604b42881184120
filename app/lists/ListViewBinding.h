#pragma once
// Binds one of the main window's list boxes and its header to the list views and the
// list operations: drawing, the background, the ripper list's check column, focus,
// keys and wheel, and the header's painting, clicks and mouse. The main window makes
// one per list box; tests and the benchmark bind their own list boxes the same way.
#include <cstdint>

#include "lists/ListBoxControl.h"
#include "vcl/Controls.h"

class TListViews;
class TMainLists;
class TMMListBox;
class TPaintBox;

class TListViewBinding {
 public:
  // Header may be nil. The binding must live as long as the controls' events may fire.
  TListViewBinding(TListViews& Views, TMainLists& Lists, TMMListBox* Box, TPaintBox* Header, int32_t ListIndex);
  TMMListBoxControl* Control() { return &FControl; }
  TPaintBox* Header() const { return FHeader; }

 private:
  void DrawItem(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State);
  void DrawBackGround(TObject* Sender, TRect Rect);
  void MeasureListItem(TObject* Sender, DRAWITEMSTRUCT* Item);
  void AllowMouse(TObject* Sender, TMouseButton Button, int32_t X, int32_t Y, bool& Allow);
  void FocusChanged(TObject* Sender);
  void KeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void KeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void KeyPress(TObject* Sender, char& Key);
  void Exit(TObject* Sender);
  void WheelDown(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void WheelUp(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void HeaderPaint(TObject* Sender);
  void HeaderClick(TObject* Sender);
  void HeaderDblClick(TObject* Sender);
  void HeaderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void HeaderMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void HeaderMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

  TListViews& FViews;
  TMainLists& FLists;
  TMMListBox* FBox;
  TPaintBox* FHeader;
  TMMListBoxControl FControl;
  int32_t FLastHeaderX = 0;
};
