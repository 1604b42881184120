// Shows a golden scene in a window titled by the scene's name on the Qt presentation
// (under a real X server for the X11 check), writes the picture the headless composition
// gives for it, then marks itself ready and stays up until it is ended (60 s at most).
//   scene_show <DibScene|Displays> <bits> <expected.bmp> <ready-file>
// DibScene: the two DIB controls and the bitmap-list image at that depth. Displays: the
// six audio displays, the spectrum, oscilloscope and level bar at that depth.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/vcl/VclTestSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "comps/displays/MMDisplaySceneSupport.h"

int main(int argc, char** argv) {
  const std::string Name = argc == 5 ? argv[1] : "";
  if (Name != "DibScene" && Name != "Displays") {
    std::fprintf(stderr, "usage: scene_show <DibScene|Displays> <bits> <expected.bmp> <ready-file>\n");
    return 2;
  }
  const int32_t Bits = std::atoi(argv[2]);
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "scene_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  TForm* Form = new TForm(nullptr);
  Form->SetCaption(Name);
  mmdibscene::TScene DibScene;
  if (Name == "DibScene")
    mmdibscene::Build(Form, DibScene, Bits);
  else
    mmdisplayscene::Build(Form, Bits);
  Form->SetLeft(0);
  Form->SetTop(0);
  Form->Show();
  vcltest::Shown(Form);
  // Let the server draw what Qt sent it.
  auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(10);
  }
  mmdibscene::SavePicture(vcltest::Picture(Form), argv[3]);
  std::ofstream(argv[4]) << "ready\n";
  Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  Form->Free();
  return 0;
}
