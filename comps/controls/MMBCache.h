#pragma once
// Off-screen bitmaps shared by size: controls of equal size paint through one bitmap,
// counted by its users. One global cache, made on the first request and freed when its
// last entry goes.
//
// Threads: the GUI thread.
#include <cstdint>
#include <vector>

#include "vcl/Graphics.h"

class TBitmapCache {
 public:
  // The bitmap of exactly this size, made when none is held.
  TBitmap* Acquire(int32_t Width, int32_t Height);
  // Lowers the count of Bitmap's entry, frees it at 0 and clears Bitmap; nothing for a
  // null or unknown bitmap.
  void Release(TBitmap*& Bitmap);
  int32_t Count() const { return int32_t(FEntries.size()); }

 private:
  struct TEntry {
    TBitmap* Bitmap;
    int32_t Uses;
  };
  std::vector<TEntry> FEntries;
};

// The global cache; null while none exists.
TBitmapCache* BitmapCache();
// Acquires from the global cache, making it when needed.
TBitmap* AcquireCachedBitmap(int32_t Width, int32_t Height);
// Releases to the global cache and frees the cache when it is empty.
void ReleaseCachedBitmap(TBitmap*& Bitmap);
