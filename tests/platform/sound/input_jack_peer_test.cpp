// Capture from a JACK device as PortAudio lists it, on a server of the dummy driver: a
// client of the test plays a known pattern, and the input records it exactly as 16-bit
// stereo and as 8-bit mono. A server that stops under a running input does not hold up
// its stop and close, and an input opens and records on the next server.
#include <jack/jack.h>

#include <chrono>
#include <thread>

#include "JackServer.h"
#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

// The pattern's value of frame N on channel C: whole steps of 1/128, exact in 8 and 16 bits.
int PatternStep(uint64_t N, int C) { return int((N * 7 + uint64_t(C) * 3) % 256) - 128; }

// A client of the test whose two output ports play the pattern from its first cycle on.
class TJackSource {
 public:
  explicit TJackSource(const char* Name) {
    FClient = jack_client_open(Name, JackNoStartServer, nullptr);
    if (!FClient) return;
    for (const char* Port : {"out_1", "out_2"})
      FPorts.push_back(jack_port_register(FClient, Port, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    jack_set_process_callback(FClient, &Process, this);
    FReady = jack_activate(FClient) == 0;
  }
  ~TJackSource() {
    if (FClient) jack_client_close(FClient);
  }
  bool Ready() const { return FReady; }

 private:
  static int Process(jack_nframes_t Frames, void* Self) {
    auto* S = static_cast<TJackSource*>(Self);
    for (int C = 0; C < 2; ++C) {
      auto* Out = static_cast<float*>(jack_port_get_buffer(S->FPorts[size_t(C)], Frames));
      for (jack_nframes_t K = 0; K < Frames; ++K) Out[K] = float(PatternStep(S->FFrame + K, C)) / 128.0f;
    }
    S->FFrame += Frames;
    return 0;
  }

  jack_client_t* FClient = nullptr;
  std::vector<jack_port_t*> FPorts;
  uint64_t FFrame = 0;
  bool FReady = false;
};

class InputJack : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    SetSetting("Output", "portaudio");
  }
  // The input device that stands for Client; null when PortAudio does not list it.
  static std::unique_ptr<mmsound::TSoundInput> OpenOn(const std::string& Client, const WAVEFORMATEX& F,
                                                      std::string& Error) {
    for (const auto& D : mmsound::InputDevices())
      if (D.Name == Client) return mmsound::TSoundInput::Open(D, F, Error);
    Error = "not listed";
    return nullptr;
  }
  // Reads for Ms of real time.
  static std::vector<uint8_t> Record(mmsound::TSoundInput& In, int Ms) {
    std::vector<uint8_t> Got;
    uint8_t Block[4096];
    for (int T = 0; T < Ms; T += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (int N; (N = In.ReadAvailable(Block, sizeof(Block))) > 0;) Got.insert(Got.end(), Block, Block + N);
    }
    return Got;
  }
};

WAVEFORMATEX Pcm(int Bits, int Channels, int Rate) {
  WAVEFORMATEX F{WAVE_FORMAT_PCM, WORD(Channels), DWORD(Rate), 0, WORD(Channels * Bits / 8), WORD(Bits), 0};
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

// The steps of recorded frames, one list per channel; a 16-bit sample between two steps
// counts as step 1000.
std::vector<std::vector<int>> Steps(const std::vector<uint8_t>& Bytes, int Bits, int Channels) {
  std::vector<std::vector<int>> S(static_cast<size_t>(Channels));
  const size_t Block = size_t(Channels * Bits / 8);
  for (size_t At = 0; At + Block <= Bytes.size(); At += Block)
    for (int C = 0; C < Channels; ++C) {
      if (Bits == 8) {
        S[size_t(C)].push_back(int(Bytes[At + size_t(C)]) - 128);
      } else {
        int16_t V;
        std::memcpy(&V, &Bytes[At + 2 * size_t(C)], 2);
        S[size_t(C)].push_back(V % 256 == 0 ? V / 256 : 1000);
      }
    }
  return S;
}

TEST_F(InputJack, RecordsWhatAClientPlaysExactly) {
  TJackServer Jack(1024, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  TJackSource Source("mmtest-source");
  ASSERT_TRUE(Source.Ready());
  struct Case {
    int Bits, Channels;
  } Cases[] = {{16, 2}, {8, 1}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Bits) + " bits, " + std::to_string(C.Channels) + " channels");
    std::string Error;
    auto In = OpenOn("mmtest-source", Pcm(C.Bits, C.Channels, 44100), Error);
    ASSERT_TRUE(In) << Error;
    In->Start();
    const auto Got = Steps(Record(*In, 600), C.Bits, C.Channels);
    In->Stop();
    ASSERT_GE(Got[0].size(), size_t(44100 / 4)) << "less than a quarter second recorded";
    // The input's ports are connected once its client runs, one after another, so each
    // channel may begin with some cycles of silence. The first sound on the first channel
    // gives the pattern's frame up to its period of 256 frames; every channel and frame
    // after its own lead-in follows on.
    std::vector<size_t> Lead;
    for (const auto& Channel : Got) {
      size_t L = 0;
      while (L < Channel.size() && Channel[L] == 0) ++L;
      ASSERT_LE(L + 8192, Channel.size()) << "the sound began after " << L << " frames";
      Lead.push_back(L);
    }
    uint64_t Start = 0;
    while (Start < 256 && PatternStep(Start + Lead[0], 0) != Got[0][Lead[0]]) ++Start;
    size_t Wrong = 0;
    for (int Ch = 0; Ch < C.Channels; ++Ch)
      for (size_t K = Lead[size_t(Ch)]; K < Got[size_t(Ch)].size(); ++K)
        if (Got[size_t(Ch)][K] != PatternStep(Start + K, Ch)) ++Wrong;
    EXPECT_EQ(Wrong, 0u);
  }
  // The server's rate only.
  std::string Error;
  EXPECT_FALSE(OpenOn("mmtest-source", Pcm(16, 2, 22050), Error));
  EXPECT_NE(Error.find("44100"), std::string::npos) << Error;
}

TEST_F(InputJack, AServerThatStopsUnderAnInputLeavesTheNextServerUsable) {
  auto Jack = std::make_unique<TJackServer>(1024, 44100, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start";
  std::string Error;
  {
    auto Source = std::make_unique<TJackSource>("mmtest-source");
    auto In = OpenOn("mmtest-source", Pcm(16, 2, 44100), Error);
    ASSERT_TRUE(In) << Error;
    In->Start();
    EXPECT_FALSE(Record(*In, 300).empty());
    Source.reset();
    Jack.reset();
    const auto From = std::chrono::steady_clock::now();
    In->Stop();
    In.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - From, std::chrono::seconds(1));
  }
  Jack = std::make_unique<TJackServer>(1024, 44100, 2);
  ASSERT_TRUE(Jack->Ready()) << "jackd did not start again";
  TJackSource Source("mmtest-source");
  ASSERT_TRUE(Source.Ready());
  auto In = OpenOn("mmtest-source", Pcm(16, 2, 44100), Error);
  ASSERT_TRUE(In) << Error;
  In->Start();
  EXPECT_GE(Record(*In, 500).size(), size_t(44100 / 4 * 4));
  In->Stop();
}

}  // namespace
