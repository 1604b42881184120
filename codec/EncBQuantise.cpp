/*
 * Turns the analysed spectrum of one granule into quantised lines, scalefactors and a Huffman
 * layout that fit a bit ceiling. For each channel, noise thresholds become per-band step offsets,
 * which are split into one global gain plus scalefactors. A rate loop then quantises, counts bits
 * and raises the gain until the result fits, or lowers it while the rate control wants more bits
 * spent. Channel 0 must be encoded before channel 1, because intensity positions of the second
 * channel depend on which bands of the first came out nonzero. SfZero marks uncoded bands
 * internally and is replaced by 0 in the finished record.
 */
#include "EncBQuantise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VecLib.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegLayer3.h"

namespace {

constexpr int32_t GainMin = -150, GainMax = 105, MaxQuant = 8191;
// Widths in bits of the four scalefactor groups: a 4-bit group holds up to 15, a 3-bit group up to
// 7. The group sizes add up to 21 long bands or 36 short band-windows.
constexpr int32_t GroupLimit[4] = {4, 4, 3, 3};
constexpr int32_t GroupsLong[4] = {6, 5, 5, 5}, GroupsShort[4] = {9, 9, 9, 9};

// 2^(3k/16) for the exponents a quantiser meets.
constexpr int32_t PowMin = -512, PowMax = 512;
// Built once, on the first call of Pow316. The extremes are 2^-96 and 2^96, well inside the range
// of a float, and exponents beyond the table are clamped to its ends.
struct TPowTable {
  float V[PowMax - PowMin + 1];
  TPowTable() {
    for (int32_t k = PowMin; k <= PowMax; ++k) V[k - PowMin] = float(std::exp2(3.0 * k / 16.0));
  }
};
inline float Pow316(int32_t k) {
  static const TPowTable t;
  return t.V[std::clamp(k, PowMin, PowMax) - PowMin];
}

// The width needed to store v: 0 needs no bits, 7 needs 3 and 8 needs 4.
int32_t BitsOf(int32_t v) {
  int32_t n = 0;
  while (v > 0) ++n, v >>= 1;
  return n;
}

const int32_t* GroupLayout(const EncBChannelRecord& R) { return R.BlockType == BT_SHORT ? GroupsShort : GroupsLong; }

// The ISO slen limits of the MPEG-2 partition classes 0..5.
constexpr int32_t LsfLimit[6][4] = {{4, 4, 3, 3}, {4, 4, 3, 0}, {3, 2, 0, 0}, {4, 5, 5, 0}, {3, 3, 3, 0}, {3, 2, 0, 0}};

// Scratch for one channel. X34 and Max34 hold magnitudes to the power 3/4, computed once so that
// each turn of the rate loop costs one multiplication per line. X34 is filled only up to the coded
// end.
struct TWork {
  float X34[576];
  float Max34[EncBMaxBands];
  int32_t Mag[576];
  bool Active[EncBMaxBands];  // quantised (not left at zero)
  int32_t Offset[EncBMaxBands];
};

// The quarter-step offset of a band under the record's scalefactors.
inline int32_t BandU(const EncBChannelRecord& R, int32_t b) {
  // One scalefactor step is worth 2 quarter steps, or 4 with ScalefacScale set.
  const int32_t mult = 1 << (R.ScalefacScale + 1);
  if (R.BlockType != BT_SHORT) {
    // The last long band has no scalefactor, so it follows the global gain alone. The last three
    // short band-windows likewise get only their window's subblock gain, worth 8 quarter steps a
    // unit.
    if (b >= 21) return 0;
    return (std::max(R.Sf[b], 0) + R.Preflag * MpegAudio::Pretab[b]) * mult;
  }
  const int32_t w = b % 3;
  return (b < 36 ? std::max(R.Sf[b], 0) * mult : 0) + 8 * R.SubblockGain[w];
}

// Quantises every active band at the record's gain; returns the largest magnitude.
int32_t QuantiseAll(EncBChannelRecord& R, const EncBChannelAnalysis& A, TWork& W) {
  int32_t top = 0;
  // Inactive bands and bands that round to zero are skipped below, so their lines must be cleared
  // here on every pass.
  VecFill(0, W.Mag, 576);
  for (int32_t b = 0; b < A.CodedBands; ++b) {
    R.BandMax[b] = 0;
    if (!W.Active[b]) continue;
    // A larger band offset makes the quantiser finer, a larger gain makes it coarser. A line of 16
    // has X34 = 8; with offset minus gain at -8 the factor is 2^-1.5, giving 2.83 + 0.4054, which
    // truncates to 3.
    const float f = Pow316(BandU(R, b) - R.GlobalGain);
    const int32_t lo = A.Start[b], hi = A.Start[b + 1];
    // The band's peak goes through the same formula as its lines, so a zero here means the whole
    // band rounds to zero and its loop can be skipped.
    const int32_t m = int32_t(W.Max34[b] * f + 0.4054f);
    R.BandMax[b] = m;
    top = std::max(top, m);
    if (m == 0) continue;
    const float* x = W.X34 + lo;
    int32_t* q = W.Mag + lo;
    for (int32_t i = 0; i < hi - lo; ++i) q[i] = int32_t(x[i] * f + 0.4054f);
  }
  for (int32_t b = A.CodedBands; b < A.BandCount; ++b) R.BandMax[b] = 0;
  return top;
}

}  // namespace

namespace EncBQuantiseDetail {

// Works out, per band, the gain its threshold allows and stores it negated: a larger offset asks
// for a finer step. Bands past the coded ones, without energy or not above their threshold get
// SfZero.
void EstimateOffsets(const EncBChannelAnalysis& A, const BandStatsResult& S, int32_t* Offset) {
  for (int32_t b = 0; b < A.BandCount; ++b) {
    const float e = A.Energy[b], t = A.Threshold[b];
    if (b >= A.CodedBands || !(e > 0) || !(e > t)) {
      Offset[b] = SfZero;
      continue;
    }
    const double r = 6.75 * double(t) / double(S.F[b]);
    // Equals 8/3 * log2(r) rounded to the nearest integer: r = 1 gives gain 0, r = 2 gives 3.
    int32_t g = int32_t(std::floor(4.0 / 3.0 * std::log2(r * r) + 0.5));
    // Stops the step from getting so fine that the peak passes 8191: 69.33295 is 16/3 * log2(8192
    // - 0.4054). A peak of 32768 gives ceil(60 - 69.33) = -9, which quantises to about 7845; -10
    // would give about 8933.
    if (S.Max[b] > 0) g = std::max(g, int32_t(std::ceil(4.0 * std::log2(double(S.Max[b])) - 69.33295)));
    Offset[b] = -std::clamp(g, -1000, 1000);
  }
}

// Splits the offsets into global gain, scalefactors, subblock gains and preflag. The coarsest band
// sets the gain, and the others express how much finer they must be. Offsets of -20 and -12 give
// gain 20 and, at the small scale, scalefactors 0 and 4.
void DeriveScalefactors(const EncBChannelAnalysis& A, const int32_t* Offset, bool PreflagAllowed,
                        EncBChannelRecord* R) {
  const bool isShort = A.BlockType == BT_SHORT;
  // Only bands that own a scalefactor take part; the bands above them simply use the resulting
  // gain.
  const int32_t n = std::min(A.CodedBands, isShort ? 36 : 21);
  const int32_t* groups = isShort ? GroupsShort : GroupsLong;
  int32_t groupOf[36];
  for (int32_t g = 0, b = 0; g < 4; ++g)
    for (int32_t i = 0; i < groups[g]; ++i) groupOf[b++] = g;
  R->SubblockGain[0] = R->SubblockGain[1] = R->SubblockGain[2] = 0;
  R->Preflag = 0;
  R->ScalefacScale = 0;
  for (int32_t b = 0; b < EncBMaxBands; ++b) R->Sf[b] = SfZero;
  int32_t valid = 0, minOff = 0;
  for (int32_t b = 0; b < n; ++b)
    if (Offset[b] != SfZero) {
      minOff = valid ? std::min(minOff, Offset[b]) : Offset[b];
      ++valid;
    }
  if (!valid) {
    R->GlobalGain = 0;
    return;
  }
  int32_t G = 0, v[36] = {};
  // Tries the fine scalefactor step first; the coarse one, with twice the reach, is used only when
  // a scalefactor overflows its group.
  for (int32_t s = 0; s <= 1; ++s) {
    const int32_t step = 1 << s, mult = 2 << s;
    G = -minOff;
    int32_t count = 0;
    for (int32_t b = 0; b < n; ++b)
      if (Offset[b] != SfZero && ((Offset[b] + G) % mult + mult) % mult >= step) ++count;
    // When at least half of the bands would be rounded up to a finer step than asked, a shift of
    // the gain moves their remainders down: at scale 1, remainders 2 and 3 become 0 and 1.
    if (count >= valid / 2) G += step;
    for (int32_t b = 0; b < n; ++b) v[b] = Offset[b] != SfZero ? std::max(Offset[b] + G, 0) : 0;
    int32_t sbg[3] = {0, 0, 0};
    int32_t pre = 0;
    if (isShort) {
      for (int32_t w = 0; w < 3; ++w) {
        // Stays -1 for a window without coded bands, which then gets no subblock gain.
        int32_t m = -1;
        for (int32_t b = w; b < n; b += 3)
          if (Offset[b] != SfZero) m = m < 0 ? v[b] : std::min(m, v[b]);
        // The 3-bit field holds at most 7; the rest stays in the window's scalefactors.
        sbg[w] = m > 0 ? std::min(7, m / 8) : 0;
        for (int32_t b = w; b < n; b += 3)
          if (Offset[b] != SfZero) v[b] -= 8 * sbg[w];
      }
    } else if (PreflagAllowed) {
      // The pretab amounts apply to all bands at once, so preflag is possible only if every coded
      // band has at least that much offset to give up.
      bool all = true;
      for (int32_t b = 0; b < n; ++b)
        if (Offset[b] != SfZero && v[b] < MpegAudio::Pretab[b] * mult) all = false;
      if (all) {
        pre = 1;
        for (int32_t b = 0; b < n; ++b)
          if (Offset[b] != SfZero) v[b] -= MpegAudio::Pretab[b] * mult;
      }
    }
    bool overflow = false;
    for (int32_t b = 0; b < n; ++b) {
      if (Offset[b] == SfZero) continue;
      // Rounds to the nearest step, halves upward: an offset of 5 becomes 3 at scale 0 and 1 at
      // scale 1.
      R->Sf[b] = (v[b] + step) >> (s + 1);
      if (R->Sf[b] >= (1 << GroupLimit[groupOf[b]])) overflow = true;
    }
    R->SubblockGain[0] = sbg[0];
    R->SubblockGain[1] = sbg[1];
    R->SubblockGain[2] = sbg[2];
    R->Preflag = pre;
    R->ScalefacScale = s;
    if (!overflow) break;
  }
  // If even the coarse scale overflows, the largest excess c is taken off every scalefactor and
  // the gain falls by the same amount. The overflowing band keeps its step, while bands stopped at
  // 0 become finer than asked. With 18 in a 4-bit group, c is 3 and the gain drops by 12.
  int32_t c = 0;
  for (int32_t b = 0; b < n; ++b)
    if (R->Sf[b] != SfZero) c = std::max(c, R->Sf[b] - ((1 << GroupLimit[groupOf[b]]) - 1));
  for (int32_t b = 0; b < n; ++b)
    if (R->Sf[b] != SfZero) R->Sf[b] = std::max(R->Sf[b] - c, 0);
  G -= c * (2 << R->ScalefacScale);
  R->GlobalGain = std::clamp(G, GainMin, GainMax);
}

// Picks the cheapest of the 16 width pairs that holds every scalefactor; the first two groups
// share one width, the last two the other. Long blocks with widths 3 and 1 cost 11 * 3 + 10 * 1 =
// 43 bits. Returns false when no pair is wide enough.
bool ChooseScalefacCompressMpeg1(EncBChannelRecord* R) {
  const int32_t* groups = GroupLayout(*R);
  int32_t need[4] = {}, b = 0;
  for (int32_t g = 0; g < 4; ++g)
    for (int32_t i = 0; i < groups[g]; ++i, ++b) need[g] = std::max(need[g], BitsOf(std::max(R->Sf[b], 0)));
  int32_t best = -1, bestBits = 0;
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t s1 = MpegAudio::Slen[0][k], s2 = MpegAudio::Slen[1][k];
    if (s1 < need[0] || s1 < need[1] || s2 < need[2] || s2 < need[3]) continue;
    const int32_t bits = (groups[0] + groups[1]) * s1 + (groups[2] + groups[3]) * s2;
    if (best < 0 || bits < bestBits) best = k, bestBits = bits;
  }
  if (best < 0) return false;
  R->ScalefacCompress = best;
  for (int32_t g = 0; g < 4; ++g) {
    R->GroupBands[g] = groups[g];
    R->GroupBits[g] = g < 2 ? MpegAudio::Slen[0][best] : MpegAudio::Slen[1][best];
  }
  return true;
}

// Tries each partition class open to this channel, with the smallest width per partition, and
// keeps the cheapest that fits. Intensity selects classes 3 to 5, which only the second channel of
// an intensity granule may use. Returns false if none fits.
bool ChooseScalefacCompressMpeg2(EncBChannelRecord* R, bool Intensity, const bool* IsBand) {
  const int32_t kind = R->BlockType == BT_SHORT ? 1 : 0;
  int32_t classes[3], count = 0;
  if (Intensity) {
    classes[count++] = 3, classes[count++] = 4, classes[count++] = 5;
  } else if (R->Preflag) {
    classes[count++] = 2;
  } else {
    classes[count++] = 0, classes[count++] = 1;
  }
  int32_t best = -1, bestBits = 0, bestSlen[4] = {};
  for (int32_t ci = 0; ci < count; ++ci) {
    const int32_t cls = classes[ci];
    int32_t slen[4] = {}, b = 0, bits = 0;
    bool fits = true;
    for (int32_t p = 0; p < 4; ++p) {
      const int32_t nb = MpegTables::LsfPartitions[cls][kind][p];
      // With a width of 0 the only value, 0, would itself be the "no position" marker, so
      // intensity partitions take at least one bit.
      int32_t need = Intensity ? 1 : 0;
      for (int32_t i = 0; i < nb; ++i, ++b) {
        // An intensity position must stay below the value that marks "no position".
        const int32_t v = std::max(R->Sf[b], 0) + (IsBand && IsBand[b] ? 1 : 0);
        // For example, position 6 is sized as 7 and takes 3 bits, while position 7 is sized as 8
        // and takes 4, because 7 in 3 bits would be the marker.
        need = std::max(need, BitsOf(v));
      }
      if (nb == 0) need = 0;
      if (need > LsfLimit[cls][p]) fits = false;
      slen[p] = need;
      bits += nb * need;
    }
    if (!fits) continue;
    if (best < 0 || bits < bestBits) {
      best = cls;
      bestBits = bits;
      std::copy(slen, slen + 4, bestSlen);
    }
  }
  if (best < 0) return false;
  const int32_t* s = bestSlen;
  // Packs the widths as mixed-radix digits, which is why LsfLimit must hold. Class 0 ends at 399,
  // class 1 spans 400 to 499 and class 2 500 to 511. The intensity classes divide 0 to 255 at 180
  // and 244, then double it and add the scale bit.
  switch (best) {
    case 0: R->ScalefacCompress = 16 * (5 * s[0] + s[1]) + 4 * s[2] + s[3]; break;
    case 1: R->ScalefacCompress = 400 + 4 * (5 * s[0] + s[1]) + s[2]; break;
    case 2: R->ScalefacCompress = 500 + 3 * s[0] + s[1]; break;
    // Intensity classes with intensity_scale 1: positions step by 2^(-1/2), as analysed.
    case 3: R->ScalefacCompress = 2 * (36 * s[0] + 6 * s[1] + s[2]) + 1; break;
    case 4: R->ScalefacCompress = 2 * (180 + 16 * s[0] + 4 * s[1] + s[2]) + 1; break;
    default: R->ScalefacCompress = 2 * (244 + 3 * s[0] + s[1]) + 1; break;
  }
  for (int32_t p = 0; p < 4; ++p) {
    R->GroupBands[p] = MpegTables::LsfPartitions[best][kind][p];
    R->GroupBits[p] = s[p];
  }
  return true;
}

int32_t ScalefactorBits(const EncBChannelRecord& R) {
  int32_t bits = 0;
  for (int32_t g = 0; g < 4; ++g) bits += R.GroupBands[g] * R.GroupBits[g];
  return bits;
}

}  // namespace EncBQuantiseDetail

using namespace EncBQuantiseDetail;

namespace {

// Sets the intensity positions of the second channel and marks the zero bands below the
// start; IsBand flags the bands that carry a position.
void IntensityPositions(const QuantiseSetup& Setup, const GranuleAnalysis& A, const EncBChannelRecord& Left,
                        EncBChannelRecord& R, bool* IsBand) {
  const EncBChannelAnalysis& a = A.Ch[1];
  const bool isShort = a.BlockType == BT_SHORT;
  const int32_t windows = isShort ? 3 : 1, limit = isShort ? 36 : 21;
  for (int32_t w = 0; w < windows; ++w) {
    // Short bands are interleaved by window, so band 5 of window 2 has index 17, and the coded
    // count is divided by three to get bands per window.
    const int32_t coded = a.CodedBands / windows;
    for (int32_t b = A.IsStart[w]; b < coded; ++b) {
      const int32_t k = b * windows + w;
      if (k >= limit) continue;
      R.Sf[k] = A.IsPos[k];
      IsBand[k] = true;
    }
    // In MPEG-1 a decoder also reads the zero bands just below the start as intensity bands. 7
    // means "no position" there; where the first channel is zero as well, 0 does no harm and can
    // be cheaper. The walk stops at the first nonzero band, whose scalefactor is a real one.
    if (Setup.Version == 0) {
      for (int32_t b = A.IsStart[w] - 1; b >= 0; --b) {
        const int32_t k = b * windows + w;
        if (k >= limit) continue;
        if (R.BandMax[k] != 0) break;
        R.Sf[k] = Left.BandMax[k] != 0 ? 7 : 0;
      }
    }
  }
}

// MPEG-2 and 2.5: the zero bands between the last nonzero band and the start are decoded
// as intensity bands too. Decoders disagree on the value that would mark them as no
// position, so they carry the position that leaves the second channel 21 dB below the
// first (frames with intensity stereo use no mid/side there).
constexpr int32_t QuietRightPosition = 14;
void MarkBelowStart(const GranuleAnalysis& A, EncBChannelRecord& R, bool* IsBand) {
  const EncBChannelAnalysis& a = A.Ch[1];
  const bool isShort = a.BlockType == BT_SHORT;
  const int32_t windows = isShort ? 3 : 1, limit = isShort ? 36 : 21;
  for (int32_t w = 0; w < windows; ++w)
    for (int32_t band = A.IsStart[w] - 1; band >= 0; --band) {
      const int32_t k = band * windows + w;
      if (k >= limit) continue;
      if (R.BandMax[k] != 0) break;
      // 14 is the largest position that 4 bits can carry, as 15 is the marker at that width.
      R.Sf[k] = QuietRightPosition;
      IsBand[k] = true;
    }
}

void SetLayout(const EncBChannelAnalysis& A, EncBChannelRecord& R) {
  R.BlockType = A.BlockType;
  R.BandCount = A.BandCount;
  IVecCopy(A.Start, R.Start, A.BandCount + 1);
  R.CodedEnd = A.Start[A.CodedBands];
}

// The second channel of an intensity granule with nothing quantised: its positions alone.
// Returns its bits, or -1 when no scalefactor compression holds them.
int32_t PositionsOnly(const QuantiseSetup& Setup, const GranuleAnalysis& G, const EncBChannelRecord& Left,
                      EncBChannelRecord& R) {
  const EncBChannelAnalysis& A = G.Ch[1];
  const int32_t nsf = A.BlockType == BT_SHORT ? 36 : 21;
  VecFill(0, R.Q, 576);
  // With no band nonzero, the walks below the start run down to the lowest band and mark all of
  // them.
  VecFill(0, R.BandMax, EncBMaxBands);
  VecFill(uint32_t(SfZero), R.Sf, EncBMaxBands);
  R.SubblockGain[0] = R.SubblockGain[1] = R.SubblockGain[2] = 0;
  R.Preflag = R.ScalefacScale = 0;
  bool isBand[EncBMaxBands] = {};
  IntensityPositions(Setup, G, Left, R, isBand);
  if (Setup.Version != 0) MarkBelowStart(G, R, isBand);
  for (int32_t b = A.CodedBands; b < nsf; ++b) R.Sf[b] = SfZero;
  const bool ok = Setup.Version == 0 ? ChooseScalefacCompressMpeg1(&R) : ChooseScalefacCompressMpeg2(&R, true, isBand);
  if (!ok) return -1;
  const HuffBands hb{R.Start, R.BandCount, R.CodedEnd, R.BlockType};
  return HuffCount(hb, false, R.Q, R.BandMax, &R.Huff) + ScalefactorBits(R);
}

// Encodes one channel into the record, with a result below Ceiling as the aim and Target as the
// number of bits worth spending. It leaves Part23 as the sum of Huffman and scalefactor bits.
void EncodeChannel(const QuantiseSetup& Setup, GranuleAnalysis* G, int32_t Ch, const BandStatsResult& S,
                   int32_t Ceiling, int32_t Target, GranuleRecord* Rec) {
  const EncBChannelAnalysis& A = G->Ch[Ch];
  EncBChannelRecord& R = Rec->Ch[Ch];
  TWork W;
  SetLayout(A, R);
  const int32_t end = R.CodedEnd;
  for (int32_t i = 0; i < end; ++i) {
    const float x = std::fabs(A.Spectrum[i]);
    // This is x^(3/4) by two square roots: 16 gives sqrt(16 * 4) = 8.
    W.X34[i] = std::sqrt(x * std::sqrt(x));
  }
  for (int32_t b = 0; b < A.CodedBands; ++b) W.Max34[b] = std::sqrt(S.Max[b] * std::sqrt(S.Max[b]));
  EstimateOffsets(A, S, W.Offset);
  const bool intensity = Ch == 1 && G->Intensity;
  DeriveScalefactors(A, W.Offset, Setup.Version == 0 && !G->Intensity, &R);
  const int32_t nsf = A.BlockType == BT_SHORT ? 36 : 21;
  for (int32_t b = 0; b < A.BandCount; ++b)
    W.Active[b] = b < A.CodedBands && (b < nsf ? R.Sf[b] != SfZero : W.Offset[b] != SfZero);
  const HuffBands hb{R.Start, R.BandCount, end, R.BlockType};
  int32_t sfBase[EncBMaxBands];
  // The scalefactors that set the step sizes are kept apart, because evaluate overwrites R.Sf with
  // intensity positions.
  std::copy(R.Sf, R.Sf + EncBMaxBands, sfBase);

  // Quantises and counts at the record's gain and scalefactors: the bits, or -1 when a
  // line would pass 8191 (limited to it when Clamp).
  auto evaluate = [&](bool Clamp) -> int32_t {
    // Must come before quantising: BandU reads R.Sf, and positions left by the previous pass would
    // be taken for step offsets.
    IVecCopy(sfBase, R.Sf, EncBMaxBands);
    const int32_t top = QuantiseAll(R, A, W);
    if (top > MaxQuant) {
      if (!Clamp) return -1;
      for (int32_t i = 0; i < end; ++i) W.Mag[i] = std::min(W.Mag[i], MaxQuant);
      for (int32_t b = 0; b < A.CodedBands; ++b) R.BandMax[b] = std::min(R.BandMax[b], MaxQuant);
    }
    bool isBand[EncBMaxBands] = {};
    if (intensity) IntensityPositions(Setup, *G, Rec->Ch[0], R, isBand);
    if (intensity && Setup.Version != 0) MarkBelowStart(*G, R, isBand);
    for (int32_t b = A.CodedBands; b < nsf; ++b) R.Sf[b] = SfZero;
    const bool ok =
        Setup.Version == 0 ? ChooseScalefacCompressMpeg1(&R) : ChooseScalefacCompressMpeg2(&R, intensity, isBand);
    // Scalefactors that cannot be stored count as not fitting, just like an oversized line, so the
    // caller moves on to a coarser setting.
    if (!ok) return -1;
    std::copy(W.Mag, W.Mag + 576, R.Q);
    return HuffCount(hb, Setup.FullSearch, R.Q, R.BandMax, &R.Huff) + ScalefactorBits(R);
  };

  // The rate loop: the gain rises until the granule fits its ceiling.
  int32_t bits;
  for (;;) {
    // Clamping is allowed only at the top gain, where no coarser step remains to bring a large
    // line into range.
    bits = evaluate(R.GlobalGain == GainMax);
    if (bits >= 0 && bits < Ceiling) break;
    if (R.GlobalGain == GainMax) break;
    ++R.GlobalGain;
  }
  if (bits < 0 || bits >= Ceiling) {
    // At the top gain: without scalefactors, then without the highest bands, until it fits.
    for (int32_t b = 0; b < nsf; ++b)
      if (sfBase[b] != SfZero) sfBase[b] = 0;
    // With these cleared BandU is 0 for every band, so all of them use the coarsest quantiser
    // there is.
    R.SubblockGain[0] = R.SubblockGain[1] = R.SubblockGain[2] = 0;
    R.Preflag = 0;
    R.ScalefacScale = 0;
    int32_t cutBand = A.CodedBands;
    for (;;) {
      bits = evaluate(true);
      if (bits >= 0 && bits < Ceiling) break;
      while (cutBand > 0 && !W.Active[cutBand - 1]) --cutBand;
      if (cutBand == 0) {
        // Nothing left to drop: everything is zero. An intensity channel still carries
        // its positions (its ceiling keeps room for them): without them decoders would
        // read its zero scalefactors as positions.
        if (intensity) {
          bits = PositionsOnly(Setup, *G, Rec->Ch[0], R);
          break;
        }
        std::fill(R.Q, R.Q + 576, 0);
        std::fill(R.BandMax, R.BandMax + EncBMaxBands, 0);
        for (int32_t b = 0; b < nsf; ++b) R.Sf[b] = SfZero;
        const bool none[EncBMaxBands] = {};
        if (Setup.Version == 0)
          ChooseScalefacCompressMpeg1(&R);
        else
          ChooseScalefacCompressMpeg2(&R, false, none);
        bits = HuffCount(hb, false, R.Q, R.BandMax, &R.Huff) + ScalefactorBits(R);
        break;
      }
      // Each turn drops the highest band still active, so the loop ends at the latest when none is
      // left.
      W.Active[--cutBand] = false;
      if (cutBand < nsf) sfBase[cutBand] = SfZero;
    }
  } else if (bits < Target && R.GlobalGain > GainMin &&
             std::find(W.Active, W.Active + A.BandCount, true) != W.Active + A.BandCount) {
    // Bits the rate control wants spent but the thresholds left over: finer steps while
    // the granule stays within its share.
    // At most 24 dB below what the thresholds asked for: beyond, the bits only code noise.
    EncBChannelRecord best = R;
    int32_t bestBits = bits;
    // 16 quarter steps of about 1.5 dB make the 24 dB. In variable bitrate the target is 0, so
    // this search is not entered.
    const int32_t floor = std::max(GainMin, R.GlobalGain - 16);
    while (R.GlobalGain > floor) {
      --R.GlobalGain;
      const int32_t b = evaluate(false);
      // The failed attempt has already overwritten lines, scalefactors and Huffman layout, which
      // is why the whole record is saved and put back.
      if (b < 0 || b >= Ceiling || b > Target) break;
      best = R;
      bestBits = b;
    }
    R = best;
    bits = bestBits;
  }
  R.Part23 = bits;
  // Signs back on.
  for (int32_t i = 0; i < end; ++i)
    if (A.Spectrum[i] < 0) R.Q[i] = -R.Q[i];
  for (int32_t i = end; i < 576; ++i) R.Q[i] = 0;
  // The marker must not reach the bitstream; uncoded bands are written as 0.
  for (int32_t b = 0; b < nsf; ++b)
    if (R.Sf[b] == SfZero) R.Sf[b] = 0;
}

}  // namespace

// Encodes all channels of a granule in order: statistics first, then the rate control's shares and
// budget, then the channels, and finally the bits used go back to the rate control.
int32_t EncodeGranule(RateControl* Rc, const QuantiseSetup& Setup, GranuleAnalysis* A, GranuleRecord* R) {
  const int32_t nch = Setup.Channels;
  BandStatsResult stats[2];
  for (int32_t c = 0; c < nch; ++c) BandStats(A->Ch[c], &stats[c]);
  float share[2] = {1, 1};
  if (Rc->Vbr)
    BitDemandVbr(Rc, A, stats, share);
  else
    BitDemandCbr(Rc, A, stats, share);
  const int32_t budget = RcGranuleBudget(Rc);
  int32_t ceiling[2], target[2];
  for (int32_t c = 0; c < nch; ++c) {
    // The channel must stay strictly below its ceiling, so 4096 limits it to 4095, the most that
    // the 12-bit part2_3 length can hold. A budget of 3000 with a share of 0.5 allows 1499 bits.
    ceiling[c] = std::max(0, std::min(4096, int32_t(std::floor(double(budget) * share[c]))));
    target[c] = Rc->Vbr ? 0 : std::min(ceiling[c] - 1, int32_t(Rc->DesiredBits * share[c]));
  }
  if (nch == 2 && A->Intensity) {
    // The intensity channel's positions are room it needs whatever its share: it comes out
    // of the first channel's (with every band of the first counted as coded).
    EncBChannelRecord left, right;
    SetLayout(A->Ch[0], left);
    SetLayout(A->Ch[1], right);
    std::fill(left.BandMax, left.BandMax + EncBMaxBands, 1);
    // A trial run for the size alone; the one added makes up for the strict ceiling. If the
    // positions cannot be stored, the result is 0 and the ceilings stay as they are.
    const int32_t floor = PositionsOnly(Setup, *A, left, right) + 1;
    if (ceiling[1] < floor) {
      ceiling[1] = floor;
      // With a budget of 1000 and 60 bits of positions, the floor is 61 and the first channel may
      // have a ceiling of at most 939. The targets are then lowered to stay below the new
      // ceilings.
      ceiling[0] = std::max(0, std::min(ceiling[0], budget - floor));
      target[0] = std::min(target[0], ceiling[0] - 1);
      target[1] = std::min(target[1], ceiling[1] - 1);
    }
  }
  R->Bits = 0;
  for (int32_t c = 0; c < nch; ++c) {
    EncodeChannel(Setup, A, c, stats[c], ceiling[c], target[c], R);
    R->Bits += R->Ch[c].Part23;
  }
  RcLastBits(Rc, R->Bits);
  return 0;
}
