// The normalise tool's measurement on titles made by sox (without dither), fed in the
// trigger's 4096-byte buffers: a short title has no deviation, a long one the square's,
// trailing silence and its absence, -32768 as the only loud sample, 8-bit titles, sums past
// 32 bits in one buffer and the first of two peaks of one magnitude.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/titles/AppTestSupport.h"
#include "dialogs/Normalize.h"
#include "rtl/LittleEndian.h"

namespace {

using apptest::Quote;

struct TWavData {
  WAVEFORMATEX Format{};
  std::string Data;
};

// The format and data chunks of a RIFF WAVE file.
TWavData ReadWav(const std::string& Path) {
  const std::string f = ReadWholeFile(Path);
  TWavData w;
  for (size_t at = 12; at + 8 <= f.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(f.data() + at);
    const uint32_t size = GetLE32(p + 4);
    if (f.compare(at, 4, "fmt ") == 0) {
      w.Format.wFormatTag = GetLE16(p + 8);
      w.Format.nChannels = GetLE16(p + 10);
      w.Format.nSamplesPerSec = GetLE32(p + 12);
      w.Format.nAvgBytesPerSec = GetLE32(p + 16);
      w.Format.nBlockAlign = GetLE16(p + 20);
      w.Format.wBitsPerSample = GetLE16(p + 22);
    } else if (f.compare(at, 4, "data") == 0) {
      w.Data = f.substr(at + 8, size);
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

TLevelStats Measure(const TWavData& W, int32_t RangeMs) {
  TLevelStatistics s(104);
  for (size_t at = 0; at < W.Data.size(); at += 4096)
    s.CalcStatistics(&W.Format, W.Data.data() + at, int32_t(std::min<size_t>(4096, W.Data.size() - at)));
  return s.Results(&W.Format, RangeMs);
}

class Normalize : public apptest::TAppTest {
 protected:
  TWavData Sox(const std::string& Args) {
    const std::string out = Path("t.wav");
    EXPECT_EQ(apptest::Run("sox -D -n " + Args.substr(0, Args.find('|')) + " " + Quote(out) + " " +
                           Args.substr(Args.find('|') + 1)),
              0)
        << Args;
    return ReadWav(out);
  }
};

// The values read off the samples directly: the largest magnitude, each channel's
// standard deviation in double precision, and the frame of the first quiet sample after
// the last loud one (none when the last sample is loud).
TLevelStats Scan(const TWavData& W, int32_t RangeMs) {
  TLevelStats r{0, 0, 0};
  if (W.Format.wBitsPerSample != 16) return r;
  const int channels = W.Format.nChannels;
  const size_t count = W.Data.size() / 2;
  const auto* p = reinterpret_cast<const uint8_t*>(W.Data.data());
  double sum[2] = {}, squares[2] = {};
  size_t lastLoud = SIZE_MAX;
  for (size_t i = 0; i < count; ++i) {
    const int32_t v = int16_t(GetLE16(p + 2 * i));
    r.Peak = std::max(r.Peak, std::abs(v));
    if (std::abs(v) > 104) lastLoud = i;
    sum[i % channels] += v;
    squares[i % channels] += double(v) * v;
  }
  const double frames = double(count / channels);
  if (RangeMs > 60000)
    for (int c = 0; c < channels; ++c) {
      const double mean = sum[c] / frames;
      r.Deviation = std::max(r.Deviation, int32_t(std::lround(std::sqrt(squares[c] / frames - mean * mean))));
    }
  if (lastLoud != SIZE_MAX && lastLoud + 1 < count)
    r.SilenceStart = int32_t(std::lround((lastLoud + 1) / channels * 1000.0 / W.Format.nSamplesPerSec));
  return r;
}

TEST_F(Normalize, MeasuresPeakDeviationAndTrailingSilence) {
  struct {
    const char* Label;
    const char* Sox;  // format | effects
    int32_t RangeMs;
    int32_t SilenceMs;  // roughly, to show the case is what it says
  } cases[] = {
      {"30 s stereo: no deviation", "-r 44100 -c 2 -b 16|synth 30 sine 100 vol 0.5", 30000, 0},
      {"70 s stereo", "-r 44100 -c 2 -b 16|synth 70 sine 100 sine 300 vol 0.5", 70000, 0},
      {"2 s of trailing silence", "-r 44100 -c 2 -b 16|synth 3 square 100 vol 0.5 pad 0 2", 5000, 3000},
      {"mono with trailing silence", "-r 22050 -c 1 -b 16|synth 1 square 50 vol 0.25 pad 0 1.5", 2500, 1000},
      {"8 bit", "-r 44100 -c 2 -b 8|synth 2 square 100", 2000, 0},
  };
  for (const auto& c : cases) {
    const TWavData w = Sox(c.Sox);
    const TLevelStats s = Measure(w, c.RangeMs), expected = Scan(w, c.RangeMs);
    EXPECT_EQ(s.Peak, expected.Peak) << c.Label;
    EXPECT_NEAR(s.Deviation, expected.Deviation, 1) << c.Label;
    EXPECT_EQ(s.SilenceStart, expected.SilenceStart) << c.Label;
    EXPECT_NEAR(s.SilenceStart, c.SilenceMs, 2) << c.Label;
    if (c.RangeMs > 60000) {
      EXPECT_GT(s.Deviation, 1000) << c.Label;
    }
  }
}

TEST_F(Normalize, TheSampleRulesOfTheMeasurement) {
  WAVEFORMATEX stereo{1, 2, 44100, 176400, 4, 16, 0};
  TLevelStatistics s(104);
  // -32768 is the only loud sample; a loud left sample before a quiet right one leaves
  // the silence starting at that frame; an odd byte count drops its last byte.
  const int16_t frames[] = {0, 0, -32768, 5, 100, 104, 7, -3};
  s.CalcStatistics(&stereo, frames, int32_t(sizeof frames) + 1);
  EXPECT_EQ(s.PeakLeft, -32768);
  EXPECT_EQ(s.FrameCount, 4);
  EXPECT_EQ(s.SilenceStart, 1) << "set by the quiet right sample of frame 1";
  EXPECT_EQ(s.Results(&stereo, 1000).Peak, 32768);
  // Mono: every sample is a frame, and the right peak follows the left.
  WAVEFORMATEX mono{1, 1, 8000, 16000, 2, 16, 0};
  TLevelStatistics m(104);
  const int16_t samples[] = {3000, -200, 50};
  m.CalcStatistics(&mono, samples, sizeof samples);
  EXPECT_EQ(m.FrameCount, 3);
  EXPECT_EQ(m.PeakRight, 3000);
  EXPECT_EQ(m.SilenceStart, 2);
  EXPECT_EQ(m.SumRight, 0);
  // One buffer of the extreme sample, longer than a 32-bit sum can hold: the sums stay
  // exact. Of two samples of one magnitude the first stays the peak.
  TLevelStatistics extreme(104);
  std::vector<int16_t> loud(2 * 300000, -32768);
  loud[1] = 32767;
  extreme.CalcStatistics(&stereo, loud.data(), int32_t(loud.size() * 2));
  EXPECT_EQ(extreme.SumLeft, -32768.0L * 300000);
  EXPECT_EQ(extreme.SquaresLeft, 1073741824.0L * 300000);
  EXPECT_EQ(extreme.SumRight, -32768.0L * 299999 + 32767);
  EXPECT_EQ(extreme.PeakLeft, -32768);
  EXPECT_EQ(extreme.PeakRight, -32768);
  TLevelStatistics tie(104);
  std::vector<int16_t> ties(32, 0);
  ties[8] = -5, ties[9] = 5, ties[10] = 5, ties[11] = -5;
  tie.CalcStatistics(&stereo, ties.data(), int32_t(ties.size() * 2));
  EXPECT_EQ(tie.PeakLeft, -5);
  EXPECT_EQ(tie.PeakRight, 5);
  // Buffers of every length the wide passes split (whole runs of 8 and 32 samples, what
  // is left, sums of a run of 2^18 samples) hold the exact sums of random samples and the
  // extremes, and their signed peaks.
  uint32_t seed = 1;
  for (const int32_t frames : {1, 15, 16, 17, 33, 500, 131072 + 61}) {
    std::vector<int16_t> data(size_t(frames) * 2);
    for (auto& v : data) v = int16_t((seed = seed * 1664525u + 1013904223u) >> 16);
    data[data.size() / 2] = -32768;
    data.back() = 32767;
    TLevelStatistics sums(104);
    sums.CalcStatistics(&stereo, data.data(), int32_t(data.size() * 2));
    int64_t sum[2] = {}, squares[2] = {};
    int32_t peak[2] = {};
    for (size_t i = 0; i < data.size(); ++i) {
      sum[i & 1] += data[i];
      squares[i & 1] += int64_t(data[i]) * data[i];
      if (std::abs(data[i]) > std::abs(peak[i & 1])) peak[i & 1] = data[i];
    }
    EXPECT_EQ(sums.SumLeft, sum[0]) << frames;
    EXPECT_EQ(sums.SumRight, sum[1]) << frames;
    EXPECT_EQ(sums.SquaresLeft, squares[0]) << frames;
    EXPECT_EQ(sums.SquaresRight, squares[1]) << frames;
    EXPECT_EQ(sums.PeakLeft, peak[0]) << frames;
    EXPECT_EQ(sums.PeakRight, peak[1]) << frames;
  }
  // Nothing measured: no silence comes out as 0 ms, and no deviation.
  TLevelStatistics none(104);
  const TLevelStats r = none.Results(&stereo, 120000);
  EXPECT_EQ(r.Peak, 0);
  EXPECT_EQ(r.Deviation, 0);
  EXPECT_EQ(r.SilenceStart, 0);
}

}  // namespace
