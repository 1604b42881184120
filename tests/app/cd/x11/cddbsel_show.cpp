// Shows the CD database's match chooser with the Qt presentation, for the scenes' X11
// check (tests/comps/displays/x11/scene_x11_test.sh): the window is titled by the scene's
// name, "CDDBSel" as built or "CDDBSelResized" after its first section's edge was
// dragged to 100 through Qt's input. The columns are probed at the section edges in the
// picture the window layer composed; only when they hold does that picture go to
// <expected.bmp> (which the script compares with the server's grab) and the ready file
// get written. The dialog then stays until killed (or a minute has passed).
//   cddbsel_show <scene> <bits> <expected.bmp> <ready-file>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/cd/CDDBDialogProbes.h"
#include "platform/vcl/PictureSupport.h"

int main(int argc, char** argv) {
  const std::string Scene = argc == 5 ? argv[1] : "";
  if (Scene != "CDDBSel" && Scene != "CDDBSelResized") {
    std::fprintf(stderr, "usage: cddbsel_show CDDBSel|CDDBSelResized <bits> <expected.bmp> <ready-file>\n");
    return 2;
  }
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "cddbsel_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  TCDDBSelectDlg* D = cddbprobe::BuildColumns();
  D->SetCaption(Scene);
  // Lets the server draw what Qt sent it.
  auto Settle = [D] {
    vcltest::Shown(D);
    auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < Until) {
      vcltest::Pump();
      mmpresent::Presentation().WaitForWork(10);
    }
  };
  D->Show();
  Settle();
  // Dragged once the window is on the server, so that only the list's own repaint can
  // move its columns.
  int32_t Edge = 200;
  if (Scene == "CDDBSelResized") {
    cddbprobe::DragFirstEdge(D, Edge = 100);
    Settle();
  }
  const mmwindows::TImage Composed = vcltest::Picture(D);
  if (D->Header->SectionWidth(0) != Edge) {
    std::fprintf(stderr, "cddbsel_show: the first section is %d wide, not %d\n", D->Header->SectionWidth(0), Edge);
    return 1;
  }
  if (std::string Faults = cddbprobe::ColumnFaults(Composed, D, Edge); !Faults.empty()) {
    std::fprintf(stderr, "cddbsel_show: %s\n", Faults.c_str());
    return 1;
  }
  vcltest::SavePicture(Composed, argv[3]);
  std::ofstream(argv[4]) << "ready\n";
  auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
  }
  D->Free();
  return 0;
}
