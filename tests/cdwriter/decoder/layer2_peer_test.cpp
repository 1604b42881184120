// Layer II streams made by twolame at the MPEG-1 and MPEG-2 rates in every mode, at low,
// middle and highest bit rates, with and without CRC, and by ffmpeg's encoder, decoded
// as the recording library decodes them and compared with mpg123.
#include <iostream>

#include "DecoderTestSupport.h"

using namespace DecoderTest;

namespace {

// Each case encodes a generated source with an outside encoder, then hands the file to Check,
// which decodes it both here and with mpg123 and compares the two outputs. The channel count
// passed to Check must match the source that was encoded, since it sets the frame size used in the
// comparison. Check uses non-fatal expectations, so one bad case doesn't stop the loop, while a
// failed encoder command ends the test.
class Layer2Peer : public TPeerTest {
 protected:
  void SetUp() override { RequirePeers("twolame ffmpeg mpg123 sox"); }
  static void Check(const fs::path& File, uint32_t Channels, const std::string& Name) {
    const TDecoded ours = DecodeStreaming(ReadFileBytes(File));
    EXPECT_EQ(ours.BadFrames, 0);
    EXPECT_EQ(ours.OtherErrors, 0);
    // A Layer II frame has 1152 samples per channel at the MPEG-2 rates too, unlike Layer III with
    // its 576, so no choice by rate is needed: 4608 bytes for stereo, 2304 for mono.
    const TComparison c = Compare(ours.Pcm, FFiles->Mpg123(File), 1152 * 2 * Channels);
    EXPECT_LE(c.MaxDiff, 2);
    EXPECT_GE(c.Snr, 90.0);
    std::cout << "  " << Name << ": max " << c.MaxDiff << " LSB, SNR " << c.Snr << " dB\n";
  }
};

TEST_F(Layer2Peer, TwolameLikeMpg123) {
  struct TCase {
    uint32_t Rate;
    const char* Mode;
    uint32_t Kbps;
    bool Crc;
  } cases[] = {
      {44100, "s", 64, false},  {44100, "s", 192, true},  {44100, "s", 384, false}, {44100, "j", 64, false},
      {44100, "j", 192, false}, {44100, "j", 384, true},  {44100, "d", 96, false},  {44100, "d", 384, false},
      {44100, "m", 32, false},  {44100, "m", 96, true},   {44100, "m", 192, false}, {48000, "j", 96, true},
      {48000, "s", 256, false}, {48000, "m", 48, false},  {32000, "s", 96, false},  {32000, "j", 224, false},
      {32000, "m", 56, true},   {22050, "s", 16, false},  {22050, "j", 64, true},   {22050, "d", 160, false},
      {22050, "m", 8, false},   {24000, "j", 32, false},  {24000, "s", 160, true},  {24000, "m", 80, false},
      {16000, "s", 48, false},  {16000, "j", 144, false}, {16000, "m", 160, true},
  };
  for (const TCase& c : cases) {
    // Rate, mode, bit rate and CRC together keep the file names apart, as in 44100_s_192_crc.
    const std::string name =
        std::to_string(c.Rate) + "_" + c.Mode + "_" + std::to_string(c.Kbps) + (c.Crc ? "_crc" : "");
    SCOPED_TRACE(name);
    // Only "m" takes a one-channel source; joint and dual stereo are encoded from two channels
    // like plain stereo.
    const uint32_t channels = *c.Mode == 'm' ? 1 : 2;
    const fs::path mp2 = FFiles->Path(name + ".mp2");
    ASSERT_TRUE(Shell("twolame --quiet -m " + std::string(c.Mode) + " -b " + std::to_string(c.Kbps) +
                      (c.Crc ? " -p " : " ") + FFiles->Source(c.Rate, channels).string() + " " + mp2.string()));
    Check(mp2, channels, name);
  }
}

TEST_F(Layer2Peer, FfmpegLikeMpg123) {
  for (uint32_t rate : {44100u, 48000u}) {
    const std::string name = "ffmpeg_" + std::to_string(rate);
    SCOPED_TRACE(name);
    const fs::path mp2 = FFiles->Path(name + ".mp2");
    ASSERT_TRUE(
        Shell("ffmpeg -v error -y -i " + FFiles->Source(rate).string() + " -c:a mp2 -b:a 256k " + mp2.string()));
    Check(mp2, 2, name);
  }
}

}  // namespace
