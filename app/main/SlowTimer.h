#pragma once
// The slow timer: a quarter-second tick on the main thread whose first tick reads the
// command line's start switches and runs the window's deferred start-up, and whose later
// ticks make the rounds over the decks (the automatic load, the positions, the blinking
// lamps and the time-outs). A tick that comes in while one runs (a handler that pumps
// messages) is dropped.
#include <atomic>
#include <cstdint>

class TComponent;
class TObject;
class TTimer;

// What the ticks run, the window's.
class TSlowTimerHost {
 public:
  virtual ~TSlowTimerHost() = default;
  // The first tick: the settings, the devices, the lists and the panels as stored.
  virtual void SlowStartUp() = 0;
  // Every later tick.
  virtual void SlowRound() = 0;
};

class TSlowTimer {
 public:
  // The timer is made stopped, owned by Owner.
  TSlowTimer(TComponent* Owner, TSlowTimerHost& Host);
  TSlowTimer(const TSlowTimer&) = delete;
  TSlowTimer& operator=(const TSlowTimer&) = delete;

  // One tick, as the timer gives it.
  void Tick(TObject* Sender = nullptr);
  TTimer* Timer() const { return FTimer; }

  std::atomic<int32_t> Nesting{0};
  // The ticks so far: the lamps blink on every second one.
  int32_t TickCount = 0;
  // The first tick's start-up is done.
  bool StartupDone = false;
  // The command line's start switches, read by the first tick: "AUTO" (or "AUTO=" and
  // the logged-in user's name) starts automatic play, "SHUFFLE" with it shuffles.
  bool AutoStartSwitch = false;
  bool ShuffleSwitch = false;

 private:
  void ReadStartSwitches();
  TSlowTimerHost& FHost;
  TTimer* FTimer = nullptr;
};
