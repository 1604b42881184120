#pragma once
// A program's start as its user waits for it on the X display: from the start of its
// process to its window drawn and, where it plays, its first sound, with the processor
// time it had had by then.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/titles/ChildProcess.h"
#include "x11_windows.h"

namespace appbench {

// The processor time in seconds that the threads of process Pid running now have had
// (their schedstat: nanoseconds on a processor).
inline double ProcessorSeconds(pid_t Pid) {
  std::error_code Ignored;
  double Ns = 0;
  for (const auto& Task : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Ignored)) {
    std::ifstream In(Task.path() / "schedstat");
    double OnCpu = 0;
    if (In >> OnCpu) Ns += OnCpu;
  }
  return Ns / 1e9;
}

// What a user waits for at a start.
struct TStart {
  std::function<apptest::TChildProcess&()> Run{};  // starts the program
  std::string Window{};                            // the window's name; empty: it shows none
  std::function<bool()> Sound{};                   // whether its first sound is out; empty: none awaited
  bool PressEnter = false;                         // Enter, typed into the window, plays
  double Limit = 20;                               // seconds
};

// What a start took: the seconds from the start of the process to its window drawn (0
// without a window) and to its first sound (0 when none is awaited), and the processor
// time it had had by then.
struct TTimes {
  double Drawn = -1, Sound = -1, Processor = 0;
};

// One start, watched until its window is drawn and its first sound is out; false after
// the limit or when the program ends first. The program runs on for the caller to end.
inline bool TimeStart(const TStart& S, TTimes& T) {
  using Clock = std::chrono::steady_clock;
  T = TTimes{};
  if (S.Window.empty()) T.Drawn = 0;
  if (!S.Sound) T.Sound = 0;
  const auto T0 = Clock::now();
  apptest::TChildProcess& Child = S.Run();
  auto Since = [&] { return std::chrono::duration<double>(Clock::now() - T0).count(); };
  unsigned long Window = 0;
  // The display is asked at most every 2 ms and every hundredth of the time so far: each
  // look at a window's picture costs the X server and the processors the programs run on
  // (the more, the larger the window), so that a slow start would pay for being watched.
  // The figure stays within 1 % of when the window was drawn, on both sides of a race.
  double NextLook = 0, NextKey = 0;
  for (double Now = 0; Now < S.Limit && Child.Running(); Now = Since()) {
    if (!S.Window.empty() && Now >= NextLook) {
      NextLook = Now + std::max(0.002, Now / 100);
      if (!Window) Window = ShownTopLevel(S.Window);
      if (Window && T.Drawn < 0 && WindowDrawn(Window)) T.Drawn = Since();
    }
    // Before the title has loaded Enter does nothing: the user presses again.
    if (Window && S.PressEnter && T.Sound < 0 && Now >= NextKey) {
      NextKey = Now + 0.002;
      TypeKey(Window, "Return");
    }
    if (T.Sound < 0 && S.Sound()) T.Sound = Since();
    if (T.Drawn >= 0 && T.Sound >= 0) {
      T.Processor = ProcessorSeconds(Child.Pid());
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A timed start's figures: the wall time to the last of them as the iteration's time, the
// processor time as cpu_s (the figure PeerRatio.h takes), and each wait apart.
inline void NoteStart(benchmark::State& State, bool Done, const TTimes& T) {
  if (!Done) return State.SkipWithError("no window drawn or no sound within the time");
  State.SetIterationTime(std::max({T.Drawn, T.Sound, 1e-9}));
  State.counters["cpu_s"] = T.Processor;
  State.counters["drawn_ms"] = T.Drawn * 1000;
  State.counters["sound_ms"] = T.Sound * 1000;
}

// One start that is not timed brings the program into the cache (and leaves its settings
// for the next, as a user's earlier start did); then each iteration's start is timed.
// Start(TTimes&) starts, watches and ends the program.
template <typename F>
void WarmedStarts(benchmark::State& State, F Start) {
  TTimes T;
  static const bool Warmed = Start(T);
  if (!Warmed) return State.SkipWithError("the program did not start");
  for (auto _ : State) {
    const bool Done = Start(T);
    NoteStart(State, Done, T);
  }
}

}  // namespace appbench
