// One stereo minute of a 1 kHz sine at -6 dBFS, 16-bit at 44100 Hz, converted to 48000 Hz by each
// converter. Prints output frames per second and the signal-to-noise ratio of the result (its
// quality), then for every peer setting the ratio of its processor time to ours per repetition
// (min and median; above 1: ours is faster) beside both qualities, and which setting of each
// library comes nearest ours in quality: speed at unequal quality says little. The resampler
// reads the 16-bit frames, one call per output frame as the mixers call it; the other
// converters get the same frames as floats made beforehand, their own format (soxr's low
// quality also misbehaves on 16-bit input), and convert the minute in one call. Run by hand:
//   <build>/bin/resample_bench
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "Resample.h"
#include "SineFit.h"

namespace {

constexpr int InRate = 44100, OutRate = 48000, Seconds = 60, Tone = 1000;
constexpr size_t InFrames = size_t(InRate) * Seconds;
constexpr size_t Edge = 4096;  // start-up and tail frames left out of the quality figure

const std::vector<int16_t>& Input16() {
  static const std::vector<int16_t> V = [] {
    std::vector<int16_t> R(InFrames * 2);
    for (size_t K = 0; K < InFrames; ++K) {
      const double X = std::sin(2 * M_PI * Tone * double(K) / InRate);
      R[K * 2] = int16_t(std::lround(16384 * X));
      R[K * 2 + 1] = int16_t(std::lround(-16384 * X));
    }
    return R;
  }();
  return V;
}

const std::vector<float>& InputFloat() {
  static const std::vector<float> V = [] {
    const auto& S = Input16();
    std::vector<float> R(S.size());
    src_short_to_float_array(S.data(), R.data(), int(S.size()));
    return R;
  }();
  return V;
}

template <typename T>
void Report(benchmark::State& State, const std::vector<T>& Out, size_t Frames, double W) {
  State.counters["frames/s"] = benchmark::Counter(double(Frames), benchmark::Counter::kIsIterationInvariantRate);
  State.counters["SNR_dB"] = resample_quality::SineSnr(Out.data(), Edge, Frames - Edge, 2, W);
}

void BM_Resample(benchmark::State& State) {
  const auto& In = Input16();
  const int32_t Step = int32_t(std::lround(32768.0 * InRate / OutRate));
  const int64_t RingEnd = int64_t(InFrames) << 15;
  const size_t Frames = size_t(RingEnd / Step);
  std::vector<int32_t> Out(Frames * 2);
  void* Ctx = nullptr;
  ResampleCreateInstance(&Ctx, int32_t(InFrames));
  for (auto _ : State) {
    int64_t Pos = 0;
    int32_t* O = Out.data();
    // One call per output frame, the position advanced and wrapped by the caller.
    for (size_t M = 0; M < Frames; ++M, O += 2) {
      ResampleProcess(Ctx, In.data(), &Pos, O, Step, 1, 2);
      Pos += Step;
      if (Pos >= RingEnd) Pos -= RingEnd;
    }
    benchmark::DoNotOptimize(Out.data());
  }
  ResampleDestroyInstance(Ctx);
  Report(State, Out, Frames, 2 * M_PI * Tone * Step / 32768.0 / InRate);
}

void BM_Libsamplerate(benchmark::State& State, int Type) {
  const auto& In = InputFloat();
  std::vector<float> Out(size_t(InFrames * 1.1) * 2 + 1024);
  SRC_DATA D{};
  for (auto _ : State) {
    D.data_in = In.data();
    D.data_out = Out.data();
    D.input_frames = long(InFrames);
    D.output_frames = long(Out.size() / 2);
    D.src_ratio = double(OutRate) / InRate;
    if (src_simple(&D, Type, 2) != 0) State.SkipWithError("src_simple failed");
    benchmark::DoNotOptimize(Out.data());
  }
  Report(State, Out, size_t(D.output_frames_gen), 2 * M_PI * Tone / OutRate);
}

// Precision: 0 for the recipe's own, else the bits asked of it (15, the least soxr takes: the
// setting nearest our quality).
void BM_Soxr(benchmark::State& State, unsigned long Recipe, double Precision = 0) {
  const auto& In = InputFloat();
  std::vector<float> Out(size_t(InFrames * 1.1) * 2 + 1024);
  const soxr_io_spec_t Io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t Q = soxr_quality_spec(Recipe, 0);
  if (Precision > 0) Q.precision = Precision;
  const soxr_runtime_spec_t Rt = soxr_runtime_spec(1);
  size_t Done = 0, Made = 0;
  for (auto _ : State) {
    if (const soxr_error_t E = soxr_oneshot(InRate, OutRate, 2, In.data(), InFrames, &Done, Out.data(), Out.size() / 2,
                                            &Made, &Io, &Q, &Rt))
      return State.SkipWithError(E);
    benchmark::DoNotOptimize(Out.data());
  }
  Report(State, Out, Made, 2 * M_PI * Tone / OutRate);
}

}  // namespace

BENCHMARK(BM_Resample)->Name("resample")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsamplerate, linear, SRC_LINEAR)->Name("libsamplerate/linear")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_fastest, SRC_SINC_FASTEST)
    ->Name("libsamplerate/sinc_fastest")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_medium, SRC_SINC_MEDIUM_QUALITY)
    ->Name("libsamplerate/sinc_medium")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, quick, SOXR_QQ)->Name("soxr/quick")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, low_15bit, SOXR_LQ, 15)->Name("soxr/low_15bit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, low, SOXR_LQ)->Name("soxr/low")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, medium, SOXR_MQ)->Name("soxr/medium")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!peerratio::Initialize(argc, argv)) return 1;
  peerratio::TReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const char* Peers[] = {"libsamplerate/linear",
                         "libsamplerate/sinc_fastest",
                         "libsamplerate/sinc_medium",
                         "soxr/quick",
                         "soxr/low_15bit",
                         "soxr/low",
                         "soxr/medium"};
  const double Ours = Reporter.Counter("resample", "SNR_dB");
  auto Quality = [&](const char* Peer) {
    char B[64];
    std::snprintf(B, sizeof B, "SNR %.1f dB against ours %.1f", Reporter.Counter(Peer, "SNR_dB"), Ours);
    return std::string(B);
  };
  for (const char* Peer : Peers) Reporter.PrintRatio("resample", Peer, Quality(Peer));
  // Each library's setting nearest ours in measured quality: the fastest of those at least
  // as good as ours (every sinc setting ends near the 16-bit input's own floor), and the
  // nearest of those below it.
  std::fprintf(Reporter.Out(), "\neach library's setting nearest ours in quality, at or above it and below it:\n");
  for (const std::string Library : {"libsamplerate/", "soxr/"}) {
    const char *Above = nullptr, *Below = nullptr;
    for (const char* Peer : Peers) {
      if (!Reporter.Has(Peer) || std::string(Peer).rfind(Library, 0) != 0) continue;
      const double Snr = Reporter.Counter(Peer, "SNR_dB");
      if (Snr >= Ours &&
          (!Above || peerratio::Median(Reporter.Seconds(Peer)) < peerratio::Median(Reporter.Seconds(Above))))
        Above = Peer;
      if (Snr < Ours && (!Below || Snr > Reporter.Counter(Below, "SNR_dB"))) Below = Peer;
    }
    for (const char* Peer : {Above, Below})
      if (Peer) Reporter.PrintRatio("resample", Peer, Quality(Peer));
  }
  benchmark::Shutdown();
  return 0;
}
