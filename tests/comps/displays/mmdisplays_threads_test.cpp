// The six PCM displays fed from two producer threads while the GUI thread paints,
// resizes, changes the analysis settings and runs readouts, and the shared timer moves
// the peaks (thread sanitizer, headless presentation). The work is a fixed number of
// rounds on small controls, so the run stays short under the sanitizer; each display
// still meets every kind of concurrent call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MMDisplaySupport.h"
#include "displays/MMLevel.h"
#include "displays/MMLight.h"
#include "displays/MMMeter.h"
#include "displays/MMOscope.h"
#include "displays/MMSpGram.h"
#include "displays/MMSpectr.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;

namespace {

// The largest block any display here asks for: 4096 points of four 16-bit channels is
// 32 KB; the producers hand over more so that a size changed by the GUI between two
// calls never reads past the block.
constexpr int32_t BlockBytes = 1 << 16;
constexpr int32_t Rounds = 200;

class DisplaysThreads : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
};

TEST_F(DisplaysThreads, TwoProducersAndThePaintingWindow) {
  Form->SetBounds(0, 0, 400, 300);
  auto* Spectrum = PlaceDisplay<TMMSpectrum>(Form, 0, 0, 128, 64);
  auto* Gram = PlaceDisplay<TMMSpectrogram>(Form, 130, 0, 128, 64);
  auto* Scope = PlaceDisplay<TMMOscope>(Form, 260, 0, 128, 64);
  auto* Level = PlaceDisplay<TMMLevel>(Form, 0, 70, 128, 16);
  auto* Meter = PlaceDisplay<TMMMeter>(Form, 130, 70, 128, 80);
  auto* Light = PlaceDisplay<TMMLight>(Form, 260, 70, 128, 64);
  Gram->SetScroll(true);
  Gram->SetAccelerate(true);
  Scope->SetScroll(true);
  Spectrum->SetKind(skBars);
  Spectrum->SetNumPeaks(1);
  const WAVEFORMATEX F = Format(16, 2, 44100);
  Spectrum->SetPCMWaveFormat(&F);
  Gram->SetPCMWaveFormat(&F);
  Scope->SetPCMWaveFormat(&F);
  Level->SetPCMWaveFormat(&F);
  Meter->SetPCMWaveFormat(&F);
  Light->SetPCMWaveFormat(&F);
  vcltest::Pump();

  // Full-scale noise: every column high, every peak moving.
  const std::vector<uint8_t> Data = Noise(BlockBytes, 19);
  std::atomic<int32_t> Running{2};
  auto Producer = [&](std::vector<std::function<void()>> Feeds, std::vector<std::function<void()>> Resets) {
    for (int32_t R = 0; R < Rounds; ++R) {
      for (auto& Feed : Feeds) Feed();
      if (R % 16 == 15)
        for (auto& Reset : Resets) Reset();
    }
    Running.fetch_sub(1);
  };
  const void* Block = Data.data();
  std::thread A(
      Producer,
      std::vector<std::function<void()>>{[&] { Spectrum->RefreshPCMData(Block); }, [&] { Gram->RefreshPCMData(Block); },
                                         [&] { Scope->RefreshPCMData(Block); }},
      std::vector<std::function<void()>>{[&] { Spectrum->ResetData(); }, [&] { Scope->ResetData(); }});
  std::thread B(
      Producer,
      std::vector<std::function<void()>>{[&] { Level->RefreshPCMData(Block); }, [&] { Meter->RefreshPCMData(Block); },
                                         [&] { Light->RefreshPCMData(Block); }},
      std::vector<std::function<void()>>{[&] { Level->ResetData(); }, [&] { Meter->ResetData(); },
                                         [&] { Gram->ResetData(); }});

  // The GUI thread: one change of each kind per pass, a readout held across passes, and
  // a picture of the window.
  const int32_t Lengths[] = {128, 1024, 256, 4096, 512};
  const int32_t Rates[] = {44100, 22050, 8000, 48000};
  int32_t Pass = 0;
  while (Running.load() > 0) {
    const int32_t P = Pass++;
    Spectrum->SetFFTLength(Lengths[P % 5]);
    Gram->SetFFTLength(Lengths[(P + 1) % 5]);
    Light->SetFFTLength(Lengths[(P + 2) % 5]);
    Scope->SetFFTLength(Lengths[(P + 3) % 5]);
    Spectrum->SetSampleRate(Rates[P % 4]);
    Gram->SetSampleRate(Rates[(P + 1) % 4]);
    Scope->SetSampleRate(Rates[(P + 2) % 4]);
    Spectrum->SetKind(TMMSpectrumKind(P % 6));
    Scope->SetKind(TMMOscopeKind(P % 5));
    Light->SetKind(TMMLightKind(P % 2));
    Gram->SetDrawScale(P % 3 == 0);
    Scope->SetDrawAmpScale(P % 4 == 0);
    const int32_t Grow = (P % 3) * 16;
    Spectrum->SetBounds(0, 0, 128 + Grow, 64 + Grow / 2);
    Scope->SetBounds(260, 0, 128 - Grow / 2, 64 + Grow);
    Level->SetKind(TMMLevelKind(P % 2));
    Level->SetBounds(0, 70 + Grow, 128, 16);
    // The bar's and the meter's measuring and drawing settings (blocks stay within BlockBytes).
    Level->SetSamples(50 + (P % 4) * 300);
    Level->SetLogAmp(P % 2 == 0);
    Level->SetSpotWidth(1 + P % 3);
    Level->SetDCOffsetL(P % 7);
    Meter->SetSamples(50 + (P % 3) * 200);
    Meter->SetScaleAngle(45 + (P % 4) * 45);
    Meter->SetCaption(P % 2 ? "dB" : "VU");
    Meter->SetDCOffsetR(P % 5);
    Meter->SetBounds(130, 70, 128 + Grow, 80);
    // A readout on the spectrum and one on the scope, moved and ended in turn.
    const LPARAM At = LPARAM((20 + P % 40) | (30 << 16));
    switch (P % 3) {
      case 0:
        Spectrum->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At);
        Scope->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At);
        break;
      case 1:
        Spectrum->Perform(WM_MOUSEMOVE, MK_LBUTTON, At);
        Scope->Perform(WM_MOUSEMOVE, MK_LBUTTON, At);
        break;
      default:
        Spectrum->Perform(WM_LBUTTONUP, 0, At);
        Scope->Perform(WM_LBUTTONUP, 0, At);
        break;
    }
    Form->Repaint();
    vcltest::Pump();
    (void)Picture();
  }
  A.join();
  B.join();
  Spectrum->Perform(WM_LBUTTONUP, 0, 0);
  Scope->Perform(WM_LBUTTONUP, 0, 0);
  vcltest::Pump();
  EXPECT_GT(Pass, 0);

  EXPECT_TRUE(DrawingLockFree());
}

}  // namespace
