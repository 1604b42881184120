// The signal processing against the peer libraries, in one run. Each case is named
// "<what>/<implementation>"; ours is "ours", and the table at the end gives, per case,
// how many times the peer's speed ours reaches (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MMFFT.h"

namespace {

// The fixed seed gives the same numbers at each call, so both implementations of a case transform
// the same data.
std::vector<float> Noise(size_t Count) {
  std::mt19937 Rng(1);
  std::uniform_real_distribution<float> U(-1, 1);
  std::vector<float> V(Count);
  for (auto& X : V) X = U(Rng);
  return V;
}

// ---------------------------------------------------------------------------------
// Transforms, in place.

void BM_OurComplex(benchmark::State& State) {
  // The argument is the base-2 logarithm of the size. Values are stored as real and imaginary in
  // turn: order 10 is 1024 points in 2048 floats.
  const int Order = int(State.range(0)), N = 1 << Order;
  TFFTComplexSetup* Setup = FFTCreateComplex(Order);
  std::vector<float> Data = Noise(2 * size_t(N));
  for (auto _ : State) {
    FFTComplex(Setup, Data.data(), 1);
    FFTScale(2 * N, 1.0f / 64, Data.data());  // keeps the values finite over the run
    benchmark::DoNotOptimize(Data.data());
  }
  FFTFreeComplex(Setup);
  // One item is one transform, so items_per_second, which the collector reads, is transforms per
  // second.
  State.SetItemsProcessed(State.iterations());
}

void BM_FftwComplex(benchmark::State& State) {
  const int N = 1 << int(State.range(0));
  std::vector<float> Data = Noise(2 * size_t(N));
  auto* D = reinterpret_cast<fftwf_complex*>(Data.data());
  // The same pointer as input and output makes the transform in place. FFTW_ESTIMATE plans without
  // overwriting the array, so the noise put in beforehand survives.
  fftwf_plan Plan = fftwf_plan_dft_1d(N, D, D, FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : State) {
    fftwf_execute(Plan);
    // The counterpart of FFTScale in our loop. FFTW does not normalise, so a transform raises the
    // RMS level by the square root of N: 64 at 4096 points, which 1/64 cancels. Smaller sizes grow
    // less, so no size here overflows.
    for (auto& X : Data) X *= 1.0f / 64;
    benchmark::DoNotOptimize(Data.data());
  }
  fftwf_destroy_plan(Plan);
  State.SetItemsProcessed(State.iterations());
}

void BM_OurReal(benchmark::State& State) {
  const int Order = int(State.range(0)), N = 1 << Order;
  TFFTRealSetup* Setup = FFTCreateReal(Order);
  const std::vector<float> Input = Noise(size_t(N));
  // N real values give N / 2 + 1 complex ones, two floats more than went in: 512 values become
  // 257, or 514 floats.
  std::vector<float> Data(size_t(N) + 2);
  for (auto _ : State) {
    // The transform overwrites its input, so each pass starts from a fresh copy. The copy is timed
    // on both sides alike.
    std::copy(Input.begin(), Input.end(), Data.begin());
    FFTReal(Setup, Data.data(), 1);
    benchmark::DoNotOptimize(Data.data());
  }
  FFTFreeReal(Setup);
  State.SetItemsProcessed(State.iterations());
}

void BM_FftwReal(benchmark::State& State) {
  const int N = 1 << int(State.range(0));
  const std::vector<float> Input = Noise(size_t(N));
  std::vector<float> Data(size_t(N) + 2);
  fftwf_plan Plan =
      fftwf_plan_dft_r2c_1d(N, Data.data(), reinterpret_cast<fftwf_complex*>(Data.data()), FFTW_ESTIMATE);
  for (auto _ : State) {
    std::copy(Input.begin(), Input.end(), Data.begin());
    fftwf_execute(Plan);
    benchmark::DoNotOptimize(Data.data());
  }
  fftwf_destroy_plan(Plan);
  State.SetItemsProcessed(State.iterations());
}

// Keeps each case's speed for the closing comparison.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<std::string, double>> Speeds;  // case -> implementation -> items/s
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& R : Runs) {
      // With repetitions the median replaces the single runs' figures, while the mean and the
      // other aggregates are passed over.
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      const auto I = R.counters.find("items_per_second");
      if (I == R.counters.end()) continue;
      // "<what>/<implementation>[/<argument>]".
      const std::string Name = R.run_name.str();
      // For "fft_complex/ours/8", A is 11 and B is 16, which gives the implementation "ours" and
      // the case "fft_complex/8". Without an argument B is npos and the rest of the name is the
      // implementation.
      const size_t A = Name.find('/'), B = Name.find('/', A + 1);
      const std::string Impl = Name.substr(A + 1, B == std::string::npos ? std::string::npos : B - A - 1);
      const std::string Case = Name.substr(0, A) + (B == std::string::npos ? "" : Name.substr(B));
      Speeds[Case][Impl] = I->second;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

// Both sides of a case need the same name before the slash and the same arguments, or their
// results land in different cases and are not compared.
BENCHMARK(BM_OurComplex)->Name("fft_complex/ours")->Arg(8)->Arg(10)->Arg(12);
BENCHMARK(BM_FftwComplex)->Name("fft_complex/fftw")->Arg(8)->Arg(10)->Arg(12);
BENCHMARK(BM_OurReal)->Name("fft_real/ours")->Arg(9)->Arg(11)->Arg(12);
BENCHMARK(BM_FftwReal)->Name("fft_real/fftw")->Arg(9)->Arg(11)->Arg(12);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n%-28s %-12s %14s %14s %8s\n", "case (arg = log2 N)", "peer", "ours items/s", "peer items/s",
              "ratio");
  // Cases come in the order of their text, so "/10" and "/12" stand before "/8".
  for (const auto& [Case, Impls] : Reporter.Speeds) {
    const auto Ours = Impls.find("ours");
    // A filter on the command line can leave a case with only the peer's result; it gets no row.
    if (Ours == Impls.end()) continue;
    for (const auto& [Impl, Speed] : Impls)
      if (Impl != "ours")
        std::printf("%-28s %-12s %14.0f %14.0f %8.2f\n", Case.c_str(), Impl.c_str(), Ours->second, Speed,
                    Ours->second / Speed);
  }
  benchmark::Shutdown();
  return 0;
}
