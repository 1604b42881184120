// The decks' function buttons A, B and C: the pitch range, a deck's monitor or the loop
// sampler's record, stop and play, as the options chose for each letter.
#include "Main.h"

void TMainForm::FunctionButton(int32_t Letter, TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  const int32_t D = C ? int32_t(C->Tag()) : 0;
  if (D < 0 || D >= DeckCount) return;
  switch (ButtonFunction[Letter]) {
    case 0: {
      TDeckView& P = Desk->Decks[D]->View();
      if (P.TempoMode == 0)
        P.PitchScale = 2 * (Letter + 1);
      else
        P.TempoScale = Letter + 1;
      SetPitchRange(D);
      break;
    }
    case 1:
      // The letter, not the pressed button's deck, names the deck.
      Desk->Mixer->btnMonitorClick(FindComponent("btnMonitorPlayer2" + std::to_string(Letter + 1)));
      break;
    case 2:
      // A records, B stops, C plays the selection, on the pressed button's deck.
      if (Letter == 0) LoopSamplerRecord(D);
      if (Letter == 1) LoopSamplerStop(D);
      if (Letter == 2) LoopSamplerPlay(D);
      break;
    default: break;
  }
}

void TMainForm::btn_AClick(TObject* Sender) { FunctionButton(0, Sender); }
void TMainForm::btn_BClick(TObject* Sender) { FunctionButton(1, Sender); }
void TMainForm::btn_CClick(TObject* Sender) { FunctionButton(2, Sender); }
void TMainForm::LoopSamplerRecord(int32_t Deck) {
  if (LoopSamplerPress) LoopSamplerPress(Deck, 0);
}
void TMainForm::LoopSamplerStop(int32_t Deck) {
  if (LoopSamplerPress) LoopSamplerPress(Deck, 1);
}
void TMainForm::LoopSamplerPlay(int32_t Deck) {
  if (LoopSamplerPress) LoopSamplerPress(Deck, 2);
}
