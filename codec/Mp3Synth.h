#pragma once
// Polyphase synthesis: subband samples to PCM, with the rate shift (fewer subbands and
// every 2^shift-th window row), 16-bit, unsigned 8-bit or float output.
#include <cstdint>

#include "mpegaudio/MpegSynth.h"

// Subband samples of one granule and channel: 18 time slots of 32 subbands.
using mp3_GranuleSamples = float[18][32];

enum mp3_SynthOutput { soInt16, soUInt8, soFloat };

class mp3_Synthesis {
 public:
  using TOutput = mp3_SynthOutput;
  static constexpr TOutput soInt16 = ::soInt16, soUInt8 = ::soUInt8, soFloat = ::soFloat;

  void Init(uint32_t RateShift);
  void Reset();
  // One granule of Channels (1 or 2) channels, interleaved into Out; returns the end of
  // what was written.
  uint8_t* SynthesizeGranule(const mp3_GranuleSamples* In, uint32_t Channels, TOutput Format, uint8_t* Out);

 private:
  const MpegAudio::TSynthKernels* FKernels = nullptr;
  uint32_t FShift = 0;
  uint32_t FPos = 0;  // ring slot of the newest block
  // Per channel, 16 blocks of the matrixed values: A (upper half of the DCT) and B (lower
  // half, reversed), padded to 48 floats.
  alignas(32) float FV[2][16][48] = {};
};
