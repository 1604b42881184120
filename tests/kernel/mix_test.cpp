// The mix engine on a simulated card on the file device: the render cases (one-shot ends,
// looping and backward wraps, de-click fades, silence then the ring left alone, steps), the
// positions (a jump not taken, two blocks a tick at most, interrupt mode), the four output
// layouts against the clip routines, and the high-quality interpolator against the converter.
#include <cmath>

#include "KernelTestSupport.h"
#include "Mix.h"
#include "Resample.h"
#include "ResampleTable.h"
#include "drivers/DrvMix.h"

using namespace kerneltest;

namespace {

// Start falls back to this size when a card names none, and the tests skip this many frames in
// comparisons because the fade-in lies inside the first block.
constexpr int BlockFrames = 128;  // the card's block: 512 bytes, the driver's block too

// A stereo test signal without zeros and without repeats within a period.
std::vector<int16_t> Signal(int Frames, int Seed = 1) {
  // Left samples stay within 3000 to 22999 and right ones within -22999 to -3000, so signal can't
  // be mistaken for silence. With Seed 1 a channel repeats after 20000 frames, since 7 and 11
  // share no factor with 20000; frame 1 holds 3007 and -3011.
  std::vector<int16_t> S(size_t(Frames) * 2);
  for (int K = 0; K < Frames; ++K) {
    S[size_t(2 * K)] = int16_t(3000 + (K * 7 * Seed) % 20000);
    S[size_t(2 * K + 1)] = int16_t(-3000 - (K * 11 * Seed) % 20000);
  }
  return S;
}

class Mixing : public TKernelTest {
 protected:
  // The card and its registry values are set up before the device is opened, so they are in place
  // when the driver comes up. Finish shuts everything down, so a test with several cases has to
  // call Start again for each one.
  uint32_t Start(TCard Card = TCard{}, std::vector<std::pair<const char*, DWORD>> Values = {}) {
    Card.BlockFrames = Card.BlockFrames ? Card.BlockFrames : BlockFrames;
    ConfigureCard(0, Card);
    for (const auto& [Name, V] : Values) WriteDword(HKEY_LOCAL_MACHINE, DeviceKey(Card.File), Name, V);
    EXPECT_NE(OpenDevice(), nullptr);
    Open();
    const uint32_t E = CreateEngine(0);
    EXPECT_NE(E, 0u);
    return E;
  }
  uint32_t Buffer(uint32_t Engine, const std::vector<int16_t>& Samples, uint8_t** Memory = nullptr) {
    NTSTATUS S = 0;
    uint8_t* M = nullptr;
    // Samples holds both channels interleaved, so the byte size is twice its length: 400 frames
    // are 800 samples and 1600 bytes.
    const uint32_t B = CreateBuffer(Engine, Pcm(16, 2, 44100), uint32_t(Samples.size() * 2), &S, &M);
    EXPECT_EQ(S, 0);
    std::memcpy(M, Samples.data(), Samples.size() * 2);
    if (Memory) *Memory = M;
    return B;
  }
  // The card's output, channels 1 and 2, once everything has ended.
  std::vector<int16_t> Finish() {
    CloseDevice();
    NtkShutdown();
    return Pair(Output(), 0);
  }
  // Whether Want (from its frame Skip on) is in Out, exactly; where.
  static int64_t Contains(const std::vector<int16_t>& Out, const std::vector<int16_t>& Want, int Skip) {
    // With no frame left after the skip, an empty tail would match anywhere, so this counts as not
    // found.
    if (Want.size() <= size_t(Skip) * 2) return -1;
    const std::vector<int16_t> Tail(Want.begin() + Skip * 2, Want.end());
    // The result counts samples, not frames, and points at the first frame after the skipped ones.
    // The 64 samples asked of Find only locate a candidate; the whole tail is compared below, once
    // Out is known to be long enough.
    const int64_t At = Find(Out, Tail, 64);
    if (At < 0 || Out.size() - size_t(At) < Tail.size()) return -1;
    return std::equal(Tail.begin(), Tail.end(), Out.begin() + At) ? At : -1;
  }
};

TEST_F(Mixing, RenderCases) {
  struct Case {
    const char* Name;
    int Frames;
    DWORD Frequency;  // 0: the buffer's own
    bool Loops, Backward;
    // Source frames per output frame with 15 fraction bits, so 32768 is unity. At 26917 Hz it is
    // 26917 * 32768 / 44100, which is 20000 after truncation.
    int64_t Step;
  } Cases[] = {
      {"one shot, ending mid-block", 1000, 0, false, false, 32768},
      {"half speed", 700, 22050, false, false, 16384},
      {"looping, the fraction kept", 500, 26917, true, false, 20000},
      {"looping backward", 400, 0, true, true, 32768},
      {"backward once", 400, 0, false, true, 32768},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const uint32_t E = Start();
    const auto S = Signal(C.Frames);
    const uint32_t B = Buffer(E, S);
    if (C.Frequency) {
      ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_FREQUENCY, B, C.Frequency), 0);
    }
    if (C.Backward) {
      // From the last frame down to frame 1; frame 0 turns back (or ends).
      ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_DIRECTION, B, 0), 0);
      EXPECT_EQ(int32_t(Get(IOCTL_KERNEL_BUFFER_GET_DIRECTION, B)), -1);
      // Positions are in bytes, four per stereo frame: for 400 frames the last one starts at 1596.
      ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_POSITION, B, uint32_t(C.Frames - 1) * 4), 0);
    }
    ASSERT_EQ(Play(B, C.Loops ? 1 : 0), 0);
    FClock->Advance(300);
    if (!C.Loops) {
      EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 0u) << "played out";
      EXPECT_EQ(Position(B), (std::pair<DWORD, DWORD>{0, 0})) << "stopped at position 0";
    } else {
      EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 5u);
    }
    const auto Out = Finish();
    // A one-shot yields its length divided by the step: 700 frames at 16384 give 1400, plus one to
    // spare. Looping cases ask for three buffer lengths of output; at step 20000 those 1500 frames
    // cover about 915 source frames, enough to cross the wrap at 500 with a fraction in hand.
    const int Frames = C.Loops ? 3 * C.Frames : C.Frames * 32768 / int(C.Step) + 1;
    const auto Want = Linear(S, C.Backward ? int64_t(C.Frames - 1) << 15 : 0, C.Step, Frames, !C.Backward, C.Loops);
    const int64_t At = Contains(Out, Want, BlockFrames);
    ASSERT_GE(At, 0) << "exact after the first block";
    if (!C.Loops) {
      // The rest of the block and what follows stays silent.
      const size_t End = size_t(At) + Want.size() - BlockFrames * 2;
      for (size_t K = End; K < std::min(Out.size(), End + 2000); ++K) ASSERT_EQ(Out[K], 0) << K - End;
    }
  }
}

TEST_F(Mixing, DeclickFades) {
  struct Case {
    DWORD CardBlock;
    int32_t Ramp;
  } Cases[] = {{128, 256}, {32, 512}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.CardBlock);
    TCard Card;
    Card.BlockFrames = C.CardBlock;
    const uint32_t E = Start(Card);
    // A constant signal makes each output sample show the gain directly.
    const uint32_t B = Buffer(E, std::vector<int16_t>(8000, 10000));
    ASSERT_EQ(Play(B, 1), 0);
    FClock->Advance(60);
    ASSERT_EQ(CallHandle(IOCTL_KERNEL_BUFFER_STOP, B), 0);
    EXPECT_EQ(Get(IOCTL_KERNEL_BUFFER_GET_STATUS, B), 0u) << "the fade runs: stopped";
    FClock->Advance(60);
    const auto Stopped = Position(B);
    EXPECT_EQ(Stopped.first, Stopped.second) << "both cursors at the stop position";
    const auto Out = Finish();
    std::vector<int16_t> In, Fade;
    // Gains have 14 fraction bits, with 16384 as unity, and both channels get the same one. With a
    // ramp of 256 the second frame is 10000 * 256 >> 14 = 156 and unity is reached after 64
    // frames; a ramp of 512 takes 32, the whole of the smaller card block.
    for (int32_t G = 0; G < 16384; G += C.Ramp) In.push_back(int16_t(10000 * G >> 14)), In.push_back(In.back());
    for (int32_t G = 16384; G > 0; G -= C.Ramp) Fade.push_back(int16_t(10000 * G >> 14)), Fade.push_back(Fade.back());
    // These zeros make the match fail if anything sounds in the 100 frames after the fade.
    Fade.insert(Fade.end(), 200, 0);
    EXPECT_GE(Find(Out, In, In.size()), 0) << "the fade-in";
    const int64_t At = Find(Out, Fade, Fade.size());
    ASSERT_GE(At, 0) << "the fade-out ends within " << 16384 / C.Ramp << " frames";
  }
}

TEST_F(Mixing, SilenceThenTheRingIsLeftAlone) {
  const uint32_t E = Start();
  const uint32_t B = Buffer(E, Signal(400));
  ASSERT_EQ(Play(B), 0);
  FClock->Advance(40);
  auto* Left = reinterpret_cast<int16_t*>(NtkGsifChannelBuffer(0, 0));
  ASSERT_NE(Left, nullptr);
  // The ring holds 32 blocks: 64 blocks of silence go round it twice.
  std::fill(Left, Left + 4096, int16_t(1234));
  // 120 ms are about 5292 frames, more than the 4096 in the ring, yet still inside the 8192 frames
  // (some 186 ms) of silence, so each slot has been rewritten by now.
  FClock->Advance(120);
  EXPECT_EQ(std::count(Left, Left + 4096, int16_t(1234)), 0) << "overwritten by silence";
  // This goes well past the last silent block, so the second fill below meets a driver that no
  // longer writes.
  FClock->Advance(200);
  std::fill(Left, Left + 4096, int16_t(1234));
  FClock->Advance(300);
  EXPECT_EQ(std::count(Left, Left + 4096, int16_t(1234)), 4096) << "left alone";
  const auto Out = Finish();
  // In 300 ms the card goes round the ring about three times, so the value turns up more often
  // than the ring holds it.
  EXPECT_GT(std::count(Out.begin(), Out.end(), int16_t(1234)), 4096) << "the card plays what it holds";
}

TEST_F(Mixing, AJumpingPositionIsNotTaken) {
  // With UseISR at 0 the mixing depends on the DPC; the next test shows it standing still while
  // DPCs are held.
  const uint32_t E = Start(TCard{}, {{"UseISR", 0}});
  const uint32_t B = Buffer(E, Signal(44100));
  ASSERT_EQ(Play(B, 1), 0);
  FClock->Advance(100);
  const DWORD Before = Position(B).first;
  NtkGsifJumpPosition(0, 20000);
  FClock->Advance(10);
  const DWORD After = Position(B).first;
  // The signed difference shows a step backwards as negative instead of a huge count. The buffer
  // is a full second long, so no wrap falls between the two readings.
  const int64_t Moved = int64_t(After) - int64_t(Before);
  EXPECT_GE(Moved, 0);
  // The bound is 1764 bytes for ten milliseconds plus three blocks, 3300 in all, where a jump
  // taken at face value would add 80000.
  EXPECT_LE(Moved, 441 * 4 + 3 * 512) << "ten milliseconds, not a jump of 20000 frames";
  const auto Out = Finish();
  EXPECT_GE(Contains(Out, Linear(Signal(44100), 0, 32768, 3000, true, true), BlockFrames), 0)
      << "the output stays whole";
}

TEST_F(Mixing, AtMostTwoBlocksATick) {
  const uint32_t E = Start(TCard{}, {{"UseISR", 0}});
  const uint32_t B = Buffer(E, Signal(44100));
  ASSERT_EQ(Play(B, 1), 0);
  FClock->Advance(50);
  NtkHoldDpcs(true);
  // Read after the hold begins, so no tick can slip in between. The second cursor advances by
  // whole mixed blocks of 512 bytes.
  const DWORD Held = Position(B).second;
  FClock->Advance(30);
  EXPECT_EQ(Position(B).second, Held) << "nothing mixed while the DPC is held";
  NtkHoldDpcs(false);
  KeFlushQueuedDpcs();
  // The 30 ms held back are 1323 frames, over ten blocks, but one flush makes up only two of them,
  // 1024 bytes.
  EXPECT_EQ(Position(B).second, Held + 2 * 512) << "a late tick catches up by two blocks";
}

TEST_F(Mixing, InterruptModeDrivesTheMixing) {
  struct Case {
    const char* Name;
    std::vector<std::pair<const char*, DWORD>> Values;
  } Cases[] = {{"positions from the card", {}}, {"no positions", {{"HasPos", 0}, {"UsePos", 0}}}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const uint32_t E = Start(TCard{}, C.Values);
    const auto S = Signal(20000);
    const uint32_t B = Buffer(E, S);
    // DPCs stay held until the buffer has played out, so whatever is mixed here must come from the
    // card's interrupt.
    NtkHoldDpcs(true);
    ASSERT_EQ(Play(B), 0);
    std::vector<DWORD> Cursors;
    for (int K = 0; K < 40; ++K) {
      FClock->Advance(1);
      Cursors.push_back(Position(B).first);
    }
    // 20000 frames last about 454 ms, so the one-shot ends while the DPCs are still held.
    FClock->Advance(700);
    NtkHoldDpcs(false);
    if (C.Values.size()) {
      for (size_t K = 1; K < Cursors.size(); ++K)
        EXPECT_EQ((Cursors[K] - Cursors[0]) % 512, 0u) << "the play position moves by the blocks mixed";
    }
    EXPECT_GT(Cursors.back(), Cursors.front());
    const auto Out = Finish();
    EXPECT_GE(Contains(Out, S, BlockFrames), 0);
  }
}

TEST_F(Mixing, OutputLayoutsEqualTheClipRoutines) {
  struct Case {
    const char* Name;
    DWORD Caps, Format;
  } Cases[] = {{"separate 16-bit", 0, 16},
               {"separate 32-bit", 0, 32},
               {"interleaved 16-bit", GsifCapsInterleaved, 16},
               {"interleaved 32-bit", GsifCapsInterleaved, 32}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCard Card;
    Card.Caps = C.Caps;
    Card.Format = C.Format;
    const uint32_t E = Start(Card);
    const uint32_t P = CreatePrimary(E);
    // The volume is in hundredths of a decibel: -6 dB is a factor of 0.5012, or 8211 of 16384, the
    // gain given to the clip routine below.
    ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_VOLUME, P, uint32_t(-600)), 0);
    // Loud enough to clip at unity, and with the master gain.
    std::vector<int16_t> S(6000 * 2);
    // Even samples climb from -32768 in steps tied to 30 and odd ones fall from 32767 in steps
    // tied to 20. The remainders keep both inside 16 bits, the extremes being 27172 and -27213.
    for (size_t K = 0; K < S.size(); ++K)
      S[K] = int16_t(K % 2 ? 32767 - int(K % 3000) * 20 : -32768 + int(K % 2000) * 30);
    const uint32_t B = Buffer(E, S);
    const uint32_t B2 = Buffer(E, S);
    ASSERT_EQ(Play(B), 0);
    // The clock does not move between the two Play calls, so both buffers start in the same block
    // and their sum is exactly twice S. At the peaks, 65536 * 8211 / 16384 is 32844, which still
    // clips.
    ASSERT_EQ(Play(B2), 0);
    FClock->Advance(250);
    const auto Out = Finish();
    std::vector<int32_t> Acc(S.size());
    for (size_t K = 0; K < S.size(); ++K) Acc[K] = 2 * int32_t(S[K]);
    std::vector<int16_t> Want(S.size());
    MixClipStereo16(Acc.data(), Want.data(), uint32_t(Acc.size() * 4), 8211, 8211);
    EXPECT_GE(Contains(Out, Want, BlockFrames), 0);
  }
}

// The high-quality interpolation written out tap by tap, for the wing of 1536 entries the
// converter does not offer: from the position's fraction the past wing walks back frame by frame
// and the future wing forward (one entry shorter), each tap the table entry plus its delta's
// share of the 7-bit remainder times the frame's sample, shifted down by 8; the sum shifted down
// by 7 and scaled by the gain (0.99, less above unity step, where the table step narrows too).
int32_t Transcribed(const int16_t* Ring, int32_t Frames, int64_t P, int32_t Step, int32_t Channel, int32_t Channels,
                    int32_t Wing) {
  // Table positions carry 7 fraction bits, so a stride of 32768 moves 256 entries per frame, and a
  // wing of 1536 entries gives about six taps.
  int32_t Gain = 32440, Dh = 32768;
  if (Step > 32768) {
    // This is 32440 * 32768 / Step. At step 65536 the gain halves to 16220 and the stride to
    // 16384; the smaller gain balances the doubled number of taps.
    Gain = 0x3F5C0000 / Step;
    Dh = std::min<int32_t>(256 * 32768 / Step, 256) * 128;
  }
  const int16_t* T = resample::Coefficients.data();
  const int16_t* D = resample::Deltas.data();
  const int32_t K = int32_t(P >> 15), F = int32_t(P & 0x7FFF);
  // Unsigned, because a signed sum that overflowed would be undefined; it is turned back to signed
  // before the shift.
  uint32_t Sum = 0;
  int32_t Frame = K;
  for (int32_t E = F * Dh >> 15; E < Wing * 128; E += Dh) {
    const int16_t C = int16_t(T[E >> 7] + (D[E >> 7] * (E & 0x7F) >> 7));
    Sum += uint32_t(C * Ring[Frame * Channels + Channel] >> 8);
    // Adding Frames - 1 steps back without a negative remainder: frame 0 goes to 2999.
    Frame = (Frame + Frames - 1) % Frames;
  }
  const int32_t Phase = int32_t((-P) & 0x7FFF);
  Frame = (K + 1) % Frames;
  // On an exact frame the next one is a whole frame away, so the walk starts one stride out;
  // starting at 0 would apply the centre of the table twice.
  for (int32_t E = (Phase * Dh >> 15) + (Phase == 0 ? Dh : 0); E < Wing * 128 - 128; E += Dh) {
    const int16_t C = int16_t(T[E >> 7] + (D[E >> 7] * (E & 0x7F) >> 7));
    Sum += uint32_t(C * Ring[Frame * Channels + Channel] >> 8);
    Frame = (Frame + 1) % Frames;
  }
  return int32_t(uint32_t(int32_t(Sum) >> 7) * uint32_t(Gain)) >> 15;
}

TEST(HqResampler, TheWholeWingIsTheConverterAndTheShortOneItsTapByTapForm) {
  const int32_t Frames = 3000;
  std::vector<int16_t> Ring(Frames * 2);
  for (int32_t K = 0; K < Frames * 2; ++K)
    Ring[size_t(K)] = int16_t(20000 * std::sin(K * 0.0123) + 9000 * std::sin(K * 0.71));
  void* Converter = nullptr;
  ASSERT_EQ(ResampleCreateInstance(&Converter, Frames), 0);
  HqResampler* Whole = HqResamplerCreate(Frames, true);
  HqResampler* Short = HqResamplerCreate(Frames, false);
  int64_t Checked = 0;
  // Steps on both sides of 32768 exercise the fixed and the narrowed table stride.
  for (int32_t Step : {8192, 16384, 30106, 32768, 40000, 65536, 150000})
    for (int64_t P = 0; P < (int64_t(Frames) << 15); P += 7919 * 37 + Step) {
      for (int32_t Channels : {1, 2}) {
        int32_t A[2] = {}, B[2] = {}, C[2] = {};
        // The converter takes the position by pointer, so it gets a copy and the loop's P stays
        // untouched.
        int64_t Pos = P;
        ResampleProcess(Converter, Ring.data(), &Pos, A, Step, 1, Channels);
        HqResamplerValue(Whole, Ring.data(), P, Step, 1, Channels, B);
        HqResamplerValue(Short, Ring.data(), P, Step, 1, Channels, C);
        for (int32_t Ch = 0; Ch < Channels; ++Ch) {
          ASSERT_EQ(B[Ch], A[Ch]) << "step " << Step << " at " << P;
          ASSERT_EQ(C[Ch], Transcribed(Ring.data(), Frames, P, Step, Ch, Channels, 1536))
              << "step " << Step << " at " << P;
        }
        ++Checked;
      }
    }
  // Guards against the loops passing because they compared next to nothing.
  EXPECT_GT(Checked, 1000);
  ResampleDestroyInstance(Converter);
  HqResamplerRelease(Whole);
  HqResamplerRelease(Short);
  EXPECT_EQ(NtkPoolAllocations(TagPcNw), 0);
}

TEST_F(Mixing, HighQualityEqualsTheConverterOnTheCard) {
  WriteDword(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn", "HQResampling", 1);
  const uint32_t E = Start();
  const uint32_t Zero = 0;
  ASSERT_EQ(Call(IOCTL_KERNEL_INIT_DEVICE, &Zero, 4, nullptr, 0), 0);
  std::vector<int16_t> S(8000 * 2);
  for (size_t K = 0; K < S.size(); ++K) S[K] = int16_t(12000 * std::sin(double(K / 2) * 0.05 + double(K % 2)));
  const uint32_t B = Buffer(E, S);
  ASSERT_EQ(Set(IOCTL_KERNEL_BUFFER_SET_FREQUENCY, B, 26917), 0);
  ASSERT_EQ(Play(B), 0);
  // At step 20000 the 8000 frames become about 13108, or 297 ms, so the buffer has ended by then.
  FClock->Advance(400);
  const auto Out = Finish();
  void* Converter = nullptr;
  ASSERT_EQ(ResampleCreateInstance(&Converter, 8000), 0);
  std::vector<int16_t> Want;
  for (int64_t P = 0; (P >> 15) < 8000; P += 20000) {
    int32_t V[2];
    int64_t Pos = P;
    ResampleProcess(Converter, S.data(), &Pos, V, 20000, 1, 2);
    // The converter returns 32-bit values that can pass the 16-bit range, so they are clamped as
    // the card's output is.
    for (int32_t X : V) Want.push_back(int16_t(std::clamp(X, -32768, 32767)));
  }
  ResampleDestroyInstance(Converter);
  EXPECT_GE(Contains(Out, Want, BlockFrames), 0);
}

}  // namespace
