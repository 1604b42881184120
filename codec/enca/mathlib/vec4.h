#pragma once
// Four floats in one vector register (the compiler's vector extension), for the loops of
// engine A that the compiler does not vectorise by itself: unaligned loads and stores,
// a broadcast, the exact square root, truncation to integers, lane reversal, and the split
// and merge of four interleaved (re, im) pairs.
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

typedef float V4 __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));

inline V4 Load4(const float* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store4(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }

inline V4 Splat4(float x) { return V4{x, x, x, x}; }

// Correctly rounded, as the scalar square root.
inline V4 Sqrt4(V4 v) {
#if defined(__SSE2__)
  return V4(_mm_sqrt_ps(__m128(v)));
#else
  return V4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
#endif
}

// Real and imaginary parts of the four complex values at p (eight floats).
inline void LoadPairs4(const float* p, V4& re, V4& im) {
  const V4 a = Load4(p), b = Load4(p + 4);
  re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
  im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

// Truncation toward zero, as a scalar conversion does (also for values out of range).
inline void StoreTrunc4(int32_t* p, V4 v) {
  const V4i i = __builtin_convertvector(v, V4i);
  std::memcpy(p, &i, sizeof i);
}

// The four complex values (re[i], im[i]) as eight interleaved floats at p.
inline void StorePairs4(float* p, V4 re, V4 im) {
  Store4(p, __builtin_shufflevector(re, im, 0, 4, 1, 5));
  Store4(p + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}

inline V4 Reverse4(V4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Per lane: m ? a : b, m a comparison result.
inline V4 Select4(V4i m, V4 a, V4 b) { return m ? a : b; }
