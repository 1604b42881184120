// The real-time driver through the programs' driver layer, on simulated cards on the file
// device at virtual time: "KERNEL" in the registry with the card's pairs, a deck heard exact
// (and through the converter's filter in high quality), a 48 kHz card against the linear
// reference, two buffers against sox's mix, and the player's form of the binding.
#include "KernelTestSupport.h"
#include "comps/drivers/MixReference.h"
#include "comps/engine/EngineTestSupport.h"
#include "core/MMUtils.h"
#include "drivers/KrnlDriver.h"
#include "drivers/MMEDriver.h"

using namespace kerneltest;
using namespace mixtest;

namespace {

constexpr size_t BlockSamples = 2 * 128;  // the card's block, both sides

class KernelLayer : public TKernelTest {
 protected:
  void SetUp() override {
    TKernelTest::SetUp();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    KrnlDriverDone();
    MMEDriverDone();
    KrnlDriverUsePlayerForm(false);
    TKernelTest::TearDown();
  }
  // The run is over: bindings and driver gone, the card's file complete.
  soundtest::TWave Finish() {
    LayerFreeDrivers();
    KrnlDriverDone();
    CloseDevice();
    NtkShutdown();
    return Output();
  }
  soundtest::TWave Sox(const std::string& Name, const std::string& Effects) {
    EXPECT_TRUE(Shell("sox -D -n -r 44100 -b 16 -c 2 " + FFolder / Name + " " + Effects));
    return soundtest::ReadWave(FFolder / Name);
  }
  // A buffer of the layer holding Samples, played from its start at unity.
  TSoundBufferHandle* Play(TSoundEngineHandle E, const std::vector<int16_t>& Samples) {
    WAVEFORMATEX F = Pcm(16, 2, 44100);
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), 0, DWORD(Samples.size() * 2), 0, &F};
    TSoundBufferHandle* B = nullptr;
    EXPECT_EQ(LayerCreateBuffer(E, &D, B), 0);
    if (!B) return nullptr;
    void *P1 = nullptr, *P2 = nullptr;
    DWORD L1 = 0, L2 = 0;
    EXPECT_EQ(LayerBLock(B, 0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER), 0);
    std::memcpy(P1, Samples.data(), L1);
    EXPECT_EQ(LayerBUnlock(B, P1, L1, P2, L2, 1), 0);
    EXPECT_EQ(LayerBPlay(B, 0, 0, 0), 0);
    return B;
  }
};

// Whether Heard holds Length samples of Ref, found from the window after the card's first
// block (its fade-in) and the preload's silence.
::testing::AssertionResult HeardExactly(const std::vector<int16_t>& Heard, const std::vector<int16_t>& Ref,
                                        size_t Length) {
  const int64_t Start = FirstHeard(Heard);
  if (Start < 0) return ::testing::AssertionFailure() << "nothing heard";
  const size_t From = size_t(Start) + 2 * BlockSamples;
  if (Heard.size() < From + Length) return ::testing::AssertionFailure() << "cut short";
  const auto At = std::search(Ref.begin(), Ref.end(), Heard.begin() + std::ptrdiff_t(From),
                              Heard.begin() + std::ptrdiff_t(From + 512));
  if (At == Ref.end()) return ::testing::AssertionFailure() << "not in the reference";
  if (size_t(Ref.end() - At) < Length) return ::testing::AssertionFailure() << "found too late";
  const auto Diff = std::mismatch(At, At + std::ptrdiff_t(Length), Heard.begin() + std::ptrdiff_t(From));
  if (Diff.first != At + std::ptrdiff_t(Length))
    return ::testing::AssertionFailure() << "differs at sample " << (Diff.first - At);
  return ::testing::AssertionSuccess();
}

TEST_F(KernelLayer, KernelComesLastWithTheCardsPairs) {
  TCard Card;
  Card.Channels = 4;
  ConfigureCard(0, Card);
  LayerRegisterDrivers();
  ASSERT_TRUE(KrnlDriverLoaded());
  std::vector<std::string> IDs;
  char Text[256];
  for (int32_t N = 0; N < LayerGetDriverCount(); ++N)
    if (LayerGetDriverID(N, Text) == 0) IDs.push_back(Text);
  EXPECT_EQ(IDs, (std::vector<std::string>{"DS", "MME", "ASIO", "EASI", "KERNEL"}));
  ASSERT_EQ(LayerGetDeviceCount(&KrnlDriverTable), 2);
  ASSERT_EQ(LayerGetDeviceName(0, &KrnlDriverTable, Text), 0);
  EXPECT_STREQ(Text, "Sim (1+2)");
  ASSERT_EQ(LayerGetDeviceName(1, &KrnlDriverTable, Text), 0);
  EXPECT_STREQ(Text, "Sim (3+4)");
}

TEST_F(KernelLayer, ADeckIsHeardExactAndThroughTheFilterInHighQuality) {
  const soundtest::TWave Title = Sox("title.wav", "synth 3 whitenoise vol 0.5");
  const std::vector<int16_t> Filtered = MixReference({TVoice{Title.Samples}}, Title.Samples.size() / 2);
  for (DWORD Hq : {0, 1}) {
    SCOPED_TRACE(Hq ? "high quality" : "linear");
    WriteDword(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn", "HQResampling", Hq);
    TCard Card;
    Card.Channels = 4;
    ConfigureCard(0, Card);
    LayerRegisterDrivers();
    {
      enginetest::TDeckOn On("KERNEL", 0);
      ASSERT_EQ(On.Driver.DriverShort(), "KERNEL");
      // As the program does once a device is chosen: the driver reads its switches.
      On.Engine.InitDevice();
      EXPECT_TRUE(On.PlayToEnd(FFolder / "title.wav", [&] {
        FClock->Advance(100);
        DelayMs(1, true);
      }));
    }
    const soundtest::TWave W = Finish();
    ASSERT_EQ(W.Channels, 4);
    // Channels 1 and 2; 3 and 4 stay silent.
    EXPECT_TRUE(HeardExactly(Pair(W, 0), Hq ? Filtered : Title.Samples, 2 * 44100 * 2));
    const auto Other = Pair(W, 2);
    EXPECT_TRUE(std::all_of(Other.begin(), Other.end(), [](int16_t S) { return S == 0; }));
  }
}

TEST_F(KernelLayer, AFortyEightKilohertzCardHearsTheLinearInterpolation) {
  TCard Card;
  Card.Rates = GsifRateFlag48000;
  ConfigureCard(0, Card);
  const soundtest::TWave Title = Sox("title.wav", "synth 1 whitenoise vol 0.5");
  LayerRegisterDrivers();
  TSoundEngineHandle E = nullptr;
  ASSERT_EQ(LayerCreate(0, &KrnlDriverTable, 4, 4096, TRUE, E), 0);
  TSoundBufferHandle* B = Play(E, Title.Samples);
  FClock->Advance(1300);
  DWORD Status = 1;
  EXPECT_EQ(LayerBGetStatus(B, &Status), 0);
  EXPECT_EQ(Status, 0u);
  LayerFreeBuffer(B);
  LayerFree(E);
  const soundtest::TWave W = Finish();
  EXPECT_EQ(W.Rate, 48000);
  // 44100 to 48000 Hz: 44100 / 48000 x 32768, rounded.
  const auto Ref = Linear(Title.Samples, 0, 30106, 47000, true, false);
  EXPECT_TRUE(HeardExactly(Pair(W, 0), Ref, 40000 * 2));
}

TEST_F(KernelLayer, TwoBuffersAtUnityAreSoxsMixClippingIncluded) {
  ConfigureCard(0, TCard{});
  const soundtest::TWave A = Sox("a.wav", "synth 1 sine 500 vol 0.8");
  const soundtest::TWave B = Sox("b.wav", "synth 1 sine 700 vol 0.8");
  ASSERT_TRUE(Shell("sox -D -m -v 1 " + FFolder / "a.wav" + " -v 1 " + FFolder / "b.wav" + " " + FFolder / "mix.wav"));
  const soundtest::TWave Mix = soundtest::ReadWave(FFolder / "mix.wav");
  ASSERT_TRUE(std::any_of(Mix.Samples.begin(), Mix.Samples.end(), [](int16_t S) { return S == 32767; }));
  LayerRegisterDrivers();
  TSoundEngineHandle E = nullptr;
  ASSERT_EQ(LayerCreate(0, &KrnlDriverTable, 4, 4096, TRUE, E), 0);
  // Time stands while both start: they join in one block.
  TSoundBufferHandle* X = Play(E, A.Samples);
  TSoundBufferHandle* Y = Play(E, B.Samples);
  FClock->Advance(1300);
  LayerFreeBuffer(X);
  LayerFreeBuffer(Y);
  LayerFree(E);
  const soundtest::TWave W = Finish();
  EXPECT_TRUE(HeardExactly(Pair(W, 0), Mix.Samples, 40000 * 2));
}

TEST_F(KernelLayer, ThePlayersFormPlaysAsTheProgramsForm) {
  const soundtest::TWave Title = Sox("title.wav", "synth 0.5 whitenoise vol 0.5");
  std::vector<std::vector<int16_t>> Heard;
  for (bool Player : {false, true}) {
    SCOPED_TRACE(Player ? "the player's form" : "the program's form");
    ConfigureCard(0, TCard{});
    KrnlDriverUsePlayerForm(Player);
    LayerRegisterDrivers();
    ASSERT_TRUE(KrnlDriverLoaded());
    TSoundEngineHandle E = nullptr;
    ASSERT_EQ(LayerCreate(0, &KrnlDriverTable, 4, 4096, TRUE, E), 0);
    TSoundBufferHandle* B = Play(E, Title.Samples);
    FClock->Advance(800);
    LayerFreeBuffer(B);
    LayerFree(E);
    Heard.push_back(Pair(Finish(), 0));
    EXPECT_TRUE(HeardExactly(Heard.back(), Title.Samples, 20000 * 2));
  }
  const int64_t A = FirstHeard(Heard[0]), B = FirstHeard(Heard[1]);
  ASSERT_GE(A, 0);
  ASSERT_GE(B, 0);
  EXPECT_TRUE(std::equal(Heard[0].begin() + A, Heard[0].begin() + A + 20000 * 2, Heard[1].begin() + B));
}

}  // namespace
