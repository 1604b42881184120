#include "Resample.h"

#include <new>

#include "ResampleTable.h"

namespace {

// One context per ring. The fields a call writes are copies of its arguments: nothing carries
// from one call to the next.
struct ResampleContext {
  virtual ~ResampleContext() = default;
  const int16_t* Coefficients = resample::Coefficients.data();
  const int16_t* Deltas = resample::Deltas.data();
  int32_t WingLength = resample::WingLength;
  int32_t FilterStep = 0;  // table step per input frame, in 1/128 entries
  int32_t Channels = 0;
  int32_t Direction = 1;
  int32_t RingLength = 0;
  int64_t Position = 0;
};

constexpr int32_t UnityStep = 32768;
constexpr int32_t UnityGain = 32440;  // 0.99 in Q15
constexpr int32_t WingEnd = resample::WingLength * 128;

// Sums and products wrap as 32-bit signed values do; unsigned arithmetic keeps that defined.
inline int32_t Wrap(uint32_t V) { return static_cast<int32_t>(V); }

}  // namespace

RESAMPLE_API int32_t ResampleCreateInstance(void** Context, int32_t RingFrames) {
  if (!Context) return RESAMPLE_ERR_NOMEM;
  ResampleContext* C = new (std::nothrow) ResampleContext;
  if (!C) return RESAMPLE_ERR_NOMEM;
  C->RingLength = RingFrames;
  *Context = C;
  return 0;
}

RESAMPLE_API int32_t ResampleProcess(void* Context, const int16_t* Ring, int64_t* Position,
                                     int32_t* Out, int32_t Step, int32_t Direction, int32_t Channels) {
  auto* C = static_cast<ResampleContext*>(Context);
  if (!C || !Position) return 0;
  const int64_t Pos = *Position;
  C->Channels = Channels;
  C->Direction = Direction == 1 ? 1 : -1;
  C->Position = Pos;

  if (Step < 1) Step = 1;
  if (Step > RESAMPLE_MAX_STEP) Step = RESAMPLE_MAX_STEP;
  const int32_t Gain = Step <= UnityStep ? UnityGain : static_cast<int32_t>(1062993920LL / Step);
  int64_t E = (((int64_t(1) << 30) / Step) * 256) >> 15;
  if (E > 256) E = 256;
  const int32_t FilterStep = static_cast<int32_t>(E * 128);
  C->FilterStep = FilterStep;

  if (Channels <= 0 || !Out) return 0;
  const int32_t L = C->RingLength;
  if (L < 1 || !Ring) {
    // No ring to read: silence rather than a read outside the caller's memory.
    for (int32_t Ch = 0; Ch < Channels; ++Ch) Out[Ch] = 0;
    return 0;
  }
  int32_t N = static_cast<int32_t>(Pos >> 15);
  if (N < 0 || N >= L) N = ((N % L) + L) % L;  // a position outside the ring is taken modulo it
  const int32_t Phi = static_cast<int32_t>(Pos & 0x7FFF);
  const int16_t* Coef = C->Coefficients;
  const int16_t* Delta = C->Deltas;

  for (int32_t Ch = 0; Ch < Channels; ++Ch) {
    uint32_t Acc = 0;
    int32_t P = static_cast<int32_t>((int64_t(Phi) * FilterStep) >> 15);
    for (int32_t K = N; P < WingEnd; P += FilterStep) {
      const int32_t I = P >> 7, F = P & 127;
      const int32_t H = Coef[I] + ((Delta[I] * F) >> 7);
      Acc += static_cast<uint32_t>((H * Ring[int64_t(K) * Channels + Ch]) >> 8);
      K = K == 0 ? L - 1 : K - 1;
    }
    P = Phi == 0 ? FilterStep : static_cast<int32_t>((int64_t(FilterStep) * ((-Phi) & 0x7FFF)) >> 15);
    for (int32_t K = N + 1 == L ? 0 : N + 1; P < WingEnd; P += FilterStep) {
      const int32_t I = P >> 7, F = P & 127;
      const int32_t H = Coef[I] + ((Delta[I] * F) >> 7);
      Acc += static_cast<uint32_t>((H * Ring[int64_t(K) * Channels + Ch]) >> 8);
      K = K + 1 == L ? 0 : K + 1;
    }
    Out[Ch] = Wrap(static_cast<uint32_t>(Wrap(Acc) >> 7) * static_cast<uint32_t>(Gain)) >> 15;
  }
  *Position = Pos;
  return 0;
}

RESAMPLE_API int32_t ResampleDestroyInstance(void* Context) {
  delete static_cast<ResampleContext*>(Context);
  return 0;
}
