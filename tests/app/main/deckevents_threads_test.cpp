// Channel events raised on worker threads reach the main thread, at most one message
// pending per deck and kind; on the main thread they are handled at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "main/DeckEvents.h"
#include "platform/vcl/VclTestSupport.h"
#include "win/Threads.h"

namespace {

struct Seen {
  int32_t Deck;
  TDeckEvent Event;
  bool OnMain;
};

TEST(DeckEvents, WorkersPostAndTheMainThreadHandles) {
  std::vector<Seen> Log;
  TDeckEventForwarder F([&](int32_t Deck, TDeckEvent E) {
    Log.push_back({Deck, E, GetCurrentThreadId() == MainThreadID});
  });
  F.Raise(1, TDeckEvent::LoopDone);
  ASSERT_EQ(Log.size(), 1u) << "at once on the main thread";
  Log.clear();

  // A flood from two workers: one message per deck and kind until the main thread runs.
  std::thread A([&] {
    for (int I = 0; I < 1000; ++I) F.Raise(0, TDeckEvent::PitchToDone);
  });
  std::thread B([&] {
    for (int I = 0; I < 1000; ++I) F.Raise(2, TDeckEvent::Loading);
    F.Raise(7, TDeckEvent::Loading);  // no such deck
  });
  A.join();
  B.join();
  vcltest::Pump();
  ASSERT_EQ(Log.size(), 2u);
  for (const Seen& S : Log) EXPECT_TRUE(S.OnMain);
  // The two workers' messages come in the order they were posted.
  if (Log[0].Deck != 0) std::swap(Log[0], Log[1]);
  EXPECT_EQ(Log[0].Deck, 0);
  EXPECT_EQ(Log[0].Event, TDeckEvent::PitchToDone);
  EXPECT_EQ(Log[1].Deck, 2);
  EXPECT_EQ(Log[1].Event, TDeckEvent::Loading);

  // Once handled, the next event posts again.
  std::thread([&] { F.Raise(0, TDeckEvent::PitchToDone); }).join();
  vcltest::Pump();
  EXPECT_EQ(Log.size(), 3u);
}

}  // namespace
