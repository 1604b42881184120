// A deck on the wave-interface bridge ("MME") into the file device, on virtual time. The bridge
// reads every 16-bit source through the resampler's filter, even at its own rate: what the deck
// plays is the title passed once through the filter, and within 60 dB of sox's 0.99 scaling.
// On the 9x family's 16-bit road (a 16-bit bridge of the tests' own over the same bridge) the
// title comes out the same, sample for sample.
#include <cmath>

#include "EngineTestSupport.h"
#include "bridges/ostrevi/OstreviTestSupport.h"
#include "core/MMUtils.h"
#include "drivers/MMEDriver.h"

using namespace ostrevitest;

namespace {

// Where Window (taken from what was heard) starts in Ref, in samples; -1 when it is not there.
int64_t FindIn(const std::vector<int16_t>& Ref, const std::vector<int16_t>& Heard, size_t From, size_t Length) {
  if (Heard.size() < From + Length) return -1;
  const auto At = std::search(Ref.begin(), Ref.end(), Heard.begin() + std::ptrdiff_t(From),
                              Heard.begin() + std::ptrdiff_t(From + Length));
  return At == Ref.end() ? -1 : At - Ref.begin();
}

class DeckOnMME : public TOstreviDeckTest {
 protected:
  // Plays the title to its end on the "MME" driver; what the file device heard.
  std::vector<int16_t> PlayOnMME(const std::string& Title) {
    LayerRegisterDrivers();
    {
      enginetest::TDeckOn On("MME", 0);
      EXPECT_EQ(On.Driver.DriverShort(), "MME");
      EXPECT_TRUE(On.PlayToEnd(Title, [&] {
        FClock->Advance(100);
        DelayMs(1, true);
      }));
    }
    LayerFreeDrivers();
    MMEDriverDone();
    return Output().Samples;
  }
};

TEST_F(DeckOnMME, ATitleIsHeardThroughTheResamplersFilter) {
  const soundtest::TWave Title = Sox("in.wav", "-r 44100 -b 16 -c 2", "synth 3 sine 1000 vol 0.5");
  ASSERT_TRUE(Shell("sox -D " + FFolder / "in.wav" + " " + FFolder / "ref.wav vol 0.99"));
  const soundtest::TWave Scaled = soundtest::ReadWave(FFolder / "ref.wav");
  LayerRegisterDrivers();
  {
    enginetest::TDeckOn On("MME", 0);
    ASSERT_EQ(On.Driver.DriverShort(), "MME");
    EXPECT_TRUE(On.PlayToEnd(FFolder / "in.wav", [&] {
      FClock->Advance(100);
      DelayMs(1, true);
    }));
  }
  LayerFreeDrivers();
  MMEDriverDone();
  const std::vector<int16_t> Heard = Output().Samples;
  const std::vector<int16_t> Filtered = MixReference({TVoice{Title.Samples}}, Title.Samples.size() / 2);
  // Past the deck's start ramp; two seconds, exact.
  const int64_t Start = FirstHeard(Heard);
  ASSERT_GE(Start, 0);
  const size_t From = size_t(Start) + 8192, Length = 2 * 44100 * 2;
  const int64_t At = FindIn(Filtered, Heard, From, 1024);
  ASSERT_GE(At, 0) << "the filtered title is not heard";
  ASSERT_LE(size_t(At) + Length, Filtered.size());
  ASSERT_LE(From + Length, Heard.size());
  EXPECT_TRUE(std::equal(Heard.begin() + std::ptrdiff_t(From), Heard.begin() + std::ptrdiff_t(From + Length),
                         Filtered.begin() + At));
  // Against sox's scaling by 0.99: the filter's own error is far below it.
  double Signal = 0, Noise = 0;
  for (size_t K = 0; K < Length; ++K) {
    const double R = Scaled.Samples[size_t(At) + K], D = Heard[From + K] - R;
    Signal += R * R;
    Noise += D * D;
  }
  ASSERT_GT(Noise, 0);
  EXPECT_GE(10 * std::log10(Signal / Noise), 60.0);
}

TEST_F(DeckOnMME, ATitlePlaysThroughTheSixteenBitBridgeSampleForSample) {
  const soundtest::TWave Title = Sox("in.wav", "-r 44100 -b 16 -c 2", "synth 2 pinknoise vol 0.4");
  const std::vector<int16_t> Heard32 = PlayOnMME(FFolder / "in.wav");
  const bool Was9x = Win9x, WasNT = WinNT;
  Win9x = true;
  WinNT = false;
  MMEDriver16LibraryName = "mmtestpellacor.drv";
  LayerRegisterDrivers();
  const bool Road16 = MMEDriver16Bit() && MMEDriverLoaded();
  LayerFreeDrivers();
  MMEDriverDone();
  const std::vector<int16_t> Heard16 = Road16 ? PlayOnMME(FFolder / "in.wav") : std::vector<int16_t>{};
  Win9x = Was9x;
  WinNT = WasNT;
  MMEDriver16LibraryName = "Pellacor.DRV";
  ASSERT_TRUE(Road16) << "the 16-bit bridge was not bound";
  // The filtered title, from the deck's first sound on, on both roads.
  const std::vector<int16_t> Filtered = MixReference({TVoice{Title.Samples}}, Title.Samples.size() / 2);
  for (const auto* Heard : {&Heard32, &Heard16}) {
    const int64_t Start = FirstHeard(*Heard);
    ASSERT_GE(Start, 0);
    const size_t From = size_t(Start) + 8192, Length = 44100 * 2;
    const int64_t At = FindIn(Filtered, *Heard, From, 1024);
    ASSERT_GE(At, 0) << (Heard == &Heard16 ? "16-bit" : "32-bit") << ": the filtered title is not heard";
    ASSERT_LE(From + Length, Heard->size());
    EXPECT_TRUE(std::equal(Heard->begin() + std::ptrdiff_t(From), Heard->begin() + std::ptrdiff_t(From + Length),
                           Filtered.begin() + At));
  }
  EXPECT_EQ(Heard16, Heard32) << "the same samples on both roads";
}

}  // namespace
