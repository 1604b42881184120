// The ASIO and EASI drivers on a JACK server of the dummy driver: the devices its
// playback ports give, a buffer recorded bit for bit by a JACK client of the test, a 48 kHz
// server, and a server that goes away while a buffer plays.
#include <chrono>
#include <cmath>
#include <thread>

#include "BlockDrvTestSupport.h"
#include "JackRecorder.h"
#include "platform/sound/JackServer.h"

using namespace blockdrvtest;

namespace {

void Wait(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

std::vector<int16_t> Pattern(int Frames) {
  std::vector<int16_t> S(size_t(Frames) * 2);
  for (int K = 0; K < Frames; ++K) {
    S[2 * size_t(K)] = int16_t(20000 * std::sin(K * 0.031) + 700);
    S[2 * size_t(K) + 1] = int16_t(-15000 * std::sin(K * 0.017) - 500);
  }
  return S;
}

class BlockDriversOnJack : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    soundtest::SetSetting("Output", "null");
  }
  void TearDown() override {
    LayerDoneDrivers();
    TSoundTest::TearDown();
  }
  static int32_t Find(TSoundDriverTable* Table, const std::string& Name) {
    char Text[256];
    for (int32_t I = 0; I < LayerGetDeviceCount(Table); ++I)
      if (LayerGetDeviceName(I, Table, Text) == 0 && Name == Text) return I;
    return -1;
  }
  static TSoundBufferHandle* Buffer(TSoundEngineHandle E, const std::vector<int16_t>& Samples, int Rate = 44100) {
    WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, DWORD(Rate), DWORD(Rate) * 4, 4, 16, 0};
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), 0, DWORD(Samples.size() * 2), 0, &F};
    TSoundBufferHandle* B = nullptr;
    EXPECT_EQ(LayerCreateBuffer(E, &D, B), 0);
    void *P1, *P2;
    DWORD L1, L2;
    if (B && LayerBLock(B, 0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER) == 0) {
      std::memcpy(P1, Samples.data(), L1);
      LayerBUnlock(B, P1, L1, P2, L2, -1);
    }
    return B;
  }
  TWatchdog FWatchdog{60};
};

TEST_F(BlockDriversOnJack, PlaybackPortsGiveDevicesThatPlayBitForBit) {
  // Periods of 1024 frames: a server without real-time priority keeps them on a busy machine.
  constexpr size_t Period = 1024;
  soundtest::TJackServer Jack(int(Period), 44100, 8);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  LayerRegisterDrivers();
  for (TSoundDriverTable* Table : {&ASIODriverTable, &EASIDriverTable})
    for (const char* Name : {"playback_1+2", "playback_3+4", "playback_5+6", "playback_7+8"})
      EXPECT_GE(Find(Table, Name), 0) << Name;

  const auto Samples = Pattern(30000);
  struct Case {
    const char* Name;
    TSoundDriverTable* Table;
    const char* Device;
    std::vector<std::string> Ports;
    float Scale;
  } Cases[] = {
      {"ASIO", &ASIODriverTable, "playback_3+4", {"ASIO:playback_3", "ASIO:playback_4"}, 32768.0f},
      {"EASI", &EASIDriverTable, "playback_5+6", {"EASI:playback_5", "EASI:playback_6"}, 32767.0f},
  };
  // One run of a case: empty when the recording holds the buffer bit for bit, else what differed;
  // and how often the server reported an over- or underrun meanwhile. Only then may a whole
  // server period have gone missing or come in between (a cycle missed by the recorder or the
  // card on a loaded machine), once for each, and only then is a case that differs played
  // again, up to three times: without one every frame must match.
  struct TRun {
    std::string Error;
    uint64_t Xruns = 0;
  };
  auto Run = [&](const Case& C) -> TRun {
    TRun Result;
    std::string& Error = Result.Error;
    TSoundEngineHandle E = nullptr;
    if (LayerCreate(Find(C.Table, C.Device), C.Table, 4, 4096, FALSE, E) != 0) return {"no engine", 0};
    TSoundBufferHandle* B = Buffer(E, Samples);
    // The card runs (primary buffer) before the recorder listens; the voice comes after.
    DSBUFFERDESC PD{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    TSoundBufferHandle* Primary = nullptr;
    if (!B || LayerCreateBuffer(E, &PD, Primary) != 0 || LayerBPlay(Primary, 0, 0, DSBPLAY_LOOPING) != 0) {
      Error = "no buffers";
    } else {
      TJackRecorder Recorder(C.Ports, 44100 * 3);
      if (!Recorder.Ready() || !Recorder.Start()) {
        Error = "no recorder";
      } else {
        Wait(200);
        if (LayerBPlay(B, 0, 0, 0) != 0) Error = "no play";
        Wait(1200);
        Recorder.Stop();
        Result.Xruns = Recorder.Xruns();
        DWORD Status = 1;
        LayerBGetStatus(B, &Status);
        if (Error.empty() && Status != 0) Error = "still playing";
        const auto L = Recorder.Samples(0, C.Scale), R = Recorder.Samples(1, C.Scale);
        size_t First = 0;
        while (First < L.size() && L[First] == 0) ++First;
        // Frame 0 is mixed at gain 0, and the first block (one period) ramps up.
        const size_t Start = First - 1;
        if (Error.empty() && First == L.size()) Error = "nothing was heard";
        if (Error.empty() && L.size() < Start + 30000) Error = "recording too short";
        // After an over- or underrun the comparison picks up again up to the engine's buffer
        // (four periods, 4096 frames) on or back, once for each one the server counted: a server
        // starved on a busy machine can miss several cycles in one over- or underrun.
        const size_t MaxSlips = size_t(Result.Xruns);
        auto Same = [&](size_t At, size_t K, size_t N) {
          for (size_t I = 0; I < N && K + I < 30000; ++I)
            if (At + I >= L.size() || L[At + I] != Samples[2 * (K + I)] || R[At + I] != Samples[2 * (K + I) + 1])
              return false;
          return true;
        };
        size_t At = Start + Period, Slips = 0;
        for (size_t K = Period; Error.empty() && K < 30000;) {
          if (Same(At, K, 1)) {
            ++At, ++K;
            continue;
          }
          bool Found = false;
          for (long Periods = 1; !Found && Periods <= 4; ++Periods)
            for (long Shift : {long(Period) * Periods, -long(Period) * Periods}) {
              const size_t NewAt = Shift > 0 ? At + size_t(Shift) : At, NewK = Shift < 0 ? K + size_t(-Shift) : K;
              if (NewK < 30000 && Same(NewAt, NewK, 512)) {
                At = NewAt, K = NewK, Found = true;
                break;
              }
            }
          if (!Found || ++Slips > MaxSlips) {
            Error = "frame " + std::to_string(K) + " differs after " + std::to_string(Slips) + " slips and " +
                    std::to_string(Result.Xruns) + " xruns:";
            for (size_t I = 0; I < 6 && At + I < L.size(); ++I)
              Error += " " + std::to_string(L[At + I]) + "/" + std::to_string(Samples[2 * (K + I)]);
          }
        }
      }
    }
    if (B) LayerFreeBuffer(B);
    if (Primary) LayerFreeBuffer(Primary);
    LayerFree(E);
    return Result;
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRun Result;
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      Result = Run(C);
      if (Result.Error.empty() || Result.Xruns == 0) break;
    }
    EXPECT_EQ(Result.Error, "");
  }
}

TEST_F(BlockDriversOnJack, A48kHzServer) {
  soundtest::TJackServer Jack(256, 48000, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  LayerRegisterDrivers();
  // EASI wants 44100 Hz: the JACK driver offers nothing; ASIO runs at the server's rate.
  EXPECT_LT(Find(&EASIDriverTable, "playback_1+2"), 0);
  const int32_t Device = Find(&ASIODriverTable, "playback_1+2");
  ASSERT_GE(Device, 0);
  TSoundEngineHandle E = nullptr;
  ASSERT_EQ(LayerCreate(Device, &ASIODriverTable, 4, 4096, FALSE, E), 0);
  DSBUFFERDESC PD{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  TSoundBufferHandle* Primary = nullptr;
  ASSERT_EQ(LayerCreateBuffer(E, &PD, Primary), 0);
  WAVEFORMATEX F{};
  DWORD Written = 0;
  ASSERT_EQ(LayerBGetFormat(Primary, &F, sizeof(F), &Written), 0);
  EXPECT_EQ(F.nSamplesPerSec, 48000u);
  // A 44100 Hz buffer is stepped to the card's rate; it ends in its own time.
  TSoundBufferHandle* B = Buffer(E, Pattern(22050));
  ASSERT_EQ(LayerBPlay(B, 0, 0, 0), 0);
  Wait(250);
  DWORD Status = 0;
  LayerBGetStatus(B, &Status);
  EXPECT_EQ(Status, 1u);
  Wait(600);
  LayerBGetStatus(B, &Status);
  EXPECT_EQ(Status, 0u);
  LayerFreeBuffer(B);
  LayerFreeBuffer(Primary);
  LayerFree(E);
}

TEST_F(BlockDriversOnJack, AServerThatGoesAwayMidPlay) {
  soundtest::TJackServer Jack(256, 44100, 2);
  ASSERT_TRUE(Jack.Ready()) << "jackd did not start";
  LayerRegisterDrivers();
  TSoundEngineHandle Engines[2] = {};
  TSoundBufferHandle* Buffers[2] = {};
  TSoundDriverTable* Tables[2] = {&ASIODriverTable, &EASIDriverTable};
  for (int I = 0; I < 2; ++I) {
    ASSERT_EQ(LayerCreate(Find(Tables[I], "playback_1+2"), Tables[I], 4, 4096, FALSE, Engines[I]), 0);
    Buffers[I] = Buffer(Engines[I], Pattern(8000));
    ASSERT_EQ(LayerBPlay(Buffers[I], 0, 0, DSBPLAY_LOOPING), 0);
  }
  Wait(300);
  Jack.Stop();
  Wait(300);
  // The engines live on: the calls answer, stopping and freeing do not wait for the card.
  for (int I = 0; I < 2; ++I) {
    DWORD Play = 0, Write = 0, Status = 0;
    EXPECT_EQ(LayerBGetPosition(Buffers[I], &Play, &Write), 0);
    EXPECT_EQ(LayerBGetStatus(Buffers[I], &Status), 0);
    EXPECT_EQ(LayerBStop(Buffers[I]), 0);
    EXPECT_EQ(LayerFreeBuffer(Buffers[I]), 0);
    EXPECT_EQ(LayerFree(Engines[I]), 0);
  }
  // Another driver takes over.
  TSoundEngineHandle DS = nullptr;
  ASSERT_EQ(LayerCreate(0, LayerGetDriver(0), 4, 4096, FALSE, DS), 0);
  TSoundBufferHandle* B = Buffer(DS, Pattern(4410));
  ASSERT_EQ(LayerBPlay(B, 0, 0, 0), 0);
  Wait(300);
  DWORD Status = 1;
  LayerBGetStatus(B, &Status);
  EXPECT_EQ(Status, 0u);
  LayerFreeBuffer(B);
  LayerFree(DS);
}

}  // namespace
