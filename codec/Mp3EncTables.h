#pragma once
// What the encoder side takes of the standard's header tables.
#include <cstdint>

namespace Mp3EncTables {

// Layer III bit rate in bit/s of a bitrate index (0..14) for a version (0 MPEG-1,
// 1 MPEG-2, 2 MPEG-2.5).
inline uint32_t Bitrate(uint32_t Version, uint32_t Index) {
  static const uint16_t kbit[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  return Index < 15 ? uint32_t(kbit[Version ? 1 : 0][Index]) * 1000 : 0;
}

// Version and sampling-frequency index of a rate; false for a rate outside the nine.
inline bool RateIndex(uint32_t Rate, uint32_t* Version, uint32_t* Index) {
  static const uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  for (uint32_t v = 0; v < 3; ++v)
    for (uint32_t i = 0; i < 3; ++i)
      if (rates[v][i] == Rate) {
        *Version = v;
        *Index = i;
        return true;
      }
  return false;
}

// Layer III: the MPEG-1 scalefac_compress slen pairs, the pre-emphasis table and the
// alias-reduction coefficients.
inline constexpr uint8_t Slen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
inline constexpr uint8_t Slen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
inline constexpr uint8_t Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
inline constexpr double AliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

}  // namespace Mp3EncTables
