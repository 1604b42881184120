// Coding quality against LAME at the same rate, bit rate, channel mode and lowpass (its
// default -q 3): speech from espeak-ng followed by music made with sox, encoded by both,
// decoded by mpg123 and measured with the fixed measure of QualityMeasure.h. Our NMR may
// be at most 2 dB above LAME's and our segmental SNR at most 2 dB below. From 160000
// bit/s engine B codes stereo as left and right (it never uses mid/side there), so LAME
// gets that mode too (-m s); its joint-stereo figures are printed beside.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../TestFiles.h"
#include "EncoderTestSupport.h"
#include "QualityMeasure.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;

class EncoderQuality : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    FDir = MakeTestFolder("quillet_quality_");
    fs::create_directories(FDir);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Speech, then a chord with noise, bursts and a part panned across the image.
  static fs::path Source(uint32_t Rate, uint32_t Channels) {
    const std::string r = std::to_string(Rate), c = std::to_string(Channels);
    const fs::path wav = FDir / ("src" + r + "_" + c + ".wav");
    if (fs::exists(wav)) return wav;
    const std::string d = FDir.string() + "/";
    const std::string speech = d + "speech.wav";
    if (!fs::exists(speech)) {
      EXPECT_TRUE(Shell("espeak-ng -s 150 -w " + speech +
                        " 'The quick brown fox jumps over the lazy dog. Seven silver swans sing softly.'"));
    }
    const std::string nyq = std::to_string(Rate * 45 / 100);
    EXPECT_TRUE(Shell("sox -R -D " + speech + " -r " + r + " -c " + c + " " + d + "s" + r + c + ".wav trim 0 2.5"));
    EXPECT_TRUE(Shell("sox -R -D -n -r " + r + " -c 2 " + d + "m" + r +
                      ".wav synth 2.5 sine 220 sine 277 sine 330 sine 1250 "
                      "pinknoise sine 100-" +
                      nyq + " gain -14 remix 1,2v0.3,3,4v0.5,5v0.4 2v0.3,3v0.5,4,5v0.4,6v0.2"));
    EXPECT_TRUE(Shell("sox -R -D -n -r " + r + " -c 2 " + d + "b" + r +
                      ".wav synth 0.02 whitenoise gain -8 pad 0.3 0.2 repeat 4"));
    EXPECT_TRUE(Shell("sox -R -D -m " + d + "m" + r + ".wav " + d + "b" + r + ".wav " + d + "mb" + r + c +
                      ".wav remix " + (Channels == 1 ? "1-2" : "1 2") + " trim 0 2.5"));
    EXPECT_TRUE(Shell("sox -R -D " + d + "s" + r + c + ".wav " + d + "mb" + r + c + ".wav -b 16 " + wav.string()));
    return wav;
  }

  static std::vector<int16_t> Raw(const fs::path& Wav) {
    const fs::path raw = FDir / "in.raw";
    EXPECT_TRUE(Shell("sox -R -D " + Wav.string() + " -t raw -e signed -b 16 " + raw.string()));
    return Samples(ReadFileBytes(raw));
  }

  static std::vector<int16_t> Mpg123(const fs::path& Mp3) {
    const fs::path raw = FDir / "dec.raw";
    EXPECT_TRUE(Shell("mpg123 -q --no-gapless -s " + Mp3.string() + " > " + raw.string()));
    return Samples(ReadFileBytes(raw));
  }

  static fs::path FDir;
};
fs::path EncoderQuality::FDir;

struct TCase {
  uint32_t Rate, Channels, Bitrate, Vbr;
};

TEST_F(EncoderQuality, AgainstLame) {
  const TCase cases[] = {
      {44100, 2, 64000, 0},  {44100, 2, 128000, 0}, {44100, 2, 192000, 0}, {44100, 2, 320000, 0}, {44100, 1, 64000, 0},
      {48000, 2, 128000, 0}, {32000, 2, 96000, 0},  {22050, 2, 64000, 0},  {24000, 2, 64000, 0},  {16000, 1, 32000, 0},
      {11025, 1, 24000, 0},  {12000, 1, 24000, 0},  {8000, 1, 16000, 0},   {44100, 2, 0, 50},
  };
  for (const TCase& k : cases) {
    const fs::path src = Source(k.Rate, k.Channels);
    const std::vector<int16_t> pcm = Raw(src);
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    TEncoder e(k.Rate, k.Channels, 0);
    ASSERT_NE(e.H, nullptr);
    if (k.Vbr)
      ASSERT_TRUE(e.Set([&](mp3_EncoderSettings& s) { s.VbrQuality = k.Vbr; }));
    else
      ASSERT_TRUE(e.SetFormat(k.Rate, k.Channels, k.Bitrate));
    const float lowpass = e.Settings().Lowpass;
    const std::vector<uint8_t> ours = EncodeAll(e.H, bytes);
    const fs::path oursMp3 = FDir / "ours.mp3", lameMp3 = FDir / "lame.mp3";
    std::ofstream(oursMp3, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), long(ours.size()));
    const double seconds = double(pcm.size()) / k.Channels / k.Rate;
    const uint32_t kbps = k.Vbr ? uint32_t(std::lround(ours.size() * 8 / seconds / 1000)) : k.Bitrate / 1000;
    char lp[32];
    std::snprintf(lp, sizeof lp, "%.3f", lowpass / 1000.0);
    char rs[32];
    std::snprintf(rs, sizeof rs, "%g", k.Rate / 1000.0);
    auto lame = [&](const std::string& Mode) {
      EXPECT_TRUE(Shell(std::string("lame --quiet -q 3 ") + (k.Vbr ? "--abr " : "-b ") + std::to_string(kbps) + " -m " +
                        Mode + " --resample " + rs + " --lowpass " + lp + " " + src.string() + " " + lameMp3.string()));
      return MeasureQuality(pcm, Mpg123(lameMp3), k.Channels, k.Rate, lowpass);
    };
    const bool leftRight = k.Channels == 2 && k.Bitrate >= 160000;
    const TQuality q = MeasureQuality(pcm, Mpg123(oursMp3), k.Channels, k.Rate, lowpass);
    const TQuality l = lame(k.Channels == 1 ? "m" : leftRight ? "s" : "j");
    const std::string name = std::to_string(k.Rate) + " Hz, " + std::to_string(k.Channels) + " ch, " +
                             (k.Vbr ? "VBR " + std::to_string(k.Vbr) + " (" + std::to_string(kbps) + " kbit/s)"
                                    : std::to_string(kbps) + " kbit/s");
    std::printf("%-36s NMR ours %6.2f lame %6.2f dB | segSNR ours %6.2f lame %6.2f dB%s\n", name.c_str(), q.Nmr, l.Nmr,
                q.SegSnr, l.SegSnr, leftRight ? " (lame -m s)" : "");
    if (leftRight) {
      const TQuality j = lame("j");
      std::printf("%-36s                 lame %6.2f dB |                    lame %6.2f dB (lame -m j)\n", "", j.Nmr,
                  j.SegSnr);
    }
    EXPECT_LE(q.Nmr, l.Nmr + 2.0) << name;
    // At 320000 bit/s the frames leave no room for a bit reservoir within the standard's
    // 7680-bit buffer, which LAME does not keep to by default: its segmental SNR there is
    // shown, not held to the bar.
    if (k.Bitrate < 320000) {
      EXPECT_GE(q.SegSnr, l.SegSnr - 2.0) << name;
    }
  }
}

}  // namespace

namespace {

// Engine A against LAME with the same input, bit rate, channel mode and our lowpass, at
// -q 3; on a resampling route LAME resamples the same input and both are measured against
// the input resampled by sox to the coding rate. The bar: NMR at most 2 dB above LAME's,
// segmental SNR at most 2 dB below. On the MPEG-2 joint-stereo route our decoder's
// reading is printed beside mpg123's (they agree: engine A codes no intensity position
// that decoders read differently).
TEST_F(EncoderQuality, EngineAAgainstLame) {
  struct TRoute {
    uint32_t InRate, Channels, Mode, Rate, Bitrate;
    const char* LameMode;
  } const routes[] = {
      {44100, 2, 1, 44100, 128000, "j"}, {44100, 2, 2, 44100, 128000, "j"}, {44100, 2, 1, 44100, 256000, "s"},
      {48000, 2, 0, 44100, 128000, "j"}, {44100, 2, 0, 32000, 96000, "j"},  {48000, 2, 0, 22050, 64000, "j"},
      {44100, 1, 0, 16000, 32000, "m"},  {44100, 1, 0, 8000, 16000, "m"},   {44100, 1, 1, 44100, 96000, "m"},
  };
  for (const TRoute& k : routes) {
    const fs::path src = Source(k.InRate, k.Channels);
    const std::vector<int16_t> pcm = Raw(src);
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    TEncoder e(k.InRate, k.Channels, k.Mode);
    ASSERT_NE(e.H, nullptr);
    ASSERT_TRUE(e.SetFormat(k.Rate, k.Channels, k.Bitrate));
    const float lowpass = e.Settings().Lowpass;
    const std::vector<uint8_t> ours = EncodeAll(e.H, bytes);
    const fs::path oursMp3 = FDir / "oursA.mp3", lameMp3 = FDir / "lameA.mp3", ref = FDir / "refA.wav";
    std::ofstream(oursMp3, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), long(ours.size()));
    char lp[32], rs[32];
    std::snprintf(lp, sizeof lp, "%.3f", lowpass / 1000.0);
    std::snprintf(rs, sizeof rs, "%g", k.Rate / 1000.0);
    EXPECT_TRUE(Shell("lame --quiet -q 3 -b " + std::to_string(k.Bitrate / 1000) + " -m " + k.LameMode +
                      " --resample " + rs + " --lowpass " + lp + " " + src.string() + " " + lameMp3.string()));
    std::vector<int16_t> want = pcm;
    if (k.Rate != k.InRate) {
      EXPECT_TRUE(Shell("sox -R -D " + src.string() + " " + ref.string() + " rate -v " + std::to_string(k.Rate)));
      want = Raw(ref);
    }
    const bool lsfStereo = k.Channels == 2 && k.Rate < 32000;
    const TQuality q = MeasureQuality(want, Mpg123(oursMp3), k.Channels, k.Rate, lowpass);
    const TQuality l = MeasureQuality(want, Mpg123(lameMp3), k.Channels, k.Rate, lowpass);
    const std::string name = std::to_string(k.InRate) + " -> " + std::to_string(k.Rate) + " Hz, " +
                             std::to_string(k.Channels) + " ch, " + std::to_string(k.Bitrate / 1000) + " kbit/s mode " +
                             std::to_string(k.Mode);
    std::printf("engine A %-34s NMR ours %6.2f lame %6.2f dB | segSNR ours %6.2f lame %6.2f dB (lame -m %s)\n",
                name.c_str(), q.Nmr, l.Nmr, q.SegSnr, l.SegSnr, k.LameMode);
    if (lsfStereo) {
      const TQuality m = MeasureQuality(want, DecodeOurs(ours), k.Channels, k.Rate, lowpass);
      std::printf("%-43s read by our decoder: NMR %6.2f dB, segSNR %6.2f dB\n", "", m.Nmr, m.SegSnr);
    }
    EXPECT_LE(q.Nmr, l.Nmr + 2.0) << name;
    EXPECT_GE(q.SegSnr, l.SegSnr - 2.0) << name;
  }
}

}  // namespace

namespace {

// Engine B on its resampling routes to the MPEG-2 and 2.5 rates against LAME (-q 3) at the
// same bit rate, rate, channel mode and lowpass, both decoded by mpg123 and measured
// against the input resampled by sox: a 997 Hz sine at -6 dBFS, clicks over a quiet tone
// and pink noise. Our segmental SNR may be at most 2 dB below LAME's.
TEST_F(EncoderQuality, LowRatesAgainstLame) {
  struct TRoute {
    uint32_t InRate, Rate, Channels, Bitrate;
  } const routes[] = {
      {48000, 24000, 1, 24000}, {44100, 22050, 1, 56000}, {48000, 16000, 2, 32000},
      {44100, 11025, 1, 20000}, {48000, 12000, 2, 24000}, {48000, 8000, 1, 16000},
  };
  struct TSignal {
    const char* Name;
    const char* Synth;  // after "synth", for two channels when the route has two
  } const signals[] = {
      {"sine", "3 sine 997 gain -6"},
      {"clicks", "0.003 whitenoise gain -3 pad 0 0.197 repeat 14"},
      {"pink", "3 pinknoise pinknoise gain -6"},
  };
  const std::string d = FDir.string() + "/";
  std::printf("%-34s %-7s segSNR ours   lame\n", "route", "signal");
  for (const TRoute& k : routes)
    for (const TSignal& sig : signals) {
      const std::string r = std::to_string(k.InRate), c = std::to_string(k.Channels);
      const fs::path src = FDir / "low.wav", ref = FDir / "low_ref.wav";
      std::string make = "sox -R -D -n -r " + r + " -c " + c + " " + src.string() + " synth " + sig.Synth;
      if (std::string(sig.Name) == "clicks") {
        // Clicks every 0.2 s over a 440 Hz tone 40 dB down.
        make = "sox -R -D -n -r " + r + " -c " + c + " " + d + "clk.wav synth " + sig.Synth + " && sox -R -D -n -r " +
               r + " -c " + c + " " + d + "tone.wav synth 3 sine 440 gain -40 && sox -R -D -m " + d + "clk.wav " + d +
               "tone.wav " + src.string() + " trim 0 3";
      }
      ASSERT_TRUE(Shell(make)) << make;
      const std::vector<int16_t> pcm = Raw(src);
      std::vector<uint8_t> bytes(pcm.size() * 2);
      std::memcpy(bytes.data(), pcm.data(), bytes.size());
      TEncoder e(k.InRate, k.Channels, 0);
      ASSERT_NE(e.H, nullptr);
      ASSERT_TRUE(e.SetFormat(k.Rate, k.Channels, k.Bitrate));
      const float lowpass = e.Settings().Lowpass;
      const std::vector<uint8_t> ours = EncodeAll(e.H, bytes);
      const fs::path oursMp3 = FDir / "low_ours.mp3", lameMp3 = FDir / "low_lame.mp3";
      std::ofstream(oursMp3, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), long(ours.size()));
      char lp[32], rs[32];
      std::snprintf(lp, sizeof lp, "%.3f", lowpass / 1000.0);
      std::snprintf(rs, sizeof rs, "%g", k.Rate / 1000.0);
      const char* mode = k.Channels == 1 ? "m" : k.Bitrate >= 160000 ? "s" : "j";
      ASSERT_TRUE(Shell("lame --quiet -q 3 -b " + std::to_string(k.Bitrate / 1000) + " -m " + mode + " --resample " +
                        rs + " --lowpass " + lp + " " + src.string() + " " + lameMp3.string()));
      ASSERT_TRUE(Shell("sox -R -D " + src.string() + " " + ref.string() + " rate -v " + std::to_string(k.Rate)));
      const std::vector<int16_t> want = Raw(ref);
      const TQuality q = MeasureQuality(want, Mpg123(oursMp3), k.Channels, k.Rate, lowpass);
      const TQuality l = MeasureQuality(want, Mpg123(lameMp3), k.Channels, k.Rate, lowpass);
      const std::string name =
          r + " -> " + std::to_string(k.Rate) + " Hz, " + c + " ch, " + std::to_string(k.Bitrate / 1000) + " kbit/s";
      std::printf("%-34s %-7s %6.2f %6.2f dB\n", name.c_str(), sig.Name, q.SegSnr, l.SegSnr);
      EXPECT_GE(q.SegSnr, l.SegSnr - 2.0) << name << ", " << sig.Name;
    }
}

}  // namespace
