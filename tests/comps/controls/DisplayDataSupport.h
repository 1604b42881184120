#pragma once
// Audio for the wave views' tests, made at test time by sox, lame, twolame and ffmpeg or
// written byte by byte, and the oracle of the display data: the samples read with a
// RIFF parser of the test's own (or decoded by ffmpeg) reduced per stretch to the two
// extremes of each channel in the order they occur.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWaveIO.h"

namespace ddtest {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it (also when a test made it read-only).
class TFolder {
 public:
  TFolder() : FPath(MakeTestFolder("displaydata_")) {}
  ~TFolder() {
    std::system(("chmod -R u+w '" + FPath.string() + "' 2>/dev/null; rm -rf '" + FPath.string() + "'").c_str());
  }
  std::string operator()(const std::string& Name) const { return (FPath / Name).string(); }
  std::string Path() const { return FPath.string(); }

 private:
  fs::path FPath;
};

// For its lifetime the folder lies on a fixed drive and the temporary folder inside it,
// so that display data land where the test looks and never meet another test's.
class TFixedPlacement {
 public:
  explicit TFixedPlacement(const std::string& Folder) {
    fs::create_directories(Folder + "/tmp");
    const std::string Table = "/dev/sda1 " + Folder + " ext4 rw 0 0\n";
    WriteWholeFile(Folder + "/mounts", Table);
    Save("MM_MOUNT_TABLE", Folder + "/mounts", FOldTable);
    Save("TMPDIR", Folder + "/tmp", FOldTmp);
  }
  ~TFixedPlacement() {
    Restore("MM_MOUNT_TABLE", FOldTable);
    Restore("TMPDIR", FOldTmp);
  }

 private:
  static void Save(const char* Name, const std::string& Value, std::string& Old) {
    const char* V = std::getenv(Name);
    Old = V ? std::string(1, '=') + V : "";
    setenv(Name, Value.c_str(), 1);
  }
  static void Restore(const char* Name, const std::string& Old) {
    if (Old.empty())
      unsetenv(Name);
    else
      setenv(Name, Old.c_str() + 1, 1);
  }
  std::string FOldTable, FOldTmp;
};

using peertools::Shell;
inline std::vector<uint8_t> Bytes(const std::string& Path) { return ReadFileBytes(Path); }
inline void Write(const std::string& Path, const std::vector<uint8_t>& Data) { WriteWholeFile(Path, Data); }

inline uint32_t Le32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
inline uint16_t Le16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }

// Samples on the 16-bit scale, interleaved, as the test's own RIFF parser finds them.
struct TPcm {
  int32_t Channels = 0;
  int32_t Bits = 0;
  int32_t Rate = 0;
  std::vector<int16_t> Samples;
  int64_t Frames() const { return Channels ? int64_t(Samples.size()) / Channels : 0; }
  int16_t At(int64_t Frame, int32_t Channel) const { return Samples[size_t(Frame * Channels + Channel)]; }
};

inline TPcm ReadRiff(const std::string& Path) {
  TPcm P;
  const std::vector<uint8_t> D = Bytes(Path);
  if (D.size() < 12 || std::memcmp(D.data(), "RIFF", 4) != 0 || std::memcmp(D.data() + 8, "WAVE", 4) != 0) return P;
  size_t At = 12;
  while (At + 8 <= D.size()) {
    const uint32_t Size = Le32(&D[At + 4]);
    if (std::memcmp(&D[At], "fmt ", 4) == 0 && At + 24 <= D.size()) {
      P.Channels = Le16(&D[At + 10]);
      P.Rate = int32_t(Le32(&D[At + 12]));
      P.Bits = Le16(&D[At + 22]);
    } else if (std::memcmp(&D[At], "data", 4) == 0) {
      const size_t Begin = At + 8, End = std::min<size_t>(D.size(), Begin + Size);
      const int32_t Width = P.Bits / 8, Frame = P.Channels * Width;
      for (size_t F = Begin; Frame > 0 && F + size_t(Frame) <= End; F += size_t(Frame))
        for (size_t I = F; I < F + size_t(Frame); I += size_t(Width))
          P.Samples.push_back(P.Bits == 8 ? int16_t((int32_t(D[I]) - 128) * 256) : int16_t(Le16(&D[I])));
      break;
    }
    At += 8 + Size + (Size & 1);
  }
  return P;
}

// An MP3 file as ffmpeg decodes it, every frame's samples kept (no gapless trimming).
inline TPcm DecodeMp3(const std::string& Path, int32_t Channels) {
  TPcm P;
  P.Channels = Channels;
  P.Bits = 16;
  const std::string Raw = Path + ".s16";
  if (!Shell("ffmpeg -v error -y -flags2 +skip_manual -i '" + Path + "' -f s16le -acodec pcm_s16le '" + Raw + "'"))
    return P;
  const std::vector<uint8_t> D = Bytes(Raw);
  P.Samples.resize(D.size() / 2);
  for (size_t I = 0; I < P.Samples.size(); ++I) P.Samples[I] = int16_t(Le16(&D[2 * I]));
  fs::remove(Raw);
  return P;
}

// The two extremes of a channel over frames [From, To): the one that occurs first
// first (the maximum only when it comes strictly before the minimum).
struct TExtremes {
  int16_t First = 0, Second = 0;
};
inline TExtremes Extremes(const TPcm& P, int64_t From, int64_t To, int32_t Channel) {
  TExtremes E;
  if (To <= From) return E;
  int64_t MinAt = From, MaxAt = From;
  for (int64_t F = From; F < To; ++F) {
    if (P.At(F, Channel) < P.At(MinAt, Channel)) MinAt = F;
    if (P.At(F, Channel) > P.At(MaxAt, Channel)) MaxAt = F;
  }
  const bool MaxFirst = MaxAt < MinAt;
  E.First = P.At(MaxFirst ? MaxAt : MinAt, Channel);
  E.Second = P.At(MaxFirst ? MinAt : MaxAt, Channel);
  return E;
}

// Raw 16-bit little-endian PCM written as a wave file by sox.
inline bool WavFromSamples(const std::string& Path, const std::vector<int16_t>& S, int32_t Channels, int32_t Rate,
                           int32_t Bits = 16) {
  const std::string Raw = Path + ".raw";
  std::vector<uint8_t> D(S.size() * 2);
  for (size_t I = 0; I < S.size(); ++I) {
    D[2 * I] = uint8_t(S[I]);
    D[2 * I + 1] = uint8_t(uint16_t(S[I]) >> 8);
  }
  Write(Raw, D);
  const bool Ok = Shell("sox -D -t raw -r " + std::to_string(Rate) + " -e signed -b 16 -c " + std::to_string(Channels) +
                        " '" + Raw + "' -b " + std::to_string(Bits) + " '" + Path + "'");
  fs::remove(Raw);
  return Ok;
}

// A tone of changing loudness, different in each channel, as a wave file.
// Appends a sample of -1..1 as 8-bit unsigned or 16-bit little-endian PCM.
inline void PushSample(std::vector<uint8_t>& D, double V, int32_t Bits) {
  if (Bits == 8) {
    D.push_back(uint8_t(std::lround(128 + 127 * V)));
  } else {
    const int16_t S = int16_t(std::lround(32000 * V));
    D.push_back(uint8_t(S));
    D.push_back(uint8_t(uint16_t(S) >> 8));
  }
}

inline std::vector<uint8_t> Tone(int64_t Frames, int32_t Channels, int32_t Bits, double Level = 1.0) {
  std::vector<uint8_t> D;
  for (int64_t F = 0; F < Frames; ++F)
    for (int32_t C = 0; C < Channels; ++C) {
      const double A = Level * (0.3 + 0.6 * std::fabs(std::sin(double(F) / 2000 + C)));
      const double V = A * std::sin(double(F) * (0.031 + 0.017 * C));
      PushSample(D, V, Bits);
    }
  return D;
}

inline bool WriteToneFile(const std::string& Path, int64_t Frames, int32_t Channels, int32_t Rate = 8000,
                          int32_t Bits = 16, double Level = 1.0) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, Bits, Channels, Rate);
  const std::vector<uint8_t> D = Tone(Frames, Channels, Bits, Level);
  return WaveSaveBuffer(Path.c_str(), &F, D.data(), int32_t(D.size())) == 0;
}

}  // namespace ddtest
