/*
 * Adapts a list box to the TListControl interface. Callers tell the lists apart by ListTag, while
 * calls about rows, selection and display go to the wrapped box.
 */
#pragma once
// The main window's owner-drawn list boxes as the list operations see them.
#include "lists/ListHost.h"

// Declared only, so that users of this header do not pull in the control's own header.
class TMMListBox;

class TMMListBoxControl : public TListControl {
 public:
  // Tag: the list's list index.
  TMMListBoxControl(TMMListBox* Box, int32_t Tag) : FBox(Box), FTag(Tag) {}
  TMMListBox* Box() const { return FBox; }

  int32_t ListTag() override { return FTag; }
  TStrings* Items() override;
  bool MultiSelect() override;
  bool Enabled() override;
  void SetFocus() override;
  int32_t ItemIndex() override;
  void SetItemIndex(int32_t Index) override;
  int32_t TopIndex() override;
  void SetTopIndex(int32_t Index) override;
  bool Selected(int32_t Index) override;
  void SetSelected(int32_t Index, bool Value) override;
  int32_t SelCount() override;
  std::vector<int32_t> SelectedItems() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  int32_t ItemHeight() override;
  int32_t ClientHeight() override;
  int32_t VisibleRows() override;
  int32_t HighLightIndex(int32_t Slot) override;
  void SetHighLight(int32_t Slot, int32_t Index, TColor FontColor) override;
  void RepaintLine(int32_t Index, int32_t Left) override;
  bool Focused() override;
  int32_t ClientWidth() override;
  void Invalidate() override;

 private:
  // Not owned: nothing here deletes it or checks it for null, so the box must outlive this object.
  TMMListBox* FBox;
  int32_t FTag;
};
