// The decoder's settings on lame's files: channel modes against mpg123's channel options,
// downsampling's frame sizes and what it keeps and removes of two tones (beside mpg123's
// own downsampling, whose decimation differs), and the equalizer measured with an FFT.
#include <fftw3.h>

#include <complex>
#include <iostream>

#include "DecoderTestSupport.h"

using namespace DecoderTest;

namespace {

class ModesPeer : public TPeerTest {
 protected:
  void SetUp() override { RequirePeers("lame mpg123 sox"); }
  static std::vector<uint8_t> Lame(const fs::path& Wav, const std::string& Options, const std::string& Name) {
    const fs::path mp3 = FFiles->Path(Name + ".mp3");
    EXPECT_TRUE(Shell("lame --quiet " + Options + " " + Wav.string() + " " + mp3.string()));
    return ReadFileBytes(mp3);
  }
};

// One channel of interleaved samples.
std::vector<double> Channel(const std::vector<uint8_t>& Pcm, size_t Channels, size_t Which) {
  const std::vector<int16_t> s = Samples16(Pcm);
  std::vector<double> out;
  for (size_t i = Which; i < s.size(); i += Channels) out.push_back(s[i]);
  return out;
}

// The level of a tone at Frequency in dB (full scale 0), from a Hann-windowed correlation.
double ToneLevel(const std::vector<double>& X, double Rate, double Frequency) {
  std::complex<double> sum = 0;
  double weights = 0;
  const size_t n = X.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
    sum += w * X[i] * std::polar(1.0, -2 * M_PI * Frequency * double(i) / Rate);
    weights += w;
  }
  return 20 * std::log10(2 * std::abs(sum) / weights / 32768.0 + 1e-30);
}

// Average power in [From, To) Hz of Hann-windowed 4096-point spectra (FFTW), in dB.
double BandPower(const std::vector<double>& X, double Rate, double From, double To) {
  constexpr int N = 4096;
  std::vector<double> in(N);
  std::vector<fftw_complex> out(N / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(N, in.data(), out.data(), FFTW_ESTIMATE);
  double power = 0;
  for (size_t at = 0; at + N <= X.size(); at += N / 2) {
    for (int i = 0; i < N; ++i) in[size_t(i)] = X[at + size_t(i)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / (N - 1)));
    fftw_execute(plan);
    for (int k = int(From * N / Rate); k < int(To * N / Rate); ++k)
      power += out[size_t(k)][0] * out[size_t(k)][0] + out[size_t(k)][1] * out[size_t(k)][1];
  }
  fftw_destroy_plan(plan);
  return 10 * std::log10(power + 1e-30);
}

// One channel of interleaved 16-bit samples, as bytes.
std::vector<uint8_t> ChannelBytes(const std::vector<uint8_t>& Pcm, size_t Which) {
  std::vector<uint8_t> out;
  for (size_t i = Which * 2; i + 1 < Pcm.size(); i += 4) out.insert(out.end(), {Pcm[i], Pcm[i + 1]});
  return out;
}

// Left only and the mix against mpg123's -0 and -m; right only against the right channel
// of mpg123's stereo output, since mpg123's -1 transforms the right channel's lines with
// the left channel's block type (it strays by hundreds of LSB wherever lame switched the
// channels' blocks apart; the figure is printed).
TEST_F(ModesPeer, ChannelModesLikeMpg123) {
  const fs::path wav = FFiles->Source(44100);
  struct TCase {
    int32_t Mode;
    const char* Mpg123;
  } cases[] = {{cmLeft, "-0"}, {cmRight, ""}, {cmMix, "-m"}};
  for (const char* options : {"-b 192 -m j", "-b 192 -m s"}) {
    const std::vector<uint8_t> file = Lame(wav, options, "modes");
    const fs::path mp3 = FFiles->Path("modes.mp3");
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(options) + " mode " + std::to_string(c.Mode));
      TSettings s;
      s.ChannelMode = c.Mode;
      const TDecoded ours = DecodeStreaming(file, s);
      ASSERT_FALSE(ours.Frames.empty());
      EXPECT_EQ(ours.Frames[0].Channels, 1);
      EXPECT_EQ(ours.Frames[0].SamplesPerChannel, 1152);
      std::vector<uint8_t> ref = FFiles->Mpg123(mp3, c.Mpg123);
      if (c.Mode == cmRight) {
        ref = ChannelBytes(ref, 1);
        const TComparison quirk = Compare(FFiles->Mpg123(mp3, "-1"), ref, 2304);
        std::cout << "  " << options << ": mpg123 -1 against its own stereo right channel: max " << quirk.MaxDiff
                  << " LSB\n";
      }
      const TComparison cmp = Compare(ours.Pcm, ref, 2304, LeadsWithTagFrame(file) ? 2304 : 0);
      EXPECT_LE(cmp.MaxDiff, 2);
      EXPECT_GE(cmp.Snr, 90.0);
      std::cout << "  " << options << " mode " << c.Mode << ": max " << cmp.MaxDiff << " LSB, SNR " << cmp.Snr
                << " dB\n";
    }
  }
  // A mono stream stays one channel in stereo mode.
  const TDecoded mono = DecodeStreaming(Lame(FFiles->Source(44100, 1), "-b 96 -m m", "mono"));
  ASSERT_FALSE(mono.Frames.empty());
  EXPECT_EQ(mono.Frames[0].Channels, 1);
}

TEST_F(ModesPeer, DownsamplingSizesAndTones) {
  const fs::path wav = FFiles->Path("tones.wav");
  const std::string a = FFiles->Path("5k.wav").string(), b = FFiles->Path("15k.wav").string();
  ASSERT_TRUE(Shell("sox -R -n -r 44100 -c 2 -b 16 " + a + " synth 3 sine 5000 gain -9"));
  ASSERT_TRUE(Shell("sox -R -n -r 44100 -c 2 -b 16 " + b + " synth 3 sine 15000 gain -9"));
  ASSERT_TRUE(Shell("sox -R -m -v 1 " + a + " -v 1 " + b + " " + wav.string()));
  const std::vector<uint8_t> file = Lame(wav, "-b 320 -m s --lowpass 20", "tones");
  const fs::path mp3 = FFiles->Path("tones.mp3");
  const TDecoded full = DecodeStreaming(file);
  const std::vector<double> fullLeft = Channel(full.Pcm, 2, 0);
  const double tone5 = ToneLevel(fullLeft, 44100, 5000), tone15 = ToneLevel(fullLeft, 44100, 15000);
  ASSERT_GT(tone15, -30.0) << "lame kept the 15 kHz tone";
  struct TCase {
    int32_t Mode;
    int32_t Rate, Samples;
    const char* Mpg123;
  } cases[] = {{dmHalf, 22050, 576, "-2"}, {dmQuarter, 11025, 288, "-4"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mpg123);
    TSettings s;
    s.Downsample = c.Mode;
    const TDecoded ours = DecodeStreaming(file, s);
    ASSERT_FALSE(ours.Frames.empty());
    EXPECT_EQ(ours.Frames[0].SampleRate, c.Rate);
    EXPECT_EQ(ours.Frames[0].SamplesPerChannel, c.Samples);
    EXPECT_EQ(ours.Frames[0].Channels, 2);
    // 15 kHz folds to |15000 - k x rate| at the lower rate.
    const double alias = std::abs(15000.0 - std::round(15000.0 / c.Rate) * c.Rate);
    const std::vector<double> left = Channel(ours.Pcm, 2, 0);
    const double kept = ToneLevel(left, c.Rate, 5000) - tone5, removed = tone15 - ToneLevel(left, c.Rate, alias);
    EXPECT_LE(std::fabs(kept), 0.5);
    EXPECT_GE(removed, 40.0);
    const std::vector<double> theirs = Channel(FFiles->Mpg123(mp3, c.Mpg123), 2, 0);
    const double theirKept = ToneLevel(theirs, c.Rate, 5000) - tone5,
                 theirRemoved = tone15 - ToneLevel(theirs, c.Rate, alias);
    std::cout << "  downsampling " << c.Mode << ": 5 kHz " << kept << " dB, 15 kHz down " << removed << " dB; mpg123 "
              << c.Mpg123 << ": 5 kHz " << theirKept << " dB, 15 kHz down " << theirRemoved << " dB\n";
  }
  // Channel mode 3 with downsampling: one channel of 576 samples.
  TSettings s;
  s.ChannelMode = cmMix;
  s.Downsample = dmHalf;
  const TDecoded mixed = DecodeStreaming(file, s);
  ASSERT_FALSE(mixed.Frames.empty());
  EXPECT_EQ(mixed.Frames[0].Channels * mixed.Frames[0].SamplesPerChannel * 2, 1152);
}

TEST_F(ModesPeer, Equalizer) {
  const std::vector<uint8_t> file = Lame(FFiles->Source(44100), "-b 256 -m s", "eq");
  const TDecoded plain = DecodeStreaming(file);

  int8_t zeros[64] = {};
  TSettings s;
  s.Equalizer = zeros;
  EXPECT_EQ(DecodeStreaming(file, s).Pcm, plain.Pcm) << "64 zero bytes change nothing";

  int8_t half[64];
  std::fill(std::begin(half), std::end(half), int8_t(-32));
  s.Equalizer = half;
  const std::vector<int16_t> a = Samples16(plain.Pcm), b = Samples16(DecodeStreaming(file, s).Pcm);
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, int(std::fabs(a[i] / 2.0 - b[i]) + 0.5));
  EXPECT_LE(worst, 1) << "-32 everywhere halves every sample";

  // +32 in subband 2 (1378-2067 Hz at 44.1 kHz) of both channels of pink noise.
  const std::vector<uint8_t> noise = Lame(FFiles->Source(44100), "-b 320 -m s", "pink");
  int8_t band[64] = {};
  band[2] = band[34] = 32;
  s.Equalizer = band;
  const std::vector<double> before = Channel(DecodeStreaming(noise).Pcm, 2, 0);
  const std::vector<double> after = Channel(DecodeStreaming(noise, s).Pcm, 2, 0);
  const double raised = BandPower(after, 44100, 1500, 1950) - BandPower(before, 44100, 1500, 1950);
  const double below = BandPower(after, 44100, 200, 1200) - BandPower(before, 44100, 200, 1200);
  const double above = BandPower(after, 44100, 2300, 16000) - BandPower(before, 44100, 2300, 16000);
  std::cout << "  equalizer +32 in subband 2: " << raised << " dB in the band, " << below << " dB below, " << above
            << " dB above\n";
  EXPECT_NEAR(raised, 6.02, 0.3);
  EXPECT_NEAR(below, 0.0, 0.2);
  EXPECT_NEAR(above, 0.0, 0.2);

  // The bytes come back from the codec.
  TDecoder d(s);
  ASSERT_EQ(Decoder_InputNew(d.D, nullptr, -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(d.D), decOk);
  int8_t mixed[64];
  for (int i = 0; i < 64; ++i) mixed[i] = int8_t(i * 4 - 128);
  ASSERT_EQ(Decoder_SetEqualizer(d.D, mixed), decOk);
  int8_t back[64] = {};
  CodecConfig config = {0, 0, back};
  ASSERT_EQ(MpegCodec_Descriptor.GetConfig(d.D->Codec.Instance, &config, cfEqualizer), decOk);
  EXPECT_EQ(std::vector<int8_t>(back, back + 64), std::vector<int8_t>(mixed, mixed + 64));
}

}  // namespace
