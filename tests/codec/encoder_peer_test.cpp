// Streams written through the encoder exports, checked by the peers: a ladder over the
// rates, bit rates, padding modes, variable bit rate, header bits, input formats and the
// resampling routes, each file decoded cleanly by mpg123, ffmpeg and our decoder and
// passed by mp3val, ffmpeg's probe and the frame-by-frame verifier, with its delay measured
// against the input; then the stereo tools, and the VBRI header put in front of a
// variable-bit-rate stream.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../TestFiles.h"
#include "EncoderTestSupport.h"
#include "Mp3Encoder.h"
#include "Mp3FileInfo.h"
#include "QualityMeasure.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegHeader.h"

namespace {

namespace fs = std::filesystem;

// The number after "Key=" in ffprobe's output, or -1.
double Field(const std::string& Probe, const std::string& Key) {
  const size_t at = Probe.find(Key + "=");
  return at == std::string::npos ? -1.0 : std::atof(Probe.c_str() + at + Key.size() + 1);
}

class EncoderPeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    FDir = fs::temp_directory_path() / ("quillet_encpeer_" + std::to_string(::getpid()));
    fs::create_directories(FDir);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // About a second of sweeps, pink noise, bursts that force short blocks, a chord and a
  // part panned across the image; 16-bit interleaved.
  static const std::vector<int16_t>& Source(uint32_t Rate, uint32_t Channels, const std::string& Kind = "music") {
    static std::map<std::string, std::vector<int16_t>> cache;
    const std::string key = Kind + std::to_string(Rate) + "_" + std::to_string(Channels);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const std::string r = std::to_string(Rate), d = FDir.string() + "/" + key;
    const std::string top = std::to_string(Rate * 45 / 100);
    std::string cmd;
    // clang-format off
    if (Kind == "music") {
      cmd = "sox -R -D -n -r " + r + " -c 2 " + d + "a.wav synth 1 sine 60-" + top + " sine " + top + "-200 gain -12 && "
            "sox -R -D -n -r " + r + " -c 2 " + d + "b.wav synth 1 sine 262 sine 330 remix 1v0.7,2v0.2 1v0.2,2v0.7 gain -10 && "
            "sox -R -D -n -r " + r + " -c 2 " + d + "c.wav synth 1 pinknoise gain -20 && "
            "sox -R -D -n -r " + r + " -c 2 " + d + "d.wav synth 0.015 whitenoise gain -4 pad 0.2 0.1 repeat 3 && "
            "sox -R -D -m " + d + "a.wav " + d + "b.wav " + d + "c.wav " + d + "d.wav -t raw -e signed -b 16 " + d +
            ".raw remix " + (Channels == 1 ? "1-2" : "1 2") + " trim 0 1";
    } else {
      // clang-format on
      // A band of noise above 5 kHz, the left channel louder by the ratio Kind names.
      const double ratio = std::stod(Kind.substr(6));
      char v[32];
      std::snprintf(v, sizeof v, "%.6f", 0.25 * ratio);
      cmd = "sox -R -D -n -r " + r + " -c 1 " + d + "n.wav synth 2 whitenoise sinc 5500-" +
            std::to_string(Rate * 42 / 100) + " && sox -D " + d + "n.wav -t raw -e signed -b 16 " + d +
            ".raw remix 1v" + v + " 1v0.25";
    }
    EXPECT_TRUE(Shell(cmd)) << cmd;
    return cache[key] = Samples(ReadFileBytes(d + ".raw"));
  }

  // The input resampled by sox to the output rate, the reference on a resampling route.
  static std::vector<int16_t> Resampled(const std::vector<int16_t>& In, uint32_t InRate, uint32_t Channels,
                                        uint32_t OutRate, uint32_t OutChannels) {
    const fs::path a = FDir / "rs_in.raw", b = FDir / "rs_out.raw";
    std::vector<uint8_t> bytes(In.size() * 2);
    std::memcpy(bytes.data(), In.data(), bytes.size());
    WriteWholeFile(a, bytes);
    EXPECT_TRUE(Shell("sox -R -D -t raw -e signed -b 16 -r " + std::to_string(InRate) + " -c " +
                      std::to_string(Channels) + " " + a.string() + " -t raw -e signed -b 16 " + b.string() +
                      " rate -v " + std::to_string(OutRate) + (OutChannels < Channels ? " remix 1v0.5,2v0.5" : "")));
    return Samples(ReadFileBytes(b));
  }

  static fs::path FDir;
};
fs::path EncoderPeer::FDir;

struct TLadder {
  uint32_t InRate, InChannels, Mode;
  uint32_t Rate, Channels, Bitrate;  // format set; Bitrate 0 keeps the default format
  uint32_t Vbr = 0, Padding = 0;
  bool Crc = false, Bits = false, Float = false, NoIntensity = false;
};

std::string Name(const TLadder& k) {
  std::ostringstream s;
  s << k.InRate << "/" << k.InChannels << " m" << k.Mode << " -> " << k.Rate << "/" << k.Channels << " ";
  if (k.Vbr)
    s << "VBR " << k.Vbr;
  else
    s << k.Bitrate;
  if (k.Padding) s << " pad" << k.Padding;
  if (k.Crc) s << " crc";
  if (k.Bits) s << " bits";
  if (k.Float) s << " float";
  if (k.NoIntensity) s << " no-is";
  return s.str();
}

std::vector<TLadder> Ladder() {
  std::vector<TLadder> v;
  const uint32_t rates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  // Every table bit rate of the version that engine B takes, in mono and in stereo.
  for (const uint32_t rate : {44100u, 22050u, 11025u}) {
    const uint32_t version = rate >= 32000 ? 0 : 1;
    for (uint32_t i = 1; i < 15; ++i) {
      const uint32_t br = MpegAudio::BitRatesKbps[version][2][i] * 1000;
      for (uint32_t ch = 1; ch <= 2; ++ch)
        if (br / ch >= 8000 && br / ch <= 160000) v.push_back({rate, ch, 0, rate, ch, br});
    }
  }
  // All nine rates at their default bit rate, and one bit rate between table entries per version.
  for (const uint32_t rate : rates) v.push_back({rate, 2, 0, rate, 2, 0});
  v.push_back({48000, 2, 0, 48000, 2, 140000});
  v.push_back({24000, 1, 0, 24000, 1, 70000});
  v.push_back({8000, 2, 0, 8000, 2, 50000});
  // Padding modes, with a table and a between-table bit rate.
  for (const uint32_t pad : {1u, 2u}) {
    v.push_back({44100, 2, 0, 44100, 2, 128000, 0, pad});
    v.push_back({44100, 2, 0, 44100, 2, 100000, 0, pad});
    v.push_back({22050, 1, 0, 22050, 1, 40000, 0, pad});
  }
  // Variable bit rate.
  for (const uint32_t q : {1u, 50u, 70u, 71u, 100u}) v.push_back({44100, 2, 0, 44100, 2, 0, q});
  v.push_back({16000, 1, 0, 16000, 1, 0, 50});
  v.push_back({24000, 2, 0, 24000, 2, 0, 100});
  // CRC and the header bits; float input.
  v.push_back({48000, 2, 0, 48000, 2, 192000, 0, 0, true, true});
  v.push_back({11025, 1, 0, 11025, 1, 24000, 0, 0, true, false, true});
  v.push_back({44100, 2, 0, 44100, 2, 128000, 0, 0, false, false, true});
  // The resampling routes, with and without the mix down.
  const uint32_t routes[][2] = {{44100, 22050}, {44100, 11025}, {48000, 24000}, {48000, 16000}, {48000, 12000},
                                {48000, 8000},  {48000, 32000}, {32000, 16000}, {32000, 8000},  {22050, 11025},
                                {24000, 12000}, {24000, 8000},  {16000, 8000}};
  for (const auto& r : routes) {
    const uint32_t br = r[1] >= 32000 ? 96000 : r[1] >= 16000 ? 48000 : 24000;
    v.push_back({r[0], 2, 0, r[1], 2, br});
    v.push_back({r[0], 2, 0, r[1], 1, br / 2});
  }
  // Modes 1 and 2 where they stay on engine B: below 40000 bit/s per channel, where the
  // resampler runs at ratio 1 (an open at 32000 Hz and above goes to engine A first).
  v.push_back({24000, 2, 1, 24000, 2, 64000});
  v.push_back({22050, 1, 2, 22050, 1, 32000});
  v.push_back({16000, 2, 2, 8000, 1, 16000});
  // Engine A: every coding rate by its routes, each in stereo and mono; every table bit
  // rate of MPEG-1 on one route (those engine A refuses are counted as clean refusals).
  struct TRoute {
    uint32_t In, Mode, Out, Stereo, Mono;
  } const aRoutes[] = {
      {48000, 1, 48000, 128000, 96000}, {48000, 2, 48000, 192000, 64000}, {48000, 0, 44100, 128000, 64000},
      {44100, 1, 44100, 160000, 80000}, {44100, 2, 44100, 128000, 96000}, {44100, 0, 32000, 96000, 56000},
      {32000, 1, 32000, 112000, 64000}, {44100, 0, 24000, 64000, 40000},  {48000, 0, 22050, 64000, 32000},
      {44100, 0, 16000, 48000, 24000},  {44100, 0, 12000, 32000, 16000},  {48000, 0, 11025, 24000, 16000},
      {44100, 0, 8000, 16000, 8000}};
  for (const TRoute& r : aRoutes) {
    v.push_back({r.In, 2, r.Mode, r.Out, 2, r.Stereo});
    v.push_back({r.In, 1, r.Mode, r.Out, 1, r.Mono});
  }
  // MPEG-2 joint stereo without intensity stereo: mid/side frames compared with mpg123 in full.
  v.push_back({44100, 2, 0, 24000, 2, 64000, 0, 0, false, false, false, true});
  for (const uint32_t br : {32000u, 64000u, 224000u, 320000u}) v.push_back({44100, 2, 0, 32000, 2, br});
  v.push_back({22050, 1, 1, 22050, 1, 48000});   // 48000 bit/s per channel
  v.push_back({44100, 2, 1, 44100, 2, 100000});  // between table entries, per version
  v.push_back({44100, 1, 0, 24000, 1, 70000});
  v.push_back({44100, 2, 0, 8000, 1, 20000});
  for (const uint32_t pad : {1u, 2u}) {
    v.push_back({48000, 2, 0, 44100, 2, 128000, 0, pad});
    v.push_back({44100, 2, 1, 44100, 2, 100000, 0, pad});
    v.push_back({44100, 1, 0, 16000, 1, 40000, 0, pad});
  }
  v.push_back({48000, 2, 1, 48000, 2, 192000, 0, 0, true, true});
  v.push_back({44100, 1, 0, 22050, 1, 64000, 0, 0, true, false, true});
  v.push_back({44100, 1, 2, 44100, 1, 96000, 0, 0, false, false, true});
  v.push_back({48000, 2, 0, 44100, 1, 64000});  // stereo input coded as mono
  v.push_back({44100, 2, 1, 44100, 1, 96000});
  return v;
}

// The engine the front end chooses: A for modes 1 and 2 at 40000 bit/s per channel or
// more (but not 320000 bit/s), and in mode 0 for rate pairs outside the simple ratios.
bool EngineA(const TLadder& k) {
  if (k.Vbr) return false;
  if (k.Mode != 0) return k.Bitrate / k.Channels >= 40000 && k.Bitrate != 320000;
  const uint32_t hi = std::max(k.InRate, k.Rate), lo = std::min(k.InRate, k.Rate);
  return !(hi % lo == 0 && (hi / lo <= 4 || hi / lo == 6)) && !(2 * hi == 3 * lo);
}

TEST_F(EncoderPeer, LadderDecodesCleanlyEverywhere) {
  const fs::path raw = FDir / "ladder.raw";
  // What ffmpeg must find in each file, checked after the ladder in one run.
  struct TProbe {
    std::string Name;
    fs::path File;
    uint32_t Rate, Channels, Bitrate;  // Bitrate 0: neither bit rate nor duration checked
    double Decoded;                    // sample frames
    uint32_t Spf;
  };
  std::vector<TProbe> probes;
  std::vector<double> delayOffsets[2];
  int32_t refusedA = 0, codedA = 0;
  for (const TLadder& k : Ladder()) {
    const std::string name = Name(k);
    SCOPED_TRACE(name);
    TEncoder e(k.InRate, k.InChannels, k.Mode);
    ASSERT_NE(e.H, nullptr);
    if (k.Bitrate) {
      // Engine A refuses some pairs of rate and bit rate (no parameter set, no table
      // entry): a clean refusal, and nothing to encode.
      const bool set = e.SetFormat(k.Rate, k.Channels, k.Bitrate);
      if (!set && (EngineA(k) || k.Mode != 0)) {
        int32_t c = 0;
        uint8_t buf[8192];
        EXPECT_EQ(Quillet().Encode(e.H, buf, 4096, &c, buf, 8192), 0);
        EXPECT_EQ(c, 0);
        ++refusedA;
        continue;
      }
      ASSERT_TRUE(set);
    }
    ASSERT_TRUE(e.Set([&](mp3_EncoderSettings& s) {
      s.VbrQuality = k.Vbr;
      s.PaddingMode = k.Padding;
      s.Crc = k.Crc;
      s.PrivateBit = s.CopyrightBit = s.OriginalBit = k.Bits;
      s.InputFormat = k.Float ? 1 : 0;
      s.IntensityStereo = k.NoIntensity ? 0 : 1;
    }));
    const uint32_t bitrate = k.Vbr ? 0 : k.Bitrate ? k.Bitrate : DefaultBitrate(k.Rate, k.Channels);
    const std::vector<int16_t>& src = Source(k.InRate, k.InChannels);
    std::vector<uint8_t> in;
    if (k.Float) {
      std::vector<float> f(src.begin(), src.end());
      in = Floats(f);
    } else {
      in.resize(src.size() * 2);
      std::memcpy(in.data(), src.data(), in.size());
    }
    const std::vector<uint8_t> stream = EncodeAll(e.H, in);
    const fs::path mp3 = FDir / ("ladder" + std::to_string(probes.size()) + ".mp3");
    WriteWholeFile(mp3, stream);
    const uint32_t delay = e.Settings().Delay;

    // The frame-by-frame verifier.
    TVerifyExpect ex{k.Rate, k.Channels, k.Crc, k.Bits, k.Bits, k.Bits, k.Vbr ? -1 : int32_t(k.Padding), bitrate};
    ex.StereoMode = EngineA(k) ? -1 : 1;
    const TVerifyResult v = VerifyStream(stream, ex);
    EXPECT_TRUE(v.Ok()) << v.Error;

    // mpg123: nothing on stderr but its banner, the stream's description and its summary.
    int st = 0;
    const std::string log = Capture("mpg123 -v --no-gapless -s " + mp3.string() + " 2>&1 >" + raw.string(), &st);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(Complains(log)) << "mpg123: " << log;
    std::string line;
    const std::vector<int16_t> ref = Samples(ReadFileBytes(raw));

    // Our decoder: every frame good, within 2 LSB of mpg123, the same length.
    size_t bad = 0;
    const std::vector<int16_t> ours = DecodeOurs(stream, &bad);
    EXPECT_EQ(bad, 0u);
    ASSERT_EQ(ours.size(), ref.size());
    const uint32_t spf = k.Rate >= 32000 ? 1152 : 576;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(ref[i])));
    EXPECT_LE(worst, 2);

    bool table = false;
    for (uint32_t i = 1; i < 15; ++i)
      table = table || MpegAudio::BitRatesKbps[k.Rate >= 32000 ? 0 : 1][2][i] * 1000u == bitrate;
    // mp3val: no problem; a VBR stream may only miss its VBR header (no export writes one).
    const std::string val = Capture("mp3val " + mp3.string() + " 2>&1");
    std::istringstream vl(val);
    while (std::getline(vl, line)) {
      if (line.rfind("WARNING", 0) != 0 && line.rfind("ERROR", 0) != 0 && line.find("PROBLEM") == std::string::npos)
        continue;
      // A bit rate between table entries mixes two frame sizes, which mp3val takes for VBR.
      const bool mixed = k.Vbr || !table || k.Padding != 0;
      const bool allowed = line.find("No supported tags") != std::string::npos ||
                           (mixed && line.find("no VBR header is present") != std::string::npos);
      EXPECT_TRUE(allowed) << "mp3val: " << line;
    }

    const size_t decoded = ref.size() / k.Channels;
    probes.push_back({name, mp3, k.Rate, k.Channels, table && k.Padding == 0 ? bitrate : 0, double(decoded), spf});

    // The decoded length: whole frames that cover the input and the delay.
    const size_t input = (src.size() / k.InChannels * k.Rate + k.InRate - 1) / k.InRate;
    EXPECT_EQ(decoded % spf, 0u);
    EXPECT_GE(decoded, input + delay);

    // The delay: the decoded output aligned to the input (resampled by sox on a
    // resampling route) lies the reported delay behind it.
    std::vector<int16_t> want = src;
    if (k.Rate != k.InRate || k.Channels != k.InChannels) {
      want = k.Rate != k.InRate ? Resampled(src, k.InRate, k.InChannels, k.Rate, k.Channels) : std::vector<int16_t>();
    }
    if (k.Rate == k.InRate && k.Channels != k.InChannels)
      for (size_t i = 0; i + 1 < src.size(); i += 2) want.push_back(int16_t((src[i] + src[i + 1]) / 2));
    std::vector<double> a(want.size() / k.Channels), b(ref.size() / k.Channels);
    for (size_t i = 0; i < a.size(); ++i) a[i] = want[i * k.Channels];
    for (size_t i = 0; i < b.size(); ++i) b[i] = ref[i * k.Channels];
    const int64_t offset = QualityDetail::Align(a, b, delay + 200);
    delayOffsets[EngineA(k)].push_back(double(offset) - delay);
    codedA += EngineA(k);
  }
  // ffmpeg with its strict checks reports no error, and its probe finds the rate and the
  // channels and, at a table bit rate, the bit rate and the duration.
  std::vector<fs::path> files;
  for (const TProbe& p : probes) files.push_back(p.File);
  const std::vector<TFfmpeg> ff = Ffmpeg(files);
  for (size_t i = 0; i < probes.size(); ++i) {
    const TProbe& p = probes[i];
    SCOPED_TRACE(p.Name);
    EXPECT_EQ(ff[i].Errors, "");
    EXPECT_EQ(ff[i].Status, 0);
    EXPECT_EQ(ff[i].Rate, p.Rate) << ff[i].Log;
    EXPECT_EQ(ff[i].Channels, p.Channels) << ff[i].Log;
    if (p.Bitrate) {
      EXPECT_EQ(ff[i].Kbps * 1000, p.Bitrate) << ff[i].Log;
      EXPECT_NEAR(ff[i].Duration * p.Rate, p.Decoded, p.Spf) << ff[i].Log;
    }
  }
  // Each engine lies a constant offset from its reported delay.
  for (int32_t engine = 0; engine < 2; ++engine) {
    ASSERT_FALSE(delayOffsets[engine].empty());
    const auto [lo, hi] = std::minmax_element(delayOffsets[engine].begin(), delayOffsets[engine].end());
    std::printf("engine %c: measured offset minus reported delay: %.0f .. %.0f samples\n", engine ? 'A' : 'B', *lo,
                *hi);
    EXPECT_LE(*hi - *lo, 2.0);
  }
  std::printf("engine A: %d streams, %d refusals\n", codedA, refusedA);
  EXPECT_GT(codedA, 25);
}

// The flush writes the frames that hold the input and the encoder's delay, and no more:
// at every output rate and a low, a middle and a high bit rate the stream has
// ceil((input + delay) / frame) frames, or one more, and mpg123 decodes the input's
// length within a frame after the delay.
TEST_F(EncoderPeer, FlushEndsWithTheInput) {
  struct {
    uint32_t InRate, Channels, Rate, Bitrates[3];
  } const rows[] = {
      {48000, 1, 8000, {8000, 32000, 160000}},    {44100, 1, 11025, {20000, 64000, 128000}},
      {48000, 2, 12000, {16000, 48000, 160000}},  {48000, 2, 16000, {16000, 64000, 160000}},
      {44100, 1, 22050, {8000, 56000, 160000}},   {48000, 2, 24000, {16000, 80000, 160000}},
      {48000, 1, 32000, {32000, 96000, 160000}},  {44100, 2, 44100, {64000, 192000, 320000}},
      {48000, 1, 48000, {32000, 128000, 160000}},
  };
  const fs::path mp3 = FDir / "flush.mp3", raw = FDir / "flush.raw";
  for (const auto& r : rows)
    for (const uint32_t bitrate : r.Bitrates) {
      const std::string name = std::to_string(r.InRate) + " -> " + std::to_string(r.Rate) + " Hz, " +
                               std::to_string(r.Channels) + " ch, " + std::to_string(bitrate) + " bit/s";
      SCOPED_TRACE(name);
      TEncoder e(r.InRate, r.Channels, 0);
      ASSERT_TRUE(e.SetFormat(r.Rate, r.Channels, bitrate));
      const std::vector<int16_t>& src = Source(r.InRate, r.Channels);
      std::vector<uint8_t> in(src.size() * 2);
      std::memcpy(in.data(), src.data(), in.size());
      const std::vector<uint8_t> stream = EncodeAll(e.H, in);
      const TVerifyResult v = VerifyStream(stream, {r.Rate, r.Channels, false, false, false, false, 0, bitrate});
      ASSERT_TRUE(v.Ok()) << v.Error;
      const int64_t spf = r.Rate >= 32000 ? 1152 : 576, delay = e.Settings().Delay;
      const int64_t input = (int64_t(src.size() / r.Channels) * r.Rate + r.InRate - 1) / r.InRate;
      const int64_t frames = (input + delay + spf - 1) / spf;
      EXPECT_TRUE(v.Frames == frames || v.Frames == frames + 1) << v.Frames << " frames for " << frames;
      WriteWholeFile(mp3, stream);
      ASSERT_TRUE(Shell("mpg123 -q --no-gapless -s " + mp3.string() + " > " + raw.string()));
      const int64_t decoded = int64_t(fs::file_size(raw) / (2 * r.Channels));
      EXPECT_LE(std::abs(decoded - delay - input), spf) << decoded << " samples decoded";
    }
}

}  // namespace

namespace {

// Mid/side frames from correlated material; intensity frames from a band of noise above
// 5 kHz panned to a ratio an intensity position codes exactly, whose left/right level in
// mpg123's output must match the source's within 1 dB (with the wrong intensity scale the
// MPEG-2 ratio would come out 3 dB off).
TEST_F(EncoderPeer, StereoTools) {
  {
    TEncoder e(44100, 2, 0);
    const std::vector<int16_t>& src = Source(44100, 2);
    std::vector<uint8_t> in(src.size() * 2);
    std::memcpy(in.data(), src.data(), in.size());
    const TVerifyResult v = VerifyStream(EncodeAll(e.H, in), {44100, 2, false, false, false, false, 0, 128000});
    ASSERT_TRUE(v.Ok()) << v.Error;
    EXPECT_GT(v.MidSideFrames, 0);
  }
  struct {
    uint32_t Rate, Bitrate;
    const char* Ratio;
  } const rows[] = {{44100, 96000, "1.7320508"}, {22050, 48000, "2"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.Rate));
    TEncoder e(r.Rate, 2, 0);
    ASSERT_TRUE(e.SetFormat(r.Rate, 2, r.Bitrate));
    const std::vector<int16_t>& src = Source(r.Rate, 2, std::string("panned") + r.Ratio);
    std::vector<uint8_t> in(src.size() * 2);
    std::memcpy(in.data(), src.data(), in.size());
    const std::vector<uint8_t> stream = EncodeAll(e.H, in);
    const TVerifyResult v = VerifyStream(stream, {r.Rate, 2, false, false, false, false, 0, r.Bitrate});
    ASSERT_TRUE(v.Ok()) << v.Error;
    EXPECT_GT(v.IntensityFrames, v.Frames / 2);
    const fs::path mp3 = FDir / "is.mp3", raw = FDir / "is.raw";
    WriteWholeFile(mp3, stream);
    ASSERT_TRUE(Shell("mpg123 -q --no-gapless -s " + mp3.string() + " > " + raw.string()));
    const std::vector<int16_t> out = Samples(ReadFileBytes(raw));
    double l = 0, rr = 0;
    for (size_t i = out.size() / 4 & ~size_t(1); i < out.size() * 3 / 4; i += 2) {
      l += double(out[i]) * out[i];
      rr += double(out[i + 1]) * out[i + 1];
    }
    const double got = 10 * std::log10(l / rr), want = 20 * std::log10(std::stod(r.Ratio));
    std::printf("%u Hz: left/right %.2f dB, source %.2f dB, %d of %d frames intensity\n", r.Rate, got, want,
                v.IntensityFrames, v.Frames);
    EXPECT_NEAR(got, want, 1.0);
  }
}

// MPEG-2 and 2.5 joint stereo with intensity stereo, where decoders part from the standard
// in the value that marks a band as no intensity position (mpg123 takes 7, ffmpeg 16 and
// above, the standard and our decoder 2^slen - 1): every stream decodes alike in the three.
// Sweeps in opposite directions reach the highest band with data in the second channel,
// whose position the band above takes, and starve the second channel of bits at the start;
// pink noise at 80 kbit/s is a file where they once parted (now coded with mid/side). At 24000 Hz ffmpeg is left out:
// it puts the boundary between long bands 17 and 18 at line 330 where the standard, mpg123,
// LAME and we have 332, and so parts from every one of them on any stream. LAME writes no
// intensity stereo; its joint stereo at these rates decodes alike in ours and mpg123 too.
TEST_F(EncoderPeer, IntensityStreamsDecodeAlike) {
  struct {
    const char* Signal;
    uint32_t InRate, Rate, Bitrate;
  } const rows[] = {
      {"pink", 44100, 22050, 80000},   {"sweeps", 44100, 22050, 32000}, {"sweeps", 44100, 22050, 64000},
      {"sweeps", 44100, 11025, 64000}, {"sweeps", 48000, 16000, 64000}, {"sweeps", 48000, 12000, 96000},
      {"sweeps", 48000, 24000, 96000},
  };
  const std::map<std::string, std::string> synth = {
      {"pink", "synth 6 pinknoise gain -6"},
      {"sweeps", "synth 6 sine 50-20000 sine 20000-50 gain -6"},
  };
  std::vector<fs::path> files;
  std::vector<std::vector<int16_t>> ours, mpg;
  for (const auto& r : rows) {
    const std::string name = std::string(r.Signal) + " " + std::to_string(r.InRate) + " -> " + std::to_string(r.Rate) +
                             " Hz, " + std::to_string(r.Bitrate) + " bit/s";
    SCOPED_TRACE(name);
    const fs::path raw = FDir / "is_in.raw", mp3 = FDir / ("is" + std::to_string(files.size()) + ".mp3");
    ASSERT_TRUE(Shell("sox -R -D -n -r " + std::to_string(r.InRate) + " -c 2 -t raw -e signed -b 16 " + raw.string() +
                      " " + synth.at(r.Signal)));
    TEncoder e(r.InRate, 2, 0);
    ASSERT_TRUE(e.SetFormat(r.Rate, 2, r.Bitrate));
    const std::vector<uint8_t> stream = EncodeAll(e.H, ReadFileBytes(raw));
    const TVerifyResult v = VerifyStream(stream, {r.Rate, 2, false, false, false, false, 0, r.Bitrate});
    ASSERT_TRUE(v.Ok()) << v.Error;
    if (std::string(r.Signal) != "pink") {
      EXPECT_GT(v.IntensityFrames, v.Frames / 4);
    }
    WriteWholeFile(mp3, stream);
    files.push_back(mp3);
    ASSERT_TRUE(Shell("mpg123 -q --no-gapless -s " + mp3.string() + " > " + raw.string()));
    mpg.push_back(Samples(ReadFileBytes(raw)));
    ours.push_back(DecodeOurs(stream));
  }
  // LAME's MPEG-2 joint stereo at a low rate, from the pink noise.
  const fs::path wav = FDir / "is_lame.wav", lame = FDir / "is_lame.mp3", raw = FDir / "is_lame.raw";
  ASSERT_TRUE(Shell("sox -R -D -n -r 44100 -c 2 " + wav.string() + " synth 6 pinknoise pinknoise gain -6"));
  ASSERT_TRUE(Shell("lame --quiet -t --resample 22.05 -b 32 -m j " + wav.string() + " " + lame.string()));
  ASSERT_TRUE(Shell("mpg123 -q --no-gapless -s " + lame.string() + " > " + raw.string()));
  {
    const std::vector<uint8_t> stream = ReadFileBytes(lame);
    const TVerifyResult v = VerifyStream(stream, {22050, 2, false, false, false, true, -1, 0});
    EXPECT_TRUE(v.Ok()) << v.Error;
    std::printf("LAME, 22050 Hz joint stereo at 32 kbit/s: %d frames, %d mid/side, %d intensity\n", v.Frames,
                v.MidSideFrames, v.IntensityFrames);
    const std::vector<int16_t> a = DecodeOurs(stream), b = Samples(ReadFileBytes(raw));
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 2) << "LAME's stream: ours against mpg123";
  }
  const std::vector<TFfmpeg> ff = Ffmpeg(files);
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& r = rows[k];
    SCOPED_TRACE(std::string(r.Signal) + " at " + std::to_string(r.Rate) + " Hz, " + std::to_string(r.Bitrate) +
                 " bit/s");
    std::vector<int16_t> viaFfmpeg;
    if (r.Rate != 24000) {
      const fs::path raw = FDir / "is_ff.raw";
      ASSERT_TRUE(Shell("ffmpeg -nostdin -v error -y -i " + files[k].string() + " -f s16le " + raw.string()));
      viaFfmpeg = Samples(ReadFileBytes(raw));
      EXPECT_EQ(ff[k].Errors, "");
    }
    ASSERT_EQ(ours[k].size(), mpg[k].size());
    int worst[2] = {};
    for (size_t i = 0; i < ours[k].size(); ++i) {
      worst[0] = std::max(worst[0], std::abs(int(ours[k][i]) - int(mpg[k][i])));
      if (!viaFfmpeg.empty() && i < viaFfmpeg.size())
        worst[1] = std::max(worst[1], std::abs(int(viaFfmpeg[i]) - int(mpg[k][i])));
    }
    if (!viaFfmpeg.empty()) {
      EXPECT_EQ(viaFfmpeg.size(), mpg[k].size());
    }
    EXPECT_LE(worst[0], 2) << "ours against mpg123";
    EXPECT_LE(worst[1], 2) << "ffmpeg against mpg123";
  }
}

// The VBRI header frame put in front of a variable-bit-rate stream, as its table assumes.
TEST_F(EncoderPeer, VbriHeaderInFront) {
  mp3_Encoder* e = EncoderOpen(44100, 2, 0);
  ASSERT_NE(e, nullptr);
  mp3_EncoderSettings s = *EncoderGetSettings(e);
  s.VbrQuality = 50;
  ASSERT_EQ(EncoderSetSettings(e, &s), 1);
  // Ten seconds of the material, so that the table doubles its step.
  std::vector<int16_t> src;
  for (int i = 0; i < 10; ++i) src.insert(src.end(), Source(44100, 2).begin(), Source(44100, 2).end());
  std::vector<uint8_t> in(src.size() * 2), out(8192), stream;
  std::memcpy(in.data(), src.data(), in.size());
  size_t pos = 0;
  for (int32_t w, c; pos < in.size(); pos += size_t(c)) {
    w = EncoderEncode(e, in.data() + pos, int32_t(std::min<size_t>(8192, in.size() - pos)), &c, out.data(), 8192);
    ASSERT_GE(w, 0);
    stream.insert(stream.end(), out.begin(), out.begin() + w);
  }
  for (int32_t w, c; (w = EncoderEncode(e, nullptr, 0, &c, out.data(), 8192)) > 0;)
    stream.insert(stream.end(), out.begin(), out.begin() + w);
  const int32_t size = VbriWriteHeader(e, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> file(static_cast<size_t>(size));
  ASSERT_EQ(VbriWriteHeader(e, file.data(), size), size);
  EncoderClose(e);
  const TVerifyResult v = VerifyStream(stream, {44100, 2, false, false, false, false, -1, 0});
  ASSERT_TRUE(v.Ok()) << v.Error;
  file.insert(file.end(), stream.begin(), stream.end());

  // The header's frame count and table.
  auto be16 = [&](size_t o) { return uint32_t(file[o]) << 8 | file[o + 1]; };
  ASSERT_EQ(std::string(file.begin() + 36, file.begin() + 40), "VBRI");
  EXPECT_EQ(be16(50) << 16 | be16(52), uint32_t(v.Frames + 1));
  EXPECT_EQ(be16(46) << 16 | be16(48), uint32_t(file.size()));
  const uint32_t entries = be16(54) + 1, step = be16(60);
  EXPECT_GT(step, 1u);
  std::vector<size_t> starts = {0};  // every frame's start, the header frame's included
  size_t at = size_t(size);
  for (uint32_t b : v.FrameBytes) {
    starts.push_back(at);
    at += b;
  }
  size_t entry = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (i) entry += be16(62 + 2 * (i - 1));
    ASSERT_LT(size_t(i) * step, starts.size());
    EXPECT_EQ(entry, starts[size_t(i) * step]) << "entry " << i;
  }

  // mpg123 and ffmpeg decode it without a word; one that does not know the header plays it
  // as one frame of silence.
  const fs::path mp3 = FDir / "vbri.mp3", raw = FDir / "vbri.raw";
  WriteWholeFile(mp3, file);
  int st = 0;
  const std::string log = Capture("mpg123 -v --no-gapless -s " + mp3.string() + " 2>&1 >" + raw.string(), &st);
  EXPECT_FALSE(Complains(log)) << log;
  EXPECT_EQ(
      Capture("ffmpeg -nostdin -v error -err_detect crccheck+bitstream+buffer -i " + mp3.string() + " -f null - 2>&1"),
      "");
  const size_t decoded = ReadFileBytes(raw).size() / 4, frames = size_t(v.Frames) * 1152;
  EXPECT_TRUE(decoded == frames || decoded == frames + 1152) << decoded << " samples for " << v.Frames << " frames";
  const std::string probe = Capture("ffprobe -v error -show_entries format=duration -of default=nw=1 " + mp3.string());
  // The header counts its own frame; the duration is printed to the microsecond.
  EXPECT_NEAR(Field(probe, "duration") * 44100, double(frames) + 1152, 1) << probe;
  mp3_FileInfo info;
  ASSERT_TRUE(info.Scan(file.data(), int32_t(file.size()), int64_t(file.size())));
  EXPECT_TRUE(info.VbriFound());
  EXPECT_NEAR(info.GetInfo()->Duration * 44.1, double(frames), 1152);
}

}  // namespace
