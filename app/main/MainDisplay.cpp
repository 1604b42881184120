// The window as the display feed's host: the timer's owner, its enabled state (which the
// display thread reads) and which panels show.
#include "Main.h"

namespace {

class TWindowDisplay final : public TDisplayFeedHost {
 public:
  explicit TWindowDisplay(TMainForm& Form) : F(Form) {}
  TForm& Window() override { return F; }
  bool WindowEnabled() override { return F.WindowEnabled; }
  bool MixerVisible() override { return F.Panels->MixerVisible(); }
  bool DynamicsVisible() override { return F.Panels->DynamicsVisible(); }
  bool RipperVisible() override { return F.CDPanel->Visible; }

 private:
  TMainForm& F;
};

}  // namespace

void TMainForm::SetEnabled(bool Value) {
  WindowEnabled = Value;
  TForm::SetEnabled(Value);
}

std::unique_ptr<TDisplayFeedHost> NewWindowDisplayHost(TMainForm& Form) {
  return std::make_unique<TWindowDisplay>(Form);
}
