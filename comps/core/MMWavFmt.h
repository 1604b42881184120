#pragma once
// Wave format records (size, copy, display names of format tags) and the conversions
// of positions between bytes, sample frames and milliseconds with their exact rounding.
// Plain functions without state.
//
// A record is 18 bytes for PCM whatever its cbSize says, and 18 + cbSize bytes for
// every other tag; it is always copied with that size.
//
// A format whose divisor (byte rate, sample rate or block alignment) is 0 converts to
// 0 instead of dividing by zero: such formats come only from damaged files, which the
// wave reader refuses before they travel further.
#include <cstdint>
#include <string>

#include "winmm/MMSystem.h"

struct TStrFormat {
  const char* Name;
  uint16_t Tag;
};

// The format-name table, searched from the top: the first row with the tag wins.
extern const TStrFormat FormatNames[38];

// 0 for nil, 18 for PCM, else 18 + cbSize.
int32_t WaveFormatSize(const WAVEFORMATEX* pwfx);
// A new zero-filled global block holding a copy (cbSize 0 for PCM); nil for nil.
// Free it with GlobalBlockFree.
WAVEFORMATEX* WaveFormatCopy(const WAVEFORMATEX* pwfx);
// Both nil, or records of the same size and bytes (a PCM record's cbSize aside).
bool WaveFormatEqual(const WAVEFORMATEX* A, const WAVEFORMATEX* B);
// The table name of the tag; "Unknown" for nil or a tag without a row.
std::string WaveFormatTagName(const uint16_t* FormatTag);

int32_t WaveBytesToSamples(const WAVEFORMATEX* pwfx, int32_t Bytes);
int32_t WaveBytesToMs(const WAVEFORMATEX* pwfx, int32_t Bytes);
int32_t WaveSamplesToMs(const WAVEFORMATEX* pwfx, int32_t Samples);
int32_t WaveMsToSamples(const WAVEFORMATEX* pwfx, int32_t Ms);
// Conversions into bytes round up to whole blocks.
int32_t WaveSamplesToBytes(const WAVEFORMATEX* pwfx, int32_t Samples);
int32_t WaveMsToBytes(const WAVEFORMATEX* pwfx, int32_t Ms);
int32_t WaveBytesPerSample(const WAVEFORMATEX* pwfx);
// 64-bit forms: extended-precision quotient rounded to nearest (ties to even).
int64_t WaveSamplesToBytes64(const WAVEFORMATEX* pwfx, int64_t Samples);
int64_t WaveSamplesToMs64(const WAVEFORMATEX* pwfx, int64_t Samples);
