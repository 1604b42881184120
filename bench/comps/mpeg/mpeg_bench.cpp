// Decoding speed of the own MPEG decoder, read through MpegRead from a file, against
// libmpg123 decoding the same file from memory, in one run: layer II (twolame, 192
// kbit/s), layer III (lame, 192 kbit/s joint stereo) with the codec library bound, and
// the same file through the own layer III decoder. Prints each speed as a multiple of
// real time and the ratios (of the medians when run with --benchmark_repetitions=N).
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mpeg/MMMpegDec.h"
#include "mpeg/dll/QuilletDLL.h"

namespace {

namespace fs = std::filesystem;
// Length of the test audio; it must match the 180 in the sox commands below, since each speed is
// computed from it.
constexpr double Seconds = 180;

// The same encoded files on disk, for the own decoder, and in memory, for libmpg123. The process
// id in the folder name keeps two simultaneous runs apart.
struct TFiles {
  fs::path Dir, Mp2, Mp3;
  std::vector<uint8_t> Mp2Data, Mp3Data;
  TFiles() {
    Dir = fs::temp_directory_path() / ("mpeg_bench_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    const std::string d = Dir.string();
    Mp2 = Dir / "m.mp2";
    Mp3 = Dir / "m.mp3";
    // A sweep with pink noise, mixed with a noise burst every half second: 0.2 + 0.03 + 0.27 = 0.5
    // s, played once and repeated 359 times, gives 360 * 0.5 = 180 s. The parentheses put the
    // output of the whole chain under one redirection.
    const std::string cmd = "( sox -n -r 44100 -c 2 " + d +
                            "/a.wav synth 180 sine 40-18000 sine 9000-60 pinknoise gain -12 && "
                            "sox -n -r 44100 -c 2 " +
                            d +
                            "/b.wav synth 0.03 whitenoise gain -6 pad 0.2 0.27 repeat 359 && "
                            "sox -m " +
                            d + "/a.wav " + d + "/b.wav -b 16 " + d +
                            "/m.wav trim 0 180 && "
                            "twolame --quiet -b 192 " +
                            d + "/m.wav " + Mp2.string() +
                            " && "
                            "lame --quiet -b 192 -m j " +
                            d + "/m.wav " + Mp3.string() + " ) >/dev/null 2>&1";
    // A failure is only reported here: a file that was not made reads as an empty vector, and the
    // benchmarks that need it skip themselves.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "mpeg_bench: sox, twolame and lame are needed\n");
    auto read = [](const fs::path& p) {
      std::ifstream f(p, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    Mp2Data = read(Mp2);
    Mp3Data = read(Mp3);
  }
  ~TFiles() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

// Encoded on the first call, which comes before a benchmark's timed loop, then shared until the
// program exits.
const TFiles& Files() {
  static const TFiles f;
  return f;
}

// The static keeps the name found on the first call, before it is overwritten, so the codec can be
// selected again after any number of switches.
void UseCodec(bool Use) {
  static const std::string name = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = Use ? name : "NoSuchCodec.dll";
}

void Own(benchmark::State& State, const fs::path& File, bool Codec) {
  if (!fs::exists(File)) return State.SkipWithError("no test file");
  UseCodec(Codec);
  std::vector<uint8_t> out(1 << 16);
  size_t total = 0;
  for (auto _ : State) {
    // Creating, opening and freeing the decoder are timed, as they are for the peer.
    HMPEG h = MpegCreate(false, nullptr, nullptr);
    MpegOpenFile(h, File.string());
    MpegStart(h);
    total = 0;
    for (;;) {
      // Asked before the read, so a read that itself reaches the end still counts. Only a 4-byte
      // result from a read begun at the end stops the loop, and those bytes stay out of the total.
      const bool end = MpegIsEOF(h);
      const int32_t n = MpegRead(h, out.data(), int32_t(out.size()));
      if (n < 0 || (end && n == 4)) break;
      total += size_t(n);
    }
    MpegFree(h);
    benchmark::DoNotOptimize(out.data());
  }
  UseCodec(true);
  // The library multiplies this by the iterations and divides by the measured time: 10 passes in 2
  // s give 180 * 10 / 2 = 900 times real time.
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(total);
}

void Peer(benchmark::State& State, const std::vector<uint8_t>& In) {
  if (In.empty()) return State.SkipWithError("no test file");
  std::vector<uint8_t> out(1 << 16);
  size_t total = 0;
  for (auto _ : State) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // With all formats cleared and one allowed, libmpg123 has to deliver 16-bit stereo at 44100
    // Hz.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    total = 0;
    size_t done = 0;
    // The first call feeds the whole file; the later ones pass no input and only drain the output.
    // A new-format result does not end the loop, but a request for more input means everything fed
    // has been decoded.
    int r = mpg123_decode(mh, In.data(), In.size(), out.data(), out.size(), &done);
    total += done;
    while (r != MPG123_ERR && r != MPG123_NEED_MORE) {
      r = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
      total += done;
    }
    mpg123_delete(mh);
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(total);
}

void BM_Layer2_Own(benchmark::State& S) { Own(S, Files().Mp2, true); }
void BM_Layer2_Libmpg123(benchmark::State& S) { Peer(S, Files().Mp2Data); }
void BM_Layer3_Codec(benchmark::State& S) { Own(S, Files().Mp3, true); }
void BM_Layer3_OwnDecoder(benchmark::State& S) { Own(S, Files().Mp3, false); }
void BM_Layer3_Libmpg123(benchmark::State& S) { Peer(S, Files().Mp3Data); }

BENCHMARK(BM_Layer2_Own)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Layer2_Libmpg123)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Layer3_Codec)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Layer3_OwnDecoder)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Layer3_Libmpg123)->Unit(benchmark::kMillisecond)->MinTime(2);

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Speed;  // multiples of real time
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& r : Runs) {
      // With repetitions, the single runs arrive first and the median then overwrites them; mean
      // and deviation must not replace it.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("x_realtime");
      // The function name leaves out suffixes such as the minimum time, so it matches the plain
      // names main looks up.
      if (it != r.counters.end() && !r.error_occurred) Speed[r.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  mpg123_init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing unless both sides have a speed, as when a filter or a skip left one out. Speeds
  // of 900 and 600 print 1.50; above 1 the own side is faster.
  auto ratio = [&](const char* Ours, const char* Peer, const char* Label) {
    auto a = reporter.Speed.find(Ours), b = reporter.Speed.find(Peer);
    if (a != reporter.Speed.end() && b != reporter.Speed.end())
      std::printf("%s: %.0fx real time, libmpg123 %.0fx: %.2f times as fast\n", Label, a->second, b->second,
                  a->second / b->second);
  };
  std::printf("\n");
  ratio("BM_Layer2_Own", "BM_Layer2_Libmpg123", "layer II, own decoder");
  ratio("BM_Layer3_Codec", "BM_Layer3_Libmpg123", "layer III, codec library");
  ratio("BM_Layer3_OwnDecoder", "BM_Layer3_Libmpg123", "layer III, own decoder");
  benchmark::Shutdown();
  mpg123_exit();
  return 0;
}
