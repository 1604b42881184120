#pragma once
// What the standard window classes share inside the platform: their registration and
// the state each control keeps behind its window.
#include <memory>
#include <string>

#include "win/StdControls.h"

namespace mmwindows::internal {

// The standard classes drawn here. The message core's hook (win/Messages.h) registers them
// with the window layer's dialog class, once, before the first window is made.
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClasses();

// The state of a control lives in a heap object whose address the class keeps in the
// window's first extra bytes; it goes with WM_NCDESTROY.
template <typename T>
T* ControlState(HWND Wnd) {
  return reinterpret_cast<T*>(GetWindowLongPtr(Wnd, 0));
}
template <typename T>
T* MakeControlState(HWND Wnd) {
  auto* state = new T;
  SetWindowLongPtr(Wnd, 0, reinterpret_cast<LONG_PTR>(state));
  return state;
}
template <typename T>
void FreeControlState(HWND Wnd) {
  delete ControlState<T>(Wnd);
  SetWindowLongPtr(Wnd, 0, 0);
}

// The parent's brush for a control (WM_CTLCOLOR...), which may set the DC's colours;
// the system colour's brush when the parent gives none.
HBRUSH ControlBrush(HWND Wnd, HDC DC, UINT CtlColorMsg, int DefaultColor);
// Tells the parent: WM_COMMAND with the control's id and the code.
void NotifyParent(HWND Wnd, WORD Code);
// The control's font (WM_SETFONT), or the dialog font, and its line height.
HFONT ControlFont(HFONT Font);
int32_t ControlFontHeight(HFONT Font);
// Registers a standard class whose windows keep their state behind the first extra bytes.
void RegisterControlClass(LPCSTR Name, WNDPROC Proc, UINT Style, LPCSTR Cursor);
// WM_SETFONT and WM_GETFONT on the control's font; with Repaint also WM_SETTEXT and
// WM_ENABLE, after which the control is drawn again. True when the message was one.
bool CommonControlMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, HFONT& Font, bool Repaint, LRESULT& Result);

}  // namespace mmwindows::internal
