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
// expected file's name. Skinned: the skinned controls over the default skin; Drawn: the
// drawn controls (for both the depth does not matter).
//   scene_show SkinnedInput <points-file> <before.bmp> <after.bmp>
// Builds the Skinned scene on the headless presentation, writes its picture, drags the
// slider's thumb 40 pixels to the right and clicks the switch through the presentation's
// input, writes the picture after that, and the window points of the drag and the click.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "comps/controls/ControlsSceneSupport.h"
#include "comps/controls/DrawnSceneSupport.h"
#include "comps/controls/MMSkinSceneSupport.h"
#include "comps/displays/MMDisplaySceneSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

// The points (window coordinates) the X11 check and the headless run both use: the
// slider's thumb, 40 pixels right of it, and the switch.
struct TPoints {
  TPoint Thumb, Dropped, Switch;
};

TPoints PointsOf(TForm* Form, const mmskinscene::TSkinned& S) {
  const TRect T = S.Slider->ThumbRect();
  auto InForm = [&](TControl* C, int32_t X, int32_t Y) {
    const TPoint P = C->ClientToScreen(TPoint{X, Y}), F = Form->ClientToScreen(TPoint{0, 0});
    return TPoint{P.x - F.x, P.y - F.y};
  };
  const TPoint Thumb = InForm(S.Slider, (T.left + T.right) / 2, (T.top + T.bottom) / 2);
  return TPoints{Thumb, TPoint{Thumb.x + 40, Thumb.y}, InForm(S.Switch, 12, 12)};
}

void Input(TForm* Form, mmpresent::TEventKind Kind, TPoint P, uint32_t Button, uint32_t Held) {
  mmpresent::TEvent E;
  E.Kind = Kind;
  E.Window = Form->Handle();
  E.X = P.x;
  E.Y = P.y;
  E.Button = Button;
  E.Modifiers = Held;
  mmpresent::Presentation().SendInput(E);
  vcltest::Pump();
}

int SkinnedInput(char** argv) {
  using K = mmpresent::TEventKind;
  std::string Error;
  if (!mmpresent::StartPresentation("headless", Error)) return 1;
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  TForm* Form = new TForm(nullptr);
  mmskinscene::TSkinned S;
  mmskinscene::BuildSkinned(Form, S);
  Form->Show();
  mmdibscene::SavePicture(vcltest::Picture(Form), argv[3]);
  const TPoints P = PointsOf(Form, S);
  // As xdotool gives it: to the thumb, press, move, release; to the switch, click.
  Input(Form, K::MouseMove, P.Thumb, 0, 0);
  Input(Form, K::MouseDown, P.Thumb, mmpresent::pmLeft, mmpresent::pmLeft);
  Input(Form, K::MouseMove, P.Dropped, 0, mmpresent::pmLeft);
  Input(Form, K::MouseUp, P.Dropped, mmpresent::pmLeft, 0);
  Input(Form, K::MouseMove, P.Switch, 0, 0);
  Input(Form, K::MouseDown, P.Switch, mmpresent::pmLeft, mmpresent::pmLeft);
  Input(Form, K::MouseUp, P.Switch, mmpresent::pmLeft, 0);
  mmdibscene::SavePicture(vcltest::Picture(Form), argv[4]);
  std::ofstream(argv[2]) << P.Thumb.x << " " << P.Thumb.y << " " << P.Dropped.x << " " << P.Dropped.y << " "
                         << P.Switch.x << " " << P.Switch.y << "\n";
  Form->Free();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Name = argc == 5 || argc == 6 ? argv[1] : "";
  if (Name == "SkinnedInput") return SkinnedInput(argv);
  const bool Headless = argc == 6 && std::string(argv[5]) == "headless";
  const bool Controls = Name == "Markers" || Name == "Wave" || Name == "Envelope" || Name == "Gestures";
  if (Name != "DibScene" && Name != "Displays" && Name != "Skinned" && Name != "Drawn" && Name != "TooShort" &&
      !Controls) {
    std::fprintf(stderr,
                 "usage: scene_show <scene> <bits> <expected.bmp> <ready-file> [headless]\n"
                 "       scene_show SkinnedInput <points-file> <before.bmp> <after.bmp>\n");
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
  mmskinscene::TSkinned Skinned;
  mmdrawnscene::TScene Drawn;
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
  else if (Name == "Skinned")
    mmskinscene::BuildSkinned(Form, Skinned);
  else if (Name == "Drawn")
    mmdrawnscene::Build(Form, Drawn);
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
  if (Name == "Drawn")
    mmdrawnscene::Show(Form, Drawn);
  else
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
