// A deck plays an MP3 made by lame into the file device, on virtual time: the output
// matches mpg123's decoding within 2 LSB after alignment, ends once and without a
// drop-out; a title cut short mid-frame ends too; a jump to cue memory hands over to the
// file where the memory ends, with no gap or repeat.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/CueFile.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"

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
  // in.mp3 at 192 kbit/s made by lame from a sox synthesis, and mpg123's decoding of it.
  bool MakeMp3(const std::string& Synth, std::vector<int16_t>& Reference) {
    const std::string Wav = FFolder / "in.wav", Mp3 = FFolder / "in.mp3", Ref = FFolder / "ref.raw";
    if (std::system(("sox -D -V1 -R -r 44100 -c 2 -b 16 -n " + Wav + " " + Synth + " 2>/dev/null").c_str()) != 0 ||
        std::system(("lame --quiet -b 192 " + Wav + " " + Mp3).c_str()) != 0 ||
        std::system(("mpg123 -q --no-gapless -s " + Mp3 + " > " + Ref).c_str()) != 0)
      return false;
    const std::string RefBytes = ReadWholeFile(Ref);
    Reference.resize(RefBytes.size() / 2);
    std::memcpy(Reference.data(), RefBytes.data(), Reference.size() * 2);
    return true;
  }
  std::vector<int16_t> Output() { return ReadWave(enginetest::LargestOutput(FFolder / "out")).Samples; }
};

struct TMp3Ends {
  std::atomic<int> PlayEnds{0}, DropOuts{0}, Errors{0};
  void PlayEnd(TObject*) { ++PlayEnds; }
  void DropOut(TObject*) { ++DropOuts; }
  void Error(TObject*) { ++Errors; }
};

// Plays Title to its end; false when it did not end in Ms of virtual time.
bool PlayTitle(const std::string& Title, TMp3Ends& Ends, int Ms) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  TVIRurerFileChannel Deck(nullptr);
  Deck.SetEngine(&Engine);
  Deck.SetFileName(Title);
  Deck.OnPlayEnd = TNotifyEvent(&Ends, &TMp3Ends::PlayEnd);
  Deck.OnDropOut = TNotifyEvent(&Ends, &TMp3Ends::DropOut);
  Deck.OnError = TNotifyEvent(&Ends, &TMp3Ends::Error);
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
  const std::string Mp3 = FFolder / "in.mp3";
  std::vector<int16_t> Reference;
  ASSERT_TRUE(MakeMp3("synth 6 sine 440 sine 660 vol 0.6 fade 0.2 6 0.2", Reference));

  TMp3Ends Ends;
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
    for (size_t I = 0; I < Count; ++I)
      Worst = std::max(Worst, std::abs(int32_t(O[ptrdiff_t(I)]) - R[Shift + ptrdiff_t(I)]));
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
  ASSERT_EQ(
      std::system(("sox -D -V1 -R -r 44100 -c 2 -b 16 -n " + Wav + " synth 4 whitenoise vol 0.5 2>/dev/null").c_str()),
      0);
  ASSERT_EQ(std::system(("lame --quiet -b 128 " + Wav + " " + Mp3).c_str()), 0);
  std::filesystem::resize_file(Mp3, std::filesystem::file_size(Mp3) * 2 / 3 + 117);
  TMp3Ends Ends;
  EXPECT_TRUE(PlayTitle(Mp3, Ends, 10000));
  EXPECT_EQ(Ends.PlayEnds, 1);
}

TEST_F(DeckMp3, CueMemoryHandsOverToTheFile) {
  UseFileDevice();
  const std::string Mp3 = FFolder / "in.mp3";
  std::vector<int16_t> Reference;
  ASSERT_TRUE(MakeMp3("synth 10 pinknoise synth 10 sine amod 2 vol 0.5", Reference));
  const int32_t Cue = 4 * 176400;
  TMMCueMemory Slot;
  CueMemClearAll(&Slot, 1);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Engine);
    Deck.SetFileName(Mp3);
    Deck.SetUseCueMem(true);
    Deck.Play();
    Deck.JumpToCuePoint(TMMCuePoint{Cue, 0, 0, 0}, false);
    Deck.Play();
    Clock.Advance(500);
    ASSERT_TRUE(Deck.CueMemLoadFromChannelBuffers(&Slot));
    Deck.Release();
    Engine.Close();
    std::filesystem::remove_all(FFolder / "out");
    Deck.Preload();
    Deck.JumpToCueMemory(&Slot);
    Deck.Play();
    Clock.Advance(3000);
    Deck.Release();
  }
  ASSERT_EQ(Slot.DataBytes, 262144);
  // The helper file reads a slot of the same title at 7 s; its bytes are mpg123's there,
  // give or take where the MPEG frames let it start.
  {
    TMMCueMemory Helped;
    CueMemClearAll(&Helped, 1);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetFileName(Mp3);
    int32_t Position = 7 * 176400;
    ASSERT_TRUE(CueMemLoadFromChannel(&Deck, Position, &Helped));
    EXPECT_NEAR(Position, 7 * 176400, 1152 * 4);
    ASSERT_GE(Helped.DataBytes, 176400);
    const auto* H = reinterpret_cast<const int16_t*>(Helped.Data);
    int32_t Best = INT32_MAX;
    for (ptrdiff_t At = 7 * 88200 - 4608; At <= 7 * 88200 + 4608; At += 2) {
      int32_t Worst = 0;
      for (size_t I = 20000; I < 24096 && Worst <= Best; ++I)
        Worst = std::max(Worst, std::abs(int32_t(H[I]) - Reference[size_t(At) + I]));
      Best = std::min(Best, Worst);
    }
    EXPECT_LE(Best, 2);
    CueMemClear(&Helped);
  }
  const auto Out = Output();
  // The slot's bytes come out as they are.
  const auto* Memory = reinterpret_cast<const int16_t*>(Slot.Data);
  auto Start = std::search(Out.begin(), Out.end(), Memory + 1600, Memory + 2112);
  ASSERT_NE(Start, Out.end());
  Start -= 1600;
  ASSERT_TRUE(std::equal(Memory, Memory + 131072, Start));
  ASSERT_GE(Out.end() - Start, 131072 + 88200);
  // Against mpg123's decoding of the whole title, placed by the slot's middle: the output
  // goes on across the hand-over within 2 LSB.
  auto MaxDiff = [&](ptrdiff_t From, ptrdiff_t At, size_t Count) {
    int32_t Worst = 0;
    for (size_t I = 0; I < Count; ++I)
      Worst = std::max(Worst, std::abs(int32_t(Start[From + ptrdiff_t(I)]) - Reference[size_t(At) + I]));
    return Worst;
  };
  ptrdiff_t Best = Cue / 2;
  for (ptrdiff_t At = Cue / 2 - 4608; At <= Cue / 2 + 4608; At += 2)
    if (MaxDiff(60000, At + 60000, 2048) < MaxDiff(60000, Best + 60000, 2048)) Best = At;
  EXPECT_LE(MaxDiff(60000, Best + 60000, 4096), 2);
  EXPECT_LE(MaxDiff(100000, Best + 100000, 31072 + 88200), 2);
  CueMemClear(&Slot);
}

}  // namespace
