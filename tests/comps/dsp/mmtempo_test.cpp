#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/MMTempo.h"
#include "wave/MMPCMSup.h"

namespace {

WAVEFORMATEX TempoFormat(int Channels, int Bits = 16) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, Bits, Channels, 44100);
  return f;
}

struct TState {
  TMMTempoState* S;
  explicit TState(int Channels) {
    WAVEFORMATEX f = TempoFormat(Channels);
    S = TempoCreate(&f);
  }
  ~TState() { TempoFree(S); }
};

std::vector<int16_t> TempoNoise(size_t Count, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> u(-20000, 20000);
  std::vector<int16_t> v(Count);
  for (auto& x : v) x = int16_t(u(rng));
  return v;
}

TEST(Tempo, CreationAndLimits) {
  for (WAVEFORMATEX f : {TempoFormat(1), TempoFormat(2)}) {
    TMMTempoState* s = TempoCreate(&f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Tempo, 0);
    EXPECT_EQ(s->Window, 900);
    TempoFree(s);
    EXPECT_EQ(s, nullptr);
  }
  WAVEFORMATEX adpcm = TempoFormat(2);
  adpcm.wFormatTag = 2;
  for (WAVEFORMATEX f : {TempoFormat(2, 8), TempoFormat(4), adpcm}) EXPECT_EQ(TempoCreate(&f), nullptr);
  EXPECT_EQ(TempoCreate(nullptr), nullptr);
  TMMTempoState* none = nullptr;
  TempoFree(none);

  TState t(2);
  struct {
    double Set, Stored;
  } tempos[] = {{30, 16}, {-20, -16}, {8.5, 8.5}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}, {-16, -16}};
  for (auto& c : tempos) {
    TempoSetTempo(t.S, c.Set);
    EXPECT_EQ(t.S->Tempo, c.Stored) << c.Set;
  }
  TempoSetTempo(nullptr, 5);
}

TEST(Tempo, SizesForTheCaller) {
  TState t(2);
  struct {
    double Tempo;
    int32_t Want, Read, Max;
  } cases[] = {{16, 4000, 4640, 4644}, {-16, 4000, 3360, 4644}, {8, 4000, 4320, 4644},
               {1, 4098, 4136, 4756},  {16, 0, 0, 0},           {16, -8, 0, 0}};
  for (auto& c : cases) {
    TempoSetTempo(t.S, c.Tempo);
    EXPECT_EQ(TempoOutputSize(t.S, c.Want), c.Read) << c.Tempo << " " << c.Want;
    EXPECT_EQ(TempoMaxOutputSize(t.S, c.Want), c.Max) << c.Tempo << " " << c.Want;
  }
  // Blocks after blocks read what the tempo gives in all, within a frame: the rounding
  // to whole frames is carried on.
  for (double tempo : {8.0, -8.0, 16.0, 3.3}) {
    TempoSetTempo(t.S, tempo);
    int64_t total = 0;
    for (int i = 0; i < 1000; ++i) {
      const int32_t read = TempoOutputSize(t.S, 4096);
      EXPECT_LE(read, TempoMaxOutputSize(t.S, 4096));
      EXPECT_NEAR(read, 4096 * (100 + tempo) / 100, 4) << tempo;
      total += read;
    }
    EXPECT_NEAR(double(total), 4096000 * (100 + tempo) / 100, 4) << tempo;
  }
  EXPECT_EQ(TempoOutputSize(nullptr, 4001), 4001);
  EXPECT_EQ(TempoMaxOutputSize(nullptr, 4001), 4001);
}

TEST(Tempo, FullAndShortReads) {
  for (int channels : {1, 2}) {
    TState t(channels);
    const int32_t frame = 2 * channels;
    struct {
      double Tempo;
      int32_t Read;  // bytes actually read; −1: all that was asked
      int32_t Out;
    } cases[] = {{16, -1, 4000},
                 {-16, -1, 4000},
                 {8, -1, 4000},
                 {-8, -1, 4000},
                 // A short read gives nint(I·100/(tempo + 100)) frames.
                 {16, 40 * frame, int32_t(std::nearbyint(40 * 100 / 116.0)) * frame},
                 {-16, 100 * frame, int32_t(std::nearbyint(100 * 100 / 84.0)) * frame}};
    for (auto& c : cases) {
      TempoSetTempo(t.S, c.Tempo);
      const int32_t want = 4000 / frame * frame;
      const int32_t read = TempoOutputSize(t.S, want);
      const int32_t n = c.Read < 0 ? read : c.Read;
      std::vector<int16_t> in = TempoNoise(size_t(read) / 2, 3), out(size_t(TempoMaxOutputSize(t.S, want)) / 2 + 1, 7);
      const int32_t got = TempoProcess(t.S, in.data(), out.data(), n);
      EXPECT_EQ(got, c.Read < 0 ? want : c.Out) << channels << " " << c.Tempo << " " << c.Read;
      // Nothing is written past the output.
      EXPECT_EQ(out[size_t(got) / 2], 7) << channels << " " << c.Tempo;
    }
  }
}

TEST(Tempo, NoTempoCopies) {
  TState t(2);
  std::vector<int16_t> in = TempoNoise(1001, 1), out(1001, 0);
  EXPECT_EQ(TempoProcess(t.S, in.data(), out.data(), 2001), 2001);
  EXPECT_EQ(std::memcmp(in.data(), out.data(), 2001), 0);
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(TempoProcess(nullptr, in.data(), out.data(), 2002), 2002);
  EXPECT_EQ(in, out);
}

// A click in silence: every splice falls where the click is not, and the click comes
// out once, unchanged.
TEST(Tempo, SplicesInTheQuietestStretch) {
  for (double tempo : {16.0, -16.0, 5.0, -3.0})
    for (int channels : {1, 2}) {
      TState t(channels);
      TempoSetTempo(t.S, tempo);
      const int32_t want = 8820 * 2 * channels;
      const int32_t read = TempoOutputSize(t.S, want);
      std::vector<int16_t> in(size_t(read) / 2, 0), out(size_t(want) / 2, 1);
      const size_t click = in.size() / 3 / size_t(channels) * size_t(channels);
      for (int c = 0; c < channels; ++c) in[click + size_t(c)] = int16_t(20000 + c);
      ASSERT_EQ(TempoProcess(t.S, in.data(), out.data(), read), want);
      int found = 0;
      for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == 0) continue;
        ++found;
        EXPECT_EQ(out[i], 20000 + int(i % size_t(channels))) << tempo << " " << channels << " " << i;
      }
      EXPECT_EQ(found, channels) << tempo << " " << channels;
    }
}

// The splice of one segment, worked by hand: a ramp of 10 frames, faster by 2 frames.
TEST(Tempo, CrossFadeOfASplice) {
  TState t(1);
  TempoSetTempo(t.S, 16);
  t.S->LastRequest = 16;  // 8 frames wanted, 10 given
  t.S->LastResult = 20;
  // Loud at the start and the end: the quietest 4 frames start at offset 3.
  std::vector<int16_t> in = {9000, 8000, 7000, 10, 20, 30, 40, 6000, 7000, 8000}, out(8, -1);
  ASSERT_EQ(TempoProcess(t.S, in.data(), out.data(), 20), 16);
  // x[0 … 2], then (x[3+t]·(2 − t) + x[5+t]·t) div 2 for t = 0, 1, then x[7 … 9].
  const std::vector<int16_t> want = {9000, 8000, 7000, 10, (20 + 40) / 2, 6000, 7000, 8000};
  EXPECT_EQ(out, want);

  // Slower by 2 frames: x[0 … 4], then (x[5+t]·(2 − t) + x[3+t]·t) div 2, then x[5 … 9].
  t.S->LastRequest = 24;
  t.S->LastResult = 20;
  std::vector<int16_t> longer(12, -1);
  ASSERT_EQ(TempoProcess(t.S, in.data(), longer.data(), 20), 24);
  const std::vector<int16_t> slow = {9000, 8000, 7000, 10, 20, 30, (40 + 20) / 2, 30, 40, 6000, 7000, 8000};
  EXPECT_EQ(longer, slow);
}

TEST(Tempo, ShortAndOddInputsStayInside) {
  TState t(2);
  TempoSetTempo(t.S, -16);
  // Output asked for from no input, through the last request: silence of that length.
  TempoOutputSize(t.S, 4);  // one frame wanted: nint(3.36) is no whole frame, 0 bytes to read
  std::vector<int16_t> out(4, 5);
  EXPECT_EQ(TempoProcess(t.S, nullptr, out.data(), 0), 0);
  t.S->LastResult = 0;
  t.S->LastRequest = 8;
  int16_t none = 0;
  EXPECT_EQ(TempoProcess(t.S, &none, out.data(), 0), 0);  // no bytes: nothing to do
  // A segment shorter than its splice window: its frames, then its last frame again.
  t.S->LastRequest = 12;  // 3 frames from 1
  t.S->LastResult = 4;
  std::vector<int16_t> one = {100, -100}, three(6, 0);
  EXPECT_EQ(TempoProcess(t.S, one.data(), three.data(), 4), 12);
  EXPECT_EQ(three, (std::vector<int16_t>{100, -100, 100, -100, 100, -100}));
  // A partial frame at the end is left out.
  TempoSetTempo(t.S, 10);
  std::vector<int16_t> in = TempoNoise(1000, 4), wide(1000, 0);
  const int32_t got = TempoProcess(t.S, in.data(), wide.data(), 1999);
  EXPECT_EQ(got, int32_t(std::nearbyint(499 * 100 / 110.0)) * 4);
}

}  // namespace
