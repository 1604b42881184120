// The CD panel without the main window: its controls made on the host's window and bound
// to the panel, the mode switches reaching the ripper window, and what the ripper window
// asks of deck 3 and the decks going to the host.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WindowPortDouble.h"
#include "cd/Ripper.h"
#include "main/CDPanel.h"
#include "main/RipperSeam.h"
#include "platform/vcl/VclTestSupport.h"
#include "rtl/System.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"

namespace {

// The panel's window: its controls are the form's, found by name there.
class PanelWindow : public maintest::TWindowPortDouble {
 public:
  explicit PanelWindow(TForm& Form) : F(Form) {}
  TComponent* MainComponent(const std::string& Name) override { return F.FindComponent(Name); }
  TForm& F;
};

class PanelHost : public TCDPanelHost {
 public:
  PanelHost(TForm& Form, std::vector<char>& Released, int32_t& Ejected)
      : F(Form), FReleased(Released), FEjected(Ejected) {}
  TForm& Owner() override { return F; }
  double LayoutScaleX() override { return 1.0; }
  double LayoutScaleY() override { return 1.0; }
  TMainListsPane* Lists() override { return nullptr; }
  bool ReleaseDecksOnDrive(char Drive) override {
    FReleased.push_back(Drive);
    return false;
  }
  void EjectRipperPlayer() override { ++FEjected; }
  bool PlayerMediaMissing() override { return MediaMissing != 0; }
  void SetPlayerMediaMissing(bool Missing) override { MediaMissing = Missing; }
  TMMHiTimer* DisplayTimer() override { return nullptr; }
  uint8_t MediaMissing = 1;

 private:
  TForm& F;
  std::vector<char>& FReleased;
  int32_t& FEjected;
};

TEST(CDPanelRoom, TheControlsDriveTheRipperWindowAndItsClaimsGoToTheHost) {
  if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
  AppSettings = TAppSettings();
  TObjectPtr<TForm> Form(new TForm(nullptr));
  PanelWindow Window(*Form);
  std::vector<char> Released;
  int32_t Ejected = 0;
  auto* Host = new PanelHost(*Form, Released, Ejected);
  TCDPanel Panel(Window, std::unique_ptr<TCDPanelHost>(Host));
  Panel.BindMenus();
  // Without the ripper window the handlers do nothing.
  Panel.btnCopyClick(nullptr);
  Panel.SetRipperMode(1);
  EXPECT_FALSE(Panel.ListDragAccept);
  EXPECT_FALSE(Panel.Writes());

  Panel.CreateRipperWindow();
  ASSERT_NE(Panel.RipperWindow, nullptr);
  for (const char* Name : {"comboDevices", "btnEject", "btnCopy", "btnCDDB", "btnEncode", "btnRipperMode1",
                           "RipperList", "lblRipperStatus"}) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(C, nullptr) << Name;
    EXPECT_EQ(C->Parent(), Form.get()) << Name;
  }
  // The mode switches, bound to the panel: writer mode takes drops and writes.
  for (int32_t Mode : {1, 2, 0}) {
    auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnRipperMode" + std::to_string(Mode + 1)));
    Button->OnClick(Button);
    EXPECT_EQ(Panel.RipperWindow->GetRipperMode(), Mode);
    EXPECT_EQ(Panel.ListDragAccept, Mode == 1);
    EXPECT_EQ(Panel.Writes(), Mode == 1);
  }
  // The ripper window's claims on the drive and on deck 3 are the host's.
  TRipperForm* Ripper = nullptr;
  for (int32_t I = 0; I < Form->ComponentCount() && !Ripper; ++I)
    Ripper = dynamic_cast<TRipperForm*>(Form->Components(I));
  ASSERT_NE(Ripper, nullptr);
  ASSERT_TRUE(Ripper->PlayerMediaMissing && Ripper->SetPlayerMediaMissing);
  EXPECT_TRUE(Ripper->PlayerMediaMissing());
  Ripper->SetPlayerMediaMissing(false);
  EXPECT_EQ(Host->MediaMissing, 0);
  EXPECT_FALSE(Ripper->PlayerMediaMissing());
  ASSERT_TRUE(Ripper->OnReleaseDecks && Ripper->OnEjectPlayer);
  EXPECT_FALSE(Ripper->OnReleaseDecks('E'));
  Ripper->OnEjectPlayer();
  EXPECT_EQ(Released, std::vector<char>{'E'});
  EXPECT_EQ(Ejected, 1);
}

}  // namespace
