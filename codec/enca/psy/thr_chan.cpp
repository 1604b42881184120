/*
 * Computes one channel's masking thresholds for a granule and hands them on per scalefactor band.
 * AdvanceThresholdChannel derives chaos values from the analysis FIFOs, caps the long block's by
 * the short blocks', then sends the long block and three short blocks through the same chain:
 * energies, spreading, tonality, threshold, pre-echo control, entropy. The threshold FIFOs carry
 * earlier results from call to call, so granules must arrive in time order, with the analysis
 * spectra already advanced.
 */
#include "thr_chan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "../psycommon/chaosmes.h"
#include "../psycommon/registry.h"
#include "VecLib.h"
#include "psy_chan.h"
#include "psy_conf.h"

namespace {

constexpr float FltMin = 1.1754944e-38f;
// Shared by all channels in the process. MapCbToSfb loads it once per call, so one mapping uses a
// single value; relaxed order is enough because no other data is published with it.
std::atomic<float> SfbMapOffset{0.5f};

// A dot product in eight lanes, so the compiler can keep it in vector registers.
inline float Dot(const float* a, const float* b, int32_t n) {
  float s[8] = {};
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int32_t l = 0; l < 8; ++l) s[l] += a[i + l] * b[i + l];
  // The lanes are paired in a fixed order and the up to seven leftover products follow; float
  // addition is not associative, so regrouping can change the last bits.
  float t = ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
  for (; i < n; ++i) t += a[i] * b[i];
  return t;
}

// The spectrum interleaves real and imaginary parts, so n lines read 2n floats.
inline void Power(const float* spectrum, float* p, int32_t n) {
  for (int32_t k = 0; k < n; ++k) p[k] = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
}

inline float Sum(const float* x, int32_t n) {
  float s[8] = {};
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int32_t l = 0; l < 8; ++l) s[l] += x[i + l];
  float t = ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
  for (; i < n; ++i) t += x[i];
  return t;
}

}  // namespace

void SetSfbMapOffset(float Value) { SfbMapOffset.store(Value, std::memory_order_relaxed); }
float GetSfbMapOffset() { return SfbMapOffset.load(std::memory_order_relaxed); }

void PartitionEnergies(const CbParam* Cb, const float* Spectrum, const float* Chaos, float Default, float* E,
                       float* C) {
  float p[512];
  const int32_t lines = std::min(Cb->EndLine, 512);
  Power(Spectrum, p, lines);
  float pc[512];
  // Chaos weighting stops at TonalLines, which is where the last tonal band ends, so the sums
  // below never touch the unfilled rest of pc.
  FVecMul(p, Chaos, pc, Cb->TonalLines);
  for (int32_t b = 0; b < Cb->Bands; ++b) {
    const int32_t s = Cb->Start[b], w = Cb->Width[b];
    E[b] = Sum(p + s, w);
    C[b] = b < Cb->TonalBands ? Sum(pc + s, w) : E[b] * Default;
  }
}

void SpreadPartitions(const CbParam* Cb, const float* E, const float* C, float* Ecb, float* Ct) {
  for (int32_t i = 0; i < Cb->Bands; ++i) {
    const CbRow& r = Cb->Rows[i];
    // The tiny bias keeps Ecb above zero for the division in CalculateTonality. In silence the
    // ratio is then 0, which is clamped to 0.05 and counts as fully tonal.
    Ecb[i] = 1e-20f + Dot(r.Coeff, E + r.First, r.Count);
    Ct[i] = Dot(r.Coeff, C + r.First, r.Count);
  }
}

void CalculateTonality(int32_t Bands, const float* Ecb, const float* Ct, float* Tb) {
  // The clamp bounds the result to 0..1: a ratio of 0.05 gives -log10(0.1) = 1, and 0.5 gives
  // -log10(1) = 0.
  for (int32_t i = 0; i < Bands; ++i) Tb[i] = -std::log10(2 * std::clamp(Ct[i] / Ecb[i], 0.05f, 0.5f));
}

namespace {

void Threshold(const CbParam* cb, const ThrParam* t, const float* ecb, const float* tb, float* out) {
  for (int32_t i = 0; i < cb->Bands; ++i) {
    float factor;
    if (i < cb->FixedBand) {
      // The required ratio in dB slides from Nmt to Tmn with tonality and never falls below Bmax.
      // With Nmt 6, Tmn 20 and tonality 0.5 it is 13 dB, a factor of about 0.05. A null tb means
      // noise masking only.
      const float snr =
          tb ? std::max(t->Nmt * (1 - tb[i]) + cb->Tmn[i] * tb[i], cb->Bmax[i]) : std::max(t->Nmt, cb->Bmax[i]);
      factor = std::pow(10.0f, -snr / 10);
    } else {
      factor = cb->Fixed[i];
    }
    // Rnorm divides out the gain that spreading added, and the threshold in quiet is the floor.
    out[i] = std::max(ecb[i] * cb->Rnorm[i] * factor, cb->Qthr[i]);
  }
}

}  // namespace

void CalculateThreshold(const CbParam* Cb, const ThrParam* Thr, const float* Ecb, const float* Tb, float* Out) {
  Threshold(Cb, Thr, Ecb, Tb, Out);
}

void CalculateNoToneThreshold(const CbParam* Cb, const ThrParam* Thr, const float* Ecb, float* Out) {
  Threshold(Cb, Thr, Ecb, nullptr, Out);
}

// Works in place: a threshold may not outgrow the two preceding blocks' by more than the given
// factors, but keeps at least RpMin of itself. For t = 100, Previous = 10 with Rpre 2, TwoBack =
// 10 with SecondFactor 16 and RpMin 0.01, the result is max(1, min(100, 20, 160)) = 20.
void PreEchoControl(const CbParam* Cb, const ThrParam* Thr, const float* Previous, const float* TwoBack, float* Out) {
  for (int32_t i = 0; i < Cb->Bands; ++i) {
    const float t = Out[i];
    Out[i] = std::max(Thr->RpMin * t, std::min({t, Cb->Rpre[i] * Previous[i], Thr->SecondFactor * TwoBack[i]}));
  }
}

// Bands whose threshold reaches their energy add nothing. A band of width 4 with energy 1024 and
// threshold 1 adds about 4 * 10 - 2.32 = 37.68.
float BandPerceptualEntropy(const CbParam* Cb, const float* E, const float* Thr) {
  float pe = 0;
  for (int32_t i = 0; i < Cb->Bands; ++i)
    if (Thr[i] < E[i]) pe += float(Cb->Width[i]) * std::log2((E[i] + 0.1f) / Thr[i]) - 2.32f;
  // A narrow band barely above its threshold adds a negative term, so the total can drop below
  // zero.
  return std::max(pe, 0.0f);
}

void LimitLongChaosByShort(int32_t LongTonalLines, int32_t ShortTonalLines, const float* const* ShortChaos,
                           float* LongChaos, int32_t FirstLine) {
  for (int32_t i = 2; i < ShortTonalLines && i < (LongTonalLines + 1) / 3; ++i) {
    const float f = (ShortChaos[0][i] + ShortChaos[1][i] + ShortChaos[2][i]) / 3;
    for (int32_t k = std::max(3 * i - 1, FirstLine); k <= 3 * i + 1; ++k) LongChaos[k] = std::min(LongChaos[k], f);
  }
}

void LimitShortRatios(const PsyConf* Conf, const ThresholdBlock* Long, ThresholdBlock* Short) {
  const CbParam* cs = Conf->CbShort;
  for (int32_t b = 0; b < cs->LowResBands; ++b) {
    const int32_t l = Conf->ShortToLong[b];
    // An index at or past the long band count has no long threshold behind it, so that short band
    // keeps its own.
    if (l >= Conf->CbLong->Bands) continue;
    // The small addend avoids dividing by almost nothing in silent bands. A long ratio of 0.02
    // pulls a short threshold of 5 over spread energy 100 down to 2.
    const float r = Long->Thr[l] / (Long->Ecb[l] + 0.0001f);
    for (int32_t w = 0; w < 3; ++w)
      if (Short[w].Thr[b] / (Short[w].Ecb[b] + 0.0001f) > r) Short[w].Thr[b] = r * Short[w].Ecb[b];
  }
}

void MapCbToSfb(const AdaptParam* Adapt, const float* Thr, const float* E, const float* Spectrum, float* OutThr,
                float* OutEnergy, float* OutRatio) {
  const float rho = Adapt->Ratio, offset = GetSfbMapOffset();
  const int32_t lines = Adapt->SpectrumLines, n = Adapt->Bands;
  const int32_t* cbStart = Adapt->Start;
  int32_t cb = 0;
  for (int32_t s = 0; s < Adapt->SfbCount; ++s) {
    const float lo = rho * float(Adapt->SfbStart[s]) + offset;
    const float hi = rho * float(Adapt->SfbStart[s] + Adapt->SfbWidth[s]) + offset;
    float thr = 0, energy = 0;
    if (s < Adapt->CbMode) {
      float h = 1e30f;
      for (int32_t i = 0; i < n; ++i)
        if (float(cbStart[i]) < hi && float(cbStart[i + 1]) > lo) h = std::min(h, Thr[i] / float(Adapt->Width[i]));
      const int32_t end = std::min(int32_t(std::ceil(hi)), lines);
      for (int32_t k = int32_t(std::floor(lo)); k < end; ++k) {
        thr += h;
        energy += Spectrum[2 * k] * Spectrum[2 * k] + Spectrum[2 * k + 1] * Spectrum[2 * k + 1];
      }
    } else {
      // Starting above zero keeps the threshold positive even if no critical band overlaps.
      thr = 1e-7f;
      while (cb < n && float(cbStart[cb + 1]) <= lo) ++cb;
      // The scan starts at the cursor but does not move it, since a critical band straddling hi
      // also feeds the next scalefactor band. Shares go by overlap: 4 of 10 lines pass on 0.4 of
      // energy and threshold.
      for (int32_t i = cb; i < n && float(cbStart[i]) < hi; ++i) {
        const float overlap = std::min(float(cbStart[i + 1]), hi) - std::max(float(cbStart[i]), lo);
        if (overlap <= 0) continue;
        const float f = overlap / float(Adapt->Width[i]);
        energy += f * E[i];
        thr += f * Thr[i];
      }
    }
    // A silent band takes its threshold as energy, so its ratio becomes 1 and no division by zero
    // can occur.
    if (energy <= FltMin) energy = thr;
    OutThr[s] = thr;
    OutEnergy[s] = energy;
    OutRatio[s] = energy > FltMin ? thr / energy : 1.0f;
  }
}

ErrorRecord* CreateThresholdChannel(ThresholdChannel** Out, PsyConf* Conf) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  // Value-initialisation leaves the FIFO pointers null, so the error path can hand a half-built
  // channel to DeleteThresholdChannel.
  auto* c = new (std::nothrow) ThresholdChannel();
  if (!c) return ENCA_ERROR("out of memory");
  c->Conf = Conf;
  ErrorRecord* e = nullptr;
  if (!GetCbBlockParam(Conf, &c->CbLong, &c->CbShort))
    e = ENCA_ERROR("GetCbBlockParam() failed");
  else if (!GetPsyBlockParam(Conf, &c->PsyLong, &c->PsyShort))
    e = ENCA_ERROR("GetPsyBlockParam() failed");
  else if (!GetAdaptBlockParam(Conf, &c->AdaptLong, &c->AdaptShort))
    e = ENCA_ERROR("GetAdaptBlockParam() failed");
  if (!e) e = CreateFifoBuffer(&c->LongThrFifo, 3, c->CbLong->Bands);
  if (!e) e = CreateFifoBuffer(&c->ShortThrFifo, 3, c->CbShort->Bands);
  if (e) {
    DeleteThresholdChannel(c);
    return ENCA_CONTEXT(e);
  }
  // Fills the history with the threshold in quiet, so the first pre-echo comparisons have defined
  // frames to read.
  for (int32_t i = 0; i < 3; ++i) {
    PushFifoBuffer(c->LongThrFifo, c->CbLong->Qthr);
    PushFifoBuffer(c->ShortThrFifo, c->CbShort->Qthr);
  }
  // These land in the configuration, not the channel: creating another channel on the same Conf
  // resets both before the flag is read again.
  Conf->ChaosCapFirstLine = 6;
  Conf->Cst = 0;
  PrmGetFlag("cst", "check short thresholds with low spectral resolution",
             "the short thresholds (ratios) of cbs with low spectral\nresolution will be compared to the long cb "
             "ratios,\nthe minimum ratio of both will then be used",
             &Conf->Cst);
  PrmGetFlag("preNoTone", "preecho threshold calc. based only on NMT",
             "to fill the preecho fifos a separate threshold calculation using no tonalityis used", &c->PreNoTone);
  *Out = c;
  return nullptr;
}

// Frees only the FIFOs and the channel; the configuration and parameter sets are borrowed.
void DeleteThresholdChannel(ThresholdChannel* Channel) {
  if (!Channel) return;
  DeleteFifoBuffer(Channel->LongThrFifo);
  DeleteFifoBuffer(Channel->ShortThrFifo);
  delete Channel;
}

namespace {

// Steps from the band energies to the perceptual entropy for one block.
void BlockThreshold(ThresholdChannel* c, const CbParam* cb, const PsyParam* psy, FifoBuffer* fifo,
                    const float* spectrum, ThresholdBlock* b) {
  const ThrParam& t = psy->Thr;
  PartitionEnergies(cb, spectrum, b->Chaos, t.DefaultChaos, b->E, b->C);
  SpreadPartitions(cb, b->E, b->C, b->Ecb, b->Ct);
  CalculateTonality(cb->Bands, b->Ecb, b->Ct, b->Tb);
  if (c->PreNoTone) {
    float noTone[MAX_CB];
    CalculateNoToneThreshold(cb, &t, b->Ecb, noTone);
    PushFifoBuffer(fifo, noTone);
  }
  CalculateThreshold(cb, &t, b->Ecb, b->Tb, b->Thr);
  if (!c->PreNoTone) PushFifoBuffer(fifo, b->Thr);
  // The current block was pushed above, so frames 1 and 2 are the two before it. The history holds
  // thresholds from before this limiting, which therefore does not feed back into later blocks.
  PreEchoControl(cb, &t, GetFifoBufferFrame(fifo, 1), GetFifoBufferFrame(fifo, 2), b->Thr);
  b->Pe = BandPerceptualEntropy(cb, b->E, b->Thr);
}

}  // namespace

int32_t AdvanceThresholdChannel(ThresholdChannel* Channel, PsyChannel* Analysis, int32_t BlockType) {
  ThresholdChannel& c = *Channel;
  c.BlockType = BlockType;
  const FifoBuffer* lf = Analysis->LongSpectra;
  const FifoBuffer* sf = Analysis->ShortSpectra;
  const ThrParam& tl = c.PsyLong->Thr;
  const ThrParam& ts = c.PsyShort->Thr;
  CalculateChaosMeasure(GetFifoBufferFrame(lf, 2), GetFifoBufferFrame(lf, 1), GetFifoBufferFrame(lf, 0),
                        c.CbLong->TonalLines, c.CbLong->CombLines, tl.DefaultChaos, tl.ChaosMethod, c.Long.Chaos);
  // Block i is measured on frame 6 - i against the two older ones: frames 8, 7, 6 for the first
  // block and 6, 5, 4 for the last. The short FIFO must hold at least nine frames.
  for (int32_t i = 0; i < 3; ++i)
    CalculateChaosMeasure(GetFifoBufferFrame(sf, 8 - i), GetFifoBufferFrame(sf, 7 - i), GetFifoBufferFrame(sf, 6 - i),
                          c.CbShort->TonalLines, c.CbShort->CombLines, ts.DefaultChaos, ts.ChaosMethod,
                          c.Short[i].Chaos);
  std::fill(c.Long.Thr, c.Long.Thr + MAX_CB, 0.0f);
  const float* shortChaos[3] = {c.Short[0].Chaos, c.Short[1].Chaos, c.Short[2].Chaos};
  // Must follow both chaos passes and precede the long BlockThreshold, which consumes the capped
  // values.
  LimitLongChaosByShort(c.CbLong->TonalLines, c.CbShort->TonalLines, shortChaos, c.Long.Chaos,
                        c.Conf->ChaosCapFirstLine);

  const float* longSpectrum = GetFifoBufferFrame(lf, 0);
  // Both block kinds run whatever BlockType is, so neither history has gaps. The short blocks
  // share one FIFO and must go oldest first.
  BlockThreshold(&c, c.CbLong, c.PsyLong, c.LongThrFifo, longSpectrum, &c.Long);
  for (int32_t i = 0; i < 3; ++i)
    BlockThreshold(&c, c.CbShort, c.PsyShort, c.ShortThrFifo, GetFifoBufferFrame(sf, 6 - i), &c.Short[i]);
  // Comes after the entropies and history pushes, so neither reflects this limit.
  if (c.Conf->Cst) LimitShortRatios(c.Conf, &c.Long, c.Short);

  ThresholdOutput& o = c.Output;
  o.BlockType = BlockType;
  o.PeLong = c.Long.Pe;
  for (int32_t i = 0; i < 3; ++i) o.PeShort[i] = c.Short[i].Pe;
  // Mixed short blocks need both mappings; the outputs of a kind that is not mapped keep their
  // earlier values.
  const bool mapLong = BlockType != BLOCK_SHORT, mapShort = BlockType == BLOCK_SHORT || BlockType == BLOCK_MIXED_SHORT;
  if (mapLong) MapCbToSfb(c.AdaptLong, c.Long.Thr, c.Long.E, longSpectrum, o.LongThreshold, o.LongEnergy, o.LongRatio);
  if (mapShort)
    for (int32_t i = 0; i < 3; ++i)
      MapCbToSfb(c.AdaptShort, c.Short[i].Thr, c.Short[i].E, GetFifoBufferFrame(sf, 6 - i), o.ShortThreshold[i],
                 o.ShortEnergy[i], o.ShortRatio[i]);
  return 0;
}

// Points into the channel: the next advance overwrites it and deletion ends it.
ThresholdOutput* GetThresholdOutput(ThresholdChannel* Channel) { return &Channel->Output; }
