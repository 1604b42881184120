/*
 * Estimates the tempo of 16-bit audio from how the energy of three frequency bands changes between
 * blocks of 1024 samples. Feed cuts incoming data into blocks, Filter sums the band energies, and
 * Analyse turns their changes into onsets, correlates these over 512 lags and derives an estimate
 * in tenths of a BPM. GetBPM decides whether that estimate is reported, held back or replaced by a
 * held value. TMMBPMCounter passes the buffers of a component chain to such a detector. The public
 * calls take FLock; Filter, Feed, Analyse and ResetState rely on the caller for it.
 */
#include "MMBPM.h"

#include <algorithm>
#include <cstdlib>

MM_IMPLEMENT_CLASS(TMMBPM)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMBPMCounter, P) {
  P.Object("Input", &TMMBPMCounter::GetInput, &TMMBPMCounter::SetInput);
  P.Object("Output", &TMMBPMCounter::GetOutput, &TMMBPMCounter::SetOutput);
}

namespace {

constexpr int32_t BlockSamples = 1024;
constexpr int32_t Lags = 512;
// The smallest change of a band's energy that counts as an onset, in the rings' scale
// (a band at its level reads about 254): a fifth of the level.
constexpr int32_t MinRise = 48;
// The lag limits of the ranges at 44100 samples per second.
constexpr int32_t LagLimits[4] = {26460, 17640, 13230, 8820};

// The 32-bit two's-complement value of a sum or product formed in 64 bits.
inline int32_t Wrap(int64_t Value) { return int32_t(uint32_t(uint64_t(Value))); }

}  // namespace

TMMBPM::TMMBPM(int32_t SampleRate) {
  FSampleRate = SampleRate > 0 ? SampleRate : 44100;
  ResetState();
  // Multiplied in 64 bits, since 26460 * 88200 already exceeds 32. At 48000 samples per second the
  // first limit becomes 28800.
  FLagLimit = int32_t(int64_t(LagLimits[FRange]) * FSampleRate / 44100);
}

// Leaves the range, the sample rate and the hold count alone. The norms start at 1000 and never
// fall below it, so Analyse can divide by them.
void TMMBPM::ResetState() {
  FX1 = FX2 = FA1 = FA2 = FB1 = FB2 = 0;
  FLowEnergy = FMidEnergy = FHighEnergy = 0;
  FPrevLow = FPrevMid = FPrevHigh = 0;
  std::fill(std::begin(FLowRing), std::end(FLowRing), 0);
  std::fill(std::begin(FMidRing), std::end(FMidRing), 0);
  std::fill(std::begin(FHighRing), std::end(FHighRing), 0);
  std::fill(std::begin(FCorrelation), std::end(FCorrelation), 0);
  FRingPos = 0;
  FEstimate = FAccepted = FHeld = 0;
  FSamplesCounted = 0;
  FBlockRemainder = 0;
  FLowNorm = FMidNorm = FHighNorm = 1000;
  FMinSeconds = 2;
  FFirstPeriod = true;
}

void TMMBPM::Reset() {
  std::lock_guard<std::mutex> lock(FLock);
  ResetState();
}

void TMMBPM::SetBPMRange(int32_t Range) {
  if (Range < 0 || Range > 3) return;
  std::lock_guard<std::mutex> lock(FLock);
  FRange = Range;
  FLagLimit = int32_t(int64_t(LagLimits[Range]) * FSampleRate / 44100);
}

// Rescales the lag limit only; onsets and correlations gathered at the old rate stay until Reset.
void TMMBPM::SetSampleRate(int32_t Value) {
  if (Value <= 0) return;
  std::lock_guard<std::mutex> lock(FLock);
  FSampleRate = Value;
  FLagLimit = int32_t(int64_t(LagLimits[FRange]) * FSampleRate / 44100);
}

// Two recursive low-pass filters run side by side on the same input, with coefficients scaled by
// 16384. The high sum takes the unfiltered signal, the mid sum the wider filter and the low sum
// the narrower one, so each contains the bands below it until Analyse subtracts them. Clear
// restarts the sums but not the filter memory, which has to run on across blocks.
template <bool Stereo>
void TMMBPM::Filter(bool Clear, int32_t Count, const int16_t* Data) {
  if (Clear) FLowEnergy = FMidEnergy = FHighEnergy = 0;
  int32_t x1 = FX1, x2 = FX2, a1 = FA1, a2 = FA2, b1 = FB1, b2 = FB2;
  int32_t low = FLowEnergy, mid = FMidEnergy, high = FHighEnergy;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t x = Stereo ? (int32_t(Data[2 * i]) + int32_t(Data[2 * i + 1])) >> 1 : int32_t(Data[i]);
    const int32_t a =
        Wrap(496 * int64_t(x) + 992 * int64_t(x1) + 496 * int64_t(x2) + 23831 * int64_t(a1) - 9433 * int64_t(a2)) >> 14;
    mid = Wrap(int64_t(mid) + (Wrap(int64_t(a) * a) >> 14));
    high = Wrap(int64_t(high) + ((x * x) >> 14));
    const int32_t b =
        Wrap(15 * int64_t(x) + 30 * int64_t(x1) + 15 * int64_t(x2) + 31328 * int64_t(b1) - 15005 * int64_t(b2)) >> 14;
    low = Wrap(int64_t(low) + (Wrap(int64_t(b) * b) >> 14));
    x2 = x1, x1 = x;
    a2 = a1, a1 = a;
    b2 = b1, b1 = b;
  }
  FX1 = x1, FX2 = x2, FA1 = a1, FA2 = a2, FB1 = b1, FB2 = b2;
  FLowEnergy = low, FMidEnergy = mid, FHighEnergy = high;
}

void TMMBPM::Analyse() {
  const int32_t high = std::max(Wrap(int64_t(FHighEnergy) - FMidEnergy), 0);
  const int32_t mid = std::max(Wrap(int64_t(FMidEnergy) - FLowEnergy), 0);
  const int32_t low = FLowEnergy;
  // Each norm rises at once with its band's level, sinks by about a thousandth per block and is
  // held above a fraction of the other two, so a faint band is not blown up to full weight. The
  // order matters, as later lines use the norms just updated.
  FLowNorm = std::max({1000, FMidNorm / 8, FHighNorm / 8, FLowNorm - FLowNorm / 1024, low / 254});
  FMidNorm = std::max({1000, FLowNorm / 2, FHighNorm / 2, FMidNorm - FMidNorm / 1024, mid / 254});
  FHighNorm = std::max({1000, FLowNorm / 8, FMidNorm / 8, FHighNorm - FHighNorm / 1024, high / 254});

  const int32_t p = FRingPos;
  // A change smaller than MinRise is no onset: a steady tone's energy swings that much
  // from block to block, because the blocks cut its periods, and those swings repeat at
  // lags that would read as a tempo.
  auto onset = [](int32_t V) { return std::abs(V) < MinRise ? 0 : V; };
  // With a norm of 10000, a rise of 2540000 gives 254 while one of 400000 gives 40 and counts as
  // 0.
  FLowRing[p] = onset(Wrap(int64_t(low) - FPrevLow) / FLowNorm);
  FMidRing[p] = onset(Wrap(int64_t(mid) - FPrevMid) / FMidNorm);
  FHighRing[p] = onset(Wrap(int64_t(high) - FPrevHigh) / FHighNorm);
  FPrevLow = low, FPrevMid = mid, FPrevHigh = high;

  // Only the products with the newest onset are added, so nothing is summed anew. Taking off a
  // 512th per block lets old music fade, over roughly 12 s at 44100 samples per second.
  for (int32_t i = 0; i < Lags; ++i) {
    const int32_t q = (p - i) & (Lags - 1);
    const int32_t c = Wrap(int64_t(FCorrelation[i]) + int64_t(FLowRing[p]) * FLowRing[q] +
                           int64_t(FMidRing[p]) * FMidRing[q] + int64_t(FHighRing[p]) * FHighRing[q]);
    FCorrelation[i] = Wrap(int64_t(c) - (c >> 9));
  }
  FRingPos = (p + 1) & (Lags - 1);

  // The strongest lag, and how many beats it holds.
  const int32_t t = FLagLimit;
  // The chosen lag is v blocks holding w beats. Long lags are tried first, because an error of one
  // block is then shared by more beats.
  int32_t v = (3 * t / 2) / BlockSamples, w = 1, best = 0, top = 0;
  for (int32_t j = 510; j >= t / BlockSamples && j >= 1; --j) {
    const int32_t cj = FCorrelation[j];
    if (cj <= best) continue;
    // The beat counts that put one beat between the limit and twice the limit. For lag 100 and a
    // limit of 26460 these are 2 and 3, or about 51.7 and 77.5 BPM.
    const int32_t k0 = std::max(int32_t(int64_t(j) * 512 / t) + 1, 2);
    const int32_t k1 = int32_t(int64_t(j) * 1024 / t);
    int32_t beats = 1;
    if (k1 >= k0) {
      int32_t bestScore = INT32_MIN;
      for (int32_t k = k0; k <= k1; ++k) {
        int64_t sum = 0;
        for (int32_t g = 1; g < k; ++g) {
          const int32_t u = std::min(std::max(int32_t(int64_t(j) * g / k), 1), Lags - 2);
          // A beat seldom falls on a block boundary, so the best of three neighbouring lags
          // counts. The score is the mean over the beats inside the lag; on a tie the smaller
          // count stays.
          sum += std::max({FCorrelation[u - 1], FCorrelation[u], FCorrelation[u + 1]});
        }
        const int32_t score = Wrap(sum) / (k - 1);
        if (score > bestScore) bestScore = score, beats = k;
      }
    }
    // Cross-multiplied comparison without division: both choices mean the same tempo when they
    // differ by at most two blocks at lag j.
    const bool same = int64_t(w) * (j - 2) <= int64_t(v) * beats && int64_t(v) * beats <= int64_t(w) * (j + 2);
    if (!same) {
      if (cj > top) v = j, w = beats, top = best = cj;
    } else {
      // A shorter lag of the same tempo has to be clearly stronger to win, by about a third at lag
      // 256, which favours the finer resolution of the long one.
      if (best / (j + 512) < cj / 1024) v = j, w = beats, top = best = cj;
      top = std::max(top, cj);
    }
  }
  // No lag holds any periodicity (silence, a steady tone): no tempo.
  if (best <= 0) {
    FEstimate = 0;
    return;
  }
  const int64_t period = int64_t(v) * BlockSamples / w;
  // Computed at double scale and halved to round: 43 blocks holding 2 beats are 22016 samples,
  // giving 2403, then 1202, which is 120.2 BPM.
  FEstimate = int32_t((int64_t(FSampleRate) * 1200 / period + 1) / 2);
}

template <bool Stereo>
void TMMBPM::Feed(const int16_t* Data, int32_t Count) {
  const int32_t step = Stereo ? 2 : 1;
  // Completes the block left open by the previous call. After 1500 samples one block is analysed,
  // 476 samples are filtered and 548 are still wanted, so results do not depend on how the data is
  // split.
  if (FBlockRemainder > 0 && Count > 0) {
    const int32_t n = std::min(FBlockRemainder, Count);
    Filter<Stereo>(false, n, Data);
    FBlockRemainder -= n;
    FSamplesCounted += n;
    Data += size_t(n) * step;
    Count -= n;
    if (FBlockRemainder == 0) Analyse();
  }
  while (Count >= BlockSamples) {
    Filter<Stereo>(true, BlockSamples, Data);
    Analyse();
    FSamplesCounted += BlockSamples;
    Data += size_t(BlockSamples) * step;
    Count -= BlockSamples;
  }
  if (Count > 0) {
    Filter<Stereo>(true, Count, Data);
    FBlockRemainder = BlockSamples - Count;
    FSamplesCounted += Count;
  }
}

void TMMBPM::AddMonoData(const void* Data, int32_t Bytes) {
  if (!Data || Bytes < 2) return;
  std::lock_guard<std::mutex> lock(FLock);
  Feed<false>(static_cast<const int16_t*>(Data), Bytes / 2);
}

void TMMBPM::AddStereoData(const void* Data, int32_t Bytes) {
  if (!Data || Bytes < 4) return;
  std::lock_guard<std::mutex> lock(FLock);
  Feed<true>(static_cast<const int16_t*>(Data), Bytes / 4);
}

void TMMBPM::Hold() {
  std::lock_guard<std::mutex> lock(FLock);
  // Holds nest; the outermost one freezes the estimate.
  if (++FHoldCount == 1) FHeld = FEstimate;
}

void TMMBPM::Resume(int32_t Seconds) {
  std::lock_guard<std::mutex> lock(FLock);
  if (--FHoldCount > 0) return;
  FHoldCount = 0;
  // GetBPM goes on returning a nonzero held value until this many seconds of new audio have been
  // counted.
  FMinSeconds = Seconds;
  FSamplesCounted = 0;
  FFirstPeriod = true;
}

// Not a plain getter: it drops an expired held value, accepts the estimate or restarts the
// counting period.
double TMMBPM::GetBPM() {
  std::lock_guard<std::mutex> lock(FLock);
  const int64_t needed = int64_t(FMinSeconds) * FSampleRate;
  if (FHoldCount > 0) return FHeld * 0.1;
  if (FHeld != 0 && FSamplesCounted < needed) return FHeld * 0.1;
  FHeld = 0;
  if (FSamplesCounted < needed) return 0;
  if (FAccepted != 0 && std::abs(FEstimate - FAccepted) >= 112) {
    // A jump of 11.2 BPM is taken only early in a period; later it starts counting anew.
    if (FSamplesCounted > int64_t(FFirstPeriod ? 7 : 3) * FSampleRate) {
      FSamplesCounted = 0;
      FMinSeconds = 2;
      FAccepted = 0;
      FFirstPeriod = false;
      return 0;
    }
  }
  FAccepted = FEstimate;
  return FAccepted * 0.1;
}

// Runs the filter alone: the sums and the filter memory change, but no block is analysed or
// counted.
void BPMFilterMono(TMMBPM* Detector, bool Clear, int32_t Count, const int16_t* Samples) {
  if (!Detector || !Samples || Count <= 0) return;
  std::lock_guard<std::mutex> lock(Detector->FLock);
  Detector->Filter<false>(Clear, Count, Samples);
}

void BPMFilterStereo(TMMBPM* Detector, bool Clear, int32_t Count, const int16_t* Frames) {
  if (!Detector || !Frames || Count <= 0) return;
  std::lock_guard<std::mutex> lock(Detector->FLock);
  Detector->Filter<true>(Clear, Count, Frames);
}

// ---------------------------------------------------------------------------------

TMMBPMCounter::TMMBPMCounter(TComponent* AOwner) : TMMDSPComponent(AOwner), FDetector(new TMMBPM) {}

TMMBPMCounter::~TMMBPMCounter() { FDetector->Free(); }

void TMMBPMCounter::SetPWaveFormat(const WAVEFORMATEX* Format) {
  TMMDSPComponent::SetPWaveFormat(Format);
  if (Format && Format->nSamplesPerSec > 0) FDetector->SetSampleRate(int32_t(Format->nSamplesPerSec));
}

void TMMBPMCounter::Started() {
  FDetector->Reset();
  TMMDSPComponent::Started();
}

void TMMBPMCounter::Reset() {
  FDetector->Reset();
  TMMDSPComponent::Reset();
}

// 16-bit mono and stereo only: with more channels a frame is not two samples.
void TMMBPMCounter::Count(PWaveHdr lpWaveHdr) {
  const WAVEFORMATEX* f = FPWaveFormat;
  // The tag must be plain PCM; 16-bit data described as WAVE_FORMAT_EXTENSIBLE is not counted.
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->wBitsPerSample != 16 || !lpWaveHdr) return;
  const int32_t bytes = int32_t(lpWaveHdr->dwBytesRecorded);
  if (f->nChannels == 1)
    FDetector->AddMonoData(lpWaveHdr->lpData, bytes);
  else if (f->nChannels == 2)
    FDetector->AddStereoData(lpWaveHdr->lpData, bytes);
}

void TMMBPMCounter::BufferReady(PWaveHdr lpWaveHdr) {
  Count(lpWaveHdr);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMBPMCounter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // Loads first, so that the samples counted are those of this buffer.
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  Count(lpWaveHdr);
}
