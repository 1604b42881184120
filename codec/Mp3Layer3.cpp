/*
 * Decodes MPEG audio Layer III frames into PCM. DecodeFrame parses the side information, appends
 * the frame's main data to the bit reservoir FRes, and takes each granule through scale factors,
 * Huffman decoding, requantisation, stereo, reordering, alias reduction, the hybrid filter and
 * synthesis. The stages work in place on FLines, with FNonZero as the bound above which a
 * channel's lines are zero, and FBitPos carries the read position from one channel and granule to
 * the next. Overlap, reservoir and concealment history pass from frame to frame, so an unrelated
 * stream needs a Reset first.
 */
#include "Mp3Layer3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegCrc.h"
#include "mpegaudio/MpegHuffman.h"
#include "mpegaudio/MpegLayer3.h"

namespace {

using MpegTables::SfbLong;
using MpegTables::SfbShort;

// Requantisation gains 32768 * 2^(-e/4) for the exponents the table covers.
constexpr int Layer3GainMin = 0, Layer3GainMax = 127;

using MpegAudio::Pretab;
using MpegAudio::THuffDecoder;

struct TStatic {
  // The largest coded magnitude is 15 plus 13 extra bits, 15 + 8191 = 8206, hence 8207 entries.
  float Pow43[8207];
  float Gain[Layer3GainMax - Layer3GainMin + 1];
  uint16_t ReorderMap[9][576];
  float IsRatioL[7], IsRatioR[7];  // MPEG-1 intensity ratios
  float LsfIs[2][32];              // MPEG-2 intensity factors i^n for scale 0 and 1

  TStatic() {
    const MpegAudio::TLayer3Tables& l3 = MpegAudio::Layer3Tables();
    for (int i = 0; i < 8207; ++i) Pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (int e = Layer3GainMin; e <= Layer3GainMax; ++e)
      Gain[e - Layer3GainMin] = float(32768.0 * std::pow(2.0, -e / 4.0));
    for (int r = 0; r < 9; ++r) {
      for (int i = 0; i < 576; ++i) ReorderMap[r][i] = uint16_t(i);
      for (int b = 0; b < 13; ++b) {
        int base = 3 * SfbShort[r][b], w = SfbShort[r][b + 1] - SfbShort[r][b];
        for (int win = 0; win < 3; ++win)
          for (int j = 0; j < w; ++j) ReorderMap[r][base + 3 * j + win] = uint16_t(base + win * w + j);
      }
    }
    for (int p = 0; p < 7; ++p) {
      IsRatioL[p] = float(l3.IsLeft[p]);
      IsRatioR[p] = float(l3.IsRight[p]);
    }
    for (int n = 0; n < 32; ++n) {
      LsfIs[0][n] = float(l3.LsfIntensity[0][n]);
      LsfIs[1][n] = float(l3.LsfIntensity[1][n]);
    }
  }
};

const TStatic& Static() {
  static const TStatic s;
  return s;
}

// The exponent counts quarter powers of two downwards: 0 gives 32768 and 4 gives 16384. Outside
// the table the gain is 0, which mutes the band.
inline float GainOf(int32_t e) {
  return (e < Layer3GainMin || e > Layer3GainMax) ? 0.0f : Static().Gain[e - Layer3GainMin];
}

// Big-endian bit reader over a linear buffer that has at least 8 bytes of slack.
struct TLayer3Bits {
  const uint8_t* Buf;
  uint32_t Pos;
  // Loads 8 bytes, drops the bits before Pos and keeps the top n. At Pos 13 it loads from byte 1
  // and drops 5 bits. Since n = 0 would shift by 64, which is undefined, Get handles that case
  // first.
  uint32_t Peek(uint32_t n) const {
    uint64_t w;
    std::memcpy(&w, Buf + (Pos >> 3), 8);
    w = __builtin_bswap64(w);
    return uint32_t((w << (Pos & 7)) >> (64 - n));
  }
  uint32_t Get(uint32_t n) {
    if (!n) return 0;
    uint32_t v = Peek(n);
    Pos += n;
    return v;
  }
};

}  // namespace

// Subtractive random generator over FTable[1..55], giving values from 0 up to 1. The table is
// filled on the first call, and each call replaces one entry by its difference from another,
// modulo Big.
float mp3_Ran3::Next() {
  constexpr int32_t Big = 1000000000, SeedConst = 161803398;
  if (!FReady) {
    FReady = true;
    int32_t mj = SeedConst - (FSeed < 0 ? -FSeed : FSeed);
    mj %= Big;
    FTable[55] = mj;
    int32_t mk = 1;
    for (int i = 1; i <= 54; ++i) {
      // 21 and 55 share no factor, so the indices visit 1 to 54 once each; entry 55 was set above.
      int ii = (21 * i) % 55;
      FTable[ii] = mk;
      mk = mj - mk;
      if (mk < 0) mk += Big;
      mj = FTable[ii];
    }
    for (int k = 0; k < 4; ++k)
      for (int i = 1; i <= 55; ++i) {
        FTable[i] -= FTable[1 + (i + 30) % 55];
        if (FTable[i] < 0) FTable[i] += Big;
      }
    FNext = 0;
    FNextP = 31;
  }
  // Index 0 is unused, so both positions wrap from 55 to 1 and keep their distance.
  if (++FNext == 56) FNext = 1;
  if (++FNextP == 56) FNextP = 1;
  int32_t mj = FTable[FNext] - FTable[FNextP];
  if (mj < 0) mj += Big;
  FTable[FNext] = mj;
  return float(mj * (1.0 / Big));
}

mp3_FrameDecoder::mp3_FrameDecoder() {
  // Builds the shared tables at construction, so that the first frame does not pay for it.
  Static();
  Reset();
}

void mp3_FrameDecoder::Init(uint32_t RateShift, bool EightBit, bool Mono) {
  // The shift halves the output rate per step: full, half or quarter. Larger values are taken as
  // 2.
  FShift = RateShift > 2 ? 2 : RateShift;
  FEightBit = EightBit;
  FMono = Mono;
  FSynth.Init(FShift);
  Reset();
}

// With everything zeroed the band energies are 0 too, so concealment before any granule has been
// stored yields silence.
void mp3_FrameDecoder::ClearStore() {
  std::memset(FStore, 0, sizeof FStore);
  FSignState = 1044180;
}

void mp3_FrameDecoder::Reset() {
  std::memset(FRes, 0, sizeof FRes);
  FResLen = 0;
  FBitPos = 0;
  std::memset(FOverlap, 0, sizeof FOverlap);
  std::memset(FScaleL, 0, sizeof FScaleL);
  std::memset(FScaleS, 0, sizeof FScaleS);
  FSynth.Reset();
  ClearStore();
}

// Size in bytes of one decoded frame. 1152 stereo samples take 4608 bytes as 16-bit, 2304 at half
// rate, and 9216 as float at full rate.
uint32_t mp3_FrameDecoder::OutputSize(const mp3_FrameHeader& H, bool FloatOut) const {
  uint32_t ch = FMono ? 1 : H.Channels;
  if (FloatOut) return (H.SamplesPerFrame * ch * 4) >> FShift;
  return (H.SamplesPerFrame * 2 * ch) >> (FShift + (FEightBit ? 1 : 0));
}

// Fills Si from the bits after the header and its optional CRC. Only a CRC mismatch returns false,
// and Si is then cleared, so the granules that follow decode as empty.
bool mp3_FrameDecoder::ReadSideInfo(const uint8_t* Frame, TSideInfo& Si) {
  Si = TSideInfo();
  TLayer3Bits b{Frame + FInfo.HeaderBits / 8, 0};
  const uint32_t nch = FInfo.Channels;
  if (!FInfo.Lsf) {
    Si.MainDataBegin = b.Get(9);
    Si.PrivateBits = b.Get(nch == 1 ? 5 : 3);
    for (uint32_t ch = 0; ch < nch; ++ch)
      for (int g = 0; g < 4; ++g) Si.Scfsi[ch][g] = b.Get(1);
  } else {
    Si.MainDataBegin = b.Get(8);
    Si.PrivateBits = b.Get(nch == 1 ? 1 : 2);
  }
  for (uint32_t gr = 0; gr < FInfo.Granules; ++gr)
    for (uint32_t ch = 0; ch < nch; ++ch) {
      mp3_GranuleInfo& g = Si.Gr[gr][ch];
      g.Part23Length = b.Get(12);
      g.BigValues = b.Get(9);
      g.GlobalGain = b.Get(8);
      g.ScalefacCompress = b.Get(FInfo.Lsf ? 9 : 4);
      g.WindowSwitching = b.Get(1);
      if (g.WindowSwitching) {
        g.BlockType = b.Get(2);
        g.Mixed = b.Get(1);
        g.TableSelect[0] = b.Get(5);
        g.TableSelect[1] = b.Get(5);
        for (int w = 0; w < 3; ++w) g.SubblockGain[w] = b.Get(3);
        // Window switching sends no region counts, so they are implied. 7 and 13 put the second
        // boundary at long band 7 + 13 + 2 = 22, the end of the spectrum, which leaves the third
        // region empty.
        g.Region0Count = (g.BlockType == 2 && !g.Mixed) ? 8 : 7;
        g.Region1Count = 20 - g.Region0Count;
      } else {
        for (int r = 0; r < 3; ++r) g.TableSelect[r] = b.Get(5);
        g.Region0Count = b.Get(4);
        g.Region1Count = b.Get(3);
      }
      if (!FInfo.Lsf) g.Preflag = b.Get(1);
      g.ScalefacScale = b.Get(1);
      g.Count1Table = b.Get(1);
      // More than 288 pairs would pass the 576 lines, and block type 0 is not valid with window
      // switching. Such a granule is emptied and takes no main data bits.
      if (g.BigValues > 288 || (g.WindowSwitching && g.BlockType == 0)) {
        g.Part23Length = 0;
        g.BigValues = 0;
        g.ScalefacCompress = 0;
      }
    }
  if (FInfo.Crc) {
    // The CRC covers the last two header bytes and the side information, but not the stored CRC
    // between them.
    uint16_t crc = MpegAudio::Crc16Bytes(MpegAudio::Crc16Start, Frame + 2, 2);
    crc = MpegAudio::Crc16Bytes(crc, Frame + FInfo.HeaderBits / 8, FInfo.SideBytes);
    uint16_t stored = uint16_t(Frame[4] << 8 | Frame[5]);
    if (crc != stored) {
      Si = TSideInfo();
      return false;
    }
  }
  return true;
}

// Reads one channel's scale factors at FBitPos, moves it to the first Huffman bit and returns the
// bits used. It also records, per band, the intensity position that means "not intensity coded",
// which Stereo needs later.
uint32_t mp3_FrameDecoder::ReadScalefactors(uint32_t Gr, uint32_t Ch) {
  mp3_GranuleInfo& g = FSi.Gr[Gr][Ch];
  TLayer3Bits b{FRes, FBitPos};
  int32_t* L = FScaleL[Ch];
  int32_t(*S)[3] = FScaleS[Ch];
  const bool isShort = g.WindowSwitching && g.BlockType == 2;
  if (!FInfo.Lsf) {
    const uint32_t s1 = MpegAudio::Slen[0][g.ScalefacCompress & 15], s2 = MpegAudio::Slen[1][g.ScalefacCompress & 15];
    if (isShort) {
      uint32_t firstShort = 0;
      if (g.Mixed) {
        for (int sb = 0; sb < 8; ++sb) L[sb] = int32_t(b.Get(s1));
        firstShort = 3;
      }
      for (uint32_t sb = firstShort; sb < 12; ++sb)
        for (int w = 0; w < 3; ++w) S[sb][w] = int32_t(b.Get(sb < 6 ? s1 : s2));
      for (int w = 0; w < 3; ++w) S[12][w] = 0;
    } else {
      static const int GroupEnd[4] = {6, 11, 16, 21};
      int start = 0;
      for (int grp = 0; grp < 4; ++grp) {
        uint32_t len = grp < 2 ? s1 : s2;
        // In the second granule a set flag means the group is shared: nothing is read, and the
        // first granule's values must still be in FScaleL.
        if (Gr == 0 || !FSi.Scfsi[Ch][grp])
          for (int sb = start; sb < GroupEnd[grp]; ++sb) L[sb] = int32_t(b.Get(len));
        start = GroupEnd[grp];
      }
      L[21] = L[22] = 0;
    }
    // MPEG-1 uses the fixed position 7 for "not intensity coded"; the low sample rate branch
    // derives it from the field length.
    for (int i = 0; i < 23; ++i) FIllegalL[Ch][i] = 7;
    for (int i = 0; i < 13; ++i)
      for (int w = 0; w < 3; ++w) FIllegalS[Ch][i][w] = 7;
  } else {
    const bool intensityRight = (FInfo.ModeExt & 1) && Ch == 1;
    const MpegAudio::TLsfScaleLengths lens = MpegAudio::LsfScaleLengths(g.ScalefacCompress, intensityRight);
    if (intensityRight) FIntensityScale = lens.IntensityScale;
    // The side information carries no preflag at the low sample rates; it follows from the scale
    // factor lengths.
    g.Preflag = lens.Preflag;
    const uint32_t* slen = lens.Slen;
    const uint32_t table = lens.Table;
    const uint32_t kind = isShort ? (g.Mixed ? 2 : 1) : 0;
    int32_t vals[40], ill[40];
    uint32_t n = 0;
    for (int p = 0; p < 4; ++p)
      for (uint32_t i = 0; i < MpegTables::LsfPartitions[table][kind][p]; ++i) {
        // The largest value of the field is the illegal one: 3 bits give 7. A length of 0 gives 0,
        // which equals the value read, so that band is not intensity coded.
        ill[n] = int32_t((1u << slen[p]) - 1);
        vals[n++] = int32_t(b.Get(slen[p]));
      }
    uint32_t k = 0;
    if (kind == 0) {
      for (int sb = 0; sb < 21; ++sb, ++k) L[sb] = vals[k], FIllegalL[Ch][sb] = ill[k];
      L[21] = L[22] = 0;
      // The top band has no factor of its own, so it inherits the limit of band 20.
      FIllegalL[Ch][21] = FIllegalL[Ch][22] = FIllegalL[Ch][20];
    } else {
      uint32_t firstShort = 0;
      if (kind == 2) {
        for (int sb = 0; sb < 6; ++sb, ++k) L[sb] = vals[k], FIllegalL[Ch][sb] = ill[k];
        firstShort = 3;
      }
      // Short factors are stored band by band with the three windows together, so k must advance
      // in exactly this order.
      for (uint32_t sb = firstShort; sb < 12; ++sb)
        for (int w = 0; w < 3; ++w, ++k) S[sb][w] = vals[k], FIllegalS[Ch][sb][w] = ill[k];
      for (int w = 0; w < 3; ++w) S[12][w] = 0, FIllegalS[Ch][12][w] = FIllegalS[Ch][11][w];
    }
  }
  uint32_t used = b.Pos - FBitPos;
  FBitPos = b.Pos;
  return used;
}

namespace {

// Value pairs of one region, as |x|^(4/3) with signs. A pair takes at most
// 19 + 2 * (13 + 1) bits, so a cache topped up to 56 bits covers it.
template <bool Lin>
inline void DecodePairs(const THuffDecoder& d, uint32_t linbits, const float* pow43, const uint8_t* buf, uint32_t& pos,
                        float* xr, uint32_t& line, uint32_t end, uint32_t& nz) {
  // The reservoir's slack ends here: reads never pass it.
  constexpr ptrdiff_t Limit = 8192 + 64 - 24;
  // A 64-bit cache of the next bits, most significant first, topped up before each pair:
  // "avail" bits are valid, the bits below them are the stream's next bits or zero.
  const uint8_t* p = buf + (pos >> 3);
  uint64_t cache = 0;
  uint32_t avail = 0, skip = pos & 7;
  auto refill = [&] {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // Bits loaded below the valid ones are not counted in avail. The next refill ORs the same
    // stream bits over them, which changes nothing.
    cache |= __builtin_bswap64(w) >> avail;
    // Takes only the whole bytes that fit. With avail = 20 that is 43 >> 3 = 5 bytes, so avail
    // becomes 60; after a refill it lies between 56 and 63.
    const uint32_t bytes = (63 - avail) >> 3;
    p += bytes;
    avail += bytes * 8;
  };
  refill();
  cache <<= skip;
  avail -= skip;
  for (; line < end; line += 2) {
    // Past the bound the remaining pairs become zero and no more bits are read, so damaged lengths
    // cannot run off the buffer.
    if (p - buf > Limit) {
      xr[line] = xr[line + 1] = 0.0f;
      continue;
    }
    refill();
    bool nonzero;
    const uint32_t used = MpegAudio::HuffPair<Lin>(d, linbits, pow43, cache, xr[line], xr[line + 1], nonzero);
    cache <<= used;
    avail -= used;
    nz = nonzero ? line + 2 : nz;
  }
  // Turns the cache back into a bit position: 10 bytes loaded with 23 bits unused gives 80 - 23 =
  // 57.
  pos = uint32_t((p - buf) * 8) - avail;
}

}  // namespace

// Decodes the granule's values straight into |x|^(4/3) with their signs; Requantize then
// scales them band by band.
void mp3_FrameDecoder::HuffmanDecode(uint32_t Gr, uint32_t Ch, uint32_t Part2Start) {
  const TStatic& st = Static();
  const mp3_GranuleInfo& g = FSi.Gr[Gr][Ch];
  const uint16_t* lb = SfbLong[FInfo.SfIndex];
  const uint16_t* sb = SfbShort[FInfo.SfIndex];
  float* xr = FLines[Ch];
  const float* pow43 = st.Pow43;
  // Big values come in pairs, so the count doubles to lines. The region ends below are clamped to
  // it and kept in order, so every region has a length of zero or more.
  const uint32_t bv2 = std::min<uint32_t>(g.BigValues * 2, 576);
  uint32_t r0, r1;
  if (g.WindowSwitching && g.BlockType == 2) {
    if (g.Mixed)
      r0 = FInfo.Lsf ? 3u * sb[3] : lb[std::min<uint32_t>(g.Region0Count + 1, 22)];
    else
      r0 = 3u * sb[std::min<uint32_t>((g.Region0Count + 1) / 3, 13)];
    // Short blocks have just two regions: the second runs to the end and the third is empty.
    r1 = 576;
  } else {
    r0 = lb[std::min<uint32_t>(g.Region0Count + 1, 22)];
    r1 = lb[std::min<uint32_t>(g.Region0Count + g.Region1Count + 2, 22)];
  }
  r0 = std::min(r0, bv2);
  r1 = std::min(std::max(r1, r0), bv2);

  static_assert(sizeof(FRes) == 8192 + 64, "the pair decoder's bound follows the reservoir's size");
  const uint8_t* buf = FRes;
  uint32_t pos = FBitPos;
  uint32_t line = 0, nz = 0;
  const uint32_t ends[3] = {r0, r1, bv2};
  for (int region = 0; region < 3; ++region) {
    const uint32_t t = g.TableSelect[region];
    const MpegTables::THuffTable& ht = MpegTables::HuffTables[t];
    const uint32_t end = ends[region];
    // A table without codes stands for zeros and takes no bits from the stream.
    if (!ht.Count) {
      for (; line < end; line += 2) xr[line] = xr[line + 1] = 0.0f;
      continue;
    }
    const THuffDecoder& d = MpegAudio::HuffPairDecoder(t);
    if (ht.Linbits)
      DecodePairs<true>(d, ht.Linbits, pow43, buf, pos, xr, line, end, nz);
    else
      DecodePairs<false>(d, 0, pow43, buf, pos, xr, line, end, nz);
  }
  // A non-zero pair moved the limit past both of its values; step back if the second one is zero.
  if (nz && xr[nz - 1] == 0.0f) --nz;

  // Part23Length counts the scale factors as well, so the end is measured from where they began,
  // not from the current position.
  const uint32_t end = Part2Start + FSi.Gr[Gr][Ch].Part23Length;
  const THuffDecoder& c1 = MpegAudio::HuffQuadDecoder(g.Count1Table);
  // Groups of four fill the lines above the big values until the bits run out; 572 is the last
  // start that still fits into 576.
  while (pos < end && line <= 572) {
    uint64_t w;
    std::memcpy(&w, buf + (pos >> 3), 8);
    w = __builtin_bswap64(w) << (pos & 7);
    float q[4];
    uint32_t v;
    // Bit 0 of v belongs to the fourth value. With v = 4 the two trailing zeros give a limit of
    // line + 2, so the second value is the last non-zero one.
    const uint32_t used = MpegAudio::HuffQuad(c1, w, q, v);
    // A group that runs over the granule's end was decoded from bits that are not its own and is
    // dropped.
    if (pos + used > end) break;
    pos += used;
    std::memcpy(xr + line, q, sizeof q);
    // The last non-zero value of the four.
    nz = v ? line + 4 - uint32_t(__builtin_ctz(v)) : nz;
    line += 4;
  }
  for (uint32_t i = line; i < 576; ++i) xr[i] = 0.0f;
  FNonZero[Ch] = nz;
  // Continue at the declared end, wherever decoding stopped: this skips padding and keeps the next
  // channel aligned.
  FBitPos = end;
}

// Multiplies each band by one gain from global gain, scale factor, preemphasis and window gain.
// Short lines are still grouped by window here, so this must run before Reorder.
void mp3_FrameDecoder::Requantize(uint32_t Gr, uint32_t Ch) {
  const mp3_GranuleInfo& g = FSi.Gr[Gr][Ch];
  const uint16_t* lb = SfbLong[FInfo.SfIndex];
  const uint16_t* sbw = SfbShort[FInfo.SfIndex];
  float* xr = FLines[Ch];
  const uint32_t nz = FNonZero[Ch];
  const int32_t gg = int32_t(g.GlobalGain), mult = int32_t(g.ScalefacScale) + 1;
  auto band = [&](uint32_t from, uint32_t to, float gain) {
    to = std::min(to, nz);
    for (uint32_t i = from; i < to; ++i) xr[i] *= gain;
  };
  const bool isShort = g.WindowSwitching && g.BlockType == 2;
  uint32_t longBands = 22, firstShort = 13;
  if (isShort) {
    longBands = 0;
    firstShort = 0;
    if (g.Mixed) {
      // Counts the long bands that lie below the start of short band 3, where a mixed block
      // switches over.
      const uint32_t boundary = 3u * sbw[3];
      while (lb[longBands] < boundary) ++longBands;
      firstShort = 3;
    }
  }
  for (uint32_t b = 0; b < longBands && lb[b] < nz; ++b) {
    int32_t sf = FScaleL[Ch][b] + int32_t(g.Preflag) * Pretab[b];
    // With global gain 210 and factor 0 the exponent is 0. Factor 2 with mult 1 makes it 4, which
    // halves the gain.
    band(lb[b], lb[b + 1], GainOf(2 * mult * sf - gg + 210));
  }
  for (uint32_t b = firstShort; b < 13 && 3u * sbw[b] < nz; ++b) {
    const uint32_t w = sbw[b + 1] - sbw[b], base = 3u * sbw[b];
    for (uint32_t win = 0; win < 3; ++win) {
      // Each step of subblock gain adds 8 to the exponent and so divides the window's lines by 4.
      int32_t e = 2 * (mult * FScaleS[Ch][b][win] + 4 * int32_t(g.SubblockGain[win])) - gg + 210;
      band(base + win * w, base + (win + 1) * w, GainOf(e));
    }
  }
}

// One intensity-coded band of Count lines from First; Pos is the right channel's
// intensity position, Illegal the value that means "not intensity coded".
void mp3_FrameDecoder::IntensityBand(uint32_t First, uint32_t Count, uint32_t Pos, uint32_t Illegal, bool Ms) {
  const TStatic& st = Static();
  float* l = FLines[0] + First;
  float* r = FLines[1] + First;
  // This band carries a real right channel, so it is decoded as mid/side when that is on and
  // otherwise left as it is.
  if (Pos == Illegal) {
    if (Ms) {
      const float k = float(0.7071067811865476);
      for (uint32_t i = 0; i < Count; ++i) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * k;
        r[i] = (m - s) * k;
      }
    }
    return;
  }
  float kl, kr;
  if (!FInfo.Lsf) {
    if (Pos > 6) Pos = 6;
    kl = st.IsRatioL[Pos];
    kr = st.IsRatioR[Pos];
  } else {
    const float* f = st.LsfIs[FIntensityScale];
    // Odd positions weaken the left channel, even ones the right: 3 scales left by f[2], 4 scales
    // right by f[2]. Position 0 leaves both at full level.
    if (Pos & 1) {
      kl = f[std::min<uint32_t>((Pos + 1) / 2, 31)];
      kr = 1.0f;
    } else {
      kl = 1.0f;
      kr = f[std::min<uint32_t>(Pos / 2, 31)];
    }
  }
  for (uint32_t i = 0; i < Count; ++i) {
    // Only the left channel carries the signal here; the right one is overwritten with a scaled
    // copy.
    float x = l[i];
    l[i] = x * kl;
    r[i] = x * kr;
  }
}

// Undoes joint stereo in place, then mixes down if mono is wanted. Both channels must already be
// requantised, and the right channel's scale factors must still be in place, as they hold the
// intensity positions.
void mp3_FrameDecoder::Stereo(uint32_t Gr) {
  const uint32_t nzMax = std::max(FNonZero[0], FNonZero[1]);
  if (FInfo.Mode == 1) {
    const bool ms = FInfo.ModeExt & 2, is = FInfo.ModeExt & 1;
    const float k = float(0.7071067811865476);
    if (!is) {
      if (ms)
        for (uint32_t i = 0; i < nzMax; ++i) {
          float m = FLines[0][i], s = FLines[1][i];
          FLines[0][i] = (m + s) * k;
          FLines[1][i] = (m - s) * k;
        }
    } else {
      const mp3_GranuleInfo& g = FSi.Gr[Gr][1];
      const uint16_t* lb = SfbLong[FInfo.SfIndex];
      const uint16_t* sbw = SfbShort[FInfo.SfIndex];
      const float* r = FLines[1];
      auto msRange = [&](uint32_t from, uint32_t to) {
        if (!ms) return;
        for (uint32_t i = from; i < to; ++i) {
          float m = FLines[0][i], s = FLines[1][i];
          FLines[0][i] = (m + s) * k;
          FLines[1][i] = (m - s) * k;
        }
      };
      if (g.WindowSwitching && g.BlockType == 2) {
        const uint32_t firstShort = g.Mixed ? 3 : 0;
        uint32_t longBands = 0;
        if (g.Mixed)
          while (lb[longBands] < 3u * sbw[3]) ++longBands;
        // Per window, intensity starts above the right channel's highest band with data.
        uint32_t isStart[3];
        bool shortData = false;
        for (uint32_t win = 0; win < 3; ++win) {
          // A window without any right-channel data is intensity coded from its first short band.
          isStart[win] = firstShort;
          for (uint32_t b = 13; b-- > firstShort;) {
            const uint32_t w = sbw[b + 1] - sbw[b], base = 3u * sbw[b] + win * w;
            bool any = false;
            for (uint32_t i = 0; i < w && !any; ++i) any = r[base + i] != 0.0f;
            if (any) {
              isStart[win] = b + 1;
              shortData = true;
              break;
            }
          }
        }
        for (uint32_t b = firstShort; b < 13; ++b) {
          const uint32_t w = sbw[b + 1] - sbw[b];
          for (uint32_t win = 0; win < 3; ++win) {
            const uint32_t base = 3u * sbw[b] + win * w;
            if (b >= isStart[win]) {
              // Band 12 has no transmitted factor, so it uses the position of band 11.
              uint32_t sb = b < 12 ? b : 11;
              IntensityBand(base, w, uint32_t(FScaleS[1][sb][win]), uint32_t(FIllegalS[1][sb][win]), ms);
            } else {
              msRange(base, base + w);
            }
          }
        }
        if (g.Mixed) {
          // The long part can be intensity coded only if all three short windows of the right
          // channel are empty. Otherwise longStart stays at longBands and every long band goes to
          // msRange.
          uint32_t longStart = longBands;
          if (!shortData) {
            longStart = 0;
            for (uint32_t b = longBands; b-- > 0;) {
              bool any = false;
              for (uint32_t i = lb[b]; i < lb[b + 1] && !any; ++i) any = r[i] != 0.0f;
              if (any) {
                longStart = b + 1;
                break;
              }
            }
          }
          for (uint32_t b = 0; b < longBands; ++b) {
            if (b >= longStart)
              IntensityBand(lb[b], lb[b + 1] - lb[b], uint32_t(FScaleL[1][b]), uint32_t(FIllegalL[1][b]), ms);
            else
              msRange(lb[b], lb[b + 1]);
          }
        }
      } else {
        uint32_t isStart = 0;
        const uint32_t nzR = FNonZero[1];
        // Finds the first band that starts at or above the right channel's limit: a limit inside
        // band 5 gives 6. An empty right channel gives 0, so every band is tried as intensity.
        if (nzR > 0)
          while (isStart < 22 && lb[isStart] < nzR) ++isStart;
        for (uint32_t b = 0; b < 22; ++b) {
          if (b >= isStart) {
            uint32_t sb = b < 21 ? b : 20;
            IntensityBand(lb[b], lb[b + 1] - lb[b], uint32_t(FScaleL[1][sb]), uint32_t(FIllegalL[1][sb]), ms);
          } else {
            msRange(lb[b], lb[b + 1]);
          }
        }
      }
    }
    // Both channels now hold data up to the larger limit (intensity fills the right one).
    uint32_t nz = is ? 576 : nzMax;
    if (is) {
      while (nz > 0 && FLines[0][nz - 1] == 0.0f && FLines[1][nz - 1] == 0.0f) --nz;
      // Intensity may have filled lines up to 576, so the limit is searched again from the top,
      // but it never drops below the earlier one.
      nz = std::max(nz, nzMax);
    }
    FNonZero[0] = FNonZero[1] = nz;
  }
  if (FMono) {
    // One channel of a stereo stream: the mean of the two, through the same synthesis
    // window as stereo output, so that it lines up with either channel sample for sample.
    const uint32_t nz = std::max(FNonZero[0], FNonZero[1]);
    for (uint32_t i = 0; i < nz; ++i) FLines[0][i] = (FLines[0][i] + FLines[1][i]) * 0.5f;
    FNonZero[0] = nz;
  }
}

// Interleaves the three windows of each short band, which Hybrid expects. Long blocks, and the
// long part of a mixed block, keep their order.
void mp3_FrameDecoder::Reorder(uint32_t Ch, const mp3_GranuleInfo& G) {
  if (!(G.WindowSwitching && G.BlockType == 2)) return;
  const uint16_t* sbw = SfbShort[FInfo.SfIndex];
  const uint16_t* map = Static().ReorderMap[FInfo.SfIndex];
  uint32_t nz = FNonZero[Ch];
  // Round the limit up to the end of its short band: reordering stays inside a band.
  uint32_t b = 0;
  while (b < 13 && 3u * sbw[b] < nz) ++b;
  const uint32_t end = 3u * sbw[b];
  const uint32_t start = G.Mixed ? 3u * sbw[3] : 0;
  // The map moves lines both up and down, so working in place would overwrite sources not yet
  // read.
  float tmp[576];
  float* xr = FLines[Ch];
  for (uint32_t i = start; i < end; ++i) tmp[i] = xr[map[i]];
  for (uint32_t i = start; i < end; ++i) xr[i] = tmp[i];
  FNonZero[Ch] = std::max(nz, end);
}

void mp3_FrameDecoder::AliasReduce(uint32_t Ch, const mp3_GranuleInfo& G) {
  uint32_t last;
  if (G.WindowSwitching && G.BlockType == 2) {
    if (!G.Mixed) return;
    // Only boundaries between long subbands are smoothed. A mixed block has two such subbands, or
    // four at index 8, hence 1 or 3 boundaries.
    last = FInfo.SfIndex == 8 ? 3 : 1;
  } else {
    last = (FNonZero[Ch] + 17) / 18;
  }
  // At reduced rates only the lower subbands are used: a shift of 1 leaves 16 of them, with 15
  // boundaries.
  last = std::min(last, (32u >> FShift) - 1);
  MpegAudio::SynthKernels()->AliasReduce(FLines[Ch], last);
}

// Keeps the last granules that had no short blocks as material for Conceal. The lines are saved
// after alias reduction, so concealed ones must not go through it again.
void mp3_FrameDecoder::Store(uint32_t Ch, const mp3_GranuleInfo& G) {
  if (G.WindowSwitching && G.BlockType == 2) return;
  TConcealStore& s = FStore[Ch];
  s.Ring[s.Next].Info = G;
  std::memcpy(s.Ring[s.Next].Lines, FLines[Ch], sizeof(float) * 576);
  s.Next = (s.Next + 1) & 3;
  s.Stale = true;
}

// Gives V a pseudo-random sign from a shift register: a set top bit keeps the sign and feeds bits
// back, a clear one flips it.
float mp3_FrameDecoder::SignStep(float V) {
  if (FSignState & 0x80000000u) {
    FSignState = ((FSignState ^ 9u) << 1) | 1u;
    return V;
  }
  FSignState <<= 1;
  return -V;
}

// Replaces a lost granule by one that resembles the last three stored. The lowest band keeps the
// mean magnitudes with random signs; the others get noise scaled to the stored energy.
void mp3_FrameDecoder::Conceal(uint32_t Ch, mp3_GranuleInfo& G) {
  TConcealStore& s = FStore[Ch];
  const uint16_t* lb = SfbLong[FInfo.SfIndex];
  if (s.Stale) {
    // Next is the slot to be overwritten, the oldest of four, so offsets 1 to 3 are the latest
    // three and offset 3 is the newest.
    const float* e1 = s.Ring[(s.Next + 1) & 3].Lines;
    const float* e2 = s.Ring[(s.Next + 2) & 3].Lines;
    const float* e3 = s.Ring[(s.Next + 3) & 3].Lines;
    for (int i = 0; i < 576; ++i) s.Mean[i] = (std::fabs(e1[i]) + std::fabs(e2[i]) + std::fabs(e3[i])) * 0.33333334f;
    for (int b = 0; b < 22; ++b) {
      float e = 0;
      for (int i = lb[b]; i < lb[b + 1]; ++i) e += s.Mean[i] * s.Mean[i];
      s.Energy[b] = e;
    }
    s.Stale = false;
  }
  // The caller's block information is replaced as well, so Hybrid uses the window of the newest
  // stored granule.
  G = s.Ring[(s.Next + 3) & 3].Info;
  float* xr = FLines[Ch];
  std::memset(xr, 0, sizeof(float) * 576);
  for (int b = 0; b < 22; ++b) {
    if (!(s.Energy[b] > 0.0f)) continue;
    float sum = 0;
    for (int i = lb[b]; i < lb[b + 1]; ++i) {
      xr[i] = b == 0 ? SignStep(s.Mean[i]) : FRan3.Next() - 0.5f;
      sum += xr[i] * xr[i];
    }
    if (sum > 0.0f) {
      // Energy grows with the square of the amplitude: a target of 4 with a sum of 1 needs a
      // factor of 2.
      float k = std::sqrt(s.Energy[b] / sum);
      for (int i = lb[b]; i < lb[b + 1]; ++i) xr[i] *= k;
    }
  }
  FNonZero[Ch] = 576;
}

void mp3_FrameDecoder::Hybrid(uint32_t Ch, const mp3_GranuleInfo& G) {
  const uint32_t nsb = 32u >> FShift;
  // One subband more than the lines reach, because alias reduction spreads into the next one. A
  // limit of 40 lines fills 3 subbands and gives 4.
  const uint32_t limit = std::min(nsb, (FNonZero[Ch] + 17) / 18 + 1);
  const bool isShort = G.WindowSwitching && G.BlockType == 2;
  // The mixed-block flag gives the two lowest subbands the normal long window whatever
  // the block type. Mixed short blocks keep long lines up to their switch point, which at
  // 8000 Hz lies after four subbands; start and stop blocks keep all lines long.
  const uint32_t mixedLong = (G.WindowSwitching && G.Mixed) ? ((isShort && FInfo.SfIndex == 8) ? 4u : 2u) : 0u;
  MpegAudio::THybridBlock b;
  b.Limit = limit;
  b.LongSubbands = std::min(limit, isShort ? mixedLong : 32u);
  b.Split = mixedLong;
  // Short blocks pass 0, the normal window, for their long subbands; LongSubbands marks where the
  // short transforms begin.
  b.BlockType = isShort || G.BlockType == 2 ? 0 : G.BlockType;
  b.Subbands = nsb;
  MpegAudio::SynthKernels()->Hybrid(FLines[Ch], b, FOverlap[Ch], FSubband[Ch]);
}

Mp3Status mp3_FrameDecoder::DecodeFrame(mp3_InputStream& In, void* Out, int32_t Size, int32_t* Written, bool FloatOut) {
  const mp3_FrameHeader& h = In.Header();
  const uint32_t need = OutputSize(h, FloatOut);
  // Checked before any of the frame is read, so after this error the decoder's state is unchanged.
  if (Size < 0 || uint32_t(Size) < need) return MP3S_E_BUFFER;

  FInfo.Channels = h.Channels;
  FInfo.Version = h.Version;
  // Three sample rates per version, giving indices 0 to 8 into the band tables.
  FInfo.SfIndex = h.Version * 3 + h.SampleRateIndex;
  FInfo.FrameBits = h.FrameBits;
  FInfo.Mode = h.Mode;
  FInfo.ModeExt = h.ModeExtension;
  FInfo.Crc = h.Protection;
  FInfo.HeaderBits = h.Protection ? 48 : 32;
  FInfo.Lsf = h.Version != 0;
  FInfo.Granules = FInfo.Lsf ? 1 : 2;
  FInfo.SideBytes = FInfo.Lsf ? (h.Channels == 1 ? 9 : 17) : (h.Channels == 1 ? 17 : 32);

  uint8_t frame[2048 + 16];
  const uint32_t frameBytes = h.FrameBits / 8;
  // Zeroed, with 16 spare bytes, because the bit reader loads 8 bytes at a time and a short frame
  // must not expose old stack data.
  std::memset(frame, 0, sizeof frame);
  In.ReadBytes(frame, std::min<uint32_t>(frameBytes, 2048));
  if (frameBytes > 2048) In.Skip((frameBytes - 2048) * 8);

  const bool ok = ReadSideInfo(frame, FSi);

  bool missing = false;
  // A 417-byte stereo MPEG-1 frame without CRC leaves 417 - 4 - 32 = 381 bytes of main data.
  const int32_t mainLen = int32_t(FInfo.FrameBits - FInfo.HeaderBits) / 8 - int32_t(FInfo.SideBytes);
  const uint32_t dataStart = FInfo.HeaderBits / 8 + FInfo.SideBytes;
  if (mainLen < 0 || uint32_t(mainLen) > ReservoirSize || dataStart + uint32_t(mainLen) > frameBytes) {
    missing = true;
  } else {
    if (FResLen < FSi.MainDataBegin) missing = true;
    uint32_t n = uint32_t(mainLen);
    if (FResLen + n > ReservoirSize) {
      // Makes room by dropping the oldest bytes. Since n is at most ReservoirSize, drop never
      // exceeds FResLen.
      uint32_t drop = FResLen + n - ReservoirSize;
      std::memmove(FRes, FRes + drop, FResLen - drop);
      FResLen -= drop;
    }
    // Checked again, because the drop may have removed bytes that this frame points back to.
    if (!missing && FResLen < FSi.MainDataBegin) missing = true;
    // Decoding starts MainDataBegin bytes before the new data: 500 bytes held and a pointer of 100
    // give bit 3200. The new bytes are appended even when older ones are missing, as later frames
    // may need them.
    FBitPos = (FResLen - (missing ? 0 : FSi.MainDataBegin)) * 8;
    std::memcpy(FRes + FResLen, frame + dataStart, n);
    FResLen += n;
  }

  const uint32_t outCh = FMono ? 1 : FInfo.Channels;
  const mp3_Synthesis::TOutput fmt = FloatOut    ? mp3_Synthesis::soFloat
                                     : FEightBit ? mp3_Synthesis::soUInt8
                                                 : mp3_Synthesis::soInt16;
  uint8_t* o = static_cast<uint8_t*>(Out);
  for (uint32_t gr = 0; gr < FInfo.Granules; ++gr) {
    if (!missing) {
      for (uint32_t ch = 0; ch < FInfo.Channels; ++ch) {
        // Saved before ReadScalefactors moves FBitPos, since HuffmanDecode measures the granule's
        // length from here.
        const uint32_t start = FBitPos;
        ReadScalefactors(gr, ch);
        HuffmanDecode(gr, ch, start);
        Requantize(gr, ch);
      }
      if (FInfo.Channels == 2) Stereo(gr);
    }
    for (uint32_t ch = 0; ch < outCh; ++ch) {
      // A copy, so that Conceal can replace the block information without touching FSi.
      mp3_GranuleInfo g = FSi.Gr[gr][ch];
      if (missing) {
        g.WindowSwitching = g.BlockType = g.Mixed = 0;
        Conceal(ch, g);
      } else {
        Reorder(ch, g);
        AliasReduce(ch, g);
        if (ok)
          Store(ch, g);
        else
          Conceal(ch, g);
      }
      Hybrid(ch, g);
    }
    o = FSynth.SynthesizeGranule(FSubband, outCh, fmt, o);
  }

  Mp3Status status = missing ? MP3S_I_MAINDATA : MP3S_OK;
  if (!ok) {
    // After a CRC failure the reservoir is emptied, so later frames that point back too far are
    // concealed until enough data has gathered. Missing main data takes precedence in the status.
    FResLen = 0;
    if (status == MP3S_OK) status = MP3S_I_CRC;
  }
  // Concealed frames produce the full amount of output too, so the count is the same for every
  // status returned here.
  if (Written) *Written = int32_t(need);
  return status;
}
