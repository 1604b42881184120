// Shows the golden scene in a window titled "DibScene" on the Qt presentation (under a
// real X server for the X11 check), writes the picture the headless composition gives
// for it, then marks itself ready and stays up until it is ended (60 s at most).
//   dibscene_show <bits> <expected.bmp> <ready-file>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../../platform/vcl/VclTestSupport.h"
#include "../MMDibSceneSupport.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dibscene_show <bits> <expected.bmp> <ready-file>\n");
    return 2;
  }
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "dibscene_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  TForm* Form = new TForm(nullptr);
  Form->SetCaption("DibScene");
  mmdibscene::TScene Scene;
  mmdibscene::Build(Form, Scene, std::atoi(argv[1]));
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
  mmdibscene::SavePicture(vcltest::Picture(Form), argv[2]);
  std::ofstream(argv[3]) << "ready\n";
  Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  Form->Free();
  return 0;
}
