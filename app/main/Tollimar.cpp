// Tollimar, the mixing program.
//
// The program block: the units start in a fixed order, then the application, the main
// window and the hidden hardware form, then the message loop; the units end in reverse.
//
// --smoke opens the main window without asking anything, lets it show for a moment
// (MM_SMOKE_MS, 1500 ms by default) and ends with exit code 0; without a display it
// reports why in one line and ends with exit code 1.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/LoopSampler.h"
#include "main/HW.h"
#include "main/Main.h"
#include "main/MainUnit.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "win/CloseSignals.h"

namespace {

void EndSmokeRun(HWND, UINT, UINT_PTR, DWORD) { Application->Terminate(); }

// The window a terminal's Ctrl+C or the desktop's log-out asks to close.
std::atomic<HWND> CloseTarget{nullptr};

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
  QuietStart = smoke;
  int code = 0;
  InstallCloseSignals([] { return CloseTarget.load(); });
  try {
    InitProgramUnits();
    Application->Initialize();
    Application->SetTitle("Tollimar");
    ShowStartupSplash();
    MainForm = Application->CreateForm<TMainForm>();
    MainForm->SetPosition(poScreenCenter);
    if (!MainForm->FormCreate()) {
      MainForm->Free();
      DoneProgramUnits();
      return 1;
    }
    MainForm->DressAtStart();
    HWForm = Application->CreateForm<THWForm>();
    CloseTarget = MainForm->Handle();
    if (smoke) {
      const char* ms = std::getenv("MM_SMOKE_MS");
      UINT delay = ms && *ms ? UINT(std::strtoul(ms, nullptr, 10)) : 1500;
      SetTimer(nullptr, 0, delay, EndSmokeRun);
    }
    Application->Run();
    CloseTarget = nullptr;
    // A run ended other than by closing the window still shuts the decks down in order.
    if (MainForm && !MainForm->ClosingFlag) {
      TCloseAction Action = caFree;
      MainForm->FormClose(MainForm, Action);
    }
  } catch (Exception& e) {
    std::fprintf(stderr, "tollimar: %s\n", e.Message().c_str());
    code = 1;
  }
  DeleteLoopFiles();
  DoneProgramUnits();
  return code;
}
