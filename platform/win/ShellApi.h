#pragma once
// ShellExecute: "open" (or no verb) of a URL or a document hands it to the desktop's
// opener (xdg-open), started detached with the target as one argument, never through a
// shell. With MM_SHELL_RECORD naming a file, the call is appended to that file as one
// line ("<verb>\t<file>\t<parameters>") instead, for tests.
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "gdi/GdiTypes.h"

// Above 32 on success; SE_ERR_NOASSOC for another verb, ERROR_FILE_NOT_FOUND when the
// opener cannot be started.
HINSTANCE ShellExecute(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                       int nShowCmd);
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        int nShowCmd);

inline constexpr int SE_ERR_NOASSOC = 31;

// WinExec of the system's own tools (control panel, task manager): they do not exist
// here, so the request is recorded and nothing starts; above 31 as a started program.
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
// The command lines asked for so far in this process.
std::vector<std::string> WinExecRequests();

// ---------------------------------------------------------------------------------
// Files dropped on a window from the desktop.
//
// A window that accepts files (DragAcceptFiles, the extended style WS_EX_ACCEPTFILES on
// it or on a parent) gets WM_DROPFILES with a drop handle in WParam when the user drops
// files on it. The handle holds the native paths and the point; the window frees it with
// DragFinish. A handle that is not (or no longer) a drop answers 0 everywhere.
struct HDROP__;
using HDROP = HDROP__*;

inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

void DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF: the number of files. A null buffer: the length of name iFile in
// bytes, without the terminating zero. Else the name is copied, cut on a character
// boundary to fit cch bytes with its zero; the result is the bytes copied.
UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
// The drop point in the client coordinates of the window that got the message; TRUE
// when it lies in the client area.
BOOL DragQueryPoint(HDROP hDrop, POINT* lppt);
void DragFinish(HDROP hDrop);

namespace mmwindows {
// A new drop handle: the window layer makes one for each drop it delivers (tests too).
HDROP MakeDrop(std::vector<std::string> Files, POINT Point, bool InClient);
// Files dropped at a point of the screen as the desktop drops them, for the program's own
// drag sources: the window there that accepts files, or its nearest parent that does,
// gets WM_DROPFILES (posted). False when none there accepts files or there are none.
bool DropFilesAt(POINT Screen, const std::vector<std::string>& Files);
// Whether a window at the point, or a parent of it, accepts files.
bool AcceptsFilesAt(POINT Screen);
}  // namespace mmwindows

// ---------------------------------------------------------------------------------
// Icons in the desktop's notification area (the tray).
//
// Shell_NotifyIcon shows, changes and removes an icon known by its window and id, through
// the presentation; the picture is the program's icon. The mouse on the icon reaches the
// window as its callback message (posted), with the id in WParam and in LParam the mouse
// message: WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK or WM_RBUTTONDOWN. NIM_ADD fails
// where the desktop has no notification area.
struct HICON__;
using HICON = HICON__*;

struct NOTIFYICONDATA {
  DWORD cbSize = sizeof(NOTIFYICONDATA);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[64] = {};  // UTF-8, zero-ended
};
using NOTIFYICONDATAA = NOTIFYICONDATA;
using PNOTIFYICONDATA = NOTIFYICONDATA*;

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;

BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATA lpData);
BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATA lpData);

namespace mmwindows {
// The window layer's side: the mouse on an icon, from the presentation.
void DeliverTrayMouse(HWND Window, UINT Id, UINT MouseMessage);
}  // namespace mmwindows
