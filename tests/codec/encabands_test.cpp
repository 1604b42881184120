// Engine A's critical bands and model configuration: the band layout on the spectrum's
// lines, the spreading matrix and its norm, the per-band terms, the adaptation layout over
// the scalefactor bands, the configuration's getters and failures, and the lowpass
// adjustment to scalefactor-band borders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "enca/mathlib/aux_func.h"
#include "enca/psy/psy_conf.h"
#include "enca/psycommon/registry.h"

namespace {

std::string Message(ErrorRecord* e) {
  char b[512] = {};
  GetEncoderErrorText(e, "%e", sizeof b, b);
  DeleteError(e);
  return b;
}

struct Conf {
  PsyConf* C = nullptr;
  Conf(float rate, int32_t bitrate, bool stereo) { EXPECT_EQ(CreatePsyConf(&C, rate, bitrate, stereo), nullptr); }
  ~Conf() { DeletePsyConf(C); }
};

TEST(EncaBands, LongLayoutAt44100) {
  Conf c(44100, 64000, true);
  ASSERT_NE(c.C, nullptr);
  const CbParam& cb = *c.C->CbLong;
  // One-line bands at the bottom: band 0 keeps the Bark value of line 0.
  EXPECT_EQ(cb.Width[0], 1);
  EXPECT_EQ(cb.Z[0], 0);
  EXPECT_NEAR(cb.Z[1], 0.435, 0.0005);
  EXPECT_NEAR(cb.Z[2], 0.870, 0.0005);
  // The bands tile the lines up to the end line, which lies at or above the bandwidth.
  int32_t sum = 0;
  for (int32_t i = 0; i < cb.Bands; ++i) {
    EXPECT_EQ(cb.Start[i], sum) << i;
    sum += cb.Width[i];
    if (i) {
      EXPECT_GE(cb.Z[i], cb.Z[i - 1]) << i;
    }
  }
  EXPECT_EQ(cb.EndLine, sum);
  EXPECT_GE(cb.EndLine, c.C->PsyLong->BandwidthLines);
  EXPECT_EQ(cb.Start[cb.Bands], 512);
  // Near the bandwidth (15500 Hz, beyond 24 Bark) the bands are wide and capped at 24.
  EXPECT_EQ(cb.Z[cb.Bands - 1], 24);
  EXPECT_GT(cb.Width[cb.Bands - 1], 8);
  // The tonal bands end below the tonality lines.
  EXPECT_LT(cb.TonalLines, c.C->PsyLong->TonalityLines);
  EXPECT_GE(cb.TonalLines + cb.Width[cb.TonalBands], c.C->PsyLong->TonalityLines);
  EXPECT_EQ(cb.CombLines, 0);
  // Low resolution: the leading bands more than 0.333 Bark apart.
  EXPECT_GT(cb.LowResBands, 2);
  EXPECT_LE(cb.Z[cb.LowResBands] - cb.Z[cb.LowResBands - 1], 0.333f);
  for (int32_t i = 1; i < cb.LowResBands; ++i) EXPECT_GT(cb.Z[i] - cb.Z[i - 1], 0.333f);

  // Threshold in quiet, fixed factors and tone-masking-noise values from the per-Bark curves.
  const ThrParam& t = c.C->PsyLong->Thr;
  for (int32_t i : {0, 5, cb.Bands - 1}) {
    const int32_t b = int32_t(cb.Z[i]);
    EXPECT_FLOAT_EQ(cb.Qthr[i], float(std::pow(10.0, (t.Quiet[b] - t.QuietOffset) * 0.1) * cb.Width[i] * 16887.8));
    EXPECT_EQ(cb.Bmax[i], t.Bmax[b]);
    EXPECT_FLOAT_EQ(cb.Fixed[i], t.Fixed[b] * 0.01f);
    EXPECT_EQ(cb.Tmn[i], 18) << "the TMN limit is below the base 60";
  }
  EXPECT_EQ(cb.FixedBand, std::min(t.FixedBand, cb.Bands));
}

TEST(EncaBands, SpreadingMatrix) {
  Conf c(44100, 64000, true);
  ASSERT_NE(c.C, nullptr);
  const CbParam& cb = *c.C->CbLong;
  const ThrParam& t = c.C->PsyLong->Thr;
  auto sf = [&](int32_t j, int32_t i) { return SpreadingFunction(j, i, cb.Z, false, false, t.MaskLow, t.MaskHigh); };
  int32_t stored = 0;
  for (int32_t i = 0; i < cb.Bands; ++i) {
    const CbRow& r = cb.Rows[i];
    ASSERT_GT(r.Count, 0) << i;
    EXPECT_EQ(r.Coeff, cb.Store + stored) << "rows lie back to back";
    stored += r.Count;
    // The row holds every masker above the cut, and nothing else.
    if (r.First > 0) {
      EXPECT_LE(sf(r.First - 1, i), 0.00001f);
    }
    if (r.First + r.Count < cb.Bands) {
      EXPECT_LT(sf(r.First + r.Count, i), 0.00001f);
    }
    for (int32_t k = 0; k < r.Count; ++k) {
      const int32_t j = r.First + k;
      EXPECT_EQ(r.Coeff[k], j == 0 && i != 0 ? 0.0f : sf(j, i)) << i << " " << j;
    }
    double sum = 0;
    for (int32_t j = 0; j < cb.Bands; ++j) sum += sf(j, i);
    EXPECT_FLOAT_EQ(cb.Rnorm[i], float(1 / sum));
  }
  EXPECT_EQ(cb.MatrixSize, stored);
  // Band 0 onto band 1: stored as 0, but counted in the norm.
  ASSERT_EQ(cb.Rows[1].First, 0);
  EXPECT_EQ(cb.Rows[1].Coeff[0], 0);
  EXPECT_GT(sf(0, 1), 0.001f);
  EXPECT_EQ(cb.Rows[0].Coeff[0], sf(0, 0));
}

TEST(EncaBands, SpreadingFunction) {
  const float z[] = {5, 6, 7, 5.75f, 4, 30};
  // Masklow 2, maskhigh 1: a masker one Bark above the masked band (distance -1 stretched
  // to -2) contributes far less than one a Bark below (+1, inside the hole).
  const float fromAbove = SpreadingFunction(2, 1, z, false, false, 2, 1);
  const float fromBelow = SpreadingFunction(0, 1, z, false, false, 2, 1);
  EXPECT_LT(fromAbove * 50, fromBelow);
  // Own band: d = 0.474 after the offset, y rounded to single precision.
  const double x = 0.474;
  const float y = float(15.811 + 7.5 * x - 17.5 * std::sqrt(1 + x * x));
  EXPECT_FLOAT_EQ(SpreadingFunction(1, 1, z, false, false, 2, 1), float(std::pow(10.0, y * 0.1)));
  // The hole: 0.75 Bark upwards lowers the value by 8 (e^2 - 2e) dB with e = 0.25.
  const double d = 0.75 + 0.474;
  const float y2 = float(15.811 + 7.5 * d - 17.5 * std::sqrt(1 + d * d));
  EXPECT_FLOAT_EQ(SpreadingFunction(0, 3, z, false, false, 2, 1), float(std::pow(10.0, (y2 - 3.5) * 0.1)));
  EXPECT_FLOAT_EQ(SpreadingFunction(0, 3, z, false, true, 2, 1), float(std::pow(10.0, y2 * 0.1)));
  // No spreading downwards when the flag is set; far distances give 0.
  EXPECT_EQ(SpreadingFunction(1, 4, z, true, false, 2, 1), 0);
  EXPECT_GT(SpreadingFunction(1, 4, z, false, false, 2, 1), 0);
  EXPECT_EQ(SpreadingFunction(0, 5, z, false, false, 2, 1), 0);
}

TEST(EncaBands, ShortToLongMap) {
  const int32_t shortStart[] = {0, 1, 2, 4, 10, 20};
  const int32_t longStart[] = {0, 1, 2, 3, 5, 7, 12, 30, 61, 100};
  int32_t map[5];
  MapShortCbToLongCb(5, shortStart, 9, longStart, map);
  // 3 x start: 0, 3, 6, 12, 30.
  const int32_t want[] = {0, 3, 5, 6, 7};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(map[i], want[i]) << i;
}

TEST(EncaBands, AdaptationLayout) {
  Conf c(48000, 56000, false);
  ASSERT_NE(c.C, nullptr);
  for (int32_t type : {0, 2}) {
    const AdaptParam& a = *GetAdaptParam(c.C, type);
    const CbParam& cb = *GetCbParam(c.C, type);
    EXPECT_EQ(a.SfbCount, type == 2 ? 12 : 21);
    EXPECT_EQ(a.Bands, cb.Bands);
    EXPECT_EQ(a.Start[a.Bands], cb.EndLine) << "running sums, not the stored spectrum end";
    EXPECT_EQ(a.SpectrumLines, type == 2 ? 128 : 512);
    EXPECT_EQ(a.BlockLines, type == 2 ? 192 : 576);
    EXPECT_FLOAT_EQ(a.Ratio, type == 2 ? 128.0f / 192 : 512.0f / 576);
    EXPECT_EQ(a.SfbStart[a.SfbCount], GetPsyParam(c.C, type)->Sfb.Start[a.SfbCount]);
  }
  AdaptParam* a = nullptr;
  EXPECT_EQ(Message(CreateAdaptParam(&a, c.C->PsyLong, nullptr)), "invalid function parameters");
  EXPECT_EQ(a, nullptr);
}

TEST(EncaBands, ConfigurationGetters) {
  Conf c(22050, 32000, true);
  ASSERT_NE(c.C, nullptr);
  for (int32_t type = -1; type <= 5; ++type) {
    const bool valid = type >= 0 && type <= 3;
    EXPECT_EQ(GetCbParam(c.C, type), !valid ? nullptr : type == 2 ? c.C->CbShort : c.C->CbLong) << type;
    EXPECT_EQ(GetPsyParam(c.C, type), !valid ? nullptr : type == 2 ? c.C->PsyShort : c.C->PsyLong) << type;
    EXPECT_EQ(GetAdaptParam(c.C, type), !valid ? nullptr : type == 2 ? c.C->AdaptShort : c.C->AdaptLong) << type;
  }
  const CbParam *l, *s;
  ASSERT_TRUE(GetCbBlockParam(c.C, &l, &s));
  EXPECT_EQ(s->Start[s->Bands], 128);
  EXPECT_FALSE(GetCbBlockParam(nullptr, &l, &s));
  EXPECT_EQ(c.C->ComplexMdct, 1) << "noCmdct not set";
  // Every short band maps onto the first long band at or above three times its start.
  for (int32_t b = 0; b < s->Bands; ++b) {
    const int32_t m = c.C->ShortToLong[b];
    EXPECT_GE(l->Start[m], 3 * s->Start[b]);
    if (m) {
      EXPECT_LT(l->Start[m - 1], 3 * s->Start[b]);
    }
  }

  const struct {
    float Rate;
    int32_t Bitrate, Class;
  } rates[] = {{48000, 64000, 0}, {32000, 32000, 0}, {24000, 32000, 1},
               {16000, 32000, 1}, {12000, 16000, 2}, {8000, 16000, 2}};
  for (const auto& r : rates) {
    Conf k(r.Rate, r.Bitrate, false);
    EXPECT_EQ(GetSampleRateClass(k.C), r.Class) << r.Rate;
  }
}

TEST(EncaBands, ConfigurationFailsWhole) {
  PsyConf* c = reinterpret_cast<PsyConf*>(1);
  const std::string m = Message(CreatePsyConf(&c, 44100, 12000, false));
  EXPECT_EQ(m.rfind("error initializing codParam: no parameter set found", 0), 0u) << m;
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(Message(CreatePsyConf(&c, 44000, 64000, false)), "error initializing sfbParam");
  DeletePsyConf(nullptr);
}

TEST(EncaBands, RegistrySwitches) {
  ASSERT_EQ(PrmInit(), PRM_OK);
  const char* argv[] = {"prog", "-nobmax", "-noCmdct"};
  ASSERT_EQ(PrmParseCommandLine(3, argv), PRM_OK);
  Conf c(44100, 64000, true);
  PrmDone();
  ASSERT_NE(c.C, nullptr);
  EXPECT_EQ(c.C->ComplexMdct, 0);
  for (const CbParam* cb : {c.C->CbLong, c.C->CbShort})
    for (int32_t i = 0; i < cb->Bands; ++i) EXPECT_EQ(cb->Bmax[i], 0) << i;
}

TEST(EncaBands, LowpassAdjustment) {
  // 44100 Hz long borders ... 288, 342, 418, 576: 38.28 Hz per line.
  const struct {
    float Bandwidth;
    int32_t Long, Short;
  } rows[] = {
      {16000, 418, 139},  // nearest border 16001.6 Hz within 2.5 %
      {15700, 418, 139},  // 1.9 % above
      {13600, 342, 114},  // nearest 13092 Hz is 3.7 % off: the border below within 5 %
      {15000, 391, 130},  // 342 and 418 too far: unchanged
      {12000, 313, 104},  // 11025 Hz below is 8 % off, 13092 Hz above 9 %: unchanged
  };
  for (const auto& r : rows) {
    PsyParam *l = nullptr, *s = nullptr;
    ASSERT_EQ(CreatePsyParam(&l, 1024, 44100, 64000, true, 0), nullptr);
    ASSERT_EQ(CreatePsyParam(&s, 256, 44100, 64000, true, 2), nullptr);
    l->Cod.Bandwidth = s->Cod.Bandwidth = r.Bandwidth;
    l->BandwidthBlockLines = int32_t(r.Bandwidth * 2 / 44100 * 576);
    s->BandwidthBlockLines = int32_t(r.Bandwidth * 2 / 44100 * 192);
    AdjustLowpassToSfb(l, s);
    EXPECT_EQ(l->BandwidthBlockLines, r.Long) << r.Bandwidth;
    EXPECT_EQ(s->BandwidthBlockLines, r.Short) << r.Bandwidth;
    DeletePsyParam(l);
    DeletePsyParam(s);
  }
}

TEST(EncaBands, ZeroFloatRange) {
  float v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(ZeroFloatRange(v, 3, 3, 1), 3);
  EXPECT_EQ(ZeroFloatRange(v, 4, 2, 1), 2);
  for (float x : v) EXPECT_EQ(x, 1);
  EXPECT_EQ(ZeroFloatRange(v, 1, 4, 2), 0);
  const float want[8] = {1, 1, 0, 1, 0, 1, 0, 1};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;
}

}  // namespace
