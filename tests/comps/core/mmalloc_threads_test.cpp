// One allocator shared by several threads: no block is ever held twice at once, and
// the cache ends consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/MMAlloc.h"
#include "win/Memory.h"

namespace {

class TWorker : public TMMThreadEx {
 public:
  explicit TWorker(std::function<void()> Body) : TMMThreadEx(true), FBody(std::move(Body)) {}

 protected:
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};

TEST(MMAllocThreads, BlocksAreNeverSharedBetweenHoldersAndAllReturn) {
  TMMAllocator A;
  constexpr uint32_t Sizes[] = {64, 128, 192};
  constexpr int Threads = 4;
  constexpr int Rounds = 3000;
  std::atomic<int> Clashes{0}, Failures{0};
  std::vector<std::unique_ptr<TWorker>> Workers;
  for (int T = 0; T < Threads; ++T) {
    Workers.push_back(std::make_unique<TWorker>([&, T] {
      const auto Tag = static_cast<unsigned char>(T + 1);
      for (int R = 0; R < Rounds; ++R) {
        const uint32_t Size = Sizes[(R + T) % 3];
        // Alternate the purging and the keeping request, and now and then a purge.
        void* Block = (R % 2) ? A.Alloc(GHND, Size) : A.AllocKeep(GHND, Size);
        if (!Block) {
          ++Failures;
          continue;
        }
        auto* Bytes = static_cast<unsigned char*>(Block);
        std::memset(Bytes, Tag, Size);
        for (uint32_t I = 0; I < Size; I += 16)
          if (Bytes[I] != Tag) ++Clashes;
        if (GlobalSize(GlobalHandle(Block)) != Size) ++Clashes;
        std::memset(Bytes, Tag, Size);
        if (Bytes[Size - 1] != Tag) ++Clashes;
        A.Free(Block);
        if (Block) ++Failures;
        if (R % 97 == 0) A.FreeUnused();
      }
    }));
  }
  for (auto& W : Workers) W->Resume();
  for (auto& W : Workers) W->WaitFor();
  EXPECT_EQ(Clashes.load(), 0);
  EXPECT_EQ(Failures.load(), 0);

  // Everything was given back: the cache hands the blocks out again, and once they are
  // back a purge returns every one of them to the heap.
  std::vector<void*> Cached;
  for (int I = 0; I < Threads; ++I)
    for (uint32_t Size : Sizes) Cached.push_back(A.AllocKeep(GHND, Size));
  for (void* P : Cached) A.Free(P);  // copies; the originals stay for the checks
  A.FreeUnused();
  for (void* P : Cached) EXPECT_EQ(GlobalHandle(P), nullptr);
}

}  // namespace
