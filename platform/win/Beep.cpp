// The speaker tone: recorded, never played (a change to the user's system that tests
// must be able to see), and as long as the tone on the process clock.
#include <mutex>
#include <vector>

#include "win/Sync.h"
#include "win/SysInfo.h"

namespace {

std::mutex GBeepLock;
std::vector<TBeepRequest> GBeeps;

}  // namespace

BOOL Beep(DWORD Frequency, DWORD Duration) {
  {
    std::lock_guard<std::mutex> Guard(GBeepLock);
    GBeeps.push_back({Frequency, Duration});
  }
  Sleep(Duration);
  return TRUE;
}

std::vector<TBeepRequest> BeepRequests() {
  std::lock_guard<std::mutex> Guard(GBeepLock);
  return GBeeps;
}

void ClearBeepRequests() {
  std::lock_guard<std::mutex> Guard(GBeepLock);
  GBeeps.clear();
}
