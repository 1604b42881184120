// The wave-out layer over the DirectSound driver, on the null device and virtual time.
#include <dirent.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/Clock.h"
#include "devices/Layer.h"
#include "devices/MMDSWave.h"
#include "engine/DSDriver.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "wave/MMPCMSup.h"

using namespace soundtest;

namespace {

// Linux lists one entry per thread of the process here; names starting with a dot are not threads.
// Gives 0 if the directory can't be opened.
int ThreadCount() {
  int N = 0;
  if (DIR* D = opendir("/proc/self/task")) {
    while (dirent* E = readdir(D))
      if (E->d_name[0] != '.') ++N;
    closedir(D);
  }
  return N;
}

// The thread count once back at Threads: a thread that has ended may stay listed for a
// moment while the system reaps it.
int SettledThreadCount(int Threads) {
  // Waits up to a second of real time, since the system's reaping does not follow the virtual
  // clock. The last count is returned either way, so a thread left over shows up in the
  // comparison.
  for (int I = 0; I < 100 && ThreadCount() > Threads; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ThreadCount();
}

struct TDone {
  UINT Msg;
  PWaveHdr Header;
  int64_t At;      // ms on the clock
  DWORD Position;  // samples played then
};

// Collects the messages of one device. Open passes the log as the callback's instance value, so
// the log must outlive the device.
struct TLog {
  std::mutex Lock;
  std::vector<TDone> Got;
  static void Proc(HDSWAVEOUT D, UINT Msg, DWORD_PTR Instance, DWORD_PTR, DWORD_PTR P2) {
    auto* Self = reinterpret_cast<TLog*>(Instance);
    MMTIME T{};
    T.wType = TIME_SAMPLES;
    // Asked before the lock is taken, so the log's lock is not held during a call into the layer.
    // Other messages keep position 0.
    if (Msg == 957) DSWaveOutGetPosition(D, &T);
    std::lock_guard<std::mutex> G(Self->Lock);
    Self->Got.push_back({Msg, reinterpret_cast<PWaveHdr>(P2), ClockNow() / 1000000, T.u.sample});
  }
  // Copies the 957 entries in order of arrival, leaving out those of opening and closing.
  std::vector<TDone> Done() {
    std::lock_guard<std::mutex> G(Lock);
    std::vector<TDone> D;
    for (const TDone& X : Got)
      if (X.Msg == 957) D.push_back(X);
    return D;
  }
};

// Keeps a header together with its sound data. A copy's lpData would still point into the
// original's data, so tests hold these in place or through a pointer.
struct THeader {
  explicit THeader(size_t Bytes) : Data(Bytes, 0) {
    H.lpData = Data.data();
    H.dwBufferLength = DWORD(Bytes);
  }
  TMMWaveHdr H{};
  std::vector<char> Data;
};

class WaveOutLayer : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    FClock = std::make_unique<TVirtualClock>();
    LayerRegisterDrivers();
    // 176400 bytes a second in 4-byte frames; the byte and time figures in most tests rest on
    // this.
    PcmMakeFormat(&FFormat, 16, 2, 44100);
  }
  void TearDown() override {
    // This switch is global, so it is put back for the tests that follow.
    DSWaveOutBufferTiming = true;
    LayerFreeDrivers();
    FClock.reset();
    TSoundTest::TearDown();
  }
  // Without a Format the fixture's own is used. A failed open is recorded but does not end the
  // test, as the function returns a value.
  HDSWAVEOUT Open(TLog& Log, const WAVEFORMATEX* Format = nullptr) {
    HDSWAVEOUT D = nullptr;
    EXPECT_EQ(DSWaveOutOpen(&D, LayerGetDriver(0), 0, DSWAVE_CALLBACK_FUNCTION | DSWAVE_CTRL_VOLUME,
                            reinterpret_cast<DWORD_PTR>(&Log), reinterpret_cast<DWORD_PTR>(&TLog::Proc),
                            Format ? Format : &FFormat),
              0u);
    return D;
  }
  // A header must be prepared before it is written, and must stay alive until the device has
  // returned it.
  void Write(HDSWAVEOUT D, THeader& H) {
    ASSERT_EQ(DSWaveOutPrepareHeader(D, &H.H), 0u);
    ASSERT_EQ(DSWaveOutWrite(D, &H.H), 0u);
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
  WAVEFORMATEX FFormat{};
};

TEST_F(WaveOutLayer, BlocksAndAQueryThatLeavesNothingBehind) {
  // Taken before the first call into the layer, as the baseline that queries and the final close
  // must come back to.
  const int Threads = ThreadCount();
  EXPECT_EQ(DSWaveOutOpen(nullptr, LayerGetDriver(0), 0, DSWAVE_QUERY, 0, 0, &FFormat), 0u);
  EXPECT_EQ(DSWaveOutDeviceCount(), 0);
  EXPECT_FALSE(DSWaveOutThreadRunning());
  EXPECT_EQ(SettledThreadCount(Threads), Threads);
  EXPECT_EQ(DSWaveOutOpen(nullptr, LayerGetDriver(0), 0, DSWAVE_QUERY | DSWAVE_REFUSED, 0, 0, &FFormat), 1u);
  EXPECT_EQ(DSWaveOutOpen(nullptr, LayerGetDriver(0), 0, DSWAVE_QUERY, 0, 0, nullptr), 1u);
  // Without a callback the open fails and leaves nothing either.
  HDSWAVEOUT D = nullptr;
  EXPECT_EQ(DSWaveOutOpen(&D, LayerGetDriver(0), 0, DSWAVE_CALLBACK_FUNCTION, 0, 0, &FFormat), 1u);
  EXPECT_EQ(DSWaveOutDeviceCount(), 0);

  TLog Log;
  D = Open(Log);
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(DSWaveOutBlockSize(D), 11024u);
  // Four blocks of 11024 bytes, each 2756 whole frames or about 62 ms.
  EXPECT_EQ(DSWaveOutCapacity(D), 44096u);
  EXPECT_TRUE(DSWaveOutThreadRunning());
  MMTIME T{};
  T.wType = TIME_BYTES;
  // Only samples are served: a request for bytes fails, and wType is changed to tell the caller
  // the unit.
  EXPECT_EQ(DSWaveOutGetPosition(D, &T), 1u);
  EXPECT_EQ(T.wType, TIME_SAMPLES);
  EXPECT_EQ(DSWaveOutClose(D), 0u);
  // The handle is no longer known after the first close, so the second reports an error.
  EXPECT_EQ(DSWaveOutClose(D), 1u);
  EXPECT_FALSE(DSWaveOutThreadRunning());
  EXPECT_EQ(SettledThreadCount(Threads), Threads);
  EXPECT_EQ(Log.Got.front().Msg, 955u);
  EXPECT_EQ(Log.Got.back().Msg, 956u);
}

TEST_F(WaveOutLayer, ALongHeaderIsDoneOnceAfterItsLastByteWasDue) {
  TLog Log;
  HDSWAVEOUT D = Open(Log);
  // The long header spans more than three blocks, yet must give a single message.
  THeader Long(40000), Short(4000);
  Write(D, Long);
  Write(D, Short);
  Sleep(600);
  // Done once each, when the play position has passed the last byte, within a tick.
  const auto Done = Log.Done();
  ASSERT_EQ(Done.size(), 2u);
  EXPECT_EQ(Done[0].Header, &Long.H);
  EXPECT_EQ(Done[1].Header, &Short.H);
  for (size_t I = 0; I < 2; ++I) {
    // The frame where each header ends: 10000 for the long one, 11000 for the short one queued
    // behind it.
    const DWORD Due = (I == 0 ? 40000 : 44000) / 4;
    EXPECT_GE(Done[I].Position, Due) << I;
    // Allows 31 ms, or 1367 samples, so the long header is due between 10000 and 11367.
    EXPECT_LE(Done[I].Position, Due + 31 * 441 / 10) << I;
  }
  // The position runs with the clock, behind it by the device's latency.
  MMTIME T{};
  T.wType = TIME_SAMPLES;
  ASSERT_EQ(DSWaveOutGetPosition(D, &T), 0u);
  // The position keeps running after the data ended at 11000 samples: 600 ms in, it lies between
  // 24696 and 26460.
  EXPECT_GE(T.u.sample, 44100u * 560 / 1000);
  EXPECT_LE(T.u.sample, 44100u * 600 / 1000);
  EXPECT_EQ(DSWaveOutClose(D), 0u);
}

TEST_F(WaveOutLayer, PausedWritesOnlyQueueAndResetReturnsEveryHeaderInOrder) {
  TLog Log;
  HDSWAVEOUT D = Open(Log);
  ASSERT_EQ(DSWaveOutPause(D), 0u);
  std::vector<std::unique_ptr<THeader>> H;
  // 120000 bytes in all, more than the 44096 the sound buffer holds, so some headers must stay
  // queued.
  for (int I = 0; I < 6; ++I) H.push_back(std::make_unique<THeader>(20000));
  for (auto& X : H) Write(D, *X);
  Sleep(200);
  EXPECT_TRUE(Log.Done().empty());
  MMTIME T{};
  T.wType = TIME_SAMPLES;
  ASSERT_EQ(DSWaveOutGetPosition(D, &T), 0u);
  EXPECT_EQ(T.u.sample, 0u);
  // Playing, then reset while some are in the sound buffer and some still queued.
  ASSERT_EQ(DSWaveOutRestart(D), 0u);
  // About 26460 bytes are played by then: past the first header's end at 20000, short of the
  // second's at 40000.
  Sleep(150);
  const size_t Before = Log.Done().size();
  EXPECT_GE(Before, 1u);
  EXPECT_LT(Before, 6u);
  ASSERT_EQ(DSWaveOutReset(D), 0u);
  // Read without waiting, because reset hands back the remaining headers before it returns.
  auto Done = Log.Done();
  ASSERT_EQ(Done.size(), 6u);
  for (size_t I = 0; I < 6; ++I) EXPECT_EQ(Done[I].Header, &H[I]->H) << I;
  for (auto& X : H) EXPECT_TRUE(X->H.dwFlags & WHDR_DONE);
  // No timer of a returned header fires later.
  Sleep(500);
  EXPECT_EQ(Log.Done().size(), 6u);
  EXPECT_EQ(DSWaveOutClose(D), 0u);
}

TEST_F(WaveOutLayer, TwoDevicesShareTheEngineAndTheLargerPrimaryFormat) {
  TLog A, B;
  WAVEFORMATEX Mono8{}, Stereo16{};
  PcmMakeFormat(&Mono8, 8, 1, 48000);
  PcmMakeFormat(&Stereo16, 16, 2, 22050);
  HDSWAVEOUT DA = Open(A, &Mono8), DB = Open(B, &Stereo16);
  ASSERT_EQ(DSWaveOutSetPrimaryFormat(DA, &Mono8), 0u);
  ASSERT_EQ(DSWaveOutSetPrimaryFormat(DB, &Stereo16), 0u);
  EXPECT_EQ(DSWaveOutEngine(DA), DSWaveOutEngine(DB));
  ASSERT_EQ(DSWaveOutPrimary(DA), DSWaveOutPrimary(DB));
  WAVEFORMATEX F{};
  DWORD Written = 0;
  ASSERT_EQ(LayerBGetFormat(DSWaveOutPrimary(DA), &F, sizeof F, &Written), 0);
  // The larger value is taken field by field: 16 bits and stereo from B, 48000 Hz from A, a format
  // neither device asked for.
  EXPECT_EQ(F.wBitsPerSample, 16);
  EXPECT_EQ(F.nChannels, 2);
  EXPECT_EQ(F.nSamplesPerSec, 48000u);
  EXPECT_EQ(DSWaveOutClose(DA), 0u);
  // Closing one device must leave the shared primary buffer usable for the other.
  EXPECT_EQ(LayerBGetFormat(DSWaveOutPrimary(DB), &F, sizeof F, &Written), 0);
  THeader H(4000);
  Write(DB, H);
  Sleep(100);
  EXPECT_EQ(B.Done().size(), 1u);
  EXPECT_EQ(DSWaveOutClose(DB), 0u);
}

TEST_F(WaveOutLayer, WithoutBufferTimingOnlyTheLastHeaderWaitsForItsPlayTime) {
  DSWaveOutBufferTiming = false;
  TLog Log;
  HDSWAVEOUT D = Open(Log);
  // Paused so that all three headers are queued before any plays, which makes C the last one at
  // the restart.
  ASSERT_EQ(DSWaveOutPause(D), 0u);
  THeader A(4000), B(4000), C(4000);
  Write(D, A);
  Write(D, B);
  Write(D, C);
  const int64_t Start = ClockNow() / 1000000;
  ASSERT_EQ(DSWaveOutRestart(D), 0u);
  Sleep(200);
  const auto Done = Log.Done();
  ASSERT_EQ(Done.size(), 3u);
  // The virtual clock stands still between reading Start and the restart, so equality means A and
  // B come back at once.
  EXPECT_EQ(Done[0].At, Start);
  EXPECT_EQ(Done[1].At, Start);
  EXPECT_GE(Done[2].Position, 12000u / 4);
  // C ends at 12000 bytes, which is 3000 samples or 68 ms after the start.
  EXPECT_GE(Done[2].At, Start + 12000 * 1000 / 176400);
  EXPECT_EQ(DSWaveOutClose(D), 0u);
}

}  // namespace
