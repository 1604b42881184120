// A language library of the tests: the two exports and, through its resources, its
// string table. LANGUAGE_NAME, LANGUAGE_VERSION and WITH_VERSION choose what it says.
#include <cstdint>
#include <cstring>

extern "C" __attribute__((visibility("default"))) void GetLanguage(char* Buffer, int32_t Size) {
  if (Buffer && Size > 0) {
    std::strncpy(Buffer, LANGUAGE_NAME, size_t(Size) - 1);
    Buffer[Size - 1] = '\0';
  }
}

#if WITH_VERSION
extern "C" __attribute__((visibility("default"))) int32_t GetVersion() { return LANGUAGE_VERSION; }
#endif
