// A JACK device as PortAudio lists it, on a server of the dummy driver: a 2 s sine plays
// through the DirectSound stand-in (on the output's JACK client) and comes back in
// jack_rec's recording; a buffer lost with its server is restored on the next one.
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "DSoundBufferSupport.h"
#include "JackServer.h"
#include "SoundTestSupport.h"
#include "dsound/DSound.h"
#include "win/Messages.h"

using namespace soundtest;

namespace {

class DSoundJack : public TSoundTest {};

TEST_F(DSoundJack, ASinePlaysOnAJackDeviceSampleForSample) {
  TJackServer Jack;
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  SetSetting("Output", "portaudio");
  SetSetting("OutputDevice", "system");

  LPDIRECTSOUND DS = nullptr;
  ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DS_OK);
  ASSERT_EQ(DS->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);
  const int Frames = 2 * 44100;
  std::vector<int16_t> Sine(size_t(Frames) * 2);
  for (int F = 0; F < Frames; ++F)
    Sine[2 * F] = Sine[2 * F + 1] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * F / 44100.0 + 0.5)));
  WAVEFORMATEX Fmt{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  LPDIRECTSOUNDBUFFER B = FilledBuffer(DS, Fmt, DSBCAPS_GETCURRENTPOSITION2, Sine);
  ASSERT_NE(B, nullptr);

  const std::string Rec = FFolder / "rec.wav";
  const pid_t Recorder =
      Spawn({"jack_rec", "-f", Rec, "-d", "3", "-b", "16", Played(1), Played(2)}, FFolder / "rec.log");
  ASSERT_GT(Recorder, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dsound::TDeviceStats Before{};
  ASSERT_TRUE(dsound::GetDeviceStats(DS, Before));
  ASSERT_EQ(B->Play(0, 0, 0), DS_OK);
  // The buffer ends after its 2 s, later only by the periods a busy machine lost, each of
  // them counted.
  auto Lost = [&] {
    dsound::TDeviceStats Now{};
    dsound::GetDeviceStats(DS, Now);
    return (Now.Underruns - Before.Underruns) + (Now.BackendUnderflows - Before.BackendUnderflows);
  };
  DWORD Status = 1;
  const auto Start = std::chrono::steady_clock::now();
  while (B->GetStatus(&Status) == DS_OK && Status != 0 &&
         std::chrono::steady_clock::now() - Start <
             std::chrono::milliseconds(2200) + Lost() * std::chrono::milliseconds(1024 * 1000 / 44100 + 1))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Status, 0u);
  dsound::TDeviceStats After{};
  ASSERT_TRUE(dsound::GetDeviceStats(DS, After));
  EXPECT_EQ(After.Rate, 44100);
  EXPECT_GE(After.Callbacks - Before.Callbacks, uint64_t(2 * 44100 / 1024 - 2));
  EXPECT_GE(After.FramesPlayed - Before.FramesPlayed, uint64_t(2 * 44100));
  const uint64_t Losses = Lost();
  ASSERT_EQ(WaitExit(Recorder), 0);
  B->Release();
  DS->Release();
  Jack.Stop();
  EXPECT_EQ(RecordingHolds(ReadWave(Rec), Sine, Losses), "");
}

// A buffer lost with its server comes back on a new server that runs at another rate:
// the tone keeps its pitch there.
TEST_F(DSoundJack, ALostBufferIsRestoredOnANewServerAtItsRate) {
  auto Jack = std::make_unique<TJackServer>(1024, 44100, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start";
  SetSetting("Output", "portaudio");
  SetSetting("OutputDevice", "system");
  LPDIRECTSOUND DS = nullptr;
  ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DS_OK);
  ASSERT_EQ(DS->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);
  // One second of a 1 kHz sine at 44100 Hz, played in a loop.
  std::vector<int16_t> Sine(44100 * 2);
  for (size_t F = 0; F < 44100; ++F)
    Sine[2 * F] = Sine[2 * F + 1] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * double(F) / 44100.0)));
  WAVEFORMATEX Fmt{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  LPDIRECTSOUNDBUFFER B = FilledBuffer(DS, Fmt, DSBCAPS_GETCURRENTPOSITION2, Sine);
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(B->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  Jack.reset();
  DWORD Status = 0;
  for (int Ms = 0; Ms < 5000 && !(Status & DSBSTATUS_BUFFERLOST); Ms += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(B->GetStatus(&Status), DS_OK);
  }
  ASSERT_TRUE(Status & DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(B->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  // No server: the buffer stays lost.
  EXPECT_EQ(B->Restore(), DSERR_BUFFERLOST);

  Jack = std::make_unique<TJackServer>(1024, 48000, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start again";
  ASSERT_EQ(B->Restore(), DS_OK);
  ASSERT_EQ(B->GetStatus(&Status), DS_OK);
  EXPECT_FALSE(Status & DSBSTATUS_BUFFERLOST);
  ASSERT_EQ(B->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  dsound::TDeviceStats Stats{};
  ASSERT_TRUE(dsound::GetDeviceStats(DS, Stats));
  EXPECT_EQ(Stats.Rate, 48000);
  const std::string Rec = FFolder / "rec.wav";
  ASSERT_EQ(WaitExit(Spawn({"jack_rec", "-f", Rec, "-d", "1.5", "-b", "16", Played(1)}, FFolder / "rec.log")), 0);
  B->Release();
  DS->Release();

  // The pitch from the rising zero crossings of the recording: the median distance of
  // two is 48 frames at 1 kHz (44 where the tone plays at the old rate's steps). A
  // loaded machine may drop a cycle now and then, which the median passes over.
  const TWave W = ReadWave(Rec);
  ASSERT_EQ(W.Rate, 48000);
  std::vector<size_t> Rising, Apart;
  for (size_t K = 1; K < W.Samples.size(); ++K)
    if (W.Samples[K - 1] < 0 && W.Samples[K] >= 0) Rising.push_back(K);
  ASSERT_GE(Rising.size(), size_t(500)) << "less than half a second was heard";
  for (size_t K = 1; K < Rising.size(); ++K) Apart.push_back(Rising[K] - Rising[K - 1]);
  std::nth_element(Apart.begin(), Apart.begin() + ptrdiff_t(Apart.size() / 2), Apart.end());
  EXPECT_NEAR(double(Apart[Apart.size() / 2]), 48.0, 1.0);
}

// The JACK clients of our streams are no devices: the lists stay as they were while an
// output and an input run.
TEST_F(DSoundJack, TheStreamsClientsAreNotListed) {
  TJackServer Jack(1024, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  SetSetting("Output", "portaudio");
  SetSetting("OutputDevice", "system");
  auto Names = [] {
    std::vector<std::string> N;
    for (const auto& D : mmsound::OutputDevices()) N.push_back("out " + D.Name);
    for (const auto& D : mmsound::InputDevices()) N.push_back("in " + D.Name);
    return N;
  };
  const auto Before = Names();
  EXPECT_EQ(Before, (std::vector<std::string>{"out system", "out File device", "in system", "in Mix File device"}));
  LPDIRECTSOUND DS = nullptr;
  ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DS_OK);
  WAVEFORMATEX Fmt{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  std::string Error;
  auto In = mmsound::TSoundInput::Open(mmsound::InputDevices().back(), Fmt, Error);
  ASSERT_TRUE(In) << Error;
  In->Start();
  EXPECT_EQ(Names(), Before);
  In.reset();
  DS->Release();
}

}  // namespace
