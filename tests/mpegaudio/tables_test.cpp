// The logic every MPEG audio decoder shares: header fields and frame lengths, the CRC-16,
// the Huffman decoders built from the code lists, and the small layer III tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegCrc.h"
#include "mpegaudio/MpegHeader.h"
#include "mpegaudio/MpegHuffman.h"
#include "mpegaudio/MpegLayer3.h"

namespace {

using namespace MpegAudio;

// Checks the decoder-independent MPEG audio code against known values and mathematical identities.
// Header words are assembled bit by bit and parsed back, and one CRC is computed two ways that
// must agree. The Huffman test packs code lists into a byte stream, which a small bit source hands
// to the decoders under test. The layer III tests check window, alias, stereo and scale-length
// tables by relations that must hold between their entries, or by cases at the edges of their
// ranges.
uint32_t Word(uint32_t VersionBits, uint32_t LayerBits, uint32_t Bri, uint32_t Sri, uint32_t Pad = 0,
              uint32_t Mode = 0) {
  // Sets the eleven sync bits and also bit 16, which means that no CRC follows, so HasCrc() is
  // false for words used as built. For example Word(3, 1, 9, 0) gives 0xFFFB9000. Arguments are
  // not masked, so a value too wide for its field would spill into the next one.
  return 0xFFE00000u | VersionBits << 19 | LayerBits << 17 | 1u << 16 | Bri << 12 | Sri << 10 | Pad << 9 | Mode << 6;
}

TEST(MpegHeader, FieldsAndFrameLengths) {
  struct TCase {
    const char* Name;
    uint32_t Word;
    uint32_t Version, Layer, Rate, BitRate, Samples, Bytes, Side;
  } cases[] = {
      {"MPEG-1 III 128k 44.1k", Word(3, 1, 9, 0), mvMpeg1, 3, 44100, 128000, 1152, 417, 32},
      {"MPEG-1 III padded mono", Word(3, 1, 9, 0, 1, 3), mvMpeg1, 3, 44100, 128000, 1152, 418, 17},
      {"MPEG-1 II 192k 48k", Word(3, 2, 10, 1), mvMpeg1, 2, 48000, 192000, 1152, 576, 32},
      {"MPEG-1 II 384k 32k", Word(3, 2, 14, 2), mvMpeg1, 2, 32000, 384000, 1152, 1728, 32},
      {"MPEG-1 I 448k 44.1k padded", Word(3, 3, 14, 0, 1), mvMpeg1, 1, 44100, 448000, 384, 488, 32},
      {"MPEG-1 I 32k 32k", Word(3, 3, 1, 2), mvMpeg1, 1, 32000, 32000, 384, 48, 32},
      {"MPEG-2 I 256k 16k", Word(2, 3, 14, 2), mvMpeg2, 1, 16000, 256000, 384, 768, 17},
      {"MPEG-2 II 160k 22.05k", Word(2, 2, 14, 0), mvMpeg2, 2, 22050, 160000, 1152, 1044, 17},
      {"MPEG-2 III 64k 22.05k", Word(2, 1, 8, 0), mvMpeg2, 3, 22050, 64000, 576, 208, 17},
      {"MPEG-2 III 8k 24k mono", Word(2, 1, 1, 1, 0, 3), mvMpeg2, 3, 24000, 8000, 576, 24, 9},
      {"MPEG-2.5 III 8k 8k", Word(0, 1, 1, 2), mvMpeg25, 3, 8000, 8000, 576, 72, 17},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THeaderFields f;
    ASSERT_TRUE(ParseHeader(c.Word, f));
    EXPECT_EQ(f.Version, c.Version);
    EXPECT_EQ(f.Layer, c.Layer);
    EXPECT_EQ(f.SampleRate(), c.Rate);
    EXPECT_EQ(f.BitRate(), c.BitRate);
    EXPECT_EQ(f.SamplesPerFrame(), c.Samples);
    EXPECT_EQ(f.FrameBytes(), c.Bytes);
    EXPECT_EQ(f.SideInfoBytes(), c.Side);
    EXPECT_FALSE(f.HasCrc());
  }
  THeaderFields f;
  // The protection bit is inverted: clearing bit 16 announces a CRC.
  ASSERT_TRUE(ParseHeader(Word(3, 1, 9, 0) & ~(1u << 16), f));
  EXPECT_TRUE(f.HasCrc());
  struct TBad {
    const char* Name;
    uint32_t Word;
  } bad[] = {{"reserved version", Word(1, 1, 9, 0)}, {"layer 0", Word(3, 0, 9, 0)},
             {"free format", Word(3, 1, 0, 0)},      {"bit-rate index 15", Word(3, 1, 15, 0)},
             {"rate index 3", Word(3, 1, 9, 3)},     {"no sync", Word(3, 1, 9, 0) & ~(1u << 21)}};
  // Each word spoils one field of an otherwise valid header; the sync case clears bit 21, the
  // lowest of the eleven sync bits.
  for (const TBad& b : bad) {
    THeaderFields g;
    // No header can yield layer 7, so finding it afterwards proves that a rejected word wrote
    // nothing to this field.
    g.Layer = 7;
    EXPECT_FALSE(ParseHeader(b.Word, g)) << b.Name;
    EXPECT_EQ(g.Layer, 7u) << b.Name << ": fields untouched";
  }
}

TEST(MpegCrc, CheckValueAndBitFeeding) {
  const char* text = "123456789";
  const uint16_t bytes = Crc16Bytes(Crc16Start, reinterpret_cast<const uint8_t*>(text), 9);
  EXPECT_EQ(bytes, 0xAEE7);  // the check value of this polynomial and start
  // The same message fed in uneven pieces of bits: the first byte, then 64 bits.
  const std::vector<uint8_t> m(text, text + 9);
  uint64_t acc = 0;
  // Puts the second message byte at the top of the accumulator, so that taking bits from the top
  // down keeps the message order.
  for (size_t i = 1; i < 9; ++i) acc = acc << 8 | m[i];
  uint16_t bits = Crc16Bits(Crc16Start, m[0], 8);
  // The sizes straddle byte borders and include a full 32-bit piece; they must add up to 64 or
  // left would not end at zero.
  const uint32_t pieces[] = {3, 17, 5, 32, 7};  // 64 bits
  uint32_t left = 64;
  for (uint32_t n : pieces) {
    left -= n;
    // Each piece is passed right-aligned. The first has left = 61 and takes the top three bits of
    // '2' (0x32), which are 001. The mask is built in 64 bits because shifting a 32-bit one by 32
    // is undefined.
    bits = Crc16Bits(bits, uint32_t((acc >> left) & ((uint64_t(1) << n) - 1)), n);
  }
  EXPECT_EQ(bits, bytes);
}

// A bit source over a byte vector, as a decoder's reservoir serves it.
struct TVecBits {
  // Held by reference, so the vector must outlive the source and stay in place while it is read.
  const std::vector<uint8_t>& Bytes;
  uint32_t Pos = 0;
  // Returns the next 32 bits with the bit at Pos on top, without moving on. A start inside a byte
  // can touch five bytes, so 40 bits are gathered; bytes past the end count as zero, which lets
  // the last code be peeked too.
  uint32_t Peek32() const {
    uint64_t w = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      const size_t at = Pos / 8 + i;
      w = w << 8 | (at < Bytes.size() ? Bytes[at] : 0);
    }
    // With Pos % 8 = 3 the shift is 5, and the cast drops the three bits already consumed; at a
    // byte border the shift is 8 and the fifth byte falls away.
    return uint32_t(w >> (8 - Pos % 8));
  }
  void Skip(uint32_t n) { Pos += n; }
};

// Every code of every table, written back to back, decodes to its value and length.
TEST(MpegHuffman, EveryCodeDecodes) {
  struct TCode {
    uint32_t Code, Len, Value;
  };
  // Packs all codes into one stream and decodes them in the same order. A failed ASSERT leaves
  // just this lambda, so the remaining tables are still checked.
  auto check = [](const THuffDecoder& d, const std::vector<TCode>& codes, const char* name, uint32_t t) {
    SCOPED_TRACE(testing::Message() << name << " " << t);
    std::vector<uint8_t> bytes;
    uint32_t bit = 0;
    for (const TCode& c : codes)
      for (uint32_t i = c.Len; i-- > 0; ++bit) {
        // Opens a new byte at every eighth bit; codes are written from their highest bit, filling
        // each byte from 0x80 down.
        if (bit % 8 == 0) bytes.push_back(0);
        if ((c.Code >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit % 8));
      }
    TVecBits src{bytes};
    for (const TCode& c : codes) {
      const uint32_t before = src.Pos;
      ASSERT_EQ(HuffDecodeFrom(d, src), c.Value);
      // The value alone is not enough: a wrong length would put every following code out of step.
      ASSERT_EQ(src.Pos - before, c.Len);
    }
  };
  uint32_t tables = 0;
  for (uint32_t t = 0; t < 32; ++t) {
    const MpegTables::THuffTable& h = MpegTables::HuffTables[t];
    // Checked ahead of the skip below, so that tables without codes have their Linbits compared as
    // well.
    EXPECT_EQ(HuffPairDecoder(t).Linbits, h.Linbits);
    EXPECT_EQ(HuffPairDecoder(t).Empty(), h.Count == 0) << t;
    if (!h.Count) continue;
    std::vector<TCode> codes;
    // The decoder returns a pair as one number, X in the upper four bits: X = 2, Y = 3 is 35.
    for (uint32_t i = 0; i < h.Count; ++i)
      codes.push_back({h.Codes[i].Code, h.Codes[i].Len, uint32_t(h.Codes[i].X << 4 | h.Codes[i].Y)});
    check(HuffPairDecoder(t), codes, "pair table", t);
    ++tables;
  }
  EXPECT_EQ(tables, 29u) << "tables 0, 4 and 14 carry no codes";
  for (uint32_t k = 0; k < 2; ++k) {
    std::vector<TCode> codes;
    // Four one-bit values share one result with V on top, so V, W, X, Y = 1, 0, 1, 1 is 11.
    for (const auto& c : MpegTables::Count1Tables[k])
      codes.push_back({c.Code, c.Len, uint32_t(c.V << 3 | c.W << 2 | c.X << 1 | c.Y)});
    check(HuffQuadDecoder(k), codes, "count1 table", k);
  }
}

TEST(MpegLayer3, WindowsAndButterfliesPreserveEnergy) {
  const TLayer3Tables& t = Layer3Tables();
  // Time-domain alias cancellation: each window's second half meets the next one's first
  // half with w1^2 + w2^2 = 1 (long after long, start before short, short after stop).
  for (int i = 0; i < 18; ++i) {
    EXPECT_NEAR(t.Window[0][18 + i] * t.Window[0][18 + i] + t.Window[0][i] * t.Window[0][i], 1.0, 1e-12) << i;
    EXPECT_NEAR(t.Window[1][i], t.Window[0][i], 1e-15) << "a start window begins as a long one";
    EXPECT_NEAR(t.Window[3][18 + i], t.Window[0][18 + i], 1e-15) << "a stop window ends as a long one";
  }
  // The short window has 12 entries, so its halves are 0 to 5 and 6 to 11. Its slopes sit inside
  // the 36-entry windows: the start window falls at 24 to 29, the stop window rises at 6 to 11.
  for (int i = 0; i < 6; ++i) {
    const double s1 = t.Window[2][6 + i], s0 = t.Window[2][i];
    EXPECT_NEAR(s0 * s0 + s1 * s1, 1.0, 1e-12);
    EXPECT_NEAR(t.Window[1][24 + i], s1, 1e-15) << "the start window falls with the short window";
    EXPECT_NEAR(t.Window[3][6 + i], s0, 1e-15) << "the stop window rises with the short window";
  }
  // Squares that sum to one make each butterfly a rotation, which keeps the energy of the two
  // lines it mixes. The ratio leads back to the coefficient both factors come from.
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(t.AliasCs[i] * t.AliasCs[i] + t.AliasCa[i] * t.AliasCa[i], 1.0, 1e-15);
    EXPECT_NEAR(t.AliasCa[i] / t.AliasCs[i], AliasCoefficients[i], 1e-15);
  }
  for (int p = 0; p < 7; ++p) {
    EXPECT_NEAR(t.IsLeft[p] + t.IsRight[p], 1.0, 1e-15);
    // Position 6 is left out because tan(6 * pi / 12) is a pole. At position 3 the tangent is 1,
    // so both channels get 0.5.
    if (p < 6) {
      EXPECT_NEAR(t.IsLeft[p] / t.IsRight[p], std::tan(p * M_PI / 12), 1e-12);
    }
  }
  // The two scales use steps of 2^(-1/4) and 2^(-1/2), so four steps of the first and two of the
  // second both reach one half.
  EXPECT_NEAR(t.LsfIntensity[0][4], 0.5, 1e-15);
  EXPECT_NEAR(t.LsfIntensity[1][2], 0.5, 1e-15);
}

TEST(MpegLayer3, LsfScaleLengths) {
  struct TCase {
    uint32_t Sfc;
    bool IntensityRight;
    // The rows sit on the edges of the ranges, where the split changes. 399 splits into 24 and 15,
    // giving 24 / 5 = 4, 24 % 5 = 4, then 15 / 4 = 3 and 15 % 4 = 3. For an intensity right
    // channel the lowest bit is the scale and the rest is split: 359 gives scale 1 and 179 = 4 *
    // 36 + 5 * 6 + 5.
    uint32_t Slen[4], Table, Preflag, IntensityScale;
  } cases[] = {
      {0, false, {0, 0, 0, 0}, 0, 0, 0},   {399, false, {4, 4, 3, 3}, 0, 0, 0}, {400, false, {0, 0, 0, 0}, 1, 0, 0},
      {499, false, {4, 4, 3, 0}, 1, 0, 0}, {500, false, {0, 0, 0, 0}, 2, 1, 0}, {511, false, {3, 2, 0, 0}, 2, 1, 0},
      {1, true, {0, 0, 0, 0}, 3, 0, 1},    {359, true, {4, 5, 5, 0}, 3, 0, 1},  {360, true, {0, 0, 0, 0}, 4, 0, 0},
      {487, true, {3, 3, 3, 0}, 4, 0, 1},  {488, true, {0, 0, 0, 0}, 5, 0, 0},  {511, true, {3, 2, 0, 0}, 5, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Sfc << (c.IntensityRight ? " intensity right" : ""));
    const TLsfScaleLengths r = LsfScaleLengths(c.Sfc, c.IntensityRight);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Slen[i], c.Slen[i]) << i;
    EXPECT_EQ(r.Table, c.Table);
    EXPECT_EQ(r.Preflag, c.Preflag);
    EXPECT_EQ(r.IntensityScale, c.IntensityScale);
  }
}

}  // namespace
