/*
 * Decides from which scalefactor band upward a stereo pair is coded as one scaled channel with a
 * position per band, and rewrites both spectra to match. For each granule it gathers band energies
 * and bit estimates, picks the start, derives positions and scales, and merges the lines. It reads
 * the mid energies and ratios left by AdvanceMsChannel and lowers that object's band counts, so it
 * belongs between AdvanceMsChannel and FinishMsChannel. The previous start and the coherence flags
 * persist, so a pair needs its own object and its granules in order.
 */
#include "is_chan.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ms_chan.h"
#include "psy_conf.h"
#include "thr_chan.h"

namespace {

// Bits both channels may spend on one granule of 576 lines: 64000 per channel at 44100 Hz gives
// 1671.
int32_t GranuleBits(int32_t bitrate, float rate) { return int32_t(2.0 * bitrate * 576 / rate); }

void Positions(int32_t rateClass, const IsBands& b, int32_t bands, int32_t* pos, float* scale) {
  if (rateClass == 0)
    IsPositionsMpeg1(b.EL, b.ER, b.ES, bands, pos, scale);
  else
    IsPositionsMpeg2(b.EL, b.ER, b.ES, bands, pos, scale);
}

}  // namespace

void SfbBitsFromLines(const float* Ratios, const float* Values, int32_t Bands, const int32_t* Widths,
                      const int32_t* Starts, int32_t* Bits) {
  for (int32_t b = 0; b < Bands; ++b) {
    const float* x = Values + Starts[b];
    const int32_t n = Widths[b];
    double energy = 0;
    for (int32_t k = 0; k < n; ++k) energy += double(x[k]) * x[k];
    // The inverse of the allowed distortion per line. The small constant keeps the division finite
    // for a silent band, whose lines then count as log2(1.5) bits each.
    const double e = n / (energy * Ratios[b] + 1e-36);
    double product = 1, logs = 0;
    for (int32_t k = 0; k < n; ++k) {
      product *= double(x[k]) * x[k] * e + 1.5;
      // The logarithm of a sum of logs is taken on a running product, folded into logs before it
      // can overflow. Four lines of value 1 at ratio 0.1 give e = 10, a product of 11.5^4 and 14
      // bits.
      if (product > 1e18) {
        logs += std::log2(product);
        product = 1;
      }
    }
    Bits[b] = int32_t(0.5 + logs + std::log2(product));
  }
  // The scan stops at the first band from the top whose ratio is not above 1, so a masked band
  // below an audible one keeps its estimate.
  for (int32_t b = Bands - 1; b >= 0 && Ratios[b] > 1; --b) Bits[b] = 0;
}

// Width times log2(1 / ratio), less a fixed 2.32 and not below zero: 10 lines at ratio 0.25 give
// 20 - 2.32, rounded to 18. A ratio of 1 or more costs nothing.
void SfbBitsFromRatio(const float* Ratios, int32_t Bands, const int32_t* Widths, int32_t* Bits) {
  for (int32_t b = 0; b < Bands; ++b)
    Bits[b] = Ratios[b] < 1 ? int32_t(0.5 + std::max(0.0, Widths[b] * std::log2(1.0 / Ratios[b]) - 2.32)) : 0;
}

void IsPositionsMpeg1(const float* EL, const float* ER, const float* ES, int32_t Bands, int32_t* Positions,
                      float* Scales) {
  for (int32_t b = 0; b < Bands; ++b) {
    // The amplitude ratio left to right. The floors keep the division defined when the right
    // channel is silent.
    const double y = std::sqrt(EL[b] / std::max({double(EL[b]) * 1e-10, 1e-10, double(ER[b])}));
    // The factor is 12 / pi, so a position counts steps of 15 degrees: equal energies give atan(1)
    // and position 3.
    int32_t p = std::clamp(int32_t(std::atan(y) * 3.8197186 + 0.5), 0, 6);
    // The end positions put the whole signal in one channel, so they are kept for a nearly silent
    // other one. A ratio of 10 rounds to 6 but is moved back to 5, as it is below 33.
    if (p == 0 && y > 0.03) p = 1;
    if (p == 6 && y < 33) p = 5;
    Positions[b] = p;
    // ES is the energy of left plus right, so this brings the sum to the two amplitudes added
    // together. Fully coherent channels give 1; cancellation raises the scale.
    Scales[b] =
        float((std::sqrt(double(EL[b])) + std::sqrt(double(ER[b]))) / std::sqrt(std::max(double(ES[b]), 1e-10)));
  }
  // The extra entry serves the lines above the last band, so Scales needs room for Bands + 1
  // values.
  if (Bands > 0) Scales[Bands] = Scales[Bands - 1];
}

void IsPositionsMpeg2(const float* EL, const float* ER, const float* ES, int32_t Bands, int32_t* Positions,
                      float* Scales) {
  for (int32_t b = 0; b < Bands; ++b) {
    const double l = std::max(double(EL[b]), 1e-10), r = std::max(double(ER[b]), 1e-10);
    const int32_t d = int32_t(6.643856 * std::log(l / r));
    // Even positions stand for a louder left channel, odd ones for a louder right one: d = 1 gives
    // 2, d = -1 gives 1. The limits keep the parity, 6 at most for even and 5 for odd.
    Positions[b] = d < 0 ? std::min(-2 * d - 1, 5) : std::min(2 * d, 6);
    // The sum is scaled to the energy of the louder channel, not to both amplitudes added as for
    // MPEG-1.
    Scales[b] = float(std::sqrt(std::max(EL[b], ER[b]) / std::max(double(ES[b]), 1e-10)));
  }
  if (Bands > 0) Scales[Bands] = Scales[Bands - 1];
}

// Moves the start down from the top, replacing the cost of two channels by that of the louder one,
// until half of the excess over the budget is gone. With a budget of 1000 and a sum of 1400 the
// target is 1200. A sum within the budget leaves the start at Bands, which means no intensity. The
// result is never lowered below 9, and a band count under 10 comes back unchanged.
int32_t LongIsStart(const int32_t* BitsA, const int32_t* BitsB, const int32_t* BitsLouder, int32_t BitratePerChannel,
                    float SampleRate, int32_t Bands) {
  const int32_t budget = int32_t(0.85 * (GranuleBits(BitratePerChannel, SampleRate) - 120));
  int32_t sum = 0;
  for (int32_t b = 0; b < Bands; ++b) sum += BitsA[b] + BitsB[b];
  const int32_t target = budget + int32_t(0.5 * (sum - budget));
  int32_t start = Bands;
  while (target < sum && start >= 10) {
    --start;
    sum += BitsLouder[start] - BitsA[start] - BitsB[start];
  }
  return start;
}

int32_t IsStartHysteresis(int32_t* Previous, int32_t Start, int32_t Bands) {
  // With a previous start of 15, a new 13 returns 15 while a new 12 is accepted. Since the kept
  // value is stored, slow drift is measured from the last accepted start. A previous value of -1
  // never holds, and a start equal to Bands passes through.
  if (*Previous > 0 && std::abs(*Previous - Start) < 3 && Start < Bands) Start = *Previous;
  *Previous = Start;
  return Start;
}

// Works as LongIsStart does, but sums three windows, aims at 40 percent of the excess and stops at
// band 7 at the lowest. Each step lowers all windows together, so they share one start.
void ShortIsStart(const int32_t (*BitsL)[LongSfbCount], const int32_t (*BitsR)[LongSfbCount],
                  const int32_t (*BitsLouder)[LongSfbCount], int32_t BitratePerChannel, float SampleRate, int32_t Bands,
                  int32_t* Starts) {
  const int32_t budget = int32_t(0.8 * (GranuleBits(BitratePerChannel, SampleRate) - 120));
  int32_t sum = 0;
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < Bands; ++b) sum += BitsL[w][b] + BitsR[w][b];
  const int32_t target = budget + int32_t(0.4 * (sum - budget));
  int32_t start = Bands;
  while (target < sum && start >= 8) {
    --start;
    for (int32_t w = 0; w < 3; ++w) sum += BitsLouder[w][start] - BitsL[w][start] - BitsR[w][start];
  }
  Starts[0] = Starts[1] = Starts[2] = start;
}

ErrorRecord* CreateIsChannel(IsChannel** Out, PsyConf* Conf) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  auto* c = new (std::nothrow) IsChannel();
  if (!c) return ENCA_ERROR("out of memory");
  ErrorRecord* e = nullptr;
  if (!GetCbBlockParam(Conf, &c->CbLong, &c->CbShort))
    e = ENCA_ERROR("GetCbBlockParam() failed");
  else if (!GetPsyBlockParam(Conf, &c->PsyLong, &c->PsyShort))
    e = ENCA_ERROR("GetPsyBlockParam() failed");
  else if (!GetAdaptBlockParam(Conf, &c->AdaptLong, &c->AdaptShort))
    e = ENCA_ERROR("GetAdaptBlockParam() failed");
  // The object is freed here and *Out stays null, so a failed creation leaves the caller nothing
  // to delete.
  if (e) {
    delete c;
    return e;
  }
  c->RateClass = GetSampleRateClass(Conf);
  // The flags begin as coherent because a scale between the two gate limits keeps the earlier
  // state, which must exist for the first granule.
  std::fill(c->Coherent, c->Coherent + LongSfbCount, 1);
  c->PrevLongStart = -1;
  *Out = c;
  return nullptr;
}

void DeleteIsChannel(IsChannel* Channel) { delete Channel; }

const IsOutput* GetIsOutput(const IsChannel* Channel) { return &Channel->Output; }

namespace {

// Energies, bit estimates and the louder channel of the long bands.
void LongMeasures(IsChannel& c, const MsChannel& ms, const ThresholdChannel& tl, const ThresholdChannel& tr,
                  const TransformChannel& al, const TransformChannel& ar, int32_t bands) {
  IsBands& b = c.Long;
  const AdaptParam* a = c.AdaptLong;
  const int32_t* w = c.PsyLong->Sfb.Width;
  const int32_t* s = c.PsyLong->Sfb.Start;
  float el[LongSfbCount], er[LongSfbCount], es[LongSfbCount];
  SfbSumFromBands(a, tl.Long.E, c.CbLong->Width, el);
  SfbSumFromBands(a, tr.Long.E, c.CbLong->Width, er);
  SfbSumFromBands(a, ms.Long.MidE, c.CbLong->Width, es);
  const ThresholdOutput& ol = tl.Output;
  const ThresholdOutput& orr = tr.Output;
  SfbBitsFromLines(ol.LongRatio, al.Spectrum, bands, w, s, b.BitsL);
  SfbBitsFromLines(orr.LongRatio, ar.Spectrum, bands, w, s, b.BitsR);
  if (ms.Decision) {
    SfbBitsFromLines(ms.MidRatio, al.Spectrum, bands, w, s, b.BitsM);
    SfbBitsFromLines(ms.SideRatio, ar.Spectrum, bands, w, s, b.BitsS);
  }
  for (int32_t i = 0; i < bands; ++i) {
    b.EL[i] = el[i];
    b.ER[i] = er[i];
    // MidE is half the energy of left plus right, so doubling it gives the energy of the plain sum
    // that Combine forms.
    b.ES[i] = 2 * es[i];
    const bool left = b.EL[i] > b.ER[i];
    b.Ratio[i] = left ? ol.LongRatio[i] : orr.LongRatio[i];
    b.BitsLouder[i] = left ? b.BitsL[i] : b.BitsR[i];
    b.Allowed[i] = b.ES[i] * b.Ratio[i];
  }
}

// The short counterpart of LongMeasures, run per window. It estimates bits from the ratios alone
// and does not look at the spectrum lines.
void ShortMeasures(IsChannel& c, const MsChannel& ms, const ThresholdChannel& tl, const ThresholdChannel& tr) {
  const AdaptParam* a = c.AdaptShort;
  const int32_t* width = c.PsyShort->Sfb.Width;
  const int32_t bands = a->SfbCount;
  for (int32_t wnd = 0; wnd < 3; ++wnd) {
    IsBands& b = c.Short[wnd];
    float el[LongSfbCount], er[LongSfbCount], es[LongSfbCount];
    SfbSumFromBands(a, tl.Short[wnd].E, c.CbShort->Width, el);
    SfbSumFromBands(a, tr.Short[wnd].E, c.CbShort->Width, er);
    SfbSumFromBands(a, ms.Short[wnd].MidE, c.CbShort->Width, es);
    const float* rl = tl.Output.ShortRatio[wnd];
    const float* rr = tr.Output.ShortRatio[wnd];
    SfbBitsFromRatio(rl, bands, width, b.BitsL);
    SfbBitsFromRatio(rr, bands, width, b.BitsR);
    if (ms.Decision) {
      SfbBitsFromRatio(ms.ShortMidRatio[wnd], bands, width, b.BitsM);
      SfbBitsFromRatio(ms.ShortSideRatio[wnd], bands, width, b.BitsS);
    }
    for (int32_t i = 0; i < bands; ++i) {
      b.EL[i] = el[i];
      b.ER[i] = er[i];
      b.ES[i] = 2 * es[i];
      const bool left = b.EL[i] > b.ER[i];
      b.Ratio[i] = left ? rl[i] : rr[i];
      b.BitsLouder[i] = left ? b.BitsL[i] : b.BitsR[i];
      b.Allowed[i] = b.ES[i] * b.Ratio[i];
    }
  }
}

void Combine(float* l, float* r, float scale) {
  *l = (*l + *r) * scale;
  *r = 0;
}

}  // namespace

int32_t AdvanceIsChannel(IsChannel* Channel, MsChannel* Ms, PsyChannel* Left, PsyChannel* Right,
                         ThresholdChannel* LeftThr, ThresholdChannel* RightThr, TransformChannel* LeftTra,
                         TransformChannel* RightTra, int32_t BlockType) {
  (void)Left;
  (void)Right;
  IsChannel& c = *Channel;
  c.BlockType = BlockType;
  // An unknown block type leaves the spectra, the output and the coded flags as they were.
  if (BlockType < 0 || BlockType > BLOCK_MIXED_STOP) return 0;
  const int32_t bitrate = c.PsyLong->Bitrate;
  const float rate = c.PsyLong->SampleRate;
  const bool ms = Ms->Decision != 0;
  const bool shortBlocks = BlockType == BLOCK_SHORT || BlockType == BLOCK_MIXED_SHORT;
  const int32_t k = c.RateClass == 0 ? 8 : 6;
  const int32_t longBands = BlockType == BLOCK_MIXED_SHORT ? k : BlockType == BLOCK_SHORT ? 0 : c.AdaptLong->SfbCount;
  const int32_t shortBands = c.AdaptShort->SfbCount;
  IsOutput& o = c.Output;
  float* l = LeftTra->Spectrum;
  float* r = RightTra->Spectrum;
  const int32_t* longStart = c.PsyLong->Sfb.Start;
  const int32_t* shortStart = c.PsyShort->Sfb.Start;

  // A start equal to the band count means that no band is coded with intensity; pure short blocks
  // have no long bands at all.
  int32_t start = longBands;
  if (longBands > 0) {
    LongMeasures(c, *Ms, *LeftThr, *RightThr, *LeftTra, *RightTra, longBands);
    IsBands& b = c.Long;
    start = LongIsStart(ms ? b.BitsM : b.BitsL, ms ? b.BitsS : b.BitsR, b.BitsLouder, bitrate, rate, longBands);
    start = IsStartHysteresis(&c.PrevLongStart, start, longBands);
    Positions(c.RateClass, b, longBands, o.LongPosition, b.Scale);
  }
  int32_t shortStarts[3] = {shortBands, shortBands, shortBands};
  if (shortBlocks) {
    ShortMeasures(c, *Ms, *LeftThr, *RightThr);
    int32_t bitsA[3][LongSfbCount], bitsB[3][LongSfbCount], louder[3][LongSfbCount];
    for (int32_t w = 0; w < 3; ++w)
      for (int32_t i = 0; i < shortBands; ++i) {
        bitsA[w][i] = ms ? c.Short[w].BitsM[i] : c.Short[w].BitsL[i];
        bitsB[w][i] = ms ? c.Short[w].BitsS[i] : c.Short[w].BitsR[i];
        louder[w][i] = c.Short[w].BitsLouder[i];
      }
    ShortIsStart(bitsA, bitsB, louder, bitrate, rate, shortBands, shortStarts);
    for (int32_t w = 0; w < 3; ++w)
      Positions(c.RateClass, c.Short[w], shortBands, o.ShortPosition[w], c.Short[w].Scale);
    if (BlockType == BLOCK_SHORT) {
      // Forgets the long start, so the next long block takes its own estimate without the
      // hysteresis.
      c.PrevLongStart = -1;
      for (int32_t w = 0; w < 3; ++w)
        for (int32_t i = 0; i <= shortBands; ++i) c.Short[w].Scale[i] = std::min(c.Short[w].Scale[i], 5.0f);
    } else {
      for (int32_t w = 0; w < 3; ++w) shortStarts[w] = start < k ? 3 : std::max(shortStarts[w], 3);
    }
  }

  if (!shortBlocks) {
    // Coherence gate: bands whose channels do not add up coherently carry the left channel only.
    IsBands& b = c.Long;
    for (int32_t i = start; i < longBands; ++i) {
      // Below 1.35 a band counts as coherent, from 3.05 on as not; a scale of 2 in between keeps
      // the state of earlier granules, which avoids switching back and forth.
      if (b.Scale[i] < 1.35f)
        c.Coherent[i] = 1;
      else if (b.Scale[i] >= 3.05f)
        c.Coherent[i] = 0;
      if (c.Coherent[i]) continue;
      const int32_t end = i + 1 < longBands ? longStart[i + 1] : GranuleLines;
      // With the right lines cleared first, Combine below yields the left channel times the new
      // scale.
      std::fill(r + longStart[i], r + end, 0.0f);
      if (c.RateClass == 0)
        b.Scale[i] = b.EL[i] > 0 ? 1 + std::sqrt(b.ER[i] / b.EL[i]) : 1.0f;
      else
        b.Scale[i] = b.EL[i] > b.ER[i] ? 1.0f : std::sqrt(b.ER[i] / std::max(b.EL[i], 1e-10f));
    }
    // The extra round at longBands covers the lines above the last band up to the end of the
    // granule, with the copied scale entry.
    for (int32_t i = start; i <= longBands; ++i) {
      const int32_t end = i < longBands ? longStart[i + 1] : GranuleLines;
      for (int32_t n = longStart[i]; n < end; ++n) Combine(l + n, r + n, b.Scale[i]);
    }
    o.LongStart = start;
    o.LongCount = longBands - start;
    // FinishMsChannel rotates only the bands counted here. Without the limit it would split the
    // merged signal across both channels again.
    Ms->LongCount = std::min(Ms->LongCount, start);
    o.ShortStart[0] = o.ShortStart[1] = o.ShortStart[2] = shortBands;
    o.ShortCount[0] = o.ShortCount[1] = o.ShortCount[2] = 0;
  } else {
    if (BlockType == BLOCK_MIXED_SHORT) {
      for (int32_t i = start; i < k; ++i)
        for (int32_t n = longStart[i]; n < longStart[i + 1]; ++n) Combine(l + n, r + n, c.Long.Scale[i]);
      Ms->LongCount = std::min(Ms->LongCount, start);
    }
    for (int32_t w = 0; w < 3; ++w) {
      for (int32_t i = shortStarts[w]; i <= shortBands; ++i) {
        // The last round takes the lines above the last band, so the start table must hold
        // shortBands + 2 entries.
        const int32_t end = i < shortBands ? shortStart[i + 1] : shortStart[shortBands + 1];
        for (int32_t n = shortStart[i]; n < end; ++n) Combine(l + 3 * n + w, r + 3 * n + w, c.Short[w].Scale[i]);
      }
      o.ShortStart[w] = shortStarts[w];
      o.ShortCount[w] = shortBands - shortStarts[w];
      // In mixed blocks the mid/side count begins at short band 3: a start of 7 leaves the 4 bands
      // 3 to 6.
      const int32_t msCount = BlockType == BLOCK_MIXED_SHORT ? shortStarts[w] - 3 : shortStarts[w];
      Ms->ShortCount[w] = std::min(Ms->ShortCount[w], msCount);
    }
    o.LongStart = BlockType == BLOCK_MIXED_SHORT ? start : 0;
    o.LongCount = BlockType == BLOCK_MIXED_SHORT ? k - start : 0;
  }
  LeftTra->IsCoded = RightTra->IsCoded = 1;
  return 0;
}
