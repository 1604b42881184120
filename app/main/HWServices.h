#pragma once
// What the hardware form may do to the program: what the remote units may
// (TMainServices), and the decks' own records. The desk's services object (DeskServices.h)
// implements it for the main window.
#include <cstdint>

#include "Deck.h"
#include "remote/MainServices.h"

class THWServices : public TMainServices {
 public:
  // Decks are 0 (player 1), 1 (player 2) and 2 (the ripper's player).
  virtual TDeckView& Controler(int32_t Deck) = 0;
};

// The services of the program's main window; nil for another form.
THWServices* MainWindowServices(TObject* Form);
