// Bounded fuzz of the encoder exports with fixed seeds: random opens, format and settings
// calls between encode calls, random input splits and contents (hostile floats among
// them) and tiny, exact and large output buffers. Every answer must stay within its
// contract and inside its buffers.
#include <cmath>
#include <limits>
#include <random>

#include "EncoderTestSupport.h"

namespace {

const uint32_t Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

uint32_t PickRate(std::mt19937& rng) { return rng() % 8 ? Rates[rng() % 9] : rng() % 100000; }

void RandomSet(std::mt19937& rng, HMP3ENCODER h) {
  TQuillet& q = Quillet();
  if (rng() % 2) {
    const uint32_t br[] = {0, 7999, 8000, 16000, 32000, 64000, 96000, 128000, 160000, 320000, 320001, 70000};
    const mp3_EncoderFormat f{rng() % 4 ? PickRate(rng) : 0, uint32_t(rng() % 4), br[rng() % 12]};
    const int32_t r = q.EncoderSetFormat(h, &f);
    ASSERT_TRUE(r == 0 || r == 1);
  } else {
    mp3_EncoderSettings s = *q.EncoderGetSettings(h);
    s.InputFormat = rng() % 5 ? rng() % 2 : rng();
    s.PaddingMode = rng() % 4;
    s.IntensityStereo = rng() % 2;
    s.Crc = rng() % 2;
    s.VbrQuality = rng() % 3 ? 0 : rng() % 110;
    s.MonoFallback = rng() % 2;
    const float lp[] = {0, 5000, 12000, 30000, -1, std::numeric_limits<float>::quiet_NaN()};
    s.Lowpass = lp[rng() % 6];
    const int32_t r = q.EncoderSetSettings(h, &s);
    ASSERT_TRUE(r == 0 || r == 1);
  }
}

TEST(EncoderFuzz, RandomCallsStayInContract) {
  TQuillet& q = Quillet();
  std::mt19937 rng(20261212);
  std::vector<uint8_t> in(40000);
  int32_t frames = 0, opened = 0;
  for (int round = 0; round < 200; ++round) {
    HMP3ENCODER h = q.EncoderOpen(PickRate(rng), rng() % 4, rng() % 4);
    if (!h) continue;
    ++opened;
    ASSERT_NE(q.EncoderGetFormats(h), nullptr);
    ASSERT_LE(q.EncoderGetFormats(h)->Count, 64u);
    for (int step = 0; step < 40; ++step) {
      if (rng() % 10 == 0) RandomSet(rng, h);
      // Contents: 16-bit noise, or floats that are huge, not a number or infinite.
      const uint32_t kind = rng() % 4;
      for (size_t i = 0; i + 4 <= in.size(); i += 4) {
        uint32_t v = rng();
        if (kind == 1) {
          const float f[] = {
              1e30f,    -1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              32767.0f, 0.0f};
          const float x = f[v % 6];
          std::memcpy(&v, &x, 4);
        }
        std::memcpy(&in[i], &v, 4);
      }
      const int32_t len = rng() % 8 == 0 ? 0 : int32_t(rng() % in.size());
      const int32_t sizes[] = {0, 1, 1000, 1463, 5499, 5500, 8192, 20000};
      const int32_t size = sizes[rng() % 8];
      std::vector<uint8_t> out(size_t(size) + 16, 0xA5);
      int32_t consumed = -1;
      const int32_t w = q.Encode(h, len ? in.data() : nullptr, len, &consumed, out.data(), size);
      ASSERT_GE(w, -1);
      ASSERT_LE(w, size);
      ASSERT_GE(consumed, 0);
      ASSERT_LE(consumed, len);
      for (size_t i = size_t(size); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past the buffer";
      if (w > 0) {
        ASSERT_EQ(out[0], 0xFF) << "a frame starts every output";
        ++frames;
      }
    }
    ASSERT_EQ(q.EncoderClose(h), 1);
  }
  // The run must have reached the engine, not only the refusals.
  EXPECT_GT(opened, 30);
  EXPECT_GT(frames, 500);
}

}  // namespace
