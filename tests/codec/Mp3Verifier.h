#pragma once
// A frame-by-frame checker of layer III streams as an encoder writes them: headers and
// frame lengths, CRCs, the bit reservoir, side-information ranges, the padding and
// bit-rate pattern and the header bits asked for. It counts block types and mode
// extensions, so that tests can show which tools were used. It knows the format only, from
// the standards, and shares nothing with the encoders.
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

struct TVerifyExpect {
  uint32_t Rate = 0;
  uint32_t Channels = 0;
  bool Crc = false, Private = false, Copyright = false, Original = false;
  int32_t PaddingMode = -1;  // 0 as needed, 1 never, 2 always; -1 unchecked
  uint32_t Bitrate = 0;      // total bit/s for the padding and bit-rate pattern; 0 unchecked (VBR)
  // Padding mode 0: the frames over which the average is exact; 0 derives it for a table
  // bit rate and leaves a bit rate between table entries unchecked.
  uint32_t CycleFrames = 0;
  // The header mode of two-channel frames: 0 stereo, 1 joint stereo, 2 dual channel; -1 any.
  int32_t StereoMode = 1;
  uint32_t Emphasis = 0;  // the header's emphasis field
  bool Mixed = false;     // mixed blocks allowed
};

struct TVerifyResult {
  std::string Error;  // empty when every frame passed
  int32_t Frames = 0;
  int32_t BlockTypes[4] = {};  // granule-channels per block type
  int32_t MidSideFrames = 0, IntensityFrames = 0;
  int32_t MixedBlocks = 0;  // granule-channels coded as mixed blocks
  int32_t MaxMainDataBegin = 0;
  std::vector<uint32_t> FrameBytes, BitrateIndex, Padding, MainDataBegin;
  uint64_t Bytes = 0;
  bool Ok() const { return Error.empty(); }
  uint32_t SamplesPerFrame = 0;
};

namespace Mp3Verify {

inline uint32_t LayerIIIBitrate(uint32_t Version, uint32_t Index) {
  static const uint16_t kbit[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  return kbit[Version ? 1 : 0][Index & 15] * 1000u;
}

inline uint32_t Rate(uint32_t Version, uint32_t Index) {
  static const uint32_t r[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  return Index < 3 ? r[Version][Index] : 0;
}

inline uint16_t Crc16(const uint8_t* p, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
  }
  return crc;
}

struct TReader {
  const uint8_t* P;
  size_t Bit = 0;
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++Bit) v = (v << 1) | ((P[Bit / 8] >> (7 - Bit % 8)) & 1);
    return v;
  }
};

}  // namespace Mp3Verify

inline TVerifyResult VerifyStream(const std::vector<uint8_t>& Data, const TVerifyExpect& E, size_t Start = 0) {
  using namespace Mp3Verify;
  TVerifyResult r;
  std::ostringstream err;
  auto fail = [&](const std::string& what) {
    if (r.Error.empty()) {
      std::ostringstream s;
      s << "frame " << r.Frames << " at byte " << Start << ": " << what;
      r.Error = s.str();
    }
  };
  int64_t unused = 0;  // main-data bytes that earlier frames left unused
  uint64_t bytes = 0;
  size_t pos = Start;
  while (pos < Data.size() && r.Error.empty()) {
    if (Data.size() - pos < 4) {
      fail("trailing bytes");
      break;
    }
    const uint8_t* h = Data.data() + pos;
    const uint32_t word = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    if ((word >> 21) != 0x7FF) {
      fail("no sync");
      break;
    }
    const uint32_t vbits = (word >> 19) & 3;
    if (vbits == 1) {
      fail("reserved version");
      break;
    }
    const uint32_t version = vbits == 3 ? 0 : vbits == 2 ? 1 : 2;
    if (((word >> 17) & 3) != 1) {
      fail("not layer III");
      break;
    }
    const bool crc = ((word >> 16) & 1) == 0;
    const uint32_t bri = (word >> 12) & 15, sfi = (word >> 10) & 3, pad = (word >> 9) & 1, priv = (word >> 8) & 1;
    const uint32_t mode = (word >> 6) & 3, modeExt = (word >> 4) & 3, copy = (word >> 3) & 1, orig = (word >> 2) & 1;
    const uint32_t emph = word & 3;
    if (bri == 0 || bri == 15) {
      fail("bitrate index " + std::to_string(bri));
      break;
    }
    if (sfi == 3) {
      fail("rate index 3");
      break;
    }
    const uint32_t rate = Rate(version, sfi), br = LayerIIIBitrate(version, bri);
    const uint32_t spf = version == 0 ? 1152 : 576;
    r.SamplesPerFrame = spf;
    const uint32_t len = spf / 8 * br / rate + pad;
    if (E.Rate && rate != E.Rate) fail("rate " + std::to_string(rate));
    if (E.Channels && (mode == 3 ? 1u : 2u) != E.Channels) fail("channel mode " + std::to_string(mode));
    if (E.Channels == 2 && E.StereoMode >= 0 && mode != uint32_t(E.StereoMode))
      fail(E.StereoMode == 1 ? "not joint stereo" : "header mode " + std::to_string(mode));
    if (mode != 1 && modeExt) fail("mode extension outside joint stereo");
    if (crc != E.Crc) fail("protection bit");
    if (bool(priv) != E.Private || bool(copy) != E.Copyright || bool(orig) != E.Original) fail("header bits");
    if (emph != E.Emphasis) fail("emphasis");
    if (pos + len > Data.size()) {
      fail("frame cut short");
      break;
    }
    if (pos + len < Data.size()) {
      if (Data.size() - (pos + len) < 4) {
        fail("trailing bytes after a frame");
        break;
      }
      const uint8_t* n = Data.data() + pos + len;
      if (n[0] != 0xFF || (n[1] & 0xE0) != 0xE0) {
        fail("the next header is not where the length says");
        break;
      }
    }
    const uint32_t channels = mode == 3 ? 1 : 2;
    const uint32_t side = version == 0 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    const uint32_t headBytes = 4 + (crc ? 2 : 0);
    if (len < headBytes + side) {
      fail("frame shorter than its side information");
      break;
    }
    if (crc) {
      uint16_t c = Crc16(h + 2, 2, 0xFFFF);
      c = Crc16(h + 6, side, c);
      if (c != (uint16_t(h[4]) << 8 | h[5])) fail("CRC");
    }
    TReader s{h + headBytes};
    const uint32_t mdb = s.Get(version == 0 ? 9 : 8);
    s.Get(version == 0 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (version == 0) s.Get(4 * int(channels));
    const int gr = version == 0 ? 2 : 1;
    uint64_t p23sum = 0;
    for (int g = 0; g < gr; ++g)
      for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t p23 = s.Get(12), bv = s.Get(9);
        s.Get(8);  // global_gain: any 8-bit value
        s.Get(version == 0 ? 4 : 9);
        const uint32_t ws = s.Get(1);
        uint32_t bt = 0;
        if (ws) {
          bt = s.Get(2);
          if (bt == 0) fail("window switching with block type 0");
          if (s.Get(1)) {
            if (!E.Mixed) fail("mixed block");
            if (bt != 2) fail("mixed block of type " + std::to_string(bt));
            ++r.MixedBlocks;
          }
          s.Get(10);
          s.Get(9);
        } else {
          s.Get(15);
          const uint32_t r0 = s.Get(4), r1 = s.Get(3);
          if (r0 + r1 + 2 > 22) fail("regions beyond 576 lines");
        }
        if (version == 0) s.Get(1);
        s.Get(2);
        if (bv > 288) fail("big_values " + std::to_string(bv));
        if (p23 > 4095) fail("part2_3_length");
        p23sum += p23;
        r.BlockTypes[bt]++;
      }
    const int64_t frameMain = int64_t(len) - headBytes - side;
    const uint32_t mdbMax = version == 0 ? 511 : 255;
    if (mdb > mdbMax) fail("main_data_begin beyond the reservoir");
    if (int64_t(mdb) > unused)
      fail("main_data_begin " + std::to_string(mdb) + " reaches back past " + std::to_string(unused));
    if (int64_t(p23sum) > 8 * (int64_t(mdb) + frameMain)) fail("the reservoir is over-drawn");
    unused = std::min<int64_t>(int64_t(mdb) + frameMain - int64_t((p23sum + 7) / 8), 1 << 20);
    if (mode == 1 && (modeExt & 2)) ++r.MidSideFrames;
    if (mode == 1 && (modeExt & 1)) ++r.IntensityFrames;
    r.MaxMainDataBegin = std::max<int32_t>(r.MaxMainDataBegin, int32_t(mdb));
    r.FrameBytes.push_back(len);
    r.BitrateIndex.push_back(bri);
    r.Padding.push_back(pad);
    r.MainDataBegin.push_back(mdb);
    bytes += len;
    ++r.Frames;
    // The padding and bit-rate pattern.
    if (E.PaddingMode == 1 && pad) fail("padded in mode 1");
    if (E.PaddingMode == 2 && !pad) fail("unpadded in mode 2");
    if (E.Bitrate && E.PaddingMode == 0) {
      // Exact average at every whole cycle of the target frame length spf/8 * B / rate.
      const uint64_t num = uint64_t(spf / 8) * E.Bitrate, den = rate, g = std::gcd(num, den);
      bool table = false;
      for (uint32_t i = 1; i < 15; ++i) table = table || LayerIIIBitrate(version, i) == E.Bitrate;
      const uint64_t cycle = E.CycleFrames ? E.CycleFrames : table ? den / g : 0;
      if (cycle && r.Frames % cycle == 0 && bytes * den != uint64_t(r.Frames) * num)
        fail("the average is not the bit rate");
    }
    pos += len;
  }
  if (E.Bitrate && E.PaddingMode > 0 && r.Error.empty()) {
    // Two table rates around a bit rate between them, in the ratio that makes the average.
    uint32_t version = E.Rate >= 32000 ? 0 : 1, lo = 0, hi = 0, exact = 0;
    for (uint32_t i = 1; i < 15; ++i) {
      const uint32_t b = LayerIIIBitrate(version, i);
      if (b == E.Bitrate) exact = i;
      if (b < E.Bitrate) lo = i;
      if (b > E.Bitrate && !hi) hi = i;
    }
    int32_t upper = 0;
    for (size_t i = 0; i < r.BitrateIndex.size(); ++i) {
      const uint32_t b = r.BitrateIndex[i];
      if (exact ? b != exact : (b != lo && b != hi)) {
        err << "bit rate index " << b << " in frame " << i;
        r.Error = err.str();
        break;
      }
      upper += b == hi;
      if (!exact) {
        const uint32_t bl = LayerIIIBitrate(version, lo), bu = LayerIIIBitrate(version, hi);
        const uint32_t cycle = (bu - bl) / std::gcd(bu - bl, E.Bitrate - bl);
        if ((i + 1) % cycle == 0 && uint64_t(upper) * (bu - bl) != (i + 1) * uint64_t(E.Bitrate - bl)) {
          err << "the bit rates of the first " << i + 1 << " frames do not average " << E.Bitrate;
          r.Error = err.str();
          break;
        }
      }
    }
  }
  r.Bytes = bytes;
  return r;
}
