// Client engines and buffers: sharing, the gains heard on the card, frequency, lock regions,
// positions, and the play-cursor arithmetic with step, direction and a stamp hours old.
#include "Engine.h"
#include "HwDriver.h"
#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

// The first three tests act as a client would: they send requests through the fixture's device
// handle, move virtual time on and compare the answers or the samples the card put out. Start
// gives the usual beginning, one default card and one engine on it. The last test needs neither
// device nor clock and calls the play-cursor function on structures it fills in itself.
class Engines : public TKernelTest {
 protected:
  uint32_t Start() {
    // The card has to be configured before OpenDevice, because the first open loads the driver.
    ConfigureCard(0, TCard{});
    // An EXPECT, since a gtest ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(OpenDevice(), nullptr);
    Open();
    return CreateEngine(0);
  }
};

TEST_F(Engines, SharingAndTheTimerResolution) {
  ConfigureCard(0, TCard{});
  ASSERT_NE(OpenDevice(), nullptr);
  const uint32_t A = CreateEngine(0), B = CreateEngine(0);
  EXPECT_EQ(A, B) << "one engine per device";
  EXPECT_EQ(NtkTimerResolutionRequests(), 1);
  EXPECT_EQ(NtkTimerResolutionAsked(), 10000u);
  const uint32_t P = CreatePrimary(A);
  EXPECT_EQ(CreatePrimary(A), P) << "one primary buffer";
  NTSTATUS S = 0;
  const uint32_t Buffer = CreateBuffer(A, Pcm(16, 2, 44100), 4096, &S);
  // Both creates gave the same handle but each counts, so the first free leaves the engine and its
  // buffer alive and the second ends them both.
  ASSERT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, A), 0);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, Buffer), 0u) << "the engine lives on";
  ASSERT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, B), 0);
  uint32_t Status = 0;
  // Sent with CallHandle because Get would itself expect the request to succeed.
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_STATUS, Buffer, &Status, 4), STATUS_INVALID_HANDLE);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_FREE_ENGINE, A), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtkTimerResolutionRequests(), 0) << "withdrawn with the last engine";
}

TEST_F(Engines, TheGainsHeard) {
  // Gains are in units of 1/16384. A volume of -600 is -6 dB, a factor of 0.501 or 8211, so the
  // left side is 16000 * 8211 >> 14 = 8018. A pan of -5000 halves the right side's gain to 4105,
  // which gives 4008. In the last case 500 and -20000 are clamped to 0 and -10000: full volume,
  // left side only.
  struct Case {
    const char* Name;
    int32_t Volume, Pan;
    int16_t Left, Right;
  } Cases[] = {{"-10000", -10000, 0, 0, 0},
               {"pan right", 0, 10000, 0, 16000},
               {"pan -5000 at -600", -600, -5000, int16_t(16000 * 8211 >> 14), int16_t(16000 * 4105 >> 14)},
               {"beyond the ranges", 500, -20000, 16000, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const uint32_t E = Start();
    NTSTATUS S = 0;
    uint8_t* Memory = nullptr;
    const uint32_t B = CreateBuffer(E, Pcm(16, 2, 44100), 40000, &S, &Memory);
    // 20000 samples are 10000 stereo frames, about 227 ms at 44100 Hz, so the 100 ms played below
    // stay inside the buffer. A constant level makes each output sample the gain itself, scaled.
    std::fill_n(reinterpret_cast<int16_t*>(Memory), 20000, int16_t(16000));
    ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_VOLUME, B, uint32_t(C.Volume)), 0);
    ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_PAN, B, uint32_t(C.Pan)), 0);
    EXPECT_EQ(int32_t(Get(IOCTL_KERNEL_BUFFER_GET_VOLUME, B)), std::clamp(C.Volume, -10000, 0));
    EXPECT_EQ(int32_t(Get(IOCTL_KERNEL_BUFFER_GET_PAN, B)), std::clamp(C.Pan, -10000, 10000));
    ASSERT_EQ(Play(B, 1), 0);
    FClock->Advance(100);
    // The run must end before Output reads the card's file. Output then empties the folder, and
    // the next case loads the driver afresh through Start.
    CloseDevice();
    NtkShutdown();
    const auto Out = Pair(Output(), 0);
    // Four equal frames mark where the steady level begins, past any silence at the start of the
    // output.
    const std::vector<int16_t> Steady = {C.Left, C.Right, C.Left, C.Right, C.Left, C.Right, C.Left, C.Right};
    if (C.Left || C.Right) {
      const int64_t At = Find(Out, Steady, Steady.size());
      ASSERT_GE(At, 0);
      ASSERT_GE(int64_t(Out.size()) - At, 4000);
      // Samples at an even distance from At belong to the left channel, the others to the right;
      // 4000 samples are 2000 frames.
      for (int64_t K = At; K < At + 4000; ++K) ASSERT_EQ(Out[size_t(K)], K % 2 == At % 2 ? C.Left : C.Right) << K;
    } else {
      // A search for zeros would match any stretch of silence, so this case checks the whole
      // output instead.
      EXPECT_EQ(std::count(Out.begin(), Out.end(), 0), int64_t(Out.size())) << "silent";
    }
  }
}

TEST_F(Engines, FrequencyLockAndPositions) {
  const uint32_t E = Start();
  NTSTATUS S = 0;
  uint8_t* Memory = nullptr;
  const uint32_t B = CreateBuffer(E, Pcm(16, 2, 22050), 1024, &S, &Memory);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_FREQUENCY, B), 22050u);
  ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_FREQUENCY, B, 900000), 0);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_FREQUENCY, B), 800000u);
  ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_FREQUENCY, B, 0), 0);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_FREQUENCY, B), 22050u) << "0 restores the format's rate";
  // The buffer has 1024 bytes. A lock of 1000 from 900 gets the 124 up to the end and the other
  // 876 from the start. An offset past the end counts as 0, and with DSBLOCK_FROMWRITECURSOR the
  // offset 700 is ignored in favour of the write cursor, still 0 because nothing has played.
  struct Case {
    const char* Name;
    uint32_t Offset, Bytes, Flags;
    NTSTATUS Result;
    uint32_t First, Len1, Len2;
    bool Wraps;
  } Cases[] = {{"split at the end", 900, 1000, 0, 0, 900, 124, 876, true},
               {"whole buffer", 300, 5, DSBLOCK_ENTIREBUFFER, 0, 0, 1024, 0, false},
               {"size + 1", 0, 1025, 0, HRESULT(0x80070057), 0, 0, 0, false},
               {"offset beyond", 2000, 100, 0, 0, 0, 100, 0, false},
               {"from the write cursor", 700, 100, DSBLOCK_FROMWRITECURSOR, 0, 0, 100, 0, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The second pointer and both lengths start with values that no passing case expects, so a
    // result the driver fails to write is noticed.
    void *P1 = nullptr, *P2 = reinterpret_cast<void*>(1);
    DWORD L1 = 7, L2 = 7;
    TKernelLockOut Out{&P1, &L1, &P2, &L2};
    const TKernelLockIn In{B, C.Offset, C.Bytes, C.Flags};
    EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_LOCK, &In, sizeof(In), &Out, sizeof(Out)), C.Result);
    // After a refused lock the output values are not examined.
    if (C.Result != 0) continue;
    EXPECT_EQ(P1, Memory + C.First);
    EXPECT_EQ(L1, C.Len1);
    EXPECT_EQ(P2, C.Wraps ? static_cast<void*>(Memory) : nullptr);
    EXPECT_EQ(L2, C.Len2);
  }
  TKernelUnlockIn Unlock{B, Memory, 1024, nullptr, 0};
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_UNLOCK, &Unlock, sizeof(Unlock), nullptr, 0), 0);
  // The format comes back with no extra bytes, or its size alone.
  WAVEFORMATEX F{};
  // A value that must not survive, since the returned format has to report no extra bytes.
  F.cbSize = 99;
  uint32_t Size = 0;
  TKernelFormatIn FormatIn{B, &F, 18};
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &FormatIn, sizeof(FormatIn), &Size, 4), 0);
  EXPECT_EQ(F.nSamplesPerSec, 22050u);
  EXPECT_EQ(F.cbSize, 0);
  EXPECT_EQ(Size, 0u) << "the size only without a format";
  FormatIn = {B, nullptr, 0};
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &FormatIn, sizeof(FormatIn), &Size, 4), 0);
  EXPECT_EQ(Size, 18u);
  // One byte less than the 18 that the format needs.
  FormatIn = {B, &F, 17};
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &FormatIn, sizeof(FormatIn), &Size, 4), HRESULT(0x80070057));
  EXPECT_EQ(Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &FormatIn, sizeof(FormatIn), nullptr, 0), HRESULT(0x80070057));
  DSBCAPS Caps{};
  Caps.dwSize = 1234;
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_GET_CAPS, B, &Caps, sizeof(Caps)), 0);
  EXPECT_EQ(Caps.dwSize, 1234u) << "left as the caller set it";
  EXPECT_EQ(Caps.dwBufferBytes, 1024u);
  // A position at the size: played once, it ends at once.
  ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_POSITION, B, 1024), 0);
  // At the very end the write cursor reads 1024, the size itself, while the play cursor has
  // already wrapped to 0.
  EXPECT_EQ(Position(B), (std::pair<DWORD, DWORD>{0, 1024}));
  ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_POSITION, B, 5000), 0);
  EXPECT_EQ(Position(B).second, 1024u) << "clamped to the size";
  ASSERT_EQ(Play(B), 0);
  FClock->Advance(20);
  EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 0u);
  EXPECT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_RESET, B), 0);
  EXPECT_EQ(Position(B), (std::pair<DWORD, DWORD>{0, 0}));
}

TEST(PlayCursor, StepDirectionAndAnOldStamp) {
  KernelOutput Driver{};
  Driver.Running = 1;
  Driver.HasPos = 0;
  Driver.Present = 1;
  KernelEngine Engine{};
  Engine.Driver = &Driver;
  Engine.Running = 1;
  WAVEFORMATEX F{};
  F.nBlockAlign = 4;
  // The bytes since Stamp are scaled by Step, where 32768 is 1.0, cut to whole frames of 4 bytes
  // and added to or taken from Stored. At half speed 1002 bytes become 501 and then 500. Forward
  // wraps, 99500 + 1000 giving 500 in 100000, while backward stops at 0. The distance of 2^31 +
  // 4000 does not fit a signed 32-bit integer and must still give 4008. A stamp ahead of the
  // engine moves nothing.
  struct Case {
    const char* Name;
    uint64_t Engine;
    int64_t Stamp;
    uint32_t Step;
    int32_t Direction;
    ULONG Stored, Size, Want;
  } Cases[] = {
      {"unity", 1000, 0, 32768, 1, 0, 100000, 1000},
      {"half speed", 1000, 0, 16384, 1, 0, 100000, 500},
      {"aligned down", 1002, 0, 16384, 1, 0, 100000, 500},
      {"backward", 1000, 0, 32768, -1, 4000, 100000, 3000},
      {"backward below 0", 1000, 0, 32768, -1, 400, 100000, 0},
      {"modulo the size", 1000, 0, 32768, 1, 99500, 100000, 500},
      {"a stamp 2^31 bytes back", (uint64_t(1) << 31) + 4000 + 10, 10, 32768, 1, 0, 0x0FFFFFFF,
       ULONG(((uint64_t(1) << 31) + 4000) % 0x0FFFFFFF)},
      {"a stamp ahead of the engine", 10, 1000, 32768, 1, 80, 100000, 80},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh buffer for each case, because the calls below change its stamp; of the shared driver
    // state only PlayPosition differs.
    KernelBuffer B{};
    B.Engine = &Engine;
    B.Format = &F;
    B.BytesPerFrame = 4;
    B.Playing = 1;
    B.Size = C.Size;
    B.PlayCursor = C.Stored;
    B.Stamp = C.Stamp;
    B.Step = C.Step;
    B.Direction = C.Direction;
    Driver.PlayPosition = C.Engine;
    EXPECT_EQ(KernelBufferPlayCursor(&B, false), C.Want);
    EXPECT_EQ(KernelBufferPlayCursor(&B, true), C.Want);
    EXPECT_EQ(int64_t(B.Stamp), int64_t(C.Engine)) << "stamped anew";
    // The stamp now equals the engine's position, so no bytes have passed and the stored cursor
    // comes back: 1000 stays 1000 instead of becoming 2000.
    EXPECT_EQ(KernelBufferPlayCursor(&B, false), C.Want) << "and stored";
  }
}

}  // namespace
