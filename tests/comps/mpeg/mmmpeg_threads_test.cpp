// The decoder handles from several threads: two handles opening their first streams at
// the same moment (the process-wide tables are filled once), and one handle read by one
// thread while others seek, ask its position and abort the read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MpegTestSupport.h"
#include "codec/Layer3MixedReference.h"
#include "mpeg/MMMpegDec.h"

namespace {

using namespace MpegTest;

// A hand-made layer III stream, long enough to seek in: the reference granules over and over.
fs::path MakeStream(const TFolder& Dir) {
  const std::vector<uint8_t> one = Layer3Ref::Stream({"MPEG-1", 0, 0, 9});
  std::vector<uint8_t> all;
  for (int i = 0; i < 30; ++i) all.insert(all.end(), one.begin(), one.end());
  const fs::path f = Dir / "threads.mp3";
  WriteWholeFile(f, all);
  return f;
}

TEST(MpegThreads, FirstOpensAtTheSameMoment) {
  TFolder dir;
  const fs::path f = MakeStream(dir);
  std::vector<int16_t> out[2];
  std::atomic<int> ready{0};
  auto run = [&](int I) {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    out[I] = Decode(f.string());
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(out[0].size(), 30u * 10 * 576) << "30 times ten mono granules";
  EXPECT_EQ(out[0], out[1]);
}

TEST(MpegThreads, ReadWhileOthersSeekAndAbort) {
  TFolder dir;
  const fs::path f = MakeStream(dir);
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, f.string()), 0);
  ASSERT_EQ(MpegStart(h), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    std::vector<uint8_t> buf(9000);
    while (!stop) {
      const int32_t n = MpegRead(h, buf.data(), int32_t(buf.size()));
      EXPECT_GE(n, 0);
      ++reads;
    }
  });
  std::thread other([&] {
    while (reads == 0) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(MpegSeek(h, (i * 7) % 160), 0);
      EXPECT_GE(MpegGetPosition(h), 0);
      MpegAbort(h);
      std::this_thread::yield();
    }
    stop = true;
  });
  other.join();
  reader.join();
  EXPECT_GT(reads.load(), 0);
  MpegFree(h);
}

}  // namespace
