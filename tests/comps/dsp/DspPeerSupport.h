#pragma once
// Helpers of the signal-processing peer tests: a folder that goes away with the test
// suite, commands run through the shell, and 16-bit WAV files read and written through
// the wave layer, so that sox and the other peers read what we write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWaveIO.h"

namespace dsp_peer {

namespace fs = std::filesystem;

using peertools::Shell;

// What a command prints on its standard output and error; empty when it fails.
inline std::string Output(const std::string& Command, bool* Ok = nullptr) {
  std::string text;
  FILE* p = popen(("( " + Command + " ) 2>&1").c_str(), "r");
  if (!p) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) text.append(buffer, n);
  const int status = pclose(p);
  if (Ok) *Ok = status == 0;
  return text;
}

struct TWav {
  WAVEFORMATEX Format{};
  std::vector<int16_t> Samples;  // interleaved
  size_t Frames() const { return Samples.size() / Format.nChannels; }
};

inline TWav ReadWav(const fs::path& Path) {
  TWav w;
  TWaveFileBlock* b = nullptr;
  EXPECT_EQ(WaveOpenFile(b, Path.string().c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0) << Path;
  if (!b) return w;
  w.Format = b->Format;
  EXPECT_EQ(w.Format.wBitsPerSample, 16) << Path;
  w.Samples.resize(b->DataBytes / 2);
  EXPECT_EQ(WaveReopenFile(b), 0) << Path;
  EXPECT_EQ(WaveReadData(b, w.Samples.data(), int32_t(b->DataBytes)), int32_t(b->DataBytes)) << Path;
  WaveCloseFile(b);
  return w;
}

inline void WriteWav(const fs::path& Path, const WAVEFORMATEX& Format, const std::vector<int16_t>& Samples) {
  ASSERT_EQ(WaveSaveBuffer(Path.string().c_str(), &Format, Samples.data(), int32_t(Samples.size() * 2)), 0) << Path;
}

// The "name value" lines of `sox FILE -n [effects] stats`, for the whole file (the
// "Overall" column when there are several channels).
inline std::map<std::string, double> SoxStats(const fs::path& Path, const std::string& Effects = "") {
  std::map<std::string, double> m;
  bool ok = false;
  const std::string text = Output("sox " + Path.string() + " -n " + Effects + " stats", &ok);
  EXPECT_TRUE(ok) << text;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The name runs up to the first number.
    size_t at = 0;
    while (at < line.size() && !(std::isdigit(uint8_t(line[at])) || line[at] == '-')) ++at;
    if (at == 0 || at >= line.size()) continue;
    std::string name = line.substr(0, at);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    m[name] = std::atof(line.c_str() + at);
  }
  return m;
}

// A folder of the suite's own.
class TPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "mm-dsp-peer-XXXXXX").string();
    FDir = mkdtemp(pattern.data());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  static fs::path Path(const std::string& Name) { return FDir / Name; }
  static inline fs::path FDir;
};

}  // namespace dsp_peer
