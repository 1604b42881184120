#pragma once
// A small layer I encoder for the tests, written from ISO/IEC 11172-3 (Debian has no
// layer I encoder): the analysis filterbank with the standard's window C, scale factors,
// a greedy bit allocation, uniform quantisation, padding, joint stereo with any mode
// extension, and the CRC-16 over the header and the allocation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mpegaudio/MpegAudioTables.h"

namespace Layer1Enc {

struct TOptions {
  uint32_t Rate;               // one of the nine rates of MPEG-1 and MPEG-2
  uint32_t BitrateIndex;       // 1..14
  uint32_t Mode;               // 0 stereo, 1 joint, 2 dual, 3 mono
  uint32_t ModeExtension = 0;  // joint: intensity from subband 4 (ext + 1)
  bool Crc = false;
};

class TBits {
 public:
  void Put(uint32_t Value, uint32_t Count) {
    for (uint32_t i = Count; i-- > 0; ++FBit) {
      if (FBit % 8 == 0) FBytes.push_back(0);
      if ((Value >> i) & 1) FBytes.back() |= uint8_t(0x80 >> (FBit % 8));
    }
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  uint32_t FBit = 0;
};

inline uint16_t Crc(uint16_t C, uint32_t Value, uint32_t Count) {
  for (uint32_t i = Count; i-- > 0;) {
    const bool fb = ((C >> 15) ^ (Value >> i)) & 1;
    C = uint16_t(C << 1);
    if (fb) C ^= 0x8005;
  }
  return C;
}

// The analysis filterbank of one channel: 32 new samples in, 32 subband samples out.
class TAnalysis {
 public:
  void Step(const double* In, double* Out) {
    for (int i = 511; i >= 32; --i) FX[i] = FX[i - 32];
    for (int i = 31; i >= 0; --i) FX[i] = In[31 - i];
    double y[64];
    for (int i = 0; i < 64; ++i) {
      y[i] = 0;
      for (int j = 0; j < 8; ++j) y[i] += MpegTables::FilterbankWindow[i + 64 * j] / 2097152.0 * FX[i + 64 * j];
    }
    static const std::vector<double> m = [] {
      std::vector<double> v(32 * 64);
      for (int k = 0; k < 32; ++k)
        for (int i = 0; i < 64; ++i) v[size_t(k * 64 + i)] = std::cos((2 * k + 1) * (i - 16) * M_PI / 64);
      return v;
    }();
    for (int k = 0; k < 32; ++k) {
      double s = 0;
      for (int i = 0; i < 64; ++i) s += m[size_t(k * 64 + i)] * y[i];
      Out[k] = s;
    }
  }

 private:
  double FX[512] = {};
};

// Interleaved 16-bit input (one or two channels by the mode) to a layer I stream.
inline std::vector<uint8_t> Encode(const std::vector<int16_t>& Pcm, const TOptions& O) {
  static const uint32_t rates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};
  static const uint32_t kbps[2][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}};
  uint32_t version = 0, sri = 0;
  for (uint32_t v = 0; v < 2; ++v)
    for (uint32_t r = 0; r < 3; ++r)
      if (rates[v][r] == O.Rate) version = v, sri = r;
  const uint32_t nch = O.Mode == 3 ? 1 : 2;
  const uint32_t bound = O.Mode == 1 ? 4 * (O.ModeExtension + 1) : 32;
  const uint32_t bitrate = kbps[version][O.BitrateIndex] * 1000;
  std::vector<uint8_t> out;
  TAnalysis filter[2];
  uint64_t rest = 0;
  const size_t frames = Pcm.size() / nch / 384;
  for (size_t f = 0; f < frames; ++f) {
    // 12 subband samples of every subband and channel.
    double sb[2][12][32];
    for (uint32_t ch = 0; ch < nch; ++ch)
      for (int s = 0; s < 12; ++s) {
        double in[32];
        for (int i = 0; i < 32; ++i) in[i] = Pcm[((f * 384) + size_t(s) * 32 + size_t(i)) * nch + ch] / 32768.0;
        filter[ch].Step(in, sb[ch][s]);
      }
    // Intensity subbands carry the channels' mean.
    double coded[2][12][32];
    std::memcpy(coded, sb, sizeof coded);
    for (uint32_t k = bound; k < 32 && nch == 2; ++k)
      for (int s = 0; s < 12; ++s) coded[0][s][k] = (sb[0][s][k] + sb[1][s][k]) / 2;
    // Scale factors: the smallest 2^(1 - i/3) that holds the largest sample.
    int scf[2][32], scfCoded[2][32];
    auto scaleOf = [](double Max) {
      int i = Max <= 0 ? 62 : int(std::floor(3 * (1 - std::log2(Max)) + 1e-9));
      return std::clamp(i, 0, 62);
    };
    for (uint32_t ch = 0; ch < nch; ++ch)
      for (int k = 0; k < 32; ++k) {
        double m = 0, mc = 0;
        for (int s = 0; s < 12; ++s) {
          m = std::max(m, std::fabs(sb[ch][s][k]));
          mc = std::max(mc, std::fabs(coded[ch][s][k]));
        }
        scf[ch][k] = scaleOf(m);
        scfCoded[ch][k] = scaleOf(mc);
      }
    // Padding keeps the average frame length.
    rest += uint64_t(12) * bitrate % O.Rate;
    uint32_t pad = 0;
    if (rest >= O.Rate) rest -= O.Rate, pad = 1;
    const uint32_t bytes = (12 * bitrate / O.Rate + pad) * 4;
    // Greedy allocation: the loudest subband relative to its precision gets the next bit.
    int alloc[2][32] = {};
    int64_t budget = int64_t(bytes) * 8 - 32 - (O.Crc ? 16 : 0);
    for (uint32_t k = 0; k < 32; ++k) budget -= 4 * (k < bound ? nch : 1);
    for (;;) {
      double best = -1e9;
      int bc = -1, bk = -1, cost = 0;
      for (uint32_t ch = 0; ch < nch; ++ch)
        for (uint32_t k = 0; k < 32; ++k) {
          if (k >= bound && ch == 1) continue;
          const int a = alloc[ch][k];
          if (a >= 14) continue;
          const bool joint = k >= bound && nch == 2;
          const int c = a == 0 ? 24 + 6 * (joint ? 2 : 1) : 12;
          if (c > budget) continue;
          const double level = -6.02 * (joint ? std::min(scfCoded[0][k], scfCoded[0][k]) : scfCoded[ch][k]) / 3;
          const double gain = level - 6.02 * (a + 1);
          if (gain > best) best = gain, bc = int(ch), bk = int(k), cost = c;
        }
      if (bc < 0) break;
      ++alloc[bc][bk];
      budget -= cost;
    }
    TBits b;
    const uint32_t vbits = version == 0 ? 3 : 2;
    const uint32_t header = 0xFFE00000u | vbits << 19 | 3u << 17 | (O.Crc ? 0u : 1u) << 16 | O.BitrateIndex << 12 |
                            sri << 10 | pad << 9 | O.Mode << 6 | O.ModeExtension << 4;
    b.Put(header, 32);
    uint16_t crc = Crc(0xFFFF, header & 0xFFFF, 16);
    TBits body;
    for (uint32_t k = 0; k < 32; ++k)
      for (uint32_t ch = 0; ch < (k < bound ? nch : 1); ++ch) {
        body.Put(uint32_t(alloc[ch][k]), 4);
        crc = Crc(crc, uint32_t(alloc[ch][k]), 4);
      }
    if (O.Crc) b.Put(crc, 16);
    for (uint32_t k = 0; k < 32; ++k)
      for (uint32_t ch = 0; ch < nch; ++ch) {
        const int a = alloc[k < bound ? ch : 0][k];
        if (a) body.Put(uint32_t(k < bound ? scfCoded[ch][k] : (ch == 0 ? scfCoded[0][k] : scf[1][k])), 6);
      }
    for (int s = 0; s < 12; ++s)
      for (uint32_t k = 0; k < 32; ++k)
        for (uint32_t ch = 0; ch < (k < bound ? nch : 1); ++ch) {
          const int a = alloc[ch][k];
          if (!a) continue;
          const int nb = a + 1, levels = (1 << nb) - 1;
          const double scale = std::pow(2.0, 1.0 - scfCoded[ch][k] / 3.0);
          const double x = std::clamp(coded[ch][s][k] / scale, -1.0, 1.0);
          const int c = std::clamp(int(std::lround((x * levels + levels - 1) / 2)), 0, levels - 1);
          body.Put(uint32_t(c), uint32_t(nb));
        }
    std::vector<uint8_t> frame = b.Bytes();
    frame.insert(frame.end(), body.Bytes().begin(), body.Bytes().end());
    frame.resize(bytes, 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

}  // namespace Layer1Enc
