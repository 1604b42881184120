// The playout engine under a full deck load: two decks (a 192 kbit/s MP3 from lame and a
// WAV at pitch +3), a monitor engine that mirrors them, and nine looping sample
// channels, on the null device driven by virtual time as fast as the processor allows.
// Reported: processor seconds per second of audio (all threads of the process), as a share
// of one core. In the same run, the same work in a plain loop, as a user of the libraries
// writes it: libmpg123 decoding the MP3, soxr (its low quality, the setting nearest the
// engine's resampler) playing the WAV 3 % faster, the nine samples looped from memory, all
// mixed with a gain each into blocks of floats twice (the main mix and the monitor's) and
// each mix made 16-bit. Five repetitions, interleaved; at the end the loop's processor
// time over the engine's per repetition (min and median; above 1: the engine is faster).
// Run by hand, never by the tests:
//   <build>/bin/engine_bench
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <soxr.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "base/Clock.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "win/Registry.h"

namespace {

constexpr int Seconds = 60;

double Cpu() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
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
      const double Before = Cpu();
      Deck1.Play();
      Deck2.Play();
      Deck2.SetPitch(3);
      for (auto& P : Pads) P->Play();
      Clock.Advance(Seconds * 1000 - 1000);
      Used += Cpu() - Before;
      Audio += Seconds - 1;
      for (auto& P : Pads) P->Close();
      Deck1.Release();
      Deck2.Release();
    }
    LayerFreeDrivers();
  }
  State.counters["cpu_s_per_audio_s"] = Used / Audio;
  // The processor time of the played part, per iteration, for the ratio.
  State.counters["cpu_s"] = Used / double(State.iterations());
}

// The 16-bit frames of a WAV that sox wrote (the data chunk found by its tag).
std::vector<int16_t> WavFrames(const std::string& Path, size_t& DataOffset) {
  std::ifstream F(Path, std::ios::binary);
  std::vector<char> B((std::istreambuf_iterator<char>(F)), {});
  const auto Data = std::search(B.begin(), B.end(), "data", "data" + 4);
  DataOffset = size_t(Data - B.begin()) + 8;
  std::vector<int16_t> V((B.size() - std::min(DataOffset, B.size())) / 2);
  std::memcpy(V.data(), B.data() + DataOffset, V.size() * 2);
  return V;
}

void BM_PlainMix(benchmark::State& State) {
  TMaterial& M = Material();
  constexpr size_t Block = 1024;
  constexpr float Gain = 0.3f;
  std::vector<std::vector<int16_t>> Samples;
  for (const auto& Name : M.Samples) {
    size_t Offset = 0;
    Samples.push_back(WavFrames(Name, Offset));
  }
  size_t WavOffset = 0;
  WavFrames(M.Wav, WavOffset);
  std::vector<int16_t> Decoded(Block * 2), WavIn(Block * 2);
  std::vector<float> Stretched(Block * 2), Main(Block * 2), Monitor(Block * 2);
  std::vector<int16_t> Out(Block * 2), MonitorOut(Block * 2);
  double Used = 0;
  for (auto _ : State) {
    const double Before = Cpu();
    mpg123_handle* Mh = mpg123_new(nullptr, nullptr);
    mpg123_param(Mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open(Mh, M.Mp3.c_str());
    std::FILE* Wav = std::fopen(M.Wav.c_str(), "rb");
    std::fseek(Wav, long(WavOffset), SEEK_SET);
    const soxr_io_spec_t Io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t Q = soxr_quality_spec(SOXR_LQ, 0);
    soxr_error_t Error = nullptr;
    soxr_t Sx = soxr_create(44100 * 1.03, 44100, 2, &Error, &Io, &Q, nullptr);
    size_t InFrames = 0, InAt = 0, SampleAt = 0;
    for (size_t Done = 0; Done < size_t(Seconds - 1) * 44100; Done += Block) {
      size_t Bytes = 0;
      mpg123_read(Mh, reinterpret_cast<unsigned char*>(Decoded.data()), Block * 4, &Bytes);
      std::fill(reinterpret_cast<unsigned char*>(Decoded.data()) + Bytes,
                reinterpret_cast<unsigned char*>(Decoded.data() + Decoded.size()), 0);
      for (size_t Made = 0; Made < Block;) {
        if (InAt == InFrames) {
          InFrames = std::fread(WavIn.data(), 4, Block, Wav);
          InAt = 0;
        }
        size_t Taken = 0, Got = 0;
        soxr_process(Sx, WavIn.data() + InAt * 2, InFrames - InAt, &Taken, Stretched.data() + Made * 2, Block - Made,
                     &Got);
        InAt += Taken;
        Made += Got;
        if (InFrames == 0 && Got == 0) {
          std::fill(Stretched.begin() + long(Made) * 2, Stretched.end(), 0.0f);
          break;
        }
      }
      // The main mix and the monitor's, each with gains of its own.
      auto Mix = [&](std::vector<float>& Target, float G) {
        for (size_t I = 0; I < Block * 2; ++I) Target[I] = (float(Decoded[I]) + 32768 * Stretched[I]) * G;
        for (const auto& S : Samples)
          for (size_t I = 0, At = SampleAt % (S.size() / 2); I < Block; ++I, At = At + 1 == S.size() / 2 ? 0 : At + 1) {
            Target[2 * I] += float(S[2 * At]) * G;
            Target[2 * I + 1] += float(S[2 * At + 1]) * G;
          }
      };
      Mix(Main, Gain);
      Mix(Monitor, Gain / 2);
      SampleAt += Block;
      for (size_t I = 0; I < Block * 2; ++I) {
        Out[I] = int16_t(std::clamp(Main[I], -32768.0f, 32767.0f));
        MonitorOut[I] = int16_t(std::clamp(Monitor[I], -32768.0f, 32767.0f));
      }
      benchmark::DoNotOptimize(Out.data());
      benchmark::DoNotOptimize(MonitorOut.data());
    }
    soxr_delete(Sx);
    std::fclose(Wav);
    mpg123_close(Mh);
    mpg123_delete(Mh);
    Used += Cpu() - Before;
  }
  State.counters["cpu_s_per_audio_s"] = Used / double(State.iterations()) / (Seconds - 1);
  State.counters["cpu_s"] = Used / double(State.iterations());
}

BENCHMARK(BM_EngineDecks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainMix)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!peerratio::Initialize(argc, argv)) return 1;
  Material();
  mpg123_init();
  peerratio::TReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintRatio("BM_EngineDecks", "BM_PlainMix");
  benchmark::Shutdown();
  mpg123_exit();
  return 0;
}
