// The trigger on virtual time: buffer sizes and the stop at the end, the pace, stops
// and closes during a transfer, handled errors, a pause that waits for the pull to end
// instead of freezing it inside a lock, and the write-failure flag.
#include <gtest/gtest.h>

#include <cstring>

#include <mutex>

#include "base/Clock.h"
#include "core/MMUtils.h"
#include "devices/MMTrigg.h"
#include "platform/win/kernel_support.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Sync.h"

namespace {

// A source of given sizes; the last reports the end (or, with Fail, an empty pull that
// announces more).
class TSource : public TMMDSPInterface {
 public:
  // Each entry of Sizes is the byte count of one pull. With Fail set the end is not reported: a
  // pull past the list returns nothing yet still promises more.
  explicit TSource(std::vector<int32_t> Sizes, bool Fail = false)
      : TMMDSPInterface(nullptr), FSizes(std::move(Sizes)), FFail(Fail) {
    PcmMakeFormat(&FFormat, 16, 2, 44100);
    SetPWaveFormat(&FFormat);
  }
  void BufferLoad(PWaveHdr H, bool& More) override {
    // With Hold set the whole pull runs under that lock. Inside is signalled only once the lock is
    // held, and the 50 ms sleep keeps it held while the waiting test acts.
    if (Hold) {
      std::lock_guard<TMMCriticalSection> G(*Hold);
      SetEvent(Inside);
      Sleep(50);
      Load(H, More);
      return;
    }
    Load(H, More);
  }
  void Load(PWaveHdr H, bool& More) {
    ++Pulls;
    if (FNext >= FSizes.size()) {
      H->dwBytesRecorded = 0;
      More = FFail;
      return;
    }
    // A size above the buffer length is cut and its rest dropped, because FNext has already moved
    // on. The fill byte uses the advanced index, so the first buffer holds ones and the second
    // twos.
    const int32_t N = std::min<int32_t>(FSizes[FNext++], int32_t(H->dwBufferLength));
    std::memset(H->lpData, int(FNext), size_t(N));
    H->dwBytesRecorded = DWORD(N);
    // The end comes together with the last data: for {2048, 2048, 904} the third pull returns 904
    // bytes and false.
    More = FNext < FSizes.size() || FFail;
  }
  TMMCriticalSection* Hold = nullptr;
  HANDLE Inside = nullptr;
  std::atomic<int> Pulls{0};

 private:
  WAVEFORMATEX FFormat{};
  std::vector<int32_t> FSizes;
  size_t FNext = 0;
  bool FFail;
};

// The chain's end: the sizes that reach it, when, and on which thread.
class TTriggerSink : public TMMDSPInterface {
 public:
  TTriggerSink() : TMMDSPInterface(nullptr) {}
  void BufferReady(PWaveHdr H) override {
    {
      // The block ends the lock before Closed or the forwarding call below, so neither runs with
      // it held.
      std::lock_guard<std::mutex> G(Lock);
      Sizes.push_back(int32_t(H->dwBytesRecorded));
      Times.push_back(ClockNow());
    }
    // CloseAt counts from one, and 0 turns it off. The sink closes itself in the middle of the
    // write and does not pass that buffer on.
    if (CloseAt && int(Sizes.size()) == CloseAt) {
      Closed();
      return;
    }
    TMMDSPInterface::BufferReady(H);
  }
  std::mutex Lock;
  std::vector<int32_t> Sizes;
  std::vector<int64_t> Times;
  int CloseAt = 0;
};

// The counters are atomic because an event can be raised on a worker thread while the main thread
// polls them.
struct TTriggerEvents {
  std::atomic<int> Stops{0}, Closes{0}, Pauses{0};
  void Stopped(TObject*) { ++Stops; }
  void Closed(TObject*) { ++Closes; }
  void Paused(TObject*) { ++Pauses; }
};

class Trigger : public ::testing::Test {
 protected:
  // All triggers linked in one test count into the same FEvents, so a test with two of them has to
  // reset what it waits for.
  void Link(TMMTrigger& T, TSource& S, TTriggerSink& K) {
    T.SetInput(&S);
    T.SetOutput(&K);
    T.OnStop = TNotifyEvent(&FEvents, &TTriggerEvents::Stopped);
    T.OnClose = TNotifyEvent(&FEvents, &TTriggerEvents::Closed);
    T.OnPause = TNotifyEvent(&FEvents, &TTriggerEvents::Paused);
  }
  // Gives up after 3000 steps of 10 ms, which is 30 seconds of virtual time. Done is asked once
  // more at the end, so a timeout returns false.
  template <typename F>
  bool WaitFor(F Done) {
    for (int I = 0; I < 3000 && !Done(); ++I) DelayMs(10, true);
    return Done();
  }
  TWatchdog FWatchdog;
  TVirtualClock FClock;
  TTriggerEvents FEvents;
};

TEST_F(Trigger, DeliversTheSourceInBuffersAndStopsOnce) {
  TMMTrigger T(nullptr);
  T.SetBufferSize(10);
  EXPECT_EQ(T.GetBufferSize(), 32);
  T.SetBufferSize(2048);
  TSource S({2048, 2048, 904});
  TTriggerSink K;
  Link(T, S, K);
  T.Start();
  EXPECT_EQ(T.State() & TMMTrigger::tsStarted, TMMTrigger::tsStarted);
  ASSERT_TRUE(WaitFor([&] { return FEvents.Stops > 0; }));
  // The extra 100 ms give a second stop or a late buffer time to show up before the counts are
  // checked.
  DelayMs(100, true);
  EXPECT_EQ(K.Sizes, (std::vector<int32_t>{2048, 2048, 904}));
  EXPECT_EQ(FEvents.Stops, 1);
  EXPECT_EQ(T.State(), uint32_t(TMMTrigger::tsOpen));
  // Interval 0 still leaves a millisecond between transfers (the last buffer goes out
  // in the transfer that pulled it).
  EXPECT_GE(K.Times[1] - K.Times[0], 1000000);
  // A stop leaves the trigger open, and an open trigger refuses a new buffer size; only Close
  // brings the state to 0.
  EXPECT_THROW(T.SetBufferSize(4096), EMMTriggerError);
  T.Close();
  EXPECT_EQ(T.State(), 0u);
  EXPECT_EQ(FEvents.Closes, 1);
}

TEST_F(Trigger, AStopFromASynchronizedHandlerEndsAfterTheTransfer) {
  TMMTrigger T(nullptr);
  T.SetSynchronize(true);
  TSource S(std::vector<int32_t>(10, 2048));
  TTriggerSink K;
  Link(T, S, K);
  struct TStopper {
    TMMTrigger* T;
    TTriggerEvents* E;
    int N = 0;
    bool StoppedInside = false;
    bool OnMain = true;
    void Ready(TObject*, PWaveHdr) {
      OnMain = OnMain && GetCurrentThreadId() == MainThreadID;
      // Only the second buffer calls Stop, so the call comes from inside a running transfer. Stops
      // is read straight afterwards to show that OnStop has not fired within the handler.
      if (++N != 2) return;
      T->Stop();
      StoppedInside = E->Stops > 0;
    }
  } Stopper{&T, &FEvents};
  T.OnBufferReady = TMMBufferEvent(&Stopper, &TStopper::Ready);
  T.Start();
  ASSERT_TRUE(WaitFor([&] { return FEvents.Stops > 0; }));
  EXPECT_FALSE(Stopper.StoppedInside);
  EXPECT_TRUE(Stopper.OnMain);
  // One buffer may still follow the second, out of the ten the source could give.
  EXPECT_LE(K.Sizes.size(), 3u);
  T.Close();
}

TEST_F(Trigger, ACloseDuringATransferReturnsAndClosesAfterIt) {
  TMMTrigger T(nullptr);
  TSource S(std::vector<int32_t>(10, 2048));
  TTriggerSink K;
  Link(T, S, K);
  // Both events reset themselves and start unsignalled, so one SetEvent lets exactly one wait
  // through.
  HANDLE Inside = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE Release = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  struct THold {
    HANDLE Inside, Release;
    int N = 0;
    void Ready(TObject*, PWaveHdr) {
      if (++N != 2) return;
      SetEvent(Inside);
      // Keeps the second transfer open until the test signals Release, so the Close below is
      // certain to come during it.
      WaitForSingleObject(Release, INFINITE);
    }
  } Hold{Inside, Release};
  T.OnBufferReady = TMMBufferEvent(&Hold, &THold::Ready);
  T.Start();
  ASSERT_EQ(WaitForSingleObject(Inside, 10000), WAIT_OBJECT_0);
  T.Close();
  // Close has returned while the handler is still blocked: no close event yet, and the state is
  // not 0.
  EXPECT_EQ(FEvents.Closes, 0);
  EXPECT_NE(T.State(), 0u);
  SetEvent(Release);
  ASSERT_TRUE(WaitFor([&] { return FEvents.Closes > 0; }));
  EXPECT_EQ(T.State(), 0u);
  EXPECT_EQ(FEvents.Stops, 1);
  CloseHandle(Inside);
  CloseHandle(Release);
}

TEST_F(Trigger, AHandledErrorLetsTheTriggerGoOn) {
  TMMTrigger T(nullptr);
  // After two good buffers the third pull gives 0 bytes but announces more, which is the error the
  // handler gets.
  TSource S({2048, 2048}, true);
  TTriggerSink K;
  Link(T, S, K);
  struct THandler {
    int Errors = 0;
    void Failed(TObject*, bool& Handled) {
      ++Errors;
      Handled = true;
    }
  } Handler;
  T.OnErrorEx = TMMErrorEvent(&Handler, &THandler::Failed);
  const int32_t Before = Application->HandledExceptionCount();
  T.Start();
  ASSERT_TRUE(WaitFor([&] { return FEvents.Stops > 0; }));
  EXPECT_EQ(Handler.Errors, 1);
  // Because the handler set Handled, the application's own exception count stays where it was.
  EXPECT_EQ(Application->HandledExceptionCount(), Before);
  EXPECT_EQ(K.Sizes, (std::vector<int32_t>{2048, 2048}));
  T.Close();
}

TEST_F(Trigger, APauseWaitsForThePullInsteadOfFreezingItInALock) {
  TMMTrigger T(nullptr);
  // Never started: the pause is only noted.
  TSource Idle({100});
  TTriggerSink IdleSink;
  Link(T, Idle, IdleSink);
  T.Open();
  T.Pause();
  EXPECT_EQ(FEvents.Pauses, 1);
  T.Close();
  // The wait for Busy's end looks for Stops above 0, so a count left by the first trigger would
  // end it at once.
  FEvents.Stops = 0;

  TMMTrigger Busy(nullptr);
  TSource S(std::vector<int32_t>(20, 2048));
  TTriggerSink K;
  Link(Busy, S, K);
  TMMCriticalSection FileLock;
  // Hold and Inside are set before Start because the worker reads them without a lock.
  S.Hold = &FileLock;
  S.Inside = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  Busy.Start();
  // The worker is inside a pull that holds the lock when the pause comes.
  ASSERT_EQ(WaitForSingleObject(S.Inside, 10000), WAIT_OBJECT_0);
  // The second wait on the self-resetting event puts the pause in the second pull or later, within
  // its 50 ms sleep.
  ASSERT_EQ(WaitForSingleObject(S.Inside, 10000), WAIT_OBJECT_0);
  Busy.Pause();
  // The main thread can take the lock: nothing holds it any more.
  ASSERT_TRUE(FileLock.TryEnter());
  // TryEnter took the lock, and the next pull after Restart would block on it if it were kept.
  FileLock.Release();
  // A pull takes about 50 ms, so a trigger still running would raise this count several times in
  // the 500 ms that follow.
  const int Pulls = S.Pulls;
  DelayMs(500, true);
  EXPECT_EQ(S.Pulls, Pulls);
  Busy.Restart();
  ASSERT_TRUE(WaitFor([&] { return FEvents.Stops > 0; }));
  EXPECT_EQ(K.Sizes.size(), 20u);
  Busy.Close();
  CloseHandle(S.Inside);
}

TEST_F(Trigger, ASinkThatClosesOnAWriteSetsTheWriteFailureFlag) {
  TMMTrigger T(nullptr);
  TSource S(std::vector<int32_t>(6, 2048));
  TTriggerSink K;
  // The source has six buffers, so closing on the third comes well before its regular end.
  K.CloseAt = 3;
  Link(T, S, K);
  T.Start();
  ASSERT_TRUE(WaitFor([&] { return (T.State() & TMMTrigger::tsWriteFailure) != 0; }));
  T.Close();
  // A new start clears it.
  TSource Again({2048});
  T.SetInput(&Again);
  K.CloseAt = 0;
  T.Start();
  EXPECT_EQ(T.State() & TMMTrigger::tsWriteFailure, 0u);
  T.Close();
}

}  // namespace
