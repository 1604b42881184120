// Decoding files made by lame at the time of the test, compared sample for sample with
// mpg123's output of the same file: all nine sampling rates, constant and variable bit
// rates, stereo, joint stereo and mono, ID3v2 tags, CRC, Xing headers and bursts that
// force short blocks; then the output options against mpg123's own options.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "../TestFiles.h"
#include "EncoderTestSupport.h"
#include "Layer3MixedReference.h"
#include "Mp3FileInfo.h"
#include "QuilletTestSupport.h"
#include "TestFolder.h"
#include "mpegaudio/MpegHeader.h"

namespace {

namespace fs = std::filesystem;

class QuilletPeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    FHave = Shell("command -v lame") && Shell("command -v mpg123") && Shell("command -v sox");
    FDir = MakeTestFolder("quillet_peer_");
    fs::create_directories(FDir);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  void SetUp() override {
    if (!FHave) GTEST_SKIP() << "lame, mpg123 or sox is missing: run scripts/setup";
  }

  // Three seconds at Rate: a sweep over the whole band, a quieter noise floor and noise
  // bursts whose attacks make the encoder switch to short blocks.
  static fs::path Source(uint32_t Rate) {
    fs::path wav = FDir / ("src" + std::to_string(Rate) + ".wav");
    if (fs::exists(wav)) return wav;
    std::string r = std::to_string(Rate), nyq = std::to_string(Rate / 2 - Rate / 40);
    fs::path burst = FDir / ("burst" + r + ".wav"), sweep = FDir / ("sweep" + r + ".wav");
    EXPECT_TRUE(
        Shell("sox -n -r " + r + " -c 2 " + burst.string() + " synth 0.02 whitenoise gain -3 pad 0.1 0.13 repeat 11"));
    EXPECT_TRUE(Shell("sox -n -r " + r + " -c 2 " + sweep.string() + " synth 3 sine 30-" + nyq + " sine " + nyq +
                      "-100 pinknoise gain -9 channels 2"));
    EXPECT_TRUE(Shell("sox -m " + sweep.string() + " " + burst.string() + " -b 16 " + wav.string() + " trim 0 3"));
    return wav;
  }

  static fs::path Encode(uint32_t Rate, const std::string& Options, const std::string& Name) {
    fs::path mp3 = FDir / (Name + ".mp3");
    EXPECT_TRUE(Shell("lame --quiet --resample " + std::to_string(Rate / 1000.0) + " " + Options + " " +
                      Source(Rate).string() + " " + mp3.string()))
        << Options;
    return mp3;
  }

  static std::vector<int16_t> Samples16(const std::vector<uint8_t>& b) {
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }

  static std::vector<uint8_t> Mpg123(const fs::path& Mp3, const std::string& Options) {
    fs::path raw = FDir / "ref.raw";
    EXPECT_TRUE(Shell("mpg123 -q --no-gapless " + Options + " -s " + Mp3.string() + " > " + raw.string()));
    return ReadFileBytes(raw);
  }

  static std::vector<uint8_t> Ours(const fs::path& Mp3, uint32_t Shift, uint32_t EightBit, uint32_t Mono,
                                   std::vector<Mp3Status>* Statuses = nullptr) {
    HMP3DECODER h = nullptr;
    std::vector<uint8_t> ring(16384);
    EXPECT_EQ(Quillet().OpenBuffer(&h, ring.data(), int32_t(ring.size()), Shift, EightBit, Mono), S_OK_);
    TDecodeResult r = DecodeAll(h, ReadFileBytes(Mp3));
    Quillet().Close(h);
    if (Statuses) *Statuses = r.Statuses;
    return r.Pcm;
  }

  // Our output starts with the tag frame (Xing or Info, when the encoder had room for one)
  // that mpg123 does not play: it must be one frame of silence, and the rest must match
  // within 2 LSB, sample count included.
  static double Compare(const std::vector<uint8_t>& Ours, const std::vector<uint8_t>& Ref, size_t SampleBytes,
                        size_t FrameBytes) {
    EXPECT_FALSE(Ref.empty());
    const size_t lead = Ours.size() - std::min(Ours.size(), Ref.size());
    EXPECT_TRUE(Ours.size() >= Ref.size() && (lead == 0 || lead == FrameBytes))
        << "ours " << Ours.size() << " bytes, mpg123 " << Ref.size();
    if (Ours.size() < Ref.size() || Ref.empty()) return 0;
    for (size_t i = 0; i < lead; ++i)
      if (Ours[i] != (SampleBytes == 1 ? 128 : 0)) {
        ADD_FAILURE() << "the leading frame is not silent";
        break;
      }
    double sig = 0, err = 0;
    int maxDiff = 0;
    size_t worst = 0;
    const size_t n = Ref.size() / SampleBytes;
    for (size_t i = 0; i < n; ++i) {
      int a, b;
      if (SampleBytes == 1) {
        a = Ours[lead + i] - 128;
        b = Ref[i] - 128;
      } else {
        int16_t x, y;
        std::memcpy(&x, &Ours[lead + 2 * i], 2);
        std::memcpy(&y, &Ref[2 * i], 2);
        a = x, b = y;
      }
      int d = std::abs(a - b);
      if (d > maxDiff) maxDiff = d, worst = i;
      sig += double(b) * b;
      err += double(a - b) * (a - b);
    }
    EXPECT_LE(maxDiff, 2) << "at sample " << worst << " of " << n;
    return err > 0 ? 10 * std::log10(sig / err) : 999;
  }

  static inline bool FHave = false;
  static inline fs::path FDir;
};

TEST_F(QuilletPeer, DecodesLikeMpg123) {
  struct TCase {
    uint32_t Rate;
    const char* Options;
    const char* Name;
  } cases[] = {
      {44100, "-b 128 -m j", "44k_128_joint"},
      {44100, "-b 192 -m s", "44k_192_stereo"},
      {44100, "-b 320 -m j", "44k_320_joint"},
      {44100, "-b 128 -m m -a", "44k_128_mono"},
      {44100, "-V 2", "44k_vbr"},
      {44100, "-b 192 -p --add-id3v2 --tt Title --ta Artist --tl Album", "44k_crc_id3v2"},
      {48000, "-b 192 -m j", "48k_192_joint"},
      {48000, "-V 2 -m s", "48k_vbr_stereo"},
      {32000, "-b 128 -m s", "32k_128_stereo"},
      {32000, "-b 320 -m j -p", "32k_320_crc"},
      {22050, "-b 64 -m j", "22k_64_joint"},
      {22050, "-b 160 -m s", "22k_160_stereo"},
      {24000, "-V 2", "24k_vbr"},
      {16000, "-b 48 -m m -a", "16k_48_mono"},
      {11025, "-b 32 -m j", "11k_32_joint"},
      {12000, "-V 2", "12k_vbr"},
      {8000, "-b 16 -m s", "8k_16_stereo"},
      {8000, "-b 24 -m m -a", "8k_24_mono"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path mp3 = Encode(c.Rate, c.Options, c.Name);
    std::vector<Mp3Status> st;
    std::vector<uint8_t> ours = Ours(mp3, 0, 0, 0, &st);
    // A trailing ID3v1 tag costs one loss of sync after the last frame.
    for (Mp3Status s : st) {
      if (s != S_EOF && s != S_LOST) {
        EXPECT_EQ(s, S_OK_) << std::hex << s;
      }
    }
    EXPECT_LE(std::count(st.begin(), st.end(), S_LOST), 1);
    const size_t frame = (c.Rate >= 32000 ? 1152 : 576) * 2 * (std::strstr(c.Options, "-m m") ? 1 : 2);
    double snr = Compare(ours, Mpg123(mp3, ""), 2, frame);
    std::cout << "  " << c.Name << ": SNR against mpg123 " << snr << " dB\n";
  }
}

TEST_F(QuilletPeer, OutputOptionsLikeMpg123) {
  struct TCase {
    uint32_t Rate;
    const char* Lame;
    uint32_t Shift, EightBit, Mono;
    const char* Mpg123;
    const char* Name;
  } cases[] = {
      {44100, "-b 192 -m j", 1, 0, 0, "--2to1", "44k rate shift 1"},
      {44100, "-b 192 -m j", 2, 0, 0, "--4to1", "44k rate shift 2"},
      {44100, "-b 192 -m j", 0, 0, 1, "--mono", "44k joint stereo to mono"},
      {44100, "-b 192 -m s", 0, 0, 1, "--mono", "44k stereo to mono"},
      {44100, "-b 192 -m j", 0, 1, 0, "-e u8", "44k 8-bit"},
      {22050, "-b 96 -m j", 1, 0, 1, "--2to1 --mono", "22k rate shift 1 mono"},
      {32000, "-b 128 -m s", 2, 0, 0, "--4to1", "32k rate shift 2"},
      {11025, "-b 32 -m j", 0, 1, 1, "--mono -e u8", "11k 8-bit mono"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path mp3 = Encode(c.Rate, c.Lame, "opt" + std::to_string(&c - cases));
    std::vector<uint8_t> ours = Ours(mp3, c.Shift, c.EightBit, c.Mono);
    std::vector<uint8_t> ref = Mpg123(mp3, c.Mpg123);
    const size_t frame = ((c.Rate >= 32000 ? 1152u : 576u) * (c.EightBit ? 1 : 2) * (c.Mono ? 1 : 2)) >> c.Shift;
    double snr = Compare(ours, ref, c.EightBit ? 1 : 2, frame);
    std::cout << "  " << c.Name << ": SNR against mpg123 " << c.Mpg123 << " " << snr << " dB\n";
    if (c.EightBit) {
      // 8-bit output is the 16-bit output's (value + 32768) >> 8.
      std::vector<int16_t> full = Samples16(Ours(mp3, c.Shift, 0, c.Mono));
      ASSERT_EQ(full.size(), ours.size());
      for (size_t i = 0; i < full.size(); ++i) ASSERT_EQ(ours[i], uint8_t((full[i] + 32768) >> 8)) << i;
    }
  }
}

// After a seek (reset, then input from the middle of the file) the decoder resynchronises,
// conceals what reaches back before the cut, and then plays exactly what mpg123 plays.
TEST_F(QuilletPeer, ResetAndFeedFromTheMiddle) {
  fs::path mp3 = Encode(44100, "-b 128 -m j", "seek");
  std::vector<uint8_t> file = ReadFileBytes(mp3);
  std::vector<uint8_t> ref = Mpg123(mp3, "");
  HMP3DECODER h = nullptr;
  ASSERT_EQ(Quillet().Open(&h, 0, 0, 0), S_OK_);
  std::vector<uint8_t> head(file.begin(), file.begin() + 5000);
  DecodeAll(h, head);  // ends the stream: the reset must clear that too
  ASSERT_EQ(Quillet().Reset(h), S_OK_);
  std::vector<uint8_t> tail(file.begin() + long(file.size() / 2), file.end());
  TDecodeResult r = DecodeAll(h, tail);
  Quillet().Close(h);
  ASSERT_GE(r.Statuses.size(), 4u);
  EXPECT_EQ(r.Count(S_OK_) + r.Count(S_I_MAINDATA) + 1, r.Statuses.size());
  // Only the first frames after the cut may reach back before it.
  for (size_t i = r.Count(S_I_MAINDATA); i + 1 < r.Statuses.size(); ++i) EXPECT_EQ(r.Statuses[i], S_OK_) << i;
  EXPECT_LE(r.Count(S_I_MAINDATA), 3u);
  const size_t settle = 3 * 4608;
  ASSERT_GT(r.Pcm.size(), settle);
  std::vector<uint8_t> ours(r.Pcm.begin() + long(settle), r.Pcm.end());
  std::vector<uint8_t> theirs(ref.end() - long(ours.size()), ref.end());
  int maxDiff = 0;
  for (size_t i = 0; i + 1 < ours.size(); i += 2) {
    int16_t a, b;
    std::memcpy(&a, &ours[i], 2);
    std::memcpy(&b, &theirs[i], 2);
    maxDiff = std::max(maxDiff, std::abs(int(a) - int(b)));
  }
  EXPECT_LE(maxDiff, 2);
}

// Stream information of lame's files: the Xing header of a VBR file with its table, and a
// CBR file (whose tag frame is not a Xing header) behind an ID3v2 tag.
TEST_F(QuilletPeer, ScansLameFiles) {
  mp3_FileInfo* info = mp3h_NewInfo();
  std::vector<uint8_t> vbr = ReadFileBytes(Encode(44100, "-V 2", "scan_vbr"));
  ASSERT_TRUE(info->Scan(vbr.data(), int32_t(vbr.size()), int64_t(vbr.size())));
  EXPECT_TRUE(info->XingFound());
  EXPECT_EQ(info->FirstFrameBitOffset(), 0);
  EXPECT_EQ(info->GetInfo()->Vbr, 1u);
  EXPECT_EQ(info->GetInfo()->Seekable, 1u);
  EXPECT_NEAR(double(info->GetInfo()->Duration), 3000.0, 80.0);
  EXPECT_EQ(info->PercentToPosition(100), int64_t(vbr.size()));

  std::vector<uint8_t> cbr = ReadFileBytes(Encode(44100, "-b 128 --add-id3v2 --tt Title", "scan_cbr"));
  ASSERT_TRUE(info->Scan(cbr.data(), int32_t(cbr.size()), int64_t(cbr.size())));
  EXPECT_FALSE(info->XingFound());
  EXPECT_GT(info->FirstFrameBitOffset(), 8 * 10) << "behind the tag";
  EXPECT_EQ(info->GetInfo()->AvgBitRate, 128000u);
  EXPECT_EQ(info->GetInfo()->Vbr, 0u);
  EXPECT_NEAR(double(info->GetInfo()->Duration), 3000.0, 80.0);
  info->Destroy();
}

// A damaged side information block in a CRC-protected file: that frame is reported and
// concealed with noise shaped like the music before it (not silence, not a burst), and
// the frames after it recover.
TEST_F(QuilletPeer, CrcErrorIsConcealed) {
  fs::path mp3 = Encode(44100, "-b 128 -m s -p", "crc_damage");
  std::vector<uint8_t> file = ReadFileBytes(mp3);
  // Walk 40 frames (128 kbit/s at 44100 Hz: 417 bytes, 418 when padded) and damage the
  // side information of the next one.
  size_t at = 0;
  for (int n = 0; n < 40 && at + 4 < file.size(); ++n) {
    ASSERT_EQ(file[at], 0xFF);
    ASSERT_EQ(file[at + 1], 0xFA) << "a CRC-protected MPEG-1 layer III header";
    at += 417 + ((file[at + 2] >> 1) & 1);
  }
  ASSERT_LT(at + 10, file.size());
  file[at + 8] ^= 0x10;
  HMP3DECODER h = nullptr;
  ASSERT_EQ(Quillet().Open(&h, 0, 0, 0), S_OK_);
  TDecodeResult r = DecodeAll(h, file);
  Quillet().Close(h);
  ASSERT_EQ(r.Count(S_I_CRC), 1u);
  size_t bad = size_t(std::find(r.Statuses.begin(), r.Statuses.end(), S_I_CRC) - r.Statuses.begin());
  for (size_t i = bad + 1; i < r.Statuses.size(); ++i) {
    if (r.Statuses[i] != S_EOF && r.Statuses[i] != S_I_MAINDATA) {
      EXPECT_EQ(r.Statuses[i], S_OK_) << i;
    }
  }
  EXPECT_LE(r.Count(S_I_MAINDATA), 2u);
  std::vector<int16_t> pcm = Samples16(r.Pcm);
  auto rms = [&](size_t frame) {
    double e = 0;
    for (size_t i = frame * 2304; i < (frame + 1) * 2304 && i < pcm.size(); ++i) e += double(pcm[i]) * pcm[i];
    return std::sqrt(e / 2304);
  };
  const double before = (rms(bad - 3) + rms(bad - 2) + rms(bad - 1)) / 3, concealed = rms(bad);
  std::cout << "  concealed frame RMS " << concealed << " against " << before << " before it; " << r.Count(S_I_MAINDATA)
            << " frames reached back\n";
  EXPECT_GT(concealed, before / 4);
  EXPECT_LT(concealed, before * 4);
}

// lame's start and stop blocks made mixed decode as mpg123 decodes them.
TEST_F(QuilletPeer, MixedStartAndStopBlocksLikeMpg123) {
  struct TCase {
    uint32_t Rate;
    const char* Options;
  } cases[] = {{44100, "-b 192 -m s"}, {22050, "-b 96 -m j"}, {8000, "-b 24 -m m -a"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rate);
    const fs::path plain = Encode(c.Rate, c.Options, "mix" + std::to_string(c.Rate));
    std::vector<uint8_t> file = ReadFileBytes(plain);
    const size_t changed = Layer3Ref::MixStartStopBlocks(file);
    EXPECT_GE(changed, 2u) << "the bursts force short blocks, framed by start and stop blocks";
    const fs::path mixed = FDir / ("mixed" + std::to_string(c.Rate) + ".mp3");
    std::ofstream(mixed, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const std::vector<uint8_t> ref = Mpg123(mixed, "");
    EXPECT_NE(ref, Mpg123(plain, "")) << "the flags change the output";
    const std::vector<uint8_t> ours = Ours(mixed, 0, 0, 0);
    ASSERT_GE(ours.size(), ref.size());
    const std::vector<int16_t> a = Samples16(ours), b = Samples16(ref);
    const size_t lead = a.size() - b.size();  // the Xing frame mpg123 does not play
    int worst = 0;
    for (size_t i = 0; i < b.size(); ++i) worst = std::max(worst, std::abs(a[lead + i] - b[i]));
    EXPECT_LE(worst, 1) << changed << " blocks made mixed";
  }
}

}  // namespace
