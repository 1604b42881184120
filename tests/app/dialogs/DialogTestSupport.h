#pragma once
// The skinned dialogs in tests: the default skin beside the test programs, the open
// dialog found among the forms, keys through the presentation, and a recording host.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "dialogs/LoopSampler.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Library.h"

namespace dialogtest {

// The dialog that shows, or none.
inline TBMPDialog* OpenDialog() {
  for (int32_t I = 0; I < Screen->FormCount(); ++I)
    if (auto* D = dynamic_cast<TBMPDialog*>(Screen->Forms(I)); D && D->Visible()) return D;
  return nullptr;
}

// A key pressed (or released) on a window, through the presentation's input.
inline void Key(HWND Window, UINT VirtualKey, bool Down = true) {
  mmpresent::TEvent E;
  E.Kind = Down ? mmpresent::TEventKind::KeyDown : mmpresent::TEventKind::KeyUp;
  E.Window = Window;
  E.VirtualKey = VirtualKey;
  vcltest::Headless().Inject(E);
}

// A left click in the middle of a control of the dialog, through the presentation's input.
inline void ClickOn(TBMPDialog* D, TControl* C) {
  mmpresent::TEvent E;
  E.Kind = mmpresent::TEventKind::MouseDown;
  E.Window = D->Handle();
  E.X = C->Left() + C->Width() / 2;
  E.Y = C->Top() + C->Height() / 2;
  E.Button = mmpresent::pmLeft;
  vcltest::Headless().Inject(E);
  E.Kind = mmpresent::TEventKind::MouseUp;
  vcltest::Headless().Inject(E);
}

struct THost : TDialogHost {
  int32_t Updates = 0, Downs = 0, Moves = 0, Ups = 0, Ends = 0;
  void UpdateScreen() override { ++Updates; }
  void TitleBarMouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t) override { ++Downs; }
  void TitleBarMouseMove(TObject*, TShiftState, int32_t, int32_t) override { ++Moves; }
  void TitleBarMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) override { ++Ups; }
  void EndTitleBarDrag() override { ++Ends; }
};

// A new temporary folder whose "DATA/" is the program's data folder; the caller removes it.
inline std::string MakeDataFolder(const std::string& Stem) {
  std::string Pattern = (std::filesystem::temp_directory_path() / (Stem + "-XXXXXX")).string();
  const std::string Folder = mkdtemp(Pattern.data());
  SetDataFolders(Folder + "/DATA/");
  std::filesystem::create_directories(Folder + "/DATA");
  return Folder;
}

// The program's skins beside the test programs, the default one in use.
inline void UseProgramSkins() {
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings.SelectedSkin = DefaultSkinName;
  ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
}

// The headless presentation, the program's skins, and a host.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    UseProgramSkins();
    SetDialogHost(&Host);
  }
  void TearDown() override {
    SetDialogHost(nullptr);
    Application->OnIdle = TIdleEvent();
    vcltest::Pump();
  }
  THost Host;
};

// The columns of a loop sampler's wave view that show the wave, as the window shows it:
// up to the last one drawn in the display colour.
inline int32_t WaveColumnsShown(TSamplerForm* Form) {
  const mmwindows::TImage Picture = vcltest::Picture(Form);
  const TPoint At = Form->ScreenToClient(Form->Oscope->ClientToScreen(TPoint{0, 0}));
  int32_t Columns = 0;
  for (int32_t X = 0; X < Form->Oscope->Width(); ++X)
    for (int32_t Y = 0; Y < Form->Oscope->Height(); ++Y)
      if (Picture.At(At.x + X, At.y + Y) == vcltest::Rgb(DisplayColor)) Columns = X + 1;
  return Columns;
}

}  // namespace dialogtest
