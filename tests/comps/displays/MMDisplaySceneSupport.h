#pragma once
// The scene of the displays' golden pictures: on a 200 x 110 form, a spectrum (bars), a
// spectrogram, an oscilloscope (connected lines), a level bar, a light organ and a meter,
// each fed the same sines once, without scales, texts or moving peaks, so that the
// picture depends on the drawing alone. Shared by the headless and Qt tests and the X11
// check.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MMDisplaySupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "displays/MMLevel.h"
#include "displays/MMLight.h"
#include "displays/MMMeter.h"
#include "displays/MMOscope.h"
#include "displays/MMSpGram.h"
#include "displays/MMSpectr.h"

namespace mmdisplayscene {

inline constexpr int32_t FormWidth = 200;
inline constexpr int32_t FormHeight = 110;

// Builds the scene on Form, shows it and feeds every display: 16-bit stereo at
// 44100 Hz, 1 kHz at −6 dBFS on the left, 5 kHz at −20 dBFS on the right. Bits is the
// depth of the spectrum, the oscilloscope and the level bar (8 or 24); the spectrogram and
// the light organ draw palette indexes and stay at 8.
inline void Build(TForm* Form, int32_t Bits = 8) {
  using namespace mmdisplaytest;
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(0, 0, FormWidth, FormHeight);
  Form->SetColor(TColor(0x303030));
  auto* Spectrum = mmdisplaytest::PlaceDisplay<TMMSpectrum>(Form, 0, 0, 96, 50);
  Spectrum->SetNumPeaks(0);
  Spectrum->SetKind(skBars);
  Spectrum->SetFFTLength(256);
  Spectrum->SetLogAmp(true);
  Spectrum->SetBitsPerPixel(Bits);
  auto* Gram = mmdisplaytest::PlaceDisplay<TMMSpectrogram>(Form, 100, 0, 100, 50);
  Gram->SetFFTLength(256);
  Gram->SetPaletteTyp(spHSV);
  auto* Scope = mmdisplaytest::PlaceDisplay<TMMOscope>(Form, 0, 54, 96, 40);
  Scope->SetKind(okConLines);
  Scope->SetBitsPerPixel(Bits);
  auto* Level = mmdisplaytest::PlaceDisplay<TMMLevel>(Form, 0, 98, 96, 10);
  Level->SetNumPeaks(0);
  Level->SetBitsPerPixel(Bits);
  auto* Light = mmdisplaytest::PlaceDisplay<TMMLight>(Form, 100, 54, 48, 54);
  Light->SetFFTLength(256);
  auto* Meter = mmdisplaytest::PlaceDisplay<TMMMeter>(Form, 150, 54, 50, 54);
  Meter->SetShowPeak(false);
  Form->Show();
  const WAVEFORMATEX F = Format(16, 2, 44100);
  Spectrum->SetPCMWaveFormat(&F);
  Gram->SetPCMWaveFormat(&F);
  Scope->SetPCMWaveFormat(&F);
  Level->SetPCMWaveFormat(&F);
  Light->SetPCMWaveFormat(&F);
  Meter->SetPCMWaveFormat(&F);
  // The paints the settings asked for come first: a paint starts the spectrogram afresh.
  vcltest::Pump();
  const auto B = Block(16, 2, 4096, {{Amplitude(-6), 1000.0 / 44100}, {Amplitude(-20), 5000.0 / 44100}});
  Spectrum->RefreshPCMData(B.data());
  for (int32_t I = 0; I < 60; ++I) Gram->RefreshPCMData(B.data());
  Scope->RefreshPCMData(B.data());
  Level->RefreshPCMData(B.data());
  Light->RefreshPCMData(B.data());
  Meter->RefreshPCMData(B.data());
}

// Pixels of the scene that its geometry decides: the form between the displays, the
// spectrum's bars of the two sines (bin f * 256 / 44100 of 128, over 96 columns) lit in
// their bottom row where the column between them is not, and the level bar's spots (1 pixel
// and 1 of space: 48) lit for the mono mix's peak, about -10.4 dBFS of the -35 dB shown
// (34 spots), dark in its colour of zone 2 up to 85 % and of zone 3 beyond.
inline std::vector<mmdibscene::TProbe> Probes() {
  const auto BarX = [](double Hz) { return int32_t(Hz * 256 / 44100 * 96 / 128); };
  // The peak of (left + right) / 2: 1 kHz at -6 dBFS and 5 kHz at -20 dBFS, in step.
  double Peak = 0;
  for (int32_t K = 0; K < 44100; ++K) {
    const double T = 2 * M_PI * 1000.0 * K / 44100;
    Peak =
        std::max(Peak, (mmdisplaytest::Amplitude(-6) * std::sin(T) + mmdisplaytest::Amplitude(-20) * std::sin(5 * T)) /
                           2 / 32768);
  }
  const int32_t Lit = int32_t(std::lround((35 + 20 * std::log10(Peak)) / 35 * 48));
  return {
      {"form right of the spectrum", 97, 25, 0x303030},
      {"form below the spectrum", 50, 52, 0x303030},
      {"form below the oscilloscope", 50, 96, 0x303030},
      {"form left of the light organ", 98, 80, 0x303030},
      {"form left of the meter", 149, 80, 0x303030},
      {"spectrum's 1 kHz bar", BarX(1000), 45, 0x00FFFF},
      {"spectrum's 5 kHz bar", BarX(5000), 45, 0x00FFFF},
      {"spectrum between the bars", (BarX(1000) + BarX(5000)) / 2, 45, 0x008080},
      {"level's first spot", 0, 103, 0x00FFFF},
      {"level's last lit spot", 2 * (Lit - 1), 103, 0x00FFFF},
      {"level's space", 2 * Lit - 1, 103, 0x000000},
      {"level's first dark spot", 2 * Lit, 103, 0x008080},
      {"level's zone 3", 2 * 44, 103, 0x800000},
  };
}

inline std::string GoldenName() { return "displays24.bmp"; }

// The kinds: on a 200 x 100 form, the six kinds of the spectrum (bars with falling peaks
// off) in a row of 32 x 24 controls, and below them the five kinds of the oscilloscope
// under each of its three effects, 40 x 20 each; all fed one block of the sines above.
inline void BuildKinds(TForm* Form) {
  using namespace mmdisplaytest;
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(0, 0, 200, 100);
  Form->SetColor(TColor(0x303030));
  std::vector<TMMSpectrum*> Spectra;
  std::vector<TMMOscope*> Scopes;
  for (int32_t K = 0; K < 6; ++K) {
    auto* S = mmdisplaytest::PlaceDisplay<TMMSpectrum>(Form, K * 33, 0, 32, 24);
    S->SetNumPeaks(0);
    S->SetFFTLength(64);
    S->SetLogAmp(true);
    S->SetKind(TMMSpectrumKind(K));
    Spectra.push_back(S);
  }
  for (int32_t E = 0; E < 3; ++E)
    for (int32_t K = 0; K < 5; ++K) {
      auto* O = mmdisplaytest::PlaceDisplay<TMMOscope>(Form, K * 40, 26 + E * 24, 39, 23);
      O->SetKind(TMMOscopeKind(K));
      O->SetEffect(TMMOscopeEffect(E));
      Scopes.push_back(O);
    }
  Form->Show();
  const WAVEFORMATEX F = Format(16, 2, 44100);
  for (auto* S : Spectra) S->SetPCMWaveFormat(&F);
  for (auto* O : Scopes) O->SetPCMWaveFormat(&F);
  vcltest::Pump();
  const auto B = Block(16, 2, 4096, {{Amplitude(-6), 1000.0 / 44100}, {Amplitude(-20), 5000.0 / 44100}});
  for (auto* S : Spectra) S->RefreshPCMData(B.data());
  for (auto* O : Scopes) O->RefreshPCMData(B.data());
}

// Pixels of the kinds that their geometry decides: the form between the controls, and
// each row's first oscilloscope black in its top-left corner.
inline std::vector<mmdibscene::TProbe> KindsProbes() {
  std::vector<mmdibscene::TProbe> P = {
      {"form right of the first spectrum", 32, 10, 0x303030},
      {"form right of the second spectrum", 65, 10, 0x303030},
      {"form below the spectra", 10, 25, 0x303030},
      {"form right of the first oscilloscope", 39, 40, 0x303030},
      {"form right of the fourth oscilloscope", 159, 70, 0x303030},
  };
  for (int32_t E = 0; E < 3; ++E) {
    P.push_back({"form below an oscilloscope row", 10, 26 + E * 24 + 23, 0x303030});
    P.push_back({"oscilloscope's corner", 1 + E * 40, 27 + E * 24, 0x000000});
  }
  return P;
}

inline std::string KindsGoldenName() { return "displaykinds24.bmp"; }

// Where two pictures differ beyond Tolerance in any colour channel, as text; empty when
// at most MaxOff pixels do.
inline std::string Difference(const mmwindows::TImage& A, const mmwindows::TImage& B, int32_t Tolerance,
                              int32_t MaxOff) {
  if (A.Width != B.Width || A.Height != B.Height)
    return "sizes " + std::to_string(A.Width) + "x" + std::to_string(A.Height) + " and " + std::to_string(B.Width) +
           "x" + std::to_string(B.Height);
  int32_t Off = 0;
  std::string First;
  for (int32_t Y = 0; Y < A.Height; ++Y)
    for (int32_t X = 0; X < A.Width; ++X) {
      const uint32_t P = A.At(X, Y), Q = B.At(X, Y);
      int32_t D = 0;
      for (int32_t Shift : {0, 8, 16})
        D = std::max(D, std::abs(int32_t((P >> Shift) & 0xFF) - int32_t((Q >> Shift) & 0xFF)));
      if (D <= Tolerance) continue;
      if (First.empty()) {
        char Text[96];
        std::snprintf(Text, sizeof Text, "(%d, %d): %06X and %06X", X, Y, P, Q);
        First = Text;
      }
      ++Off;
    }
  if (Off <= MaxOff) return {};
  return std::to_string(Off) + " pixels differ, the first at " + First;
}

}  // namespace mmdisplayscene
