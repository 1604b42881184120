// A second program for the tests between processes: a copy of the mixing program's
// start (the single-instance guard), a debug log window, a workstation joining the
// shared data folder.
//   app_helper instance <title> <minimise 0|1> <delay ms> <status file>
//   app_helper debug <output file>
//   app_helper notify <data folder> [/N]
//     (with MM_HELPER_WAITING naming a file, the file is made when it waits for a server)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/Clock.h"
#include "titles/AppRun.h"
#include "titles/Global.h"
#include "titles/MMBigIni.h"
#include "titles/Notify.h"
#include "vcl/Forms.h"
#include "win/Messages.h"
#include "win/Shared.h"
#include "win/Sync.h"
#include "win/SysInfo.h"
#include "win/Windows.h"

namespace {

std::string Output;

void Append(const std::string& Text) { std::ofstream(Output, std::ios::app | std::ios::binary) << Text; }

// Runs the message loop for at most Ms.
void Loop(DWORD Ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < Ms) {
    Application->ProcessMessages();
    Sleep(5);
  }
}

LRESULT DebugWndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  static UINT logIt = RegisterWindowMessage("MM_LOGGIT");
  if (Msg == logIt) {
    char text[512] = {};
    GlobalGetAtomName(ATOM(W), text, sizeof text);
    Append(std::string(text) + "\n--\n");
    return 1;
  }
  return DefWindowProc(Wnd, Msg, W, L);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> params(argv, argv + argc);
  SetParams(params);
  if (argc >= 6 && std::strcmp(argv[1], "instance") == 0) {
    Output = argv[5];
    Application->SetTitle(argv[2]);
    CheckRunningInstance();
    Append("FIRST\n");
    Sleep(DWORD(std::atoi(argv[4])));
    Application->Handle();
    if (std::atoi(argv[3])) Application->Minimize();
    Append("WINDOW\n");
    Loop(20000);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "debug") == 0) {
    Output = argv[2];
    WNDCLASS cls{};
    cls.lpfnWndProc = DebugWndProc;
    cls.lpszClassName = "TDebugForm";
    if (!RegisterClass(&cls) ||
        !CreateWindowEx(0, "TDebugForm", "Debug", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) {
      std::fprintf(stderr, "app_helper: no debug window (error %lu)\n", static_cast<unsigned long>(GetLastError()));
      return 3;
    }
    Loop(20000);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "notify") == 0) {
    SetDataFolders(argv[2]);
    if (const char* Marker = std::getenv("MM_HELPER_WAITING"))
      NotifyCallbacks.Waiting = [Path = std::string(Marker)](bool Show) {
        if (Show) std::ofstream(Path, std::ios::binary) << "waiting\n";
      };
    const bool ok = NotifyInit();
    // What the shared notify file lists this workstation as.
    bool Server = false;
    char Name[256] = {};
    DWORD Size = sizeof Name;
    if (ok && GetComputerName(Name, &Size)) {
      TBigIniFile Ini(IncludeTrailingPathDelimiter(DataPath) + "notify.dat");
      Server = !Ini.ReadString("Server", Name, "").empty();
    }
    std::printf("%s\n", !ok ? "failed" : Server ? "server" : "client");
    return ok ? 0 : 1;
  }
  return 2;
}
