#pragma once
// The channel events whose handlers touch controls and deck state of the main thread.
// The channels raise them on whichever thread causes them (often the play or load
// thread); the forwarder hands them to the main thread: there at once, from any other
// thread as a message to its hidden window, with at most one message pending per deck
// and kind, so that a flood of events from a worker never floods the queue.
#include <atomic>
#include <cstdint>
#include <functional>

#include "Deck.h"
#include "win/Messages.h"

// LoopRecorded and LoopStopped: the loop sampler's recording took a block, and reached its
// stop mark.
enum class TDeckEvent : int32_t {
  PitchToDone,
  FadeToDone,
  LoopDone,
  DropOut,
  SeekMode,
  Loading,
  LoopRecorded,
  LoopStopped,
  Count
};

class TDeckEventForwarder {
 public:
  using THandler = std::function<void(int32_t Deck, TDeckEvent Event)>;
  // Made on the main thread.
  explicit TDeckEventForwarder(THandler Handler);
  ~TDeckEventForwarder();
  TDeckEventForwarder(const TDeckEventForwarder&) = delete;
  TDeckEventForwarder& operator=(const TDeckEventForwarder&) = delete;

  // From any thread.
  void Raise(int32_t Deck, TDeckEvent Event);

 private:
  void WndProc(TMessage& Message);
  THandler FHandler;
  HWND FWindow = nullptr;
  std::atomic<bool> FPending[DeckCount][int32_t(TDeckEvent::Count)] = {};
};
