#pragma once
// Multimedia timers and the multimedia time functions.
//
// Every timer of the process runs its callbacks on one shared timer thread, in deadline
// order (timers due at the same moment in the order they were set). Ids are non-zero and
// never reused; 0 means failure. Once timeKillEvent has returned, no callback of that id
// runs any more: a callback already running on the timer thread is waited for, except
// when timeKillEvent is called from inside that very callback. Do not kill a timer while
// holding a lock that its callback takes.
#include "base/WinTypes.h"

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT TIMERR_STRUCT = 129;

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
inline constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
inline constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
inline constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

inline constexpr UINT TimerPeriodMin = 1;
inline constexpr UINT TimerPeriodMax = 1000000;

// Milliseconds on the process clock; wraps at 2^32.
DWORD timeGetTime();
MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
// Counted, otherwise without effect: the timer thread always keeps 1 ms.
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);
// uDelay in TimerPeriodMin..TimerPeriodMax. With TIME_CALLBACK_EVENT_SET, lpTimeProc is
// an event handle (cast) that is set at each expiry. Pulsing an event is not offered.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent);
MMRESULT timeKillEvent(UINT uTimerID);
