// The pitch range of the sampler's slider beside the decks' own, and the tempo match of
// one deck to the other.
#include "Main.h"
#include "controls/MMCtrl.h"
#include "titles/Settings.h"

void TMainForm::SetPitchRange(int32_t Deck) {
  if (Deck >= 0 && Deck < DeckCount) {
    Desk->Decks[Deck]->SetPitchRange();
    return;
  }
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(FindComponent("SamplePitch")))
    S->SetRange(-AppSettings.PitchScale * 40, AppSettings.PitchScale * 40);
}
