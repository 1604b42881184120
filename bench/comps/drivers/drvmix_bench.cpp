// The software mixer: 8 looping voices of 16-bit stereo, mixed in blocks of 512 frames into
// the 32-bit accumulator and clipped in place, against a plain sum-and-clip of the same
// voices (what a mixer without gains, steps or ramps would do). Reported: the unity case
// (step 32768, unity gains) and the interpolating case (steps around 0.95..1.05, gains
// below unity, a start ramp in every fourth block). The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "drivers/DrvMix.h"

namespace {

constexpr int Voices = 8;
constexpr int Frames = 44100 * 4;  // each voice: 4 s
constexpr int Block = 512;

struct TVoices {
  std::vector<std::vector<int16_t>> Data;
  WAVEFORMATEX Format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  TVoices() {
    std::mt19937 Random(7);
    std::uniform_int_distribution<int> Noise(-12000, 12000);
    for (int V = 0; V < Voices; ++V) {
      Data.emplace_back(size_t(Frames) * 2 + 2);
      for (auto& S : Data.back()) S = int16_t(Noise(Random));
    }
  }
} const Source;

struct TMixer {
  TSoundMixState States[Voices];
  std::vector<int32_t> Accumulator = std::vector<int32_t>(Block * 2);
  explicit TMixer(bool Interpolating) {
    DrvMixInit();
    for (int V = 0; V < Voices; ++V) {
      TSoundMixState& S = States[V];
      S.Data = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(Source.Data[size_t(V)].data()));
      S.Size = Frames * 4;
      S.Format = &Source.Format;
      S.FrameBytes = 4;
      S.Direction = 1;
      S.Looping = -1;
      S.Mixing = -1;
      S.LeftGain = Interpolating ? 12000 : 16384;
      S.RightGain = Interpolating ? 9000 : 16384;
      S.Step = Interpolating ? uint32_t(32768 * (0.95 + 0.1 * V / (Voices - 1))) : 32768;
    }
  }
};

void MixBlock(TMixer& M, bool Ramps, int64_t Count) {
  for (int V = 0; V < Voices; ++V) {
    if (Ramps && (Count & 3) == 0) M.States[V].StartRequest = -1;
    (V == 0 ? DrvMixSet : DrvMixAdd)(Block * 4, M.Accumulator.data(), M.States[V]);
  }
  MixClipStereo16(M.Accumulator.data(), M.Accumulator.data(), Block * 8, 16384, 16384);
}

void BM_DrvMixUnity(benchmark::State& State) {
  TMixer M(false);
  int64_t Count = 0;
  for (auto _ : State) {
    MixBlock(M, false, Count++);
    benchmark::DoNotOptimize(M.Accumulator.data());
  }
  State.SetItemsProcessed(State.iterations() * Block * Voices);
}

void BM_DrvMixInterpolatingRamping(benchmark::State& State) {
  TMixer M(true);
  int64_t Count = 0;
  for (auto _ : State) {
    MixBlock(M, true, Count++);
    benchmark::DoNotOptimize(M.Accumulator.data());
  }
  State.SetItemsProcessed(State.iterations() * Block * Voices);
}

// The peer: the voices summed as they stand and clipped, the same looping walk.
void BM_PlainSumAndClip(benchmark::State& State) {
  std::vector<int32_t> Sum(Block * 2);
  std::vector<int16_t> Out(Block * 2);
  int64_t Pos = 0;
  for (auto _ : State) {
    std::fill(Sum.begin(), Sum.end(), 0);
    for (int V = 0; V < Voices; ++V) {
      const int16_t* Src = Source.Data[size_t(V)].data();
      int64_t P = Pos;
      for (int K = 0; K < Block; ++K) {
        if (P >= Frames) P = 0;
        Sum[2 * K] += Src[2 * P];
        Sum[2 * K + 1] += Src[2 * P + 1];
        ++P;
      }
    }
    for (int K = 0; K < Block * 2; ++K) Out[size_t(K)] = int16_t(std::clamp(Sum[size_t(K)], -32768, 32767));
    Pos = (Pos + Block) % Frames;
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(State.iterations() * Block * Voices);
}

BENCHMARK(BM_PlainSumAndClip);
BENCHMARK(BM_DrvMixUnity);
BENCHMARK(BM_DrvMixInterpolatingRamping);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const auto& R : Runs) Times[R.benchmark_name()] = R.GetAdjustedCPUTime();
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const double Plain = Reporter.Times["BM_PlainSumAndClip"];
  if (Plain > 0) {
    std::printf("DrvMix unity / plain sum-and-clip: %.2fx the time (limit 2.0x)\n",
                Reporter.Times["BM_DrvMixUnity"] / Plain);
    std::printf("DrvMix interpolating and ramping / plain sum-and-clip: %.2fx the time\n",
                Reporter.Times["BM_DrvMixInterpolatingRamping"] / Plain);
  }
  benchmark::Shutdown();
  return 0;
}
