// The own decoder against mpg123 on streams made by twolame and lame at test time.
#include <iostream>

#include "MpegTestSupport.h"

namespace {

using namespace MpegTest;

// One folder shared by both tests, created on first use and removed when the program ends. Signals
// and encoded files stay in it, so a later case with the same rate and channels reuses them.
TFolder& Dir() {
  static TFolder d;
  return d;
}

TEST(MpegDecodePeer, Layer2LikeMpg123) {
  struct TCase {
    uint32_t Rate;
    const char* Options;
  } cases[] = {{44100, "-b 192 -m j"}, {48000, "-b 384 -m s"}, {32000, "-b 64 -m m"},
               {22050, "-b 96 -m j"},  {24000, "-b 160 -m d -p"}, {16000, "-b 8 -m m"}};
  for (const TCase& c : cases) {
    // The index in the table keeps names apart when a rate occurs twice.
    const std::string name = "l2_" + std::to_string(c.Rate) + "_" + std::to_string(&c - cases) + ".mp2";
    SCOPED_TRACE(name + " " + c.Options);
    const bool mono = std::strstr(c.Options, "-m m") != nullptr;
    const fs::path wav = Signal(Dir(), c.Rate, mono ? 1 : 2), mp2 = Dir() / name;
    ASSERT_TRUE(Shell(std::string("twolame --quiet ") + c.Options + " " + wav.string() + " " + mp2.string()));
    const std::vector<int16_t> ours = Decode(mp2.string());
    // Two references: the 16-bit output bounds the largest difference, the truncated float output
    // serves for the SNR. The frame length counts samples of all channels, 2304 for stereo.
    const TComparison s = Compare(ours, Mpg123(Dir(), mp2), 1152 * (mono ? 1 : 2));
    const TComparison t = Compare(ours, Mpg123Truncated(Dir(), mp2), 1152 * (mono ? 1 : 2));
    std::cout << "  " << name << ": max " << s.MaxDiff << " LSB against mpg123 -s, SNR " << t.Snr
              << " dB against its truncated float output\n";
    EXPECT_LE(s.MaxDiff, 2);
    EXPECT_GE(t.Snr, 90);
  }
}

}  // namespace

#include "mpeg/dll/QuilletDLL.h"

namespace {

// The static keeps the real library name from the first call, before it is overwritten. Unloading
// comes first so that the next decode looks the library up by the new name; one that cannot be
// found leaves the own decoder.
void UseCodec(bool Use) {
  static const std::string name = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = Use ? name : "NoSuchCodec.dll";
}

TEST(MpegDecodePeer, Layer3BothRoadsLikeMpg123) {
  struct TCase {
    uint32_t Rate;
    const char* Options;
  } cases[] = {{44100, "-b 128 -m j"}, {48000, "-b 320 -m s"}, {32000, "-b 128 -m m"},
               {22050, "-b 64 -m j"},  {24000, "-V 2"},        {16000, "-b 160 -m s -p"}, {22050, "-b 32 -m m"}, {22050, "-b 64 -m s"}};
  for (bool codec : {true, false}) {
    UseCodec(codec);
    for (const TCase& c : cases) {
      const std::string name = "l3_" + std::to_string(c.Rate) + "_" + std::to_string(&c - cases) + ".mp3";
      SCOPED_TRACE(name + " " + c.Options + (codec ? " codec road" : " own road"));
      const bool mono = std::strstr(c.Options, "-m m") != nullptr;
      const fs::path wav = Signal(Dir(), c.Rate, mono ? 1 : 2), mp3 = Dir() / name;
      // The name does not contain the road, so the second pass decodes the very file the first one
      // encoded.
      if (!fs::exists(mp3)) {
        ASSERT_TRUE(Shell(std::string("lame --quiet ") + c.Options + " " + wav.string() + " " + mp3.string()));
      }
      const std::vector<int16_t> ours = Decode(mp3.string());
      // Layer III has 1152 samples per channel in a frame from 32000 Hz up and 576 below.
      const size_t frame = (c.Rate >= 32000 ? 1152 : 576) * (mono ? 1 : 2);
      const TComparison s = Compare(ours, Mpg123(Dir(), mp3), frame);
      // Only the own road is measured against truncated output; the codec's SNR is taken against
      // the 16-bit decode.
      const TComparison t = codec ? s : Compare(ours, Mpg123Truncated(Dir(), mp3), frame);
      std::cout << "  " << name << (codec ? " codec" : " own") << ": max " << s.MaxDiff << " LSB, SNR " << t.Snr
                << " dB\n";
      EXPECT_LE(s.MaxDiff, 2);
      EXPECT_GE(t.Snr, 90);
    }
  }
  // MP3DLLName is global, so the real name is put back for whatever runs next.
  UseCodec(true);
}

}  // namespace
