#pragma once
// Shared by the display tests: signals made in the test (sines at a peak level, DC,
// silence, noise) as blocks of 8- or 16-bit PCM of 1, 2 or 4 channels, and a recorder
// of notify events.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "MMObjVisSupport.h"
#include "MMPCMSup.h"

namespace mmdisplaytest {

constexpr double Pi = 3.14159265358979323846;

// The peak amplitude of a level in dB below full scale (32767).
inline double Amplitude(double DB) { return 32767 * std::pow(10.0, DB / 20); }

// One channel's signal: a sine of Amp at Freq (cycles per sample) and phase, plus DC.
struct TTone {
  double Amp = 0;
  double Freq = 0;
  double Dc = 0;
  double Phase = 0;
  double At(int32_t I) const { return Dc + Amp * std::sin(2 * Pi * Freq * I + Phase); }
};

// Frames of Channels channels; channel c plays Tones[c] (the last tone for the rest).
// 16-bit values are rounded and clamped to −32768 … 32767; 8-bit ones are 128 +
// round(value / 256), clamped to 0 … 255.
inline std::vector<uint8_t> Block(int32_t Bits, int32_t Channels, int32_t Frames, const std::vector<TTone>& Tones) {
  std::vector<uint8_t> B(size_t(Frames) * Channels * (Bits / 8));
  for (int32_t I = 0; I < Frames; ++I)
    for (int32_t C = 0; C < Channels; ++C) {
      const TTone& T = Tones[size_t(std::min<int32_t>(C, int32_t(Tones.size()) - 1))];
      const size_t K = size_t(I) * Channels + C;
      if (Bits == 16) {
        const int16_t V = int16_t(std::clamp(std::lround(T.At(I)), -32768L, 32767L));
        std::memcpy(&B[2 * K], &V, 2);
      } else {
        B[K] = uint8_t(std::clamp(128 + std::lround(T.At(I) / 256), 0L, 255L));
      }
    }
  return B;
}

// The sample of a block as the displays read it (8-bit: the unsigned byte).
inline int32_t SampleAt(const std::vector<uint8_t>& B, int32_t Bits, int32_t Channels, int32_t Frame, int32_t C) {
  const size_t K = size_t(Frame) * Channels + C;
  if (Bits == 8) return B[K];
  int16_t V;
  std::memcpy(&V, &B[2 * K], 2);
  return V;
}

inline std::vector<uint8_t> Noise(int32_t Bytes, uint32_t Seed) {
  std::mt19937 G(Seed);
  std::vector<uint8_t> B(static_cast<size_t>(Bytes));
  for (uint8_t& X : B) X = uint8_t(G());
  return B;
}

inline WAVEFORMATEX Format(int32_t Bits, int32_t Channels, int32_t Rate) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, Bits, Channels, Rate);
  return F;
}

// Counts the calls of a notify event.
struct TEvents {
  int32_t Calls = 0;
  void Fire(TObject*) { ++Calls; }
  TNotifyEvent Handler() { return TNotifyEvent(this, &TEvents::Fire); }
};

}  // namespace mmdisplaytest
