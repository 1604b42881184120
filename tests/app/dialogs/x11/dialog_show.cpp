// Shows the skinned dialog in one mode with the Qt presentation, for the golden scenes'
// X11 check (tests/comps/displays/x11/scene_x11_test.sh): the window is titled by the
// scene's name ("Dialog0" .. "Dialog4", the mode), the picture the window layer composed
// goes to <expected.bmp>, then the ready file is written and the dialog stays until
// killed (or a minute has passed). The bits are the script's and do not change the dialog.
//   dialog_show <scene> <bits> <expected.bmp> <ready-file>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/dialogs/DialogScenes.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "win/Library.h"

int main(int argc, char** argv) {
  const std::string Scene = argc == 5 ? argv[1] : "";
  if (Scene.size() != 7 || Scene.compare(0, 6, "Dialog") != 0 || Scene[6] < '0' || Scene[6] > '4') {
    std::fprintf(stderr, "usage: dialog_show Dialog<0-4> <bits> <expected.bmp> <ready-file>\n");
    return 2;
  }
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "dialog_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  if (!LoadSkinScheme(DefaultSkinName, false)) return 1;
  TBMPDialog* D = dialogscene::Build(Scene[6] - '0');
  D->SetCaption(Scene);
  vcltest::Shown(D);
  // Let the server draw what Qt sent it.
  auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(10);
  }
  mmdibscene::SavePicture(vcltest::Picture(D), argv[3]);
  std::ofstream(argv[4]) << "ready\n";
  Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  D->Free();
  return 0;
}
