#pragma once
// What the tests that hold a decoder against the peer programs (sox, lame, twolame, ffmpeg,
// mpg123) share: running a program quietly, a folder for the files they make, mpg123's
// 16-bit decode of a stream, and how far one decode lies from another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestFolder.h"

namespace peertools {

namespace fs = std::filesystem;

// Runs a shell command without its output; whether it succeeded.
inline bool Shell(const std::string& Command) {
  return std::system(("( " + Command + " ) >/dev/null 2>&1").c_str()) == 0;
}

// Whether every program of Programs ("lame mpg123 sox") is installed.
inline bool HavePeers(const std::string& Programs) {
  return Shell("for p in " + Programs + "; do command -v $p || exit 1; done");
}

inline std::vector<int16_t> Samples16(const std::vector<uint8_t>& Bytes) {
  std::vector<int16_t> s(Bytes.size() / 2);
  std::memcpy(s.data(), Bytes.data(), s.size() * 2);
  return s;
}

// A folder of its own for the files a test makes, removed with it.
class TPeerFiles {
 public:
  explicit TPeerFiles(const std::string& Prefix) : FDir(MakeTestFolder(Prefix)) {}
  ~TPeerFiles() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  TPeerFiles(const TPeerFiles&) = delete;
  TPeerFiles& operator=(const TPeerFiles&) = delete;

  const fs::path& Dir() const { return FDir; }
  fs::path Path(const std::string& Name) const { return FDir / Name; }
  fs::path operator/(const std::string& Name) const { return FDir / Name; }

  // mpg123's 16-bit decode of File, without gapless trimming.
  std::vector<uint8_t> Mpg123(const fs::path& File, const std::string& Options = "") const {
    const fs::path raw = Path("mpg123.raw");
    EXPECT_TRUE(Shell("mpg123 -q --no-gapless " + Options + " -s " + File.string() + " > " + raw.string()));
    return ReadFileBytes(raw);
  }

 private:
  fs::path FDir;
};

struct TDistance {
  int MaxDiff = 0;
  double Snr = 0;  // dB of the reference's power over the difference's; 999 where they are equal
};

// How far N samples of Ours lie from those of Ref.
inline TDistance Distance(const int16_t* Ours, const int16_t* Ref, size_t N) {
  TDistance d;
  double sig = 0, err = 0;
  for (size_t i = 0; i < N; ++i) {
    const int a = Ours[i], b = Ref[i];
    d.MaxDiff = std::max(d.MaxDiff, std::abs(a - b));
    sig += double(b) * b;
    err += double(a - b) * (a - b);
  }
  d.Snr = err > 0 ? 10 * std::log10(sig / err) : 999;
  return d;
}

}  // namespace peertools
