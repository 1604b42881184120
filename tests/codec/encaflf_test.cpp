// Engine A's input resampler and time stamps: the refusals, a plain copy in pass-through,
// a sine resampled from 48000 to 44100 Hz against the sine itself, the filter's tail on
// the flush, and the 90 kHz count.
#include <gtest/gtest.h>

#include <algorithm>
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

// A sine through the resampler with the parameters the interface chooses at full
// bandwidth: the gain 0.99 of the design, and output sample k at input time (k - d) / t,
// where d is h x t rounded down to whole output samples (the lag the encoder reports), so
// that no fraction of a sample is left over. A lag of h input samples (d + 0.83 output
// samples at 48000 -> 44100 Hz) would bring the match down to about 18 dB.
TEST(EncaFlf, ResampledSineMatchesTheSine) {
  const double beta = 80 * (0.126 - 0.0001 * 80) - 1.5297;
  struct TCase {
    double In, Out, Fc;
    int32_t N, H, D;
    double Hz;
  } const cases[] = {{48000, 44100, 0.85427, 35, 39, 35, 1000}, {44100, 8000, 0.16335, 26, 158, 28, 3000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Out);
    const double t = c.Out / c.In;
    flfChunkBuf o;
    ASSERT_EQ(flfChunkBufInit(&o, t, 1, c.Fc, c.N, beta, false), 0);
    EXPECT_EQ(o.HalfSpanM1, c.H);
    const int32_t n = int32_t(c.In);
    std::vector<float> in(static_cast<size_t>(n));
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(10000 * std::sin(2 * M_PI * c.Hz * double(i) / c.In));
    std::vector<float> got, out(576);
    for (int32_t at = 0; at < n; at += 1000)
      while (flfChunkBufProcess(&o, in.data() + at, std::min(1000, n - at), out.data(), 576) == 1)
        got.insert(got.end(), out.begin(), out.end());
    // Flush: the filter's tail comes out, then zeros.
    while (flfChunkBufProcess(&o, nullptr, 0, out.data(), 576) == 1) got.insert(got.end(), out.begin(), out.end());
    got.insert(got.end(), out.begin(), out.begin() + flfChunkBufPending(&o));
    EXPECT_NEAR(double(got.size()), c.Out, 600);
    const double d = std::floor(o.HalfSpanM1 * t);
    EXPECT_EQ(d, c.D);
    double err = 0, sig = 0;
    for (size_t k = 500; k < size_t(c.Out) - 600; ++k) {
      const double want = 0.99 * 10000 * std::sin(2 * M_PI * c.Hz * (double(k) - d) / t / c.In);
      err += (got[k] - want) * (got[k] - want);
      sig += want * want;
    }
    EXPECT_GT(10 * std::log10(sig / err), 60);
    flfChunkBufFree(&o);
  }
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
  const uint64_t c =
      uint64_t(b[2]) | uint64_t(b[3]) << 8 | uint64_t(b[4]) << 16 | uint64_t(b[5]) << 24 | uint64_t(b[6]) << 32;
  EXPECT_EQ(c, 12u * 90000u);
  // Past 2^32 ticks (about 13.25 hours) the fifth byte holds the last bit.
  t->Seconds = 47722.0;
  AdvanceTimeStamp(t, 0, 48000);
  CopyTimeStamp(t, b);
  EXPECT_EQ(b[6], 1);
  DeleteTimeStamp(t);
}

}  // namespace
