#pragma once
// Hand-made mono layer III streams whose granules switch windows (block types 1 and 3,
// with and without the mixed-block flag), and a plain double-precision model of the
// standard's decoding of them, written here from the standard alone: requantisation,
// alias reduction, IMDCT, windowing with overlap, frequency inversion and the polyphase
// synthesis; and the edit that makes an encoder's start and stop blocks mixed. Shared by
// the tests of both layer III decoders.
#include <cmath>
#include <cstdint>
#include <vector>

#include "mpegaudio/MpegAudioTables.h"  // the synthesis window's numbers only
#include "mpegaudio/MpegHeader.h"

namespace Layer3Ref {

struct TGranuleSpec {
  uint32_t BlockType;  // 0 long, 1 start, 3 stop
  bool Mixed;
};

struct TStreamSpec {
  const char* Name;
  uint32_t Version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint32_t RateIndex;
  uint32_t BitrateIndex;
};

// The granules every stream carries, in order: mixed and plain start and stop blocks
// between long ones, so that each is also heard through the overlap of the next.
inline std::vector<TGranuleSpec> Granules() {
  return {{0, false}, {1, true}, {3, true}, {0, false}, {1, false},
          {3, false}, {3, true}, {1, true}, {0, false}, {0, false}};
}

constexpr uint32_t GlobalGain = 186;
constexpr uint32_t Pairs = 66;  // big_values: lines 0..131, subbands 0..7

// Quantised lines of granule g: -1, 0 or 1, from a small fixed generator.
inline std::vector<int> Lines(size_t g) {
  std::vector<int> q(576, 0);
  uint32_t s = 12345u + 977u * uint32_t(g);
  for (uint32_t i = 0; i < 2 * Pairs; ++i) {
    s = s * 1103515245u + 12345u;
    const uint32_t r = (s >> 16) % 5;
    q[i] = r == 0 ? 1 : r == 1 ? -1 : 0;
  }
  return q;
}

class TBits {
 public:
  void Put(uint32_t Value, uint32_t Count) {
    for (uint32_t i = Count; i-- > 0; ++FBit) {
      if (FBit % 8 == 0) FBytes.push_back(0);
      if ((Value >> i) & 1) FBytes.back() |= uint8_t(0x80 >> (FBit % 8));
    }
  }
  uint32_t Size() const { return FBit; }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  uint32_t FBit = 0;
};

// Table 1 of the big values: (0,0) "1", (0,1) "001", (1,0) "01", (1,1) "000", each
// nonzero value followed by its sign.
inline void PutPair(TBits& b, int x, int y) {
  static const uint32_t code[2][2] = {{1, 1}, {1, 0}}, len[2][2] = {{1, 3}, {2, 3}};
  const int ax = x != 0, ay = y != 0;
  b.Put(code[ax][ay], len[ax][ay]);
  if (ax) b.Put(x < 0, 1);
  if (ay) b.Put(y < 0, 1);
}

inline uint32_t SampleRate(const TStreamSpec& s) {
  static const uint32_t r[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  return r[s.Version][s.RateIndex];
}

// The whole stream, main_data_begin 0 in every frame.
inline std::vector<uint8_t> Stream(const TStreamSpec& s) {
  static const uint32_t kbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  const bool lsf = s.Version != 0;
  const uint32_t granules = lsf ? 1 : 2;
  const uint32_t frameBytes = (lsf ? 72 : 144) * kbps[lsf][s.BitrateIndex] * 1000 / SampleRate(s);
  const auto specs = Granules();
  std::vector<uint8_t> out;
  for (size_t first = 0; first < specs.size(); first += granules) {
    TBits side, main;
    side.Put(0, lsf ? 8 : 9);  // main_data_begin
    side.Put(0, lsf ? 1 : 5);  // private bits
    if (!lsf) side.Put(0, 4);  // scfsi
    for (uint32_t gr = 0; gr < granules; ++gr) {
      const TGranuleSpec& g = specs[first + gr];
      const std::vector<int> q = Lines(first + gr);
      const uint32_t before = main.Size();
      for (uint32_t p = 0; p < Pairs; ++p) PutPair(main, q[2 * p], q[2 * p + 1]);
      side.Put(main.Size() - before, 12);  // part2_3_length: no scale-factor bits
      side.Put(Pairs, 9);
      side.Put(GlobalGain, 8);
      side.Put(0, lsf ? 9 : 4);  // scalefac_compress: every slen 0
      if (g.BlockType == 0) {
        side.Put(0, 1);
        side.Put(1 << 10 | 1 << 5 | 1, 15);  // table 1 everywhere
        side.Put(15, 4);
        side.Put(7, 3);
      } else {
        side.Put(1, 1);
        side.Put(g.BlockType, 2);
        side.Put(g.Mixed ? 1 : 0, 1);
        side.Put(1 << 5 | 1, 10);
        side.Put(3 << 6 | 5 << 3 | 7, 9);  // subblock gains: short windows only
      }
      if (!lsf) side.Put(0, 1);  // preflag
      side.Put(0, 2);            // scalefac_scale, count1 table
    }
    std::vector<uint8_t> frame(frameBytes, 0);
    const uint32_t vbits = s.Version == 0 ? 3 : s.Version == 1 ? 2 : 0;
    const uint32_t h =
        0xFFE00000u | vbits << 19 | 1u << 17 | 1u << 16 | s.BitrateIndex << 12 | s.RateIndex << 10 | 3u << 6;
    for (int i = 0; i < 4; ++i) frame[size_t(i)] = uint8_t(h >> (24 - 8 * i));
    size_t at = 4;
    for (uint8_t b : side.Bytes()) frame[at++] = b;
    for (uint8_t b : main.Bytes()) frame.at(at++) = b;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// The standard's decoding of the granules (the same at every rate), as full-scale
// values (1.0 = 32768).
inline std::vector<double> Decode() {
  const double pi = std::acos(-1.0);
  const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  double win[4][36] = {};
  for (int i = 0; i < 36; ++i) {
    const double normal = std::sin(pi / 36 * (i + 0.5));
    win[0][i] = normal;
    win[1][i] = i < 18 ? normal : i < 24 ? 1 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0;
    win[3][i] = i < 6 ? 0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : normal;
  }
  std::vector<double> overlap(576, 0.0), v(1024, 0.0), pcm;
  const auto specs = Granules();
  for (size_t g = 0; g < specs.size(); ++g) {
    const std::vector<int> q = Lines(g);
    std::vector<double> xr(576);
    const double gain = std::pow(2.0, 0.25 * (double(GlobalGain) - 210));
    for (int i = 0; i < 576; ++i) xr[size_t(i)] = q[size_t(i)] * gain;  // |q|^(4/3) = |q| for 0 and 1
    // Alias reduction between every pair of subbands: these are long blocks.
    for (int sb = 1; sb < 32; ++sb)
      for (int i = 0; i < 8; ++i) {
        const double cs = 1 / std::sqrt(1 + c[i] * c[i]), ca = c[i] / std::sqrt(1 + c[i] * c[i]);
        double& lo = xr[size_t(18 * sb - 1 - i)];
        double& hi = xr[size_t(18 * sb + i)];
        const double a = lo, b = hi;
        lo = a * cs - b * ca;
        hi = b * cs + a * ca;
      }
    double subband[18][32];
    for (int sb = 0; sb < 32; ++sb) {
      // The mixed-block flag gives the two lowest subbands the normal window, whatever the
      // type and the rate (the lines of start and stop blocks are all long).
      const uint32_t type = (specs[g].Mixed && sb < 2) ? 0 : specs[g].BlockType;
      double z[36];
      for (int i = 0; i < 36; ++i) {
        double x = 0;
        for (int k = 0; k < 18; ++k) x += xr[size_t(18 * sb + k)] * std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
        z[i] = x * win[type][i];
      }
      for (int i = 0; i < 18; ++i) {
        double r = z[i] + overlap[size_t(18 * sb + i)];
        overlap[size_t(18 * sb + i)] = z[18 + i];
        if ((sb & 1) && (i & 1)) r = -r;
        subband[i][sb] = r;
      }
    }
    for (int t = 0; t < 18; ++t) {
      for (int i = 1023; i >= 64; --i) v[size_t(i)] = v[size_t(i - 64)];
      for (int i = 0; i < 64; ++i) {
        double x = 0;
        for (int k = 0; k < 32; ++k) x += std::cos((16 + i) * (2 * k + 1) * pi / 64) * subband[t][k];
        v[size_t(i)] = x;
      }
      double u[512];
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 32; ++j) {
          u[i * 64 + j] = v[size_t(i * 128 + j)];
          u[i * 64 + 32 + j] = v[size_t(i * 128 + 96 + j)];
        }
      for (int j = 0; j < 32; ++j) {
        double sum = 0;
        for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * (MpegTables::FilterbankWindow[j + 32 * i] / 65536.0);
        pcm.push_back(sum);
      }
    }
  }
  return pcm;
}

// Sets the mixed-block flag of every start and stop block of a file without CRC (the
// lines then read the same: only the lowest subbands' window changes). Returns how many.
inline size_t MixStartStopBlocks(std::vector<uint8_t>& File) {
  size_t at = 0, changed = 0;
  auto bit = [&](size_t Bit) { return (File[at + Bit / 8] >> (7 - Bit % 8)) & 1; };
  while (at + 4 <= File.size()) {
    const uint32_t word = uint32_t(File[at]) << 24 | File[at + 1] << 16 | File[at + 2] << 8 | File[at + 3];
    MpegAudio::THeaderFields h;
    if (!MpegAudio::ParseHeader(word, h) || h.Layer != 3 || at + h.FrameBytes() > File.size()) break;
    const bool lsf = h.Version != MpegAudio::mvMpeg1;
    const uint32_t nch = h.Channels();
    size_t pos = 32 + (lsf ? 8 + (nch == 1 ? 1 : 2) : 9 + (nch == 1 ? 5 : 3) + 4 * nch);
    const size_t block = lsf ? 63 : 59, ws = lsf ? 38 : 33;
    for (uint32_t g = 0; g < (lsf ? 1u : 2u) * nch; ++g, pos += block) {
      const uint32_t type = bit(pos + ws + 1) << 1 | bit(pos + ws + 2);
      if (bit(pos + ws) && (type == 1 || type == 3)) {
        File[at + (pos + ws + 3) / 8] |= uint8_t(0x80 >> ((pos + ws + 3) % 8));
        ++changed;
      }
    }
    at += h.FrameBytes();
  }
  return changed;
}

}  // namespace Layer3Ref
