// The read-ahead cache.
#include "devices/CacheThread.h"

TCacheSettings& CacheSettings() {
  static TCacheSettings Settings;
  return Settings;
}
