/*
 * Keeps a check state and an enabled flag for items by index, draws the box in front of what the
 * list box draws, and turns boxes by mouse or Space. The two vectors grow when a value is first
 * set and are cut when the list gets shorter, so an index beyond their end reads as unchecked and
 * enabled. User input runs through ToggleClickCheck, which sets the state and then fires the
 * event.
 */
#include "vcl/CheckLst.h"

#include <algorithm>

MM_IMPLEMENT_CLASS(TCheckListBox)

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) { SetStyle(lbOwnerDrawFixed); }

TCheckBoxState TCheckListBox::State(int32_t Index) const {
  return Index >= 0 && size_t(Index) < FStates.size() ? FStates[size_t(Index)] : cbUnchecked;
}

void TCheckListBox::SetState(int32_t Index, TCheckBoxState Value) {
  if (Index < 0 || Index >= Items()->Count()) return;
  // Items added since the last change have no entry yet, so the vector is brought up to the full
  // count before it is indexed.
  if (FStates.size() < size_t(Items()->Count())) FStates.resize(size_t(Items()->Count()), cbUnchecked);
  if (FStates[size_t(Index)] == Value) return;
  FStates[size_t(Index)] = Value;
  InvalidateItem(Index);
}

bool TCheckListBox::ItemEnabled(int32_t Index) const {
  return Index < 0 || size_t(Index) >= FEnabled.size() || FEnabled[size_t(Index)];
}

void TCheckListBox::SetItemEnabled(int32_t Index, bool Value) {
  if (Index < 0 || Index >= Items()->Count()) return;
  if (FEnabled.size() < size_t(Items()->Count())) FEnabled.resize(size_t(Items()->Count()), true);
  if (FEnabled[size_t(Index)] == Value) return;
  FEnabled[size_t(Index)] = Value;
  InvalidateItem(Index);
}

void TCheckListBox::ItemsChanged(TObject* Sender) {
  size_t count = size_t(Items()->Count());
  if (FStates.size() > count) FStates.resize(count);
  if (FEnabled.size() > count) FEnabled.resize(count);
  TCustomListBox::ItemsChanged(Sender);
}

void TCheckListBox::InvalidateItem(int32_t Index) {
  if (!HandleAllocated()) return;
  TRect r = ItemRect(Index);
  InvalidateRect(Handle(), &r, FALSE);
}

void TCheckListBox::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) {
  // The box's column keeps the list's colour; the rest is the item as a list box draws it.
  TRect box{Rect.left, Rect.top, Rect.left + CheckWidth(), Rect.bottom};
  TColor brush = Canvas()->Brush()->Color();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(box);
  // The box is at most 13 pixels and centred in the row: in a row 16 high it starts (16 - 13) / 2
  // = 1 pixel down.
  int32_t size = std::min<int32_t>(13, Rect.bottom - Rect.top);
  TRect mark{box.left + 2, Rect.top + (Rect.bottom - Rect.top - size) / 2, 0, 0};
  mark.right = mark.left + size;
  mark.bottom = mark.top + size;
  TCheckBoxState s = this->State(Index);
  UINT flags = DFCS_BUTTONCHECK;
  if (s == cbChecked) flags |= DFCS_CHECKED;
  if (s == cbGrayed) flags |= DFCS_BUTTON3STATE | DFCS_CHECKED;
  if (!ItemEnabled(Index) || !Enabled()) flags |= DFCS_INACTIVE;
  HDC dc = Canvas()->Handle();
  DrawFrameControl(dc, &mark, DFC_BUTTON, flags);
  // The brush goes back to the colour it came with, because the inherited drawing of the rest of
  // the row uses the same canvas.
  Canvas()->Brush()->SetColor(brush);
  Rect.left = box.right;
  if (!ItemEnabled(Index)) Canvas()->Font()->SetColor(clGrayText);
  TCustomListBox::DrawItem(Index, Rect, State);
}

void TCheckListBox::ClickCheck() {
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::ToggleClickCheck(int32_t Index) {
  if (Index < 0 || Index >= Items()->Count() || !ItemEnabled(Index) || !Enabled()) return;
  TCheckBoxState s = State(Index);
  // With AllowGrayed the order is unchecked, checked, grayed, unchecked; without it a checked or
  // grayed box goes straight to unchecked.
  TCheckBoxState next = s == cbUnchecked ? cbChecked : s == cbChecked && FAllowGrayed ? cbGrayed : cbUnchecked;
  SetState(Index, next);
  ClickCheck();
}

void TCheckListBox::KeyPress(char& Key) {
  if (Key == ' ') {
    ToggleClickCheck(ItemIndex());
    // A zero key stops the character from reaching the list's own handling of Space.
    Key = 0;
  }
  TCustomListBox::KeyPress(Key);
}

void TCheckListBox::WndProc(TMessage& Message) {
  if (Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) {
    // The list handles the press first, so its selection is up to date before OnClickCheck runs.
    TCustomListBox::WndProc(Message);
    TPoint p{int16_t(LOWORD(uintptr_t(Message.LParam))), int16_t(HIWORD(uintptr_t(Message.LParam)))};
    int32_t index = ItemAtPos(p, true);
    if (index >= 0 && p.x - ItemRect(index).left < CheckWidth()) ToggleClickCheck(index);
    return;
  }
  TCustomListBox::WndProc(Message);
}
