/*
 * Decides whether a stereo pair is coded as mid and side, and carries out the change.
 * AdvanceMsChannel forms mid and side energies from the analysis spectra, compares their
 * perceptual entropy with that of left and right, and prepares thresholds, energies and ratios per
 * scalefactor band. FinishMsChannel later rotates the transform spectra and hands those values to
 * the two threshold outputs. The band counts stored in the channel link the two calls: intensity
 * stereo may lower them in between, which keeps its bands out of the rotation and the handover.
 */
#include "ms_chan.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "../psycommon/registry.h"
#include "VecLib.h"
#include "psy_chan.h"
#include "psy_conf.h"
#include "thr_chan.h"

namespace {

constexpr float FltMin = 1.1754944e-38f;
constexpr float Sqrt1_2 = 0.70710677f;

// Visits every band overlapping each scalefactor band placed on the spectrum's line axis.
template <class F>
void WalkSfb(const AdaptParam* a, F visit) {
  const float rho = a->Ratio, offset = GetSfbMapOffset();
  int32_t cb = 0;
  for (int32_t s = 0; s < a->SfbCount; ++s) {
    const float lo = rho * float(a->SfbStart[s]) + offset;
    const float hi = rho * float(a->SfbStart[s] + a->SfbWidth[s]) + offset;
    while (cb < a->Bands && float(a->Start[cb + 1]) <= lo) ++cb;
    // The inner index starts again at cb because one model band may reach into two scalefactor
    // bands. cb itself only moves forward, which requires ascending scalefactor starts.
    for (int32_t i = cb; i < a->Bands && float(a->Start[i]) < hi; ++i) {
      const float overlap = std::min(float(a->Start[i + 1]), hi) - std::max(float(a->Start[i]), lo);
      if (overlap > 0) visit(s, i, overlap);
    }
  }
}

// Picks whole complex values line by line, so the result may mix both channels; a tie goes to the
// left one.
void Louder(const float* l, const float* r, int32_t lines, float* out) {
  for (int32_t k = 0; k < lines; ++k) {
    const float el = l[2 * k] * l[2 * k] + l[2 * k + 1] * l[2 * k + 1];
    const float er = r[2 * k] * r[2 * k] + r[2 * k + 1] * r[2 * k + 1];
    const float* src = el >= er ? l : r;
    out[2 * k] = src[2 * k];
    out[2 * k + 1] = src[2 * k + 1];
  }
}

void MidSideBands(const CbParam* cb, const float* l, const float* r, float* mid, float* side) {
  for (int32_t b = 0; b < cb->Bands; ++b) {
    float m = 0, s = 0;
    for (int32_t k = cb->Start[b], end = k + cb->Width[b]; k < end; ++k) {
      const float sr = l[2 * k] + r[2 * k], si = l[2 * k + 1] + r[2 * k + 1];
      const float dr = l[2 * k] - r[2 * k], di = l[2 * k + 1] - r[2 * k + 1];
      m += sr * sr + si * si;
      s += dr * dr + di * di;
    }
    // Halving gives the energies of (l + r) / sqrt(2) and (l - r) / sqrt(2), so mid plus side
    // equals left plus right. With l = r = 1 the mid energy is 2 and the side energy 0.
    mid[b] = m / 2;
    side[b] = s / 2;
  }
}

void Block(const CbParam* cb, const float* l, const float* r, const float* thrL, const float* thrR, MsBlock* b) {
  Louder(l, r, cb->Start[cb->Bands], b->Louder);
  MidSideBands(cb, l, r, b->MidE, b->SideE);
  // Mid and side share the stricter of the two channel thresholds, because noise in either one
  // reaches both outputs.
  FVecMin(thrL, thrR, b->Thr, cb->Bands);
}

}  // namespace

// An average weighted by overlap, for quantities such as tonality that do not add up across bands.
// A scalefactor band that meets no model band gets 0.
void SfbMeanFromBands(const AdaptParam* Adapt, const float* Values, const int32_t* Widths, float* Out) {
  float weight[LongSfbCount + 1] = {};
  std::fill(Out, Out + Adapt->SfbCount, 0.0f);
  (void)Widths;
  WalkSfb(Adapt, [&](int32_t s, int32_t i, float overlap) {
    Out[s] += Values[i] * overlap;
    weight[s] += overlap;
  });
  for (int32_t s = 0; s < Adapt->SfbCount; ++s) Out[s] = weight[s] > 0 ? Out[s] / weight[s] : 0.0f;
}

void SfbSumFromBands(const AdaptParam* Adapt, const float* Values, const int32_t* Widths, float* Out) {
  std::fill(Out, Out + Adapt->SfbCount, 0.0f);
  // Each model band spreads its value evenly over its width, so energy is shared out: a value of
  // 10 over width 4 adds 2.5 for an overlap of 1.
  WalkSfb(Adapt, [&](int32_t s, int32_t i, float overlap) { Out[s] += Values[i] * overlap / float(Widths[i]); });
}

ErrorRecord* CreateMsChannel(MsChannel** Out, PsyConf* Conf) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  auto* c = new (std::nothrow) MsChannel();
  if (!c) return ENCA_ERROR("out of memory");
  ErrorRecord* e = nullptr;
  if (!GetCbBlockParam(Conf, &c->CbLong, &c->CbShort))
    e = ENCA_ERROR("GetCbBlockParam() failed");
  else if (!GetPsyBlockParam(Conf, &c->PsyLong, &c->PsyShort))
    e = ENCA_ERROR("GetPsyBlockParam() failed");
  else if (!GetAdaptBlockParam(Conf, &c->AdaptLong, &c->AdaptShort))
    e = ENCA_ERROR("GetAdaptBlockParam() failed");
  if (e) {
    delete c;
    return e;
  }
  c->RateClass = GetSampleRateClass(Conf);
  PrmGetFlag("starving", "perform starving", nullptr, &c->Starving);
  *Out = c;
  return nullptr;
}

void DeleteMsChannel(MsChannel* Channel) { delete Channel; }

int32_t GetMsDecision(const MsChannel* Channel) { return Channel->Decision; }

int32_t AdvanceMsChannel(MsChannel* Channel, int32_t GranuleIndex, PsyChannel* Left, PsyChannel* Right,
                         ThresholdChannel* LeftThr, ThresholdChannel* RightThr, int32_t BlockType) {
  MsChannel& c = *Channel;
  c.BlockType = BlockType;
  // The long bands are measured for every block type, as the entropy decision below rests on them
  // even in short blocks.
  Block(c.CbLong, GetFifoBufferFrame(Left->LongSpectra, 0), GetFifoBufferFrame(Right->LongSpectra, 0),
        LeftThr->Long.Thr, RightThr->Long.Thr, &c.Long);
  const bool shortBlocks = BlockType == BLOCK_SHORT || BlockType == BLOCK_MIXED_SHORT;
  if (shortBlocks)
    for (int32_t i = 0; i < 3; ++i)
      Block(c.CbShort, GetFifoBufferFrame(Left->ShortSpectra, 6 - i), GetFifoBufferFrame(Right->ShortSpectra, 6 - i),
            LeftThr->Short[i].Thr, RightThr->Short[i].Thr, &c.Short[i]);
  c.PeMid = BandPerceptualEntropy(c.CbLong, c.Long.MidE, c.Long.Thr);
  c.PeSide = BandPerceptualEntropy(c.CbLong, c.Long.SideE, c.Long.Thr);
  // Leaving mid/side takes a larger cost than entering it. With 100 for left plus right, a mid
  // plus side of 150 keeps mid/side after a mid/side vote but does not start it.
  const float factor = c.PrevDecision ? 1.6f : 1.4f;
  const int32_t ms = c.PeMid + c.PeSide < factor * (LeftThr->Long.Pe + RightThr->Long.Pe) ? 1 : 0;
  // Every granule's vote sets the next factor, but only granule 0 changes Decision, so the later
  // granule of a frame follows the first.
  c.PrevDecision = ms;
  if (GranuleIndex == 0) c.Decision = ms;
  // The counts are cleared before the early return, so left/right coding leaves no counts from an
  // earlier granule.
  c.LongCount = 0;
  c.ShortFirst = 0;
  c.ShortCount[0] = c.ShortCount[1] = c.ShortCount[2] = 0;
  c.StarvedLines = 0;
  if (!c.Decision || BlockType > BLOCK_MIXED_STOP || BlockType < 0) return 0;

  if (BlockType != BLOCK_SHORT) {
    MapCbToSfb(c.AdaptLong, c.Long.Thr, c.Long.MidE, c.Long.Louder, c.MidThr, c.MidEnergy, c.MidRatio);
    MapCbToSfb(c.AdaptLong, c.Long.Thr, c.Long.SideE, c.Long.Louder, c.SideThr, c.SideEnergy, c.SideRatio);
    SfbMeanFromBands(c.AdaptLong, LeftThr->Long.Tb, c.CbLong->Width, c.Tonality);
    SfbMeanFromBands(c.AdaptLong, RightThr->Long.Tb, c.CbLong->Width, c.RightTonality);
    // The more tonal channel wins, which makes Starve more cautious in that band.
    FVecMax(c.Tonality, c.RightTonality, c.Tonality, c.AdaptLong->SfbCount);
    c.LongCount = BlockType == BLOCK_MIXED_SHORT ? (c.RateClass == 0 ? 8 : 6) : LongSfbCount;
  }
  if (shortBlocks) {
    for (int32_t i = 0; i < 3; ++i) {
      MapCbToSfb(c.AdaptShort, c.Short[i].Thr, c.Short[i].MidE, c.Short[i].Louder, c.ShortMidThr[i],
                 c.ShortMidEnergy[i], c.ShortMidRatio[i]);
      MapCbToSfb(c.AdaptShort, c.Short[i].Thr, c.Short[i].SideE, c.Short[i].Louder, c.ShortSideThr[i],
                 c.ShortSideEnergy[i], c.ShortSideRatio[i]);
    }
    c.ShortFirst = BlockType == BLOCK_MIXED_SHORT ? 3 : 0;
    // In a mixed block the 10 bands start at ShortFirst, so the count is relative to 3 and not to
    // band 0.
    c.ShortCount[0] = c.ShortCount[1] = c.ShortCount[2] = BlockType == BLOCK_MIXED_SHORT ? 10 : ShortSfbCount;
  }
  return 0;
}

namespace {

void Rotate(float* l, float* r) {
  // Both inputs are copied first because the outputs overwrite them. The factor keeps the total
  // energy of the pair.
  const float a = *l, b = *r;
  *l = (a + b) * Sqrt1_2;
  *r = (a - b) * Sqrt1_2;
}

// Clears side line pairs that the mid lines mask, in the long bands from 8 on.
void Starve(MsChannel& c, float* mid, float* side) {
  const int32_t* start = c.PsyLong->Sfb.Start;
  const int32_t last = std::min(c.LongCount, c.AdaptLong->SfbCount) - 1;
  for (int32_t b = 8; b <= last; ++b) {
    // The tonality of the next band counts too; the last band has no neighbour and uses its own.
    const float e = b < last ? std::max(c.Tonality[b], c.Tonality[b + 1]) : c.Tonality[b];
    float em = 0, es = 0;
    for (int32_t k = start[b]; k < start[b + 1]; ++k) {
      em += mid[k] * mid[k];
      es += side[k] * side[k];
    }
    // This equals 3 es / (2 es + em): equal energies give 1, while em = 8 and es = 1 give 0.3.
    // Squared below, it lowers the limit quickly for a weak side. FltMin avoids dividing zero by
    // zero.
    const float t = 3 * es / (es + std::max(es + em, FltMin));
    const float f = (1 - e) * c.MidRatio[b] * t * t;
    // Works on pairs inside the band; the last line of a band with an odd width is left alone.
    for (int32_t k = start[b]; k + 1 < start[b + 1]; k += 2) {
      const float sp = side[k] * side[k] + side[k + 1] * side[k + 1];
      const float mp = mid[k] * mid[k] + mid[k + 1] * mid[k + 1];
      if (sp < f * (sp + mp)) {
        side[k] = side[k + 1] = 0;
        c.StarvedLines += 2;
      }
    }
  }
}

}  // namespace

// Must follow any intensity step, which needs the spectra and ratios still as left and right and
// may reduce the counts used here. Without a mid/side decision nothing is changed.
int32_t FinishMsChannel(MsChannel* Channel, TransformChannel* Left, TransformChannel* Right, ThresholdChannel* LeftThr,
                        ThresholdChannel* RightThr) {
  MsChannel& c = *Channel;
  if (!c.Decision || c.BlockType < 0 || c.BlockType > BLOCK_MIXED_STOP) return 0;
  Left->MsCoded = Right->MsCoded = 1;
  float* l = Left->Spectrum;
  float* r = Right->Spectrum;
  const int32_t* longStart = c.PsyLong->Sfb.Start;
  const int32_t* shortStart = c.PsyShort->Sfb.Start;
  const int32_t type = c.BlockType;
  // Rotation runs to the start line of band LongCount, so a count lowered by intensity stereo
  // leaves the merged lines alone.
  if (type != BLOCK_SHORT)
    for (int32_t k = 0; k < longStart[c.LongCount]; ++k) Rotate(l + k, r + k);
  if (type == BLOCK_SHORT || type == BLOCK_MIXED_SHORT)
    for (int32_t w = 0; w < 3; ++w)
      for (int32_t k = shortStart[c.ShortFirst]; k < shortStart[c.ShortFirst + c.ShortCount[w]]; ++k)
        Rotate(l + 3 * k + w, r + 3 * k + w);
  if (c.Starving && type != BLOCK_SHORT && type != BLOCK_MIXED_SHORT) Starve(c, l, r);

  // Hand over the mid values to the left channel and the side values to the right one.
  ThresholdOutput* ol = GetThresholdOutput(LeftThr);
  ThresholdOutput* orr = GetThresholdOutput(RightThr);
  // The left/right values are overwritten in place, so AdvanceCodChannel then weighs the rotated
  // spectrum against matching ratios. The band limit differs from the rotation's, because the
  // mapped tables are filled for SfbCount bands only.
  if (type != BLOCK_SHORT)
    for (int32_t b = 0; b < std::min(c.LongCount, c.AdaptLong->SfbCount); ++b) {
      ol->LongThreshold[b] = c.MidThr[b];
      ol->LongEnergy[b] = c.MidEnergy[b];
      ol->LongRatio[b] = c.MidRatio[b];
      orr->LongThreshold[b] = c.SideThr[b];
      orr->LongEnergy[b] = c.SideEnergy[b];
      orr->LongRatio[b] = c.SideRatio[b];
    }
  if (type == BLOCK_SHORT || type == BLOCK_MIXED_SHORT)
    for (int32_t w = 0; w < 3; ++w)
      for (int32_t b = c.ShortFirst; b < std::min(c.ShortFirst + c.ShortCount[w], c.AdaptShort->SfbCount); ++b) {
        ol->ShortThreshold[w][b] = c.ShortMidThr[w][b];
        ol->ShortEnergy[w][b] = c.ShortMidEnergy[w][b];
        ol->ShortRatio[w][b] = c.ShortMidRatio[w][b];
        orr->ShortThreshold[w][b] = c.ShortSideThr[w][b];
        orr->ShortEnergy[w][b] = c.ShortSideEnergy[w][b];
        orr->ShortRatio[w][b] = c.ShortSideRatio[w][b];
      }
  return 0;
}
