#pragma once
// Shared by the real-time driver's tests: a private registry and output folder per test on
// virtual time, simulated GSIF cards configured as an installer would, the driver reached as a
// program reaches it ("\\.\Helvarn" and DeviceIoControl), and the card's output read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KernelHelpers.h"
#include "drivers/KrnlIoctl.h"
#include "ntkernel/Gsif.h"
#include "ntkernel/Wdm.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Devices.h"
#include "win/Files.h"
#include "win/Registry.h"

namespace kerneltest {

// A simulated card, as HKCU "Software\Drennic\Sound\GSIF\<n>" describes it.
struct TCard {
  std::string Name = "Sim";
  std::string File = "simgsif.sys";
  DWORD Channels = 2;
  DWORD Rates = GsifRateFlag44100;
  DWORD Format = 16;
  DWORD Caps = 0;
  DWORD BufferBytes = 0;
  DWORD BlockFrames = 128;
  DWORD ShortForm = 0;
  DWORD Version = 0x10070;
  std::string Output = "file";
};

inline void WriteDword(HKEY Root, const std::string& Key, const char* Name, DWORD Value) {
  HKEY K = nullptr;
  ASSERT_EQ(RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr), ERROR_SUCCESS);
  RegSetValueEx(K, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(K);
}

inline void WriteText(HKEY Root, const std::string& Key, const char* Name, const std::string& Value) {
  HKEY K = nullptr;
  ASSERT_EQ(RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr), ERROR_SUCCESS);
  RegSetValueEx(K, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(K);
}

// -1 when the value is missing.
inline int64_t ReadDword(HKEY Root, const std::string& Key, const char* Name) {
  HKEY K = nullptr;
  if (RegOpenKeyEx(Root, Key.c_str(), 0, KEY_READ, &K) != ERROR_SUCCESS) return -1;
  DWORD V = 0, Type = 0, Size = 4;
  const LONG R = RegQueryValueEx(K, Name, nullptr, &Type, reinterpret_cast<BYTE*>(&V), &Size);
  RegCloseKey(K);
  return R == ERROR_SUCCESS && Type == REG_DWORD ? int64_t(V) : -1;
}

inline void ConfigureCard(int N, const TCard& C) {
  const std::string Key = "Software\\Drennic\\Sound\\GSIF\\" + std::to_string(N);
  WriteText(HKEY_CURRENT_USER, Key, "Name", C.Name);
  WriteText(HKEY_CURRENT_USER, Key, "File", C.File);
  WriteText(HKEY_CURRENT_USER, Key, "Output", C.Output);
  for (auto [Name, V] : {std::pair<const char*, DWORD>{"Channels", C.Channels},
                         {"Rates", C.Rates},
                         {"Format", C.Format},
                         {"Caps", C.Caps},
                         {"BufferBytes", C.BufferBytes},
                         {"BlockFrames", C.BlockFrames},
                         {"ShortForm", C.ShortForm},
                         {"Version", C.Version}})
    WriteDword(HKEY_CURRENT_USER, Key, Name, V);
}

// The driver's per-device values, as the clients write them.
inline std::string DeviceKey(const std::string& File) { return "Software\\Drennic\\Helvarn\\" + File; }

// The driver's linear interpolation, written out from its formula: frames from position P
// (Q15) by Step, wrapping (keeping the fraction) or backward as the buffer plays.
inline std::vector<int16_t> Linear(const std::vector<int16_t>& S, int64_t P, int64_t Step, int Frames, bool Forward,
                                   bool Loops) {
  const int64_t F = int64_t(S.size() / 2);
  std::vector<int16_t> Out;
  while (int(Out.size() / 2) < Frames) {
    const int64_t K = P >> 15;
    if (Forward ? K >= F : K <= 0) {
      P = Forward ? (P & 0x7FFF) : ((F - 1) << 15);
      if (!Loops) break;
      continue;
    }
    const int32_t Fr = int32_t(P & 0x7FFF);
    for (int C = 0; C < 2; ++C) {
      const int32_t X = S[size_t(2 * K + C)], Y = S[size_t(2 * ((K + 1) % F) + C)];
      Out.push_back(int16_t(((Y - X) * Fr >> 15) + X));
    }
    P = Forward ? P + Step : P - Step;
  }
  return Out;
}

// The frames of channels First and First + 1 of an interleaved wave.
inline std::vector<int16_t> Pair(const soundtest::TWave& W, int First) {
  std::vector<int16_t> Out;
  for (int64_t F = 0; F < W.Frames(); ++F) {
    Out.push_back(W.Samples[size_t(F * W.Channels + First)]);
    Out.push_back(W.Samples[size_t(F * W.Channels + First + 1)]);
  }
  return Out;
}

// Where Part starts inside Whole, aligned on the first sample whose magnitude exceeds 104; -1
// when it is not found.
inline int64_t Find(const std::vector<int16_t>& Whole, const std::vector<int16_t>& Part, size_t Length) {
  Length = std::min(Length, Part.size());
  auto It = std::search(Whole.begin(), Whole.end(), Part.begin(), Part.begin() + std::ptrdiff_t(Length));
  return It == Whole.end() ? -1 : It - Whole.begin();
}

class TKernelTest : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    soundtest::SetSetting("Output", "null");
    soundtest::SetSetting("OutputFolder", FFolder / "out");
    FClock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    CloseDevice();
    NtkShutdown();
    NtkVerifierReset();
    FClock.reset();
    TSoundTest::TearDown();
  }

  // The device as a program opens it (the first open loads the driver).
  HANDLE OpenDevice() {
    if (!FDevice)
      FDevice = CreateFile("\\\\.\\Helvarn", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (FDevice == INVALID_HANDLE_VALUE) FDevice = nullptr;
    return FDevice;
  }
  void CloseDevice() {
    if (FDevice) CloseHandle(FDevice);
    FDevice = nullptr;
  }

  // A request: 0, or the status it ended with.
  NTSTATUS Call(uint32_t N, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD* Returned = nullptr) {
    DWORD R = 0;
    const BOOL Ok =
        DeviceIoControl(OpenDevice(), KrnlIoctlCode(N), const_cast<void*>(In), InSize, Out, OutSize, &R, nullptr);
    if (Returned) *Returned = R;
    return Ok ? 0 : NTSTATUS(GetLastError());
  }
  // A request whose input is the handle itself.
  NTSTATUS CallHandle(uint32_t N, uint32_t Handle, void* Out = nullptr, DWORD OutSize = 0) {
    return Call(N, reinterpret_cast<const void*>(uintptr_t(Handle)), 4, Out, OutSize);
  }
  uint32_t U32(uint32_t N, uint32_t In) {
    uint32_t V = 0;
    EXPECT_EQ(Call(N, &In, 4, &V, 4), 0) << N;
    return V;
  }
  uint32_t DeviceCount() {
    uint32_t V = 0;
    EXPECT_EQ(Call(IOCTL_KERNEL_GET_DEVICE_COUNT, nullptr, 0, &V, 4), 0);
    return V;
  }
  std::string DeviceName(uint32_t Index, NTSTATUS* Status = nullptr) {
    char Text[255] = {};
    const NTSTATUS S = Call(IOCTL_KERNEL_GET_DEVICE_NAME, &Index, 4, Text, sizeof(Text));
    if (Status) *Status = S;
    return Text;
  }
  void Open(int32_t Flag = 0) { ASSERT_EQ(Call(IOCTL_KERNEL_OPEN, &Flag, 4, nullptr, 0), 0); }

  uint32_t CreateEngine(uint32_t Index, uint32_t Direct = 1, NTSTATUS* Status = nullptr) {
    const TKernelCreateEngineIn In{Index, 4, 4096, Direct};
    uint32_t Handle = 0;
    const NTSTATUS S = Call(IOCTL_KERNEL_CREATE_ENGINE, &In, sizeof(In), &Handle, 4);
    if (Status) *Status = S;
    return Handle;
  }

  // A secondary buffer over the test's memory of Bytes + 4 (kept until the test ends).
  uint32_t CreateBuffer(uint32_t Engine, const WAVEFORMATEX& Format, uint32_t Bytes, NTSTATUS* Status = nullptr,
                        uint8_t** Memory = nullptr, DWORD Flags = 0) {
    FMemory.push_back(std::make_unique<std::vector<uint8_t>>(size_t(Bytes) + 4));
    WAVEFORMATEX F = Format;
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), Flags, Bytes, 0, &F};
    const TKernelCreateBufferIn In{Engine, &Desc, FMemory.back()->data()};
    uint32_t Handle = 0;
    const NTSTATUS S = Call(IOCTL_KERNEL_CREATE_BUFFER, &In, sizeof(In), &Handle, 4);
    if (Status) *Status = S;
    if (Memory) *Memory = FMemory.back()->data();
    return Handle;
  }
  uint32_t CreatePrimary(uint32_t Engine) {
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    const TKernelCreateBufferIn In{Engine, &Desc, nullptr};
    uint32_t Handle = 0;
    EXPECT_EQ(Call(IOCTL_KERNEL_CREATE_BUFFER, &In, sizeof(In), &Handle, 4), 0);
    return Handle;
  }
  NTSTATUS Set(uint32_t N, uint32_t Buffer, uint32_t Value) {
    const TKernelValueIn In{Buffer, Value};
    return Call(N, &In, sizeof(In), nullptr, 0);
  }
  uint32_t Get(uint32_t N, uint32_t Buffer) {
    uint32_t V = 0;
    EXPECT_EQ(CallHandle(N, Buffer, &V, 4), 0) << N;
    return V;
  }
  NTSTATUS Play(uint32_t Buffer, uint32_t Flags = 0) {
    const TKernelPlayIn In{Buffer, 0, 0, Flags};
    return Call(IOCTL_KERNEL_BUFFER_PLAY, &In, sizeof(In), nullptr, 0);
  }
  std::pair<DWORD, DWORD> Position(uint32_t Buffer) {
    DWORD P = 0, W = 0;
    TKernelPositionOut Out{&P, &W};
    EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, Buffer, &Out, sizeof(Out)), 0);
    return {P, W};
  }

  static WAVEFORMATEX Pcm(WORD Bits, WORD Channels, DWORD Rate) { return soundtest::Pcm(Bits, Channels, Rate); }

  // The card's output of the run that has ended; the folder is emptied for the next run.
  soundtest::TWave Output() {
    soundtest::TWave W = soundtest::LargestWave(FFolder / "out");
    std::error_code Ignored;
    std::filesystem::remove_all(FFolder / "out", Ignored);
    return W;
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
  HANDLE FDevice = nullptr;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> FMemory;
};

}  // namespace kerneltest
