// A small library for the loader and resource tests: exports by name and by ordinal,
// and carries a string table and a version of its own, as a language library does.
#include "win/Library.h"
#include "win/Resources.h"

int ServicesStaticString(char* Buffer, int Size);
HINSTANCE ServicesStaticModule();

namespace {
int Double(int X) { return X * 2; }
int Triple(int X) { return X * 3; }
int Version() { return 1136; }
}  // namespace

extern "C" {
[[gnu::visibility("default")]] int ServicesTestAdd(int A, int B) { return A + B; }
[[gnu::visibility("default")]] HINSTANCE ServicesTestInstance() { return HInstance(); }
// The copy of the static library inside this module.
[[gnu::visibility("default")]] HINSTANCE ServicesTestStaticModule() { return ServicesStaticModule(); }
[[gnu::visibility("default")]] int ServicesTestStaticString(char* Buffer, int Size) {
  return ServicesStaticString(Buffer, Size);
}
[[gnu::visibility("default")]] extern const TOrdinalEntry MMOrdinalTable[] = {
    {1, reinterpret_cast<const void*>(&Double)},
    {2, reinterpret_cast<const void*>(&Triple)},
    {42, reinterpret_cast<const void*>(&Version)},
    {0, nullptr},
};
}
