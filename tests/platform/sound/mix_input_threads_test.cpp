// The mix input on virtual time: what the file device writes into its file arrives at
// the input sample for sample, a pair of a wider device's channels by its name, in the
// reader's format; nothing while stopped, nothing at another rate.
#include <algorithm>
#include <atomic>

#include "platform/sound/SoundTestSupport.h"

using namespace soundtest;

namespace {

// Every frame and channel told apart.
class TRampSource : public mmsound::TRenderSource {
 public:
  void Render(float* Out, int Frames, int Channels, uint64_t First) override {
    for (int F = 0; F < Frames; ++F)
      for (int C = 0; C < Channels; ++C)
        Out[size_t(F) * Channels + C] = float(int((First + uint64_t(F)) * 7 % 20000) - 10000 + 1000 * C) / 32768.0f;
  }
  void Ticked(uint64_t) override {}
};

class MixInput : public TFileDeviceTest {
 protected:
  // Opens the input of that Inputs entry (or, without "mix:", the listed input of that
  // device with no Inputs setting) and the file device, runs Ms, reads what came.
  std::string Record(const std::string& Entry, const WAVEFORMATEX& Format, int Channels, int Ms,
                     bool StopHalfway = false) {
    UseFileDevice(Channels);
    const bool Given = Entry.rfind("mix:", 0) == 0;
    if (Given) SetSetting("Inputs", Entry);
    const std::string Name = "Mix " + (Given ? Entry.substr(4) : Entry);
    const auto Inputs = mmsound::InputDevices();
    const auto Found = std::find_if(Inputs.begin(), Inputs.end(), [&](const auto& D) { return D.Name == Name; });
    EXPECT_NE(Found, Inputs.end()) << Entry;
    if (Found == Inputs.end()) return "";
    EXPECT_EQ(Found->Kind, mmsound::TInputKind::Mix);
    std::string Error;
    auto In = mmsound::TSoundInput::Open(*Found, Format, Error);
    EXPECT_TRUE(In) << Error;
    if (!In) return "";
    In->Start();
    TRampSource Source;
    auto Out = mmsound::TSoundOutput::Open(mmsound::OutputDevices()[0], 44100, Channels, &Source, Error);
    EXPECT_TRUE(Out) << Error;
    std::string Got;
    std::vector<char> Buffer(65536);
    for (int T = 0; T < Ms; T += 10) {
      Sleep(10);
      if (StopHalfway && T == Ms / 2) In->Stop();
      for (int N; (N = In->ReadAvailable(Buffer.data(), int(Buffer.size()))) > 0;) Got.append(Buffer.data(), N);
    }
    Out.reset();
    In.reset();
    return Got;
  }
};

TEST_F(MixInput, DeliversWhatTheFileDeviceWritesSampleForSample) {
  // The input listed beside the file device, with nothing in the settings.
  const std::string Got = Record("File device", soundtest::Pcm(16, 2, 44100), 2, 1000);
  const TWave W = ReadWave(FFolder / "out/output-1.wav");
  ASSERT_GT(W.Frames(), 40000);
  ASSERT_GE(Got.size(), size_t(40000) * 4);
  ASSERT_LE(Got.size(), W.Samples.size() * 2);
  EXPECT_EQ(std::memcmp(Got.data(), W.Samples.data(), Got.size()), 0);
}

TEST_F(MixInput, APairOfAWiderDeviceAndTheReadersFormat) {
  // Channels 3 and 4 of a four-channel device, as 16-bit mono and as 8-bit stereo.
  const std::string Mono = Record("mix:File device (3+4)", soundtest::Pcm(16, 1, 44100), 4, 500);
  const TWave W = ReadWave(FFolder / "out/output-1.wav");
  ASSERT_EQ(W.Channels, 4);
  const size_t Frames = Mono.size() / 2;
  ASSERT_GT(Frames, 20000u);
  ASSERT_LE(Frames, size_t(W.Frames()));
  for (size_t F = 0; F < Frames; ++F) {
    int16_t V;
    std::memcpy(&V, Mono.data() + 2 * F, 2);
    ASSERT_EQ(V, int16_t((int32_t(W.Samples[4 * F + 2]) + W.Samples[4 * F + 3]) / 2)) << F;
  }
  std::filesystem::remove_all(FFolder / "out");
  const std::string Eight = Record("mix:File device (3+4)", soundtest::Pcm(8, 2, 44100), 4, 300);
  const TWave W8 = ReadWave(FFolder / "out/output-1.wav");
  ASSERT_GT(Eight.size(), 20000u);
  for (size_t I = 0; I < Eight.size(); ++I)
    ASSERT_EQ(uint8_t(Eight[I]), uint8_t((W8.Samples[4 * (I / 2) + 2 + I % 2] >> 8) + 128)) << I;
}

TEST_F(MixInput, NothingWhileStoppedNorAtAnotherRateNorFromAnotherDevice) {
  const std::string Half = Record("mix:File device", soundtest::Pcm(16, 2, 44100), 2, 1000, true);
  EXPECT_GT(Half.size(), size_t(20000) * 4);
  EXPECT_LT(Half.size(), size_t(24000) * 4) << "the stopped input delivers nothing";
  EXPECT_EQ(Record("mix:File device", soundtest::Pcm(16, 2, 22050), 2, 300), "");
  EXPECT_TRUE(Logged("not at 22050 Hz"));
  EXPECT_EQ(Record("mix:Null device", soundtest::Pcm(16, 2, 44100), 2, 300), "") << "the file device plays";
  // An entry without a name is left out: only the file device's own mix input is listed.
  SetSetting("Inputs", "mix:  ");
  const auto Left = mmsound::InputDevices();
  ASSERT_EQ(Left.size(), 1u);
  EXPECT_EQ(Left[0].Path, "File device");
}

}  // namespace
