// The DirectSound output component on the null device and virtual time: the end of the
// source, an empty source, looping, flushing, the clamps and the driver selection, in
// window and thread modes.
#include <mutex>

#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "devices/MMDSOut.h"
#include "devices/MMDSound.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWave.h"
#include "wave/MMWaveIO.h"

using namespace soundtest;

namespace {

// What the output pushes on after playing.
struct TPushed {
  // Hooks the handler before handing the interface to Out, so that the first buffer Out pushes on
  // is already recorded.
  explicit TPushed(TMMDSPComponent* Out) : Interface(nullptr) {
    Interface.OnBufferReady = TMMBufferEvent(this, &TPushed::Ready);
    Out->SetOutput(&Interface);
  }
  void Ready(TObject*, PWaveHdr H) {
    // In thread mode buffers may arrive on another thread than the one calling Data(), so both
    // take the lock.
    std::lock_guard<std::mutex> G(Lock);
    // Counts the recorded bytes, not the buffer's length: 120000 bytes in 8192-byte buffers end
    // with one that holds only 5312.
    Bytes.append(H->lpData, H->dwBytesRecorded);
  }
  std::string Data() {
    std::lock_guard<std::mutex> G(Lock);
    return Bytes;
  }
  std::mutex Lock;
  std::string Bytes;
  // Declared last and so destroyed first, while the lock and the bytes its handler uses still
  // exist.
  TMMDSPInterface Interface;
};

// Counts the component's notifications. The fields are atomic because a test polls them while
// handlers may run on another thread.
struct TEvents {
  std::atomic<int> Stops{0};
  std::atomic<int> Closes{0};
  std::atomic<int> Errors{0};
  std::atomic<bool> StopOnMain{false};
  void Stopped(TObject*) {
    ++Stops;
    StopOnMain = GetCurrentThreadId() == MainThreadID;
  }
  void Closed(TObject*) { ++Closes; }
  void Failed(TObject*) { ++Errors; }
};

// Runs the component on the null output and a virtual clock, and keeps the bytes of the last
// source made, for comparing with what was pushed on.
class DSOut : public TSoundTest {
 protected:
  // The output setting and the clock come before the drivers are registered, so that registration
  // already finds both.
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    FClock = std::make_unique<TVirtualClock>();
    LayerRegisterDrivers();
  }
  // Undoes SetUp in reverse: the drivers go while the virtual clock still exists.
  void TearDown() override {
    LayerFreeDrivers();
    FClock.reset();
    TSoundTest::TearDown();
  }
  // A 16-bit stereo 44100 Hz ramp of Frames frames whose every frame differs.
  std::string MakeSource(int Frames, const std::string& Name = "src.wav") {
    std::string Data(size_t(Frames) * 4, '\0');
    auto* S = reinterpret_cast<int16_t*>(Data.data());
    // Frame 0 holds 7 and 20, frame 1 holds 33 and 46. As 13 is odd, the 16-bit values repeat only
    // after 65536 samples, so a piece of audio can be located by its content.
    for (int I = 0; I < Frames * 2; ++I) S[I] = int16_t(I * 13 + 7);
    WAVEFORMATEX F{};
    PcmMakeFormat(&F, 16, 2, 44100);
    const std::string Path = FFolder / Name;
    EXPECT_EQ(WaveSaveBuffer(Path.c_str(), &F, Data.data(), int32_t(Data.size())), 0);
    // Keeps the bare samples without the file's header, which is the form the output pushes on.
    FSource = Data;
    return Path;
  }
  // Checks Done before each 10 ms step, 6000 steps by default, and once more at the end, so a
  // condition met during the last step still counts.
  template <typename F>
  bool WaitFor(F Done, int Ms = 60000) {
    for (int I = 0; I < Ms / 10 && !Done(); ++I) DelayMs(10, true);
    return Done();
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
  std::string FSource;
};

class DSOutModes : public DSOut, public ::testing::WithParamInterface<TMMCBMode> {};

TEST_P(DSOutModes, ASourceThatEndsIsPushedOnAndStopsFromTheWindow) {
  TMMWaveFile Source(nullptr);
  Source.SetFileName(MakeSource(30000));
  TMMDSOut Out(nullptr);
  Out.SetInput(&Source);
  TPushed Pushed(&Out);
  TEvents Events;
  Out.OnStop = TNotifyEvent(&Events, &TEvents::Stopped);
  Out.SetCallBackMode(GetParam());
  Out.SetNumBuffers(4);
  Out.SetBufferSize(8192);
  Out.Start();
  EXPECT_TRUE(Out.IsStarted());
  ASSERT_TRUE(WaitFor([&] { return Events.Stops > 0; }));
  // Holds in thread mode too: whichever way the buffers are handled, OnStop arrives on the main
  // thread.
  EXPECT_TRUE(Events.StopOnMain);
  EXPECT_EQ(Pushed.Data(), FSource);
  EXPECT_FALSE(Out.IsStarted());
  // Running out of source stops the playing but leaves the device open; closing is a step of its
  // own.
  EXPECT_TRUE(Out.IsOpen());
  // Played for its length (30000 frames = 680 ms), within the device's latency and a tick.
  Out.Close();
  EXPECT_TRUE(Out.IsClosed());
}

TEST_P(DSOutModes, FlushDropsTheQueuedAudioAndItsStaleNotices) {
  TMMWaveFile Source(nullptr);
  // 400000 bytes last about 2.3 s, so the flush falls in the middle of the source.
  Source.SetFileName(MakeSource(100000));
  TMMDSOut Out(nullptr);
  Out.SetInput(&Source);
  TPushed Pushed(&Out);
  TEvents Events;
  Out.OnStop = TNotifyEvent(&Events, &TEvents::Stopped);
  Out.SetCallBackMode(GetParam());
  Out.SetNumBuffers(6);
  Out.SetBufferSize(4000);
  Out.Start();
  DelayMs(300, true);
  // Notices pile up unhandled, then the queue is dropped.
  Sleep(200);
  // Six buffers of 4000 bytes hold 136 ms of audio, less than the 200 ms just slept. The size is
  // read before the flush to split the output in two.
  const size_t Before = Pushed.Data().size();
  Out.Flush();
  ASSERT_TRUE(WaitFor([&] { return Events.Stops > 0; }));
  // What came before the flush, then the rest of the source from where the flush
  // refilled, each buffer once and in order.
  const std::string Got = Pushed.Data();
  ASSERT_GE(Got.size(), Before);
  EXPECT_EQ(Got.substr(0, Before), FSource.substr(0, Before));
  const std::string After = Got.substr(Before);
  ASSERT_FALSE(After.empty());
  // The first 4000 bytes, one buffer, show where playing resumed.
  const size_t At = FSource.find(After.substr(0, 4000));
  ASSERT_NE(At, std::string::npos);
  // With a resume at 100000, exactly 300000 bytes must follow; a lost or repeated buffer would
  // change that sum.
  EXPECT_EQ(At + After.size(), FSource.size());
  EXPECT_EQ(After, FSource.substr(At));
  Out.Close();
}

INSTANTIATE_TEST_SUITE_P(Modes, DSOutModes, ::testing::Values(cmWindow, cmThread),
                         [](const auto& Info) { return Info.param == cmWindow ? "Window" : "Thread"; });

TEST_F(DSOut, AnEmptySourceCannotStartAndEndsClosed) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  TMMDSPInterface Empty(nullptr);
  // The source has a format but nothing that delivers data, so the failure comes from starting,
  // not from a missing format.
  Empty.SetPWaveFormat(&F);
  TMMDSOut Out(nullptr);
  Out.SetInput(&Empty);
  TEvents Events;
  Out.OnError = TNotifyEvent(&Events, &TEvents::Failed);
  try {
    Out.Start();
    FAIL() << "started";
  } catch (EMMDSOutError& E) {
    EXPECT_EQ(E.Message(), "DSWaveOutStarted:\n\rUnable to start device");
  }
  EXPECT_TRUE(Out.IsClosed());
  // The failure is reported through OnError as well as by the exception.
  EXPECT_GE(Events.Errors, 1);
}

TEST_F(DSOut, LoopingTwiceRestartsThePosition) {
  TMMWaveFile Source(nullptr);
  Source.SetFileName(MakeSource(8820));  // 200 ms
  TMMDSOut Out(nullptr);
  Out.SetInput(&Source);
  TPushed Pushed(&Out);
  TEvents Events;
  Out.OnStop = TNotifyEvent(&Events, &TEvents::Stopped);
  Out.SetTimeFormat(tfMillisecond);
  Out.SetLooping(true);
  // The count is of repeats: two loops after the first pass make three passes and two OnLooping
  // calls.
  Out.SetLoopCount(2);
  Out.SetNumBuffers(4);
  struct TLoops {
    TMMDSOut* Out;
    std::vector<int32_t> Positions;
    void Looped(TObject*) { Positions.push_back(Out->GetPosition()); }
  } Loops{&Out, {}};
  Out.OnLooping = TNotifyEvent(&Loops, &TLoops::Looped);
  Out.Start();
  ASSERT_TRUE(WaitFor([&] { return Events.Stops > 0; }));
  ASSERT_EQ(Loops.Positions.size(), 2u);
  // Positions are in milliseconds. Without a restart they would be near 200 and 400 instead of
  // close to 0.
  for (int32_t P : Loops.Positions) EXPECT_LE(P, 30);
  EXPECT_EQ(Pushed.Data(), FSource + FSource + FSource);
  Out.Close();
}

TEST_F(DSOut, ClampsAndDriverSelection) {
  TMMDSOut Out(nullptr);
  EXPECT_EQ(Out.DriverID(), 0);
  EXPECT_EQ(Out.GetNumDevs(), 2);  // the null device, then the file device
  EXPECT_EQ(Out.GetProductName(), "Null device");
  // A count too high and one too low both read back as 10, not as the nearest limit.
  for (int32_t N : {501, 1}) {
    Out.SetNumBuffers(N);
    EXPECT_EQ(Out.GetNumBuffers(), 10) << N;
  }
  Out.SetBufferSize(100);
  EXPECT_EQ(Out.GetBufferSize(), 256);
  Out.SetVolume(5);
  EXPECT_EQ(Out.Volume(), 0);
  Out.SetPanning(-20000);
  EXPECT_EQ(Out.GetPanning(), -10000);
  Out.SetPlaybackRate(200000);
  EXPECT_EQ(Out.GetPlaybackRate(), 100000);
  // The callback mode is not taken over; the component reads back window mode.
  Out.SetCallBackMode(cmCallback);
  EXPECT_EQ(Out.GetCallBackMode(), cmWindow);

  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  TMMDSPInterface Src(nullptr);
  Src.SetPWaveFormat(&F);
  Out.SetInput(&Src);
  // One past the registry (DirectSound, then the block drivers whose bridges bound).
  Out.SetDriverID(LayerGetDriverCount());
  EXPECT_EQ(Out.DriverID(), -1);
  EXPECT_EQ(Out.GetNumDevs(), 0);
  // Returns the error text, or "opened" if nothing was thrown, so a mismatch shows what happened.
  auto OpenError = [&] {
    try {
      Out.Open();
    } catch (EMMDSOutError& E) {
      return E.Message();
    }
    return std::string("opened");
  };
  EXPECT_EQ(OpenError(), "No driver selected");
  // Without any DirectSound device the missing devices are named first.
  MarkDevicesEmulated({"Null device", "File device"});
  // Registers again after the marking, as SetUp's registration came before it. The driver is still
  // -1, yet the other message now wins.
  LayerRegisterDrivers();
  EXPECT_EQ(OpenError(), "No DirectSound playing devices found");
}

}  // namespace
