// A seeded fuzz of the six displays: random sequences of sizes, bevels, scales, analysis
// settings, formats, kinds, scroll and accelerate, bit depths, interleaved with blocks of
// random bytes, paints, readout and selection mouse messages and resets. Errors the
// displays raise for a value are fine; a crash, a sanitizer report or a drawing lock left
// taken is not.
#include <gtest/gtest.h>

#include <functional>
#include <random>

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

// Drives one instance of each display through a seeded run of random actions on a headless form.
// Each step picks a display and an action, and a VCL Exception raised by a setter is counted and
// passed over. After each step the sizes the displays ask for are held against the one shared data
// block, since the refresh calls get a bare pointer and no length. Once the steps are done, the
// mouse button is released, pending messages are handled and the drawing lock is tried from
// another thread.
class DisplaysFuzz : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    // Holds the largest display at its furthest offset: 50 + 1100 = 1150 wide and 30 + 650 = 680
    // high.
    Form->SetBounds(0, 0, 1200, 700);
  }
};

TEST_F(DisplaysFuzz, RandomSettingSequences) {
  // The fixed seed makes a failing run repeatable with the same build. Each Pick draws from this
  // one generator, so adding, removing or reordering a call changes all the steps after it.
  std::mt19937 Rng(20261213);
  // Both bounds are included, so an array index needs the length minus one as its upper bound.
  auto Pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Rng); };
  auto* Spectrum = new TMMSpectrum(Form);
  auto* Gram = new TMMSpectrogram(Form);
  auto* Scope = new TMMOscope(Form);
  auto* Level = new TMMLevel(Form);
  auto* Meter = new TMMMeter(Form);
  auto* Light = new TMMLight(Form);
  // The order is the display number D that Act tests: 0 is the spectrum, 1 the spectrogram, 2 the
  // oscilloscope, 3 the level, 4 the meter and 5 the light organ. Reordering this list would place
  // one control and configure another.
  const std::vector<TControl*> All = {Spectrum, Gram, Scope, Level, Meter, Light};
  for (TControl* C : All) C->SetParent(Form);
  // Starts as 1 MiB of zeros and is shared by the six displays. Within this test the name hides
  // the Block function of the support header.
  std::vector<uint8_t> Block(1 << 20);
  const int32_t Sizes[][2] = {{1, 1}, {5, 5}, {40, 20}, {194, 89}, {640, 360}, {1100, 650}};
  const int32_t Lengths[] = {-5, 0, 7, 8, 100, 128, 1000, 4096, 5000};
  const int32_t Rates[] = {0, 100, 8000, 11025, 44100, 96000, 200000};

  // One random action on display D.
  auto Act = [&](int32_t D) {
    TControl* C = All[size_t(D)];
    switch (Pick(0, 12)) {
      case 0: {
        const auto& S = Sizes[Pick(0, 5)];
        C->SetBounds(Pick(0, 50), Pick(0, 30), S[0], S[1]);
        break;
      }
      case 1: {
        // Indexes 2 to 5 keep a format's rate between 8000 and 96000; the extremes 0, 100 and
        // 200000 reach only SetSampleRate in case 5.
        WAVEFORMATEX F =
            Format(Pick(0, 1) ? 16 : 8, std::array<int32_t, 3>{1, 2, 4}[size_t(Pick(0, 2))], Rates[Pick(2, 5)]);
        if (D == 0) Spectrum->SetPCMWaveFormat(&F);
        if (D == 1) Gram->SetPCMWaveFormat(&F);
        if (D == 2) Scope->SetPCMWaveFormat(&F);
        if (D == 3) Level->SetPCMWaveFormat(&F);
        if (D == 4) Meter->SetPCMWaveFormat(&F);
        if (D == 5) Light->SetPCMWaveFormat(&F);
        break;
      }
      // Three labels of thirteen give data about 3 steps in 13. Each such step overwrites at most
      // 4096 scattered bytes, so the block grows noisier as the run goes on.
      case 2:
      case 3:
      case 4: {
        // A block of random bytes, as large as the display asks for.
        for (size_t I = 0; I < 4096; ++I) Block[size_t(Pick(0, int32_t(Block.size()) - 1))] = uint8_t(Rng());
        if (D == 0) Spectrum->RefreshPCMData(Block.data());
        if (D == 1) Gram->RefreshPCMData(Block.data());
        if (D == 2) Scope->RefreshPCMData(Block.data());
        if (D == 3) Level->RefreshPCMData(Block.data());
        if (D == 4) Meter->RefreshPCMData(Block.data());
        if (D == 5) Light->RefreshPCMData(Block.data());
        break;
      }
      case 5: {
        const int32_t N = Lengths[Pick(0, 8)];
        const int32_t R = Rates[Pick(0, 6)];
        if (D == 0) (Pick(0, 1) ? Spectrum->SetFFTLength(N) : Spectrum->SetSampleRate(R));
        if (D == 1) (Pick(0, 1) ? Gram->SetFFTLength(N) : Gram->SetSampleRate(R));
        if (D == 2) (Pick(0, 1) ? Scope->SetFFTLength(N) : Scope->SetSampleRate(R));
        if (D == 5) (Pick(0, 1) ? Light->SetFFTLength(N) : Light->SetSampleRate(R));
        if (D == 3) Level->SetDecay(Pick(-2, 20));
        if (D == 4) Meter->SetDecay(Pick(-2, 20));
        break;
      }
      // The enum casts need exact ranges, because C++ does not check them; plain integer settings
      // may stray below zero.
      case 6:
        if (D == 0) Spectrum->SetKind(TMMSpectrumKind(Pick(0, 5)));
        if (D == 1) Gram->SetScroll(Pick(0, 1));
        if (D == 2) Scope->SetKind(TMMOscopeKind(Pick(0, 4)));
        if (D == 3) Level->SetKind(TMMLevelKind(Pick(0, 1)));
        if (D == 4) Meter->SetScaleAngle(Pick(-10, 400));
        if (D == 5) Light->SetKind(TMMLightKind(Pick(0, 1)));
        break;
      case 7:
        if (D == 0) Spectrum->SetDrawAmpScale(Pick(0, 1));
        if (D == 0) Spectrum->SetDrawFreqScale(Pick(0, 1));
        if (D == 1) Gram->SetDrawScale(Pick(0, 1));
        if (D == 2) Scope->SetDrawAmpScale(Pick(0, 1));
        if (D == 2) Scope->SetDrawTimeScale(Pick(0, 1));
        if (D == 3) Level->SetDirection(TMMLevelDirection(Pick(0, 2)));
        if (D == 4) Meter->SetDrawScale(Pick(0, 1));
        if (D == 5) Light->SetZoneCount(Pick(-1, 80));
        break;
      case 8:
        if (D == 0) Spectrum->SetFrequencyScale(Pick(-1, 5));
        if (D == 0) Spectrum->SetDecay(Pick(-1, 20));
        if (D == 1) Gram->SetFrequencyBase(Pick(-100, 30000));
        if (D == 1) Gram->SetFrequencyScale(Pick(-1, 5));
        if (D == 1) Gram->SetAccelerate(Pick(0, 1));
        if (D == 2) Scope->SetZoom(Pick(-5, 5));
        if (D == 2) Scope->SetSteps(Pick(-1, 20));
        if (D == 2) Scope->SetScroll(Pick(0, 1));
        if (D == 2) Scope->SetAccelerate(Pick(0, 1));
        if (D == 3) Level->SetGain(Pick(-10, 20));
        if (D == 4) Meter->SetGain(Pick(-10, 20));
        if (D == 5) Light->SetDecay(Pick(-1, 20));
        break;
      case 9: {
        const int32_t Bpp = std::array<int32_t, 4>{8, 24, 16, 32}[size_t(Pick(0, 3))];
        if (D == 0) Spectrum->SetBitsPerPixel(Bpp);
        if (D == 1) Gram->SetBitsPerPixel(Bpp);
        if (D == 3) Level->SetBitsPerPixel(Bpp);
        if (D == 5) Light->SetBitsPerPixel(Bpp);
        break;
      }
      case 10: {
        // A display that is not a TMMGraphicControl gives null here and the step changes nothing.
        auto* G = dynamic_cast<TMMGraphicControl*>(C);
        if (G) {
          G->Bevel()->SetBevelOuter(TPanelBevel(Pick(0, 3)));
          G->Bevel()->SetBevelOuterWidth(Pick(0, 6));
          G->Bevel()->SetBorderWidth(Pick(0, 6));
        }
        break;
      }
      case 11: {
        // Packs x into the low word and y into the high word. The mask keeps a negative x out of
        // y's half: -20 becomes 0xFFEC.
        const LPARAM At = LPARAM(Pick(-20, 1200) & 0xFFFF) | (LPARAM(Pick(-20, 700) & 0xFFFF) << 16);
        const UINT Msgs[] = {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
        const UINT M = Msgs[Pick(0, 4)];
        // A move carries MK_LBUTTON even with no button-down before it, so drags also arrive out
        // of sequence.
        C->Perform(M, M == WM_LBUTTONDOWN || M == WM_MOUSEMOVE ? MK_LBUTTON : 0, At);
        break;
      }
      default:
        if (Pick(0, 1)) {
          Form->Repaint();
          vcltest::Pump();
        } else {
          if (D == 0) Spectrum->ResetData();
          if (D == 1) Gram->ResetData();
          if (D == 2) Scope->ResetData();
          if (D == 3) Level->ResetData();
          if (D == 4) Meter->ResetData();
          if (D == 5) Light->ResetData();
        }
        break;
    }
  };
  // Every display asks for no more than the block holds.
  auto Fits = [&] {
    // The cast to size_t turns a negative size into a huge one, so that fails the comparison too.
    for (int32_t B : {Spectrum->BufferBytes(), Gram->BufferBytes(), Scope->BufferBytes(), Level->BufferBytes(),
                      Meter->BufferBytes(), Light->BufferBytes()})
      ASSERT_LE(size_t(B), Block.size());
  };
  int32_t Raised = 0;
  for (int32_t Step = 0; Step < 3000; ++Step) {
    try {
      // Only Exception and its descendants are passed over; anything else thrown ends the loop and
      // fails the test.
      Act(Pick(0, 5));
    } catch (Exception&) {
      ++Raised;
    }
    // Stands outside the try, so the sizes are also checked after a setter that raised.
    Fits();
  }
  // The random steps may stop between a button-down and its button-up.
  for (TControl* C : All) C->Perform(WM_LBUTTONUP, 0, 0);
  vcltest::Pump();
  // Follows the pump, so paints still pending after the last step are covered as well.
  EXPECT_TRUE(DrawingLockFree());
  // The count is printed for information and decides nothing.
  std::printf("%d of 3000 steps raised\n", Raised);
}

}  // namespace
