/*
 * Checks the PCM sample routines on buffers small enough to work out by hand, comparing exact
 * bytes, offsets and return values. Format structures come from the routines' own builder, and
 * helpers turn signed 16-bit samples into byte buffers and back, so 8-bit and 16-bit cases fit the
 * same tables. The tests share no state and can run in any order. Loops print the case's
 * parameters when an expectation fails, since the line number alone would not identify the row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wave/MMPCMSup.h"

namespace {

// The tag is overwritten after the PCM builder has run, so a non-PCM format still carries
// consistent PCM sizes and differs in its tag alone.
WAVEFORMATEX Fmt(int bits, int channels, int tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, bits, channels, 44100);
  f.wFormatTag = WORD(tag);
  return f;
}

// Stores the low byte first: -5 becomes 0xFB, 0xFF. Values outside 16 bits would lose their upper
// bits silently.
std::vector<uint8_t> S16(std::initializer_list<int> v) {
  std::vector<uint8_t> b;
  for (int s : v) {
    b.push_back(uint8_t(s & 0xFF));
    b.push_back(uint8_t((s >> 8) & 0xFF));
  }
  return b;
}

std::vector<int> AsS16(const std::vector<uint8_t>& b) {
  std::vector<int> r;
  // The int16_t cast restores the sign. Writing the bound as i + 1 < size drops an odd last byte
  // and avoids unsigned wraparound on an empty buffer.
  for (size_t i = 0; i + 1 < b.size(); i += 2) r.push_back(int16_t(b[i] | (b[i + 1] << 8)));
  return r;
}

TEST(PcmFormat, ValidityLimits) {
  // Rows sit on both sides of a limit: rates 4000 and 100000 pass while 3999 and 100001 fail, and
  // four channels pass while three fail.
  struct Case {
    int tag, bits, channels, rate;
    bool valid;
  } cases[] = {
      {1, 16, 2, 44100, true},  {1, 8, 4, 4000, true},    {1, 16, 1, 100000, true},
      {1, 16, 3, 44100, false}, {1, 16, 2, 3999, false},  {1, 16, 2, 100001, false},
      {1, 24, 2, 44100, false}, {2, 16, 2, 44100, false}, {0xFFFE, 16, 2, 44100, false},
  };
  for (auto& c : cases) {
    WAVEFORMATEX f{};
    PcmMakeFormat(&f, c.bits, c.channels, c.rate);
    f.wFormatTag = WORD(c.tag);
    EXPECT_EQ(PcmIsValidFormat(&f), c.valid) << c.tag << " " << c.bits << " " << c.channels << " " << c.rate;
  }
  EXPECT_FALSE(PcmIsValidFormat(nullptr));
}

TEST(PcmFormat, Builders) {
  WAVEFORMATEX f{};
  // A nonzero start value proves that the builder clears the field itself.
  f.cbSize = 99;
  PcmMakeFormat(&f, 12, 1, 8000);  // 12-bit mono rounds down to one byte a frame
  EXPECT_EQ(f.nBlockAlign, 1);
  EXPECT_EQ(f.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(f.cbSize, 0);

  WAVEFORMATEXTENSIBLE x{};
  PcmMakeFormatExtensible(&x, 16, 2, 48000, 3);
  const uint8_t want[40] = {0xFE, 0xFF, 2,    0, 0x80, 0xBB, 0, 0,    0x00, 0xEE, 2,    0,   4, 0,
                            16,   0,    22,   0, 16,   0,    3, 0,    0,    0,    1,    0,   0, 0,
                            0,    0,    0x10, 0, 0x80, 0,    0, 0xAA, 0,    0x38, 0x9B, 0x71};
  // Comparing raw memory pins field order and packing as well as the values.
  EXPECT_EQ(0, std::memcmp(&x, want, 40));
}

TEST(PcmGain, ScalesFloorsAndClips) {
  // A gain of 16384 is unity. For 8-bit samples it scales the distance from 128: at 8192, 200
  // becomes 128 + 72/2 = 164 and 10 becomes 128 - 118/2 = 69. Mono uses the left gain only.
  struct Case {
    int bits, channels, left, right;
    std::vector<uint8_t> in, out;
    bool clipped;
  } cases[] = {
      // 16-bit stereo 16384/0: left kept, right silenced
      {16, 2, 16384, 0, S16({1000, 1000, -5, 7}), S16({1000, 0, -5, 0}), false},
      // 8-bit stereo 16384/8192: right bytes move halfway to 128
      {8, 2, 16384, 8192, {200, 200, 10, 10}, {200, 164, 10, 69}, false},
      // floor of -0.5 is -1; 20000 doubled clips
      {16, 1, 8192, 0, S16({-1, 3}), S16({-1, 1}), false},
      {16, 1, 32768, 0, S16({20000, -20000, 100}), S16({32767, -32768, 200}), true},
      {8, 1, 32768, 0, {0, 255, 130}, {0, 255, 132}, true},
      // unity on both sides touches nothing (even the odd trailing byte)
      {16, 2, 16384, 16384, {1, 2, 3}, {1, 2, 3}, false},
      // 4 channels use the left/right pair form
      {16, 4, 0, 16384, S16({9, 9, 9, 9}), S16({0, 9, 0, 9}), false},
  };
  for (auto& c : cases) {
    WAVEFORMATEX f = Fmt(c.bits, c.channels);
    // Gain is applied in place, so each row works on a copy.
    auto data = c.in;
    EXPECT_EQ(PcmApplyGain(&f, data.data(), int32_t(data.size()), c.left, c.right), c.clipped);
    EXPECT_EQ(data, c.out) << c.bits << "/" << c.channels << " " << c.left << "/" << c.right;
  }
  WAVEFORMATEX adpcm = Fmt(16, 1, WAVE_FORMAT_ADPCM);
  auto data = S16({100});
  // Zero gain would silence the sample if it were applied, so the unchanged 100 shows that a
  // non-PCM format is refused before any write.
  EXPECT_FALSE(PcmApplyGain(&adpcm, data.data(), 2, 0, 0));
  EXPECT_EQ(AsS16(data), std::vector<int>{100});
  EXPECT_FALSE(PcmApplyGain(nullptr, data.data(), 2, 0, 0));
}

TEST(PcmCrossing, ScansAllButTheLastPair) {
  // The expected value is the byte offset of the second sample of the crossing pair, or -1.
  // Direction 1 finds rises and 2 finds falls; 0 and 3 find nothing. Channel 1 ignores the right
  // side, channel 2 ignores the left, and 0 accepts a crossing on the right too.
  struct Case {
    int bits, channels;
    std::vector<uint8_t> data;
    int level, direction, channel, want;
  } cases[] = {
      {16, 1, S16({0, 0, 20000, 20000}), 50, 1, 0, 4},
      {16, 1, S16({20000, 20000, -20000, -20000}), 50, 2, 0, 4},
      {16, 1, S16({20000, 20000, -20000}), 50, 2, 0, -1},  // the last pair is never tested
      {16, 1, S16({0, 0, 20000, 20000}), 50, 3, 0, -1},
      {16, 1, S16({0, 0, 20000, 20000}), 50, 0, 0, -1},
      {8, 2, {128, 128, 255, 255}, 50, 1, 0, -1},  // two 8-bit frames test nothing
      // 8-bit stereo: the right pair returns o + 3; channel 1 ignores it
      {8, 2, {128, 128, 128, 255, 255, 255}, 50, 1, 0, 3},
      {8, 2, {128, 128, 128, 255, 255, 255, 255, 255}, 50, 1, 1, 4},
      // threshold 100 percent of 8-bit is 255 (the scaled level truncates to 127)
      {8, 1, {128, 255, 255}, 100, 1, 0, 1},
      {8, 1, {128, 254, 254}, 100, 1, 0, -1},
      // 16-bit stereo: left pair returns o + 4, right pair o + 6
      {16, 2, S16({0, 0, 0, 20000, 0, 0}), 50, 1, 0, 6},
      {16, 2, S16({0, 0, 20000, 0, 0, 0}), 50, 1, 2, -1},
      {16, 2, S16({0, 0, 20000, 0, 0, 0}), 50, 1, 1, 4},
  };
  for (auto& c : cases) {
    WAVEFORMATEX f = Fmt(c.bits, c.channels);
    EXPECT_EQ(PcmFindCrossing(&f, c.data.data(), int32_t(c.data.size()), c.level, c.direction, c.channel), c.want)
        << c.bits << "/" << c.channels << " level " << c.level << " dir " << c.direction << " ch " << c.channel;
  }
}

TEST(PcmLevel, FindsTheFirstLoudFrame) {
  // A sample must exceed the threshold, not just reach it: with threshold 1, 129 is only 1 from
  // the centre, so 140 at offset 2 is the first match.
  struct Case {
    int bits, channels;
    std::vector<uint8_t> data;
    int threshold, want;
  } cases[] = {
      {16, 1, S16({0, 0, -1, 5}), -5, 4},     // a negative threshold counts as 0
      {16, 1, S16({-32768, -32768}), 0, -1},  // -32768 never counts
      {16, 2, S16({0, 0, 0, 300}), 200, 4},   // the frame start, also for the right sample
      {8, 2, {128, 128, 128, 100}, 20, 2},   {8, 1, {128, 129, 140}, 1, 2},
  };
  for (auto& c : cases) {
    WAVEFORMATEX f = Fmt(c.bits, c.channels);
    // Starts at a value no row expects, so a result that was never written fails.
    int32_t offset = 99;
    PcmFindLevel(&f, c.data.data(), int32_t(c.data.size()), offset, c.threshold);
    EXPECT_EQ(offset, c.want) << c.bits << "/" << c.channels << " threshold " << c.threshold;
  }
}

TEST(PcmConvert, BitDepths) {
  auto in16 = S16({-256, -255, 32767, -32768, 255});
  uint8_t out8[5];
  EXPECT_EQ(PcmConvertBits(8, out8, 16, in16.data(), 10), 5);
  // Division truncates towards zero before 128 is added: -255 gives 0 and so 128, whereas a right
  // shift would give -1 and so 127.
  EXPECT_EQ(std::vector<uint8_t>(out8, out8 + 5), (std::vector<uint8_t>{127, 128, 255, 0, 128}));

  // 8 to 16 bits works in place, the output being twice the input
  std::vector<uint8_t> buf = {0, 128, 255, 0, 0, 0};
  // Converting front to back would overwrite unread input, as the first output sample covers the
  // first two input bytes.
  EXPECT_EQ(PcmConvertBits(16, buf.data(), 8, buf.data(), 3), 6);
  EXPECT_EQ(AsS16(buf), (std::vector<int>{-32768, 0, 32512}));

  uint8_t same[3];
  EXPECT_EQ(PcmConvertBits(8, same, 8, "abc", 3), 3);
  EXPECT_EQ(std::memcmp(same, "abc", 3), 0);
}

TEST(PcmReverseFrames, KeepsFramesTogether) {
  WAVEFORMATEX m8 = Fmt(8, 1);
  std::vector<uint8_t> b = {1, 2, 3};
  // With an odd frame count the middle frame stays put.
  PcmReverse(&m8, b.data(), 3);
  EXPECT_EQ(b, (std::vector<uint8_t>{3, 2, 1}));

  WAVEFORMATEX s16 = Fmt(16, 2);
  auto frames = S16({1, -1, 2, -2, 3, -3});
  // The length is in bytes: 12 bytes are three 4-byte frames, and left and right must not swap
  // within a frame.
  PcmReverse(&s16, frames.data(), 12);
  EXPECT_EQ(AsS16(frames), (std::vector<int>{3, -3, 2, -2, 1, -1}));

  WAVEFORMATEX s8 = Fmt(8, 2);
  std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8};
  PcmReverse(&s8, p.data(), 8);
  EXPECT_EQ(p, (std::vector<uint8_t>{7, 8, 5, 6, 3, 4, 1, 2}));
}

TEST(PcmPeaks, FirstOfEqualPeaksAndOrderedMinMax) {
  int16_t l, r;
  WAVEFORMATEX m8 = Fmt(8, 1);
  const uint8_t p8[] = {128, 120, 136};
  PcmGetPeak(&m8, p8, 3, l, r);
  // 120 and 136 are equally far from 128, so the earlier wins. The raw sample is returned, not its
  // distance, and mono fills both outputs.
  EXPECT_EQ(l, 120);
  EXPECT_EQ(r, 120);
  const uint8_t centre[] = {128, 128};
  PcmGetPeak(&m8, centre, 2, l, r);
  EXPECT_EQ(l, 0);  // no sample away from the centre gives 0, not 128

  WAVEFORMATEX s16 = Fmt(16, 2);
  auto st = S16({-5, 100, 5, -300, -7, 300});
  PcmGetPeak(&s16, st.data(), 12, l, r);
  EXPECT_EQ(l, -7);
  EXPECT_EQ(r, -300);

  // Each side reports its minimum and maximum in the order they occur: 5, -7, 3 gives 5 then -7,
  // while -7, 5, 3 gives -7 then 5. Empty input gives the format's centre twice.
  struct Case {
    int bits, channels;
    std::vector<uint8_t> data;
    int lf, ls, rf, rs;
  } cases[] = {
      {16, 1, S16({5, -7, 3}), 5, -7, 5, -7},
      {16, 1, S16({-7, 5, 3}), -7, 5, -7, 5},
      {16, 2, S16({1, 9, -4, -9, 2, 0}), -4, 2, 9, -9},
      {8, 1, {130, 100, 200}, 100, 200, 100, 200},
      {16, 1, {}, 0, 0, 0, 0},
      {8, 2, {}, 128, 128, 128, 128},
      {16, 1, S16({-32768}), -32768, -32767, -32768, -32767},  // the maximum starts at -32767
  };
  for (auto& c : cases) {
    WAVEFORMATEX f = Fmt(c.bits, c.channels);
    int16_t lf, ls, rf, rs;
    PcmGetMinMax(&f, c.data.data(), int32_t(c.data.size()), lf, ls, rf, rs);
    EXPECT_EQ((std::vector<int>{lf, ls, rf, rs}), (std::vector<int>{c.lf, c.ls, c.rf, c.rs}))
        << c.bits << "/" << c.channels << " bytes " << c.data.size();
  }
}

TEST(PcmMisc, SilenceAndClip) {
  WAVEFORMATEX f16 = Fmt(16, 2), f8 = Fmt(8, 1);
  uint8_t b[4] = {1, 1, 1, 1};
  PcmFillSilence(&f16, b, 4);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), std::vector<uint8_t>(4, 0));
  PcmFillSilence(&f8, b, 3);
  // Only three bytes were requested, so the fourth keeps the 0 from the 16-bit fill, which would
  // expose an overrun.
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{128, 128, 128, 0}));
  EXPECT_EQ(PcmClip16(40000), 32767);
  EXPECT_EQ(PcmClip16(-40000), -32768);
  EXPECT_EQ(PcmClip16(-5), -5);
}

}  // namespace
