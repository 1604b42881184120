// An ACM of version 1.81: too old for the format chooser, which names its version.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t acmGetVersion() { return 0x01510000; }
