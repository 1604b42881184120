// The window as its skin painter's host: the skin's picture list and the layout's scale.
#include "Main.h"

namespace {

class TWindowPainting final : public TSkinPainterHost {
 public:
  explicit TWindowPainting(TMainForm& Form) : F(Form) {}
  TForm& Window() override { return F; }
  TMMBitmapList* SkinList() override { return F.mainBitmapList; }
  double ScaleX() override { return F.ScaleX; }
  double ScaleY() override { return F.ScaleY; }
  TDeckView& DeckView(int32_t Deck) override { return F.Desk->Decks[Deck]->View(); }
  std::vector<double> EQBandValues(int32_t Height) override { return F.Desk->EQ->EQBandValues(Height); }

 private:
  TMainForm& F;
};

}  // namespace

std::unique_ptr<TSkinPainter> NewWindowPainter(TMainForm& Form) {
  return std::make_unique<TSkinPainter>(Form, std::make_unique<TWindowPainting>(Form));
}
