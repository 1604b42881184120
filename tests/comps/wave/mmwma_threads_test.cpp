// WMA files across threads: a trigger's thread encodes a chain into a WMA file; then a
// load thread reads that file through the generic audio file while the reader's thread
// decodes and the main thread moves the position and aborts reads, as a deck does.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "WmaTestSupport.h"
#include "wave/VIRurer.h"

using namespace wmatest;

namespace {

TEST(WmaThreads, TriggerWritesAndALoadThreadReads) {
  TTempDir Dir;
  const std::string Path = Dir("chain.wma");
  const WAVEFORMATEX F = Pcm(16, 2, 44100);
  {
    TByteSource Source(&F, Pattern16(44100 * 2, 2), 8192);
    TMMWMAFile Sink(nullptr);
    Sink.SetFileName(Path);
    Sink.SetInput(&Source);
    RunTrigger(Sink, 8192);
    EXPECT_NEAR(Sink.GetTime(), 2000, 100) << "read back once the trigger closed the chain";
    Sink.SetInput(nullptr);
  }

  TVIRurerFile File(nullptr);
  File.OpenFile(Path);
  ASSERT_EQ(File.FileType(), ftWMA);
  File.OpenChain(4096);
  File.StartChain();
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Delivered{0};
  std::thread Loader([&] {
    std::vector<uint8_t> Buf(4096);
    while (!Stop) {
      bool More = false;
      const int32_t N = File.ReadData(Buf.data(), int32_t(Buf.size()), More);
      if (N > 0) Delivered += N;
      if (N > 4) {
        EXPECT_EQ(N % 4, 0);
      }
      if (N <= 0) std::this_thread::yield();
    }
  });
  while (Delivered == 0) std::this_thread::yield();
  for (int32_t I = 0; I < 40; ++I) {
    File.SetPosition((I * 373) % 1800);
    const int32_t Position = File.GetPosition();
    EXPECT_GE(Position, 0);
    EXPECT_LE(Position, File.PlayLength());
    if (I % 7 == 3) File.AbortRead();
  }
  Stop = true;
  Loader.join();
  File.StopChain();
  File.CloseChain();
  EXPECT_GT(Delivered.load(), 4096);
}

}  // namespace
