// Engine A's loops and multiplexer on made-up analysis data: every coding rate, mono and
// stereo, short blocks, mid/side and intensity frames, CRC and ancillary bytes, checked by
// the frame-by-frame verifier and decoded without a word by mpg123 and ffmpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "EncaSynthetic.h"
#include "EncoderTestSupport.h"
#include "Mp3Verifier.h"

namespace {

namespace fs = std::filesystem;

// Builds one stream per table row and puts it through independent readers. A row fills both the
// TSynthetic settings for EncodeSynthetic and the TVerifyExpect that VerifyStream holds the result
// to, so the two must be kept in step. mpg123 reads each stream from its own file inside the loop;
// ffmpeg takes the whole list afterwards, so the folder has to last until the end.
TEST(EncaLoopsPeer, SyntheticStreamsDecodeCleanly) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/encaloopsXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  struct TCase {
    int32_t Rate, Bitrate, Channels;
    bool Crc, MidSide, Intensity;
    int32_t Ancillary;
  } cases[] = {
      {44100, 128000, 2, false, true, false, 0},  {44100, 128000, 2, true, true, true, 0},
      {48000, 320000, 2, true, false, false, 0},  {44100, 320000, 2, false, false, false, 7},
      {32000, 96000, 2, false, true, true, 0},    {44100, 100000, 1, true, false, false, 0},
      {44100, 32000, 1, false, false, false, 0},  {24000, 64000, 2, true, true, true, 0},
      {22050, 48000, 2, false, true, true, 7},    {16000, 24000, 1, true, false, false, 0},
      {12000, 16000, 2, false, true, true, 0},    {11025, 8000, 1, false, false, false, 0},
      {8000, 8000, 1, true, false, false, 0},     {8000, 64000, 2, false, true, true, 0},
      {22050, 160000, 2, false, false, false, 0}, {48000, 32000, 1, false, false, false, 0},
  };
  std::vector<fs::path> files;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate) + " Hz " + std::to_string(c.Bitrate) + " bit/s " + std::to_string(c.Channels) +
                 " ch" + (c.Crc ? " crc" : "") + (c.Intensity ? " is" : ""));
    TSynthetic p;
    p.Rate = c.Rate;
    p.Bitrate = c.Bitrate;
    p.Channels = c.Channels;
    p.Crc = c.Crc;
    p.MidSide = c.MidSide;
    p.Intensity = c.Intensity;
    p.Ancillary = c.Ancillary;
    p.Frames = 30;
    const std::vector<uint8_t> mp3 = EncodeSynthetic(p);
    ASSERT_FALSE(mp3.empty());
    TVerifyExpect ex;
    ex.Rate = uint32_t(c.Rate);
    ex.Channels = uint32_t(c.Channels);
    ex.Crc = c.Crc;
    ex.Original = true;
    ex.PaddingMode = 0;
    ex.Bitrate = uint32_t(c.Bitrate);
    const TVerifyResult v = VerifyStream(mp3, ex);
    EXPECT_TRUE(v.Ok()) << v.Error;
    EXPECT_EQ(v.Frames, 30 + 0);
    // A frame here has 144 x 320000 / 44100 = 1044.9 bytes, so 1044 or 1045, and none may start
    // its main data in an earlier frame.
    if (c.Bitrate == 320000 && c.Rate == 44100) {
      EXPECT_EQ(v.MaxMainDataBegin, 0);
    }
    // A stream that never used intensity could pass the checks above, so the row must show at
    // least one such frame.
    if (c.Intensity) {
      EXPECT_GT(v.IntensityFrames, 0);
    }
    if (c.MidSide && c.Channels == 2) {
      EXPECT_GT(v.MidSideFrames, 0);
    }
    const fs::path file = dir / ("s" + std::to_string(files.size()) + ".mp3");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(mp3.data()), long(mp3.size()));
    // The order of the redirections matters: stderr takes over the captured stdout first, then the
    // decoded samples are dropped. Reversed, both would go to /dev/null and no complaint could
    // reach log.
    const std::string log = Capture("mpg123 -v --no-gapless -s " + file.string() + " 2>&1 >/dev/null");
    EXPECT_FALSE(Complains(log)) << log;
    files.push_back(file);
  }
  const std::vector<TFfmpeg> ff = Ffmpeg(files);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ff[i].Errors, "") << files[i].filename();
    EXPECT_EQ(ff[i].Status, 0) << files[i].filename();
  }
  fs::remove_all(dir);
}

}  // namespace
