#pragma once
// The encoder side's questions to the shared header tables: a layer III bit rate by index
// and the version and index of a sampling rate.
#include <cstdint>

#include "mpegaudio/MpegHeader.h"

namespace Mp3EncTables {

// Layer III bit rate in bit/s of a bitrate index (0..14) for a version (0 MPEG-1,
// 1 MPEG-2, 2 MPEG-2.5).
inline uint32_t Bitrate(uint32_t Version, uint32_t Index) {
  return Index < 15 ? uint32_t(MpegAudio::BitRatesKbps[Version ? 1 : 0][2][Index]) * 1000 : 0;
}

// Version and sampling-frequency index of a rate; false for a rate outside the nine.
inline bool RateIndex(uint32_t Rate, uint32_t* Version, uint32_t* Index) {
  for (uint32_t v = 0; v < 3; ++v)
    for (uint32_t i = 0; i < 3; ++i)
      if (MpegAudio::SampleRates[v][i] == Rate) {
        *Version = v;
        *Index = i;
        return true;
      }
  return false;
}

}  // namespace Mp3EncTables
