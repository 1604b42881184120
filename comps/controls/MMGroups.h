#pragma once
// The tree of groups and play lists of the title archive: an outline with its own
// colours for the selection, a highlighted item for drop targets, separator items
// (a text holding "AB--------AB" shows no text), empty groups without data shown as
// folders, files dropped from the desktop, the mouse wheel and a focus-change event.
//
// Threads: the GUI thread.
#include <cstdint>
#include <string>

#include "MMListUtl.h"
#include "rtl/Delegate.h"
#include "vcl/Outline.h"
#include "win/ShellApi.h"

class TMMGroupList : public TOutline {
  MM_DECLARE_CLASS(TMMGroupList, TOutline)
 public:
  explicit TMMGroupList(TComponent* AOwner);

  // The dotted focus frame: the outline's draw-focus-rectangle option.
  bool FocusRect() const { return Options().Contains(ooDrawFocusRect); }
  void SetFocusRect(bool Value);
  TColor FocusColor() const { return FFocusColor; }
  void SetFocusColor(TColor Value) { SetColorField(FFocusColor, Value); }
  TColor SelectedColor() const { return FSelectedColor; }
  void SetSelectedColor(TColor Value) { SetColorField(FSelectedColor, Value); }
  TColor SelectedFontColor() const { return FSelectedFontColor; }
  void SetSelectedFontColor(TColor Value) { SetColorField(FSelectedFontColor, Value); }
  TColor HighLightFontColor() const { return FHighLightFontColor; }
  void SetHighLightFontColor(TColor Value) { SetColorField(FHighLightFontColor, Value); }
  TColor TreeColor() const { return FTreeColor; }
  void SetTreeColor(TColor Value) { SetColorField(FTreeColor, Value); }
  // The window accepts files dropped from the desktop.
  bool DragAccept() const { return FDragAccept; }
  void SetDragAccept(bool Value);
  // The item (1-based item index, -1 none) drawn in HighLightFontColor.
  int32_t HighLightIndex() const { return FHighLightIndex; }
  void SetHighLightIndex(int32_t Value);
  // Wheel turns not yet made into steps.
  int32_t WheelAccumulator = 0;
  // The open update brackets; callers repaint when it is back at 0.
  int32_t GetUpdateCount() const { return UpdateCount(); }
  int32_t GetExpandedCount() { return Model().GetExpandedCount(); }

  TNotifyEvent OnStartDrop;
  TMMFileDropEvent OnFileDrop;
  TNotifyEvent OnStopDrop;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnFocusChanged;

 protected:
  void WndProc(TMessage& Message) override;
  void CreateWnd() override;
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  // Hands a wheel turn to the control itself as CM_MOUSEWHEEL; its answer.
  LRESULT DoMouseWheelMsg(TShiftState Shift, WPARAM WParam, LPARAM LParam);
  virtual void DoFocusChanged();

 private:
  void SetColorField(TColor& Field, TColor Value);
  void DrawFocusFrame(const TRect& R);

  TColor FFocusColor = clGray;
  TColor FSelectedColor = clHighlight;
  TColor FSelectedFontColor = clHighlightText;
  TColor FHighLightFontColor = clHighlightText;
  TColor FTreeColor = clBlack;
  bool FDragAccept = false;
  int32_t FHighLightIndex = -1;
};
