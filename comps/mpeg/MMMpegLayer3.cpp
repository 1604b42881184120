/*
 * Turns layer III frames into PCM. DecodeFrame reads the side information from the frame stream,
 * appends the frame's main data to a bit reservoir and then works granule by granule: scale
 * factors, Huffman codes and dequantisation for each channel, the joint-stereo step over both, and
 * reordering, alias reduction and the hybrid transform for the channels that are played. The
 * quantised lines share one buffer between the channels, so a channel must be dequantised before
 * the next is Huffman-decoded. Scale factors, overlap halves and reservoir bytes outlive a
 * granule, so granules must be decoded in stream order. Constant tables are built once, and the
 * two vector kernels are picked at start-up.
 */
#include "MMMpegLayer3.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegHuffman.h"
#include "mpegaudio/MpegLayer3.h"

namespace MpegDec {

using MpegTables::SfbLong;
using MpegTables::SfbShort;

// Process-wide tables, filled once (safely from several threads).
struct TLayer3Static {
  // The largest value is 15 plus 13 linbits, 15 + 8191 = 8206, hence 8207 entries.
  float Pow43[8207];    // x^(4/3) up to the largest value a code can carry
  float Pow2Half[100];  // 2^(-x/2); larger exponents are computed
  // Entry 210 is 1.0 and each step of 4 doubles it, so 214 gives 2.0.
  float Gain[256];      // 2^((global_gain - 210) / 4)
  float Cs[8], Ca[8];
  float IsLeft[7], IsRight[7];     // MPEG-1 intensity ratios
  float LsfIs[2][32];              // MPEG-2 intensity factors
  // Padding each row from 18 to 24 floats lets three eight-float loads stay inside the row.
  alignas(32) float Dct4[18][24];  // cos(pi/18 (m + 1/2)(k + 1/2)) by [k][m], rows padded
  float Win[4][36];                // block types 0, 1 and 3 (2: unused)
  float Short[6][12];              // windowed 12-point IMDCT, [k][n]
  uint16_t Reorder[6][576];        // short-block line order by sampling rate

  TLayer3Static() {
    const MpegAudio::TLayer3Tables& t = MpegAudio::Layer3Tables();
    for (int i = 0; i < 8207; ++i) Pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (int i = 0; i < 100; ++i) Pow2Half[i] = float(std::pow(2.0, -0.5 * i));
    for (int g = 0; g < 256; ++g) Gain[g] = float(std::pow(2.0, 0.25 * (g - 210)));
    for (int i = 0; i < 8; ++i) {
      Cs[i] = float(t.AliasCs[i]);
      Ca[i] = float(t.AliasCa[i]);
    }
    for (int p = 0; p < 7; ++p) {
      IsLeft[p] = float(t.IsLeft[p]);
      IsRight[p] = float(t.IsRight[p]);
    }
    for (int n = 0; n < 32; ++n) {
      LsfIs[0][n] = float(t.LsfIntensity[0][n]);
      LsfIs[1][n] = float(t.LsfIntensity[1][n]);
    }
    for (int k = 0; k < 18; ++k)
      for (int m = 0; m < 24; ++m) Dct4[k][m] = m < 18 ? float(std::cos(M_PI / 18 * (m + 0.5) * (k + 0.5))) : 0.0f;
    for (int i = 0; i < 36; ++i) {
      Win[0][i] = float(t.Window[0][i]);
      Win[1][i] = float(t.Window[1][i]);
      // Short blocks take their window from Short, so this row is only kept defined.
      Win[2][i] = 0.0f;
      Win[3][i] = float(t.Window[3][i]);
    }
    for (int k = 0; k < 6; ++k)
      for (int n = 0; n < 12; ++n)
        Short[k][n] = float(std::cos(M_PI / 24 * (2 * n + 1 + 6) * (2 * k + 1)) * t.Window[2][n]);
    for (int r = 0; r < 6; ++r) {
      // Identity first, so that an entry no band covers would still map to itself.
      for (int i = 0; i < 576; ++i) Reorder[r][i] = uint16_t(i);
      for (int b = 0; b < 13; ++b) {
        const int start = SfbShort[r][b], w = SfbShort[r][b + 1] - start;
        for (int win = 0; win < 3; ++win)
          for (int j = 0; j < w; ++j) Reorder[r][3 * start + 3 * j + win] = uint16_t(3 * start + win * w + j);
      }
    }
  }
};

namespace {

// Built on the first call; the language guards the initialisation of a local static against
// concurrent callers.
const TLayer3Static& Static() {
  static const TLayer3Static s;
  return s;
}

// 2^(-X/2), so X = 2 gives 0.5. X must not be negative, because only the upper bound is tested
// before indexing.
inline float Pow2Half(const TLayer3Static& St, int32_t X) {
  return X < 100 ? St.Pow2Half[X] : float(std::pow(2.0, -0.5 * X));
}

// The reservoir read through a local 64-bit cache of its next bits: every bit in the
// cache is the stream's bit at that place (a refill ORs in bytes it may partly hold
// already), and at least 48 of them are valid after each step.
struct TCursor {
  const uint8_t* Buf;
  uint32_t Byte;  // the next byte to load, in the ring
  // Left-aligned: the next bit of the stream is bit 63.
  uint64_t Cache = 0;
  // Counts whole loaded bytes less the bits skipped; the cache may hold a few correct bits below
  // this count.
  uint32_t Avail = 0;
  uint64_t Used = 0;  // bits read through this cursor
  // Starts at the byte holding BitPos and drops the bits before it by hand rather than through
  // Skip, so that Used stays 0. With BitPos & 7 = 5 the first refill gives 56 bits, 51 remain, and
  // the second refill brings them to 59.
  TCursor(const uint8_t* B, uint32_t BitPos) : Buf(B), Byte(BitPos >> 3) {
    Refill();
    Cache <<= BitPos & 7;
    Avail -= BitPos & 7;
    Refill();
  }
  // Tops the cache up to 56..63 bits without a loop. With Avail = 47 the load fills 17 free bits
  // but only (63 - 47) >> 3 = 2 bytes are counted, giving 63; the extra bit is ORed in again,
  // unchanged, next time. The wrap by mask needs a ring size that is a power of two.
  void Refill() {
    uint64_t w;
    std::memcpy(&w, Buf + Byte, 8);  // the ring's mirror covers a load across its end
    Cache |= __builtin_bswap64(w) >> Avail;
    const uint32_t bytes = (63 - Avail) >> 3;
    Byte = (Byte + bytes) & (TBitReserve::Size - 1);
    Avail += bytes * 8;
  }
  uint64_t Peek64() const { return Cache; }
  // N must not exceed Avail. Refilling below 48 keeps enough bits for the longest pair, which
  // takes 47.
  void Skip(uint32_t N) {
    Cache <<= N;
    Avail -= N;
    Used += N;
    if (Avail < 48) Refill();
  }
};

// One pair of a big-value table from the reservoir, with linbits and signs: a single
// window of 57 bits covers the longest (19 + 2 x 14 bits). Signs are applied without
// branches; Lin: the table has linbits.
template <bool Lin, class TSource>
inline void DecodePairOf(const MpegAudio::THuffDecoder& D, TSource& R, int32_t& X, int32_t& Y) {
  uint64_t w = R.Peek64();
  uint32_t used = 0;
  // The decoded symbol packs both values, x in the high four bits and y in the low four: 0x5F is x
  // = 5, y = 15.
  const uint32_t e = MpegAudio::HuffStep(D, w, used);
  w <<= used;
  int32_t x = int32_t(e >> 4), y = int32_t(e & 15);
  const uint32_t lin = D.Linbits;
  // 15 is the escape value: with 4 linbits reading 1011 the result is 15 + 11 = 26. Testing Lin
  // first also keeps tables without linbits away from a shift by 64, which is undefined.
  if (Lin && x == 15) {
    x += int32_t(w >> (64 - lin));
    w <<= lin;
    used += lin;
  }
  // A sign bit follows only a non-zero value, so nx is both the mask and the number of bits
  // consumed. sx is 0 or -1, and (x ^ -1) + 1 negates: 3 becomes -4, then -3. The stream order is
  // x's linbits, x's sign, y's linbits, y's sign, so these steps cannot be swapped.
  const uint32_t nx = x != 0;
  const int32_t sx = -int32_t(uint32_t(w >> 63) & nx);
  x = (x ^ sx) - sx;
  w <<= nx;
  used += nx;
  if (Lin && y == 15) {
    y += int32_t(w >> (64 - lin));
    w <<= lin;
    used += lin;
  }
  const uint32_t ny = y != 0;
  const int32_t sy = -int32_t(uint32_t(w >> 63) & ny);
  y = (y ^ sy) - sy;
  used += ny;
  // The source advances once per pair, by everything taken from the local window.
  R.Skip(used);
  X = x;
  Y = y;
}

// Chooses the variant for a single pair; DecodeHuffman makes the same choice once per region
// instead, outside its loop.
template <class TSource>
inline void DecodePair(const MpegAudio::THuffDecoder& D, TSource& R, int32_t& X, int32_t& Y) {
  if (D.Linbits)
    DecodePairOf<true>(D, R, X, Y);
  else
    DecodePairOf<false>(D, R, X, Y);
}

// Decodes four lines of magnitude 0 or 1. The symbol's highest bit is the first line and each 1 is
// followed by its sign bit: symbol 1010 with sign bits 1, 0 gives -1, 0, 1, 0.
template <class TSource>
inline void DecodeQuad(const MpegAudio::THuffDecoder& D, TSource& R, int32_t* Out) {
  uint64_t w = R.Peek64();
  uint32_t used = 0;
  const uint32_t q = MpegAudio::HuffStep(D, w, used);
  w <<= used;
  for (int i = 0; i < 4; ++i) {
    int32_t v = int32_t((q >> (3 - i)) & 1);
    if (v) {
      if (w >> 63) v = -v;
      w <<= 1;
      ++used;
    }
    Out[i] = v;
  }
  R.Skip(used);
}

// Eight floats as one value: built for SSE in the baseline and for AVX2 in its twin.
typedef float v8 __attribute__((vector_size(32), aligned(4), may_alias));
// The vector type is declared with 4-byte alignment, so P need only be aligned as a float.
#define Load(P) (*reinterpret_cast<const v8*>(P))

// 18-point DCT-IV by its matrix: z[m] = sum x[k] cos(pi/18 (m + 1/2)(k + 1/2)), even and
// odd k summed apart so that the additions do not wait on one another; built for the
// baseline processor and for AVX2 with FMA, chosen at start-up.
[[gnu::always_inline]] inline void Dct4Body(const float* x, const float (*c)[24], float* z) {
  v8 a0 = {}, a1 = {}, a2 = {}, b0 = {}, b1 = {}, b2 = {};
  for (int k = 0; k < 18; k += 2) {
    a0 += x[k] * Load(c[k]);
    a1 += x[k] * Load(c[k] + 8);
    a2 += x[k] * Load(c[k] + 16);
    b0 += x[k + 1] * Load(c[k + 1]);
    b1 += x[k + 1] * Load(c[k + 1] + 8);
    b2 += x[k + 1] * Load(c[k + 1] + 16);
  }
  // The sums cover 24 outputs but z has room for 18, so they go through a padded buffer.
  alignas(32) float acc[24];
  *reinterpret_cast<v8*>(acc) = a0 + b0;
  *reinterpret_cast<v8*>(acc + 8) = a1 + b1;
  *reinterpret_cast<v8*>(acc + 16) = a2 + b2;
  for (int m = 0; m < 18; ++m) z[m] = acc[m];
}

// Dequantised lines: Xr[j] = sign(Is[j]) |Is[j]|^(4/3) x F, |Is[j]| limited to the table.
[[gnu::always_inline]] inline void LinesBody(const float* Pow43, const int32_t* Is, float* Xr, uint32_t From,
                                             uint32_t To, float F) {
  for (uint32_t j = From; j < To; ++j) {
    const int32_t v = Is[j], a = v < 0 ? -v : v;
    // The clamp keeps the index on the last table entry whatever the caller passes.
    const float m = Pow43[a < 8206 ? a : 8206];
    Xr[j] = (v < 0 ? -m : m) * F;
  }
}

// The shared bodies are forced inline, so each wrapper compiles them for its own instruction set.
void Dct4Base(const float* x, const float (*c)[24], float* z) { Dct4Body(x, c, z); }
void LinesBase(const float* Pow43, const int32_t* Is, float* Xr, uint32_t From, uint32_t To, float F) {
  LinesBody(Pow43, Is, Xr, From, To, F);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void Dct4Avx2(const float* x, const float (*c)[24], float* z) { Dct4Body(x, c, z); }

// Eight lines at a time through a gather from the table; the same products as LinesBody.
__attribute__((target("avx2,fma"))) void LinesAvx2(const float* Pow43, const int32_t* Is, float* Xr, uint32_t From,
                                                   uint32_t To, float F) {
  const __m256i limit = _mm256_set1_epi32(8206), signBit = _mm256_set1_epi32(int32_t(0x80000000u));
  const __m256 f = _mm256_set1_ps(F);
  uint32_t j = From;
  for (; j + 8 <= To; j += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Is + j));
    const __m256i a = _mm256_min_epi32(_mm256_abs_epi32(v), limit);
    // The gather looks up magnitudes and the XOR copies the sign bit of the integer onto the
    // float: -8 looks up 16.0 and becomes -16.0.
    const __m256 m = _mm256_xor_ps(_mm256_i32gather_ps(Pow43, a, 4), _mm256_castsi256_ps(_mm256_and_si256(v, signBit)));
    _mm256_storeu_ps(Xr + j, _mm256_mul_ps(m, f));
  }
  LinesBody(Pow43, Is, Xr, j, To, F);
}
#endif
#undef Load

using TDct4 = void (*)(const float*, const float (*)[24], float*);
using TLines = void (*)(const float*, const int32_t*, float*, uint32_t, uint32_t, float);

// Both features are required because the fast versions are compiled for both. The explicit init
// call is needed since this runs during static initialisation.
bool HasAvx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

#if defined(__x86_64__)
// These pointers are set during this unit's static initialisation, so no frame may be decoded from
// another unit's static constructor.
const TDct4 Dct4 = HasAvx2() ? Dct4Avx2 : Dct4Base;
const TLines Lines = HasAvx2() ? LinesAvx2 : LinesBase;
#else
const TDct4 Dct4 = Dct4Base;
const TLines Lines = LinesBase;
#endif

}  // namespace

// Decodes one code straight from the reservoir: tables from 32 up are the two quadruple tables (32
// and 33), lower ones are pair tables. A pair sets x and y and leaves v and w at 0; an empty table
// leaves all four at 0 and reads nothing.
void HuffmanDecode(int32_t Table, int32_t& x, int32_t& y, int32_t& v, int32_t& w, TBitReserve& Reserve) {
  x = y = v = w = 0;
  if (Table >= 32) {
    int32_t q[4];
    DecodeQuad(MpegAudio::HuffQuadDecoder(uint32_t(Table - 32) & 1), Reserve, q);
    v = q[0], w = q[1], x = q[2], y = q[3];
    return;
  }
  const MpegAudio::THuffDecoder& d = MpegAudio::HuffPairDecoder(uint32_t(Table));
  if (!d.Empty()) DecodePair(d, Reserve, x, y);
}

// Note that Filter1 comes before Filter0 in the parameters, while FFilter stores them in channel
// order. The granule count, table index and channel range are derived from the header here and
// Reset leaves them alone, so a stream with another version, rate or channel count needs a new
// decoder.
TLayer3Decoder::TLayer3Decoder(TBitStream& Stream, TChannelMode ChannelMode, TBuffer& Buffer, TSynthesisFilter* Filter1,
                               TSynthesisFilter* Filter0, THeader& Header)
    : FStream(Stream), FHeader(Header), FBuffer(Buffer), FFilter{Filter0, Filter1}, FChoice(ChannelMode) {
  FSt = &Static();
  FReserve = new TBitReserve;
  FGranules = Header.Version == v1 ? 2 : 1;
  // Rows 0..2 of the band tables serve MPEG-1 and rows 3..5 MPEG-2 LSF, so LSF rate index 1 uses
  // row 4.
  FSfIndex = uint32_t(Header.SampleRateIndex) + (Header.Version == v1 ? 0 : 3);
  FChannels = Header.Mode == smSingleChannel ? 1 : 2;
  if (FChannels == 1) {
    FFirstChannel = FLastChannel = 0;
  } else if (FChoice == cmRight) {
    // This range limits only what is transformed and played. Both channels are still decoded,
    // since the bits are sequential and joint stereo needs the pair.
    FFirstChannel = FLastChannel = 1;
  } else {
    FFirstChannel = 0;
    FLastChannel = FChoice == cmBoth ? 1 : 0;
  }
}

// The reservoir is owned here; the filters are not deleted.
TLayer3Decoder::~TLayer3Decoder() { delete FReserve; }

// Drops everything carried over from earlier frames: reservoir, overlap halves and filter history.
// Without this, sound from before a jump would leak into the frames after it.
void TLayer3Decoder::Reset() {
  delete FReserve;
  FReserve = new TBitReserve;
  std::memset(FOverlap, 0, sizeof FOverlap);
  if (FFilter[0]) FFilter[0]->Reset();
  if (FFilter[1]) FFilter[1]->Reset();
}

// Returns how many leading granules are usable. Reading goes on after an invalid one, so that the
// stream still ends up just behind the side information, where DecodeFrame looks for the main
// data.
uint32_t TLayer3Decoder::ReadSideInfo() {
  TBitStream& s = FStream;
  TCrc16* crc = FHeader.Crc;
  // Every field passes through here, so the CRC sees the bits in exactly the order they are read.
  auto get = [&](uint32_t n) {
    const uint32_t v = s.GetBits(n);
    if (crc) crc->AddBits(v, n);
    return v;
  };
  const bool lsf = FHeader.Version != v1;
  // Clearing first gives fields that are not sent their zero meaning, such as the window fields of
  // a normal block or Scfsi in LSF streams.
  FSi = TSideInfo();
  // A byte distance backwards from this frame's main data, at most 511 in MPEG-1 and 255 in LSF.
  FSi.MainDataBegin = get(lsf ? 8 : 9);
  FSi.PrivateBits = get(lsf ? (FChannels == 1 ? 1 : 2) : (FChannels == 1 ? 5 : 3));
  if (!lsf)
    for (uint32_t ch = 0; ch < FChannels; ++ch)
      for (int g = 0; g < 4; ++g) FSi.Scfsi[ch][g] = get(1);
  uint32_t valid = FGranules;
  for (uint32_t gr = 0; gr < FGranules; ++gr)
    for (uint32_t ch = 0; ch < FChannels; ++ch) {
      TGranule& g = FSi.Gr[gr][ch];
      g.Part23Length = get(12);
      g.BigValues = get(9);
      g.GlobalGain = get(8);
      g.ScalefacCompress = get(lsf ? 9 : 4);
      g.WindowSwitching = get(1);
      if (g.WindowSwitching) {
        g.BlockType = get(2);
        g.Mixed = get(1);
        g.TableSelect[0] = get(5);
        g.TableSelect[1] = get(5);
        for (int w = 0; w < 3; ++w) g.SubblockGain[w] = get(3);
        // With window switching no region counts are sent. DecodeHuffman uses the 7 for start and
        // stop blocks (region 0 is the first 8 long bands) and lets region 1 run to the end, so
        // the unsent third table is not needed.
        g.Region0Count = (g.BlockType == 2 && !g.Mixed) ? 8 : 7;
        g.Region1Count = 20 - g.Region0Count;
      } else {
        for (int r = 0; r < 3; ++r) g.TableSelect[r] = get(5);
        g.Region0Count = get(4);
        g.Region1Count = get(3);
      }
      // LSF streams do not send this flag; ReadScaleFactors sets it there from the scale-factor
      // lengths.
      if (!lsf) g.Preflag = get(1);
      g.ScalefacScale = get(1);
      g.Count1Table = get(1);
      // Region counts that reach past the last band end the region at line 576.
      const bool invalid = (g.WindowSwitching && g.BlockType == 0) || g.BigValues > 288;
      // Block type 0 is reserved when window switching is on, and more than 288 pairs would exceed
      // 576 lines. The lowest offending granule wins, whichever channel it is in.
      if (invalid && gr < valid) valid = gr;
    }
  return valid;
}

// Reads the scale factors from the reservoir, which must stand at the start of this channel's part
// 2. Long values go to FScaleL and short ones to FScaleS by band and window.
void TLayer3Decoder::ReadScaleFactors(uint32_t Gr, uint32_t Ch) {
  TGranule& g = FSi.Gr[Gr][Ch];
  TBitReserve& r = *FReserve;
  int32_t* L = FScaleL[Ch];
  int32_t(*S)[3] = FScaleS[Ch];
  const bool isShort = g.WindowSwitching && g.BlockType == 2;
  if (FHeader.Version == v1) {
    const uint32_t s1 = MpegAudio::Slen[0][g.ScalefacCompress & 15], s2 = MpegAudio::Slen[1][g.ScalefacCompress & 15];
    if (isShort) {
      uint32_t first = 0;
      if (g.Mixed) {
        // A mixed block sends 8 long bands, then short bands from 3 up.
        for (int b = 0; b < 8; ++b) L[b] = int32_t(r.GetBits(s1));
        first = 3;
      }
      for (uint32_t b = first; b < 12; ++b)
        for (int w = 0; w < 3; ++w) S[b][w] = int32_t(r.GetBits(b < 6 ? s1 : s2));
      S[12][0] = S[12][1] = S[12][2] = 0;
    } else {
      static const int GroupEnd[4] = {6, 11, 16, 21};
      int start = 0;
      for (int grp = 0; grp < 4; ++grp) {
        const uint32_t len = grp < 2 ? s1 : s2;
        // In the second granule a set Scfsi bit reads nothing and keeps the first granule's
        // values, so FScaleL must survive between granules.
        if (Gr == 0 || !FSi.Scfsi[Ch][grp])
          for (int b = start; b < GroupEnd[grp]; ++b) L[b] = int32_t(r.GetBits(len));
        start = GroupEnd[grp];
      }
      // The top band has no scale factor in the stream, so it is dequantised with 0.
      L[21] = L[22] = 0;
    }
    return;
  }
  const bool intensityRight = (FHeader.ModeExtension & 1) && Ch == 1 && FHeader.Mode == smJointStereo;
  const MpegAudio::TLsfScaleLengths lens = MpegAudio::LsfScaleLengths(g.ScalefacCompress, intensityRight);
  // Kept for Stereo, which picks its LSF intensity factor row by it.
  if (intensityRight) FIntensityScale = lens.IntensityScale;
  g.Preflag = lens.Preflag;
  const uint32_t kind = isShort ? (g.Mixed ? 2 : 1) : 0;
  int32_t vals[40] = {}, ill[40] = {};
  uint32_t n = 0;
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < MpegTables::LsfPartitions[lens.Table][kind][p] && n < 40; ++i, ++n) {
      // The all-ones value of a field marks "no intensity": 3 bits give 7. A field of 0 bits gives
      // 0, which its value 0 always equals, so such a band has no intensity either.
      ill[n] = int32_t((1u << lens.Slen[p]) - 1);
      vals[n] = int32_t(r.GetBits(lens.Slen[p]));
    }
  uint32_t k = 0;
  if (kind == 0) {
    for (int b = 0; b < 21; ++b, ++k) {
      L[b] = vals[k];
      // Only channel 1 carries intensity positions, so only its markers are kept.
      if (Ch == 1) FIllegalL[b] = ill[k];
    }
    L[21] = L[22] = 0;
    if (Ch == 1) FIllegalL[21] = FIllegalL[22] = FIllegalL[20];
  } else {
    uint32_t first = 0;
    if (kind == 2) {
      for (int b = 0; b < 6; ++b, ++k) {
        L[b] = vals[k];
        if (Ch == 1) FIllegalL[b] = ill[k];
      }
      first = 3;
    }
    for (uint32_t b = first; b < 12; ++b)
      for (int w = 0; w < 3; ++w, ++k) {
        S[b][w] = vals[k];
        if (Ch == 1) FIllegalS[b] = ill[k];
      }
    S[12][0] = S[12][1] = S[12][2] = 0;
    if (Ch == 1) FIllegalS[12] = FIllegalS[11];
  }
}

// Big values in three regions, then quadruples up to part2 start + part2_3_length. False
// when the granule's data would pass the end of the main data it may use.
bool TLayer3Decoder::DecodeHuffman(uint32_t Gr, uint32_t Ch, uint64_t Part2Start) {
  const TGranule& g = FSi.Gr[Gr][Ch];
  TBitReserve& r = *FReserve;
  const uint16_t* lb = SfbLong[FSfIndex];
  // BigValues counts pairs, so 100 means 200 lines; the limit keeps writes inside the 576 lines.
  const uint32_t bigEnd = std::min<uint32_t>(g.BigValues * 2, 576);
  uint32_t r1, r2;
  if (g.WindowSwitching) {
    // Short blocks switch tables at line 36 (3 short bands); start and stop blocks at their
    // long band region0_count + 1, which is line 36 only at the MPEG-1 rates.
    r1 = g.BlockType == 2 ? 36 : lb[std::min<uint32_t>(g.Region0Count + 1, 22)];
    r2 = 576;
  } else {
    // The counts are bands minus one: 5 and 3 end region 0 at band edge 6 and region 1 at edge 10.
    // The largest sum, 15 + 7 + 2 = 24, is held to the last edge, 22.
    r1 = lb[std::min<uint32_t>(g.Region0Count + 1, 22)];
    r2 = lb[std::min<uint32_t>(g.Region0Count + g.Region1Count + 2, 22)];
  }
  int32_t* is = FIs;
  uint32_t i = 0;
  // The ends never decrease and never pass bigEnd: edges of 36 and 576 with 20 big-value lines
  // give 20, 20, 20, leaving the later regions empty.
  const uint32_t ends[3] = {std::min(r1, bigEnd), std::min(std::max(r2, r1), bigEnd), bigEnd};
  // The cursor reads ahead on its own; the reservoir does not move until the Skip below.
  TCursor c(r.Data(), r.BitPosition());
  for (int region = 0; region < 3; ++region) {
    const MpegAudio::THuffDecoder& d = MpegAudio::HuffPairDecoder(g.TableSelect[region]);
    const uint32_t to = ends[region];
    if (d.Empty()) {
      for (; i < to; ++i) is[i] = 0;  // a table without codes gives 0, 0 and reads nothing
      continue;
    }
    if (d.Linbits)
      for (; i < to; i += 2) DecodePairOf<true>(d, c, is[i], is[i + 1]);
    else
      for (; i < to; i += 2) DecodePairOf<false>(d, c, is[i], is[i + 1]);
  }
  i = bigEnd;
  // part2_3_length includes the scale factors, so the end is counted from Part2Start, while start
  // already lies behind them.
  const uint64_t start = r.TotalBits(), end = Part2Start + g.Part23Length;
  const MpegAudio::THuffDecoder& quad = MpegAudio::HuffQuadDecoder(g.Count1Table);
  while (start + c.Used < end && i + 4 <= 576) {
    DecodeQuad(quad, c, is + i);
    i += 4;
  }
  r.Skip(uint32_t(c.Used));
  // The last quadruple read past the granule's bits: it is dropped.
  if (r.TotalBits() > end && i >= bigEnd + 4) {
    // The zero fill below then overwrites its four values.
    i -= 4;
  }
  const uint32_t count = i;
  for (; i < 576; ++i) is[i] = 0;
  // The number of lines decoded, zeros among them; Dequantize relies on every line from here up
  // being zero in FIs.
  FNonZero[Ch] = count;
  // Whatever the granule read, the next one starts where this one's bits end.
  if (r.TotalBits() > end)
    r.RewindBits(uint32_t(r.TotalBits() - end));
  else if (r.TotalBits() < end)
    r.Skip(uint32_t(end - r.TotalBits()));
  return true;
}

// Computes sign x |is|^(4/3) x 2^((global_gain - 210) / 4) x 2^(-mult x sf / 2), band by band.
// With gain 214, mult 2 and scale factor 1 the factor is 2 x 0.5 = 1, so a quantised 8 becomes 16.
void TLayer3Decoder::Dequantize(uint32_t Gr, uint32_t Ch) {
  const TLayer3Static& st = *FSt;
  const TGranule& g = FSi.Gr[Gr][Ch];
  float* xr = FXr[Ch];
  const int32_t* is = FIs;
  const uint32_t nz = FNonZero[Ch];
  const float gain = st.Gain[g.GlobalGain & 255];
  const int32_t mult = int32_t(g.ScalefacScale) + 1;
  const uint16_t* lb = SfbLong[FSfIndex];
  const uint16_t* sb = SfbShort[FSfIndex];
  const bool isShort = g.WindowSwitching && g.BlockType == 2;
  auto lines = [&](uint32_t From, uint32_t To, float F) { Lines(st.Pow43, is, xr, From, To, F); };
  uint32_t i = 0;
  if (!isShort || g.Mixed) {
    const uint32_t longEnd = std::min<uint32_t>(isShort ? 36 : 576, nz);
    for (uint32_t b = 0; b < 22 && i < longEnd; ++b) {
      const int32_t sf = FScaleL[Ch][b] + int32_t(g.Preflag) * MpegAudio::Pretab[b];
      const uint32_t end = std::min<uint32_t>(lb[b + 1], longEnd);
      lines(i, end, gain * Pow2Half(st, mult * sf));
      i = end;
    }
    if (isShort) i = std::max<uint32_t>(i, std::min<uint32_t>(36, nz));
  }
  if (isShort) {
    // Bands wholly above the decoded lines are skipped. Within a band the stream holds window 0,
    // then 1, then 2, and each step of a window's subblock gain divides by 4.
    for (uint32_t b = g.Mixed ? 3 : 0; b < 13 && 3u * sb[b] < nz; ++b) {
      const uint32_t w = sb[b + 1] - sb[b];
      for (uint32_t win = 0; win < 3; ++win) {
        const uint32_t start = 3 * sb[b] + win * w;
        lines(start, std::min<uint32_t>(start + w, 576),
              gain * Pow2Half(st, 4 * int32_t(g.SubblockGain[win]) + mult * FScaleS[Ch][b][win]));
      }
      i = 3 * sb[b + 1];
    }
  }
  // FXr still holds the previous granule's lines, so the rest must be cleared.
  for (i = std::min<uint32_t>(i, 576); i < 576; ++i) xr[i] = 0.0f;
}

// Works on both channels' dequantised lines while short blocks are still in band and window order,
// so it must run before Reorder.
void TLayer3Decoder::Stereo(uint32_t Gr) {
  if (FChannels != 2) return;
  const TLayer3Static& st = *FSt;
  const bool ms = FHeader.Mode == smJointStereo && (FHeader.ModeExtension & 2);
  const bool intensity = FHeader.Mode == smJointStereo && (FHeader.ModeExtension & 1);
  float* l = FXr[0];
  float* r = FXr[1];
  constexpr float k = 0.70710678f;
  if (!intensity) {
    if (ms)
      for (int i = 0; i < 576; ++i) {
        // Both inputs are copied first because the next line overwrites one. Mid and side both 1
        // give about 1.414 on the left and 0 on the right.
        const float m = l[i], s = r[i];
        l[i] = (m + s) * k;
        r[i] = (m - s) * k;
      }
    return;
  }
  // Intensity positions per line; 7 (MPEG-1) or the band's "illegal" value means none.
  const bool lsf = FHeader.Version != v1;
  const TGranule& g = FSi.Gr[Gr][1];
  const uint16_t* lb = SfbLong[FSfIndex];
  const uint16_t* sb = SfbShort[FSfIndex];
  // Handles one band. A position equal to Illegal means no intensity, and the band falls back to
  // mid/side if that is on, else stays as it is.
  auto apply = [&](uint32_t From, uint32_t Count, int32_t Pos, int32_t Illegal) {
    if (Pos == Illegal || Pos < 0) {
      if (ms)
        for (uint32_t i = From; i < From + Count; ++i) {
          const float m = l[i], s = r[i];
          l[i] = (m + s) * k;
          r[i] = (m - s) * k;
        }
      return;
    }
    float kl, kr;
    if (!lsf) {
      // 7 has been handled above as the marker; anything larger is held to the last ratio.
      const int32_t p = std::min(Pos, 6);
      kl = st.IsLeft[p];
      kr = st.IsRight[p];
    } else if (Pos & 1) {
      // Odd positions attenuate the left channel and even ones the right: 3 uses entry 2 on the
      // left, 4 uses entry 2 on the right.
      kl = st.LsfIs[FIntensityScale][std::min((Pos + 1) / 2, 31)];
      kr = 1.0f;
    } else {
      kl = 1.0f;
      kr = st.LsfIs[FIntensityScale][std::min(Pos / 2, 31)];
    }
    for (uint32_t i = From; i < From + Count; ++i) {
      // Channel 0 carries the common signal, and channel 1 is overwritten with its scaled copy.
      const float x = l[i];
      l[i] = x * kl;
      r[i] = x * kr;
    }
  };
  // True when channel 1 is silent over the range. The scans must precede apply on the same lines,
  // since apply fills channel 1.
  auto zeroFrom = [&](uint32_t From, uint32_t To) {
    for (uint32_t i = From; i < To; ++i)
      if (r[i] != 0.0f) return false;
    return true;
  };
  if (g.WindowSwitching && g.BlockType == 2) {
    const uint32_t first = g.Mixed ? 3 : 0;
    bool shortData = false;
    for (uint32_t win = 0; win < 3; ++win) {
      // Intensity starts above channel 1's highest short band with data in this window.
      uint32_t start = first;
      for (uint32_t b = 13; b-- > first;) {
        const uint32_t w = sb[b + 1] - sb[b], base = 3 * sb[b] + win * w;
        if (!zeroFrom(base, base + w)) {
          start = b + 1;
          shortData = true;
          break;
        }
      }
      for (uint32_t b = first; b < 13; ++b) {
        const uint32_t w = sb[b + 1] - sb[b], base = 3 * sb[b] + win * w;
        // Band 12 has no position of its own and borrows that of band 11.
        const uint32_t band = b < 12 ? b : 11;
        const int32_t illegal = lsf ? FIllegalS[band] : 7;
        // Below the start the marker itself is passed as the position, which sends the band down
        // the mid/side path.
        apply(base, w, b >= start ? FScaleS[1][band][win] : illegal, illegal);
      }
    }
    if (g.Mixed) {
      // 8 means no intensity in the long part. It applies as soon as one short window has data,
      // because the long bands then lie below channel 1's highest non-zero line.
      uint32_t longStart = 8;
      if (!shortData) {
        longStart = 0;
        for (uint32_t b = 8; b-- > 0;)
          if (!zeroFrom(lb[b], lb[b + 1])) {
            longStart = b + 1;
            break;
          }
      }
      for (uint32_t b = 0; b < 8; ++b) {
        const int32_t illegal = lsf ? FIllegalL[b] : 7;
        apply(lb[b], lb[b + 1] - lb[b], b >= longStart ? FScaleL[1][b] : illegal, illegal);
      }
    }
  } else {
    // Stays 0 when channel 1 is entirely silent, so every band may then use intensity.
    uint32_t start = 0;
    for (uint32_t b = 22; b-- > 0;)
      if (!zeroFrom(lb[b], lb[b + 1])) {
        start = b + 1;
        break;
      }
    for (uint32_t b = 0; b < 22; ++b) {
      const uint32_t band = b < 21 ? b : 20;
      const int32_t illegal = lsf ? FIllegalL[band] : 7;
      apply(lb[b], lb[b + 1] - lb[b], b >= start ? FScaleL[1][band] : illegal, illegal);
    }
  }
}

// Interleaves the three windows of a short block into the order Hybrid reads, coefficient k of
// window win at 3k + win in each subband. The permutation cannot be done in place, hence the copy.
void TLayer3Decoder::Reorder(uint32_t Ch, const TGranule& G) {
  if (!(G.WindowSwitching && G.BlockType == 2)) return;
  const uint16_t* map = FSt->Reorder[FSfIndex];
  const uint32_t start = G.Mixed ? 36 : 0;
  float tmp[576];
  float* xr = FXr[Ch];
  for (uint32_t i = start; i < 576; ++i) tmp[i] = xr[map[i]];
  std::memcpy(xr + start, tmp + start, sizeof(float) * (576 - start));
}

// Crosses eight line pairs over each subband border: at the first border 17 with 18, out to 10
// with 25. Pure short blocks have none, and mixed blocks only the border between their two long
// subbands.
void TLayer3Decoder::Antialias(uint32_t Ch, const TGranule& G) {
  const TLayer3Static& st = *FSt;
  uint32_t last = 31;
  if (G.WindowSwitching && G.BlockType == 2) {
    if (!G.Mixed) return;
    last = 1;
  }
  float* xr = FXr[Ch];
  for (uint32_t sb = 1; sb <= last; ++sb) {
    float* a = xr + 18 * sb;
    for (int i = 0; i < 8; ++i) {
      const float lo = a[-1 - i], hi = a[i];
      a[-1 - i] = lo * st.Cs[i] - hi * st.Ca[i];
      a[i] = hi * st.Cs[i] + lo * st.Ca[i];
    }
  }
}

void TLayer3Decoder::Hybrid(uint32_t Ch, const TGranule& G) {
  const TLayer3Static& st = *FSt;
  const bool isShort = G.WindowSwitching && G.BlockType == 2;
  // The mixed-block flag gives the two lowest subbands the normal long window whatever
  // the block type; only short blocks also change the other subbands' lines.
  const uint32_t mixedLong = (G.WindowSwitching && G.Mixed) ? 2 : 0;
  const float* xr = FXr[Ch];
  // When only the right channel is played, its output goes to filter 0.
  TSynthesisFilter* filter = FFilter[FChoice == cmRight ? 0 : Ch];
  float out[18][32];
  // Subbands above the last line with data only give out their overlap.
  uint32_t used = 576;
  while (used > 0 && xr[used - 1] == 0.0f) --used;
  // Rounds up to whole subbands: 40 lines need (40 + 17) / 18 = 3.
  const uint32_t limit = std::min<uint32_t>(32, (used + 17) / 18);
  for (uint32_t sb = 0; sb < 32; ++sb) {
    float* ov = FOverlap[Ch][sb];
    float y[36];
    if (sb >= limit) {
      // A silent subband transforms to zeros, so its output is the stored half alone and nothing
      // is left to carry over.
      for (int t = 0; t < 18; ++t) out[t][sb] = ov[t];
      std::memset(ov, 0, sizeof(float) * 18);
    } else if (!isShort || sb < mixedLong) {
      float z[18];
      Dct4(xr + 18 * sb, st.Dct4, z);
      // The 36 outputs of the inverse transform follow from the 18 of the DCT-IV by symmetry: y[0]
      // = z[9], y[9] = -z[17], y[26] and y[27] are both -z[0], and y[35] = -z[8].
      for (int n = 0; n < 9; ++n) y[n] = z[9 + n];
      for (int n = 9; n < 27; ++n) y[n] = -z[26 - n];
      for (int n = 27; n < 36; ++n) y[n] = -z[n - 27];
      const float* w = st.Win[(isShort || sb < mixedLong || !G.WindowSwitching) ? 0 : G.BlockType];
      for (int t = 0; t < 18; ++t) {
        // The windowed first half completes the previous granule's second half; this granule's
        // second half waits in ov.
        out[t][sb] = ov[t] + y[t] * w[t];
        ov[t] = y[18 + t] * w[18 + t];
      }
    } else {
      std::memset(y, 0, sizeof y);
      for (int win = 0; win < 3; ++win) {
        // The three 12-sample windows start at 6, 12 and 18 and overlap by half, so they add up in
        // y, and its first and last six samples stay zero.
        float* yw = y + 6 + 6 * win;
        for (int k = 0; k < 6; ++k) {
          const float xk = xr[18 * sb + 3 * k + win];
          if (xk == 0.0f) continue;
          for (int n = 0; n < 12; ++n) yw[n] += xk * st.Short[k][n];
        }
      }
      for (int t = 0; t < 18; ++t) {
        out[t][sb] = ov[t] + y[t];
        ov[t] = y[18 + t];
      }
    }
    // Odd subbands come out of the filter bank frequency-inverted, which negating every second
    // time sample undoes. It touches only the output, not the stored overlap.
    if (sb & 1)
      for (int t = 1; t < 18; t += 2) out[t][sb] = -out[t][sb];
  }
  for (int t = 0; t < 18; ++t) {
    // Each time step gives 32 samples, so a granule always delivers 18 x 32 = 576 to the buffer
    // per played channel. The filter keeps history, so the steps must run in time order.
    std::memcpy(filter->Input(), out[t], sizeof out[t]);
    filter->CalculatePCM(FBuffer);
  }
}

void TLayer3Decoder::DecodeFrame() {
  const uint32_t validGranules = ReadSideInfo();
  // The frame's main data follows its side information in the body.
  TBitReserve& r = *FReserve;
  // The division is exact because side information fills whole bytes, for example 256 bits in
  // MPEG-1 stereo.
  const uint32_t bodyStart = FStream.BitPosition() / 8;
  const uint32_t slots =
      uint32_t(std::max(0, std::min(FHeader.MainDataSlots, FStream.BodyLength() - int32_t(bodyStart))));
  // Taken before the bytes are appended, since main_data_begin counts back from this point.
  const uint64_t frameStart = r.Appended();
  const uint8_t* body = FStream.FrameData() + bodyStart;
  // The bytes are stored even if this frame turns out undecodable, because later frames may reach
  // back into them.
  for (uint32_t i = 0; i < slots; ++i) r.PutByte(body[i]);
  // This frame's main data begins main_data_begin bytes before its own slots; missing
  // when that lies before what the reservoir holds.
  if (FSi.MainDataBegin > frameStart || frameStart - FSi.MainDataBegin + TBitReserve::Size < r.Appended()) return;
  r.SetReadByte(frameStart - FSi.MainDataBegin);
  const uint64_t dataEnd = r.Appended() * 8;

  for (uint32_t gr = 0; gr < FGranules; ++gr) {
    bool valid = gr < validGranules;
    for (uint32_t ch = 0; ch < FChannels && valid; ++ch) {
      // Noted before the scale factors are read, as the granule's length includes them.
      const uint64_t part2 = r.TotalBits();
      if (part2 + FSi.Gr[gr][ch].Part23Length > dataEnd) {
        valid = false;
        break;
      }
      ReadScaleFactors(gr, ch);
      DecodeHuffman(gr, ch, part2);
      Dequantize(gr, ch);
    }
    if (!valid) {
      // Invalid side information: this granule and the rest of the frame are silent.
      std::memset(FXr, 0, sizeof FXr);
      // Without this the overlap of the last good granule would still sound. Hybrid runs all the
      // same, so the frame keeps its full number of samples.
      std::memset(FOverlap, 0, sizeof FOverlap);
      for (uint32_t g2 = gr; g2 < FGranules; ++g2)
        for (uint32_t ch = FFirstChannel; ch <= FLastChannel; ++ch) Hybrid(ch, TGranule());
      return;
    }
    Stereo(gr);
    // The mix lands in channel 0, so the loop below runs for that channel alone.
    if (FChoice == cmDownMix && FChannels == 2)
      for (int i = 0; i < 576; ++i) FXr[0][i] = (FXr[0][i] + FXr[1][i]) * 0.5f;
    for (uint32_t ch = FFirstChannel; ch <= FLastChannel; ++ch) {
      const TGranule& g = FSi.Gr[gr][ch];
      Reorder(ch, g);
      Antialias(ch, g);
      Hybrid(ch, g);
    }
  }
}

}  // namespace MpegDec
