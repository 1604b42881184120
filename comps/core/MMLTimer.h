#pragma once
// The long timer: counts whole seconds. Every long timer of the module shares one
// 1000 ms multimedia timer and one hidden window, which live from the first registered
// timer to the last; a timer fires on the thread that made the window (the main thread)
// after Interval ticks. Make, change and free long timers on the main thread.
#include <cstdint>

#include "MMObj.h"
#include "rtl/Delegate.h"

class TMMLongTimer : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMLongTimer, TMMNonVisualComponent)
 public:
  // Registers with the tick source at once, since Enabled starts True.
  explicit TMMLongTimer(TComponent* AOwner);
  ~TMMLongTimer() override;

  // Registration follows Enabled. Every change restarts the count at 0.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // In ticks of one second; 0 never fires.
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value);
  TNotifyEvent OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);

 protected:
  virtual void FireTimer();

 private:
  friend struct TLongTimerAccess;

  void AddToTickSource();
  void RemoveFromTickSource();

  // Read by the tick callback under the tick source's lock; written under it.
  bool FEnabled = true;
  int32_t FInterval = 1;
  TNotifyEvent FOnTimer;
  int32_t FCount = 0;
};
