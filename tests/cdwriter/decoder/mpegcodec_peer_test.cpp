// The MPEG codec module on lame's files: resuming after every kind of short input, the
// status it publishes, its duration estimate against ffprobe's, a seek against mpg123 -k,
// and an abandoned frame among good ones.
#include <iostream>

#include "DecoderTestSupport.h"

using namespace DecoderTest;

namespace {

class CodecPeer : public TPeerTest {
 protected:
  void SetUp() override { RequirePeers("lame mpg123 sox ffprobe"); }
  static fs::path Lame(const std::string& Options, const std::string& Name, uint32_t Rate = 44100) {
    const fs::path mp3 = FFiles->Path(Name + ".mp3");
    EXPECT_TRUE(Shell("lame --quiet " + Options + " " + FFiles->Source(Rate).string() + " " + mp3.string()));
    return mp3;
  }
};

// Feeds of 1, 7 and 4096 bytes stop the reader in the middle of headers, side information
// and main data: the PCM is the same (a streaming decode may end a frame early: when the
// reader lost its sync at the last feed, the last frame waits for a header after it).
TEST_F(CodecPeer, ResumesAfterEveryShortFeed) {
  const std::vector<uint8_t> file = ReadFileBytes(Lame("-V 2", "feeds"));
  const TDecoded whole = DecodeStreaming(file, {}, 4096);
  ASSERT_GT(whole.Pcm.size(), 100000u);
  for (size_t feed : {size_t(1), size_t(7)}) {
    const TDecoded d = DecodeStreaming(file, {}, feed);
    const size_t n = std::min(d.Pcm.size(), whole.Pcm.size());
    EXPECT_LE(std::max(d.Pcm.size(), whole.Pcm.size()) - n, 4608u) << feed;
    EXPECT_TRUE(std::equal(d.Pcm.begin(), d.Pcm.begin() + long(n), whole.Pcm.begin())) << feed;
    EXPECT_EQ(d.BadFrames + d.OtherErrors, 0) << feed;
  }
}

TEST_F(CodecPeer, StatusAfterTheFirstFrames) {
  for (const char* options : {"-b 128 -m j -t", "-V 2 -m j -t"}) {
    SCOPED_TRACE(options);
    const std::vector<uint8_t> file = ReadFileBytes(Lame(options, "status"));
    const std::vector<size_t> at = FrameOffsets(file);
    ASSERT_GT(at.size(), 50u);
    TDecoder d;
    ASSERT_EQ(Decoder_InputNew(d.D, nullptr, -1), decOk);
    ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
    ASSERT_EQ(Decoder_InputSendMessage(d.D, miAppend, const_cast<uint8_t*>(file.data()), 60000), 60000);
    std::vector<uint8_t> out(4608);
    const DecoderStatus& s = d.D->Status;
    int32_t lowest = 1000, highest = 0, previous = -1;
    for (size_t i = 0; i + 1 < at.size() && at[i + 1] < 60000; ++i) {
      ASSERT_EQ(Decoder_Decode(d.D, out.data()), decOk) << i;
      MpegAudio::THeaderFields h;
      MpegCodec_ValidHeader(
          uint32_t(file[at[i]]) << 24 | uint32_t(file[at[i] + 1]) << 16 | uint32_t(file[at[i] + 2]) << 8, h);
      const int32_t kbps = int32_t(h.BitRate() / 1000);
      lowest = std::min(lowest, kbps);
      highest = std::max(highest, kbps);
      if (i == 0) {
        EXPECT_EQ(s.ChangeFlags, dsFormat | dsRate | dsChannels);
        EXPECT_STREQ(s.MimeType, "audio/mpeg");
        EXPECT_EQ(s.SampleRate, 44100);
        EXPECT_EQ(s.Channels, 2);
        EXPECT_EQ(s.BitRate, kbps);
        int32_t v = 0;
        for (auto [name, want] : {std::pair{"mpeg/level", 1}, {"mpeg/layer", 3}, {"mpeg/mode", 1}}) {
          EXPECT_EQ(PropertyStore_GetInt(s.Store, name, &v), decOk) << name;
          EXPECT_EQ(v, want) << name;
        }
      } else {
        EXPECT_EQ(s.ChangeFlags & (dsFormat | dsChannels), 0) << i;
        // A new frame bit rate always shows; otherwise only a drift of the smoothed rate.
        if (kbps != previous) {
          EXPECT_TRUE(s.ChangeFlags & dsRate) << i;
        }
        EXPECT_TRUE(s.BitRate >= lowest && s.BitRate <= highest) << i;
      }
      previous = kbps;
    }
    if (std::string(options).find("-b 128") != std::string::npos) {
      EXPECT_EQ(lowest, 128);
      EXPECT_EQ(highest, 128);
    } else {
      EXPECT_LT(lowest, highest) << "a variable bit rate";
    }
  }
}

// Without a Xing header the duration is estimated from the bit rate and the size.
TEST_F(CodecPeer, DurationEstimateLikeFfprobe) {
  const fs::path mp3 = Lame("-b 160 -m s -t", "estimate");
  const std::vector<uint8_t> file = ReadFileBytes(mp3);
  const fs::path out = FFiles->Path("ffprobe.txt");
  ASSERT_TRUE(
      Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + mp3.string() + " > " + out.string()));
  const std::vector<uint8_t> text = ReadFileBytes(out);
  const double theirs = std::stod(std::string(text.begin(), text.end())) * 1000;
  // Through a static input (the scan's estimate, renewed by the first frame) and through a
  // streaming one that was told the size.
  const TRegisteredBlock block(file);
  for (const char* input : {block.InputName.c_str(), ""}) {
    TDecoder d;
    ASSERT_EQ(Decoder_InputNew(d.D, input, -1), decOk);
    if (!*input) {
      int32_t size = int32_t(file.size());
      ASSERT_EQ(Decoder_InputSendMessage(d.D, miTotalSize, &size, 4), decOk);
    }
    ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
    if (!*input) Decoder_InputSendMessage(d.D, miAppend, const_cast<uint8_t*>(file.data()), 30000);
    std::vector<uint8_t> buffer(4608);
    ASSERT_EQ(Decoder_Decode(d.D, buffer.data()), decOk);
    const double ours = d.D->Status.Duration;
    std::cout << "  " << (*input ? "static" : "streaming") << ": " << ours << " ms, ffprobe " << theirs << " ms\n";
    EXPECT_NEAR(ours, theirs, theirs * 0.002 + 1152000.0 / 44100);
  }
}

// After a seek to a frame the codec starts afresh: the first frames reach back for data
// the reservoir no longer has, and the overlap and synthesis fade in; three frames on it
// plays what mpg123 plays when told to skip to that frame (mpg123 decodes frames before it
// to fill its reservoir).
TEST_F(CodecPeer, SeekLikeMpg123Skip) {
  const fs::path mp3 = Lame("-b 128 -m j -t", "seek");
  const std::vector<uint8_t> file = ReadFileBytes(mp3);
  const std::vector<size_t> at = FrameOffsets(file);
  ASSERT_GT(at.size(), 60u);
  const size_t k = 40;
  const std::vector<uint8_t> ref = FFiles->Mpg123(mp3, "-k " + std::to_string(k));
  TDecoder d;
  const TRegisteredBlock block(file);
  ASSERT_EQ(Decoder_InputNew(d.D, block.InputName.c_str(), -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
  std::vector<uint8_t> buffer(4608), ours;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Decoder_Decode(d.D, buffer.data()), decOk);
  ASSERT_EQ(Decoder_SeekBytes(d.D, int32_t(at[k])), decOk);
  int32_t r;
  while ((r = Decoder_Decode(d.D, buffer.data())) == decOk) ours.insert(ours.end(), buffer.begin(), buffer.end());
  EXPECT_EQ(r, decEndOfInput);
  ASSERT_EQ(ours.size(), ref.size()) << "frame " << k << " to the end";
  const size_t settle = 3 * 4608;
  const TComparison c = Compare(std::vector<uint8_t>(ours.begin() + settle, ours.end()),
                                std::vector<uint8_t>(ref.begin() + settle, ref.end()), 4608);
  EXPECT_LE(c.MaxDiff, 2);
  EXPECT_GE(c.Snr, 90.0);
}

// A frame abandoned for its big_values: the next one decodes, and from the second one after
// it the output is that of the undamaged stream.
TEST_F(CodecPeer, AbandonedFrameAmongGoodOnes) {
  std::vector<uint8_t> file = ReadFileBytes(Lame("-b 128 -m s -t", "damage"));
  const std::vector<uint8_t> clean = file;
  const std::vector<size_t> at = FrameOffsets(file);
  const size_t bad = 30;
  ASSERT_GT(at.size(), bad + 10);
  SpoilBigValues(file, at[bad]);
  const TDecoded ours = DecodeStreaming(file), whole = DecodeStreaming(clean);
  EXPECT_EQ(ours.BadFrames, 1);
  EXPECT_EQ(ours.OtherErrors, 0);
  ASSERT_EQ(ours.Pcm.size(), whole.Pcm.size());
  EXPECT_TRUE(std::all_of(ours.Pcm.begin() + long(bad * 4608), ours.Pcm.begin() + long((bad + 1) * 4608),
                          [](uint8_t b) { return b == 0; }));
  const size_t from = (bad + 2) * 4608;
  const TComparison c = Compare(std::vector<uint8_t>(ours.Pcm.begin() + long(from), ours.Pcm.end()),
                                std::vector<uint8_t>(whole.Pcm.begin() + long(from), whole.Pcm.end()), 4608);
  EXPECT_LE(c.MaxDiff, 2);
  EXPECT_GE(c.Snr, 90.0);
  // The frame right after it decodes, fading in what was lost.
  EXPECT_NE(std::vector<uint8_t>(ours.Pcm.begin() + long((bad + 1) * 4608), ours.Pcm.begin() + long(from)),
            std::vector<uint8_t>(4608, 0));
}

}  // namespace
