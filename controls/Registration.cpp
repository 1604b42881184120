// Registration of the library's three window classes.
#include "ComboBoxClass.h"
#include "win/Resources.h"

namespace farrowin {

namespace {

ATOM RegisterOne(const char* Name, WNDPROC Proc, UINT Style) {
  WNDCLASS cls{};
  cls.style = Style;
  cls.lpfnWndProc = Proc;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.lpszClassName = Name;
  return RegisterClass(&cls);
}

}  // namespace

ATOM RegisterControls() {
  RegisterOne(ListBoxClassName, ListBoxWndProc, CS_DBLCLKS);
  RegisterOne(ComboLBoxClassName, ComboLBoxWndProc, CS_DBLCLKS | CS_SAVEBITS);
  return RegisterOne(ComboBoxClassName, ComboBoxWndProc, CS_DBLCLKS | CS_PARENTDC);
}

BOOL UnregisterControls() {
  UnregisterClass(ListBoxClassName, nullptr);
  UnregisterClass(ComboLBoxClassName, nullptr);
  return UnregisterClass(ComboBoxClassName, nullptr);
}

}  // namespace farrowin
