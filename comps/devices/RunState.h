#pragma once
// The run state shared by the buffered device components (the DirectSound output and
// the wave input): the open, started and paused bits, the buffer handlers running, a
// stop or close asked for inside one (completed when the last handler returns), the
// stop, close and reset under way, and the buffers queued at the device. The device's
// callback or thread reads and sets them while the main thread runs the operations, so
// each is an atomic: no lock and no allocation on the audio path. Also the error paths
// the devices' operations share (main thread only).
#include <atomic>
#include <cstdint>

// The error path of a device's other operations (the trigger's too): the device's error
// event, then its Close. The caller passes the error on.
template <class TDevice>
void CloseAfterError(TDevice& Device) {
  if (Device.OnError) Device.OnError(&Device);
  Device.Close();
}

class TMMDeviceRunState {
 protected:
  enum : uint8_t { StClosed = 1, StOpen = 2, StStarted = 4, StPaused = 8 };

  uint8_t State() const { return FState.load(); }
  void SetState(uint8_t Value) { FState.store(Value); }
  void AddState(uint8_t Bits) { FState.fetch_or(Bits); }
  void RemoveState(uint8_t Bits) { FState.fetch_and(uint8_t(~Bits)); }

  // Open's first step, after closing an open device: false while a close left pending
  // still runs; else a fresh start for the stop, close and reset flags.
  bool BeginOpen() {
    if (FClosing.load()) return false;
    FResetting.store(false);
    FStopping.store(false);
    return true;
  }
  // Close's first step: false when the device is not open or a close runs already (one
  // left pending by a stop goes on).
  bool BeginClose() {
    if (!(State() & StOpen) || (FClosing.load() && !FClosePending.load())) return false;
    FClosing.store(true);
    return true;
  }
  // After Close's stop: true when the stop waits for a buffer handler, and the close is
  // left pending until it completes.
  bool DeferClose() {
    const bool Pending = FStopPending.load();
    FClosePending.store(Pending);
    return Pending;
  }
  // Stopped's first step: false when nothing runs, or when buffer handlers still run (the
  // stop is left pending and completed after the last one).
  bool BeginStopped() {
    if (!(State() & (StStarted | StPaused))) return false;
    if (FRunning.load() > 0) {
      FStopPending.store(true);
      return false;
    }
    return true;
  }

  // The error path of Open (Step StOpen) and Start (Step StStarted): the device's error
  // event, then Close over what was set up (after Open the state set to open, after Start
  // the started bit added so that Close stops the device first), and the device left
  // closed. The caller passes the error on.
  template <class TDevice>
  void CloseFailed(TDevice& Device, uint8_t Step) {
    if (Device.OnError) Device.OnError(&Device);
    if (Step == StStarted)
      AddState(StStarted);
    else
      SetState(StOpen);
    Device.Close();
    SetState(StClosed);
  }

  std::atomic<uint8_t> FState{StClosed};
  std::atomic<int32_t> FRunning{0};
  std::atomic<bool> FStopPending{false};
  std::atomic<bool> FClosePending{false};
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FClosing{false};
  std::atomic<bool> FResetting{false};
  std::atomic<int32_t> FQueued{0};
  std::atomic<bool> FThreadFailed{false};
};
