// The loop sampler's fill on the loop channel's feeding thread while the deck's play
// thread records and the main thread moves the markers and switches the mode: every
// frame that comes out is a whole recorded frame or silence.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "LoopSamplerTestSupport.h"
#include "controls/MMWheel.h"

namespace {

using LoopSamplerThreads = looptest::LoopSamplerTest;

TEST_F(LoopSamplerThreads, FillRecorderAndControlsRunTogether) {
  TLoopBufferRec& B = Host.Buffers[0];
  const int32_t Frames = B.Size / 4;
  std::atomic<bool> Done{false};
  std::atomic<int32_t> Torn{0};
  // Recorded: frames numbered 1.. so that silence (0) is told apart.
  Record(std::string(4, '\0'));
  std::thread Recorder([&] {
    for (int32_t Round = 0; Round < 20 && !Done; ++Round)
      for (int32_t F = 0; F < Frames; F += 64) {
        std::lock_guard<std::mutex> G(B.Lock);
        for (int32_t K = F; K < std::min(F + 64, Frames); ++K) {
          const int16_t V = int16_t(K % 30000 + 1);
          std::memcpy(B.Data + K * 4, &V, 2);
          std::memcpy(B.Data + K * 4 + 2, &V, 2);
        }
        B.Fill = std::min(F + 64, Frames) * 4;
      }
  });
  std::thread Feeder([&] {
    std::vector<char> Out(4096);
    while (!Done) {
      LoopSamplerFillBuffer(Form, Out.data(), int32_t(Out.size()));
      for (size_t I = 0; I < Out.size(); I += 4) {
        int16_t L, R;
        std::memcpy(&L, &Out[I], 2);
        std::memcpy(&R, &Out[I + 2], 2);
        if (L != R) ++Torn;
      }
    }
  });
  for (int32_t Step = 0; Step < 300; ++Step) {
    Form->WheelOut->SetValue(Frames - Step * 3);
    Form->WheelIn->SetValue(Step * 2);
    if (Step % 3 == 0) Form->btnNormalClick(nullptr);
    if (Step % 3 == 1) Form->btnReverseClick(nullptr);
    if (Step % 3 == 2) Form->btnBothClick(nullptr);
    if (Step % 50 == 0) Form->btnPlayMouseDown(Form->btnPlay, mbLeft, {}, 0, 0);
  }
  Done = true;
  Recorder.join();
  Feeder.join();
  EXPECT_EQ(Torn.load(), 0);
}

}  // namespace
