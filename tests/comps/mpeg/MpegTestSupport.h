#pragma once
// Shared by the tests of the program's own MPEG decoder: test signals made by sox at test
// time, mpg123's decodes of them, decoding through the handle interface, and the
// comparisons the decoders are held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../PeerTools.h"
#include "mpeg/MMMpegDec.h"

namespace MpegTest {

namespace fs = std::filesystem;

using peertools::Samples16;
using peertools::Shell;

// A folder for one test program's files, removed at the end.
class TFolder : public peertools::TPeerFiles {
 public:
  TFolder() : TPeerFiles("mpeg_test_") {}
};

// Two seconds at Rate with energy across the band: a sweep, pink noise and bursts whose
// attacks force short blocks; channels 2 or 1.
inline fs::path Signal(const TFolder& Dir, uint32_t Rate, uint32_t Channels = 2, double Seconds = 2) {
  const std::string r = std::to_string(Rate), c = std::to_string(Channels), len = std::to_string(Seconds);
  const fs::path out = Dir / ("signal_" + r + "_" + c + "_" + len + ".wav");
  if (fs::exists(out)) return out;
  const std::string nyq = std::to_string(Rate / 2 - Rate / 40);
  const fs::path a = Dir / "a.wav", b = Dir / "b.wav";
  // -R: the same noise in every run, so that no run meets a stream the others do not.
  EXPECT_TRUE(Shell("sox -R -n -r " + r + " -c " + c + " " + a.string() + " synth " + len + " sine 30-" + nyq +
                    " pinknoise gain -12"));
  EXPECT_TRUE(Shell("sox -R -n -r " + r + " -c " + c + " " + b.string() +
                    " synth 0.02 whitenoise gain -6 pad 0.1 0.13 repeat " + std::to_string(int(Seconds * 4))));
  EXPECT_TRUE(Shell("sox -R -D -m " + a.string() + " " + b.string() + " -b 16 " + out.string() + " trim 0 " + len));
  return out;
}

// mpg123's 16-bit decode (without gapless trimming), and its float decode times 32768
// truncated toward zero and limited as the own decoder's buffer does.
inline std::vector<int16_t> Mpg123(const TFolder& Dir, const fs::path& File, const std::string& Options = "") {
  return peertools::Samples16(Dir.Mpg123(File, Options));
}

inline std::vector<int16_t> Mpg123Truncated(const TFolder& Dir, const fs::path& File, const std::string& Options = "") {
  const fs::path raw = Dir / "mpg123f.raw";
  EXPECT_TRUE(Shell("mpg123 -q --no-gapless -e f32 " + Options + " -s " + File.string() + " > " + raw.string()));
  const std::vector<uint8_t> b = ReadFileBytes(raw);
  std::vector<int16_t> out(b.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    float f;
    std::memcpy(&f, &b[4 * i], 4);
    out[i] = int16_t(std::clamp(std::trunc(double(f) * 32768.0), -32768.0, 32767.0));
  }
  return out;
}

// The whole stream through the handle interface.
inline std::vector<int16_t> Decode(const std::string& Name, TChannelMode Mode = cmBoth, int32_t* Error = nullptr) {
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  std::vector<int16_t> pcm;
  int32_t e = MpegOpenFile(h, Name);
  if (e == 0) e = MpegSetChannelMode(h, Mode);
  if (e == 0) e = MpegStart(h);
  if (e == 0) {
    std::vector<uint8_t> buf(65536);
    for (int guard = 0; guard < 100000; ++guard) {
      const bool atEnd = MpegIsEOF(h);
      const int32_t n = MpegRead(h, buf.data(), int32_t(buf.size()));
      if (n < 0) {
        e = n;
        break;
      }
      if (atEnd && n == 4) break;
      const size_t old = pcm.size();
      pcm.resize(old + size_t(n) / 2);
      std::memcpy(pcm.data() + old, buf.data(), size_t(n / 2) * 2);
    }
  }
  MpegFree(h);
  if (Error) *Error = e;
  EXPECT_EQ(e, 0) << Name;
  return pcm;
}

struct TComparison : peertools::TDistance {
  size_t Lead = 0;  // leading samples of ours that the reference does not have
};

// Ours against a reference: the same count, or one leading silent frame (a Xing or Info
// frame the reference does not play) of FrameSamples more.
inline TComparison Compare(const std::vector<int16_t>& Ours, const std::vector<int16_t>& Ref, size_t FrameSamples) {
  TComparison c;
  EXPECT_FALSE(Ref.empty());
  if (Ours.size() == Ref.size() + FrameSamples) {
    c.Lead = FrameSamples;
    for (size_t i = 0; i < FrameSamples; ++i)
      if (Ours[i] != 0) {
        ADD_FAILURE() << "the leading frame is not silent";
        break;
      }
  } else {
    EXPECT_EQ(Ours.size(), Ref.size()) << "sample counts";
  }
  const size_t n = std::min(Ours.size() - std::min(Ours.size(), c.Lead), Ref.size());
  static_cast<peertools::TDistance&>(c) = peertools::Distance(Ours.data() + c.Lead, Ref.data(), n);
  return c;
}

}  // namespace MpegTest
