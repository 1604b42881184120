// The front end's sample-rate converter: its design figures, its output against the
// direct-form definition computed by the plain FIR routine, and its stop and pass bands.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Mp3Resampler.h"

namespace {

// Runs the converter over Frames of interleaved input in blocks (the last one partial).
std::vector<float> Convert(Mp3Resampler& r, const std::vector<float>& In) {
  std::vector<float> out;
  size_t pos = 0;
  while (pos < In.size()) {
    const size_t n = std::min(In.size() - pos, size_t(r.InputBlockSize()));
    std::copy(In.begin() + long(pos), In.begin() + long(pos + n), r.InputBlock());
    r.InputFill = int32_t(n);
    pos += n;
    r.Run();
    out.insert(out.end(), r.OutputBlock(), r.OutputBlock() + r.OutputBlockSize());
    r.OutputPending = 0;
  }
  return out;
}

// The definition: y[m] = sum tap[k] x_L[mM - k], x_L the input with L - 1 zeros after
// each sample, computed with the transposed direct-form FIR routine.
std::vector<float> Reference(const Mp3Resampler& r, const std::vector<float>& In, int32_t Channels) {
  const int32_t L = r.L(), M = r.M();
  std::vector<float> coef(r.Taps().begin(), r.Taps().end());
  std::vector<float> out;
  const size_t frames = In.size() / size_t(Channels);
  std::vector<std::vector<float>> ys(static_cast<size_t>(Channels));
  for (int32_t c = 0; c < Channels; ++c) {
    std::vector<float> xl(frames * size_t(L), 0.0f), y(xl.size());
    for (size_t i = 0; i < frames; ++i) xl[i * size_t(L)] = In[i * size_t(Channels) + size_t(c)];
    std::vector<float> state(coef.size() - 1, 0.0f);
    FirTransposed(coef.data(), int32_t(coef.size()), state.data(), xl.data(), y.data(), int32_t(y.size()));
    for (size_t m = 0; m * size_t(M) < y.size(); ++m) ys[size_t(c)].push_back(y[m * size_t(M)]);
  }
  for (size_t m = 0; m < ys[0].size(); ++m)
    for (int32_t c = 0; c < Channels; ++c) out.push_back(ys[size_t(c)][m]);
  return out;
}

TEST(Resampler, DesignFigures) {
  struct {
    uint32_t In, Out;
    float Lowpass;
    int32_t N, L, M, T, B, Delay;
  } const rows[] = {
      // The designed lengths 138, 207 and 414 grow to the next whose centre is a whole
      // number of output samples.
      {44100, 22050, 20000, 141, 1, 2, 71, 954, 35},
      {48000, 32000, 20000, 211, 2, 3, 36, 989, 35},
      {48000, 8000, 20000, 421, 1, 6, 71, 954, 35},
      {44100, 44100, 16000, 13, 1, 1, 13, 1012, 6},
  };
  for (const auto& r : rows) {
    Mp3Resampler rs;
    ASSERT_TRUE(rs.Setup(r.In, r.Out, r.Lowpass, 2)) << r.In << " -> " << r.Out;
    EXPECT_EQ(rs.FilterLength(), r.N) << r.In << " -> " << r.Out;
    EXPECT_EQ(rs.L(), r.L);
    EXPECT_EQ(rs.M(), r.M);
    EXPECT_EQ(rs.TapsPerBranch(), r.T) << r.In << " -> " << r.Out;
    EXPECT_EQ(rs.BlockFrames(), r.B) << r.In << " -> " << r.Out;
    EXPECT_EQ(rs.Delay(), r.Delay) << r.In << " -> " << r.Out;
    EXPECT_EQ(rs.InputBlockSize(), r.M * 2 * r.B);
    EXPECT_EQ(rs.Taps().size(), size_t(r.L * r.M * r.T));
    // The taps are symmetric about the delay, so the delay is the filter's own.
    const std::vector<double>& t = rs.Taps();
    for (int32_t k = 0; k < r.N; ++k) ASSERT_NEAR(t[size_t(k)], t[size_t(r.N - 1 - k)], 1e-12) << k;
    EXPECT_EQ(r.N - 1, 2 * r.M * r.Delay);
  }
  Mp3Resampler up;
  EXPECT_FALSE(up.Setup(44100, 48000, 20000, 2));
  Mp3Resampler r;
  ASSERT_TRUE(r.Setup(44100, 22050, 20000, 1));
  EXPECT_NEAR(r.Transition(), 0.025, 1e-7);
}

// Every ratio the front end uses equals the direct form to float rounding, across block
// boundaries and with a zero-filled last block.
TEST(Resampler, EqualsTheDirectForm) {
  struct {
    uint32_t In, Out;
    int32_t Channels;
  } const rows[] = {{44100, 22050, 2}, {48000, 16000, 1}, {48000, 12000, 2}, {48000, 8000, 1},
                    {48000, 32000, 2}, {44100, 44100, 2}, {22050, 11025, 1}};
  std::mt19937 rng(5);
  // At this level the direct form's own float sums stay well inside the bound.
  std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
  for (const auto& row : rows) {
    Mp3Resampler r;
    ASSERT_TRUE(r.Setup(row.In, row.Out, 20000, row.Channels));
    std::vector<float> in(size_t(r.InputBlockSize()) * 2 + size_t(row.Channels) * 777);
    for (float& v : in) v = u(rng);
    const std::vector<float> got = Convert(r, in), want = Reference(r, in, row.Channels);
    ASSERT_GE(got.size(), want.size());
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, double(std::fabs(got[i] - want[i])));
    EXPECT_LE(worst, 1e-3) << row.In << " -> " << row.Out;
    // Beyond the input the zero fill lets the filter's tail out, then silence.
    for (size_t i = want.size() + size_t(r.Delay() * 4 * row.Channels); i < got.size(); ++i)
      ASSERT_LT(std::fabs(got[i]), 1e-3f) << row.In << " -> " << row.Out << " at " << i;
  }
}

// The output is the input, band-limited, exactly the reported delay later: a tone well
// inside the pass band comes out where the delay puts it, to the filter's ripple. A
// delay a fraction of a sample off the reported one leaves an error of -23 dB or more.
TEST(Resampler, OutputLiesTheDelayBehind) {
  struct {
    uint32_t In, Out;
    float Lowpass;
  } const rows[] = {{44100, 22050, 10348}, {44100, 11025, 5512}, {48000, 32000, 16000}, {48000, 24000, 12000},
                    {48000, 16000, 4916},  {48000, 12000, 6000}, {48000, 8000, 3400},   {22050, 11025, 5000},
                    {44100, 44100, 16000}, {24000, 24000, 9000}};
  for (const auto& row : rows) {
    Mp3Resampler r;
    ASSERT_TRUE(r.Setup(row.In, row.Out, row.Lowpass, 1));
    const double f = 0.25 * std::min<double>(row.Lowpass, 0.475 * std::min(row.In, row.Out));
    std::vector<float> in(size_t(row.In));
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(10000 * std::sin(2 * M_PI * f * double(i) / row.In));
    const std::vector<float> out = Convert(r, in);
    double err = 0, sig = 0;
    for (size_t m = row.Out / 4; m < size_t(row.Out) * 3 / 4; ++m) {
      const double want = 10000 * std::sin(2 * M_PI * f * (double(m) - r.Delay()) / row.Out);
      err += (out[m] - want) * (out[m] - want);
      sig += want * want;
    }
    EXPECT_LT(10 * std::log10(err / sig), -70.0) << row.In << " -> " << row.Out << " at " << f << " Hz";
  }
}

double Rms(const std::vector<float>& v, size_t From, size_t To) {
  double s = 0;
  for (size_t i = From; i < To; ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(To - From));
}

TEST(Resampler, StopAndPassBands) {
  struct {
    uint32_t In, Out;
  } const rows[] = {{44100, 22050}, {48000, 32000}, {48000, 8000}};
  for (const auto& row : rows) {
    Mp3Resampler r;
    ASSERT_TRUE(r.Setup(row.In, row.Out, 20000, 1));
    const double fc = 0.475 * std::min(row.In, row.Out);
    const double stopEdge = double(row.Out) - fc;
    for (const double f : {stopEdge * 1.01, 0.8 * fc}) {
      std::vector<float> in(size_t(row.In));
      for (size_t i = 0; i < in.size(); ++i) in[i] = float(20000 * std::sin(2 * M_PI * f * double(i) / row.In));
      const std::vector<float> out = Convert(r, in);
      const size_t n = in.size() * row.Out / row.In;
      const double gain = 20 * std::log10(Rms(out, n / 4, 3 * n / 4) / Rms(in, in.size() / 4, 3 * in.size() / 4));
      if (f > fc) {
        EXPECT_LE(gain, -85.0) << row.In << " -> " << row.Out << " at " << f << " Hz";
      } else {
        EXPECT_NEAR(gain, 0.0, 0.01) << row.In << " -> " << row.Out << " at " << f << " Hz";
      }
    }
  }
}

}  // namespace
