/*
 * Lends bitmaps by exact size through a linear search; each acquire has to be paired with one
 * release of the same pointer, since the count alone decides when the bitmap is deleted.
 */
#include "MMBCache.h"

#include <memory>

namespace {
// Hands out the owning pointer by reference so that callers can fill and reset it; after a reset
// the next acquire builds a new cache.
std::unique_ptr<TBitmapCache>& TheCache() {
  static std::unique_ptr<TBitmapCache> Cache;
  return Cache;
}
}  // namespace

TBitmap* TBitmapCache::Acquire(int32_t Width, int32_t Height) {
  for (TEntry& E : FEntries)
    if (E.Bitmap->Width() == Width && E.Bitmap->Height() == Height) {
      ++E.Uses;
      return E.Bitmap;
    }
  auto* B = new TBitmap;
  B->SetSize(Width, Height);
  FEntries.push_back(TEntry{B, 1});
  return B;
}

void TBitmapCache::Release(TBitmap*& Bitmap) {
  if (!Bitmap) return;
  for (size_t I = 0; I < FEntries.size(); ++I)
    if (FEntries[I].Bitmap == Bitmap) {
      if (--FEntries[I].Uses == 0) {
        delete FEntries[I].Bitmap;
        FEntries.erase(FEntries.begin() + ptrdiff_t(I));
        Bitmap = nullptr;
      }
      return;
    }
}

TBitmapCache* BitmapCache() { return TheCache().get(); }

TBitmap* AcquireCachedBitmap(int32_t Width, int32_t Height) {
  if (!TheCache()) TheCache() = std::make_unique<TBitmapCache>();
  return TheCache()->Acquire(Width, Height);
}

void ReleaseCachedBitmap(TBitmap*& Bitmap) {
  if (!Bitmap || !TheCache()) return;
  TheCache()->Release(Bitmap);
  if (TheCache()->Count() == 0) TheCache().reset();
}
