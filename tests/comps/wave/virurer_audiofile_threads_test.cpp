// The generic audio file read by a load thread while the main thread moves the
// position and changes volume, panning and fades, as a deck does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioFileTestSupport.h"
#include "wave/VIRurer.h"

using namespace audiotest;

namespace {

TEST(AudioFileThreads, LoadThreadReadsWhileTheMainThreadChangesTheFile) {
  TTempDir Dir;
  const WAVEFORMATEX F = Pcm(16, 2, 44100);
  WriteWave(Dir("t.wav"), F, Pattern16(44100 * 2, 2));
  TVIRurerFile File(nullptr);
  File.OpenFile(Dir("t.wav"));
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
      // Everything delivered is whole frames of the file's format.
      if (N > 4) {
        EXPECT_EQ(N % 4, 0);
      }
      if (N <= 0) std::this_thread::yield();
    }
  });
  while (Delivered == 0) std::this_thread::yield();
  for (int32_t I = 0; I < 1000; ++I) {
    File.SetPosition((I * 37) % 2000);
    File.SetVolume(16384 - (I % 100) * 100);
    File.SetPanning((I % 65) * 1000 - 32000);
    File.SetFadeInTime(I % 50);
    File.SetFadeOutTime(I % 70);
    File.SetFadeOutStart(I % 3 ? -1 : 1500);
    const int32_t Position = File.GetPosition();
    EXPECT_GE(Position, 0);
    EXPECT_LE(Position, File.PlayLength());
    if (I % 300 == 0) File.FadeOutNow(20);
  }
  Stop = true;
  Loader.join();
  File.StopChain();
  File.CloseChain();
  EXPECT_GT(Delivered.load(), 4096);
}

}  // namespace
