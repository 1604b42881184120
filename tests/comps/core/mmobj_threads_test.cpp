#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "core/MMObj.h"

namespace {

class TObjWorker : public TMMThreadEx {
 public:
  explicit TObjWorker(std::function<void(TObjWorker&)> Body) : TMMThreadEx(true), FBody(std::move(Body)) {}

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TObjWorker&)> FBody;
};

TEST(MMObjThreads, CriticalSectionExcludesAndCountsItsHolders) {
  TMMCriticalSection Lock;
  int64_t Counter = 0;
  std::vector<std::unique_ptr<TObjWorker>> Workers;
  for (int I = 0; I < 4; ++I) {
    Workers.push_back(std::make_unique<TObjWorker>([&](TObjWorker&) {
      for (int J = 0; J < 20000; ++J) {
        Lock.Enter();
        Lock.Enter();  // recursive
        ++Counter;
        Lock.Leave();
        Lock.Leave();
      }
    }));
  }
  for (auto& W : Workers) W->Resume();
  for (auto& W : Workers) W->WaitFor();
  EXPECT_EQ(Counter, 80000);
  EXPECT_EQ(Lock.HolderCount(), 0);
  EXPECT_TRUE(Lock.TryEnter());
  Lock.Leave();
}

// Holds Lock on a worker thread until told to let go.
struct THolder {
  std::promise<void> Holding;
  std::promise<void> LetGo;
  std::unique_ptr<TObjWorker> Thread;

  explicit THolder(std::function<void()> Take, std::function<void()> Leave) {
    Thread = std::make_unique<TObjWorker>([this, Take, Leave](TObjWorker&) {
      Take();
      Holding.set_value();
      LetGo.get_future().wait();
      Leave();
    });
    Thread->Resume();
    Holding.get_future().wait();
  }
  void Release() {
    LetGo.set_value();
    Thread->WaitFor();
  }
};

// TryEnter on another thread, which must come back on its own.
bool TryEnterElsewhere(TMMCriticalSection& Lock) {
  auto Result = std::async(std::launch::async, [&Lock] {
    const bool Entered = Lock.TryEnter();
    if (Entered) Lock.Leave();
    return Entered;
  });
  if (Result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "TryEnter blocked";
    std::abort();
  }
  return Result.get();
}

TEST(MMObjThreads, TryEnterNeverWaits) {
  TMMCriticalSection Lock;

  THolder Counted([&] { Lock.Enter(); }, [&] { Lock.Leave(); });
  EXPECT_EQ(Lock.HolderCount(), 1);
  EXPECT_FALSE(TryEnterElsewhere(Lock));
  Counted.Release();
  EXPECT_TRUE(TryEnterElsewhere(Lock));

  // The section held while the count still reads 0 (as between another thread's test
  // and its entry): the try fails instead of waiting for the holder.
  THolder Uncounted([&] { ASSERT_TRUE(Lock.TCriticalSection::TryEnter()); }, [&] { Lock.TCriticalSection::Release(); });
  EXPECT_EQ(Lock.HolderCount(), 0);
  EXPECT_FALSE(TryEnterElsewhere(Lock));
  EXPECT_EQ(Lock.HolderCount(), 0);
  Uncounted.Release();
  EXPECT_TRUE(TryEnterElsewhere(Lock));

  // The holder itself is refused too: the section is not free.
  Lock.Enter();
  EXPECT_FALSE(Lock.TryEnter());
  Lock.Leave();
}

TEST(MMObjThreads, SetPriorityIndexAppliesTheTableValue) {
  bool Accepted = false;
  int Priority = 0;
  TObjWorker Worker([&](TObjWorker& Self) {
    Accepted = Self.SetPriorityIndex(tpLowest);
    Priority = GetThreadPriority(Self.Handle());
  });
  Worker.Resume();
  Worker.WaitFor();
  EXPECT_TRUE(Accepted);
  EXPECT_EQ(Priority, THREAD_PRIORITY_LOWEST);
}

}  // namespace
