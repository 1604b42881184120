// Layer III streams made by lame at the time of the test at all nine sampling rates
// (constant and variable bit rates, joint, plain and dual stereo, mono, CRC, ID3v2 and
// ID3v1 tags, bursts that force short blocks), decoded as the recording library decodes
// them and compared with mpg123; start and stop blocks made mixed, against mpg123 and the
// standard's plain model.
#include <iostream>

#include "../../codec/Layer3MixedReference.h"
#include "DecoderTestSupport.h"

using namespace DecoderTest;

namespace {

class Layer3Peer : public TPeerTest {
 protected:
  void SetUp() override { RequirePeers("lame mpg123 sox"); }
  static fs::path Encode(uint32_t Rate, uint32_t Channels, const std::string& Options, const std::string& Name) {
    const fs::path mp3 = FFiles->Path(Name + ".mp3");
    EXPECT_TRUE(Shell("lame --quiet " + Options + " " + FFiles->Source(Rate, Channels).string() + " " + mp3.string()))
        << Options;
    return mp3;
  }
};

TEST_F(Layer3Peer, DecodesLikeMpg123) {
  struct TCase {
    uint32_t Rate, Channels;
    const char* Options;
    const char* Name;
  } cases[] = {
      {44100, 2, "-b 128 -m j", "44k_128_joint"},
      {44100, 2, "-b 192 -m s", "44k_192_stereo"},
      {44100, 2, "-b 320 -m j", "44k_320_joint"},
      {44100, 2, "-b 160 -m d", "44k_160_dual"},
      {44100, 1, "-b 128 -m m", "44k_128_mono"},
      {44100, 2, "-V 2", "44k_vbr"},
      {44100, 2, "-b 192 -p --add-id3v2 --tt Title --ta Artist", "44k_crc_id3v2_id3v1"},
      {48000, 2, "-b 192 -m j", "48k_192_joint"},
      {32000, 2, "-b 128 -m s", "32k_128_stereo"},
      {22050, 2, "-b 64 -m j", "22k_64_joint"},
      {24000, 2, "-b 160 -m s", "24k_160_stereo"},
      {16000, 1, "-b 48 -m m", "16k_48_mono"},
      {11025, 2, "-b 32 -m j", "11k_32_joint"},
      {12000, 2, "-V 2", "12k_vbr"},
      {8000, 2, "-b 16 -m s", "8k_16_stereo"},
      {8000, 1, "-b 24 -m m", "8k_24_mono"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path mp3 = Encode(c.Rate, c.Channels, c.Options, c.Name);
    const std::vector<uint8_t> file = ReadFileBytes(mp3);
    const TDecoded ours = DecodeStreaming(file);
    EXPECT_EQ(ours.BadFrames, 0);
    EXPECT_EQ(ours.OtherErrors, 0);
    const size_t frame = (c.Rate >= 32000 ? 1152 : 576) * 2 * c.Channels;
    const TComparison cmp = Compare(ours.Pcm, FFiles->Mpg123(mp3), frame, LeadsWithTagFrame(file) ? frame : 0);
    EXPECT_LE(cmp.MaxDiff, 2);
    EXPECT_GE(cmp.Snr, 90.0);
    std::cout << "  " << c.Name << ": max " << cmp.MaxDiff << " LSB, SNR " << cmp.Snr << " dB\n";
  }
}

// lame's start and stop blocks with the mixed-block flag set decode as mpg123 decodes them.
TEST_F(Layer3Peer, MixedStartAndStopBlocksLikeMpg123) {
  for (uint32_t rate : {44100u, 22050u, 8000u}) {
    SCOPED_TRACE(rate);
    std::vector<uint8_t> file =
        ReadFileBytes(Encode(rate, 1, rate == 44100 ? "-b 128 -m m" : "-b 32 -m m", "mix" + std::to_string(rate)));
    EXPECT_GE(Layer3Ref::MixStartStopBlocks(file), 2u)
        << "the bursts force short blocks, framed by start and stop blocks";
    const fs::path mixed = FFiles->Path("mixed" + std::to_string(rate) + ".mp3");
    WriteWholeFile(mixed, file);
    const size_t frame = (rate >= 32000 ? 1152 : 576) * 2;
    const TComparison cmp =
        Compare(DecodeStreaming(file).Pcm, FFiles->Mpg123(mixed), frame, LeadsWithTagFrame(file) ? frame : 0);
    EXPECT_LE(cmp.MaxDiff, 2);
    EXPECT_GE(cmp.Snr, 90.0);
  }
}

// Hand-made granules switching between long, start, stop and mixed start and stop blocks,
// against the standard's decoding in double precision.
TEST(Layer3Model, MixedStartAndStopBlocksMatchTheStandard) {
  const Layer3Ref::TStreamSpec specs[] = {
      {"MPEG-1 44100 Hz", 0, 0, 9}, {"MPEG-2 22050 Hz", 1, 0, 8}, {"MPEG-2.5 8000 Hz", 2, 2, 8}};
  const std::vector<double> ref = Layer3Ref::Decode();
  for (const auto& s : specs) {
    SCOPED_TRACE(s.Name);
    const TDecoded ours = DecodeStatic(Layer3Ref::Stream(s));
    ASSERT_EQ(ours.Pcm.size(), ref.size() * 2);
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      int16_t v;
      std::memcpy(&v, &ours.Pcm[2 * i], 2);
      worst = std::max(worst, int(std::fabs(v - std::clamp(std::nearbyint(ref[i] * 32768), -32768.0, 32767.0))));
    }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
