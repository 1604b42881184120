#pragma once
// The numbers, styles and records of the list-box and combo-box protocol, as the
// documented classes define them, beyond those the platform's headers declare. They live in
// the library's namespace, so they never collide with declarations the platform adds.
#include "gdi/Gdi.h"
#include "win/Windows.h"

namespace farrowin {

// The caret messages the combo box sends its list.
inline constexpr UINT LB_CARETON = 0x01A3;
inline constexpr UINT LB_CARETOFF = 0x01A4;

// The combo-box messages the platform's combo box does not take.
inline constexpr UINT CB_SETLOCALE = 0x0159;
inline constexpr UINT CB_GETLOCALE = 0x015A;
inline constexpr UINT CB_GETHORIZONTALEXTENT = 0x015D;
inline constexpr UINT CB_SETHORIZONTALEXTENT = 0x015E;

// LB_DIR attributes.
inline constexpr UINT DDL_READWRITE = 0x0000;
inline constexpr UINT DDL_READONLY = 0x0001;
inline constexpr UINT DDL_HIDDEN = 0x0002;
inline constexpr UINT DDL_SYSTEM = 0x0004;
inline constexpr UINT DDL_DIRECTORY = 0x0010;
inline constexpr UINT DDL_ARCHIVE = 0x0020;
inline constexpr UINT DDL_DRIVES = 0x4000;
inline constexpr UINT DDL_EXCLUSIVE = 0x8000;

// The edit style the platform's edit does not declare (it changes nothing here).
inline constexpr DWORD ES_OEMCONVERT = 0x0400;

// Window messages of the protocol.
inline constexpr UINT WM_DELETEITEM = 0x002D;
inline constexpr UINT WM_VKEYTOITEM = 0x002E;
inline constexpr UINT WM_CHARTOITEM = 0x002F;
inline constexpr UINT WM_COMPAREITEM = 0x0039;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;
// What the list box sends its owner on a press (the track point) and on a drag start.
inline constexpr UINT WM_LBTRACKPOINT = 0x0131;
inline constexpr UINT WM_BEGINDRAG = 0x022C;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr UINT VK_F4 = 0x73;
// The extended style bit that asks the list box to detect drags.
inline constexpr DWORD WS_EX_DRAGDETECT = 0x00000002;

// Owner draw (the drawing and measuring records are the platform's).
struct DELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
};
struct COMPAREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  HWND hwndItem;
  UINT itemID1;
  ULONG_PTR itemData1;
  UINT itemID2;
  ULONG_PTR itemData2;
  DWORD dwLocaleId;
};

}  // namespace farrowin
