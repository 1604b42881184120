#pragma once
// The decks' loop samplers: each deck's recording of what it plays out, its loop sampler
// window (made at its first use, kept in the deck's view), the presses of its record, stop
// and play buttons, and the recording shown as it grows. The windows belong to the main
// window (their owner and parent); the decks and their loop channels are the desk's.
#include <cstdint>
#include <functional>

#include "dialogs/LoopBuffer.h"

class TDesk;
class TForm;
class TObject;
class TSamplerForm;
class TWindowPort;

class TLoopSamplers {
 public:
  TLoopSamplers(TWindowPort& Window, TDesk& Desk, TForm& Owner) : FWindow(Window), FDesk(Desk), FOwner(Owner) {}
  TLoopSamplers(const TLoopSamplers&) = delete;
  TLoopSamplers& operator=(const TLoopSamplers&) = delete;

  // The recordings, one per deck (index = deck).
  TLoopBufferRec Buffers[4];
  // The loop sampler window of a deck (0..2), made at its first use and kept in the
  // deck's view; nil for another deck. Its button shows it; FreeWindows frees them.
  TSamplerForm* Window(int32_t Deck);
  void btnLoopSamplerClick(TObject* Sender);
  void FreeWindows();
  // The deck's recording shown in its window (level gauge and wave view).
  void ShowRecording(int32_t Deck);
  // A recording waiting for its stop mark ends with the deck's title.
  void TitleEnded(int32_t Deck);
  // The record, stop and play presses of a deck (0, 1, 2), on its window when the
  // dialogs install it; nothing without it.
  std::function<void(int32_t Deck, int32_t Press)> Press;
  // The presses on the deck's window, shown or not.
  void PressWindow(int32_t Deck, int32_t Press);
  void Record(int32_t Deck) {
    if (Press) Press(Deck, 0);
  }
  void Stop(int32_t Deck) {
    if (Press) Press(Deck, 1);
  }
  void Play(int32_t Deck) {
    if (Press) Press(Deck, 2);
  }

 private:
  TWindowPort& FWindow;
  TDesk& FDesk;
  TForm& FOwner;
};
