// The road of the recording library's MP3 track source: a streaming memory input with no
// name, fed 4096 bytes of the file whenever the decoder asks, every frame decoded into a
// 4608-byte buffer and an abandoned one replaced by 4608 zero bytes.
#include <iostream>

#include "DecoderTestSupport.h"

using namespace DecoderTest;

namespace {

class RoadPeer : public TPeerTest {
 protected:
  void SetUp() override { RequirePeers("lame mpg123 sox"); }
};

TEST_F(RoadPeer, LikeTheStaticBufferAndMpg123) {
  const fs::path mp3 = FFiles->Path("road.mp3");
  ASSERT_TRUE(Shell("lame --quiet -b 192 " + FFiles->Source(44100, 2, 5).string() + " " + mp3.string()));
  const std::vector<uint8_t> file = ReadFileBytes(mp3);
  const TDecoded streamed = DecodeStreaming(file), whole = DecodeStatic(file);
  EXPECT_EQ(streamed.BadFrames + streamed.OtherErrors, 0);
  ASSERT_GE(whole.Pcm.size(), streamed.Pcm.size());
  EXPECT_LE(whole.Pcm.size() - streamed.Pcm.size(), 4608u);
  EXPECT_TRUE(std::equal(streamed.Pcm.begin(), streamed.Pcm.end(), whole.Pcm.begin()));
  const TComparison c = Compare(streamed.Pcm, FFiles->Mpg123(mp3), 4608, LeadsWithTagFrame(file) ? 4608 : 0);
  EXPECT_LE(c.MaxDiff, 2);
  EXPECT_GE(c.Snr, 90.0);
  std::cout << "  the track source's road against mpg123: max " << c.MaxDiff << " LSB, SNR " << c.Snr << " dB\n";

  // Twenty frames spoiled: the same length, silence in their places, no other error.
  std::vector<uint8_t> spoiled = file;
  const std::vector<size_t> at = FrameOffsets(file);
  ASSERT_GT(at.size(), 100u);
  std::vector<size_t> bad;
  for (size_t i = 5; bad.size() < 20; i += 9) bad.push_back(i);
  for (size_t i : bad) SpoilBigValues(spoiled, at[i]);
  const TDecoded d = DecodeStreaming(spoiled);
  EXPECT_EQ(d.BadFrames, 20);
  EXPECT_EQ(d.OtherErrors, 0);
  EXPECT_EQ(d.Pcm.size(), streamed.Pcm.size());
  for (size_t i : bad)
    EXPECT_TRUE(std::all_of(d.Pcm.begin() + long(i * 4608), d.Pcm.begin() + long((i + 1) * 4608),
                            [](uint8_t b) { return b == 0; }))
        << "frame " << i;
}

}  // namespace
