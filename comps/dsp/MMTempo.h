#pragma once
// Time stretch: changes the speed of 16-bit PCM of one or two channels by up to ±16 %
// without changing its pitch. A block is cut into segments; in each, the quietest
// stretch of audio is found and a piece of it removed (faster) or repeated (slower),
// the edges joined by a linear cross-fade. All sample arithmetic is integer.
//
// The caller's order per output buffer of B bytes: S = TempoOutputSize(State, B), read
// up to S source bytes into a buffer of TempoMaxOutputSize(State, B) bytes, then
// TempoProcess with the bytes read. A nil state means no stretching.
#include <cstdint>

#include "winmm/MMSystem.h"

struct TMMTempoState {
  double Tempo;         // percent, −16 … +16
  int32_t Window;       // frames, 900
  int32_t LastResult;   // what TempoOutputSize returned last
  int32_t LastRequest;  // what was passed to it
  WAVEFORMATEX Format;
  double Carry;  // source bytes the whole frames of the last size left over
};

// Nil for formats other than 16-bit PCM of one or two channels.
TMMTempoState* TempoCreate(const WAVEFORMATEX* Format);
void TempoFree(TMMTempoState*& State);
// Limited to −16 … +16; a value that is not finite counts as 0.
void TempoSetTempo(TMMTempoState* State, double Tempo);
// The source bytes to read for Bytes of output: nint(Bytes·(tempo + 100)·0.01) in
// whole frames, with what the last call's rounding left over; remembered for
// TempoProcess. Setting the tempo drops the remainder.
int32_t TempoOutputSize(TMMTempoState* State, int32_t Bytes);
// The most TempoOutputSize can give for Bytes: nint(Bytes·1.16) in whole frames, and
// a frame for the carried remainder.
int32_t TempoMaxOutputSize(TMMTempoState* State, int32_t Bytes);
// Stretches the whole frames of Bytes source bytes into Dest; the output bytes. The
// output of a full read is exactly what was asked of TempoOutputSize.
int32_t TempoProcess(TMMTempoState* State, const void* Source, void* Dest, int32_t Bytes);
