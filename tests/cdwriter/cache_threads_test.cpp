// The read-ahead cache: settings and their clamps, the ring wrapping under odd reads
// and alignments, a stalled, a failing and a short source, the tree cache's order, and
// stopping a fill thread that waits.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../TestFolder.h"
#include "base/Clock.h"
#include "devices/CacheThread.h"
#include "frame/MsgVec.h"
#include "layout/DirTree.h"
#include "layout/TrackSource.h"
#include "win/Sync.h"

namespace {

// Checks the read-ahead cache by reading known bytes through it and comparing what arrives. A test
// sets the shared settings, builds the one shared ring with AllocateCacheRing, then creates a
// cache that takes ownership of a source, and drains it with CacheRead. The order matters:
// settings take effect when the ring is built, and the ring is released once no cache runs over
// it. Expected bytes are computed from their offset alone, so a reader needs no copy of the
// source: offset 999 gives 53 ^ 1 = 52.
uint8_t PatternByte(uint64_t Offset) { return uint8_t((Offset * 131) ^ (Offset >> 9)); }

// A source of a known byte pattern that can stall on an event or fail after a while.
class TPatternSource : public TrackDataSource {
 public:
  // Returns 1 with the whole Count delivered, or 0 with nothing delivered; there are no partial
  // reads. Offset moves on only after success, so a failed request would fail again if repeated.
  int32_t Read(void* Buffer, uint32_t Count) override {
    // The wait comes before anything else, so the calling thread hangs here until the event is
    // set.
    if (Stall) WaitForSingleObject(Stall, INFINITE);
    // The end of the request counts, not its start: with FailAfter 200000, a request of 65000 at
    // offset 195000 fails although 5000 bytes remain.
    if (FailAfter && Offset + Count > FailAfter) return 0;
    auto* b = static_cast<uint8_t*>(Buffer);
    for (uint32_t i = 0; i < Count; ++i) b[i] = PatternByte(Offset + i);
    Offset += Count;
    return 1;
  }
  int32_t Close() override { return 1; }
  bool SeekAbsolute(int64_t) override { return false; }
  bool SeekRelative(int64_t) override { return false; }
  bool SeekFromEnd(int64_t) override { return false; }
  uint32_t Size() override { return 0; }
  uint64_t Offset = 0;
  // Zero means the source does not fail.
  uint64_t FailAfter = 0;
  // Null means no stalling. The handle is borrowed: the test that made it closes it.
  HANDLE Stall = nullptr;
};

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are global to the process, so each test starts from the defaults and leaves
    // them behind again.
    CacheSettings() = TCacheSettings();
    CacheSettings().Enabled = 1;
  }
  void TearDown() override {
    // Caches are locals of the test bodies and are gone by now, so the ring can be released at
    // once.
    FreeCacheRing();
    CacheSettings() = TCacheSettings();
    std::filesystem::remove_all(FFolder);
  }
  std::filesystem::path FFolder = MakeTestFolder("brannock-cache-");
};

TEST_F(CacheTest, SettingsAreClampedWhenARingIsBuilt) {
  // Requested size in MiB and percentage, then what must come of them: sizes are held to 1 to 32
  // and percentages to 5 to 50, so {40, 90} becomes 32 MiB and 50 %.
  struct {
    uint8_t Size, Percentage;
    size_t Ring;
    uint32_t Percent;
  } cases[] = {{0, 0, 1, 5}, {40, 90, 32, 50}, {2, 15, 2, 15}, {32, 50, 32, 50}, {1, 4, 1, 5}};
  for (auto& c : cases) {
    CacheSettings().Size = c.Size;
    CacheSettings().EmptyPercentage = c.Percentage;
    AllocateCacheRing();
    EXPECT_EQ(CacheRingSize(), c.Ring << 20) << int(c.Size);
    auto cache = CreateSourceCache(std::make_unique<TPatternSource>(), 1000);
    EXPECT_EQ(cache->RingSize(), c.Ring << 20);
    // The threshold is a share of the ring in bytes, rounded down: 5 % of 1 MiB is 52428.
    EXPECT_EQ(cache->Threshold(), uint32_t((uint64_t(c.Ring) << 20) * c.Percent / 100)) << int(c.Percentage);
    // The cache goes first; with one still alive, FreeCacheRing would leave the ring standing and
    // the zero below would not hold.
    cache.reset();
    FreeCacheRing();
    EXPECT_EQ(CacheRingSize(), 0u);
  }
  CacheSettings().Enabled = 0;
  AllocateCacheRing();
  EXPECT_EQ(CacheRingSize(), 0u);
}

TEST_F(CacheTest, TheRingWrapsUnderOddReads) {
  CacheSettings().Size = 1;
  AllocateCacheRing();
  // A little over five times round the 1 MiB ring, ending off any block boundary.
  const uint32_t total = 5 * 1048576 + 333;
  auto cache = CreateSourceCache(std::make_unique<TPatternSource>(), total);
  std::vector<uint8_t> buffer(65000);
  // One round of these sizes takes 143125 bytes. After 36 rounds and four more reads 12590 bytes
  // remain, so the next request, for 64999, comes back short.
  const uint32_t sizes[] = {777, 65000, 12345, 1, 64999, 3};
  uint64_t offset = 0;
  for (size_t n = 0; offset < total; ++n) {
    uint32_t got = 0;
    ASSERT_EQ(cache->CacheRead(buffer.data(), sizes[n % 6], &got), 1);
    for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(buffer[i], PatternByte(offset + i)) << offset + i;
    offset += got;
    // A short read is taken as the end; if it came too early, the comparison with total after the
    // loop fails.
    if (got < sizes[n % 6]) break;
  }
  EXPECT_EQ(offset, total);
  // Preset to a nonzero value, so that the zero expected below must have been written by the call.
  uint32_t got = 99;
  EXPECT_EQ(cache->CacheRead(buffer.data(), 100, &got), 1);  // at the end: nothing, no error
  EXPECT_EQ(got, 0u);
}

TEST_F(CacheTest, StalledFailingAndShortSources) {
  // Time is virtual here, which lets the timeout be compared exactly, in nanoseconds, instead of
  // within a tolerance.
  TVirtualClock clock;
  AllocateCacheRing();
  std::vector<uint8_t> buffer(65000);
  uint32_t got = 0;
  {
    auto source = std::make_unique<TPatternSource>();
    // Manual reset, so one SetEvent lets the waiting read and the later ones through.
    HANDLE stall = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    source->Stall = stall;
    auto cache = CreateSourceCache(std::move(source), 100000);
    const int64_t start = ClockNow();
    EXPECT_EQ(cache->CacheRead(buffer.data(), 1000, &got), -138);
    EXPECT_EQ(ClockNow() - start, int64_t(CacheReadTimeoutMs) * 1000000);
    // The order is needed: the event frees the fill thread from its endless wait, the reset can
    // then end that thread, and only then may the handle be closed.
    SetEvent(stall);
    cache.reset();
    CloseHandle(stall);
  }
  {
    auto source = std::make_unique<TPatternSource>();
    source->FailAfter = 200000;
    auto cache = CreateSourceCache(std::move(source), 1000000);
    int32_t result = 1;
    // At most three reads of 65000 fit below the failure at 200000. The cap of 100 ends the loop
    // even if no error came, since reads past the end keep returning 1.
    for (int i = 0; i < 100 && result == 1; ++i) result = cache->CacheRead(buffer.data(), 65000, &got);
    EXPECT_EQ(result, -139);
  }
  {
    // A file shorter than announced: the data end early, without an error.
    const std::string path = (FFolder / "short.bin").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // cache opens it.
    std::ofstream(path, std::ios::binary) << std::string(100000, '\x5A');
    auto cache = CreateFileCache(path, 2, 0, 300000);
    EXPECT_EQ(cache->CacheRead(buffer.data(), 65000, &got), 1);
    EXPECT_EQ(got, 65000u);
    EXPECT_EQ(cache->CacheRead(buffer.data(), 65000, &got), 1);
    EXPECT_EQ(got, 35000u);
    EXPECT_EQ(buffer[34999], 0x5A);
    EXPECT_EQ(cache->CacheRead(buffer.data(), 65000, &got), 1);
    EXPECT_EQ(got, 0u);
    // A missing file is reported when the cache is created, before any read: GuardCall yields the
    // error code in place of the 1.
    EXPECT_EQ(GuardCall([&] {
                CreateFileCache((FFolder / "none.bin").string(), 2, 0, 1000);
                return 1;
              }),
              -108);
  }
}

TEST_F(CacheTest, StoppingAFillThreadThatWaitsForSpace) {
  CacheSettings().Size = 1;
  AllocateCacheRing();
  // 64 times the ring, so the source cannot run out while only 1000 bytes are taken.
  auto cache = CreateSourceCache(std::make_unique<TPatternSource>(), 64u << 20);
  std::vector<uint8_t> buffer(1000);
  uint32_t got = 0;
  ASSERT_EQ(cache->CacheRead(buffer.data(), 1000, &got), 1);
  // The ring is full before long: the thread waits for space, and stopping ends it.
  cache.reset();
  // The memory outlives a release asked for while a cache still ran over it.
  auto second = CreateSourceCache(std::make_unique<TPatternSource>(), 1u << 20);
  FreeCacheRing();
  EXPECT_GT(CacheRingSize(), 0u);
  ASSERT_EQ(second->CacheRead(buffer.data(), 1000, &got), 1);
  EXPECT_EQ(buffer[999], PatternByte(999));
  second.reset();
  // No second FreeCacheRing is needed: the release asked for earlier is carried out when the last
  // cache goes.
  EXPECT_EQ(CacheRingSize(), 0u);
}

// The order expected is a directory's own files along its entry list, then those of its child
// directories.
TEST_F(CacheTest, TreeCacheReadsFilesInRecordingOrder) {
  AllocateCacheRing();
  auto file = [&](const std::string& name, size_t size, char fill) {
    std::ofstream((FFolder / name).string(), std::ios::binary) << std::string(size, fill);
    return std::string(size, fill);
  };
  std::filesystem::create_directory(FFolder / "sub");
  const std::string a = file("a.txt", 3000, 'a'), b = file("Long Name.dat", 5000, 'b'),
                    c = file("sub/c.bin", 2335, 'c');
  const std::string folder = FFolder.string(), subfolder = (FFolder / "sub").string();
  DirNode root, sub;
  DirEntry ea, eb, edir, eimported, ec;
  // The entries hold pointers to these strings, which must outlive the caches.
  ea.SourceFolder = eb.SourceFolder = edir.SourceFolder = eimported.SourceFolder = &folder;
  std::strcpy(ea.ShortName, "a.txt");
  ea.Size = 3000;
  // Only the long name exists on disk, so the cache must open the file by LongName where it is
  // set, and by ShortName otherwise.
  std::strcpy(eb.ShortName, "LONGNA~1.DAT");
  eb.LongName = "Long Name.dat";
  eb.Size = 5000;
  edir.Flags = defDirectory;
  // No such file exists, so the cache would fail if it tried to read an imported entry instead of
  // passing over it.
  std::strcpy(eimported.ShortName, "GONE.TXT");
  eimported.Flags = defImported;
  ec.SourceFolder = &subfolder;
  std::strcpy(ec.ShortName, "c.bin");
  ec.Size = 2335;
  root.FirstEntry = &ea;
  ea.Next = &edir;
  edir.Next = &eb;
  eb.Next = &eimported;
  root.FirstChild = &sub;
  sub.FirstEntry = &ec;
  // Files padded to whole blocks of an odd length.
  const uint32_t block = 2335;
  // The outer remainder keeps a full block from growing by another: 3000 bytes become 4670, 5000
  // become 7005, and 2335 stay 2335.
  auto padded = [&](const std::string& s) { return s + std::string((block - s.size() % block) % block, '\0'); };
  const std::string expected = padded(a) + padded(b) + padded(c);
  auto cache = CreateTreeCache(&root, block);
  // Creating a tree cache changes the global alignment to its block length.
  EXPECT_EQ(CacheSettings().Alignment, block);
  std::string read;
  // Matches neither a file nor a block, so reads straddle file ends: three full ones, then 2007 of
  // the 14010 bytes, then none.
  std::vector<uint8_t> buffer(4001);
  uint32_t got = 1;
  while (got) {
    ASSERT_EQ(cache->CacheRead(buffer.data(), uint32_t(buffer.size()), &got), 1);
    read.append(reinterpret_cast<char*>(buffer.data()), got);
  }
  EXPECT_TRUE(read == expected) << read.size() << " " << expected.size();
  cache.reset();
  // A file that vanished fails the cache.
  std::filesystem::remove(FFolder / "sub/c.bin");
  // Creation still succeeds; the missing file shows only when reading reaches it, after the 10240
  // padded bytes of the first two files.
  cache = CreateTreeCache(&root, 2048);
  int32_t result = 1;
  for (int i = 0; i < 10 && result == 1; ++i) result = cache->CacheRead(buffer.data(), 4000, &got);
  EXPECT_EQ(result, -139);
}

}  // namespace
