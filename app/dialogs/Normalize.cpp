#include "Normalize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/MMWavFmt.h"
#include "devices/MMTrigg.h"
#include "engine/MMEngine.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "titles/Settings.h"

namespace {

// The largest and smallest sample, the sum and the sum of squares of each side of a run
// of 16-bit samples taken as pairs (even samples one side, odd the other), in whole numbers.
struct TPairSums {
  int32_t High[2] = {INT16_MIN, INT16_MIN}, Low[2] = {INT16_MAX, INT16_MAX};
  int64_t Sum[2] = {}, Squares[2] = {};

  void Add(const uint8_t* P, int32_t Samples) {
    int32_t i = 0;
#if defined(__x86_64__)
    static const bool Avx2 = __builtin_cpu_supports("avx2");
    if (Avx2) i = AddAvx2(P, Samples);
#endif
#if defined(__SSE2__)
    // Four pairs at a time, one pair to a 32-bit lane: the even sample in its low half.
    const __m128i zero = _mm_setzero_si128(), lowHalves = _mm_set1_epi32(0xFFFF);
    __m128i high = _mm_set1_epi16(INT16_MIN), low = _mm_set1_epi16(INT16_MAX), squares[2] = {zero, zero};
    while (i + 8 <= Samples) {
      // At most 2^15 samples to a lane's 32-bit sum: it cannot overflow.
      const int32_t end = i + std::min((Samples - i) & ~7, 8 << 15);
      __m128i sum[2] = {zero, zero};
      for (; i < end; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 2 * i));
        high = _mm_max_epi16(high, x);
        low = _mm_min_epi16(low, x);
        const __m128i even = _mm_and_si128(x, lowHalves), odd = _mm_srli_epi32(x, 16);
        const __m128i evenSquares = _mm_madd_epi16(even, even), oddSquares = _mm_madd_epi16(odd, odd);
        squares[0] = _mm_add_epi64(
            squares[0], _mm_add_epi64(_mm_unpacklo_epi32(evenSquares, zero), _mm_unpackhi_epi32(evenSquares, zero)));
        squares[1] = _mm_add_epi64(
            squares[1], _mm_add_epi64(_mm_unpacklo_epi32(oddSquares, zero), _mm_unpackhi_epi32(oddSquares, zero)));
        sum[0] = _mm_add_epi32(sum[0], _mm_srai_epi32(_mm_slli_epi32(x, 16), 16));
        sum[1] = _mm_add_epi32(sum[1], _mm_srai_epi32(x, 16));
      }
      for (int c = 0; c < 2; ++c) {
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum[c]);
        Sum[c] += std::accumulate(std::begin(lanes), std::end(lanes), int64_t(0));
      }
    }
    alignas(16) int16_t highs[8], lows[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    TakeExtremes(highs, lows, 8);
    for (int c = 0; c < 2; ++c) {
      alignas(16) int64_t lanes[2];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), squares[c]);
      Squares[c] += std::accumulate(std::begin(lanes), std::end(lanes), int64_t(0));
    }
#endif
    for (; i < Samples; ++i) {
      const int32_t v = int16_t(GetLE16(P + 2 * i));
      High[i & 1] = std::max(High[i & 1], v);
      Low[i & 1] = std::min(Low[i & 1], v);
      Sum[i & 1] += v;
      Squares[i & 1] += v * v;
    }
  }

#if defined(__x86_64__)
  // Whole runs of 32 samples, two registers of sixteen a step; returns the samples done.
  __attribute__((target("avx2"))) int32_t AddAvx2(const uint8_t* P, int32_t Samples) {
    const __m256i zero = _mm256_setzero_si256(), lowHalves = _mm256_set1_epi32(0xFFFF),
                  low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    __m256i high = _mm256_set1_epi16(INT16_MIN), low = _mm256_set1_epi16(INT16_MAX), squares[2] = {zero, zero};
    int32_t i = 0;
    while (i + 32 <= Samples) {
      // 2^13 steps add at most 2^29 to a lane's 32-bit sum.
      const int32_t end = i + std::min((Samples - i) & ~31, 32 << 13);
      __m256i sum[2] = {zero, zero};
      for (; i < end; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 2 * i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 2 * i + 32));
        high = _mm256_max_epi16(high, _mm256_max_epi16(x, y));
        low = _mm256_min_epi16(low, _mm256_min_epi16(x, y));
        // A lane's two squares (each at most 2^30) fit it unsigned; then into 64 bits.
        const __m256i xe = _mm256_and_si256(x, lowHalves), ye = _mm256_and_si256(y, lowHalves);
        const __m256i xo = _mm256_srli_epi32(x, 16), yo = _mm256_srli_epi32(y, 16);
        const __m256i evenSquares = _mm256_add_epi32(_mm256_madd_epi16(xe, xe), _mm256_madd_epi16(ye, ye));
        const __m256i oddSquares = _mm256_add_epi32(_mm256_madd_epi16(xo, xo), _mm256_madd_epi16(yo, yo));
        squares[0] = _mm256_add_epi64(
            squares[0], _mm256_add_epi64(_mm256_and_si256(evenSquares, low32), _mm256_srli_epi64(evenSquares, 32)));
        squares[1] = _mm256_add_epi64(
            squares[1], _mm256_add_epi64(_mm256_and_si256(oddSquares, low32), _mm256_srli_epi64(oddSquares, 32)));
        sum[0] = _mm256_add_epi32(sum[0], _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16),
                                                           _mm256_srai_epi32(_mm256_slli_epi32(y, 16), 16)));
        sum[1] = _mm256_add_epi32(sum[1], _mm256_add_epi32(_mm256_srai_epi32(x, 16), _mm256_srai_epi32(y, 16)));
      }
      for (int c = 0; c < 2; ++c) {
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum[c]);
        Sum[c] += std::accumulate(std::begin(lanes), std::end(lanes), int64_t(0));
      }
    }
    alignas(32) int16_t highs[16], lows[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
    TakeExtremes(highs, lows, 16);
    for (int c = 0; c < 2; ++c) {
      alignas(32) int64_t lanes[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), squares[c]);
      Squares[c] += std::accumulate(std::begin(lanes), std::end(lanes), int64_t(0));
    }
    return i;
  }
#endif

  // The largest and smallest samples of a wide pass's 16-bit lanes, lane k on side k & 1.
  void TakeExtremes(const int16_t* Highs, const int16_t* Lows, int32_t Lanes) {
    for (int32_t k = 0; k < Lanes; ++k) {
      High[k & 1] = std::max<int32_t>(High[k & 1], Highs[k]);
      Low[k & 1] = std::min<int32_t>(Low[k & 1], Lows[k]);
    }
  }

  // Both sides as one.
  void Merge() {
    High[0] = std::max(High[0], High[1]);
    Low[0] = std::min(Low[0], Low[1]);
    Sum[0] += Sum[1];
    Squares[0] += Squares[1];
  }
  int32_t Magnitude(int c) const { return std::max(High[c], -Low[c]); }
};

// Peak takes the first sample of the largest magnitude, Magnitude, among every Step-th
// sample from First on, when it is larger than Peak's: the first sample of a title to reach
// its largest magnitude stays its peak.
void TakePeak(const uint8_t* P, int32_t Samples, int32_t First, int32_t Step, int32_t Magnitude, int32_t& Peak) {
  if (Magnitude <= std::abs(Peak)) return;
  for (int32_t i = First; i < Samples; i += Step) {
    const int32_t v = int16_t(GetLE16(P + 2 * i));
    if (std::abs(v) == Magnitude) {
      Peak = v;
      return;
    }
  }
}

}  // namespace

void TLevelStatistics::Reset() {
  PeakLeft = PeakRight = 0;
  SilenceStart = -1;
  FrameCount = 0;
  SumLeft = SumRight = SquaresLeft = SquaresRight = 0;
}

void TLevelStatistics::CalcStatistics(const WAVEFORMATEX* Format, const void* Data, int32_t Bytes) {
  if (!Format || !Data || Bytes <= 0 || Format->wBitsPerSample != 16) return;
  const auto* p = static_cast<const uint8_t*>(Data);
  // Stereo in whole frames; anything else sample by sample as the left channel.
  const int32_t channels = Format->nChannels == 2 ? 2 : 1;
  const int32_t samples = (Bytes & ~1) / 2 / channels * channels;
  // The buffer's sums in whole numbers (below 2^30 samples of squares below 2^30 each),
  // added to the title's once.
  TPairSums sums;
  sums.Add(p, samples);
  if (channels == 2) {
    TakePeak(p, samples, 0, 2, sums.Magnitude(0), PeakLeft);
    TakePeak(p, samples, 1, 2, sums.Magnitude(1), PeakRight);
    SumRight += sums.Sum[1];
    SquaresRight += sums.Squares[1];
  } else {
    sums.Merge();
    TakePeak(p, samples, 0, 1, sums.Magnitude(0), PeakLeft);
    PeakRight = PeakLeft;
  }
  SumLeft += sums.Sum[0];
  SquaresLeft += sums.Squares[0];
  // The trailing silence: a loud sample (above the threshold) ends any silence, and the
  // next quiet sample starts one at its frame. A silence starting at frame 0 moves on
  // with the quiet samples up to frame 1.
  int32_t lastLoud = samples - 1;
  while (lastLoud >= 0 && std::abs(int32_t(int16_t(GetLE16(p + 2 * lastLoud)))) <= FThreshold) --lastLoud;
  if (lastLoud >= 0) SilenceStart = -1;
  for (int32_t i = lastLoud + 1; i < samples && SilenceStart < 1; ++i)
    SilenceStart = int32_t(std::min<int64_t>(FrameCount + i / channels, INT32_MAX));
  FrameCount += samples / channels;
}

TLevelStats TLevelStatistics::Results(const WAVEFORMATEX* Format, int32_t RangeLengthMs) const {
  auto deviation = [&](long double Sum, long double Squares) {
    if (RangeLengthMs <= 60000 || FrameCount <= 0) return int32_t(0);
    const int32_t mean = int32_t(Round(Sum / FrameCount));
    const long double variance = Squares / FrameCount - int32_t(mean * mean);
    return variance > 0 ? int32_t(Round(std::sqrt(variance))) : int32_t(0);
  };
  TLevelStats stats;
  stats.Peak = std::max(std::abs(PeakLeft), std::abs(PeakRight));
  stats.Deviation = std::max(std::abs(deviation(SumLeft, SquaresLeft)), std::abs(deviation(SumRight, SquaresRight)));
  // No silence (-1) comes out as 0 ms.
  stats.SilenceStart = WaveSamplesToMs(Format, SilenceStart);
  return stats;
}

TNormalizeJob::TNormalizeJob(TComponent* AOwner) : TBatchJob(AOwner), Statistics(AppSettings.SilenceLevel) {
  Trigger->OnError = TNotifyEvent(this, &TNormalizeJob::TriggerError);
  Trigger->OnErrorEx = TMMErrorEvent(this, &TNormalizeJob::TriggerErrorEx);
}

void TNormalizeJob::BatchStarting() { FError = false; }

bool TNormalizeJob::PrepareEntry(int32_t Index, const std::string& Source) {
  FError = false;
  if (!FileExists(Source)) return false;
  if (OnBatchPercent && Lines.size() > 9) OnBatchPercent(Format("%d %%", int32_t(Index * 100 / int32_t(Lines.size()))));
  Statistics.Reset();
  return true;
}

void TNormalizeJob::EntryBuffer(PWaveHdr Header) {
  Statistics.CalcStatistics(Trigger->GetPWaveFormat(), Header->lpData, int32_t(Header->dwBytesRecorded));
}

void TNormalizeJob::TriggerError(TObject*) { FError = true; }

void TNormalizeJob::TriggerErrorEx(TObject*, bool& Handled) {
  FError = true;
  Handled = true;
}

bool TNormalizeJob::EntryClosed() {
  if (!FCancelled && !FError && size_t(Index()) < Stats.size() && Stats[size_t(Index())])
    *Stats[size_t(Index())] = Statistics.Results(AudioFile->GetPWaveFormat(), AudioFile->PlayLength());
  // A title that failed leaves its record alone; the batch goes on.
  return true;
}
