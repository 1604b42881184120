// Bounded fuzz of the decode path with fixed seeds: random bytes, streams of frames with
// valid headers and random side information and main data, and mutations of those
// (flipped bits, cut, inserted and dropped bytes, rate changes). The decoder must answer
// with its status codes, stay inside its buffers and reach the end of every stream.
#include <random>

#include "QuilletTestSupport.h"

namespace {

bool KnownStatus(Mp3Status s) {
  switch (s) {
    case S_OK_:
    case S_I_CRC:
    case S_I_MAINDATA:
    case S_E_BUFFER:
    case S_SEARCHED:
    case S_LOST:
    case S_NEEDDATA:
    case S_EOF: return true;
    default: return false;
  }
}

// Feeds in random chunks and decodes into buffers of random size (sometimes too small,
// sometimes null) until the end of the stream.
void Exercise(std::mt19937& rng, const std::vector<uint8_t>& In) {
  TQuillet& q = Quillet();
  HMP3DECODER h = nullptr;
  std::vector<uint8_t> ring;
  const uint32_t shift = rng() % 3, eight = rng() % 2, mono = rng() % 2;
  if (rng() % 2) {
    ring.resize(2048u << (rng() % 4));
    ASSERT_EQ(q.OpenBuffer(&h, ring.data(), int32_t(ring.size()), shift, eight, mono), S_OK_);
  } else {
    ASSERT_EQ(q.Open(&h, shift, eight, mono), S_OK_);
  }
  std::vector<uint8_t> out(4608 + 64);
  size_t pos = 0;
  bool eoi = false, ended = false;
  for (int step = 0; step < 200000 && !ended; ++step) {
    int32_t free = 0;
    q.GetFreeSpace(h, &free);
    if (pos < In.size() && free > 0) {
      int32_t n = int32_t(std::min<size_t>({size_t(free), 1 + rng() % 3000, In.size() - pos}));
      int32_t acc = -1;
      q.Feed(h, In.data() + pos, n, &acc);
      ASSERT_EQ(acc, n);
      pos += size_t(n);
    } else if (!eoi && pos >= In.size()) {
      q.SetEndOfInput(h);
      eoi = true;
    }
    for (int k = 0; k < 8; ++k) {
      const uint32_t pick = rng() % 16;
      const int32_t size = pick == 0 ? int32_t(rng() % 4608) : int32_t(out.size() - 64);
      int32_t written = -1;
      Mp3Status s = q.Decode(h, pick == 1 ? nullptr : out.data(), size, &written);
      ASSERT_TRUE(KnownStatus(s)) << std::hex << s;
      ASSERT_GE(written, 0);
      ASSERT_LE(written, size);
      if (s == S_EOF) {
        ASSERT_TRUE(eoi);
        ASSERT_NE(q.IsEndOfStream(h), 0);
        ended = true;
        break;
      }
      if (s == S_NEEDDATA || s == S_SEARCHED) break;
    }
  }
  EXPECT_TRUE(ended) << "the stream never ended";
  int32_t free = -1, held = -1;
  q.GetFreeSpace(h, &free);
  q.GetBuffered(h, &held);
  EXPECT_GE(free + held + 1, int32_t(ring.empty() ? 8192 : ring.size()));
  q.Close(h);
}

TFrameDesc RandomDesc(std::mt19937& rng) {
  TFrameDesc f;
  f.Version = rng() % 3;
  f.RateIndex = rng() % 3;
  f.BitrateIndex = 1 + rng() % 14;
  f.Mode = rng() % 4;
  f.ModeExt = rng() % 4;
  f.Crc = rng() % 4 == 0;
  f.Padding = rng() % 2;
  return f;
}

// A frame with a valid header and random side information and main data, with a small
// main_data_begin often enough that granules are really decoded.
std::vector<uint8_t> RandomFrame(std::mt19937& rng, TFrameDesc f) {
  f.Side.resize(32);
  for (auto& b : f.Side) b = uint8_t(rng());
  if (rng() % 2) f.Side[0] = 0, f.Side[1] &= 0x3F;
  f.Main.resize(FrameBytes(f));
  for (auto& b : f.Main) b = uint8_t(rng());
  return MakeFrame(f);
}

TEST(QuilletFuzz, RandomBytes) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> s(rng() % 12000);
    for (auto& b : s) b = uint8_t(rng() % 7 == 0 ? 0xFF : rng());
    Exercise(rng, s);
  }
}

TEST(QuilletFuzz, RandomFramesAndMutations) {
  std::mt19937 rng(77);
  for (int i = 0; i < 800; ++i) {
    TFrameDesc desc = RandomDesc(rng);
    std::vector<uint8_t> s;
    const int frames = 4 + int(rng() % 16);
    for (int k = 0; k < frames; ++k) {
      if (rng() % 10 == 0) desc = RandomDesc(rng);  // a change of rate or version mid-way
      Append(s, RandomFrame(rng, desc));
    }
    Exercise(rng, s);
    // The same stream damaged.
    for (int m = 0; m < 3; ++m) {
      std::vector<uint8_t> d = s;
      switch (rng() % 4) {
        case 0:
          for (int k = 0; k < 20; ++k) d[rng() % d.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1: d.resize(rng() % d.size()); break;
        case 2: d.insert(d.begin() + long(rng() % d.size()), size_t(1 + rng() % 500), uint8_t(rng())); break;
        default: {
          size_t at = rng() % d.size();
          d.erase(d.begin() + long(at), d.begin() + long(std::min(d.size(), at + 1 + rng() % 700)));
        }
      }
      Exercise(rng, d);
    }
  }
}

}  // namespace

namespace {

// Closed, twice-closed and made-up handles: every call answers MP3S_E_HANDLE and touches
// no memory; a decoder opened later never gets a closed one's handle.
TEST(QuilletFuzz, ClosedAndMadeUpHandles) {
  TQuillet& q = Quillet();
  std::mt19937 rng(5);
  HMP3DECODER closed = nullptr, open = nullptr;
  ASSERT_EQ(q.Open(&closed, 0, 0, 0), S_OK_);
  std::vector<uint8_t> s = Frames(TFrameDesc(), 3);
  int32_t n = 0;
  ASSERT_EQ(q.Feed(closed, s.data(), int32_t(s.size()), &n), S_OK_);
  ASSERT_EQ(q.Close(closed), S_OK_);
  ASSERT_EQ(q.Open(&open, 0, 0, 0), S_OK_);
  EXPECT_NE(open, closed);
  int local = 0;
  std::vector<HMP3DECODER> bad = {closed, &local, reinterpret_cast<HMP3DECODER>(uintptr_t(open) + 2)};
  for (int i = 0; i < 20; ++i) bad.push_back(reinterpret_cast<HMP3DECODER>(uintptr_t(rng()) << (rng() % 32)));
  std::vector<uint8_t> out(4608);
  for (HMP3DECODER h : bad) {
    if (h == open) continue;
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
    int32_t written = -1, accepted = -1, v = -1;
    EXPECT_EQ(q.Decode(h, out.data(), int32_t(out.size()), &written), S_E_HANDLE);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(q.Feed(h, s.data(), int32_t(s.size()), &accepted), S_E_HANDLE);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(q.GetFreeSpace(h, &v), S_E_HANDLE);
    EXPECT_EQ(q.GetBuffered(h, &v), S_E_HANDLE);
    EXPECT_EQ(q.SetEndOfInput(h), S_E_HANDLE);
    EXPECT_EQ(q.Reset(h), S_E_HANDLE);
    EXPECT_EQ(q.IsEndOfStream(h), 0);
    EXPECT_EQ(q.Close(h), S_E_HANDLE);
  }
  // The open one still works, and closes once.
  EXPECT_EQ(q.Feed(open, s.data(), int32_t(s.size()), &n), S_OK_);
  EXPECT_EQ(q.Close(open), S_OK_);
  EXPECT_EQ(q.Close(open), S_E_HANDLE);
}

}  // namespace
