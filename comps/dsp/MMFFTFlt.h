#pragma once
// The FFT filter engine: a linear-phase FIR equaliser for interleaved 16-bit PCM of one
// or two channels, designed by frequency sampling from gains in dB over frequency
// bands, and run by fast convolution (overlap-add), two half-blocks per complex
// transform. The filter delays the audio by N/4 frames on top of the queueing.
//
// An engine is used by one audio thread at a time. Band and window changes may come
// from another thread: the lock serialises them with the filtering of each block, and
// a caller that makes several changes holds the lock across them, so that no block is
// filtered with a half-built response.
#include <cstdint>

#include "MMFFT.h"
#include "core/MMObj.h"
#include "winmm/MMSystem.h"

inline constexpr int32_t FFTFilterMaxLength = 1024;

struct TFFTFilterChannel {
  int32_t Block[FFTFilterMaxLength + 2];  // the block being filtered
  float Tail[FFTFilterMaxLength + 2];     // what overlaps into the next block
  // The last N/4 input samples, so that a channel that is not filtered keeps step
  // with the filtered one.
  float Delay[FFTFilterMaxLength / 4];
};

struct TFFTFilter {
  int32_t FormatType;
  int32_t SampleRate;
  int32_t Channels;  // 1 or 2
  int32_t Length;    // N, a power of two up to 1024
  int32_t HalfLength;
  int32_t Order;
  TFFTComplexSetup* Transform;
  uint8_t* InQueue;
  int32_t InBytes;
  uint8_t* OutQueue;
  int32_t OutBytes;
  int32_t BufferSize;
  int32_t Window;  // TMMFFTWindow
  TFFTFilterChannel Channel[2];
  float Gains[FFTFilterMaxLength + 2];           // linear, bins 0 … N/2
  float Response[2 * (FFTFilterMaxLength + 2)];  // H, complex
  float Work[2 * (FFTFilterMaxLength + 2)];      // complex scratch
  TMMCriticalSection Lock;
  int32_t QueueSize;  // bytes each queue holds
  int32_t OutPhase;   // bytes of the frame begun by the last call that it returned
};

// −1 for a missing or non-PCM format, else (16 bits ? 1 : 0) + (2 channels ? 2 : 0).
int32_t FFTFilterFormatType(const WAVEFORMATEX* Format);

// N = 2^floor(log2(min(WantedLength, 1024))); fwHamming, 0 dB from 0 Hz to the Nyquist
// frequency, history cleared. Nil for a wanted length below 2, a format that is not PCM
// or has more than two channels, or when the memory cannot be had. BufferSize is the
// largest buffer the caller means to pass; longer ones are filtered in pieces.
TFFTFilter* FFTFilterCreate(const WAVEFORMATEX* Format, int32_t WantedLength, int32_t BufferSize);
void FFTFilterFree(TFFTFilter*& Filter);

// Sets the bins between F1 and F2 Hz (pulled into 0 … Nyquist, swapped when reversed)
// to Gain dB and redesigns. Values that are not finite leave the response as it was.
void FFTFilterSetBand(TFFTFilter* Filter, float F1, float F2, float Gain);
void FFTFilterSetBins(TFFTFilter* Filter, int32_t First, int32_t Last, float Gain);
void FFTFilterSetWindow(TFFTFilter* Filter, int32_t Window);
// Empties the queues and clears the history; the response stays.
void FFTFilterReset(TFFTFilter* Filter);
// Filters the 16-bit samples in place: chLeft filters channel 0, chRight channel 1 of
// stereo (channel 0 of mono), chBoth every channel; a channel that is not filtered is
// delayed alike. Until a whole block has arrived the output is silence. A byte count
// that is not whole frames leaves the partial frame queued. True when an output sample
// had to be clipped.
bool FFTFilterProcess(TFFTFilter* Filter, TMMChannel Mode, void* Buffer, int32_t Bytes);
