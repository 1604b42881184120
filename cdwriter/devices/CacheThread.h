#pragma once
// The read-ahead cache: while a recorder writes, a fill thread keeps a ring buffer ahead
// of it, from a track's source file (file cache) or from the files of a directory tree
// (tree cache).
#include <cstdint>

// The settings, library globals changed only between recordings. They are kept as
// given; the clamps apply when a ring is built.
struct TCacheSettings {
  int32_t Enabled = 0;
  uint8_t Size = 2;  // megabytes: 0 counts as 1, above 32 as 32
  uint16_t Alignment = 8;
  int32_t Priority = 0;  // a Win32 thread priority
  uint8_t EmptyPercentage = 15;  // below 5 counts as 5, above 50 as 50
};
TCacheSettings& CacheSettings();
