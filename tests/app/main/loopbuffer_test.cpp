// The loop sampler's recording: the newest Size bytes since the start mark, the stop
// mark inside a block, and a block longer than the whole buffer.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "main/Deck.h"

namespace {

// Feeds AppendLoopBlock a stream whose bytes give away their position, so a test can tell which
// stretch the buffer kept. Feed appends through B into Memory; HoldsStream and GuardIntact then
// check the content and the 16 bytes of 0xEE past Size, which an overrun would change.
struct Recording {
  std::vector<uint8_t> Memory;
  TLoopBufferRec B;
  explicit Recording(int32_t Size) : Memory(size_t(Size) + 16, 0xEE) {
    B.Data = Memory.data();
    B.Size = Size;
    B.Recording = 1;
  }
  // The stream's byte at each position is its position mod 251.
  TLoopAppend Feed(int32_t Position, int32_t Length) {
    std::vector<uint8_t> Block(static_cast<size_t>(Length));
    for (int32_t I = 0; I < Length; ++I) Block[size_t(I)] = uint8_t((Position + I) % 251);
    return AppendLoopBlock(B, Position, Block.data(), Length);
  }
  // True for an empty buffer, so the tests check Fill as well.
  bool HoldsStream(int32_t From) const {
    for (int32_t I = 0; I < B.Fill; ++I)
      if (Memory[size_t(I)] != uint8_t((From + I) % 251)) return false;
    return true;
  }
  bool GuardIntact() const {
    for (size_t I = size_t(B.Size); I < Memory.size(); ++I)
      if (Memory[I] != 0xEE) return false;
    return true;
  }
};

TEST(LoopBuffer, KeepsTheNewestBytes) {
  Recording R(1000);
  int32_t Position = 0;
  // Positions 0 to 1499 go into 1000 bytes, so the first 500 drop out.
  for (int I = 0; I < 3; ++I, Position += 500) R.Feed(Position, 500);
  EXPECT_EQ(R.B.Fill, 1000);
  EXPECT_TRUE(R.HoldsStream(500));
  EXPECT_TRUE(R.GuardIntact());
}

TEST(LoopBuffer, MarksCutTheBlocks) {
  Recording R(4000);
  R.B.StartAt = 700;
  EXPECT_FALSE(R.Feed(0, 500).Appended) << "before the start mark";
  R.Feed(500, 500);
  EXPECT_EQ(R.B.Fill, 300);
  EXPECT_TRUE(R.HoldsStream(700));
  R.B.StopAt = 1200;
  // Of 1000 to 1499 only the 200 bytes before the stop mark count: 300 + 200 = 500.
  TLoopAppend A = R.Feed(1000, 500);
  EXPECT_TRUE(A.Stop);
  EXPECT_EQ(R.B.Fill, 500);
  EXPECT_TRUE(R.HoldsStream(700));
  R.B.Recording = 0;
  EXPECT_FALSE(R.Feed(1500, 500).Appended);
}

TEST(LoopBuffer, ABlockLongerThanTheBufferKeepsItsEnd) {
  Recording R(1000);
  R.Feed(0, 300);
  TLoopAppend A = R.Feed(300, 2500);
  EXPECT_TRUE(A.Appended);
  EXPECT_EQ(R.B.Fill, 1000);
  // The stream ends at 300 + 2500 = 2800, so its last 1000 bytes start at 1800.
  EXPECT_TRUE(R.HoldsStream(1800));
  EXPECT_TRUE(R.GuardIntact());
}

}  // namespace
