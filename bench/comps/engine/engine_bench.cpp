// The playout engine under a full deck load: two decks (a 192 kbit/s MP3 from lame and a
// WAV at pitch +3), a monitor engine that mirrors them, and nine looping sample
// channels, on the null device driven by virtual time as fast as the processor allows.
// Reported: CPU seconds per second of audio (all threads of the process), as a share of
// one core. In the same run sox mixes the same material ("sox -m", the WAV through
// "speed 1.03", the samples looped to the same length) into nothing; its CPU time is the
// children's. Run by hand, never by the tests:
//   <build>/bin/engine_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "win/Clock.h"
#include "win/Registry.h"

namespace {

constexpr int Seconds = 60;

double Cpu(int Who) {
  rusage U{};
  getrusage(Who, &U);
  return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

struct TMaterial {
  std::string Folder, Mp3, Wav;
  std::vector<std::string> Samples, LoopedSamples;
  TMaterial() {
    char Pattern[] = "/tmp/mm-enginebench-XXXXXX";
    Folder = mkdtemp(Pattern);
    setenv("MM_REGISTRY_DIR", (Folder + "/registry").c_str(), 1);
    auto Run = [](const std::string& Cmd) {
      if (std::system((Cmd + " 2>/dev/null").c_str()) != 0) std::abort();
    };
    const std::string S = std::to_string(Seconds);
    Run("sox -D -n -r 44100 -c 2 -b 16 " + Folder + "/a.wav synth " + S + " pinknoise vol 0.3 tremolo 2 40");
    Mp3 = Folder + "/a.mp3";
    Run("lame --quiet -b 192 " + Folder + "/a.wav " + Mp3);
    Wav = Folder + "/b.wav";
    Run("sox -D -n -r 44100 -c 2 -b 16 " + Wav + " synth " + S + " sine 220 sine 330 vol 0.4");
    for (int I = 0; I < 9; ++I) {
      const std::string Name = Folder + "/s" + std::to_string(I) + ".wav";
      Run("sox -D -n -r 44100 -c 2 -b 16 " + Name + " synth 2 pluck " + std::to_string(110 * (I + 2)) + " vol 0.4");
      Samples.push_back(Name);
      const std::string Looped = Folder + "/l" + std::to_string(I) + ".wav";
      Run("sox -D " + Name + " " + Looped + " repeat " + std::to_string(Seconds / 2 - 1));
      LoopedSamples.push_back(Looped);
    }
  }
  ~TMaterial() { std::filesystem::remove_all(Folder); }
};

TMaterial& Material() {
  static TMaterial M;
  return M;
}

double EngineShare = 0, SoxShare = 0;

void BM_EngineDecks(benchmark::State& State) {
  TMaterial& M = Material();
  double Audio = 0, Used = 0;
  for (auto _ : State) {
    TVirtualClock Clock;
    LayerRegisterDrivers();
    {
      TVIRurerEngine Main(nullptr), Monitor(nullptr);
      Main.SetMonitorEngine(&Monitor);
      TVIRurerFileChannel Deck1(nullptr), Deck2(nullptr);
      Deck1.SetEngine(&Main);
      Deck2.SetEngine(&Main);
      Deck1.SetFileName(M.Mp3);
      Deck2.SetFileName(M.Wav);
      std::vector<std::unique_ptr<TVIRurerFXChannel>> Pads;
      for (const auto& Name : M.Samples) {
        Pads.push_back(std::make_unique<TVIRurerFXChannel>(nullptr));
        Pads.back()->SetEngine(&Main);
        Pads.back()->SetFileName(Name);
        Pads.back()->SetLooping(true);
        Pads.back()->Open();
      }
      const double Before = Cpu(RUSAGE_SELF);
      Deck1.Play();
      Deck2.Play();
      Deck2.SetPitch(3);
      for (auto& P : Pads) P->Play();
      Clock.Advance(Seconds * 1000 - 1000);
      Used += Cpu(RUSAGE_SELF) - Before;
      Audio += Seconds - 1;
      for (auto& P : Pads) P->Close();
      Deck1.Release();
      Deck2.Release();
    }
    LayerFreeDrivers();
  }
  EngineShare = Used / Audio;
  State.counters["cpu_s_per_audio_s"] = Used / Audio;
}

void BM_SoxMix(benchmark::State& State) {
  TMaterial& M = Material();
  double Audio = 0, Used = 0;
  for (auto _ : State) {
    std::string Cmd = "sox -D -m " + M.Mp3 + " \"|sox -D " + M.Wav + " -p speed 1.03\"";
    for (const auto& L : M.LoopedSamples) Cmd += " " + L;
    Cmd += " -t null - 2>/dev/null";
    const double Before = Cpu(RUSAGE_CHILDREN);
    if (std::system(Cmd.c_str()) != 0) State.SkipWithError("sox failed");
    Used += Cpu(RUSAGE_CHILDREN) - Before;
    Audio += Seconds;
  }
  SoxShare = Used / Audio;
  State.counters["cpu_s_per_audio_s"] = Used / Audio;
}

BENCHMARK(BM_EngineDecks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SoxMix)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Material();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (EngineShare > 0 && SoxShare > 0)
    std::printf("engine: %.2f %% of one core per second of audio; sox -m: %.2f %%; ratio (sox / engine) %.2fx\n",
                EngineShare * 100, SoxShare * 100, SoxShare / EngineShare);
  return 0;
}
