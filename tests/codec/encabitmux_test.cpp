// Engine A's bitstream side: Huffman region split, table choice and code words against the
// standard's decoder tables; the bit stores; the frame control's sizes, padding and
// alternating bit-rate indices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "enca/bitmux/bit_fram.h"
#include "enca/bitmux/huffcod.h"
#include "enca/bitmux/loop_kern.h"
#include "enca/psy/cod_chan.h"
#include "enca/psycommon/registry.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegHuffman.h"
#include "mpegaudio/MpegLayer3.h"

namespace {

// The long bands of 44100 Hz as band records.
std::vector<HuffBand> LongBands44() {
  std::vector<HuffBand> b;
  for (int32_t i = 0; i < 22; ++i)
    b.push_back(
        {int32_t(MpegTables::SfbLong[0][i]), int32_t(MpegTables::SfbLong[0][i + 1] - MpegTables::SfbLong[0][i])});
  return b;
}

// The bit source that HuffDecodeFrom reads through: it looks ahead with Peek32 and then consumes
// with Skip. Only Pos moves and the buffer stays as it was, so Pos at the end tells how many bits
// the decoding used.
struct TMuxReader {
  const BitBuffer* B;
  int64_t Pos;
  uint32_t Peek32() const { return PeekBits(B, Pos, 32); }
  void Skip(uint32_t n) { Pos += n; }
  uint32_t Get(int32_t n) {
    // A width of zero returns 0 without touching the buffer.
    const uint32_t v = n ? PeekBits(B, Pos, n) : 0;
    Pos += n;
    return v;
  }
};

// Decodes a granule's Huffman data as a decoder does, from the selection's side values.
std::vector<int32_t> Decode(const BitBuffer* b, const HuffSelection& s) {
  std::vector<int32_t> out(576, 0);
  TMuxReader r{b, 0};
  int32_t pos = 0;
  for (int32_t reg = 0; reg < s.Regions; ++reg) {
    const auto& d = MpegAudio::HuffPairDecoder(uint32_t(s.Table[reg]));
    for (int32_t i = 0; i < s.Pairs[reg]; ++i) {
      int32_t xy[2] = {0, 0};
      // Table 0 has no code words: its pairs are zeros and take no bits, yet pos still has to
      // advance over them.
      if (s.Table[reg] != 0) {
        const uint32_t v = MpegAudio::HuffDecodeFrom(d, r);
        // The decoded value packs the pair as x in the upper four bits and y in the lower four.
        xy[0] = int32_t(v >> 4);
        xy[1] = int32_t(v & 15);
      }
      for (int32_t& c : xy) {
        // 15 is an escape only in tables with linbits; elsewhere it is a plain value. The order is
        // linbits of x, sign of x, linbits of y, sign of y, and a zero has no sign bit. In table
        // 16 a magnitude of 16 is read as 15 plus one linbit of value 1.
        if (c == 15 && d.Linbits) c += int32_t(r.Get(int32_t(d.Linbits)));
        if (c && r.Get(1)) c = -c;
      }
      out[size_t(pos)] = xy[0];
      out[size_t(pos) + 1] = xy[1];
      pos += 2;
    }
  }
  for (int32_t q = 0; q < s.Quads; ++q) {
    // The quadruples follow the last pair directly, both in the bits and in pos. The four
    // magnitudes come highest bit first, so 9 stands for 1 0 0 1, and each nonzero one is followed
    // by its sign.
    const uint32_t v = MpegAudio::HuffDecodeFrom(MpegAudio::HuffQuadDecoder(uint32_t(s.Count1Table)), r);
    for (int32_t k = 0; k < 4; ++k) {
      int32_t c = int32_t((v >> (3 - k)) & 1);
      if (c && r.Get(1)) c = -c;
      out[size_t(pos++)] = c;
    }
  }
  EXPECT_EQ(r.Pos, BitsStored(b)) << "every written bit is read back";
  return out;
}

TEST(EncaHuffman, RandomGranulesDecodeToTheirValuesWithTheCountedBits) {
  std::mt19937 rng(5);
  const auto bands = LongBands44();
  std::vector<HuffBand> shortBands;
  // Each short band gives three records, one per window, laid end to end: 13 x 3 = 39 records, the
  // first three being {0, 4}, {4, 4} and {8, 4}.
  for (int32_t b = 0, line = 0; b < 13; ++b)
    for (int32_t w = 0; w < 3; ++w) {
      const int32_t width = MpegTables::SfbShort[0][b + 1] - MpegTables::SfbShort[0][b];
      shortBands.push_back({line, width});
      line += width;
    }
  // The peaks sit around the limits of the tables: 15 is the largest value without linbits, 16 and
  // 17 are the first that need them, and 8206 = 15 + 8191 is the most that 13 linbits can carry.
  const int32_t peaks[] = {1, 2, 3, 5, 7, 15, 16, 17, 30, 200, 1000, 8206};
  for (int32_t trial = 0; trial < 600; ++trial) {
    const int32_t peak = peaks[trial % 12];
    const int32_t blockType = trial % 5 == 4 ? 2 : trial % 7 == 3 ? 1 : 0;
    // The line count is even, from 0 to 576, because the big values are coded in pairs.
    const int32_t n = 2 * int32_t(rng() % 289);
    std::vector<int32_t> mag(576, 0), sig(576, 0);
    for (int32_t i = 0; i < n; ++i) {
      // Large values low, ones and zeros higher up, as in real spectra.
      const int32_t lim = i < n / 2 ? peak : 1;
      mag[size_t(i)] = int32_t(rng() % uint32_t(lim + 1));
      if (rng() % 3 == 0) mag[size_t(i)] = 0;
      // The selection sees magnitudes only while the writer gets the signed values, so the bit
      // count must already include a sign bit for each nonzero line.
      sig[size_t(i)] = rng() & 1 ? -mag[size_t(i)] : mag[size_t(i)];
    }
    const auto& bb = blockType == 2 ? shortBands : bands;
    // The quick and the full search may choose different splits, but both must give a selection
    // that decodes to the same values.
    for (const bool full : {false, true}) {
      HuffSelection s;
      const int32_t bits = SelectHuffmanTables(mag.data(), n, blockType, bb.data(), int32_t(bb.size()), full, &s);
      // Pairs, quadruples and trailing zeros must cover the granule exactly. Decode relies on
      // this, as it writes its output without a bounds check.
      ASSERT_EQ(2 * s.BigValues + 4 * s.Quads + s.ZeroLines, 576);
      // The side information holds these counts in 4 and 3 bits. Only normal blocks send them;
      // blocks with window switching use a fixed split.
      if (blockType == 0) {
        ASSERT_LE(s.Region0Count, 15);
        ASSERT_LE(s.Region1Count, 7);
      }
      // Decode only peeks, so the bits stay stored. A new buffer for each selection makes position
      // 0 the first bit of its own data.
      BitBuffer* b = CreateBitBuffer(64000);
      WriteHuffmanData(sig.data(), s, b);
      ASSERT_EQ(BitsStored(b), bits) << "trial " << trial;
      ASSERT_EQ(Decode(b, s), sig) << "trial " << trial;
      DeleteBitBuffer(b);
    }
  }
}

TEST(EncaHuffman, RegionsAndTablesOfTheEdgeCases) {
  const auto bands = LongBands44();
  HuffSelection s;
  std::vector<int32_t> v(576, 0);
  EXPECT_EQ(SelectHuffmanTables(v.data(), 576, 0, bands.data(), 22, false, &s), 0);
  EXPECT_EQ(s.ZeroLines, 576);
  EXPECT_EQ(s.Quads, 0);
  EXPECT_EQ(s.BigValues, 0);

  // 1 0 0 1 at the top forms one quadruple; a 2 ends the count1 region.
  v[100] = 2;
  v[104] = 1;
  v[107] = 1;
  SelectHuffmanTables(v.data(), 108, 0, bands.data(), 22, false, &s);
  EXPECT_EQ(s.Quads, 1);
  EXPECT_EQ(s.BigValues, 52);
  EXPECT_EQ(s.ZeroLines, 576 - 108);

  // A largest magnitude of 16 tries tables 16 and 24: 16 costs the escape code and one linbit.
  std::vector<int32_t> p = {16, 0};
  // Codes is indexed by 16 * x + y, so 15 * 16 is the pair (15, 0). The two added bits are the
  // linbit and the sign of the 16; the 0 adds nothing.
  EXPECT_EQ(CountPairBits(p.data(), 1, 16), MpegTables::HuffTables[16].Codes[15 * 16].Len + 1 + 1);
  std::fill(v.begin(), v.end(), 0);
  v[0] = 16;
  v[1] = 16;
  SelectHuffmanTables(v.data(), 2, 0, bands.data(), 22, false, &s);
  EXPECT_TRUE(s.Table[0] == 16 || s.Table[0] == 24);

  // Pairs that cost the same in tables 2 and 3 choose table 2.
  for (int32_t x = 0; x <= 2; ++x)
    for (int32_t y = 0; y <= 2; ++y) {
      std::vector<int32_t> pair = {x, y};
      // A pair whose costs differ says nothing about the tie, and one with a sum below 2 contains
      // no 2, so neither is tested.
      if (CountPairBits(pair.data(), 1, 2) != CountPairBits(pair.data(), 1, 3) || x + y < 2) continue;
      std::fill(v.begin(), v.end(), 0);
      v[0] = x;
      v[1] = y;
      SelectHuffmanTables(v.data(), 2, 0, bands.data(), 22, false, &s);
      EXPECT_EQ(s.Table[0], 2) << x << "," << y;
    }
  // Count1 tie: a quadruple whose lengths in A and B agree keeps table A.
  for (int32_t k = 1; k < 16; ++k) {
    // These patterns end in two zeros, which can count as zero lines instead of filling a
    // quadruple, so they would not test the table choice.
    if ((k & 3) == 0) continue;
    int32_t la = 0, lb = 0;
    // The entries are found by their pattern, so the test does not depend on the order of the
    // table.
    for (const auto& c : MpegTables::Count1Tables[0])
      if (c.V * 8 + c.W * 4 + c.X * 2 + c.Y == k) la = c.Len;
    for (const auto& c : MpegTables::Count1Tables[1])
      if (c.V * 8 + c.W * 4 + c.X * 2 + c.Y == k) lb = c.Len;
    std::fill(v.begin(), v.end(), 0);
    for (int32_t i = 0; i < 4; ++i) v[size_t(i)] = (k >> (3 - i)) & 1;
    SelectHuffmanTables(v.data(), 4, 0, bands.data(), 22, false, &s);
    // Table B must be strictly shorter to win. Sign bits are the same in both tables and need not
    // be compared.
    EXPECT_EQ(s.Count1Table, lb < la ? 1 : 0) << k;
  }
}

TEST(EncaHuffman, RegionSplits) {
  const auto bands = LongBands44();
  // Region counts of at most 15 and 7 stand for 16 and 8 bands, so a full search yields no more
  // than 16 x 8 = 128 splits.
  RegionSplit out[128];
  struct TCase {
    int32_t BigValues, BlockType;
    bool Full;
    int32_t Count;
    RegionSplit First;
  } cases[] = {
      // d = 10 bands (lines up to 52): 3, 4, 3.
      {26, 0, false, 1, {{3, 4, 3}}},   {1, 0, false, 1, {{1, 1, 0}}},
      {1, 0, true, 1, {{1, 1, 0}}},     {26, 0, true, 8 + 7 + 6 + 5 + 4 + 3 + 2 + 1, {{1, 1, 8}}},
      {100, 2, false, 1, {{9, 13, 0}}}, {100, 1, false, 1, {{8, 14, 0}}},
  };
  for (const TCase& c : cases) {
    const int32_t n = RegionSplits(c.BigValues, c.BlockType, bands.data(), 22, c.Full, out);
    EXPECT_EQ(n, c.Count) << c.BigValues << " " << c.BlockType;
    // Only the first split is compared, so the search order is part of what is tested: it starts
    // with the smallest first and second regions.
    EXPECT_EQ(out[0].Bands[0], c.First.Bands[0]);
    EXPECT_EQ(out[0].Bands[1], c.First.Bands[1]);
    EXPECT_EQ(out[0].Bands[2], c.First.Bands[2]);
  }
}

TEST(EncaBitBuffer, WrapsAndMovesBitsInOrder) {
  BitBuffer* a = CreateBitBuffer(100);  // 4 words
  BitBuffer* b = CreateBitBuffer(64);
  ASSERT_EQ(BitBufferSize(a), 128);
  std::mt19937 rng(3);
  std::vector<std::pair<uint32_t, int32_t>> log;
  for (int32_t round = 0; round < 200; ++round) {
    while (true) {
      // Widths run from 0 to 32, so empty writes and whole words are both covered.
      const int32_t n = int32_t(rng() % 33);
      if (n > BitsFree(a)) break;
      // Shifting a 32-bit value by 32 is undefined, hence the separate mask for full words.
      const uint32_t v = rng() & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
      PutBits(a, v, n);
      log.push_back({v, n});
    }
    for (const auto& [v, n] : log) {
      // Each field is read out as soon as it is moved, so b never holds more than 32 of its 64
      // bits.
      MoveBits(a, b, n);
      ASSERT_EQ(GetBits(b, n), v);
    }
    log.clear();
    ASSERT_EQ(BitsStored(a), 0);
  }
  DeleteBitBuffer(a);
  DeleteBitBuffer(b);
}

TEST(EncaFrameControl, SizesPaddingAndAlternation) {
  FrameControl c;
  ASSERT_EQ(InitFrameControl(&c, 128000, 44100, 0, 1), nullptr);
  int32_t total = 0;
  for (int32_t i = 0; i < 441; ++i) {
    const FrameSetup f = SetupNextFrame(&c);
    if (i < 2) {
      EXPECT_EQ(f.Bytes, i == 0 ? 417 : 418);
    }
    EXPECT_EQ(f.BitrateIndex, 9);
    total += f.Bytes;
  }
  // A frame needs 144 * 128000 / 44100 = 417.96 bytes. Over 441 frames this is exactly 184320, so
  // the padding must not drift by a single byte.
  EXPECT_EQ(total, 184320);

  // 100000 bit/s: X = 326 - 313 = 13; index 8 then 7 three times, averaging 100000.
  ASSERT_EQ(InitFrameControl(&c, 100000, 44100, 0, 1), nullptr);
  EXPECT_EQ(c.AltThreshold, 13);
  std::vector<int32_t> idx;
  int64_t bytes = 0;
  for (int32_t i = 0; i < 400; ++i) {
    const FrameSetup f = SetupNextFrame(&c);
    idx.push_back(f.BitrateIndex);
    bytes += f.Bytes;
  }
  // 100000 lies a quarter of the way from 96000 (index 7) to 112000 (index 8), so one frame in
  // four takes the higher index.
  EXPECT_EQ(std::vector<int32_t>(idx.begin(), idx.begin() + 5), (std::vector<int32_t>{8, 7, 7, 7, 8}));
  EXPECT_NEAR(bytes * 8.0 * 44100 / (400 * 1152.0), 100000, 150);

  struct TRefusal {
    int32_t Bitrate, Rate, Version;
    const char* Text;
  } refusals[] = {{80000, 8000, 2, "bitrate too high"},
                  {6000, 8000, 2, "bitrate too low"},
                  {330000, 44100, 0, "bitrate too high"},
                  {1000, 44100, 0, "bitrate too low"},
                  {128000, 44100, 3, "unknown bitstream type"}};
  for (const TRefusal& r : refusals) {
    ErrorRecord* e = InitFrameControl(&c, r.Bitrate, r.Rate, r.Version, 1);
    ASSERT_NE(e, nullptr) << r.Bitrate;
    EXPECT_STREQ(e->Message, r.Text);
    DeleteError(e);
  }
  // The last argument permits rates between the standard ones: the same 100000 bit/s was accepted
  // above with 1.
  ErrorRecord* e = InitFrameControl(&c, 100000, 44100, 0, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Message, "non-ISO bitrate");
  DeleteError(e);

  // 320000 bit/s at 44100 Hz leaves no room in the reservoir.
  ASSERT_EQ(InitFrameControl(&c, 320000, 44100, 0, 1), nullptr);
  EXPECT_EQ(c.MaxReservoir, 0);
  // 48000 Hz at 128000 bit/s: whole frames of 384 bytes, never padded.
  ASSERT_EQ(InitFrameControl(&c, 128000, 48000, 0, 1), nullptr);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(SetupNextFrame(&c).Bytes, 384);
}

TEST(EncaFrameControl, PaddingModesFromTheRegistry) {
  for (const int32_t mode : {0, 1, 2}) {
    ASSERT_EQ(PrmInit(), PRM_OK);
    ASSERT_EQ(PrmSetParam("padding", std::to_string(mode).c_str()), PRM_OK);
    FrameControl c;
    ASSERT_EQ(InitFrameControl(&c, 128000, 44100, 0, 1), nullptr);
    // The registry is closed before the first frame is set up, so InitFrameControl must have read
    // the padding mode by then.
    PrmDone();
    int32_t padded = 0;
    for (int32_t i = 0; i < 49; ++i) padded += SetupNextFrame(&c).Padding;
    // The fraction of 417.96 is exactly 47/49, so 49 frames form a full cycle with 47 padded ones.
    // Mode 1 never pads and mode 2 pads every frame.
    EXPECT_EQ(padded, mode == 0 ? 47 : mode == 1 ? 0 : 49) << mode;
  }
}

// A granule of noise falling with frequency, allowed distortion a fraction of the energy.
void FillChannel(CodChannel& c, float* spec, float level, uint32_t seed, int32_t blockType = 0) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0, 1);
  // Clearing by memset requires CodChannel to stay plain data. The channel then points at the
  // caller's spectrum, which must outlive it.
  std::memset(&c, 0, sizeof c);
  c.BlockType = blockType;
  c.Spectrum = spec;
  for (int32_t i = 0; i < 576; ++i) spec[i] = level * std::exp(-i / 120.0f) * g(rng);
  const uint16_t* sl = MpegTables::SfbLong[0];
  const uint16_t* ss = MpegTables::SfbShort[0];
  for (int32_t b = 0; b < 22; ++b) {
    double e = 0;
    for (int32_t i = sl[b]; i < sl[b + 1]; ++i) e += double(spec[i]) * spec[i];
    c.LongEnergy[b] = float(e);
    // The allowed distortion is 30 dB below the band's energy. A band without energy gets 1 so
    // that the limit is never zero.
    c.LongAllowed[b] = e > 0 ? float(e) * 0.001f : 1;
  }
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < 13; ++b) {
      double e = 0;
      // Short spectra interleave the windows line by line, so line i of window w is at 3 * i + w.
      // The long and the short values are both filled, whatever the block type.
      for (int32_t i = ss[b]; i < ss[b + 1]; ++i) e += double(spec[3 * i + w]) * spec[3 * i + w];
      c.ShortEnergy[w][b] = float(e);
      c.ShortAllowed[w][b] = e > 0 ? float(e) * 0.001f : 1;
    }
}

struct TKernel {
  LoopKernel* K;
  explicit TKernel(int32_t channels, const char* mol = nullptr) {
    // Parameters must be set between PrmInit and the creation of the kernel; the registry is
    // closed again before the kernel is used.
    PrmInit();
    if (mol) PrmSetParam("mol", mol);
    K = CreateLoopKernel(channels, 2, 44100);
    PrmDone();
  }
  ~TKernel() { DeleteLoopKernel(K); }
};

TEST(EncaLoopKernel, SilenceLoudnessAndBudgets) {
  static float spec[2][576];
  CodChannel c[2];
  CodChannel* p[2] = {&c[0], &c[1]};
  {
    // A silent frame: no bits, the initial gain, nothing amplified.
    TKernel k(1);
    FillChannel(c[0], spec[0], 0, 1);
    int32_t budgets[2] = {1000, 1000};
    // One call takes one granule, and the frame is ready only after the second. The side values
    // are read after that.
    AdvanceLoopKernel(k.K, p, budgets);
    EXPECT_FALSE(LoopFrameReady(k.K));
    AdvanceLoopKernel(k.K, p, budgets);
    ASSERT_TRUE(LoopFrameReady(k.K));
    for (int32_t gr = 0; gr < 2; ++gr) {
      const GranuleSide* s = GetGranuleSide(k.K, gr, 0);
      EXPECT_EQ(s->Part23, 0);
      EXPECT_EQ(s->GlobalGain, 150);
      EXPECT_EQ(s->Huff.BigValues, 0);
    }
  }
  {
    // No budget for a loud granule: the gain rises until nothing is left to code.
    TKernel k(1);
    FillChannel(c[0], spec[0], 20000, 2);
    int32_t budgets[2] = {0, 0};
    AdvanceLoopKernel(k.K, p, budgets);
    AdvanceLoopKernel(k.K, p, budgets);
    EXPECT_EQ(GetGranuleSide(k.K, 0, 0)->Part23, 0);
    // Each gain step scales the values by 2^(1/4), so 60 steps divide them by 2^15 = 32768, more
    // than the level of 20000.
    EXPECT_GT(GetGranuleSide(k.K, 0, 0)->GlobalGain, 150 + 60);
  }
  {
    // Far above full scale: the gain stays within its field and no value passes 8191.
    TKernel k(1);
    FillChannel(c[0], spec[0], 1e30f, 3);
    int32_t budgets[2] = {4000, 4000};
    AdvanceLoopKernel(k.K, p, budgets);
    AdvanceLoopKernel(k.K, p, budgets);
    const GranuleSide* s = GetGranuleSide(k.K, 1, 0);
    EXPECT_LE(s->GlobalGain, 255);
    for (int32_t v : s->Values) ASSERT_LE(std::abs(v), 8191);
  }
  {
    // A huge budget still keeps part2_3 within 12 bits.
    TKernel k(1);
    FillChannel(c[0], spec[0], 30000, 4);
    // The channel holds a pointer to spec, so the kernel codes these new values, while the
    // energies and allowed distortions are still those of the noise.
    for (int32_t i = 0; i < 576; ++i) spec[0][i] = 30000.0f * (i % 2 ? 1 : -1);
    int32_t budgets[2] = {20000, 20000};
    AdvanceLoopKernel(k.K, p, budgets);
    AdvanceLoopKernel(k.K, p, budgets);
    EXPECT_LE(GetGranuleSide(k.K, 0, 0)->Part23, 4095);
    EXPECT_GT(GetGranuleSide(k.K, 0, 0)->Part23, 3000);
  }
  {
    // Channels of a granule move their gains together: after one pass a loud left and a
    // quiet right end at one gain, and their bits fit the sum of the budgets.
    TKernel k(2, "1");
    FillChannel(c[0], spec[0], 20000, 5);
    FillChannel(c[1], spec[1], 200, 6);
    int32_t budgets[4] = {300, 1500, 300, 1500};
    AdvanceLoopKernel(k.K, p, budgets);
    AdvanceLoopKernel(k.K, p, budgets);
    for (int32_t gr = 0; gr < 2; ++gr) {
      const GranuleSide* l = GetGranuleSide(k.K, gr, 0);
      const GranuleSide* r = GetGranuleSide(k.K, gr, 1);
      EXPECT_EQ(l->GlobalGain, r->GlobalGain);
      // 1800 is the 300 + 1500 of one granule: the sum is binding, not the share of each channel.
      EXPECT_LE(l->Part23 + r->Part23, 1800);
      EXPECT_GT(l->Part23, 300) << "the left takes what the right leaves";
    }
  }
}

TEST(EncaLoopKernel, ScalefactorCodingAgreesWithTheDecodersTables) {
  std::mt19937 rng(8);
  for (int32_t trial = 0; trial < 3000; ++trial) {
    const int32_t blockType = trial % 3 == 0 ? 2 : 0;
    const bool mpeg2 = trial % 2;
    const bool isRight = mpeg2 && trial % 5 == 1;
    const int32_t preflag = mpeg2 && !isRight && trial % 7 == 3;
    int32_t sf[MaxBandRecords] = {};
    // The last band has no scalefactor of its own, which leaves 21 long bands, or 12 short bands
    // in 3 windows.
    const int32_t bands = blockType == 2 ? 36 : 21;
    const int32_t top = int32_t(rng() % 16);
    for (int32_t b = 0; b < bands; ++b) sf[b] = int32_t(rng() % uint32_t(top + 1));
    GranuleSide side{};
    int32_t copy[MaxBandRecords];
    // The coder gets a copy through a non-const pointer, so the checks below compare against the
    // values as they were drawn.
    std::memcpy(copy, sf, sizeof sf);
    const int32_t bits = CodeScalefactors(mpeg2 ? 1 : 0, blockType, isRight, preflag, copy, nullptr, &side);
    // A negative result means that no available field lengths fit these values; such a trial is
    // skipped.
    if (bits < 0) continue;
    int32_t sum = 0;
    for (int32_t p = 0; p < 4; ++p) sum += side.Slen[p] * side.PartitionBands[p];
    ASSERT_EQ(bits, sum);
    for (int32_t p = 0, b = 0; p < 4; ++p)
      for (int32_t j = 0; j < side.PartitionBands[p]; ++j, ++b) {
        ASSERT_LT(sf[b], 1 << side.Slen[p]) << "trial " << trial;
        if (isRight) {
          // The largest value of a field marks an illegal intensity position, so with 3 bits the
          // top usable one is 6. Even a partition of zeros needs at least one bit.
          ASSERT_LT(sf[b], (1 << side.Slen[p]) - 1) << "an intensity position stays legal";
        }
      }
    if (mpeg2) {
      // The decoder derives the four lengths, the partition table and the preflag from
      // ScalefacCompress alone, so the encoder's choice has to survive that round trip.
      const MpegAudio::TLsfScaleLengths l = MpegAudio::LsfScaleLengths(uint32_t(side.ScalefacCompress), isRight);
      for (int32_t p = 0; p < 4; ++p) ASSERT_EQ(int32_t(l.Slen[p]), side.Slen[p]) << "trial " << trial;
      ASSERT_EQ(int32_t(l.Preflag), preflag);
      const int32_t kind = blockType == 2 ? 1 : 0;
      for (int32_t p = 0; p < 4; ++p)
        ASSERT_EQ(int32_t(MpegTables::LsfPartitions[l.Table][kind][p]), side.PartitionBands[p]);
    } else {
      // MPEG-1 has only two lengths, one for the lower and one for the upper bands; they are
      // compared with partitions 0 and 2.
      ASSERT_EQ(int32_t(MpegAudio::Slen[0][side.ScalefacCompress]), side.Slen[0]);
      ASSERT_EQ(int32_t(MpegAudio::Slen[1][side.ScalefacCompress]), side.Slen[2]);
    }
  }
}

}  // namespace
