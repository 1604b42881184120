// The wave-interface bridge's exports from several threads while the device's callback mixes:
// engines taken and released on a shared device, buffers made, filled, played, changed, stopped
// and freed; afterwards the engine still plays a buffer to its end.
#include <atomic>
#include <cmath>
#include <thread>

#include "OstreviTestSupport.h"

using namespace ostrevitest;

namespace {

class OstreviThreads : public TOstreviTest {};

TEST_F(OstreviThreads, ExportsFromTwoThreadsWhileTheCallbackMixesAndBuffersAreFreed) {
  Load();
  TSoundEngineCopy* Main = Engine(4, 2048);
  ASSERT_NE(Main, nullptr);
  std::string Data(2000 * 4, '\0');
  for (size_t K = 0; K < Data.size() / 2; ++K) {
    const int16_t V = int16_t(9000 * std::sin(double(K) * 0.01));
    std::memcpy(&Data[2 * K], &V, 2);
  }
  std::atomic<bool> Done{false};
  std::atomic<int> Made{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 2; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; !Done.load() || I < 20; ++I) {
        // Every few rounds a handle of its own on the shared engine.
        TSoundEngineCopy* E = Main;
        if (I % 5 == T) E = Engine(8, 512);
        if (!E) continue;
        const TSoundDriverTable& Tb = E->Table;
        TSoundBufferHandle* B = Holding(E, Pcm(I % 3 == 0 ? 8 : 16, 2, 22050 + 1000 * DWORD(I % 20)), Data);
        if (B) {
          ++Made;
          Tb.BSetVolume(B, -(I * 37 % 3000));
          Tb.BSetPan(B, (I * 1013 % 20000) - 10000);
          Tb.BPlay(B, 0, 0, (I + T) % 2 ? DSBPLAY_LOOPING : 0);
          Tb.BSetFrequency(B, DWORD(30000 + 1000 * (I % 20)));
          Tb.BSetDirection(B, I % 3 == 0 ? -1 : 1);
          DWORD Play, Write, Status;
          for (int R = 0; R < 5; ++R) {
            Tb.BGetPosition(B, &Play, &Write);
            Tb.BGetStatus(B, &Status);
          }
          Tb.BSetPosition(B, DWORD(I * 64 % 8000));
          if (I % 4 == 0) Tb.BStop(B);
          if (I % 7 == 0) Tb.BReset(B);
          Tb.FreeBuffer(&B);
        }
        if (E != Main) Tb.Free(E);
        std::this_thread::yield();
      }
    });
  for (int Step = 0; Step < 200; ++Step) FClock->Advance(5);
  Done = true;
  for (auto& T : Threads) T.join();
  EXPECT_GE(Made.load(), 40);
  // The engine still plays a buffer made now to its end.
  TSoundBufferHandle* Last = Holding(Main, Pcm(16, 2, 44100), Data);
  ASSERT_EQ(Main->Table.BPlay(Last, 0, 0, 0), 0);
  FClock->Advance(300);
  EXPECT_EQ(Status(Main, Last), 0u);
  EXPECT_EQ(Main->Table.FreeBuffer(&Last), 0);
  EXPECT_EQ(Main->Table.Free(Main), 0);
}

}  // namespace
