// Displays that grow while a connector feeds them: the connector sizes each block by
// what its displays ask for and then hands it over, and the GUI thread may enlarge a
// display (more samples, a longer FFT) in between. Two displays of every kind sit in
// the connector's first two slots; a producer thread runs buffers through it while the
// GUI thread keeps switching every display between blocks of 64 frames and blocks of
// 2048 frames, twice the connector's whole buffer. A display must never read past the
// block it was given (address sanitizer) and nothing races (thread sanitizer). Small
// controls keep the run short under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MMDisplaySupport.h"
#include "devices/MMConect.h"
#include "displays/MMLevel.h"
#include "displays/MMLight.h"
#include "displays/MMMeter.h"
#include "displays/MMOscope.h"
#include "displays/MMSpGram.h"
#include "displays/MMSpectr.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;

namespace {

constexpr int32_t FrameBytes = 4;  // 16-bit stereo
constexpr int32_t SmallFrames = 64;
constexpr int32_t LargeFrames = 2048;
constexpr int32_t BufferBytes = 1024 * FrameBytes;
constexpr int32_t GuiPasses = 50;
constexpr int32_t RoundsPerPass = 2;
constexpr int32_t MinRounds = 20;

class GrowingDisplays : public VisualFixture {
 protected:
  struct TRow {
    std::string Name;
    TMMPCMDisplay* Display;
    std::function<void(int32_t Frames)> Size;
  };

  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 320, 100);
  }

  // A display of kind T in the connector's slot Slot, sized by Resize in frames.
  template <typename T, typename TBind>
  T* Add(TMMConnector& C, const char* Name, TBind Bind, void (T::*Resize)(int32_t), int32_t Slot) {
    auto* D = PlaceDisplay<T>(Form, int32_t(Rows.size() % 6) * 50, Slot * 40, 48, 36);
    (C.*Bind)(Slot, D);
    Rows.push_back({std::string(Name) + " " + std::to_string(Slot), D, [D, Resize](int32_t F) { (D->*Resize)(F); }});
    return D;
  }

  std::vector<TRow> Rows;
};

TEST_F(GrowingDisplays, AConnectorNeverFeedsMoreThanItsBlockHolds) {
  TMMConnector C(nullptr);
  for (int32_t Slot = 0; Slot < 2; ++Slot) {
    Add<TMMLevel>(C, "level", &TMMConnector::SetLevel, &TMMLevel::SetSamples, Slot);
    Add<TMMMeter>(C, "meter", &TMMConnector::SetMeter, &TMMMeter::SetSamples, Slot);
    Add<TMMOscope>(C, "oscilloscope", &TMMConnector::SetOscope, &TMMOscope::SetFFTLength, Slot)->SetScroll(true);
    Add<TMMLight>(C, "light organ", &TMMConnector::SetLight, &TMMLight::SetFFTLength, Slot);
    Add<TMMSpectrum>(C, "spectrum", &TMMConnector::SetSpectrum, &TMMSpectrum::SetFFTLength, Slot);
    Add<TMMSpectrogram>(C, "spectrogram", &TMMConnector::SetSpectrogram, &TMMSpectrogram::SetFFTLength, Slot);
  }
  for (TRow& R : Rows) R.Size(SmallFrames);
  C.SetRealTime(false);
  C.SetAutoTrigger(false);
  C.SetSynchronize(false);
  const WAVEFORMATEX F = Format(16, 2, 44100);
  C.SetPWaveFormat(&F);
  C.SetBufferSize(BufferBytes);
  C.Opened();
  C.Started();
  ASSERT_TRUE(C.IsStarted());
  for (TRow& R : Rows) ASSERT_EQ(R.Display->DataSize(), SmallFrames * FrameBytes) << R.Name;
  vcltest::Pump();

  std::vector<uint8_t> Buffer = Noise(BufferBytes, 7);
  TPacedProducer Producer(RoundsPerPass, [&](int32_t) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<char*>(Buffer.data());
    H.dwBufferLength = H.dwBytesRecorded = DWORD(Buffer.size());
    C.BufferReady(&H);
    // A pass for each block of the small setting.
    for (int32_t I = 0; I < BufferBytes / (SmallFrames * FrameBytes); ++I) C.TriggerDisplays();
  });
  for (int32_t P = 0; P < GuiPasses || Producer.Rounds() < MinRounds; ++P) {
    for (TRow& R : Rows) R.Size(LargeFrames);
    std::this_thread::yield();
    for (TRow& R : Rows) R.Size(SmallFrames);
    if (P % 16 == 0) vcltest::Pump();
    Producer.PassDone(P);
    // Now and then the rounds this pass allows run whole at the small size, so that every
    // family is fed between the changes.
    if (P % 8 == 7)
      while (Producer.Rounds() < (P + 2) * RoundsPerPass) std::this_thread::yield();
  }
  Producer.Stop();
  // Every family was fed between the changes.
  for (int32_t Family = 0; Family < TMMConnector::FamilyCount; ++Family)
    EXPECT_GT(C.PassCount(Family), 0) << "family " << Family;
  // A block short of what a display now reads is left alone; one that holds it is taken.
  const std::vector<uint8_t> Large = Noise(LargeFrames * FrameBytes, 8);
  for (TRow& R : Rows) {
    R.Size(LargeFrames);
    EXPECT_FALSE(R.Display->RefreshPCMBlock(Large.data(), LargeFrames * FrameBytes - 1)) << R.Name;
    EXPECT_TRUE(R.Display->RefreshPCMBlock(Large.data(), LargeFrames * FrameBytes)) << R.Name;
  }
  C.Stopped();
  C.Closed();
  EXPECT_TRUE(DrawingLockFree());
}

}  // namespace
