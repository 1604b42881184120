// Tollimar, the mixing program. Its main window is still empty.
//
// --smoke opens the main window, lets it show for a moment (MM_SMOKE_MS, 1500 ms by
// default) and ends with exit code 0; without a display it reports why in one line
// and ends with exit code 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cd/CDFrontEnd.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"

namespace {

void EndSmokeRun(HWND, UINT, UINT_PTR, DWORD) { Application->Terminate(); }

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
  try {
    Application->Initialize();
  } catch (Exception& e) {
    std::fprintf(stderr, "tollimar: %s\n", e.Message().c_str());
    return 1;
  }
  Application->SetTitle("Tollimar");
  InstallCDFrontEnd(AppSettings);
  TForm* main = Application->CreateForm<TForm>();
  main->SetName("MainForm");
  main->SetCaption("Tollimar");
  main->SetPosition(poScreenCenter);
  main->SetBounds(0, 0, 800, 600);
  if (smoke) {
    const char* ms = std::getenv("MM_SMOKE_MS");
    UINT delay = ms && *ms ? UINT(std::strtoul(ms, nullptr, 10)) : 1500;
    SetTimer(nullptr, 0, delay, EndSmokeRun);
  }
  Application->Run();
  RemoveCDFrontEnd();
  return 0;
}
