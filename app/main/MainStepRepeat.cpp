// The window's side of the step images' repeat: the decks' pitch sliders, the cross-fade
// and the deck's menu on a pitch step image's release.
#include "Main.h"
#include "MainListsPane.h"
#include "StepRepeat.h"

namespace {

class TWindowStepRepeat final : private TStepRepeatHost, public TStepRepeat {
 public:
  explicit TWindowStepRepeat(TMainForm& Form) : TStepRepeat(Form, *this), F(Form) {}

 private:
  TMMBitmapSlider* PitchSlider(int32_t Deck) override { return F.Desk->Decks[Deck]->View().PitchSlider; }
  void FadeTimesChanged() override { F.Desk->Auto->FadeTimesChanged(); }
  void DeckControlMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    if (F.ListsPane) F.ListsPane->PlayerMouseUp(Sender, Button, Shift, X, Y);
  }

  TMainForm& F;
};

}  // namespace

std::unique_ptr<TStepRepeat> MakeStepRepeat(TMainForm& Form) { return std::make_unique<TWindowStepRepeat>(Form); }
