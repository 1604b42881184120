#pragma once
// What the parts of the file channel share (MMEngineFile*.cpp, one class): the block of
// events and flags its threads hold, and the sizes the parts agree on.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>

#include "MMEngine.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "win/Threads.h"

// Seek (auto), load (manual), play (auto), the load thread's and the play thread's own
// wake-ups (manual: set for the close), load done and play done (manual: set once, at each
// thread's end, after its last use of the channel).
struct TMMFileBlock : TMMThreadBlock {
  static constexpr bool Kinds[7] = {false, true, false, true, true, true, true};
  TMMFileBlock() : TMMThreadBlock(7, Kinds) {}
  HANDLE Seek() const { return Events[0]; }
  HANDLE Load() const { return Events[1]; }
  HANDLE PlayEvent() const { return Events[2]; }
  HANDLE LoadWake() const { return Events[3]; }
  HANDLE PlayWake() const { return Events[4]; }
  HANDLE LoadDone() const { return Events[5]; }
  HANDLE PlayDone() const { return Events[6]; }
  // Both threads end at their next look.
  void Close() {
    Closing = true;
    SetEvent(LoadWake());
    SetEvent(PlayWake());
  }
  // What the multimedia timers read: the channel plays normally, or in seek mode.
  std::atomic<bool> Writing{false};
  std::atomic<bool> Seeking{false};
};

// A seek step moves the target by this many bytes times the speed.
inline constexpr int32_t SeekStepBytes = 1152;
// The hand-over from the cue block to the file searches the block's last bytes in this
// many bytes decoded from the file.
inline constexpr int32_t HandOverWindow = 16384;
inline constexpr int32_t HandOverTail = 512;
