#include "ResampleCore.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Resample.h"
#include "ResampleTable.h"

namespace {

constexpr int32_t UnityStep = 32768;
constexpr int32_t UnityGain = 32440;  // 0.99 in Q15
constexpr int32_t WingEnd = resample::WingLength * 128;
constexpr int32_t FramesPerWing = resample::WingLength / resample::EntriesPerFrame;  // 10
constexpr int32_t UnityTaps = 2 * FramesPerWing;

// At a unity step or below a wing has ten taps one frame (256 entries) apart, and the filter
// covers frames N-9 to N+10. For a position at entry R, fraction F (the top eight and the low
// seven bits of its fraction), all twenty taps come from one row of this table: the past wing
// from entry R backwards at fraction F, the future wing from entry 255-R at fraction 128-F (a
// fraction of 128 is exactly the next entry, which covers a position on a whole frame). Deltas
// are kept times four, so that the high half of a 16-bit product with the fraction times 128 is
// (delta * fraction) >> 7 exactly.
struct UnityRows {
  static constexpr int32_t Width = 24;
  alignas(16) int16_t Coef[256][Width];
  alignas(16) int16_t Delta4[256][Width];
};

constexpr UnityRows MakeUnityRows() {
  constexpr resample::Table Coef = resample::MakeCoefficients();
  constexpr resample::Table Delta = resample::MakeDeltas(Coef);
  UnityRows R{};
  for (int32_t Row = 0; Row < 256; ++Row)
    for (int32_t K = 0; K < FramesPerWing; ++K) {
      const int32_t Past = Row + K * resample::EntriesPerFrame;
      R.Coef[Row][FramesPerWing - 1 - K] = Coef[Past];
      R.Delta4[Row][FramesPerWing - 1 - K] = static_cast<int16_t>(4 * Delta[Past]);
      const int32_t Future = 255 - Row + K * resample::EntriesPerFrame;
      R.Coef[Row][FramesPerWing + K] = Coef[Future];
      R.Delta4[Row][FramesPerWing + K] = static_cast<int16_t>(4 * Delta[Future]);
    }
  return R;
}

constexpr UnityRows Unity = MakeUnityRows();

inline int32_t Finish(uint32_t Acc, int32_t Gain) {
  // The product wraps as a 32-bit value before the shift; unsigned arithmetic keeps that defined.
  const int32_t Sum = static_cast<int32_t>(Acc) >> 7;
  return static_cast<int32_t>(static_cast<uint32_t>(Sum) * static_cast<uint32_t>(Gain)) >> 15;
}

#if defined(__SSE2__)

// The twenty taps at fraction Phi (Q15) of frame N, for frames N-9 .. N+10, in lanes 0 .. 19 of
// three vectors (lanes 20 .. 23 are zero).
inline void UnityTapVectors(int32_t Phi, __m128i* V) {
  const int32_t Row = Phi >> 7, F = Phi & 127;
  const __m128i Past = _mm_set1_epi16(static_cast<int16_t>(F << 7));
  const __m128i Future = _mm_set1_epi16(static_cast<int16_t>((128 - F) << 7));
  // Lanes 8 and 9 of the middle vector belong to the past wing, 10 to 15 to the future.
  const __m128i Split = _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i Fraction[3] = {Past, _mm_or_si128(_mm_and_si128(Split, Past), _mm_andnot_si128(Split, Future)), Future};
  for (int32_t K = 0; K < 3; ++K) {
    const __m128i C = _mm_load_si128(reinterpret_cast<const __m128i*>(Unity.Coef[Row] + 8 * K));
    const __m128i D = _mm_load_si128(reinterpret_cast<const __m128i*>(Unity.Delta4[Row] + 8 * K));
    V[K] = _mm_add_epi16(C, _mm_mulhi_epi16(D, Fraction[K]));
  }
}

// Adds (tap * sample) >> 8 of eight 16-bit lanes to four 32-bit sums (lane pairs 0+4, 1+5, ...).
inline __m128i AddProducts(__m128i Acc, __m128i H, __m128i S) {
  const __m128i Lo = _mm_mullo_epi16(H, S), Hi = _mm_mulhi_epi16(H, S);
  Acc = _mm_add_epi32(Acc, _mm_srai_epi32(_mm_unpacklo_epi16(Lo, Hi), 8));
  return _mm_add_epi32(Acc, _mm_srai_epi32(_mm_unpackhi_epi16(Lo, Hi), 8));
}

inline __m128i Load(const int16_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }

#endif

// The taps at a unity step, as plain values, for the paths that walk the ring in runs.
inline void UnityTapsAt(int32_t Phi, int16_t* H) {
#if defined(__SSE2__)
  __m128i V[3];
  UnityTapVectors(Phi, V);
  for (int32_t K = 0; K < 3; ++K) _mm_storeu_si128(reinterpret_cast<__m128i*>(H + 8 * K), V[K]);
#else
  const int32_t Row = Phi >> 7, F = Phi & 127;
  for (int32_t J = 0; J < UnityRows::Width; ++J) {
    const int32_t Fr = J < FramesPerWing ? F : 128 - F;
    H[J] = static_cast<int16_t>(Unity.Coef[Row][J] + ((Unity.Delta4[Row][J] * (Fr << 7)) >> 16));
  }
#endif
}

// Adds (tap * sample) >> 8 over Count frames of one contiguous run. Sums wrap as 32-bit values.
inline void Accumulate(const int16_t* H, const int16_t* S, int32_t Count, int32_t Channels, uint32_t* Acc) {
  int32_t J = 0;
#if defined(__SSE2__)
  if (Channels == 2) {
    __m128i A = _mm_setzero_si128();  // left, right, left, right
    for (; J + 4 <= Count; J += 4) {
      const __m128i Hv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(H + J));
      A = AddProducts(A, _mm_unpacklo_epi16(Hv, Hv), Load(S + 2 * J));  // each tap once per channel
    }
    A = _mm_add_epi32(A, _mm_shuffle_epi32(A, _MM_SHUFFLE(1, 0, 3, 2)));
    Acc[0] += static_cast<uint32_t>(_mm_cvtsi128_si32(A));
    Acc[1] += static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(A, 1)));
  } else if (Channels == 1) {
    __m128i A = _mm_setzero_si128();
    for (; J + 8 <= Count; J += 8) A = AddProducts(A, Load(H + J), Load(S + J));
    A = _mm_add_epi32(A, _mm_shuffle_epi32(A, _MM_SHUFFLE(1, 0, 3, 2)));
    A = _mm_add_epi32(A, _mm_shuffle_epi32(A, _MM_SHUFFLE(2, 3, 0, 1)));
    Acc[0] += static_cast<uint32_t>(_mm_cvtsi128_si32(A));
  }
#endif
  for (; J < Count; ++J)
    for (int32_t C = 0; C < Channels; ++C) Acc[C] += static_cast<uint32_t>((H[J] * S[int64_t(J) * Channels + C]) >> 8);
}

// The common case, the mixers' own: mono or stereo at a unity step or below, with the filter
// inside the ring. Everything stays in registers.
inline bool UnityInside(const int16_t* Ring, int32_t N, int32_t Phi, int32_t L, int32_t Channels, int32_t Gain,
                        int32_t* Out) {
#if defined(__SSE2__)
  if (N < FramesPerWing - 1 || N + FramesPerWing >= L || Channels > 2) return false;
  __m128i V[3];
  UnityTapVectors(Phi, V);
  const int16_t* S = Ring + int64_t(N - (FramesPerWing - 1)) * Channels;
  __m128i A = _mm_setzero_si128();
  if (Channels == 2) {
    A = AddProducts(A, _mm_unpacklo_epi16(V[0], V[0]), Load(S));
    A = AddProducts(A, _mm_unpackhi_epi16(V[0], V[0]), Load(S + 8));
    A = AddProducts(A, _mm_unpacklo_epi16(V[1], V[1]), Load(S + 16));
    A = AddProducts(A, _mm_unpackhi_epi16(V[1], V[1]), Load(S + 24));
    A = AddProducts(A, _mm_unpacklo_epi16(V[2], V[2]), Load(S + 32));
    A = _mm_add_epi32(A, _mm_shuffle_epi32(A, _MM_SHUFFLE(1, 0, 3, 2)));
    Out[0] = Finish(static_cast<uint32_t>(_mm_cvtsi128_si32(A)), Gain);
    Out[1] = Finish(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(A, 1))), Gain);
  } else {
    A = AddProducts(A, V[0], Load(S));
    A = AddProducts(A, V[1], Load(S + 8));
    // The last four frames: an eight-byte load, so nothing past frame N+10 is read.
    const __m128i Tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(S + 16));
    const __m128i Lo = _mm_mullo_epi16(V[2], Tail), Hi = _mm_mulhi_epi16(V[2], Tail);
    A = _mm_add_epi32(A, _mm_srai_epi32(_mm_unpacklo_epi16(Lo, Hi), 8));
    A = _mm_add_epi32(A, _mm_shuffle_epi32(A, _MM_SHUFFLE(1, 0, 3, 2)));
    A = _mm_add_epi32(A, _mm_shuffle_epi32(A, _MM_SHUFFLE(2, 3, 0, 1)));
    Out[0] = Finish(static_cast<uint32_t>(_mm_cvtsi128_si32(A)), Gain);
  }
  return true;
#else
  (void)Ring, (void)N, (void)Phi, (void)L, (void)Channels, (void)Gain, (void)Out;
  return false;
#endif
}

}  // namespace

namespace resample {

int32_t Interpolate(const int16_t* Ring, int32_t L, int64_t Pos, int32_t Step, int32_t Channels, int32_t* Out) {
  // Up to unity (and for steps below one, taken as one) the filter keeps its shape.
  int32_t Gain = UnityGain, FilterStep = UnityStep;
  if (Step > UnityStep) {
    if (Step > RESAMPLE_MAX_STEP) Step = RESAMPLE_MAX_STEP;
    // The stretched filter sums to more: the gain falls with the step.
    Gain = static_cast<int32_t>(1062993920 / Step);
    // Whole entries only (a multiple of 128), at least one entry up to the largest step.
    FilterStep = static_cast<int32_t>((((int64_t(1) << 30) / Step) * 256) >> 15) * 128;
  }
  if (Channels <= 0 || !Out) return FilterStep;
  if (L < 1 || !Ring) {
    // No ring to read: silence rather than a read outside the caller's memory.
    for (int32_t Ch = 0; Ch < Channels; ++Ch) Out[Ch] = 0;
    return FilterStep;
  }
  int32_t N = static_cast<int32_t>(Pos >> 15);
  if (N < 0 || N >= L) N = ((N % L) + L) % L;  // a position outside the ring is taken modulo it
  const int32_t Phi = static_cast<int32_t>(Pos & 0x7FFF);

  if (FilterStep == UnityStep && UnityInside(Ring, N, Phi, L, Channels, Gain, Out)) return FilterStep;

  // The taps in frame order: H[0] weighs frame N - Past + 1, H[Past - 1] frame N, and the future
  // wing follows from frame N + 1. A tap of zero adds nothing, so at unity both wings have ten.
  alignas(16) int16_t H[2 * resample::WingLength + 8];
  int32_t Past, Taps;
  if (FilterStep == UnityStep) {
    UnityTapsAt(Phi, H);
    Past = FramesPerWing;
    Taps = UnityTaps;
  } else {
    // The step is whole entries, so every tap of a wing has the same interpolation fraction.
    const int32_t Entries = FilterStep >> 7;
    const int16_t* Coef = Coefficients.data();
    const int16_t* Delta = Deltas.data();
    const int32_t P0 = static_cast<int32_t>((int64_t(Phi) * FilterStep) >> 15);
    const int32_t P1 = Phi == 0 ? FilterStep : static_cast<int32_t>((int64_t(FilterStep) * ((-Phi) & 0x7FFF)) >> 15);
    Past = (WingEnd - P0 + FilterStep - 1) / FilterStep;
    for (int32_t K = 0, I = P0 >> 7, F = P0 & 127; K < Past; ++K, I += Entries)
      H[Past - 1 - K] = static_cast<int16_t>(Coef[I] + ((Delta[I] * F) >> 7));
    const int32_t Future = (WingEnd - P1 + FilterStep - 1) / FilterStep;
    for (int32_t K = 0, I = P1 >> 7, F = P1 & 127; K < Future; ++K, I += Entries)
      H[Past + K] = static_cast<int16_t>(Coef[I] + ((Delta[I] * F) >> 7));
    Taps = Past + Future;
  }

  // The first frame the filter reaches, round the ring's start if need be.
  int32_t First = N - Past + 1;
  if (First < 0) First = static_cast<int32_t>(((int64_t(First) % L) + L) % L);
  if (Channels > 8) {
    // Many channels: one at a time, with no per-channel sums to keep.
    for (int32_t Ch = 0; Ch < Channels; ++Ch) {
      uint32_t A = 0;
      for (int32_t J = 0, K = First; J < Taps; ++J) {
        A += static_cast<uint32_t>((H[J] * Ring[int64_t(K) * Channels + Ch]) >> 8);
        if (++K == L) K = 0;
      }
      Out[Ch] = Finish(A, Gain);
    }
  } else {
    // Contiguous runs of frames, as many as the filter needs to go round the ring (which may be
    // shorter than the filter).
    uint32_t Acc[8] = {};
    for (int32_t J = 0, K = First; J < Taps; K = 0) {
      const int32_t Run = Taps - J < L - K ? Taps - J : L - K;
      Accumulate(H + J, Ring + int64_t(K) * Channels, Run, Channels, Acc);
      J += Run;
    }
    for (int32_t Ch = 0; Ch < Channels; ++Ch) Out[Ch] = Finish(Acc[Ch], Gain);
  }
  return FilterStep;
}

}  // namespace resample
