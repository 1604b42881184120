#pragma once
// The binary search the sorted title lists share.
#include <cstdint>

// The first of Count entries in ascending order that is not below the key, and in Found
// whether one equals it. Compare(I) is below zero, zero or above zero as entry I is
// below, equal to or above the key.
template <class TIndex, class TCompare>
TIndex FindSorted(TIndex Count, TCompare&& Compare, bool& Found) {
  Found = false;
  TIndex lo = 0, hi = Count;
  while (lo < hi) {
    TIndex mid = (lo + hi) / 2;
    int32_t c = Compare(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) Found = true;
      hi = mid;
    }
  }
  return lo;
}
