/*
 * Hands calls on lists to one TMMListBox, mostly unchanged, so the list operations need not know
 * the box class. The layout values build on each other: ItemHeight is held at 1 or more, and
 * VisibleRows divides by it.
 */
#include "lists/ListBoxControl.h"

#include <algorithm>

#include "controls/MMLstBox.h"

TStrings* TMMListBoxControl::Items() { return FBox->Items(); }
bool TMMListBoxControl::MultiSelect() { return FBox->MultiSelect(); }
bool TMMListBoxControl::Enabled() { return FBox->Enabled(); }
void TMMListBoxControl::SetFocus() { FBox->SetFocus(); }
int32_t TMMListBoxControl::ItemIndex() { return FBox->ItemIndex(); }
void TMMListBoxControl::SetItemIndex(int32_t Index) { FBox->SetItemIndex(Index); }
int32_t TMMListBoxControl::TopIndex() { return FBox->TopIndex(); }
void TMMListBoxControl::SetTopIndex(int32_t Index) { FBox->SetTopIndex(Index); }
bool TMMListBoxControl::Selected(int32_t Index) { return FBox->Selected(Index); }
void TMMListBoxControl::SetSelected(int32_t Index, bool Value) { FBox->SetSelected(Index, Value); }
int32_t TMMListBoxControl::SelCount() { return FBox->SelCount(); }

std::vector<int32_t> TMMListBoxControl::SelectedItems() {
  TList* items = FBox->SelectedItems();
  std::vector<int32_t> out;
  // The pointer slots of the TList carry row numbers, not addresses, hence the cast back through
  // intptr_t.
  for (int32_t i = 0; i < items->Count(); ++i) out.push_back(int32_t(reinterpret_cast<intptr_t>(items->Items(i))));
  return out;
}

void TMMListBoxControl::BeginUpdate() { FBox->Items()->BeginUpdate(); }
void TMMListBoxControl::EndUpdate() { FBox->Items()->EndUpdate(); }
int32_t TMMListBoxControl::ItemHeight() { return std::max(1, FBox->ItemHeight()); }
int32_t TMMListBoxControl::ClientHeight() { return FBox->ClientHeight(); }
// Whole rows only: a height of 100 with rows of 16 gives 6, and the partly shown seventh is not
// counted.
int32_t TMMListBoxControl::VisibleRows() { return ClientHeight() / ItemHeight(); }
int32_t TMMListBoxControl::HighLightIndex(int32_t Slot) { return FBox->HighLightIndex(Slot); }

void TMMListBoxControl::SetHighLight(int32_t Slot, int32_t Index, TColor FontColor) {
  FBox->SetHighLightFontColors(Slot, FontColor);
  FBox->SetHighLightIndex(Slot, Index);
}

void TMMListBoxControl::RepaintLine(int32_t Index, int32_t Left) {
  if (!FBox->HandleAllocated()) return;
  // With a row from 0 to 200, Left -50 repaints from 150 on, and Left -300 is held at 0.
  TRect r = FBox->ItemRect(Index);
  // A negative left counts from the right edge.
  r.left = Left < 0 ? std::max(r.left, r.right + Left) : Left;
  // FALSE leaves the background unerased, so drawing the row must cover it.
  InvalidateRect(FBox->Handle(), &r, FALSE);
}

bool TMMListBoxControl::Focused() { return FBox->Focused(); }
int32_t TMMListBoxControl::ClientWidth() { return FBox->ClientWidth(); }
void TMMListBoxControl::Invalidate() { FBox->Invalidate(); }
