// The CD panel's view of the main window: the window that owns its controls, the layout's
// scale, the lists pane, deck 3 and the display timer.
#include "CDPanel.h"
#include "Main.h"

namespace {

class TMainCDPanelHost final : public TCDPanelHost {
 public:
  explicit TMainCDPanelHost(TMainForm& Form) : F(Form) {}
  TForm& Owner() override { return F; }
  double LayoutScaleX() override { return F.ScaleX; }
  double LayoutScaleY() override { return F.ScaleY; }
  TMainListsPane* Lists() override { return F.ListsPane.get(); }
  bool ReleaseDecksOnDrive(char Drive) override { return F.ReleaseDecksOnDrive(Drive, true); }
  void EjectRipperPlayer() override { F.EjectRipperPlayer(); }
  bool PlayerMediaMissing() override { return F.Desk->Decks[2]->MediaMissing(); }
  void SetPlayerMediaMissing(bool Missing) override { F.Desk->Decks[2]->SetMediaMissing(Missing); }
  TMMHiTimer* DisplayTimer() override { return F.Desk->Feed->StatusTimer; }

 private:
  TMainForm& F;
};

}  // namespace

std::unique_ptr<TCDPanel> MakeCDPanel(TMainForm& Form) {
  return std::make_unique<TCDPanel>(Form, std::make_unique<TMainCDPanelHost>(Form));
}
