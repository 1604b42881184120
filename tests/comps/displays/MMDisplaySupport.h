#pragma once
// Shared by the display tests: signals made in the test (sines at a peak level, DC,
// silence, noise) as blocks of 8- or 16-bit PCM of 1, 2 or 4 channels, and a recorder
// of notify events.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "comps/core/MMObjVisSupport.h"
#include "visual/MMDIBCv.h"
#include "wave/MMPCMSup.h"

namespace mmdisplaytest {

constexpr double Pi = 3.14159265358979323846;

// Zone colours of the level and spectrum tests that tell every state apart.
constexpr TColor Lit[3] = {0x0000FF, 0x00FF00, 0xFF0000};
constexpr TColor Unlit[3] = {0x000080, 0x008000, 0x800000};

// A display of kind T on Form, without its outer bevel, at the given bounds.
template <typename T>
T* PlaceDisplay(TForm* Form, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* D = new T(Form);
  D->Bevel()->SetBevelOuter(bvNone);
  D->SetParent(Form);
  D->SetBounds(X, Y, W, H);
  return D;
}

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

namespace mmdisplaytest {

// Whether the picture shows Text where Draw puts it: Draw renders the same text with
// the same call, font, colours and alignment into a scratch bitmap of the background
// Back; the box Box (in the drawing's coordinates, offset by Origin in the picture)
// must hold the same pixels. Returns an empty string on a match, else where it differs.
template <typename TDraw>
std::string TextDiffers(const mmwindows::TImage& Picture, TPoint Origin, TRect Box, TColor Back, TDraw&& Draw) {
  TBitmap Scratch;
  Scratch.SetPixelFormat(pf32bit);
  Scratch.SetSize(Box.right + 4, Box.bottom + 4);
  Scratch.Canvas()->Brush()->SetColor(Back);
  Scratch.Canvas()->FillRect(TRect{0, 0, Box.right + 4, Box.bottom + 4});
  Draw(Scratch.Canvas());
  int32_t Ink = 0;
  for (int32_t Y = Box.top; Y < Box.bottom; ++Y)
    for (int32_t X = Box.left; X < Box.right; ++X) {
      const uint32_t Want = vcltest::Rgb(Scratch.Canvas()->Pixels(X, Y));
      if (Want != vcltest::Rgb(Back)) ++Ink;
      const uint32_t Got = Picture.At(Origin.x + X, Origin.y + Y);
      if (Got != Want)
        return "pixel " + std::to_string(X) + "," + std::to_string(Y) + ": " + std::to_string(Got) + " instead of " +
               std::to_string(Want);
    }
  if (Ink == 0) return "the scratch text left no ink in the box";
  return "";
}

// Whether another thread takes the one DIB drawing lock at once: no frame was left open.
inline bool DrawingLockFree() {
  bool Free = false;
  std::thread T([&] {
    Free = DIBDrawingLock().TryEnter();
    if (Free) DIBDrawingLock().Leave();
  });
  T.join();
  return Free;
}

// A producer thread running Round(0), Round(1), … while the test's GUI thread changes the
// displays: it keeps at most RoundsPerPass rounds ahead of the passes the test reports with
// PassDone, so that neither thread starves the other of the displays' locks.
class TPacedProducer {
 public:
  TPacedProducer(int32_t RoundsPerPass, std::function<void(int32_t)> Round)
      : FThread([this, RoundsPerPass, Round = std::move(Round)] {
          for (int32_t R = 0; !FDone.load(); ++R) {
            while (R >= (FPass.load() + 1) * RoundsPerPass && !FDone.load()) std::this_thread::yield();
            Round(R);
            FRounds.store(R + 1);
          }
        }) {}
  ~TPacedProducer() { Stop(); }
  void PassDone(int32_t Pass) { FPass.store(Pass + 1); }
  int32_t Rounds() const { return FRounds.load(); }
  void Stop() {
    FDone.store(true);
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::atomic<bool> FDone{false};
  std::atomic<int32_t> FRounds{0};
  std::atomic<int32_t> FPass{0};
  std::thread FThread;  // last: starts once the counters exist
};

}  // namespace mmdisplaytest
