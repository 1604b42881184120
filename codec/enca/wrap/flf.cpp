#include "flf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../mathlib/fft.h"

int32_t flfChunkBufInit(flfChunkBuf* o, double Ratio, int32_t Channels, double Fc, int32_t N, double Beta,
                        bool PassThrough) {
  if (!o) return 5;
  std::memset(o, 0, sizeof *o);
  if (Channels < 1 || Channels > 2) return 5;
  o->Channels = Channels;
  o->Ratio = Ratio;
  o->PassThrough = PassThrough;
  if (PassThrough) {
    o->Self = o;
    return 0;
  }
  if (!(Fc <= 1)) return 3;
  if (!(Fc * 262144.0 >= 1)) return 2;
  if (N < 1 || N > 1000 || !(Ratio > 0) || !std::isfinite(Beta)) return 2;
  o->PhaseStep = int32_t(Fc * 262144.0);
  o->Fc = o->PhaseStep / 262144.0;
  o->TableLength = N * 512;
  std::vector<double> h(size_t(o->TableLength) + 1);
  DesignWindowedSinc(h.data(), o->TableLength, 0.5, Beta, 512);
  h[size_t(o->TableLength)] = 0;
  o->Table = static_cast<float*>(std::malloc(sizeof(float) * 2 * size_t(o->TableLength)));
  if (!o->Table) return 1;
  for (int32_t i = 0; i < o->TableLength; ++i) {
    const double slope = i + 1 < o->TableLength ? 0.99 * o->Fc * (h[size_t(i) + 1] - h[size_t(i)]) * 512 : 0.0;
    const double value = 0.99 * o->Fc * h[size_t(i)] - (i / 512.0) * slope;
    o->Table[2 * i] = float(value);
    o->Table[2 * i + 1] = float(slope);
  }
  o->HalfSpan = N / o->Fc;
  o->Span = int32_t(2 * N / o->Fc);
  o->HalfSpanM1 = int32_t(N / o->Fc - 1);
  o->HistCapacity = 2 * Channels * o->Span;
  o->History = static_cast<float*>(std::calloc(size_t(o->HistCapacity), sizeof(float)));
  if (!o->History) {
    std::free(o->Table);
    o->Table = nullptr;
    return 1;
  }
  // The history starts with 2 h silent samples, so that the whole left wing of the first
  // output lies in silence. Centred h samples before the first input sample, the output
  // would lag by h x t output samples, a fraction more than the whole d = int(h x t) that
  // the encoder reports as the resampler's delay: the first output is centred d / t input
  // samples before the first input sample instead, so that the lag is exactly d.
  o->HistFill = Channels * 2 * o->HalfSpanM1;
  const double start = o->HalfSpanM1 - std::floor(o->HalfSpanM1 * Ratio) / Ratio;
  o->ReadIndex = int32_t(start);
  o->Pos = start - o->ReadIndex;
  o->Self = o;
  return 0;
}

namespace {

// One output sample frame at fractional position f around history frame x0: the left wing
// x[0], x[-1], ... from filter position fc x f, the right wing x[1], x[2], ... from
// fc x (1 - f), each tap's coefficient interpolated from the table by fixed-point phase.
void Interpolate(const flfChunkBuf* o, int32_t x0, double f, float* out) {
  const int32_t ch = o->Channels;
  const float* table = o->Table;
  const int32_t limit = o->TableLength << 9;  // phase bound
  const int32_t step = o->PhaseStep;
  int32_t leftTaps = int32_t(o->HalfSpan - f);
  int32_t rightTaps = int32_t(o->HalfSpan + f) - 1;
  const int32_t leftPhase = int32_t(o->Fc * f * 262144.0);
  const int32_t rightPhase = int32_t(o->Fc * (1 - f) * 262144.0);
  // Taps whose phase would leave the table contribute nothing.
  if (leftTaps > 0 && leftPhase + int64_t(leftTaps - 1) * step >= limit) leftTaps = (limit - 1 - leftPhase) / step + 1;
  if (rightTaps > 0 && rightPhase + int64_t(rightTaps - 1) * step >= limit)
    rightTaps = (limit - 1 - rightPhase) / step + 1;
  float acc0 = 0, acc1 = 0;
  const float* h = o->History;
  int32_t phase = leftPhase;
  if (ch == 1) {
    for (int32_t j = 0; j < leftTaps; ++j, phase += step) {
      const int32_t idx = phase >> 9;
      acc0 += h[x0 - j] * (table[2 * idx] + table[2 * idx + 1] * float(phase) * (1.0f / 262144.0f));
    }
    phase = rightPhase;
    for (int32_t j = 1; j <= rightTaps; ++j, phase += step) {
      const int32_t idx = phase >> 9;
      acc0 += h[x0 + j] * (table[2 * idx] + table[2 * idx + 1] * float(phase) * (1.0f / 262144.0f));
    }
    out[0] = acc0;
    return;
  }
  for (int32_t j = 0; j < leftTaps; ++j, phase += step) {
    const int32_t idx = phase >> 9;
    const float c = table[2 * idx] + table[2 * idx + 1] * float(phase) * (1.0f / 262144.0f);
    acc0 += h[2 * (x0 - j)] * c;
    acc1 += h[2 * (x0 - j) + 1] * c;
  }
  phase = rightPhase;
  for (int32_t j = 1; j <= rightTaps; ++j, phase += step) {
    const int32_t idx = phase >> 9;
    const float c = table[2 * idx] + table[2 * idx + 1] * float(phase) * (1.0f / 262144.0f);
    acc0 += h[2 * (x0 + j)] * c;
    acc1 += h[2 * (x0 + j) + 1] * c;
  }
  out[0] = acc0;
  out[1] = acc1;
}

}  // namespace

int32_t flfChunkBufProcess(flfChunkBuf* o, const float* Input, int32_t InputFrames, float* Output,
                           int32_t OutputFrames) {
  if (!o || o->Self != o || !Output || OutputFrames <= 0) return 2;
  if (!Input) InputFrames = 0;
  const int32_t ch = o->Channels;
  if (o->PassThrough) {
    const int32_t n = std::min(InputFrames - o->InPos, OutputFrames - o->OutFill);
    if (n > 0) {
      std::memcpy(Output + size_t(o->OutFill) * size_t(ch), Input + size_t(o->InPos) * size_t(ch),
                  sizeof(float) * size_t(n) * size_t(ch));
      o->InPos += n;
      o->OutFill += n;
    }
    if (o->OutFill == OutputFrames) {
      o->OutFill = 0;
      return 1;
    }
    o->InPos = 0;
    return 2;
  }
  const bool flush = InputFrames == 0;
  for (;;) {
    while (o->HistFill / ch - o->ReadIndex >= o->Span && o->OutFill < OutputFrames) {
      Interpolate(o, o->ReadIndex + o->HalfSpanM1, o->Pos, Output + size_t(o->OutFill) * size_t(ch));
      ++o->OutFill;
      o->Pos += 1 / o->Ratio;
      const int32_t step = int32_t(o->Pos);
      o->Pos -= step;
      o->ReadIndex += step;
    }
    if (o->OutFill == OutputFrames) {
      o->OutFill = 0;
      return 1;
    }
    if (o->InPos >= InputFrames) {
      if (o->EndOfInput) {
        // The rest of the output is silence; the pending count tells what the tail held.
        std::memset(Output + size_t(o->OutFill) * size_t(ch), 0,
                    sizeof(float) * size_t(OutputFrames - o->OutFill) * size_t(ch));
        o->InPos = 0;
        return 2;
      }
      if (!flush) {
        o->InPos = 0;
        return 2;
      }
    }
    // Move the unread history to the front and append input, or zeros at the end.
    const int32_t keep = o->HistFill - o->ReadIndex * ch;
    std::memmove(o->History, o->History + size_t(o->ReadIndex) * size_t(ch), sizeof(float) * size_t(std::max(0, keep)));
    o->HistFill = std::max(0, keep);
    o->ReadIndex = 0;
    if (flush) {
      std::memset(o->History + o->HistFill, 0, sizeof(float) * size_t(o->HistCapacity - o->HistFill));
      o->HistFill = o->HistCapacity;
      o->EndOfInput = true;
      continue;
    }
    const int32_t n = std::min((o->HistCapacity - o->HistFill) / ch, InputFrames - o->InPos);
    std::memcpy(o->History + o->HistFill, Input + size_t(o->InPos) * size_t(ch),
                sizeof(float) * size_t(n) * size_t(ch));
    o->HistFill += n * ch;
    o->InPos += n;
  }
}

int32_t flfChunkBufPending(const flfChunkBuf* o) { return o && o->Self == o ? o->OutFill : 0; }

void flfChunkBufReset(flfChunkBuf* o) {
  if (o && o->Self == o) o->OutFill = 0;
}

void flfChunkBufFree(flfChunkBuf* o) {
  if (!o || o->Self != o) return;
  std::free(o->Table);
  std::free(o->History);
  o->Table = nullptr;
  o->History = nullptr;
  o->Self = nullptr;
}

TimeStamp* CreateTimeStamp() {
  TimeStamp* t = static_cast<TimeStamp*>(std::calloc(1, sizeof(TimeStamp)));
  if (!t) return nullptr;
  t->Bytes[0] = 3;
  t->Bytes[1] = 2;
  return t;
}

void AdvanceTimeStamp(TimeStamp* t, int32_t Samples, double Rate) {
  if (!t || !(Rate > 0)) return;
  t->Seconds += Samples / Rate;
  double c = std::floor(t->Seconds * 90000.0);
  for (int32_t i = 0; i < 4; ++i) {
    t->Bytes[2 + i] = uint8_t(std::fmod(c, 256.0));
    c = std::floor(c / 256.0);
  }
  t->Bytes[6] = uint8_t(std::fmod(c, 2.0));
}

void CopyTimeStamp(const TimeStamp* t, uint8_t* Out) {
  if (t && Out) std::memcpy(Out, t->Bytes, 7);
}

void DeleteTimeStamp(TimeStamp* t) { std::free(t); }
