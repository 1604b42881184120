// Run by the library test from a folder of its own: which ASPI library the device layer
// binds, and how many drives it finds through it.
#include <cstdio>

#include "aspi/SimDrives.h"
#include "cd/MMCDDA.h"
#include "core/MMUtils.h"

int main() {
  WinNT = WinNT4Up = true;
  int32_t result = 0;
  bool passThrough = false;
  TCDDAContext* c = CDDAInit(result, passThrough);
  std::printf("%s %d %d %d\n", CDDABoundLibrary().empty() ? "none" : CDDABoundLibrary().c_str(), result,
              passThrough ? 1 : 0, c ? CDDAGetDeviceCount(c) : -1);
  CDDADone(c);
  return 0;
}
