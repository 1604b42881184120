// The device components on real PortAudio through a JACK server of the dummy driver:
// a 2 s sine played by the DirectSound output component comes back in jack_rec's
// recording, and wave input on the server's capture records its limit exactly.
#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "devices/MMDSOut.h"
#include "devices/MMWavIn.h"
#include "dsound/DSound.h"
#include "platform/sound/JackServer.h"
#include "platform/sound/SoundTestSupport.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWave.h"
#include "wave/MMWaveIO.h"

using namespace soundtest;

namespace {

// Runs each test against a JACK server of its own in real time, with no virtual clock, so waits
// are bounded polls and the checks on played audio allow for counted losses.
class DevicesJack : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    FJack = std::make_unique<TJackServer>();
    ASSERT_TRUE(FJack->Ready()) << "jackd did not start";
    SetSetting("Output", "portaudio");
    SetSetting("OutputDevice", "system");
  }
  // The server goes before the base fixture's teardown, the reverse of the order in SetUp.
  void TearDown() override {
    FJack.reset();
    TSoundTest::TearDown();
  }
  // Polls Done every 10 ms, at most Ms / 10 times (5000 gives 500 polls), and asks once more at
  // the end, so a condition met during the last delay still counts.
  template <typename F>
  static bool WaitReal(F Done, int Ms) {
    for (int I = 0; I < Ms / 10 && !Done(); ++I) DelayMs(10, true);
    return Done();
  }
  std::unique_ptr<TJackServer> FJack;
};

TEST_F(DevicesJack, ASinePlaysThroughTheOutputComponent) {
  const int Frames = 2 * 44100;
  std::vector<int16_t> Sine(size_t(Frames) * 2);
  // The phase of 0.5 rad makes the first sample 5753 rather than 0, so the sine's start stands out
  // from the silence before it.
  for (int F = 0; F < Frames; ++F)
    Sine[2 * F] = Sine[2 * F + 1] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * F / 44100.0 + 0.5)));
  WAVEFORMATEX Fmt{};
  PcmMakeFormat(&Fmt, 16, 2, 44100);
  const std::string Src = FFolder / "sine.wav";
  ASSERT_EQ(WaveSaveBuffer(Src.c_str(), &Fmt, Sine.data(), int32_t(Sine.size() * 2)), 0);

  // The drivers are registered before the output component exists and freed only after the inner
  // block has destroyed it.
  LayerRegisterDrivers();
  {
    TMMWaveFile File(nullptr);
    File.SetFileName(Src);
    TMMDSOut Out(nullptr);
    Out.SetInput(&File);
    Out.SetCallBackMode(cmThread);
    Out.SetNumBuffers(20);
    Out.SetBufferSize(4096);
    struct TStop {
      std::atomic<bool> Done{false};
      void Stopped(TObject*) { Done = true; }
    } Stop;
    Out.OnStop = TNotifyEvent(&Stop, &TStop::Stopped);
    // The device the output plays on, seen through a DirectSound object of its own.
    LPDIRECTSOUND DS = nullptr;
    ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &DS, nullptr), DS_OK);
    const std::string Rec = FFolder / "rec.wav";
    // Recording starts before playback: of its 3.5 s, 0.3 s pass in the sleep below and 2 s hold
    // the sine, leaving about 1.2 s for start-up delay and the tail.
    const pid_t Recorder =
        Spawn({"jack_rec", "-f", Rec, "-d", "3.5", "-b", "16", Played(1), Played(2)}, FFolder / "rec.log");
    ASSERT_GT(Recorder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The counters are read before and after playback, and only their differences are checked.
    dsound::TDeviceStats Before{};
    ASSERT_TRUE(dsound::GetDeviceStats(DS, Before));
    Out.Start();
    ASSERT_TRUE(WaitReal([&] { return Stop.Done.load(); }, 5000));
    dsound::TDeviceStats After{};
    ASSERT_TRUE(dsound::GetDeviceStats(DS, After));
    Out.Close();
    EXPECT_EQ(After.Rate, 44100);
    // 88200 / 1024 is 86 in whole numbers, less 2 of tolerance: at least 84 callbacks.
    EXPECT_GE(After.Callbacks - Before.Callbacks, uint64_t(2 * 44100 / 1024 - 2));
    EXPECT_GE(After.FramesPlayed - Before.FramesPlayed, uint64_t(2 * 44100));
    // A period lost on a busy machine is forgiven only when it was counted: the device's
    // ring ran short, or the server reported an over- or underrun.
    const uint64_t Lost = (After.Underruns - Before.Underruns) + (After.BackendUnderflows - Before.BackendUnderflows);
    // The recorder must have exited before its file is read, or the recording could be incomplete.
    ASSERT_EQ(WaitExit(Recorder), 0);
    DS->Release();

    EXPECT_EQ(RecordingHolds(ReadWave(Rec), Sine, Lost), "");
  }
  LayerFreeDrivers();
}

TEST_F(DevicesJack, WaveInputOnTheServerRecordsItsLimitExactly) {
  BuildWaveInDeviceList();
  TStrings* Devices = WaveInDevices();
  int32_t Id = -1;
  // The device's number is stored in the list's object slot as an integer, not as a real pointer;
  // -1 remains when no name matches.
  for (int32_t I = 0; I < Devices->Count(); ++I)
    if (Devices->Strings(I) == "system") Id = int32_t(reinterpret_cast<uintptr_t>(Devices->Objects(I)));
  ASSERT_GE(Id, 0) << "no JACK capture device";
  TMMWaveIn In(nullptr);
  In.SetDeviceID(Id);
  In.SetCallBackMode(cmThread);
  In.SetNumBuffers(20);
  In.SetMode(mStereo);
  In.SetBitLength(b16Bit);
  In.SetSampleRate(44100);
  In.SetTimeFormat(tfMillisecond);
  // 1000 ms at 44100 frames of 4 bytes is 176400 bytes, the exact total expected below.
  In.SetMaxRecordTime(1000);
  TMMDSPInterface Sink(nullptr);
  struct TCount {
    std::mutex Lock;
    int64_t Bytes = 0;
    std::atomic<bool> Stopped{false};
    void Ready(TObject*, PWaveHdr H) {
      std::lock_guard<std::mutex> G(Lock);
      // Adds the bytes recorded, not the buffer's capacity, so a partly filled last buffer counts
      // correctly.
      Bytes += H->dwBytesRecorded;
    }
    void Stop(TObject*) { Stopped = true; }
  } Count;
  Sink.OnBufferReady = TMMBufferEvent(&Count, &TCount::Ready);
  In.OnStop = TNotifyEvent(&Count, &TCount::Stop);
  In.SetOutput(&Sink);
  In.Start();
  ASSERT_TRUE(WaitReal([&] { return Count.Stopped.load(); }, 5000));
  std::lock_guard<std::mutex> G(Count.Lock);
  EXPECT_EQ(Count.Bytes, 176400);
  In.Close();
}

}  // namespace
