/*
 * Computes in-place complex FFTs in both directions, forward FFTs of real data, and analysis
 * window values. A create call builds the tables for one length into a setup, the transform calls
 * read that setup without changing it, and the matching free call releases it. The kernels are
 * reached through one shared routine table, which starts with the portable versions and may then
 * have some replaced by vector ones; it must be filled before a setup is made or used.
 */
#include "MMFFT.h"

#include <cmath>

#include "MMFFTKernel.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"

namespace {

// ---------------------------------------------------------------------------------
// The portable kernels.

void ScaleScalar(int32_t Count, float Factor, float* Data) {
  // Eight values a round, then the remainder singly: a Count of 19 takes two rounds and three
  // single steps.
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    Data[i] *= Factor;
    Data[i + 1] *= Factor;
    Data[i + 2] *= Factor;
    Data[i + 3] *= Factor;
    Data[i + 4] *= Factor;
    Data[i + 5] *= Factor;
    Data[i + 6] *= Factor;
    Data[i + 7] *= Factor;
  }
  for (; i < Count; ++i) Data[i] *= Factor;
}

void ComplexMultiplyScalar(int32_t Count, float* A, const float* B) {
  for (int32_t k = 0; k < Count; ++k) {
    // All four parts are read before A is written, because the imaginary result still needs the
    // old real part. This also lets B be the same array as A.
    const float ar = A[2 * k], ai = A[2 * k + 1], br = B[2 * k], bi = B[2 * k + 1];
    A[2 * k] = ar * br - ai * bi;
    A[2 * k + 1] = ar * bi + ai * br;
  }
}

// The split-radix butterflies, then each value swapped with the one at its reversed index.
void ComplexTransformScalar(float* Data, int32_t Order, const TFFTTwiddle* Twiddles, const int32_t* Table,
                            const TFFTStageTables*, bool Inverse) {
  const int32_t n = int32_t(1) << Order;
  // The butterflies leave the bins in bit-reversed order, which the swaps below put right.
  if (Inverse)
    FFTSplitRadix<true>(Data, n, 1, Twiddles);
  else
    FFTSplitRadix<false>(Data, n, 1, Twiddles);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = Table[i];
    // Swapping only when i < r exchanges each pair once; a second swap would undo it. With n = 8,
    // 1 and 4 trade places at i = 1, i = 4 is skipped, and 0, 2, 5 and 7 stay put.
    if (i < r) {
      const float re = Data[2 * i], im = Data[2 * i + 1];
      Data[2 * i] = Data[2 * r];
      Data[2 * i + 1] = Data[2 * r + 1];
      Data[2 * r] = re;
      Data[2 * r + 1] = im;
    }
  }
}

// Records k = 1 … Count by rotation in extended precision, starting from the cosines
// and sines of θ and 3θ.
void MakeTwiddlesScalar(TFFTTwiddle* Table, int32_t Count, long double Theta) {
  const long double c1 = cosl(Theta), s1 = sinl(Theta), c3 = cosl(3 * Theta), s3 = sinl(3 * Theta);
  long double x1 = c1, y1 = s1, x3 = c3, y3 = s3;
  for (int32_t j = 0; j < Count; ++j) {
    Table[j] = {float(x1), float(-y1), float(x3), float(-y3)};
    // The angle-sum formulas advance the angle by one step, so the loop needs no further cosine or
    // sine calls. Both new parts depend on both old ones, hence the temporaries.
    const long double nx1 = x1 * c1 - y1 * s1, ny1 = x1 * s1 + y1 * c1;
    const long double nx3 = x3 * c3 - y3 * s3, ny3 = x3 * s3 + y3 * c3;
    x1 = nx1, y1 = ny1, x3 = nx3, y3 = ny3;
  }
}

// Pairs k = 1 … Count: 0.5·cos(kφ), 0.5 − 0.5·sin(kφ).
void MakeRealTableScalar(float* Table, int32_t Count, long double Phi) {
  const long double c = cosl(Phi), s = sinl(Phi);
  long double x = c, y = s;
  for (int32_t j = 0; j < Count; ++j) {
    Table[2 * j] = float(0.5L * x);
    Table[2 * j + 1] = float(0.5L - 0.5L * y);
    const long double nx = x * c - y * s, ny = x * s + y * c;
    x = nx, y = ny;
  }
}

// Turns the half-length transform Z of the packed real samples into the first M bins.
void RealUnpackScalar(float* Data, const float* Table, int32_t M) {
  const float z0r = Data[0], z0i = Data[1];
  // Bin 0 is the sum of all samples: the even ones are summed in the real part, the odd ones in
  // the imaginary part.
  Data[0] = z0r + z0i;
  Data[1] = 0;
  for (int32_t k = 1; k < M / 2; ++k) FFTUnpackPair(Data, Table, M, k);
  // Bin M/2 is its own mirror partner, and there the unpacking reduces to a conjugate. With M = 1
  // that index would be bin 0, so it is skipped.
  if (M >= 2) Data[2 * (M / 2) + 1] = -Data[2 * (M / 2) + 1];
}

TFFTRoutines Routines;

// Filled once when the unit starts.
struct TInitRoutines {
  TInitRoutines() { FFTInitRoutines(); }
} InitRoutines;

// A zero-filled block of Bytes (computed in 64 bits); sizes the global heap cannot
// describe raise the out-of-memory exception instead of being cut.
template <typename T>
T* AllocTable(uint64_t Bytes) {
  // A size of exactly 2^32 would become 0 in the 32-bit cast below.
  if (Bytes >= (uint64_t(1) << 32)) OutOfMemoryError();
  // An empty table still gets a 4-byte block, as with the twiddles of a 2-point transform, where n
  // / 4 is 0.
  return static_cast<T*>(GlobalBlockAlloc(uint32_t(Bytes ? Bytes : 4)));
}

constexpr long double TwoPi = 6.283185307179586476925286766559L;

}  // namespace

const TFFTRoutines& FFTGetRoutines() { return Routines; }

void FFTInitRoutines(bool Vector) {
  Routines.Scale = ScaleScalar;
  Routines.ComplexMultiply = ComplexMultiplyScalar;
  Routines.ComplexTransform = ComplexTransformScalar;
  Routines.MakeTwiddles = MakeTwiddlesScalar;
  Routines.MakeRealTable = MakeRealTableScalar;
  Routines.RealUnpack = RealUnpackScalar;
  Routines.MakeStages = nullptr;
  // This has to come last: the vector set-up saves the portable ComplexTransform as its fallback
  // for setups without stage tables, and replaces only some of the entries.
  if (Vector) FFTInitVectorRoutines(Routines);
}

float FFTWindowValue(int32_t Window, int32_t Index, int32_t Length) {
  const long double i = Index, n = Length;
  // Dividing by n + 1 keeps Welch and Parzen above zero at the ends: for n = 4 and i = 0, d is
  // −0.8, giving 0.36 and 0.2. The cosine windows divide by n, so they are symmetric over indices
  // 0 … n.
  const long double d = (2 * i - n) / (n + 1);
  long double v;
  switch (Window) {
    case fwHamming: v = 0.54L - 0.46L * cosl(TwoPi * i / n); break;
    case fwHanning: v = 0.5L - 0.5L * cosl(TwoPi * i / n); break;
    case fwBlackman: v = 0.42L - 0.5L * cosl(TwoPi * i / n) + 0.08L * cosl(2 * TwoPi * i / n); break;
    case fwGaussian: v = expl(-5 * (2 * i - n) * (2 * i - n) / (n * n)); break;
    case fwWelch: v = 1 - d * d; break;
    case fwParzen: v = 1 - fabsl(d); break;
    default: v = 1; break;
  }
  return float(v);
}

void FFTBuildWindowTable(int32_t* Table, int32_t Window, int32_t Order) {
  const int32_t n = int32_t(1) << Order;
  for (int32_t i = 0; i < n; ++i) Table[i] = int32_t(std::floor(double(FFTWindowValue(Window, i, n)) * 32767 + 0.5));
}

void FFTBuildBitReverse(int32_t* Table, int32_t Order) {
  const uint32_t n = uint32_t(1) << Order;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t r = 0;
    // Bit b moves to position Order − 1 − b: with Order 3, index 3 (011) becomes 6 (110). Order 0
    // leaves the single entry 0.
    for (int32_t b = 0; b < Order; ++b) r |= ((i >> b) & 1u) << (Order - 1 - b);
    Table[i] = int32_t(r);
  }
}

TFFTComplexSetup* FFTCreateComplex(int32_t Order) {
  if (Order < 1 || Order > 31) return nullptr;
  const uint64_t n = uint64_t(1) << Order;
  // Sizes first, so that an order too large for the tables fails before anything is made.
  if (n * sizeof(int32_t) >= (uint64_t(1) << 32) || n > uint64_t(INT32_MAX)) OutOfMemoryError();
  auto* setup = AllocTable<TFFTComplexSetup>(sizeof(TFFTComplexSetup));
  try {
    setup->Order = Order;
    setup->Length = int32_t(n);
    setup->InvLength = float(1.0L / n);
    setup->BitReverse = AllocTable<int32_t>(n * sizeof(int32_t));
    FFTBuildBitReverse(setup->BitReverse, Order);
    setup->Twiddles = AllocTable<TFFTTwiddle>(n / 4 * sizeof(TFFTTwiddle));
    Routines.MakeTwiddles(setup->Twiddles, int32_t(n / 4), TwoPi / n);
    if (Routines.MakeStages) setup->Stages = Routines.MakeStages(Order);
  } catch (...) {
    // The record was zero-filled, so tables not reached before the exception are still null here.
    FFTFreeComplex(setup);
    throw;
  }
  return setup;
}

void FFTFreeComplex(TFFTComplexSetup*& Setup) {
  if (!Setup) return;
  TFFTComplexSetup* s = Setup;
  // Clearing the caller's pointer makes a second call with the same variable do nothing.
  Setup = nullptr;
  GlobalBlockFree(s->Stages);
  GlobalBlockFree(s->BitReverse);
  GlobalBlockFree(s->Twiddles);
  GlobalBlockFree(s);
}

void FFTComplex(const TFFTComplexSetup* Setup, float* Data, int32_t Direction) {
  if (!Setup || !Data) return;
  Routines.ComplexTransform(Data, Setup->Order, Setup->Twiddles, Setup->BitReverse, Setup->Stages, Direction == -1);
  // The count is in floats, two for each complex point. A forward transform followed by direction
  // −1 thus restores the input, up to rounding.
  if (Direction < 0) Routines.Scale(2 * Setup->Length, Setup->InvLength, Data);
}

TFFTRealSetup* FFTCreateReal(int32_t Order) {
  if (Order < 1 || Order > 31) return nullptr;
  const uint64_t n = uint64_t(1) << Order;
  if (n / 2 * sizeof(int32_t) >= (uint64_t(1) << 32) || n > uint64_t(INT32_MAX)) OutOfMemoryError();
  auto* setup = AllocTable<TFFTRealSetup>(sizeof(TFFTRealSetup));
  try {
    setup->Order = Order;
    setup->Length = int32_t(n);
    setup->InvLength = float(1.0L / n);
    setup->BitReverse = AllocTable<int32_t>(n / 2 * sizeof(int32_t));
    // The N real samples are treated as N/2 complex points, so the reversal, the twiddles and the
    // stages are all built for Order − 1.
    FFTBuildBitReverse(setup->BitReverse, Order - 1);
    setup->Twiddles = AllocTable<TFFTTwiddle>(n / 8 * sizeof(TFFTTwiddle));
    Routines.MakeTwiddles(setup->Twiddles, int32_t(n / 8), TwoPi / (n / 2));
    // N/4 pairs are enough because each unpacking step handles bins k and M − k together, with M =
    // N/2.
    setup->Unpack = AllocTable<float>(n / 4 * 2 * sizeof(float));
    Routines.MakeRealTable(setup->Unpack, int32_t(n / 4), TwoPi / n);
    if (Routines.MakeStages) setup->Stages = Routines.MakeStages(Order - 1);
  } catch (...) {
    FFTFreeReal(setup);
    throw;
  }
  return setup;
}

void FFTFreeReal(TFFTRealSetup*& Setup) {
  if (!Setup) return;
  TFFTRealSetup* s = Setup;
  Setup = nullptr;
  GlobalBlockFree(s->Stages);
  GlobalBlockFree(s->BitReverse);
  GlobalBlockFree(s->Twiddles);
  GlobalBlockFree(s->Unpack);
  GlobalBlockFree(s);
}

void FFTReal(const TFFTRealSetup* Setup, float* Data, int32_t) {
  if (!Setup || !Data) return;
  const int32_t m = Setup->Length / 2;
  // Even samples serve as real parts and odd ones as imaginary parts, so the N floats need no
  // copying. The result is not scaled by 1/N.
  Routines.ComplexTransform(Data, Setup->Order - 1, Setup->Twiddles, Setup->BitReverse, Setup->Stages, false);
  Routines.RealUnpack(Data, Setup->Unpack, m);
}

void FFTScale(int32_t Count, float Factor, float* Data) {
  // Count is in floats here, while FFTComplexMultiply counts complex pairs.
  if (Count > 0 && Data) Routines.Scale(Count, Factor, Data);
}

void FFTComplexMultiply(int32_t Count, float* A, const float* B) {
  if (Count > 0 && A && B) Routines.ComplexMultiply(Count, A, B);
}
