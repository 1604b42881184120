#pragma once
// The player's visual area in each of its modes, fed with fixed data: the level meters at
// two levels, the spectrum and the oscilloscope with a chord of three tones on bins of the
// spectrum's 1024-point transform (44.1 kHz, 16-bit stereo). The pictures of modes -1 to 6,
// cut from the window and stacked top to bottom, are one golden picture for the headless
// and the Qt presentation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "layouts/PlayerLayout.h"
#include "platform/vcl/PictureSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "player/SevranoPlayer.h"
#include "win/Windows.h"
#include "winmm/MMSystem.h"

namespace playervisuals {

inline constexpr const char* GoldenName = "playervisuals.bmp";
inline constexpr int32_t FirstMode = -1, LastMode = 6;
// The chord's bins: about 431 Hz, 3 kHz and 16 kHz.
inline constexpr int32_t ChordBins[3] = {10, 70, 372};

// The window's part that the modes draw: the visual area, which the title line shares.
inline TRect VisualArea() {
  const TPlayerLayoutEntry* A = PlayerLayoutEntry("imageVisual1");
  return TRect{A->Left, A->Top, A->Left + A->Width, A->Top + A->Height};
}

// The chord (or silence), Bytes long, in 16-bit stereo frames.
inline std::vector<int16_t> Chord(int32_t Bytes, bool Silent) {
  std::vector<int16_t> Samples(size_t(std::max(Bytes, 0)) / 2 + 2, 0);
  for (size_t I = 0; !Silent && I + 1 < Samples.size(); I += 2) {
    const double T = double(I / 2) / 44100.0;
    const double F = 44100.0 / 1024;
    const double V = 9000 * std::sin(2 * M_PI * ChordBins[0] * F * T) +
                     6000 * std::sin(2 * M_PI * ChordBins[1] * F * T) +
                     6000 * std::sin(2 * M_PI * ChordBins[2] * F * T);
    Samples[I] = Samples[I + 1] = int16_t(std::lround(V));
  }
  return Samples;
}

// Shows a mode and feeds the displays it shows (with silence and no level when Silent).
inline void ShowMode(SevranoPlayer::TMainForm* Form, int32_t Mode, bool Silent) {
  SevranoPlayer::TPlayerDeck& D = Form->Deck();
  Form->SetVisualMode(Mode);
  Form->ApplyVisualMode();
  D.LevelL->ResetData();
  D.LevelR->ResetData();
  D.LevelL->UpdateLevel(Silent ? 0 : 24000);
  D.LevelR->UpdateLevel(Silent ? 0 : 6000);
  D.Spectrum->ResetData();
  D.Oscope->ResetData();
  WAVEFORMATEX Format{};
  Format.wFormatTag = WAVE_FORMAT_PCM;
  Format.nChannels = 2;
  Format.nSamplesPerSec = 44100;
  Format.wBitsPerSample = 16;
  Format.nBlockAlign = 4;
  Format.nAvgBytesPerSec = 44100 * 4;
  D.Spectrum->SetPCMWaveFormat(&Format);
  D.Oscope->SetPCMWaveFormat(&Format);
  if (D.Spectrum->Visible())
    D.Spectrum->RefreshPCMData(static_cast<const void*>(Chord(D.Spectrum->DataSize(), Silent).data()));
  if (D.Oscope->Visible())
    D.Oscope->RefreshPCMData(static_cast<const void*>(Chord(D.Oscope->DataSize(), Silent).data()));
}

// A piece of a picture.
inline mmwindows::TImage Cut(const mmwindows::TImage& From, const TRect& R) {
  mmwindows::TImage Piece;
  Piece.Width = R.right - R.left;
  Piece.Height = R.bottom - R.top;
  for (int32_t Y = R.top; Y < R.bottom; ++Y)
    for (int32_t X = R.left; X < R.right; ++X) Piece.Pixels.push_back(From.At(X, Y));
  return Piece;
}

// The visual area of every mode, stacked; Capture gives the window's picture.
template <typename TCapture>
mmwindows::TImage ModesPicture(SevranoPlayer::TMainForm* Form, TCapture Capture, bool Silent = false) {
  const TRect Area = VisualArea();
  mmwindows::TImage All;
  All.Width = Area.right - Area.left;
  for (int32_t Mode = FirstMode; Mode <= LastMode; ++Mode) {
    ShowMode(Form, Mode, Silent);
    const mmwindows::TImage Piece = Cut(Capture(), Area);
    All.Pixels.insert(All.Pixels.end(), Piece.Pixels.begin(), Piece.Pixels.end());
    All.Height += Piece.Height;
  }
  return All;
}

// A picture against a golden in tests/data, the visual modes' by default (or, with
// MM_REGENERATE_GOLDEN set, written as it); an empty text when they are equal.
inline std::string AgainstGolden(const mmwindows::TImage& Picture, const std::string& Name = GoldenName) {
  const char* Data = std::getenv("MM_TEST_DATA");
  if (!Data) return "MM_TEST_DATA names tests/data (ctest sets it)";
  const std::string Path = std::string(Data) + "/" + Name;
  if (std::getenv("MM_REGENERATE_GOLDEN")) {
    vcltest::SavePicture(Picture, Path);
    return "";
  }
  return vcltest::Difference(Picture, vcltest::LoadPicture(Path));
}

// The area of one mode in the stacked picture.
inline mmwindows::TImage ModeOf(const mmwindows::TImage& All, int32_t Mode) {
  const int32_t H = All.Height / (LastMode - FirstMode + 1);
  return Cut(All, TRect{0, (Mode - FirstMode) * H, All.Width, (Mode - FirstMode + 1) * H});
}

}  // namespace playervisuals
