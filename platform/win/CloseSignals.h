#pragma once
// The desktop's and the terminal's requests to end the program: SIGTERM, SIGINT and
// SIGHUP become a close request (WM_CLOSE) of the window Target names, so that the
// program shuts down in order and saves; a second one while it shuts down ends the
// process at once (exit code 128 + the signal). Without a window to ask, the first
// signal ends the process too.
//
// Call it before any other thread starts: the signals are blocked in the calling thread,
// every thread made afterwards inherits that, and one watcher thread takes them.
// Programs started later get a clean mask (CreateProcess).
#include <functional>

#include "base/WinTypes.h"

void InstallCloseSignals(std::function<HWND()> Target);
