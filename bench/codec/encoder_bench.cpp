// Encoding speed of the codec library against LAME (libmp3lame) on the same three-minute
// stereo 44100 Hz file (sweeps, pink noise and noise bursts, made with sox at start-up), in
// one run: ours through the exports at 128000 bit/s in mode 0 (engine B), LAME at 128
// kbit/s joint stereo with -q 3 (what the quality comparison uses) and -q 7; then our
// variable bit rate at quality 50 against LAME's ABR at the same average bit rate; then
// engine A: mode 1 (quality 5) and mode 2 (quality 9) at 44100 Hz against LAME -q 3 and
// -q 0, and mode 0 from a 48000 Hz version of the file (made by sox) to 44100 Hz against
// LAME resampling the same input at -q 3; and engine B on its resampling route to 22050 Hz at
// 64000 bit/s against LAME resampling to the same rate and bit rate at -q 3. Each case
// also gives the quality of what it made, "SNR_dB": its MP3 decoded by libmpg123, lined up
// with the source (at the output's rate, made by sox) and the error's energy against the
// source's. Five repetitions, interleaved; at the end, per pair, LAME's processor time over
// ours per repetition (min and median; above 1: ours is faster) beside both sides' SNR.
// Run by hand:
//   <build>/bin/encoder_bench
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "Quillet.h"
#include "win/Library.h"

extern "C" const TOrdinalEntry MMOrdinalTable[];

namespace {

constexpr double Seconds = 180;

// The file at 44100 Hz, or resampled by sox to another rate (48000 Hz as an input, 22050
// Hz as the source a resampled output is measured against).
const std::vector<int16_t>& Pcm(uint32_t Rate = 44100) {
  static std::map<uint32_t, std::vector<int16_t>> files;
  auto found = files.find(Rate);
  if (found != files.end()) return found->second;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quillet_encbench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string d = dir.string();
  const std::string cmd = "( sox -R -n -r 44100 -c 2 " + d +
                          "/a.wav synth 180 sine 40-18000 sine 9000-60 pinknoise gain -12 && "
                          "sox -R -n -r 44100 -c 2 " +
                          d +
                          "/b.wav synth 0.03 whitenoise gain -6 pad 0.2 0.27 repeat 359 && "
                          "sox -R -m " +
                          d + "/a.wav " + d + "/b.wav -t raw -e signed -b 16 " + d + "/m.raw trim 0 180 " +
                          (Rate != 44100 ? "rate -v " + std::to_string(Rate) : std::string()) + " ) >/dev/null 2>&1";
  std::vector<int16_t> v;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(dir / "m.raw", std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
    v.resize(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
  }
  fs::remove_all(dir);
  if (v.empty()) std::fprintf(stderr, "encoder_bench: sox is needed to make the test file\n");
  return files[Rate] = v;
}

template <class T>
T Proc(uint32_t Ordinal) {
  for (const TOrdinalEntry* e = MMOrdinalTable; e->Proc; ++e)
    if (e->Ordinal == Ordinal) return reinterpret_cast<T>(e->Proc);
  return nullptr;
}

double OurAverageKbps = 0;

// Through the exports, in the programs' 8192-byte buffers. Mode 0 with the default format
// runs engine B; modes 1 and 2, and mode 0 from 48000 Hz to 44100 Hz, run engine A.
size_t EncodeOurs(uint32_t VbrQuality, uint32_t Mode = 0, uint32_t InRate = 44100, uint32_t OutRate = 44100,
                  uint32_t Bitrate = 128000, std::vector<uint8_t>* Keep = nullptr) {
  static auto open = Proc<Tmp3_EncoderOpen>(ORD_mp3_EncoderOpen);
  static auto encode = Proc<Tmp3_Encode>(ORD_mp3_Encode);
  static auto getSettings = Proc<Tmp3_EncoderGetSettings>(ORD_mp3_EncoderGetSettings);
  static auto setSettings = Proc<Tmp3_EncoderSetSettings>(ORD_mp3_EncoderSetSettings);
  static auto close = Proc<Tmp3_EncoderClose>(ORD_mp3_EncoderClose);
  static auto setFormat = Proc<Tmp3_EncoderSetFormat>(ORD_mp3_EncoderSetFormat);
  const std::vector<int16_t>& in = Pcm(InRate);
  HMP3ENCODER h = open(InRate, 2, Mode);
  if (Mode != 0 || InRate != OutRate || Bitrate != 128000) {
    const mp3_EncoderFormat f{OutRate, 2, Bitrate};
    if (setFormat(h, &f) != 1) {
      close(h);
      return 0;
    }
  }
  if (VbrQuality) {
    mp3_EncoderSettings s = *getSettings(h);
    s.VbrQuality = VbrQuality;
    setSettings(h, &s);
  }
  std::vector<uint8_t> out(8192);
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  size_t left = in.size() * 2, total = 0;
  while (left > 0) {
    int32_t c = 0;
    const int32_t w = encode(h, p, int32_t(std::min<size_t>(left, 8192)), &c, out.data(), 8192);
    if (w < 0) break;
    total += size_t(w);
    if (Keep) Keep->insert(Keep->end(), out.data(), out.data() + w);
    p += c;
    left -= size_t(c);
  }
  for (int32_t w, c; (w = encode(h, nullptr, 0, &c, out.data(), 8192)) > 0;) {
    total += size_t(w);
    if (Keep) Keep->insert(Keep->end(), out.data(), out.data() + w);
  }
  close(h);
  benchmark::DoNotOptimize(out.data());
  return total;
}

size_t EncodeLame(int Quality, int AbrKbps, uint32_t InRate = 44100, uint32_t OutRate = 44100, int Kbps = 128,
                  std::vector<uint8_t>* Keep = nullptr) {
  const std::vector<int16_t>& in = Pcm(InRate);
  lame_global_flags* gf = lame_init();
  lame_set_in_samplerate(gf, int(InRate));
  lame_set_out_samplerate(gf, int(OutRate));
  lame_set_num_channels(gf, 2);
  lame_set_mode(gf, JOINT_STEREO);
  lame_set_quality(gf, Quality);
  if (AbrKbps) {
    lame_set_VBR(gf, vbr_abr);
    lame_set_VBR_mean_bitrate_kbps(gf, AbrKbps);
  } else {
    lame_set_brate(gf, Kbps);
  }
  lame_set_bWriteVbrTag(gf, 0);
  lame_init_params(gf);
  std::vector<uint8_t> out(1 << 16);
  const int chunk = 4096;  // sample frames per call
  size_t total = 0;
  for (size_t f = 0; f < in.size() / 2; f += chunk) {
    const int n = int(std::min<size_t>(chunk, in.size() / 2 - f));
    const int w =
        lame_encode_buffer_interleaved(gf, const_cast<short*>(in.data() + 2 * f), n, out.data(), int(out.size()));
    if (w > 0) total += size_t(w);
    if (w > 0 && Keep) Keep->insert(Keep->end(), out.data(), out.data() + w);
  }
  const int w = lame_encode_flush(gf, out.data(), int(out.size()));
  if (w > 0) total += size_t(w);
  if (w > 0 && Keep) Keep->insert(Keep->end(), out.data(), out.data() + w);
  lame_close(gf);
  benchmark::DoNotOptimize(out.data());
  return total;
}

// The 16-bit frames libmpg123 decodes from an MP3 held in memory.
std::vector<int16_t> Decode(const std::vector<uint8_t>& Mp3) {
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open_feed(mh);
  std::vector<int16_t> pcm;
  std::vector<unsigned char> out(1 << 16);
  size_t done = 0;
  for (int r = mpg123_decode(mh, Mp3.data(), Mp3.size(), out.data(), out.size(), &done);;
       r = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done)) {
    const auto* p = reinterpret_cast<const int16_t*>(out.data());
    pcm.insert(pcm.end(), p, p + done / 2);
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(mh);
  return pcm;
}

// The signal-to-noise ratio of the decoded stereo frames against the source's, after the
// delay (encoder and decoder, up to 4096 frames) that fits a stretch of a second best.
double SnrDb(const std::vector<int16_t>& Source, const std::vector<int16_t>& Decoded) {
  const size_t frames = Source.size() / 2, window = 8192, from = frames / 4;
  if (frames < from + window || Decoded.size() / 2 < from + window + 4096) return 0;
  size_t delay = 0;
  double least = -1;
  for (size_t lag = 0; lag < 4096; ++lag) {
    double e = 0;
    for (size_t k = 2 * from; k < 2 * (from + window); ++k) {
      const double d = double(Source[k]) - Decoded[k + 2 * lag];
      e += d * d;
    }
    if (least < 0 || e < least) least = e, delay = lag;
  }
  double signal = 0, noise = 0;
  for (size_t k = 0; k < Source.size() && k + 2 * delay < Decoded.size(); ++k) {
    const double d = double(Source[k]) - Decoded[k + 2 * delay];
    signal += double(Source[k]) * Source[k];
    noise += d * d;
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : 0;
}

// Speed, bit rate, and the quality of an MP3 made once more, untimed, by Encode into its
// argument; Rate is the output's.
template <class TEncode>
void Report(benchmark::State& State, size_t Bytes, TEncode Encode, uint32_t Rate = 44100) {
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["kbps"] = double(Bytes) * 8 / Seconds / 1000;
  std::vector<uint8_t> mp3;
  Encode(&mp3);
  State.counters["SNR_dB"] = SnrDb(Pcm(Rate), Decode(mp3));
}

void BM_Quillet(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeOurs(0);
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeOurs(0, 0, 44100, 44100, 128000, K); });
}

void BM_Lame_q3(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeLame(3, 0);
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeLame(3, 0, 44100, 44100, 128, K); });
}

void BM_Lame_q7(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeLame(7, 0);
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeLame(7, 0, 44100, 44100, 128, K); });
}

void BM_QuilletVbr50(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeOurs(50);
  OurAverageKbps = double(bytes) * 8 / Seconds / 1000;
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeOurs(50, 0, 44100, 44100, 128000, K); });
}

void BM_LameAbr(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  const int kbps = int(OurAverageKbps + 0.5);
  if (kbps < 8) return State.SkipWithError("run with the VBR case first");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeLame(3, kbps);
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeLame(3, kbps, 44100, 44100, 128, K); });
}

void BM_EngineA_Mode1(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeOurs(0, 1);
  if (!bytes) return State.SkipWithError("engine A refused");
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeOurs(0, 1, 44100, 44100, 128000, K); });
}

void BM_EngineA_Resample48(benchmark::State& State) {
  if (Pcm(48000).empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeOurs(0, 0, 48000);
  if (!bytes) return State.SkipWithError("engine A refused");
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeOurs(0, 0, 48000, 44100, 128000, K); });
}

void BM_EngineA_Mode2(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeOurs(0, 2);
  if (!bytes) return State.SkipWithError("engine A refused");
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeOurs(0, 2, 44100, 44100, 128000, K); });
}

void BM_Lame_q3_Resample48(benchmark::State& State) {
  if (Pcm(48000).empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeLame(3, 0, 48000);
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeLame(3, 0, 48000, 44100, 128, K); });
}

void BM_Quillet_Resample22(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeOurs(0, 0, 44100, 22050, 64000);
  if (!bytes) return State.SkipWithError("the format was refused");
  Report(
      State, bytes, [&](std::vector<uint8_t>* K) { EncodeOurs(0, 0, 44100, 22050, 64000, K); }, 22050);
}

void BM_Lame_q3_Resample22(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeLame(3, 0, 44100, 22050, 64);
  Report(
      State, bytes, [&](std::vector<uint8_t>* K) { EncodeLame(3, 0, 44100, 22050, 64, K); }, 22050);
}

void BM_Lame_q0(benchmark::State& State) {
  if (Pcm().empty()) return State.SkipWithError("no test file");
  size_t bytes = 0;
  for (auto _ : State) bytes = EncodeLame(0, 0);
  Report(State, bytes, [&](std::vector<uint8_t>* K) { EncodeLame(0, 0, 44100, 44100, 128, K); });
}

BENCHMARK(BM_Quillet)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Lame_q3)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Lame_q7)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_QuilletVbr50)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_LameAbr)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_EngineA_Mode1)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_EngineA_Resample48)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Lame_q3_Resample48)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_EngineA_Mode2)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Lame_q0)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Quillet_Resample22)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Lame_q3_Resample22)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  if (!peerratio::Initialize(argc, argv)) return 1;
  mpg123_init();
  peerratio::TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* Ours, const char* Peer) {
    char note[96];
    std::snprintf(note, sizeof note, "SNR ours %.1f dB, LAME %.1f dB", reporter.Counter(Ours, "SNR_dB"),
                  reporter.Counter(Peer, "SNR_dB"));
    reporter.PrintRatio(Ours, Peer, note);
  };
  ratio("BM_Quillet", "BM_Lame_q3");
  ratio("BM_Quillet", "BM_Lame_q7");
  ratio("BM_QuilletVbr50", "BM_LameAbr");
  ratio("BM_EngineA_Mode1", "BM_Lame_q3");
  ratio("BM_EngineA_Resample48", "BM_Lame_q3_Resample48");
  ratio("BM_EngineA_Mode2", "BM_Lame_q0");
  ratio("BM_Quillet_Resample22", "BM_Lame_q3_Resample22");
  benchmark::Shutdown();
  mpg123_exit();
  return 0;
}
