#pragma once
// Shared by the WMA tests: files made by ffmpeg, ffmpeg's own decode of them, and
// reading a WMA file component to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFileTestSupport.h"
#include "wave/MMWMA.h"

namespace wmatest {

using namespace audiotest;

// A sine of Seconds at Rate with Channels, encoded by ffmpeg with Codec; Extra goes
// before the output name (-metadata ...).
inline std::string MakeWma(const TTempDir& Dir, const std::string& Name, const std::string& Codec, int Channels,
                           int Rate, double Seconds = 5, const std::string& Extra = "") {
  const std::string Path = Dir(Name);
  EXPECT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(Seconds) +
                    ":r=" + std::to_string(Rate) + " -ac " + std::to_string(Channels) + " -c:a " + Codec + " " + Extra +
                    " " + Path))
      << Path;
  return Path;
}

// ffmpeg's decode of a file as 16-bit samples.
inline std::vector<uint8_t> FfmpegPcm(const TTempDir& Dir, const std::string& Path) {
  const std::string Raw = Dir("ffmpeg.raw");
  EXPECT_TRUE(Shell("ffmpeg -v error -y -i '" + Path + "' -f s16le " + Raw)) << Path;
  return ReadFileBytes(Raw);
}

// Pulls a started source component until it gives no more: the data, and the count of
// every pull with its "more".
struct TWmaPulls {
  std::vector<uint8_t> Data;
  std::vector<int32_t> Counts;
  std::vector<bool> More;
};

inline TWmaPulls PullWma(TMMDSPComponent& C, int32_t Size = 16384, int32_t Max = 100000) {
  TWmaPulls P;
  std::vector<uint8_t> Buf(size_t(Size), 0xAA);
  for (int32_t I = 0; I < Max; ++I) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<LPSTR>(Buf.data());
    H.dwBufferLength = DWORD(Size);
    bool More = false;
    C.BufferLoad(&H, More);
    P.Counts.push_back(int32_t(H.dwBytesRecorded));
    P.More.push_back(More);
    P.Data.insert(P.Data.end(), Buf.begin(), Buf.begin() + H.dwBytesRecorded);
    if (!More) break;
  }
  return P;
}

// Everything a WMA source delivers before its 4-byte end block.
inline std::vector<uint8_t> DecodeWma(TMMWMAFile& File) {
  File.Opened();
  File.Started();
  TWmaPulls P = PullWma(File);
  File.Stopped();
  File.Closed();
  if (!P.Counts.empty() && P.Counts.back() == 4) P.Data.resize(P.Data.size() - 4);
  return P.Data;
}

}  // namespace wmatest
