// Chain events raised on a DSP thread reach the main thread, and the DSP thread waits
// until they have run; any other thread, and the main thread, run them at once.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/MMDSPObj.h"

namespace {

constexpr int kBuffers = 40;
constexpr uint32_t kBufferBytes = 256;

// A source that numbers its buffers and fires OnLoaded through SynchronizeDSPCall, as
// the file readers fire their events.
class TNumberSource : public TMMDSPComponent {
  MM_DECLARE_CLASS(TNumberSource, TMMDSPComponent)
 public:
  explicit TNumberSource(TComponent* AOwner) : TMMDSPComponent(AOwner) { SetOutputAllowed(true); }
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    for (uint32_t i = 0; i < lpWaveHdr->dwBufferLength; ++i) lpWaveHdr->lpData[i] = char(FNumber);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    FCurrent = lpWaveHdr;
    SynchronizeDSPCall(TMMDSPProc(this, &TNumberSource::FireLoaded), this);
    MoreBuffers = ++FNumber < kBuffers;
  }
  PWaveHdr Current() const { return FCurrent; }
  TNotifyEvent OnLoaded;

 private:
  void FireLoaded(TComponent* Component) {
    EXPECT_EQ(Component, this);
    if (OnLoaded) OnLoaded(this);
  }
  int FNumber = 0;
  PWaveHdr FCurrent = nullptr;
};

// Pulls buffers through the sink until the source has no more, and notes what the
// main thread left behind after each event.
class TPullThread : public TMMDSPThread {
  MM_DECLARE_CLASS(TPullThread, TMMDSPThread)
 public:
  explicit TPullThread(TMMDSPComponent* Sink) : TMMDSPThread(Sink) {}
  std::vector<int> Seen;  // Handled as it was right after each pull

 protected:
  void Execute() override {
    std::vector<char> Data(kBufferBytes);
    bool More = true;
    while (More && !Terminated()) {
      TMMWaveHdr Hdr{};
      Hdr.lpData = Data.data();
      Hdr.dwBufferLength = kBufferBytes;
      More = false;
      FComponent->BufferLoad(&Hdr, More);
      Seen.push_back(Handled);
    }
  }

 public:
  // Written by the handler on the main thread only.
  int Handled = 0;
};

// The handler of the events: where it ran and what buffer it saw.
struct TListener {
  TNumberSource* Source = nullptr;
  std::vector<DWORD> Threads;
  std::vector<int> Numbers;
  int* Handled = nullptr;
  void Loaded(TObject*) {
    Threads.push_back(GetCurrentThreadId());
    PWaveHdr Hdr = Source->Current();
    // The worker is still inside its pull: the buffer holds this pull's bytes.
    Numbers.push_back(Hdr->lpData[Hdr->dwBytesRecorded - 1]);
    if (Handled) ++*Handled;
  }
};

// A plain worker that fires the same events.
class TPlainThread : public TMMThreadEx {
  MM_DECLARE_CLASS(TPlainThread, TMMThreadEx)
 public:
  explicit TPlainThread(TMMDSPComponent* Sink) : TMMThreadEx(true), FSink(Sink) {}

 protected:
  void Execute() override {
    std::vector<char> Data(kBufferBytes);
    TMMWaveHdr Hdr{};
    Hdr.lpData = Data.data();
    Hdr.dwBufferLength = kBufferBytes;
    bool More = false;
    FSink->BufferLoad(&Hdr, More);
  }

 private:
  TMMDSPComponent* FSink;
};

}  // namespace

MM_IMPLEMENT_CLASS(TNumberSource)
MM_IMPLEMENT_CLASS(TPullThread)
MM_IMPLEMENT_CLASS(TPlainThread)

namespace {

TEST(DSPThreads, EventsOfADSPThreadRunOnTheMainThreadWhileItWaits) {
  ASSERT_EQ(GetCurrentThreadId(), MainThreadID);
  TComponent Owner(nullptr);
  auto* Source = new TNumberSource(&Owner);
  auto* Sink = new TMMDSPInterface(&Owner);
  Sink->SetInput(Source);
  ASSERT_EQ(Sink->Input(), Source);

  TObjectPtr<TPullThread> Thread(new TPullThread(Sink));
  EXPECT_EQ(Thread->Component(), Sink);
  TListener Listener;
  Listener.Source = Source;
  Listener.Handled = &Thread->Handled;
  Source->OnLoaded = TNotifyEvent(&Listener, &TListener::Loaded);
  Thread->Start();    // raises unless the thread was made suspended
  Thread->WaitFor();  // runs the synchronised calls meanwhile
  ASSERT_FALSE(Thread->FatalException());

  ASSERT_EQ(Listener.Threads.size(), size_t(kBuffers));
  std::vector<int> Expected;
  for (int i = 0; i < kBuffers; ++i) {
    EXPECT_EQ(Listener.Threads[i], MainThreadID) << i;
    EXPECT_EQ(Listener.Numbers[i], i);
    Expected.push_back(i + 1);
  }
  // Each pull returned only after its event had run.
  EXPECT_EQ(Thread->Seen, Expected);
}

TEST(DSPThreads, OtherThreadsAndTheMainThreadRunEventsAtOnce) {
  TComponent Owner(nullptr);
  auto* Source = new TNumberSource(&Owner);
  TListener Listener;
  Listener.Source = Source;
  Source->OnLoaded = TNotifyEvent(&Listener, &TListener::Loaded);

  // A DSP thread exists, but the caller is another thread.
  TObjectPtr<TPullThread> Idle(new TPullThread(Source));
  TObjectPtr<TPlainThread> Plain(new TPlainThread(Source));
  Plain->Start();
  Plain->WaitFor();
  ASSERT_EQ(Listener.Threads.size(), 1u);
  EXPECT_NE(Listener.Threads[0], MainThreadID);
  EXPECT_EQ(Listener.Threads[0], Plain->ThreadID());

  std::vector<char> Data(kBufferBytes);
  TMMWaveHdr Hdr{};
  Hdr.lpData = Data.data();
  Hdr.dwBufferLength = kBufferBytes;
  bool More = false;
  Source->BufferLoad(&Hdr, More);
  ASSERT_EQ(Listener.Threads.size(), 2u);
  EXPECT_EQ(Listener.Threads[1], MainThreadID);
  EXPECT_EQ(Listener.Numbers, (std::vector<int>{0, 1}));

  // An empty procedure is no call at all.
  SynchronizeDSPCall(TMMDSPProc(), Source);
}

}  // namespace
