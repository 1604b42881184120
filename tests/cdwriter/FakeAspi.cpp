// ASPI libraries that fail the way a broken installation does, one kind per build
// (FAKE_KIND): 1 lacks SendASPI32Command, 2 refuses the client, 3 and 4 answer the
// support query outside 256-511, 5 answers 256 (no adapters).
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT uint32_t GetASPI32SupportInfo() {
  switch (FAKE_KIND) {
    case 3: return 0x0000;
    case 4: return 0x0400;
    default: return 0x0100;
  }
}

#if FAKE_KIND != 1
FAKE_EXPORT uint32_t SendASPI32Command(void* Srb) {
  static_cast<uint8_t*>(Srb)[1] = 0x81;  // no such host adapter
  return 0x81;
}
#endif

FAKE_EXPORT int32_t RegisterASPI32Client(uintptr_t) { return FAKE_KIND == 2 ? 0 : 1; }
