// Shows a golden scene in a window titled by the scene's name on the Qt presentation
// (under a real X server for the X11 check), writes the picture the headless composition
// gives for it, then marks itself ready and stays up until it is ended (60 s at most).
//   scene_show <scene> <bits> <expected.bmp> <ready-file> [headless]
// DibScene: the two DIB controls and the bitmap-list image at that depth. Displays: the
// six audio displays, the spectrum, oscilloscope and level bar at that depth. Markers,
// Wave, Envelope: the editing panels' scenes. Gestures: a marker panel and a wave editor
// for the gestures of the X11 check; with "headless" the scene gets those gestures
// through the headless presentation's input, its picture is written and the helper ends.
// TooShort: a wave editor given a file of 1000 samples; the error is written to the
// expected file's name.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/vcl/VclTestSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "comps/controls/ControlsSceneSupport.h"
#include "comps/displays/MMDisplaySceneSupport.h"

int main(int argc, char** argv) {
  const std::string Name = argc == 5 || argc == 6 ? argv[1] : "";
  const bool Headless = argc == 6 && std::string(argv[5]) == "headless";
  const bool Controls = Name == "Markers" || Name == "Wave" || Name == "Envelope" || Name == "Gestures";
  if (Name != "DibScene" && Name != "Displays" && Name != "TooShort" && !Controls) {
    std::fprintf(stderr, "usage: scene_show <scene> <bits> <expected.bmp> <ready-file> [headless]\n");
    return 2;
  }
  const int32_t Bits = std::atoi(argv[2]);
  std::string Error;
  if (!mmpresent::StartPresentation(Headless ? "headless" : "qt", Error)) {
    std::fprintf(stderr, "scene_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  TForm* Form = new TForm(nullptr);
  Form->SetCaption(Name);
  // The wave scenes' files and display data live in a folder of their own.
  const std::string Folder = MakeTestFolder("scene_show_").string();
  ddtest::TFixedPlacement Place(Folder);
  mmdibscene::TScene DibScene;
  mmcontrolsscene::TScene ControlsScene;
  if (Name == "TooShort") {
    auto* Editor = new TMMWaveEditor(Form);
    Editor->SetParent(Form);
    ddtest::WriteToneFile(Folder + "/short.wav", 1000, 1);
    std::string Text = "no error";
    try {
      Editor->Wave()->SetFileName(Folder + "/short.wav");
    } catch (const Exception& E) {
      Text = E.Message();
    }
    std::ofstream(argv[3]) << Text << "\n";
    std::ofstream(argv[4]) << "ready\n";
    Form->Free();
    std::system(("rm -rf '" + Folder + "'").c_str());
    return 0;
  }
  if (Name == "DibScene")
    mmdibscene::Build(Form, DibScene, Bits);
  else if (Controls)
    mmcontrolsscene::Build(Name, Form, ControlsScene, Bits, Folder);
  else
    mmdisplayscene::Build(Form, Bits);
  if (Headless) {
    Form->Show();
    vcltest::Pump();
    for (const auto& Step : mmcontrolsscene::Gestures()) {
      mmpresent::TEvent E;
      E.Kind = Step.Kind;
      E.Window = Form->Handle();
      E.X = Step.X;
      E.Y = Step.Y;
      E.Button = Step.Button;
      E.Modifiers = Step.Kind == mmpresent::TEventKind::MouseUp ? 0 : Step.Button;
      vcltest::Headless().Inject(E);
      vcltest::Pump();
    }
    mmdibscene::SavePicture(vcltest::Picture(Form), argv[3]);
    std::ofstream(argv[4]) << "ready\n";
    Form->Free();
    std::system(("rm -rf '" + Folder + "'").c_str());
    return 0;
  }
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
  std::system(("rm -rf '" + Folder + "'").c_str());
  return 0;
}
