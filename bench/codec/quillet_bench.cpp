// Decoding speed of the codec library against libmpg123: the same three-minute stereo
// material (sweeps, pink noise and noise bursts, made with sox at start-up) encoded by
// lame at 192 kbit/s joint stereo and with -V2, decoded from memory to 16-bit PCM by each,
// in one run; and our decoder with each path of its inner loops forced (baseline and
// AVX2/FMA). Prints the speeds as multiples of real time and the ratios (of the medians
// when run with --benchmark_repetitions=N).
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Mp3Decoder.h"
#include "Mp3Synth.h"
#include "Quillet.h"
#include "win/Library.h"

// The table ends at an entry whose Proc is null; Proc() below relies on that to stop its search.
extern "C" const TOrdinalEntry MMOrdinalTable[];

namespace {

// Must match the length MakeFile gives the material (synth 180, trim 0 180), since every
// x_realtime figure is derived from it.
constexpr double Seconds = 180;

// The file made with the lame options given ("-b 192 -m j" or "-V2").
std::vector<uint8_t> MakeFile(const std::string& LameOptions) {
  {
    namespace fs = std::filesystem;
    // The process id in the name keeps two runs at the same time from sharing, and deleting, each
    // other's files.
    fs::path dir = fs::temp_directory_path() / ("quillet_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();
    // The bursts last as long as the sweeps: 0.2 s of silence, 0.03 s of noise and 0.27 s of
    // silence make 0.5 s, and repeat 359 plays that 360 times, 180 s in all. -R makes sox's noise
    // repeatable, so runs compare like with like. The && chain turns a failure of any step into a
    // non-zero exit status.
    const std::string cmd = "( sox -R -n -r 44100 -c 2 " + d +
                            "/a.wav synth 180 sine 40-18000 sine 9000-60 pinknoise gain -12 && "
                            "sox -R -n -r 44100 -c 2 " +
                            d +
                            "/b.wav synth 0.03 whitenoise gain -6 pad 0.2 0.27 repeat 359 && "
                            "sox -R -m " +
                            d + "/a.wav " + d + "/b.wav -b 16 " + d +
                            "/m.wav trim 0 180 && "
                            "lame --quiet " +
                            LameOptions + " " + d + "/m.wav " + d + "/m.mp3 ) >/dev/null 2>&1";
    std::vector<uint8_t> v;
    // On failure the vector stays empty, which the benchmarks take as the sign to skip.
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream f(dir / "m.mp3", std::ios::binary);
      v.assign(std::istreambuf_iterator<char>(f), {});
    }
    fs::remove_all(dir);
    if (v.empty()) std::fprintf(stderr, "quillet_bench: sox and lame are needed to make the test file\n");
    return v;
  }
}

const std::vector<uint8_t>& File(bool Vbr) {
  // Both files are made on the first call, whichever is asked for, and before the caller's timed
  // loop starts. A failure is kept too: later calls get the same empty vector without another
  // attempt.
  static const std::vector<uint8_t> cbr = MakeFile("-b 192 -m j"), vbr = MakeFile("-V2");
  return Vbr ? vbr : cbr;
}

template <class T>
T Proc(uint32_t Ordinal) {
  for (const TOrdinalEntry* e = MMOrdinalTable; e->Proc; ++e)
    if (e->Ordinal == Ordinal) return reinterpret_cast<T>(e->Proc);
  return nullptr;
}

void BM_Quillet(benchmark::State& State) {
  const auto& in = File(State.range(0) != 0);
  if (in.empty()) return State.SkipWithError("no test file");
  auto open = Proc<Tmp3_DecoderOpenBuffer>(ORD_mp3_DecoderOpenBuffer);
  auto close = Proc<Tmp3_DecoderClose>(ORD_mp3_DecoderClose);
  auto decode = Proc<Tmp3_Decode>(ORD_mp3_Decode);
  auto feed = Proc<Tmp3_DecoderFeed>(ORD_mp3_DecoderFeed);
  auto getFree = Proc<Tmp3_DecoderGetFreeSpace>(ORD_mp3_DecoderGetFreeSpace);
  auto eoi = Proc<Tmp3_DecoderSetEndOfInput>(ORD_mp3_DecoderSetEndOfInput);
  // 4608 bytes hold one MPEG-1 Layer III frame of 16-bit stereo: 1152 samples * 2 channels * 2
  // bytes.
  std::vector<uint8_t> ring(16384), out(4608);
  size_t total = 0;
  for (auto _ : State) {
    HMP3DECODER h = nullptr;
    open(&h, ring.data(), int32_t(ring.size()), 0, 0, 0);
    size_t pos = 0;
    // Reset for each pass, so that pcm_bytes reports one decoding of the file and can be compared
    // between the decoders.
    total = 0;
    for (;;) {
      int32_t free = 0, n = 0;
      getFree(h, &free);
      // Once pos reaches the end this branch is not entered again, so the end of input is
      // signalled once, right after the last byte.
      if (free > 0 && pos < in.size()) {
        feed(h, in.data() + pos, int32_t(std::min<size_t>(size_t(free), in.size() - pos)), &n);
        pos += size_t(n);
        if (pos == in.size()) eoi(h);
      }
      // Decoding goes on while the top two bits of the status are 0 or 1. Any other status ends
      // the inner loop and leads back to feeding, except 0x81010004 (top bits 2), which ends the
      // pass.
      Mp3Status s;
      int32_t w = 0;
      while ((s = decode(h, out.data(), int32_t(out.size()), &w)) >> 30 <= 1) total += size_t(w);
      if (s == 0x81010004) break;
    }
    close(h);
    benchmark::DoNotOptimize(out.data());
  }
  // An invariant rate is multiplied by the iterations and divided by the measured time: 10 passes
  // in 2 s give 180 * 10 / 2 = 900 times real time.
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(total);
}

void BM_Libmpg123(benchmark::State& State) {
  const auto& in = File(State.range(0) != 0);
  if (in.empty()) return State.SkipWithError("no test file");
  std::vector<uint8_t> out(1 << 16);
  size_t total = 0;
  for (auto _ : State) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears every output format first, so that the next line leaves 44100 Hz 16-bit stereo as the
    // only one allowed and libmpg123 does no other conversion.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    total = 0;
    size_t done = 0;
    // The whole file goes in with this call; the calls in the loop pass no input and only drain
    // what is buffered. A format announcement is neither of the two stop codes, so the loop
    // carries on past it; MPG123_NEED_MORE is the normal end.
    int r = mpg123_decode(mh, in.data(), in.size(), out.data(), out.size(), &done);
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

// Our decoder object directly, with one path of the inner loops forced.
void BM_QuilletPath(benchmark::State& State) {
  // Always the constant bit rate file, because the argument here picks the path and not the file.
  const auto& in = File(false);
  if (in.empty()) return State.SkipWithError("no test file");
  const MpegAudio::TSynthKernels* k =
      State.range(0) ? MpegAudio::SynthKernelsAvx2() : MpegAudio::SynthKernelsBaseline();
  if (!k) return State.SkipWithError("no AVX2 and FMA here");
  // Set before any decoder is created and held for the whole timed loop; the call with nullptr
  // after the loop keeps the choice from reaching later benchmarks.
  MpegAudio::ForceSynthKernels(k);
  std::vector<uint8_t> ring(16384), out(4608);
  size_t total = 0;
  for (auto _ : State) {
    mp3_Decoder* d = mp3_Decoder::Create(16384, ring.data(), 0, 0, 0);
    size_t pos = 0;
    total = 0;
    for (;;) {
      const int32_t free = d->GetFreeSpace();
      if (free > 0 && pos < in.size()) {
        pos += size_t(d->Feed(in.data() + pos, int32_t(std::min<size_t>(size_t(free), in.size() - pos))));
        if (pos == in.size()) d->SetEndOfInput();
      }
      Mp3Status s;
      int32_t w = 0;
      while ((s = d->Decode(out.data(), int32_t(out.size()), &w)) >> 30 <= 1) total += size_t(w);
      if (s == 0x81010004) break;
    }
    d->Destroy();
    benchmark::DoNotOptimize(out.data());
  }
  MpegAudio::ForceSynthKernels(nullptr);
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(total);
}

// The arguments become the "/0" and "/1" by which main looks up the speeds: constant and variable
// bit rate here, baseline and AVX2/FMA for BM_QuilletPath.
BENCHMARK(BM_Quillet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Libmpg123)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_QuilletPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

class Collector : public benchmark::ConsoleReporter {
 public:
  // Keyed by function name and argument alone, as in "BM_Quillet/0"; the full run name would also
  // carry the MinTime setting and miss main's lookups.
  std::map<std::string, double> Speed;  // multiples of real time
  void ReportRuns(const std::vector<Run>& Runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& r : Runs) {
      // Mean, deviation and other aggregates are dropped. Single runs overwrite one another, and
      // the median, reported after them, replaces the last.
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
  // Prints nothing when either speed is missing, as after a skipped benchmark or one left out by
  // --benchmark_filter. Speeds of 900 and 600 print as 1.50 times as fast.
  auto ratio = [&](const char* What, const std::string& Ours, const std::string& Peer) {
    auto o = reporter.Speed.find(Ours), p = reporter.Speed.find(Peer);
    if (o != reporter.Speed.end() && p != reporter.Speed.end())
      std::printf("%s: %.0fx against %.0fx real time, %.2f times as fast\n", What, o->second, p->second,
                  o->second / p->second);
  };
  std::printf("\n");
  ratio("192 kbit/s CBR, quillet against libmpg123", "BM_Quillet/0", "BM_Libmpg123/0");
  ratio("lame -V2 VBR, quillet against libmpg123", "BM_Quillet/1", "BM_Libmpg123/1");
  ratio("AVX2/FMA path against the baseline path", "BM_QuilletPath/1", "BM_QuilletPath/0");
  benchmark::Shutdown();
  mpg123_exit();
  return 0;
}
