#pragma once
// Shared by the wave-interface bridge's tests: a private registry and output folder per test on
// virtual time, the bridge loaded as its binding loads it ("Ostrevi.DRV" beside the tests), and
// its engines and buffers reached through the table each engine handle carries.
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
#include "comps/drivers/MixReference.h"
#include "devices/Layer.h"
#include "drivers/DrvMix.h"
#include "drivers/MMEDriver.h"
#include "drivers/Resampler.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Library.h"
#include "win/SysInfo.h"

namespace ostrevitest {

using namespace mixtest;

using soundtest::Pcm;

class TOstreviTest : public soundtest::TFileDeviceTest {
 protected:
  void TearDown() override {
    Unload();
    SetPlatformWindows98(false);
    TFileDeviceTest::TearDown();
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
  HMODULE FLibrary = nullptr;
  HRESULT (*Create)(int32_t, int32_t, int32_t, BOOL, TSoundEngineCopy**) = nullptr;
  int32_t (*DeviceCount)() = nullptr;
  HRESULT (*DeviceName)(int32_t, char*) = nullptr;
  HRESULT (*DeviceLatency)(int32_t, int32_t, int32_t, int32_t*) = nullptr;
};

// A deck of the engine on the bridge's "MME" driver: the engine's settings in the test's folder,
// the driver registry and the binding ended with the test.
class TOstreviDeckTest : public TOstreviTest {
 protected:
  void SetUp() override {
    TOstreviTest::SetUp();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    MMEDriverDone();
    TOstreviTest::TearDown();
  }
};

}  // namespace ostrevitest
