// Engine A's psychoacoustic parameter sets: the bandwidth worked out between table rows,
// the derived line counts, the threshold rows at their overlapping ends, the stereo floor
// of the minimum signal-to-mask ratio, refusals in their order, and overrides through the
// registry.
#include <gtest/gtest.h>

#include <string>

#include "enca/psycommon/errorhnd.h"
#include "enca/psycommon/psyparam.h"
#include "enca/psycommon/registry.h"

namespace {

std::string PsyParamMessage(ErrorRecord* e) {
  char b[512] = {};
  GetEncoderErrorText(e, "%e", sizeof b, b);
  DeleteError(e);
  return b;
}

TEST(EncaPsyParam, BandwidthAndLineCounts) {
  struct {
    float Rate;
    int32_t Bitrate;
    bool Stereo;
    int32_t BlockType;
    float Bandwidth;
    int32_t BlockLines, Lines, LineLimit, ToneLines;
  } const rows[] = {
      // Lower end of a row; the spectrum lines follow the block lines.
      {44100, 64000, true, 0, 15500, 404, 359, 524, 221},
      // Between two rows: 16000 + 8000 x 48000 / 176000.
      {44100, 128000, false, 0, 18181.818f, 474, 421, 524, 139},
      // Capped at half the rate; the line limit is raised to the bandwidth, the tonality
      // lines held at the bandwidth lines.
      {8000, 320000, false, 0, 4000, 576, 512, 576, 512},
      // The short set at the same rate: its own grid and tuning.
      {44100, 64000, true, 2, 15500, 134, 89, 180, 55},
      {48000, 56000, false, 3, 12300, 295, 262, 482, 203},
  };
  for (const auto& r : rows) {
    PsyParam* p = nullptr;
    const int32_t fft = r.BlockType == 2 ? 256 : 1024;
    ASSERT_EQ(CreatePsyParam(&p, fft, r.Rate, r.Bitrate, r.Stereo, r.BlockType), nullptr) << r.Rate;
    EXPECT_FLOAT_EQ(p->Cod.Bandwidth, r.Bandwidth) << r.Rate << " " << r.Bitrate;
    EXPECT_EQ(p->BandwidthBlockLines, r.BlockLines) << r.Rate << " " << r.Bitrate;
    EXPECT_EQ(p->BandwidthLines, r.Lines) << r.Rate << " " << r.Bitrate;
    EXPECT_EQ(p->Sfb.LineLimit, r.LineLimit) << r.Rate << " " << r.Bitrate;
    EXPECT_EQ(p->TonalityLines, r.ToneLines) << r.Rate << " " << r.Bitrate;
    EXPECT_EQ(p->CombLines, 0);
    EXPECT_EQ(p->Sfb.Start[p->Sfb.Bands], p->Sfb.Lines);
    DeletePsyParam(p);
  }
}

TEST(EncaPsyParam, ThresholdRows) {
  struct {
    int32_t Bitrate, BlockType;
    bool Stereo;
    float Nmt, Bmax0, Bmax5, Bmax6, Override, Unused;
    int32_t Method;
  } const rows[] = {
      // The overlap of two rows: the earlier one wins.
      {44200, 0, false, 7, 20, 5, 0, 29, 0.35f, 3},
      {44500, 0, false, 9, 20, 5, 0, 29, 0.35f, 3},
      {60000, 2, false, 6, 24, 20, 20, 29, 0.35f, 0},
      // The stereo floor over a table of zeros; only Bark 0..5.
      {8000, 0, true, 4, 15, 6, 0, 29, 0.35f, 3},
      {80000, 0, false, 9, 24, 18, 12, 40, 0.4f, 3},
      {320000, 2, true, 18, 24, 18, 12, 29, 0.35f, 3},
  };
  for (const auto& r : rows) {
    ThrParam t;
    ASSERT_TRUE(LookupThrParam(r.BlockType, r.Bitrate, r.Stereo, &t)) << r.Bitrate;
    EXPECT_EQ(t.Nmt, r.Nmt) << r.Bitrate;
    EXPECT_EQ(t.Bmax[0], r.Bmax0) << r.Bitrate;
    EXPECT_EQ(t.Bmax[5], r.Bmax5) << r.Bitrate;
    EXPECT_EQ(t.Bmax[6], r.Bmax6) << r.Bitrate;
    EXPECT_EQ(t.OverrideValue, r.Override) << r.Bitrate;
    EXPECT_EQ(t.Unused87, r.Unused) << r.Bitrate;
    EXPECT_EQ(t.ChaosMethod, r.Method) << r.Bitrate;
  }
  ThrParam t;
  EXPECT_FALSE(LookupThrParam(0, 7999, false, &t));
  EXPECT_FALSE(LookupThrParam(0, 320001, false, &t));
}

TEST(EncaPsyParam, RefusalsInTheirOrder) {
  struct {
    float Rate;
    int32_t Bitrate, BlockType;
    const char* Text;
  } const rows[] = {
      {44100, 64000, 4, "invalid block type parameter"},
      {44000, 7000, 0, "error initializing sfbParam"},
      {44100, 7000, 0, "error initializing thrParam"},
      {44100, 12000, 0,
       "error initializing codParam: no parameter set found for this combination of bit rate, sample rate and channel "
       "mode"},
      {32000, 15999, 2, "error initializing codParam: no parameter set found"},
  };
  for (const auto& r : rows) {
    PsyParam* p = reinterpret_cast<PsyParam*>(1);
    EXPECT_EQ(PsyParamMessage(CreatePsyParam(&p, 1024, r.Rate, r.Bitrate, false, r.BlockType)).rfind(r.Text, 0), 0u)
        << r.Rate << " " << r.Bitrate;
    EXPECT_EQ(p, nullptr);
  }
}

TEST(EncaPsyParam, RegistryOverrides) {
  ASSERT_EQ(PrmInit(), PRM_OK);
  const char* argv[] = {"prog", "-NMT_S", "11",       "-rpre_s", "3",    "-maskNoHole_S",
                        "-bw",  "9000",   "-rpmin_s", "2",       "-NMT", "1"};
  ASSERT_EQ(PrmParseCommandLine(int32_t(std::size(argv)), argv), PRM_OK);
  PsyParam* p = nullptr;
  ASSERT_EQ(CreatePsyParam(&p, 256, 44100, 64000, true, 2), nullptr);
  EXPECT_EQ(p->Thr.Nmt, 11) << "the short set reads only the short keys";
  EXPECT_EQ(p->Thr.Rpre[0], 3);
  EXPECT_EQ(p->Thr.Rpre[24], 3);
  EXPECT_EQ(p->Thr.NoHole, 1);
  EXPECT_EQ(p->Thr.RpMin, 0.01f) << "out of range: the table value stays";
  EXPECT_EQ(p->Cod.Bandwidth, 9000);
  EXPECT_EQ(p->BandwidthBlockLines, 78);
  DeletePsyParam(p);
  PrmDone();
  DeletePsyParam(nullptr);
}

TEST(EncaPsyParam, BandBorders) {
  SfbParam s;
  ASSERT_TRUE(LookupSfbParam(0, 44100, &s));
  EXPECT_EQ(s.Start[21], 418);
  EXPECT_FALSE(LookupSfbParam(0, 44000, &s));
  // 16000 Hz is line 418 x 2 x 16000 / 44100 = 303: between the starts 288 and 342.
  EXPECT_EQ(NearestSfbBorder(16000, 44100, 21, s.Start), 19);
  EXPECT_EQ(SfbBorderBelow(16000, 44100, 21, s.Start), 19);
  EXPECT_EQ(NearestSfbBorder(19000, 44100, 21, s.Start), 20);
  EXPECT_EQ(SfbBorderBelow(19000, 44100, 21, s.Start), 20);
  EXPECT_EQ(NearestSfbBorder(16617, 44100, 21, s.Start), 19) << "a tie takes the lower start";
  EXPECT_EQ(SfbBorderBelow(30000, 44100, 21, s.Start), 20);
}

}  // namespace
