// An ACM of version 1.00 that exports only its version: the binding must bind nothing
// else from it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t acmGetVersion() { return 0x01000000; }
extern "C" __attribute__((visibility("default"))) uint32_t acmMetrics() { return 0; }
