// Engine A's masking thresholds: the five unpredictability measures on known spectra, a
// silent granule, a steady sine against noise through the whole analysis, the pre-echo
// FIFO without tonality, the perceptual entropy, the mapping to scalefactor bands with its
// line offset, and the caps between long and short blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enca/psy/psy_chan.h"
#include "enca/psy/psy_conf.h"
#include "enca/psy/thr_chan.h"
#include "enca/psycommon/chaosmes.h"
#include "enca/psycommon/registry.h"

namespace {

// Three spectra of 16 lines: a steady tone at line 8 (phase advancing by 0.9 per block),
// small noise elsewhere, line 3 empty in every spectrum.
struct ToneSpectra {
  float X[3][32] = {};  // two back, one back, current
  ToneSpectra() {
    std::mt19937 g(5);
    std::uniform_real_distribution<float> d(-0.01f, 0.01f);
    for (int32_t t = 0; t < 3; ++t) {
      for (int32_t k = 0; k < 32; ++k) X[t][k] = d(g);
      X[t][16] = 100 * std::cos(0.3f + 0.9f * t);
      X[t][17] = 100 * std::sin(0.3f + 0.9f * t);
      X[t][6] = X[t][7] = 0;
    }
  }
};

TEST(EncaThreshold, ChaosMethods) {
  const ToneSpectra s;
  for (int32_t method = 0; method <= 4; ++method) {
    float out[16];
    ASSERT_EQ(CalculateChaosMeasure(s.X[0], s.X[1], s.X[2], 16, 0, 0.7f, method, out), 1);
    EXPECT_LT(out[8], 0.01f) << "the steady tone is predictable: " << method;
    for (float v : out) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, method >= 2 ? 1.0f : 1.0001f);
    }
    if (method == 0 || method == 1 || method == 4) {
      EXPECT_EQ(out[3], 0.7f) << "no energy: the default value";
    } else {
      EXPECT_EQ(out[3], 1) << "no peak";
      EXPECT_EQ(out[0], out[2]) << "lines 0 and 1 copy line 2";
      EXPECT_EQ(out[1], out[2]);
      const float tail = (out[10] + out[11] + out[12]) / 3;
      for (int32_t k = 13; k < 16; ++k) EXPECT_FLOAT_EQ(out[k], tail) << "the last three lines";
    }
  }
  // The combination takes the smaller of the peak filter and the prediction below the
  // comb lines.
  float euclid[16], peak[16], comb[16];
  CalculateChaosMeasure(s.X[0], s.X[1], s.X[2], 16, 0, 0.7f, 0, euclid);
  CalculateChaosMeasure(s.X[0], s.X[1], s.X[2], 9, 0, 0.7f, 2, peak);
  CalculateChaosMeasure(s.X[0], s.X[1], s.X[2], 16, 4, 0.7f, 4, comb);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(comb[k], k == 3 ? 0.7f : std::min(euclid[k], peak[k])) << k;
  for (int32_t k = 4; k < 16; ++k) EXPECT_EQ(comb[k], euclid[k]) << k;
  // An unknown method is reported and leaves the default value.
  float bad[4] = {};
  EXPECT_EQ(CalculateChaosMeasure(s.X[0], s.X[1], s.X[2], 4, 0, 0.5f, 5, bad), 0);
  EXPECT_EQ(bad[3], 0.5f);
}

struct Model {
  PsyConf* Conf = nullptr;
  PsyChannel* Psy = nullptr;
  ThresholdChannel* Thr = nullptr;
  Model(float rate, int32_t bitrate) {
    EXPECT_EQ(CreatePsyConf(&Conf, rate, bitrate, false), nullptr);
    EXPECT_EQ(CreatePsyChannel(&Psy, Conf), nullptr);
    EXPECT_EQ(CreateThresholdChannel(&Thr, Conf), nullptr);
  }
  ~Model() {
    DeleteThresholdChannel(Thr);
    DeletePsyChannel(Psy);
    DeletePsyConf(Conf);
  }
  void Run(const float* x, int32_t granules, int32_t type = 0) {
    for (int32_t g = 0; g < granules; ++g) {
      AdvancePsyChannel(Psy, x + 576 * g);
      AdvanceThresholdChannel(Thr, Psy, type);
    }
  }
};

TEST(EncaThreshold, SilentGranule) {
  Model m(44100, 128000);
  ASSERT_NE(m.Thr, nullptr);
  EXPECT_EQ(m.Conf->ChaosCapFirstLine, 6);
  const std::vector<float> zero(576 * 2, 0.0f);
  m.Run(zero.data(), 2, 2);
  const ThresholdChannel& t = *m.Thr;
  for (const ThresholdBlock* b : {&t.Long, &t.Short[0], &t.Short[2]}) {
    const CbParam* cb = b == &t.Long ? t.CbLong : t.CbShort;
    for (int32_t i = 0; i < cb->Bands; ++i) {
      EXPECT_EQ(b->Ecb[i], 1e-20f) << i;
      EXPECT_FLOAT_EQ(b->Tb[i], 1) << i;
      EXPECT_EQ(b->Thr[i], cb->Qthr[i]) << i;
    }
    for (int32_t k = 0; k < cb->TonalLines; ++k) EXPECT_EQ(b->Chaos[k], 1) << "fast peak filter: " << k;
    EXPECT_EQ(b->Pe, 0);
  }
  const ThresholdOutput* o = GetThresholdOutput(m.Thr);
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t s = 0; s < 12; ++s) EXPECT_EQ(o->ShortRatio[w][s], 1) << "no energy: ratio 1";
}

TEST(EncaThreshold, SineIsTonalNoiseIsNot) {
  // 64000 bit/s per channel measures by prediction (method 0), 128000 by the peak filter.
  for (int32_t bitrate : {64000, 128000}) {
    Model sine(44100, bitrate), noise(44100, bitrate);
    ASSERT_NE(sine.Thr, nullptr);
    std::vector<float> x(576 * 6), n(576 * 6);
    std::mt19937 g(2);
    std::uniform_real_distribution<float> d(-8000, 8000);
    for (size_t t = 0; t < x.size(); ++t) {
      x[t] = float(8000 * std::sin(2 * M_PI * 1000.0 * double(t) / 44100));
      n[t] = d(g);
    }
    sine.Run(x.data(), 6);
    noise.Run(n.data(), 6);
    const CbParam* cb = sine.Thr->CbLong;
    // 1000 Hz lies at spectrum line 23.2 of 512.
    int32_t band = 0;
    while (cb->Start[band + 1] <= 23) ++band;
    ASSERT_LT(band, cb->TonalBands);
    EXPECT_GT(sine.Thr->Long.Tb[band], 0.9f) << bitrate;
    EXPECT_LT(sine.Thr->Long.Chaos[23], 0.1f) << bitrate;
    float meanTb = 0;
    for (int32_t i = 0; i < cb->TonalBands; ++i) meanTb += noise.Thr->Long.Tb[i];
    EXPECT_LT(meanTb / float(cb->TonalBands), 0.4f) << bitrate;
    // The tonal band's threshold uses the tone-masking-noise SNR: further below its spread
    // energy than the noise's.
    EXPECT_GT(sine.Thr->Long.Pe, 0);
    const ThresholdOutput* o = GetThresholdOutput(sine.Thr);
    for (int32_t s = 0; s < 21; ++s) {
      EXPECT_GT(o->LongRatio[s], 0) << s;
      EXPECT_TRUE(std::isfinite(o->LongRatio[s])) << s;
    }
  }
}

TEST(EncaThreshold, PreEchoFifoWithoutTonality) {
  ASSERT_EQ(PrmInit(), PRM_OK);
  ASSERT_EQ(PrmSetParam("preNoTone", ""), PRM_OK);
  Model m(44100, 64000);
  PrmDone();
  ASSERT_NE(m.Thr, nullptr);
  ASSERT_EQ(m.Thr->PreNoTone, 1);
  std::vector<float> x(576 * 4);
  for (size_t t = 0; t < x.size(); ++t) x[t] = float(5000 * std::sin(0.1 * double(t)) + 50 * std::sin(1.3 * t * t));
  m.Run(x.data(), 3);
  // The granule's own threshold: tonality-weighted, then the pre-echo control against the
  // FIFO's previous frames; the FIFO's newest frame holds the threshold without tonality.
  const ThresholdChannel& t = *m.Thr;
  AdvancePsyChannel(m.Psy, x.data() + 576 * 3);
  float prev1[MAX_CB], prev2[MAX_CB];
  std::copy_n(GetFifoBufferFrame(t.LongThrFifo, 0), t.CbLong->Bands, prev1);
  std::copy_n(GetFifoBufferFrame(t.LongThrFifo, 1), t.CbLong->Bands, prev2);
  AdvanceThresholdChannel(m.Thr, m.Psy, 0);
  float noTone[MAX_CB], tonal[MAX_CB];
  CalculateNoToneThreshold(t.CbLong, &t.PsyLong->Thr, t.Long.Ecb, noTone);
  CalculateThreshold(t.CbLong, &t.PsyLong->Thr, t.Long.Ecb, t.Long.Tb, tonal);
  PreEchoControl(t.CbLong, &t.PsyLong->Thr, prev1, prev2, tonal);
  int32_t differ = 0;
  for (int32_t i = 0; i < t.CbLong->Bands; ++i) {
    EXPECT_EQ(GetFifoBufferFrame(t.LongThrFifo, 0)[i], noTone[i]) << i;
    EXPECT_EQ(t.Long.Thr[i], tonal[i]) << i;
    differ += noTone[i] != tonal[i];
  }
  EXPECT_GT(differ, 0);
}

TEST(EncaThreshold, BandRoutines) {
  // A small layout: four bands of widths 1, 2, 3, 4 over 10 lines.
  CbParam cb{};
  cb.Bands = 4;
  const int32_t w[4] = {1, 2, 3, 4};
  for (int32_t i = 0; i < 4; ++i) {
    cb.Width[i] = w[i];
    cb.Start[i + 1] = cb.Start[i] + w[i];
    cb.Rpre[i] = 2;
  }
  // Perceptual entropy: only bands whose threshold lies below their energy count.
  const float e[4] = {10, 100, 5, 0}, thrAbove[4] = {20, 200, 6, 1}, thr[4] = {20, 25, 6, 1};
  EXPECT_EQ(BandPerceptualEntropy(&cb, e, thrAbove), 0);
  EXPECT_FLOAT_EQ(BandPerceptualEntropy(&cb, e, thr), 2 * std::log2(100.1f / 25) - 2.32f);
  const float small[4] = {10, 26, 5, 0};
  EXPECT_EQ(BandPerceptualEntropy(&cb, small, thr), 0) << "never below 0";

  // Pre-echo control: max(rpmin thr, min(thr, rpre thr1, second thr2)).
  ThrParam t{};
  t.RpMin = 0.1f;
  t.SecondFactor = 8;
  float out[4] = {100, 100, 100, 100};
  const float p1[4] = {1000, 20, 1000, 2}, p2[4] = {1000, 1000, 5, 1000};
  PreEchoControl(&cb, &t, p1, p2, out);
  const float want[4] = {100, 40, 40, 10};
  for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;

  // The long chaos capped by the short blocks' mean: short line i caps long lines 3i-1 ..
  // 3i+1, from line 6 on.
  float l[32], s0[16], s1[16], s2[16];
  std::fill_n(l, 32, 1.0f);
  for (int32_t i = 0; i < 16; ++i) s0[i] = s1[i] = 0.3f, s2[i] = 0.6f;
  const float* sc[3] = {s0, s1, s2};
  LimitLongChaosByShort(14, 10, sc, l, 6);  // short lines 2 .. 4
  for (int32_t k = 0; k < 32; ++k) EXPECT_FLOAT_EQ(l[k], k >= 6 && k <= 13 ? 0.4f : 1.0f) << k;
}

TEST(EncaThreshold, ShortRatiosOfLowResolutionBands) {
  // With "cst", a low-resolution short band's threshold relative to its spread energy is
  // held at the ratio of the long band it maps to; other bands and lower ratios stay.
  ASSERT_EQ(PrmInit(), PRM_OK);
  ASSERT_EQ(PrmSetParam("cst", ""), PRM_OK);
  // At 8000 Hz the short bands' Bark values close up above the lowest bands.
  Model m(8000, 16000);
  PrmDone();
  ASSERT_NE(m.Thr, nullptr);
  ASSERT_EQ(m.Conf->Cst, 1);
  const PsyConf& c = *m.Conf;
  const int32_t low = c.CbShort->LowResBands;
  ASSERT_GT(low, 1);
  ASSERT_LT(low, c.CbShort->Bands);
  ThresholdBlock lng{}, shrt[3]{};
  for (int32_t i = 0; i < c.CbLong->Bands; ++i) lng.Thr[i] = 1, lng.Ecb[i] = 100;  // ratio about 0.01
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < c.CbShort->Bands; ++b) {
      shrt[w].Ecb[b] = 50;
      shrt[w].Thr[b] = w == 1 ? 0.1f : 5;  // block 1 already below the long ratio
    }
  LimitShortRatios(&c, &lng, shrt);
  const float r = 1 / (100 + 0.0001f);
  for (int32_t b = 0; b < c.CbShort->Bands; ++b) {
    EXPECT_FLOAT_EQ(shrt[0].Thr[b], b < low ? r * 50 : 5) << b;
    EXPECT_FLOAT_EQ(shrt[2].Thr[b], b < low ? r * 50 : 5) << b;
    EXPECT_EQ(shrt[1].Thr[b], 0.1f) << b;
  }
}

TEST(EncaThreshold, MappingToScalefactorBands) {
  // Critical bands of 2 lines over 8 lines, two scalefactor bands of 4 block lines each,
  // the spectrum at the same resolution (ratio 1).
  const int32_t sfbWidth[2] = {4, 4}, sfbStart[3] = {0, 4, 8};
  AdaptParam a{};
  a.SfbCount = 2;
  a.SfbWidth = sfbWidth;
  a.SfbStart = sfbStart;
  a.Bands = 4;
  for (int32_t i = 0; i < 4; ++i) a.Width[i] = 2, a.Start[i + 1] = a.Start[i] + 2;
  a.SpectrumLines = 8;
  a.BlockLines = 8;
  a.Ratio = 1;
  const float thr[4] = {4, 8, 2, 6}, e[4] = {10, 20, 0, 0};
  float spectrum[16] = {};
  for (int32_t k = 0; k < 8; ++k) spectrum[2 * k] = float(k);  // |X|^2 = k^2
  float ot[2], oe[2], orat[2];

  // By mean: band 0 sits at [0.5, 4.5) and takes 3/4 of cb 0, all of cb 1 and 1/4 of cb 2.
  a.CbMode = 0;
  MapCbToSfb(&a, thr, e, spectrum, ot, oe, orat);
  EXPECT_FLOAT_EQ(ot[0], 1e-7f + 0.75f * 4 + 8 + 0.25f * 2);
  EXPECT_FLOAT_EQ(oe[0], 0.75f * 10 + 20);
  EXPECT_FLOAT_EQ(orat[0], ot[0] / oe[0]);
  EXPECT_FLOAT_EQ(ot[1], 1e-7f + 0.75f * 2 + 6);
  EXPECT_FLOAT_EQ(oe[1], ot[1]) << "no energy: the threshold stands in";
  EXPECT_EQ(orat[1], 1);

  // By minimum in the first band: the smallest threshold per line of the overlapping cbs
  // (1 from cb 2) on lines 0 .. 4, with the spectrum's energy.
  a.CbMode = 1;
  MapCbToSfb(&a, thr, e, spectrum, ot, oe, orat);
  EXPECT_FLOAT_EQ(ot[0], 5 * 1.0f);
  EXPECT_FLOAT_EQ(oe[0], 0 + 1 + 4 + 9 + 16);

  // The library-wide offset moves the placement.
  a.CbMode = 0;
  SetSfbMapOffset(0);
  MapCbToSfb(&a, thr, e, spectrum, ot, oe, orat);
  SetSfbMapOffset(0.5f);
  EXPECT_FLOAT_EQ(oe[0], 30);
  EXPECT_FLOAT_EQ(ot[0], 1e-7f + 12);
  EXPECT_EQ(GetSfbMapOffset(), 0.5f);
}

}  // namespace
