/*
 * Checks the conversions between bytes, samples and milliseconds, and the size, copying and naming
 * of wave formats. Most formats come from Pcm, so byte rate and block size agree with each other;
 * the damaged ones are made by hand. The expected values sit where rounding, missing data or
 * 32-bit limits matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "wave/MMPCMSup.h"

namespace {

WAVEFORMATEX Pcm(int bits, int channels, int rate) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, bits, channels, rate);
  return f;
}

TEST(WaveFormat, ConversionsRoundHalvesAwayFromZeroAndBytesUpToWholeBlocks) {
  // 44100 samples of 4 bytes are 176400 bytes a second, or 176.4 a millisecond.
  WAVEFORMATEX cd = Pcm(16, 2, 44100);
  EXPECT_EQ(WaveBytesPerSample(&cd), 4);
  EXPECT_EQ(WaveMsToBytes(&cd, 1), 176);  // 176.4 rounds to 176, a whole block
  EXPECT_EQ(WaveMsToBytes(&cd, 3), 532);  // 529.2 rounds to 529, then up to 532
  EXPECT_EQ(WaveBytesToMs(&cd, 1), 0);
  EXPECT_EQ(WaveSamplesToMs(&cd, 22050), 500);
  EXPECT_EQ(WaveMsToSamples(&cd, 500), 22050);
  EXPECT_EQ(WaveSamplesToBytes(&cd, 1000), 4000);
  EXPECT_EQ(WaveBytesToSamples(&cd, 4000), 1000);

  // Halves round away from zero: a byte rate of twice the sample rate halves the bytes.
  WAVEFORMATEX half = Pcm(16, 1, 1000);
  // At 2000 bytes and 1000 samples a second, 3 bytes are 1.5 samples and give 2; -3 bytes give -2.
  EXPECT_EQ(WaveBytesToSamples(&half, 3), 2);
  EXPECT_EQ(WaveBytesToSamples(&half, 5), 3);
  EXPECT_EQ(WaveBytesToSamples(&half, -3), -2);

  EXPECT_EQ(WaveSamplesToBytes64(&cd, 1000), 4000);
  EXPECT_EQ(WaveSamplesToBytes64(&cd, int64_t(1) << 40), int64_t(1) << 42);
  // Thirty hours are 4762800000 samples, more than 32 bits can hold.
  EXPECT_EQ(WaveSamplesToMs64(&cd, int64_t(44100) * 3600 * 30), int64_t(1000) * 3600 * 30);
}

// A damaged format must not divide by zero anywhere.
TEST(WaveFormat, ZeroDivisorsGiveZero) {
  WAVEFORMATEX zero{};
  zero.wFormatTag = WAVE_FORMAT_PCM;
  EXPECT_EQ(WaveBytesToSamples(&zero, 100), 0);
  EXPECT_EQ(WaveBytesToMs(&zero, 100), 0);
  EXPECT_EQ(WaveSamplesToMs(&zero, 100), 0);
  EXPECT_EQ(WaveSamplesToBytes(&zero, 100), 0);
  EXPECT_EQ(WaveMsToBytes(&zero, 100), 0);
  EXPECT_EQ(WaveSamplesToBytes64(&zero, 100), 0);
  EXPECT_EQ(WaveSamplesToMs64(&zero, 100), 0);
  WAVEFORMATEX noAlign = Pcm(16, 2, 44100);
  noAlign.nBlockAlign = 0;
  EXPECT_EQ(WaveMsToBytes(&noAlign, 3), 529);  // no block rounding without an alignment
  EXPECT_EQ(WaveBytesToSamples(nullptr, 100), 0);
}

TEST(WaveFormat, SizeCopyAndNames) {
  WAVEFORMATEX pcm = Pcm(16, 2, 44100);
  pcm.cbSize = 22;
  // For PCM the extra size is ignored: the 22 claimed bytes do not exist, so reading them would
  // run past the structure. The copy has cbSize set to 0 to match.
  EXPECT_EQ(WaveFormatSize(&pcm), 18);
  EXPECT_EQ(WaveFormatSize(nullptr), 0);
  WAVEFORMATEX* copy = WaveFormatCopy(&pcm);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GlobalBlockSize(copy), 18u);
  EXPECT_EQ(copy->cbSize, 0);
  EXPECT_EQ(copy->nAvgBytesPerSec, 176400u);
  // GlobalBlockFree clears the pointer it is given, so it needs a void* variable and not a
  // converted copy. The caller owns the block and must free it.
  void* p = copy;
  GlobalBlockFree(p);
  EXPECT_EQ(WaveFormatCopy(nullptr), nullptr);

  // A format that is not PCM, with tag 2: 18 bytes of header plus the 4 that cbSize announces.
  // Marks in the first and last extra byte show that the copy takes them all.
  unsigned char adpcm[18 + 4] = {2, 0, 1, 0};
  adpcm[16] = 4;  // cbSize
  adpcm[18] = 0xAB;
  adpcm[21] = 0xCD;
  auto* a = reinterpret_cast<WAVEFORMATEX*>(adpcm);
  EXPECT_EQ(WaveFormatSize(a), 22);
  WAVEFORMATEX* acopy = WaveFormatCopy(a);
  EXPECT_EQ(0, std::memcmp(acopy, adpcm, 22));
  p = acopy;
  GlobalBlockFree(p);

  struct {
    uint16_t tag;
    const char* name;
  } names[] = {{0x0011, "IMA ADPCM"}, {0x0055, "MPEG Layer-3"}, {0x0209, "Dolby AC2"},
               {0x0001, "PCM"},       {0x1234, "Unknown"},      {0xFFFF, "*DEVELOPMENT ONLY TAG*"}};
  // Only the 16-bit tag is passed, the first field of a format, so the lookup must not read beyond
  // it.
  for (auto& n : names) EXPECT_EQ(WaveFormatTagName(&n.tag), n.name);
  EXPECT_EQ(WaveFormatTagName(nullptr), "Unknown");
}

}  // namespace
