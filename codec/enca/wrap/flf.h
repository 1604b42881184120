#pragma once
// The input resampler of engine A: a band-limited interpolator with a Kaiser-windowed sinc
// kept as a table of values and slopes addressed by fixed-point phase, a low-pass at equal
// rates, or a plain copy. It takes interleaved input in chunks and fills interleaved
// output chunks of a wanted size.
#include <cstdint>

struct flfChunkBuf {
  double Pos;           // fractional read position, input samples
  double Fc;            // cut-off as a fraction of the input Nyquist band, a multiple of 2^-18
  int32_t PhaseStep;    // Fc x 2^18
  int32_t Span;         // L: integer part of 2 N / Fc
  int32_t HalfSpanM1;   // integer part of N / Fc - 1
  double HalfSpan;      // N / Fc
  int32_t TableLength;  // N x 512
  float* Table;         // value and slope pairs
  double Ratio;         // output rate / input rate
  int32_t Channels;
  int32_t HistFill, HistCapacity;  // floats
  float* History;
  int32_t ReadIndex;  // sample frames
  int32_t OutFill;    // sample frames in the partial output
  int32_t InPos;      // sample frames of the current input already taken
  bool EndOfInput;
  bool PassThrough;
  const flfChunkBuf* Self;
};

// 0, 1 out of memory, 2 cut-off too small, 3 cut-off above 1, 5 no object.
int32_t flfChunkBufInit(flfChunkBuf* Object, double Ratio, int32_t Channels, double Fc, int32_t N, double Beta,
                        bool PassThrough);
// Counts are sample frames. 1 when the output is full, 2 when more input is needed; a
// call after 1 continues with the rest of the same input; a call with no input marks
// the end of the input and lets the filter's tail out: once that is all out, the rest of
// the output is zeroed, 2 is returned and the pending count stays at the tail's frames
// until flfChunkBufReset.
int32_t flfChunkBufProcess(flfChunkBuf* Object, const float* Input, int32_t InputFrames, float* Output,
                           int32_t OutputFrames);
int32_t flfChunkBufPending(const flfChunkBuf* Object);
// Starts the next output chunk empty.
void flfChunkBufReset(flfChunkBuf* Object);
void flfChunkBufFree(flfChunkBuf* Object);

// The 90 kHz presentation time of the coded audio, for ancillary data.
struct TimeStamp {
  uint8_t Bytes[7];  // 3, 2, then five bytes of the count, lowest first
  double Seconds;
};
TimeStamp* CreateTimeStamp();
void AdvanceTimeStamp(TimeStamp* Stamp, int32_t Samples, double Rate);
void CopyTimeStamp(const TimeStamp* Stamp, uint8_t* Out);
void DeleteTimeStamp(TimeStamp* Stamp);
