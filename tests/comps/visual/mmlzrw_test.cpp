// The block coder of compressed bitmap lists: exact blocks, round trips, and corrupt
// blocks refused without a read or write outside the buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "visual/MMLZRW.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The coder returns the number of bytes it wrote, so the output starts at the full LZRWBufferSize
// and is then cut to that count. The length goes in as 16 bits, so callers must keep inputs within
// that range.
TBytes Compress(const TBytes& In) {
  TBytes Out(LZRWBufferSize);
  uint16_t N = LZRWCompress(In.data(), Out.data(), uint16_t(In.size()));
  Out.resize(N);
  return Out;
}

// Decodes into a buffer of exactly the chunk size, so that ASan sees any write past it.
TBytes Decompress(const TBytes& Block, uint16_t* Result = nullptr) {
  std::unique_ptr<uint8_t[]> Out(new uint8_t[LZRWChunkSize]);
  // The block is copied into an allocation of its own exact length, so that a read past its end is
  // caught too; a vector's spare capacity could hide it. An empty block still gets one byte.
  std::unique_ptr<uint8_t[]> In(new uint8_t[Block.size() ? Block.size() : 1]);
  std::copy(Block.begin(), Block.end(), In.get());
  uint16_t N = LZRWDecompress(In.get(), Out.get(), uint16_t(Block.size()));
  // The code is handed out before the corrupt case returns, because an empty vector alone can't
  // tell a refused block from a stored block of nothing.
  if (Result) *Result = N;
  if (N == LZRWCorrupt) return {};
  return TBytes(Out.get(), Out.get() + N);
}

TBytes Repeat(uint8_t V, size_t N) { return TBytes(N, V); }

TEST(MMLZRW, BlocksAreExactlyAsTheFormatGivesThem) {
  // 16 runs of 16 bytes are 16 items: one control word, none after them; a 17th run
  // opens a second control word with only its top bit set.
  TBytes Runs16, Runs17;
  // Neighbouring runs have different values, 1 to 17, so they can't merge into longer ones.
  for (int I = 0; I < 17; ++I) {
    TBytes R = Repeat(uint8_t(I + 1), 16);
    if (I < 16) Runs16.insert(Runs16.end(), R.begin(), R.end());
    Runs17.insert(Runs17.end(), R.begin(), R.end());
  }
  TBytes Block16 = Compress(Runs16), Block17 = Compress(Runs17);
  // Three bytes for the flag and the control word, then four for each run item.
  ASSERT_EQ(Block16.size(), 3u + 16 * 4);
  EXPECT_EQ(Block16[1], 0xFF);
  EXPECT_EQ(Block16[2], 0xFF);
  ASSERT_EQ(Block17.size(), 3u + 16 * 4 + 2 + 4);
  // The second control word starts at 3 + 16 * 4 = 67; the run after it holds count 0, meaning 16,
  // and the value 17.
  EXPECT_EQ(TBytes(Block17.begin() + 67, Block17.begin() + 73), (TBytes{0x80, 0x00, 0x00, 0x00, 0x00, 17}));

  struct TCase {
    const char* What;
    TBytes Input;
    TBytes Block;
  };
  // A reference is two bytes, a 12-bit offset and then the length less 3 in four bits: 0x001B is
  // offset 1, length 11 + 3 = 14. A run stores its count less 16, so 4095 becomes 0x0FEF and 1810
  // becomes 0x0702. Control bits are used from the top down, 1 marking a reference or run.
  const TCase Cases[] = {
      // A literal, then a reference one back for the other 14 (a run of 15 is no run item).
      {"15 equal bytes", Repeat('a', 15), {0x40, 0x40, 0x00, 0x61, 0x00, 0x1B}},
      {"10000 equal bytes: runs of 4095, 4095 and 1810",
       Repeat(0x76, 10000),
       {0x40, 0xE0, 0x00, 0x00, 0x0F, 0xEF, 0x76, 0x00, 0x0F, 0xEF, 0x76, 0x00, 0x07, 0x02, 0x76}},
      {"16 equal bytes: one run item", Repeat(7, 16), {0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 7}},
      {"empty input: the stored block of nothing", {}, {0x80}},
      {"no shrinking: stored", {1, 2, 3}, {0x80, 1, 2, 3}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Compress(C.Input), C.Block);
    EXPECT_EQ(Decompress(C.Block), C.Input);
  }
}

TEST(MMLZRW, HandMadeBlocksDecode) {
  // One literal and a reference of offset 1, length 18: 19 equal bytes.
  EXPECT_EQ(Decompress({0x40, 0x40, 0x00, 'x', 0x00, 0x1F}), Repeat('x', 19));
  // A reference reaching four back, overlapping what it writes.
  EXPECT_EQ(Decompress({0x40, 0x08, 0x00, 'a', 'b', 'c', 'd', 0x00, 0x43}),
            TBytes({'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd', 'a', 'b'}));
  // The largest run count the format holds: 15 * 256 + 255 + 16.
  EXPECT_EQ(Decompress({0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 9}), Repeat(9, 4111));
}

TEST(MMLZRW, EveryInputComesBackExactly) {
  // The fixed seed gives the same inputs on every run.
  std::mt19937 Rng(18);
  std::vector<TBytes> Inputs;
  TBytes Random(LZRWChunkSize);
  for (auto& B : Random) B = uint8_t(Rng());
  Inputs.push_back(Random);
  TBytes Text;
  const std::string Words[] = {"gain ", "fade ", "deck ", "cue ", "mix "};
  while (Text.size() < size_t(LZRWChunkSize)) {
    const std::string& W = Words[Rng() % 5];
    Text.insert(Text.end(), W.begin(), W.end());
  }
  Text.resize(LZRWChunkSize);
  Inputs.push_back(Text);
  TBytes Mixed;
  // Lengths on both sides of the shortest run item (16), the coder's longest run (4095) and the
  // format's longest (4111). The low bytes used as values differ between neighbours, so the runs
  // stay apart.
  for (int Run : {15, 16, 17, 4095, 4096, 4111, 1, 2, 3, 20000}) {
    TBytes R = Repeat(uint8_t(Run), size_t(Run));
    Mixed.insert(Mixed.end(), R.begin(), R.end());
  }
  // The runs add up to 32356 bytes, less than a chunk, so this appends zeros, which form one more
  // run.
  Mixed.resize(LZRWChunkSize);
  Inputs.push_back(Mixed);
  Inputs.push_back(Repeat(0, 1));
  Inputs.push_back(Repeat(0, 2));
  for (size_t I = 0; I < Inputs.size(); ++I) {
    TBytes Block = Compress(Inputs[I]);
    // Falling back to a stored block limits the growth to the one flag byte.
    EXPECT_LE(Block.size(), Inputs[I].size() + 1) << I;
    EXPECT_EQ(Decompress(Block), Inputs[I]) << I;
  }
  TBytes Stored = Compress(Random);
  EXPECT_EQ(Stored.size(), size_t(LZRWMaxBlock)) << "an incompressible chunk is stored";
  EXPECT_EQ(Stored[0], 0x80);
  EXPECT_LT(Compress(Text).size(), Text.size() / 2);
}

TEST(MMLZRW, PositionsFrom32768OnServeNoMatches) {
  TBytes In(LZRWChunkSize, 0);
  for (size_t I = 0; I < In.size(); ++I) In[I] = uint8_t(I * 7 + I / 251);
  for (int32_t At : {100, 107, 32768, 32775}) {
    In[size_t(At)] = 'X';
    In[size_t(At) + 1] = 'Y';
    In[size_t(At) + 2] = 'Z';
  }
  // 0xFFFF marks an unused entry, as it reads back as a negative position.
  std::vector<uint16_t> Table(4096, 0xFFFF);
  int32_t Pos = -1, Len = 0;
  // A failed search still records its position in the table, which is how the next call finds 100.
  // These calls must therefore keep their order and share the table.
  EXPECT_FALSE(LZRWFindMatch(In.data(), 100, LZRWChunkSize, Table.data(), Pos, Len));
  EXPECT_TRUE(LZRWFindMatch(In.data(), 107, LZRWChunkSize, Table.data(), Pos, Len));
  EXPECT_EQ(Pos, 100);
  // The match ends at three because the bytes after the two XYZ groups, at 103 and 110, differ.
  EXPECT_EQ(Len, 3);
  // The last XYZ recorded is at 107, 32661 bytes back, far beyond a 12-bit offset.
  EXPECT_FALSE(LZRWFindMatch(In.data(), 32768, LZRWChunkSize, Table.data(), Pos, Len));
  EXPECT_FALSE(LZRWFindMatch(In.data(), 32775, LZRWChunkSize, Table.data(), Pos, Len))
      << "32768 reads back as a negative position";
}

TEST(MMLZRW, CorruptBlocksAreRefused) {
  // The stored flag is valid here, so only the length, one byte above LZRWMaxBlock, is wrong.
  TBytes Long(size_t(LZRWMaxBlock) + 1, 0x80);
  TBytes ManyRuns{0x40, 0xFF, 0xFF};
  for (int I = 0; I < 9; ++I) ManyRuns.insert(ManyRuns.end(), {0x00, 0x0F, 0xFF, 1});  // 9 x 4111 bytes
  struct TCase {
    const char* What;
    TBytes Block;
  };
  // In the first two cases the offset is one more than the bytes written: 0x001F reaches back 1
  // with no output yet, 0x002F reaches back 2 after a single literal.
  const TCase Cases[] = {
      {"a reference before the output's start", {0x40, 0x80, 0x00, 0x00, 0x1F}},
      {"a reference further back than what was written", {0x40, 0x40, 0x00, 'a', 0x00, 0x2F}},
      {"a reference cut off by the block's end", {0x40, 0x40, 0x00, 'a', 0x00}},
      {"a run cut off by the block's end", {0x40, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {"a control word cut off", {0x40, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,   1,
                                  0,    0,    0,    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,   0,
                                  1,    0,    0,    0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0x80}},
      {"output beyond the chunk size", ManyRuns},
      {"a block longer than a stored chunk", Long},
      {"no control word", {0x40, 0x00}},
      {"an empty block", {}},
  };
  for (const TCase& C : Cases) {
    uint16_t Result = 0;
    Decompress(C.Block, &Result);
    EXPECT_EQ(Result, LZRWCorrupt) << C.What;
  }
  // Too long an input to the coder is reported by an exception, not by a return code as in the
  // decoder.
  TBytes Big(size_t(LZRWChunkSize) + 1);
  TBytes Out(LZRWBufferSize + 16);
  EXPECT_THROW(LZRWCompress(Big.data(), Out.data(), uint16_t(Big.size())), EInvalidPointer);
}

}  // namespace
