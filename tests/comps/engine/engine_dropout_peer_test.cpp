// A deck playing a steady sine through the file device in real time, beside processes that
// keep processors busy and a reader of the deck's state as the main window has one: the
// file holds no run of digital silence between the first and the last sound (a period the
// device took before the mixer had it would be one). MM_DROPOUT_SECONDS shortens the run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"

using namespace soundtest;

namespace {

// Processes that spin until they are killed.
class TBusyProcesses {
 public:
  explicit TBusyProcesses(int Count) {
    for (int I = 0; I < Count; ++I) {
      const pid_t P = fork();
      if (P == 0)
        for (unsigned long N = 0;; ++N) asm volatile("" : "+r"(N));
      if (P > 0) FPids.push_back(P);
    }
  }
  ~TBusyProcesses() {
    for (pid_t P : FPids) {
      kill(P, SIGKILL);
      waitpid(P, nullptr, 0);
    }
  }
  size_t Count() const { return FPids.size(); }

 private:
  std::vector<pid_t> FPids;
};

struct TEnd {
  std::atomic<bool> Ended{false};
  void PlayEnd(TObject*) { Ended = true; }
};

// Runs of at least MinRun exact zeros on one channel, between the first and the last
// sample that is not zero; their lengths.
std::vector<size_t> SilentRuns(const TWave& W, int Channel, size_t MinRun) {
  const size_t Frames = size_t(W.Frames());
  auto At = [&](size_t F) { return W.Samples[F * size_t(W.Channels) + size_t(Channel)]; };
  size_t First = 0, Last = Frames;
  while (First < Frames && At(First) == 0) ++First;
  while (Last > First && At(Last - 1) == 0) --Last;
  std::vector<size_t> Runs;
  for (size_t F = First; F < Last;) {
    size_t E = F;
    while (E < Last && At(E) == 0) ++E;
    if (E - F >= MinRun) Runs.push_back(E - F);
    F = std::max(E, F + 1);
  }
  return Runs;
}

class EngineDropout : public TSoundTest {
 protected:
  void TearDown() override {
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
};

TEST_F(EngineDropout, ASineBesideBusyProcessesHasNoGaps) {
  const int Seconds = std::getenv("MM_DROPOUT_SECONDS") ? std::atoi(std::getenv("MM_DROPOUT_SECONDS")) : 60;
  const std::string Sine = FFolder / "sine.wav";
  ASSERT_EQ(std::system(("sox -D -R -n -r 44100 -c 2 -b 16 " + Sine + " synth " + std::to_string(Seconds) +
                         " sine 440 vol 0.5 2>/dev/null")
                            .c_str()),
            0);
  UseFileDevice();
  {
    TBusyProcesses Busy(2);
    ASSERT_EQ(Busy.Count(), 2u);
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    Engine.Open();
    Engine.Start();
    TVIRurerFileChannel Deck(nullptr);
    TEnd End;
    Deck.SetEngine(&Engine);
    Deck.OnPlayEnd = TNotifyEvent(&End, &TEnd::PlayEnd);
    Deck.SetFileName(Sine);
    Deck.Open();
    Deck.Play();
    enginetest::TStatusReader Status(Engine, {&Deck});
    for (int T = 0; T < (Seconds + 20) * 1000 && !End.Ended; T += 50) DelayMs(50, true);
    EXPECT_TRUE(End.Ended);
    Status.Finish();
    DelayMs(300, true);
    Deck.Release();
    Engine.Close();
  }
  LayerFreeDrivers();
  const TWave W = ReadWave(enginetest::LargestOutput(FFolder / "out"));
  ASSERT_EQ(W.Channels, 2);
  ASSERT_GE(W.Frames(), int64_t(Seconds) * 44100);
  for (int C = 0; C < 2; ++C) {
    const std::vector<size_t> Runs = SilentRuns(W, C, 16);
    std::string Lengths;
    for (size_t R : Runs) Lengths += " " + std::to_string(R);
    EXPECT_TRUE(Runs.empty()) << "channel " << C << ": " << Runs.size() << " runs of silence:" << Lengths;
  }
}

}  // namespace
