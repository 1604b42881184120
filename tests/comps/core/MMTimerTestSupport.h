#pragma once
// Shared by the timer tests: virtual time with a watchdog, a main-thread loop that runs
// for a stretch of virtual time, a handler that records its calls, and the hidden
// windows of a class.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win/kernel_support.h"
#include "rtl/System.h"
#include "win/Messages.h"
#include "win/Process.h"
#include "win/Threads.h"
#include "win/Windows.h"

namespace timertest {

// Handles the main thread's messages (and its Synchronize calls) for Ms of virtual
// time. Stretches that end between ticks keep the counts exact.
inline void RunFor(DWORD Ms) {
  const int64_t End = ClockNow() + int64_t(Ms) * 1000000;
  for (;;) {
    MSG Msg;
    while (PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&Msg);
    const int64_t Now = ClockNow();
    if (Now >= End) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD((End - Now + 999999) / 1000000), QS_ALLINPUT);
  }
}

// Handles what waits now, without letting time pass.
inline void Pump() {
  MSG Msg;
  while (PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&Msg);
}

// Records each call: when (ms of virtual time), on which thread, from whom; then runs
// an optional action.
class TTicks {
 public:
  void OnTimer(TObject* Sender) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      FAt.push_back(ClockNow() / 1000000);
      FThreads.push_back(GetCurrentThreadId());
      FSenders.push_back(Sender);
    }
    if (Action) Action(Sender);
  }
  TNotifyEvent Handler() { return TNotifyEvent(this, &TTicks::OnTimer); }

  size_t Count() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FAt.size();
  }
  std::vector<int64_t> At() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FAt;
  }
  std::vector<DWORD> Threads() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FThreads;
  }
  std::vector<TObject*> Senders() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FSenders;
  }

  std::function<void(TObject*)> Action;

 private:
  std::mutex FLock;
  std::vector<int64_t> FAt;
  std::vector<DWORD> FThreads;
  std::vector<TObject*> FSenders;
};

// Start + Step, Start + 2 Step, ... Count of them.
inline std::vector<int64_t> Every(int64_t Start, int64_t Step, int Count) {
  std::vector<int64_t> Result;
  for (int I = 1; I <= Count; ++I) Result.push_back(Start + I * Step);
  return Result;
}

inline std::set<HWND> WindowsOfClass(const std::string& ClassName) {
  struct TFind {
    std::string Name;
    std::set<HWND> Found;
  } Find{ClassName, {}};
  EnumWindows(
      [](HWND Wnd, LPARAM Param) -> BOOL {
        auto* F = reinterpret_cast<TFind*>(Param);
        char Name[64];
        // Only this process's: the top-level windows of other programs are listed too.
        DWORD Process = 0;
        GetWindowThreadProcessId(Wnd, &Process);
        if (Process == GetCurrentProcessId() && GetClassName(Wnd, Name, sizeof(Name)) > 0 && F->Name == Name)
          F->Found.insert(Wnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&Find));
  return Find.Found;
}

// The hidden windows made since Before was taken.
inline std::vector<HWND> NewWindows(const std::set<HWND>& Before, const std::string& ClassName) {
  std::vector<HWND> Result;
  for (HWND Wnd : WindowsOfClass(ClassName))
    if (!Before.count(Wnd)) Result.push_back(Wnd);
  return Result;
}

}  // namespace timertest
