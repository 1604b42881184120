#pragma once
// A combo box that records its drop-down list's window as it meets it (the list's colour
// request), for the tests that look at the dropped list.
#include "controls/MMCombo.h"

namespace ctltest {

class TListSpyCombo : public TMMComboBox {
 public:
  explicit TListSpyCombo(TComponent* AOwner) : TMMComboBox(AOwner) {}
  HWND List = nullptr;
  void WndProc(TMessage& M) override {
    if (M.Msg == WM_CTLCOLORLISTBOX) List = reinterpret_cast<HWND>(M.LParam);
    TMMComboBox::WndProc(M);
  }
};

}  // namespace ctltest
