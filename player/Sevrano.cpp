// Sevrano, the stand-alone player.
//
// The program block: the shared units start, the application takes its title, a second
// copy hands its file to the running one and ends, else the player window is made and
// the message loop runs; the units end in reverse.
#include <cstdio>

#include "player/PlayerUnits.h"
#include "player/SevranoPlayer.h"
#include "vcl/Forms.h"

int main() {
  int code = 0;
  try {
    InitPlayerUnits();
    Application->Initialize();
    Application->SetTitle(SevranoPlayer::PlayerTitle);
    CheckSingleInstance();
    // The application's window is how a later copy finds this one.
    Application->Handle();
    Application->CreateForm<SevranoPlayer::TMainForm>();
    Application->Run();
  } catch (Exception& e) {
    std::fprintf(stderr, "sevrano: %s\n", e.Message().c_str());
    code = 1;
  }
  DonePlayerUnits();
  return code;
}
