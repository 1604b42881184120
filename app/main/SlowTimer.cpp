// The slow timer's tick, its guard against a tick inside a tick, and the start switches.
#include "SlowTimer.h"

#include "core/MMUtils.h"
#include "titles/Global.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"

TSlowTimer::TSlowTimer(TComponent* Owner, TSlowTimerHost& Host) : FHost(Host), FTimer(new TTimer(Owner)) {
  FTimer->SetEnabled(false);
  FTimer->SetInterval(250);
  FTimer->SetOnTimer(TNotifyEvent(this, &TSlowTimer::Tick));
}

void TSlowTimer::Tick(TObject*) {
  // A handler that pumps messages may bring the next tick in while this one runs.
  struct TNest {
    std::atomic<int32_t>& N;
    ~TNest() { --N; }
  } Nest{Nesting};
  if (++Nesting > 1) return;
  ++TickCount;
  if (!StartupDone) {
    ReadStartSwitches();
    FHost.SlowStartUp();
    StartupDone = true;
    return;
  }
  FHost.SlowRound();
}

void TSlowTimer::ReadStartSwitches() {
  AutoStartSwitch = HasCmdLineSwitch("AUTO");
  if (!AutoStartSwitch && Users && Users->CurrentUser()) {
    // The switch text is at most 85 characters.
    const std::string Switch = ("AUTO=" + Users->CurrentUser()->Name).substr(0, 85);
    AutoStartSwitch = HasCmdLineSwitch(Switch);
  }
  ShuffleSwitch = AutoStartSwitch && HasCmdLineSwitch("SHUFFLE");
}
