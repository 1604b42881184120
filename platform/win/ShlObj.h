#pragma once
// The shell's folder browser, item lists and special folders.
//
// An item list is a record the shell allocates (free it with CoTaskMemFree): a native
// path, or the namespace's virtual root, which has none. The root holds the home
// folder, the file-system root and the folders of the drive map (win/Paths.h). The
// special folders map to the desktop's folders; those that mean nothing here fail.
//
// SHBrowseForFolder runs a modal "#32770" dialog: the prompt, the status line with
// BIF_STATUSTEXT, the folder tree (item 14145, the shell tree view of vcl/ShellCtrls.h:
// folders only unless BIF_BROWSEINCLUDEFILES, hidden entries left out, in the RTL's
// case-insensitive order, read when a folder is expanded or selected, links followed
// but never round a loop), OK (1) and Cancel (2), laid out in dialog units. It calls
// the callback with BFFM_INITIALIZED and BFFM_SELCHANGED and answers BFFM_SETSTATUSTEXT,
// BFFM_ENABLEOK and BFFM_SETSELECTION. With BIF_RETURNONLYFSDIRS, OK is enabled only
// for items with a path. Browsing for computers or printers shows folders all the same.
#include <cstddef>
#include <string>
#include <vector>

#include "win/Com.h"
#include "win/Windows.h"

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// The shell's allocator.
LPVOID CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(LPVOID pv);

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
inline constexpr UINT BIF_BROWSEFORPRINTER = 0x2000;
inline constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

// To the callback.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
// To the browser: lParam the text; lParam non-zero enables; wParam TRUE: lParam a path,
// else an item list.
inline constexpr UINT BFFM_SETSTATUSTEXT = WM_USER + 100;
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
inline constexpr UINT BFFM_SETSELECTION = WM_USER + 102;

// The browser's items.
inline constexpr int IDC_BROWSE_TREE = 14145;
inline constexpr int IDC_BROWSE_PROMPT = 14146;
inline constexpr int IDC_BROWSE_STATUS = 14147;

using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFO {
  HWND hwndOwner = nullptr;
  LPCITEMIDLIST pidlRoot = nullptr;  // null: the whole namespace
  LPSTR pszDisplayName = nullptr;    // MAX_PATH bytes: the chosen item's name
  LPCSTR lpszTitle = nullptr;        // the prompt
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;  // the chosen item's image: 3 a folder, 0 a file, 34 the virtual root
};
using BROWSEINFOA = BROWSEINFO;

// The special folders (CSIDL). Mapped: 0 and 16 the desktop folder, 5 the home folder,
// 17 the file-system root, 20 the user's fonts, 21 the templates, 26 the configuration
// folder.
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PROGRAMS = 2;
inline constexpr int CSIDL_CONTROLS = 3;
inline constexpr int CSIDL_PRINTERS = 4;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_FAVORITES = 6;
inline constexpr int CSIDL_STARTUP = 7;
inline constexpr int CSIDL_RECENT = 8;
inline constexpr int CSIDL_SENDTO = 9;
inline constexpr int CSIDL_BITBUCKET = 10;
inline constexpr int CSIDL_STARTMENU = 11;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int CSIDL_DRIVES = 17;
inline constexpr int CSIDL_NETWORK = 18;
inline constexpr int CSIDL_NETHOOD = 19;
inline constexpr int CSIDL_FONTS = 20;
inline constexpr int CSIDL_TEMPLATES = 21;
inline constexpr int CSIDL_APPDATA = 26;

// The chosen item (free it with CoTaskMemFree), null when cancelled.
LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* lpbi);
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFO* lpbi);
// The path into MAX_PATH bytes; FALSE for an item without a path or a longer one.
BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR pszPath);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);
// The same into cchPath bytes.
BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPSTR pszPath, DWORD cchPath, int uOpts);
// S_OK with a new item list; E_INVALIDARG for a folder that means nothing here.
HRESULT SHGetSpecialFolderLocation(HWND hwndOwner, int nFolder, LPITEMIDLIST* ppidl);

namespace mmwindows {
// A new item list of a path; "" makes the virtual root.
LPITEMIDLIST MakeItemList(const std::string& Path);
// False for what is no item list.
bool IsItemList(LPCITEMIDLIST Item);
// The path of an item list; "" for the virtual root (and for what is none).
std::string ItemListPath(LPCITEMIDLIST Item);
// The name the shell shows for an item: the last part of its path ("/" for the root),
// "Desktop" for the virtual root.
std::string ItemDisplayName(LPCITEMIDLIST Item);
}  // namespace mmwindows

namespace mmwindows {
// One entry of a folder as the shell lists it.
struct TShellEntry {
  std::string Name;
  bool Folder = false;  // a folder, or a link to one
};
// The entries of a folder for the shell's views: folders (and files with IncludeFiles),
// links followed (dangling ones left out), names starting with "." left out, in the
// RTL's case-insensitive order. Empty when the folder cannot be read.
std::vector<TShellEntry> ShellListFolder(const std::string& Path, bool IncludeFiles);
// The path with its links and "." and ".." resolved; "" when it does not exist.
std::string ShellRealPath(const std::string& Path);
}  // namespace mmwindows
