#pragma once
// The list box window class "MMListBox": the documented list box with every list-box
// message also at its number + 2048 (except the few that exist only at their own number).
// Its state lives in GWL_USERDATA, its items and texts in a private heap per list; the
// only process-wide state is the auto-scroll direction. No exception leaves its window
// procedure: a failed allocation answers LB_ERRSPACE (LBN_ERRSPACE to the owner), anything
// else is logged and answered as the default procedure answers.
#include <atomic>

#include "ListMessages.h"

namespace farrowin {

struct TComboBoxState;

// The offset of the aliases.
inline constexpr UINT AliasOffset = 2048;

struct TListBoxItem {
  char* Text;  // in the private heap; null for owner-draw lists without strings
  int32_t Selected;
  int32_t Height;  // variable owner draw
  ULONG_PTR ItemData;
};

// Bit 31 of the style: a redraw was suppressed while redraw was off.
inline constexpr DWORD RedrawPending = 0x80000000u;

struct TListBoxState {
  HANDLE Heap;
  HWND Owner;
  DWORD Style;
  int32_t Width, Height;
  TListBoxItem* Items;
  int32_t Count;
  int32_t TopItem;
  int32_t SelectedItem;
  int32_t FocusItem;
  int32_t AnchorItem;
  int32_t ItemHeight;
  int32_t PageSize;
  int32_t ColumnWidth;
  int32_t HorizontalExtent;
  int32_t HorizontalPosition;
  int32_t TabCount;
  int32_t* TabStops;
  BOOL CaretOn;
  BOOL Captured;
  BOOL InFocus;
  HFONT Font;
  DWORD Locale;
  TComboBoxState* Combo;
  // Beyond the record: the window itself and the item slots the array holds.
  HWND Self;
  int32_t Capacity;
  DWORD ScrollStyles;  // WS_HSCROLL and WS_VSCROLL as created (the bars come and go)
};

inline constexpr const char* ListBoxClassName = "MMListBox";
inline constexpr const char* ComboLBoxClassName = "MMComboLBox";
inline constexpr UINT_PTR AutoScrollTimer = 2;

LRESULT ListBoxWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The list box's handling; ComboList says the window is a combo box's list.
LRESULT ListBoxProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool ComboList);
// The drop-down list of the combo box: its own rules first, then the list box.
LRESULT ComboLBoxWndProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Helpers the combo box uses on its list.
TListBoxState* ListStateOf(HWND hWnd);
LRESULT ListBoxMessage(TListBoxState& S, UINT Msg, WPARAM wParam, LPARAM lParam);

// The height of a font's characters (the system font for none), at least 1.
int32_t FontHeight(HWND hWnd, HFONT Font);

// Registration of the three classes (the library's exports call these).
ATOM RegisterControls();
BOOL UnregisterControls();

}  // namespace farrowin
