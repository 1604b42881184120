#pragma once
// The application loop on virtual time, shared by the headless and the Qt tests: a
// window timer every 250 ms and a multimedia timer every 100 ms (its callback posts a
// message) for ten seconds, as the loop delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "platform/win/kernel_support.h"
#include "winmm/MMTimer.h"

namespace looptest {

inline constexpr UINT WM_TICK = WM_APP + 1;

struct TTick {
  int64_t Ms;
  char Kind;  // 'w': window timer, 'm': multimedia timer
  bool operator==(const TTick&) const = default;
};

inline std::vector<TTick> GTicks;
inline int64_t GStart = 0;

inline LRESULT TickProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_TIMER || Msg == WM_TICK) {
    GTicks.push_back({(ClockNow() - GStart) / 1000000, Msg == WM_TIMER ? 'w' : 'm'});
    return 0;
  }
  return DefWindowProc(Wnd, Msg, W, L);
}

inline void PostTick(UINT, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  PostMessage(reinterpret_cast<HWND>(User), WM_TICK, 0, 0);
}

// Runs the ten seconds through TApplication's loop and returns what the window got.
inline std::vector<TTick> RunTimers() {
  WNDCLASS cls{};
  cls.lpfnWndProc = TickProc;
  cls.lpszClassName = "LoopTick";
  WNDCLASS existing;
  if (!GetClassInfo(nullptr, cls.lpszClassName, &existing)) RegisterClass(&cls);
  HWND wnd = CreateWindowEx(0, "LoopTick", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  GTicks.clear();
  GStart = ClockNow();
  SetTimer(wnd, 1, 250, nullptr);
  UINT mm = timeSetEvent(100, 0, PostTick, reinterpret_cast<DWORD_PTR>(wnd), TIME_PERIODIC);
  while (GTicks.size() < 140) Application->HandleMessage();
  timeKillEvent(mm);
  KillTimer(wnd, 1);
  DestroyWindow(wnd);
  vcltest::Pump();
  return GTicks;
}

// Every 100 ms a multimedia tick, every 250 ms a window tick; at the same moment the
// timer thread (time-critical) runs first, and its message comes before the WM_TIMER.
inline std::vector<TTick> ExpectedTimers() {
  std::vector<TTick> expected;
  for (int64_t ms = 50; ms <= 10000; ms += 50) {
    if (ms % 100 == 0) expected.push_back({ms, 'm'});
    if (ms % 250 == 0) expected.push_back({ms, 'w'});
  }
  return expected;
}

inline std::string Describe(const std::vector<TTick>& Ticks) {
  std::string s;
  for (auto& t : Ticks) s += std::to_string(t.Ms) + t.Kind + " ";
  return s;
}

}  // namespace looptest
