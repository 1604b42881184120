#include "loop_kern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../mathlib/aux_func.h"
#include "../mathlib/vec4.h"
#include "../psy/cod_chan.h"
#include "../psycommon/registry.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegLayer3.h"

namespace {

constexpr int32_t MaxGain = 105;
constexpr int32_t MinGain = -150;
constexpr int32_t MaxQuant = 8191;

// The ISO scalefac_compress whose slen pair covers (slen1, slen2).
const int32_t Mpeg1Compress[20] = {0, 1, 2, 3, 5, 5, 6, 7, 8, 8, 9, 10, 4, 11, 12, 13, 14, 14, 14, 15};

struct TBand {
  int32_t Start, Width;
  int32_t Sfb;     // band index in its table
  int32_t Window;  // -1 for long bands
  int32_t MaxIdx;  // line of the largest |x|
  float Allowed, Recip, Energy;
};

struct TSide {
  int32_t G, Ss, Preflag;
  int32_t Sbg[3];
  int32_t Sf[MaxBandRecords];
};

struct TDist {
  int32_t Evaluated;
  float Ratio[MaxBandRecords];
  float Max, Mean, MeanDistorted;
  int32_t Distorted, EnergyAbove;
};

enum : uint8_t { SF_NORMAL = 0, SF_INTENSITY = 1, SF_DONTCARE = 2 };

struct TQuant {
  int32_t BlockType;
  int32_t N;
  int32_t BandCount;   // records
  int32_t ScaleBands;  // records with a scalefactor
  bool IntensityRight;
  // MPEG-2/2.5 mid/side granules with intensity stereo: each channel's other channel (the
  // left channel matches the right channel's empty bands below the intensity start).
  TQuant* Partner;
  int32_t IsLongStart, IsShortStart[3];
  int32_t IsPos[MaxBandRecords];
  // Pow and Ix have room for four lines past the granule: the quantiser works on whole
  // groups of four, and the lines of a group beyond its band belong to the next band,
  // which is quantised (or cleared) after it.
  float Abs[576], Pow[576 + 4];
  uint8_t Neg[576];
  TBand Bands[MaxBandRecords];
  HuffBand Huff[MaxBandRecords];
  // At 8000 Hz decoders place the window-switching region boundary differently: one
  // table then serves both regions.
  bool SingleRegion;
  TSide Side;
  TDist Dist;
  int32_t Ix[576 + 4];
  HuffSelection Sel;
  int32_t Part2, Bits;
  int32_t Budget;
  TSide Best;
  TDist BestDist;
  // The side information that Ix, Sel, Part2 and Bits were last counted for, and the one
  // Dist was last evaluated for: a member whose side is unchanged since is not counted or
  // evaluated again.
  bool CountedValid, EvaluatedValid;
  TSide Counted, Evaluated;
};

bool SameSide(const TSide& a, const TSide& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

struct LoopKernel {
  int32_t Channels, Granules, Rate, Version, RateIndex, MixedLong;
  int32_t Amp, Mol, Itm;
  bool Hfs;
  int32_t GranuleIndex;
  bool Ready, HaveBest;
  TQuant Q[2][2];  // [granule][channel]
  GranuleSide Out[2][2];
};

const float* Pow43Table() {
  static const float* table = [] {
    float* t = new float[MaxQuant + 1];
    for (int32_t i = 0; i <= MaxQuant; ++i) t[i] = float(std::pow(double(i), 4.0 / 3.0));
    return t;
  }();
  return table;
}

namespace {

// The quantiser step 2^(-3 d / 16) and the reconstruction factor 2^(d / 4) for a gain
// difference d (global gain less a band's offset), from tables made once for the range
// the loops reach; the same expressions outside it.
struct TGainTables {
  static constexpr int32_t Lo = -1024, Hi = 1023;
  double Step[Hi - Lo + 1];
  float Scale[Hi - Lo + 1];
  float Reconstruct[Hi - Lo + 1];
  TGainTables() {
    for (int32_t d = Lo; d <= Hi; ++d) {
      Step[d - Lo] = std::exp2(-3.0 * d / 16.0);
      Scale[d - Lo] = float(Step[d - Lo]);
      Reconstruct[d - Lo] = float(std::exp2(d / 4.0));
    }
  }
};

const TGainTables& GainTables() {
  static const TGainTables tables;
  return tables;
}

inline double QuantStep(int32_t d) {
  return d >= TGainTables::Lo && d <= TGainTables::Hi ? GainTables().Step[d - TGainTables::Lo]
                                                      : std::exp2(-3.0 * d / 16.0);
}

inline float QuantScale(int32_t d) {
  return d >= TGainTables::Lo && d <= TGainTables::Hi ? GainTables().Scale[d - TGainTables::Lo]
                                                      : float(std::exp2(-3.0 * d / 16.0));
}

inline float ReconstructScale(int32_t d) {
  return d >= TGainTables::Lo && d <= TGainTables::Hi ? GainTables().Reconstruct[d - TGainTables::Lo]
                                                      : float(std::exp2(d / 4.0));
}

int32_t BitsOf(int32_t v) {
  int32_t b = 0;
  while (v > 0) {
    ++b;
    v >>= 1;
  }
  return b;
}

int32_t Kind(int32_t BlockType) { return BlockType == 2 ? 1 : BlockType == 5 ? 2 : 0; }

int32_t Offset(const TQuant& q, const TSide& s, int32_t b) {
  const TBand& band = q.Bands[b];
  const int32_t sf = b < q.ScaleBands ? s.Sf[b] : 0;
  if (band.Window < 0) return (sf + (s.Preflag ? MpegAudio::Pretab[band.Sfb] : 0)) << (s.Ss + 1);
  return (sf << (s.Ss + 1)) + 8 * s.Sbg[band.Window];
}

void Quantise(TQuant& q, const TSide& s) {
  for (int32_t b = 0; b < q.BandCount; ++b) {
    const TBand& band = q.Bands[b];
    if (band.Start >= q.N) {
      std::memset(q.Ix + band.Start, 0, sizeof(int32_t) * size_t(576 - band.Start));
      break;
    }
    const int32_t v = Offset(q, s, b);
    // Four lines at a time, each as int32_t(std::min(p * scale + 0.4054f, 8191.0f)).
    const V4 scale = Splat4(QuantScale(s.G - v)), offset = Splat4(0.4054f), top = Splat4(float(MaxQuant));
    const float* p = q.Pow + band.Start;
    int32_t* ix = q.Ix + band.Start;
    for (int32_t i = 0, width = band.Width; i < width; i += 4) {
      const V4 x = Load4(p + i) * scale + offset;
      StoreTrunc4(ix + i, top < x ? top : x);
    }
  }
}

}  // namespace

int32_t CodeScalefactors(int32_t Version, int32_t BlockType, bool IntensityRight, int32_t Preflag, int32_t* Sf,
                         const bool* DontCare, GranuleSide* Side) {
  const int32_t kind = Kind(BlockType);
  if (Version == 0) {
    static const int32_t parts[3][4] = {{6, 5, 5, 5}, {9, 9, 9, 9}, {8, 9, 9, 9}};
    int32_t slen[4], b = 0;
    for (int32_t p = 0; p < 4; ++p) {
      int32_t m = 0;
      for (int32_t k = 0; k < parts[kind][p]; ++k, ++b) m = std::max(m, DontCare && DontCare[b] ? 7 : Sf[b]);
      slen[p] = BitsOf(m);
    }
    const int32_t s1 = std::max(slen[0], slen[1]), s2 = std::max(slen[2], slen[3]);
    if (s1 > 4 || s2 > 3) return -1;
    const int32_t c = Mpeg1Compress[s1 * 4 + s2];
    const int32_t l1 = MpegAudio::Slen[0][c], l2 = MpegAudio::Slen[1][c];
    Side->ScalefacCompress = c;
    Side->IntensityScale = 0;
    const int32_t l[4] = {l1, l1, l2, l2};
    int32_t bits = 0;
    b = 0;
    for (int32_t p = 0; p < 4; ++p) {
      Side->Slen[p] = l[p];
      Side->PartitionBands[p] = parts[kind][p];
      bits += l[p] * parts[kind][p];
      for (int32_t k = 0; k < parts[kind][p]; ++k, ++b)
        if (DontCare && DontCare[b]) Sf[b] = 7;
    }
    Side->Part2Bits = bits;
    return bits;
  }
  // The partition tables of the lower sampling frequencies that apply, each with the
  // largest slen its scalefac_compress can carry.
  static const int32_t limits[6][4] = {{4, 4, 3, 3}, {4, 4, 3, 0}, {3, 2, 0, 0},
                                       {4, 5, 5, 0}, {3, 3, 3, 0}, {3, 2, 0, 0}};
  int32_t rows[3], rowCount = 0;
  if (IntensityRight) {
    rows[0] = 3, rows[1] = 4, rows[2] = 5, rowCount = 3;
  } else if (Preflag) {
    rows[0] = 2, rowCount = 1;
  } else {
    rows[0] = 0, rows[1] = 1, rowCount = 2;
  }
  int32_t bestRow = -1, bestBits = 0, bestSlen[4] = {0, 0, 0, 0};
  for (int32_t r = 0; r < rowCount; ++r) {
    const int32_t row = rows[r];
    int32_t slen[4], b = 0, bits = 0;
    bool ok = true;
    for (int32_t p = 0; p < 4; ++p) {
      int32_t need = 0;
      for (int32_t k = 0; k < MpegTables::LsfPartitions[row][kind][p]; ++k, ++b) {
        if (DontCare && DontCare[b])
          need = std::max(need, 1);
        else
          // An intensity position must stay below the illegal position 2^slen - 1.
          need = std::max(need, BitsOf(Sf[b] + (IntensityRight ? 1 : 0)));
      }
      slen[p] = need;
      if (need > limits[row][p]) ok = false;
      bits += need * MpegTables::LsfPartitions[row][kind][p];
    }
    if (b < (kind == 0 ? 21 : kind == 1 ? 36 : 33)) ok = false;
    if (ok && (bestRow < 0 || bits < bestBits)) {
      bestRow = row;
      bestBits = bits;
      std::memcpy(bestSlen, slen, sizeof slen);
    }
  }
  if (bestRow < 0) return -1;
  const int32_t* s = bestSlen;
  int32_t c = 0;
  switch (bestRow) {
    case 0: c = ((s[0] * 5 + s[1]) << 4) + (s[2] << 2) + s[3]; break;
    case 1: c = 400 + ((s[0] * 5 + s[1]) << 2) + s[2]; break;
    case 2: c = 500 + s[0] * 3 + s[1]; break;
    case 3: c = (s[0] * 36 + s[1] * 6 + s[2]) << 1; break;
    case 4: c = (180 + (s[0] << 4) + (s[1] << 2) + s[2]) << 1; break;
    default: c = (244 + s[0] * 3 + s[1]) << 1; break;
  }
  Side->ScalefacCompress = c;
  Side->IntensityScale = 0;
  int32_t b = 0;
  for (int32_t p = 0; p < 4; ++p) {
    Side->Slen[p] = s[p];
    Side->PartitionBands[p] = MpegTables::LsfPartitions[bestRow][kind][p];
    for (int32_t k = 0; k < Side->PartitionBands[p]; ++k, ++b)
      if (DontCare && DontCare[b]) Sf[b] = (1 << s[p]) - 1;
  }
  Side->Part2Bits = bestBits;
  return bestBits;
}

namespace {

// The bands of an intensity-coded right channel below its intensity start and above its
// last non-zero line (per window for short blocks): empty bands that a decoder takes as
// intensity bands all the same.
void IntensityGap(const TQuant& q, bool* gap) {
  std::fill(gap, gap + MaxBandRecords, false);
  if (!q.IntensityRight) return;
  int32_t lastLong = -1, lastShort[3] = {-1, -1, -1};
  for (int32_t b = 0; b < q.BandCount; ++b) {
    const TBand& band = q.Bands[b];
    bool nz = false;
    for (int32_t i = band.Start; i < band.Start + band.Width && !nz; ++i) nz = q.Ix[i] != 0;
    if (!nz) continue;
    if (band.Window < 0)
      lastLong = std::max(lastLong, band.Sfb);
    else
      lastShort[band.Window] = std::max(lastShort[band.Window], band.Sfb);
  }
  for (int32_t b = 0; b < q.ScaleBands; ++b) {
    const TBand& band = q.Bands[b];
    const int32_t start = band.Window < 0 ? q.IsLongStart : q.IsShortStart[band.Window];
    const int32_t last = band.Window < 0 ? lastLong : lastShort[band.Window];
    gap[b] = band.Sfb < start && band.Sfb > last;
  }
}

// The scalefactors as they are coded: zero for bands whose largest line quantises to 0,
// intensity positions in an intensity-coded right channel. The empty bands below its
// intensity start are don't-care bands in MPEG-1 (the illegal position 7, which every
// decoder reads alike). In MPEG-2 and 2.5 decoders disagree on which value is illegal, so
// there they are coded as intensity bands: in mid/side granules at position 0, where both
// channels take the left channel's lines as they are (the left channel is matched to the
// level mid/side with a silent side gives, see Emit); with left/right at the band's position where the
// left channel is the louder one (the left unchanged, the right scaled down by the
// channels' ratio), else at 0.
void CodedScalefactors(const LoopKernel& k, const TQuant& q, const TSide& s, int32_t* sf, bool* dontCare) {
  for (int32_t b = 0; b < MaxBandRecords; ++b) sf[b] = b < q.ScaleBands && q.Ix[q.Bands[b].MaxIdx] != 0 ? s.Sf[b] : 0;
  IntensityGap(q, dontCare);
  if (!q.IntensityRight) return;
  for (int32_t b = 0; b < q.ScaleBands; ++b) {
    const TBand& band = q.Bands[b];
    const int32_t start = band.Window < 0 ? q.IsLongStart : q.IsShortStart[band.Window];
    if (band.Sfb >= start) sf[b] = q.IsPos[b];
    if (!dontCare[b] || k.Version == 0) continue;
    dontCare[b] = false;
    sf[b] = q.Partner || (q.IsPos[b] & 1) ? 0 : q.IsPos[b];
  }
}

// The left channel's bands with lines that lie in the right channel's empty bands below
// its intensity start (both as last quantised).
void GapBands(const TQuant& left, const TQuant& right, bool* inGap) {
  bool gap[MaxBandRecords];
  IntensityGap(right, gap);
  std::fill(inGap, inGap + MaxBandRecords, false);
  for (int32_t b = 0; b < right.ScaleBands; ++b)
    if (gap[b])
      for (int32_t j = 0; j < left.ScaleBands; ++j)
        inGap[j] = inGap[j] || (left.Bands[j].Window == right.Bands[b].Window &&
                                left.Bands[j].Sfb == right.Bands[b].Sfb && left.Ix[left.Bands[j].MaxIdx] != 0);
}

// The left channel's coded scalefactors Sf raised by one step in the bands InGap, where
// intensity position 0 gives both channels the left channel's lines without mid/side's
// 1/sqrt(2): with scalefac_scale 0 that step is exactly 2^-1/2. False (Sf unchanged) when
// a raised value leaves its partition's range.
bool RaiseGapScalefactors(const LoopKernel& k, const TQuant& left, const TSide& s, const bool* inGap, int32_t* Sf) {
  if (s.Ss != 0) return false;
  int32_t raised[MaxBandRecords];
  for (int32_t b = 0; b < MaxBandRecords; ++b) raised[b] = Sf[b] + (inGap[b] ? 1 : 0);
  GranuleSide trial;
  if (CodeScalefactors(k.Version, left.BlockType, false, s.Preflag, raised, nullptr, &trial) < 0) return false;
  std::memcpy(Sf, raised, sizeof raised);
  return true;
}

int32_t CountScalefactorBits(const LoopKernel& k, const TQuant& q, const TSide& s) {
  int32_t sf[MaxBandRecords];
  bool dc[MaxBandRecords];
  CodedScalefactors(k, q, s, sf, dc);
  GranuleSide side;
  const int32_t bits = CodeScalefactors(k.Version, q.BlockType, q.IntensityRight, s.Preflag, sf, dc, &side);
  return bits < 0 ? 0 : bits;
}

int32_t SelectTables(TQuant& q, bool fullSearch) {
  static const HuffBand whole = {0, 576};
  if (!q.SingleRegion) return SelectHuffmanTables(q.Ix, q.N, q.BlockType, q.Huff, q.BandCount, fullSearch, &q.Sel);
  const int32_t bits = SelectHuffmanTables(q.Ix, q.N, q.BlockType, &whole, 1, false, &q.Sel);
  q.Sel.Table[1] = q.Sel.Table[0];
  return bits;
}

int32_t CountBits(const LoopKernel& k, TQuant& q, const TSide& s) {
  if (q.CountedValid && SameSide(q.Counted, s)) return q.Bits;
  q.Counted = s;
  q.CountedValid = true;
  const bool fullSearch = false;
  Quantise(q, s);
  const int32_t huff = SelectTables(q, fullSearch);
  q.Part2 = CountScalefactorBits(k, q, s);
  if (q.Partner && !q.IntensityRight) {
    // The right channel counts what the left channel's scalefactors cost in its empty bands.
    q.Partner->CountedValid = false;
  } else if (q.Partner && q.Partner->CountedValid) {
    const TQuant& left = *q.Partner;
    bool inGap[MaxBandRecords], dc[MaxBandRecords];
    int32_t sf[MaxBandRecords];
    GapBands(left, q, inGap);
    CodedScalefactors(k, left, left.Counted, sf, dc);
    if (RaiseGapScalefactors(k, left, left.Counted, inGap, sf)) {
      GranuleSide side;
      q.Part2 += std::max(
          0, CodeScalefactors(k.Version, left.BlockType, false, left.Counted.Preflag, sf, nullptr, &side) - left.Part2);
    }
  }
  q.Bits = q.Part2 + huff;
  return q.Bits;
}

void Evaluate(TQuant& q) {
  if (q.EvaluatedValid && SameSide(q.Evaluated, q.Side)) return;
  q.Evaluated = q.Side;
  q.EvaluatedValid = true;
  TDist& d = q.Dist;
  d = TDist{};
  if (q.BlockType >= 4) return;  // mixed blocks are not evaluated
  const int32_t limit = std::min(q.BandCount, q.BlockType == 2 ? 35 : 20);
  const float* p43 = Pow43Table();
  double sum = 0, sumDist = 0;
  for (int32_t b = 0; b < limit; ++b) {
    const TBand& band = q.Bands[b];
    const float f = ReconstructScale(q.Side.G - Offset(q, q.Side, b));
    double noise = 0;
    for (int32_t i = band.Start; i < band.Start + band.Width; ++i) {
      const double e = double(q.Abs[i]) - double(p43[q.Ix[i]]) * f;
      noise += e * e;
    }
    const float ratio = float(noise * band.Recip);
    d.Ratio[b] = ratio;
    d.Max = std::max(d.Max, ratio);
    sum += ratio;
    if (ratio > 1) {
      ++d.Distorted;
      sumDist += ratio;
    }
    if (band.Energy > band.Allowed) ++d.EnergyAbove;
  }
  d.Evaluated = limit;
  d.Mean = limit ? float(sum / limit) : 0;
  d.MeanDistorted = d.Distorted ? float(sumDist / d.Distorted) : 0;
}

int32_t PartitionLimitBits(const LoopKernel& k, const TQuant& q, const TSide& s, int32_t* parts) {
  const int32_t kind = Kind(q.BlockType);
  static const int32_t mpeg1Parts[3][4] = {{6, 5, 5, 5}, {9, 9, 9, 9}, {8, 9, 9, 9}};
  if (k.Version == 0) {
    std::memcpy(parts, mpeg1Parts[kind], 4 * sizeof(int32_t));
    return 0;
  }
  const int32_t row = q.IntensityRight ? 3 : s.Preflag ? 2 : 0;
  for (int32_t p = 0; p < 4; ++p) parts[p] = MpegTables::LsfPartitions[row][kind][p];
  return q.IntensityRight ? 2 : s.Preflag ? 1 : 0;
}

// One outer-loop amplification of a member; false when nothing changed.
bool Amplify(const LoopKernel& k, TQuant& q, int32_t mode) {
  if (q.BlockType >= 4) return false;
  const TDist& d = q.Dist;
  float b = 1;
  switch (mode) {
    case 0: b = 1; break;
    case 1: b = d.Max; break;
    case 2: b = d.Distorted == d.EnergyAbove ? d.MeanDistorted : 1; break;
    default: b = d.EnergyAbove > 0 && d.Distorted * 10 >= d.EnergyAbove * 9 ? d.MeanDistorted : 1; break;
  }
  TSide s = q.Side;
  bool any = false;
  for (int32_t i = 0; i < d.Evaluated && i < q.ScaleBands; ++i)
    if (d.Ratio[i] >= b && d.Ratio[i] > 0) {
      s.Sf[i] += 1;
      any = true;
    }
  if (!any) return false;
  const bool longBlock = q.BlockType != 2;
  if (longBlock && !q.IntensityRight && !s.Preflag && d.Evaluated >= 20) {
    const int32_t last = d.Evaluated - 1;
    if (s.Sf[0] == 0 && s.Sf[1] == 0 && s.Sf[2] == 0 && s.Sf[3] == 0 && s.Sf[last] && s.Sf[last - 1]) {
      for (int32_t i = 0; i < q.ScaleBands; ++i)
        if (MpegAudio::Pretab[q.Bands[i].Sfb]) s.Sf[i] = 0;
      s.Preflag = 1;
    } else {
      bool all = true;
      for (int32_t i = 0; i < q.ScaleBands; ++i) all = all && s.Sf[i] >= MpegAudio::Pretab[q.Bands[i].Sfb];
      if (all) {
        for (int32_t i = 0; i < q.ScaleBands; ++i) s.Sf[i] -= MpegAudio::Pretab[q.Bands[i].Sfb];
        s.Preflag = 1;
      }
    }
  }
  int32_t m = 1 << 30;
  for (int32_t i = 0; i < d.Evaluated && i < q.ScaleBands; ++i) m = std::min(m, s.Sf[i]);
  if (m > 0 && m < (1 << 30)) {
    for (int32_t i = 0; i < q.ScaleBands; ++i) s.Sf[i] = std::max(0, s.Sf[i] - m);
    s.G -= 2 * (s.Ss + 1) * m;
  }
  if (q.BlockType == 2) {
    const int32_t lo = std::min({s.Sbg[0], s.Sbg[1], s.Sbg[2]}), hi = std::max({s.Sbg[0], s.Sbg[1], s.Sbg[2]});
    if (lo == 0 && hi < 7)
      for (int32_t w = 0; w < 3; ++w) {
        int32_t sum = 0, count = 0;
        for (int32_t i = 0; i < q.ScaleBands; ++i)
          if (q.Bands[i].Window == w) {
            sum += s.Sf[i];
            ++count;
          }
        if (!count) continue;
        const int32_t old = s.Sbg[w];
        const int32_t gain = std::min(7, old + (((sum * 3 / count) * (s.Ss + 1) * 2) >> 3));
        s.Sbg[w] = gain;
        const int32_t drop = ((gain - old) * 4) / (s.Ss + 1);
        for (int32_t i = 0; i < q.ScaleBands; ++i)
          if (q.Bands[i].Window == w) s.Sf[i] = std::max(0, s.Sf[i] - drop);
      }
  }
  // Scalefactor range of each partition.
  int32_t parts[4];
  const int32_t row = PartitionLimitBits(k, q, s, parts);
  static const int32_t limits[3][4] = {{4, 4, 3, 3}, {3, 2, 0, 0}, {4, 5, 5, 0}};
  auto over = [&](const TSide& t) {
    for (int32_t p = 0, b2 = 0; p < 4; ++p)
      for (int32_t j = 0; j < parts[p]; ++j, ++b2)
        if (b2 < q.ScaleBands && t.Sf[b2] > (1 << limits[row][p]) - 1) return true;
    return false;
  };
  if (over(s)) {
    if (s.Ss == 0) {
      s.Ss = 1;
      for (int32_t i = 0; i < q.ScaleBands; ++i) s.Sf[i] /= 2;
    }
    for (int32_t p = 0, b2 = 0; p < 4; ++p)
      for (int32_t j = 0; j < parts[p]; ++j, ++b2)
        if (b2 < q.ScaleBands) s.Sf[b2] = std::min(s.Sf[b2], (1 << limits[row][p]) - 1);
  }
  if (s.G < MinGain) return false;
  for (int32_t i = 0; i < q.BandCount; ++i) {
    const TBand& band = q.Bands[i];
    if (band.Start >= q.N) break;
    const double top = double(q.Pow[band.MaxIdx]) * QuantStep(s.G - Offset(q, s, i)) + 0.4054;
    if (top > MaxQuant) return false;
  }
  q.Side = s;
  return true;
}

void Prepare(LoopKernel& k, TQuant& q, const CodChannel& c, bool rightChannel) {
  q.BlockType = c.BlockType;
  const uint16_t* sl = MpegTables::SfbLong[k.RateIndex];
  const uint16_t* ss = MpegTables::SfbShort[k.RateIndex];
  float coded[576];
  int32_t nb = 0, pos = 0;
  auto addBand = [&](int32_t sfb, int32_t win, int32_t width, float energy, float allowed) {
    TBand& b = q.Bands[nb];
    b.Start = pos;
    b.Width = width;
    b.Sfb = sfb;
    b.Window = win;
    b.Energy = energy;
    b.Allowed = allowed;
    b.Recip = allowed > 0 ? 1.0f / allowed : 0.0f;
    q.Huff[nb] = HuffBand{pos, width};
    ++nb;
    pos += width;
  };
  const int32_t kind = Kind(q.BlockType);
  if (kind == 0) {
    std::memcpy(coded, c.Spectrum, sizeof coded);
    for (int32_t b = 0; b < 22; ++b) addBand(b, -1, sl[b + 1] - sl[b], c.LongEnergy[b], c.LongAllowed[b]);
    q.ScaleBands = 21;
  } else {
    int32_t firstShort = 0;
    if (kind == 2) {
      for (int32_t b = 0; b < k.MixedLong; ++b) addBand(b, -1, sl[b + 1] - sl[b], c.LongEnergy[b], c.LongAllowed[b]);
      std::memcpy(coded, c.Spectrum, sizeof(float) * size_t(pos));
      firstShort = 3;
    }
    for (int32_t b = firstShort; b < 13; ++b)
      for (int32_t w = 0; w < 3; ++w) {
        const int32_t width = ss[b + 1] - ss[b];
        for (int32_t i = 0; i < width; ++i) coded[pos + i] = c.Spectrum[3 * (ss[b] + i) + w];
        addBand(b, w, width, c.ShortEnergy[w][b], c.ShortAllowed[w][b]);
      }
    q.ScaleBands = nb - 3;
  }
  q.BandCount = nb;
  q.SingleRegion = q.BlockType != 0 && k.Rate == 8000;
  for (int32_t i = 0; i < 576; ++i) q.Abs[i] = std::fabs(coded[i]);
  for (int32_t i = 0; i < 576; ++i) q.Neg[i] = coded[i] < 0;
  int32_t n = 576;
  while (n >= 2 && q.Abs[n - 1] + q.Abs[n - 2] == 0) n -= 2;
  // The zero pairs at the top have the power 0.
  AbsPow34(q.Abs, q.Pow, n);
  std::fill(q.Pow + n, q.Pow + 576, 0.0f);
  q.N = n;
  float m = 0;
  for (int32_t b = 0; b < nb; ++b) {
    TBand& band = q.Bands[b];
    int32_t idx = band.Start;
    for (int32_t i = band.Start; i < band.Start + band.Width; ++i)
      if (q.Abs[i] > q.Abs[idx]) idx = i;
    band.MaxIdx = idx;
    m = std::max(m, q.Pow[idx]);
  }
  q.Side = TSide{};
  q.CountedValid = q.EvaluatedValid = false;
  q.IntensityRight = rightChannel && c.IsCoded && c.Intensity;
  if (q.IntensityRight) {
    const IsOutput& is = *c.Intensity;
    q.IsLongStart = is.LongStart;
    for (int32_t w = 0; w < 3; ++w) q.IsShortStart[w] = is.ShortStart[w];
    for (int32_t b = 0; b < nb; ++b) {
      const TBand& band = q.Bands[b];
      q.IsPos[b] = band.Window < 0 ? is.LongPosition[std::min(band.Sfb, LongSfbCount - 1)]
                                   : is.ShortPosition[band.Window][std::min(band.Sfb, ShortSfbCount - 1)];
    }
  }
  int32_t g0 = 0;
  if (m > 0) {
    const double e = 69.3324 - 7.6943736 * std::log(double(m));
    g0 = e >= 0 ? -int32_t(e) : -int32_t(e - 1);
    g0 = std::max(MinGain, std::min(MaxGain, g0));
  }
  q.Side.G = g0;
  std::memset(q.Ix, 0, sizeof q.Ix);
}

struct TGroup {
  int32_t Count;
  TQuant* Members[4];
};

// The inner loop of a group; false when no member's gain could change any more.
bool InnerLoop(const LoopKernel& k, TGroup& grp) {
  int32_t B = 0, L = 0, N = 0;
  for (int32_t i = 0; i < grp.Count; ++i) {
    TQuant& q = *grp.Members[i];
    B += q.Budget;
    L += q.N;
    N += CountBits(k, q, q.Side);
  }
  if (N <= B) return true;
  L = std::max(L, 1);
  int32_t h = 0;
  bool single = false;
  for (int32_t iter = 0;; ++iter) {
    int32_t step;
    if (single || iter > 64) {
      single = true;
      step = 1;
    } else {
      const double est = 16.0 * (N - B) / (3.0 * L);
      step = int32_t(est < 0 ? -std::floor(-est + 0.5) : std::floor(est + 0.5));
      if (N > B) step = std::max(1, step);
      if (N < B) step = std::min(-1, step);
      if (step == 1) single = true;
    }
    if (h + step < 0) step = -h;
    if (step == 0) return true;
    bool changed = false;
    for (int32_t i = 0; i < grp.Count; ++i) {
      TSide& s = grp.Members[i]->Side;
      const int32_t g = std::min(MaxGain, s.G + step);
      if (g != s.G) changed = true;
      s.G = g;
    }
    if (!changed) return false;
    h += step;
    N = 0;
    for (int32_t i = 0; i < grp.Count; ++i) N += CountBits(k, *grp.Members[i], grp.Members[i]->Side);
    if (single) {
      if (N > B) continue;
      return true;
    }
    if (N == B) return true;
    if (step < 0 && N > B) single = true;
  }
}

// Writes the side information and the lines of a granule-channel as quantised with side
// S; Right, when given, is the right channel whose empty bands the left channel matches:
// by one step more of its scalefactors there (RaiseGapScalefactors), or where that cannot
// be, by quantising its lines there at 1/sqrt(2) of their value.
void Emit(const LoopKernel& k, TQuant& q, const TSide& s, bool hfs, const TQuant* right, GranuleSide& out) {
  q.CountedValid = q.EvaluatedValid = false;
  Quantise(q, s);
  int32_t huff = SelectTables(q, hfs);
  int32_t sf[MaxBandRecords];
  bool dc[MaxBandRecords];
  CodedScalefactors(k, q, s, sf, dc);
  if (right) {
    bool inGap[MaxBandRecords];
    GapBands(q, *right, inGap);
    if (!RaiseGapScalefactors(k, q, s, inGap, sf)) {
      const float down = 0.77110541f;  // (1/sqrt(2))^(3/4)
      for (int32_t b = 0; b < q.ScaleBands; ++b) {
        if (!inGap[b]) continue;
        const TBand& band = q.Bands[b];
        const float scale = QuantScale(s.G - Offset(q, s, b)) * down;
        for (int32_t i = band.Start; i < band.Start + band.Width; ++i)
          q.Ix[i] = int32_t(std::min(q.Pow[i] * scale + 0.4054f, float(MaxQuant)));
        if (q.Ix[band.MaxIdx] == 0) sf[b] = 0;
      }
      huff = SelectTables(q, hfs);
    }
  }
  std::memset(&out, 0, sizeof out);
  int32_t part2 = CodeScalefactors(k.Version, q.BlockType, q.IntensityRight, s.Preflag, sf, dc, &out);
  if (part2 < 0) {
    // Values no coding can carry: send the granule without scalefactors.
    std::memset(sf, 0, sizeof sf);
    part2 = CodeScalefactors(k.Version, q.BlockType, q.IntensityRight, 0, sf, nullptr, &out);
  }
  out.BlockType = q.BlockType;
  out.GlobalGain = s.G + 150;
  out.ScalefacScale = s.Ss;
  out.Preflag = s.Preflag;
  for (int32_t w = 0; w < 3; ++w) out.SubblockGain[w] = s.Sbg[w];
  out.Huff = q.Sel;
  out.Part23 = part2 + huff;
  std::memcpy(out.Scalefactors, sf, sizeof sf);
  for (int32_t i = 0; i < 576; ++i) out.Values[i] = q.Neg[i] ? -q.Ix[i] : q.Ix[i];
}

void FinalStep(LoopKernel& k, bool useBest) {
  for (int32_t gr = 0; gr < k.Granules; ++gr) {
    for (int32_t ch = k.Channels - 1; ch >= 0; --ch) {
      TQuant& q = k.Q[gr][ch];
      Emit(k, q, useBest ? q.Best : q.Side, k.Hfs, nullptr, k.Out[gr][ch]);
    }
    TQuant& left = k.Q[gr][0];
    if (!left.Partner) continue;
    // The left channel matched to the right channel's empty bands, where the bits this adds
    // fit the granule's budget (or the bits the granule took unmatched); else left as it is,
    // both channels a little louder there.
    const TQuant& right = *left.Partner;
    GranuleSide matched;
    Emit(k, left, useBest ? left.Best : left.Side, k.Hfs, &right, matched);
    const int32_t was = k.Out[gr][0].Part23 + k.Out[gr][1].Part23;
    const int32_t now = matched.Part23 + k.Out[gr][1].Part23;
    if (now <= std::max(was, left.Budget + right.Budget)) k.Out[gr][0] = matched;
  }
  k.Ready = true;
}

void RunLoops(LoopKernel& k) {
  TGroup groups[4] = {};
  int32_t groupCount = 0;
  const int32_t itm = k.Itm == 4 ? 2 : k.Itm;
  auto add = [&](std::initializer_list<std::pair<int32_t, int32_t>> members) {
    TGroup& g = groups[groupCount++];
    g.Count = 0;
    for (auto [gr, ch] : members)
      if (gr < k.Granules && ch < k.Channels) g.Members[g.Count++] = &k.Q[gr][ch];
    if (!g.Count) --groupCount;
  };
  switch (itm) {
    case 0: add({{0, 0}}), add({{0, 1}}), add({{1, 0}}), add({{1, 1}}); break;
    case 1: add({{0, 0}, {1, 0}}), add({{0, 1}, {1, 1}}); break;
    case 3: add({{0, 0}, {0, 1}, {1, 0}, {1, 1}}); break;
    default: add({{0, 0}, {0, 1}}), add({{1, 0}, {1, 1}}); break;
  }
  // Each group starts from the largest initial gain of its members.
  for (int32_t i = 0; i < groupCount; ++i) {
    int32_t g = MinGain;
    for (int32_t j = 0; j < groups[i].Count; ++j) g = std::max(g, groups[i].Members[j]->Side.G);
    for (int32_t j = 0; j < groups[i].Count; ++j) groups[i].Members[j]->Side.G = g;
  }
  bool haveBest = false;
  for (int32_t pass = 0; pass < k.Mol; ++pass) {
    for (int32_t i = 0; i < groupCount; ++i)
      if (!InnerLoop(k, groups[i])) {
        FinalStep(k, haveBest);
        return;
      }
    for (int32_t gr = 0; gr < k.Granules; ++gr)
      for (int32_t ch = 0; ch < k.Channels; ++ch) {
        TQuant& q = k.Q[gr][ch];
        while (q.Bits >= 4096 && q.Side.G < MaxGain) {
          ++q.Side.G;
          CountBits(k, q, q.Side);
        }
        Evaluate(q);
      }
    for (int32_t i = 0; i < groupCount; ++i) {
      TGroup& g = groups[i];
      float cur = 0, best = 0;
      for (int32_t j = 0; j < g.Count; ++j) {
        cur = std::max(cur, g.Members[j]->Dist.Max);
        best = std::max(best, g.Members[j]->BestDist.Max);
      }
      if (!haveBest || best > cur)
        for (int32_t j = 0; j < g.Count; ++j) {
          g.Members[j]->Best = g.Members[j]->Side;
          g.Members[j]->BestDist = g.Members[j]->Dist;
        }
    }
    haveBest = true;
    bool amplified = false;
    for (int32_t i = 0; i < groupCount; ++i) {
      TGroup& g = groups[i];
      if (k.Amp == 1) {
        TQuant* worst = nullptr;
        for (int32_t j = 0; j < g.Count; ++j) {
          TQuant* q = g.Members[j];
          if (q->BlockType < 4 && q->Dist.Distorted > 0 && (!worst || q->Dist.Max > worst->Dist.Max)) worst = q;
        }
        if (worst && Amplify(k, *worst, 1)) amplified = true;
      } else {
        for (int32_t j = 0; j < g.Count; ++j)
          if (g.Members[j]->Dist.Distorted > 0 && Amplify(k, *g.Members[j], k.Amp)) amplified = true;
      }
    }
    if (!amplified) break;
  }
  FinalStep(k, true);
}

}  // namespace

LoopKernel* CreateLoopKernel(int32_t Channels, int32_t GranulesPerFrame, int32_t Rate) {
  if (Channels < 1 || Channels > 2 || GranulesPerFrame < 1 || GranulesPerFrame > 2) return nullptr;
  int32_t rateIndex = -1;
  for (int32_t i = 0; i < 9; ++i)
    if (int32_t(MpegTables::SfbRates[i]) == Rate) rateIndex = i;
  if (rateIndex < 0) return nullptr;
  LoopKernel* k = static_cast<LoopKernel*>(std::calloc(1, sizeof(LoopKernel)));
  if (!k) return nullptr;
  k->Channels = Channels;
  k->Granules = GranulesPerFrame;
  k->Rate = Rate;
  k->RateIndex = rateIndex;
  k->Version = rateIndex / 3;
  k->MixedLong = k->Version == 0 ? 8 : 6;
  k->GranuleIndex = GranulesPerFrame - 1;
  k->Amp = 1;
  k->Mol = 400;
  k->Itm = 2;
  int32_t hfs = 0;
  PrmGetInt("amp", 0, 3, "amplify mode: 0 ALL DISTORTED, 1 MAX ONLY, 2 MEAN IF ALL DISTORTED, 3 MEAN IF 90% DISTORTED",
            nullptr, &k->Amp);
  PrmGetFlag("hfs", "huffman full search after the last outer loop", nullptr, &hfs);
  PrmGetInt("mol", 1, 1000, "maximum number of outer loops", nullptr, &k->Mol);
  PrmGetInt("itm", 0, 4, "iteration mode: 0 single, 1 granules, 2 channels, 3 frame", nullptr, &k->Itm);
  k->Hfs = hfs != 0;
  Pow43Table();
  GainTables();
  return k;
}

void DeleteLoopKernel(LoopKernel* Kernel) { std::free(Kernel); }

void AdvanceLoopKernel(LoopKernel* k, CodChannel* const* Channels, const int32_t* Budgets) {
  k->GranuleIndex = (k->GranuleIndex + 1) % k->Granules;
  k->Ready = false;
  const int32_t gr = k->GranuleIndex;
  for (int32_t ch = 0; ch < k->Channels; ++ch) Prepare(*k, k->Q[gr][ch], *Channels[ch], ch == 1);
  TQuant* q = k->Q[gr];
  q[0].Partner = q[1].Partner = nullptr;
  if (k->Channels == 2 && k->Version != 0 && q[1].IntensityRight && Channels[1]->MsCoded) {
    q[0].Partner = &q[1];
    q[1].Partner = &q[0];
  }
  if (gr != k->Granules - 1) return;
  for (int32_t g = 0; g < k->Granules; ++g)
    for (int32_t ch = 0; ch < k->Channels; ++ch)
      k->Q[g][ch].Budget = std::max(0, Budgets ? Budgets[g * k->Channels + ch] : 0);
  RunLoops(*k);
}

bool LoopFrameReady(const LoopKernel* Kernel) { return Kernel->Ready; }

const GranuleSide* GetGranuleSide(const LoopKernel* Kernel, int32_t Granule, int32_t Channel) {
  return &Kernel->Out[Granule][Channel];
}
