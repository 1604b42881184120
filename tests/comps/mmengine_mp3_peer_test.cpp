// A deck plays an MP3 made by lame into the file device, on virtual time: the output
// matches mpg123's decoding within 2 LSB after alignment, ends once and without a
// drop-out; a title cut short mid-frame ends too.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "../platform/sound/SoundTestSupport.h"
#include "../platform/win/kernel_support.h"
#include "Layer.h"
#include "MMEngine.h"
#include "MMUtils.h"

using namespace soundtest;

namespace {

class DeckMp3 : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  std::vector<int16_t> Output() {
    std::string Largest;
    uintmax_t Size = 0;
    for (const auto& E : std::filesystem::directory_iterator(FFolder / "out"))
      if (E.file_size() > Size) {
        Size = E.file_size();
        Largest = E.path().string();
      }
    return ReadWave(Largest).Samples;
  }
};

struct TEnds {
  std::atomic<int> PlayEnds{0}, DropOuts{0}, Errors{0};
  void PlayEnd(TObject*) { ++PlayEnds; }
  void DropOut(TObject*) { ++DropOuts; }
  void Error(TObject*) { ++Errors; }
};

// Plays Title to its end; false when it did not end in Ms of virtual time.
bool PlayTitle(const std::string& Title, TEnds& Ends, int Ms) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(Title);
  Deck.OnPlayEnd = TNotifyEvent(&Ends, &TEnds::PlayEnd);
  Deck.OnDropOut = TNotifyEvent(&Ends, &TEnds::DropOut);
  Deck.OnError = TNotifyEvent(&Ends, &TEnds::Error);
  Deck.Play();
  for (int T = 0; T < Ms && Ends.PlayEnds == 0; T += 100) {
    Clock.Advance(100);
    DelayMs(1, true);
  }
  Clock.Advance(500);
  DelayMs(1, true);
  Deck.Release();
  return Ends.PlayEnds > 0;
}

TEST_F(DeckMp3, MatchesMpg123AndEndsOnce) {
  UseFileDevice();
  const std::string Wav = FFolder / "in.wav", Mp3 = FFolder / "in.mp3", Ref = FFolder / "ref.raw";
  ASSERT_EQ(std::system(("sox -D -V1 -R -r 44100 -c 2 -b 16 -n " + Wav +
                         " synth 6 sine 440 sine 660 vol 0.6 fade 0.2 6 0.2 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("lame --quiet -b 192 " + Wav + " " + Mp3).c_str()), 0);
  ASSERT_EQ(std::system(("mpg123 -q --no-gapless -s " + Mp3 + " > " + Ref).c_str()), 0);
  const std::string RefBytes = ReadWholeFile(Ref);
  std::vector<int16_t> Reference(RefBytes.size() / 2);
  std::memcpy(Reference.data(), RefBytes.data(), Reference.size() * 2);

  TEnds Ends;
  ASSERT_TRUE(PlayTitle(Mp3, Ends, 10000));
  EXPECT_EQ(Ends.PlayEnds, 1);
  EXPECT_EQ(Ends.DropOuts, 0);
  EXPECT_EQ(Ends.Errors, 0);
  const auto Out = Output();
  auto Loud = [](int16_t S) { return std::abs(int32_t(S)) > 104; };
  auto O = std::find_if(Out.begin(), Out.end(), Loud);
  auto R = std::find_if(Reference.begin(), Reference.end(), Loud);
  ASSERT_NE(O, Out.end());
  ASSERT_NE(R, Reference.end());
  O -= (O - Out.begin()) % 2;
  R -= (R - Reference.begin()) % 2;
  // Samples near the threshold may differ by 1 LSB and so start the two a frame or two
  // apart: take the shift of up to 8 frames that fits best.
  auto MaxDiff = [&](ptrdiff_t Shift, size_t Count) {
    int32_t Worst = 0;
    for (size_t I = 0; I < Count; ++I) Worst = std::max(Worst, std::abs(int32_t(O[ptrdiff_t(I)]) - R[Shift + ptrdiff_t(I)]));
    return Worst;
  };
  ptrdiff_t Best = 0;
  for (ptrdiff_t Shift = -16; Shift <= 16; Shift += 2)
    if (R + Shift >= Reference.begin() && MaxDiff(Shift, 4096) < MaxDiff(Best, 4096)) Best = Shift;
  R += Best;
  const size_t N = size_t(Reference.end() - R);
  ASSERT_GE(size_t(Out.end() - O), N);
  EXPECT_LE(MaxDiff(0, N), 2);
}

TEST_F(DeckMp3, TitleCutShortEnds) {
  SetSetting("Output", "null");
  const std::string Wav = FFolder / "in.wav", Mp3 = FFolder / "in.mp3";
  ASSERT_EQ(std::system(("sox -D -V1 -R -r 44100 -c 2 -b 16 -n " + Wav + " synth 4 whitenoise vol 0.5 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("lame --quiet -b 128 " + Wav + " " + Mp3).c_str()), 0);
  std::filesystem::resize_file(Mp3, std::filesystem::file_size(Mp3) * 2 / 3 + 117);
  TEnds Ends;
  EXPECT_TRUE(PlayTitle(Mp3, Ends, 10000));
  EXPECT_EQ(Ends.PlayEnds, 1);
}

}  // namespace
