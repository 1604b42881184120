// The cue-memory images of decks 1 and 2, passed to the deck of the image (its Tag); a
// cue-point image's number is its second tag.
#include "Main.h"
#include "controls/MMBmpEx.h"

void TMainForm::imgCueMemMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && Button == mbLeft) Desk->Decks[D]->CueMemPress();
}

void TMainForm::imgCueMemMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && Button == mbLeft) Desk->Decks[D]->CueMemRelease();
}

void TMainForm::imgCueClearMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D >= 0 && Button == mbLeft) Desk->Decks[D]->CueClearPress();
}

void TMainForm::imgCuePtMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  auto* Image = dynamic_cast<TMMBitmapListImageEx*>(Sender);
  if (D >= 0 && Image && Button == mbLeft) Desk->Decks[D]->CuePointPress(Tag2(Image));
}
