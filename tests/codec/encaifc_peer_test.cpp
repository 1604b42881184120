// Engine A's interface reached directly for what the exports never ask for: dual-channel
// frames, the emphasis field, and the block-switch mode "blm" and the "mixed" switch set in
// the registry that the calling thread opened (short blocks in every granule, long blocks
// only, mixed blocks), also at 8000 Hz, where the first Huffman region of a short-block
// granule ends at line 72 instead of 36 and a mixed block keeps 4 subbands long. Each stream
// passes the frame-by-frame verifier, mpg123 and ffmpeg decode it without a word (ffmpeg in
// one run over all of them), and our decoder gives mpg123's samples within 2 LSB, but for
// the mixed blocks at 8000 Hz, which mpg123 reads with 2 long subbands.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "EncoderTestSupport.h"
#include "QualityMeasure.h"
#include "TestFolder.h"
#include "enca/psycommon/registry.h"
#include "enca/wrap/encifc.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Encode(EncoderA* e, const std::vector<uint8_t>& In) {
  std::vector<uint8_t> out, buf(8192);
  for (size_t at = 0; at < In.size();) {
    int32_t c = 0, w = 0;
    EXPECT_EQ(
        AdvanceEncoder(e, In.data() + at, int32_t(std::min<size_t>(8192, In.size() - at)), buf.data(), 8192, &c, &w),
        nullptr);
    out.insert(out.end(), buf.begin(), buf.begin() + w);
    at += size_t(c);
    if (c == 0 && w == 0) break;
  }
  for (int32_t c = 0, w = 1; w > 0;) {
    EXPECT_EQ(AdvanceEncoder(e, nullptr, 0, buf.data(), 8192, &c, &w), nullptr);
    out.insert(out.end(), buf.begin(), buf.begin() + w);
  }
  return out;
}

TEST(EncaInterfacePeer, DualChannelEmphasisAndBlockModes) {
  const fs::path dir = MakeTestFolder("quillet_encaifc_");
  struct TCase {
    const char* Name;
    float Rate;
    int32_t Channels, Bitrate, Tools, Emphasis, Blm;  // Blm -1: the registry is not touched
    bool Mixed;
  } const cases[] = {
      {"dual channel", 44100, 2, 128000, EST_DUAL, 0, -1, false},
      {"emphasis 50/15", 44100, 1, 64000, 0, 1, -1, false},
      {"emphasis CCITT", 48000, 2, 128000, EST_MIDSIDE, 3, -1, false},
      {"blm 1: long blocks only", 44100, 2, 128000, EST_MIDSIDE, 0, 1, false},
      {"blm 2: short blocks only", 44100, 2, 128000, EST_MIDSIDE, 0, 2, false},
      {"blm 2 at 8000 Hz", 8000, 1, 16000, 0, 0, 2, false},
      {"mixed blocks at 8000 Hz", 8000, 1, 16000, 0, 0, 2, true},
  };
  std::vector<fs::path> files;
  double shortSnr = 0;  // of the short blocks at 8000 Hz
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EncoderConfig* cfg = nullptr;
    ASSERT_EQ(CreateEncoderConfig(&cfg), nullptr);
    const int32_t quality = 5, one = 1;
    SetEncoderConfig(cfg, ECFG_QUALITY, &quality);
    SetEncoderConfig(cfg, ECFG_EMPHASIS, &c.Emphasis);
    if (c.Blm >= 0) {
      SetEncoderConfig(cfg, ECFG_FOREIGN_REGISTRY, &one);
      ASSERT_EQ(PrmInit(), PRM_OK);
      ASSERT_EQ(PrmSetParam("blm", std::to_string(c.Blm).c_str()), PRM_OK);
      if (c.Mixed) {
        ASSERT_EQ(PrmSetParam("mixed", "1"), PRM_OK);
      }
    }
    const EncoderInputFormat in{c.Channels, c.Rate, 1, 32768.0f, nullptr};
    EncoderOutputFormat out{};
    out.Channels = c.Channels;
    out.SampleRate = c.Rate;
    out.Bitrate = c.Bitrate;
    out.StereoTools = c.Tools;
    EncoderA* e = nullptr;
    ErrorRecord* err = CreateEncoder(&e, &in, &out, cfg);
    if (c.Blm >= 0) PrmDone();
    DeleteEncoderConfig(cfg);
    ASSERT_EQ(err, nullptr) << err->Message;
    const std::vector<uint8_t> pcm = TestMusic(uint32_t(c.Rate), uint32_t(c.Channels), 1.0);
    const std::vector<uint8_t> stream = Encode(e, pcm);
    DeleteEncoder(e);

    TVerifyExpect ex;
    ex.Rate = uint32_t(c.Rate);
    ex.Channels = uint32_t(c.Channels);
    ex.PaddingMode = 0;
    ex.Bitrate = uint32_t(c.Bitrate);
    ex.StereoMode = c.Tools & EST_DUAL ? 2 : c.Tools ? 1 : 0;
    ex.Emphasis = uint32_t(c.Emphasis);
    ex.Mixed = c.Mixed;
    const TVerifyResult v = VerifyStream(stream, ex);
    ASSERT_TRUE(v.Ok()) << v.Error;
    const int32_t granules = v.Frames * (c.Rate >= 32000 ? 2 : 1) * c.Channels;
    if (c.Blm == 1) {
      EXPECT_EQ(v.BlockTypes[0], granules);
    } else if (c.Blm == 2) {
      EXPECT_EQ(v.BlockTypes[2], granules);
      EXPECT_EQ(v.MixedBlocks, c.Mixed ? granules : 0);
    } else {
      EXPECT_GT(v.BlockTypes[2], 0) << "the bursts switch to short blocks";
    }

    const fs::path mp3 = dir / (std::to_string(files.size()) + ".mp3"), raw = dir / "a.raw";
    std::ofstream(mp3, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), long(stream.size()));
    files.push_back(mp3);
    const std::string log = Capture("mpg123 -v --no-gapless -s " + mp3.string() + " 2>&1 >" + raw.string());
    EXPECT_FALSE(Complains(log)) << log;
    std::ifstream f(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<int16_t> ref(bytes.size() / 2);
    std::memcpy(ref.data(), bytes.data(), ref.size() * 2);
    size_t bad = 0;
    const std::vector<int16_t> ours = DecodeOurs(stream, &bad);
    EXPECT_EQ(bad, 0u);
    ASSERT_EQ(ours.size(), ref.size());
    std::vector<int16_t> src(pcm.size() / 2);
    std::memcpy(src.data(), pcm.data(), pcm.size());
    const TQuality q = MeasureQuality(src, ours, uint32_t(c.Channels), uint32_t(c.Rate), c.Rate / 2);
    if (c.Mixed) {
      // Mixed blocks at 8000 Hz keep 4 subbands long (the long scale-factor bands cover 72
      // lines there), as engine A codes them: our decoder reads them as well as the same
      // music in short blocks. mpg123 and ffmpeg keep 2 subbands long at every rate.
      const TQuality m = MeasureQuality(src, ref, uint32_t(c.Channels), uint32_t(c.Rate), c.Rate / 2);
      std::printf("8000 Hz segmental SNR: short blocks %.2f dB, mixed blocks %.2f dB (read by mpg123 %.2f dB)\n",
                  shortSnr, q.SegSnr, m.SegSnr);
      EXPECT_GT(q.SegSnr, shortSnr - 1.0);
    } else {
      int worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(ref[i])));
      EXPECT_LE(worst, 2);
      if (c.Rate == 8000) shortSnr = q.SegSnr;
    }
  }
  // ffmpeg with its strict checks reports no error in any of them.
  const std::vector<TFfmpeg> ff = Ffmpeg(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(ff[i].Errors, "");
    EXPECT_EQ(ff[i].Status, 0);
  }
  fs::remove_all(dir);
}

}  // namespace
