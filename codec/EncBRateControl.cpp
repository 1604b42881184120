/*
 * Decides how much noise a granule may carry by moving its band thresholds in place until the
 * estimated perceptual entropy (PE) comes near a target. SetupRateControl fills the state first; a
 * granule then goes through BandStats and one of the two BitDemand functions, which derive the
 * target, change the thresholds and return the channel shares. The constant-rate path also reads
 * the reservoir, the balance and the bits last used, so the update calls of the header have to run
 * between granules for its figures to be current.
 */
#include "EncBRateControl.h"

#include <algorithm>
#include <cmath>

namespace {

// Reservoir shape per block kind (long, short).
struct TShape {
  // Two straight ramps over the reservoir's fill: below Low the Empty value holds, above High the
  // Full value, and between them the value is interpolated.
  float SaveLow, SaveHigh, SaveFull, SaveEmpty, SpendLow, SpendHigh, SpendEmpty, SpendFull;
};
const TShape Shapes[2] = {{0.2f, 0.9f, -0.05f, 0.3f, 0.2f, 0.9f, -0.03f, 0.5f},
                          {0.2f, 0.9f, -0.05f, 0.2f, 0.2f, 0.8f, -0.03f, 1.0f}};

// Largest threshold-to-energy ratio per band before the bit-rate adjustment: 0.004 demands about
// 24 dB of signal over noise, 0.63 only about 2 dB.
const float MinSnrBaseLong[EncBLongBands] = {0.004f, 0.004f, 0.006f, 0.011f, 0.02f, 0.032f, 0.05f, 0.1f,
                                             0.2f,   0.32f,  0.44f,  0.63f,  0.63f, 0.63f,  0.63f, 0.63f,
                                             0.63f,  0.63f,  0.63f,  0.63f,  0.63f, 0.63f};
const float MinSnrBaseShort[EncBShortBands] = {0.004f, 0.004f, 0.004f, 0.006f, 0.016f, 0.05f, 0.25f,
                                               0.5f,   0.63f,  0.63f,  0.63f,  0.63f,  0.63f};

struct TQualityRow {
  int32_t Quality;
  float Q;
  float Bitrate;
};
// Rows must rise in Quality, because the search in SetupRateControl stops at the first row that is
// not below the wanted value.
const TQualityRow QualityTable[6] = {{0, 550, 40000},   {20, 625, 48000},  {40, 850, 56000},
                                     {60, 1200, 64000}, {80, 2100, 80000}, {100, 3500, 96000}};

// The two PE formulas meet at a ratio of 3, since C1 + 3 * C2 = 3, so a band crossing over causes
// no jump.
constexpr float C1 = 1.3219281f, C2 = 0.5593573f;

// Per band of a channel.
struct TBandPe {
  // Pe is close to Const - Active * log2(threshold); ReduceThresholds solves that relation for the
  // threshold. N is the estimated number of lines that matter.
  float N, Log2E, Pe, Const, Active;
  // In ReduceThresholds 0 lets the threshold rise past the minimum-SNR limit, 1 holds it there
  // once it is reached, and 2 marks a band that has been held.
  int32_t Holes;  // 0 never, 1 allowed, 2 active
};

struct TChannelPe {
  TBandPe Band[EncBMaxBands];
  float Pe, Const, Active;
};

inline float Clip(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// log2 energy and the relevant-line estimate of every band, once per granule.
void PrepareBandPe(const EncBChannelAnalysis& A, const BandStatsResult& S, TChannelPe& P) {
  for (int32_t b = 0; b < A.BandCount; ++b) {
    TBandPe& bp = P.Band[b];
    const float e = A.Energy[b];
    bp.Log2E = e > 0 ? std::log2(e) : -200.0f;
    const float width = float(A.Start[b + 1] - A.Start[b]);
    // With an energy that is the sum of squares, a flat band gives its full width: four lines of
    // 16 have F = 64 / 4 = 16 and a divisor of 4, so N = 4. A single line of 16 among four gives 4
    // / 2.83, rounded to 1.
    bp.N = e > 0 ? std::nearbyint(S.F[b] / std::sqrt(std::sqrt(e / width))) : 0.0f;
    bp.Holes = 1;
  }
}

// PE of a channel at its current thresholds.
void CalcBandPe(const EncBChannelAnalysis& A, TChannelPe& P) {
  const bool isShort = A.BlockType == BT_SHORT;
  // Short blocks carry a fixed 125 on top; it goes into Const as well, so that the difference
  // Const - Pe is not disturbed by it.
  P.Pe = P.Const = isShort ? 125.0f : 0.0f;
  P.Active = 0;
  for (int32_t b = 0; b < A.BandCount; ++b) {
    TBandPe& bp = P.Band[b];
    const float e = A.Energy[b], t = A.Threshold[b];
    // A band whose energy does not exceed its threshold needs no bits and must also leave Active,
    // as moving its threshold a little changes nothing.
    if (!(e > t) || bp.N <= 0) {
      bp.Pe = bp.Const = bp.Active = 0;
      continue;
    }
    const float r = bp.Log2E - std::log2(t);
    // A ratio of 3 means eight times the threshold. With N = 10, energy 1024 and threshold 16, r
    // is 6 and Pe 60; with threshold 512, r is 1, Pe about 18.8 and Active 6.
    if (r >= 3) {
      bp.Pe = bp.N * r;
      bp.Const = bp.N * bp.Log2E;
      bp.Active = bp.N;
    } else {
      bp.Pe = bp.N * (C1 + C2 * r);
      bp.Const = bp.N * (C1 + C2 * bp.Log2E);
      bp.Active = std::nearbyint(C2 * bp.N);
    }
    P.Pe += bp.Pe;
    P.Const += bp.Const;
    P.Active += bp.Active;
  }
}

const float* MinSnr(const RateControl* Rc, const EncBChannelAnalysis& A) {
  return A.BlockType == BT_SHORT ? Rc->MinSnrShort : Rc->MinSnrLong;
}

// Raises the thresholds of the granule's channels so that their PE comes to Target.
void ReduceThresholds(const RateControl* Rc, GranuleAnalysis* G, int32_t Channels, TChannelPe* P, float Target) {
  // The thresholds at entry and their fourth roots. One amount v is added to the roots of both
  // channels, which lifts low thresholds by a larger factor than high ones.
  float q[2][EncBMaxBands], t0[2][EncBMaxBands];
  for (int32_t c = 0; c < Channels; ++c) {
    EncBChannelAnalysis& A = G->Ch[c];
    const bool isShort = A.BlockType == BT_SHORT;
    const int32_t win = isShort ? 3 : 1;
    for (int32_t b = 0; b < A.BandCount; ++b) {
      t0[c][b] = A.Threshold[b];
      q[c][b] = std::sqrt(std::sqrt(A.Threshold[b]));
      const float e = A.Energy[b];
      int32_t holes = 1;
      // These three tests find bands that may be given up entirely: one over ten times weaker than
      // its mid/side partner, one under 5% of the long band below it, and one under 0.5% of the
      // band two below. In short blocks two bands below is six entries back.
      if (Channels == 2 && G->MidSide && e * 10 < G->Ch[c ^ 1].Energy[b]) holes = 0;
      if (!isShort && b > 0 && A.Energy[b - 1] * 0.05f > e) holes = 0;
      if (b >= 2 * win && e < 0.005f * A.Energy[b - 2 * win]) holes = 0;
      P[c].Band[b].Holes = holes;
    }
  }
  // Works from the entry values at each call, so a second call with a larger v replaces the first
  // result and does not add to it.
  auto apply = [&](float v) {
    for (int32_t c = 0; c < Channels; ++c) {
      EncBChannelAnalysis& A = G->Ch[c];
      const float* snr = MinSnr(Rc, A);
      for (int32_t b = 0; b < A.BandCount; ++b) {
        if (!(A.Energy[b] > t0[c][b])) continue;
        const float e = A.Energy[b];
        const float r = q[c][b] + v;
        // A negative root has to become 0, as its fourth power would come out positive.
        float t = r > 0 ? r * r * r * r : 0.0f;
        const float lim = e * snr[b];
        if (t > lim && P[c].Band[b].Holes != 0) {
          // The limit may already lie below the entry threshold; the maximum stops the hold from
          // lowering it.
          t = std::max(lim, t0[c][b]);
          P[c].Band[b].Holes = 2;
        }
        // The floor keeps the logarithm in CalcBandPe finite.
        A.Threshold[b] = std::max(t, 1e-10f);
      }
    }
  };
  auto totals = [&](float& pe, float& cst, float& act) {
    pe = cst = act = 0;
    for (int32_t c = 0; c < Channels; ++c) {
      CalcBandPe(G->Ch[c], P[c]);
      pe += P[c].Pe;
      cst += P[c].Const;
      act += P[c].Active;
    }
  };
  float pe, cst, act;
  totals(pe, cst, act);
  if (act <= 0) return;
  // Treats the bands as one with a common threshold, whose fourth root is 2^((Const - PE) / (4 *
  // Active)), and takes the root at the target less the root now. With Const 1000, Active 100, PE
  // 600 and target 500 that is 2^1.25 - 2^1 = 0.378.
  float v = std::exp2((cst - Target) / (4 * act)) - std::exp2((cst - pe) / (4 * act));
  apply(v);

  totals(pe, cst, act);
  // Held bands no longer react to v, so the second step sums the others alone and aims them at
  // what the target leaves after the held bands' PE.
  float na = 0, pa = 0, ca = 0;
  for (int32_t c = 0; c < Channels; ++c)
    for (int32_t b = 0; b < G->Ch[c].BandCount; ++b)
      if (P[c].Band[b].Holes < 2) {
        na += P[c].Band[b].Active;
        pa += P[c].Band[b].Pe;
        ca += P[c].Band[b].Const;
      }
  if (na > 0) {
    v += std::exp2((ca - (Target - (pe - pa))) / (4 * na)) - std::exp2((ca - pa) / (4 * na));
    apply(v);
  }

  // The last pass spreads the remaining error over the bands, with more weight for many relevant
  // lines and low thresholds.
  totals(pe, cst, act);
  const float delta = Target - pe;
  float wsum = 0;
  for (int32_t c = 0; c < Channels; ++c)
    for (int32_t b = 0; b < G->Ch[c].BandCount; ++b) {
      const TBandPe& bp = P[c].Band[b];
      // N divides the exponent below, so a band without relevant lines has to stay out.
      if (bp.N <= 0 || !(G->Ch[c].Energy[b] > 0)) continue;
      // When PE must still fall, only active bands can give something up; when it may rise, silent
      // ones can take part too.
      if (bp.Active > 0 || delta > 0) wsum += bp.N / (v + std::sqrt(std::sqrt(G->Ch[c].Threshold[b])));
    }
  if (!(wsum > 0)) return;
  for (int32_t c = 0; c < Channels; ++c) {
    EncBChannelAnalysis& A = G->Ch[c];
    const float* snr = MinSnr(Rc, A);
    for (int32_t b = 0; b < A.BandCount; ++b) {
      TBandPe& bp = P[c].Band[b];
      if (bp.N <= 0 || !(A.Energy[b] > 0)) continue;
      // Has to be the same choice as in the sum above, or the weights would not add up to 1.
      if (!(bp.Active > 0 || delta > 0)) continue;
      const float w = bp.N / (v + std::sqrt(std::sqrt(A.Threshold[b]))) / wsum;
      // Changes the band's PE by about delta * w. With delta -20, w 0.25 and N 5 the exponent is
      // 1: the threshold doubles and the band gives up about 5.
      const float t = A.Threshold[b] * std::exp2(std::min(-delta * w / bp.N, 20.0f));
      const float lim = A.Energy[b] * snr[b];
      // A band that reaches its limit only here stops at it, and the part it could not take is not
      // passed on to others.
      if (t > lim && bp.Holes == 1) {
        A.Threshold[b] = lim;
        bp.Holes = 2;
      } else {
        A.Threshold[b] = t;
      }
    }
  }
}

// With bits to spare, the thresholds above a common level come down to it (the noise
// grows whiter as bits are added), never below the threshold in quiet; the level is
// searched so that the PE comes to Target.
void LowerThresholds(GranuleAnalysis* G, int32_t Channels, TChannelPe* P, float Target) {
  float orig[2][EncBMaxBands], hi = 0;
  for (int32_t c = 0; c < Channels; ++c) {
    const EncBChannelAnalysis& A = G->Ch[c];
    for (int32_t b = 0; b < A.BandCount; ++b) {
      orig[c][b] = A.Threshold[b];
      if (b < A.CodedBands) hi = std::max(hi, A.Threshold[b]);
    }
  }
  if (!(hi > 0)) return;
  auto apply = [&](float Level) {
    float pe = 0;
    for (int32_t c = 0; c < Channels; ++c) {
      EncBChannelAnalysis& A = G->Ch[c];
      // Starts from the saved thresholds, so a trial can go up again after a lower one.
      for (int32_t b = 0; b < A.CodedBands; ++b) A.Threshold[b] = std::max(std::min(orig[c][b], Level), A.Quiet[b]);
      CalcBandPe(A, P[c]);
      pe += P[c].Pe;
    }
    return pe;
  };
  // Bisection on the level's logarithm: PE falls as the level rises.
  float lo = std::log2(hi) - 40, up = std::log2(hi);
  // Twelve halvings narrow the 40 octaves to about 0.01. The upper end is either the starting
  // level or one whose PE did not exceed the target.
  for (int32_t i = 0; i < 12; ++i) {
    const float mid = 0.5f * (lo + up);
    if (apply(std::exp2(mid)) > Target)
      lo = mid;
    else
      up = mid;
  }
  // The last trial may have been the lower end, so the accepted level is applied once more.
  apply(std::exp2(up));
}

// Each channel gets a tenth and its PE's part of the rest: PEs of 300 and 100 give 0.7 and 0.3.
void Shares(const TChannelPe* P, int32_t Channels, float* Share) {
  float total = 0;
  for (int32_t c = 0; c < Channels; ++c) total += P[c].Pe;
  for (int32_t c = 0; c < Channels; ++c)
    Share[c] = total > 0 ? 0.1f + (1.0f - 0.1f * Channels) * P[c].Pe / total : 0.1f;
}

// Lets the expected PE range follow the signal, so that a granule is judged against recent ones.
// With a range of 400 to 800, a PE of 1000 moves it to 460 and 1000.
void AdjustPeMinMax(float P, float& MinPe, float& MaxPe) {
  if (P > MaxPe) {
    MinPe += 0.3f * (P - MaxPe);
    MaxPe = P;
  } else if (P >= MinPe) {
    MinPe += 0.3f * (P - MinPe);
    MaxPe -= 0.07f * (MaxPe - P);
  } else {
    MinPe -= 0.14f * (MinPe - P);
    MaxPe -= 0.07f * (MinPe - P);
  }
  // The range must stay at least a quarter of P wide, since BitDemandCbr divides by it. For P 1000
  // and a range of 900 to 1100 it widens to 875 and 1125.
  if (MaxPe - MinPe < 0.25f * P) {
    const float below = std::max(P - MinPe, 0.0f), above = std::max(MaxPe - P, 0.0f), sum = below + above;
    const float w = 0.25f * P;
    MinPe = std::max(0.0f, P - (sum > 0 ? w * below / sum : w / 2));
    MaxPe = P + (sum > 0 ? w * above / sum : w / 2);
  }
}

}  // namespace

void SetupRateControl(RateControl* Rc, int32_t Channels, int32_t Version, int32_t LargestBits, int32_t AvgFrameBits,
                      int32_t AvgGranuleBits, float LowpassLine10, bool Vbr, int32_t Quality, int32_t BitratePerChannel,
                      bool FullSearch) {
  *Rc = RateControl{};
  Rc->Channels = Channels;
  Rc->Version = Version;
  Rc->LargestBits = LargestBits;
  Rc->AvgFrameBits = AvgFrameBits;
  Rc->AvgGranuleBits = AvgGranuleBits;
  Rc->Vbr = Vbr;
  Rc->FullSearch = FullSearch;
  Rc->BitratePerChannel = BitratePerChannel;
  if (Vbr) {
    int32_t hi = 0;
    while (hi < 5 && QualityTable[hi].Quality < Quality) ++hi;
    // Without a row below there is nothing to interpolate from. Otherwise quality 70 lies halfway
    // between two rows and gives Q 1650 and 72000 bit/s.
    if (hi == 0) {
      Rc->Q = QualityTable[0].Q;
      Rc->BitratePerChannel = int32_t(QualityTable[0].Bitrate);
    } else {
      const TQualityRow &a = QualityTable[hi - 1], &b = QualityTable[hi];
      const float t = float(Quality - a.Quality) / float(b.Quality - a.Quality);
      Rc->Q = a.Q + (b.Q - a.Q) * t;
      Rc->BitratePerChannel = int32_t(a.Bitrate + (b.Bitrate - a.Bitrate) * t);
    }
  }
  Rc->MinPe = 0.8f * LowpassLine10;
  Rc->MaxPe = 1.2f * LowpassLine10;
  const double b = Rc->BitratePerChannel;
  // A higher rate allows less noise: the floor is 0.1 at 32000 bit/s and 0.01 at 64000, and from
  // 48000 the cap falls to 0.5.
  const float capLong = b < 48000 ? 0.63f : 0.5f;
  for (int32_t i = 0; i < EncBLongBands; ++i)
    Rc->MinSnrLong[i] = std::min(std::max(MinSnrBaseLong[i], float(std::pow(10.0, -b / 32000.0))), capLong);
  for (int32_t i = 0; i < EncBShortBands; ++i)
    for (int32_t w = 0; w < 3; ++w)
      Rc->MinSnrShort[i * 3 + w] = std::max(MinSnrBaseShort[i], float(std::pow(10.0, -b * 0.0000375)));
}

void BandStats(const EncBChannelAnalysis& A, BandStatsResult* Out) {
  for (int32_t b = 0; b < A.BandCount; ++b) {
    float f = 1e-10f, m = 0;
    for (int32_t i = A.Start[b]; i < A.Start[b + 1]; ++i) {
      const float x = std::fabs(A.Spectrum[i]);
      f += std::sqrt(x);
      m = std::max(m, x);
    }
    Out->F[b] = f;
    Out->Max[b] = m;
  }
}

// Uses a scratch record and leaves the analysis as it is. PrepareBandPe must run first, because
// CalcBandPe needs its N and Log2E.
float ChannelPe(const EncBChannelAnalysis& A, const BandStatsResult& Stats) {
  TChannelPe p;
  PrepareBandPe(A, Stats, p);
  CalcBandPe(A, p);
  return p.Pe;
}

// With a 2000-bit average frame, 1000 per granule and 2500 in the reservoir, the first granule may
// use 1500; if it uses 1200, the balance of -200 leaves 1300 for the second.
int32_t RcGranuleBudget(const RateControl* Rc) {
  if (Rc->Vbr) return Rc->LargestBits;
  return Rc->Balance + Rc->AvgGranuleBits + Rc->Reservoir - Rc->AvgFrameBits;
}

void BitDemandCbr(RateControl* Rc, GranuleAnalysis* G, const BandStatsResult* Stats, float* Share) {
  const int32_t nch = Rc->Channels;
  TChannelPe p[2] = {};
  float P = 0;
  bool isShort = false;
  for (int32_t c = 0; c < nch; ++c) {
    PrepareBandPe(G->Ch[c], Stats[c], p[c]);
    CalcBandPe(G->Ch[c], p[c]);
    P += p[c].Pe;
    isShort = isShort || G->Ch[c].BlockType == BT_SHORT;
  }
  // Kept because the threshold functions overwrite the PEs, while the shares are to follow the
  // original demand.
  float pe[2] = {p[0].Pe, nch > 1 ? p[1].Pe : 0};
  const TShape& sh = Shapes[isShort ? 1 : 0];
  const float A = float(Rc->AvgGranuleBits);
  const float R = float(Rc->Balance + Rc->Reservoir - Rc->AvgFrameBits);
  const float C = float(Rc->LargestBits - Rc->AvgFrameBits);
  const float t = A < C ? 1.0f : (A > 0 ? C / A : 1.0f);
  float factor = 1.0f;
  if (C >= 1) {
    const float f = R / C;
    const float s = t * (sh.SaveEmpty - (sh.SaveEmpty - sh.SaveFull) * (Clip(f, sh.SaveLow, sh.SaveHigh) - sh.SaveLow) /
                                            (sh.SaveHigh - sh.SaveLow));
    const float sp = sh.SpendEmpty + (sh.SpendFull - sh.SpendEmpty) *
                                         (Clip(f, sh.SpendLow, sh.SpendHigh) - sh.SpendLow) /
                                         (sh.SpendHigh - sh.SpendLow);
    // Before the range has opened up, the fraction counts as 0.
    const float frac =
        Rc->MaxPe > Rc->MinPe ? (Clip(P, Rc->MinPe, Rc->MaxPe) - Rc->MinPe) / (Rc->MaxPe - Rc->MinPe) : 0.0f;
    // Runs from 1 - s for the easiest granule to 1 + sp * t for the hardest. Long blocks with a
    // fill of 0.55 and t = 1 have s 0.125 and sp 0.235, so the factor lies between 0.875 and
    // 1.235.
    factor = (sp * t + s) * frac + 1 - s;
    // Comes after the fraction, so the granule is measured against a range it has not itself
    // shifted.
    AdjustPeMinMax(P, Rc->MinPe, Rc->MaxPe);
  }
  // With nothing in reserve a granule gets at most 90% of the average, whatever its demand.
  if (A > 0) factor = std::min(factor, 0.9f + 0.95f * R / A);
  // From here amounts are in PE, taken as 1.18 per bit; DesiredBits is converted back.
  const float D = A * factor * 1.18f;
  const float E = std::min(D, P);
  const float h = 1.18f * float(Rc->PrevBitsUsed);
  const float Dp = Rc->PrevDesired;
  float& k = Rc->Correction;
  // The correction is learned only from a comparable predecessor. Without one, after a jump in
  // demand, or when the bits used strayed far from the wish, it starts again at 1.
  if (Rc->PrevBitsUsed == 0 || E >= 1.5f * Dp || E <= 0.7f * Dp || Dp >= 1.2f * h || Dp <= 0.8f * h) {
    k = 1.0f;
  } else {
    const float l = Dp / h;
    // Last time's error points the other way, so the old correction is dropped before smoothing.
    // From k = 1, a wish of 1180 met by 1100 bits gives l = 0.909 and k = 0.982.
    if ((l - 1) * (k - 1) < 0) k = 1.0f;
    k = Clip(0.8f * k + 0.2f * l, 0.85f, 1.15f);
  }
  Rc->DesiredBits = D * k / 1.18f;
  // Between the demand and 5% above it the thresholds stay as they are.
  if (D * k < P)
    ReduceThresholds(Rc, G, nch, p, D * k);
  else if (D * k > 1.05f * P)
    LowerThresholds(G, nch, p, D * k);
  p[0].Pe = pe[0];
  p[1].Pe = pe[1];
  Shares(p, nch, Share);
  // Stored without the correction, so that the next comparison measures the plain conversion from
  // PE to bits.
  Rc->PrevDesired = D;
}

void BitDemandVbr(RateControl* Rc, GranuleAnalysis* G, const BandStatsResult* Stats, float* Share) {
  const int32_t nch = Rc->Channels;
  TChannelPe p[2] = {};
  float P = 0;
  for (int32_t c = 0; c < nch; ++c) {
    PrepareBandPe(G->Ch[c], Stats[c], p[c]);
    CalcBandPe(G->Ch[c], p[c]);
    P += p[c].Pe;
  }
  float pe[2] = {p[0].Pe, nch > 1 ? p[1].Pe : 0};
  // The logarithm follows small demands closely and flattens large ones: with Q 1200, a PE of 1200
  // becomes about 832 and 3600 about 1664. It stays below P for a positive P, so thresholds are
  // only raised here.
  const float D = std::min(Rc->Q * std::log(1 + P / Rc->Q), 1.062f * float(Rc->LargestBits));
  if (D < P) ReduceThresholds(Rc, G, nch, p, D);
  p[0].Pe = pe[0];
  p[1].Pe = pe[1];
  Shares(p, nch, Share);
}
