/*
 * Turns termination signals into window messages: they are blocked first, then a detached thread
 * takes them one at a time with sigwait, in ordinary thread context.
 */
#include "win/CloseSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "win/Messages.h"

void InstallCloseSignals(std::function<HWND()> Target) {
  sigset_t Set;
  sigemptyset(&Set);
  for (int S : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&Set, S);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  std::thread([Set, Target = std::move(Target)] {
    bool Asked = false;
    for (;;) {
      int Signal = 0;
      if (sigwait(&Set, &Signal) != 0) continue;
      HWND Window = Asked ? nullptr : Target();
      // SIGTERM is 15, so it exits with 143.
      if (!Window || !PostMessage(Window, WM_CLOSE, 0, 0)) std::_Exit(128 + Signal);
      Asked = true;
    }
  }).detach();
}
