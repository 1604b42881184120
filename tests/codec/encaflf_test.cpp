// Engine A's input resampler and time stamps: the refusals, a plain copy in pass-through,
// a sine resampled from 48000 to 44100 Hz against the sine itself, the filter's tail on
// the flush, and the 90 kHz count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enca/wrap/flf.h"

namespace {

TEST(EncaFlf, Refusals) {
  flfChunkBuf o;
  struct TCase {
    double Fc;
    int32_t N;
    int32_t Result;
  } cases[] = {{0, 10, 2}, {1.0 / 300000, 10, 2}, {1.0001, 10, 3}, {0.5, 0, 2}, {std::nan(""), 10, 3}};
  for (const TCase& c : cases) {
    EXPECT_EQ(flfChunkBufInit(&o, 0.9, 1, c.Fc, c.N, 7.9, false), c.Result) << c.Fc << " " << c.N;
    flfChunkBufFree(&o);
  }
  EXPECT_EQ(flfChunkBufInit(nullptr, 0.9, 1, 0.5, 10, 7.9, false), 5);
  // An object that was never made valid is left alone.
  flfChunkBuf junk{};
  flfChunkBufFree(&junk);
  EXPECT_EQ(flfChunkBufPending(&junk), 0);
  float out[8];
  EXPECT_EQ(flfChunkBufProcess(&junk, out, 4, out, 4), 2);
}

TEST(EncaFlf, PassThroughCopiesAcrossChunks) {
  flfChunkBuf o;
  ASSERT_EQ(flfChunkBufInit(&o, 1.0, 2, 1.0, 1, 1.0, true), 0);
  std::vector<float> in(2 * 1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i);
  std::vector<float> got;
  std::vector<float> out(2 * 576);
  for (size_t at = 0; at < 1000; at += 100) {
    for (;;) {
      const int32_t r = flfChunkBufProcess(&o, in.data() + 2 * at, 100, out.data(), 576);
      if (r == 2) break;
      got.insert(got.end(), out.begin(), out.end());
    }
  }
  EXPECT_EQ(flfChunkBufPending(&o), 1000 - 576);
  ASSERT_EQ(got.size(), 2u * 576);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(i));
  flfChunkBufFree(&o);
}

TEST(EncaFlf, ResampledSineMatchesTheSine) {
  // The parameters the interface chooses for 48000 -> 44100 Hz at full bandwidth.
  const double t = 44100.0 / 48000.0, fc = 0.85427, beta = 80 * (0.126 - 0.0001 * 80) - 1.5297;
  flfChunkBuf o;
  ASSERT_EQ(flfChunkBufInit(&o, t, 1, fc, 35, beta, false), 0);
  EXPECT_NEAR(o.HalfSpan, 40.97, 0.01);
  EXPECT_EQ(o.HalfSpanM1, 39);
  const double f = 1000;
  std::vector<float> in(48000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(10000 * std::sin(2 * M_PI * f * double(i) / 48000));
  std::vector<float> got, out(576);
  for (size_t at = 0; at < in.size(); at += 1000)
    while (flfChunkBufProcess(&o, in.data() + at, 1000, out.data(), 576) == 1) got.insert(got.end(), out.begin(), out.end());
  // Flush: the filter's tail comes out, then zeros.
  while (flfChunkBufProcess(&o, nullptr, 0, out.data(), 576) == 1) got.insert(got.end(), out.begin(), out.end());
  got.insert(got.end(), out.begin(), out.begin() + flfChunkBufPending(&o));
  EXPECT_NEAR(double(got.size()), 48000 * t, 200);
  // Output sample k lies at input time k / t - h: the history starts with h silent samples.
  const double h = o.HalfSpanM1;
  double err = 0, sig = 0;
  for (size_t k = 500; k < 40000; ++k) {
    const double want = 0.99 * 10000 * std::sin(2 * M_PI * f * (double(k) / t - h) / 48000);
    err += (got[k] - want) * (got[k] - want);
    sig += want * want;
  }
  EXPECT_GT(10 * std::log10(sig / err), 60);
  flfChunkBufFree(&o);
}

TEST(EncaTimeStamp, CountsNinetyKilohertzTicks) {
  TimeStamp* t = CreateTimeStamp();
  ASSERT_NE(t, nullptr);
  uint8_t b[7];
  CopyTimeStamp(t, b);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 2);
  for (int32_t i = 0; i < 1000; ++i) AdvanceTimeStamp(t, 576, 48000);  // 12 s
  CopyTimeStamp(t, b);
  const uint64_t c = uint64_t(b[2]) | uint64_t(b[3]) << 8 | uint64_t(b[4]) << 16 | uint64_t(b[5]) << 24 |
                     uint64_t(b[6]) << 32;
  EXPECT_EQ(c, 12u * 90000u);
  // Past 2^32 ticks (about 13.25 hours) the fifth byte holds the last bit.
  t->Seconds = 47722.0;
  AdvanceTimeStamp(t, 0, 48000);
  CopyTimeStamp(t, b);
  EXPECT_EQ(b[6], 1);
  DeleteTimeStamp(t);
}

}  // namespace
