#pragma once
// The single-instance guard: when another copy of the program already runs, it brings
// that copy's window to the front and ends this one.
//
// The application title names a semaphore shared by the user's processes. When it
// exists but the other copy has no window yet (it is still starting), this copy looks
// again every 100 ms for up to 10 s: a window found is restored and this copy ends; the
// other copy's end makes this copy the first; only when neither happens does it run on.
#include <functional>

#include "base/WinTypes.h"

inline constexpr DWORD InstanceRetryMs = 100;
inline constexpr DWORD InstanceWaitMs = 10000;

// What a second copy hands to the running one once it was restored; false when that
// failed, and this copy then runs on as a full program rather than drop what it was
// started for.
using TInstanceHandOver = std::function<bool()>;

// Returns when this copy may run; ends the process (exit code 0) otherwise.
void CheckRunningInstance(const TInstanceHandOver& HandOver = {});
// Looks for a window with Find every InstanceRetryMs for up to InstanceWaitMs; null when
// none came, or when the other copy ended meanwhile (this copy then holds the marker
// and is the first).
HWND WaitForInstanceWindow(const std::function<HWND()>& Find);
// The window enumeration callback: false stops at the other copy's window, which it
// stores through Data (an HWND*).
BOOL FindInstanceWindow(HWND Window, LPARAM Data);
// How this copy ends when another runs; std::exit(0) unless a test replaces it.
extern std::function<void()> EndThisInstance;
