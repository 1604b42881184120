// A 16-bit module for the thunk tests (libservicesmodule16.so): an entry that sums its
// arguments and one that fills memory through a 16:16 address.
#include <cstring>

#include "win/Thunk16.h"

namespace {

DWORD Sum(const DWORD* Args, DWORD Count) {
  DWORD S = 0;
  for (DWORD I = 0; I < Count; ++I) S += Args[I];
  return S;
}

// (address, bytes, value): 1 when the address does not hold that many bytes.
DWORD Fill(const DWORD* Args, DWORD Count) {
  if (Count < 3) return 1;
  void* P = WOWGetVDMPointer(Args[0], Args[1], TRUE);
  if (!P) return 1;
  std::memset(P, int(Args[2]), Args[1]);
  return 0;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const TModule16Entry MMModule16Table[] = {
    {"SUM16", Sum},
    {"FILL16", Fill},
    {nullptr, nullptr},
};
