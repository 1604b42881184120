#pragma once
// What the hardware form may do to the main window: what the remote units may
// (TMainServices), and the decks' own records. The main window derives from this class.
#include <cstdint>

#include "Deck.h"
#include "remote/MainServices.h"

class THWServices : public TMainServices {
 public:
  // Decks are 0 (player 1), 1 (player 2) and 2 (the ripper's player).
  virtual TDeckView& Controler(int32_t Deck) = 0;
};
