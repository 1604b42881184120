#pragma once
// PCM kernels: in-place work on blocks of 8-bit unsigned or 16-bit signed little-endian
// PCM described by a wave format record, and the PCM format test and builders.
// Straight loops without allocation: they run on every buffer of the audio threads.
// Gains are Q14 (16384 = unity); counts and offsets are in bytes.
#include <cstdint>

#include "winmm/MMSystem.h"

// True for PCM with 8 or 16 bits, 1, 2 or 4 channels and 4000..100000 Hz.
bool PcmIsValidFormat(const WAVEFORMATEX* pwfx);
// Writes the 18-byte PCM record; the block alignment is (channels x bits) div 8.
void PcmMakeFormat(WAVEFORMATEX* pwfx, int32_t Bits, int32_t Channels, int32_t SampleRate);
// Writes the 40-byte extensible PCM record with the PCM sub-format.
void PcmMakeFormatExtensible(WAVEFORMATEXTENSIBLE* pwfx, int32_t Bits, int32_t Channels, int32_t SampleRate,
                             uint32_t ChannelMask);

// Silence: 0 for 16-bit formats, 128 for every other depth.
void PcmFillSilence(const WAVEFORMATEX* pwfx, void* Buffer, int32_t Bytes);
// Scales in place; true when a sample was clipped. Unity gain touches nothing.
bool PcmApplyGain(const WAVEFORMATEX* pwfx, void* Data, int32_t Bytes, int32_t GainLeft, int32_t GainRight);
// Reverses the order of whole frames.
void PcmReverse(const WAVEFORMATEX* pwfx, void* Data, int32_t Bytes);
// Byte offset of the sample just after the first crossing of Level percent, or -1.
// Direction 1 upward, 2 downward; Channel 0 either, 1 left, 2 right.
int32_t PcmFindCrossing(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int32_t Level, int32_t Direction,
                        int32_t Channel);
// Offset = byte offset of the first frame with a sample louder than Threshold, or -1.
void PcmFindLevel(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int32_t& Offset, int32_t Threshold);
// Converts between 8 and 16 bits (copies for equal depths); the bytes written.
int32_t PcmConvertBits(int32_t DstBits, void* Dst, int32_t SrcBits, const void* Src, int32_t SrcBytes);
// The first sample of largest magnitude per channel (8-bit: the raw byte).
void PcmGetPeak(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int16_t& Left, int16_t& Right);
// Per channel the minimum and the maximum, in the order in which they occur.
void PcmGetMinMax(const WAVEFORMATEX* pwfx, const void* Data, int32_t Bytes, int16_t& LeftFirst, int16_t& LeftSecond,
                  int16_t& RightFirst, int16_t& RightSecond);
int32_t PcmClip16(int32_t Value);
