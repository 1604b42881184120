// Layer I, from the test encoder: streams that mpg123 and ffmpeg both decode without a
// complaint and alike are decoded by the own decoder as mpg123 decodes them; their
// checksums are what the decoder's register computes.
#include <iostream>

#include "Layer1Encoder.h"
#include "MpegTestSupport.h"
#include "mpeg/MMMpegStream.h"

namespace {

using namespace MpegTest;

TEST(MpegLayer1Peer, TestEncoderStreams) {
  TFolder dir;
  struct TCase {
    const char* Name;
    Layer1Enc::TOptions O;
  } cases[] = {
      {"44k stereo crc", {44100, 12, 0, 0, true}}, {"48k joint 0", {48000, 10, 1, 0, false}},
      {"48k joint 1", {48000, 10, 1, 1, true}},    {"32k joint 2", {32000, 8, 1, 2, false}},
      {"44k joint 3", {44100, 14, 1, 3, false}},   {"32k dual", {32000, 12, 2, 0, true}},
      {"44k mono", {44100, 6, 3, 0, false}},       {"22k stereo crc", {22050, 12, 0, 0, true}},
      {"24k joint 2", {24000, 10, 1, 2, false}},   {"16k mono", {16000, 6, 3, 0, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t nch = c.O.Mode == 3 ? 1 : 2;
    const fs::path wav = Signal(dir, c.O.Rate, nch, 1), raw = dir / "in.raw", mp1 = dir / "l1.mp1";
    ASSERT_TRUE(Shell("sox " + wav.string() + " -t raw -e signed -b 16 " + raw.string()));
    WriteWholeFile(mp1, Layer1Enc::Encode(Samples16(ReadFileBytes(raw)), c.O));
    // Both peers take the stream without a complaint and agree.
    const fs::path err = dir / "err.txt", ff = dir / "ff.raw";
    ASSERT_TRUE(Shell("mpg123 --no-gapless -s " + mp1.string() + " > /dev/null 2> " + err.string()));
    const std::vector<uint8_t> complaints = ReadFileBytes(err);
    const std::string text(complaints.begin(), complaints.end());
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    EXPECT_EQ(text.find("esync"), std::string::npos) << text;
    ASSERT_TRUE(
        Shell("ffmpeg -y -v error -c:a mp1 -i " + mp1.string() + " -f s16le " + ff.string() + " 2> " + err.string()));
    EXPECT_TRUE(ReadFileBytes(err).empty()) << "ffmpeg complains";
    const std::vector<int16_t> ref = Mpg123(dir, mp1), theirs = Samples16(ReadFileBytes(ff));
    ASSERT_EQ(ref.size(), theirs.size());
    int peers = 0;
    for (size_t i = 0; i < ref.size(); ++i) peers = std::max(peers, std::abs(ref[i] - theirs[i]));
    ASSERT_LE(peers, 2) << "the peers disagree: the stream does not count";
    // Then the own decoder meets the bars.
    const std::vector<int16_t> ours = Decode(mp1.string());
    const TComparison s = Compare(ours, ref, 384 * nch), t = Compare(ours, Mpg123Truncated(dir, mp1), 384 * nch);
    std::cout << "  " << c.Name << ": max " << s.MaxDiff << " LSB against mpg123 -s, SNR " << t.Snr << " dB\n";
    EXPECT_LE(s.MaxDiff, 2);
    EXPECT_GE(t.Snr, 90);
    // Every checksum equals the register after the allocation.
    if (c.O.Crc) {
      MpegDec::TBitStream bs(mp1.string(), false, nullptr, nullptr, false, 0, -1, -1);
      MpegDec::THeader hd;
      int frames = 0;
      while (hd.ReadHeader(bs, nullptr)) {
        const int32_t bound = hd.Mode == smJointStereo ? hd.IntensityBound : 32;
        const int chans = hd.Mode == smSingleChannel ? 1 : 2;
        for (int32_t k = 0; k < 32; ++k)
          for (int ch = 0; ch < (k < bound ? chans : 1); ++ch) hd.Crc->AddBits(bs.GetBits(4), 4);
        ASSERT_EQ(hd.Crc->Checksum(), hd.Checksum) << "frame " << frames;
        ++frames;
      }
      EXPECT_GT(frames, 20);
    }
  }
}

}  // namespace
