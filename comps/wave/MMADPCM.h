#pragma once
// The ADPCM decoders: MS ADPCM (format tag 2), and two decoders of the IMA step-index
// scheme for headerless 4-bit streams: one that wraps its samples (tag 3) and one
// that clamps them (tags 51 and 518). Plain functions on caller buffers; the state of
// the step-index decoders lives in the caller's record, so that a stream may be
// decoded in any number of calls.
#include <cstdint>

#include "winmm/MMSystem.h"

inline constexpr WORD WAVE_FORMAT_MEDIAVISION_ADPCM = 0x0003;
inline constexpr WORD WAVE_FORMAT_ANTEX_ADPCME = 0x0033;
inline constexpr WORD WAVE_FORMAT_ANTEX_DVI_OKI = 0x0206;

// Six signed 16-bit values, zeroed when a stream starts: per channel a scratch value,
// the step index and the predicted sample.
struct TADPCMChannelState {
  int16_t Scratch;
  int16_t Index;
  int16_t Sample;
};
struct TADPCMState {
  TADPCMChannelState Channel[2];
};

// The MS ADPCM format record: the wave format, samples per block, the number of
// coefficient pairs and the pairs (the standard seven: 50 bytes in all).
#pragma pack(push, 1)
struct TMsAdpcmCoef {
  int16_t Coef1;
  int16_t Coef2;
};
struct TMsAdpcmWaveFormat {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
  WORD wNumCoef;
  TMsAdpcmCoef aCoef[7];
};
#pragma pack(pop)
static_assert(sizeof(TMsAdpcmWaveFormat) == 50, "the MS ADPCM format with seven pairs is 50 bytes");

extern const int16_t ImaStepTable[89];
extern const TMsAdpcmCoef MsAdpcmStandardCoefs[7];
extern const int16_t MsAdpcmAdaptationTable[16];

// Tag 3. Each takes Count source bytes and writes Count * 4 bytes of 16-bit samples
// (two channels interleaved, left first); the result is Count * 4.
int32_t ImaWrapDecodeMono(TADPCMState& State, int32_t Count, void* Dest, const void* Source);
int32_t ImaWrapDecodeStereo(TADPCMState& State, int32_t Count, void* Dest, const void* Source);
// Tags 51 and 518; the stereo form takes its bytes in swapped pairs.
int32_t ImaSatDecodeMono(TADPCMState& State, int32_t Count, void* Dest, const void* Source);
int32_t ImaSatDecodeStereo(TADPCMState& State, int32_t Count, void* Dest, const void* Source);

// The difference of a code magnitude at a step index, as the decoders look it up.
int16_t ImaWrapDifference(int32_t Index, int32_t Magnitude);
int16_t ImaSatDifference(int32_t Index, int32_t Magnitude);

// Decodes the whole blocks of SourceBytes (and a last block cut short by the end of the
// source) into 8- or 16-bit PCM as DestFormat says; the PCM bytes written. A block
// that names a predictor outside the format's table makes the whole call 0. Dest must
// hold MsAdpcmDecodedBytes(SourceFormat, SourceBytes, bits of DestFormat).
int32_t MsAdpcmDecode(const WAVEFORMATEX* SourceFormat, const WAVEFORMATEX* DestFormat, const void* Source, void* Dest,
                      int32_t SourceBytes);
// The most PCM bytes MsAdpcmDecode writes for SourceBytes, whatever the format's samples
// per block says: two samples per data byte plus the header samples of every block.
int32_t MsAdpcmDecodedBytes(const WAVEFORMATEX* SourceFormat, int32_t SourceBytes, int32_t DestBits);
// Tag 2, 4 bits, 1 to 4 channels, an extra part that holds seven coefficient pairs,
// and those pairs the standard set.
bool MsAdpcmIsValidFormat(const WAVEFORMATEX* Format);
// PCM to its MS ADPCM format, or MS ADPCM to its PCM format of Bits (16 below 1).
// Channels and Rate below 1 take the source's. Dest holds at least 50 bytes.
bool MsAdpcmBuildFormat(const WAVEFORMATEX* Source, WAVEFORMATEX* Dest, int32_t Bits, int32_t Channels, int32_t Rate);
