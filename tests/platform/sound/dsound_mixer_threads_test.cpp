// The DirectSound stand-in on the file device and virtual time: what the mixer writes
// is compared sample by sample with what the buffers held.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "DSoundBufferSupport.h"
#include "SoundTestSupport.h"
#include "dsound/DSound.h"
#include "platform/win/kernel_support.h"
#include "resample/SineFit.h"
#include "win/Messages.h"
#include "win/Sync.h"

using namespace soundtest;

namespace {

// Plays known samples through DirectSound buffers on the file device and compares the WAV it
// writes with values computed from those samples. Time is virtual: a test starts buffers, moves
// FClock on, and then calls Played, which must come after the last use of device and buffers
// because it releases them to finish the file. FBuffers owns what Make creates, so a test does not
// release these itself. Where several runs share one file, the clock is advanced past the end of a
// run, so that silence separates it from the next and the runs can be found again in order.
WAVEFORMATEX Pcm(int Rate, int Channels, int Bits = 16) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = WORD(Channels);
  F.nSamplesPerSec = DWORD(Rate);
  F.wBitsPerSample = WORD(Bits);
  F.nBlockAlign = WORD(Channels * Bits / 8);
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

// A buffer refuses a control it was not created with, so the secondary buffers here ask for the
// whole set. DSBCAPS_CTRL3D stays out, as it cannot be combined with pan.
constexpr DWORD AllControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                              DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;

class DSoundMixer : public TSoundTest {
 protected:
  void SetUp() override {
    TSoundTest::SetUp();
    UseFileDevice();
    // The clock exists before the device is opened, and TearDown drops it only after the release,
    // so the device runs on virtual time for its whole life.
    FClock = std::make_unique<TVirtualClock>();
    ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &FDS, nullptr), DS_OK);
    ASSERT_EQ(FDS->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    // Played leaves FBuffers empty and FDS null, so nothing is released twice here; where a test
    // ended without it, this loop does the releasing.
    for (auto* B : FBuffers) B->Release();
    if (FDS) FDS->Release();
    FClock.reset();
    TSoundTest::TearDown();
  }

  LPDIRECTSOUNDBUFFER Make(const std::vector<int16_t>& Samples, int Channels, int Rate = 44100) {
    LPDIRECTSOUNDBUFFER B = FilledBuffer(FDS, Pcm(Rate, Channels), AllControls, Samples);
    if (B) FBuffers.push_back(B);
    return B;
  }

  // Closes the device (the file is finished) and reads what it played.
  TWave Played() {
    for (auto* B : FBuffers) B->Release();
    FBuffers.clear();
    FDS->Release();
    FDS = nullptr;
    const std::string File = FFolder / "out/output-1.wav";
    EXPECT_TRUE(std::filesystem::exists(File));
    return ReadWave(File);
  }

  // The index of the first frame with a sample other than 0.
  static int64_t FirstSound(const TWave& W) {
    for (size_t I = 0; I < W.Samples.size(); ++I)
      if (W.Samples[I] != 0) return int64_t(I) / W.Channels;
    return -1;
  }

  // Starts off zero, so that the first frame of a run is found.
  static std::vector<int16_t> Sine(int Frames, int Channels, double Hz, double Amp, int Rate = 44100) {
    // The phase of 0.3 gives sin(0.3) = 0.296 at frame 0, so an amplitude of 16000 starts at 4728
    // and not at 0. The channels carry the same value.
    std::vector<int16_t> S(size_t(Frames) * Channels);
    for (int F = 0; F < Frames; ++F)
      for (int C = 0; C < Channels; ++C)
        S[size_t(F) * Channels + C] = int16_t(std::lround(Amp * std::sin(2 * M_PI * Hz * F / Rate + 0.3)));
    return S;
  }

  TWatchdog FWatchdog;
  std::unique_ptr<TVirtualClock> FClock;
  LPDIRECTSOUND FDS = nullptr;
  std::vector<LPDIRECTSOUNDBUFFER> FBuffers;
};

TEST_F(DSoundMixer, BuffersAtUnityAddUpExactlyAndClip) {
  const int N = 20000;
  std::vector<int16_t> A(N * 2), B(N * 2);
  for (int I = 0; I < N * 2; ++I) {
    // A stays within 1000 to 30999 and B within -20000 to 24999, so sums can pass full scale at
    // the top but not at the bottom. The first sum is 1000 - 20000 = -19000, which lets FirstSound
    // find the true start. The products need 64 bits: 39999 * 104729 is over 4 billion.
    A[I] = int16_t(1000 + (int64_t(I) * 7919) % 30000);
    B[I] = int16_t(-20000 + (int64_t(I) * 104729) % 45000);
  }
  LPDIRECTSOUNDBUFFER BA = Make(A, 2), BB = Make(B, 2);
  ASSERT_EQ(BA->Play(0, 0, 0), DS_OK);
  // Both buffers start before the clock moves, so they begin on the same output frame and one
  // start index serves for the pair.
  ASSERT_EQ(BB->Play(0, 0, 0), DS_OK);
  FClock->Advance(700);
  const TWave W = Played();
  ASSERT_EQ(W.Channels, 2);
  ASSERT_EQ(W.Rate, 44100);
  const int64_t At = FirstSound(W);
  ASSERT_GE(At, 0);
  ASSERT_GE(W.Frames(), At + N);
  int Clipped = 0;
  for (int I = 0; I < N * 2; ++I) {
    const int Sum = std::clamp(int(A[I]) + int(B[I]), -32768, 32767);
    // Counts the samples where the limit changed the sum, so that the test fails if its data
    // stopped reaching full scale.
    Clipped += Sum != int(A[I]) + int(B[I]);
    ASSERT_EQ(W.Samples[size_t(At) * 2 + I], Sum) << "sample " << I;
  }
  EXPECT_GT(Clipped, 100);
  // One-shot buffers: silence follows.
  EXPECT_EQ(W.Samples[size_t(At + N) * 2], 0);
}

// The samples of a 16-bit run in another format: 8 bits keep the upper byte, the wider
// ones put the value in the upper bits, floats divide by full scale.
struct TFormatCase {
  const char* Name;
  WORD Tag;  // WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_EXTENSIBLE
  WORD Bits;
  bool Float;
};

std::string Encode(const std::vector<int16_t>& S, const TFormatCase& C) {
  std::string Bytes;
  for (int16_t V : S) {
    if (C.Float) {
      // 32768 is a power of two, so the division is exact and the mixer can return the same 16-bit
      // value.
      const float F = float(V) / 32768.0f;
      Bytes.append(reinterpret_cast<const char*>(&F), 4);
    } else if (C.Bits == 8) {
      // 8-bit PCM is unsigned around 128: 256 becomes 1 + 128 = 129, and -256 becomes 127.
      Bytes.push_back(char(uint8_t((V >> 8) + 128)));
    } else {
      // The shift goes through uint32_t because shifting a negative value left was not defined in
      // older C++ standards. For 24 bits, 256 << 8 = 65536 is stored as the bytes 00 00 01: append
      // takes the low C.Bits / 8 bytes, which relies on a little-endian machine.
      const int32_t Wide = int32_t(uint32_t(int32_t(V)) << (C.Bits - 16));
      Bytes.append(reinterpret_cast<const char*>(&Wide), C.Bits / 8);
    }
  }
  return Bytes;
}

TEST_F(DSoundMixer, EveryFormatPlaysItsSamplesExactly) {
  const TFormatCase Cases[] = {
      {"16-bit PCM", WAVE_FORMAT_PCM, 16, false},  // the reference, first
      {"8-bit PCM", WAVE_FORMAT_PCM, 8, false},
      {"24-bit PCM", WAVE_FORMAT_PCM, 24, false},
      {"32-bit PCM", WAVE_FORMAT_PCM, 32, false},
      {"32-bit float", WAVE_FORMAT_IEEE_FLOAT, 32, true},
      {"24-bit extensible", WAVE_FORMAT_EXTENSIBLE, 24, false},
      {"float extensible", WAVE_FORMAT_EXTENSIBLE, 32, true},
  };
  // Multiples of 256, so that 8 bits hold them too; no frame is silent on both sides.
  const int N = 3000;
  std::vector<int16_t> S(N * 2);
  // The factor ranges from -127 to 127, which keeps the values between -32512 and 32512; I = 0
  // gives 256 * (1 - 127) = -32256.
  for (int I = 0; I < N * 2; ++I) S[I] = int16_t(256 * ((int64_t(I) * 37 + 1) % 255 - 127));
  for (int I = 0; I < N * 2; I += 2)
    if (S[I] == 0 && S[I + 1] == 0) S[I] = 256;
  // At the device's rate frame for frame, then at half of it through the resampler.
  for (DWORD Rate : {44100u, 22050u}) {
    for (const auto& C : Cases) {
      WAVEFORMATEXTENSIBLE X{};
      X.Format.wFormatTag = C.Tag;
      X.Format.nChannels = 2;
      X.Format.nSamplesPerSec = Rate;
      X.Format.wBitsPerSample = C.Bits;
      X.Format.nBlockAlign = WORD(2 * C.Bits / 8);
      X.Format.nAvgBytesPerSec = Rate * X.Format.nBlockAlign;
      if (C.Tag == WAVE_FORMAT_EXTENSIBLE) {
        X.Format.cbSize = 22;
        // 20 valid bits in a 24-bit container lose nothing here: a multiple of 256 shifted up by 8
        // has its low 16 bits clear.
        X.Samples.wValidBitsPerSample = C.Float ? 32 : 20;
        X.dwChannelMask = 3;
        X.SubFormat = C.Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
      }
      const std::string Bytes = Encode(S, C);
      DSBUFFERDESC D{sizeof(DSBUFFERDESC), AllControls, DWORD(Bytes.size()), 0, &X.Format};
      LPDIRECTSOUNDBUFFER B = nullptr;
      ASSERT_EQ(FDS->CreateSoundBuffer(&D, &B, nullptr), DS_OK) << C.Name;
      FBuffers.push_back(B);
      void *P1, *P2;
      DWORD L1, L2;
      ASSERT_EQ(B->Lock(0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER), DS_OK);
      std::memcpy(P1, Bytes.data(), L1);
      ASSERT_EQ(B->Unlock(P1, L1, P2, L2), DS_OK);
      WAVEFORMATEXTENSIBLE Got{};
      DWORD Size = 0;
      ASSERT_EQ(B->GetFormat(&Got.Format, sizeof(Got), &Size), DS_OK);
      EXPECT_EQ(Size, C.Tag == WAVE_FORMAT_EXTENSIBLE ? 40u : 18u) << C.Name;
      EXPECT_EQ(Got.Format.wBitsPerSample, C.Bits) << C.Name;
      ASSERT_EQ(B->Play(0, 0, 0), DS_OK);
      // 3000 frames last 68 ms at 44100 and 136 ms at 22050, so both waits leave silence behind
      // the run.
      FClock->Advance(Rate == 44100 ? 150 : 250);
    }
  }
  const TWave W = Played();
  // Each run, found after the silence before it; the halved rate's runs against the first
  // of them.
  const size_t Runs = std::size(Cases);
  std::vector<int64_t> Starts;
  int64_t At = 0;
  for (size_t K = 0; K < 2 * Runs; ++K) {
    while (At < W.Frames() && W.Samples[size_t(At) * 2] == 0 && W.Samples[size_t(At) * 2 + 1] == 0) ++At;
    ASSERT_LT(At, W.Frames()) << "run " << K;
    Starts.push_back(At);
    // At the device's rate a run is exactly N frames. At half the rate it becomes 2 * 3000 = 6000
    // frames, and 16 more are skipped so that the resampler's tail is not taken for the next run.
    At += K < Runs ? N : 2 * N + 16;
  }
  for (size_t K = 0; K < Runs; ++K)
    for (int I = 0; I < N * 2; ++I)
      ASSERT_EQ(W.Samples[size_t(Starts[K]) * 2 + I], S[I]) << Cases[K].Name << " sample " << I;
  // Run number Runs is the 16-bit one at half the rate and serves as the reference, so the
  // comparison starts one later. It covers 8 frames beyond the doubled length to include the tail.
  for (size_t K = Runs + 1; K < 2 * Runs; ++K)
    for (int I = 0; I < (2 * N + 8) * 2; ++I)
      ASSERT_EQ(W.Samples[size_t(Starts[K]) * 2 + I], W.Samples[size_t(Starts[Runs]) * 2 + I])
          << Cases[K - Runs].Name << " resampled, sample " << I;
}

TEST_F(DSoundMixer, VolumeAndPanScaleTheSides) {
  struct Case {
    const char* Name;
    LONG Volume, Pan;
    // Expected gains, from hundredths of a decibel: -600 gives 10^(-600 / 2000) = 10^-0.3, about
    // 0.501. A positive pan lowers the left side and a negative one the right, while the other
    // side stays at 1.
    double Left, Right;
  } Cases[] = {
      {"volume -600", -600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
      {"pan hard left", 0, -10000, 1.0, 0.0},
      {"pan -600 right", 0, 600, std::pow(10.0, -0.3), 1.0},
  };
  const int N = 8000;
  std::vector<int16_t> S(N * 2);
  for (int I = 0; I < N * 2; ++I) S[I] = int16_t(((int64_t(I) * 7919) % 60001) - 30000);
  std::vector<LPDIRECTSOUNDBUFFER> Bs;
  for (const auto& C : Cases) {
    LPDIRECTSOUNDBUFFER B = Make(S, 2);
    ASSERT_EQ(B->SetVolume(C.Volume), DS_OK) << C.Name;
    ASSERT_EQ(B->SetPan(C.Pan), DS_OK) << C.Name;
    Bs.push_back(B);
  }
  // One after the other, each alone on the device.
  std::vector<int64_t> Starts;
  for (auto* B : Bs) {
    ASSERT_EQ(B->Play(0, 0, 0), DS_OK);
    FClock->Advance(400);
  }
  const TWave W = Played();
  int64_t At = 0;
  for (size_t K = 0; K < Bs.size(); ++K) {
    const Case& C = Cases[K];
    // The next run of sound (a case's first frame may round to 0 on a silent side).
    while (At < W.Frames() && W.Samples[size_t(At) * 2] == 0 && W.Samples[size_t(At) * 2 + 1] == 0) ++At;
    ASSERT_LT(At + N, W.Frames()) << C.Name;
    for (int F = 0; F < N; ++F) {
      for (int Ch = 0; Ch < 2; ++Ch) {
        const double Want = S[size_t(F) * 2 + Ch] * (Ch == 0 ? C.Left : C.Right);
        ASSERT_NEAR(W.Samples[size_t(At + F) * 2 + Ch], Want, 1.0) << C.Name << " frame " << F << " ch " << Ch;
      }
    }
    At += N;
  }
}

TEST_F(DSoundMixer, PrimaryVolumeAndPanScaleTheWholeMixAtOnce) {
  LPDIRECTSOUNDBUFFER Primary = nullptr;
  DSBUFFERDESC PD{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 0, 0, nullptr};
  ASSERT_EQ(FDS->CreateSoundBuffer(&PD, &Primary, nullptr), DS_OK);
  FBuffers.push_back(Primary);
  ASSERT_EQ(Primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  const double Db6 = std::pow(10.0, -0.3), Db3 = std::pow(10.0, -0.15);
  struct Case {
    const char* Name;
    LONG Volume, Pan;
    // Gains of the whole mix: a pan of 2000 to the right lowers the left by 20 dB, a factor of
    // 0.1.
    double Left, Right;
  } Cases[] = {
      {"volume -600", -600, 0, Db6, Db6},
      {"pan 2000 right", 0, 2000, 0.1, 1.0},
      {"volume -300, pan hard left", -300, -10000, Db3, 0.0},
      {"back to 0 dB and centre", 0, 0, 1.0, 1.0},
  };
  // Two buffers at unity whose sum passes full scale: the mix is scaled before it clips.
  const int N = 8000;
  std::vector<int16_t> A(N * 2), B(N * 2);
  for (int I = 0; I < N * 2; ++I) {
    A[I] = int16_t(((int64_t(I) * 7919) % 50001) - 25000);
    // The sums lie between -37000 and 42999. At -600 a sum of 40000 must come out as about 20047;
    // clipping it before the gain would give 32767 * 0.501, about 16400.
    B[I] = int16_t(-12000 + (int64_t(I) * 104729) % 30000);
  }
  std::vector<std::pair<LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER>> Runs;
  for (const auto& C : Cases) {
    (void)C;
    Runs.push_back({Make(A, 2), Make(B, 2)});
  }
  // One case after the other, the primary set while nothing plays, then -10000: silence.
  for (size_t K = 0; K < Runs.size(); ++K) {
    ASSERT_EQ(Primary->SetVolume(Cases[K].Volume), DS_OK) << Cases[K].Name;
    ASSERT_EQ(Primary->SetPan(Cases[K].Pan), DS_OK) << Cases[K].Name;
    ASSERT_EQ(Runs[K].first->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(Runs[K].second->Play(0, 0, 0), DS_OK);
    FClock->Advance(400);
  }
  ASSERT_EQ(Primary->SetVolume(DSBVOLUME_MIN), DS_OK);
  // Pan starts at 1 so that the 0 read back must come from GetPan; lowering the volume must not
  // disturb the pan of the last case.
  LONG Volume = 0, Pan = 1;
  ASSERT_EQ(Primary->GetVolume(&Volume), DS_OK);
  ASSERT_EQ(Primary->GetPan(&Pan), DS_OK);
  EXPECT_EQ(Volume, DSBVOLUME_MIN);
  EXPECT_EQ(Pan, 0);
  LPDIRECTSOUNDBUFFER Muted = Make(A, 2);
  ASSERT_EQ(Muted->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  FClock->Advance(400);
  DWORD Status = 0;
  ASSERT_EQ(Muted->GetStatus(&Status), DS_OK);
  EXPECT_EQ(Status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  const TWave W = Played();
  int64_t At = 0;
  for (const Case& C : Cases) {
    while (At < W.Frames() && W.Samples[size_t(At) * 2] == 0 && W.Samples[size_t(At) * 2 + 1] == 0) ++At;
    ASSERT_LT(At + N, W.Frames()) << C.Name;
    // Unity gains leave the clamped sum unchanged, so that case is compared exactly; the scaled
    // ones may differ by one step through rounding.
    const bool Exact = C.Left == 1.0 && C.Right == 1.0;
    for (int F = 0; F < N; ++F) {
      for (int Ch = 0; Ch < 2; ++Ch) {
        const size_t I = size_t(F) * 2 + Ch;
        const double Want = std::clamp((A[I] + B[I]) * (Ch == 0 ? C.Left : C.Right), -32768.0, 32767.0);
        const int16_t Got = W.Samples[size_t(At + F) * 2 + Ch];
        if (Exact)
          ASSERT_EQ(Got, int16_t(Want)) << C.Name << " frame " << F << " ch " << Ch;
        else
          ASSERT_NEAR(Got, Want, 1.0) << C.Name << " frame " << F << " ch " << Ch;
      }
    }
    At += N;
  }
  // The looping buffer under the primary at -10000 was never heard.
  const int64_t Loud = std::count_if(W.Samples.begin() + At * 2, W.Samples.end(), [](int16_t V) { return V != 0; });
  EXPECT_EQ(Loud, 0);
  // 13230 frames, or 300 ms: proves that the silence was really recorded and the count of 0 does
  // not come from a file that ended early.
  EXPECT_GT(W.Frames() - At, 44100 * 3 / 10);
}

TEST_F(DSoundMixer, PrimaryPanTakesTheSidesOfASixChannelMixAndTheVolumeAllOfThem) {
  // The fixture opened a device under its default settings, so it is replaced by one opened with
  // six channels; the separate folder keeps the new file's name at output-1.
  FDS->Release();
  FDS = nullptr;
  UseFileDevice(6);
  SetSetting("OutputFolder", FFolder / "six");
  ASSERT_EQ(dsound::DirectSoundCreate(nullptr, &FDS, nullptr), DS_OK);
  LPDIRECTSOUNDBUFFER Primary = nullptr;
  DSBUFFERDESC PD{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 0, 0, nullptr};
  ASSERT_EQ(FDS->CreateSoundBuffer(&PD, &Primary, nullptr), DS_OK);
  FBuffers.push_back(Primary);
  WAVEFORMATEXTENSIBLE X{};
  X.Format = Pcm(44100, 6);
  X.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  X.Format.cbSize = 22;
  X.Samples.wValidBitsPerSample = 16;
  X.dwChannelMask = 0x3F;
  X.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  const int N = 4000;
  std::vector<int16_t> S(N * 6);
  for (int I = 0; I < N * 6; ++I) S[I] = int16_t(((int64_t(I) * 7919) % 40001) - 20000);
  auto Make6 = [&] {
    DSBUFFERDESC D{sizeof(DSBUFFERDESC), AllControls, DWORD(S.size() * 2), 0, &X.Format};
    LPDIRECTSOUNDBUFFER B = nullptr;
    // EXPECT instead of ASSERT, because ASSERT returns without a value and this lambda returns the
    // buffer.
    EXPECT_EQ(FDS->CreateSoundBuffer(&D, &B, nullptr), DS_OK);
    void *P1, *P2;
    DWORD L1, L2;
    EXPECT_EQ(B->Lock(0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::memcpy(P1, S.data(), L1);
    EXPECT_EQ(B->Unlock(P1, L1, P2, L2), DS_OK);
    FBuffers.push_back(B);
    return B;
  };
  LPDIRECTSOUNDBUFFER Heard = Make6(), Muted = Make6();
  ASSERT_EQ(Primary->SetVolume(-600), DS_OK);
  ASSERT_EQ(Primary->SetPan(2000), DS_OK);
  ASSERT_EQ(Heard->Play(0, 0, 0), DS_OK);
  FClock->Advance(300);
  ASSERT_EQ(Primary->SetVolume(DSBVOLUME_MIN), DS_OK);
  ASSERT_EQ(Muted->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  FClock->Advance(300);
  // Played reads from the folder out, so the same release sequence is done here by hand to finish
  // the file in six.
  for (auto* B : FBuffers) B->Release();
  FBuffers.clear();
  FDS->Release();
  FDS = nullptr;
  const TWave W = ReadWave(FFolder / "six/output-1.wav");
  ASSERT_EQ(W.Channels, 6);
  int64_t At = -1;
  for (size_t I = 0; I < W.Samples.size() && At < 0; ++I)
    if (W.Samples[I] != 0) At = int64_t(I) / 6;
  ASSERT_GE(At, 0);
  ASSERT_GT(W.Frames(), At + N);
  // Front and back left lowered by the pan, the right side, centre and LFE by the volume.
  const double V = std::pow(10.0, -0.3), L = V * 0.1;
  const double Gain[6] = {L, V, V, V, L, V};
  for (int F = 0; F < N; ++F)
    for (int C = 0; C < 6; ++C)
      ASSERT_NEAR(W.Samples[size_t(At + F) * 6 + C], S[size_t(F) * 6 + C] * Gain[C], 1.0)
          << "frame " << F << " ch " << C;
  // At -10000 every channel is silent.
  EXPECT_TRUE(std::all_of(W.Samples.begin() + (At + N) * 6, W.Samples.end(), [](int16_t V) { return V == 0; }));
  EXPECT_GT(W.Frames() - At - N, 44100 * 3 / 10);
}

TEST_F(DSoundMixer, DoubleFrequencyPlaysTheOctaveInHalfTheTime) {
  const int N = 44100;
  LPDIRECTSOUNDBUFFER B = Make(Sine(N, 2, 1000, 16000), 2);
  // At 88200 the buffer is read two frames per output frame, so its second of sound lasts 0.5 s:
  // still playing after 450 ms, finished after 650 ms.
  ASSERT_EQ(B->SetFrequency(88200), DS_OK);
  DWORD Freq = 0;
  ASSERT_EQ(B->GetFrequency(&Freq), DS_OK);
  EXPECT_EQ(Freq, 88200u);
  ASSERT_EQ(B->Play(0, 0, 0), DS_OK);
  DWORD Status = 0;
  FClock->Advance(450);
  B->GetStatus(&Status);
  EXPECT_EQ(Status, DSBSTATUS_PLAYING);
  FClock->Advance(200);
  B->GetStatus(&Status);
  EXPECT_EQ(Status, 0u);
  // Frequency 0: the buffer's own rate again.
  ASSERT_EQ(B->SetFrequency(0), DS_OK);
  ASSERT_EQ(B->GetFrequency(&Freq), DS_OK);
  EXPECT_EQ(Freq, 44100u);
  ASSERT_EQ(B->Play(0, 0, 0), DS_OK);
  FClock->Advance(1100);
  const TWave W = Played();
  const int64_t At = FirstSound(W);
  ASSERT_GE(At, 0);
  // The octave: N / 2 frames, measured well inside the run.
  const double Snr2k =
      resample_quality::SineSnr(W.Samples.data() + size_t(At) * 2, 200, N / 2 - 200, 2, 2 * M_PI * 2000 / 44100);
  // The fit is made at 2000 Hz, twice the pitch stored in the buffer, and leaves out 200 frames at
  // either end where the resampler starts and stops.
  EXPECT_GE(Snr2k, 80.0);
  // Then silence, and the original pitch for N frames.
  int64_t Next = At + N / 2 + 100;
  while (Next < W.Frames() && W.Samples[size_t(Next) * 2] == 0) ++Next;
  // The search began 100 frames after the nominal end of the first run, so the resampler's tail is
  // not mistaken for the second start.
  ASSERT_LT(Next + N, W.Frames());
  const std::vector<int16_t> Want = Sine(N, 2, 1000, 16000);
  for (int I = 0; I < N * 2; I += 97) ASSERT_EQ(W.Samples[size_t(Next) * 2 + I], Want[I]) << I;
}

TEST_F(DSoundMixer, LoopingAndOneShotStatus) {
  LPDIRECTSOUNDBUFFER Loop = Make(Sine(4410, 2, 500, 8000), 2);
  LPDIRECTSOUNDBUFFER Once = Make(Sine(4410, 2, 700, 8000), 2);
  ASSERT_EQ(Loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(Once->Play(0, 0, 0), DS_OK);
  DWORD S1 = 0, S2 = 0;
  Loop->GetStatus(&S1);
  Once->GetStatus(&S2);
  EXPECT_EQ(S1, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(S2, DSBSTATUS_PLAYING);
  FClock->Advance(350);  // 3.5 times the buffers' length
  Loop->GetStatus(&S1);
  Once->GetStatus(&S2);
  EXPECT_EQ(S1, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(S2, 0u);
  DWORD Play = 1, Write = 1;
  ASSERT_EQ(Once->GetCurrentPosition(&Play, &Write), DS_OK);
  EXPECT_EQ(Play, 0u);
  ASSERT_EQ(Loop->Stop(), DS_OK);
  Loop->GetStatus(&S1);
  EXPECT_EQ(S1, 0u);
  // Stopped where it was heard: the write cursor has come back to the play cursor.
  ASSERT_EQ(Loop->GetCurrentPosition(&Play, &Write), DS_OK);
  EXPECT_EQ(Play, Write);
}

TEST_F(DSoundMixer, NotificationsComeInOrderWithinAPeriodAfterTheirOffset) {
  const int Frames = 44100;
  LPDIRECTSOUNDBUFFER B = Make(std::vector<int16_t>(Frames * 2, 100), 2);
  HANDLE Events[4];
  // Auto-reset events: a successful wait consumes the signal, so a later round needs the offset to
  // be passed again.
  for (auto& E : Events) E = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // The offsets are not sorted, so firing by position and firing by index give different orders:
  // 1, 2, 0 against 0, 1, 2.
  const DWORD Offsets[3] = {3 * 44100, 1 * 44100, 2 * 44100};  // bytes: 0.75 s, 0.25 s, 0.5 s
  DSBPOSITIONNOTIFY N[4] = {
      {Offsets[0], Events[0]}, {Offsets[1], Events[1]}, {Offsets[2], Events[2]}, {DSBPN_OFFSETSTOP, Events[3]}};
  LPDIRECTSOUNDNOTIFY Notify = nullptr;
  ASSERT_EQ(B->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&Notify)), S_OK);
  ASSERT_EQ(Notify->SetNotificationPositions(4, N), DS_OK);
  Notify->Release();
  dsound::TDeviceStats Stats{};
  ASSERT_TRUE(dsound::GetDeviceStats(FDS, Stats));
  const DWORD PeriodBytes = DWORD(Stats.PeriodFrames) * 4;
  ASSERT_EQ(B->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<int> Order;
  for (int Round = 0; Round < 6; ++Round) {
    const DWORD R = WaitForMultipleObjects(3, Events, FALSE, 2000);
    ASSERT_LT(R, WAIT_OBJECT_0 + 3);
    const int K = int(R - WAIT_OBJECT_0);
    Order.push_back(K);
    DWORD Play = 0;
    B->GetCurrentPosition(&Play, nullptr);
    // Distance behind the offset in a ring of 176400 bytes; adding the length first keeps the
    // unsigned subtraction from wrapping. With offset 44100, a cursor at 45000 gives 900, while
    // one at 44000, still before it, gives 176300 and fails the period check.
    const DWORD Past = (Play + DWORD(Frames) * 4 - Offsets[K]) % (DWORD(Frames) * 4);
    // Passed (never before), and by at most one period.
    EXPECT_LE(Past, PeriodBytes) << "round " << Round;
  }
  EXPECT_EQ(Order, (std::vector<int>{1, 2, 0, 1, 2, 0}));
  // The loop has wrapped by now, and that must not count as a stop.
  EXPECT_EQ(WaitForSingleObject(Events[3], 0), WAIT_TIMEOUT);
  B->Stop();
  EXPECT_EQ(WaitForSingleObject(Events[3], 0), WAIT_OBJECT_0);
  for (auto E : Events) CloseHandle(E);
}

TEST_F(DSoundMixer, PlayCursorNeverRunsBackwards) {
  const int Frames = 11025;
  LPDIRECTSOUNDBUFFER B = Make(std::vector<int16_t>(Frames * 2, 5), 2);
  ASSERT_EQ(B->SetFrequency(47000), DS_OK);
  ASSERT_EQ(B->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::atomic<bool> Done{false};
  std::atomic<int> Backwards{0};
  std::atomic<int> reads{0};
  std::thread Reader([&] {
    DWORD Last = 0;
    for (int I = 0; I < 10000; ++I) {
      DWORD Play = 0;
      B->GetCurrentPosition(&Play, nullptr);
      // Backwards by less than half the buffer is not a wrap.
      if (Play < Last && Last - Play < DWORD(Frames) * 2) ++Backwards;
      Last = Play;
      ++reads;
    }
    Done = true;
  });
  // The clock moves on only once the reader has read since its last step: a reader held
  // off the processor would otherwise see the cursor run more than half the buffer between
  // two reads, and a wrap would look like a step back.
  int seen = 0;
  while (!Done) {
    // At 47000 a step of 5 ms moves the cursor by about 235 frames or 940 bytes, far less than the
    // 22050 bytes that separate a step back from a wrap.
    FClock->Advance(5);
    // The frequency changes while it plays: the glide moves the cursor too.
    B->SetFrequency(B == nullptr || (ClockNow() / 5000000) % 2 ? 41000 : 47000);
    while (!Done && reads == seen) std::this_thread::yield();
    seen = reads;
  }
  // Joined before the count is read and before TearDown releases the buffer the thread is using.
  Reader.join();
  EXPECT_EQ(Backwards, 0);
}

TEST_F(DSoundMixer, PrimaryFormatNeedsPriorityAndStartsTheNextFile) {
  LPDIRECTSOUNDBUFFER Primary = nullptr;
  DSBUFFERDESC D{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  ASSERT_EQ(FDS->CreateSoundBuffer(&D, &Primary, nullptr), DS_OK);
  FBuffers.push_back(Primary);
  WAVEFORMATEX F = Pcm(22050, 2);
  ASSERT_EQ(FDS->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
  EXPECT_EQ(Primary->SetFormat(&F), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(FDS->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);
  FClock->Advance(100);
  ASSERT_EQ(Primary->SetFormat(&F), DS_OK);
  WAVEFORMATEX Got{};
  DWORD Size = 0;
  ASSERT_EQ(Primary->GetFormat(&Got, sizeof(Got), &Size), DS_OK);
  EXPECT_EQ(Got.nSamplesPerSec, 22050u);
  FClock->Advance(100);
  // Called for its side effect: releasing the device finishes the second file. The returned wave
  // is the first file, read again below.
  Played();
  const TWave First = ReadWave(FFolder / "out/output-1.wav");
  const TWave Second = ReadWave(FFolder / "out/output-2.wav");
  EXPECT_EQ(First.Rate, 44100);
  EXPECT_EQ(Second.Rate, 22050);
  // Everything the device took is in the files, silence included, sizes finished.
  EXPECT_NEAR(double(First.Frames()), 4410, 441 * 2);
  // 100 ms at 22050 are 2205 frames, with about 20 ms of leeway either way.
  EXPECT_NEAR(double(Second.Frames()), 2205, 221 * 2);
  // The RIFF size field leaves out the 8 bytes of its own header, hence the 8 added; equality
  // shows that the header was completed at closing.
  EXPECT_EQ(First.RiffSize + 8, First.FileSize);
  EXPECT_EQ(Second.RiffSize + 8, Second.FileSize);
}

}  // namespace
