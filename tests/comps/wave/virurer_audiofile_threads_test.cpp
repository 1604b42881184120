// The generic audio file read by a load thread while the main thread moves the
// position and changes volume, panning and fades, as a deck does.
#include <gtest/gtest.h>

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

  TLoadThread Loader(File);
  Loader.WaitForData();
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
  Loader.Stop();
  File.StopChain();
  File.CloseChain();
  EXPECT_GT(Loader.Delivered(), 4096);
}

}  // namespace
