/*
 * Supplies the working parts of the displays: block settings and peaks, value and bin decay, the
 * windowed FFT, the timer client, the readout box, the column selection and the drawing of scales
 * and scroll bars. For a spectrum, Analyse windows a PCM block, transforms it in place and stores
 * 16-bit pairs, BinMagnitudes turns these into levels, and TMMBinDecay smooths them bin by bin
 * after one Advance per frame. The feed's setters take the display's lock from the caller and tell
 * by their result whether anything changed. The selection keeps its columns here but changes them
 * during a drag through its host.
 */
#include "MMDispUtl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "visual/MMDIBCv.h"
#include "win/Windows.h"

// The result tells the caller whether there is anything to redraw. Layout and block size change
// under one lock, so a thread that holds it never meets the new layout with the old byte count.
bool TMMPeakFeed::SetBitLength(std::recursive_mutex& Lock, TMMBits Value) {
  if (Value == FBitLength) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FBitLength = Value;
  CalcBufferBytes();
  return true;
}

bool TMMPeakFeed::SetChannel(std::recursive_mutex& Lock, TMMChannel Value) {
  if (Value == FChannel) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FChannel = Value;
  CalcBufferBytes();
  return true;
}

bool TMMPeakFeed::SetMode(std::recursive_mutex& Lock, TMMMode Value) {
  if (Value == FMode) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FMode = Value;
  CalcBufferBytes();
  return true;
}

// A value outside -8 to 32 is dropped, not clamped. The stored factor is shifted to 0 to 40, so a
// gain of 0 is held as 8.
bool TMMPeakFeed::SetGain(std::recursive_mutex& Lock, int32_t Value) {
  if (Value < -8 || Value > 32 || Value + 8 == FGainFactor) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FGainFactor = Value + 8;
  return true;
}

bool TMMPeakFeed::SetSamples(std::recursive_mutex& Lock, int32_t Value) {
  Value = std::max(Value, 1);
  if (Value == FSamples) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FSamples = Value;
  CalcBufferBytes();
  return true;
}

// The modes use the same history in different ways, so a new mode starts from an empty one.
bool TMMPeakFeed::SetDecayMode(std::recursive_mutex& Lock, TMMDecayMode Value) {
  if (Value == FDecayMode) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FDecayMode = Value;
  FDecayState.Reset();
  return true;
}

bool TMMPeakFeed::SetDecay(std::recursive_mutex& Lock, int32_t Value) {
  Value = std::clamp(Value, 1, 16);
  if (Value == FDecay) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  FDecay = Value;
  FDecayState.Factor = DecayFactorOf(Value);
  FDecayState.Steps = DecayStepsOf(Value);
  // The running sum still holds entries from slots that a shorter ring no longer visits, so the
  // uniform mode starts afresh. The other modes go on falling from their present value at the new
  // rate.
  if (FDecayMode == dmUniform) FDecayState.Reset();
  return true;
}

// Kept negated, so that adding the stored value takes the offset out of a sample.
void TMMPeakFeed::SetDCOffsetL(std::recursive_mutex& Lock, int32_t Value) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  FOffsetL = -Value;
}

void TMMPeakFeed::SetDCOffsetR(std::recursive_mutex& Lock, int32_t Value) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  FOffsetR = -Value;
}

// Gives the largest absolute sample on the 16-bit scale, 0 for a block without frames. Offsets are
// added in the sample's own units, before 8-bit values are centred and widened: 200 becomes (200 -
// 128) * 256 = 18432. With both channels the average counts, so 1000 and -1000 in one frame give
// 0. The result can reach 32768, one more than a 16-bit integer holds.
int32_t PcmBlockPeak(const void* Data, TMMBits Bits, int32_t Mode, TMMChannel Channel, int32_t Frames, int32_t OffsetL,
                     int32_t OffsetR) {
  const TMMPcmFrames F(Data, Bits, Mode);
  const bool Both = Mode != mMono && Channel == chBoth;
  const int32_t Ch = Mode != mMono && Channel == chRight ? 1 : 0;
  const int32_t Off = Ch == 1 ? OffsetR : OffsetL;
  int32_t M = 0;
  for (int32_t I = 0; I < Frames; ++I) {
    int32_t S = Both ? (F.At(I, 0) + OffsetL + F.At(I, 1) + OffsetR) / 2 : F.At(I, Ch) + Off;
    if (!F.Bits16) S = (S - 128) * 256;
    M = std::max(M, std::abs(S));
  }
  return M;
}

// Each root halves the exponent: Decay 1 gives 0.01, 2 gives 0.1, 3 about 0.316, and 16 about
// 0.99986. The higher the setting, the more of the old value survives a step.
float DecayFactorOf(int32_t Decay) {
  float F = 0.0001f;
  for (int32_t I = 0; I < Decay; ++I) F = std::sqrt(F);
  return F;
}

void TidyBinRanges(std::vector<int32_t>& First, std::vector<int32_t>& End, int32_t Count, bool SingleBins) {
  // A range of at most one bin keeps its First and gets End 0.
  if (SingleBins)
    for (int32_t I = 0; I < Count; ++I)
      if (End[size_t(I)] <= First[size_t(I)] + 1) End[size_t(I)] = 0;
  // Of neighbouring ranges with the same start only the lowest stays. The loop runs downwards so
  // that each entry is compared with a neighbour not yet overwritten: 3, 3, 3, 5 becomes 3, -1,
  // -1, 5, while an upward pass would keep the third.
  for (int32_t I = Count - 1; I >= 1; --I)
    if (First[size_t(I)] == First[size_t(I) - 1]) {
      First[size_t(I)] = -1;
      End[size_t(I)] = 0;
    }
}

// Doubles from Lo, so Lo has to be a power of two itself, and above 0 or the loop would not end.
// 1000 between 8 and 4096 gives 512.
int32_t PowerOfTwoIn(int32_t Value, int32_t Lo, int32_t Hi) {
  Value = std::clamp(Value, Lo, Hi);
  int32_t P = Lo;
  while (P * 2 <= Value) P *= 2;
  return P;
}

// Decay 1 gives 1 step, 2 gives 2, 9 gives 16 and 16 gives 30; the cap of 32 is the number of
// rings TMMBinDecay allocates.
int32_t DecayStepsOf(int32_t Decay) { return std::clamp(2 * (Decay - 1), 1, 32); }

void TMMValueDecay::Reset() {
  Pos = Count = Sum = 0;
  Value = 0;
  std::fill(std::begin(Ring), std::end(Ring), 0);
}

int32_t TMMValueDecay::Apply(TMMDecayMode Mode, int32_t V) {
  // Without decay the history stands still: neither the position nor the count moves.
  if (Mode == dmNone) return V;
  if (++Pos >= Steps) Pos = 0;
  if (++Count > Steps) Count = Steps;
  switch (Mode) {
    // A rise is taken at once, and a fall follows the old value times Factor. With a factor of
    // 0.1, a peak of 1000 followed by silence gives about 100, then about 10.
    case dmStepUp:
      Value = float(double(Value) * Factor);
      if (V >= Value) {
        Value = float(V);
      } else {
        V = int32_t(std::trunc(Value));
      }
      break;
    // Mixes the old value with the new by Factor: at 0.1, a step from 0 to 1000 gives about 900 at
    // the first call.
    case dmExponential:
      Value = float(double(Value) * Factor + (1 - double(Factor)) * V);
      V = int32_t(std::floor(Value));
      break;
    // A running mean: the slot's old entry leaves the sum as the new one enters. Unused slots are
    // 0, so the mean is right while the ring fills: with 4 steps, 8 and then 4 give 8 / 1 = 8 and
    // 12 / 2 = 6.
    case dmUniform:
      Sum += V - Ring[Pos];
      Ring[Pos] = V;
      V = Sum / Count;
      break;
    default: break;
  }
  return V;
}

// Allocates everything up front, so Apply needs no memory. 2048 bins is half of the largest
// transform of TMMDisplayFFT, 4096 values.
TMMBinDecay::TMMBinDecay() : FValue(2048), FSum(2048), FRings(32, std::vector<int32_t>(2048)) {}

// Clears only the first Bins bins, while position and count start again for all. Bins therefore
// has to cover each bin that will be applied afterwards, or the rest would go on with old sums.
void TMMBinDecay::Reset(int32_t Bins) {
  FPos = FCount = 0;
  const size_t N = size_t(std::clamp(Bins, 0, 2048));
  std::fill_n(FValue.begin(), N, 0.0f);
  std::fill_n(FSum.begin(), N, 0);
  for (auto& Ring : FRings) std::fill_n(Ring.begin(), N, 0);
}

// Leaves the history alone. After a change of Steps the uniform mode needs a Reset, since the sums
// may hold slots that are no longer visited.
void TMMBinDecay::SetDecay(int32_t Decay) {
  Factor = DecayFactorOf(Decay);
  Steps = std::min(DecayStepsOf(Decay), RingCount());
}

// Moves the ring position that all bins share, so it belongs before the bins of a frame and runs
// once per frame. A call per bin would scatter a frame over several slots.
void TMMBinDecay::Advance() {
  const int32_t S = std::min(Steps, RingCount());
  if (++FPos >= S) FPos = 0;
  if (++FCount > S) FCount = S;
}

// To be called once per bin and frame, as each call in the step-up and exponential modes decays
// the stored value again. Bin has to be from 0 to 2047.
int32_t TMMBinDecay::Apply(TMMDecayMode Mode, int32_t Bin, int32_t M) {
  switch (Mode) {
    case dmStepUp: {
      float& V = FValue[size_t(Bin)];
      V = float(double(V) * Factor);
      if (M >= V) {
        V = float(M);
      } else {
        M = int32_t(std::trunc(V));
      }
      break;
    }
    case dmExponential: {
      float& V = FValue[size_t(Bin)];
      V = float(double(V) * Factor + (1 - double(Factor)) * M);
      M = int32_t(std::floor(V));
      break;
    }
    case dmUniform: {
      int32_t& Slot = FRings[size_t(FPos)][size_t(Bin)];
      FSum[size_t(Bin)] += M - Slot;
      Slot = M;
      // The lower limit of 1 keeps the division valid before the first Advance, when the count is
      // still 0.
      M = FSum[size_t(Bin)] / std::max(FCount, 1);
      break;
    }
    default: break;
  }
  return M;
}

// The work arrays take the largest length, 4096. Setting a length here means that SetWindow finds
// a setup whose order it can read.
TMMDisplayFFT::TMMDisplayFFT() : FWindowTable(4096), FWork(4096), FSamples(4096) { SetLength(8); }

TMMDisplayFFT::~TMMDisplayFFT() { FFTFreeReal(FSetup); }

// Rounds N down to a power of two: 1000 gives order 9 and a length of 512. N must not exceed 4096,
// the size of the work arrays. The new setup is made before the old one is freed, so a creation
// that throws leaves the former state whole. The window table depends on the length and is built
// again last.
void TMMDisplayFFT::SetLength(int32_t N) {
  int32_t Order = 0;
  while ((2 << Order) <= N) ++Order;
  TFFTRealSetup* Setup = FFTCreateReal(Order);
  FFTFreeReal(FSetup);
  FSetup = Setup;
  FLength = 1 << Order;
  FFTBuildWindowTable(FWindowTable.data(), FWindow, Order);
}

void TMMDisplayFFT::SetWindow(TMMFFTWindow Value) {
  FWindow = Value;
  FFTBuildWindowTable(FWindowTable.data(), FWindow, FSetup->Order);
}

// The analysis runs once per refresh of every analyser: its loops are written to
// vectorise, and this part of the unit is built for it, once for any x86-64 processor
// and once for those with AVX2 (chosen at start-up).
#pragma GCC push_options
#pragma GCC optimize("O3")

namespace {

// One frame's value: the sample of the channel P points at, or the average of it and
// the next channel's, truncated toward zero.
template <typename TSample, bool Both>
[[gnu::always_inline]] inline int32_t FrameValue(const uint8_t* P) {
  TSample A;
  // Copied bytewise, as the block's address need not be aligned for a 16-bit read.
  std::memcpy(&A, P, sizeof A);
  if constexpr (Both) {
    TSample B;
    std::memcpy(&B, P + sizeof(TSample), sizeof B);
    return (int32_t(A) + int32_t(B)) / 2;
  } else {
    return A;
  }
}

// One value per frame: the chosen channel, or the average of channels 0 and 1.
template <typename TSample, bool Both>
[[gnu::always_inline]] inline void PickFrames(const uint8_t* Data, int32_t Channels, int32_t Ch, int32_t N,
                                              int32_t* S) {
  const size_t Step = size_t(Channels) * sizeof(TSample);
  const uint8_t* P = Data + size_t(Ch) * sizeof(TSample);
  for (int32_t I = 0; I < N; ++I) S[I] = FrameValue<TSample, Both>(P + size_t(I) * Step);
}

// Y[i] = x[i] · w[i] / 2^Shift truncated toward zero, x[i] = s[i] − Bias (order 0) or
// s[i] − s[i−1] (order 1, s[−1] = First), each frame's value s read where it is used:
// one pass over the block, which also gives the frames' peak. Both products stay inside
// 32 bits: |x| is at most 65535 and w at most 32767. Frames of Channels channels, or of
// AnyChannels when that is 0.
template <typename TSample, int32_t Channels, bool Both, int DiffOrder>
[[gnu::always_inline]] inline int32_t WindowFrames(const uint8_t* Data, int32_t AnyChannels, const int32_t* W,
                                                   int32_t Bias, int32_t First, int32_t Shift, int32_t N, float* Y) {
  const size_t Step = size_t(Channels ? Channels : AnyChannels) * sizeof(TSample);
  const int32_t Round = (1 << Shift) - 1;
  const auto Product = [&](int32_t X, int32_t I) {
    int32_t P = X * W[I];
    // A plain right shift rounds down, so negative products first get 2^Shift - 1 added: with a
    // shift of 7, -100 becomes 27 and then 0, where the shift alone would give -1. P >> 31 is all
    // ones for a negative product and 0 otherwise, which avoids a branch in the loop.
    P += (P >> 31) & Round;
    Y[I] = float(P >> Shift);
  };
  int32_t Peak = INT32_MIN;
  int32_t I = 0;
  // The first frame has no predecessor in the block and takes First instead; handled apart, it
  // keeps the test out of the loop.
  if (DiffOrder == 1) {
    Peak = FrameValue<TSample, Both>(Data);
    Product(Peak - First, 0);
    I = 1;
  }
  for (; I < N; ++I) {
    const int32_t V = FrameValue<TSample, Both>(Data + size_t(I) * Step);
    Peak = std::max(Peak, V);
    Product(DiffOrder == 0 ? V - Bias : V - FrameValue<TSample, Both>(Data + size_t(I - 1) * Step), I);
  }
  return Peak;
}

// WindowFrames for the block's layout: mono and stereo (one channel or both averaged)
// with the frame's size known to the loop, other channel counts without.
template <typename TSample, int DiffOrder>
[[gnu::always_inline]] inline int32_t WindowLayout(const uint8_t* Data, int32_t Channels, int32_t Ch, bool Both,
                                                   const int32_t* W, int32_t Bias, int32_t First, int32_t Shift,
                                                   int32_t N, float* Y) {
  // When both channels are averaged Ch is 0, so P stands on the first of the pair.
  const uint8_t* P = Data + size_t(Ch) * sizeof(TSample);
  if (Channels == 1) return WindowFrames<TSample, 1, false, DiffOrder>(P, 1, W, Bias, First, Shift, N, Y);
  if (Channels == 2)
    return Both ? WindowFrames<TSample, 2, true, DiffOrder>(P, 2, W, Bias, First, Shift, N, Y)
                : WindowFrames<TSample, 2, false, DiffOrder>(P, 2, W, Bias, First, Shift, N, Y);
  return Both ? WindowFrames<TSample, 0, true, DiffOrder>(P, Channels, W, Bias, First, Shift, N, Y)
              : WindowFrames<TSample, 0, false, DiffOrder>(P, Channels, W, Bias, First, Shift, N, Y);
}

// What one analysis reads and where it puts the windowed values.
struct TConditioning {
  const uint8_t* Data;
  TMMBits Bits;
  int32_t Channels, Ch;
  bool Both;
  int32_t DiffOrder, First, Shift, Bias, N;
  const int32_t* W;
  // Room for N picked frames, used only when DiffOrder is 2 or more; the lower orders read the
  // block directly.
  int32_t* S;
  float* Y;
};

// The frames, windowed after pre-emphasis, into C.Y; gives the frames' peak.
[[gnu::always_inline]] inline int32_t ConditionBody(const TConditioning& C) {
  const int32_t N = C.N, Shift = C.Shift;
  const int32_t* W = C.W;
  float* Y = C.Y;
  if (C.DiffOrder < 2) {
    const bool Wide = C.Bits == b16Bit;
    if (C.DiffOrder == 0)
      return Wide ? WindowLayout<int16_t, 0>(C.Data, C.Channels, C.Ch, C.Both, W, C.Bias, C.First, Shift, N, Y)
                  : WindowLayout<uint8_t, 0>(C.Data, C.Channels, C.Ch, C.Both, W, C.Bias, C.First, Shift, N, Y);
    return Wide ? WindowLayout<int16_t, 1>(C.Data, C.Channels, C.Ch, C.Both, W, C.Bias, C.First, Shift, N, Y)
                : WindowLayout<uint8_t, 1>(C.Data, C.Channels, C.Ch, C.Both, W, C.Bias, C.First, Shift, N, Y);
  }
  // The second difference needs two earlier frames at each step, so the frames are picked into S
  // first instead of being read again up to three times.
  int32_t* S = C.S;
  if (C.Bits == b16Bit) {
    C.Both ? PickFrames<int16_t, true>(C.Data, C.Channels, 0, N, S)
           : PickFrames<int16_t, false>(C.Data, C.Channels, C.Ch, N, S);
  } else {
    C.Both ? PickFrames<uint8_t, true>(C.Data, C.Channels, 0, N, S)
           : PickFrames<uint8_t, false>(C.Data, C.Channels, C.Ch, N, S);
  }
  int32_t Peak = INT32_MIN;
  for (int32_t I = 0; I < N; ++I) Peak = std::max(Peak, S[I]);
  // Second differences reach 4 · 32768: the products take 64 bits.
  int32_t Prev1 = C.First, Prev2 = C.First;
  for (int32_t I = 0; I < N; ++I) {
    // x[i] = s[i] - 2 s[i-1] + s[i-2], with both frames before the block taken as First: 10, 12,
    // 15 with First 10 gives 0, 2, 1. The magnitude is shifted and the sign put back, which
    // truncates toward zero as in the lower orders.
    const int64_t P = (int64_t(S[I]) + Prev2 - 2 * int64_t(Prev1)) * W[I];
    Y[I] = float(int32_t(P >= 0 ? P >> Shift : -((-P) >> Shift)));
    Prev2 = Prev1;
    Prev1 = S[I];
  }
  return Peak;
}

// Each value divided by N/2 (a power of two: exact), clamped, then truncated toward zero,
// from value K on.
[[gnu::always_inline]] inline void StoreTail(const float* Y, int32_t K, int32_t N, int16_t* Out) {
  // The scale comes from the whole length N, not from the values left over, so the tail matches
  // what a vector loop stored before it: at N = 512, 25600 becomes 100.
  const float Inverse = 2.0f / float(N);
  for (int32_t J = K; J < N; ++J) Out[J] = int16_t(int32_t(std::clamp(Y[J] * Inverse, -32767.0f, 32767.0f)));
}

// trunc(√P · 16) of the last Bins − K bins; re² + im² of the saturated store (±32767)
// fits a signed 32-bit sum.
[[gnu::always_inline]] inline void MagnitudesTail(const int16_t* Spectrum, int32_t K, int32_t Bins, int32_t* Out) {
  for (; K < Bins; ++K) {
    // -32768 is raised to -32767 first: two squares of -32768 would add up to 2^31, one past the
    // largest int32_t. A pair of 3 and 4 gives 5 * 16 = 80.
    const int32_t Re = std::max<int32_t>(Spectrum[2 * K], -32767), Im = std::max<int32_t>(Spectrum[2 * K + 1], -32767);
    const int32_t P = Re * Re + Im * Im;
    Out[K] = int32_t(std::sqrt(double(P)) * 16);
  }
}

int32_t ConditionBase(const TConditioning& C) { return ConditionBody(C); }

// Eight values a pass: the clamped values convert exactly, so the saturating pack to
// 16 bits keeps them.
void StoreBase(const float* Y, int32_t N, int16_t* Out) {
  int32_t J = 0;
#if defined(__SSE2__)
  const __m128 Inverse = _mm_set1_ps(2.0f / float(N)), Low = _mm_set1_ps(-32767.0f), High = _mm_set1_ps(32767.0f);
  const auto Convert = [&](const float* P) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(P), Inverse), Low), High));
  };
  for (; J + 8 <= N; J += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + J), _mm_packs_epi32(Convert(Y + J), Convert(Y + J + 4)));
#endif
  StoreTail(Y, J, N, Out);
}

// Four bins a pass: the sums of squares in one multiply-add of the 16-bit pairs, their
// square roots in double precision as the scalar form takes them.
void MagnitudesBase(const int16_t* Spectrum, int32_t Bins, int32_t* Out) {
  int32_t K = 0;
#if defined(__SSE2__)
  const __m128i Floor = _mm_set1_epi16(-32767);
  const __m128d Sixteen = _mm_set1_pd(16);
  for (; K + 4 <= Bins; K += 4) {
    __m128i V = _mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Spectrum + 2 * K)), Floor);
    const __m128i P = _mm_madd_epi16(V, V);
    const __m128d Lo = _mm_mul_pd(_mm_sqrt_pd(_mm_cvtepi32_pd(P)), Sixteen);
    // The conversion to double reads only the lower two sums, so the upper two are moved down for
    // the second root.
    const __m128d Hi = _mm_mul_pd(_mm_sqrt_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(P, P))), Sixteen);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + K),
                     _mm_unpacklo_epi64(_mm_cvttpd_epi32(Lo), _mm_cvttpd_epi32(Hi)));
  }
#endif
  MagnitudesTail(Spectrum, K, Bins, Out);
}

#if defined(__x86_64__)
// The same body as ConditionBase: it is inlined here, so the compiler can vectorise it with AVX2.
__attribute__((target("avx2"))) int32_t ConditionAvx2(const TConditioning& C) { return ConditionBody(C); }

// Eight scaled values, clamped and truncated to 32 bits.
__attribute__((target("avx2"))) inline __m256i ConvertAvx2(const float* P, __m256 Inverse, __m256 Low, __m256 High) {
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(P), Inverse), Low), High));
}

// Sixteen values a pass, as StoreBase (the pack works within each half: the quarters
// are put back in order).
__attribute__((target("avx2"))) void StoreAvx2(const float* Y, int32_t N, int16_t* Out) {
  const __m256 Inverse = _mm256_set1_ps(2.0f / float(N)), Low = _mm256_set1_ps(-32767.0f),
               High = _mm256_set1_ps(32767.0f);
  int32_t J = 0;
  // The pack yields the quarters 0-3, 8-11, 4-7, 12-15; 0xD8 takes them in the order 0, 2, 1, 3
  // and so restores the sequence.
  for (; J + 16 <= N; J += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + J),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(ConvertAvx2(Y + J, Inverse, Low, High),
                                                                    ConvertAvx2(Y + J + 8, Inverse, Low, High)),
                                                 0xD8));
  StoreTail(Y, J, N, Out);
}

// Eight bins a pass. The root is taken in single precision (a double root of each half
// cost more than the rest of the pass) and then made exact: with P = re² + im² the result
// is the largest t with t² <= 256 P; the estimate is off by less than 0.07, so within one
// of it, and the remainder 256 P − t², small near the root, is exact in 32-bit arithmetic
// that wraps.
__attribute__((target("avx2"))) void MagnitudesAvx2(const int16_t* Spectrum, int32_t Bins, int32_t* Out) {
  const __m256i Floor = _mm256_set1_epi16(-32767), Zero = _mm256_setzero_si256();
  const __m256 Sixteen = _mm256_set1_ps(16);
  int32_t K = 0;
  for (; K + 8 <= Bins; K += 8) {
    __m256i V = _mm256_max_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Spectrum + 2 * K)), Floor);
    const __m256i P = _mm256_madd_epi16(V, V);
    __m256i T = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(P)), Sixteen));
    // For P = 2 the target is the root of 512, cut to 22. T = 22 leaves 512 - 484 = 28, not above
    // 44, and stays; an estimate of 21 would leave 71, above 42, and be raised. A true comparison
    // is -1, hence the subtraction to add one. Rest cannot be above 2T and below 0 at once, so at
    // most one correction applies.
    const __m256i Rest = _mm256_sub_epi32(_mm256_slli_epi32(P, 8), _mm256_mullo_epi32(T, T));
    // One more when (t + 1)² <= 256 P, that is Rest > 2t; one less when Rest < 0.
    T = _mm256_sub_epi32(T, _mm256_cmpgt_epi32(Rest, _mm256_add_epi32(T, T)));
    T = _mm256_add_epi32(T, _mm256_cmpgt_epi32(Zero, Rest));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + K), T);
  }
  MagnitudesTail(Spectrum, K, Bins, Out);
}
#endif

struct TAnalysisLoops {
  int32_t (*Condition)(const TConditioning&);
  void (*Store)(const float*, int32_t, int16_t*);
  void (*Magnitudes)(const int16_t*, int32_t, int32_t*);
};

// The first call chooses the set for the processor and later calls return it; initialisation of
// the static is guarded by the language, so threads arriving together are served too.
const TAnalysisLoops& AnalysisLoops() {
  static const TAnalysisLoops Loops = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return TAnalysisLoops{ConditionAvx2, StoreAvx2, MagnitudesAvx2};
#endif
    return TAnalysisLoops{ConditionBase, StoreBase, MagnitudesBase};
  }();
  return Loops;
}

}  // namespace

// Data has to hold FLength frames of Mode + 1 channels, and Out takes FLength values, a real and
// an imaginary part per bin. The result is true when the largest frame value reaches the top of
// the sample range. The work arrays belong to the object, so two analyses on one object must not
// overlap.
bool TMMDisplayFFT::Analyse(const void* Data, TMMBits Bits, int32_t Mode, TMMChannel Channel, int32_t DiffOrder,
                            int16_t* Out) {
  const uint8_t* D = static_cast<const uint8_t*>(Data);
  const bool Both = Mode != mMono && Channel == chBoth;
  const int32_t Ch = Mode != mMono && Channel == chRight ? 1 : 0;
  // An averaged 16-bit pair counts from 32766 on, which also catches 32767 beside 32766, as their
  // average is truncated.
  const int32_t Limit = Bits == b8Bit ? 255 : (Both && DiffOrder < 2 ? 32766 : 32767);
  TConditioning C;
  C.Data = D;
  C.Bits = Bits;
  C.Channels = Mode + 1;
  C.Ch = Ch;
  C.Both = Both;
  C.DiffOrder = DiffOrder;
  // The history of the differences starts at the chosen channel's first sample.
  C.First = Bits == b16Bit ? TMMPcmFrames(Data, Bits, Mode).At(0, Ch) : D[Ch];
  // Window values go up to 32767, so a shift of 15 keeps 16-bit samples at their size, while 7
  // lifts 8-bit ones by about 256: a centred 100 becomes 25599 at the window's top.
  C.Shift = Bits == b8Bit ? 7 : 15;
  // 8-bit silence lies at 128. Differences cancel that level by themselves, so only order 0
  // subtracts it.
  C.Bias = Bits == b8Bit && DiffOrder == 0 ? 128 : 0;
  C.N = FLength;
  C.W = FWindowTable.data();
  C.S = FSamples.data();
  C.Y = FWork.data();
  const TAnalysisLoops& Loops = AnalysisLoops();
  const int32_t Peak = Loops.Condition(C);
  FFTReal(FSetup, C.Y, 1);
  Loops.Store(C.Y, C.N, Out);
  return Peak >= Limit;
}

// Spectrum has to hold 2 * Bins values, as Analyse stores them; the levels come out in sixteenths.
void BinMagnitudes(const int16_t* Spectrum, int32_t Bins, int32_t* Out) {
  AnalysisLoops().Magnitudes(Spectrum, Bins, Out);
}

#pragma GCC pop_options

// Does nothing while a client exists. FSuspended mirrors the state the client was made in, and
// Want relies on it.
void TMMDisplayTimer::Add(TMMTimerProc Callback, void* Owner, bool Run) {
  if (FClient) return;
  FClient = MMTimerAddClient(25, Run ? 0 : 1, Callback, Owner);
  FSuspended = !Run;
}

void TMMDisplayTimer::Remove() {
  if (!FClient) return;
  MMTimerRemoveClient(FClient);
  FClient = nullptr;
}

// Acts only on a change, so enabling and disabling alternate however often a display repeats its
// wish.
void TMMDisplayTimer::Want(bool Run) {
  if (!FClient || Run == !FSuspended) return;
  if (Run) {
    MMTimerEnable(FClient);
  } else {
    MMTimerDisable(FClient);
  }
  FSuspended = !Run;
}

// Holds one area at a time: a second Save without Restore loses the first. The bitmap grows to the
// largest box so far and never below Least, while only the box itself is copied.
void TMMReadoutSave::Save(TCanvas* DIB, const TRect& Box, TPoint Least) {
  const int32_t W = std::max<int32_t>(Box.right - Box.left, Least.x);
  const int32_t H = std::max<int32_t>(Box.bottom - Box.top, Least.y);
  if (!FBitmap) {
    FBitmap = new TBitmap;
    FBitmap->SetPixelFormat(pf24bit);
  }
  if (FBitmap->Width() < W || FBitmap->Height() < H)
    FBitmap->SetSize(std::max(W, FBitmap->Width()), std::max(H, FBitmap->Height()));
  FBox = Box;
  BitBlt(FBitmap->Canvas()->Handle(), 0, 0, Box.right - Box.left, Box.bottom - Box.top, DIB->Handle(), Box.left,
         Box.top, SRCCOPY);
  FSaved = true;
}

// Clears the mark, so a second call changes nothing and stale pixels are not drawn over a newer
// picture.
void TMMReadoutSave::Restore(TCanvas* DIB) {
  if (!FSaved) return;
  BitBlt(DIB->Handle(), FBox.left, FBox.top, FBox.right - FBox.left, FBox.bottom - FBox.top,
         FBitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  FSaved = false;
}

void TMMReadoutSave::Free() {
  delete FBitmap;
  FBitmap = nullptr;
  FSaved = false;
}

void DrawReadoutBox(TCanvas* C, const TRect& Box, const std::string& Text) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clWhite);
  C->Pen()->SetColor(clBlack);
  C->Pen()->SetStyle(psSolid);
  C->Rectangle(Box.left, Box.top, Box.right, Box.bottom);
  // With a clear brush the text is drawn without a background of its own; the solid style is put
  // back at the end. DT_NOPREFIX shows an ampersand as it stands.
  C->Brush()->SetStyle(bsClear);
  RECT R{Box.left, Box.top, Box.right, Box.bottom};
  DrawText(C->Handle(), Text.c_str(), -1, &R, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  C->Brush()->SetStyle(bsSolid);
}

// The box starts 15 pixels below the pointer. If it would pass the bottom it moves up by 40: Y 90
// with a text height of 13 in 100 rows gives 105 to 120, then 65 to 80. At the right edge it
// slides left with its width unchanged, and Left is worked out before Right is overwritten.
TRect PlaceReadoutBox(int32_t X, int32_t Y, int32_t TextW, int32_t TextH, int32_t Width, int32_t Height) {
  TRect B{X, Y + 15, X + TextW + 4, Y + 15 + TextH + 2};
  if (B.bottom > Height) {
    B.top -= 40;
    B.bottom -= 40;
  }
  if (B.right > Width) {
    B.left -= B.right - Width;
    B.right = Width;
  }
  if (B.top < 0) {
    B.top = 0;
    B.bottom = TextH + 2;
  }
  return B;
}

// Lowers N until a division is at least 10 pixels long, but not below 1. For 10 divisions on 60
// pixels, counting down gives 6 and halving gives 5.
int32_t ScaleDivisions(int32_t N, int32_t Length, bool Halve) {
  while (N > 1 && Length / N < 10) N = Halve ? N / 2 : N - 1;
  return N;
}

// The control has no window of its own, so the pixels are read from its parent's, shifted by the
// control's position. Without a parent window the DIB stays as it is.
void CopyScreenToDIB(TControl* Control, TMMDIBCanvas* DIB, const TRect& R) {
  TWinControl* P = Control->Parent();
  if (!P || !P->HandleAllocated()) return;
  HDC DC = GetDC(P->Handle());
  if (!DC) return;
  BitBlt(DIB->Handle(), 0, 0, R.right - R.left, R.bottom - R.top, DC, Control->Left() + R.left, Control->Top() + R.top,
         SRCCOPY);
  ReleaseDC(P->Handle(), DC);
}

// The group keeps pointers only, so a flag has to be removed before it is destroyed. Adding one
// twice has no effect.
void TMMRestartGroup::Add(std::atomic<bool>* Flag) {
  std::lock_guard<std::mutex> G(FLock);
  if (std::find(FMembers.begin(), FMembers.end(), Flag) == FMembers.end()) FMembers.push_back(Flag);
}

void TMMRestartGroup::Remove(std::atomic<bool>* Flag) {
  std::lock_guard<std::mutex> G(FLock);
  FMembers.erase(std::remove(FMembers.begin(), FMembers.end(), Flag), FMembers.end());
}

// Holds the lock through the loop, so Remove cannot return while its flag may still be written.
void TMMRestartGroup::RestartOthers(std::atomic<bool>* Self) {
  std::lock_guard<std::mutex> G(FLock);
  for (auto* F : FMembers)
    if (F != Self) F->store(true);
}

// Negative ends become -1, larger ones stop at Columns, reversed ends are swapped and an empty
// range is removed. The comparison comes last, so setting 30 to 10 over an existing 10 to 30
// reports no change.
bool TMMColumnSelection::Set(int32_t Start, int32_t End, int32_t Columns) {
  const int32_t OldStart = SelStart, OldEnd = SelEnd;
  if (Start != SelStart) SelStart = Start < 0 ? -1 : std::min(Start, Columns);
  if (End != SelEnd) SelEnd = End < 0 ? -1 : std::min(End, Columns);
  if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
  if (SelEnd - SelStart <= 0) SelStart = SelEnd = -1;
  return SelStart != OldStart || SelEnd != OldEnd;
}

// X is in the control's coordinates. The edge can be caught from 3 pixels outside the range to 2
// inside; HitEnd mirrors this.
bool TMMColumnSelection::HitStart(int32_t X, int32_t Left, int32_t Width) const {
  return SelStart >= 0 && X >= Left + SelStart - 3 && X <= Left + SelStart + 2 && X >= 0 && X <= Width;
}

bool TMMColumnSelection::HitEnd(int32_t X, int32_t Left, int32_t Width) const {
  return SelEnd >= 0 && X >= Left + SelEnd - 2 && X <= Left + SelEnd + 3 && X >= 0 && X <= Width;
}

bool TMMColumnSelection::HitInside(int32_t X, int32_t Left, int32_t Width) const {
  return SelStart >= 0 && SelEnd >= 0 && X >= Left + SelStart && X <= Left + SelEnd && X >= 0 && X <= Width;
}

// The edges are tested before the inside, and the start before the end, so a very narrow range is
// caught at its start. FAnchor holds the opposite, fixed edge when an edge is dragged, and the
// pointer's column when the range is moved. A press elsewhere drops the old range and begins one
// of a single column.
void TMMColumnSelection::Down(TControl* C, THost& Host, int32_t X, int32_t Left, int32_t Columns) {
  const int32_t W = C->Width();
  Dragging = true;
  FMove = false;
  if (HitStart(X, Left, W)) {
    FAnchor = SelEnd;
  } else if (HitEnd(X, Left, W)) {
    FAnchor = SelStart;
  } else if (HitInside(X, Left, W)) {
    Screen->SetCursor(2004);
    FMove = true;
    FAnchor = X - Left;
    // The limits keep the whole range within the columns: 50 to 80 of 200 may shift from -50 to
    // 119.
    FMinShift = -SelStart;
    FMaxShift = Columns - SelEnd - 1;
  } else {
    C->SetCursor(crSizeWE);
    FAnchor = X - Left;
    Host.Selecting(-1, -1);
    Host.Selecting(FAnchor, FAnchor + 1);
  }
}

int32_t TMMColumnSelection::Drag(TControl* C, THost& Host, int32_t X, int32_t Left, int32_t Columns) {
  // The inner maximum keeps the bounds in order for an area without columns, as std::clamp
  // requires.
  const int32_t XC = std::clamp(X, Left, std::max(Left, Left + Columns - 1));
  if (FMove) {
    const int32_t Shift = std::clamp(XC - Left - FAnchor, FMinShift, std::max(FMinShift, FMaxShift));
    Host.Selecting(SelStart + Shift, SelEnd + Shift);
    // The shift is relative to the last move, so anchor and limits follow the range: after +10,
    // limits of -50 and 119 become -60 and 109.
    FAnchor += Shift;
    FMinShift -= Shift;
    FMaxShift -= Shift;
  } else {
    // The fixed edge stays in FAnchor, not in the range, so the pointer may cross it: Set swaps
    // the ends, and a range emptied on the way comes back with the next move.
    Host.Selecting(FAnchor, std::clamp(XC - Left, 0, Columns));
  }
  (void)C;
  return XC;
}

void TMMColumnSelection::Hover(TControl* C, int32_t X, int32_t Left, bool Active) {
  const TCursor Cur = C->Cursor();
  if (!Active) {
    // A cross or hourglass cursor is left alone.
    if (Cur != crCross && Cur != crHourGlass) C->SetCursor(crDefault);
    return;
  }
  const int32_t W = C->Width();
  if (HitStart(X, Left, W) || HitEnd(X, Left, W)) {
    C->SetCursor(crSizeWE);
  } else if (HitInside(X, Left, W)) {
    C->SetCursor(2003);
  } else if (Cur == crSizeWE || Cur == 2003 || Cur == 2009) {
    C->SetCursor(crDefault);
  }
}

void TMMColumnSelection::Up(TControl* C, THost& Host) {
  Dragging = false;
  if (FMove) Screen->SetCursor(crDefault);
  FMove = false;
  (void)C;
  // A single column is what a press without a drag leaves, so it is removed. This comes before
  // SelectEnd, which then reports -1, -1.
  if (SelStart >= 0 && SelStart + 1 == SelEnd) Host.Selecting(-1, -1);
  Host.SelectEnd(SelStart, SelEnd);
}

void DrawScrollBar(TCanvas* Surface, TMMDIBCanvas* DIB, bool Accelerate, int32_t BarWidth, int32_t WriteColumn,
                   int32_t BarColumn, const TRect& DrawRect, int32_t Rows, int32_t Divisions, int32_t Bevel, TColor Bar,
                   TColor Tick) {
  if (BarWidth <= 0) return;
  const int32_t N = std::max(Divisions, 1);
  // After an accelerated scroll only one column of the bar needs drawing, straight onto the
  // surface. Otherwise the bar is filled again in the DIB.
  if (Accelerate) {
    const int32_t X = DrawRect.left + BarColumn;
    Surface->Pen()->SetMode(pmCopy);
    Surface->Pen()->SetColor(Bar);
    Surface->Pen()->SetWidth(1);
    Surface->MoveTo(X, DrawRect.top);
    Surface->LineTo(X, DrawRect.bottom);
    // N divisions need N + 1 ticks, counted from the bottom row: 101 rows and 4 divisions put them
    // on rows 100, 75, 50, 25 and 0. The product is taken in 64 bits.
    for (int32_t C = 0; C <= N; ++C)
      Surface->SetPixels(X, Bevel + Rows - int32_t(int64_t(C) * (Rows - 1) / N) - 1, Tick);
    return;
  }
  // The bar runs from the column after the one written up to BarColumn: 190 and 199 give 191 to
  // 199. Once writing has reached BarColumn it starts at column 0.
  const int32_t From = WriteColumn < BarColumn ? WriteColumn + 1 : 0;
  DIB->SetDrawColor(Bar);
  DIB->DIBFillRect(TRect{From, 0, BarColumn + 1, Rows});
  DIB->SetDrawColor(Tick);
  for (int32_t C = 0; C <= N; ++C) DIB->DIBHLine(From, BarColumn + 1, Rows - int32_t(int64_t(C) * (Rows - 1) / N) - 1);
}

// Fills only the 3-pixel gaps between picture and scales, and the two bottom corners where side
// and bottom scales meet. The 32 and 40 pixels have to match those ClientLessScales takes off.
void FillScaleMargins(TCanvas* C, TColor ParentColor, int32_t Width, int32_t Height, bool SideScales,
                      bool BottomScale) {
  if (!SideScales && !BottomScale) return;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(ParentColor);
  const int32_t H = Height - (BottomScale ? 40 : 0);
  if (SideScales) {
    C->FillRect(TRect{29, 0, 32, H});
    C->FillRect(TRect{Width - 32, 0, Width - 29, H});
  }
  if (BottomScale) {
    C->FillRect(TRect{0, Height - 40, Width, Height - 37});
    if (SideScales) {
      C->FillRect(TRect{0, Height - 40, 32, Height});
      C->FillRect(TRect{Width - 32, Height - 40, Width, Height});
    }
  }
}

TColor ParentColorOf(TControl* C) { return C->Parent() ? C->Parent()->Color() : C->Color(); }

TCanvas* ClearScaleBitmap(TBitmap& Bmp, TControl* Control, int32_t Width, int32_t Height, TColor Line, TColor Text) {
  Bmp.SetPixelFormat(pf24bit);
  Bmp.SetSize(Width, Height);
  TCanvas* C = Bmp.Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(ParentColorOf(Control));
  C->FillRect(TRect{0, 0, Width, Height});
  C->Pen()->SetColor(Line);
  C->Font()->SetColor(Text);
  // The brush is left clear so that labels drawn next do not fill their background. The canvas
  // returned belongs to Bmp and lasts as long as it does.
  C->Brush()->SetStyle(bsClear);
  return C;
}

// Column counts from the DIB's left edge; the area's left is added for the target only.
void BlitDIBColumn(TMMDIBCanvas* DIB, HDC DC, const TRect& DrawRect, int32_t Column) {
  const TRect Col{DrawRect.left + Column, DrawRect.top, DrawRect.left + Column + 1, DrawRect.bottom};
  DIB->BlitTo(DC, Col, Column, 0);
}
