/*
 * Applies arithmetic, rounding, clipping and transcendental functions to float and integer arrays,
 * and adds copies, fills, reductions and random numbers. Small lambdas hold the scalar operations,
 * and a few loop templates run them over strided arrays; the contiguous variants mostly pass
 * stride 1 to the same code. Float operands are widened before the operation and narrowed on
 * storing, while integer arithmetic goes through 64 bits and wraps. The random functions share one
 * generator whose state persists between calls, so their results depend on the calls made before.
 */
#include "VecLib.h"

#include <cmath>
#include <cstring>

namespace {

using Ext = long double;

// Element i of a strided array.
template <class T>
inline T& At(T* p, int32_t stride, int32_t i) {
  // The index is widened before multiplying so that a large product does not overflow 32 bits. A
  // negative stride walks down from p, which must then point at the highest element used.
  return p[intptr_t(i) * stride];
}

// Both operands are read before the result is stored, which is what lets out be x or y at the same
// stride. An output shifted ahead of its input would feed results back in.
template <class F>
inline void Binary(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) At(out, os, i) = float(f(Ext(At(x, xs, i)), Ext(At(y, ys, i))));
}

template <class F>
inline void Unary(const float* x, int32_t xs, float* out, int32_t os, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) At(out, os, i) = float(f(Ext(At(x, xs, i))));
}

template <class F>
inline void IBinary(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n,
                    F f) {
  for (int32_t i = 0; i < n; ++i) At(out, os, i) = f(At(x, xs, i), At(y, ys, i));
}

template <class F>
inline void IUnary(const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i) At(out, os, i) = f(At(x, xs, i));
}

// Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Conversion with truncation as the processor does it: out of range or not a number
// gives the "integer indefinite" value.
inline int32_t TruncToInt(float v) {
  // The lower bound is the first float below -2^31, so -2^31 itself still converts. The negated
  // test also catches NaN, for which both comparisons are false.
  if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(v);
}

const auto Add = [](Ext a, Ext b) { return a + b; };
const auto Sub = [](Ext a, Ext b) { return a - b; };
const auto Mul = [](Ext a, Ext b) { return a * b; };
const auto Div = [](Ext a, Ext b) { return a / b; };
// A failed comparison returns a, so in Min and Max a NaN in either operand yields the first
// operand.
const auto Min = [](Ext a, Ext b) { return b < a ? b : a; };
const auto Max = [](Ext a, Ext b) { return b > a ? b : a; };
const auto Abs = [](Ext a) { return std::fabs(a); };
// Zero and NaN count as positive here.
const auto Sign = [](Ext a) { return a < 0 ? Ext(-1) : Ext(1); };
// Narrowing to double loses nothing, since the value came from a float.
const auto Floor = [](Ext a) { return Ext(std::floor(double(a))); };
const auto Ceil = [](Ext a) { return Ext(std::ceil(double(a))); };
// Halves go upwards: 2.5 gives 3 and -2.5 gives -2.
const auto Round = [](Ext a) { return std::floor(a + Ext(0.5)); };
// Rounds towards zero by flooring the magnitude: -2.7 becomes -floor(2.7) = -2.
const auto Trunc = [](Ext a) { return a >= 0 ? std::floor(a) : -std::floor(-a); };
const auto Sin = [](Ext a) { return std::sin(a); };
const auto Cos = [](Ext a) { return std::cos(a); };
const auto Exp = [](Ext a) {
  // 2^(x log2 e), split into the nearest integer and a fraction.
  const Ext t = a * Ext(1.4426950408889634073599246810018921L);
  const Ext k = std::nearbyint(t);
  // For x = 1, t is about 1.4427, k is 1, and 2^0.4427 doubled gives 2.718. The clamp keeps the
  // conversion to int in range; 2^16384 is already far beyond a float, so it does not alter the
  // stored result.
  return std::ldexp(std::exp2(t - k), int(k > 16384 ? 16384 : k < -16384 ? -16384 : k));
};
const auto Ln = [](Ext a) { return std::log2(a) * Ext(0.6931471805599453094172321214581766L); };
// The factors here and in Log10 have seven digits, which leaves a relative error of a few parts in
// 10^8 before rounding to float; Ln uses a full-length factor. Longer ones could change the last
// bit of results.
const auto Log2 = [](Ext a) { return std::log(a) * Ext(1.442695); };
const auto Log10 = [](Ext a) { return std::log(a) * Ext(0.4342945); };
const auto Sqrt = [](Ext a) { return std::sqrt(a); };

}  // namespace

// Op names one of the lambdas above; each use defines a contiguous function and its Stride twin.
#define MM_VECLIB_BINARY_IMPL(Name, Op)                                                                          \
  void Name(const float* x, const float* y, float* out, int32_t n) { Binary(x, 1, y, 1, out, 1, n, Op); }        \
  void Name##Stride(const float* x, int32_t xs, const float* y, int32_t ys, float* out, int32_t os, int32_t n) { \
    Binary(x, xs, y, ys, out, os, n, Op);                                                                        \
  }
MM_VECLIB_BINARY_IMPL(FVecAdd, Add)
MM_VECLIB_BINARY_IMPL(FVecSub, Sub)
MM_VECLIB_BINARY_IMPL(FVecMul, Mul)
MM_VECLIB_BINARY_IMPL(FVecDiv, Div)
MM_VECLIB_BINARY_IMPL(FVecMin, Min)
MM_VECLIB_BINARY_IMPL(FVecMax, Max)
#undef MM_VECLIB_BINARY_IMPL

#define MM_VECLIB_UNARY_IMPL(Name, Op)                                             \
  void Name(const float* x, float* out, int32_t n) { Unary(x, 1, out, 1, n, Op); } \
  void Name##Stride(const float* x, int32_t xs, float* out, int32_t os, int32_t n) { Unary(x, xs, out, os, n, Op); }
MM_VECLIB_UNARY_IMPL(FVecAbs, Abs)
MM_VECLIB_UNARY_IMPL(FVecSign, Sign)
MM_VECLIB_UNARY_IMPL(FVecFloor, Floor)
MM_VECLIB_UNARY_IMPL(FVecCeil, Ceil)
MM_VECLIB_UNARY_IMPL(FVecRound, Round)
MM_VECLIB_UNARY_IMPL(FVecTrunc, Trunc)
MM_VECLIB_UNARY_IMPL(FVecSin, Sin)
MM_VECLIB_UNARY_IMPL(FVecCos, Cos)
MM_VECLIB_UNARY_IMPL(FVecExp, Exp)
MM_VECLIB_UNARY_IMPL(FVecLn, Ln)
MM_VECLIB_UNARY_IMPL(FVecLog2, Log2)
MM_VECLIB_UNARY_IMPL(FVecLog10, Log10)
MM_VECLIB_UNARY_IMPL(FVecSqrt, Sqrt)
#undef MM_VECLIB_UNARY_IMPL

void FVecScale(float s, const float* x, float* out, int32_t n) { FVecScaleStride(s, x, 1, out, 1, n); }
void FVecScaleStride(float s, const float* x, int32_t xs, float* out, int32_t os, int32_t n) {
  Unary(x, xs, out, os, n, [s](Ext a) { return Ext(s) * a; });
}

void FVecPow(float s, const float* x, float* out, int32_t n) { FVecPowStride(s, x, 1, out, 1, n); }
void FVecPowStride(float s, const float* x, int32_t xs, float* out, int32_t os, int32_t n) {
  // The power is computed in double, not in extended precision. A negative element with a
  // fractional exponent gives NaN.
  Unary(x, xs, out, os, n, [s](Ext a) { return Ext(std::pow(double(a), double(s))); });
}

void FVecClip(float lo, float hi, const float* x, float* out, int32_t n) { FVecClipStride(lo, hi, x, 1, out, 1, n); }
// The lower bound is tested first, so if lo exceeds hi, elements below lo become lo and the others
// hi.
void FVecClipStride(float lo, float hi, const float* x, int32_t xs, float* out, int32_t os, int32_t n) {
  // Not a number compares false everywhere and becomes lo.
  Unary(x, xs, out, os, n, [lo, hi](Ext a) { return !(a >= Ext(lo)) ? Ext(lo) : a > Ext(hi) ? Ext(hi) : a; });
}

void FVecScaledLog(float a, float b, const float* x, float* out, int32_t n) {
  FVecScaledLogStride(a, b, x, 1, out, 1, n);
}
void FVecScaledLogStride(float a, float b, const float* x, int32_t xs, float* out, int32_t os, int32_t n) {
  // The logarithm is finite only while b times the element is positive; zero gives an infinity and
  // a negative product NaN.
  Unary(x, xs, out, os, n, [a, b](Ext v) { return Ext(a) * std::log(Ext(b) * v); });
}

void FVecToInt(float a, float b, const float* x, int32_t* out, int32_t n) {
  // The sum is rounded to float before truncation: a = 1, b = -1 and x = 1e-9 round to 1.0 and
  // give 1, not 0.
  for (int32_t i = 0; i < n; ++i) out[i] = TruncToInt(float(Ext(a) + Ext(b) * Ext(x[i])));
}

// Here n counts complex pairs, so 2n floats are read. Writing into c itself works, because out[i]
// never lies ahead of the pair just read.
void CVecPower(const float* c, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const Ext re = c[2 * i], im = c[2 * i + 1];
    out[i] = float(re * re + im * im);
  }
}

void FVecScaleInPlace(float s, float* x, int32_t n) { FVecScale(s, x, x, n); }

#define MM_VECLIB_IBINARY_IMPL(Name, Expr)                                                                             \
  void Name(const int32_t* x, const int32_t* y, int32_t* out, int32_t n) { Name##Stride(x, 1, y, 1, out, 1, n); }      \
  void Name##Stride(const int32_t* x, int32_t xs, const int32_t* y, int32_t ys, int32_t* out, int32_t os, int32_t n) { \
    const auto f = [](int32_t a, int32_t b) { return Expr; };                                                          \
    IBinary(x, xs, y, ys, out, os, n, f);                                                                              \
  }
// One operand is widened before the operation, so signed overflow cannot occur: 65536 * 65536
// wraps to 0, and INT32_MIN / -1 wraps back to INT32_MIN.
MM_VECLIB_IBINARY_IMPL(IVecAdd, Wrap(int64_t(a) + b))
MM_VECLIB_IBINARY_IMPL(IVecSub, Wrap(int64_t(a) - b))
MM_VECLIB_IBINARY_IMPL(IVecMul, Wrap(int64_t(a) * b))
// A zero divisor gives 0 and the one overflowing quotient wraps, where the processor
// would stop the program.
MM_VECLIB_IBINARY_IMPL(IVecDiv, b == 0 ? 0 : Wrap(int64_t(a) / b))
MM_VECLIB_IBINARY_IMPL(IVecMin, b < a ? b : a)
MM_VECLIB_IBINARY_IMPL(IVecMax, b > a ? b : a)
#undef MM_VECLIB_IBINARY_IMPL

void IVecScale(int32_t s, const int32_t* x, int32_t* out, int32_t n) { IVecScaleStride(s, x, 1, out, 1, n); }
void IVecScaleStride(int32_t s, const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n) {
  IUnary(x, xs, out, os, n, [s](int32_t a) { return Wrap(int64_t(s) * a); });
}
void IVecAbs(const int32_t* x, int32_t* out, int32_t n) { IVecAbsStride(x, 1, out, 1, n); }
void IVecAbsStride(const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n) {
  // INT32_MIN has no positive counterpart and stays as it is.
  IUnary(x, xs, out, os, n, [](int32_t a) { return a < 0 ? Wrap(-int64_t(a)) : a; });
}
void IVecSign(const int32_t* x, int32_t* out, int32_t n) { IVecSignStride(x, 1, out, 1, n); }
void IVecSignStride(const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n) {
  // Zero gives 1, as in FVecSign.
  IUnary(x, xs, out, os, n, [](int32_t a) { return a < 0 ? -1 : 1; });
}
void IVecClip(int32_t lo, int32_t hi, const int32_t* x, int32_t* out, int32_t n) {
  IVecClipStride(lo, hi, x, 1, out, 1, n);
}
void IVecClipStride(int32_t lo, int32_t hi, const int32_t* x, int32_t xs, int32_t* out, int32_t os, int32_t n) {
  IUnary(x, xs, out, os, n, [lo, hi](int32_t a) { return a < lo ? lo : a > hi ? hi : a; });
}
void IVecScaleInPlace(int32_t s, int32_t* x, int32_t n) { IVecScale(s, x, x, n); }

void VecCopy(const void* x, void* out, int32_t n) {
  // memmove allows overlapping ranges. The test keeps a negative count from turning into a huge
  // size_t.
  if (n > 0) std::memmove(out, x, size_t(n) * 4);
}
// Elements move as raw words, so float bit patterns survive unchanged. Unlike VecCopy this runs
// forwards one by one, so an output overlapping ahead of the input would repeat words already
// copied.
void VecCopyStride(const void* x, int32_t xs, void* out, int32_t os, int32_t n) {
  const uint32_t* a = static_cast<const uint32_t*>(x);
  uint32_t* o = static_cast<uint32_t*>(out);
  for (int32_t i = 0; i < n; ++i) At(o, os, i) = At(a, xs, i);
}
void IVecCopy(const void* x, void* out, int32_t n) { VecCopy(x, out, n); }
void IVecCopyStride(const void* x, int32_t xs, void* out, int32_t os, int32_t n) { VecCopyStride(x, xs, out, os, n); }
// The value v is a bit pattern: filling floats with 1.0 takes 0x3F800000.
void VecFill(uint32_t v, void* out, int32_t n) {
  // Contiguous: a plain loop the compiler can widen.
  uint32_t* o = static_cast<uint32_t*>(out);
  for (int32_t i = 0; i < n; ++i) o[i] = v;
}
void VecFillStride(uint32_t v, void* out, int32_t os, int32_t n) {
  uint32_t* o = static_cast<uint32_t*>(out);
  for (int32_t i = 0; i < n; ++i) At(o, os, i) = v;
}
void VecFill2(uint32_t v, void* out, int32_t n) { VecFill(v, out, n); }
void VecFill2Stride(uint32_t v, void* out, int32_t os, int32_t n) { VecFillStride(v, out, os, n); }

// The sum is rounded once, at the end, so small terms added to a large total lose less than they
// would in float.
double FVecDot(const float* x, const float* y, int32_t n) {
  Ext s = 0;
  for (int32_t i = 0; i < n; ++i) s += Ext(x[i]) * Ext(y[i]);
  return double(s);
}
double FVecDistSq(const float* x, const float* y, int32_t n) { return FVecDistSqStride(x, 1, y, 1, n); }
double FVecDistSqStride(const float* x, int32_t xs, const float* y, int32_t ys, int32_t n) {
  Ext s = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Widening before subtracting avoids a float rounding of each difference.
    const Ext d = Ext(At(x, xs, i)) - Ext(At(y, ys, i));
    s += d * d;
  }
  return double(s);
}
double FVecEnergy(const float* x, int32_t n) { return FVecDot(x, x, n); }

// The random generator: u[k] = frac(u[k-607] + u[k-273]) over a table of 607 doubles,
// seeded 24 bits per value by the Marsaglia-Zaman scheme.
namespace {

// The table holds the last 607 values, and Pos is the next one to hand out. Before Seed runs it is
// all zeros, and zeros only regenerate zeros, so a seed is needed to get random values.
struct TLaggedFibonacci {
  double Table[607] = {};
  int32_t Pos = 0;
  int32_t LastSeed = 1802;

  // Works in place, so the order matters. Slot i still holds u[k-607]; for the first 273 slots
  // u[k-273] lies in the old table at i + 334, and for the others it is the new value at i - 273.
  // Subtracting the floor keeps results in [0, 1).
  void Regenerate() {
    for (int i = 0; i < 273; ++i) {
      double v = Table[i] + Table[i + 334];
      Table[i] = v - std::floor(v);
    }
    for (int i = 273; i < 607; ++i) {
      double v = Table[i] + Table[i - 273];
      Table[i] = v - std::floor(v);
    }
  }
  double Next() {
    if (Pos >= 607) {
      Regenerate();
      Pos = 0;
    }
    return Table[Pos++];
  }
  void Seed(int32_t s) {
    // Zero reuses the last seed, at first 1802. Others are folded into 0..31327, negative ones
    // included: -1 becomes 31327.
    int32_t ij = s == 0 ? LastSeed : ((s % 31328) + 31328) % 31328;
    LastSeed = ij;
    const int32_t kl = 9373;
    // Splits the seed into four small start values: 1802 gives i = 12 and j = 34, and the fixed kl
    // gives k = 56 and l = 78.
    int32_t i = (ij / 177) % 177 + 2, j = ij % 177 + 2, k = (kl / 169) % 178 + 1, l = kl % 169;
    for (double& v : Table) {
      double sum = 0, weight = 0.5;
      // Each pass steps a product generator modulo 179 and a linear one modulo 169, and takes one
      // bit from their product. The bits weigh 1/2 down to 2^-24, so v stays below 1.
      for (int bit = 0; bit < 24; ++bit) {
        const int32_t m = ((i * j) % 179) * k % 179;
        i = j;
        j = k;
        k = m;
        l = (53 * l + 1) % 169;
        if ((l * m) % 64 >= 32) sum += weight;
        weight *= 0.5;
      }
      v = sum;
    }
  }
};

TLaggedFibonacci& Generator() {
  static TLaggedFibonacci g;
  return g;
}

}  // namespace

void FVecRandom(float* out, int32_t n) {
  // Ten values are fetched at a time; what a last partial batch leaves over is dropped.
  TLaggedFibonacci& g = Generator();
  // Asking for 3 values uses up 10, so two calls for 5 advance the generator by 20 while one call
  // for 10 advances it by 10.
  for (int32_t i = 0; i < n; i += 10) {
    double batch[10];
    for (double& v : batch) v = g.Next();
    // Table values are multiples of 2^-24 below 1, which a float holds exactly, so the conversion
    // cannot round up to 1.
    for (int32_t k = 0; k < 10 && i + k < n; ++k) out[i + k] = float(batch[k]);
  }
}

// Takes exactly n values, without the batches of FVecRandom.
void DVecRandom(double* out, int32_t n) {
  TLaggedFibonacci& g = Generator();
  for (int32_t i = 0; i < n; ++i) out[i] = g.Next();
}

void RandomSeed(int32_t seed) { Generator().Seed(seed); }
