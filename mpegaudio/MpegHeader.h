#pragma once
// The fields of an MPEG audio frame header word and what follows from them: bit rate,
// sampling rate, samples and bytes per frame (ISO/IEC 11172-3 and 13818-3, and the
// MPEG-2.5 extension of the lower rates).
#include <cstdint>

namespace MpegAudio {

// Versions in the order of the tables: 0 MPEG-1, 1 MPEG-2 (lower sampling frequencies),
// 2 MPEG-2.5.
constexpr uint32_t mvMpeg1 = 0, mvMpeg2 = 1, mvMpeg25 = 2;

// Bit rates in kbit/s by [MPEG-1 0, lower rates 1][layer - 1][index]; 0 at indexes 0
// (free format) and 15 (forbidden).
extern const uint16_t BitRatesKbps[2][3][16];
// Sampling rates by [version][index 0..2].
extern const uint32_t SampleRates[3][3];

struct THeaderFields {
  uint32_t Version = 0;        // mvMpeg1, mvMpeg2, mvMpeg25
  uint32_t Layer = 0;          // 1..3
  uint32_t ProtectionBit = 0;  // the bit as stored: 0 = a CRC-16 follows the header
  uint32_t BitRateIndex = 0, SampleRateIndex = 0, Padding = 0, Private = 0;
  uint32_t Mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  uint32_t ModeExtension = 0, Copyright = 0, Original = 0, Emphasis = 0;

  bool HasCrc() const { return ProtectionBit == 0; }
  uint32_t Channels() const { return Mode == 3 ? 1 : 2; }
  uint32_t BitRate() const;     // bit/s
  uint32_t SampleRate() const;  // Hz
  uint32_t SamplesPerFrame() const;
  // The whole frame in bytes, header and padding included.
  uint32_t FrameBytes() const;
  // Layer III side information after the header (and CRC): 17 or 32 bytes for MPEG-1,
  // 9 or 17 for the lower rates.
  uint32_t SideInfoBytes() const;
};

// Takes a header word apart. False, with the fields untouched, unless the word starts
// with the 11 sync bits and names an existing version, a layer, a bit-rate index 1..14
// (free format is not decoded) and a sampling-rate index 0..2.
bool ParseHeader(uint32_t Word, THeaderFields& Fields);

}  // namespace MpegAudio
