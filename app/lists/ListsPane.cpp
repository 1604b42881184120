#include "lists/ListsPane.h"

#include "controls/MMLstBox.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

TListsPane::TListsPane(TCustomForm& Window) : FWindow(Window) {
  FLists = std::make_unique<TMainLists>(*this);
  FViews = std::make_unique<TListViews>(*this, *this, *FLists, false);
  ShowPopup = [](TPopupMenu* Menu, int32_t X, int32_t Y) { Menu->Popup(X, Y); };
  FDragTimer = new TTimer(&FWindow);
  FDragTimer->SetName("DragTimer");
  FDragTimer->SetEnabled(false);
  FDragTimer->SetInterval(50);
  FDragTimer->SetOnTimer(TNotifyEvent(this, &TListsPane::DragTimerTimer));
}

TListsPane::~TListsPane() = default;

TMMListBox* TListsPane::Box(int32_t ListIndex) const {
  return ListIndex >= 0 && ListIndex < 4 ? FBoxes[size_t(ListIndex)] : nullptr;
}

TPaintBox* TListsPane::HeaderBox(int32_t ListIndex) const {
  return ListIndex >= 0 && ListIndex < 4 ? FHeaders[size_t(ListIndex)] : nullptr;
}

TListControl* TListsPane::Control(int32_t ListIndex) const {
  return ListIndex >= 0 && ListIndex < 4 && FBindings[size_t(ListIndex)] ? FBindings[size_t(ListIndex)]->Control()
                                                                         : nullptr;
}

int32_t TListsPane::FocusedList() const {
  for (int32_t I = 0; I < 4; ++I)
    if (FBoxes[size_t(I)] && FBoxes[size_t(I)]->Focused()) return I;
  return -1;
}
