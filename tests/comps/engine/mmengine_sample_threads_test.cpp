// The sample channel on the file device, on virtual time: a long title is cut to the
// sample length limit and ends through the engine's tick, restarts, two samples share
// the tick, the rate limits, and the CD door of a title's drive.
#include <algorithm>
#include <filesystem>

#include "EngineTestSupport.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/MMEngine.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/Paths.h"

using namespace soundtest;

namespace {

class SampleChannel : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "null");
    EngineIniFolder = FFolder.Path();
  }
  void TearDown() override {
    EngineIniFolder.clear();
    LayerFreeDrivers();
    TSoundTest::TearDown();
  }
  // A 16-bit stereo 44100 Hz title of noise that does not repeat.
  std::string MakeTitle(const std::string& Name, int Seconds, std::vector<int16_t>* Samples = nullptr) {
    TWavBytes W;
    W.Rate = 44100;
    std::vector<int16_t> S(size_t(Seconds) * 44100 * 2);
    uint32_t R = 99991;
    for (auto& V : S) {
      R = R * 1103515245 + 12345;
      V = int16_t(int32_t(R >> 16) % 50000 - 25000);
    }
    W.Data.assign(reinterpret_cast<const char*>(S.data()), S.size() * 2);
    WriteWholeFile(FFolder / Name, W.Bytes());
    if (Samples) *Samples = std::move(S);
    return FFolder / Name;
  }
  std::string LargestOutput() { return enginetest::LargestOutput(FFolder / "out"); }
};

struct TSampleEnds {
  int Count = 0;
  void PlayEnd(TObject*) { ++Count; }
};

TEST_F(SampleChannel, LongTitleIsCutAndEndsThroughTheTick) {
  UseFileDevice();
  std::vector<int16_t> Source;
  const std::string Title = MakeTitle("long.wav", 25, &Source);
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFXChannel Sample(nullptr);
    Sample.SetEngine(&Engine);
    Sample.SetFileName(Title);
    EXPECT_EQ(Sample.GetRangeTime(), 20000);
    TSampleEnds Ends;
    Sample.OnPlayEnd = TNotifyEvent(&Ends, &TSampleEnds::PlayEnd);
    Sample.Play();
    EXPECT_TRUE(Engine.SampleTimerEnabled());
    Clock.Advance(19900);
    DelayMs(1, true);
    EXPECT_EQ(Ends.Count, 0);
    for (int I = 0; I < 20 && Ends.Count == 0; ++I) DelayMs(100, true);
    EXPECT_EQ(Ends.Count, 1);
    EXPECT_FALSE(Sample.Playing());
    EXPECT_FALSE(Engine.SampleTimerEnabled());
    DelayMs(500, true);
    EXPECT_EQ(Ends.Count, 1);
    Sample.Close();
    Engine.Close();
  }
  const TWave Played = ReadWave(LargestOutput());
  const auto& P = Played.Samples;
  // The audio file's envelope fades the first millisecond in: compare from 10 ms on.
  const size_t Skip = 882, Twenty = 20 * 44100 * 2;
  auto At = std::search(P.begin(), P.end(), Source.begin() + Skip, Source.begin() + Skip + 2048);
  ASSERT_NE(At, P.end());
  ASSERT_GE(size_t(P.end() - At), Twenty - Skip);
  auto Diff = std::mismatch(Source.begin() + Skip, Source.begin() + Twenty, At);
  EXPECT_EQ(Diff.first - Source.begin(), ptrdiff_t(Twenty));
  At += ptrdiff_t(Twenty - Skip);
  // Then silence: the rest of the title is not played.
  EXPECT_TRUE(std::all_of(At, P.end(), [](int16_t S) { return S == 0; }));
}

// The fade lengths: an empty pad keeps both as given (its file comes later); a pad with a
// file keeps the fade-in within the range and the fade-out within what the fade-in leaves.
TEST_F(SampleChannel, FadeLengthsOnEmptyAndLoadedPads) {
  TVIRurerFXChannel Sample(nullptr);
  Sample.SetLoopStart(300);
  Sample.SetLoopEnd(5000);
  EXPECT_EQ(Sample.LoopStart(), 300);
  EXPECT_EQ(Sample.LoopEnd(), 5000) << "an empty pad drops no fade";
  Sample.SetLoopEnd(500);
  EXPECT_EQ(Sample.LoopStart(), 300) << "the fade-in stays";
  EXPECT_EQ(Sample.LoopEnd(), 500);
  Sample.SetFileName(MakeTitle("one.wav", 1));
  ASSERT_EQ(Sample.GetRangeTime(), 1000);
  struct {
    bool FadeIn;
    int32_t Ms, In, Out;
  } steps[] = {{true, 300, 300, 0},  {false, 2000, 300, 700}, {true, 900, 900, 100}, {true, 5000, 1000, 0},
               {false, 50, 1000, 0}, {true, -5, 0, 0},        {false, 400, 0, 400}};
  for (const auto& S : steps) {
    if (S.FadeIn)
      Sample.SetLoopStart(S.Ms);
    else
      Sample.SetLoopEnd(S.Ms);
    EXPECT_EQ(Sample.LoopStart(), S.In) << (S.FadeIn ? "in " : "out ") << S.Ms;
    EXPECT_EQ(Sample.LoopEnd(), S.Out) << (S.FadeIn ? "in " : "out ") << S.Ms;
  }
}

TEST_F(SampleChannel, RestartsSharedTickAndLimits) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  TVIRurerFXChannel Short(nullptr), Long(nullptr);
  for (auto* S : {&Short, &Long}) S->SetEngine(&Engine);
  Short.SetFileName(MakeTitle("short.wav", 1));
  Long.SetFileName(MakeTitle("long.wav", 2));
  TSampleEnds ShortEnds, LongEnds;
  Short.OnPlayEnd = TNotifyEvent(&ShortEnds, &TSampleEnds::PlayEnd);
  Long.OnPlayEnd = TNotifyEvent(&LongEnds, &TSampleEnds::PlayEnd);
  Short.Play();
  Long.Play();
  EXPECT_EQ(Engine.SampleChannelCount(), 2);
  Clock.Advance(600);
  EXPECT_GE(Short.GetChannelPosition(), 500);
  // Play on a playing sample starts it again from the top.
  Short.Play();
  EXPECT_LT(Short.GetChannelPosition(), 30);
  for (int I = 0; I < 30 && ShortEnds.Count == 0; ++I) DelayMs(100, true);
  EXPECT_EQ(ShortEnds.Count, 1);
  // The longer one keeps the tick running until it ends too.
  EXPECT_TRUE(Engine.SampleTimerEnabled());
  EXPECT_EQ(LongEnds.Count, 0);
  for (int I = 0; I < 30 && LongEnds.Count == 0; ++I) DelayMs(100, true);
  EXPECT_EQ(LongEnds.Count, 1);
  EXPECT_FALSE(Engine.SampleTimerEnabled());

  // Stopped by hand on the main thread: OnPlayEnd at once.
  Short.Play();
  Short.Stop();
  EXPECT_EQ(ShortEnds.Count, 2);

  Short.SetPitch(900);
  EXPECT_EQ(Short.Pitch(), 800);
  EXPECT_EQ(Short.Frequency(), 44100 * 8);
  Short.SetFrequency(0);
  EXPECT_EQ(Short.Frequency(), 1);
  EXPECT_NEAR(Short.Pitch(), 100.0 / 44100 - 100, 1e-9);
  Short.SetFrequency(22050);
  EXPECT_EQ(Short.Pitch(), -50);
  // Looping plays on past the end until it is switched off.
  Short.SetLooping(true);
  Short.Play();
  EXPECT_TRUE(Short.GetLooping());
  Clock.Advance(3000);
  DelayMs(300, true);
  EXPECT_TRUE(Short.Playing());
  Short.Stop();
  // A new file closes the channel.
  Short.SetFileName(MakeTitle("other.wav", 1));
  EXPECT_FALSE(Short.Opened());
  EXPECT_EQ(Engine.SampleChannelCount(), 1);
}

// Titles of 24 bits and of floats play: plain 24-bit PCM goes into the sample buffer as
// it is (the device mixes it), the extensible form and floats become 16 bits on the way.
TEST_F(SampleChannel, WideAndFloatTitlesPlayAsTheyAre) {
  UseFileDevice();
  struct Case {
    const char* Name;
    uint16_t Tag, Bits;
  } Cases[] = {{"24-bit", WAVE_FORMAT_PCM, 24},
               {"24-bit extensible", WAVE_FORMAT_EXTENSIBLE, 24},
               {"float", WAVE_FORMAT_IEEE_FLOAT, 32}};
  // Two seconds of a ramp in steps of 1/128 of full scale, exact in every format.
  const int Frames = 2 * 44100;
  std::vector<int16_t> Want(size_t(Frames) * 2);
  for (size_t I = 0; I < Want.size(); ++I) Want[I] = int16_t(256 * (int(I / 2 % 200) - 100 + int(I % 2)));
  TWatchdog Watchdog;
  TVirtualClock Clock;
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  for (const Case& C : Cases) {
    std::string Data;
    for (int16_t V : Want) {
      if (C.Tag == WAVE_FORMAT_IEEE_FLOAT) {
        const float F = float(V) / 32768.0f;
        Data.append(reinterpret_cast<const char*>(&F), 4);
      } else {
        const int32_t Wide = int32_t(V) * 256;
        Data.append(reinterpret_cast<const char*>(&Wide), 3);
      }
    }
    WAVEFORMATEXTENSIBLE X{};
    X.Format = {C.Tag, 2, 44100, 44100u * 2 * C.Bits / 8, WORD(2 * C.Bits / 8), C.Bits, 0};
    if (C.Tag == WAVE_FORMAT_EXTENSIBLE) {
      X.Format.cbSize = 22;
      X.Samples.wValidBitsPerSample = C.Bits;
      X.dwChannelMask = 3;
      X.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    const uint32_t FmtSize = C.Tag == WAVE_FORMAT_EXTENSIBLE ? 40 : C.Tag == WAVE_FORMAT_PCM ? 16 : 18;
    std::string File = "RIFF    WAVEfmt ";
    auto U32 = [&File](uint32_t V) { File.append(reinterpret_cast<const char*>(&V), 4); };
    U32(FmtSize);
    File.append(reinterpret_cast<const char*>(&X), FmtSize);
    File += "data";
    U32(uint32_t(Data.size()));
    File += Data;
    const uint32_t Riff = uint32_t(File.size() - 8);
    std::memcpy(&File[4], &Riff, 4);
    WriteWholeFile(FFolder / (std::string(C.Name) + ".wav"), File);
    TVIRurerFXChannel Sample(nullptr);
    Sample.SetEngine(&Engine);
    Sample.SetFileName(FFolder / (std::string(C.Name) + ".wav"));
    TSampleEnds Ends;
    Sample.OnPlayEnd = TNotifyEvent(&Ends, &TSampleEnds::PlayEnd);
    Sample.Play();
    EXPECT_TRUE(Sample.Playing()) << C.Name;
    for (int I = 0; I < 40 && Ends.Count == 0; ++I) {
      Clock.Advance(100);
      DelayMs(1, true);
    }
    EXPECT_EQ(Ends.Count, 1) << C.Name;
    Sample.Close();
  }
  Engine.Close();
  const TWave Played = ReadWave(LargestOutput());
  const auto& P = Played.Samples;
  // Each title in turn, from 10 ms on (the envelope fades the first millisecond in).
  const size_t Skip = 882;
  auto From = P.begin();
  for (const Case& C : Cases) {
    auto At = std::search(From, P.end(), Want.begin() + Skip, Want.begin() + Skip + 2048);
    ASSERT_NE(At, P.end()) << C.Name;
    ASSERT_GE(size_t(P.end() - At), Want.size() - Skip) << C.Name;
    auto Diff = std::mismatch(Want.begin() + Skip, Want.end(), At);
    EXPECT_EQ(Diff.first - Want.begin(), ptrdiff_t(Want.size())) << C.Name;
    From = At + ptrdiff_t(Want.size() - Skip);
  }
}

// A CD reader that records the door's state.
struct TDoor : TMMCDDoor {
  static inline int Locks = 0;
  static inline std::vector<std::string> Calls;
  int32_t IndexOfDriveLetter(char Letter) override {
    Calls.push_back(std::string("index ") + Letter);
    return Letter == 'E' ? 0 : -1;
  }
  void SetDeviceID(int32_t Index) override { Calls.push_back("device " + std::to_string(Index)); }
  void LockMedia(bool Lock) override { Locks += Lock ? 1 : -1; }
  void DoneReading() override { Calls.push_back("done"); }
};

TEST_F(SampleChannel, DoorOfTheTitlesDriveIsLockedWhileItIsRead) {
  // Drive E: is a folder of the test's; a title outside it touches no drive.
  const std::string Disc = FFolder / "disc";
  std::filesystem::create_directories(Disc);
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, DriveMapKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(Key, "E", 0, REG_SZ, reinterpret_cast<const BYTE*>(Disc.c_str()), DWORD(Disc.size() + 1));
  RegCloseKey(Key);
  EngineCDReaderFactory = [] { return static_cast<TMMCDDoor*>(new TDoor); };
  TMMEnhancedAudioFile OnDisc(nullptr), OnDisk(nullptr);
  MakeTitle("disc/t.wav", 1);
  OnDisc.SetFileName(Disc + "/t.wav");
  OnDisk.SetFileName(MakeTitle("t.wav", 1));
  TDoor::Calls.clear();
  OnDisk.OpenChain(4096);
  OnDisk.CloseChain();
  EXPECT_EQ(TDoor::Locks, 0);
  OnDisc.OpenChain(4096);
  EXPECT_EQ(TDoor::Locks, 1);
  EXPECT_TRUE(OnDisc.CDLocked());
  OnDisc.CloseChain();
  EXPECT_EQ(TDoor::Locks, 0);
  OnDisc.OpenChain(4096);
  OnDisc.FreeFile();
  EXPECT_EQ(TDoor::Locks, 0);
  EXPECT_EQ(std::count(TDoor::Calls.begin(), TDoor::Calls.end(), "done"), 2);
  EngineCDReaderFactory = nullptr;
}

}  // namespace
