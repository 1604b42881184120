// The real-time driver's mixing: eight looping stereo 16-bit 30 s voices (made by sox at the
// start) rendered by MixEngineBlock in 512-byte blocks into an interleaved 16-bit ring, against
// a plain loop that sums the same voices in 32 bits and clips, and against sox mixing the same
// files (the wall time of the subprocess). Also reported: the step 30106 (44.1 to 48 kHz) by
// linear interpolation, and the high-quality interpolator at that step against a loop that
// calls the converter's ResampleProcess once per frame per voice. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"
#include "Engine.h"
#include "Mix.h"
#include "Resample.h"
#include "drivers/DrvMix.h"

namespace {

constexpr int Voices = 8;
constexpr int Seconds = 30;
constexpr int Frames = 44100 * Seconds;
constexpr ULONG Block = 512;  // bytes of 16-bit stereo
constexpr ULONG RingBytes = 8 * Block;
constexpr int32_t Step48k = 30106;  // 44100 / 48000 in Q15

// The data chunk of a 16-bit WAV file.
std::vector<int16_t> ReadSamples(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  const std::string S((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  for (size_t At = 12; At + 8 <= S.size();) {
    uint32_t Size = 0;
    std::memcpy(&Size, S.data() + At + 4, 4);
    if (S.compare(At, 4, "data") == 0) {
      std::vector<int16_t> V(std::min<size_t>(Size, S.size() - At - 8) / 2);
      std::memcpy(V.data(), S.data() + At + 8, V.size() * 2);
      return V;
    }
    At += 8 + Size + (Size & 1);
  }
  return {};
}

struct TVoices {
  std::string Folder;
  std::vector<std::string> Files;
  std::vector<std::vector<int16_t>> Data;  // each with one spare frame behind it
  TVoices() {
    char Pattern[] = "/tmp/helvarn-bench-XXXXXX";
    Folder = mkdtemp(Pattern);
    for (int V = 0; V < Voices; ++V) {
      Files.push_back(Folder + "/v" + std::to_string(V) + ".wav");
      const std::string Command = "sox -D -n -r 44100 -b 16 -c 2 " + Files.back() + " synth " +
                                  std::to_string(Seconds) + " sine " + std::to_string(220 + 97 * V) + " vol 0.2";
      if (std::system(Command.c_str()) != 0) std::fprintf(stderr, "sox failed: %s\n", Command.c_str());
      Data.push_back(ReadSamples(Files.back()));
      Data.back().resize(size_t(Frames) * 2 + 2);
    }
  }
  ~TVoices() {
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
  }
};

TVoices& Source() {
  static TVoices V;
  return V;
}

// An engine of the driver over a ring of its own, with the voices as looping buffers.
struct TEngineRig {
  THelvarnState State{};
  KernelEngine Engine{};
  std::vector<KernelBuffer> Buffers = std::vector<KernelBuffer>(Voices);
  std::vector<int16_t> Ring = std::vector<int16_t>(RingBytes / 2);
  std::vector<int32_t> Accumulator = std::vector<int32_t>(Block / 2);
  WAVEFORMATEX Format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  ULONG Offset = 0;

  TEngineRig(uint32_t Step, bool Hq) {
    Helvarn = &State;
    State.HQResampling = Hq ? 1 : 0;
    std::vector<void*> Items;
    for (int V = 0; V < Voices; ++V) {
      KernelBuffer& B = Buffers[size_t(V)];
      B.Engine = &Engine;
      B.Data = reinterpret_cast<uint8_t*>(Source().Data[size_t(V)].data());
      B.Size = Frames * 4;
      B.Format = &Format;
      B.BytesPerFrame = 4;
      B.LeftGain = 16384;
      B.RightGain = 16384;
      B.Step = Step;
      B.Direction = 1;
      B.Active = 1;
      B.Playing = 1;
      B.Looping = 1;
      B.Seek = -1;
      B.Stamp = -1;
      if (Hq) B.Interpolator = HqResamplerCreate(Frames, true);
      Items.push_back(&B);
    }
    Engine.Mixed = SnapshotMake(Items.data(), ULONG(Items.size()));
    Engine.Buffer1 = reinterpret_cast<uint8_t*>(Ring.data());
    Engine.Layout = LayoutStereo16;
    Engine.RingSize = RingBytes;
    Engine.BlockSize = Block;
    Engine.Accumulator = Accumulator.data();
    Engine.Running = 1;
    Engine.SilenceBlocks = 16;
  }
  ~TEngineRig() {
    for (KernelBuffer& B : Buffers) HqResamplerRelease(B.Interpolator);
    ExFreePool(Engine.Mixed.load());
    Helvarn = nullptr;
  }
  void Mix() {
    MixEngineBlock(&Engine, Offset, Block);
    Offset = (Offset + Block) % RingBytes;
  }
};

void Run(benchmark::State& State, uint32_t Step, bool Hq) {
  TEngineRig Rig(Step, Hq);
  for (auto _ : State) {
    Rig.Mix();
    benchmark::DoNotOptimize(Rig.Ring.data());
  }
  State.SetItemsProcessed(State.iterations() * (Block / 4) * Voices);
}

void BM_HelvarnUnity(benchmark::State& State) { Run(State, 32768, false); }
void BM_HelvarnStep30106(benchmark::State& State) { Run(State, Step48k, false); }
void BM_HelvarnHqStep30106(benchmark::State& State) { Run(State, Step48k, true); }

// The peer: the voices summed as they stand in 32 bits and clipped into the same ring.
void BM_PlainSumAndClip(benchmark::State& State) {
  std::vector<int32_t> Sum(Block / 2);
  std::vector<int16_t> Ring(RingBytes / 2);
  int64_t Pos = 0;
  ULONG Offset = 0;
  for (auto _ : State) {
    std::fill(Sum.begin(), Sum.end(), 0);
    for (int V = 0; V < Voices; ++V) {
      const int16_t* Src = Source().Data[size_t(V)].data();
      int64_t P = Pos;
      for (ULONG K = 0; K < Block / 4; ++K) {
        if (P >= Frames) P = 0;
        Sum[2 * K] += Src[2 * P];
        Sum[2 * K + 1] += Src[2 * P + 1];
        ++P;
      }
    }
    int16_t* Out = Ring.data() + Offset / 2;
    for (ULONG K = 0; K < Block / 2; ++K) Out[K] = int16_t(std::clamp(Sum[K], -32768, 32767));
    Pos = (Pos + Block / 4) % Frames;
    Offset = (Offset + Block) % RingBytes;
    benchmark::DoNotOptimize(Ring.data());
  }
  State.SetItemsProcessed(State.iterations() * (Block / 4) * Voices);
}

// The peer of the high-quality path: the converter called once per frame per voice.
void BM_ResampleProcessLoop(benchmark::State& State) {
  std::vector<void*> Instances(Voices);
  for (auto& I : Instances) ResampleCreateInstance(&I, Frames);
  std::vector<int64_t> Positions(Voices, 0);
  std::vector<int32_t> Sum(Block / 2);
  std::vector<int16_t> Ring(RingBytes / 2);
  ULONG Offset = 0;
  for (auto _ : State) {
    std::fill(Sum.begin(), Sum.end(), 0);
    for (int V = 0; V < Voices; ++V) {
      const int16_t* Src = Source().Data[size_t(V)].data();
      int64_t& P = Positions[size_t(V)];
      for (ULONG K = 0; K < Block / 4; ++K) {
        int64_t At = P;
        int32_t Out[2];
        ResampleProcess(Instances[size_t(V)], Src, &At, Out, Step48k, 1, 2);
        Sum[2 * K] += Out[0];
        Sum[2 * K + 1] += Out[1];
        P += Step48k;
        if ((P >> 15) >= Frames) P -= int64_t(Frames) << 15;
      }
    }
    int16_t* Out = Ring.data() + Offset / 2;
    for (ULONG K = 0; K < Block / 2; ++K) Out[K] = int16_t(std::clamp(Sum[K], -32768, 32767));
    Offset = (Offset + Block) % RingBytes;
    benchmark::DoNotOptimize(Ring.data());
  }
  for (void* I : Instances) ResampleDestroyInstance(I);
  State.SetItemsProcessed(State.iterations() * (Block / 4) * Voices);
}

BENCHMARK(BM_PlainSumAndClip);
BENCHMARK(BM_HelvarnUnity);
BENCHMARK(BM_HelvarnStep30106);
BENCHMARK(BM_ResampleProcessLoop);
BENCHMARK(BM_HelvarnHqStep30106);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const auto& R : Runs) Times[R.benchmark_name()] = R.GetAdjustedRealTime();
  }
  std::map<std::string, double> Times;  // ns per block of the eight voices
};

// The wall time of sox mixing the eight files into one, in seconds.
double SoxSeconds() {
  std::string Command = "sox -D -m";
  for (const std::string& F : Source().Files) Command += " -v 1 " + F;
  Command += " " + Source().Folder + "/out.wav";
  const auto Start = std::chrono::steady_clock::now();
  if (std::system(Command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Source();
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto T = [&](const char* Name) { return Reporter.Times[Name]; };
  const double Blocks = double(Frames) / (Block / 4);
  const double Sox = SoxSeconds();
  if (T("BM_PlainSumAndClip") > 0) {
    std::printf("MixEngineBlock unity / plain sum-and-clip: %.2fx the time\n",
                T("BM_HelvarnUnity") / T("BM_PlainSumAndClip"));
    std::printf("MixEngineBlock step 30106 / unity: %.2fx the time\n", T("BM_HelvarnStep30106") / T("BM_HelvarnUnity"));
  }
  if (Sox > 0)
    std::printf("MixEngineBlock unity over %d s of eight voices: %.3f s; sox -m: %.3f s; %.3fx sox's time\n", Seconds,
                T("BM_HelvarnUnity") * Blocks * 1e-9, Sox, T("BM_HelvarnUnity") * Blocks * 1e-9 / Sox);
  if (T("BM_ResampleProcessLoop") > 0)
    std::printf("High quality at step 30106 / ResampleProcess per frame: %.2fx the time\n",
                T("BM_HelvarnHqStep30106") / T("BM_ResampleProcessLoop"));
  benchmark::Shutdown();
  return 0;
}
