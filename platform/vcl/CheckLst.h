#pragma once
// Check list boxes: a list box whose items each carry a check box at their left. A
// click on the box, or Space on the current item, turns it (unchecked, checked, and
// grayed when AllowGrayed) and fires OnClickCheck; setting a state in code fires
// nothing. The states belong to the items' places: a change of Items keeps those of the
// places that remain, and new places start unchecked.
#include <cstdint>
#include <vector>

#include "vcl/ListBoxes.h"
#include "vcl/StdCtrls.h"

class TCheckListBox : public TCustomListBox {
  MM_DECLARE_CLASS(TCheckListBox, TCustomListBox)
 public:
  explicit TCheckListBox(TComponent* AOwner);

  bool Checked(int32_t Index) const { return State(Index) == cbChecked; }
  void SetChecked(int32_t Index, bool Value) { SetState(Index, Value ? cbChecked : cbUnchecked); }
  TCheckBoxState State(int32_t Index) const;
  void SetState(int32_t Index, TCheckBoxState Value);
  // A disabled item shows its box grayed and cannot be turned.
  bool ItemEnabled(int32_t Index) const;
  void SetItemEnabled(int32_t Index, bool Value);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool Value) { FAllowGrayed = Value; }
  // The width of the box's column at an item's left.
  int32_t CheckWidth() const { return 17; }

  TNotifyEvent OnClickCheck;
  void WndProc(TMessage& Message) override;

 protected:
  void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) override;
  void ItemsChanged(TObject* Sender) override;
  void KeyPress(char& Key) override;
  virtual void ClickCheck();
  void ToggleClickCheck(int32_t Index);

 private:
  void InvalidateItem(int32_t Index);
  std::vector<TCheckBoxState> FStates;
  std::vector<bool> FEnabled;
  bool FAllowGrayed = false;
};
