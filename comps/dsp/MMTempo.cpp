#include "MMTempo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t SearchWindow = 900;

int32_t Nint(double X) { return int32_t(std::nearbyint(X)); }

int32_t WholeFrames(const TMMTempoState* State, int32_t Bytes) {
  const int32_t align = State->Format.nBlockAlign;
  return Bytes / align * align;
}

// One segment of F source frames with G frames to remove or to add, written to Out.
// Channels samples a frame; returns the frames written (F − G or F + G).
template <int Channels>
int32_t Segment(const int16_t* X, int32_t F, int32_t G, bool Remove, int16_t* Out) {
  const int32_t made = Remove ? F - G : F + G;
  if (F < 2 * G) {
    // Too short for a splice window: the segment as it is, cut or lengthened by
    // repeating its last frame (silence when there is none).
    const int32_t copy = std::min(F, made);
    std::memcpy(Out, X, size_t(copy) * Channels * 2);
    for (int32_t i = copy; i < made; ++i)
      for (int c = 0; c < Channels; ++c)
        Out[size_t(i) * Channels + size_t(c)] = F > 0 ? X[size_t(F - 1) * Channels + size_t(c)] : 0;
    return made;
  }
  auto level = [X](int32_t i) {
    int32_t s = 0;
    for (int c = 0; c < Channels; ++c) s += std::abs(int32_t(X[size_t(i) * Channels + size_t(c)]));
    return int64_t(s);
  };
  // The quietest 2G frames, the earliest on ties, by a sliding sum.
  int32_t m = 0;
  if (F > 2 * G && G > 0) {
    int64_t sum = 0;
    for (int32_t i = 0; i < 2 * G; ++i) sum += level(i);
    int64_t best = sum;
    for (int32_t j = 1; j <= F - 2 * G; ++j) {
      sum += level(j + 2 * G - 1) - level(j - 1);
      if (sum < best) best = sum, m = j;
    }
  }
  auto frames = [&](int32_t From, int32_t Count, int16_t*& To) {
    if (Count <= 0) return;
    std::memcpy(To, X + size_t(From) * Channels, size_t(Count) * Channels * 2);
    To += size_t(Count) * Channels;
  };
  int16_t* o = Out;
  // The fade runs from the first sample to the second: a from, b to.
  auto fade = [&](int32_t A, int32_t B) {
    for (int32_t t = 0; t < G; ++t)
      for (int c = 0; c < Channels; ++c)
        *o++ = int16_t((int32_t(X[size_t(A + t) * Channels + size_t(c)]) * (G - t) +
                        int32_t(X[size_t(B + t) * Channels + size_t(c)]) * t) /
                       G);
  };
  if (Remove) {
    frames(0, m, o);
    fade(m, m + G);
    frames(m + 2 * G, F - m - 2 * G, o);
  } else {
    frames(0, m + G, o);
    fade(m + G, m);
    frames(m + G, F - m - G, o);
  }
  return made;
}

template <int Channels>
void Stretch(const int16_t* Source, int16_t* Dest, int32_t I, int32_t O) {
  int32_t d = std::abs(I - O);
  int32_t k = d / SearchWindow + 1;
  int32_t e = I;
  const bool remove = O < I;
  while (k > 0) {
    const int32_t f = e / k, g = d / k;
    const int32_t made = Segment<Channels>(Source, f, g, remove, Dest);
    Source += size_t(f) * Channels;
    Dest += size_t(made) * Channels;
    --k;
    e -= f;
    d -= g;
  }
}

}  // namespace

TMMTempoState* TempoCreate(const WAVEFORMATEX* Format) {
  if (!Format || Format->wFormatTag != WAVE_FORMAT_PCM || Format->wBitsPerSample != 16 || Format->nChannels < 1 ||
      Format->nChannels > 2 || Format->nBlockAlign != Format->nChannels * 2)
    return nullptr;
  auto* state = new TMMTempoState{};
  state->Tempo = 0;
  state->Window = SearchWindow;
  state->Format = *Format;
  state->Format.cbSize = 0;
  return state;
}

void TempoFree(TMMTempoState*& State) {
  delete State;
  State = nullptr;
}

void TempoSetTempo(TMMTempoState* State, double Tempo) {
  if (!State) return;
  if (!std::isfinite(Tempo)) Tempo = 0;
  State->Tempo = std::min(std::max(Tempo, -16.0), 16.0);
  State->Carry = 0;
}

int32_t TempoOutputSize(TMMTempoState* State, int32_t Bytes) {
  if (!State) return Bytes;
  int32_t result = 0;
  if (Bytes > 0) {
    // What whole frames leave over is carried into the next call, so that a title
    // read in blocks lasts the time the tempo gives. Dropped, it would bend the tempo by up
    // to a frame a block (0.1 % with blocks of 1024 frames), enough for a title matched to
    // another's beat to drift audibly from it within a minute.
    const double exact = Bytes * (State->Tempo + 100) * 0.01 + State->Carry;
    result = std::min(WholeFrames(State, Nint(exact)), TempoMaxOutputSize(State, Bytes));
    State->Carry = exact - result;
  }
  State->LastRequest = Bytes;
  State->LastResult = result;
  return result;
}

int32_t TempoMaxOutputSize(TMMTempoState* State, int32_t Bytes) {
  if (!State) return Bytes;
  // One frame more than 116 %: room for the remainder TempoOutputSize carries. Without it a
  // title at the highest tempo would be cut to 116 % of each block, and the carried
  // remainder would only grow.
  return Bytes > 0 ? WholeFrames(State, Nint(Bytes * 116 * 0.01)) + State->Format.nBlockAlign : 0;
}

int32_t TempoProcess(TMMTempoState* State, const void* Source, void* Dest, int32_t Bytes) {
  if (Bytes <= 0) return 0;
  if (!State || State->Tempo == 0) {
    std::memmove(Dest, Source, size_t(Bytes));
    return Bytes;
  }
  // Whole frames only: a partial frame at the end is left alone.
  const int32_t align = State->Format.nBlockAlign;
  const int32_t in = Bytes / align;
  const int32_t out =
      Bytes == State->LastResult ? std::max(State->LastRequest, 0) / align : Nint(in * 100.0 / (State->Tempo + 100));
  if (State->Format.nChannels == 1)
    Stretch<1>(static_cast<const int16_t*>(Source), static_cast<int16_t*>(Dest), in, out);
  else
    Stretch<2>(static_cast<const int16_t*>(Source), static_cast<int16_t*>(Dest), in, out);
  return out * align;
}
