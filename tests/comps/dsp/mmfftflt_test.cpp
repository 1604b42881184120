#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/MMFFTFlt.h"
#include "wave/MMPCMSup.h"

namespace {

WAVEFORMATEX FilterFormat(int channels, int rate = 44100, int bits = 16) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, bits, channels, rate);
  return f;
}

struct TFilterPtr {
  TFFTFilter* F;
  explicit TFilterPtr(TFFTFilter* AF) : F(AF) {}
  ~TFilterPtr() { FFTFilterFree(F); }
  TFFTFilter* operator->() const { return F; }
  operator TFFTFilter*() const { return F; }
};

// Runs Samples through the engine in calls of Call bytes; the clipping flag of any call.
bool Filter(TFFTFilter* F, TMMChannel Mode, std::vector<int16_t>& Samples, int32_t Call) {
  bool clipped = false;
  auto* p = reinterpret_cast<uint8_t*>(Samples.data());
  const int32_t total = int32_t(Samples.size() * 2);
  for (int32_t at = 0; at < total; at += Call)
    clipped = FFTFilterProcess(F, Mode, p + at, std::min(Call, total - at)) || clipped;
  return clipped;
}

std::vector<int16_t> FilterSine(size_t Frames, int Channels, double Hz, double Amp, int Rate = 44100) {
  std::vector<int16_t> v(Frames * size_t(Channels));
  for (size_t i = 0; i < Frames; ++i)
    for (int c = 0; c < Channels; ++c)
      v[i * size_t(Channels) + size_t(c)] = int16_t(std::lround(Amp * std::sin(2 * M_PI * Hz * double(i) / Rate + c)));
  return v;
}

std::vector<int16_t> FilterNoise(size_t Count, unsigned Seed, int Amp = 12000) {
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> u(-Amp, Amp);
  std::vector<int16_t> v(Count);
  for (auto& x : v) x = int16_t(u(rng));
  return v;
}

// The engine's taps h[s]/N, taken back out of its response.
std::vector<double> Taps(TFFTFilter* F) {
  std::vector<float> r(F->Response, F->Response + 2 * F->Length);
  TFFTComplexSetup* setup = FFTCreateComplex(F->Order);
  FFTComplex(setup, r.data(), -1);
  FFTFreeComplex(setup);
  std::vector<double> taps(size_t(F->HalfLength) + 1);
  for (size_t s = 0; s < taps.size(); ++s) taps[s] = r[2 * s];
  return taps;
}

bool FrameMatches(const std::vector<int16_t>& Out, size_t I, const std::vector<double>& Ref, size_t J, int Channels) {
  for (int c = 0; c < Channels; ++c)
    if (std::fabs(Out[I * size_t(Channels) + size_t(c)] - Ref[J * size_t(Channels) + size_t(c)]) > 1.01) return false;
  return true;
}

bool FrameSilent(const std::vector<int16_t>& Out, size_t I, int Channels) {
  for (int c = 0; c < Channels; ++c)
    if (Out[I * size_t(Channels) + size_t(c)] != 0) return false;
  return true;
}

// The output is the reference with whole frames of silence put in wherever a call
// found the output queue short (calls that do not fall on blocks do that now and then,
// until the delay covers a block). Checked from reference frame 300 on, where the
// filtered noise is no longer near zero.
void ExpectReferenceWithSilence(const std::vector<int16_t>& Out, const std::vector<double>& Ref, int Channels) {
  const size_t frames = Out.size() / size_t(Channels);
  size_t i = 0, j = 300;
  while (i < frames && !(FrameMatches(Out, i, Ref, j, Channels) && FrameMatches(Out, i + 1, Ref, j + 1, Channels) &&
                         FrameMatches(Out, i + 2, Ref, j + 2, Channels)))
    ++i;
  ASSERT_LT(i, frames) << "the output never follows the reference";
  size_t gaps = 0;
  for (; i < frames; ++i) {
    if (FrameMatches(Out, i, Ref, j, Channels)) {
      ++j;
    } else {
      ASSERT_TRUE(FrameSilent(Out, i, Channels)) << "output frame " << i << ", reference frame " << j;
      ++gaps;
    }
  }
  EXPECT_GT(j, frames / 2);
  EXPECT_LT(gaps, frames / 4);
}

TEST(FFTFilter, CreationRules) {
  struct {
    int Wanted, Length;
  } lengths[] = {{2, 2}, {3, 2}, {8, 8}, {256, 256}, {300, 256}, {1024, 1024}, {3000, 1024}, {100000, 1024}};
  WAVEFORMATEX mono = FilterFormat(1);
  for (auto& l : lengths) {
    TFilterPtr f(FFTFilterCreate(&mono, l.Wanted, 4096));
    ASSERT_NE(f.F, nullptr) << l.Wanted;
    EXPECT_EQ(f->Length, l.Length) << l.Wanted;
    EXPECT_EQ(f->Window, fwHamming);
  }
  EXPECT_EQ(FFTFilterCreate(&mono, 1, 4096), nullptr);
  EXPECT_EQ(FFTFilterCreate(&mono, -5, 4096), nullptr);
  EXPECT_EQ(FFTFilterCreate(nullptr, 256, 4096), nullptr);
  WAVEFORMATEX quad = FilterFormat(4), adpcm = FilterFormat(2);
  adpcm.wFormatTag = 2;
  EXPECT_EQ(FFTFilterCreate(&quad, 256, 4096), nullptr);
  EXPECT_EQ(FFTFilterCreate(&adpcm, 256, 4096), nullptr);

  struct {
    int Bits, Channels, Type;
  } types[] = {{8, 1, 0}, {16, 1, 1}, {8, 2, 2}, {16, 2, 3}};
  for (auto& t : types) {
    WAVEFORMATEX f = FilterFormat(t.Channels, 44100, t.Bits);
    EXPECT_EQ(FFTFilterFormatType(&f), t.Type);
  }
  EXPECT_EQ(FFTFilterFormatType(&adpcm), -1);
  EXPECT_EQ(FFTFilterFormatType(nullptr), -1);
}

TEST(FFTFilter, BandsPickTheirBins) {
  WAVEFORMATEX mono = FilterFormat(1);
  TFilterPtr a(FFTFilterCreate(&mono, 256, 4096)), b(FFTFilterCreate(&mono, 256, 4096));
  const float unity = float(std::pow(10.0, 6.0 / 20));
  for (int s = 0; s <= 128; ++s) ASSERT_FLOAT_EQ(a->Gains[s], unity) << s;
  // Reversed edges act as the ordered ones.
  FFTFilterSetBand(a, 1000, 500, 6);
  FFTFilterSetBand(b, 500, 1000, 6);
  EXPECT_EQ(std::memcmp(a->Gains, b->Gains, sizeof(a->Gains)), 0);
  EXPECT_EQ(std::memcmp(a->Response, b->Response, sizeof(a->Response)), 0);
  const float w = 44100.0f / 256;
  const float boosted = float(std::pow(10.0, 12.0 / 20));
  for (int s = 0; s <= 128; ++s)
    EXPECT_FLOAT_EQ(a->Gains[s], s >= int(500 / w) && s <= int(1000 / w) ? boosted : unity) << s;
  // Beyond the Nyquist frequency: 22049 … 22050 Hz, up to the last bin.
  FFTFilterSetBand(b, 30000, 40000, -12);
  const float cut = float(std::pow(10.0, -6.0 / 20));
  for (int s = 100; s <= 128; ++s) EXPECT_FLOAT_EQ(b->Gains[s], s >= int(22049 / w) ? cut : unity) << s;
  // Negative frequencies start at bin 0; equal edges take one hertz.
  FFTFilterSetBand(b, -500, 100, -12);
  EXPECT_FLOAT_EQ(b->Gains[0], cut);
  FFTFilterSetBand(b, 2000, 2000, -12);
  EXPECT_FLOAT_EQ(b->Gains[int(2000 / w)], cut);

  // Values that are not finite, and gains too large for the design, change nothing.
  std::vector<float> before(b->Response, b->Response + 2 * 256);
  std::vector<float> gains(b->Gains, b->Gains + 129);
  FFTFilterSetBand(b, NAN, 1000, 6);
  FFTFilterSetBand(b, 100, INFINITY, 6);
  FFTFilterSetBand(b, 100, 1000, NAN);
  FFTFilterSetBand(b, 100, 1000, -INFINITY);
  FFTFilterSetBand(b, 100, 1000, 1e30f);
  EXPECT_EQ(std::memcmp(before.data(), b->Response, before.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(gains.data(), b->Gains, gains.size() * sizeof(float)), 0);
}

TEST(FFTFilter, PassesAtUnityWithTheDelays) {
  WAVEFORMATEX mono = FilterFormat(1);
  TFilterPtr f(FFTFilterCreate(&mono, 256, 4096));
  std::vector<int16_t> in = FilterSine(8192, 1, 1000, 20000), out = in;
  // 64-frame calls: three calls of silence until the first whole block of 256 frames.
  Filter(f, chBoth, out, 128);
  const size_t queued = 192;
  for (size_t i = 0; i < queued; ++i) ASSERT_EQ(out[i], 0) << i;
  // Then the sine at 0.9976 of its level, 64 frames late behind the queueing.
  for (size_t i = 2000; i < 8192; ++i) ASSERT_NEAR(out[i], 0.99763 * in[i - queued - 64], 25) << i;
}

// Output against a direct convolution with the engine's own taps, for lengths, channel
// layouts and call sizes that do not fall on blocks or frames.
TEST(FFTFilter, FiltersAsTheConvolutionOfItsTaps) {
  struct {
    int Length, Channels, Call;
  } cases[] = {{8, 1, 6}, {256, 1, 1000}, {256, 2, 333}, {1024, 2, 4096}, {1024, 1, 8193}, {64, 2, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N " << c.Length << " channels " << c.Channels << " call " << c.Call);
    WAVEFORMATEX fmt = FilterFormat(c.Channels);
    // A buffer size below the calls: long calls go through in pieces.
    TFilterPtr f(FFTFilterCreate(&fmt, c.Length, 2048));
    FFTFilterSetBand(f, 0, 300, 4);
    FFTFilterSetBand(f, 2000, 5000, -9);
    FFTFilterSetBand(f, 9000, 16000, 3);
    const size_t frames = 12000;
    std::vector<int16_t> in = FilterNoise(frames * size_t(c.Channels), unsigned(c.Length + c.Call)), out = in;
    Filter(f, chBoth, out, c.Call);
    const std::vector<double> taps = Taps(f);
    std::vector<double> ref(in.size());
    for (size_t t = 0; t < frames; ++t)
      for (int ch = 0; ch < c.Channels; ++ch) {
        double s = 0;
        for (size_t k = 0; k < taps.size() && k <= t; ++k) s += taps[k] * in[(t - k) * size_t(c.Channels) + size_t(ch)];
        ref[t * size_t(c.Channels) + size_t(ch)] = std::trunc(s);
      }
    ExpectReferenceWithSilence(out, ref, c.Channels);
  }
}

TEST(FFTFilter, OneChannelFilteredKeepsTheOtherInStep) {
  WAVEFORMATEX stereo = FilterFormat(2);
  for (TMMChannel mode : {chLeft, chRight}) {
    TFilterPtr f(FFTFilterCreate(&stereo, 256, 4096));
    FFTFilterSetBand(f, 0, 22050, -20);
    std::vector<int16_t> in = FilterNoise(2 * 6000, 3), out = in;
    Filter(f, mode, out, 512);
    const size_t pass = mode == chLeft ? 1 : 0;
    // The pass channel is the input, delayed by the filter's 64 frames and the
    // queueing (one call of 128 frames of silence while the first block was incomplete).
    for (size_t t = 0; t < 6000; ++t) {
      const size_t at = t * 2 + pass;
      const int want = t < 192 ? 0 : in[(t - 192) * 2 + pass];
      ASSERT_EQ(out[at], want) << "mode " << mode << " frame " << t;
    }
    // The filtered one is 20 dB down, at the same delay.
    double e = 0, ei = 0;
    for (size_t t = 1000; t < 6000; ++t) {
      e += double(out[t * 2 + 1 - pass]) * out[t * 2 + 1 - pass];
      ei += double(in[(t - 192) * 2 + 1 - pass]) * in[(t - 192) * 2 + 1 - pass];
    }
    EXPECT_NEAR(10 * std::log10(e / ei), -20, 0.5) << mode;
  }
  // chRight on mono filters channel 0.
  WAVEFORMATEX mono = FilterFormat(1);
  TFilterPtr f(FFTFilterCreate(&mono, 256, 4096));
  FFTFilterSetBand(f, 0, 22050, -40);
  std::vector<int16_t> in = FilterSine(4096, 1, 1000, 20000);
  Filter(f, chRight, in, 512);
  for (size_t i = 1000; i < 4096; ++i) ASSERT_LE(std::abs(in[i]), 300) << i;
}

TEST(FFTFilter, ClipsAndReports) {
  WAVEFORMATEX mono = FilterFormat(1);
  TFilterPtr f(FFTFilterCreate(&mono, 256, 4096));
  std::vector<int16_t> square(8192), quiet = FilterSine(8192, 1, 440, 1000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 32767 : -32768;
  EXPECT_FALSE(Filter(f, chBoth, quiet, 1024));
  FFTFilterSetBand(f, 0, 22050, 12);
  EXPECT_TRUE(Filter(f, chBoth, square, 1024));
  // Huge gains make no undefined conversions: the result is clipped audio.
  FFTFilterSetBand(f, 0, 22050, 120);
  std::vector<int16_t> again = FilterNoise(8192, 5, 32767);
  EXPECT_TRUE(Filter(f, chBoth, again, 1000));
}

TEST(FFTFilter, ResetEqualsAFreshEngine) {
  WAVEFORMATEX stereo = FilterFormat(2);
  TFilterPtr used(FFTFilterCreate(&stereo, 512, 4096)), fresh(FFTFilterCreate(&stereo, 512, 4096));
  for (TFFTFilter* f : {used.F, fresh.F}) {
    FFTFilterSetBand(f, 100, 4000, 6);
    FFTFilterSetWindow(f, fwBlackman);
  }
  std::vector<int16_t> noise = FilterNoise(2 * 3000, 9);
  Filter(used, chBoth, noise, 1234);
  FFTFilterReset(used);
  std::vector<int16_t> a = FilterNoise(2 * 5000, 10), b = a;
  Filter(used, chBoth, a, 800);
  Filter(fresh, chBoth, b, 800);
  EXPECT_EQ(a, b);
  // The window took part in the design.
  std::vector<float> blackman(fresh->Response, fresh->Response + 1024);
  FFTFilterSetWindow(fresh, fwHamming);
  EXPECT_NE(std::memcmp(blackman.data(), fresh->Response, blackman.size() * sizeof(float)), 0);
}

}  // namespace
