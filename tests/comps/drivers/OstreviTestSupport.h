#pragma once
// Shared by the wave-interface bridge's tests: a private registry and output folder per test on
// virtual time, the bridge loaded as its binding loads it ("Ostrevi.DRV" beside the tests), its
// engines and buffers reached through the table each engine handle carries, and a reference of
// its mixing built from the resample library and the component set's clip routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ostrevi.h"
#include "devices/Layer.h"
#include "drivers/DrvMix.h"
#include "drivers/Resampler.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Library.h"
#include "win/SysInfo.h"

namespace ostrevitest {

inline WAVEFORMATEX Pcm(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = Channels;
  F.nSamplesPerSec = Rate;
  F.nBlockAlign = WORD(Channels * Bits / 8);
  F.nAvgBytesPerSec = Rate * F.nBlockAlign;
  F.wBitsPerSample = Bits;
  return F;
}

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
    return ::testing::AssertionFailure() << "differs at sample " << (Diff.first - Ref.begin()) << ": "
                                         << *Diff.second << " for " << *Diff.first;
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

class TOstreviTest : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    FClock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    Unload();
    SetPlatformWindows98(false);
    FClock.reset();
    TSoundTest::TearDown();
  }

  void Load() {
    FLibrary = LoadLibrary("Ostrevi.DRV");
    ASSERT_NE(FLibrary, nullptr);
    Create = Proc<decltype(Create)>("WOSCreate");
    DeviceCount = Proc<decltype(DeviceCount)>("WOSGetDeviceCount");
    DeviceName = Proc<decltype(DeviceName)>("WOSGetDeviceName");
    DeviceLatency = Proc<decltype(DeviceLatency)>("WOSGetDeviceLatency");
  }
  // Engines still open are closed by the library's end; the file device's output is complete.
  void Unload() {
    if (FLibrary) FreeLibrary(FLibrary);
    FLibrary = nullptr;
  }
  template <class T>
  T Proc(const char* Name) {
    auto P = reinterpret_cast<T>(GetProcAddress(FLibrary, Name));
    EXPECT_NE(P, nullptr) << Name;
    return P;
  }

  TSoundEngineCopy* Engine(int32_t Blocks = 4, int32_t BlockSize = 1024, int32_t Index = 0) {
    TSoundEngineCopy* E = nullptr;
    EXPECT_EQ(Create(Index, Blocks, BlockSize, FALSE, &E), 0);
    return E;
  }
  static ostrevi::TEngine* Inside(TSoundEngineCopy* E) { return static_cast<ostrevi::TEngine*>(E->Engine); }

  TSoundBufferHandle* Buffer(TSoundEngineCopy* E, const WAVEFORMATEX& Format, DWORD Bytes, DWORD Flags = 0,
                             HRESULT* Result = nullptr) {
    WAVEFORMATEX F = Format;
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), Flags, Bytes, 0, &F};
    TSoundBufferHandle* B = nullptr;
    const HRESULT R = E->Table.CreateBuffer(E, &Desc, &B);
    if (Result)
      *Result = R;
    else
      EXPECT_EQ(R, 0);
    return B;
  }
  // A buffer holding Data, as a program fills one.
  TSoundBufferHandle* Holding(TSoundEngineCopy* E, const WAVEFORMATEX& Format, const std::string& Data) {
    TSoundBufferHandle* B = Buffer(E, Format, DWORD(Data.size()));
    void *P1 = nullptr, *P2 = nullptr;
    DWORD L1 = 0, L2 = 0;
    EXPECT_EQ(E->Table.BLock(B, 0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER), 0);
    EXPECT_EQ(L1, Data.size());
    std::memcpy(P1, Data.data(), Data.size());
    EXPECT_EQ(E->Table.BUnlock(B, P1, L1, P2, L2, 1), 0);
    return B;
  }
  DWORD Status(TSoundEngineCopy* E, TSoundBufferHandle* B) {
    DWORD S = 99;
    EXPECT_EQ(E->Table.BGetStatus(B, &S), 0);
    return S;
  }
  std::pair<DWORD, DWORD> Cursors(TSoundEngineCopy* E, TSoundBufferHandle* B) {
    DWORD P = 0, W = 0;
    EXPECT_EQ(E->Table.BGetPosition(B, &P, &W), 0);
    return {P, W};
  }

  // A WAV file made by sox without dither (its arguments after the output name), read back.
  soundtest::TWave Sox(const std::string& Name, const std::string& Format, const std::string& Effects) {
    EXPECT_TRUE(Shell("sox -D -n " + Format + " " + FFolder / Name + " " + Effects));
    return soundtest::ReadWave(FFolder / Name);
  }

  // The output of the run that has ended, kept as KeepAs in the test's folder when named; the
  // device's folder is emptied for the next run.
  soundtest::TWave Output(const std::string& KeepAs = "") {
    soundtest::TWave W = soundtest::LargestWave(FFolder / "out");
    std::error_code Ignored;
    if (!KeepAs.empty())
      for (const auto& E : std::filesystem::directory_iterator(FFolder / "out", Ignored))
        if (E.file_size() == W.FileSize) std::filesystem::copy_file(E.path(), FFolder / KeepAs, Ignored);
    std::filesystem::remove_all(FFolder / "out", Ignored);
    return W;
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
  HMODULE FLibrary = nullptr;
  HRESULT (*Create)(int32_t, int32_t, int32_t, BOOL, TSoundEngineCopy**) = nullptr;
  int32_t (*DeviceCount)() = nullptr;
  HRESULT (*DeviceName)(int32_t, char*) = nullptr;
  HRESULT (*DeviceLatency)(int32_t, int32_t, int32_t, int32_t*) = nullptr;
};

}  // namespace ostrevitest
