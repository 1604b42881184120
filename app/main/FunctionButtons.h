#pragma once
// The decks' function buttons A, B and C: the pitch range, a deck's monitor or the loop
// sampler's record, stop and play, as the options chose for each letter.
#include <cstdint>

class TDesk;
class TObject;
class TWindowPort;

class TFunctionButtons {
 public:
  TFunctionButtons(TWindowPort& Window, TDesk& Desk) : FWindow(Window), FDesk(Desk) {}
  TFunctionButtons(const TFunctionButtons&) = delete;
  TFunctionButtons& operator=(const TFunctionButtons&) = delete;

  // Each letter's function: 0 the pitch range, 1 the monitor, 2 the loop sampler.
  int32_t ButtonFunction[3] = {0, 1, 2};
  void btn_AClick(TObject* Sender) { Pressed(0, Sender); }
  void btn_BClick(TObject* Sender) { Pressed(1, Sender); }
  void btn_CClick(TObject* Sender) { Pressed(2, Sender); }
  // Letter 0..2 (A, B, C) pressed on a deck's button (its tag the deck).
  void Pressed(int32_t Letter, TObject* Sender);

 private:
  TWindowPort& FWindow;
  TDesk& FDesk;
};
