// The ASIO and EASI drivers over the sound device on virtual time: what the file device
// writes is the exact sum of the buffers, and buffers are made, played, changed and freed
// from several threads while the card's thread mixes them.
#include <atomic>
#include <cmath>
#include <thread>

#include "BlockDrvTestSupport.h"

using namespace blockdrvtest;

namespace {

WAVEFORMATEX Pcm(int Rate = 44100) {
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, DWORD(Rate), DWORD(Rate) * 4, 4, 16, 0};
  return F;
}

class DeviceDrivers : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    Build();
  }

  TSoundBufferHandle* Buffer(TSoundEngineHandle E, const std::vector<int16_t>& Samples, DWORD Flags = 0) {
    WAVEFORMATEX F = Pcm();
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), Flags, DWORD(Samples.size() * 2), 0, &F};
    TSoundBufferHandle* B = nullptr;
    EXPECT_EQ(LayerCreateBuffer(E, &D, B), 0);
    if (!B) return nullptr;
    void *P1, *P2;
    DWORD L1, L2;
    EXPECT_EQ(LayerBLock(B, 0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER), 0);
    std::memcpy(P1, Samples.data(), L1);
    LayerBUnlock(B, P1, L1, P2, L2, -1);
    return B;
  }

  // The two buffers of the sum test: a sweep-like pattern and a slower one, both sides.
  static std::vector<int16_t> Pattern(int Frames, int Seed) {
    std::vector<int16_t> S(size_t(Frames) * 2);
    for (int K = 0; K < Frames; ++K) {
      S[2 * size_t(K)] = int16_t(12000 * std::sin(K * 0.013 * Seed + Seed) + 300);
      S[2 * size_t(K) + 1] = int16_t(9000 * std::cos(K * 0.007 * Seed) - 200);
    }
    return S;
  }

  // Plays A and B from the same block to their end and returns what the file device wrote.
  soundtest::TWave PlayTwo(TSoundDriverTable* Table, const std::vector<int16_t>& A, const std::vector<int16_t>& B) {
    TSoundEngineHandle E = nullptr;
    EXPECT_EQ(LayerCreate(0, Table, 4, 4096, FALSE, E), 0);
    if (!E) return {};
    // The card starts with the primary buffer; both voices join in one block (time stands
    // while this thread runs).
    DSBUFFERDESC PD{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    TSoundBufferHandle* Primary = nullptr;
    EXPECT_EQ(LayerCreateBuffer(E, &PD, Primary), 0);
    EXPECT_EQ(LayerBPlay(Primary, 0, 0, DSBPLAY_LOOPING), 0);
    TSoundBufferHandle* X = Buffer(E, A);
    TSoundBufferHandle* Y = Buffer(E, B);
    EXPECT_EQ(LayerBPlay(X, 0, 0, 0), 0);
    EXPECT_EQ(LayerBPlay(Y, 0, 0, 0), 0);
    FClock->Advance(DWORD(A.size() / 2 * 1000 / 44100 + 300));
    DWORD Status = 1;
    LayerBGetStatus(X, &Status);
    EXPECT_EQ(Status, 0u);
    LayerFreeBuffer(X);
    LayerFreeBuffer(Y);
    LayerFreeBuffer(Primary);
    LayerFree(E);
    return soundtest::ReadWave(FFolder / "out/output-1.wav");
  }
};

TEST_F(DeviceDrivers, TwoBuffersPlayAsTheirExactSum) {
  const auto A = Pattern(30000, 1), B = Pattern(30000, 2);
  struct Case {
    const char* Name;
    TSoundDriverTable* Table;
    // What the file device makes of a 16-bit sample the driver put out.
    int16_t (*Heard)(int32_t);
  } Cases[] = {
      {"ASIO", &ASIODriverTable, [](int32_t S) { return int16_t(S); }},
      // EASI's float transfers have a full scale of 1.0 = 32767.
      {"EASI", &EASIDriverTable,
       [](int32_t S) {
         return int16_t(std::clamp(std::nearbyint(float(S * (1.0 / 32767.0)) * 32768.0f), -32768.0f, 32767.0f));
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove_all(FFolder / "out");
    ASSERT_GT(LayerGetDeviceCount(C.Table), 0);
    const soundtest::TWave W = PlayTwo(C.Table, A, B);
    ASSERT_EQ(W.Channels, 2);
    int64_t First = 0;
    while (First < W.Frames() && W.Samples[size_t(2 * First)] == 0) ++First;
    // Frame 0 of the voices is mixed at gain 0; the ramp up ends within 256 frames.
    const int64_t Start = First - 1;
    ASSERT_GE(W.Frames(), Start + 30000);
    for (int64_t K = 256; K < 30000; ++K)
      for (int Side = 0; Side < 2; ++Side) {
        const int32_t Sum = std::clamp(A[size_t(2 * K + Side)] + B[size_t(2 * K + Side)], -32768, 32767);
        ASSERT_EQ(W.Samples[size_t(2 * (Start + K) + Side)], C.Heard(Sum)) << "frame " << K << " side " << Side;
      }
    // After the end, silence.
    for (int64_t K = Start + 30000; K < W.Frames(); ++K) ASSERT_EQ(W.Samples[size_t(2 * K)], 0) << K;
  }
}

TEST_F(DeviceDrivers, BuffersMadeAndFreedWhileTheCardMixes) {
  for (TSoundDriverTable* Table : {&ASIODriverTable, &EASIDriverTable}) {
    TSoundEngineHandle E = nullptr;
    ASSERT_EQ(LayerCreate(0, Table, 4, 4096, FALSE, E), 0);
    const auto Samples = Pattern(2000, 3);
    std::atomic<bool> Done{false};
    std::atomic<int> Made{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
      Threads.emplace_back([&, T] {
        for (int I = 0; !Done.load() || I < 20; ++I) {
          TSoundBufferHandle* B = Buffer(E, Samples);
          if (!B) continue;
          ++Made;
          LayerBSetVolume(B, -(I * 37 % 3000));
          LayerBSetPan(B, (I * 1013 % 20000) - 10000);
          LayerBPlay(B, 0, 0, (I + T) % 2 ? DSBPLAY_LOOPING : 0);
          LayerBSetFrequency(B, 30000 + 1000 * (I % 20));
          LayerBSetDirection(B, I % 3 == 0 ? -1 : 1);
          DWORD Play, Write;
          for (int R = 0; R < 5; ++R) LayerBGetPosition(B, &Play, &Write);
          LayerBSetPosition(B, DWORD(I * 64 % 8000));
          if (I % 4 == 0) LayerBStop(B);
          LayerFreeBuffer(B);
          std::this_thread::yield();
        }
      });
    for (int Step = 0; Step < 200; ++Step) FClock->Advance(5);
    Done = true;
    for (auto& T : Threads) T.join();
    EXPECT_GE(Made.load(), 80);
    // The card still plays a buffer made now.
    TSoundBufferHandle* Last = Buffer(E, Samples);
    ASSERT_EQ(LayerBPlay(Last, 0, 0, 0), 0);
    FClock->Advance(200);
    DWORD Status = 1;
    LayerBGetStatus(Last, &Status);
    EXPECT_EQ(Status, 0u);
    LayerFreeBuffer(Last);
    EXPECT_EQ(LayerFree(E), 0);
  }
}

}  // namespace
