#pragma once
// References for the software mixers' output, shared by the tests of the wave-interface bridge
// and of the real-time driver: sources read through the resample library as the mixers read
// them, summed and clipped by the component set's clip routine; comparisons aligned on the
// first sample heard; sox run on the test's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/DrvMix.h"
#include "drivers/Resampler.h"
#include "platform/sound/SoundTestSupport.h"

namespace mixtest {

// The data of a WAV file as bytes (any sample size).
inline std::string WaveBytes(const soundtest::TWave& W) {
  return std::string(reinterpret_cast<const char*>(W.Samples.data()), W.Samples.size() * 2);
}

// Runs a command line; false when it failed.
inline bool Shell(const std::string& Command) { return std::system((Command + " 2>/dev/null").c_str()) == 0; }

// The RMS amplitude that "sox File -n stat" reports; -1 when it reports none.
inline double SoxRms(const std::string& File) {
  FILE* P = popen(("sox " + File + " -n stat 2>&1").c_str(), "r");
  if (!P) return -1;
  double Rms = -1;
  char Line[256];
  while (std::fgets(Line, sizeof(Line), P))
    if (std::strncmp(Line, "RMS     amplitude:", 18) == 0) Rms = std::atof(Line + 18);
  pclose(P);
  return Rms;
}

// Index of the first sample of S whose magnitude exceeds 104; -1 when there is none.
inline int64_t FirstHeard(const std::vector<int16_t>& S) {
  for (size_t I = 0; I < S.size(); ++I)
    if (S[I] > 104 || S[I] < -104) return int64_t(I);
  return -1;
}

// Whether Out holds Ref, aligned on the first heard sample of each.
inline ::testing::AssertionResult HoldsExactly(const std::vector<int16_t>& Out, const std::vector<int16_t>& Ref) {
  const int64_t O = FirstHeard(Out), R = FirstHeard(Ref);
  if (O < 0 || R < 0) return ::testing::AssertionFailure() << "nothing heard";
  if (O < R || (O - R) % 2 != 0) return ::testing::AssertionFailure() << "heard at " << O << ", expected after " << R;
  const size_t At = size_t(O - R);
  if (Out.size() - At < Ref.size()) return ::testing::AssertionFailure() << "cut short";
  const auto Diff = std::mismatch(Ref.begin(), Ref.end(), Out.begin() + std::ptrdiff_t(At));
  if (Diff.first != Ref.end())
    return ::testing::AssertionFailure() << "differs at sample " << (Diff.first - Ref.begin()) << ": " << *Diff.second
                                         << " for " << *Diff.first;
  return ::testing::AssertionSuccess();
}

// A 16-bit stereo source as the bridge mixes it: read through the resampler at Step from its
// start, once per output frame, scaled by Q14 gains.
struct TVoice {
  std::vector<int16_t> Samples;
  uint32_t Step = 32768;
  int32_t Left = 16384, Right = 16384;
};

inline std::vector<int16_t> MixReference(const std::vector<TVoice>& Voices, size_t Frames) {
  EXPECT_TRUE(Resampler::ResamplerInit());
  std::vector<int32_t> Acc(Frames * 2, 0);
  for (const TVoice& V : Voices) {
    const int64_t F = int64_t(V.Samples.size() / 2);
    void* Instance = nullptr;
    EXPECT_EQ(Resampler::ResampleCreateInstance(&Instance, int32_t(F)), 0);
    int64_t P = 0;
    for (size_t K = 0; K < Frames && (P >> 15) < F; ++K, P += V.Step) {
      int64_t Pos = P;
      int32_t Values[2] = {0, 0};
      Resampler::ResampleProcess(Instance, V.Samples.data(), &Pos, Values, int32_t(V.Step), 1, 2);
      Acc[2 * K] += int32_t((int64_t(Values[0]) * V.Left) >> 14);
      Acc[2 * K + 1] += int32_t((int64_t(Values[1]) * V.Right) >> 14);
    }
    Resampler::ResampleDestroyInstance(Instance);
  }
  std::vector<int16_t> Out(Frames * 2);
  MixClipStereo16(Acc.data(), Out.data(), uint32_t(Frames * 8), 16384, 16384);
  return Out;
}

}  // namespace mixtest
