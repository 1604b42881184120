// Engine A's stereo decisions: mid/side on identical and silent channels, its hysteresis
// and the frame's shared decision, the mid/side rotation and hand-over; intensity stereo's
// bit estimates, start bands with their budget and hysteresis, positions and scales in
// both rule sets, and a whole granule rewritten above the start.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enca/psy/is_chan.h"
#include "enca/psy/ms_chan.h"
#include "enca/psy/psy_chan.h"
#include "enca/psy/psy_conf.h"
#include "enca/psy/thr_chan.h"
#include "enca/psycommon/registry.h"

namespace {

// Both channels of a stereo model at 44100 Hz, 64000 bit/s per channel.
struct Pair {
  PsyConf* Conf = nullptr;
  PsyChannel* Psy[2] = {};
  ThresholdChannel* Thr[2] = {};
  TransformChannel* Tra[2] = {};
  MsChannel* Ms = nullptr;
  IsChannel* Is = nullptr;
  Pair() {
    EXPECT_EQ(CreatePsyConf(&Conf, 44100, 64000, true), nullptr);
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(CreatePsyChannel(&Psy[c], Conf), nullptr);
      EXPECT_EQ(CreateThresholdChannel(&Thr[c], Conf), nullptr);
      EXPECT_EQ(CreateTransformChannel(&Tra[c], Conf), nullptr);
    }
    EXPECT_EQ(CreateMsChannel(&Ms, Conf), nullptr);
    EXPECT_EQ(CreateIsChannel(&Is, Conf), nullptr);
  }
  ~Pair() {
    DeleteIsChannel(Is);
    DeleteMsChannel(Ms);
    for (int32_t c = 0; c < 2; ++c) {
      DeleteTransformChannel(Tra[c]);
      DeleteThresholdChannel(Thr[c]);
      DeletePsyChannel(Psy[c]);
    }
    DeletePsyConf(Conf);
  }
  // The analysis and thresholds of one granule, then the mid/side decision.
  void Analyse(const float* l, const float* r, int32_t granule, int32_t type = 0) {
    AdvancePsyChannel(Psy[0], l);
    AdvancePsyChannel(Psy[1], r);
    for (int32_t c = 0; c < 2; ++c) {
      AdvanceTransformChannel(Tra[c], Psy[c], type);
      AdvanceThresholdChannel(Thr[c], Psy[c], type);
    }
    AdvanceMsChannel(Ms, granule, Psy[0], Psy[1], Thr[0], Thr[1], type);
  }
};

std::vector<float> StereoNoise(size_t n, float a, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-a, a);
  std::vector<float> v(n);
  for (float& x : v) x = d(g);
  return v;
}

TEST(EncaStereo, MidSideDecision) {
  Pair p;
  ASSERT_NE(p.Ms, nullptr);
  // Silence: every perceptual entropy is 0 and the granule stays left/right.
  const std::vector<float> zero(576, 0.0f);
  p.Analyse(zero.data(), zero.data(), 0);
  EXPECT_EQ(GetMsDecision(p.Ms), 0);
  // Identical channels: no side energy, mid/side.
  const std::vector<float> x = StereoNoise(576 * 4, 8000, 1);
  for (int32_t g = 0; g < 4; ++g) p.Analyse(x.data() + 576 * g, x.data() + 576 * g, g % 2);
  for (int32_t b = 0; b < p.Thr[0]->CbLong->Bands; ++b) EXPECT_EQ(p.Ms->Long.SideE[b], 0) << b;
  EXPECT_EQ(p.Ms->PeSide, 0);
  EXPECT_GT(p.Ms->PeMid, 0);
  EXPECT_LT(p.Ms->PeMid, 2.8f * p.Thr[0]->Long.Pe);
  EXPECT_EQ(GetMsDecision(p.Ms), 1);

  // Hysteresis: a sum of 1.5 times pe_left + pe_right switches only after a mid/side granule.
  const float sum = p.Ms->PeMid + p.Ms->PeSide;
  for (int32_t prev : {0, 1}) {
    p.Ms->PrevDecision = prev;
    p.Thr[0]->Long.Pe = p.Thr[1]->Long.Pe = sum / 1.5f / 2;
    AdvanceMsChannel(p.Ms, 0, p.Psy[0], p.Psy[1], p.Thr[0], p.Thr[1], 0);
    EXPECT_EQ(GetMsDecision(p.Ms), prev) << prev;
  }
  // The second granule of a frame follows the first one's decision.
  p.Thr[0]->Long.Pe = p.Thr[1]->Long.Pe = sum;  // would be mid/side
  p.Ms->Decision = 0;
  AdvanceMsChannel(p.Ms, 1, p.Psy[0], p.Psy[1], p.Thr[0], p.Thr[1], 0);
  EXPECT_EQ(GetMsDecision(p.Ms), 0);
  EXPECT_EQ(p.Ms->PrevDecision, 1);
}

TEST(EncaStereo, MidSideRotationAndHandOver) {
  Pair p;
  ASSERT_NE(p.Ms, nullptr);
  const std::vector<float> x = StereoNoise(576 * 3, 8000, 2), y = StereoNoise(576 * 3, 300, 3);
  std::vector<float> r(x.size());
  for (size_t i = 0; i < x.size(); ++i) r[i] = x[i] + y[i];
  for (int32_t g = 0; g < 3; ++g) p.Analyse(x.data() + 576 * g, r.data() + 576 * g, 0);
  ASSERT_EQ(GetMsDecision(p.Ms), 1);
  for (int32_t c = 0; c < 2; ++c) std::fill_n(p.Tra[c]->Spectrum, 576, 1.0f);
  p.Tra[1]->Spectrum[5] = 3;
  FinishMsChannel(p.Ms, p.Tra[0], p.Tra[1], p.Thr[0], p.Thr[1]);
  EXPECT_EQ(p.Tra[0]->MsCoded, 1);
  EXPECT_EQ(p.Tra[1]->MsCoded, 1);
  EXPECT_FLOAT_EQ(p.Tra[0]->Spectrum[0], 1.4142135f);
  EXPECT_EQ(p.Tra[1]->Spectrum[0], 0);
  EXPECT_EQ(p.Tra[1]->Spectrum[575], 0);
  EXPECT_FLOAT_EQ(p.Tra[1]->Spectrum[5], -2 * 0.70710677f);
  const ThresholdOutput* ol = GetThresholdOutput(p.Thr[0]);
  const ThresholdOutput* orr = GetThresholdOutput(p.Thr[1]);
  for (int32_t b = 0; b < 21; ++b) {
    EXPECT_EQ(ol->LongRatio[b], p.Ms->MidRatio[b]) << b;
    EXPECT_EQ(orr->LongEnergy[b], p.Ms->SideEnergy[b]) << b;
  }
  // A left/right frame is left alone.
  p.Ms->Decision = 0;
  std::fill_n(p.Tra[0]->Spectrum, 576, 1.0f);
  p.Tra[0]->MsCoded = 0;
  FinishMsChannel(p.Ms, p.Tra[0], p.Tra[1], p.Thr[0], p.Thr[1]);
  EXPECT_EQ(p.Tra[0]->Spectrum[0], 1);
  EXPECT_EQ(p.Tra[0]->MsCoded, 0);
}

TEST(EncaStereo, StarvingClearsWeakSideLines) {
  // A side signal 12 dB below the mid one, once the pre-echo control has let go of the
  // silence before the signal: with "starving" its weak line pairs from long band 8 on
  // are cleared and counted; without it nothing is.
  const std::vector<float> x = StereoNoise(576 * 6, 8000, 6), y = StereoNoise(576 * 6, 2000, 7);
  std::vector<float> r(x.size());
  for (size_t i = 0; i < x.size(); ++i) r[i] = x[i] + y[i];
  for (bool starving : {false, true}) {
    ASSERT_EQ(PrmInit(), PRM_OK);
    if (starving) {
      ASSERT_EQ(PrmSetParam("starving", ""), PRM_OK);
    }
    Pair p;
    PrmDone();
    ASSERT_NE(p.Ms, nullptr);
    EXPECT_EQ(p.Ms->Starving, starving ? 1 : 0);
    for (int32_t g = 0; g < 6; ++g) p.Analyse(x.data() + 576 * g, r.data() + 576 * g, 0);
    ASSERT_EQ(GetMsDecision(p.Ms), 1);
    FinishMsChannel(p.Ms, p.Tra[0], p.Tra[1], p.Thr[0], p.Thr[1]);
    const int32_t* start = GetPsyParam(p.Conf, 0)->Sfb.Start;
    int32_t zeros = 0;
    for (int32_t n = start[8]; n < 576; ++n) zeros += p.Tra[1]->Spectrum[n] == 0;
    if (starving) {
      EXPECT_GT(p.Ms->StarvedLines, 0);
      EXPECT_EQ(p.Ms->StarvedLines % 2, 0);
      EXPECT_GE(zeros, p.Ms->StarvedLines);
    } else {
      EXPECT_EQ(p.Ms->StarvedLines, 0);
    }
    for (int32_t n = 0; n < start[8]; ++n) EXPECT_NE(p.Tra[1]->Spectrum[n], 0) << "below band 8: " << n;
  }
}

TEST(EncaStereo, BandMeansAndSums) {
  const int32_t sfbWidth[2] = {4, 4}, sfbStart[3] = {0, 4, 8};
  AdaptParam a{};
  a.SfbCount = 2;
  a.SfbWidth = sfbWidth;
  a.SfbStart = sfbStart;
  a.Bands = 3;
  const int32_t w[3] = {2, 2, 2};
  for (int32_t i = 0; i < 3; ++i) a.Width[i] = 2, a.Start[i + 1] = a.Start[i] + 2;
  a.Ratio = 1;
  const float v[3] = {4, 8, 2};
  float mean[2], sum[2];
  // Band 0 at [0.5, 4.5): 1.5 of cb 0, 2 of cb 1, 0.5 of cb 2. Band 1 at [4.5, 8.5): 1.5 of cb 2.
  SfbMeanFromBands(&a, v, w, mean);
  SfbSumFromBands(&a, v, w, sum);
  EXPECT_FLOAT_EQ(mean[0], (1.5f * 4 + 2 * 8 + 0.5f * 2) / 4);
  EXPECT_FLOAT_EQ(mean[1], 2);
  EXPECT_FLOAT_EQ(sum[0], 0.75f * 4 + 8 + 0.25f * 2);
  EXPECT_FLOAT_EQ(sum[1], 0.75f * 2);
  a.Bands = 0;  // nothing overlaps
  SfbMeanFromBands(&a, v, w, mean);
  EXPECT_EQ(mean[0], 0);
}

TEST(EncaStereo, IntensityBitEstimates) {
  const int32_t widths[5] = {2, 1, 1, 1, 1}, starts[5] = {0, 2, 3, 4, 5};
  const float values[6] = {1, 1, 2, 3, 4, 5};
  const float ratios[5] = {0.25f, 2, 0.25f, 2, 3};
  int32_t bits[5];
  SfbBitsFromLines(ratios, values, 5, widths, starts, bits);
  // Band 0: e = 2 / (2 x 0.25) = 4, bits = 0.5 + 2 log2(4 + 1.5).
  EXPECT_EQ(bits[0], int32_t(0.5 + 2 * std::log2(5.5)));
  EXPECT_EQ(bits[3], 0) << "trailing ratios above 1";
  EXPECT_EQ(bits[4], 0);
  EXPECT_GT(bits[1], 0) << "a ratio above 1 before a smaller one stays";
  // The running product is folded into logarithms: a wide band of large values stays finite.
  std::vector<float> big(400, 1e6f);
  const int32_t w400[1] = {400}, s0[1] = {0};
  const float tiny[1] = {1e-9f};
  int32_t b400[1];
  SfbBitsFromLines(tiny, big.data(), 1, w400, s0, b400);
  EXPECT_EQ(b400[0], int32_t(0.5 + 400 * std::log2(400 / (400 * 1e12 * 1e-9 + 1e-36) * 1e12 + 1.5)));

  const float r2[3] = {0.5f, 1, 0.9f};
  const int32_t w2[3] = {4, 4, 1};
  SfbBitsFromRatio(r2, 3, w2, bits);
  EXPECT_EQ(bits[0], 2);  // 0.5 + 4 - 2.32
  EXPECT_EQ(bits[1], 0);
  EXPECT_EQ(bits[2], 0);
}

TEST(EncaStereo, IntensityStartBands) {
  // 64000 bit/s per channel at 44100 Hz: B = 1671, long budget 1318.
  int32_t l[LongSfbCount], r[LongSfbCount], louder[LongSfbCount];
  for (int32_t b = 0; b < 21; ++b) l[b] = louder[b] = 60, r[b] = 3;
  l[0] = 60 - 5;  // sum 1318: fits, start 21
  EXPECT_EQ(LongIsStart(l, r, louder, 64000, 44100, 21), 21);
  l[0] = 60;  // sum 1323, target 1320: one band of 3 bits saved
  EXPECT_EQ(LongIsStart(l, r, louder, 64000, 44100, 21), 20);
  for (int32_t b = 0; b < 21; ++b) l[b] = louder[b] = 300, r[b] = 10;
  EXPECT_EQ(LongIsStart(l, r, louder, 64000, 44100, 21), 9) << "never below 9";

  // Hysteresis: a new start one or two bands away keeps the previous one.
  int32_t prev = -1;
  EXPECT_EQ(IsStartHysteresis(&prev, 15, 21), 15);
  EXPECT_EQ(IsStartHysteresis(&prev, 13, 21), 15);
  EXPECT_EQ(IsStartHysteresis(&prev, 17, 21), 15);
  EXPECT_EQ(IsStartHysteresis(&prev, 12, 21), 12);
  EXPECT_EQ(IsStartHysteresis(&prev, 21, 21), 21) << "the band count itself is taken";

  // Short blocks: budget 0.8 (B - 120) = 1240, a common start from 12 down, never below 7.
  int32_t sl[3][LongSfbCount] = {}, sr[3][LongSfbCount] = {}, sd[3][LongSfbCount] = {};
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < 12; ++b) sl[w][b] = sd[w][b] = 30, sr[w][b] = 10;
  int32_t starts[3];
  ShortIsStart(sl, sr, sd, 64000, 44100, 12, starts);  // sum 1440, target 1320
  EXPECT_EQ(starts[0], 8);                             // four bands of 30 bits saved
  EXPECT_EQ(starts[2], 8);
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < 12; ++b) sr[w][b] = 100;
  ShortIsStart(sl, sr, sd, 64000, 44100, 12, starts);
  EXPECT_EQ(starts[1], 7);
}

TEST(EncaStereo, IntensityPositions) {
  const float el[6] = {4, 1, 1, 0, 1, 0.0025f}, er[6] = {4, 0, 0.001f, 1, 1.21f, 1};
  float es[6];
  for (int32_t i = 0; i < 6; ++i) es[i] = (std::sqrt(el[i]) + std::sqrt(er[i])) * (std::sqrt(el[i]) + std::sqrt(er[i]));
  int32_t pos[6];
  float scale[7];
  IsPositionsMpeg1(el, er, es, 6, pos, scale);
  // Identical: atan(1) x 12 / pi = 3, scale 1. Silent right: 6 only when y >= 33.
  const int32_t want1[6] = {3, 6, 5, 0, 3, 1};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(pos[i], want1[i]) << i;
  EXPECT_FLOAT_EQ(scale[0], 1);
  EXPECT_EQ(scale[6], scale[5]) << "the band after the last copies its scale";
  // The lower rates: positions by the log ratio.
  const float ml[5] = {1, 4, 1, 1, 1.1f}, mr[5] = {1, 1, 4, 1.2f, 1}, ms[5] = {4, 9, 9, 4, 4};
  IsPositionsMpeg2(ml, mr, ms, 5, pos, scale);
  const int32_t want2[5] = {0, 6, 5, 1, 0};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(pos[i], want2[i]) << i;
  EXPECT_FLOAT_EQ(scale[1], std::sqrt(4.0f / 9));
}

TEST(EncaStereo, IntensityGranule) {
  Pair p;
  ASSERT_NE(p.Is, nullptr);
  // Identical channels: every band coherent, scale 1, position 3.
  const std::vector<float> x = StereoNoise(576 * 4, 8000, 4);
  for (int32_t g = 0; g < 4; ++g) p.Analyse(x.data() + 576 * g, x.data() + 576 * g, 0);
  float left[576], right[576];
  std::copy_n(p.Tra[0]->Spectrum, 576, left);
  std::copy_n(p.Tra[1]->Spectrum, 576, right);
  AdvanceIsChannel(p.Is, p.Ms, p.Psy[0], p.Psy[1], p.Thr[0], p.Thr[1], p.Tra[0], p.Tra[1], 0);
  const IsOutput* o = GetIsOutput(p.Is);
  ASSERT_GE(o->LongStart, 9);
  ASSERT_LE(o->LongStart, 21);
  EXPECT_EQ(o->LongCount, 21 - o->LongStart);
  EXPECT_EQ(p.Tra[0]->IsCoded, 1);
  EXPECT_EQ(p.Tra[1]->IsCoded, 1);
  EXPECT_EQ(p.Ms->LongCount, o->LongStart);
  const int32_t* start = GetPsyParam(p.Conf, 0)->Sfb.Start;
  for (int32_t b = o->LongStart; b < 21; ++b) {
    EXPECT_EQ(o->LongPosition[b], 3) << b;
    EXPECT_NEAR(p.Is->Long.Scale[b], 1, 1e-3) << b;
  }
  for (int32_t n = start[o->LongStart]; n < 576; ++n) {
    ASSERT_EQ(p.Tra[1]->Spectrum[n], 0) << n;
    ASSERT_NEAR(p.Tra[0]->Spectrum[n], 2 * left[n], 1e-3 * (1 + std::abs(left[n]))) << n;
  }
  for (int32_t n = 0; n < start[o->LongStart]; ++n) ASSERT_EQ(p.Tra[1]->Spectrum[n], right[n]) << n;
  // The spectra stay finite after the mid/side step that follows.
  FinishMsChannel(p.Ms, p.Tra[0], p.Tra[1], p.Thr[0], p.Thr[1]);
  for (int32_t n = 0; n < 576; ++n) ASSERT_TRUE(std::isfinite(p.Tra[0]->Spectrum[n]));

  // A short granule: one start for the three windows, the previous long start cleared.
  p.Analyse(x.data(), x.data(), 0, 2);
  AdvanceIsChannel(p.Is, p.Ms, p.Psy[0], p.Psy[1], p.Thr[0], p.Thr[1], p.Tra[0], p.Tra[1], 2);
  EXPECT_EQ(p.Is->PrevLongStart, -1);
  EXPECT_GE(o->ShortStart[0], 7);
  EXPECT_EQ(o->ShortStart[0], o->ShortStart[2]);
  EXPECT_EQ(o->ShortCount[1], 12 - o->ShortStart[1]);
  const int32_t* ss = GetPsyParam(p.Conf, 2)->Sfb.Start;
  for (int32_t k = ss[o->ShortStart[0]]; k < 192; ++k)
    for (int32_t w = 0; w < 3; ++w) ASSERT_EQ(p.Tra[1]->Spectrum[3 * k + w], 0) << k;

  // A mixed short granule at 44100 Hz: 8 long bands, which never lower their start, and
  // short starts of at least 3; mid/side then hands over from short band 3.
  p.Analyse(x.data(), x.data(), 0, 5);
  AdvanceIsChannel(p.Is, p.Ms, p.Psy[0], p.Psy[1], p.Thr[0], p.Thr[1], p.Tra[0], p.Tra[1], 5);
  EXPECT_EQ(o->LongStart, 8);
  EXPECT_EQ(o->LongCount, 0);
  for (int32_t w = 0; w < 3; ++w) {
    EXPECT_GE(o->ShortStart[w], 3);
    EXPECT_EQ(p.Ms->ShortCount[w], o->ShortStart[w] - 3);
  }
  EXPECT_EQ(p.Ms->ShortFirst, 3);
  FinishMsChannel(p.Ms, p.Tra[0], p.Tra[1], p.Thr[0], p.Thr[1]);
  for (int32_t n = 0; n < 576; ++n) ASSERT_TRUE(std::isfinite(p.Tra[0]->Spectrum[n])) << n;
}

}  // namespace
