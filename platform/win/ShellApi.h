#pragma once
// ShellExecute: "open" (or no verb) of a URL or a document hands it to the desktop's
// opener (xdg-open), started detached with the target as one argument, never through a
// shell. With MM_SHELL_RECORD naming a file, the call is appended to that file as one
// line ("<verb>\t<file>\t<parameters>") instead, for tests.
#include "win/WinTypes.h"

// Above 32 on success; SE_ERR_NOASSOC for another verb, ERROR_FILE_NOT_FOUND when the
// opener cannot be started.
HINSTANCE ShellExecute(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                       int nShowCmd);
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        int nShowCmd);

inline constexpr int SE_ERR_NOASSOC = 31;
