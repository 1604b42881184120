#pragma once
// The common dialogs: colour, file and font choosers, the desktop's (the presentation's), modal.
#include "base/WinTypes.h"
#include "gdi/Gdi.h"
#include "gdi/GdiTypes.h"

inline constexpr DWORD CC_RGBINIT = 0x00000001;
inline constexpr DWORD CC_FULLOPEN = 0x00000002;
inline constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
inline constexpr DWORD CC_SHOWHELP = 0x00000008;
inline constexpr DWORD CC_SOLIDCOLOR = 0x00000080;
inline constexpr DWORD CC_ANYCOLOR = 0x00000100;

struct CHOOSECOLOR {
  DWORD lStructSize = sizeof(CHOOSECOLOR);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  COLORREF rgbResult = 0;            // the start colour with CC_RGBINIT (else black); the choice
  COLORREF* lpCustColors = nullptr;  // sixteen colours, read and written back
  DWORD Flags = 0;
  LPARAM lCustData = 0;
};
using CHOOSECOLORA = CHOOSECOLOR;

// TRUE when the user chose a colour (in rgbResult); FALSE when cancelled, or when the
// record is not one (its size, a missing custom-colour array).
BOOL ChooseColor(CHOOSECOLOR* lpcc);
BOOL ChooseColorA(CHOOSECOLOR* lpcc);

// ---------------------------------------------------------------------------------
// The common file dialogs: the desktop's file chooser (the presentation's), modal.

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  // Pairs of a description and its patterns (";"-separated), each ended by a zero, the
  // list by a second zero.
  LPCSTR lpstrFilter = nullptr;
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;  // from 1; 0 takes the first
  // The start name, and the choice: one path; with OFN_ALLOWMULTISELECT and several
  // files, the folder and then each name, each ended by a zero, the list by a second one.
  LPSTR lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;          // where the name starts in lpstrFile
  WORD nFileExtension = 0;       // where its extension starts (0: none)
  LPCSTR lpstrDefExt = nullptr;  // appended (with a dot) to a chosen name without one
  LPARAM lCustData = 0;
};
using OPENFILENAMEA = OPENFILENAME;

// TRUE with the choice in lpstrFile (and nFilterIndex, nFileOffset, nFileExtension);
// FALSE when cancelled or when the record is not one. A choice that does not fit
// nMaxFile gives FALSE with FNERR_BUFFERTOOSMALL from CommDlgExtendedError and the size
// needed in the first two bytes of lpstrFile.
BOOL GetOpenFileName(OPENFILENAME* lpofn);
BOOL GetSaveFileName(OPENFILENAME* lpofn);
BOOL GetOpenFileNameA(OPENFILENAME* lpofn);
BOOL GetSaveFileNameA(OPENFILENAME* lpofn);
// The reason the last common dialog of this thread failed; 0 when cancelled.
DWORD CommDlgExtendedError();

// ---------------------------------------------------------------------------------
// The common font dialog: the desktop's font chooser, modal.

inline constexpr DWORD CF_SCREENFONTS = 0x00000001;
inline constexpr DWORD CF_PRINTERFONTS = 0x00000002;
inline constexpr DWORD CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS;
inline constexpr DWORD CF_SHOWHELP = 0x00000004;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
inline constexpr DWORD CF_EFFECTS = 0x00000100;
inline constexpr DWORD CF_FORCEFONTEXIST = 0x00010000;

struct CHOOSEFONT {
  DWORD lStructSize = sizeof(CHOOSEFONT);
  HWND hwndOwner = nullptr;
  HDC hDC = nullptr;
  LOGFONT* lpLogFont = nullptr;  // the start (with CF_INITTOLOGFONTSTRUCT) and the choice
  INT iPointSize = 0;            // tenths of a point, of the choice
  DWORD Flags = 0;
  COLORREF rgbColors = 0;  // with CF_EFFECTS: the start colour and the choice
  LPARAM lCustData = 0;
};
using CHOOSEFONTA = CHOOSEFONT;

// TRUE when the user chose a font (in lpLogFont, iPointSize and, with CF_EFFECTS,
// rgbColors); FALSE when cancelled or when the record is not one.
BOOL ChooseFont(CHOOSEFONT* lpcf);
BOOL ChooseFontA(CHOOSEFONT* lpcf);
