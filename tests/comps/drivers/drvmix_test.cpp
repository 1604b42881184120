// The block drivers' software mixer: voice routines with their ramps, steps, directions
// and ends, the clip routines, and the resampler path over the real library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/DrvMix.h"
#include "drivers/Resampler.h"

namespace {

// One sound buffer: its data (with the 4 spare bytes) and its mixing record.
struct TVoice {
  std::vector<uint8_t> Memory;
  WAVEFORMATEX Format{};
  // Its Data and Format pointers lead into the two members above, so a voice has to stay where it
  // was built: the record of a copy would still point into the original.
  TSoundMixState S;

  TVoice(int Bits, int Channels, int Frames) {
    Format = {WAVE_FORMAT_PCM, WORD(Channels), 44100, 0, WORD(Channels * Bits / 8), WORD(Bits), 0};
    // Filled in afterwards because it needs the block size: 44100 * 4 = 176400 for 16-bit stereo.
    Format.nAvgBytesPerSec = 44100 * Format.nBlockAlign;
    const int Size = Frames * Format.nBlockAlign;
    Memory.assign(size_t(Size) + 4, 0);
    S.Data = Memory.data();
    // Counts the frames only, so the spare bytes lie beyond the end that the mixer is told about.
    S.Size = Size;
    S.Format = &Format;
    S.FrameBytes = Format.nBlockAlign;
    // 16384 is a gain of one: products are shifted right by 14 bits, so a sample of 10000 stays
    // 10000.
    S.LeftGain = 16384;
    S.RightGain = 16384;
    S.Direction = 1;
    // Steps and source positions carry 15 fraction bits, so 32768 moves one source frame for each
    // output frame.
    S.Step = 32768;
    // Nonzero while the voice plays; the mixer sets it to 0 when a one-shot reaches its end.
    S.Mixing = -1;
  }
  int16_t* Samples() { return reinterpret_cast<int16_t*>(Memory.data()); }
  // Frame K of a 16-bit stereo ramp, distinct on both sides.
  void FillRamp() {
    // Assumes 4-byte frames. The left value K * 7 fits 16 bits up to frame 4681, far beyond the
    // 1000 frames of the longest ramp used here.
    for (int K = 0; K < S.Size / 4; ++K) {
      Samples()[2 * K] = int16_t(K * 7);
      Samples()[2 * K + 1] = int16_t(-K * 5);
    }
  }
  void Fill(int16_t Value) {
    for (int K = 0; K < S.Size / 2; ++K) Samples()[K] = Value;
  }
};

// Two 32-bit sums for each frame, left then right, all starting at 0.
std::vector<int32_t> Accumulator(int Frames) { return std::vector<int32_t>(size_t(Frames) * 2, 0); }

TEST(DrvMix, TheMixersCases) {
  DrvMixInit();
  struct Case {
    const char* Name;
    std::function<void()> Check;
  } Cases[] = {
      {"a one-shot of 1000 frames in blocks of 256",
       [] {
         TVoice V(16, 2, 1000);
         V.FillRamp();
         auto A = Accumulator(256);
         // Lengths count 4 bytes for each output frame, so 1024 asks for 256 frames. After three
         // full blocks 1000 - 768 = 232 frames are left, which is 928 bytes.
         const int32_t Want[] = {1024, 1024, 1024, 928};
         for (int Block = 0; Block < 4; ++Block) {
           ASSERT_EQ(DrvMixSet(1024, A.data(), V.S), Want[Block]) << "block " << Block;
           const int Frames = Want[Block] / 4;
           for (int K = 0; K < Frames; ++K) {
             // The accumulator is not cleared between blocks, so exact values here also show that
             // DrvMixSet overwrites where DrvMixAdd would add.
             ASSERT_EQ(A[2 * K], (Block * 256 + K) * 7);
             ASSERT_EQ(A[2 * K + 1], -(Block * 256 + K) * 5);
           }
         }
         EXPECT_EQ(V.S.Mixing, 0);
         EXPECT_EQ(V.S.SourcePosition, 0u);
         EXPECT_EQ(V.S.MixPosition, 0);
       }},
      {"the same looping wraps to frame 0 with its fraction",
       [] {
         TVoice V(16, 2, 1000);
         V.FillRamp();
         V.S.Looping = -1;
         V.S.Step = 40000;  // 1.2207... frames a frame
         auto A = Accumulator(256);
         uint64_t P = 0;
         for (int Block = 0; Block < 20; ++Block) {
           ASSERT_EQ(DrvMixAdd(1024, A.data(), V.S), 1024) << "block " << Block;
           for (int K = 0; K < 256; ++K) {
             // Follows the mixer one output frame at a time. A block moves 256 * 40000 = 10240000;
             // after four blocks that is 40960000, past the end at 32768000, and the wrap leaves
             // 8192000, which is frame 250. Subtracting the length instead of resetting to 0 keeps
             // the fraction.
             P += 40000;
             if ((P >> 15) >= 1000) P -= uint64_t(1000) << 15;
           }
           ASSERT_EQ(V.S.SourcePosition, P) << "block " << Block;
           // A byte offset of the whole frame, so the fraction is dropped: frame 250 gives 1000.
           ASSERT_EQ(V.S.MixPosition, int32_t(P >> 15) * 4);
         }
         EXPECT_NE(V.S.Mixing, 0);
       }},
      {"a stop ramp of 64 a frame ends after frame 257",
       [] {
         TVoice V(16, 2, 4000);
         V.Fill(10000);
         V.S.StopRequest = -1;
         auto A = Accumulator(512);
         // The gain falls from 16384 by 64 a frame and reaches 0 after 256 steps. Only those 256
         // frames are reported, 1024 bytes of the 2048 asked for.
         ASSERT_EQ(DrvMixSet(2048, A.data(), V.S), 1024);
         for (int K = 0; K < 257; ++K) ASSERT_EQ(A[2 * K], (10000 * (16384 - 64 * K)) >> 14) << "frame " << K;
         EXPECT_EQ(A[2 * 256], 0);
         EXPECT_EQ(V.S.FadedOut, -1);
         // A finished stop leaves the buffer at 0 for its owner to place.
         EXPECT_EQ(V.S.SourcePosition, 0u);
         EXPECT_NE(V.S.Mixing, 0);
       }},
      {"a start ramp of 256 a frame towards 8192 and 16384",
       [] {
         TVoice V(16, 2, 4000);
         // A sample of 16384 shifted down by 14 bits equals the gain itself, so the accumulator
         // shows the ramp directly.
         V.Fill(16384);
         V.S.StartRequest = -1;
         V.S.LeftGain = 8192;
         auto A = Accumulator(64);
         ASSERT_EQ(DrvMixSet(256, A.data(), V.S), 256);
         for (int K = 0; K < 64; ++K) {
           // The left side reaches its target of 8192 at frame 32 and holds it, while the right
           // side is still climbing and stands at 16128 in frame 63.
           ASSERT_EQ(A[2 * K], std::min(256 * K, 8192)) << "frame " << K;
           ASSERT_EQ(A[2 * K + 1], 256 * K) << "frame " << K;
         }
         EXPECT_EQ(V.S.StartRequest, 0);
         // The next block plays at the targets.
         ASSERT_EQ(DrvMixSet(256, A.data(), V.S), 256);
         EXPECT_EQ(A[0], 8192);
         EXPECT_EQ(A[1], 16384);
       }},
      {"step 16384 uses each frame twice, the second time halfway",
       [] {
         TVoice V(16, 2, 100);
         V.FillRamp();
         V.S.Step = 16384;
         auto A = Accumulator(100);
         ASSERT_EQ(DrvMixSet(400, A.data(), V.S), 400);
         // The 100 output frames read only source frames 0 to 49: an even output frame is the
         // source frame itself and an odd one lies midway to the next.
         for (int K = 0; K < 50; ++K) {
           ASSERT_EQ(A[4 * K], K * 7);
           ASSERT_EQ(A[4 * K + 2], K * 7 + 3) << "frame " << K;   // 3.5 truncated
           ASSERT_EQ(A[4 * K + 3], -K * 5 - 3) << "frame " << K;  // -2.5 floored
         }
       }},
      {"8-bit 128 is silence and 255 is 32512",
       [] {
         TVoice V(8, 1, 4);
         V.Memory = {128, 255, 0, 128, 0, 0, 0, 0};
         // Data is set again because assigning the new bytes may have moved the vector's storage.
         V.S.Data = V.Memory.data();
         auto A = Accumulator(4);
         ASSERT_EQ(DrvMixSet(16, A.data(), V.S), 16);
         // Each value is (byte - 128) * 256, so 255 gives 127 * 256 = 32512. The voice is mono, so
         // both sides must get the same.
         const int32_t Want[] = {0, 32512, -32768, 0};
         for (int K = 0; K < 4; ++K) {
           EXPECT_EQ(A[2 * K], Want[K]);
           EXPECT_EQ(A[2 * K + 1], Want[K]);
         }
       }},
      {"clipping at unity and at half gain, in all four layouts",
       [] {
         const int32_t Acc[4] = {40000, -40000, 100, -100};
         struct Gain {
           int32_t G;
           int32_t L, R, L2, R2;
         } Gains[] = {{16384, 32767, -32768, 100, -100}, {8192, 20000, -20000, 50, -50}};
         // At half gain 40000 must come out as 20000. Clipping before the gain would give 16383,
         // so this fixes the order of the two steps.
         for (const auto& G : Gains) {
           int16_t S16[4];
           // The 16 is the length of the accumulator in bytes, two frames of two 32-bit sums, and
           // not the length of the output as with DrvMixSet.
           MixClipStereo16(Acc, S16, 16, G.G, G.G);
           EXPECT_EQ(std::vector<int16_t>(S16, S16 + 4),
                     (std::vector<int16_t>{int16_t(G.L), int16_t(G.R), int16_t(G.L2), int16_t(G.R2)}));
           int32_t S32[4];
           MixClipStereo32(Acc, S32, 16, G.G, G.G);
           // The 32-bit layouts carry the clipped 16-bit value in their upper half, so the limits
           // become 32767 * 65536 and -32768 * 65536.
           EXPECT_EQ(S32[0], G.L * 65536);
           EXPECT_EQ(S32[1], G.R * 65536);
           int16_t L16[2], R16[2];
           MixClipSplit16(Acc, L16, R16, 16, G.G, G.G);
           EXPECT_EQ(L16[1], G.L2);
           EXPECT_EQ(R16[0], G.R);
           int32_t L32[2], R32[2];
           MixClipSplit32(Acc, L32, R32, 16, G.G, G.G);
           EXPECT_EQ(L32[0], G.L * 65536);
           EXPECT_EQ(R32[1], G.R2 * 65536);
         }
         // In place, the accumulator becomes interleaved 16-bit stereo.
         int32_t InPlace[4] = {40000, -40000, 7, 8};
         // Works in one buffer because each 4-byte sum becomes a 2-byte sample, so writing from
         // the front does not reach sums that are still unread.
         MixClipStereo16(InPlace, InPlace, 16, 16384, 16384);
         const int16_t* Out = reinterpret_cast<const int16_t*>(InPlace);
         EXPECT_EQ(std::vector<int16_t>(Out, Out + 4), (std::vector<int16_t>{32767, -32768, 7, 8}));
       }},
      {"12- and 24-bit buffers mix nothing",
       [] {
         for (int Bits : {12, 24}) {
           TVoice V(16, 2, 100);
           V.Format.wBitsPerSample = WORD(Bits);
           auto A = Accumulator(16);
           // A marker: an unsupported format must leave the accumulator alone and not even clear
           // it.
           A[0] = 77;
           EXPECT_EQ(DrvMixSet(64, A.data(), V.S), 0) << Bits;
           EXPECT_EQ(A[0], 77);
         }
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Check();
  }
}

TEST(DrvMix, BackwardEndsAndFormats) {
  DrvMixInit();
  struct Case {
    const char* Name;
    int Bits, Channels;
    int Direction;
    bool Looping;
    int Start;          // frame
    // Counts 4 bytes for each output frame whatever the source format. The one-shots have 20
    // frames left, so they return 80, while the loops fill all 256.
    int32_t Want;       // bytes the block of 64 frames returns
    // Of the 64 looped frames, 20 reach the end and 44 belong to the next pass: forward that ends
    // on frame 44, backward on 99 - 44 = 55.
    uint64_t Position;  // source position after it
  } Cases[] = {
      // Backward from frame 20: frames 20..1 (frame 0 is where it wraps), ending on the last frame.
      {"16-bit mono backward one-shot", 16, 1, -1, false, 20, 80, uint64_t(99) << 15},
      {"8-bit stereo backward looping", 8, 2, -1, true, 20, 256, uint64_t(99 - 44) << 15},
      {"16-bit stereo forward looping", 16, 2, 1, true, 80, 256, uint64_t(44) << 15},
      {"8-bit mono forward one-shot", 8, 1, 1, false, 80, 80, 0},
  };
  for (const auto& C : Cases) {
    TVoice V(C.Bits, C.Channels, 100);
    V.S.Direction = C.Direction;
    V.S.Looping = C.Looping ? -1 : 0;
    V.S.SourcePosition = uint64_t(C.Start) << 15;
    auto A = Accumulator(64);
    EXPECT_EQ(DrvMixSet(256, A.data(), V.S), C.Want) << C.Name;
    EXPECT_EQ(V.S.SourcePosition, C.Position) << C.Name;
    EXPECT_EQ(V.S.Mixing != 0, C.Looping) << C.Name;
  }
  // Hostile records: nothing mixed, nothing read.
  TVoice V(16, 2, 10);
  auto A = Accumulator(4);
  V.S.Size = 0;
  EXPECT_EQ(DrvMixSet(16, A.data(), V.S), 0);
  // Restores the true size of 10 frames, so the refusals that follow come from the length alone:
  // one is negative and the other is shorter than a 4-byte frame.
  V.S.Size = 40;
  EXPECT_EQ(DrvMixSet(-4, A.data(), V.S), 0);
  EXPECT_EQ(DrvMixSet(3, A.data(), V.S), 0);
  V.S.Direction = -1;
  // Shifted down by 15 bits this is frame 33554432 of a buffer that has 10.
  V.S.SourcePosition = uint64_t(1) << 40;  // far beyond the data: starts at the last frame
  EXPECT_EQ(DrvMixSet(16, A.data(), V.S), 16);
}

TEST(DrvMix, TheResamplerReplacesTheInterpolation) {
  DrvMixInit();
  ASSERT_TRUE(Resampler::ResamplerInit());
  // The function pointers are usable only after ResamplerInit has succeeded, so both checks stop
  // the test before the first call through them.
  ASSERT_NE(Resampler::ResampleProcess, nullptr);
  TVoice V(16, 2, 2000);
  for (int K = 0; K < 2000; ++K)
    V.Samples()[2 * K] = V.Samples()[2 * K + 1] = int16_t(8000 * std::sin(2 * M_PI * K / 50.0));
  void* Instance = nullptr;
  ASSERT_EQ(Resampler::ResampleCreateInstance(&Instance, 2000), 0);
  V.S.Resampler = Instance;
  V.S.Step = 30000;
  // 256 steps of 30000 cover about 234 source frames, so the block runs from frame 500 to 734 and
  // stays clear of both ends.
  V.S.SourcePosition = uint64_t(500) << 15;
  auto Linear = Accumulator(256), Filtered = Accumulator(256);
  // The voice already has its resampler instance, so this switch alone decides which path each of
  // the two runs takes.
  DrvMixSetResampling(false);
  ASSERT_EQ(DrvMixSet(1024, Linear.data(), V.S), 1024);
  // The first run moved the position on; both must read the same stretch of the sine to be
  // comparable.
  V.S.SourcePosition = uint64_t(500) << 15;
  DrvMixSetResampling(true);
  ASSERT_EQ(DrvMixSet(1024, Filtered.data(), V.S), 1024);
  // The switch is not part of the voice, so it is put back for mixing that follows.
  DrvMixSetResampling(false);
  // The same position advanced, a different (band-limited) reading of the same sine.
  EXPECT_EQ(V.S.SourcePosition, (uint64_t(500) << 15) + 256 * 30000u);
  int Differ = 0;
  for (size_t I = 0; I < Linear.size(); ++I) {
    // 400 is a twentieth of the sine's amplitude of 8000: close enough to be the same signal,
    // while the count of differing sums shows that another path produced it.
    EXPECT_NEAR(Linear[I], Filtered[I], 400) << I;
    Differ += Linear[I] != Filtered[I];
  }
  EXPECT_GT(Differ, 100);
  // The mixer keeps using the pointer in the voice's record, so the instance may go only after the
  // last mix.
  Resampler::ResampleDestroyInstance(Instance);
}

}  // namespace
