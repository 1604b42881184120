// WMA files across threads: a trigger's thread encodes a chain into a WMA file; then a
// load thread reads that file through the generic audio file while the reader's thread
// decodes and the main thread moves the position and aborts reads, as a deck does.
#include <gtest/gtest.h>

#include <cmath>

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
  TLoadThread Loader(File);
  Loader.WaitForData();
  for (int32_t I = 0; I < 40; ++I) {
    File.SetPosition((I * 373) % 1800);
    const int32_t Position = File.GetPosition();
    EXPECT_GE(Position, 0);
    EXPECT_LE(Position, File.PlayLength());
    if (I % 7 == 3) File.AbortRead();
  }
  Loader.Stop();
  File.StopChain();
  File.CloseChain();
  EXPECT_GT(Loader.Delivered(), 4096);
}

}  // namespace
