// The slow timer's tick and its guard against a tick inside a tick.
#include "SlowTimer.h"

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
    FHost.SlowStartUp();
    StartupDone = true;
    return;
  }
  FHost.SlowRound();
}
