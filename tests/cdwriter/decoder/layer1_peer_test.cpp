// Layer I: Debian has no layer I encoder, so the tests' own encoder makes the streams
// (MPEG-1 and MPEG-2 rates; stereo, joint stereo with every mode extension, dual channel,
// mono; padding; CRC). A stream counts only when mpg123 and ffmpeg both decode it without
// complaint and agree within 2 LSB; then ours must meet the bars against mpg123.
#include <iostream>

#include "../../comps/mpeg/Layer1Encoder.h"
#include "DecoderTestSupport.h"

using namespace DecoderTest;

namespace {

class Layer1Peer : public TPeerTest {
 protected:
  void SetUp() override { RequirePeers("ffmpeg mpg123 sox"); }
};

// A peer's output, and whether it complained about the stream (a lost sync, an error).
struct TPeerRun {
  std::vector<uint8_t> Pcm;
  std::string Messages;
  bool Complained() const {
    std::string m = Messages;
    for (char& ch : m) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return m.find("sync") != std::string::npos || m.find("error") != std::string::npos ||
           m.find("illegal") != std::string::npos || m.find("invalid") != std::string::npos;
  }
};

TPeerRun RunPeer(const std::string& Command, const fs::path& Raw, const fs::path& Log) {
  TPeerRun r;
  EXPECT_TRUE(Shell(Command + " > " + Raw.string() + " 2> " + Log.string()));
  r.Pcm = ReadFileBytes(Raw);
  const std::vector<uint8_t> log = ReadFileBytes(Log);
  r.Messages.assign(log.begin(), log.end());
  return r;
}

TEST_F(Layer1Peer, TestEncoderStreamsLikeMpg123) {
  struct TCase {
    uint32_t Rate, BitrateIndex, Mode, Extension;
    bool Crc;
  } cases[] = {
      {44100, 12, 0, 0, false}, {44100, 8, 1, 0, true},   {44100, 10, 1, 1, false}, {44100, 6, 1, 2, false},
      {44100, 14, 1, 3, false}, {44100, 9, 2, 0, true},   {44100, 5, 3, 0, false},  {48000, 11, 0, 0, true},
      {48000, 6, 3, 0, false},  {32000, 13, 1, 2, false}, {22050, 12, 0, 0, false}, {22050, 8, 1, 3, true},
      {24000, 10, 2, 0, false}, {16000, 6, 3, 0, true},
  };
  for (const TCase& c : cases) {
    const std::string name = std::to_string(c.Rate) + "_i" + std::to_string(c.BitrateIndex) + "_m" +
                             std::to_string(c.Mode) + "_x" + std::to_string(c.Extension) + (c.Crc ? "_crc" : "");
    SCOPED_TRACE(name);
    const uint32_t channels = c.Mode == 3 ? 1 : 2;
    const fs::path raw = FFiles->Path("src.raw"), mp1 = FFiles->Path(name + ".mp1");
    ASSERT_TRUE(Shell("sox " + FFiles->Source(c.Rate, channels).string() + " -t raw -e signed -b 16 " + raw.string()));
    const std::vector<int16_t> pcm = Samples16(ReadFileBytes(raw));
    WriteWholeFile(mp1, Layer1Enc::Encode(pcm, {c.Rate, c.BitrateIndex, c.Mode, c.Extension, c.Crc}));

    const TPeerRun mpg123 =
        RunPeer("mpg123 --no-gapless -s " + mp1.string(), FFiles->Path("mpg123.raw"), FFiles->Path("mpg123.log"));
    const TPeerRun ffmpeg = RunPeer("ffmpeg -v warning -f mp3 -c:a mp1 -i " + mp1.string() + " -f s16le -",
                                    FFiles->Path("ffmpeg.raw"), FFiles->Path("ffmpeg.log"));
    EXPECT_FALSE(mpg123.Complained()) << mpg123.Messages;
    EXPECT_FALSE(ffmpeg.Complained()) << ffmpeg.Messages;
    const size_t frame = 384 * 2 * channels;
    const TComparison peers = Compare(ffmpeg.Pcm, mpg123.Pcm, frame);
    ASSERT_LE(peers.MaxDiff, 2) << "the peers disagree: the stream proves nothing";

    const TDecoded ours = DecodeStreaming(ReadFileBytes(mp1));
    EXPECT_EQ(ours.BadFrames, 0);
    EXPECT_EQ(ours.OtherErrors, 0);
    const TComparison cmp = Compare(ours.Pcm, mpg123.Pcm, frame);
    EXPECT_LE(cmp.MaxDiff, 2);
    EXPECT_GE(cmp.Snr, 90.0);
    std::cout << "  " << name << ": max " << cmp.MaxDiff << " LSB, SNR " << cmp.Snr << " dB (peers within "
              << peers.MaxDiff << ")\n";
  }
}

}  // namespace
