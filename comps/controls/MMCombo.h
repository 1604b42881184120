#pragma once
// The component set's combo box: the platform's combo box with the list box's colours
// and dotted focus frame on owner-drawn items, a drop-down list that may be wider than
// the control, a window made without a caption, and the selected item kept when the
// window is made again (a change of Sorted, for one).
//
// Threads: the GUI thread.
#include <cstdint>
#include <string>

#include "vcl/StdCtrls.h"

class TMMComboBox : public TComboBox {
  MM_DECLARE_CLASS(TMMComboBox, TComboBox)
 public:
  explicit TMMComboBox(TComponent* AOwner);

  // The colours and frame of owner-drawn items; plain fields (no repaint).
  bool FocusRect() const { return FFocusRect; }
  void SetFocusRect(bool Value) { FFocusRect = Value; }
  TColor FocusColor() const { return FFocusColor; }
  void SetFocusColor(TColor Value) { FFocusColor = Value; }
  TColor SelectedColor() const { return FSelectedColor; }
  void SetSelectedColor(TColor Value) { FSelectedColor = Value; }
  TColor SelectedFontColor() const { return FSelectedFontColor; }
  void SetSelectedFontColor(TColor Value) { FSelectedFontColor = Value; }
  // The drop-down list's width; 0 or below leaves the list as the platform makes it.
  // Writing 0 stores the control's current width.
  int32_t ListBoxWidth() const { return FListBoxWidth; }
  void SetListBoxWidth(int32_t Value);

  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;

 private:
  void DrawOwnerItem(const DRAWITEMSTRUCT& Item);
  void WidenList(HWND List);

  bool FFocusRect = true;
  TColor FFocusColor = clGray;
  TColor FSelectedColor = clHighlight;
  TColor FSelectedFontColor = clHighlightText;
  int32_t FListBoxWidth = -1;
  HWND FListHandle = nullptr;  // the drop-down list seen last
  // The selected item while there is no window: its index, text and object.
  int32_t FSavedItemIndex = -1;
  std::string FSavedItemText;
  TObject* FSavedItemObject = nullptr;
};
