// Decoding speed of the recording library's decoder framework against libmpg123: the same
// three-minute 44.1 kHz stereo material (sweeps, pink noise and noise bursts, made with sox
// at start-up), encoded by lame at 192 kbit/s and by twolame at 192 kbit/s (layer II),
// decoded from memory to 16-bit PCM by each in one run. Ours runs the road of the MP3 track
// source (a streaming memory input fed 4096 bytes whenever the decoder asks, one frame at
// a time into a 4608-byte buffer); libmpg123 is fed with mpg123_feed and decodes with
// mpg123_decode_frame. Prints the speeds as multiples of real time and the ratios (of the
// medians when run with --benchmark_repetitions=N).
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "decoder/Decoder.h"
#include "decoder/MemoryInput.h"
#include "decoder/MpegCodec.h"

namespace {

// Must agree with the lengths in the sox commands (synth 180, trim 0 180), because the x_realtime
// counters are worked out from it.
constexpr double Seconds = 180;

// Encoder is the start of a command line; the WAV's and the output's paths are appended to it. The
// result is empty when a tool fails or is missing, and the benchmarks then skip themselves.
std::vector<uint8_t> MakeFile(const std::string& Encoder) {
  namespace fs = std::filesystem;
  // The process id keeps two runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("cdr_decoder_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string d = dir.string();
  // One burst with its pads lasts 0.2 + 0.03 + 0.27 = 0.5 s, and 359 repeats make 360 of them, 180
  // s in all. -R keeps sox's random numbers the same from run to run, so the noise is repeatable.
  // The parentheses let the redirection silence the whole chain.
  const std::string cmd = "( sox -R -n -r 44100 -c 2 " + d +
                          "/a.wav synth 180 sine 40-18000 sine 9000-60 pinknoise gain -12 && "
                          "sox -R -n -r 44100 -c 2 " +
                          d +
                          "/b.wav synth 0.03 whitenoise gain -6 pad 0.2 0.27 repeat 359 && "
                          "sox -R -m " +
                          d + "/a.wav " + d + "/b.wav -b 16 " + d + "/m.wav trim 0 180 && " + Encoder + " " + d +
                          "/m.wav " + d + "/m.out ) >/dev/null 2>&1";
  std::vector<uint8_t> v;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(dir / "m.out", std::ios::binary);
    v.assign(std::istreambuf_iterator<char>(f), {});
  }
  fs::remove_all(dir);
  if (v.empty()) std::fprintf(stderr, "cdr_decoder_bench: sox, lame and twolame are needed to make the files\n");
  return v;
}

const std::vector<uint8_t>& File(int64_t Which) {
  // Both files are made on the first call, whichever is asked for, and kept for the whole process;
  // the benchmarks call this before their timed loops.
  static const std::vector<uint8_t> layer3 = MakeFile("lame --quiet -b 192"),
                                    layer2 = MakeFile("twolame --quiet -b 192");
  return Which ? layer2 : layer3;
}

void BM_Framework(benchmark::State& State) {
  const std::vector<uint8_t>& in = File(State.range(0));
  if (in.empty()) return State.SkipWithError("no test file");
  std::vector<uint8_t> out(MpegCodecMaxOutputBytes);
  size_t total = 0;
  // Making and deleting the decoder falls inside the timed loop, here and in the libmpg123 case,
  // so both sides pay for their set-up.
  for (auto _ : State) {
    Decoder* d = nullptr;
    Decoder_New(&d);
    Decoder_RegisterCodecModule(d, &MpegCodec_Descriptor);
    Decoder_RegisterInputModule(d, &MemoryInput_Descriptor);
    Decoder_InputNew(d, nullptr, -1);
    Decoder_InputOpen(d);
    size_t fed = 0;
    total = 0;
    for (;;) {
      const int32_t r = Decoder_Decode(d, out.data());
      if (r == decOk) {
        // Bytes of 16-bit PCM: a frame of 1152 samples in 2 channels gives 1152 * 2 * 2 = 4608.
        total += size_t(d->Frame.SamplesPerChannel * d->Frame.Channels * 2);
      } else if (r == decNeedData && fed < in.size()) {
        const size_t n = std::min<size_t>(4096, in.size() - fed);
        Decoder_InputSendMessage(d, miAppend, const_cast<uint8_t*>(in.data() + fed), int32_t(n));
        fed += n;
      } else if (r != decBadFrame) {
        // Reached when data is wanted after the last byte was fed, which is the normal end, or on
        // another result; a bad frame alone lets the loop go on.
        break;
      }
    }
    Decoder_Delete(d);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate multiplies the seconds by the iterations and divides by the time taken: 180 s decoded
  // in 0.1 s per pass gives 1800.
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(total);
}

void BM_Libmpg123(benchmark::State& State) {
  const std::vector<uint8_t>& in = File(State.range(0));
  if (in.empty()) return State.SkipWithError("no test file");
  size_t total = 0;
  for (auto _ : State) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clearing the accepted formats first leaves the one set next as the only output, 16-bit
    // stereo at 44100 Hz.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    total = 0;
    size_t fed = 0;
    for (;;) {
      off_t num;
      unsigned char* audio;
      size_t bytes;
      const int r = mpg123_decode_frame(mh, &num, &audio, &bytes);
      // MPG123_NEW_FORMAT announces the stream's format ahead of the audio, so it must not end the
      // loop.
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
        total += bytes;
      } else if (r == MPG123_NEED_MORE && fed < in.size()) {
        const size_t n = std::min<size_t>(4096, in.size() - fed);
        mpg123_feed(mh, in.data() + fed, n);
        fed += n;
      } else {
        break;
      }
    }
    mpg123_delete(mh);
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(total);
}

// Argument 0 picks the layer III file and 1 the layer II file; main looks the results up under
// these numbers.
BENCHMARK(BM_Framework)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Libmpg123)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Speed;  // multiples of real time
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& r : Runs) {
      // With repetitions the single runs are reported before their aggregates, so the median
      // overwrites them under the same key. Letting the other aggregates through would leave a
      // mean or a deviation there instead.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("x_realtime");
      if (it != r.counters.end() && !r.error_occurred)
        Speed[r.run_name.function_name + "/" + r.run_name.args] = it->second;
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
  // Prints nothing when either side has no speed, as when a filter left it out or it was skipped.
  // Speeds of 900 and 600 print as 1.50 times as fast.
  auto ratio = [&](const char* What, const std::string& Ours, const std::string& Peer) {
    auto o = reporter.Speed.find(Ours), p = reporter.Speed.find(Peer);
    if (o != reporter.Speed.end() && p != reporter.Speed.end())
      std::printf("%s: %.0fx against %.0fx real time, %.2f times as fast\n", What, o->second, p->second,
                  o->second / p->second);
  };
  std::printf("\n");
  ratio("layer III 192 kbit/s, the framework against libmpg123", "BM_Framework/0", "BM_Libmpg123/0");
  ratio("layer II 192 kbit/s, the framework against libmpg123", "BM_Framework/1", "BM_Libmpg123/1");
  benchmark::Shutdown();
  mpg123_exit();
  return 0;
}
