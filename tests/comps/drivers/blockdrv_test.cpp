// The ASIO and EASI output drivers on the test drivers, one block at a time on the test's
// thread: engines shared by devices, buffer limits and refusals, ramps and positions,
// master gains, the silence after the last buffer, steps, formats, locks, the EASI scales
// and play-position wrap.
#include <cstring>

#include "BlockDrvTestSupport.h"
#include "drivers/Resampler.h"

using namespace blockdrvtest;

namespace {

constexpr int32_t Frames = 64;  // the test card's block

WAVEFORMATEX Pcm(int Rate = 44100, int Channels = 2, int Bits = 16) {
  WAVEFORMATEX F{WAVE_FORMAT_PCM, WORD(Channels), DWORD(Rate), 0, WORD(Channels * Bits / 8), WORD(Bits), 0};
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

class BlockDriver : public TBlockDrvTest {
 protected:
  void SetUp() override {
    TBlockDrvTest::SetUp();
    OnlyTestDrivers();
    Install("software\\asio", "A Card", TestAsioClass(0), "Test Card");
    Install("software\\easi", "A Card", TestEasiClass(0), "Test Card");
    Build();
    ASSERT_EQ(ASIODevices->Count(), 1);
    ASSERT_EQ(EASIDevices->Count(), 1);
  }
  void TearDown() override {
    for (auto*& B : FBuffers)
      if (B) LayerFreeBuffer(B);
    for (auto*& E : FEngines)
      if (E) E->Table.Free(E);
    TBlockDrvTest::TearDown();
  }

  TSoundEngineCopy* Engine(TSoundDriverTable& Table) {
    TSoundEngineCopy* E = nullptr;
    EXPECT_EQ(Table.Create(0, 4, 4096, FALSE, &E), 0);
    FEngines.push_back(E);
    return E;
  }
  // A 16-bit stereo buffer of Count frames: frame k is (k * 3 + 1, -(k * 3 + 1)).
  TSoundBufferHandle* Buffer(TSoundEngineCopy* E, int32_t Count, int Rate = 44100) {
    WAVEFORMATEX F = Pcm(Rate);
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, DWORD(Count * 4), 0, &F};
    TSoundBufferHandle* B = nullptr;
    EXPECT_EQ(E->Table.CreateBuffer(E, &D, &B), 0);
    void *P1, *P2;
    DWORD L1, L2;
    EXPECT_EQ(LayerBLock(B, 0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER), 0);
    auto* S = static_cast<int16_t*>(P1);
    for (int32_t K = 0; K < Count; ++K) S[2 * K] = int16_t(K * 3 + 1), S[2 * K + 1] = int16_t(-(K * 3 + 1));
    LayerBUnlock(B, P1, L1, P2, L2, -1);
    FBuffers.push_back(B);
    return B;
  }
  static int16_t Sample(int32_t K) { return int16_t(K * 3 + 1); }

  // One ASIO block as the card plays it (left, right interleaved); empty when the halves
  // were left untouched.
  std::vector<int32_t> AsioPlay() {
    TTestAsioConfig& C = *Asio(0);
    const int32_t Half = C.NextHalf;
    for (int Ch = 0; Ch < 2; ++Ch) std::memset(C.Buffers[Ch][Half], 0x5A, Frames * 4);
    EXPECT_EQ(AsioBlock(0), Half);
    std::vector<int32_t> Out;
    const auto* L = static_cast<const int32_t*>(C.Buffers[0][Half]);
    const auto* R = static_cast<const int32_t*>(C.Buffers[1][Half]);
    if (L[0] == 0x5A5A5A5A) return Out;
    for (int32_t K = 0; K < Frames; ++K) {
      Out.push_back(L[K] >> 16);
      Out.push_back(R[K] >> 16);
    }
    return Out;
  }

  std::vector<TSoundEngineCopy*> FEngines;
  std::vector<TSoundBufferHandle*> FBuffers;
};

TEST_F(BlockDriver, EnginesAreSharedAndBuffersLimited) {
  TSoundEngineCopy* A = Engine(ASIODriverTable);
  TSoundEngineCopy* B = Engine(ASIODriverTable);
  EXPECT_EQ(A->Engine, B->Engine);
  TSoundEngineCopy* None = nullptr;
  EXPECT_EQ(ASIODriverTable.Create(1, 4, 4096, FALSE, &None), E_INVALIDARG);
  DSCAPS Caps;
  std::memset(&Caps, 0x77, sizeof(Caps));
  ASSERT_EQ(ASIODriverTable.GetCaps(B, &Caps), 0);
  EXPECT_EQ(Caps.dwSize, 96u);
  EXPECT_EQ(Caps.dwFlags, DSCAPS_EMULDRIVER);
  EXPECT_EQ(Caps.dwMaxHw3DStreamingBuffers, 0u);
  EXPECT_EQ(ASIODriverTable.Configure(B, nullptr), 0);
  EXPECT_EQ(Asio(0)->Panels, 1);

  WAVEFORMATEX F = Pcm();
  DSBUFFERDESC D{sizeof(DSBUFFERDESC), 0, 4096, 0, &F};
  std::vector<TSoundBufferHandle*> Many(100);
  for (auto*& H : Many) ASSERT_EQ(LayerCreateBuffer(&B, &D, H), 0);
  TSoundBufferHandle* Extra = nullptr;
  EXPECT_EQ(LayerCreateBuffer(&B, &D, Extra), E_OUTOFMEMORY);
  EXPECT_EQ(Extra, nullptr);
  for (auto*& H : Many) ASSERT_EQ(LayerFreeBuffer(H), 0);

  struct Case {
    const char* Name;
    DWORD Flags;
    WAVEFORMATEX Format;
    bool WithFormat;
    HRESULT Want;
  } Cases[] = {
      {"position notifications", DSBCAPS_CTRLPOSITIONNOTIFY, Pcm(), true, E_NOTIMPL},
      {"not PCM", 0, {WAVE_FORMAT_ADPCM, 2, 44100, 44100, 2048, 4, 0}, true, HRESULT(0x88780064)},
      {"no block alignment", 0, {WAVE_FORMAT_PCM, 2, 44100, 0, 0, 16, 0}, true, HRESULT(0x88780064)},
      {"no format", 0, Pcm(), false, E_INVALIDARG},
  };
  for (auto C : Cases) {
    DSBUFFERDESC Bad{sizeof(DSBUFFERDESC), C.Flags, 4096, 0, C.WithFormat ? &C.Format : nullptr};
    TSoundBufferHandle* H = nullptr;
    EXPECT_EQ(LayerCreateBuffer(&B, &Bad, H), C.Want) << C.Name;
  }

  // Freeing one copy leaves the engine to the other: it still plays.
  FEngines[0] = nullptr;
  ASSERT_EQ(ASIODriverTable.Free(A), 0);
  TSoundBufferHandle* H = Buffer(B, 1000);
  ASSERT_EQ(LayerBPlay(H, 0, 0, 0), 0);
  AsioPlay();
  const auto Out = AsioPlay();
  ASSERT_EQ(Out.size(), size_t(2 * Frames));
  EXPECT_EQ(Out[0], Sample(Frames));
}

TEST_F(BlockDriver, StopRampsDownAndPlayResumesWhereItStopped) {
  TSoundEngineCopy* E = Engine(ASIODriverTable);
  TSoundBufferHandle* B = Buffer(E, 4000);
  ASSERT_EQ(LayerBPlay(B, 0, 0, DSBPLAY_LOOPING), 0);
  EXPECT_EQ(Asio(0)->Starts, 1);
  // The first block ramps up by 256 a frame.
  auto Out = AsioPlay();
  ASSERT_EQ(Out.size(), size_t(2 * Frames));
  for (int32_t K = 0; K < Frames; ++K) ASSERT_EQ(Out[2 * K], (Sample(K) * 256 * K) >> 14) << K;
  for (int I = 0; I < 5; ++I) Out = AsioPlay();
  EXPECT_EQ(Out[0], Sample(5 * Frames));
  DWORD Status = 0;
  LayerBGetStatus(B, &Status);
  EXPECT_EQ(Status, 5u);

  DWORD Play = 0, Write = 0;
  ASSERT_EQ(LayerBGetPosition(B, &Play, &Write), 0);
  EXPECT_EQ(Write, DWORD(6 * Frames * 4));
  ASSERT_EQ(LayerBStop(B), 0);
  // The ramp down over the next block, then silence.
  Out = AsioPlay();
  for (int32_t K = 0; K < Frames; ++K) ASSERT_EQ(Out[2 * K], (Sample(6 * Frames + K) * (16384 - 256 * K)) >> 14) << K;
  LayerBGetStatus(B, &Status);
  EXPECT_EQ(Status, 0u);
  DWORD After = 0;
  ASSERT_EQ(LayerBGetPosition(B, &After, &Write), 0);
  EXPECT_EQ(After, Play);
  EXPECT_EQ(Write, Play);
  Out = AsioPlay();
  for (int32_t V : Out) ASSERT_EQ(V, 0);
  // Play again: from where it stopped, ramping up.
  ASSERT_EQ(LayerBPlay(B, 0, 0, 0), 0);
  Out = AsioPlay();
  const int32_t From = int32_t(Play) / 4;
  for (int32_t K = 0; K < Frames; ++K) ASSERT_EQ(Out[2 * K], (Sample(From + K) * 256 * K) >> 14) << K;

  // A new position while the ramp runs only changes where the buffer will rest.
  ASSERT_EQ(LayerBStop(B), 0);
  ASSERT_EQ(LayerBSetPosition(B, 400), 0);
  Out = AsioPlay();
  EXPECT_EQ(Out[0], Sample(From + Frames));  // still ramping down from where it played
  ASSERT_EQ(LayerBGetPosition(B, &After, &Write), 0);
  EXPECT_EQ(After, 400u);
  EXPECT_EQ(Write, 400u);
}

TEST_F(BlockDriver, MasterGainsSilenceAndSteps) {
  TSoundEngineCopy* E = Engine(ASIODriverTable);
  DSBUFFERDESC PD{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  TSoundBufferHandle* Primary = nullptr;
  ASSERT_EQ(LayerCreateBuffer(&E, &PD, Primary), 0);
  FBuffers.push_back(Primary);
  TSoundBufferHandle* Again = nullptr;
  ASSERT_EQ(LayerCreateBuffer(&E, &PD, Again), 0);
  EXPECT_EQ(Again->Buffer, Primary->Buffer);
  LayerFreeBuffer(Again);
  WAVEFORMATEX F{};
  DWORD Written = 0;
  ASSERT_EQ(LayerBGetFormat(Primary, &F, sizeof(F), &Written), 0);
  EXPECT_EQ(F.nSamplesPerSec, 44100u);
  EXPECT_EQ(F.nChannels, 2);

  // Primary gains 0: the card hears silence while the buffer plays.
  ASSERT_EQ(LayerBSetVolume(Primary, -10000), 0);
  TSoundBufferHandle* B = Buffer(E, 2000);
  ASSERT_EQ(LayerBPlay(B, 0, 0, 0), 0);
  for (int I = 0; I < 3; ++I)
    for (int32_t V : AsioPlay()) ASSERT_EQ(V, 0);
  DWORD Status = 0;
  LayerBGetStatus(B, &Status);
  EXPECT_EQ(Status, 1u);
  ASSERT_EQ(LayerBSetVolume(Primary, 0), 0);

  // Twice the buffer's rate on a card of the same rate: every other frame.
  ASSERT_EQ(LayerBSetFrequency(B, 88200), 0);
  DWORD Rate = 0;
  LayerBGetFrequency(B, &Rate);
  EXPECT_EQ(Rate, 88200u);
  DWORD Play, Write;
  LayerBGetPosition(B, &Play, &Write);
  auto Out = AsioPlay();
  for (int32_t K = 0; K < Frames; ++K) ASSERT_EQ(Out[2 * K], Sample(int32_t(Write) / 4 + 2 * K)) << K;

  // The one-shot ends; after its last sound exactly 32 silent blocks, then nothing.
  int Sounding = 0;
  while (!AsioPlay().empty() && ++Sounding < 200) {
    LayerBGetStatus(B, &Status);
    if (Status == 0) break;
  }
  int Silent = 0;
  for (std::vector<int32_t> Block = AsioPlay(); !Block.empty() && Silent < 100; Block = AsioPlay()) {
    for (int32_t V : Block) ASSERT_EQ(V, 0);
    ++Silent;
  }
  EXPECT_EQ(Silent, 31);  // and the first, played while the buffer still counted as playing
  EXPECT_TRUE(AsioPlay().empty());
}

TEST_F(BlockDriver, FormatLockDirectionAndRefusals) {
  TSoundEngineCopy* E = Engine(ASIODriverTable);
  TSoundBufferHandle* B = Buffer(E, 1000);
  // The format's own 18 bytes, never the 20 the area might hold.
  uint8_t Area[24];
  std::memset(Area, 0xAA, sizeof(Area));
  DWORD Written = 0;
  EXPECT_EQ(LayerBGetFormat(B, reinterpret_cast<WAVEFORMATEX*>(Area), 16, &Written), E_INVALIDARG);
  ASSERT_EQ(LayerBGetFormat(B, reinterpret_cast<WAVEFORMATEX*>(Area), 18, &Written), 0);
  EXPECT_EQ(Written, 18u);
  EXPECT_EQ(Area[18], 0xAA);
  EXPECT_EQ(Area[19], 0xAA);
  Written = 0;
  ASSERT_EQ(LayerBGetFormat(B, nullptr, 0, &Written), 0);
  EXPECT_EQ(Written, 18u);
  EXPECT_EQ(LayerBGetFormat(B, nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(LayerBSetFormat(B, nullptr), 0);

  struct Lock {
    DWORD Offset, Bytes, Flags;
    HRESULT Want;
    DWORD First, Second;
    bool SecondAtStart;
  } Locks[] = {
      {3900, 200, 0, 0, 100, 100, true},
      {100, 200, 0, 0, 200, 0, false},
      {5, 5, DSBLOCK_ENTIREBUFFER, 0, 4000, 0, false},
      {0, 4001, 0, E_INVALIDARG, 0, 0, false},
      {0x80000000u, 4, 0, E_INVALIDARG, 0, 0, false},
      {4000, 10, 0, 0, 10, 0, false},  // an offset at the end starts over
  };
  for (const auto& L : Locks) {
    void *P1 = nullptr, *P2 = reinterpret_cast<void*>(1);
    DWORD L1 = 0, L2 = 9;
    EXPECT_EQ(LayerBLock(B, L.Offset, L.Bytes, &P1, &L1, &P2, &L2, L.Flags), L.Want) << L.Offset;
    if (L.Want != 0) continue;
    EXPECT_EQ(L1, L.First) << L.Offset;
    EXPECT_EQ(L2, L.Second) << L.Offset;
    EXPECT_EQ(P2 != nullptr, L.SecondAtStart) << L.Offset;
    LayerBUnlock(B, P1, L1, P2, L2, -1);
  }
  void* N = reinterpret_cast<void*>(1);
  DSBPOSITIONNOTIFY Position{0, nullptr};
  EXPECT_EQ(LayerBSetNotification(B, 1, &Position, &N), E_NOTIMPL);
  EXPECT_EQ(N, nullptr);
  EXPECT_EQ(LayerBSetNotification(nullptr, 1, &Position, &N), E_INVALIDARG);
  EXPECT_EQ(ASIODriverTable.BRestore(nullptr), 0);

  // Backward from frame 500: the frames below it, descending.
  ASSERT_EQ(LayerBSetPosition(B, 2000), 0);
  ASSERT_EQ(LayerBSetDirection(B, 0), 0);
  int32_t Direction = 0;
  ASSERT_EQ(ASIODriverTable.BGetDirection(B, &Direction), 0);
  EXPECT_EQ(Direction, -1);
  ASSERT_EQ(LayerBPlay(B, 0, 0, 0), 0);
  AsioPlay();
  const auto Out = AsioPlay();
  for (int32_t K = 0; K < Frames; ++K) ASSERT_EQ(Out[2 * K], Sample(500 - Frames - K)) << K;
}

// Without the resampler library no secondary buffer can be made. No buffer may be alive
// while the library is unloaded: its resampler's instance would outlive the code that
// made it.
TEST_F(BlockDriver, NoSecondaryBufferWithoutTheResampler) {
  TSoundEngineCopy* E = Engine(ASIODriverTable);
  Resampler::ResamplerDone();
  const char* Name = Resampler::ResampleLibraryName;
  Resampler::ResampleLibraryName = "noresample.dll";
  EXPECT_FALSE(Resampler::ResamplerInit());
  WAVEFORMATEX F = Pcm();
  DSBUFFERDESC D{sizeof(DSBUFFERDESC), 0, 4096, 0, &F};
  TSoundBufferHandle* H = nullptr;
  EXPECT_EQ(LayerCreateBuffer(&E, &D, H), E_OUTOFMEMORY);
  Resampler::ResampleLibraryName = Name;
  EXPECT_TRUE(Resampler::ResamplerInit());
}

TEST_F(BlockDriver, EasiTransfersScalesAndPositions) {
  TSoundEngineCopy* E = Engine(EASIDriverTable);
  TTestEasiConfig& C = *Easi(0);
  TSoundBufferHandle* B = Buffer(E, 100000);
  ASSERT_EQ(LayerBPlay(B, 0, 0, 0), 0);
  // Prepared and started; the first transfer is asked for by the card.
  C.CallCount = 0;
  EasiBlock(0, 0);
  EasiBlock(0, 1);
  const auto* Left = reinterpret_cast<const float*>(C.Data[1][0]);
  const auto* Right = reinterpret_cast<const float*>(C.Data[1][1]);
  for (int32_t K = 0; K < Frames; ++K) {
    ASSERT_FLOAT_EQ(Left[K], Sample(Frames + K) / 32767.0f) << K;
    ASSERT_FLOAT_EQ(Right[K], -Sample(Frames + K) / 32767.0f) << K;
  }
  // Each transfer is reported done twice.
  int Done = 0;
  for (int32_t I = 0; I < C.CallCount; ++I) Done += C.Calls[I].Slot == 23;
  EXPECT_EQ(Done, 4);

  // The running play position steps over the 32-bit wrap.
  C.PlayPosition = 4294967290u;
  const int64_t Before = EASIDrivers->GetSamplePosition(0);
  C.PlayPosition = 10;
  EXPECT_EQ(EASIDrivers->GetSamplePosition(0), Before + 16);
}

TEST(EasiScale, SamplesInEveryIntegerForm) {
  struct Case {
    int32_t Sample;
    double FullScale;
    int32_t Type;
    int64_t Want;
  } Cases[] = {
      {12345, 32767, EASITypeInt16, 12345},  // unchanged at the 16-bit full scale
      {-32768, 32767, EASITypeInt16, -32768},
      {32767, 127, EASITypeInt8, 127},  // 8-bit transfers are not silent
      {16384, 127, EASITypeInt8, 64},
      {-32768, 127, EASITypeInt8, -127},
      {-32768, 2147483647, EASITypeInt32, -2147483648LL},  // limited, not overflowing
      {32767, 2147483647, EASITypeInt32, 2147483647},
      {1, 8388607, EASITypeInt32, 256},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(EASIScaleSample(C.Sample, C.FullScale, C.Type), C.Want) << C.Sample << " at " << C.FullScale;
}

}  // namespace
