// The converter as its callers use it: loaded by name at run time, one call per output frame,
// the position advanced by the caller. Measures what a listener would hear: the noise and
// distortion on a 1 kHz sine, and how much of a sweep above the new Nyquist frequency folds back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Resample.h"
#include "SineFit.h"
#include "win/Library.h"

namespace {

struct Converter {
  HMODULE Module = nullptr;
  TResampleCreateInstance Create = nullptr;
  TResampleProcess Process = nullptr;
  TResampleDestroyInstance Destroy = nullptr;

  Converter() {
    Module = LoadLibrary("resample.dll");
    if (!Module) return;
    Create = reinterpret_cast<TResampleCreateInstance>(GetProcAddress(Module, "ResampleCreateInstance"));
    Process = reinterpret_cast<TResampleProcess>(GetProcAddress(Module, "ResampleProcess"));
    Destroy = reinterpret_cast<TResampleDestroyInstance>(GetProcAddress(Module, "ResampleDestroyInstance"));
  }
  ~Converter() {
    if (Module) FreeLibrary(Module);
  }
  bool Bound() const { return Create && Process && Destroy; }

  // Count stereo output frames from a stereo ring, starting at frame Start.
  std::vector<int32_t> Run(const std::vector<int16_t>& Ring, int32_t Step, int64_t Start, size_t Count) const {
    const int32_t Frames = int32_t(Ring.size() / 2);
    void* Ctx = nullptr;
    EXPECT_EQ(Create(&Ctx, Frames), 0);
    std::vector<int32_t> Out(Count * 2);
    int64_t Pos = Start << 15;
    const int64_t End = int64_t(Frames) << 15;
    for (size_t M = 0; M < Count; ++M) {
      Process(Ctx, Ring.data(), &Pos, &Out[M * 2], Step, 1, 2);
      Pos += Step;
      if (Pos >= End) Pos -= End;
    }
    EXPECT_EQ(Destroy(Ctx), 0);
    return Out;
  }
};

// Frames of a stereo ring holding F(k) on the left and its negation on the right.
template <typename Fn>
std::vector<int16_t> StereoRing(int32_t Frames, Fn F) {
  std::vector<int16_t> Ring(size_t(Frames) * 2);
  for (int32_t K = 0; K < Frames; ++K) {
    const int16_t V = int16_t(std::lround(F(K)));
    Ring[size_t(K) * 2] = V;
    Ring[size_t(K) * 2 + 1] = int16_t(-V);
  }
  return Ring;
}

constexpr double Amplitude = 16384;  // -6 dBFS

}  // namespace

TEST(ResampleQuality, SineComesThroughClean) {
  const Converter C;
  ASSERT_TRUE(C.Bound()) << "resample.dll did not load by name";
  struct Case {
    const char* Name;
    int32_t InRate, Step;
    double MinSnr;
  } Cases[] = {
      {"44100 -> 48000", 44100, 30106, 75},
      {"48000 -> 44100", 48000, 35666, 75},
      {"step 0.5", 44100, 16384, 75},
      {"step 2.0", 44100, 65536, 75},
  };
  for (const auto& T : Cases) {
    // One second of input is a whole number of periods, so the ring wraps without a seam.
    const auto Ring =
        StereoRing(T.InRate, [&](int32_t K) { return Amplitude * std::sin(2 * M_PI * 1000.0 * K / T.InRate); });
    const size_t Count = 48000;
    const auto Out = C.Run(Ring, T.Step, 0, Count);
    const double W = 2 * M_PI * 1000.0 * T.Step / 32768.0 / T.InRate;
    const double Left = resample_quality::SineSnr(Out.data(), 0, Count, 2, W);
    const double Right = resample_quality::SineSnr(Out.data() + 1, 0, Count, 2, W);
    std::printf("1 kHz sine, %s: SNR %.1f dB (right channel %.1f dB)\n", T.Name, Left, Right);
    EXPECT_GT(Left, T.MinSnr) << T.Name;
    EXPECT_GT(Right, T.MinSnr) << T.Name;
  }
}

TEST(ResampleQuality, SweepAboveTheNewNyquistIsHeldBack) {
  const Converter C;
  ASSERT_TRUE(C.Bound()) << "resample.dll did not load by name";
  struct Case {
    const char* Name;
    int32_t InRate, Step;
    double MaxAliasDb;
  } Cases[] = {
      {"48000 -> 44100", 48000, 35666, -18},
      {"step 2.0", 44100, 65536, -28},
  };
  for (const auto& T : Cases) {
    // A linear sweep from the new Nyquist frequency up to just below the old one, over two seconds.
    const double NewNyquist = T.InRate * 16384.0 / T.Step, OldNyquist = T.InRate / 2.0;
    const double F0 = NewNyquist, F1 = 0.995 * OldNyquist;
    const int32_t Frames = 2 * T.InRate;
    const double Seconds = double(Frames) / T.InRate;
    const auto Ring = StereoRing(Frames, [&](int32_t K) {
      const double S = double(K) / T.InRate;
      return Amplitude * std::sin(2 * M_PI * (F0 * S + (F1 - F0) * S * S / (2 * Seconds)));
    });
    // Away from the ring's seam, so that only the sweep is heard.
    const int64_t Margin = 200;
    const size_t Count = size_t(((Frames - 2 * Margin) * int64_t(32768)) / T.Step);
    const auto Out = C.Run(Ring, T.Step, Margin, Count);
    double In = 0, Folded = 0;
    for (int32_t K = int32_t(Margin); K < Frames - Margin; ++K) In += double(Ring[size_t(K) * 2]) * Ring[size_t(K) * 2];
    for (size_t M = 0; M < Count; ++M) Folded += double(Out[M * 2]) * Out[M * 2];
    const double AliasDb = 10 * std::log10((Folded / double(Count)) / (In / double(Frames - 2 * Margin)));
    std::printf("sweep %.0f to %.0f Hz, %s: aliasing %.1f dB\n", F0, F1, T.Name, AliasDb);
    EXPECT_LT(AliasDb, T.MaxAliasDb) << T.Name;
  }
}
