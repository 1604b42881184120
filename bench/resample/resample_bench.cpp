// One stereo minute of a 1 kHz sine at -6 dBFS, 16-bit at 44100 Hz, converted to 48000 Hz by each
// converter. Prints output frames per second and the signal-to-noise ratio of the result, then the
// speed ratios. The resampler reads the 16-bit frames, one call per output frame as the mixers call
// it; the other converters get the same frames as floats made beforehand, their own format (soxr's
// low quality also misbehaves on 16-bit input), and convert the minute in one call.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

void BM_Soxr(benchmark::State& State, unsigned long Recipe) {
  const auto& In = InputFloat();
  std::vector<float> Out(size_t(InFrames * 1.1) * 2 + 1024);
  const soxr_io_spec_t Io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t Q = soxr_quality_spec(Recipe, 0);
  const soxr_runtime_spec_t Rt = soxr_runtime_spec(1);
  size_t Done = 0, Made = 0;
  for (auto _ : State) {
    if (soxr_oneshot(InRate, OutRate, 2, In.data(), InFrames, &Done, Out.data(), Out.size() / 2, &Made, &Io, &Q, &Rt))
      State.SkipWithError("soxr_oneshot failed");
    benchmark::DoNotOptimize(Out.data());
  }
  Report(State, Out, Made, 2 * M_PI * Tone / OutRate);
}

// Keeps each converter's figures for the closing comparison.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::pair<double, double>> Figures;
  void ReportRuns(const std::vector<Run>& Runs) override {
    // With repetitions, the median stands for the converter.
    for (const auto& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      const auto F = R.counters.find("frames/s"), S = R.counters.find("SNR_dB");
      if (F != R.counters.end() && S != R.counters.end()) Figures[R.run_name.str()] = {F->second, S->second};
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

BENCHMARK(BM_Resample)->Name("resample")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_fastest, SRC_SINC_FASTEST)
    ->Name("libsamplerate/sinc_fastest")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_medium, SRC_SINC_MEDIUM_QUALITY)
    ->Name("libsamplerate/sinc_medium")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, quick, SOXR_QQ)->Name("soxr/quick")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, low, SOXR_LQ)->Name("soxr/low")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soxr, medium, SOXR_MQ)->Name("soxr/medium")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto Ours = Reporter.Figures.find("resample");
  if (Ours != Reporter.Figures.end()) {
    std::printf("\n%-32s %14s %9s %16s\n", "converter", "frames/s", "SNR dB", "resample is x");
    for (const auto& [Name, F] : Reporter.Figures)
      std::printf("%-32s %14.0f %9.1f %16.2f\n", Name.c_str(), F.first, F.second, Ours->second.first / F.first);
  }
  benchmark::Shutdown();
  return 0;
}
