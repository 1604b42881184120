/*
 * Splits a 32-bit frame header word into its fields and derives rates and sizes from them by table
 * lookup and integer arithmetic. ParseHeader fills the fields, and the THeaderFields methods then
 * compute from them on each call without storing results. FrameBytes builds on BitRate, SampleRate
 * and SamplesPerFrame, so its result holds just for fields that ParseHeader accepted.
 */
#include "MpegHeader.h"

namespace MpegAudio {

const uint16_t BitRatesKbps[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                          {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                          {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                         {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

const uint32_t SampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

bool ParseHeader(uint32_t Word, THeaderFields& Fields) {
  if ((Word >> 21) != 0x7FF) return false;
  const uint32_t versionBits = (Word >> 19) & 3, layerBits = (Word >> 17) & 3;
  const uint32_t bri = (Word >> 12) & 15, sri = (Word >> 10) & 3;
  // Every rejection comes before the first write to Fields, which keeps the caller's old header
  // intact on failure.
  if (versionBits == 1 || layerBits == 0 || bri == 0 || bri == 15 || sri == 3) return false;
  Fields.Version = versionBits == 3 ? mvMpeg1 : versionBits == 2 ? mvMpeg2 : mvMpeg25;
  // The layer is coded backwards: bits 3 mean layer I, bits 1 mean layer III.
  Fields.Layer = 4 - layerBits;
  Fields.ProtectionBit = (Word >> 16) & 1;
  Fields.BitRateIndex = bri;
  Fields.SampleRateIndex = sri;
  Fields.Padding = (Word >> 9) & 1;
  Fields.Private = (Word >> 8) & 1;
  Fields.Mode = (Word >> 6) & 3;
  Fields.ModeExtension = (Word >> 4) & 3;
  Fields.Copyright = (Word >> 3) & 1;
  Fields.Original = (Word >> 2) & 1;
  Fields.Emphasis = Word & 3;
  return true;
}

uint32_t THeaderFields::BitRate() const {
  return uint32_t(BitRatesKbps[Version == mvMpeg1 ? 0 : 1][(Layer - 1) % 3][BitRateIndex & 15]) * 1000;
}

// The remainders keep both indexes inside the table, so the rate is never 0 and FrameBytes can
// divide by it.
uint32_t THeaderFields::SampleRate() const { return SampleRates[Version % 3][SampleRateIndex % 3]; }

uint32_t THeaderFields::SamplesPerFrame() const {
  if (Layer == 1) return 384;
  return (Layer == 3 && Version != mvMpeg1) ? 576 : 1152;
}

uint32_t THeaderFields::FrameBytes() const {
  const uint32_t rate = SampleRate();
  if (Layer == 1) return (12 * BitRate() / rate + Padding) * 4;
  // Slots of one byte: samples per frame / 8 bits per byte.
  return SamplesPerFrame() / 8 * BitRate() / rate + Padding;
}

uint32_t THeaderFields::SideInfoBytes() const {
  if (Version == mvMpeg1) return Mode == 3 ? 17 : 32;
  return Mode == 3 ? 9 : 17;
}

}  // namespace MpegAudio
