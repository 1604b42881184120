#pragma once
// Shared by the sound tests: a private registry and output folder per test, the sound
// settings written into it, the log collected, and a small reader of the WAV files the
// file device writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../TestFiles.h"
#include "base/Clock.h"
#include "sound/Sound.h"
#include "win/Log.h"
#include "win/Registry.h"

namespace soundtest {

class TTempFolder {
 public:
  TTempFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "mm-sound-XXXXXX").string();
    FPath = mkdtemp(Pattern.data());
  }
  ~TTempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// A PCM format of Bits, Channels and Rate.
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

inline void SetSetting(const char* Name, const std::string& Value) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, mmsound::SoundSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key,
                           nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(Key);
}

inline void SetSetting(const char* Name, DWORD Value) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, mmsound::SoundSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key,
                           nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(Key);
}

// Marks the DirectSound devices of those names emulated in the engines' settings, which
// leaves them out of the DirectSound driver's device list.
inline void MarkDevicesEmulated(std::initializer_list<const char*> Devices) {
  for (const char* Device : Devices) {
    HKEY Key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (std::string("Software\\Drennic\\Engine\\DSOUND\\") + Device).c_str(),
                             0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    const DWORD One = 1;
    RegSetValueEx(Key, "Emulated", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&One), 4);
    RegCloseKey(Key);
  }
}

// Each test: its own registry, its own output folder, the log collected.
class TSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MM_REGISTRY_DIR", (FFolder / "registry").c_str(), 1);
    SetLogSink([this](const std::string& Line) { FLog.push_back(Line); });
  }
  void TearDown() override {
    SetLogSink({});
    // A failed test shows what the sound layer logged on the way.
    if (HasFailure())
      for (const auto& L : FLog) std::fprintf(stderr, "log: %s\n", L.c_str());
  }

  void UseFileDevice(int Channels = 2) {
    SetSetting("Output", "file");
    SetSetting("OutputFolder", FFolder / "out");
    SetSetting("Channels", DWORD(Channels));
  }
  bool Logged(const std::string& Part) const {
    for (const auto& L : FLog)
      if (L.find(Part) != std::string::npos) return true;
    return false;
  }

  TTempFolder FFolder;
  std::vector<std::string> FLog;
};

// On the file device at virtual time.
class TFileDeviceTest : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    FClock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    FClock.reset();
    TSoundTest::TearDown();
  }
  std::unique_ptr<TVirtualClock> FClock;
};

using ::ReadWholeFile;

inline uint32_t Le32(const std::string& S, size_t At) {
  uint32_t V = 0;
  std::memcpy(&V, S.data() + At, 4);
  return V;
}
inline uint16_t Le16(const std::string& S, size_t At) {
  uint16_t V = 0;
  std::memcpy(&V, S.data() + At, 2);
  return V;
}

// The format and samples of a 16-bit WAV file (chunks walked by their sizes).
struct TWave {
  uint16_t Tag = 0;
  int Channels = 0;
  int Rate = 0;
  int Bits = 0;
  uint32_t RiffSize = 0;
  uint32_t FileSize = 0;
  std::vector<int16_t> Samples;
  int64_t Frames() const { return Channels ? int64_t(Samples.size()) / Channels : 0; }
};

inline TWave ReadWave(const std::string& Path) {
  TWave W;
  const std::string S = ReadWholeFile(Path);
  W.FileSize = uint32_t(S.size());
  if (S.size() < 12 || S.compare(0, 4, "RIFF") != 0 || S.compare(8, 4, "WAVE") != 0) return W;
  W.RiffSize = Le32(S, 4);
  for (size_t At = 12; At + 8 <= S.size();) {
    const std::string Id = S.substr(At, 4);
    const uint32_t Size = Le32(S, At + 4);
    if (Id == "fmt ") {
      W.Tag = Le16(S, At + 8);
      W.Channels = Le16(S, At + 10);
      W.Rate = int(Le32(S, At + 12));
      W.Bits = Le16(S, At + 22);
    } else if (Id == "data") {
      const size_t N = std::min<size_t>(Size, S.size() - At - 8) / 2;
      W.Samples.resize(N);
      if (N > 0) std::memcpy(W.Samples.data(), S.data() + At + 8, N * 2);
    }
    At += 8 + Size + (Size & 1);
  }
  return W;
}

// The file-device output that holds a run: the largest file in Folder (a probe or a new
// primary format writes others).
inline std::string LargestWavePath(const std::string& Folder) {
  std::string Path;
  uintmax_t Size = 0;
  std::error_code Ignored;
  for (const auto& E : std::filesystem::directory_iterator(Folder, Ignored))
    if (E.file_size() > Size) {
      Size = E.file_size();
      Path = E.path().string();
    }
  return Path;
}
inline TWave LargestWave(const std::string& Folder) {
  const std::string Path = LargestWavePath(Folder);
  return Path.empty() ? TWave{} : ReadWave(Path);
}

// A WAV file built byte by byte, so that each test can break one part of it.
struct TWavBytes {
  uint16_t Tag = 1, Channels = 2, Bits = 16;
  uint32_t Rate = 22050;
  uint32_t FmtSize = 16;
  int64_t DataSize = -1;  // the size written in the header; -1: the true size
  size_t CutAt = 0;       // keep only this many bytes (0: all)
  std::string Data = std::string(400, '\x11');

  std::string Bytes() const {
    std::string S;
    auto U32 = [&](uint32_t V) { S.append(reinterpret_cast<const char*>(&V), 4); };
    auto U16 = [&](uint16_t V) { S.append(reinterpret_cast<const char*>(&V), 2); };
    S += "RIFF";
    U32(0);
    S += "WAVEfmt ";
    U32(FmtSize);
    U16(Tag);
    U16(Channels);
    U32(Rate);
    U32(Rate * Channels * Bits / 8);
    U16(uint16_t(Channels * Bits / 8));
    U16(Bits);
    S += "data";
    U32(DataSize < 0 ? uint32_t(Data.size()) : uint32_t(DataSize));
    S += Data;
    const uint32_t Riff = uint32_t(S.size() - 8);
    std::memcpy(&S[4], &Riff, 4);
    return CutAt ? S.substr(0, CutAt) : S;
  }
};

}  // namespace soundtest
