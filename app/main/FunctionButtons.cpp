// The decks' function buttons: each letter's function on the pressed button's deck.
#include "FunctionButtons.h"

#include "Desk.h"
#include "LoopSamplers.h"
#include "rtl/Classes.h"

void TFunctionButtons::Pressed(int32_t Letter, TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  const int32_t D = C ? int32_t(C->Tag()) : 0;
  if (D < 0 || D >= DeckCount) return;
  switch (ButtonFunction[Letter]) {
    case 0: {
      TDeckView& P = FDesk.Decks[D]->View();
      if (P.TempoMode == 0)
        P.PitchScale = 2 * (Letter + 1);
      else
        P.TempoScale = Letter + 1;
      FDesk.Decks[D]->SetPitchRange();
      break;
    }
    case 1:
      // The letter, not the pressed button's deck, names the deck.
      FDesk.Mixer->btnMonitorClick(FWindow.MainComponent("btnMonitorPlayer2" + std::to_string(Letter + 1)));
      break;
    case 2:
      // A records, B stops, C plays the selection, on the pressed button's deck.
      if (Letter == 0) FDesk.LoopSamplers->Record(D);
      if (Letter == 1) FDesk.LoopSamplers->Stop(D);
      if (Letter == 2) FDesk.LoopSamplers->Play(D);
      break;
    default: break;
  }
}
