#pragma once
// The MPEG audio codec module: frame synchronisation and reading (with the layer III bit
// reservoir), output routing, the status it publishes, the VBR header and its table of
// contents, and the equalizer setting. The layers themselves are MpegLayers.
#include <cstddef>
#include <cstdint>

#include "Decoder.h"
#include "mpegaudio/MpegHeader.h"

extern const CodecModuleDescriptor MpegCodec_Descriptor;

// The largest frame: 1152 stereo samples of 16 bits.
constexpr int32_t MpegCodecMaxOutputBytes = 4608;

// A header word that this codec (and the file scanner) accepts: the standard's fields
// (free format and bit-rate index 15 refused), padding only at sample-rate index 0,
// MPEG-2.5 only with layer III, and MPEG-1 layer II's bit rates and modes: 32, 48, 56 and
// 80 kbit/s only in mono, 224 kbit/s and more never in mono.
bool MpegCodec_ValidHeader(uint32_t Word, MpegAudio::THeaderFields& Fields);

// The size of an ID3v2 tag whose first 10 bytes are Head (10 plus the 28-bit size), or 0
// when Head does not start with "ID3".
uint32_t MpegCodec_Id3v2Size(const uint8_t* Head);

// A Xing, "Lame" or "VBRI" header inside the first frame.
struct MpegVbrHeader {
  bool Found;
  bool Vbri;
  uint32_t Flags;      // Xing and "Lame": bit 0 frame count, bit 1 byte count, bit 2 table of contents
  uint32_t Frames;     // when given
  const uint8_t* Toc;  // 100 bytes inside the caller's buffer, or null
};
// Frame: the frame's bytes from its header on (Bytes of them).
MpegVbrHeader MpegCodec_FindVbrHeader(const uint8_t* Frame, size_t Bytes, const MpegAudio::THeaderFields& Header);
// trunc(frames x samples per frame x 1000 / sample rate) milliseconds, with the frames of
// layer III.
int64_t MpegCodec_FramesToMs(uint32_t Frames, const MpegAudio::THeaderFields& Header);
