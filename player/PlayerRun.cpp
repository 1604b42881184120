// The player's single-instance rule over the programs' shared guard.
#include "LoadSave.h"
#include "SevranoPlayer.h"
#include "rtl/SysUtils.h"
#include "titles/AppRun.h"
#include "win/Messages.h"
#include "win/Shared.h"
#include "win/SysInfo.h"
#include "win/Windows.h"

namespace {

HWND FindPlayerWindow() { return FindWindow("TMainForm", SevranoPlayer::PlayerTitle); }

}  // namespace

bool SendFileToInstance(const std::string& Path) {
  // The running copy may not have made its window yet.
  HWND Window = WaitForInstanceWindow(FindPlayerWindow);
  if (!Window) return false;
  const std::string Full = ExpandFileName(Path);
  ATOM Atom = GlobalAddAtom(Full.c_str());
  if (!Atom) return false;
  const LRESULT Taken = SendMessage(Window, SevranoPlayer::FileMessage(), WPARAM(Atom), 0);
  GlobalDeleteAtom(Atom);
  return Taken == 1;
}

void CheckSingleInstance() {
  CheckRunningInstance([] {
    const std::string First = ParamCount() >= 1 ? ParamStr(1) : std::string();
    // Without a file there is nothing to hand over: restoring was all.
    if (First.empty()) return true;
    return SendFileToInstance(First);
  });
}
