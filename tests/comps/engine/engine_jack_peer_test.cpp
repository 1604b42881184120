// The engine on real PortAudio: two ALSA cards named alike, where the kernel-streaming
// lookup takes the first card listed; a JACK server of the dummy driver with eight
// playback ports, which DirectSound lists as four channel pairs (or, held to stereo, as
// one device), with a deck on the last pair and on the stereo device recorded by a JACK
// client of the test and compared with the same deck played into the file device; and a
// server that stops under a playing deck and sample and comes back.
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "comps/drivers/JackRecorder.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "engine/KsEnum.h"
#include "engine/MMEngine.h"
#include "platform/sound/JackServer.h"
#include "platform/sound/SoundTestSupport.h"
#include "platform/win/kernel_support.h"
#include "win/SysInfo.h"

using namespace soundtest;
using enginetest::LargestOutput;
using enginetest::Wait;

namespace {

// An ALSA device of exactly Channels channels that plays into nothing.
std::string NullCard(const std::string& Name, int Channels) {
  std::string S = "pcm." + Name + " { type multi slaves.a { pcm \"null\" channels " + std::to_string(Channels) + " }";
  for (int C = 0; C < Channels; ++C)
    S += " bindings." + std::to_string(C) + " { slave a channel " + std::to_string(C) + " }";
  return S + " }\n";
}

class EngineOnPortAudio : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    EngineIniFolder = FFolder.Path();
    if (const char* Home = getenv("HOME")) FHome = Home;
    FHadHome = getenv("HOME") != nullptr;
  }
  void TearDown() override {
    KsFreeFilters();
    LayerFreeDrivers();
    SetParams({});
    EngineIniFolder.clear();
    if (FHadHome)
      setenv("HOME", FHome.c_str(), 1);
    else
      unsetenv("HOME");
    TSoundTest::TearDown();
  }
  std::string FHome;
  bool FHadHome = false;
};

TEST_F(EngineOnPortAudio, OfTwoCardsNamedAlikeTheFirstListedAnswers) {
  // ALSA reads the user's configuration from the home folder.
  setenv("HOME", FFolder.Path().c_str(), 1);
  SetSetting("Output", "portaudio");
  struct Case {
    std::vector<std::pair<std::string, int>> Cards;
    int32_t Want;
  } Cases[] = {
      // "mmcard" is found in "mmcard_six" first: the six channels of the other card.
      {{{"mmcard_six", 6}, {"mmcard", 4}}, 6},
      // The first, although the other has more.
      {{{"mmcard", 4}, {"mmcard_six", 6}}, 4},
  };
  for (const Case& C : Cases) {
    std::string Config;
    for (const auto& Card : C.Cards) Config += NullCard(Card.first, Card.second);
    WriteWholeFile(FFolder / ".asoundrc", Config);
    // The cards made here, in the order listed; a user's own server (listed as "system")
    // or other devices may stand anywhere around them.
    std::vector<std::pair<std::string, int>> Listed;
    for (const auto& D : mmsound::OutputDevices())
      if (D.Name.rfind("mmcard", 0) == 0) Listed.emplace_back(D.Name, D.MaxChannels);
    ASSERT_EQ(Listed, C.Cards);
    EXPECT_EQ(KsGetChannelCount("mmcard"), C.Want) << C.Cards[0].first;
    EXPECT_EQ(KsGetChannelCount("mmcard_six"), 6) << C.Cards[0].first;
    KsFreeFilters();
  }
}

// 16-bit stereo 44100 Hz noise.
std::vector<int16_t> MakeTitle(const std::string& Path, double Seconds) {
  std::vector<int16_t> S(size_t(Seconds * 44100) * 2);
  uint32_t Seed = 90210;
  for (auto& V : S) {
    Seed = Seed * 1103515245 + 12345;
    V = int16_t(int32_t(Seed >> 16) % 24000 - 12000);
  }
  TWavBytes W;
  W.Rate = 44100;
  W.Data.assign(reinterpret_cast<const char*>(S.data()), S.size() * 2);
  WriteWholeFile(Path, W.Bytes());
  return S;
}

struct TDeckEvents {
  std::atomic<int> DropOuts{0};
  void DropOut(TObject*) { ++DropOuts; }
};

// Where Window (interleaved) stands in Ref within 1 LSB; -1 when nowhere.
int64_t FindWithin1(const std::vector<int16_t>& Ref, const int16_t* Window, size_t Count) {
  for (size_t At = 0; At + Count <= Ref.size(); At += 2) {
    size_t K = 0;
    while (K < Count && std::abs(int32_t(Ref[At + K]) - Window[K]) <= 1) ++K;
    if (K == Count) return int64_t(At);
  }
  return -1;
}

TEST_F(EngineOnPortAudio, EightJackPortsAreFourPairsAndADeckPlaysAsOnTheFileDevice) {
  const auto Title = MakeTitle(FFolder / "title.wav", 4);
  // The deck on the file device, on virtual time: the reference.
  UseFileDevice();
  {
    TWatchdog Watchdog;
    TVirtualClock Clock;
    LayerRegisterDrivers();
    TVIRurerEngine Engine(nullptr);
    TVIRurerFileChannel Deck(nullptr);
    Deck.SetEngine(&Engine);
    Deck.SetFileName(FFolder / "title.wav");
    Deck.Play();
    Clock.Advance(4500);
    Deck.Release();
    Engine.Close();
  }
  LayerFreeDrivers();
  const auto Reference = ReadWave(LargestOutput(FFolder / "out")).Samples;

  // Periods of 1024 frames: a loaded machine still keeps up.
  TJackServer Jack(1024, 44100, 8);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  SetSetting("Output", "portaudio");
  SetSetting("OutputDevice", "system");
  EXPECT_EQ(KsGetChannelCount("system"), 8);
  KsFreeFilters();
  TWatchdog Watchdog(90);
  // A deck on the last pair, and with switch "W" on the card as one stereo device.
  struct Case {
    std::vector<std::string> Params, Names;
    int32_t Device;
    std::string Silent, Left, Right;
  } Cases[] = {
      {{},
       {"system (1+2)", "system (3+4)", "system (5+6)", "system (7+8)", "File device"},
       3,
       Played(1),
       Played(7),
       Played(8)},
      // Held to stereo, the eight ports are one card with its front and rear pairs for 3D sound.
      {{"/W"}, {"system", "system - Front [64]", "system - Rear [64]", "File device"}, 0, "", Played(1), Played(2)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Names[size_t(C.Device)]);
    SetParams(C.Params);
    LayerRegisterDrivers();
    std::vector<int16_t> Left, Right, Silent;
    uint64_t Xruns = 0;
    TDeckEvents Events;
    {
      TVIRurerEngine Engine(nullptr);
      std::vector<std::string> Names;
      for (int32_t N = 0; N < Engine.GetDeviceCount(); ++N) Names.push_back(Engine.GetDeviceName(N));
      EXPECT_EQ(Names, C.Names);
      Engine.SetDeviceID(C.Device);
      ASSERT_EQ(Engine.ProductName(), C.Names[size_t(C.Device)]);
      TVIRurerFileChannel Deck(nullptr);
      Deck.SetEngine(&Engine);
      Deck.SetFileName(FFolder / "title.wav");
      Deck.OnDropOut = TNotifyEvent(&Events, &TDeckEvents::DropOut);
      Deck.Open();
      // The card plays at its full width from the engine's start on.
      Engine.Start();
      Wait(200);
      std::vector<std::string> Ports{C.Left, C.Right};
      if (!C.Silent.empty()) Ports.push_back(C.Silent);
      blockdrvtest::TJackRecorder Recorder(Ports, 44100 * 4);
      ASSERT_TRUE(Recorder.Start());
      Wait(300);
      Deck.Play();
      Wait(2500);
      Recorder.Stop();
      Xruns = Recorder.Xruns();
      Deck.Release();
      Engine.Close();
      for (size_t Port = 0; Port < Ports.size(); ++Port) {
        auto& Into = Port == 0 ? Left : Port == 1 ? Right : Silent;
        for (int32_t V : Recorder.Samples(Port, 32768.0f)) Into.push_back(int16_t(std::clamp(V, -32768, 32767)));
      }
    }
    LayerFreeDrivers();
    EXPECT_EQ(Events.DropOuts, 0);
    // The other pairs stay silent.
    EXPECT_TRUE(std::all_of(Silent.begin(), Silent.end(), [](int16_t V) { return V == 0; }));
    // Interleaved from the first sound on.
    size_t From = 0;
    while (From < Left.size() && Left[From] == 0 && Right[From] == 0) ++From;
    std::vector<int16_t> Heard;
    for (size_t K = From; K < Left.size(); ++K) {
      Heard.push_back(Left[K]);
      Heard.push_back(Right[K]);
    }
    ASSERT_GE(Heard.size(), size_t(2 * 44100 * 2)) << "less than 2 s were heard";
    // The start lines up with the file device's, and so does every later stretch, where it
    // stands: only a run in which the server reported an over- or underrun may have lost or
    // gained a cycle, and there a stretch is found wherever it stands, one of three enough.
    auto Loud = std::find_if(Reference.begin(), Reference.end(), [](int16_t V) { return V != 0; });
    const size_t RefFrom = size_t(Loud - Reference.begin()) & ~size_t(1);
    const std::vector<int16_t> FromLoud(Reference.begin() + ptrdiff_t(RefFrom), Reference.end());
    EXPECT_EQ(FindWithin1(FromLoud, Heard.data(), 2048), 0)
        << "the sound began " << From << " frames into a recording of " << Left.size() << ", " << Xruns << " xruns";
    int Found = 0;
    for (size_t At : {size_t(8192 * 2), size_t(32768 * 2), size_t(65536 * 2)}) {
      const int64_t Where = FindWithin1(FromLoud, Heard.data() + At, 4096 * 2);
      if (Xruns > 0 ? Where >= 0 : Where == int64_t(At)) ++Found;
    }
    EXPECT_GE(Found, Xruns > 0 ? 1 : 3) << Xruns << " xruns";
  }
}

struct TLoads {
  std::atomic<int> Count{0};
  void Loading(TObject*, int32_t) { ++Count; }
};

// A server that stops under a playing deck and sample: the buffers report themselves
// lost, the channels stop, and nothing hangs. With a server back, the sample's Play
// restores its buffer (the device opens a new JACK client), and the sample is heard on
// the new server.
TEST_F(EngineOnPortAudio, AServerThatStopsUnderADeckAndComesBack) {
  MakeTitle(FFolder / "deck.wav", 8);
  const auto Sound = MakeTitle(FFolder / "sample.wav", 3);
  auto Jack = std::make_unique<TJackServer>(1024, 44100, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start";
  SetSetting("Output", "portaudio");
  SetSetting("OutputDevice", "system");
  TWatchdog Watchdog(60);
  LayerRegisterDrivers();
  TVIRurerEngine Engine(nullptr);
  TVIRurerFileChannel Deck(nullptr);
  TVIRurerFXChannel Sample(nullptr);
  Deck.SetEngine(&Engine);
  Sample.SetEngine(&Engine);
  Deck.SetFileName(FFolder / "deck.wav");
  Sample.SetFileName(FFolder / "sample.wav");
  TLoads Loads;
  Sample.OnLoading = TMMLoadEvent(&Loads, &TLoads::Loading);
  Deck.Play();
  Sample.Play();
  EXPECT_GT(Loads.Count, 0);
  Wait(500);
  DWORD Status = 0;
  EXPECT_EQ(LayerBGetStatus(Sample.Buffer(), &Status), 0);
  EXPECT_FALSE(Status & DSBSTATUS_BUFFERLOST);
  Jack.reset();
  for (int Ms = 0; Ms < 5000 && !(Status & DSBSTATUS_BUFFERLOST); Ms += 50) {
    Wait(50);
    EXPECT_EQ(LayerBGetStatus(Sample.Buffer(), &Status), 0);
  }
  // The engine lives on: the buffers are lost, and the channels stop.
  EXPECT_TRUE(Status & DSBSTATUS_BUFFERLOST);
  Deck.GetPositionTime();
  Deck.Stop();
  EXPECT_FALSE(Deck.GetPlaying());
  Sample.Stop();
  EXPECT_FALSE(Sample.Playing());

  // Without a server the buffer cannot be restored.
  EXPECT_THROW(Sample.Play(), EVIRurerEngineError);
  EXPECT_FALSE(Sample.Playing());

  // With a server back, Play restores the buffer, reloads it and plays it there.
  Jack = std::make_unique<TJackServer>(1024, 44100, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start again";
  Loads.Count = 0;
  ASSERT_NO_THROW(Sample.Play());
  EXPECT_TRUE(Sample.Playing());
  EXPECT_GT(Loads.Count, 0);
  EXPECT_EQ(LayerBGetStatus(Sample.Buffer(), &Status), 0);
  EXPECT_FALSE(Status & DSBSTATUS_BUFFERLOST);
  blockdrvtest::TJackRecorder Recorder({Played(1), Played(2)}, 44100 * 2);
  ASSERT_TRUE(Recorder.Start());
  // Two seconds by the server's clock, which a loaded machine lets fall behind the wall's.
  for (int Ms = 0; Ms < 10000 && Recorder.Frames() < 44100 * 2; Ms += 50) Wait(50);
  Recorder.Stop();
  const uint64_t Xruns = Recorder.Xruns();
  std::vector<int16_t> Heard;
  const auto Left = Recorder.Samples(0, 32768.0f), Right = Recorder.Samples(1, 32768.0f);
  for (size_t K = 0; K < Left.size(); ++K)
    if (!Heard.empty() || Left[K] != 0 || Right[K] != 0) {
      Heard.push_back(int16_t(std::clamp(Left[K], -32768, 32767)));
      Heard.push_back(int16_t(std::clamp(Right[K], -32768, 32767)));
    }
  // A second of the sample, as it stands in the title, from where its first window
  // stands on: only a run in which the server reported an over- or underrun may have lost
  // or gained a cycle, and there one of three stretches found anywhere is enough.
  ASSERT_GE(Heard.size(), size_t(2 * 44100)) << "less than a second was heard";
  std::set<int64_t> Origins;
  int Found = 0;
  for (size_t At : {size_t(4096), size_t(32768), size_t(65536)}) {
    const int64_t Where = FindWithin1(Sound, Heard.data() + At, 4096);
    if (Where < 0) continue;
    ++Found;
    Origins.insert(Where - int64_t(At));
  }
  if (Xruns > 0) {
    EXPECT_GE(Found, 1);
  } else {
    EXPECT_EQ(Found, 3);
    EXPECT_EQ(Origins.size(), 1u) << "a stretch was lost or repeated without an xrun";
  }
  Sample.Close();
  Deck.Release();
  Engine.Close();
}

}  // namespace
