// ResampleProcess and the context's life, through the library's exports.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "Resample.h"
#include "ResampleTable.h"

namespace {

std::atomic<bool> FailNothrowNew{false};

// The arithmetic as the converter is described, one tap at a time, with 32-bit wrapping sums:
// the oracle for the library's faster walk.
std::vector<int32_t> Reference(const std::vector<int16_t>& Ring, int32_t Frames, int64_t Pos, int32_t Step,
                               int32_t Channels) {
  if (Step < 1) Step = 1;
  if (Step > RESAMPLE_MAX_STEP) Step = RESAMPLE_MAX_STEP;
  const int32_t Gain = Step <= 32768 ? 32440 : int32_t(1062993920LL / Step);
  int64_t e = (((int64_t(1) << 30) / Step) * 256) >> 15;
  const int32_t E = int32_t(std::min<int64_t>(e, 256) * 128);
  const int32_t N = int32_t(Pos >> 15), Phi = int32_t(Pos & 0x7FFF);
  auto Tap = [](int32_t P) { return resample::Coefficients[P >> 7] + ((resample::Deltas[P >> 7] * (P & 127)) >> 7); };
  std::vector<int32_t> Out(Channels);
  for (int32_t C = 0; C < Channels; ++C) {
    uint32_t Acc1 = 0, Acc2 = 0;
    int32_t K = N;
    for (int32_t P = (Phi * int64_t(E)) >> 15; P < 2560 * 128; P += E) {
      Acc1 += uint32_t((Tap(P) * Ring[K * Channels + C]) >> 8);
      K = K == 0 ? Frames - 1 : K - 1;
    }
    K = (N + 1) % Frames;
    for (int32_t P = Phi == 0 ? E : (E * int64_t((-Phi) & 0x7FFF)) >> 15; P < 2560 * 128; P += E) {
      Acc2 += uint32_t((Tap(P) * Ring[K * Channels + C]) >> 8);
      K = (K + 1) % Frames;
    }
    Out[C] = int32_t(uint32_t(int32_t(Acc1 + Acc2) >> 7) * uint32_t(Gain)) >> 15;
  }
  return Out;
}

struct Resampler {
  void* Ctx = nullptr;
  explicit Resampler(int32_t Frames) { EXPECT_EQ(ResampleCreateInstance(&Ctx, Frames), 0); }
  ~Resampler() { ResampleDestroyInstance(Ctx); }
  std::vector<int32_t> Run(const std::vector<int16_t>& Ring, int64_t Pos, int32_t Step, int32_t Channels,
                           int32_t Direction = 1) {
    std::vector<int32_t> Out(std::max(Channels, 1), -7);
    const int64_t Before = Pos;
    EXPECT_EQ(ResampleProcess(Ctx, Ring.data(), &Pos, Out.data(), Step, Direction, Channels), 0);
    EXPECT_EQ(Pos, Before);  // the caller moves the position, never the library
    Out.resize(std::max(Channels, 0));
    return Out;
  }
};

std::vector<int16_t> Noise(size_t Samples, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::uniform_int_distribution<int> D(-32768, 32767);
  std::vector<int16_t> V(Samples);
  for (auto& S : V) S = int16_t(D(Gen));
  return V;
}

}  // namespace

// Replaced for the whole test program so that allocation failure can be simulated; otherwise it
// behaves as the standard one (and pairs with the standard delete).
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  if (FailNothrowNew) return nullptr;
  try {
    return ::operator new(Size);
  } catch (...) {
    return nullptr;
  }
}

TEST(ResampleProcess, ConstantInputComesOutAtNinetyNinePercent) {
  for (int16_t X : {int16_t(10000), int16_t(32767), int16_t(-20000)}) {
    const double Expected = X * 32440.0 / 32768.0;
    std::vector<int16_t> Ring(64 * 2, X);
    Resampler R(64);
    for (int32_t Phi = 0; Phi < 32768; Phi += 7) {
      const auto Out = R.Run(Ring, (int64_t(20) << 15) | Phi, 32768, 2);
      // Each tap's interpolation and product round down: a little under, never over.
      ASSERT_NEAR(Out[0], Expected, 2 + std::abs(X) / 1000.0) << X << " at phase " << Phi;
      ASSERT_EQ(Out[0], Out[1]);
    }
  }
}

TEST(ResampleProcess, ConstantInputKeepsItsLevelAtEveryStep) {
  // Above unity the filter stretches and the gain falls with it; the level stays near 0.99.
  std::vector<int16_t> Ring(20000, 10000);
  Resampler R(20000);
  for (int32_t Step : {1, 16384, 30106, 32768, 35666, 65536, 131072, RESAMPLE_MAX_STEP}) {
    for (int32_t Phi : {0, 1, 12345, 32767}) {
      const auto Out = R.Run(Ring, (int64_t(10000) << 15) | Phi, Step, 1);
      EXPECT_NEAR(Out[0], 9899, 99) << "step " << Step << " phase " << Phi;
    }
  }
}

TEST(ResampleProcess, SingleSampleResponse) {
  struct Case {
    int32_t Frames, ImpulseAt;
    int64_t Pos;
    int32_t Expected;
  } Cases[] = {
      {64, 30, int64_t(30) << 15, 8955},  // the centre tap
      {64, 31, int64_t(30) << 15, 890},   // one frame ahead: the future wing's first tap
      {64, 29, int64_t(30) << 15, 890},   // one frame behind: the past wing's second tap
      {64, 0, int64_t(63) << 15, 890},    // the future wing wraps from the last frame to frame 0
      {64, 63, int64_t(0) << 15, 890},    // the past wing wraps from frame 0 to the last frame
  };
  for (const auto& C : Cases) {
    std::vector<int16_t> Ring(C.Frames * 2, 0);
    Ring[C.ImpulseAt * 2] = 10000;
    Resampler R(C.Frames);
    const auto Out = R.Run(Ring, C.Pos, 32768, 2);
    EXPECT_EQ(Out[0], C.Expected) << "impulse at " << C.ImpulseAt << ", frame " << (C.Pos >> 15);
    EXPECT_EQ(Out[1], 0);
  }
}

TEST(ResampleProcess, StepsBelowOneActAsOne) {
  const auto Ring = Noise(300 * 2, 1);
  Resampler R(300);
  for (int64_t Pos : {int64_t(0), (int64_t(150) << 15) + 9999, (int64_t(299) << 15) + 32767}) {
    const auto One = R.Run(Ring, Pos, 1, 2);
    EXPECT_EQ(R.Run(Ring, Pos, 0, 2), One);
    EXPECT_EQ(R.Run(Ring, Pos, -5, 2), One);
    EXPECT_EQ(R.Run(Ring, Pos, INT32_MIN, 2), One);
    EXPECT_EQ(R.Run(Ring, Pos, 32768, 2), One);  // up to unity the filter does not change
  }
}

TEST(ResampleProcess, HugeStepsAreBoundedAndFinish) {
  // Past a 256-fold speed-up the filter step would reach zero and the wing walk would not end.
  const auto Ring = Noise(9000 * 2, 2);
  Resampler R(9000);
  const int64_t Pos = (int64_t(4000) << 15) + 1234;
  const auto AtLimit = R.Run(Ring, Pos, RESAMPLE_MAX_STEP, 2);
  EXPECT_EQ(AtLimit, Reference(Ring, 9000, Pos, RESAMPLE_MAX_STEP, 2));
  for (int32_t Step : {RESAMPLE_MAX_STEP + 1, 1 << 24, INT32_MAX}) EXPECT_EQ(R.Run(Ring, Pos, Step, 2), AtLimit);
  EXPECT_NE(R.Run(Ring, Pos, RESAMPLE_MAX_STEP - 200000, 2), AtLimit);
}

TEST(ResampleProcess, MatchesTheTapByTapArithmetic) {
  // Steps across the filter's regimes, rings shorter than the filter, wrap at both ends, odd channel
  // counts, and full-scale noise so that every rounding shows.
  const int32_t Steps[] = {1, 7000, 16384, 30106, 32767, 32768, 32769, 35666, 49152, 65536, 100000, 262144};
  const int32_t RingFrames[] = {1, 2, 5, 19, 20, 21, 40, 333};
  std::mt19937 Gen(3);
  for (int32_t F : RingFrames) {
    for (int32_t Channels : {1, 2, 3}) {
      const auto Ring = Noise(size_t(F) * Channels, F * 10 + Channels);
      Resampler R(F);
      for (int32_t Step : Steps) {
        // The ring's ends, the frames where the filter just fits inside it, and anywhere.
        const int32_t At[] = {0, F - 1, 9, F - 10, F - 11, int32_t(Gen() % F), int32_t(Gen() % F)};
        for (int32_t N : At) {
          if (N < 0 || N >= F) continue;
          for (int32_t Phi : {0, 127, 128, 32767, int32_t(Gen() & 0x7FFF)}) {
            const int64_t Pos = (int64_t(N) << 15) | Phi;
            ASSERT_EQ(R.Run(Ring, Pos, Step, Channels), Reference(Ring, F, Pos, Step, Channels))
                << "frames " << F << " channels " << Channels << " step " << Step << " pos " << Pos;
          }
        }
      }
    }
  }
}

TEST(ResampleProcess, DirectionDoesNotChangeTheValue) {
  const auto Ring = Noise(100 * 2, 4);
  Resampler R(100);
  for (int32_t Step : {20000, 32768, 70000}) {
    const int64_t Pos = (int64_t(50) << 15) + 777;
    const auto Forward = R.Run(Ring, Pos, Step, 2, 1);
    EXPECT_EQ(R.Run(Ring, Pos, Step, 2, -1), Forward);
    EXPECT_EQ(R.Run(Ring, Pos, Step, 2, 0), Forward);
  }
}

TEST(ResampleProcess, NoChannelsWritesNothing) {
  const auto Ring = Noise(16, 5);
  Resampler R(16);
  for (int32_t Channels : {0, -1, INT32_MIN}) {
    int32_t Out[2] = {-7, -7};
    int64_t Pos = (int64_t(3) << 15) + 5;
    EXPECT_EQ(ResampleProcess(R.Ctx, Ring.data(), &Pos, Out, 32768, 1, Channels), 0);
    EXPECT_EQ(Out[0], -7);
    EXPECT_EQ(Out[1], -7);
    EXPECT_EQ(Pos, (int64_t(3) << 15) + 5);
  }
}

// The converter as a filter, written out in the test: at a position of the ring, the sum of
// the frames around it, each weighed by a Kaiser-windowed sinc low-pass (cut-off 29643/32768
// of the input's Nyquist frequency, beta 9, ten frames to each side) at its distance, the
// filter widened and its gain lowered as far as the step exceeds unity; in floating point.
double DirectForm(const std::vector<int16_t>& Ring, int32_t Frames, int64_t Pos, int32_t Step, int32_t Channel) {
  auto I0 = [](double X) {
    double Term = 1, Sum = 1;
    for (int K = 1; K < 60; ++K) {
      Term *= (X / 2) * (X / 2) / (double(K) * K);
      Sum += Term;
    }
    return Sum;
  };
  const double Fc = 29643.0 / 32768.0;
  auto Tap = [&](double Distance) {
    if (Distance >= 2520.0 / 256) return 0.0;
    const double X = Fc * Distance;
    const double Sinc = X == 0 ? 1.0 : std::sin(M_PI * X) / (M_PI * X);
    const double R = Distance * 256 / 2559;
    return Fc * Sinc * I0(9.0 * std::sqrt(1.0 - R * R)) / I0(9.0);
  };
  // Below unity the filter keeps its width; above it, it widens with the step (in 256ths of
  // its width) and its gain falls with the step.
  const double Stretch = std::min(256.0, std::floor(256.0 * 32768 / Step)) / 256;
  const double Gain = std::min(1.0, 32768.0 / Step) * (32440.0 / 32768.0);
  const double Where = double(Pos) / 32768.0;
  const int64_t N = Pos >> 15, Reach = int64_t(10 / Stretch) + 2;
  double Sum = 0;
  for (int64_t K = N - Reach; K <= N + Reach; ++K) {
    const int64_t At = ((K % Frames) + Frames) % Frames;
    Sum += Tap(std::abs(Where - double(K)) * Stretch) * Ring[size_t(At) * 2 + size_t(Channel)];
  }
  return Sum * Gain;
}

TEST(ResampleProcess, AConversionStaysWithinTheFiltersRounding) {
  // A stereo conversion through the ring at the rates callers use, the position advanced as they
  // advance it: every value lies within 16 steps of the filter written out above (its taps are
  // rounded to 16 bits, and each interpolation, product and sum rounds down).
  const int32_t Frames = 4410;
  std::vector<int16_t> Ring(Frames * 2);
  std::mt19937 Gen(6);
  for (int32_t K = 0; K < Frames; ++K) {
    Ring[K * 2] = int16_t(20000 * std::sin(K * 0.0712) + int(Gen() % 2001) - 1000);
    Ring[K * 2 + 1] = int16_t(Gen());
  }
  Resampler R(Frames);
  for (int32_t Step : {30106, 32768, 35666, 16384, 65536, 3 * 65536}) {
    int64_t Pos = 0;
    double Worst = 0;
    for (int M = 0; M < 6000; ++M) {
      int32_t Out[2];
      ResampleProcess(R.Ctx, Ring.data(), &Pos, Out, Step, 1, 2);
      for (int32_t C = 0; C < 2; ++C)
        Worst = std::max(Worst, std::abs(Out[C] - DirectForm(Ring, Frames, Pos, Step, C)));
      Pos = (Pos + Step) % (int64_t(Frames) << 15);
    }
    EXPECT_LT(Worst, 16.0) << "step " << Step;
  }
}

TEST(ResampleInstance, CreateAndDestroy) {
  void* Ctx = reinterpret_cast<void*>(0x1234);
  FailNothrowNew = true;
  const int32_t Failed = ResampleCreateInstance(&Ctx, 100);
  FailNothrowNew = false;
  EXPECT_EQ(Failed, RESAMPLE_ERR_NOMEM);
  EXPECT_EQ(Ctx, reinterpret_cast<void*>(0x1234));

  Ctx = nullptr;
  ASSERT_EQ(ResampleCreateInstance(&Ctx, 100), 0);
  EXPECT_NE(Ctx, nullptr);
  EXPECT_EQ(ResampleDestroyInstance(Ctx), 0);
  EXPECT_EQ(ResampleDestroyInstance(nullptr), 0);
}

TEST(ResampleProcess, OutOfContractArgumentsStayInsideTheRing) {
  // A position outside the ring is read modulo the ring; a ring of no frames gives silence; no
  // context does nothing. None of them reads outside the caller's memory.
  const auto Ring = Noise(50 * 2, 7);
  Resampler R(50);
  const int64_t Inside = (int64_t(12) << 15) + 4321;
  const auto Expected = R.Run(Ring, Inside, 40000, 2);
  EXPECT_EQ(R.Run(Ring, Inside + (int64_t(50) << 15), 40000, 2), Expected);
  EXPECT_EQ(R.Run(Ring, Inside - (int64_t(150) << 15), 40000, 2), Expected);

  Resampler Empty(0);
  EXPECT_EQ(Empty.Run(Ring, 0, 32768, 2), (std::vector<int32_t>{0, 0}));

  int32_t Out[2] = {-7, -7};
  int64_t Pos = 0;
  EXPECT_EQ(ResampleProcess(nullptr, Ring.data(), &Pos, Out, 32768, 1, 2), 0);
  EXPECT_EQ(Out[0], -7);
}
