// The display controls at 1920 x 1080 on the headless presentation: RefreshPCMData with
// its frame drawn and blitted into the window surface, in frames per second; and the
// analysis alone (window, transform, bin magnitudes) against FFTW's single-precision r2c
// plan with the window and magnitudes a user of it writes, on the same block. The ratios
// at the end are FFTW's processor time over ours per repetition (above 1: ours is
// faster). Run by hand, the analysis alone:
//   <build>/bin/displays_bench --benchmark_filter=analysis
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "displays/MMDispUtl.h"
#include "displays/MMLight.h"
#include "displays/MMOscope.h"
#include "displays/MMSpGram.h"
#include "displays/MMSpectr.h"
#include "present/Present.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Windows.h"

namespace {

constexpr int32_t W = 1920, H = 1080;

std::vector<uint8_t> FullScaleNoise(size_t Bytes) {
  std::mt19937 Rng(7);
  std::vector<uint8_t> B(Bytes);
  for (auto& X : B) X = uint8_t(Rng());
  return B;
}

TForm* TheForm() {
  static TForm* Form = [] {
    std::string Error;
    if (!mmpresent::StartPresentation("headless", Error)) std::fprintf(stderr, "no presentation: %s\n", Error.c_str());
    mmwindows::ConnectPresentation();
    Application->Initialize(true);
    auto* F = new TForm(nullptr);
    F->SetBorderStyle(bsNone);
    F->SetBounds(0, 0, W, H);
    F->Show();
    return F;
  }();
  return Form;
}

// range(0): FFT length; range(1): LogAmp; range(2): bits per pixel.
void BM_Spectrum(benchmark::State& State) {
  auto* S = new TMMSpectrum(TheForm());
  S->Bevel()->SetBevelOuter(bvNone);
  S->SetParent(TheForm());
  S->SetBounds(0, 0, W, H);
  S->SetBitsPerPixel(int32_t(State.range(2)));
  S->SetKind(skBars);
  S->SetNumPeaks(1);
  S->SetLogAmp(State.range(1) != 0);
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetFFTLength(int32_t(State.range(0)));
  const auto Block = FullScaleNoise(size_t(S->BufferBytes()));
  for (auto _ : State) S->RefreshPCMData(Block.data());
  State.SetItemsProcessed(State.iterations());
  S->Free();
}

// range(0): FFT length; range(1): 0 wrapping with Accelerate, 1 scrolling with Accelerate
// (the window surface scrolled), 2 scrolling without (the DIB shifted and blitted whole).
void BM_Spectrogram(benchmark::State& State) {
  auto* S = new TMMSpectrogram(TheForm());
  S->Bevel()->SetBevelOuter(bvNone);
  S->SetParent(TheForm());
  S->SetBounds(0, 0, W, H);
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetFFTLength(int32_t(State.range(0)));
  S->SetScroll(State.range(1) != 0);
  S->SetAccelerate(State.range(1) != 2);
  const auto Block = FullScaleNoise(size_t(S->BufferBytes()));
  // Fill the picture once so that the scrolling cases scroll.
  for (int32_t I = 0; I < W + 8; ++I) S->RefreshPCMData(Block.data());
  for (auto _ : State) S->RefreshPCMData(Block.data());
  State.SetItemsProcessed(State.iterations());
  S->Free();
}

// range(0): 0 connected lines over the whole width, 1 scroll mode.
void BM_Oscope(benchmark::State& State) {
  auto* S = new TMMOscope(TheForm());
  S->Bevel()->SetBevelOuter(bvNone);
  S->SetParent(TheForm());
  S->SetBounds(0, 0, W, H);
  S->SetBitsPerPixel(24);
  S->SetKind(okConLines);
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetScroll(State.range(0) != 0);
  const auto Block = FullScaleNoise(size_t(S->BufferBytes()));
  for (int32_t I = 0; I < (State.range(0) ? W + 8 : 1); ++I) S->RefreshPCMData(Block.data());
  for (auto _ : State) S->RefreshPCMData(Block.data());
  State.SetItemsProcessed(State.iterations());
  S->Free();
}

// Spheres of 78 zones: only the palette changes per frame.
void BM_Light(benchmark::State& State) {
  auto* L = new TMMLight(TheForm());
  L->Bevel()->SetBevelOuter(bvNone);
  L->SetParent(TheForm());
  L->SetBounds(0, 0, W, H);
  L->SetKind(lkSphere);
  L->SetZoneCount(78);
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  L->SetPCMWaveFormat(&F);
  L->SetFFTLength(1024);
  const auto A = FullScaleNoise(size_t(L->BufferBytes()));
  auto B = A;
  for (auto& X : B) X = uint8_t(X / 4);
  bool Odd = false;
  for (auto _ : State) {
    L->RefreshPCMData((Odd ? B : A).data());
    Odd = !Odd;
  }
  State.SetItemsProcessed(State.iterations());
  L->Free();
}

// The analysers' front end and the linear bin values.
void BM_OurAnalysis(benchmark::State& State) {
  const int32_t N = int32_t(State.range(0));
  TMMDisplayFFT FFT;
  FFT.SetLength(N);
  const auto Block = FullScaleNoise(size_t(N) * 2);
  std::vector<int16_t> Out(static_cast<size_t>(N));
  std::vector<int32_t> Bins(size_t(N / 2));
  for (auto _ : State) {
    FFT.Analyse(Block.data(), b16Bit, mMono, chBoth, 0, Out.data());
    BinMagnitudes(Out.data(), N / 2, Bins.data());
    benchmark::DoNotOptimize(Bins.data());
  }
  State.SetItemsProcessed(State.iterations());
}

// The glue a user of FFTW writes around its transform: the same window as a float table
// (made once), the 16-bit samples windowed into its input and the bins' magnitudes taken
// in single precision, both loops left to vectorise; compiled as our analysis is, for any
// x86-64 processor and for those with AVX2.
#pragma GCC push_options
#pragma GCC optimize("O3")
[[gnu::target_clones("avx2", "default")]] void FftwWindow(const int16_t* Samples, const float* Win, int32_t N,
                                                          float* In) {
  for (int32_t I = 0; I < N; ++I) In[I] = float(Samples[I]) * Win[I];
}

[[gnu::target_clones("avx2", "default")]] void FftwMagnitudes(const fftwf_complex* Out, int32_t Bins, float Scale,
                                                              int32_t* Mag) {
  for (int32_t K = 0; K < Bins; ++K) {
    const float Re = Out[K][0], Im = Out[K][1];
    Mag[K] = int32_t(__builtin_sqrtf(Re * Re + Im * Im) * Scale);
  }
}
#pragma GCC pop_options

// The same block windowed by the same window, FFTW's r2c plan found by its most thorough
// planner (FFTW_PATIENT) on buffers of its own allocator, the magnitudes on the same scale as ours (÷ N/2, × 16).
void BM_FftwAnalysis(benchmark::State& State) {
  const int32_t N = int32_t(State.range(0));
  TMMDisplayFFT FFT;
  FFT.SetLength(N);
  std::vector<float> Win(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) Win[size_t(I)] = float(FFT.WindowTable()[I]) / 32768.0f;
  const auto Block = FullScaleNoise(size_t(N) * 2);
  const auto* Samples = reinterpret_cast<const int16_t*>(Block.data());
  float* In = fftwf_alloc_real(size_t(N));
  fftwf_complex* Out = fftwf_alloc_complex(size_t(N / 2 + 1));
  fftwf_plan Plan = fftwf_plan_dft_r2c_1d(N, In, Out, FFTW_PATIENT);
  std::vector<int32_t> Bins(size_t(N / 2));
  const float Scale = 2.0f / float(N) * 16;
  for (auto _ : State) {
    FftwWindow(Samples, Win.data(), N, In);
    fftwf_execute(Plan);
    FftwMagnitudes(Out, N / 2, Scale, Bins.data());
    benchmark::DoNotOptimize(Bins.data());
  }
  fftwf_destroy_plan(Plan);
  fftwf_free(In);
  fftwf_free(Out);
  State.SetItemsProcessed(State.iterations());
}

}  // namespace

BENCHMARK(BM_Spectrum)
    ->Name("spectrum_bars")
    ->ArgNames({"N", "logamp", "bpp"})
    ->ArgsProduct({{128, 512, 1024, 4096}, {0, 1}, {8, 24}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spectrogram)
    ->Name("spectrogram")
    ->ArgNames({"N", "mode"})
    ->ArgsProduct({{128, 512, 1024, 4096}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oscope)->Name("oscope_conlines")->ArgName("scroll")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Light)->Name("light_sphere78")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurAnalysis)->Name("analysis/ours")->Arg(128)->Arg(512)->Arg(1024)->Arg(4096);
BENCHMARK(BM_FftwAnalysis)->Name("analysis/fftw")->Arg(128)->Arg(512)->Arg(1024)->Arg(4096);

int main(int argc, char** argv) {
  if (!peerratio::Initialize(argc, argv)) return 1;
  TheForm();
  peerratio::TReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  for (int N : {128, 512, 1024, 4096})
    Reporter.PrintRatio("analysis/ours/" + std::to_string(N), "analysis/fftw/" + std::to_string(N));
  benchmark::Shutdown();
  return 0;
}
