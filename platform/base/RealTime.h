#pragma once
// The rule of real-time callbacks (a sound card's process callback, a low-latency
// driver's block): no allocation, no lock, no wait. TRealTimeScope marks the calling
// thread as inside one, for as long as it lives (marks nest).
//
// With the checks on, the kernel's locks, every blocking wait (the waits, Sleep,
// entering a critical section) and whatever else calls CheckRealTime report the call on
// the standard error and abort the process when the calling thread is marked. The test
// programs turn the checks on and route operator new through CheckRealTime as well, so
// that the rule is checked and not only written; a program runs without them.

class TRealTimeScope {
 public:
  TRealTimeScope();
  ~TRealTimeScope();
  TRealTimeScope(const TRealTimeScope&) = delete;
  TRealTimeScope& operator=(const TRealTimeScope&) = delete;
};

// Whether the calling thread is inside a real-time callback.
bool InRealTime();
void SetRealTimeChecks(bool On);
bool RealTimeChecks();
// With the checks on, inside a real-time callback: reports What ("an allocation") and
// aborts. Never allocates, so that operator new may call it.
void CheckRealTime(const char* What);
