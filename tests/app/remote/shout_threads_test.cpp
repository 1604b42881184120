// The streaming window's locks: a recorder thread hands buffers over while the streaming
// thread drains and the main thread connects, disconnects and sends metadata, on the
// in-memory transport and virtual time. No buffer or encoder may be freed under a drain.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/titles/AppTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "net/InProc.h"
#include "remote/Shout.h"
#include "win/Thread.h"
#include "win/Threads.h"

namespace {

class TSink : public TInprocConnection {
 public:
  void Received(const std::string& Bytes) override {
    if (!Answered) {
      Answered = true;
      Send("OK2\r\n");
    }
    Bytes_ += Bytes.size();
  }
  std::atomic<bool> Answered{false};
  std::atomic<size_t> Bytes_{0};
};

class TRecorder : public TThread {
 public:
  explicit TRecorder(TCastForm* Form) : TThread(false), FForm(Form) {}
  std::atomic<int> Buffers{0};

 protected:
  void Execute() override {
    static const std::string pcm(8820, '\x11');
    WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
    while (!Terminated()) {
      FForm->BufferReady(&f, pcm.data(), int32_t(pcm.size()));
      ++Buffers;
      Sleep(10);
    }
  }

 private:
  TCastForm* FForm;
};

class CastThreads : public apptest::TAppTest {};

TEST_F(CastThreads, RecorderDrainAndDisconnectTogether) {
  TVirtualClock clock;
  std::vector<std::shared_ptr<TSink>> sinks;
  InprocListen("load", 8001, [&] { return sinks.emplace_back(std::make_shared<TSink>()); });
  InprocListen("load", 8000, [] { return std::make_shared<TSink>(); });
  {
    TCastForm form(nullptr, "Software\\Drennic\\Tollimar");
    TCastProfile& p = form.Settings.Profiles[0];
    p.RemoteHost = "inproc:load";
    form.Settings.AutoConnect = true;
    TRecorder* recorder = TThread::Create<TRecorder>(&form);
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 50 && !form.Connected(); ++i) DelayMs(10, true);
      form.SetTitle("Title " + std::to_string(round));
      DelayMs(30 + round, true);
      form.DrainRingBuffer();  // as a deck's load thread would
      form.Disconnect(round % 2 == 0);
      form.btnConnectClick(nullptr);
    }
    recorder->Terminate();
    recorder->WaitFor();
    EXPECT_GT(recorder->Buffers.load(), 50);
    delete recorder;
  }
  InprocUnlisten("load", 8001);
  InprocUnlisten("load", 8000);
  size_t sent = 0;
  for (auto& s : sinks) sent += s->Bytes_;
  EXPECT_GE(sinks.size(), 10u);
  EXPECT_GT(sent, sinks.size() * 95);
}

}  // namespace
