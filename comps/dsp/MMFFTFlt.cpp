#include "MMFFTFlt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/MMAlloc.h"
#include "win/Memory.h"

namespace {

// The records and queues of every engine come from one allocator, made when the unit
// starts and freed when it ends.
struct TUnitAllocator {
  TMMAllocator* Allocator = new TMMAllocator;
  ~TUnitAllocator() {
    Allocator->Free();
    Allocator = nullptr;
  }
} Unit;

int32_t ReadSample(const uint8_t* P) { return int16_t(uint16_t(P[0] | (P[1] << 8))); }

void WriteSample(uint8_t* P, int32_t V) {
  P[0] = uint8_t(V & 0xFF);
  P[1] = uint8_t((V >> 8) & 0xFF);
}

// Truncation toward zero of a value already clipped in floating point, so that no
// conversion sees NaN or a value beyond the integers.
int32_t TruncSample(float V) {
  if (!(V == V)) return 0;
  if (V >= 1e9f) return 1000000000;
  if (V <= -1e9f) return -1000000000;
  return int32_t(V);
}

// The frequency-sampling design from the gains, into Work: a delay of N/4 by the phase
// of every bin, the impulse response windowed over N/2 + 1 taps, and its transform
// scaled by 1/N. False when the result is not finite.
bool Design(TFFTFilter* F) {
  const int32_t n = F->Length, half = F->HalfLength;
  float g[FFTFilterMaxLength + 2];
  for (int32_t s = 0; s <= half; ++s) g[s] = F->Gains[s];
  g[0] *= 0.5f;
  g[half] *= 0.5f;
  float* w = F->Work;
  std::memset(w, 0, sizeof(F->Work));
  // (cos(sπ/2), sin(sπ/2)) cycles through 1, i, −1, −i.
  for (int32_t s = 0; s <= half; ++s) {
    switch (s & 3) {
      case 0: w[2 * s] = g[s]; break;
      case 1: w[2 * s + 1] = g[s]; break;
      case 2: w[2 * s] = -g[s]; break;
      default: w[2 * s + 1] = -g[s]; break;
    }
  }
  FFTComplex(F->Transform, w, 1);
  float h[FFTFilterMaxLength + 2];
  for (int32_t s = 0; s <= half; ++s) h[s] = FFTWindowValue(F->Window, s, half) * w[2 * s];
  std::memset(w, 0, sizeof(F->Work));
  for (int32_t s = 0; s <= half; ++s) w[2 * s] = h[s];
  FFTComplex(F->Transform, w, -2);
  for (int32_t i = 0; i < 2 * n; ++i)
    if (!std::isfinite(w[i])) return false;
  return true;
}

void TakeResponse(TFFTFilter* F) { std::memcpy(F->Response, F->Work, sizeof(float) * 2 * size_t(F->Length)); }

// One channel's block through the response, under the lock.
void FilterBlock(TFFTFilter* F, TFFTFilterChannel& C) {
  const int32_t n = F->Length, half = F->HalfLength;
  float* w = F->Work;
  for (int32_t i = 0; i < half; ++i) {
    w[2 * i] = float(C.Block[i]);
    w[2 * i + 1] = float(C.Block[i + half]);
    w[2 * (i + half)] = 0;
    w[2 * (i + half) + 1] = 0;
  }
  FFTComplex(F->Transform, w, 1);
  FFTComplexMultiply(n, w, F->Response);
  FFTComplex(F->Transform, w, -1);
  for (int32_t i = 0; i < half; ++i) {
    C.Block[i] = TruncSample(w[2 * i] + C.Tail[i]);
    C.Block[i + half] = TruncSample(w[2 * (i + half)] + w[2 * i + 1]);
    C.Tail[i] = w[2 * (i + half) + 1];
  }
}

// The block delayed by N/4 samples without filtering, through the channel's delay line.
void DelayBlock(TFFTFilter* F, TFFTFilterChannel& C) {
  const int32_t n = F->Length, d = F->Length / 4;
  if (d == 0) return;
  float last[FFTFilterMaxLength / 4];
  for (int32_t i = 0; i < d; ++i) last[i] = float(C.Block[n - d + i]);
  for (int32_t i = n - 1; i >= d; --i) C.Block[i] = C.Block[i - d];
  for (int32_t i = 0; i < d; ++i) C.Block[i] = int32_t(C.Delay[i]);
  std::memcpy(C.Delay, last, sizeof(float) * size_t(d));
}

// Keeps the delay line current for a filtered channel, so that it can be passed
// through unfiltered from the next block on without a jump.
void KeepDelay(TFFTFilter* F, TFFTFilterChannel& C, const uint8_t* Source, int32_t Step) {
  const int32_t n = F->Length, d = F->Length / 4;
  for (int32_t i = 0; i < d; ++i) C.Delay[i] = float(ReadSample(Source + size_t(n - d + i) * size_t(Step)));
}

bool ProcessPiece(TFFTFilter* F, TMMChannel Mode, uint8_t* Buffer, int32_t Bytes) {
  const int32_t channels = F->Channels, frame = channels * 2, n = F->Length;
  std::memcpy(F->InQueue + F->InBytes, Buffer, size_t(Bytes));
  F->InBytes += Bytes;

  const int32_t blocks = F->InBytes / frame / n;
  bool filtered[2] = {true, channels == 2};
  if (channels == 2 && Mode == chLeft) filtered[1] = false;
  if (channels == 2 && Mode == chRight) filtered[0] = false;
  bool clipped = false;
  for (int32_t c = 0; c < channels; ++c) {
    TFFTFilterChannel& state = F->Channel[c];
    for (int32_t b = 0; b < blocks; ++b) {
      const uint8_t* in = F->InQueue + size_t(b) * size_t(n) * size_t(frame) + size_t(c) * 2;
      uint8_t* out = F->OutQueue + F->OutBytes + size_t(b) * size_t(n) * size_t(frame) + size_t(c) * 2;
      for (int32_t i = 0; i < n; ++i) state.Block[i] = ReadSample(in + size_t(i) * size_t(frame));
      if (filtered[c]) {
        F->Lock.Acquire();
        FilterBlock(F, state);
        F->Lock.Release();
        KeepDelay(F, state, in, frame);
      } else {
        DelayBlock(F, state);
      }
      for (int32_t i = 0; i < n; ++i) {
        int32_t v = state.Block[i];
        if (v > 32767) v = 32767, clipped = true;
        if (v < -32768) v = -32768, clipped = true;
        WriteSample(out + size_t(i) * size_t(frame), v);
      }
    }
  }
  const int32_t consumed = blocks * n * frame;
  F->OutBytes += consumed;
  F->InBytes -= consumed;
  std::memmove(F->InQueue, F->InQueue + consumed, size_t(F->InBytes));

  // Short of output, silence goes in, in whole frames at the first frame boundary of
  // the queue, so that the audio keeps its frame alignment whatever the byte counts.
  if (F->OutBytes < Bytes) {
    const int32_t rest = std::min((frame - F->OutPhase) % frame, F->OutBytes);
    const int32_t zeros = (Bytes - F->OutBytes + frame - 1) / frame * frame;
    std::memmove(F->OutQueue + rest + zeros, F->OutQueue + rest, size_t(F->OutBytes - rest));
    std::memset(F->OutQueue + rest, 0, size_t(zeros));
    F->OutBytes += zeros;
  }
  std::memcpy(Buffer, F->OutQueue, size_t(Bytes));
  F->OutBytes -= Bytes;
  F->OutPhase = (F->OutPhase + Bytes) % frame;
  std::memmove(F->OutQueue, F->OutQueue + Bytes, size_t(F->OutBytes));
  return clipped;
}

}  // namespace

int32_t FFTFilterFormatType(const WAVEFORMATEX* Format) {
  if (!Format || Format->wFormatTag != WAVE_FORMAT_PCM) return -1;
  return (Format->wBitsPerSample == 16 ? 1 : 0) + (Format->nChannels == 2 ? 2 : 0);
}

TFFTFilter* FFTFilterCreate(const WAVEFORMATEX* Format, int32_t WantedLength, int32_t BufferSize) {
  if (WantedLength < 2 || FFTFilterFormatType(Format) < 0) return nullptr;
  if (Format->nChannels < 1 || Format->nChannels > 2) return nullptr;
  int32_t order = 0;
  while (order < 10 && (int32_t(2) << order) <= WantedLength) ++order;
  const int32_t n = int32_t(1) << order;
  const int32_t frame = Format->nChannels * 2;
  // Pieces of at most BufferSize bytes (whole frames) go through the queues; each
  // queue then holds a piece, a block and a frame of silence.
  const int64_t piece = BufferSize / frame * frame > 0 ? BufferSize / frame * frame : frame;
  const int64_t queue = std::max<int64_t>(2 * int64_t(BufferSize), piece + 2 * int64_t(n) * frame + 2 * frame);
  if (queue > INT32_MAX) return nullptr;

  void* block = Unit.Allocator->Alloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(TFFTFilter));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(TFFTFilter));
  auto* f = new (block) TFFTFilter();
  f->FormatType = FFTFilterFormatType(Format);
  f->SampleRate = int32_t(Format->nSamplesPerSec);
  f->Channels = Format->nChannels;
  f->Length = n;
  f->HalfLength = n / 2;
  f->Order = order;
  f->BufferSize = int32_t(piece);
  f->QueueSize = int32_t(queue);
  f->Window = fwHamming;
  try {
    f->Transform = FFTCreateComplex(order);
  } catch (...) {
    f->Transform = nullptr;
  }
  f->InQueue = static_cast<uint8_t*>(Unit.Allocator->Alloc(GMEM_FIXED, uint32_t(queue)));
  f->OutQueue = static_cast<uint8_t*>(Unit.Allocator->Alloc(GMEM_FIXED, uint32_t(queue)));
  if (!f->Transform || !f->InQueue || !f->OutQueue) {
    FFTFilterFree(f);
    return nullptr;
  }
  FFTFilterSetBand(f, 0, float(f->SampleRate) * 0.5f, 0);
  return f;
}

void FFTFilterFree(TFFTFilter*& Filter) {
  if (!Filter) return;
  TFFTFilter* f = Filter;
  Filter = nullptr;
  FFTFreeComplex(f->Transform);
  Unit.Allocator->Free(f->InQueue);
  Unit.Allocator->Free(f->OutQueue);
  f->~TFFTFilter();
  void* block = f;
  Unit.Allocator->Free(block);
}

void FFTFilterSetBand(TFFTFilter* Filter, float F1, float F2, float Gain) {
  if (!Filter || !std::isfinite(F1) || !std::isfinite(F2) || !std::isfinite(Gain)) return;
  const int32_t nyquist = Filter->SampleRate / 2;
  if (F1 >= float(nyquist)) F1 = float(nyquist - 1);
  if (F2 > float(nyquist)) F2 = float(nyquist);
  if (F1 > F2) std::swap(F1, F2);
  if (F1 == F2) F2 = F2 + 1;
  const float width = float(Filter->SampleRate) / float(Filter->Length);
  // Below 0 Hz there are no bins; the quotients are within the integers once clamped.
  const float first = std::max(F1 / width, 0.0f), last = std::max(F2 / width, 0.0f);
  FFTFilterSetBins(Filter, int32_t(std::min(first, float(Filter->HalfLength))),
                   int32_t(std::min(last, float(Filter->HalfLength))), Gain);
}

void FFTFilterSetBins(TFFTFilter* Filter, int32_t First, int32_t Last, float Gain) {
  if (!Filter || !std::isfinite(Gain)) return;
  First = std::max(First, 0);
  Last = std::min(Last, Filter->HalfLength);
  if (First > Last) return;
  const float gain = float(std::pow(10.0, (double(Gain) + 6) / 20));
  Filter->Lock.Acquire();
  float old[FFTFilterMaxLength + 2];
  std::memcpy(old, Filter->Gains, sizeof(old));
  for (int32_t i = First; i <= Last; ++i) Filter->Gains[i] = gain;
  if (Design(Filter))
    TakeResponse(Filter);
  else
    std::memcpy(Filter->Gains, old, sizeof(old));
  Filter->Lock.Release();
}

void FFTFilterSetWindow(TFFTFilter* Filter, int32_t Window) {
  if (!Filter) return;
  Filter->Lock.Acquire();
  const int32_t old = Filter->Window;
  Filter->Window = Window;
  if (Design(Filter))
    TakeResponse(Filter);
  else
    Filter->Window = old;
  Filter->Lock.Release();
}

void FFTFilterReset(TFFTFilter* Filter) {
  if (!Filter) return;
  Filter->InBytes = 0;
  Filter->OutBytes = 0;
  Filter->OutPhase = 0;
  for (TFFTFilterChannel& c : Filter->Channel) {
    std::memset(c.Block, 0, sizeof(c.Block));
    std::memset(c.Tail, 0, sizeof(c.Tail));
    std::memset(c.Delay, 0, sizeof(c.Delay));
  }
}

bool FFTFilterProcess(TFFTFilter* Filter, TMMChannel Mode, void* Buffer, int32_t Bytes) {
  if (!Filter || !Buffer || Bytes <= 0) return false;
  auto* p = static_cast<uint8_t*>(Buffer);
  bool clipped = false;
  while (Bytes > 0) {
    const int32_t piece = std::min(Bytes, Filter->BufferSize);
    clipped = ProcessPiece(Filter, Mode, p, piece) || clipped;
    p += piece;
    Bytes -= piece;
  }
  return clipped;
}
