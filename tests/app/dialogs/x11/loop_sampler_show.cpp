// Shows a deck's loop sampler window with the Qt presentation for the X11 keyboard check
// (loop_sampler_x11_test.sh): the window is titled "LoopSampler"; once it shows, the
// ready file is written; the helper ends with 0 when a key closed (hid) the window while
// the recording it started went on, with 1 when a minute passed without that.
//   loop_sampler_show <ready-file>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/dialogs/LoopHostDouble.h"
#include "controls/MMBmpBtn.h"
#include "platform/vcl/VclTestSupport.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "win/Library.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loop_sampler_show <ready-file>\n");
    return 2;
  }
  std::string Error;
  if (!mmpresent::StartPresentation("qt", Error)) {
    std::fprintf(stderr, "loop_sampler_show: %s\n", Error.c_str());
    return 1;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings.SelectedSkin = DefaultSkinName;
  if (!LoadSkinScheme(DefaultSkinName, false)) return 1;
  SampleBufferLimit = 2000;
  looptest::TLoopHostDouble Host;
  Host.Cursor = 100;
  auto* Form = new TSamplerForm(nullptr, &Host, 0);
  Form->SetCaption("LoopSampler");
  Form->Show();
  Form->btnRecordMouseDown(Form->btnRecord, mbLeft, {}, 0, 0);
  bool Ready = false;
  int Result = 1;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(20);
    if (!Ready && Form->Visible()) {
      std::ofstream(argv[1]) << "ready\n";
      Ready = true;
    }
    if (Ready && !Form->Visible()) {
      Result = Host.Buffers[0].Recording == 1 ? 0 : 1;
      std::printf("hidden, recording %d\n", Host.Buffers[0].Recording);
      break;
    }
  }
  Form->Free();
  return Result;
}
