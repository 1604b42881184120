// Canvases drawn from worker threads while other threads read the pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vcl/Graphics.h"

namespace {

TEST(CanvasThreads, WorkerDrawsWhileAnotherThreadReads) {
  TBitmap B;
  B.SetSize(64, 48);
  TCanvas* C = B.Canvas();
  C->Handle();  // the DC exists before the threads start, as a control's does
  std::shared_ptr<TGdiSurface> Surface = GetBitmapSurface(B.Handle());
  ASSERT_TRUE(Surface);
  constexpr int Frames = 200;
  std::atomic<int> Drawn{0};
  std::atomic<bool> Reading{false};

  std::thread Worker([&] {
    // A busy machine could otherwise let the worker finish before the first read.
    while (!Reading.load(std::memory_order_acquire)) std::this_thread::yield();
    for (int I = 0; I < Frames; ++I) {
      C->Lock();
      TColor Back = (I % 2) ? clNavy : clTeal;
      C->Brush()->SetColor(Back);
      C->FillRect(Rect(0, 0, 64, 48));
      C->Pen()->SetMode(pmXor);
      C->Pen()->SetColor(clYellow);
      C->MoveTo(0, I % 48);
      C->LineTo(64, 47 - I % 48);
      C->Pen()->SetMode(pmCopy);
      C->Brush()->SetStyle(bsClear);
      C->Font()->SetColor(clWhite);
      C->TextOut(2, 2, std::to_string(I));
      C->Unlock();
      Drawn.fetch_add(1, std::memory_order_release);
    }
  });

  // Reads as a presenter would (the surface under its own lock) and as a control's
  // painter would (the canvas under its lock).
  std::vector<uint32_t> Copy(64 * 48);
  int Reads = 0;
  while (Drawn.load(std::memory_order_acquire) < Frames) {
    {
      std::lock_guard<std::mutex> G(Surface->Lock());
      std::copy(Surface->Bits(), Surface->Bits() + Copy.size(), Copy.begin());
    }
    if (C->TryLock()) {
      TColor P = C->Pixels(63, 47);
      EXPECT_NE(P, TColor(-1));
      C->Unlock();
    }
    ++Reads;
    Reading.store(true, std::memory_order_release);
    std::this_thread::yield();
  }
  Worker.join();
  EXPECT_GT(Reads, 0);
  // The last frame is what remains: a navy background.
  C->Lock();
  EXPECT_EQ(C->Pixels(63, 0), clNavy);
  EXPECT_EQ(C->LockCount(), 1);
  C->Unlock();
}

TEST(CanvasThreads, TextFromSeveralThreadsSharesTheFontEngine) {
  constexpr int Threads = 4, Rounds = 40;
  std::vector<std::thread> Pool;
  std::vector<int32_t> Widths(Threads, 0);
  for (int T = 0; T < Threads; ++T) {
    Pool.emplace_back([T, &Widths] {
      TBitmap B;
      B.SetSize(120, 30);
      TCanvas* C = B.Canvas();
      C->Font()->SetName(T % 2 ? "Tahoma" : "Arial");
      for (int R = 0; R < Rounds; ++R) {
        C->Font()->SetSize(8 + R % 5);
        C->TextOut(1, 1, "Level -12.5 dB");
      }
      Widths[size_t(T)] = C->TextWidth("Level -12.5 dB");
    });
  }
  for (auto& T : Pool) T.join();
  // Threads with the same font measure the same.
  EXPECT_EQ(Widths[0], Widths[2]);
  EXPECT_EQ(Widths[1], Widths[3]);
  EXPECT_GT(Widths[0], 0);
}

}  // namespace
