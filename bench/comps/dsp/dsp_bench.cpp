// The signal processing against the peer libraries, in one run: transforms against
// FFTW, the filter engine against an overlap-add over FFTW, the time stretch against
// SoundTouch (Rubber Band's real-time mode beside it), the beat detector against
// aubio's tempo object. FFTW runs at its best: measured plans on buffers of its own
// allocator, the real transform in its in-place and out-of-place forms. Each case is
// named "<what>/<implementation>"; ours is "ours", and the table at the end gives, per
// case and peer, the peer's processor time over ours per repetition, its min and median
// (above 1: ours is faster). Run by hand:
//   <build>/bin/dsp_bench [--benchmark_filter=fft]
#include <SoundTouch.h>
#include <aubio/aubio.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "dsp/MMBPM.h"
#include "dsp/MMFFT.h"
#include "dsp/MMFFTFlt.h"
#include "dsp/MMTempo.h"
#include "wave/MMPCMSup.h"

namespace {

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
  const int Order = int(State.range(0)), N = 1 << Order;
  TFFTComplexSetup* Setup = FFTCreateComplex(Order);
  std::vector<float> Data = Noise(2 * size_t(N));
  for (auto _ : State) {
    FFTComplex(Setup, Data.data(), 1);
    FFTScale(2 * N, 1.0f / 64, Data.data());  // keeps the values finite over the run
    benchmark::DoNotOptimize(Data.data());
  }
  FFTFreeComplex(Setup);
  State.SetItemsProcessed(State.iterations());
}

// FFTW at its best: a measured plan on buffers of its own allocator (aligned for its
// vector code), rescaled by the same routine as ours.
void BM_FftwComplex(benchmark::State& State) {
  const int N = 1 << int(State.range(0));
  fftwf_complex* D = fftwf_alloc_complex(size_t(N));
  fftwf_plan Plan = fftwf_plan_dft_1d(N, D, D, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<float> Input = Noise(2 * size_t(N));
  float* Data = reinterpret_cast<float*>(D);
  std::copy(Input.begin(), Input.end(), Data);
  for (auto _ : State) {
    fftwf_execute(Plan);
    FFTScale(2 * N, 1.0f / 64, Data);
    benchmark::DoNotOptimize(Data);
  }
  fftwf_destroy_plan(Plan);
  fftwf_free(D);
  State.SetItemsProcessed(State.iterations());
}

void BM_OurReal(benchmark::State& State) {
  const int Order = int(State.range(0)), N = 1 << Order;
  TFFTRealSetup* Setup = FFTCreateReal(Order);
  const std::vector<float> Input = Noise(size_t(N));
  std::vector<float> Data(size_t(N) + 2);
  for (auto _ : State) {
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
  float* Data = fftwf_alloc_real(size_t(N) + 2);
  fftwf_plan Plan = fftwf_plan_dft_r2c_1d(N, Data, reinterpret_cast<fftwf_complex*>(Data), FFTW_MEASURE);
  for (auto _ : State) {
    std::copy(Input.begin(), Input.end(), Data);
    fftwf_execute(Plan);
    benchmark::DoNotOptimize(Data);
  }
  fftwf_destroy_plan(Plan);
  fftwf_free(Data);
  State.SetItemsProcessed(State.iterations());
}

// FFTW's out-of-place form: the input stays as it is (FFTW keeps a real transform's input
// by default), so nothing is copied back before each transform.
void BM_FftwRealOutOfPlace(benchmark::State& State) {
  const int N = 1 << int(State.range(0));
  const std::vector<float> Input = Noise(size_t(N));
  float* In = fftwf_alloc_real(size_t(N));
  fftwf_complex* Out = fftwf_alloc_complex(size_t(N) / 2 + 1);
  fftwf_plan Plan = fftwf_plan_dft_r2c_1d(N, In, Out, FFTW_MEASURE);
  std::copy(Input.begin(), Input.end(), In);
  for (auto _ : State) {
    fftwf_execute(Plan);
    benchmark::DoNotOptimize(Out);
  }
  fftwf_destroy_plan(Plan);
  fftwf_free(In);
  fftwf_free(Out);
  State.SetItemsProcessed(State.iterations());
}

// ---------------------------------------------------------------------------------
// A stereo minute at 44100 Hz: noise with a low pulse every half second, 16-bit and
// as floats (the peers' own format, made beforehand).

constexpr int Rate = 44100;
constexpr size_t Frames = size_t(Rate) * 60;

const std::vector<int16_t>& Minute16() {
  static const std::vector<int16_t> V = [] {
    std::vector<int16_t> R(Frames * 2);
    std::mt19937 Rng(3);
    std::uniform_int_distribution<int> U(-4000, 4000);
    for (size_t K = 0; K < Frames; ++K) {
      const size_t Ph = K % 22050;
      const double Pulse = Ph < 4000 ? 12000 * std::sin(2 * M_PI * 60 * double(Ph) / Rate) : 0;
      R[2 * K] = int16_t(Pulse + U(Rng));
      R[2 * K + 1] = int16_t(Pulse + U(Rng));
    }
    return R;
  }();
  return V;
}

const std::vector<float>& MinuteFloat() {
  static const std::vector<float> V = [] {
    const auto& S = Minute16();
    std::vector<float> R(S.size());
    for (size_t I = 0; I < S.size(); ++I) R[I] = S[I] / 32768.0f;
    return R;
  }();
  return V;
}

void Frames60(benchmark::State& State) { State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Frames)); }

// Ten octave bands as the equaliser sets them.
void TenBands(TFFTFilter* F) {
  const float Edges[11] = {20, 44, 88, 177, 355, 710, 1420, 2840, 5680, 11360, 22050};
  for (int B = 0; B < 10; ++B) FFTFilterSetBand(F, Edges[B], Edges[B + 1], float(B % 2 ? -6 : 6));
}

void BM_OurFilter(benchmark::State& State) {
  WAVEFORMATEX Format{};
  PcmMakeFormat(&Format, 16, 2, Rate);
  TFFTFilter* F = FFTFilterCreate(&Format, 1024, 8192);
  TenBands(F);
  std::vector<int16_t> Data = Minute16();
  for (auto _ : State) {
    auto* P = reinterpret_cast<uint8_t*>(Data.data());
    const size_t Total = Data.size() * 2;
    for (size_t At = 0; At < Total; At += 8192)
      FFTFilterProcess(F, chBoth, P + At, int32_t(std::min<size_t>(8192, Total - At)));
    benchmark::DoNotOptimize(Data.data());
  }
  FFTFilterFree(F);
  Frames60(State);
}

// Overlap-add of the same 513 taps over FFTW's real transforms of 1024 points: 512
// new samples a transform, per channel, 16-bit in and out.
void BM_FftwFilter(benchmark::State& State) {
  WAVEFORMATEX Format{};
  PcmMakeFormat(&Format, 16, 2, Rate);
  TFFTFilter* F = FFTFilterCreate(&Format, 1024, 8192);
  TenBands(F);
  constexpr int N = 1024, Hop = 512;
  std::vector<float> Taps(2 * N);
  std::copy(F->Response, F->Response + 2 * N, Taps.begin());
  TFFTComplexSetup* Setup = FFTCreateComplex(10);
  FFTComplex(Setup, Taps.data(), -1);
  FFTFreeComplex(Setup);
  FFTFilterFree(F);
  float* Time = fftwf_alloc_real(N);
  fftwf_complex* Spec = fftwf_alloc_complex(N / 2 + 1);
  fftwf_complex* H = fftwf_alloc_complex(N / 2 + 1);
  fftwf_plan Fwd = fftwf_plan_dft_r2c_1d(N, Time, Spec, FFTW_MEASURE);
  fftwf_plan Inv = fftwf_plan_dft_c2r_1d(N, Spec, Time, FFTW_MEASURE);
  for (int I = 0; I < N; ++I) Time[I] = I <= N / 2 ? Taps[2 * size_t(I)] / N : 0;
  fftwf_execute(Fwd);
  for (int K = 0; K <= N / 2; ++K) H[K][0] = Spec[K][0], H[K][1] = Spec[K][1];
  std::vector<int16_t> Data = Minute16();
  std::vector<float> Overlap(2 * size_t(N));
  for (auto _ : State) {
    for (size_t At = 0; At + Hop <= Frames; At += Hop)
      for (size_t C = 0; C < 2; ++C) {
        for (int I = 0; I < Hop; ++I) Time[I] = Data[2 * (At + size_t(I)) + C];
        std::fill(Time + Hop, Time + N, 0.0f);
        fftwf_execute(Fwd);
        for (int K = 0; K <= N / 2; ++K) {
          const float Re = Spec[K][0] * H[K][0] - Spec[K][1] * H[K][1];
          Spec[K][1] = Spec[K][0] * H[K][1] + Spec[K][1] * H[K][0];
          Spec[K][0] = Re;
        }
        fftwf_execute(Inv);
        float* O = Overlap.data() + C * N;
        for (int I = 0; I < Hop; ++I) {
          const float V = Time[I] + O[I];
          Data[2 * (At + size_t(I)) + C] = int16_t(std::min(std::max(V, -32768.0f), 32767.0f));
          O[I] = Time[I + Hop];
        }
      }
    benchmark::DoNotOptimize(Data.data());
  }
  fftwf_destroy_plan(Fwd);
  fftwf_destroy_plan(Inv);
  fftwf_free(Time);
  fftwf_free(Spec);
  fftwf_free(H);
  Frames60(State);
}

// ---------------------------------------------------------------------------------
// Time stretch at +8 %, in output blocks of 4096 bytes as the file channel asks.

void BM_OurTempo(benchmark::State& State) {
  WAVEFORMATEX Format{};
  PcmMakeFormat(&Format, 16, 2, Rate);
  const auto& In = Minute16();
  std::vector<int16_t> Out(Frames * 2);
  for (auto _ : State) {
    TMMTempoState* S = TempoCreate(&Format);
    TempoSetTempo(S, 8);
    const auto* Src = reinterpret_cast<const uint8_t*>(In.data());
    auto* Dst = reinterpret_cast<uint8_t*>(Out.data());
    size_t At = 0, Made = 0;
    while (At < In.size() * 2) {
      const int32_t Want = TempoOutputSize(S, 4096);
      const int32_t Read = int32_t(std::min<size_t>(size_t(Want), In.size() * 2 - At));
      Made += size_t(TempoProcess(S, Src + At, Dst + Made, Read));
      At += size_t(Read);
    }
    TempoFree(S);
    benchmark::DoNotOptimize(Out.data());
  }
  Frames60(State);
}

void BM_SoundTouch(benchmark::State& State) {
  const auto& In = MinuteFloat();
  std::vector<float> Out(Frames * 2);
  for (auto _ : State) {
    soundtouch::SoundTouch St;
    St.setSampleRate(Rate);
    St.setChannels(2);
    St.setTempoChange(8);
    size_t Got = 0;
    for (size_t At = 0; At < Frames; At += 1024) {
      St.putSamples(In.data() + 2 * At, uint32_t(std::min<size_t>(1024, Frames - At)));
      Got += St.receiveSamples(Out.data() + 2 * Got, uint32_t(Frames - Got));
    }
    St.flush();
    Got += St.receiveSamples(Out.data() + 2 * Got, uint32_t(Frames - Got));
    benchmark::DoNotOptimize(Out.data());
  }
  Frames60(State);
}

void BM_RubberBand(benchmark::State& State) {
  const auto& In = MinuteFloat();
  std::vector<float> L(Frames), R(Frames), OutL(1024 * 4), OutR(1024 * 4);
  for (size_t K = 0; K < Frames; ++K) L[K] = In[2 * K], R[K] = In[2 * K + 1];
  for (auto _ : State) {
    RubberBand::RubberBandStretcher Rb(Rate, 2, RubberBand::RubberBandStretcher::OptionProcessRealTime, 1 / 1.08);
    for (size_t At = 0; At < Frames; At += 1024) {
      const float* Chan[2] = {L.data() + At, R.data() + At};
      Rb.process(Chan, std::min<size_t>(1024, Frames - At), At + 1024 >= Frames);
      while (Rb.available() > 0) {
        float* OutChan[2] = {OutL.data(), OutR.data()};
        Rb.retrieve(OutChan, std::min<size_t>(size_t(Rb.available()), OutL.size()));
      }
    }
    benchmark::DoNotOptimize(OutL.data());
  }
  Frames60(State);
}

// ---------------------------------------------------------------------------------
// Beat detection over the minute.

void BM_OurBeats(benchmark::State& State) {
  const auto& In = Minute16();
  for (auto _ : State) {
    TMMBPM* D = new TMMBPM;
    for (size_t At = 0; At < Frames; At += 1024)
      D->AddStereoData(In.data() + 2 * At, int32_t(std::min<size_t>(1024, Frames - At) * 4));
    benchmark::DoNotOptimize(D->GetBPM());
    D->Free();
  }
  Frames60(State);
}

// aubio's tempo object, buffer 1024 and hop 512, on the minute made mono.
void BM_Aubio(benchmark::State& State) {
  const auto& In = MinuteFloat();
  std::vector<float> Mono(Frames);
  for (size_t K = 0; K < Frames; ++K) Mono[K] = 0.5f * (In[2 * K] + In[2 * K + 1]);
  for (auto _ : State) {
    aubio_tempo_t* T = new_aubio_tempo("default", 1024, 512, Rate);
    fvec_t* Hop = new_fvec(512);
    fvec_t* Out = new_fvec(2);
    for (size_t At = 0; At + 512 <= Frames; At += 512) {
      std::copy(Mono.begin() + long(At), Mono.begin() + long(At) + 512, Hop->data);
      aubio_tempo_do(T, Hop, Out);
    }
    benchmark::DoNotOptimize(aubio_tempo_get_bpm(T));
    del_fvec(Out);
    del_fvec(Hop);
    del_aubio_tempo(T);
  }
  Frames60(State);
}

}  // namespace

BENCHMARK(BM_OurComplex)->Name("fft_complex/ours")->Arg(8)->Arg(10)->Arg(12);
BENCHMARK(BM_FftwComplex)->Name("fft_complex/fftw")->Arg(8)->Arg(10)->Arg(12);
BENCHMARK(BM_OurReal)->Name("fft_real/ours")->Arg(9)->Arg(11)->Arg(12);
BENCHMARK(BM_FftwReal)->Name("fft_real/fftw")->Arg(9)->Arg(11)->Arg(12);
BENCHMARK(BM_FftwRealOutOfPlace)->Name("fft_real/fftw_out_of_place")->Arg(9)->Arg(11)->Arg(12);
BENCHMARK(BM_OurFilter)->Name("filter_stereo_minute/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftwFilter)->Name("filter_stereo_minute/fftw_ola")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurTempo)->Name("tempo_plus8_stereo_minute/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundTouch)->Name("tempo_plus8_stereo_minute/soundtouch")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RubberBand)->Name("tempo_plus8_stereo_minute/rubberband_rt")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurBeats)->Name("beats_stereo_minute/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aubio)->Name("beats_stereo_minute/aubio")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!peerratio::Initialize(argc, argv)) return 1;
  peerratio::TReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintNamedPairs();
  benchmark::Shutdown();
  return 0;
}
