// A bounded, seeded fuzz of the WMA reader: ffmpeg-made files with bytes flipped, cut
// short, object sizes blown up and garbage put in, opened by name and from memory and
// read to their end. Whatever the file holds, the component opens it or says "Unable to
// open wma file" / "Unable to open wma stream", and a file that goes bad in the middle
// ends its stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "WmaTestSupport.h"
#include "core/MMUtils.h"
#include "platform/win/kernel_support.h"
#include "win/Memory.h"

using namespace wmatest;

namespace {

std::vector<uint8_t> Mutate(std::vector<uint8_t> B, std::mt19937& Rng) {
  auto Pick = [&](size_t N) { return size_t(std::uniform_int_distribution<size_t>(0, N - 1)(Rng)); };
  switch (Pick(5)) {
    case 0:  // flipped bytes, most of them in the header
      for (size_t I = 0, N = 1 + Pick(16); I < N; ++I) {
        const size_t At = Pick(2) ? Pick(std::min<size_t>(B.size(), 6000)) : Pick(B.size());
        B[At] ^= uint8_t(1 + Pick(255));
      }
      break;
    case 1:  // cut short
      B.resize(Pick(B.size()));
      break;
    case 2:  // an object or field size blown up
    {
      const size_t At = Pick(std::min<size_t>(B.size(), 6000) - 8);
      const uint64_t Huge = Pick(2) ? 0x7FFFFFFFFFFFFFFFull : uint64_t(B.size()) * (2 + Pick(1000));
      for (int I = 0; I < 8; ++I) B[At + size_t(I)] = uint8_t(Huge >> (8 * I));
      break;
    }
    case 3:  // garbage in the middle
    {
      const size_t At = Pick(B.size());
      std::vector<uint8_t> G(1 + Pick(4000));
      for (uint8_t& X : G) X = uint8_t(Pick(256));
      B.insert(B.begin() + ptrdiff_t(At), G.begin(), G.end());
      break;
    }
    default:  // zeros over a stretch
    {
      const size_t At = Pick(B.size());
      std::fill(B.begin() + ptrdiff_t(At), B.begin() + ptrdiff_t(std::min(B.size(), At + 1 + Pick(3000))), 0);
      break;
    }
  }
  return B;
}

// Loads and reads (at most a few seconds' worth); false when it did not open.
bool Exercise(TMMWMAFile& File, const std::string& Name) {
  try {
    File.SetFileName(Name);
  } catch (const EMMWMAError& E) {
    EXPECT_TRUE(E.Message() == "Unable to open wma file" || E.Message() == "Unable to open wma stream") << E.Message();
    return false;
  }
  if (File.GetEmpty()) return true;
  File.Opened();
  File.Started();
  const TWmaPulls P = PullWma(File, 16384, 64);
  EXPECT_FALSE(P.Counts.empty());
  File.Stopped();
  File.Closed();
  return true;
}

TEST(WmaFuzz, MutatedFilesOpenOrAreRefused) {
  TWatchdog Watchdog(600);
  TVirtualClock Clock;
  TTempDir Dir;
  const std::vector<std::vector<uint8_t>> Seeds = {
      ReadFileBytes(MakeWma(Dir, "a.wma", "wmav2", 2, 44100, 2)),
      ReadFileBytes(MakeWma(Dir, "b.wma", "wmav1", 1, 22050, 2)), [&] {
        EXPECT_TRUE(
            Shell("ffmpeg -v error -y -f lavfi -i testsrc=d=1:s=32x24 -f lavfi -i sine=d=1 -c:v wmv2 -c:a "
                  "wmav2 " +
                  Dir("c.wma")));
        return ReadFileBytes(Dir("c.wma"));
      }()};
  for (const auto& S : Seeds) ASSERT_GT(S.size(), 6000u);
  std::mt19937 Rng(20240533);
  int Opened = 0, Refused = 0;
  for (int I = 0; I < 240; ++I) {
    const std::vector<uint8_t> Bytes = Mutate(Seeds[size_t(I) % Seeds.size()], Rng);
    TMMWMAFile File(nullptr);
    bool Ok;
    if (I % 2 == 0) {
      WriteWholeFile(Dir("m.wma"), Bytes);
      Ok = Exercise(File, Dir("m.wma"));
    } else {
      void* Block = GlobalBlockAlloc(uint32_t(std::max<size_t>(Bytes.size(), 1)));
      std::memcpy(Block, Bytes.data(), Bytes.size());
      char Name[40];
      std::snprintf(Name, sizeof Name, "POINTER://%08X", unsigned(GlobalBlockName(GlobalHandle(Block))));
      Ok = Exercise(File, Name);
      File.SetFileName("");
      GlobalBlockFree(Block);
    }
    (Ok ? Opened : Refused)++;
  }
  // The mutations reach both sides.
  EXPECT_GT(Opened, 20);
  EXPECT_GT(Refused, 20);
}

}  // namespace
