// The software mixer: 8 secondary buffers of 60 s, 16-bit stereo 44100 Hz (noise, sine,
// sweep, a music-like mix, all made by sox), mixed at their own rate and with playback
// rates between x0.94 and x1.06, in buffer-seconds per CPU second. In the same run sox
// mixes the same files ("sox -m -D"), and mixes them with a speed per input; its CPU time
// is the children's. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsound/DSMix.h"

namespace {

constexpr int Seconds = 60;
constexpr int Rate = 44100;
constexpr int Buffers = 8;
const double Speeds[Buffers] = {0.94, 0.96, 0.98, 0.99, 1.01, 1.03, 1.05, 1.06};

// Names and Data run in parallel by index: sox reads the files by name, the mixer reads the same
// samples from memory, so disk reads cost the mixer nothing during its timing.
struct TFiles {
  std::string Folder;
  std::vector<std::string> Names;
  std::vector<std::vector<int16_t>> Data;

  TFiles() {
    char Pattern[] = "/tmp/mm-mixbench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why Pattern is a writable array and
    // not a string literal.
    Folder = mkdtemp(Pattern);
    const char* Synth[Buffers] = {"whitenoise vol 0.3",    "sine 440 vol 0.5",  "sine 100-8000 vol 0.5",
                                  "pinknoise vol 0.3",     "sine 220 sine 330", "brownnoise vol 0.4",
                                  "sine 1000-200 vol 0.4", "pluck 220 vol 0.5"};
    for (int I = 0; I < Buffers; ++I) {
      const std::string Name = Folder + "/b" + std::to_string(I) + ".wav";
      const std::string Cmd = "sox -D -n -r 44100 -c 2 -b 16 " + Name + " synth " + std::to_string(Seconds) + " " +
                              Synth[I] + (I == 7 ? " tremolo 3 40 reverb 30" : "") + " 2>/dev/null";
      if (std::system(Cmd.c_str()) != 0) std::abort();
      Names.push_back(Name);
      std::ifstream In(Name, std::ios::binary);
      std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), {});
      // The first 44 bytes are taken as the WAV header and all the rest as samples, so the files
      // must keep that plain layout. A minute of stereo gives 60 * 44100 * 2 = 5292000 samples.
      std::vector<int16_t> Samples((Bytes.size() - 44) / 2);
      std::memcpy(Samples.data(), Bytes.data() + 44, Samples.size() * 2);
      Data.push_back(std::move(Samples));
    }
  }
  ~TFiles() { std::filesystem::remove_all(Folder); }
};

// The first call runs sox eight times. Mix and Sox both call this before they read their clocks,
// so making the files is not counted.
TFiles& Files() {
  static TFiles F;
  return F;
}

// Buffer-seconds per CPU second, left by each benchmark for main. Zero means that the benchmark
// did not run, for instance because a filter excluded it.
double MixRate = 0, MixRateSpeed = 0, SoxRate = 0, SoxRateSpeed = 0;

void Mix(benchmark::State& State, bool Speed) {
  TFiles& F = Files();
  std::vector<float> Out(441 * 2);
  double BufferSeconds = 0;
  const std::clock_t Start = std::clock();
  for (auto _ : State) {
    // Declared inside the loop so that each iteration starts with fresh sources.
    dsound::TMixSource S[Buffers];
    for (int I = 0; I < Buffers; ++I) {
      S[I].Data = reinterpret_cast<const uint8_t*>(F.Data[I].data());
      S[I].Frames = uint32_t(F.Data[I].size() / 2);
      S[I].Channels = 2;
      S[I].Bits = 16;
      if (Speed) {
        S[I].Step = S[I].TargetStep = Speeds[I];
      }
    }
    // Each buffer once through: the slowest (x0.94) sets the length.
    const int Periods = int(Seconds * Rate / 441 / (Speed ? 1.06 : 1.0));
    // At own rate this is 60 * 44100 / 441 = 6000 periods of 10 ms. With speeds it is 6000 / 1.06,
    // cut to 5660, in which the x1.06 buffer advances 5660 * 441 * 1.06, about 2645824 of its
    // 2646000 frames.
    for (int P = 0; P < Periods; ++P) {
      std::fill(Out.begin(), Out.end(), 0.0f);
      for (auto& Src : S) dsound::MixSource(Src, Out.data(), 441, 2);
      benchmark::DoNotOptimize(Out.data());
    }
    BufferSeconds += double(Periods) * 441 / Rate * Buffers;
  }
  const double Cpu = double(std::clock() - Start) / CLOCKS_PER_SEC;
  (Speed ? MixRateSpeed : MixRate) = BufferSeconds / Cpu;
  State.counters["buffer_s_per_cpu_s"] = BufferSeconds / Cpu;
}

// RUSAGE_CHILDREN covers only children that have ended and been waited for. std::system waits, so
// the difference around it is the CPU time of that command.
double ChildrenCpu() {
  rusage U{};
  getrusage(RUSAGE_CHILDREN, &U);
  return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

void Sox(benchmark::State& State, bool Speed) {
  TFiles& F = Files();
  double BufferSeconds = 0, Cpu = 0;
  for (auto _ : State) {
    std::string Cmd = "sox -D -m";
    for (int I = 0; I < Buffers; ++I)
      Cmd += Speed ? " \"|sox -D " + F.Names[I] + " -p speed " + std::to_string(Speeds[I]) + "\"" : " " + F.Names[I];
    Cmd += " -t null - 2>/dev/null";
    const double Before = ChildrenCpu();
    if (std::system(Cmd.c_str()) != 0) State.SkipWithError("sox failed");
    Cpu += ChildrenCpu() - Before;
    BufferSeconds += double(Seconds) * Buffers;
  }
  (Speed ? SoxRateSpeed : SoxRate) = BufferSeconds / Cpu;
  State.counters["buffer_s_per_cpu_s"] = BufferSeconds / Cpu;
}

void BM_MixOwnRate(benchmark::State& S) { Mix(S, false); }
void BM_MixWithRates(benchmark::State& S) { Mix(S, true); }
void BM_SoxMix(benchmark::State& S) { Sox(S, false); }
void BM_SoxMixWithSpeed(benchmark::State& S) { Sox(S, true); }

BENCHMARK(BM_MixOwnRate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoxMix)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MixWithRates)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SoxMixWithSpeed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A ratio above 1 means the mixer gets through more buffer time per CPU second than sox.
  if (SoxRate > 0 && MixRate > 0)
    std::printf("own rate:   mixer %.0f buffer-s/CPU-s, sox -m -D %.0f: ratio %.2fx\n", MixRate, SoxRate,
                MixRate / SoxRate);
  if (SoxRateSpeed > 0 && MixRateSpeed > 0)
    std::printf("with rates: mixer %.0f buffer-s/CPU-s, sox -m speed %.0f: ratio %.2fx\n", MixRateSpeed, SoxRateSpeed,
                MixRateSpeed / SoxRateSpeed);
  return 0;
}
