#pragma once
// The real main window (headless, virtual time, the file device) with a real hardware
// form whose unit 1 is switched on, and a simulated unit on the other end of its port.
#include "DeckTestSupport.h"
#include "app/remote/RemoteTestSupport.h"
#include "main/HW.h"
#include "skins/Skins.h"
#include "win/Library.h"
#include "win/Registry.h"

namespace maintest {

class HWMainWindow : public DeckFixture {
 protected:
  void PrepareSound() override { UseFileDevice(2); }
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    SetRemoteDefaults();
    remotetest::MapPort(1, "pair:hwmain:1");
    remotetest::MapPort(2, "pair:hwmain:2");
    Unit = std::make_unique<remotetest::TUnitSim>(2);
    // The recording form writes the remote settings when it goes: unit 1 is switched on after.
    HW->Free();
    HW = nullptr;
    {
      TRegistry Reg;
      Reg.SetRootKey(HKEY_CURRENT_USER);
      ASSERT_TRUE(Reg.OpenKey("\\Software\\Drennic\\Tollimar\\Remote Control\\1", true));
      Reg.WriteInteger("Active", 1);
    }
    Real = new THWForm(nullptr);
    Real->SetMain(Form->Services.get());
    HWForm = Real;
  }
  void TearDown() override {
    if (Real) {
      HWForm = nullptr;
      Real->Free();
    }
    Unit.reset();
    DeckFixture::TearDown();
  }
  // Connects the simulated unit with that firmware; a binary unit ("4.00") then sends its
  // type frame (faders on) and the jog wheel's quiet time after the hand-shake passes.
  // Returns everything the unit received.
  std::string ConnectUnit(const std::string& Version) {
    Unit->Send("\r\r\r\r\rV=" + Version + "\rID=12345678\r");
    Run(300);
    Unit->Text = Version != "4.00";
    std::string Got = Unit->Take();
    if (!Unit->Text) {
      Unit->Send(std::string("\x8D\x03\x00\xFF", 4));
      Run(300);
      Got += Unit->Take();
    }
    return Got;
  }
  THWForm* Real = nullptr;
  std::unique_ptr<remotetest::TUnitSim> Unit;
};

}  // namespace maintest
