#pragma once
// The combo box window classes "MMComboBox" and its drop-down list "MMComboLBox": the
// documented combo box, with its list in a list box of this library and, for the simple
// and drop-down styles, its text in a child of the platform's "Edit" class. CB_ messages
// are taken only at their own numbers.
#include "ListBoxClass.h"

namespace farrowin {

// State flags.
inline constexpr DWORD cbfDropped = 0x0001;
inline constexpr DWORD cbfButtonDown = 0x0002;
inline constexpr DWORD cbfNoRollUp = 0x0004;
inline constexpr DWORD cbfMeasureItem = 0x0008;
inline constexpr DWORD cbfFocused = 0x0010;
inline constexpr DWORD cbfCaptured = 0x0020;
inline constexpr DWORD cbfHasEdit = 0x0040;
inline constexpr DWORD cbfNotify = 0x0100;
inline constexpr DWORD cbfNoRedraw = 0x0200;
inline constexpr DWORD cbfSelectionChanged = 0x0400;
inline constexpr DWORD cbfNoEditNotify = 0x1000;
inline constexpr DWORD cbfNoListSelect = 0x2000;
inline constexpr DWORD cbfExtendedUI = 0x8000;

inline constexpr int ComboListId = 1000;
inline constexpr int ComboEditId = 1001;
// The edit style bit that marks a combo box's edit.
inline constexpr DWORD ES_COMBO = 0x0200;

struct TComboBoxState {
  HWND Self;
  HWND Owner;
  DWORD Style;
  HWND Edit;
  HWND List;
  DWORD Flags;
  HFONT Font;
  RECT TextRect;
  RECT ButtonRect;
  RECT DroppedRect;
  int32_t DropIndex;
  int32_t ItemHeight;
  int32_t DroppedWidth;
  int32_t SelectionHeight;
  // Beyond the record: the edit's own procedure, which the combo box's procedure wraps.
  WNDPROC EditProc;
};

inline constexpr const char* ComboBoxClassName = "MMComboBox";

LRESULT ComboBoxWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// What the list asks of its combo box.
void ComboDropDown(TComboBoxState& C, bool Drop, bool Ok);
bool ComboIsSimple(const TComboBoxState& C);

}  // namespace farrowin
