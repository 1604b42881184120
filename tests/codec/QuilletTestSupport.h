/*
 * Loads the codec DLL on first use and gives tests its entry points through one shared table,
 * which DecodeAll uses to drive a decoder handle that the caller opens and closes. The frame
 * builder needs no DLL: a TFrameDesc sets the header fields, TBitWriter can pack the bits for its
 * Side and Main bytes, and MakeFrame lays them out as one frame. Frames and Append join such
 * frames into the byte stream that DecodeAll takes as input.
 */
#pragma once
// Shared by the codec library's tests: binding both groups by ordinal, a decode
// loop as the programs run it, and a builder of hand-made layer III frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Quillet.h"
#include "win/Library.h"

// DecodeAll steers by S_NEEDDATA, S_SEARCHED and S_EOF; any other status is only recorded for the
// test to judge.
constexpr Mp3Status S_OK_ = 0x00000000, S_E_PARAMETER = 0xC0000001, S_E_HANDLE = 0xC0000003, S_I_CRC = 0x41010001,
                    S_I_MAINDATA = 0x41010002, S_E_BUFFER = 0xC1010003, S_SEARCHED = 0x81010001, S_LOST = 0x81010002,
                    S_NEEDDATA = 0x81010003, S_EOF = 0x81010004;

// The encoder and decoder groups, loaded by file name and bound by ordinal as the
// programs bind them.
struct TQuillet {
  Tmp3_EncoderOpen EncoderOpen = nullptr;
  Tmp3_Encode Encode = nullptr;
  Tmp3_EncoderGetFormats EncoderGetFormats = nullptr;
  Tmp3_EncoderSetFormat EncoderSetFormat = nullptr;
  Tmp3_EncoderGetSettings EncoderGetSettings = nullptr;
  Tmp3_EncoderSetSettings EncoderSetSettings = nullptr;
  Tmp3_EncoderClose EncoderClose = nullptr;
  Tmp3_DecoderOpen Open = nullptr;
  Tmp3_DecoderOpenBuffer OpenBuffer = nullptr;
  Tmp3_DecoderClose Close = nullptr;
  Tmp3_DecoderReset Reset = nullptr;
  Tmp3_Decode Decode = nullptr;
  Tmp3_DecoderFeed Feed = nullptr;
  Tmp3_DecoderGetFreeSpace GetFreeSpace = nullptr;
  Tmp3_DecoderGetBuffered GetBuffered = nullptr;
  Tmp3_DecoderSetEndOfInput SetEndOfInput = nullptr;
  Tmp3_DecoderIsEndOfStream IsEndOfStream = nullptr;
  Tmp3_GetStatusText GetStatusText = nullptr;
  Tmp3_GetVersion GetVersion = nullptr;

  HMODULE Module = nullptr;

  // The cast takes its type from the member passed in, so the compiler cannot notice a member
  // paired with the wrong ordinal. An ordinal that is not exported gives null, which Load checks
  // for at the end.
  template <class T>
  void Bind(T& f, uint32_t Ordinal) {
    f = reinterpret_cast<T>(GetProcAddress(Module, MAKEINTRESOURCE(Ordinal)));
  }
  // A new entry point needs a field, a Bind line and a term in the final condition; without the
  // last, a failed lookup would still count as loaded.
  bool Load() {
    Module = LoadLibrary("Quillet.dll");
    if (!Module) return false;
    Bind(EncoderOpen, ORD_mp3_EncoderOpen);
    Bind(Encode, ORD_mp3_Encode);
    Bind(EncoderGetFormats, ORD_mp3_EncoderGetFormats);
    Bind(EncoderSetFormat, ORD_mp3_EncoderSetFormat);
    Bind(EncoderGetSettings, ORD_mp3_EncoderGetSettings);
    Bind(EncoderSetSettings, ORD_mp3_EncoderSetSettings);
    Bind(EncoderClose, ORD_mp3_EncoderClose);
    Bind(Open, ORD_mp3_DecoderOpen);
    Bind(OpenBuffer, ORD_mp3_DecoderOpenBuffer);
    Bind(Close, ORD_mp3_DecoderClose);
    Bind(Reset, ORD_mp3_DecoderReset);
    Bind(Decode, ORD_mp3_Decode);
    Bind(Feed, ORD_mp3_DecoderFeed);
    Bind(GetFreeSpace, ORD_mp3_DecoderGetFreeSpace);
    Bind(GetBuffered, ORD_mp3_DecoderGetBuffered);
    Bind(SetEndOfInput, ORD_mp3_DecoderSetEndOfInput);
    Bind(IsEndOfStream, ORD_mp3_DecoderIsEndOfStream);
    Bind(GetStatusText, ORD_mp3_GetStatusText);
    Bind(GetVersion, ORD_mp3_GetVersion);
    return EncoderOpen && Encode && EncoderGetFormats && EncoderSetFormat && EncoderGetSettings && EncoderSetSettings &&
           EncoderClose && Open && OpenBuffer && Close && Reset && Decode && Feed && GetFreeSpace && GetBuffered &&
           SetEndOfInput && IsEndOfStream && GetStatusText && GetVersion;
  }
};

inline TQuillet& Quillet() {
  static TQuillet q;
  // A static initialiser runs once, so the DLL is loaded on the first call and later calls report
  // that same result again.
  static bool loaded = q.Load();
  EXPECT_TRUE(loaded) << "the encoder and decoder groups could not be bound";
  return q;
}

struct TDecodeResult {
  std::vector<uint8_t> Pcm;
  std::vector<Mp3Status> Statuses;  // of every call that was not a request for data
  size_t Count(Mp3Status s) const {
    size_t n = 0;
    for (Mp3Status x : Statuses) n += x == s;
    return n;
  }
};

// Feeds the whole input as the programs do (free space, feed, decode until data is asked
// for; end of input at the end) and collects the output. Bounded: a decoder that never
// reaches the end fails the test instead of hanging it.
inline TDecodeResult DecodeAll(HMP3DECODER h, const std::vector<uint8_t>& In, int32_t Chunk = 16384,
                               int32_t BufSize = 1 << 16) {
  TQuillet& q = Quillet();
  TDecodeResult r;
  std::vector<uint8_t> buf(static_cast<size_t>(BufSize));
  size_t pos = 0;
  bool eoi = false;
  for (size_t guard = 0; guard < 10 * In.size() + 10000; ++guard) {
    int32_t free = 0;
    q.GetFreeSpace(h, &free);
    // Each pass offers the smallest of free space, Chunk and what is left: with ample space, 40000
    // bytes go in as 16384, 16384 and 7232.
    if (pos < In.size() && free > 0) {
      int32_t n = int32_t(std::min<size_t>({size_t(free), size_t(Chunk), In.size() - pos}));
      int32_t accepted = -1;
      q.Feed(h, In.data() + pos, n, &accepted);
      EXPECT_EQ(accepted, n);
      pos += size_t(accepted);
    }
    // Signalled once, in the pass that feeds the last bytes or in the first pass for empty input.
    // From then on Decode is called repeatedly until S_EOF, to drain what the decoder still holds.
    if (pos >= In.size() && !eoi) {
      q.SetEndOfInput(h);
      eoi = true;
    }
    for (;;) {
      int32_t written = -1;
      Mp3Status s = q.Decode(h, buf.data(), BufSize, &written);
      // Left unrecorded only while more input can follow; after the end of input this status is
      // kept in Statuses too.
      if (s == S_NEEDDATA && !eoi) break;
      r.Statuses.push_back(s);
      // Output is taken whatever the status, so samples delivered along with a warning or with
      // S_EOF are not lost.
      if (written > 0) r.Pcm.insert(r.Pcm.end(), buf.begin(), buf.begin() + written);
      if (s == S_EOF) return r;
      if (s == S_SEARCHED && !eoi) break;
    }
  }
  ADD_FAILURE() << "decoding did not end";
  return r;
}

// Writes bit fields most significant first.
class TBitWriter {
 public:
  // Bytes are added as zero, so only 1 bits are written and an unfinished last byte is padded with
  // zeros. Put(5, 3) then Put(1, 2) gives 10101000, or 0xA8. Bits may be at most 32.
  void Put(uint32_t Value, uint32_t Bits) {
    for (uint32_t i = Bits; i-- > 0;) {
      if (FBit % 8 == 0) FBytes.push_back(0);
      if ((Value >> i) & 1) FBytes.back() |= uint8_t(0x80 >> (FBit % 8));
      ++FBit;
    }
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  uint32_t FBit = 0;
};

// A layer III frame made by hand.
struct TFrameDesc {
  uint32_t Version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint32_t RateIndex = 0;
  uint32_t BitrateIndex = 9;  // 128 kbit/s at MPEG-1
  uint32_t Mode = 0;          // 0 stereo, 1 joint, 2 dual, 3 mono
  uint32_t ModeExt = 0;
  bool Crc = false;
  bool BadCrc = false;
  uint32_t Padding = 0;
  uint32_t LayerField = 1;    // 1 = layer III
  std::vector<uint8_t> Side;  // side information bytes (zero-filled to their size)
  std::vector<uint8_t> Main;  // main data bytes after the side information
};

// The indexes are not checked: Version and RateIndex must both be 0 to 2.
inline uint32_t FrameRate(const TFrameDesc& f) {
  static const uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  return rates[f.Version][f.RateIndex];
}

// Multiplying before the division by the rate leaves a single rounding down: the defaults give
// 16000 * 1152 / 44100 = 417 bytes, or 418 with padding. BitrateIndex must be 1 to 14, since the
// zero entries leave no room for the header.
inline uint32_t FrameBytes(const TFrameDesc& f) {
  static const uint32_t br[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  uint32_t spf = f.Version ? 576 : 1152;
  return br[f.Version ? 1 : 0][f.BitrateIndex] * 1000 / 8 * spf / FrameRate(f) + f.Padding;
}

inline uint32_t SideBytes(const TFrameDesc& f) {
  bool mono = f.Mode == 3;
  return f.Version ? (mono ? 9 : 17) : (mono ? 17 : 32);
}

// The running value is passed in and returned, so that MakeFrame can chain two ranges that are not
// adjacent.
inline uint16_t TestCrc16(const uint8_t* p, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
  }
  return crc;
}

inline std::vector<uint8_t> MakeFrame(const TFrameDesc& f) {
  std::vector<uint8_t> out(FrameBytes(f), 0);
  uint32_t vbits = f.Version == 0 ? 3 : f.Version == 1 ? 2 : 0;
  // The protection bit is inverted: 0 means a CRC follows. Fields are not masked, so a value too
  // large spills into its neighbours. The defaults give FF FB 90 00.
  uint32_t h = 0xFFE00000u | (vbits << 19) | (f.LayerField << 17) | ((f.Crc ? 0u : 1u) << 16) | (f.BitrateIndex << 12) |
               (f.RateIndex << 10) | (f.Padding << 9) | (f.Mode << 6) | (f.ModeExt << 4);
  for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(h >> (24 - 8 * i));
  size_t at = f.Crc ? 6 : 4;
  const size_t side = SideBytes(f);
  // Side bytes beyond the fixed size are dropped, and main data is cut at the frame's end;
  // whatever is not supplied stays zero.
  for (size_t i = 0; i < side && i < f.Side.size(); ++i) out[at + i] = f.Side[i];
  for (size_t i = 0; i < f.Main.size() && at + side + i < out.size(); ++i) out[at + side + i] = f.Main[i];
  // Must follow the side information copy, because the CRC covers the last two header bytes and
  // the side information, but not the main data. BadCrc flips one bit in each CRC byte, so the
  // stored value cannot match; it has no effect unless Crc is set.
  if (f.Crc) {
    uint16_t crc = TestCrc16(out.data() + 2, 2, 0xFFFF);
    crc = TestCrc16(out.data() + 6, side, crc);
    if (f.BadCrc) crc ^= 0x0101;
    out[4] = uint8_t(crc >> 8);
    out[5] = uint8_t(crc);
  }
  return out;
}

inline void Append(std::vector<uint8_t>& To, const std::vector<uint8_t>& From) {
  To.insert(To.end(), From.begin(), From.end());
}

// The copies are identical, padding included, so the frame length never varies within the stream.
inline std::vector<uint8_t> Frames(const TFrameDesc& f, int Count) {
  std::vector<uint8_t> s;
  for (int i = 0; i < Count; ++i) Append(s, MakeFrame(f));
  return s;
}
