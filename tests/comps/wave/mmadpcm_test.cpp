// The ADPCM decoders and format routines: the step-index tables and their wrapping or
// clamping, the nibble layouts, decoding in pieces, MS ADPCM blocks (headers, 8-bit
// output, bad predictors) and format records whose fields lie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "wave/MMADPCM.h"
#include "wave/MMPCMSup.h"

namespace {

std::vector<int16_t> Samples(const std::vector<uint8_t>& Bytes) {
  std::vector<int16_t> S(Bytes.size() / 2);
  std::memcpy(S.data(), Bytes.data(), S.size() * 2);
  return S;
}

TEST(ImaTables, WrapRowsAndBoundsSatRows) {
  const struct Row {
    int Index;
    int16_t Diff[8];
  } Rows[] = {{0, {0, 2, 4, 6, 8, 10, 12, 13}},
              {1, {1, 3, 5, 7, 9, 11, 13, 15}},
              {2, {1, 3, 5, 7, 10, 12, 14, 16}},
              {7, {1, 5, 9, 12, 16, 19, 23, 27}},
              {8, {1, 5, 9, 13, 17, 21, 25, 29}},
              {87, {3724, 11172, 18621, 26070, -32018, -24569, -17120, -9672}},
              {88, {4096, 12288, 20479, 28671, -28673, -20481, -12290, -4098}}};
  for (const Row& R : Rows)
    for (int M = 0; M < 8; ++M) EXPECT_EQ(ImaWrapDifference(R.Index, M), R.Diff[M]) << R.Index << "/" << M;
  // Every other row lies within the bounds of the exact quotient (modulo 65536).
  for (int I = 0; I < 89; ++I) {
    int Step = ImaStepTable[I];
    if (I == 3) Step = 9;
    if (I == 4) Step = 10;
    if (I == 8) Step = 15;
    if (I == 86) Step = 27085;
    for (int M = 0; M < 8; ++M) {
      const double Exact = (2 * M + 1) * Step / 8.0;
      double D = ImaWrapDifference(I, M);
      if (Exact > 32767) D += 65536;
      EXPECT_GE(D, Exact - 0.875) << I << "/" << M;
      EXPECT_LE(D, Exact + 1.625) << I << "/" << M;
      EXPECT_EQ(ImaSatDifference(I, M), std::min<int>(int(std::floor((2 * M + 1) * ImaStepTable[I] / 8.0)), 32767));
    }
  }
}

// One code, from a given state, by each decoder: tag 3 wraps, tags 51/518 clamp, the
// index stays within 0..88, and the sign bit subtracts.
TEST(ImaDecoders, WrapClampAndIndexBounds) {
  struct Case {
    const char* What;
    int16_t Sample, Index;
    uint8_t Code;
    int16_t Wrap, Sat;
    int16_t NextIndex;
  } Cases[] = {
      {"past the top", 30000, 60, 0x7, int16_t(30000 + 4260 - 65536), 32767, 68},
      {"past the bottom", -30000, 60, 0xF, int16_t(-30000 - 4260 + 65536), -32768, 68},
      {"index below 0", 100, 0, 0x0, 100, 100, 0},
      {"index above 88", 0, 88, 0x7, -4098, 32767, 88},
      {"sign subtracts", 0, 20, 0xC, -56, -56, 22},
  };
  for (const Case& C : Cases) {
    for (bool Wrap : {true, false}) {
      TADPCMState S{};
      S.Channel[0].Sample = C.Sample;
      S.Channel[0].Index = C.Index;
      const uint8_t Byte = uint8_t(C.Code << 4);  // the high nibble comes first; the low one is code 0
      uint8_t Out[4];
      EXPECT_EQ(Wrap ? ImaWrapDecodeMono(S, 1, Out, &Byte) : ImaSatDecodeMono(S, 1, Out, &Byte), 4);
      const int16_t First = int16_t(Out[0] | (Out[1] << 8));
      EXPECT_EQ(First, Wrap ? C.Wrap : C.Sat) << C.What << (Wrap ? " (wrap)" : " (sat)");
      // After the second (code 0) sample the index moved down by one more.
      EXPECT_EQ(S.Channel[0].Index, std::max(C.NextIndex - 1, 0)) << C.What;
    }
  }
}

TEST(ImaDecoders, NibbleLayoutsAndPieces) {
  std::mt19937 Rng(7);
  std::vector<uint8_t> In(1000);
  for (auto& B : In) B = uint8_t(Rng());
  using TDecode = int32_t (*)(TADPCMState&, int32_t, void*, const void*);
  const struct {
    const char* Name;
    TDecode Decode;
    bool Stereo;
  } Decoders[] = {{"wrap mono", ImaWrapDecodeMono, false},
                  {"wrap stereo", ImaWrapDecodeStereo, true},
                  {"sat mono", ImaSatDecodeMono, false},
                  {"sat stereo", ImaSatDecodeStereo, true}};
  for (const auto& D : Decoders) {
    TADPCMState Whole{}, Parts{};
    std::vector<uint8_t> A(In.size() * 4), B(In.size() * 4);
    EXPECT_EQ(D.Decode(Whole, int32_t(In.size()), A.data(), In.data()), int32_t(In.size() * 4));
    EXPECT_EQ(D.Decode(Parts, 400, B.data(), In.data()), 1600);
    EXPECT_EQ(D.Decode(Parts, 600, B.data() + 1600, In.data() + 400), 2400);
    EXPECT_EQ(A, B) << D.Name << ": two calls decode as one";
  }
  // The layouts, read off single steps from a zero state: the first sample of a
  // channel is the difference of its first code at index 0.
  const uint8_t Pair[2] = {0x12, 0x34};
  uint8_t Out[16];
  TADPCMState S{};
  ImaWrapDecodeStereo(S, 1, Out, Pair);  // low nibble left, high nibble right
  EXPECT_EQ(Samples(std::vector<uint8_t>(Out, Out + 4)), (std::vector<int16_t>{4, 2}));
  S = {};
  ImaSatDecodeStereo(S, 2, Out, Pair);  // byte 1 first, high nibble left
  EXPECT_EQ(Samples(std::vector<uint8_t>(Out, Out + 4)), (std::vector<int16_t>{6, 7}));
  S = {};
  ImaSatDecodeMono(S, 1, Out, Pair);  // high nibble first
  EXPECT_EQ(Samples(std::vector<uint8_t>(Out, Out + 2)), (std::vector<int16_t>{2}));
}

// ---------------------------------------------------------------------------------
// MS ADPCM

std::vector<uint8_t> FormatBytes(int Channels, int Rate) {
  WAVEFORMATEX Pcm{};
  PcmMakeFormat(&Pcm, 16, Channels, Rate);
  std::vector<uint8_t> F(sizeof(TMsAdpcmWaveFormat));
  EXPECT_TRUE(MsAdpcmBuildFormat(&Pcm, reinterpret_cast<WAVEFORMATEX*>(F.data()), 0, 0, 0));
  return F;
}

WAVEFORMATEX* Fmt(std::vector<uint8_t>& Bytes) { return reinterpret_cast<WAVEFORMATEX*>(Bytes.data()); }

// A block: the header of each channel, then random nibbles.
std::vector<uint8_t> Block(int Channels, int Bytes, const int16_t* S2, const int16_t* S1, uint8_t Predictor,
                           uint32_t Seed) {
  std::vector<uint8_t> B(static_cast<size_t>(Bytes));
  std::mt19937 Rng(Seed);
  for (auto& X : B) X = uint8_t(Rng());
  for (int C = 0; C < Channels; ++C) {
    B[C] = Predictor;
    const int16_t Delta = 16, One = S1[C], Two = S2[C];
    std::memcpy(&B[Channels + 2 * C], &Delta, 2);
    std::memcpy(&B[3 * Channels + 2 * C], &One, 2);
    std::memcpy(&B[5 * Channels + 2 * C], &Two, 2);
  }
  return B;
}

TEST(MsAdpcm, FormatsBuiltAndChecked) {
  auto F = FormatBytes(2, 44100);
  const auto* M = reinterpret_cast<const TMsAdpcmWaveFormat*>(F.data());
  EXPECT_EQ(M->wfx.nBlockAlign, 2048);
  EXPECT_EQ(M->wSamplesPerBlock, 2036);
  EXPECT_EQ(M->wfx.nAvgBytesPerSec, 44408u);
  EXPECT_EQ(M->wfx.cbSize, 32);
  EXPECT_TRUE(MsAdpcmIsValidFormat(Fmt(F)));
  WAVEFORMATEX Back{};
  ASSERT_TRUE(MsAdpcmBuildFormat(Fmt(F), &Back, 8, 0, 0));
  EXPECT_EQ(Back.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(Back.wBitsPerSample, 8);
  EXPECT_EQ(Back.nChannels, 2);
  EXPECT_EQ(Back.nSamplesPerSec, 44100u);
  EXPECT_EQ(reinterpret_cast<TMsAdpcmWaveFormat*>(FormatBytes(1, 8000).data())->wfx.nBlockAlign,
            256);  // up to 11025 Hz

  struct Case {
    const char* What;
    void (*Spoil)(TMsAdpcmWaveFormat&);
  } Cases[] = {
      {"extra part too short for the pairs", [](TMsAdpcmWaveFormat& X) { X.wfx.cbSize = 30; }},
      {"no pairs", [](TMsAdpcmWaveFormat& X) { X.wNumCoef = 0; }},
      {"a thousand pairs", [](TMsAdpcmWaveFormat& X) { X.wNumCoef = 1000; }},
      {"another pair", [](TMsAdpcmWaveFormat& X) { X.aCoef[6].Coef2 = 0; }},
      {"no channels", [](TMsAdpcmWaveFormat& X) { X.wfx.nChannels = 0; }},
      {"five channels", [](TMsAdpcmWaveFormat& X) { X.wfx.nChannels = 5; }},
      {"three bits", [](TMsAdpcmWaveFormat& X) { X.wfx.wBitsPerSample = 3; }},
  };
  for (const Case& C : Cases) {
    auto G = FormatBytes(2, 44100);
    C.Spoil(*reinterpret_cast<TMsAdpcmWaveFormat*>(G.data()));
    EXPECT_FALSE(MsAdpcmIsValidFormat(Fmt(G))) << C.What;
    EXPECT_FALSE(MsAdpcmBuildFormat(Fmt(G), &Back, 16, 0, 0)) << C.What;
  }
}

TEST(MsAdpcm, HeadersEightBitOutputAndBadPredictors) {
  auto F = FormatBytes(1, 8000);
  WAVEFORMATEX Pcm8{}, Pcm16{};
  PcmMakeFormat(&Pcm8, 8, 1, 8000);
  PcmMakeFormat(&Pcm16, 16, 1, 8000);
  const int16_t S2[] = {-1}, S1[] = {-256};
  auto B = Block(1, 256, S2, S1, 0, 1);
  std::vector<uint8_t> Out(MsAdpcmDecodedBytes(Fmt(F), 256, 16));
  // sample2 first, then sample1; 8-bit: divided by 256 toward zero, plus 128.
  ASSERT_EQ(MsAdpcmDecode(Fmt(F), &Pcm8, B.data(), Out.data(), 256), 500);
  EXPECT_EQ(Out[0], 128);
  EXPECT_EQ(Out[1], 127);
  ASSERT_EQ(MsAdpcmDecode(Fmt(F), &Pcm16, B.data(), Out.data(), 256), 1000);
  EXPECT_EQ(Samples(std::vector<uint8_t>(Out.begin(), Out.begin() + 4)), (std::vector<int16_t>{-1, -256}));
  // The 8-bit output is the 16-bit one, divided.
  std::vector<uint8_t> Out8(500);
  MsAdpcmDecode(Fmt(F), &Pcm8, B.data(), Out8.data(), 256);
  const auto S16 = Samples(std::vector<uint8_t>(Out.begin(), Out.begin() + 1000));
  for (size_t I = 0; I < S16.size(); ++I) ASSERT_EQ(Out8[I], uint8_t(S16[I] / 256 + 128)) << I;

  // Predictor 7 of seven pairs anywhere makes the call 0; less than a header is 0.
  auto Two = B;
  auto Bad = Block(1, 256, S2, S1, 7, 2);
  Two.insert(Two.end(), Bad.begin(), Bad.end());
  std::vector<uint8_t> Big(MsAdpcmDecodedBytes(Fmt(F), 512, 16));
  EXPECT_EQ(MsAdpcmDecode(Fmt(F), &Pcm16, Two.data(), Big.data(), 512), 0);
  EXPECT_EQ(MsAdpcmDecode(Fmt(F), &Pcm16, B.data(), Big.data(), 6), 0);
  // A block cut short by the end of the source gives the frames it holds.
  EXPECT_EQ(MsAdpcmDecode(Fmt(F), &Pcm16, B.data(), Big.data(), 17), (2 + 20) * 2);
}

// Blocks decode alone: two calls split at a block decode as one, for 1, 2 and 4 channels.
TEST(MsAdpcm, BlocksDecodeAloneAndStayInside) {
  for (int Channels : {1, 2, 4}) {
    auto F = FormatBytes(Channels, 22050);
    const int Align = Fmt(F)->nBlockAlign;
    WAVEFORMATEX Pcm{};
    PcmMakeFormat(&Pcm, 16, Channels, 22050);
    const int16_t S[4] = {100, -200, 300, -400};
    std::vector<uint8_t> Data;
    for (int K = 0; K < 3; ++K) {
      auto B = Block(Channels, Align, S, S, uint8_t(K + 1), uint32_t(K * 10 + Channels));
      Data.insert(Data.end(), B.begin(), B.end());
    }
    const int32_t Bound = MsAdpcmDecodedBytes(Fmt(F), int32_t(Data.size()), 16);
    std::vector<uint8_t> A(size_t(Bound) + 64, 0xEE), B(size_t(Bound) + 64, 0xEE);
    const int32_t N = MsAdpcmDecode(Fmt(F), &Pcm, Data.data(), A.data(), int32_t(Data.size()));
    EXPECT_EQ(N, 3 * reinterpret_cast<TMsAdpcmWaveFormat*>(F.data())->wSamplesPerBlock * Channels * 2);
    const int32_t N1 = MsAdpcmDecode(Fmt(F), &Pcm, Data.data(), B.data(), Align);
    const int32_t N2 = MsAdpcmDecode(Fmt(F), &Pcm, Data.data() + Align, B.data() + N1, 2 * Align);
    EXPECT_EQ(N1 + N2, N);
    EXPECT_EQ(A, B) << Channels << " channels";

    // Samples per block that lie: 0, and more than a block holds. Decoding stays inside
    // the blocks and inside the bound.
    for (int Lie : {0, 1, 65535}) {
      auto G = F;
      reinterpret_cast<TMsAdpcmWaveFormat*>(G.data())->wSamplesPerBlock = uint16_t(Lie);
      std::vector<uint8_t> Out(size_t(Bound) + 64, 0xEE);
      const int32_t M = MsAdpcmDecode(Fmt(G), &Pcm, Data.data(), Out.data(), int32_t(Data.size()));
      EXPECT_LE(M, Bound) << Lie;
      EXPECT_EQ(std::vector<uint8_t>(Out.begin() + Bound, Out.end()), std::vector<uint8_t>(64, 0xEE)) << Lie;
      if (Lie >= 2) {
        EXPECT_EQ(M, N) << "a block's nibbles are all it has";
      }
    }
  }
  // A block alignment above 4096 (four channels at 96 kHz) and one too small for a
  // header.
  auto F = FormatBytes(4, 96000);
  EXPECT_EQ(Fmt(F)->nBlockAlign, 8192);
  Fmt(F)->nBlockAlign = 20;
  WAVEFORMATEX Pcm{};
  PcmMakeFormat(&Pcm, 16, 4, 96000);
  std::vector<uint8_t> Data(100, 0), Out(1000);
  EXPECT_EQ(MsAdpcmDecode(Fmt(F), &Pcm, Data.data(), Out.data(), 100), 0);
}

}  // namespace
